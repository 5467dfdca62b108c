#pragma once
// What the agent strip at the top of an empty agent chat shows and does: the person's
// agents (the primary one first, then by name), which one is talked to, collapsed or
// expanded, and the pick. It shows only with at least two agents and follows the
// registry's changes. A pick of another agent makes it the one talked to and starts a
// new conversation in the agent chat; picking the agent in use does nothing.

#include "foundation/list_model.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace qm {

class AgentStripModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *agents READ agentsModel CONSTANT)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY changed)
    Q_PROPERTY(QString activeId READ activeId NOTIFY changed)
    Q_PROPERTY(QString activeName READ activeName NOTIFY changed)
    Q_PROPERTY(QString activeImageUrl READ activeImageUrl NOTIFY changed)

public:
    explicit AgentStripModel(QObject *parent = nullptr);

    VariantListModel *agentsModel() const { return m_agents; }
    bool shown() const { return m_agents->count() >= 2; }
    bool expanded() const { return m_expanded; }
    void setExpanded(bool on);
    QString activeId() const;
    QString activeName() const;
    QString activeImageUrl() const;

    // Picks an agent of the strip and collapses it.
    Q_INVOKABLE void pick(const QString &agentId);

Q_SIGNALS:
    void changed();

private:
    void rebuild();

    VariantListModel *m_agents = nullptr;
    bool m_expanded = false;
};

} // namespace qm
