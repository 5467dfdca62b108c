#pragma once
// What the agent page's conversation sidebar shows and does (QML
// AgentConversationSidebar). The agent chat controller (SearchAgentController) is the
// one owner of the open conversation and of the history list: the sidebar reads its
// list, hides specialist chats, applies the waiting filter and makes each row's words
// (the title, "Untitled chat" when blank, the surface label of an editor thread and
// the relative time); "Load older", rename and delete are the controller's, and a
// failed rename or delete comes back as a notice with fixed words.
//
// When no controller is registered the sidebar makes one and registers it for the
// process, so it outlives the page.
//
// The waiting chats are those the activity light tells ChatActivityState about (the
// sidebar's chip and marks hold the light while they are shown; before it has started
// no chat waits): a row marks its chat waiting, or else working while a live run of it
// is seen (AgentRunsWatcher); the chip counts the chats that wait, and the process-wide
// waiting filter (ChatsWaitingFilter) narrows the list to them. With nothing waiting
// the filter is turned off after the current frame.

#include "core/shared_stream.h"
#include "foundation/list_model.h"
#include "models/agent/agent_chat_models.h"
#include "services/agent/profiles/agent_registry.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class SearchAgentController;

class AgentConversationSidebar : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *rows READ rowsModel CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    // A small spinner instead of the list: loading with nothing listed yet.
    Q_PROPERTY(bool showSpinner READ showSpinner NOTIFY changed)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY changed)
    Q_PROPERTY(bool filterOn READ filterOn NOTIFY changed)
    Q_PROPERTY(int waitingCount READ waitingCount NOTIFY changed)
    // The chip's words: "Waiting on you (<n>)".
    Q_PROPERTY(QString waitingText READ waitingText NOTIFY changed)
    Q_PROPERTY(QString openConversationId READ openConversationId NOTIFY changed)

public:
    static constexpr const char *kUntitled = "Untitled chat";
    static constexpr const char *kRenameFailed = "Couldn't rename that chat. Try again.";
    static constexpr const char *kDeleteFailed = "Couldn't delete that chat. Try again.";

    explicit AgentConversationSidebar(QObject *parent = nullptr);
    ~AgentConversationSidebar() override;

    // "just now", "5m ago", "3h ago", "6d ago", or the local date as "d MMM".
    static QString relative(const QDateTime &time, const QDateTime &now);
    // The conversation's agent: the registry's agent of its agent id (the primary
    // agent when it has none), none when the id names no agent.
    static std::optional<AgentProfile> agentFor(const AgentChatConversation &conversation);
    // The title shown for a stored one: trimmed, "Untitled chat" when blank.
    static QString shownTitle(const QString &title);

    VariantListModel *rowsModel() const { return m_rows; }
    bool loading() const;
    bool loadingMore() const;
    bool hasMore() const;
    bool showSpinner() const { return loading() && m_listed.isEmpty(); }
    bool showEmpty() const { return !showSpinner() && m_rows->count() == 0; }
    bool filterOn() const;
    // The chats that wait on the person (the chip's number).
    int waitingCount() const;
    QString waitingText() const;
    QString openConversationId() const;

    // The page opened: the history is read once (not forced).
    Q_INVOKABLE void start();
    // The refresh button and pull-to-refresh: the history is read again from the store.
    Q_INVOKABLE void refresh();
    // "Load older": the controller's next page after the last listed conversation.
    // Nothing while a load runs or when nothing more is known.
    Q_INVOKABLE void loadOlder();
    Q_INVOKABLE void newChat();
    Q_INVOKABLE void open(const QString &conversationId);
    // The page was opened by the keys: they go to the composer.
    Q_INVOKABLE void focusComposer();
    Q_INVOKABLE void toggleFilter();
    Q_INVOKABLE void rename(const QString &conversationId, const QString &title);
    Q_INVOKABLE void remove(const QString &conversationId);

    // The same operations for callers that wait for them.
    QCoro::Task<void> loadOlderAsync();
    QCoro::Task<bool> renameAsync(QString conversationId, QString title);
    QCoro::Task<bool> removeAsync(QString conversationId);

    // The controller, or null once the session's clean-up deleted it.
    SearchAgentController *controller() const;
    const QList<AgentChatConversation> &listed() const { return m_listed; }

Q_SIGNALS:
    void changed();
    // A failure of an action the person started, to show as a snack bar.
    void notice(const QString &text);

private:
    void rebuild();
    QVariantMap rowOf(const AgentChatConversation &conversation, const QDateTime &now) const;

    QPointer<QObject> m_controllerObject;
    VariantListModel *m_rows = nullptr;
    // The controller's history list as last shown.
    QList<AgentChatConversation> m_listed;
    bool m_started = false;
    int m_conversationHandler = 0;
    bool m_filterResetDue = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
