#include "services/device/approvals/intent_check.h"

#include "foundation/services.h"

namespace qm {

QString IntentCheck::plainText(const ApprovalFacts &facts) {
    if (facts.target.trimmed().isEmpty())
        return facts.what;
    return facts.what + QStringLiteral(": ") + facts.target;
}

std::shared_ptr<IntentCheck> IntentCheck::instance() {
    return StaticService<IntentCheck>::shared([] { return new NeverCoveredIntentCheck(); });
}

void IntentCheck::setInstance(std::shared_ptr<IntentCheck> check) {
    StaticService<IntentCheck>::install(std::move(check));
}

QCoro::Task<bool> NeverCoveredIntentCheck::coversFacts(QStringList, ApprovalFacts) { co_return false; }

QCoro::Task<bool> NeverCoveredIntentCheck::covers(QStringList, QString) { co_return false; }

} // namespace qm
