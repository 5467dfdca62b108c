#include "agent_conversation_sidebar.h"

#include "common/text/time_text.h"
#include "core/screen_requests.h"
#include "desktop/shell/desktop_memory.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/search_agent/agents/agent_faces.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "services/agent/contract/contract_tables.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/requests/chat_activity.h"

#include <QLocale>

namespace qm {

namespace {

bool isSpecialist(const AgentChatConversation &c) {
    return c.chatKind.value_or(QString()) == QLatin1String("specialist");
}

} // namespace

AgentConversationSidebar::AgentConversationSidebar(QObject *parent)
    : QObject(parent), m_rows(new VariantListModel({"id", "title", "subline", "selected", "homeAgent", "surface",
                                                    "hasAgent", "agentImage", "waiting", "working"},
                                                   this)) {
    auto &services = Services::instance();
    std::shared_ptr<SearchAgentController> controller = services.tryFind<SearchAgentController>();
    if (!controller) {
        // The chat outlives the page and the workspace: registered for the process.
        controller = services.put(std::make_shared<SearchAgentController>());
    }
    m_controllerObject = controller.get();
    SearchAgentController *chat = controller.get();
    connect(chat, &SearchAgentController::historyChanged, this, &AgentConversationSidebar::rebuild);
    connect(chat, &SearchAgentController::conversationChanged, this, &AgentConversationSidebar::rebuild);
    // A turn that has ended leaves behind what it streamed, parsed and drew: the memory
    // goes back once the window settles.
    connect(chat, &SearchAgentController::turnChanged, this, [chat] {
        if (!chat->isLoading() && !chat->isStreaming())
            DesktopMemory::instance().releaseSoon();
    });
    VariantListModel *history = chat->chatHistoryModel();
    connect(history, &VariantListModel::countChanged, this, &AgentConversationSidebar::rebuild);
    connect(history, &QAbstractItemModel::dataChanged, this, &AgentConversationSidebar::rebuild);
    connect(history, &QAbstractItemModel::modelReset, this, &AgentConversationSidebar::rebuild);
    connect(&AgentRegistry::instance(), &AgentRegistry::changed, this, &AgentConversationSidebar::rebuild);
    connect(&AgentRegistry::instance(), &AgentRegistry::agentsChanged, this, &AgentConversationSidebar::rebuild);
    connect(&ChatActivityState::instance(), &ChatActivityState::changed, this, &AgentConversationSidebar::rebuild);
    connect(&ChatsWaitingFilter::instance(), &ChatsWaitingFilter::changed, this, &AgentConversationSidebar::rebuild);
    // The chats whose agent works right now, on any of the person's devices.
    AgentRunsWatcher::instance().start();
    connect(&AgentRunsWatcher::instance(), &AgentRunsWatcher::runsChanged, this, &AgentConversationSidebar::rebuild);
    rebuild();
}

AgentConversationSidebar::~AgentConversationSidebar() {
    *m_alive = false;
    if (m_conversationHandler)
        screens::removeConversationHandler(m_conversationHandler);
}

SearchAgentController *AgentConversationSidebar::controller() const {
    return static_cast<SearchAgentController *>(m_controllerObject.data());
}

std::optional<AgentProfile> AgentConversationSidebar::agentFor(const AgentChatConversation &conversation) {
    return AgentRegistry::instance().agentForThread(conversation.agentId.value_or(QString()));
}

QString AgentConversationSidebar::relative(const QDateTime &time, const QDateTime &now) {
    const qint64 seconds = time.toLocalTime().secsTo(now.toLocalTime());
    if (const std::optional<QString> ago = shortAgo(seconds, {.justNow = QStringLiteral("just now")}))
        return *ago;
    return QLocale().toString(time.toLocalTime().date(), QStringLiteral("d MMM"));
}

QString AgentConversationSidebar::shownTitle(const QString &title) {
    const QString trimmed = title.trimmed();
    return trimmed.isEmpty() ? QString::fromLatin1(kUntitled) : trimmed;
}

bool AgentConversationSidebar::loading() const { return controller() && controller()->isLoadingHistory(); }

bool AgentConversationSidebar::loadingMore() const { return controller() && controller()->isLoadingMoreHistory(); }

bool AgentConversationSidebar::hasMore() const { return controller() && controller()->hasMoreHistory(); }

bool AgentConversationSidebar::filterOn() const { return ChatsWaitingFilter::instance().on(); }

int AgentConversationSidebar::waitingCount() const { return ChatActivityState::instance().waitingChats(); }

QString AgentConversationSidebar::waitingText() const {
    return Contract::word(QStringLiteral("waitingOnYouCount"), {{QStringLiteral("n"), waitingCount()}});
}

QString AgentConversationSidebar::openConversationId() const {
    return controller() ? controller()->conversationId() : QString();
}

QVariantMap AgentConversationSidebar::rowOf(const AgentChatConversation &c, const QDateTime &now) const {
    const QString label = c.surfaceLabel();
    const QString when = relative(c.updatedAt, now);
    const QVariantMap face = AgentFaces::faceMapOf(agentFor(c));
    const bool waiting = ChatActivityState::instance().isWaiting(c.id);
    return {{QStringLiteral("id"), c.id},
            {QStringLiteral("title"), shownTitle(c.title)},
            {QStringLiteral("subline"), c.isEditorThread() ? label + QStringLiteral(" · ") + when : when},
            {QStringLiteral("selected"),
             !openConversationId().isEmpty() && SearchAgentController::isSameThread(openConversationId(), c.id)},
            {QStringLiteral("homeAgent"), c.source.value_or(QString()) == QLatin1String("home_agent")},
            {QStringLiteral("surface"), c.surface.value_or(QString())},
            {QStringLiteral("hasAgent"), face.value(QStringLiteral("known")).toBool()},
            {QStringLiteral("agentImage"), face.value(QStringLiteral("imageUrl")).toString()},
            {QStringLiteral("waiting"), waiting},
            // A chat that waits on the person shows that, not its live run.
            {QStringLiteral("working"), !waiting && AgentRunsWatcher::instance().isLive(c.id)}};
}

void AgentConversationSidebar::rebuild() {
    m_listed = controller() ? controller()->history() : QList<AgentChatConversation>();
    QList<AgentChatConversation> shown;
    for (const AgentChatConversation &c : m_listed) {
        if (!isSpecialist(c))
            shown.append(c);
    }
    shown =
        ChatsWaitingFilter::apply<AgentChatConversation>(shown, [](const AgentChatConversation &c) { return c.id; });
    // A list is never left narrowed while nothing waits: the filter goes off after
    // this frame (shared state is not changed while a view is drawn).
    if (ChatsWaitingFilter::instance().on() && waitingCount() == 0 && !m_filterResetDue) {
        m_filterResetDue = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_filterResetDue = false;
                if (waitingCount() == 0)
                    ChatsWaitingFilter::instance().setOn(false);
            },
            Qt::QueuedConnection);
    }
    const QDateTime now = Clock::instance().now();
    QList<QVariantMap> rows;
    for (const AgentChatConversation &c : shown)
        rows.append(rowOf(c, now));
    // An edit of the shown list, not a reset: every row that stays keeps its delegate
    // (its face, activity mark and bindings) through the rebuilds a turn causes.
    m_rows->setRowsByKey(rows, QStringLiteral("id"));
    Q_EMIT changed();
}

void AgentConversationSidebar::start() {
    if (m_started || !controller())
        return;
    m_started = true;
    // A card's run of this computer writes its chat outside the open one: the list
    // reads itself again so the run shows as it goes.
    m_conversationHandler = screens::installConversationHandler([this](const QString &) { refresh(); });
    spawn(controller()->loadChatHistory(false));
}

void AgentConversationSidebar::refresh() {
    if (!controller() || controller()->isLoadingHistory())
        return;
    spawn(controller()->loadChatHistory(true));
}

void AgentConversationSidebar::loadOlder() { spawn(loadOlderAsync()); }

QCoro::Task<void> AgentConversationSidebar::loadOlderAsync() {
    QPointer<SearchAgentController> chat = controller();
    if (!chat)
        co_return;
    auto loading = chat->loadMoreChatHistory();
    co_await std::move(loading);
}

void AgentConversationSidebar::newChat() {
    if (controller())
        spawn(controller()->startNewConversation());
}

void AgentConversationSidebar::focusComposer() {
    if (controller())
        controller()->focusComposer();
}

void AgentConversationSidebar::open(const QString &conversationId) {
    if (controller() && !conversationId.isEmpty())
        controller()->openConversation(conversationId);
}

void AgentConversationSidebar::toggleFilter() {
    // With nothing waiting the filter stays off.
    ChatsWaitingFilter &filter = ChatsWaitingFilter::instance();
    filter.setOn(!filter.on() && waitingCount() > 0);
}

void AgentConversationSidebar::rename(const QString &conversationId, const QString &title) {
    spawn(renameAsync(conversationId, title));
}

QCoro::Task<bool> AgentConversationSidebar::renameAsync(QString conversationId, QString title) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString wanted = title.trimmed();
    QString current;
    for (const AgentChatConversation &c : m_listed) {
        if (c.id == conversationId)
            current = c.title.trimmed();
    }
    QPointer<SearchAgentController> chat = controller();
    if (wanted.isEmpty() || wanted == current || !chat)
        co_return false;
    auto renaming = chat->renameConversation(conversationId, wanted);
    const bool done = co_await std::move(renaming);
    if (*alive && !done)
        Q_EMIT notice(QString::fromLatin1(kRenameFailed));
    co_return done;
}

void AgentConversationSidebar::remove(const QString &conversationId) { spawn(removeAsync(conversationId)); }

QCoro::Task<bool> AgentConversationSidebar::removeAsync(QString conversationId) {
    const std::shared_ptr<bool> alive = m_alive;
    QPointer<SearchAgentController> chat = controller();
    if (!chat)
        co_return false;
    auto hiding = chat->deleteConversation(conversationId);
    const bool done = co_await std::move(hiding);
    if (*alive && !done)
        Q_EMIT notice(QString::fromLatin1(kDeleteFailed));
    co_return done;
}

} // namespace qm
