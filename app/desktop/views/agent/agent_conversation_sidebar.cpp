#include "agent_conversation_sidebar.h"

#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/search_agent/agents/agent_faces.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "services/agent/conversations/agent_chat_list_service.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/profiles/agent_registry.h"

#include <QLocale>

#include <algorithm>

namespace qm {

namespace {

QString textOf(const QVariantMap &row, const char *key) { return row.value(QString::fromLatin1(key)).toString(); }

std::optional<QString> optionalText(const QVariantMap &row, const char *key) {
    const QString value = textOf(row, key);
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

// A row of the controller's history list as a conversation. The rows carry the id,
// the title and the update time; the source, kind, agent and surface are read when
// the row has them.
AgentChatConversation conversationOfRow(const QVariantMap &row) {
    AgentChatConversation c;
    c.id = textOf(row, "id");
    c.title = textOf(row, "title");
    c.updatedAt = row.value(QStringLiteral("updatedAt")).toDateTime();
    if (!c.updatedAt.isValid())
        c.updatedAt = row.value(QStringLiteral("updated_at")).toDateTime();
    c.source = optionalText(row, "source");
    c.chatKind = optionalText(row, "chat_kind");
    c.agentId = optionalText(row, "agent_id");
    c.surface = optionalText(row, "surface");
    return c;
}

// Runs an operation whose answer the person's tap does not need (its failure is a notice).
QCoro::Task<void> withoutAnswer(QCoro::Task<bool> operation) { co_await std::move(operation); }

bool isSpecialist(const AgentChatConversation &c) {
    return c.chatKind.value_or(QString()) == QLatin1String("specialist");
}

// An editor thread has a surface that is set, not empty and not "chat".
QString surfaceLabelOf(const AgentChatConversation &c) {
    const QString surface = c.surface.value_or(QString()).trimmed();
    if (surface.isEmpty() || surface == QLatin1String("chat"))
        return {};
    return surface.left(1).toUpper() + surface.mid(1);
}

} // namespace

AgentConversationSidebar::AgentConversationSidebar(QObject *parent)
    : QObject(parent),
      m_rows(new VariantListModel(
          {"id", "title", "subline", "selected", "homeAgent", "surface", "hasAgent", "agentImage", "waiting"}, this)) {
    auto &services = Services::instance();
    std::shared_ptr<SearchAgentController> controller = services.tryFind<SearchAgentController>();
    if (!controller) {
        // The chat outlives the page and the workspace: registered for the process.
        controller = services.put(std::make_shared<SearchAgentController>());
    }
    m_controllerObject = controller.get();
    SearchAgentController *chat = controller.get();
    connect(chat, &SearchAgentController::historyChanged, this, [this] {
        rebuild();
        if (this->controller() && !this->controller()->isLoadingHistory())
            spawn(readFirstPageDetails());
    });
    connect(chat, &SearchAgentController::conversationChanged, this, &AgentConversationSidebar::rebuild);
    connect(chat->chatHistoryModel(), &VariantListModel::countChanged, this, &AgentConversationSidebar::rebuild);
    connect(chat->chatHistoryModel(), &QAbstractItemModel::dataChanged, this, &AgentConversationSidebar::rebuild);
    connect(chat->chatHistoryModel(), &QAbstractItemModel::modelReset, this, &AgentConversationSidebar::rebuild);
    connect(&AgentRegistry::instance(), &AgentRegistry::changed, this, &AgentConversationSidebar::rebuild);
    connect(&AgentRegistry::instance(), &AgentRegistry::agentsChanged, this, &AgentConversationSidebar::rebuild);
    rebuild();
}

AgentConversationSidebar::~AgentConversationSidebar() { *m_alive = false; }

SearchAgentController *AgentConversationSidebar::controller() const {
    return static_cast<SearchAgentController *>(m_controllerObject.data());
}

QString AgentConversationSidebar::relativeTime(const QDateTime &time, const QDateTime &now) {
    const qint64 seconds = time.toLocalTime().secsTo(now.toLocalTime());
    if (seconds < 60)
        return QStringLiteral("just now");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QStringLiteral("%1m ago").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("%1h ago").arg(hours);
    const qint64 days = hours / 24;
    if (days < 7)
        return QStringLiteral("%1d ago").arg(days);
    return QLocale().toString(time.toLocalTime().date(), QStringLiteral("d MMM"));
}

QString AgentConversationSidebar::shownTitle(const QString &title) {
    const QString trimmed = title.trimmed();
    return trimmed.isEmpty() ? QString::fromLatin1(kUntitled) : trimmed;
}

bool AgentConversationSidebar::loading() const { return controller() && controller()->isLoadingHistory(); }

bool AgentConversationSidebar::hasMore() const {
    if (m_olderRead)
        return m_olderHasMore;
    return controller() && controller()->hasMoreHistory();
}

QString AgentConversationSidebar::openConversationId() const {
    return controller() ? controller()->conversationId() : QString();
}

int AgentConversationSidebar::waitingCount() const {
    int count = 0;
    for (const AgentChatConversation &c : m_listed)
        count += m_waiting.contains(c.id) ? 1 : 0;
    return count;
}

QVariantMap AgentConversationSidebar::rowOf(const AgentChatConversation &c, const QDateTime &now) const {
    const QString label = surfaceLabelOf(c);
    const QString when = relativeTime(c.updatedAt, now);
    const QVariantMap face =
        AgentFaces::faceMapOf(AgentRegistry::instance().agentForThread(c.agentId.value_or(QString())));
    return {{QStringLiteral("id"), c.id},
            {QStringLiteral("title"), shownTitle(c.title)},
            {QStringLiteral("subline"), label.isEmpty() ? when : label + QStringLiteral(" · ") + when},
            {QStringLiteral("selected"),
             !openConversationId().isEmpty() && SearchAgentController::isSameThread(openConversationId(), c.id)},
            {QStringLiteral("homeAgent"), c.source.value_or(QString()) == QLatin1String("home_agent")},
            {QStringLiteral("surface"), c.surface.value_or(QString())},
            {QStringLiteral("hasAgent"), face.value(QStringLiteral("known")).toBool()},
            {QStringLiteral("agentImage"), face.value(QStringLiteral("imageUrl")).toString()},
            {QStringLiteral("waiting"), m_waiting.contains(c.id)}};
}

void AgentConversationSidebar::rebuild() {
    m_listed.clear();
    QSet<QString> seen;
    auto add = [&](const AgentChatConversation &c) {
        if (c.id.isEmpty() || seen.contains(c.id))
            return;
        seen.insert(c.id);
        m_listed.append(c);
    };
    if (controller()) {
        for (const QVariantMap &row : controller()->chatHistoryModel()->rows()) {
            AgentChatConversation c = conversationOfRow(row);
            const auto known = m_details.constFind(c.id);
            if (known != m_details.constEnd()) {
                c.source = c.source ? c.source : known->source;
                c.chatKind = c.chatKind ? c.chatKind : known->chatKind;
                c.agentId = c.agentId ? c.agentId : known->agentId;
                c.surface = c.surface ? c.surface : known->surface;
            }
            add(c);
        }
    }
    for (const AgentChatConversation &c : m_older)
        add(c);

    QList<AgentChatConversation> shown;
    for (const AgentChatConversation &c : m_listed) {
        if (!isSpecialist(c))
            shown.append(c);
    }
    const bool anyWaiting = waitingCount() > 0;
    if (!anyWaiting)
        m_filterOn = false;
    const QDateTime now = Clock::instance().now();
    QList<QVariantMap> rows;
    for (const AgentChatConversation &c : shown) {
        if (m_filterOn && !m_waiting.contains(c.id))
            continue;
        rows.append(rowOf(c, now));
    }
    m_rows->setRows(rows);
    Q_EMIT changed();
}

QCoro::Task<void> AgentConversationSidebar::readFirstPageDetails() {
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<QString> uid = AgentChatStorageService::userId();
    if (!uid)
        co_return;
    QList<AgentChatConversation> page;
    try {
        auto reading = ConversationBlocksAdapter::loadConversationPage(kPageSize + 1, *uid);
        page = co_await std::move(reading);
    } catch (const std::exception &e) {
        log::print(log::tagged(QStringLiteral("agent-sidebar"), QString::fromUtf8(e.what())));
    }
    if (!*alive || page.isEmpty())
        co_return;
    for (const AgentChatConversation &c : page)
        m_details.insert(c.id, c);
    rebuild();
}

void AgentConversationSidebar::start() {
    if (m_started || !controller())
        return;
    m_started = true;
    spawn(controller()->loadChatHistory(false));
}

void AgentConversationSidebar::refresh() {
    if (!controller() || controller()->isLoadingHistory())
        return;
    m_older.clear();
    m_olderHasMore = false;
    m_olderRead = false;
    spawn(controller()->loadChatHistory(true));
    rebuild();
}

void AgentConversationSidebar::loadOlder() { spawn(loadOlderAsync()); }

QCoro::Task<void> AgentConversationSidebar::loadOlderAsync() {
    const std::shared_ptr<bool> alive = m_alive;
    if (m_loadingMore || loading() || m_listed.isEmpty() || !hasMore())
        co_return;
    const std::optional<QString> uid = AgentChatStorageService::userId();
    if (!uid)
        co_return;
    m_loadingMore = true;
    Q_EMIT changed();
    const QDateTime after = m_listed.last().updatedAt;
    QList<AgentChatConversation> page;
    try {
        auto reading = ConversationBlocksAdapter::loadConversationPage(kPageSize + 1, *uid, after);
        page = co_await std::move(reading);
    } catch (const std::exception &e) {
        log::print(log::tagged(QStringLiteral("agent-sidebar"), QString::fromUtf8(e.what())));
        page.clear();
    }
    if (!*alive)
        co_return;
    QSet<QString> listedIds;
    for (const AgentChatConversation &c : m_listed)
        listedIds.insert(c.id);
    int added = 0;
    for (const AgentChatConversation &c : page.mid(0, kPageSize)) {
        if (listedIds.contains(c.id))
            continue;
        m_older.append(c);
        ++added;
    }
    // Nothing new means the list is complete.
    m_olderHasMore = added > 0 && page.size() > kPageSize;
    m_olderRead = true;
    m_loadingMore = false;
    rebuild();
}

void AgentConversationSidebar::newChat() {
    if (controller())
        spawn(controller()->startNewConversation());
}

void AgentConversationSidebar::open(const QString &conversationId) {
    if (controller() && !conversationId.isEmpty()) {
        auto opening = [](QPointer<SearchAgentController> c, QString id) -> QCoro::Task<void> {
            if (!c)
                co_return;
            auto loading = c->loadConversation(id);
            co_await std::move(loading);
        };
        spawn(opening(controller(), conversationId));
    }
}

void AgentConversationSidebar::toggleFilter() {
    m_filterOn = !m_filterOn && waitingCount() > 0;
    rebuild();
}

void AgentConversationSidebar::setWaitingChatIds(const QStringList &ids) {
    m_waiting = QSet<QString>(ids.begin(), ids.end());
    rebuild();
}

void AgentConversationSidebar::rename(const QString &conversationId, const QString &title) {
    spawn(withoutAnswer(renameAsync(conversationId, title)));
}

QCoro::Task<bool> AgentConversationSidebar::renameAsync(QString conversationId, QString title) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString wanted = title.trimmed();
    QString current;
    for (const AgentChatConversation &c : m_listed) {
        if (c.id == conversationId)
            current = c.title.trimmed();
    }
    if (wanted.isEmpty() || wanted == current)
        co_return false;
    const std::optional<QString> uid = AgentChatStorageService::userId();
    bool done = false;
    if (uid) {
        try {
            auto renaming = ConversationBlocksAdapter::renameConversation(conversationId, wanted, *uid);
            co_await std::move(renaming);
            done = true;
        } catch (const std::exception &e) {
            log::print(log::tagged(QStringLiteral("agent-sidebar"), QString::fromUtf8(e.what())));
        }
    }
    if (!*alive)
        co_return done;
    if (!done) {
        Q_EMIT notice(QString::fromLatin1(kRenameFailed));
        co_return false;
    }
    for (AgentChatConversation &c : m_older) {
        if (c.id == conversationId)
            c.title = wanted;
    }
    if (controller())
        spawn(controller()->loadChatHistory(true));
    rebuild();
    co_return true;
}

void AgentConversationSidebar::remove(const QString &conversationId) {
    spawn(withoutAnswer(removeAsync(conversationId)));
}

QCoro::Task<bool> AgentConversationSidebar::removeAsync(QString conversationId) {
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<QString> uid = AgentChatStorageService::userId();
    bool done = false;
    if (uid) {
        try {
            auto hiding = ConversationBlocksAdapter::hideConversation(conversationId, *uid);
            co_await std::move(hiding);
            done = true;
        } catch (const std::exception &e) {
            log::print(log::tagged(QStringLiteral("agent-sidebar"), QString::fromUtf8(e.what())));
        }
    }
    if (!*alive)
        co_return done;
    if (!done) {
        Q_EMIT notice(QString::fromLatin1(kDeleteFailed));
        co_return false;
    }
    AgentChatListService::forgetCachedConversation(conversationId);
    m_older.erase(std::remove_if(m_older.begin(), m_older.end(),
                                 [&](const AgentChatConversation &c) { return c.id == conversationId; }),
                  m_older.end());
    if (controller()) {
        if (SearchAgentController::isSameThread(controller()->conversationId(), conversationId))
            spawn(controller()->startNewConversation());
        spawn(controller()->loadChatHistory(true));
    }
    rebuild();
    co_return true;
}

} // namespace qm
