#include "foundation/services.h"
#include "services/device/approvals/mcp_approval_rules.h"
#include "services/device/browser_secret_guard.h"

namespace qm {

// The process's guard knows payment pages by the approval rules, which live above the
// guard's own folder.
BrowserSecretGuard &BrowserSecretGuard::instance() {
    return StaticService<BrowserSecretGuard>::instance(
        [] { return new BrowserSecretGuard([](const QString &url) { return McpApprovalRules::isPaymentUrl(url); }); });
}

} // namespace qm
