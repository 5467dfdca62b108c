#include "services/mcp/mcp_registry.h"

#include "foundation/services.h"

namespace qm {

McpRegistry &McpRegistry::instance() { return StaticService<McpRegistry>::instance(); }

QCoro::Task<QVariantList> McpRegistry::advertisedApps() { co_return m_apps; }

void McpRegistry::setAdvertisedApps(QVariantList apps) {
    m_apps = std::move(apps);
    Q_EMIT changed();
}

} // namespace qm
