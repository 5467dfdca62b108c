#pragma once
// The home screens' controller, registered lazily by the start-up bindings and
// deleted at sign-out. It holds the signed-in person's current avatar for the whole
// program: the "currentAvatar" pointer of users/{uid}, followed live from the moment
// it is made, so that per-avatar data (the agent chat's openers, conversations
// seeded by other screens) is scoped by "<uid>_<avatar id>" without waiting. The
// journal entries arrive with the home screens.
//
// It also holds the two rules the agent chat reads of a board question waiting in the
// last reply: which gate waits for a typed answer, and a message with its gates
// settled.

#include "models/agent/agent_chat_models.h"
#include "models/agent/search_agent_stream_models.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace qm {

class UserDocWatch;

class HomeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int avatarVersion READ avatarVersion NOTIFY avatarChanged)
public:
    // Starts following the current avatar of the account signed in now (the latest
    // copy of its user document, when one was already read, answers at once).
    explicit HomeController(QObject *parent = nullptr);
    ~HomeController() override;

    // ---- the current avatar ----
    // The avatar in memory (a map with at least "id"), or none.
    const std::optional<QVariantMap> &currentAvatar() const { return m_currentAvatar; }
    bool hasCurrentAvatar() const;
    // The avatar's "id" when it is text; never waits.
    std::optional<QString> currentAvatarIdSync() const;
    // The owner key of per-avatar data: "<uid>_<avatar id>" (the id trimmed), the uid
    // alone when no avatar is known, the empty text when nobody is signed in.
    QString getCombinedUserId() const;
    // Raised by one at every change of the current avatar.
    int avatarVersion() const { return m_avatarVersion; }
    // The current avatar: from memory unless forced or unknown, else read once from
    // the account's user document. None when nobody (or someone else) is signed in,
    // there is no pointer, or the read fails.
    QCoro::Task<std::optional<QVariantMap>> getCurrentAvatar(bool forceReload = false);
    // A pointer value as an avatar map: a map is copied; a non-blank text gives
    // {"id": text, "name": text} (trimmed); anything else none.
    static std::optional<QVariantMap> coerceCurrentAvatar(const QVariant &value);
    // The combined id of the registered home controller (made when registered lazily);
    // none when there is no controller or the id is blank. The agent chat's scope of
    // per-avatar openers.
    static std::optional<QString> registeredCombinedUserId();

    // The board question that the last reply asks and that a typed answer settles:
    // the newest "flow_gate" event of the last message when that message is the
    // agent's, its flow is "editor-review", it has no approval id, its activity id is
    // not empty and its status is "pending" or "error"; with the message's index.
    static std::optional<std::pair<FlowGateEvent, qsizetype>> pendingTypedGate(const QList<AgentChatMessage> &messages);
    // A copy of the message whose "flow_gate" events carry the status (inside their
    // "gate" map when they have one, else at the top level) and the selected option
    // when one is given.
    static AgentChatMessage withGateStatus(const AgentChatMessage &message, const QString &status,
                                           const std::optional<QString> &selectedOption = std::nullopt);

Q_SIGNALS:
    void avatarChanged();

private:
    // Takes the pointer of a snapshot of the user document: a removed pointer clears
    // the avatar, a changed one replaces it; the same one changes nothing.
    void applyUserDoc(const QVariantMap &data);
    void setCurrentAvatar(std::optional<QVariantMap> avatar);

    QString m_uid;
    std::optional<QVariantMap> m_currentAvatar;
    int m_avatarVersion = 0;
    std::unique_ptr<UserDocWatch> m_watch;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
