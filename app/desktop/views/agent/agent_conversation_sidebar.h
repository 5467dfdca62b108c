#pragma once
// What the agent page's conversation sidebar shows and does (QML
// AgentConversationSidebar). The agent chat controller (SearchAgentController) owns
// the open conversation and the first page of the history list; the sidebar reads
// them, pages older conversations after the last listed one, hides specialist chats,
// applies the waiting filter and makes each row's words: the title ("Untitled chat"
// when blank), the surface label of an editor thread and the relative time.
//
// When no controller is registered the sidebar makes one and registers it for the
// process, so it outlives the page. Rename and delete go to the conversation store
// and the list is read again; their failures come back as a notice with fixed words.
//
// The waiting filter: while it is on and at least one listed chat waits on the
// person, only the waiting chats are listed; with none waiting it lists them all
// and turns itself off. Which chats wait is given by setWaitingChatIds.

#include "foundation/list_model.h"
#include "models/agent/agent_chat_models.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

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
    Q_PROPERTY(QString openConversationId READ openConversationId NOTIFY changed)

public:
    static constexpr int kPageSize = 10;
    static constexpr const char *kUntitled = "Untitled chat";
    static constexpr const char *kRenameFailed = "Couldn't rename that chat. Try again.";
    static constexpr const char *kDeleteFailed = "Couldn't delete that chat. Try again.";

    explicit AgentConversationSidebar(QObject *parent = nullptr);
    ~AgentConversationSidebar() override;

    // "just now", "5m ago", "3h ago", "6d ago", or the local date as "d MMM".
    static QString relativeTime(const QDateTime &time, const QDateTime &now);
    // The title shown for a stored one: trimmed, "Untitled chat" when blank.
    static QString shownTitle(const QString &title);

    VariantListModel *rowsModel() const { return m_rows; }
    bool loading() const;
    bool loadingMore() const { return m_loadingMore; }
    bool hasMore() const;
    bool showSpinner() const { return loading() && m_listed.isEmpty(); }
    bool showEmpty() const { return !showSpinner() && m_rows->count() == 0; }
    bool filterOn() const { return m_filterOn; }
    int waitingCount() const;
    QString openConversationId() const;

    // The page opened: the history is read once (not forced).
    Q_INVOKABLE void start();
    // The refresh button and pull-to-refresh: the history is read again from the store.
    Q_INVOKABLE void refresh();
    // "Load older": the next page after the last listed conversation. Nothing while
    // a load runs or when nothing more is known.
    Q_INVOKABLE void loadOlder();
    Q_INVOKABLE void newChat();
    Q_INVOKABLE void open(const QString &conversationId);
    Q_INVOKABLE void toggleFilter();
    Q_INVOKABLE void rename(const QString &conversationId, const QString &title);
    Q_INVOKABLE void remove(const QString &conversationId);
    void setWaitingChatIds(const QStringList &ids);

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
    // The controller's rows carry the id, title and update time only: the source, kind,
    // agent and surface of its page are read here, one page query per history load.
    QCoro::Task<void> readFirstPageDetails();
    QVariantMap rowOf(const AgentChatConversation &conversation, const QDateTime &now) const;

    QPointer<QObject> m_controllerObject;
    VariantListModel *m_rows = nullptr;
    // The controller's page followed by the older pages read here.
    QList<AgentChatConversation> m_listed;
    QList<AgentChatConversation> m_older;
    QHash<QString, AgentChatConversation> m_details;
    bool m_olderHasMore = false;
    // An older page was read since the first page was (re)loaded: hasMore is ours.
    bool m_olderRead = false;
    bool m_loadingMore = false;
    bool m_filterOn = false;
    bool m_started = false;
    QSet<QString> m_waiting;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
