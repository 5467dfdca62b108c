// The card time: the one stored text form (UTC, "Z", three fractional digits or six
// when the microseconds are not zero) and every stored form a card time is read from.
#include "features/loops/model/time/activity_clock.h"
#include "features/loops/model/time/loop_time.h"

#include "support/virtual_clock.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// 2026-05-01T12:00:00Z in microseconds since the epoch.
constexpr qint64 kNoonUs = 1777636800LL * 1'000'000;

TEST(LoopTimeTest, WritesTheOneCardTimeForm) {
    struct Case {
        qint64 microseconds;
        const char *text;
    };
    const Case cases[] = {
        {kNoonUs, "2026-05-01T12:00:00.000Z"},
        {kNoonUs + 123'000, "2026-05-01T12:00:00.123Z"},
        {kNoonUs + 123'456, "2026-05-01T12:00:00.123456Z"},
        {kNoonUs + 1, "2026-05-01T12:00:00.000001Z"},
        {kNoonUs + 999'999, "2026-05-01T12:00:00.999999Z"},
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999999Z"},
        {-1000, "1969-12-31T23:59:59.999Z"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LoopTime::fromMicroseconds(c.microseconds).text(), QString::fromLatin1(c.text)) << c.microseconds;
}

TEST(LoopTimeTest, WritesADateTimeOfAnyZoneInUtc) {
    const QDateTime berlin(QDate(2026, 5, 1), QTime(14, 0, 0, 5), QTimeZone("Europe/Berlin"));
    EXPECT_EQ(LoopTime::textOf(berlin), QStringLiteral("2026-05-01T12:00:00.005Z"));
    EXPECT_EQ(LoopTime::textOf(QDateTime()), QString());
}

TEST(LoopTimeTest, ReadsIsoTextsOfEveryPrecisionAndZone) {
    struct Case {
        const char *text;
        qint64 microseconds;
    };
    const Case cases[] = {
        {"2026-05-01T12:00:00.000Z", kNoonUs},
        {"2026-05-01T12:00:00Z", kNoonUs},
        {"2026-05-01T12:00Z", kNoonUs},
        {"2026-05-01T12:00:00.123456Z", kNoonUs + 123'456},
        {"2026-05-01T12:00:00.1234567Z", kNoonUs + 123'456},
        {"2026-05-01T12:00:00.5Z", kNoonUs + 500'000},
        {"2026-05-01 12:00:00z", kNoonUs},
        {"  2026-05-01T12:00:00.000Z  ", kNoonUs},
        {"2026-05-01T14:00:00+02:00", kNoonUs},
        {"2026-05-01T14:30:00+0230", kNoonUs},
        {"2026-05-01T07:00:00-05", kNoonUs},
    };
    for (const Case &c : cases) {
        const std::optional<LoopTime> read = LoopTime::read(QString::fromLatin1(c.text));
        ASSERT_TRUE(read.has_value()) << c.text;
        EXPECT_EQ(read->microseconds(), c.microseconds) << c.text;
    }
}

TEST(LoopTimeTest, ReadsATextWithoutZoneAsLocalTime) {
    const QDateTime local(QDate(2026, 5, 1), QTime(9, 30), Qt::LocalTime);
    EXPECT_EQ(LoopTime::read(QStringLiteral("2026-05-01T09:30:00"))->milliseconds(), local.toMSecsSinceEpoch());
    EXPECT_EQ(LoopTime::read(QStringLiteral("2026-05-01"))->milliseconds(),
              QDateTime(QDate(2026, 5, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch());
}

TEST(LoopTimeTest, ReadsStoreTimestampsAndDateTimeValues) {
    // The store hands timestamps back as UTC date-times; a caller may pass one in any zone.
    const QDateTime stored = QDateTime::fromMSecsSinceEpoch(kNoonUs / 1000 + 250, Qt::UTC);
    EXPECT_EQ(LoopTime::read(stored)->microseconds(), kNoonUs + 250'000);
    EXPECT_EQ(LoopTime::read(stored.toLocalTime()), LoopTime::read(stored));
    EXPECT_EQ(LoopTime::read(stored.toTimeZone(QTimeZone("Asia/Kolkata"))), LoopTime::read(stored));
    // The same instant as text and as a timestamp reads the same.
    EXPECT_EQ(LoopTime::read(QStringLiteral("2026-05-01T12:00:00.250Z")), LoopTime::read(stored));
}

TEST(LoopTimeTest, JunkReadsAsNoTime) {
    const QVariant junk[] = {
        QVariant(),
        QStringLiteral(""),
        QStringLiteral("   "),
        QStringLiteral("tomorrow"),
        QStringLiteral("2026-13-01T12:00:00Z"),
        QStringLiteral("2026-02-30"),
        QStringLiteral("2026-05-01T25:00:00Z"),
        QStringLiteral("2026-05-01T12:00:00+25:00"),
        QStringLiteral("2026-05-01T12:00:00.Z"),
        // The card form's shape with an impossible value in it.
        QStringLiteral("2026-02-29T12:00:00.000Z"),
        QStringLiteral("2026-04-31T12:00:00.000Z"),
        QStringLiteral("2026-00-10T12:00:00.000Z"),
        QStringLiteral("2026-05-01T24:00:00.000Z"),
        QStringLiteral("2026-05-01T12:60:00.000Z"),
        QStringLiteral("2026-05-01T12:00:60.000Z"),
        QStringLiteral("2026-05-01T12:00:00.0a0Z"),
        QStringLiteral("1777636800000"),
        QVariant(qint64(1777636800000)),
        QVariant(1.5),
        QVariant(true),
        QVariant(QDateTime()),
        QVariant(QDate(2026, 5, 1)),
        QVariant(QVariantMap{{"seconds", 1}}),
        QVariant(QVariantList{QStringLiteral("2026-05-01T12:00:00Z")}),
    };
    for (const QVariant &value : junk)
        EXPECT_FALSE(LoopTime::read(value).has_value()) << value.toString().toStdString();
}

TEST(LoopTimeTest, AStoredTextReadsBackToTheSameText) {
    for (const char *text : {"2026-05-01T12:00:00.000Z", "2026-05-01T12:00:00.120Z", "2026-05-01T12:00:00.000010Z",
                             "1999-12-31T23:59:59.999999Z", "2028-02-29T00:00:00.001Z", "1969-12-31T23:59:59.500Z",
                             "2400-02-29T23:59:59.000001Z", "0001-01-01T00:00:00.000Z"}) {
        SCOPED_TRACE(text);
        const std::optional<LoopTime> read = LoopTime::read(QString::fromLatin1(text));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->text(), QString::fromLatin1(text));
        // The same instant as the general reader gives for the text with an offset.
        const QString withOffset = QString::fromLatin1(text).chopped(1) + QStringLiteral("+00:00");
        EXPECT_EQ(LoopTime::read(withOffset), read);
    }
}

TEST(LoopTimeTest, TimesOrderToTheMicrosecond) {
    const LoopTime base = LoopTime::fromMicroseconds(kNoonUs);
    EXPECT_LT(base, base.addMicroseconds(1));
    EXPECT_EQ(base.addSeconds(240).microseconds(), kNoonUs + 240'000'000);
    EXPECT_EQ(base.microsecondsTo(base.addSeconds(-1)), -1'000'000);
}

TEST(LoopTimeTest, TheActivityClockFollowsTheProcessClock) {
    test::VirtualClock clock(QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC));
    ScopedClock scoped(&clock);
    EXPECT_EQ(ActivityClock::now().text(), QStringLiteral("2026-05-01T12:00:00.000Z"));
    clock.advance(1500);
    EXPECT_EQ(ActivityClock::now().text(), QStringLiteral("2026-05-01T12:00:01.500Z"));
}

} // namespace
