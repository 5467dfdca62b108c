#pragma once
// The posting calendar's state: one month of the person's scheduled posts and content
// plans as the backend gives them, the selected day, the status filter of the day's
// list, and the actions on a post (cancel, reschedule, publish now) and on a plan
// (update). Every backend call goes through ScheduledPostsService; an action that
// works shows a snack bar and reloads the month.
//
// Only the answer for the month now shown is applied: a slow load of a month the
// person has paged away from never replaces the one on screen.
//
// The screen's controller lives in the dependency container, owned by the route it was
// first shown under (the root navigator's page around the screen): a screen built again
// while that route lives, such as a workspace page let go and shown again, finds it with
// its selected day, filter and month, and loads nothing.

#include "models/publishing/content_plan.h"
#include "models/publishing/scheduled_post.h"
#include "services/publishing/scheduled_posts_service.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

class QQuickItem;

namespace qm {

class ScheduledPostsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(int refreshCounter READ refreshCounter NOTIFY monthChanged)
    Q_PROPERTY(QDate selectedDay READ selectedDay NOTIFY daysChanged)
    Q_PROPERTY(QDate focusedDay READ focusedDay NOTIFY daysChanged)
    Q_PROPERTY(QString filterStatus READ filterText NOTIFY filterChanged)
    Q_PROPERTY(QVariantList selectedDayPosts READ selectedDayPostCards NOTIFY dayListsChanged)
    Q_PROPERTY(QVariantList selectedDayPlans READ selectedDayPlanCards NOTIFY dayListsChanged)
    Q_PROPERTY(QString bodyState READ bodyState NOTIFY bodyChanged)
    Q_PROPERTY(QString dayLabel READ dayLabel NOTIFY daysChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY daysChanged)
    Q_PROPERTY(QVariantList filterChips READ filterChips NOTIFY filterChanged)
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY daysChanged)
    Q_PROPERTY(QStringList weekdayNames READ weekdayNames CONSTANT)
    Q_PROPERTY(QVariantList monthCells READ monthCells NOTIFY cellsChanged)
    // The number of cells, with its own signal, and a number that changes with them: the
    // grid keeps its cells while only what they show changes (see cellAt).
    Q_PROPERTY(int cellCount READ cellCount NOTIFY cellCountChanged)
    Q_PROPERTY(int cellsRevision READ cellsRevision NOTIFY cellsChanged)
    Q_PROPERTY(bool canPagePrevious READ canPagePrevious NOTIFY daysChanged)
    Q_PROPERTY(bool canPageNext READ canPageNext NOTIFY daysChanged)
    Q_PROPERTY(QVariantMap palette READ palette NOTIFY paletteChanged)

public:
    // The object name of the root navigator's page (RoutePage.qml): the route a screen
    // inside it belongs to.
    static constexpr const char *kRoutePageName = "routePageFrame";

    explicit ScheduledPostsController(QObject *parent = nullptr);
    ~ScheduledPostsController() override;

    // The registered controller, or, when none is, a new one registered for the route
    // around screen (the screen itself outside any route page) and started with onInit.
    static ScheduledPostsController *registered(QQuickItem *screen);
    // The route page around screen, or screen itself outside any: what a screen's
    // registered controller lives as long as.
    static QObject *routePageOf(QQuickItem *screen);

    bool isLoading() const { return m_runningLoads > 0; }
    int refreshCounter() const { return m_refreshCounter; }
    QDate selectedDay() const { return m_selectedDay; }
    QDate focusedDay() const { return m_focusedDay; }
    std::optional<QString> filterStatus() const { return m_filter; }
    QString filterText() const { return m_filter.value_or(QString()); }
    const PostCalendar &postsByDay() const { return m_posts; }
    const PlanCalendar &plansByDate() const { return m_plans; }
    const QList<ScheduledPost> &selectedDayPostList() const { return m_dayPosts; }
    const QList<ContentPlan> &selectedDayPlanList() const { return m_dayPlans; }
    // The cards of the selected day after the filter, made when the day, the filter or
    // the month changes.
    const QVariantList &selectedDayPostCards() const { return m_postCards; }
    const QVariantList &selectedDayPlanCards() const { return m_planCards; }
    // "spinner" (loading an empty day), "list" or "empty".
    QString bodyState() const;
    QString dayLabel() const;
    QString emptyText() const;
    QVariantList filterChips() const;
    QString monthTitle() const;
    QStringList weekdayNames() const;
    // The focused month in weeks from Monday: blank cells ("day" 0) before and after,
    // each day with "date", "day", "enabled", "today", "selected", "weekend", "markers".
    const QVariantList &monthCells() const { return m_cells; }
    int cellCount() const { return int(m_cells.size()); }
    int cellsRevision() const { return m_cellsRevision; }
    // One cell of monthCells; empty past the end. A binding that calls it reads
    // cellsRevision too, so that it follows cellsChanged.
    Q_INVOKABLE QVariantMap cellAt(int index) const;
    bool canPagePrevious() const;
    bool canPageNext() const;
    QVariantMap palette() const;

    // Loads the month of today (the screen calls it when it first shows).
    Q_INVOKABLE void onInit();
    QCoro::Task<void> refresh();
    void onDaySelected(const QDate &selected, const QDate &focused);
    void onPageChanged(const QDate &focused);
    void setFilterStatus(const std::optional<QString> &status);
    QCoro::Task<void> cancelPost(ScheduledPost post);
    QCoro::Task<void> reschedulePost(ScheduledPost post, QDateTime newLocalTime);
    QCoro::Task<void> publishNow(ScheduledPost post);
    QCoro::Task<bool> updatePlan(ContentPlan plan, ScheduledPostsService::PlanChanges changes);

    // The screen's side of the same operations.
    Q_INVOKABLE void reload();
    // A day as "yyyy-MM-dd".
    Q_INVOKABLE void selectDay(const QString &isoDay);
    Q_INVOKABLE void pageMonth(int delta);
    Q_INVOKABLE void chooseFilter(const QString &value);
    Q_INVOKABLE void cancel(const QString &draftId);
    Q_INVOKABLE void publish(const QString &draftId);
    Q_INVOKABLE void reschedule(const QString &draftId, const QDateTime &localTime);
    // Where the reschedule pickers start, and their range.
    Q_INVOKABLE QDateTime rescheduleStartFor(const QString &draftId) const;
    Q_INVOKABLE QDate rescheduleFirstDay() const;
    Q_INVOKABLE QDate rescheduleLastDay() const;
    // What the post's detail sheet shows (see scheduler::postDetail), with the actions
    // its card offers; empty for a post no longer in the month.
    Q_INVOKABLE QVariantMap postDetailFor(const QString &draftId) const;
    // What the sheet shows of a post handed over as its record (the planner's), read
    // only: without any action.
    Q_INVOKABLE QVariantMap readOnlyPostDetail(const QVariantMap &post) const;
    // Puts a text on the clipboard (the sheet's copy button).
    Q_INVOKABLE void copyText(const QString &text) const;
    // Opens a published copy in the browser (http and https only).
    Q_INVOKABLE bool openLink(const QString &url) const;

Q_SIGNALS:
    void loadingChanged();
    void monthChanged();
    void daysChanged();
    void filterChanged();
    void dayListsChanged();
    void bodyChanged();
    void cellsChanged();
    void cellCountChanged();
    void paletteChanged();

private:
    QCoro::Task<void> loadCalendarMonth(QDate month);
    void updateSelectedDay();
    void updateCells();
    void updateBody();
    void setRunningLoads(int delta);
    std::optional<ScheduledPost> postById(const QString &draftId) const;
    QDate today() const;

    PostCalendar m_posts;
    PlanCalendar m_plans;
    QMap<QDate, QStringList> m_leadingStatuses;
    QVariantList m_cells;
    int m_cellsRevision = 0;
    QVariantList m_postCards;
    QVariantList m_planCards;
    QString m_body;
    QList<ScheduledPost> m_dayPosts;
    QList<ContentPlan> m_dayPlans;
    QDate m_selectedDay;
    QDate m_focusedDay;
    std::optional<QString> m_filter;
    int m_refreshCounter = 0;
    int m_runningLoads = 0;
    quint64 m_loadSerial = 0;
    quint64 m_appliedSerial = 0;
    bool m_started = false;
};

// The scheduled posts screen's way to its controller.
class SchedulerScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE qm::ScheduledPostsController *controllerFor(QQuickItem *screen) const {
        return ScheduledPostsController::registered(screen);
    }
};

} // namespace qm
