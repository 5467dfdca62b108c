#include "services/agent/agent_context_client.h"

namespace qm {

AgentContextClient &AgentContextClient::instance() {
    static AgentContextClient client;
    return client;
}

QString AgentContextClient::key(const QString &agentId) {
    const QString id = agentId.trimmed();
    return id.isEmpty() ? QStringLiteral("primary") : id;
}

QCoro::Task<QString> AgentContextClient::load(QString agentId) {
    ++m_loads;
    co_return cached(agentId);
}

QString AgentContextClient::cached(const QString &agentId) const { return m_cache.value(key(agentId)); }

} // namespace qm
