#pragma once
// The agent's context text from the backend, cached per agent. The turn service starts
// a load before each turn without waiting for it; the system prompt reads cached().

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

namespace qm {

class AgentContextClient {
public:
    static AgentContextClient &instance();

    // The context text for the agent (blank means "primary"). This build has no
    // backend fetch yet: it answers what is cached (empty when nothing is).
    QCoro::Task<QString> load(QString agentId);
    QString cached(const QString &agentId) const;
    int loadCount() const { return m_loads; }

private:
    static QString key(const QString &agentId);
    QHash<QString, QString> m_cache;
    int m_loads = 0;
};

} // namespace qm
