#pragma once
// One moment of the activity cards, to the microsecond, and the one text form every
// card time is stored in: UTC ISO-8601 ending in "Z", with three fractional digits, or
// six when the microseconds are not zero ("2026-05-01T12:00:00.000Z",
// "2026-05-01T12:00:00.123456Z"). The scheduler's fire claim compares stored
// "next_fire_at" texts, so every writer of a card time goes through `text()` (or
// `textOf` for a QDateTime).
//
// QDateTime holds milliseconds only; the backend writes microseconds, and a time read
// and written back must give the same text, so card times are kept as microseconds
// since the epoch. They are instants: shown and counted in days in local time.

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <compare>
#include <optional>

namespace qm {

class LoopTime {
public:
    LoopTime() = default;

    static LoopTime fromMicroseconds(qint64 microseconds) { return LoopTime(microseconds); }
    static LoopTime fromMilliseconds(qint64 milliseconds) { return LoopTime(milliseconds * 1000); }
    // The instant of a valid QDateTime (any zone); none for an invalid one.
    static std::optional<LoopTime> fromDateTime(const QDateTime &time);

    // The stored forms a card time is read from: a store timestamp or date-time value
    // (QDateTime), or a non-empty ISO-8601 text. Anything else, an empty text and a text
    // that does not parse give none.
    static std::optional<LoopTime> read(const QVariant &value);
    // ISO-8601: a date ("2026-05-01", local midnight) or a date and time ("T", "t" or a
    // space between) with optional seconds and fraction (digits past the sixth are
    // dropped) and an optional zone ("Z" or +hh, +hhmm, +hh:mm); without a zone the
    // time is local. Blanks around the text are ignored.
    static std::optional<LoopTime> parse(QStringView text);

    qint64 microseconds() const { return m_us; }
    // Milliseconds since the epoch, rounded down.
    qint64 milliseconds() const;
    QDateTime toLocalTime() const;
    QDateTime toUtc() const;

    // The card time form.
    QString text() const;
    // The card time form of a QDateTime (empty for an invalid one).
    static QString textOf(const QDateTime &time);

    LoopTime addSeconds(qint64 seconds) const { return LoopTime(m_us + seconds * 1'000'000); }
    LoopTime addMicroseconds(qint64 microseconds) const { return LoopTime(m_us + microseconds); }
    // Microseconds from this time to `later` (negative when `later` is earlier).
    qint64 microsecondsTo(const LoopTime &later) const { return later.m_us - m_us; }

    friend bool operator==(const LoopTime &, const LoopTime &) = default;
    friend auto operator<=>(const LoopTime &, const LoopTime &) = default;

private:
    explicit LoopTime(qint64 microseconds) : m_us(microseconds) {}
    qint64 m_us = 0;
};

} // namespace qm
