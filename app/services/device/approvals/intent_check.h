#pragma once
// Does the person's own conversation cover an action? The approval gate asks the
// process-wide check; until start-up installs the server's check, the answer is always
// "not covered", so a covered decision falls back to asking the person.

#include "services/device/approvals/approval_policy.h"

#include <QString>
#include <QStringList>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class IntentCheck {
public:
    virtual ~IntentCheck() = default;

    // Whether the person's messages (oldest first) ask for the action the facts describe.
    virtual QCoro::Task<bool> coversFacts(QStringList messages, ApprovalFacts facts) = 0;
    // The same for a plain description of an action, with no target.
    virtual QCoro::Task<bool> covers(QStringList messages, QString action) = 0;
    // True for a check that reads the facts themselves (the server's); callers then
    // ask coversFacts, otherwise covers with plainText(facts).
    virtual bool readsFacts() const { return false; }

    // The action in words: `what`, or `what`, ": " and the target when there is one.
    static QString plainText(const ApprovalFacts &facts);

    // The check in force (never null).
    static std::shared_ptr<IntentCheck> instance();
    // Installs a check; null puts back the one that covers nothing.
    static void setInstance(std::shared_ptr<IntentCheck> check);
};

// Answers "not covered" to every question, at once.
class NeverCoveredIntentCheck final : public IntentCheck {
public:
    QCoro::Task<bool> coversFacts(QStringList messages, ApprovalFacts facts) override;
    QCoro::Task<bool> covers(QStringList messages, QString action) override;
};

} // namespace qm
