#include "features/loops/planner/planner_rail_model.h"

#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/time/board_clock.h"
#include "features/loops/planner/planner_controller.h"
#include "features/loops/planner/workspace_day.h"
#include "foundation/async.h"
#include "foundation/clock.h"

#include <QLocale>
#include <QTime>

#include <algorithm>

namespace qm {

namespace {

const QLocale &english() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QStringList kindNames(const QList<PlannerEntryKind> &kinds) {
    QStringList out;
    for (PlannerEntryKind kind : kinds)
        out << plannerKindName(kind);
    return out;
}

QVariantList tilesOf(const QList<PlannerEntry> &entries, QHash<QString, PlannerEntry> &shown) {
    QVariantList out;
    out.reserve(entries.size());
    for (const PlannerEntry &entry : entries) {
        shown.insert(entry.id, entry);
        out << PlannerRailModel::tileOf(entry);
    }
    return out;
}

} // namespace

namespace {

// The current local date and hour, to the hour.
QDateTime currentHour() {
    const QDateTime now = Clock::instance().now().toLocalTime();
    return QDateTime(now.date(), QTime(now.time().hour(), 0));
}

} // namespace

PlannerRailModel::PlannerRailModel(QObject *parent)
    : QObject(parent), m_seenHour(currentHour()),
      m_hourModel(new VariantListModel(
          {QStringLiteral("hour"), QStringLiteral("label"), QStringLiteral("current"), QStringLiteral("entries")},
          this)) {
    m_watches << connect(&WorkspaceDay::to(), &WorkspaceDay::dayChanged, this, &PlannerRailModel::invalidate);
    m_minuteListener = BoardClock::minute().addListener([this] { onMinute(); });
}

PlannerRailModel::~PlannerRailModel() {
    BoardClock::minute().removeListener(m_minuteListener);
    for (const auto &watch : std::as_const(m_watches))
        disconnect(watch);
}

void PlannerRailModel::onMinute() {
    const QDateTime hour = currentHour();
    if (hour == m_seenHour)
        return;
    m_seenHour = hour;
    invalidate();
}

QObject *PlannerRailModel::controllerObject() const { return m_board; }

void PlannerRailModel::setController(QObject *controller) {
    auto *board = qobject_cast<LoopsController *>(controller);
    if (board == m_board)
        return;
    if (m_board)
        disconnect(m_board, nullptr, this, nullptr);
    if (m_planner)
        disconnect(m_planner, nullptr, this, nullptr);
    m_board = board;
    m_planner = nullptr;
    if (board) {
        m_planner = &PlannerController::forBoard(*board);
        connect(board, &LoopsController::cardsChanged, this, &PlannerRailModel::invalidate);
        connect(board, &LoopsController::viewChanged, this, &PlannerRailModel::invalidate);
        connect(m_planner, &PlannerController::changed, this, &PlannerRailModel::invalidate);
        spawn(m_planner->ensureMonth(day()));
    }
    invalidate();
}

void PlannerRailModel::setRailWidth(double width) {
    if (width == m_width)
        return;
    const bool before = wide(), beforeVery = veryWide();
    m_width = width;
    if (before != wide() || beforeVery != veryWide())
        invalidate();
}

void PlannerRailModel::setView(const QString &view) {
    if (view == m_view ||
        (view != QLatin1String("day") && view != QLatin1String("week") && view != QLatin1String("month")))
        return;
    m_view = view;
    invalidate();
}

bool PlannerRailModel::loading() const { return m_planner && m_planner->loading(); }

QDate PlannerRailModel::day() const { return WorkspaceDay::to().day(); }

QDate PlannerRailModel::today() const { return Clock::instance().now().toLocalTime().date(); }

bool PlannerRailModel::isToday() const { return day() == today(); }

void PlannerRailModel::invalidate() {
    m_dirty = true;
    Q_EMIT changed();
    // The first rows come at once; later changes once per turn of the event loop.
    if (m_hourModel->count() == 0) {
        syncHours();
    } else if (!m_syncQueued) {
        m_syncQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_syncQueued = false;
                syncHours();
            },
            Qt::QueuedConnection);
    }
}

QAbstractItemModel *PlannerRailModel::hourModel() const { return m_hourModel; }

void PlannerRailModel::syncHours() {
    QList<QVariantMap> rows;
    for (const QVariant &row : hourRows())
        rows << row.toMap();
    if (rows.isEmpty() || m_hourModel->count() == 0) {
        m_hourModel->setRows(rows);
        return;
    }
    const int first = rows.first().value(QStringLiteral("hour")).toInt();
    auto modelFirst = [&] { return m_hourModel->rows().first().value(QStringLiteral("hour")).toInt(); };
    while (m_hourModel->count() > 0 && modelFirst() < first)
        m_hourModel->removeAt(0);
    while (m_hourModel->count() == 0 || modelFirst() > first) {
        const int hour = m_hourModel->count() == 0 ? 23 : modelFirst() - 1;
        m_hourModel->insert(0, rows.value(hour - first));
    }
    for (int i = 0; i < rows.size(); ++i) {
        if (i >= m_hourModel->count())
            m_hourModel->append(rows.at(i));
        else if (m_hourModel->rows().at(i) != rows.at(i))
            m_hourModel->replace(i, rows.at(i));
    }
    while (m_hourModel->count() > rows.size())
        m_hourModel->removeAt(m_hourModel->count() - 1);
}

QString PlannerRailModel::headerLabelFor(const QString &view, const QDate &day, const QDate &today) {
    if (view == QLatin1String("month"))
        return english().toString(day, QStringLiteral("MMMM yyyy"));
    if (view == QLatin1String("day"))
        return day == today ? QStringLiteral("Today") : english().toString(day, QStringLiteral("ddd d MMM"));
    const QDate monday = weekStart(day);
    const QDate sunday = monday.addDays(6);
    if (monday.month() == sunday.month() && monday.year() == sunday.year())
        return QString::number(monday.day()) + QStringLiteral("–") +
               english().toString(sunday, QStringLiteral("d MMM"));
    return english().toString(monday, QStringLiteral("d MMM")) + QStringLiteral(" – ") +
           english().toString(sunday, QStringLiteral("d MMM"));
}

QString PlannerRailModel::headerLabel() const { return headerLabelFor(m_view, day(), today()); }

int PlannerRailModel::monthRowsFor(const QDate &day) {
    const QDate first(day.year(), day.month(), 1);
    const int c = first.dayOfWeek();
    const int n = first.daysInMonth();
    return (n + c - 1 + 6) / 7;
}

int PlannerRailModel::monthRows() const { return monthRowsFor(day()); }

bool PlannerRailModel::monthLeadingRow() const { return QDate(day().year(), day().month(), 1).dayOfWeek() == 1; }

QDate PlannerRailModel::weekStart(const QDate &day) { return day.addDays(1 - day.dayOfWeek()); }

QDate PlannerRailModel::shifted(const QString &view, const QDate &day, int n) {
    if (view == QLatin1String("month")) {
        const QDate first(day.year(), day.month(), 1);
        return first.addMonths(n);
    }
    if (view == QLatin1String("week"))
        return day.addDays(7 * qint64(n));
    return day.addDays(n);
}

int PlannerRailModel::todayDayNumber() const {
    const QDate now = today();
    return now.year() == day().year() && now.month() == day().month() ? now.day() : 0;
}

QStringList PlannerRailModel::weekHeads() const {
    if (wide())
        return {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};
    return {"M", "T", "W", "T", "F", "S", "S"};
}

QString PlannerRailModel::sectionLabel() const {
    return english().toString(day(), wide() ? QStringLiteral("dddd d MMMM") : QStringLiteral("ddd d MMM"));
}

QString PlannerRailModel::emptyText() const {
    return day() < today() ? QStringLiteral("Nothing on this day.") : QStringLiteral("Nothing scheduled.");
}

QString PlannerRailModel::timeText(const QDateTime &time) {
    return english().toString(time.toLocalTime().time(), QStringLiteral("h:mm AP"));
}

QVariantMap PlannerRailModel::tileOf(const PlannerEntry &entry) {
    QString time;
    if (entry.hasTime)
        time = timeText(entry.at);
    if (entry.endsAt)
        time = timeText(entry.at) + QStringLiteral(" to ") + timeText(*entry.endsAt);
    const bool hasCard = entry.loop.has_value();
    const QString check = !hasCard               ? QStringLiteral("none")
                          : entry.isRepeatDone() ? QStringLiteral("fixed")
                                                 : QStringLiteral("toggle");
    return {{QStringLiteral("id"), entry.id},
            {QStringLiteral("kind"), plannerKindName(entry.kind)},
            {QStringLiteral("title"), entry.title},
            {QStringLiteral("time"), time},
            {QStringLiteral("compactTime"), entry.hasTime ? timeText(entry.at) : QStringLiteral("All day")},
            {QStringLiteral("timed"), entry.hasTime},
            {QStringLiteral("hasEnd"), entry.endsAt.has_value()},
            {QStringLiteral("done"), entry.done},
            {QStringLiteral("overdue"), entry.overdue},
            {QStringLiteral("cardId"), hasCard ? entry.loop->id : QString()},
            {QStringLiteral("check"), check},
            {QStringLiteral("draggable"), hasCard && !entry.isRepeatDone()}};
}

void PlannerRailModel::ensureFresh() const {
    if (!m_dirty)
        return;
    m_dirty = false;
    m_monthMarks.clear();
    m_dayEntries.clear();
    m_allDay.clear();
    m_hourRows.clear();
    m_weekDays.clear();
    m_shown.clear();
    if (!m_planner)
        return;
    const QDate focused = day();
    const QDate now = today();
    if (m_view == QLatin1String("month")) {
        const QDate first(focused.year(), focused.month(), 1);
        const QDate last = first.addDays(first.daysInMonth() - 1);
        const QMap<QDate, QList<PlannerEntry>> month = m_planner->entriesBetween(first, last);
        m_monthMarks.reserve(first.daysInMonth() + 1);
        m_monthMarks << QStringList();
        for (int d = 1; d <= first.daysInMonth(); ++d)
            m_monthMarks << kindNames(PlannerController::kindsOf(month.value(QDate(first.year(), first.month(), d))));
        m_dayEntries = tilesOf(month.value(focused), m_shown);
    } else if (m_view == QLatin1String("day")) {
        const QList<PlannerEntry> entries = m_planner->entriesFor(focused);
        int start = 6;
        for (const PlannerEntry &entry : entries)
            if (entry.hasTime)
                start = std::min(start, entry.at.time().hour());
        QList<PlannerEntry> untimed;
        QHash<int, QList<PlannerEntry>> byHour;
        for (const PlannerEntry &entry : entries) {
            if (entry.hasTime)
                byHour[entry.at.time().hour()] << entry;
            else
                untimed << entry;
        }
        m_allDay = tilesOf(untimed, m_shown);
        const int currentHour = Clock::instance().now().toLocalTime().time().hour();
        for (int h = start; h <= 23; ++h) {
            const QString label = english().toString(QTime(h, 0), QStringLiteral("h AP")).toLower();
            m_hourRows << QVariantMap{{QStringLiteral("hour"), h},
                                      {QStringLiteral("label"), label},
                                      {QStringLiteral("current"), focused == now && h == currentHour},
                                      {QStringLiteral("entries"), tilesOf(byHour.value(h), m_shown)}};
        }
    } else {
        const QDate monday = weekStart(focused);
        const QMap<QDate, QList<PlannerEntry>> week = m_planner->entriesBetween(monday, monday.addDays(6));
        for (int i = 0; i < 7; ++i) {
            const QDate d = monday.addDays(i);
            m_weekDays << QVariantMap{
                {QStringLiteral("date"), d.toString(Qt::ISODate)},
                {QStringLiteral("weekday"), english().toString(d, QStringLiteral("ddd")).toUpper()},
                {QStringLiteral("number"), d.day()},
                {QStringLiteral("today"), d == now},
                {QStringLiteral("past"), d < now},
                {QStringLiteral("entries"), tilesOf(week.value(d), m_shown)}};
        }
    }
}

QVariantList PlannerRailModel::monthMarks() const {
    ensureFresh();
    return m_monthMarks;
}

QVariantList PlannerRailModel::dayEntries() const {
    ensureFresh();
    return m_dayEntries;
}

QVariantList PlannerRailModel::allDayEntries() const {
    ensureFresh();
    return m_allDay;
}

QVariantList PlannerRailModel::hourRows() const {
    ensureFresh();
    return m_hourRows;
}

QVariantList PlannerRailModel::weekDays() const {
    ensureFresh();
    return m_weekDays;
}

double PlannerRailModel::openingScroll() const {
    const int hour = std::clamp(Clock::instance().now().toLocalTime().time().hour(), 6, 23);
    return std::max(0.0, (hour - 7) * hourRowHeight());
}

void PlannerRailModel::afterLayout(const QJSValue &callback) {
    if (!callback.isCallable())
        return;
    QMetaObject::invokeMethod(
        this, [callback]() mutable { callback.call(); }, Qt::QueuedConnection);
}

void PlannerRailModel::shift(int n) { gotoDate(shifted(m_view, day(), n).toString(Qt::ISODate)); }

void PlannerRailModel::goToday() { gotoDate(today().toString(Qt::ISODate)); }

void PlannerRailModel::gotoDay(int dayNumber) {
    const QDate focused = day();
    const QDate target(focused.year(), focused.month(), dayNumber);
    if (target.isValid())
        gotoDate(target.toString(Qt::ISODate));
}

void PlannerRailModel::gotoDate(const QString &isoDate, bool dayView) {
    const QDate target = QDate::fromString(isoDate, Qt::ISODate);
    if (!target.isValid())
        return;
    if (m_planner)
        m_planner->focus(target);
    else
        WorkspaceDay::to().focus(target);
    if (dayView)
        setView(QStringLiteral("day"));
}

std::optional<PlannerEntry> PlannerRailModel::entryOf(const QString &entryId) const {
    ensureFresh();
    const auto found = m_shown.constFind(entryId);
    if (found == m_shown.cend())
        return std::nullopt;
    return *found;
}

void PlannerRailModel::openEntry(const QString &entryId) {
    const auto entry = entryOf(entryId);
    if (!entry)
        return;
    switch (entry->kind) {
    case PlannerEntryKind::commitment:
        if (entry->loop)
            Q_EMIT openCardRequested(entry->loop->id);
        break;
    case PlannerEntryKind::scheduledPost:
        if (entry->post)
            Q_EMIT openPostRequested(entry->post->toMap());
        break;
    case PlannerEntryKind::plannedContent:
        if (entry->plan)
            Q_EMIT openPlanRequested(entry->plan->toMap());
        break;
    case PlannerEntryKind::visit:
        if (entry->visit)
            Q_EMIT openVisitRequested(entry->visit->toMap());
        break;
    }
}

void PlannerRailModel::toggleDone(const QString &entryId) {
    const auto entry = entryOf(entryId);
    if (!entry || !entry->loop || entry->isRepeatDone() || !m_board)
        return;
    const Loop card = m_planner ? m_planner->cardById(entry->loop->id).value_or(*entry->loop) : *entry->loop;
    spawn(m_board->toggleDone(card));
}

bool PlannerRailModel::canDropOnHour(const QString &cardId) const {
    if (!m_planner)
        return false;
    const auto card = m_planner->cardById(cardId);
    return card && m_planner->canDropOnHour(*card);
}

void PlannerRailModel::dropOnHour(const QString &cardId, int hour) {
    if (!m_planner)
        return;
    const auto card = m_planner->cardById(cardId);
    if (card && m_planner->canDropOnHour(*card))
        spawn(m_planner->dropOnHour(*card, day(), hour));
}

} // namespace qm
