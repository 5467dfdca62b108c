#include "services/loops/loop_occurrences.h"

#include "features/loops/model/time/card_time.h"

#include <QTimeZone>

namespace qm {

namespace {

constexpr qint64 kOccurrenceDayMs = 24 * 60 * 60 * 1000;

// The card's time of day on the local date of `day`.
LoopTime occurrenceAt(const QDate &date, const QTime &timeOfDay) {
    const QDateTime local(date, timeOfDay, QTimeZone::systemTimeZone());
    return LoopTime::fromDateTime(local).value_or(LoopTime());
}

bool occurrenceOnWorkday(const QDateTime &t) { return t.date().dayOfWeek() <= 5; }

// 0 = Monday ... 6 = Sunday, as cards store weekdays.
int occurrenceWeekday(const QDateTime &t) { return t.date().dayOfWeek() - 1; }

} // namespace

std::optional<LoopTime> LoopOccurrences::nextOccurrence(const Loop &card, const LoopTime &time) {
    const QString &freq = card.repeatFreq;
    QDateTime t = time.toLocalTime();
    const QTime timeOfDay = card.hasTime ? QTime(t.time().hour(), t.time().minute()) : QTime(9, 0);
    if (freq == QLatin1String("daily"))
        return occurrenceAt(t.addMSecs(kOccurrenceDayMs).date(), timeOfDay);
    if (freq == QLatin1String("weekdays")) {
        for (int step = 0; step < 7; ++step) {
            t = t.addMSecs(kOccurrenceDayMs);
            if (occurrenceOnWorkday(t))
                break;
        }
        return occurrenceAt(t.date(), timeOfDay);
    }
    if (freq == QLatin1String("weekly")) {
        if (card.repeatWeekdays.isEmpty())
            return occurrenceAt(t.addMSecs(7 * kOccurrenceDayMs).date(), timeOfDay);
        QSet<int> wanted;
        for (qint64 w : card.repeatWeekdays)
            wanted.insert(static_cast<int>(((w % 7) + 7) % 7));
        for (int step = 0; step < 8; ++step) {
            t = t.addMSecs(kOccurrenceDayMs);
            if (wanted.contains(occurrenceWeekday(t)))
                return occurrenceAt(t.date(), timeOfDay);
        }
        return std::nullopt;
    }
    if (freq == QLatin1String("monthly")) {
        const QDate from = t.date();
        const int year = from.month() == 12 ? from.year() + 1 : from.year();
        const int month = from.month() == 12 ? 1 : from.month() + 1;
        const qint64 wantedDay = card.repeatDay.value_or(from.day());
        const int length = QDate(year, month, 1).daysInMonth();
        const int day = static_cast<int>(std::clamp<qint64>(wantedDay, 1, length));
        return occurrenceAt(QDate(year, month, day), timeOfDay);
    }
    return std::nullopt;
}

std::optional<LoopTime> LoopOccurrences::rollPast(const Loop &card, const LoopTime &occurrence, const LoopTime &now) {
    std::optional<LoopTime> next = nextOccurrence(card, occurrence);
    for (int step = 0; step < kMaxRollSteps && next && !(now < *next); ++step)
        next = nextOccurrence(card, *next);
    return next;
}

QString LoopOccurrences::key(const QString &cardId, const LoopTime &occurrence) {
    return cardId + QLatin1Char('@') + occurrence.text();
}

QString LoopOccurrences::toastBody(const Loop &card, const LoopTime &occurrence) {
    const QString note = card.note.trimmed();
    if (!note.isEmpty())
        return note;
    if (!card.hasTime)
        return QStringLiteral("You asked me to remind you today.");
    return QStringLiteral("You asked me to remind you at %1.").arg(CardTime::clock(occurrence));
}

bool LoopOccurrences::testScopeAllows(const Loop &card, bool usesLocalWebsite, const QString &prefix) {
    const QString wanted = prefix.trimmed();
    if (!usesLocalWebsite || wanted.isEmpty())
        return true;
    return card.text.startsWith(wanted);
}

} // namespace qm
