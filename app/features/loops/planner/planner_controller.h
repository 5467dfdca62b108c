#pragma once
// What falls on each day of the planner: the person's commitments from the activity
// cards (due cards, cards done that day, finished repeats), the scheduled posts and the
// planned content of the posting calendar, and the places the person visited.
//
// The outside sources (visits, posts, plans) load one month at a time, on demand, and
// stay for the controller's lifetime: a month loads once, and again only after one of
// its reads failed. The cards come live from the board controller; for months older
// than what the board holds, finished cards are read once into the closed history,
// which only grows.
//
// One controller per board controller, registered in the service container for as
// long as that board controller lives (`forBoard`). Everything runs on the UI thread.

#include "features/loops/model/loop.h"
#include "features/loops/planner/local_days.h"
#include "features/loops/planner/planner_entry.h"
#include "services/publishing/scheduled_posts_service.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class ActivitySnapshot;
class LoopsController;

class PlannerController : public QObject {
    Q_OBJECT

public:
    static constexpr const char *kVisitsPath = "/api/v1/life-track/visits";

    // Where the month's outside parts come from; each left empty takes the default
    // (`fetchVisits`, the posting calendar's two reads, the card store's closed cards,
    // the board's history floor).
    struct Fetchers {
        std::function<QCoro::Task<QList<PlannerVisit>>(QDate from, QDate to)> visits;
        std::function<QCoro::Task<PostCalendar>(QDateTime start, QDateTime end)> posts;
        std::function<QCoro::Task<PlanCalendar>(QString month)> plans;
        std::function<QCoro::Task<QList<Loop>>(LoopTime from, LoopTime to)> closed;
        // The oldest change the board's own cards reach while older ones remain unread
        // (the board's `historyFloor`).
        std::function<std::optional<QDateTime>()> historyFloor;
    };

    explicit PlannerController(LoopsController &board, Fetchers fetchers = {}, QObject *parent = nullptr);
    ~PlannerController() override;

    // The controller registered for the board, made and registered (owned by the board
    // controller) when there is none for it.
    static PlannerController &forBoard(LoopsController &board);

    LoopsController *board() const;

    // Loads the month of the date unless it is loaded or loading.
    QCoro::Task<void> ensureMonth(QDate date);
    // The visited places between two days (both included).
    static QCoro::Task<QList<PlannerVisit>> fetchVisits(QDate from, QDate to);
    // "2025-03".
    static QString monthKey(const QDate &date);

    // The sorted entries of one day.
    QList<PlannerEntry> entriesFor(const QDate &day) const;
    // The sorted entries of every day from `first` to `last` with any, in one pass over
    // the cards.
    QMap<QDate, QList<PlannerEntry>> entriesBetween(const QDate &first, const QDate &last) const;
    // The kinds among the day's entries, in the order of the kinds.
    QList<PlannerEntryKind> kindsOn(const QDate &day) const;
    // The kinds of the entries, in the order of the kinds.
    static QList<PlannerEntryKind> kindsOf(const QList<PlannerEntry> &entries);
    // The entries one card gives on one day, with overdue judged at `now`.
    static QList<PlannerEntry> loopEntriesOn(const Loop &card, const QDate &day, const LoopTime &now);
    // The same over local days worked out beforehand (`days` holds `day`; `today` is
    // the local day of `now`).
    static QList<PlannerEntry> loopEntriesOn(const Loop &card, const QDate &day, const LocalDays &days,
                                             const QDate &today, const LoopTime &now);
    // Whether the person said the card done (its last done was not sensed); only then
    // does a repeating card show its done entry on the day of its last completion.
    static bool saidDone(const Loop &card);
    // All-day entries first, then by time, earliest first (stable).
    static void sortDay(QList<PlannerEntry> &entries);

    // Moves the focused day and, when it changed, loads its month.
    void focus(const QDate &date);

    // A card dragged onto an hour row: any card that is not done and may be written.
    bool canDropOnHour(const Loop &card) const;
    // When a card dropped on hour `hour` of `day` is due: that hour, at the minute of
    // its due time when that time's hour is `hour` (on whichever day), else on the hour.
    static LoopTime hourDropTime(const Loop &card, const QDate &day, int hour);
    // Reschedules the card to that time with a time of day and takes it out of its
    // board column.
    QCoro::Task<void> dropOnHour(Loop card, QDate day, int hour);
    // The card of an id: the board's, else the closed history's.
    std::optional<Loop> cardById(const QString &id) const;

    bool loading() const { return m_loading; }
    const QHash<QDate, QList<PlannerEntry>> &monthEntries() const { return m_monthEntries; }
    const QHash<QString, Loop> &closedHistory() const { return m_closedHistory; }
    bool isMonthLoaded(const QString &key) const { return m_loadedMonths.contains(key); }
    // How many month loads started (each month once, again after a failure).
    int loadsStarted() const { return m_loadsStarted; }

Q_SIGNALS:
    // The loading flag, the month entries or the closed history changed.
    void changed();

private:
    bool allowed(const Loop &card) const;
    QCoro::Task<void> loadClosedHistory(QDate from, QDate to, QString key);

    QPointer<LoopsController> m_board;
    Fetchers m_fetchers;
    bool m_loading = false;
    QHash<QDate, QList<PlannerEntry>> m_monthEntries;
    QHash<QString, Loop> m_closedHistory;
    QSet<QString> m_loadedMonths;
    int m_loadsStarted = 0;
    // Raised with every change of the month entries or the closed history.
    int m_revision = 0;

    // The last span worked out, kept while the board's snapshot, the revision and
    // today stay the same.
    struct Memo {
        QDate first, last, today;
        std::shared_ptr<const ActivitySnapshot> snapshot;
        int revision = -1;
        QMap<QDate, QList<PlannerEntry>> days;
    };
    mutable Memo m_memo;
};

} // namespace qm
