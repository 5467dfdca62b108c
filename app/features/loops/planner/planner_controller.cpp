#include "features/loops/planner/planner_controller.h"

#include "core/api_client.h"
#include "features/loops/controller/day_rules.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/activity_snapshot.h"
#include "features/loops/model/board/assignees.h"
#include "features/loops/model/board/board_filter.h"
#include "features/loops/planner/workspace_day.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "services/loops/loops_repository.h"

#include <QTime>

#include <algorithm>
#include <exception>
#include <memory>

namespace qm {

namespace {

LoopTime nowTime() { return LoopTime::fromMilliseconds(Clock::instance().nowMs()); }

std::optional<LoopTime> midnightOf(const QDate &day) { return LoopTime::fromDateTime(day.startOfDay()); }

QString failureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// One read of a month load: its value, or on failure the fallback, the month marked
// failed and a debug line naming the read.
template <class T>
QCoro::Task<T> guarded(std::function<QCoro::Task<T>()> start, QString name, QString key, T fallback,
                       std::shared_ptr<bool> failed) {
    std::exception_ptr failure;
    try {
        auto reading = start();
        T value = co_await std::move(reading);
        co_return value;
    } catch (...) {
        failure = std::current_exception();
    }
    *failed = true;
    log::debug(QStringLiteral("PlannerController: ") + name + QLatin1Char(' ') + key + QStringLiteral(" failed: ") +
               failureText(failure));
    co_return fallback;
}

} // namespace

PlannerController::PlannerController(LoopsController &board, Fetchers fetchers, QObject *parent)
    : QObject(parent), m_board(&board), m_fetchers(std::move(fetchers)) {
    if (!m_fetchers.visits)
        m_fetchers.visits = [](QDate from, QDate to) { return fetchVisits(from, to); };
    if (!m_fetchers.posts)
        m_fetchers.posts = [](QDateTime start, QDateTime end) {
            return ScheduledPostsService::calendarPosts(start, end);
        };
    if (!m_fetchers.plans)
        m_fetchers.plans = [](QString month) { return ScheduledPostsService::calendarContentPlans(month); };
    if (!m_fetchers.closed)
        m_fetchers.closed = [](LoopTime from, LoopTime to) { return LoopsRepository().fetchClosedBetween(from, to); };
    if (!m_fetchers.historyFloor) {
        const QPointer<LoopsController> held(&board);
        m_fetchers.historyFloor = [held]() -> std::optional<QDateTime> {
            return held ? held->historyFloor() : std::nullopt;
        };
    }
}

PlannerController::~PlannerController() = default;

LoopsController *PlannerController::board() const { return m_board; }

PlannerController &PlannerController::forBoard(LoopsController &board) {
    if (auto held = Services::instance().tryFind<PlannerController>(); held && held->board() == &board)
        return *held;
    return *Services::instance().putOwned<PlannerController>(std::make_shared<PlannerController>(board), &board);
}

QString PlannerController::monthKey(const QDate &date) {
    return QStringLiteral("%1-%2").arg(date.year()).arg(date.month(), 2, 10, QLatin1Char('0'));
}

QCoro::Task<void> PlannerController::ensureMonth(QDate date) {
    const QString key = monthKey(date);
    if (m_loadedMonths.contains(key))
        co_return;
    m_loadedMonths.insert(key);
    ++m_loadsStarted;
    m_loading = true;
    ++m_revision;
    Q_EMIT changed();

    const QPointer<PlannerController> self(this);
    const QDate first(date.year(), date.month(), 1);
    const QDate next = first.addMonths(1);
    const bool begun = first.startOfDay() <= Clock::instance().now();
    try {
        if (begun)
            spawn(loadClosedHistory(first, next, key));

        auto failed = std::make_shared<bool>(false);
        const Fetchers fetchers = m_fetchers;
        std::function<QCoro::Task<QList<PlannerVisit>>()> visitsRead;
        if (begun)
            visitsRead = [fetchers, first, next] { return fetchers.visits(first, next.addDays(-1)); };
        else
            visitsRead = []() -> QCoro::Task<QList<PlannerVisit>> { co_return QList<PlannerVisit>(); };
        std::function<QCoro::Task<PostCalendar>()> postsRead = [fetchers, first, next] {
            return fetchers.posts(first.startOfDay(), next.startOfDay());
        };
        std::function<QCoro::Task<PlanCalendar>()> plansRead = [fetchers, key] { return fetchers.plans(key); };

        auto visitsTask = guarded<QList<PlannerVisit>>(visitsRead, QStringLiteral("visits"), key, {}, failed);
        auto postsTask = guarded<PostCalendar>(postsRead, QStringLiteral("posts"), key, {}, failed);
        auto plansTask = guarded<PlanCalendar>(plansRead, QStringLiteral("plans"), key, {}, failed);
        const QList<PlannerVisit> visits = co_await std::move(visitsTask);
        const PostCalendar posts = co_await std::move(postsTask);
        const PlanCalendar plans = co_await std::move(plansTask);
        if (!self)
            co_return;

        QHash<QDate, QList<PlannerEntry>> days;
        for (const PlannerVisit &visit : visits) {
            const PlannerEntry entry = PlannerEntry::fromVisit(visit);
            days[entry.day()] << entry;
        }
        for (const QList<ScheduledPost> &list : posts)
            for (const ScheduledPost &post : list)
                if (auto entry = PlannerEntry::fromPost(post))
                    days[entry->day()] << *entry;
        for (const QList<ContentPlan> &list : plans)
            for (const ContentPlan &plan : list)
                if (auto entry = PlannerEntry::fromPlan(plan))
                    days[entry->day()] << *entry;

        // Each entry keeps its offset from UTC, so that reading its instant later (in
        // every day's sort) asks the time zone nothing.
        for (QList<PlannerEntry> &list : days)
            for (PlannerEntry &entry : list) {
                entry.at = QDateTime::fromMSecsSinceEpoch(entry.at.toMSecsSinceEpoch(), Qt::OffsetFromUTC,
                                                          entry.at.offsetFromUtc());
                if (entry.endsAt)
                    entry.endsAt = QDateTime::fromMSecsSinceEpoch(entry.endsAt->toMSecsSinceEpoch(), Qt::OffsetFromUTC,
                                                                  entry.endsAt->offsetFromUtc());
            }
        QHash<QDate, QList<PlannerEntry>> merged = m_monthEntries;
        for (auto it = merged.begin(); it != merged.end();) {
            if (monthKey(it.key()) == key)
                it = merged.erase(it);
            else
                ++it;
        }
        for (auto it = days.cbegin(); it != days.cend(); ++it)
            merged.insert(it.key(), it.value());
        m_monthEntries = std::move(merged);
        if (*failed)
            m_loadedMonths.remove(key);
        m_loading = false;
        ++m_revision;
        Q_EMIT changed();
    } catch (...) {
        if (self) {
            m_loading = false;
            ++m_revision;
            Q_EMIT changed();
        }
        throw;
    }
}

QCoro::Task<QList<PlannerVisit>> PlannerController::fetchVisits(QDate from, QDate to) {
    const QString path = QString::fromLatin1(kVisitsPath) + QStringLiteral("?start=") +
                         from.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("&end=") +
                         to.toString(QStringLiteral("yyyy-MM-dd"));
    auto getting = ApiClient::get(path);
    const ApiResponse response = co_await std::move(getting);
    if (response.statusCode != 200)
        throw std::runtime_error(QStringLiteral("visits %1").arg(response.statusCode).toStdString());
    const QVariantMap body = response.jsonMap();
    QList<PlannerVisit> out;
    for (const QVariant &day : listOf(body.value(QStringLiteral("days"))))
        for (const QVariant &visit : listOf(mapOf(day).value(QStringLiteral("visits"))))
            if (auto read = PlannerVisit::fromJson(mapOf(visit)))
                out << *read;
    co_return out;
}

QCoro::Task<void> PlannerController::loadClosedHistory(QDate from, QDate to, QString key) {
    const std::optional<QDateTime> floor = m_fetchers.historyFloor();
    if (!floor || !(*floor > from.startOfDay()))
        co_return;
    const auto start = midnightOf(from);
    const auto end = midnightOf(to);
    if (!start || !end)
        co_return;
    const QPointer<PlannerController> self(this);
    std::exception_ptr failure;
    QList<Loop> cards;
    try {
        auto reading = m_fetchers.closed(*start, *end);
        cards = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        log::debug(QStringLiteral("PlannerController: finished cards ") + key + QStringLiteral(" failed: ") +
                   failureText(failure));
        co_return;
    }
    if (!self)
        co_return;
    for (const Loop &card : cards)
        m_closedHistory.insert(card.id, card);
    ++m_revision;
    Q_EMIT changed();
}

bool PlannerController::allowed(const Loop &card) const {
    const BoardFilter filter = m_board ? m_board->filter() : BoardFilter::everyone();
    return BoardFilter::allows(filter, card, AssigneeDirectory::registeredCanonicalId(),
                               AssigneeDirectory::registeredAvatarTest());
}

QList<PlannerEntry> PlannerController::loopEntriesOn(const Loop &card, const QDate &day, const LoopTime &now) {
    const QDate today = now.toLocalTime().date();
    return loopEntriesOn(card, day, LocalDays(std::min(day, today), std::max(day, today)), today, now);
}

QList<PlannerEntry> PlannerController::loopEntriesOn(const Loop &card, const QDate &day, const LocalDays &days,
                                                     const QDate &today, const LoopTime &now) {
    QList<PlannerEntry> out;
    if (card.isProposed() || card.isDropped())
        return out;
    const bool dueOnDay = card.dueAt && days.dayOf(*card.dueAt) == day;
    // Late: an open card whose time has passed, or a day card from the next day on.
    auto onDueDay = [&] {
        const bool late = card.isOpen() && (card.hasTime ? *card.dueAt < now : day < today);
        return PlannerEntry::fromLoop(card, days.localOf(*card.dueAt), late);
    };
    if (card.isDone()) {
        if (!card.closedAt) {
            if (dueOnDay)
                out << onDueDay();
        } else if (days.dayOf(*card.closedAt) == day) {
            out << (dueOnDay ? onDueDay() : PlannerEntry::doneOn(card, days.localOf(*card.closedAt)));
        }
        return out;
    }
    if (dueOnDay)
        out << onDueDay();
    if (card.repeats() && card.lastDoneAt && days.dayOf(*card.lastDoneAt) == day && saidDone(card))
        out << PlannerEntry::doneOn(card, days.localOf(*card.lastDoneAt), true);
    return out;
}

bool PlannerController::saidDone(const Loop &card) { return DayRules::saidDone(card); }

void PlannerController::sortDay(QList<PlannerEntry> &entries) {
    // Each entry's instant is read once: a local time's instant costs a look at the
    // time zone.
    struct Key {
        bool hasTime;
        qint64 ms;
        qsizetype index;
    };
    std::vector<Key> keys;
    keys.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        keys.push_back({entries[i].hasTime, entries[i].at.toMSecsSinceEpoch(), i});
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.hasTime != b.hasTime)
            return !a.hasTime;
        return a.ms < b.ms;
    });
    QList<PlannerEntry> sorted;
    sorted.reserve(entries.size());
    for (const Key &key : keys)
        sorted << std::move(entries[key.index]);
    entries = std::move(sorted);
}

QMap<QDate, QList<PlannerEntry>> PlannerController::entriesBetween(const QDate &first, const QDate &last) const {
    QMap<QDate, QList<PlannerEntry>> out;
    if (!first.isValid() || !last.isValid() || last < first)
        return out;
    const LoopTime now = nowTime();
    const QDate today = now.toLocalTime().date();
    std::shared_ptr<const ActivitySnapshot> snapshot = m_board ? m_board->snapshot() : nullptr;
    if (m_memo.revision == m_revision && m_memo.snapshot == snapshot && m_memo.first == first && m_memo.last == last &&
        m_memo.today == today)
        return m_memo.days;
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        const auto found = m_monthEntries.constFind(day);
        if (found != m_monthEntries.cend() && !found->isEmpty())
            out.insert(day, *found);
    }
    const LocalDays local(first, last);
    // Each card falls only on the days of its due, closing and last done times.
    auto addCard = [&](const Loop &card) {
        QDate days[3];
        int count = 0;
        for (const std::optional<LoopTime> &time : {card.dueAt, card.closedAt, card.lastDoneAt}) {
            if (!time)
                continue;
            const QDate day = local.dayOf(*time);
            if (!day.isValid() || std::find(days, days + count, day) != days + count)
                continue;
            days[count++] = day;
        }
        for (int i = 0; i < count; ++i) {
            const QList<PlannerEntry> entries = loopEntriesOn(card, days[i], local, today, now);
            if (!entries.isEmpty())
                out[days[i]] << entries;
        }
    };
    QSet<QString> visibleIds;
    if (snapshot) {
        const auto &visible = snapshot->visible();
        visibleIds.reserve(visible.size());
        for (const Loop *card : visible) {
            visibleIds.insert(card->id);
            addCard(*card);
        }
    }
    for (const Loop &card : m_closedHistory)
        if (!visibleIds.contains(card.id) && allowed(card))
            addCard(card);
    for (auto it = out.begin(); it != out.end(); ++it)
        sortDay(it.value());
    m_memo = {first, last, today, std::move(snapshot), m_revision, out};
    return out;
}

QList<PlannerEntry> PlannerController::entriesFor(const QDate &day) const {
    return entriesBetween(day, day).value(day);
}

QList<PlannerEntryKind> PlannerController::kindsOf(const QList<PlannerEntry> &entries) {
    QList<PlannerEntryKind> out;
    for (PlannerEntryKind kind : {PlannerEntryKind::commitment, PlannerEntryKind::scheduledPost,
                                  PlannerEntryKind::plannedContent, PlannerEntryKind::visit})
        if (std::any_of(entries.cbegin(), entries.cend(), [kind](const PlannerEntry &e) { return e.kind == kind; }))
            out << kind;
    return out;
}

QList<PlannerEntryKind> PlannerController::kindsOn(const QDate &day) const { return kindsOf(entriesFor(day)); }

void PlannerController::focus(const QDate &date) {
    if (WorkspaceDay::to().focus(date))
        spawn(ensureMonth(WorkspaceDay::to().day()));
}

bool PlannerController::canDropOnHour(const Loop &card) const { return !card.isDone() && !card.isVirtual(); }

LoopTime PlannerController::hourDropTime(const Loop &card, const QDate &day, int hour) {
    int minute = 0;
    if (card.dueAt) {
        const QTime due = card.dueAt->toLocalTime().time();
        if (due.hour() == hour)
            minute = due.minute();
    }
    return *LoopTime::fromDateTime(QDateTime(day, QTime(hour, minute)));
}

QCoro::Task<void> PlannerController::dropOnHour(Loop card, QDate day, int hour) {
    if (!m_board || !canDropOnHour(card) || hour < 0 || hour > 23)
        co_return;
    const QPointer<LoopsController> board = m_board;
    auto rescheduling = board->reschedule(card, hourDropTime(card, day, hour), true);
    co_await std::move(rescheduling);
    if (!board || card.columnId.isEmpty())
        co_return;
    auto leaving = board->setColumn(card, QString());
    co_await std::move(leaving);
}

std::optional<Loop> PlannerController::cardById(const QString &id) const {
    if (m_board)
        if (auto card = m_board->cardById(id))
            return card;
    const auto found = m_closedHistory.constFind(id);
    if (found != m_closedHistory.cend())
        return *found;
    return std::nullopt;
}

} // namespace qm
