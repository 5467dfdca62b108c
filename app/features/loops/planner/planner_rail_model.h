#pragma once
// What the planner rail shows, worked out once per change in C++: the header (period
// title, whether the focused day is today), the month grid's marks, the focused day's
// entries as tiles, the day view's all-day tiles and hour rows, and the week's seven
// days. The rail's QML binds to these and calls the operations below.
//
// The rail reads the focused day of `WorkspaceDay` and everything it lists from the
// `PlannerController` of its board controller (made and registered on first use). It
// follows the board's cards and filter, the planner's months, the focused day and the
// hour of the day (on the board's minute clock); each
// change raises `changed` once and the lists are worked out again on the next read.
//
// A tile is a map: "id", "kind" ("commitment", "scheduledPost", "plannedContent",
// "visit"), "title", "time" (the full form's time: "9:30 AM", a visit's "9:00 AM to
// 10:15 AM", "" for an all-day entry), "compactTime" (the time or "All day"), "timed",
// "hasEnd", "done", "overdue", "cardId" ("" without a card), "check" ("none", "toggle",
// "fixed": a finished repeat) and "draggable".

#include "features/loops/planner/planner_controller.h"
#include "features/loops/planner/planner_entry.h"
#include "foundation/list_model.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QHash>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace qm {

class LoopsController;
class PlannerController;

class PlannerRailModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PlannerRailModel)
    Q_PROPERTY(QObject *controller READ controllerObject WRITE setController NOTIFY changed)
    Q_PROPERTY(double railWidth READ railWidth WRITE setRailWidth NOTIFY changed)
    Q_PROPERTY(QString view READ view WRITE setView NOTIFY changed)
    Q_PROPERTY(bool wide READ wide NOTIFY changed)
    Q_PROPERTY(bool veryWide READ veryWide NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString headerLabel READ headerLabel NOTIFY changed)
    Q_PROPERTY(bool isToday READ isToday NOTIFY changed)
    Q_PROPERTY(QString focusedDate READ focusedDate NOTIFY changed)
    Q_PROPERTY(int focusedYear READ focusedYear NOTIFY changed)
    Q_PROPERTY(int focusedMonthIndex READ focusedMonthIndex NOTIFY changed)
    Q_PROPERTY(int focusedDayNumber READ focusedDayNumber NOTIFY changed)
    Q_PROPERTY(int todayDayNumber READ todayDayNumber NOTIFY changed)
    Q_PROPERTY(int monthRows READ monthRows NOTIFY changed)
    Q_PROPERTY(bool monthLeadingRow READ monthLeadingRow NOTIFY changed)
    Q_PROPERTY(QStringList weekHeads READ weekHeads NOTIFY changed)
    Q_PROPERTY(QVariantList monthMarks READ monthMarks NOTIFY changed)
    Q_PROPERTY(double cellHeight READ cellHeight NOTIFY changed)
    Q_PROPERTY(QString sectionLabel READ sectionLabel NOTIFY changed)
    Q_PROPERTY(QVariantList dayEntries READ dayEntries NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QVariantList allDayEntries READ allDayEntries NOTIFY changed)
    Q_PROPERTY(QVariantList hourRows READ hourRows NOTIFY changed)
    // The same rows as a list model that changes rows in place, so that the day view
    // keeps its scroll position and its rows while the cards change.
    Q_PROPERTY(QAbstractItemModel *hourModel READ hourModel CONSTANT)
    Q_PROPERTY(double hourRowHeight READ hourRowHeight NOTIFY changed)
    Q_PROPERTY(double openingScroll READ openingScroll NOTIFY changed)
    Q_PROPERTY(QVariantList weekDays READ weekDays NOTIFY changed)

public:
    explicit PlannerRailModel(QObject *parent = nullptr);
    ~PlannerRailModel() override;

    QObject *controllerObject() const;
    void setController(QObject *controller);
    // The planner of the board (made on first use); null without a board.
    PlannerController *planner() const { return m_planner; }

    double railWidth() const { return m_width; }
    void setRailWidth(double width);
    QString view() const { return m_view; }
    void setView(const QString &view);
    bool wide() const { return m_width >= 560; }
    bool veryWide() const { return m_width >= 820; }
    bool loading() const;

    QString headerLabel() const;
    bool isToday() const;
    QString focusedDate() const { return day().toString(Qt::ISODate); }
    int focusedYear() const { return day().year(); }
    int focusedMonthIndex() const { return day().month() - 1; }
    int focusedDayNumber() const { return day().day(); }
    // Today's day number when today is in the focused month, else 0.
    int todayDayNumber() const;
    // (days + weekday of the 1st - 1) / 7, rounded up, weeks from Monday.
    int monthRows() const;
    // The month starts on a Monday: Qt's MonthGrid then opens with a week of the
    // month before, which the rail keeps out of sight.
    bool monthLeadingRow() const;
    QStringList weekHeads() const;
    // Index = day number (0 unused): the kinds of that day's entries, in kind order.
    QVariantList monthMarks() const;
    double cellHeight() const { return wide() ? 78 : 42; }
    QString sectionLabel() const;
    QVariantList dayEntries() const;
    QString emptyText() const;
    QVariantList allDayEntries() const;
    // Each {"hour", "label" ("9 am"), "current", "entries"}, from 6 (or the earliest
    // timed entry's hour) to 23.
    QVariantList hourRows() const;
    double hourRowHeight() const { return wide() ? 58 : 46; }
    QAbstractItemModel *hourModel() const;
    // Where the day view opens: (the current hour within 6 to 23, minus 7) rows down.
    double openingScroll() const;
    // Monday to Sunday of the focused week, each {"date", "weekday" ("MON"),
    // "number", "today", "past", "entries"}.
    QVariantList weekDays() const;

    // The period's rules, pure: the header of a view for a focused day and today.
    static QString headerLabelFor(const QString &view, const QDate &day, const QDate &today);
    static int monthRowsFor(const QDate &day);
    static QDate weekStart(const QDate &day);
    static QDate shifted(const QString &view, const QDate &day, int n);
    static QString timeText(const QDateTime &time);
    static QVariantMap tileOf(const PlannerEntry &entry);

    // Calls the function on the next turn of the event loop (after the layout under way).
    Q_INVOKABLE void afterLayout(const QJSValue &callback);

    Q_INVOKABLE void shift(int n);
    Q_INVOKABLE void goToday();
    // A day of the focused month (a month cell).
    Q_INVOKABLE void gotoDay(int dayNumber);
    // A day by its ISO date; with `dayView` the rail shows it in the day view.
    Q_INVOKABLE void gotoDate(const QString &isoDate, bool dayView = false);
    // Opens a tile by its kind: emits one of the open signals below.
    Q_INVOKABLE void openEntry(const QString &entryId);
    // The tile's check: marks the card done or opens it again.
    Q_INVOKABLE void toggleDone(const QString &entryId);
    Q_INVOKABLE bool canDropOnHour(const QString &cardId) const;
    // A card dropped on an hour row of the focused day.
    Q_INVOKABLE void dropOnHour(const QString &cardId, int hour);

Q_SIGNALS:
    void changed();
    void openCardRequested(const QString &cardId);
    void openVisitRequested(const QVariantMap &visit);
    void openPostRequested(const QVariantMap &post);
    void openPlanRequested(const QVariantMap &plan);

private:
    QDate day() const;
    QDate today() const;
    void invalidate();
    void ensureFresh() const;
    std::optional<PlannerEntry> entryOf(const QString &entryId) const;

    // Today and the current hour move on with the board's minute clock.
    void onMinute();
    // Brings the hour model to the hour rows: rows added or taken at the top when the
    // first hour moved, changed rows replaced.
    void syncHours();

    QPointer<LoopsController> m_board;
    QPointer<PlannerController> m_planner;
    quint64 m_minuteListener = 0;
    QDateTime m_seenHour;
    double m_width = 0;
    QString m_view = QStringLiteral("day");
    QList<QMetaObject::Connection> m_watches;

    VariantListModel *m_hourModel = nullptr;
    bool m_syncQueued = false;

    mutable bool m_dirty = true;
    mutable QVariantList m_monthMarks, m_dayEntries, m_allDay, m_hourRows, m_weekDays;
    mutable QHash<QString, PlannerEntry> m_shown;
};

} // namespace qm
