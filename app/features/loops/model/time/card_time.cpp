#include "features/loops/model/time/card_time.h"

#include "common/text/time_text.h"

#include <QLocale>

namespace qm {

namespace {

// Month and weekday names are US English whatever the system's language.
const QLocale &cardTimeLocale() {
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// Whole minutes from `then` to `now`, rounded down; never negative.
qint64 cardTimeMinutes(const LoopTime &then, const LoopTime &now) {
    const qint64 microseconds = then.microsecondsTo(now);
    return microseconds <= 0 ? 0 : microseconds / 60'000'000;
}

std::optional<LoopTime> cardTimeFirstOf(std::initializer_list<std::optional<LoopTime>> times) {
    for (const std::optional<LoopTime> &time : times) {
        if (time)
            return time;
    }
    return std::nullopt;
}

std::optional<CardSince> cardTimeLabelled(const std::optional<LoopTime> &at, const char *label) {
    if (!at)
        return std::nullopt;
    return CardSince{*at, QString::fromUtf8(label)};
}

} // namespace

std::optional<CardSince> CardTime::since(const Loop &card, const LoopTime &now) {
    if (card.runNeedsDecision())
        return cardTimeLabelled(card.runWaitingSince(), "Waiting since");
    if (card.runEndedUnfinished(now))
        return cardTimeLabelled(cardTimeFirstOf({card.runFinishedAt(), card.runUpdatedAt(), card.createdAt}),
                                "Stopped");
    if (card.isDone())
        return cardTimeLabelled(cardTimeFirstOf({card.closedAt, card.runFinishedAt()}), "Finished");
    const QString status = card.runStatus();
    if (status == QLatin1String("queued") || status == QLatin1String("waiting_for_desktop"))
        return cardTimeLabelled(cardTimeFirstOf({card.runQueuedAt(), card.runUpdatedAt(), card.createdAt}), "Queued");
    if (card.isProposed())
        return cardTimeLabelled(cardTimeFirstOf({card.restoredAt, card.createdAt}), "Suggested");
    return std::nullopt;
}

QString CardTime::sinceTitle(const CardSince &since) {
    return since.label + u' ' + shortDate(since.at) + QStringLiteral(", ") + clock(since.at);
}

QString CardTime::ago(const LoopTime &then, const LoopTime &now) {
    const qint64 minutes = cardTimeMinutes(then, now);
    const AgoWords words{.justNow = QStringLiteral("just now"), .weeks = true, .weeksBelow = 35};
    if (const std::optional<QString> ago = shortAgo(minutes * 60, words))
        return *ago;
    return dayMonth(then, now);
}

QString CardTime::waitedFor(const LoopTime &then, const LoopTime &now) {
    const qint64 minutes = cardTimeMinutes(then, now);
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;
    if (minutes < 1)
        return QStringLiteral("under a minute");
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral(" min");
    if (hours < 24)
        return QString::number(hours) + QStringLiteral(" h");
    if (days == 1)
        return QStringLiteral("1 day");
    if (days < 14)
        return QString::number(days) + QStringLiteral(" days");
    return QString::number(days / 7) + QStringLiteral(" weeks");
}

QString CardTime::waitingLine(const Loop &card, const LoopTime &now) {
    const std::optional<LoopTime> since = card.runWaitingSince();
    if (!card.runNeedsDecision() || !since)
        return {};
    return waitingLineFrom(*since, now);
}

QString CardTime::waitingLineFrom(const LoopTime &since, const LoopTime &now) {
    return QStringLiteral("Waiting ") + waitedFor(since, now) + QStringLiteral(" · since ") + shortDate(since, now) +
           QStringLiteral(", ") + clock(since);
}

std::optional<CardDue> CardTime::due(const Loop &card, const LoopTime &now) {
    if (!card.dueAt || card.isDone())
        return std::nullopt;
    const LoopTime dueAt = *card.dueAt;
    // A card whose work has started shows no past due time.
    if (card.run && dueAt <= now)
        return std::nullopt;
    const QString timePart = card.hasTime ? QStringLiteral(", ") + clock(dueAt) : QString();
    const bool overdue = card.isOverdueForDisplayAt(now);
    if (overdue && !sameDay(dueAt, now))
        return CardDue{true, QStringLiteral("Overdue · ") + shortDate(dueAt, now) + timePart};
    QString day;
    if (sameDay(dueAt, now))
        day = QStringLiteral("Today");
    else if (sameDay(dueAt, now.addSeconds(24 * 3600)))
        day = QStringLiteral("Tomorrow");
    else if (sameDay(dueAt, now.addSeconds(-24 * 3600)))
        day = QStringLiteral("Yesterday");
    else
        day = shortDate(dueAt, now);
    return CardDue{overdue, day + timePart};
}

QString CardTime::dayMonth(const LoopTime &date, const LoopTime &now) {
    const QDateTime local = date.toLocalTime();
    const bool sameYear = local.date().year() == now.toLocalTime().date().year();
    return cardTimeLocale().toString(local, sameYear ? QStringLiteral("d MMM") : QStringLiteral("d MMM yyyy"));
}

QString CardTime::shortDate(const LoopTime &date, const LoopTime &now) {
    return cardTimeLocale().toString(date.toLocalTime(), QStringLiteral("ddd")) + u' ' + dayMonth(date, now);
}

QString CardTime::clock(const LoopTime &date) {
    return cardTimeLocale().toString(date.toLocalTime(), QStringLiteral("h:mm AP"));
}

bool CardTime::sameDay(const LoopTime &a, const LoopTime &b) { return Loop::dayKey(a) == Loop::dayKey(b); }

} // namespace qm
