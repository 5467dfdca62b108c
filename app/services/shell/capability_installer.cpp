#include "services/shell/capability_installer.h"

#include "services/agent/contract/tool_errors.h"

namespace qm {

QCoro::Task<QVariantMap> CapabilityInstaller::installFromUrl(QString url, ApprovalRun approval) {
    Q_UNUSED(url);
    Q_UNUSED(approval);
    throw ToolStateError::notAvailable(QStringLiteral("Installing apps and skills from a link"),
                                       QStringLiteral("Tell the user to install it themselves for now; do not retry "
                                                      "it or look for another way."));
    co_return QVariantMap();
}

} // namespace qm
