// The agent chat controller's conversations: opening a stored conversation (and the
// opening state the screen shows meanwhile), starting and seeding new ones, the
// history list with its pages, renaming and deleting, taking a stored copy in place
// of the open one, the agent's plan kept with the conversation, and the earlier
// stored messages that the model's history is built from.

#include "features/main/controller/search_agent_controller.h"

#include "common/text/markdown_preview.h"
#include "features/main/controller/collection_changes.h"
#include "features/main/view/search_agent/thread/thread_scroll_controller.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_list_service.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/turn/desktop_agent_service.h"
#include "services/usage/user_activity_service.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace qm {

namespace {

// A conversation without a stored count but with a full newest page may have older
// messages in the store.
constexpr int kNewestPageSize = 24;

QString chatUnavailableTitle() { return QStringLiteral("Chat unavailable"); }
QString couldNotOpenTitle() { return QStringLiteral("Could not open chat"); }

// The title source of a seeded conversation whose only text is the agent's.
QString seededTitleSource(const QString &agentText) {
    static const QRegularExpression video(QStringLiteral("video\\s+\"([^\"]*)\""),
                                          QRegularExpression::CaseInsensitiveOption);
    const auto match = video.match(agentText);
    if (match.hasMatch() && !match.captured(1).trimmed().isEmpty())
        return QStringLiteral("Video Request: ") + match.captured(1).trimmed();
    static const QRegularExpression leading(QStringLiteral("^[^A-Za-z0-9]+"));
    return QString(agentText).remove(leading);
}

// The items of a page whose id none of the known items has, in their order.
template <class T>
QList<T> notAmong(const QList<T> &page, const QList<T> &known) {
    QSet<QString> ids;
    for (const T &item : known)
        ids.insert(item.id);
    QList<T> fresh;
    for (const T &item : page) {
        if (!ids.contains(item.id))
            fresh.append(item);
    }
    return fresh;
}

} // namespace

QCoro::Task<void> SearchAgentController::ignoreResult(QCoro::Task<bool> task) { co_await std::move(task); }

// ---- opening a conversation ------------------------------------------------------------------

void SearchAgentController::markOpening(const QString &conversationId, const QString &title) {
    const QString id = conversationId.trimmed();
    if (id.isEmpty())
        return;
    if (m_conversation && isSameThread(m_conversation->id, id)) {
        clearOpening();
        return;
    }
    QString shown = title.trimmed();
    if (shown.isEmpty() && isSameThread(m_openingConversationId, id))
        shown = m_openingTitle;
    if (shown.isEmpty()) {
        for (const AgentChatConversation &c : m_history) {
            if (isSameThread(c.id, id)) {
                shown = c.title.trimmed();
                break;
            }
        }
    }
    m_openingConversationId = ConversationBlocksAdapter::conversationIdFor(id);
    m_openingTitle = shown;
    Q_EMIT openingChanged();
}

void SearchAgentController::clearOpening() {
    m_openingLoad.reset();
    if (m_openingConversationId.isEmpty() && m_openingTitle.isEmpty())
        return;
    m_openingConversationId.clear();
    m_openingTitle.clear();
    Q_EMIT openingChanged();
}

QCoro::Task<void> SearchAgentController::waitForOpening() {
    const std::shared_ptr<Completer<void>> opening = m_openingLoad;
    if (opening && !opening->isCompleted()) {
        co_await *opening;
        co_return;
    }
    if (!isOpeningConversation())
        co_return;
    // Marked as opening by the screen before its load started: wait for the mark to clear.
    auto opened = std::make_shared<Completer<void>>();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &SearchAgentController::openingChanged, this, [this, opened, connection] {
        if (isOpeningConversation())
            return;
        disconnect(*connection);
        opened->complete();
    });
    // A controller that closes meanwhile lets the send go on (and find nothing open).
    connect(this, &QObject::destroyed, [opened] {
        if (!opened->isCompleted())
            opened->complete();
    });
    co_await *opened;
    // The mark clears just before the loaded conversation is put in place, within the
    // same pass of the event loop.
    co_await qm::delay(0);
}

QCoro::Task<bool> SearchAgentController::loadConversation(QString conversationId, QString title) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString id = conversationId.trimmed();
    if (id.isEmpty())
        co_return false;
    markOpening(id, title);
    const qint64 generation = ++m_loadGeneration;
    // A send made while the conversation opens waits for this load.
    auto ended = std::make_shared<Completer<void>>();
    if (!m_openingConversationId.isEmpty())
        m_openingLoad = ended;
    bool shown = false;
    try {
        auto loading = loadConversationNumbered(id, generation);
        shown = co_await std::move(loading);
    } catch (...) {
        shown = false;
    }
    ended->complete();
    if (!*alive)
        co_return false;
    if (generation == m_loadGeneration)
        clearOpening();
    co_return shown;
}

QCoro::Task<bool> SearchAgentController::loadConversationNumbered(QString conversationId, qint64 generation) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString open = storedId();
    const QString target = ConversationBlocksAdapter::conversationIdFor(conversationId);
    if (!open.isEmpty() && open != target) {
        // Leaving another conversation: its live turn stops as one the person leaves,
        // undelivered steers come back to the composer and its listener goes.
        const QString openRaw = m_conversation->id;
        if (localTurnLive()) {
            auto stopping = stopActiveAgentTask(false, true);
            co_await std::move(stopping);
            if (!*alive)
                co_return false;
        }
        recoverUndeliveredSteers(false);
        detachInFlightConversationListener(openRaw);
        if (openRaw != open)
            detachInFlightConversationListener(open);
    }

    std::optional<AgentChatConversation> stored;
    bool failed = false;
    try {
        auto loading = AgentChatStorageService::loadConversation(conversationId);
        stored = co_await std::move(loading);
    } catch (...) {
        failed = true;
    }
    if (!*alive || generation != m_loadGeneration)
        co_return false;
    if (failed) {
        Q_EMIT notice(couldNotOpenTitle(), QStringLiteral("Something went wrong loading this conversation."));
        co_return false;
    }

    if (!stored) {
        // A run that started elsewhere and has stored nothing yet opens as an empty
        // thread that follows that run.
        if (liveRowFor(AgentRunsWatcher::instance().runs(), conversationId)) {
            openRunningChatWithoutThread(conversationId);
            co_return true;
        }
        std::optional<bool> gone;
        try {
            auto asking = AgentChatStorageService::conversationIsGone(conversationId);
            gone = co_await std::move(asking);
        } catch (...) {
            gone.reset();
        }
        if (!*alive)
            co_return false;
        if (gone == true) {
            AgentChatListService::forgetCachedConversation(conversationId);
            QList<AgentChatConversation> kept;
            for (const AgentChatConversation &c : m_history) {
                if (c.id != conversationId)
                    kept.append(c);
            }
            if (kept.size() != m_history.size()) {
                setHistory(kept);
                Q_EMIT historyChanged();
            }
            Q_EMIT notice(chatUnavailableTitle(),
                          QStringLiteral("This conversation no longer exists. It has been removed from your list."));
        } else {
            Q_EMIT notice(couldNotOpenTitle(), QStringLiteral("This conversation could not be loaded right now. "
                                                              "Check your connection and try again."));
        }
        co_return false;
    }

    try {
        m_olderMessagesAnchorId.clear();
        setConversation(*stored);
        if (generation == m_loadGeneration)
            clearOpening();
        ensureCurrentInHistory();
        applyRunStatus();
        if (auto agent = desktopAgent())
            agent->resetConversationState();
        auto restoring = restorePlanForConversation(stored->id);
        co_await std::move(restoring);
        if (!*alive)
            co_return false;
        seedOlderMessagePaging(*stored);
        AgentRegistry::instance().followConversation(stored->agentId.value_or(QString()));
        const bool listened = m_inFlightListeners.contains(stored->id);
        attachInFlightConversationListener(stored->id);
        auto showing = showConversation(*stored);
        co_await std::move(showing);
        // A turn that was in flight when the program last ran: its words and its end
        // are met now that its conversation shows.
        if (listened && *alive)
            spawn(rereadInFlightConversation(stored->id));
    } catch (...) {
        if (*alive)
            Q_EMIT notice(couldNotOpenTitle(), QStringLiteral("Something went wrong loading this conversation."));
        co_return false;
    }
    co_return *alive;
}

QCoro::Task<void> SearchAgentController::showConversation(AgentChatConversation conversation) {
    setConversation(conversation);
    resetStreamingState();
    m_currentResponse.reset();
    setLiveEvents({});
    m_liveText.clear();
    m_responseText.clear();
    m_currentQuery.clear();
    const auto &messages = conversation.messages;
    if (!messages.isEmpty()) {
        // The screen skips its delayed scroll while the query is restored.
        m_restoringQuery = true;
        QString query = messages.first().content;
        for (qsizetype i = messages.size() - 1; i >= 0; --i) {
            if (messages.at(i).isUser()) {
                query = messages.at(i).content;
                break;
            }
        }
        m_currentQuery = query;
        Q_EMIT turnChanged();
        m_restoringQuery = false;
    }
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const AgentChatMessage &m = messages.at(i);
        if (m.role != QLatin1String("assistant"))
            continue;
        const QVariantList events = m.streamingEvents.value_or(QVariantList());
        if (!events.isEmpty()) {
            reconstructResponseFromStoredEvents(events, m.content);
        } else {
            m_liveText = m.content;
            m_responseText = m.content;
            SearchAgentResponse response;
            response.query = m_currentQuery;
            response.answer = m.content;
            m_currentResponse = response;
        }
        break;
    }
    setTurnFlags(std::nullopt, false, false);
    ensureCurrentInHistory();
    updateUIFromConversation();
    Q_EMIT liveTextChanged();
    Q_EMIT turnChanged();
    Q_EMIT changed();
    spawn(resubscribePendingMediaFromAllMessages(conversation)); // media still on its way
    co_return;
}

void SearchAgentController::openRunningChatWithoutThread(const QString &conversationId) {
    const QString id = conversationId.trimmed();
    if (id.isEmpty())
        return;
    resetStreamingState();
    std::optional<AgentChatConversation> open;
    for (const AgentChatConversation &c : m_history) {
        if (isSameThread(c.id, id)) {
            open = c;
            open->messages.clear();
            break;
        }
    }
    if (!open) {
        AgentChatConversation c;
        c.id = id;
        c.createdAt = Clock::instance().now();
        c.updatedAt = c.createdAt;
        c.userId = userId().value_or(QString());
        open = c;
    }
    m_olderMessagesAnchorId.clear();
    m_hasOlderMessages = false;
    setConversation(open);
    m_currentQuery.clear();
    ensureCurrentInHistory();
    applyRunStatus();
    attachInFlightConversationListener(id);
    updateUIFromConversation();
    Q_EMIT turnChanged();
    Q_EMIT changed();
}

void SearchAgentController::seedOlderMessagePaging(const AgentChatConversation &conversation) {
    const qsizetype loaded = conversation.messages.size();
    const bool older = conversation.messageCount ? *conversation.messageCount > loaded : loaded >= kNewestPageSize;
    if (older == m_hasOlderMessages && !m_isLoadingOlderMessages)
        return;
    m_hasOlderMessages = older;
    m_isLoadingOlderMessages = false;
    Q_EMIT conversationChanged();
}

bool SearchAgentController::threadHeldAtEnd() const { return m_threadHeldAtEnd || m_threadScroll->holdingEnd(); }

QCoro::Task<void> SearchAgentController::loadOlderMessages() {
    const std::shared_ptr<bool> alive = m_alive;
    if (m_isLoadingOlderMessages || !m_hasOlderMessages || !m_conversation || m_conversation->messages.isEmpty())
        co_return;
    const QString firstId = m_conversation->messages.first().id;
    if (firstId.isEmpty()) {
        m_hasOlderMessages = false;
        Q_EMIT conversationChanged();
        co_return;
    }
    const QString asked = m_conversation->id;
    m_isLoadingOlderMessages = true;
    Q_EMIT conversationChanged();
    try {
        auto reading = AgentChatStorageService::loadOlderMessages(firstId, asked, kNewestPageSize);
        const QList<AgentChatMessage> page = co_await std::move(reading);
        if (!*alive)
            co_return;
        // A page read for a conversation that is no longer open changes nothing of the
        // open one, not even its paging flag.
        if (m_conversation && m_conversation->id == asked) {
            const QList<AgentChatMessage> fresh = notAmong(page, m_conversation->messages);
            if (fresh.isEmpty()) {
                m_hasOlderMessages = false;
            } else {
                // The message shown first so far stays in view while the page goes in
                // front of it, unless the thread holds its end.
                if (m_olderMessagesAnchorId.isEmpty() && !threadHeldAtEnd())
                    m_olderMessagesAnchorId = m_conversation->messages.first().id;
                AgentChatConversation c = *m_conversation;
                const qsizetype before = c.messages.size();
                c.messages = fresh + c.messages;
                m_hasOlderMessages =
                    c.messageCount ? fresh.size() + before < *c.messageCount : page.size() >= kNewestPageSize;
                setConversation(c);
                updateUIFromConversation();
            }
        }
    } catch (...) {
        // The older page stays unread; scrolling to the top again asks once more.
    }
    if (!*alive)
        co_return;
    m_isLoadingOlderMessages = false;
    Q_EMIT conversationChanged();
}

// ---- new and seeded conversations ----------------------------------------------------------------

void SearchAgentController::clearConversationForNew() {
    setConversation(std::nullopt);
    m_olderMessagesAnchorId.clear();
    m_hasOlderMessages = false;
    try {
        if (auto agent = desktopAgent())
            agent->resetConversationState();
    } catch (...) {
        // No agent on this computer yet: there is no conversation state to reset.
    }
    clearAllResponses();
    m_currentQuery.clear();
}

QCoro::Task<void> SearchAgentController::startNewConversation() {
    const std::shared_ptr<bool> alive = m_alive;
    // A conversation load still in flight is dropped when it finishes.
    ++m_loadGeneration;
    clearOpening();
    // The composer is emptied first: steers that never reached the stopped turn are put
    // back into it below and must stay there.
    clearComposer();
    if (localTurnLive()) {
        // The partial answer of this process's turn is sealed and stored at once, before
        // the stop that follows (which finds the request sealed and does not store it a
        // second time); the new conversation does not wait for the stop to reach the
        // backend. Without a request number no turn of this process runs, and no stored
        // reply is sealed.
        if (m_activeRequestId) {
            if (auto sealed = sealStoppedTurnNow(m_activeRequestId))
                spawn(persistStoppedSnapshot(*sealed));
        }
        spawn(stopActiveAgentTask(false, true));
        if (!*alive)
            co_return;
    }
    if (m_conversation) {
        UserActivityService::trackAgentChatUsage(QStringLiteral("ended"), m_conversation->id, std::nullopt,
                                                 m_conversation->messages.size());
        recoverUndeliveredSteers(false);
        detachInFlightConversationListener(m_conversation->id);
    }
    // The banner of a run of the left conversation elsewhere goes with it.
    stopWatchingRunStatus();
    clearConversationForNew();
    m_activeRequestId.reset();
    setQueues({}, {});
    if (!m_openersContext.isEmpty()) {
        m_openersContext.clear();
        Q_EMIT openersChanged();
    }
    updateUIFromConversation();
    Q_EMIT changed();
}

void SearchAgentController::seedConversationWithInitialMessages(const QString &agentText, const QString &personText) {
    const QString agent = agentText.trimmed();
    const QString person = personText.trimmed();
    if (agent.isEmpty() && person.isEmpty())
        return;
    const QString owner = openersScope().value_or(userId().value_or(QString()));
    if (owner.isEmpty())
        return;
    const QString id = newConversationId();
    // The id holds the time it was minted at; the messages take the same time.
    const qint64 ms = 9999999999999LL - id.mid(5).toLongLong();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    QList<AgentChatMessage> messages;
    if (!person.isEmpty()) {
        AgentChatMessage m;
        m.id = id + QStringLiteral("_msg_") + QString::number(ms);
        m.role = QStringLiteral("user");
        m.content = person;
        m.timestamp = at;
        messages.append(m);
    }
    if (!agent.isEmpty()) {
        // One millisecond later, so that two seeded messages never share an id.
        AgentChatMessage m;
        m.id = id + QStringLiteral("_msg_") + QString::number(ms + 1);
        m.role = QStringLiteral("assistant");
        m.content = agent;
        m.timestamp = at.addMSecs(1);
        if (const auto active = AgentRegistry::instance().active())
            m.senderId = active->id;
        messages.append(m);
    }
    const QString titleSource = person.isEmpty() ? seededTitleSource(agent) : person;
    AgentChatConversation c;
    c.id = id;
    c.title = AgentChatConversation::generateTitle(titleSource);
    c.createdAt = at;
    c.updatedAt = at;
    c.messages = messages;
    c.userId = owner;
    m_olderMessagesAnchorId.clear();
    m_hasOlderMessages = false;
    setConversation(c);
    clearAllResponses();
    m_currentQuery.clear();
    updateUIFromConversation();
    UserActivityService::trackAgentChatUsage(QStringLiteral("started"), id, titleSource, messages.size());
    Q_EMIT turnChanged();
    Q_EMIT changed();
}

QCoro::Task<void> SearchAgentController::persistSeededConversation() {
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_conversation)
        co_return;
    std::optional<QList<AnswerEventPtr>> events;
    if (!m_liveEvents.isEmpty())
        events = m_liveEvents;
    bool saved = false;
    try {
        auto saving = AgentChatStorageService::saveConversation(*m_conversation, events);
        saved = co_await std::move(saving);
    } catch (...) {
        saved = false;
    }
    if (!*alive || !saved)
        co_return;
    auto reloading = loadChatHistory();
    co_await std::move(reloading);
}

void SearchAgentController::clearCurrentResponse() {
    QList<QVariantMap> rows;
    for (const QVariantMap &row : m_chatMessages->rows()) {
        if (row.value(QStringLiteral("sender")) == QLatin1String("assistant") &&
            row.value(QStringLiteral("type")) == QLatin1String("streaming"))
            continue;
        rows.append(row);
    }
    m_chatMessages->setRows(rows);
    resetStreamingState();
    Q_EMIT liveTextChanged();
    Q_EMIT turnChanged();
}

// ---- the history list ----------------------------------------------------------------------------

void SearchAgentController::showHistoryPage(const QList<AgentChatConversation> &list, bool rawFull) {
    m_historyFailed = false;
    setHistory(list.mid(0, kHistoryPageSize));
    m_hasMoreHistory = rawFull || list.size() > kHistoryPageSize;
    Q_EMIT historyChanged();
}

QCoro::Task<void> SearchAgentController::loadChatHistory(bool forceRefresh) {
    const std::shared_ptr<bool> alive = m_alive;
    if (m_isLoadingHistory)
        co_return;
    m_isLoadingHistory = true;
    const bool hadMore = std::exchange(m_hasMoreHistory, false);
    const qint64 generation = ++m_historyGeneration;
    Q_EMIT historyChanged();
    QPointer<SearchAgentController> self(this);
    // The list read from the store in the background replaces the cached one, while
    // this load is still the latest.
    auto onSync = [self, generation](const QList<AgentChatConversation> &fresh) {
        if (!self || generation != self->m_historyGeneration)
            return;
        self->showHistoryPage(fresh, AgentChatListService::lastSyncWasFull() && fresh.size() <= kHistoryPageSize);
    };
    try {
        auto loading = AgentChatListService::loadConversations(forceRefresh, kHistoryPageSize + 1,
                                                               QStringLiteral("cloud"), onSync);
        const QList<AgentChatConversation> list = co_await std::move(loading);
        // A full read that lost some rows to filtering still has more behind it; this
        // must not undo what the background sync found. A list that could not be read
        // leaves the shown one; with nothing shown, the sheet says it could not be read.
        if (*alive && AgentChatListService::lastLoadFailed()) {
            m_hasMoreHistory = hadMore;
            m_historyFailed = m_history.isEmpty();
        } else if (*alive) {
            showHistoryPage(list, AgentChatListService::lastSyncWasFull() && list.size() <= kHistoryPageSize);
        }
    } catch (...) {
        // The shown list stays.
    }
    if (!*alive)
        co_return;
    m_isLoadingHistory = false;
    Q_EMIT historyChanged();
}

void SearchAgentController::watchConversations(const std::optional<QString> &uid) {
    if (!uid) {
        if (m_conversationChanges)
            m_conversationChanges->stop();
        return;
    }
    if (!m_conversationChanges)
        m_conversationChanges = new CollectionChanges(this);
    // The list's first page, as it is read.
    const platform::Query newest =
        platform::DocumentStore::collection(QStringLiteral("users/%1/conversations").arg(*uid))
            .orderBy(QStringLiteral("updatedAt"), true)
            .limit(kHistoryPageSize + 1);
    QPointer<SearchAgentController> self(this);
    m_conversationChanges->watch(platform::Platform::instance().documents(), newest,
                                 [self](const QList<platform::DocumentChange> &changes) {
                                     if (self)
                                         self->conversationsChanged(changes);
                                 });
}

void SearchAgentController::conversationsChanged(const QList<platform::DocumentChange> &changes) {
    bool news = false;
    for (const platform::DocumentChange &change : changes) {
        const QVariantMap &data = change.document.data;
        const QString source = data.value(QStringLiteral("source")).toString();
        // Rows the list never shows (hidden, or of another surface) change nothing in it.
        if (data.value(QStringLiteral("visible")) == QVariant(false) ||
            (!source.isEmpty() && source != QLatin1String("cloud")))
            continue;
        const qsizetype at = historyIndexOf(change.document.id);
        if (change.type == platform::DocumentChange::Type::Removed) {
            news = news || at >= 0;
            continue;
        }
        const QDateTime updated = ConversationBlocksAdapter::timeOf(data.value(QStringLiteral("updatedAt")));
        if (at < 0 || m_history.at(at).updatedAt.toMSecsSinceEpoch() != updated.toMSecsSinceEpoch() ||
            (!data.value(QStringLiteral("title")).toString().isEmpty() &&
             m_history.at(at).title != data.value(QStringLiteral("title")).toString()))
            news = true;
    }
    if (!news)
        return;
    if (m_isLoadingHistory) {
        // The read under way may have passed the store already.
        m_historyReadAgain = true;
        return;
    }
    spawn(loadChatHistory(true));
}

QCoro::Task<void> SearchAgentController::loadMoreChatHistory() {
    const std::shared_ptr<bool> alive = m_alive;
    if (m_isLoadingHistory || m_isLoadingMoreHistory || m_history.isEmpty() || !m_hasMoreHistory)
        co_return;
    m_isLoadingMoreHistory = true;
    Q_EMIT historyChanged();
    const AgentChatConversation last = m_history.last();
    try {
        auto reading = AgentChatListService::getConversationsPage(kHistoryPageSize + 1, last.id, last.updatedAt);
        const QList<AgentChatConversation> page = co_await std::move(reading);
        if (*alive) {
            const QList<AgentChatConversation> fresh = notAmong(page, m_history);
            if (fresh.isEmpty()) {
                m_hasMoreHistory = false;
            } else {
                setHistory(m_history + fresh.mid(0, kHistoryPageSize));
                m_hasMoreHistory = page.size() > kHistoryPageSize;
            }
        }
    } catch (...) {
        // A failed page leaves the list as it was.
    }
    if (!*alive)
        co_return;
    m_isLoadingMoreHistory = false;
    Q_EMIT historyChanged();
}

qsizetype SearchAgentController::historyIndexOf(const QString &conversationId) const {
    // The list holds stored ids; a caller may name the same thread by its app id.
    for (qsizetype i = 0; i < m_history.size(); ++i) {
        if (isSameThread(m_history.at(i).id, conversationId))
            return i;
    }
    return -1;
}

QCoro::Task<bool> SearchAgentController::renameConversation(QString conversationId, QString newTitle) {
    const std::shared_ptr<bool> alive = m_alive;
    const auto uid = userId();
    const QString title = newTitle.trimmed();
    if (!uid || title.isEmpty())
        co_return false;
    const qsizetype at = historyIndexOf(conversationId);
    std::optional<AgentChatConversation> before;
    if (at >= 0) {
        before = m_history.at(at);
        QList<AgentChatConversation> renamed = m_history;
        renamed[at].title = title;
        setHistory(renamed);
        Q_EMIT historyChanged();
    }
    try {
        auto writing = ConversationBlocksAdapter::renameConversation(conversationId, title, *uid);
        co_await std::move(writing);
    } catch (...) {
        if (*alive && before && at < m_history.size() && isSameThread(m_history.at(at).id, conversationId)) {
            QList<AgentChatConversation> restored = m_history;
            restored[at] = *before;
            setHistory(restored);
            Q_EMIT historyChanged();
        }
        co_return false;
    }
    if (!*alive)
        co_return false;
    if (m_conversation && isSameThread(m_conversation->id, conversationId)) {
        AgentChatConversation c = *m_conversation;
        c.title = title;
        setConversation(c);
    }
    co_return true;
}

QCoro::Task<bool> SearchAgentController::deleteConversation(QString conversationId) {
    const std::shared_ptr<bool> alive = m_alive;
    const auto uid = userId();
    if (!uid)
        co_return false;
    const qsizetype at = historyIndexOf(conversationId);
    std::optional<AgentChatConversation> removed;
    if (at >= 0) {
        removed = m_history.at(at);
        QList<AgentChatConversation> rest = m_history;
        rest.removeAt(at);
        setHistory(rest);
        Q_EMIT historyChanged();
    }
    const bool wasOpen = m_conversation && isSameThread(m_conversation->id, conversationId);
    try {
        // Hidden, not erased: the document and its messages stay in the store.
        auto hiding = ConversationBlocksAdapter::hideConversation(conversationId, *uid);
        co_await std::move(hiding);
        AgentChatListService::forgetCachedConversation(conversationId);
    } catch (...) {
        if (*alive && removed && at <= m_history.size()) {
            QList<AgentChatConversation> restored = m_history;
            restored.insert(at, *removed);
            setHistory(restored);
            Q_EMIT historyChanged();
        }
        co_return false;
    }
    if (!*alive)
        co_return false;
    if (wasOpen) {
        auto starting = startNewConversation();
        co_await std::move(starting);
    }
    co_return true;
}

std::optional<AgentRunInfo> SearchAgentController::liveRowFor(const QList<AgentRunInfo> &runs,
                                                              const QString &conversationId) {
    std::optional<AgentRunInfo> newest;
    for (const AgentRunInfo &run : runs) {
        if (!isSameThread(run.conversationId, conversationId))
            continue;
        if (!newest) {
            newest = run;
            continue;
        }
        // Newest start first; runs without a start time come last.
        if (run.startedAt && (!newest->startedAt || *run.startedAt > *newest->startedAt))
            newest = run;
    }
    return newest;
}

QString SearchAgentController::withoutFollowups(const QString &text) {
    static const QRegularExpression block(QStringLiteral("\\[FOLLOW-?UPS?\\][\\s\\S]*?(?:\\[/FOLLOW-?UPS?\\]|$)"),
                                          QRegularExpression::CaseInsensitiveOption);
    return QString(text).replace(block, QStringLiteral(" ")).trimmed();
}

QString SearchAgentController::displayPreview(const AgentChatConversation &conversation) {
    QString text;
    if (conversation.lastMessagePreview && !conversation.lastMessagePreview->isEmpty())
        text = *conversation.lastMessagePreview;
    else if (!conversation.messages.isEmpty())
        text = conversation.messages.last().content;
    // A preview is one line from the start of the words: a long answer's megabytes are
    // not parsed for it (the stored preview is its first 300 characters).
    constexpr qsizetype kPreviewSourceChars = 4096;
    if (text.size() > kPreviewSourceChars)
        text = text.left(kPreviewSourceChars);
    return markdownToPreview(withoutFollowups(text));
}

// ---- stored copies ---------------------------------------------------------------------------------

std::optional<int> SearchAgentController::storedPosition(const QString &messageId) {
    return ConversationBlocksAdapter::indexOfMessageId(messageId);
}

QList<AgentChatMessage> SearchAgentController::mergeServerPage(const QList<AgentChatMessage> &local,
                                                               const QList<AgentChatMessage> &page) {
    if (page.isEmpty())
        return local;
    const std::optional<int> first = storedPosition(page.first().id);
    QList<AgentChatMessage> out;
    for (const AgentChatMessage &m : local) {
        // Messages not stored yet are dropped: the page takes their place.
        const std::optional<int> position = storedPosition(m.id);
        if (position && (!first || *position < *first))
            out.append(m);
    }
    out += page;
    return out;
}

bool SearchAgentController::serverHoldsCurrentTurn(const QList<AgentChatMessage> &local,
                                                   const QList<AgentChatMessage> &stored) {
    auto lastUser = [](const QList<AgentChatMessage> &messages) -> qsizetype {
        for (qsizetype i = messages.size() - 1; i >= 0; --i) {
            if (messages.at(i).isUser())
                return i;
        }
        return -1;
    };
    auto usersIn = [](const QList<AgentChatMessage> &messages) {
        return std::count_if(messages.cbegin(), messages.cend(), [](const AgentChatMessage &m) { return m.isUser(); });
    };
    auto replyAfter = [](const QList<AgentChatMessage> &messages, qsizetype user) {
        for (qsizetype i = user + 1; i < messages.size(); ++i) {
            const AgentChatMessage &m = messages.at(i);
            if (m.role == QLatin1String("assistant") && !m.content.trimmed().isEmpty())
                return m.content.trimmed();
        }
        return QString();
    };
    const qsizetype l = lastUser(local);
    const qsizetype s = lastUser(stored);
    if (l < 0 || s < 0)
        return false;
    if (local.at(l).content.trimmed() != stored.at(s).content.trimmed())
        return false;
    const auto localPosition = storedPosition(local.at(l).id);
    const auto storedPos = storedPosition(stored.at(s).id);
    if (localPosition && storedPos && *localPosition != *storedPos)
        return false;
    if (!localPosition && usersIn(stored) < usersIn(local))
        return false;
    const QString storedReply = replyAfter(stored, s);
    return !storedReply.isEmpty() && storedReply == replyAfter(local, l);
}

bool SearchAgentController::shouldKeepConversationListenerAfterCompletion(const QString &endedId,
                                                                          const QString &openId) {
    return isSameThread(endedId, openId);
}

void SearchAgentController::adoptServerPage(AgentChatConversation stored) {
    if (m_conversation && m_conversation->id != stored.id && isSameThread(m_conversation->id, stored.id))
        stored.id = m_conversation->id;
    if (m_conversation && m_conversation->id == stored.id && !stored.messages.isEmpty()) {
        AgentChatConversation merged = stored;
        merged.messages = mergeServerPage(m_conversation->messages, stored.messages);
        setConversation(merged);
        return;
    }
    if (!m_conversation || m_conversation->id != stored.id)
        m_olderMessagesAnchorId.clear();
    setConversation(stored);
    seedOlderMessagePaging(stored);
}

QCoro::Task<bool> SearchAgentController::adoptStoredCopyIfCurrent() {
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_conversation)
        co_return false;
    const QString id = m_conversation->id;
    std::optional<AgentChatConversation> stored;
    try {
        auto loading = AgentChatStorageService::loadConversation(id);
        stored = co_await std::move(loading);
    } catch (...) {
        co_return false;
    }
    if (!*alive || !stored || !m_conversation || m_conversation->id != id)
        co_return false;
    // The stored reply's events: the local copy is ahead when it holds more than two
    // events beyond them, and is then written.
    qsizetype storedEvents = 0;
    for (qsizetype i = stored->messages.size() - 1; i >= 0; --i) {
        const AgentChatMessage &m = stored->messages.at(i);
        if (m.role == QLatin1String("assistant") && !m.content.trimmed().isEmpty()) {
            storedEvents = m.streamingEvents.value_or(QVariantList()).size();
            break;
        }
    }
    const bool ahead = m_liveEvents.size() > storedEvents + 2;
    if (ahead || !serverHoldsCurrentTurn(m_conversation->messages, stored->messages))
        co_return false;
    adoptServerPage(*stored);
    UserActivityService::trackAgentChatUsage(QStringLiteral("completed"), id, std::nullopt,
                                             m_conversation ? m_conversation->messages.size() : 0);
    auto reloading = loadChatHistory();
    co_await std::move(reloading);
    if (!*alive)
        co_return true;
    updateUIFromConversation();
    co_return true;
}

// ---- the plan kept with the conversation --------------------------------------------------------------

QCoro::Task<void> SearchAgentController::savePlanForCurrentConversation() {
    const auto uid = userId();
    if (!m_conversation || !uid)
        co_return;
    try {
        const auto agent = desktopAgent();
        const std::optional<QVariantMap> snapshot = agent ? agent->planSnapshot() : std::nullopt;
        if (!snapshot)
            co_return;
        auto &store = ConversationBlocksAdapter::site()->store();
        auto writing = store.set(ConversationBlocksAdapter::conversationRef(m_conversation->id, *uid),
                                 QVariantMap{{QStringLiteral("spec"), *snapshot}}, platform::SetOptions::mergeAll());
        co_await std::move(writing);
    } catch (...) {
        // The plan is kept on the next save.
    }
}

QCoro::Task<void> SearchAgentController::restorePlanForConversation(QString conversationId) {
    const std::shared_ptr<bool> alive = m_alive;
    const auto uid = userId();
    if (!uid)
        co_return;
    try {
        auto &store = ConversationBlocksAdapter::site()->store();
        auto reading = store.get(ConversationBlocksAdapter::conversationRef(conversationId, *uid));
        const platform::DocumentSnapshot doc = co_await std::move(reading);
        const QVariant spec = doc.data.value(QStringLiteral("spec"));
        if (*alive && doc.exists && isMap(spec)) {
            if (auto agent = desktopAgent())
                agent->restorePlan(spec.toMap());
        }
    } catch (...) {
        // No plan to take back: the conversation opens with an empty one.
    }
}

// ---- earlier messages for the model's history ------------------------------------------------------------

QCoro::Task<void> SearchAgentController::readEarlierForHistory() {
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_conversation || !m_hasOlderMessages || m_earlierForConversationId == storedId())
        co_return;
    const QString id = m_conversation->id;
    const QString stored = storedId();
    QString oldest;
    for (const AgentChatMessage &m : m_conversation->messages) {
        if (ConversationBlocksAdapter::isStoredMessageId(id, m.id)) {
            oldest = m.id;
            break;
        }
    }
    if (oldest.isEmpty())
        co_return;
    try {
        auto readingOlder = AgentChatStorageService::loadOlderMessages(oldest, id, kEarlierHistoryLimit);
        const QList<AgentChatMessage> older = co_await std::move(readingOlder);
        QList<AgentChatMessage> opening;
        if (older.size() >= kEarlierHistoryLimit) {
            // The older read did not reach the beginning: the opening messages are added.
            auto readingOpening = AgentChatStorageService::loadOpeningMessages(id);
            opening = co_await std::move(readingOpening);
        }
        if (!*alive)
            co_return;
        const QList<AgentChatMessage> earlier = notAmong(opening, older) + older;
        m_earlierForHistory = earlier;
        m_earlierForConversationId = stored;
    } catch (...) {
        // The history is built from the loaded messages only.
    }
}

QList<AgentChatMessage> SearchAgentController::historyWithEarlier() const {
    if (!m_conversation)
        return {};
    if (m_earlierForHistory.isEmpty() || m_earlierForConversationId != storedId())
        return m_conversation->messages;
    return notAmong(m_earlierForHistory, m_conversation->messages) + m_conversation->messages;
}

} // namespace qm
