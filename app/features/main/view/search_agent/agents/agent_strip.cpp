#include "agent_strip.h"

#include "features/main/controller/search_agent_controller.h"
#include "foundation/async.h"
#include "foundation/services.h"
#include "services/agent/profiles/agent_registry.h"

namespace qm {

AgentStripModel::AgentStripModel(QObject *parent)
    : QObject(parent), m_agents(new VariantListModel({"id", "name", "imageUrl", "highlighted"}, this)) {
    connect(&AgentRegistry::instance(), &AgentRegistry::agentsChanged, this, &AgentStripModel::rebuild);
    connect(&AgentRegistry::instance(), &AgentRegistry::changed, this, &AgentStripModel::rebuild);
    connect(&AgentRegistry::instance(), &AgentRegistry::selectedAgentChanged, this, &AgentStripModel::rebuild);
    rebuild();
}

void AgentStripModel::rebuild() {
    QList<QVariantMap> rows;
    const QString active = activeId();
    for (const AgentProfile &agent : AgentRegistry::instance().agents()) {
        if (agent.isObjectAgent())
            continue;
        rows.append({{"id", agent.id},
                     {"name", agent.name},
                     {"imageUrl", agent.imageUrl.value_or(QString())},
                     {"highlighted", agent.id == active}});
    }
    m_agents->setRows(rows);
    Q_EMIT changed();
}

void AgentStripModel::setExpanded(bool on) {
    if (m_expanded == on)
        return;
    m_expanded = on;
    Q_EMIT changed();
}

QString AgentStripModel::activeId() const { return AgentRegistry::instance().activeId(); }
QString AgentStripModel::activeName() const {
    const QString name = AgentRegistry::instance().activeName();
    return name.isEmpty() ? QStringLiteral("Companion") : name;
}
QString AgentStripModel::activeImageUrl() const { return AgentRegistry::instance().activeImageUrl(); }

void AgentStripModel::pick(const QString &agentId) {
    setExpanded(false);
    if (agentId == activeId())
        return;
    const std::optional<AgentProfile> agent = AgentRegistry::instance().byId(agentId);
    if (!agent)
        return;
    AgentRegistry::instance().talkTo(agent);
    if (std::shared_ptr<SearchAgentController> chat = Services::instance().tryFind<SearchAgentController>())
        spawn(chat->startNewConversation());
    rebuild();
}

} // namespace qm
