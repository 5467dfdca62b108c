#pragma once
// The person's agents as the interface shows them: the primary agent (whose name the
// menu shows) and the active agent (whose face the assistant button shows).
//
// Only what the shared controls read lives here so far: loading the person's agents
// from the backend belongs to the agent settings and is not connected yet, so
// ensureLoaded() marks the registry loaded with no agents, and the controls fall back
// to "Companion" and the built-in face. The loader installs the profiles with
// setProfiles().

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QJSEngine;
class QQmlEngine;

namespace qm {

struct AgentProfile {
    QString id;
    QString name;
    QString imageUrl;

    bool operator==(const AgentProfile &other) const = default;
};

class AgentRegistry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    // The primary agent's name; empty when there is none.
    Q_PROPERTY(QString primaryName READ primaryName NOTIFY changed)
    // The active agent's image address; empty when it has none.
    Q_PROPERTY(QString activeImageUrl READ activeImageUrl NOTIFY changed)

public:
    static AgentRegistry &instance();
    static AgentRegistry *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    bool loaded() const { return m_loaded; }
    const std::optional<AgentProfile> &primaryProfile() const { return m_primary; }
    const std::optional<AgentProfile> &activeProfile() const { return m_active; }
    QString primaryName() const { return m_primary ? m_primary->name : QString(); }
    QString activeImageUrl() const { return m_active ? m_active->imageUrl : QString(); }

    // Makes sure the registry has been loaded once.
    Q_INVOKABLE void ensureLoaded();
    void setProfiles(std::optional<AgentProfile> primary, std::optional<AgentProfile> active);
    // Tests and sign-out: back to not loaded, no agents.
    void reset();

Q_SIGNALS:
    void changed();

private:
    AgentRegistry() = default;
    bool m_loaded = false;
    std::optional<AgentProfile> m_primary;
    std::optional<AgentProfile> m_active;
};

} // namespace qm
