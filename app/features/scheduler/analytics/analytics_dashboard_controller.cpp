#include "features/scheduler/analytics/analytics_dashboard_controller.h"

#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "features/scheduler/analytics/analytics_views.h"
#include "features/scheduler/scheduled_posts_controller.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "services/avatar/current_avatar_service.h"
#include "services/avatar/current_avatar_watch.h"
#include "services/publishing/scheduled_posts_service.h"
#include "services/theme/app_theme_service.h"

#include <QColor>
#include <QPointer>
#include <QQmlEngine>
#include <QTimeZone>

namespace qm {

AnalyticsDashboardController::AnalyticsDashboardController(QObject *parent) : QObject(parent) {}

AnalyticsDashboardController::~AnalyticsDashboardController() = default;

AnalyticsDashboardController *AnalyticsDashboardController::registered(QQuickItem *screen) {
    auto &services = Services::instance();
    if (auto found = services.tryFind<AnalyticsDashboardController>())
        return found.get();
    auto controller = deletedLater(new AnalyticsDashboardController());
    QQmlEngine::setObjectOwnership(controller.get(), QQmlEngine::CppOwnership);
    if (QObject *page = ScheduledPostsController::routePageOf(screen))
        services.putOwned(controller, page);
    else
        services.put(controller);
    controller->onInit();
    return controller.get();
}

QVariantList AnalyticsDashboardController::periods() const {
    QVariantList out;
    for (int days : {7, 14, 30, 90})
        out << QVariantMap{{QStringLiteral("days"), days},
                           {QStringLiteral("label"), QStringLiteral("%1d").arg(days)},
                           {QStringLiteral("selected"), days == m_period}};
    return out;
}

QVariantList AnalyticsDashboardController::avatarChips() const {
    QVariantList out;
    if (m_avatars.size() < 2)
        return out;
    for (const AvatarOption &avatar : m_avatars)
        out << QVariantMap{{QStringLiteral("id"), avatar.id},
                           {QStringLiteral("name"), avatar.name},
                           {QStringLiteral("imageUrl"), avatar.imageUrl},
                           {QStringLiteral("selected"), m_selectedAvatarId && *m_selectedAvatarId == avatar.id}};
    return out;
}

QVariantMap AnalyticsDashboardController::hero() const {
    return analytics::hero(m_analytics, m_summary.value_or(QVariantMap()));
}

QString AnalyticsDashboardController::lastSyncText() const {
    return analytics::lastSyncText(m_lastSyncedAt, Clock::instance().now());
}

QVariantList AnalyticsDashboardController::strip() const {
    return analytics::engagementStrip(m_summary.value_or(QVariantMap()).value(QStringLiteral("engagement")).toMap());
}

bool AnalyticsDashboardController::hasStrip() const {
    return m_summary && m_summary->value(QStringLiteral("engagement")).typeId() == QMetaType::QVariantMap;
}

QVariantMap AnalyticsDashboardController::sections() const {
    if (!m_summary)
        return {};
    return analytics::summarySections(*m_summary, Clock::instance().now());
}

QVariantMap AnalyticsDashboardController::insights() const {
    const QDateTime now = Clock::instance().now().toLocalTime();
    return analytics::insights(m_analytics, m_slots, analytics::tzLabel(QTimeZone::systemTimeZone(), now), now);
}

void AnalyticsDashboardController::onInit() {
    if (m_started)
        return;
    m_started = true;
    m_avatarsWatch = CurrentAvatarService::watchAvatars();
    connect(m_avatarsWatch.get(), &AvatarListWatch::avatars, this, [this](const QList<AvatarOption> &list) {
        m_avatars = list;
        Q_EMIT avatarsChanged();
    });
    loadAll();
}

QCoro::Task<std::optional<QString>> AnalyticsDashboardController::avatarId() {
    if (m_selectedAvatarId) {
        std::optional<QString> selected = m_selectedAvatarId;
        co_return selected;
    }
    if (m_avatarId) {
        std::optional<QString> known = m_avatarId;
        co_return known;
    }
    QPointer<AnalyticsDashboardController> self(this);
    std::optional<QString> found;
    if (std::shared_ptr<HomeController> home = Services::instance().tryFind<HomeController>()) {
        try {
            const std::optional<QVariantMap> avatar = co_await home->getCurrentAvatar(false);
            if (avatar) {
                const QString id = avatar->value(QStringLiteral("id")).toString();
                if (!id.isEmpty())
                    found = id;
            }
        } catch (...) {
            found.reset();
        }
    }
    if (!self)
        co_return found;
    if (found) {
        m_avatarId = found;
        if (!m_selectedAvatarId) {
            m_selectedAvatarId = found;
            Q_EMIT avatarsChanged();
        }
    }
    co_return found;
}

void AnalyticsDashboardController::setRunning(int delta) {
    const bool was = isLoading();
    m_runningLoads += delta;
    if (was != isLoading())
        Q_EMIT loadingChanged();
}

QCoro::Task<void> AnalyticsDashboardController::loadAll() {
    QPointer<AnalyticsDashboardController> self(this);
    const quint64 serial = ++m_loadSerial;
    setRunning(+1);
    const std::optional<QString> id = co_await avatarId();
    if (!self)
        co_return;
    // The three requests are under way before any is awaited.
    auto analyticsCall = ScheduledPostsService::getAnalytics(id, m_period);
    auto slotsCall = ScheduledPostsService::getOptimalTimes(id);
    std::optional<QVariantMap> summary;
    if (id) {
        auto summaryCall = ScheduledPostsService::getEngagementSummary(*id);
        summary = co_await std::move(summaryCall);
    }
    std::optional<SchedulerAnalytics> analytics = co_await std::move(analyticsCall);
    QList<OptimalSlot> offered = co_await std::move(slotsCall);
    if (!self)
        co_return;
    if (serial == m_loadSerial) {
        m_analytics = std::move(analytics);
        m_slots = std::move(offered);
        if (summary) {
            m_summary = summary;
            const QVariant synced = summary->value(QStringLiteral("lastSyncedAt"));
            m_lastSyncedAt =
                synced.isValid() && !synced.isNull() ? std::optional<QString>(synced.toString()) : std::nullopt;
        }
        Q_EMIT resultsChanged();
    }
    setRunning(-1);
}

void AnalyticsDashboardController::reload() { loadAll(); }

void AnalyticsDashboardController::selectAvatar(const QString &id) {
    if (m_selectedAvatarId && *m_selectedAvatarId == id)
        return;
    m_selectedAvatarId = id;
    m_avatarId = id;
    // Another avatar's figures never stay under this one's chip.
    m_summary.reset();
    m_lastSyncedAt.reset();
    Q_EMIT avatarsChanged();
    Q_EMIT resultsChanged();
    loadAll();
}

void AnalyticsDashboardController::setPeriod(int days) {
    m_period = days;
    Q_EMIT periodChanged();
    loadAll();
}

void AnalyticsDashboardController::showMessage(const QString &title, const QString &message, bool good, int ms) const {
    QColor background = QColor::fromRgba(good ? 0xFF34D399 : 0xFFFF6B6B);
    background.setAlphaF(0.2f);
    // The tint is faint, so the text keeps the page's own main colour for the mode.
    const QColor ink = AppThemeService::instance().textPrimary();
    if (ms > 0)
        screens::showInkedSnackbar(message, title, background, ink, ms);
    else
        screens::showInkedSnackbar(message, title, background, ink);
}

void AnalyticsDashboardController::sync() { syncPlatformAnalytics(); }

QCoro::Task<void> AnalyticsDashboardController::syncPlatformAnalytics() {
    QPointer<AnalyticsDashboardController> self(this);
    const std::optional<QString> id = co_await avatarId();
    if (!self)
        co_return;
    if (!id) {
        showMessage(QStringLiteral("Error"), QStringLiteral("No avatar selected"), false);
        co_return;
    }
    if (m_syncing)
        co_return;
    m_syncing = true;
    Q_EMIT syncingChanged();
    std::optional<QVariantMap> reply;
    QString failure;
    try {
        auto syncing = ScheduledPostsService::syncAnalytics(*id);
        reply = co_await std::move(syncing);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        showMessage(QStringLiteral("Error"),
                    QStringLiteral("Sync failed: ") + (failure.size() > 80 ? failure.left(80) : failure), false);
    } else if (!reply) {
        showMessage(QStringLiteral("Sync Failed"), QStringLiteral("Could not reach the analytics service"), false);
    } else if (reply->value(QStringLiteral("success")).typeId() == QMetaType::Bool &&
               reply->value(QStringLiteral("success")).toBool()) {
        m_summary = reply;
        const QVariant synced = reply->value(QStringLiteral("lastSyncedAt"));
        m_lastSyncedAt =
            synced.isValid() && !synced.isNull() ? std::optional<QString>(synced.toString()) : std::nullopt;
        Q_EMIT resultsChanged();
        showMessage(QStringLiteral("Analytics Refreshed"), analytics::syncedMessage(*reply), true, 3000);
    } else {
        showMessage(QStringLiteral("Sync Failed"), QStringLiteral("Could not fetch analytics"), false);
    }
    m_syncing = false;
    Q_EMIT syncingChanged();
}

} // namespace qm
