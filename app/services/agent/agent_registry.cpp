#include "services/agent/agent_registry.h"

#include <QQmlEngine>

namespace qm {

AgentRegistry &AgentRegistry::instance() {
    static AgentRegistry *registry = new AgentRegistry;
    return *registry;
}

AgentRegistry *AgentRegistry::create(QQmlEngine *, QJSEngine *) {
    AgentRegistry *registry = &instance();
    QQmlEngine::setObjectOwnership(registry, QQmlEngine::CppOwnership);
    return registry;
}

void AgentRegistry::ensureLoaded() {
    if (m_loaded)
        return;
    m_loaded = true;
    Q_EMIT changed();
}

void AgentRegistry::setProfiles(std::optional<AgentProfile> primary, std::optional<AgentProfile> active) {
    m_primary = std::move(primary);
    m_active = std::move(active);
    m_loaded = true;
    Q_EMIT changed();
}

void AgentRegistry::reset() {
    m_loaded = false;
    m_primary.reset();
    m_active.reset();
    Q_EMIT changed();
}

} // namespace qm
