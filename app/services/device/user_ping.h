#pragma once
// A push to the person's phone and other devices through the backend's agent ping.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class UserPing {
public:
    static constexpr const char *kPath = "/api/v1/notifications/agent-ping";
    static constexpr qint64 kTimeoutMs = 15'000;
    static constexpr int kTitleMax = 80;
    static constexpr int kBodyMax = 240;

    struct Options {
        std::optional<QString> agentId;
        std::optional<bool> ask;
        std::optional<QString> deviceApprovalId;
        std::optional<QString> loopId;
        QStringList options;
        std::optional<QString> replyLabel;
    };

    // Sends the push. The answer is a map with "ok" and either "delivered" (and a
    // "note" when no device was reached) or "error"; it never throws.
    static QCoro::Task<QVariantMap> send(QString body, QString route, QString title, Options options = {});

    // The text cut to `max` characters, the last of them "…" when it was cut.
    static QString cut(const QString &text, int max);
};

} // namespace qm
