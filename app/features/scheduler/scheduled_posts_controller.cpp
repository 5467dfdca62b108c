#include "features/scheduler/scheduled_posts_controller.h"

#include "core/screen_requests.h"
#include "features/scheduler/scheduler_views.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "services/theme/app_theme_service.h"

#include <QClipboard>
#include <QColor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimeZone>
#include <QUrl>

namespace qm {

namespace {

// The scheduler's own colours beside the theme's.
constexpr QRgb kViolet = 0xFF8B7CF6;
constexpr QRgb kAmber = 0xFFF59E0B;
constexpr QRgb kGreen = 0xFF34D399;
constexpr QRgb kRed = 0xFFFF6B6B;

QDate clampedToRange(const QDate &day) {
    if (day < scheduler::kFirstDay)
        return scheduler::kFirstDay;
    if (day > scheduler::kLastDay)
        return scheduler::kLastDay;
    return day;
}

} // namespace

ScheduledPostsController::ScheduledPostsController(QObject *parent)
    : QObject(parent), m_selectedDay(today()), m_focusedDay(today()) {
    updateCells();
    m_body = bodyState();
    connect(&AppThemeService::instance(), &AppThemeService::themeChanged, this,
            &ScheduledPostsController::paletteChanged);
}

ScheduledPostsController::~ScheduledPostsController() = default;

ScheduledPostsController *ScheduledPostsController::registered(QQuickItem *screen) {
    auto &services = Services::instance();
    if (auto found = services.tryFind<ScheduledPostsController>())
        return found.get();
    QObject *route = routePageOf(screen);
    auto controller = deletedLater(new ScheduledPostsController());
    QQmlEngine::setObjectOwnership(controller.get(), QQmlEngine::CppOwnership);
    if (route)
        services.putOwned(controller, route);
    else
        services.put(controller);
    controller->onInit();
    return controller.get();
}

QObject *ScheduledPostsController::routePageOf(QQuickItem *screen) {
    for (QQuickItem *item = screen; item; item = item->parentItem()) {
        if (item->objectName() == QLatin1String(kRoutePageName))
            return item;
    }
    return screen;
}

QDate ScheduledPostsController::today() const { return Clock::instance().now().toLocalTime().date(); }

QString ScheduledPostsController::bodyState() const {
    const bool empty = m_dayPosts.isEmpty() && m_dayPlans.isEmpty();
    if (isLoading() && empty)
        return QStringLiteral("spinner");
    return empty ? QStringLiteral("empty") : QStringLiteral("list");
}

QString ScheduledPostsController::dayLabel() const {
    return QLocale().toString(m_selectedDay, QStringLiteral("dddd, MMM d"));
}

QString ScheduledPostsController::emptyText() const {
    return QStringLiteral("No posts on ") + QLocale().toString(m_selectedDay, QStringLiteral("MMM d"));
}

QVariantList ScheduledPostsController::filterChips() const {
    QVariantList chips;
    for (const scheduler::FilterChip &chip : scheduler::filterChips())
        chips << QVariantMap{{QStringLiteral("value"), chip.value},
                             {QStringLiteral("label"), chip.label},
                             {QStringLiteral("tone"), chip.tone},
                             {QStringLiteral("selected"), chip.value == filterText()}};
    return chips;
}

QString ScheduledPostsController::monthTitle() const {
    return QLocale().toString(m_focusedDay, QStringLiteral("MMMM yyyy"));
}

QStringList ScheduledPostsController::weekdayNames() const {
    QStringList names;
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
        names << QLocale().dayName(day, QLocale::ShortFormat);
    return names;
}

void ScheduledPostsController::updateCells() {
    const QDate first(m_focusedDay.year(), m_focusedDay.month(), 1);
    const QDate now = today();
    QVariantList cells;
    cells.reserve(42);
    for (int blank = 1; blank < first.dayOfWeek(); ++blank)
        cells << QVariantMap{{QStringLiteral("day"), 0}};
    for (QDate day = first; day.month() == first.month(); day = day.addDays(1)) {
        const auto plans = m_plans.constFind(scheduler::dayKey(day));
        const int planCount = plans == m_plans.cend() ? 0 : int(plans->size());
        cells << QVariantMap{
            {QStringLiteral("day"), day.day()},
            {QStringLiteral("date"), day.toString(Qt::ISODate)},
            {QStringLiteral("enabled"), day >= scheduler::kFirstDay && day <= scheduler::kLastDay},
            {QStringLiteral("today"), day == now},
            {QStringLiteral("selected"), day == m_selectedDay},
            {QStringLiteral("weekend"), day.dayOfWeek() >= Qt::Saturday},
            {QStringLiteral("markers"), scheduler::markersOf(m_leadingStatuses.value(day), planCount)}};
    }
    while (cells.size() % 7 != 0)
        cells << QVariantMap{{QStringLiteral("day"), 0}};
    const bool counted = cells.size() != m_cells.size();
    m_cells = std::move(cells);
    ++m_cellsRevision;
    if (counted)
        Q_EMIT cellCountChanged();
    Q_EMIT cellsChanged();
}

QVariantMap ScheduledPostsController::cellAt(int index) const {
    return index >= 0 && index < m_cells.size() ? m_cells.at(index).toMap() : QVariantMap();
}

bool ScheduledPostsController::canPagePrevious() const {
    return QDate(m_focusedDay.year(), m_focusedDay.month(), 1) > scheduler::kFirstDay;
}

bool ScheduledPostsController::canPageNext() const {
    return QDate(m_focusedDay.year(), m_focusedDay.month(), 1).addMonths(1) <= scheduler::kLastDay;
}

QVariantMap ScheduledPostsController::palette() const {
    const AppThemeService &theme = AppThemeService::instance();
    const bool light = theme.isLightMode();
    QColor muted = light ? QColor::fromRgba(0xFF6B6B6B) : QColor(255, 255, 255, 178);
    return {{QStringLiteral("violet"), QColor::fromRgba(kViolet)},
            {QStringLiteral("amber"), QColor::fromRgba(kAmber)},
            {QStringLiteral("green"), QColor::fromRgba(kGreen)},
            {QStringLiteral("red"), QColor::fromRgba(kRed)},
            {QStringLiteral("muted"), muted},
            {QStringLiteral("subtle"), QColor::fromRgba(light ? 0xFF78787F : 0xFF9B9B9B)},
            {QStringLiteral("ink"), QColor::fromRgba(light ? 0xFF1A1A2E : 0xFFFFFFFF)},
            {QStringLiteral("divider"), theme.dividerColor()}};
}

void ScheduledPostsController::onInit() {
    if (m_started)
        return;
    m_started = true;
    loadCalendarMonth(today());
}

QCoro::Task<void> ScheduledPostsController::refresh() { co_await loadCalendarMonth(m_focusedDay); }

void ScheduledPostsController::onDaySelected(const QDate &selected, const QDate &focused) {
    m_selectedDay = selected;
    m_focusedDay = focused;
    Q_EMIT daysChanged();
    updateCells();
    updateSelectedDay();
}

void ScheduledPostsController::onPageChanged(const QDate &focused) {
    m_focusedDay = focused;
    Q_EMIT daysChanged();
    updateCells();
    loadCalendarMonth(focused);
}

void ScheduledPostsController::setFilterStatus(const std::optional<QString> &status) {
    m_filter = status;
    Q_EMIT filterChanged();
    updateSelectedDay();
}

void ScheduledPostsController::setRunningLoads(int delta) {
    const bool was = isLoading();
    m_runningLoads += delta;
    if (was != isLoading())
        Q_EMIT loadingChanged();
    updateBody();
}

void ScheduledPostsController::updateBody() {
    const QString body = bodyState();
    if (body == m_body)
        return;
    m_body = body;
    Q_EMIT bodyChanged();
}

QCoro::Task<void> ScheduledPostsController::loadCalendarMonth(QDate month) {
    QPointer<ScheduledPostsController> self(this);
    const quint64 serial = ++m_loadSerial;
    const QString key = scheduler::monthKey(month);
    setRunningLoads(+1);
    // Parsed on a worker: what arrives here are the selected day's rows and every day's
    // markers; the month's other days are read on workers after that is shown.
    const QDate first = m_selectedDay.isValid() && scheduler::monthKey(m_selectedDay) == key ? m_selectedDay : QDate();
    auto loading =
        ScheduledPostsService::calendarMonth(scheduler::monthStart(month), scheduler::monthEnd(month), key, first);
    CalendarMonth loaded = co_await std::move(loading);
    if (!self)
        co_return;
    const bool current = key == scheduler::monthKey(m_focusedDay) && serial > m_appliedSerial;
    if (current) {
        m_appliedSerial = serial;
        m_posts = std::move(loaded.posts);
        m_leadingStatuses = std::move(loaded.leadingStatuses);
        m_plans = std::move(loaded.plans);
        updateCells();
        updateSelectedDay();
        auto reading = ScheduledPostsService::readPostDays(std::move(loaded.rest));
        PostDays rest = co_await std::move(reading);
        if (!self)
            co_return;
        // Unless another load of the month has been applied meanwhile.
        if (serial == m_appliedSerial) {
            const bool selectedRead = rest.posts.contains(m_selectedDay);
            for (auto it = rest.posts.begin(); it != rest.posts.end(); ++it)
                m_posts.insert(it.key(), std::move(it.value()));
            // The quick count of the statuses may have taken a row the read skipped.
            bool marked = false;
            for (auto it = rest.leadingStatuses.begin(); it != rest.leadingStatuses.end(); ++it) {
                if (m_leadingStatuses.value(it.key()) == it.value())
                    continue;
                m_leadingStatuses.insert(it.key(), std::move(it.value()));
                marked = true;
            }
            if (marked)
                updateCells();
            if (selectedRead)
                updateSelectedDay();
        }
        ++m_refreshCounter;
        Q_EMIT monthChanged();
    }
    setRunningLoads(-1);
}

void ScheduledPostsController::updateSelectedDay() {
    const QList<ScheduledPost> posts = m_posts.value(m_selectedDay);
    const QList<ContentPlan> plans = m_plans.value(scheduler::dayKey(m_selectedDay));
    m_dayPosts = scheduler::filteredPosts(posts, m_filter);
    const bool plansShown = !m_filter || *m_filter == QLatin1String("planned");
    m_dayPlans = plansShown ? plans : QList<ContentPlan>();
    const QDateTime now = Clock::instance().now();
    QVariantList postCards;
    postCards.reserve(m_dayPosts.size());
    for (const ScheduledPost &post : std::as_const(m_dayPosts))
        postCards << scheduler::postCard(post, now);
    QVariantList planCards;
    planCards.reserve(m_dayPlans.size());
    for (const ContentPlan &plan : std::as_const(m_dayPlans))
        planCards << scheduler::planCard(plan);
    m_postCards = std::move(postCards);
    m_planCards = std::move(planCards);
    // The body first: the lists are shown only in its "list" state.
    updateBody();
    Q_EMIT dayListsChanged();
}

QCoro::Task<void> ScheduledPostsController::cancelPost(ScheduledPost post) {
    QPointer<ScheduledPostsController> self(this);
    const bool done = co_await ScheduledPostsService::cancelPost(post.draftId);
    if (!self || !done)
        co_return;
    screens::showSnackbar(QStringLiteral("Post removed from schedule"), QStringLiteral("Cancelled"), QColor());
    loadCalendarMonth(m_focusedDay);
}

QCoro::Task<void> ScheduledPostsController::reschedulePost(ScheduledPost post, QDateTime newLocalTime) {
    QPointer<ScheduledPostsController> self(this);
    const std::optional<QVariantMap> answer =
        co_await ScheduledPostsService::reschedulePost(post.draftId, newLocalTime);
    if (!self || !answer)
        co_return;
    const QString reason = answer->value(QStringLiteral("schedule_reason")).toString();
    screens::showSnackbar(reason.isEmpty() ? QStringLiteral("Post rescheduled") : reason, QStringLiteral("Rescheduled"),
                          QColor());
    loadCalendarMonth(m_focusedDay);
}

QCoro::Task<void> ScheduledPostsController::publishNow(ScheduledPost post) {
    QPointer<ScheduledPostsController> self(this);
    const bool done = co_await ScheduledPostsService::publishNow(post.draftId);
    if (!self || !done)
        co_return;
    screens::showSnackbar(QStringLiteral("Post published successfully"), QStringLiteral("Published"), QColor());
    loadCalendarMonth(m_focusedDay);
}

QCoro::Task<bool> ScheduledPostsController::updatePlan(ContentPlan plan, ScheduledPostsService::PlanChanges changes) {
    QPointer<ScheduledPostsController> self(this);
    const bool done = co_await ScheduledPostsService::updateContentPlan(plan.planId, std::move(changes));
    if (!self || !done)
        co_return done;
    screens::showSnackbar(QStringLiteral("Content plan updated"), QStringLiteral("Updated"), QColor());
    co_await loadCalendarMonth(m_focusedDay);
    co_return true;
}

void ScheduledPostsController::reload() { refresh(); }

void ScheduledPostsController::selectDay(const QString &isoDay) {
    const QDate day = QDate::fromString(isoDay, Qt::ISODate);
    if (!day.isValid() || day < scheduler::kFirstDay || day > scheduler::kLastDay)
        return;
    onDaySelected(day, day);
}

void ScheduledPostsController::pageMonth(int delta) {
    if ((delta < 0 && !canPagePrevious()) || (delta > 0 && !canPageNext()) || delta == 0)
        return;
    const QDate first = QDate(m_focusedDay.year(), m_focusedDay.month(), 1).addMonths(delta);
    onPageChanged(clampedToRange(first));
}

void ScheduledPostsController::chooseFilter(const QString &value) {
    setFilterStatus(value.isEmpty() ? std::nullopt : std::optional<QString>(value));
}

std::optional<ScheduledPost> ScheduledPostsController::postById(const QString &draftId) const {
    for (const QList<ScheduledPost> &day : m_posts)
        for (const ScheduledPost &post : day)
            if (post.draftId == draftId)
                return post;
    return std::nullopt;
}

void ScheduledPostsController::cancel(const QString &draftId) {
    if (const auto post = postById(draftId))
        cancelPost(*post);
}

void ScheduledPostsController::publish(const QString &draftId) {
    if (const auto post = postById(draftId))
        publishNow(*post);
}

void ScheduledPostsController::reschedule(const QString &draftId, const QDateTime &localTime) {
    if (const auto post = postById(draftId); post && localTime.isValid())
        reschedulePost(*post, localTime);
}

QDateTime ScheduledPostsController::rescheduleStartFor(const QString &draftId) const {
    const auto post = postById(draftId);
    return scheduler::rescheduleStart(post ? post->publishAtUtc : std::nullopt, Clock::instance().now().toLocalTime());
}

QDate ScheduledPostsController::rescheduleFirstDay() const { return today(); }

QDate ScheduledPostsController::rescheduleLastDay() const { return today().addDays(scheduler::kRescheduleDays); }

QVariantMap ScheduledPostsController::postDetailFor(const QString &draftId) const {
    const auto post = postById(draftId);
    if (!post)
        return {};
    return scheduler::postDetail(*post, Clock::instance().now(), scheduler::cardActions(*post));
}

QVariantMap ScheduledPostsController::readOnlyPostDetail(const QVariantMap &post) const {
    QVariantMap detail =
        scheduler::postDetail(ScheduledPost::fromJson(post), Clock::instance().now(), scheduler::DetailActions{});
    detail.remove(QStringLiteral("actions"));
    return detail;
}

void ScheduledPostsController::copyText(const QString &text) const {
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

bool ScheduledPostsController::openLink(const QString &url) const {
    if (!scheduler::isOpenableLink(url))
        return false;
    return QDesktopServices::openUrl(QUrl(url.trimmed()));
}

} // namespace qm
