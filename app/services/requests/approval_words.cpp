#include "services/requests/approval_words.h"

#include "services/agent/contract/contract_tables.h"

namespace qm {

namespace {
QString asQuestion(const QString &text) {
    const QString t = text.trimmed();
    return t.endsWith(QLatin1Char('?')) ? t : t + QLatin1Char('?');
}
} // namespace

ApprovalWords ApprovalWords::of(const QString &action, const QString &target, const QString &what) {
    Q_UNUSED(target);
    if (!what.trimmed().isEmpty())
        return {asQuestion(what)};
    if (!action.trimmed().isEmpty())
        return {asQuestion(action)};
    return {Contract::question(QStringLiteral("device"), QStringLiteral("fallback"))};
}

} // namespace qm
