#include "features/notifications/notification_history_controller.h"

#include "core/api_client.h"
#include "features/notifications/notification_screen_services.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/notification/notification_history_notice.h"

namespace qm {

namespace {

constexpr int kChipsShown = 3;

bool isApprovalsRoute(const QString &route) {
    const QString r = route.trimmed().toLower();
    return r == QLatin1String("approvals") || r == QLatin1String("post_approvals") ||
           r == QLatin1String("/settings/reviews");
}

// An entry's identity across reloads: its notification id, else its repeat key.
QString identityOf(const QVariantMap &entry) {
    for (const char *key : {"notification_id", "id"}) {
        const QString id = scalarText(entry.value(QString::fromLatin1(key)));
        if (!id.isEmpty())
            return id;
    }
    return NotificationHistory::duplicateKey(entry);
}

} // namespace

NotificationHistoryController::NotificationHistoryController(QObject *parent)
    : QObject(parent), m_status(new CompanionStatusCard(this)), m_settings(new CompanionNotificationSettings(this)) {
    connect(m_settings, &CompanionNotificationSettings::changed, this, &NotificationHistoryController::stateChanged);
    // The workspace keeps the page once opened: what this program writes to the
    // history later is loaded into it.
    connect(&NotificationHistoryNotice::instance(), &NotificationHistoryNotice::written, this,
            [this] { spawn(reloadQuietly()); });
}

NotificationHistoryController::~NotificationHistoryController() { *m_alive = false; }

QString NotificationHistoryController::rowKey(int row) const { return identityOf(m_notifications.at(row)); }

QVariantList NotificationHistoryController::entries() const {
    QVariantList rows;
    const QDateTime now = Clock::instance().now();
    for (int i = 0; i < m_notifications.size(); ++i) {
        const QVariantMap &entry = m_notifications.at(i);
        const QString status = readString(entry, {QStringLiteral("status")}, QStringLiteral("sent"));
        const QString actionId = scalarText(entry.value(QStringLiteral("action_id")));
        const StatusInfo meta = NotificationHistory::statusMeta(status, actionId);
        const QList<NotificationActionModel> &actions = m_actions.at(i);
        QVariantList chips;
        if (!NotificationHistory::isAnswered(actionId, actions)) {
            for (int c = 0; c < actions.size() && c < kChipsShown; ++c)
                chips << QVariantMap{{QStringLiteral("index"), c},
                                     {QStringLiteral("id"), actions.at(c).id},
                                     {QStringLiteral("label"), actions.at(c).label},
                                     {QStringLiteral("icon"), NotificationHistory::iconForAction(actions.at(c))}};
        }
        const QVariant sentAt = entry.value(QStringLiteral("sent_at"));
        const QString bodyKey = NotificationHistory::bodyKey(entry);
        rows << QVariantMap{
            {QStringLiteral("row"), i},
            {QStringLiteral("key"), rowKey(i)},
            {QStringLiteral("statusIcon"), meta.icon},
            {QStringLiteral("statusColor"), meta.color},
            {QStringLiteral("statusLabel"), meta.label},
            {QStringLiteral("hasAge"), !isNull(sentAt)},
            {QStringLiteral("age"), NotificationHistory::formatTime(scalarText(sentAt), now)},
            {QStringLiteral("title"), scalarText(entry.value(QStringLiteral("title")))},
            {QStringLiteral("body"), scalarText(entry.value(QStringLiteral("body")))},
            {QStringLiteral("bodyKey"), bodyKey},
            {QStringLiteral("expanded"), m_expandedBodies.contains(bodyKey)},
            {QStringLiteral("busy"), m_busy.contains(rowKey(i))},
            {QStringLiteral("chips"), chips},
        };
    }
    return rows;
}

void NotificationHistoryController::setState(bool loading, const QString &error) {
    m_loading = loading;
    m_error = error;
    Q_EMIT stateChanged();
}

namespace {

// One read of the history feed: its entries, or the words of its failure.
struct HistoryRead {
    QString failure;
    QList<QVariantMap> entries;
};

QCoro::Task<HistoryRead> readHistoryFeed(QString uid) {
    const QString path = QStringLiteral("/api/v1/notifications/history-feed/") + uid + QStringLiteral("?limit=30");
    HistoryRead read;
    try {
        const ApiResponse response = co_await ApiClient::get(path);
        if (response.statusCode != 200) {
            read.failure = QStringLiteral("Failed to load notifications");
            co_return read;
        }
        const auto body = json::decodeMap(response.body);
        const QVariant list = body ? body->value(QStringLiteral("notifications")) : QVariant();
        if (!body || (!isNull(list) && !isList(list)))
            read.failure = QStringLiteral("Unable to fetch notification history");
        else
            for (const QVariant &element : list.toList()) {
                if (!isMap(element)) {
                    read.failure = QStringLiteral("Unable to fetch notification history");
                    break;
                }
                read.entries << element.toMap();
            }
    } catch (const std::exception &) {
        read.failure = QStringLiteral("Unable to fetch notification history");
    }
    co_return read;
}

} // namespace

void NotificationHistoryController::takeEntries(const QList<QVariantMap> &loaded) {
    m_notifications = NotificationHistory::withoutDuplicates(loaded);
    m_actions.clear();
    for (const QVariantMap &entry : m_notifications)
        m_actions << NotificationHistory::extractActions(entry);
    ++m_generation;
    Q_EMIT entriesChanged();
}

QCoro::Task<void> NotificationHistoryController::loadHistory() {
    const std::shared_ptr<bool> alive = m_alive;
    setState(true, QString());
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user) {
        setState(false, QStringLiteral("Not signed in"));
        co_return;
    }
    auto reading = readHistoryFeed(user->uid);
    const HistoryRead read = co_await std::move(reading);
    if (!*alive)
        co_return;
    if (!read.failure.isEmpty()) {
        setState(false, read.failure);
        co_return;
    }
    takeEntries(read.entries);
    setState(false, QString());
}

QCoro::Task<void> NotificationHistoryController::reloadQuietly() {
    const std::shared_ptr<bool> alive = m_alive;
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user)
        co_return;
    auto reading = readHistoryFeed(user->uid);
    const HistoryRead read = co_await std::move(reading);
    if (!*alive || !read.failure.isEmpty())
        co_return;
    takeEntries(read.entries);
    // A reload that ends a failed load's error shows the list in its place.
    if (!m_error.isEmpty() && !m_loading)
        setState(false, QString());
}

void NotificationHistoryController::start() {
    spawn(loadHistory());
    spawn(m_settings->load());
    spawn(m_status->load());
    m_status->startTimers();
}

void NotificationHistoryController::retry() { spawn(loadHistory()); }

QCoro::Task<void> NotificationHistoryController::refreshAll() {
    const std::shared_ptr<bool> alive = m_alive;
    ++m_refreshing;
    Q_EMIT stateChanged();
    auto history = loadHistory();
    auto prefs = m_settings->load();
    auto status = m_status->load();
    co_await history;
    co_await prefs;
    co_await status;
    if (!*alive)
        co_return;
    --m_refreshing;
    Q_EMIT stateChanged();
}

void NotificationHistoryController::refresh() { spawn(refreshAll()); }

void NotificationHistoryController::toggleBody(const QString &bodyKey) {
    if (!m_expandedBodies.remove(bodyKey))
        m_expandedBodies.insert(bodyKey);
    Q_EMIT entriesChanged();
}

void NotificationHistoryController::onOpenChat(int row) {
    if (row < 0 || row >= m_notifications.size())
        return;
    const QVariantMap entry = m_notifications.at(row);
    Q_EMIT closeRequested();
    NotificationScreenServices::current().openChatFromHistory(entry);
}

void NotificationHistoryController::onCreatePost(int row) {
    if (row < 0 || row >= m_notifications.size())
        return;
    const QVariantMap entry = m_notifications.at(row);
    Q_EMIT closeRequested();
    NotificationScreenServices::current().createPostFromHistory(entry);
}

void NotificationHistoryController::onNotificationActionTap(int row, int chip) {
    if (row < 0 || row >= m_notifications.size() || chip < 0 || chip >= m_actions.at(row).size())
        return;
    const QString key = rowKey(row);
    // One action of an entry at a time: a second tap while the first runs would send
    // the same answer twice.
    if (m_busy.contains(key))
        return;
    const NotificationActionModel action = m_actions.at(row).at(chip);
    if (action.id == QLatin1String("create_post")) {
        onCreatePost(row);
        return;
    }
    if (action.id == QLatin1String("open_chat") && !isApprovalsRoute(action.route.value_or(QString()))) {
        onOpenChat(row);
        return;
    }
    if (action.type == NotificationActionType::deeplink || action.type == NotificationActionType::input)
        Q_EMIT closeRequested();
    spawn(triggerAction(key, m_notifications.at(row), action));
}

QCoro::Task<void> NotificationHistoryController::triggerAction(QString key, QVariantMap entry,
                                                               NotificationActionModel action) {
    const std::shared_ptr<bool> alive = m_alive;
    m_busy.insert(key);
    Q_EMIT entriesChanged();
    const auto actionFromHistory = NotificationScreenServices::current().actionFromHistory;
    try {
        co_await actionFromHistory(entry, action);
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[notifications] action failed: ") + QString::fromUtf8(error.what()));
    }
    if (!*alive)
        co_return;
    m_busy.remove(key);
    Q_EMIT entriesChanged();
}

} // namespace qm
