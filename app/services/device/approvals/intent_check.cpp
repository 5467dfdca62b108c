#include "services/device/approvals/intent_check.h"

namespace qm {

namespace {
std::shared_ptr<IntentCheck> &slot() {
    static std::shared_ptr<IntentCheck> check = std::make_shared<NeverCoveredIntentCheck>();
    return check;
}
} // namespace

QString IntentCheck::plainText(const ApprovalFacts &facts) {
    if (facts.target.trimmed().isEmpty())
        return facts.what;
    return facts.what + QStringLiteral(": ") + facts.target;
}

std::shared_ptr<IntentCheck> IntentCheck::instance() { return slot(); }

void IntentCheck::setInstance(std::shared_ptr<IntentCheck> check) {
    slot() = check ? std::move(check) : std::make_shared<NeverCoveredIntentCheck>();
}

QCoro::Task<bool> NeverCoveredIntentCheck::coversFacts(const QStringList &, const ApprovalFacts &) { co_return false; }

QCoro::Task<bool> NeverCoveredIntentCheck::covers(const QStringList &, const QString &) { co_return false; }

} // namespace qm
