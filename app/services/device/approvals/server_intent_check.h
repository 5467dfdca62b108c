#pragma once
// The server's intent check: asks the main backend whether the person's own messages
// in the running turn cover an action (POST to the contract's intent endpoint). Start-up
// installs it as the process's IntentCheck; every failure answers "not covered", so
// the approval gate then asks the person.

#include "services/device/approvals/intent_check.h"

#include <QVariantMap>

#include <optional>

namespace qm {

class ServerIntentCheck final : public IntentCheck {
public:
    QCoro::Task<bool> coversFacts(QStringList messages, ApprovalFacts facts) override;
    QCoro::Task<bool> covers(QStringList messages, QString action) override;
    bool readsFacts() const override { return true; }

    // The request body: the last messages (each cut to the contract's length) and the
    // action with its target when the target is not blank.
    static QVariantMap body(const QStringList &messages, const QString &summary, const QString &target);

    // POST of a JSON body to a path of the main backend with the person's ID token; the
    // decoded object of a 200 answer, else none. Nothing is sent without a token.
    // Throws when the answer does not decode, on a network failure or the time-out.
    static QCoro::Task<std::optional<QVariantMap>> postAppServer(QString path, QVariantMap body, qint64 timeoutMs);

private:
    static QCoro::Task<bool> ask(QStringList messages, QString summary, QString target);
};

} // namespace qm
