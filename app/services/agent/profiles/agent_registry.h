#pragma once
// The person's agents, for the whole process: the primary agent, the further personal
// agents in display order, and the agent the person is talking to when it is not the
// primary one. The registry loads the agents of the signed-in person from
// `users/{uid}/agents`, follows that collection live once ensureLoaded() has bound it,
// keeps the primary agent's name and picture in the settings box (`qm_agent_identity`)
// so that they show before the first cloud read, and edits agents for the settings
// panels. The four built-in object agents are looked up here too but never stored.
//
// Reads and edits that fail pass their error on to the caller (a stored agent that
// cannot be read fails with AgentProfileError); the live listener skips such a document
// and keeps the others. Nothing is written without a signed-in person.

#include "services/agent/profiles/agent_profile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QJSEngine;
class QQmlEngine;

namespace qm {

namespace platform {
class CollectionReference;
class ListenerRegistration;
struct QuerySnapshot;
} // namespace platform

// The outcome of uploadImage: the download link, or a sentence saying why not.
struct AgentImageUpload {
    std::optional<QString> url;
    std::optional<QString> error;

    bool operator==(const AgentImageUpload &) const = default;
};

class AgentRegistry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // A load has completed (or profiles were installed directly).
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    // The primary agent's name; empty when there is none.
    Q_PROPERTY(QString primaryName READ primaryName NOTIFY changed)
    // The active agent (the selected one, else the primary one).
    Q_PROPERTY(QString activeId READ activeId NOTIFY changed)
    Q_PROPERTY(QString activeName READ activeName NOTIFY changed)
    // The active agent's image address; empty when it has none.
    Q_PROPERTY(QString activeImageUrl READ activeImageUrl NOTIFY changed)

public:
    static constexpr const char *kIdentityKey = "qm_agent_identity";

    static AgentRegistry &instance();
    static AgentRegistry *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // ---- state -----------------------------------------------------------------
    const std::optional<AgentProfile> &primaryAgent() const { return m_primary; }
    // The personal agents of the live collection, in display order.
    const QList<AgentProfile> &agents() const { return m_agents; }
    // The agent talked to when it is not the primary one; none means the primary one.
    const std::optional<AgentProfile> &selectedAgent() const { return m_selected; }
    // selectedAgent, else primaryAgent (may be none).
    std::optional<AgentProfile> active() const;
    bool isLoading() const { return m_loading; }
    // The user id the live listener is bound to (empty when unbound).
    const QString &boundUid() const { return m_boundUid; }

    bool loaded() const { return m_loaded; }
    QString primaryName() const { return m_primary ? m_primary->name : QString(); }
    QString activeId() const;
    QString activeName() const;
    QString activeImageUrl() const;

    // Older names of the same state.
    const std::optional<AgentProfile> &primaryProfile() const { return m_primary; }
    std::optional<AgentProfile> activeProfile() const { return active(); }

    // ---- loading ---------------------------------------------------------------
    // Sets primaryAgent from the identity cached in the settings box when it belongs
    // to the signed-in person. Synchronous; does nothing while primaryAgent is set and
    // reads the cache at most once per process. Failures are ignored.
    Q_INVOKABLE void bootstrap();
    // Starts ensureLoadedAsync() without waiting (the shared controls call it); a
    // failure is logged.
    Q_INVOKABLE void ensureLoaded();
    // Binds the live listener to the signed-in person and loads the primary agent
    // when it is not known yet; bound to another person before, their agents are
    // dropped first. Without a signed-in person, nothing.
    QCoro::Task<void> ensureLoadedAsync();
    // Loads the primary agent (at most one load at a time; a second call while one
    // runs returns at once).
    QCoro::Task<void> refresh();
    // Every stored agent (object-kind documents included) in display order. A person
    // with no agent document gets the default primary agent, stored as "primary".
    QCoro::Task<QList<AgentProfile>> list();
    // The first stored agent flagged primary, else the first one, else none.
    QCoro::Task<std::optional<AgentProfile>> primary();

    // ---- lookups ---------------------------------------------------------------
    std::optional<AgentProfile> byId(const QString &agentId) const;
    // The agent a turn speaks as: the one with that id, else the active one.
    std::optional<AgentProfile> speakingAs(const QString &agentId) const;
    // The agent of a conversation: an empty id gives the primary agent; otherwise a
    // personal agent, then a built-in object agent, with that id.
    std::optional<AgentProfile> agentForThread(const QString &agentId) const;
    // The chat opened a conversation of this agent.
    void followConversation(const QString &agentId);
    // The person switched to this agent; gives it back.
    std::optional<AgentProfile> talkTo(std::optional<AgentProfile> profile);

    // ---- edits -----------------------------------------------------------------
    // A new personal agent with an automatic id and an empty scope (it may use no
    // tool, app or skill until its scope is set); none when signed out or the name is
    // blank.
    QCoro::Task<std::optional<AgentProfile>> create(QString name);
    // Writes each value given, trimmed (an empty text reads back as none). Nothing
    // when no value is given or nobody is signed in. Fails "not-found" for an agent
    // that is not stored.
    QCoro::Task<void> update(QString agentId, std::optional<QString> imageUrl, std::optional<QString> systemPrompt,
                             std::optional<QString> tagline);
    // Deletes a stored agent that is not primary; true when deleted.
    QCoro::Task<bool> deleteAgent(QString agentId);
    // Uploads a PNG, JPG or WebP picture to `agent_avatars/{uid}/{agentId}/avatar_{ms}{ext}`
    // and gives its download link. Never throws. The caller stores the link with update().
    QCoro::Task<AgentImageUpload> uploadImage(QString agentId, QString file);
    // Makes the agent unrestricted for tools, apps and skills.
    QCoro::Task<void> clearScope(QString agentId);
    // Sets the app and skill lists, and the tool list (removed when everyTool is set,
    // kept as stored when no list is given).
    QCoro::Task<void> updateScope(QString agentId, QStringList mcpApps, QStringList skills,
                                  std::optional<QStringList> tools, bool everyTool);

    // Installs the primary and the selected agent directly (start-up paths and tests
    // that show agents without a store).
    void setProfiles(std::optional<AgentProfile> primary, std::optional<AgentProfile> selected);
    // Tests: back to the state at start (no listener, nothing loaded, cache unread).
    void reset();

Q_SIGNALS:
    // Any of the state below changed.
    void changed();
    void primaryAgentChanged();
    void agentsChanged();
    void selectedAgentChanged();

private:
    AgentRegistry() = default;

    void bind(const QString &uid);
    void applySnapshot(const platform::QuerySnapshot &snapshot);
    void cacheIdentity(const AgentProfile &profile);
    void setPrimary(std::optional<AgentProfile> profile);
    void setSelected(std::optional<AgentProfile> profile);
    void setAgents(QList<AgentProfile> profiles);
    void setLoaded();

    bool m_loaded = false;
    bool m_loading = false;
    bool m_cacheRead = false;
    QString m_boundUid;
    std::shared_ptr<platform::ListenerRegistration> m_listener;
    std::optional<AgentProfile> m_primary;
    QList<AgentProfile> m_agents;
    std::optional<AgentProfile> m_selected;
};

} // namespace qm
