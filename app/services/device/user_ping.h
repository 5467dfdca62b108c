#pragma once
// A push to the person's phone and other devices through the backend's agent ping. The
// backend delivers it to whichever devices it can reach and says whether any was.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct UserPingOptions {
    // The agent the notification speaks for; none: the person's primary agent.
    std::optional<QString> agentId;
    // The notification asks the person for an answer.
    bool ask = false;
    // The cross-device approval the notification announces.
    std::optional<QString> deviceApprovalId;
    // The activity card the notification belongs to.
    std::optional<QString> loopId;
    // Quick answers to offer (the first three are sent).
    QStringList options;
    std::optional<QString> replyLabel;
};

class UserPing {
public:
    static constexpr const char *kPath = "/api/v1/notifications/agent-ping";
    static constexpr qint64 kTimeoutMs = 15'000;
    static constexpr int kTitleMax = 80;
    static constexpr int kBodyMax = 240;

    using Options = UserPingOptions;

    // Sends the push. The answer is a map with "ok" and either "delivered" (and a
    // "note" when no device was reached) or "error"; it never throws.
    static QCoro::Task<QVariantMap> send(QString body, std::optional<QString> route, QString title,
                                         Options options = {});

    // The text cut to `max` characters: the first max - 1, trailing white space
    // removed, and "…", when it was longer.
    static QString clip(const QString &text, int max);
};

} // namespace qm
