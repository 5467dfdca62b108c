// The entry record, day keys, cloud form, ranking of copies, plain JSON values and
// the sync lock.
#include "common/storage_prefs/storage_prefs.h"

#include "foundation/clock.h"
#include "models/journal/journal_analysis.h"
#include "platform/documents/document_store.h"
#include "support/await.h"

#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

struct DayKeyCase {
    const char *date;
    const char *key;
};

class DayKeyTest : public ::testing::TestWithParam<DayKeyCase> {};

TEST_P(DayKeyTest, TakesUtcDayOfZonedDates) {
    const auto key = StoragePrefs::dayKeyForText(QString::fromLatin1(GetParam().date));
    ASSERT_TRUE(key.has_value()) << GetParam().date;
    EXPECT_EQ(*key, QString::fromLatin1(GetParam().key));
}

INSTANTIATE_TEST_SUITE_P(Dates, DayKeyTest,
                         ::testing::Values(DayKeyCase{"2025-03-07T23:30:00.000Z", "2025-03-07"},
                                           DayKeyCase{"2025-03-07T23:30:00-02:00", "2025-03-08"},
                                           DayKeyCase{"2025-03-08T01:00:00+0300", "2025-03-07"},
                                           DayKeyCase{"0999-01-02T00:00:00Z", "999-01-02"},
                                           DayKeyCase{"2025-12-31 22:15:10.123456+01", "2025-12-31"}));

TEST(StoragePrefsDates, LocalDatesUseTheLocalDay) {
    const test::ScopedTimeZone zone("America/New_York");
    const auto parsed = StoragePrefs::parseIsoDate(QStringLiteral("2025-03-07T23:30:00"));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(StoragePrefs::dayKeyFor(*parsed), QStringLiteral("2025-03-07"));
    // The same instant in UTC is already the next day.
    EXPECT_EQ(StoragePrefs::dayKeyFor(parsed->toUTC()), QStringLiteral("2025-03-08"));
    EXPECT_EQ(StoragePrefs::dayKeyForText(QStringLiteral("2025-03-07")), QStringLiteral("2025-03-07"));
}

TEST(StoragePrefsDates, RefusesTextThatIsNoDate) {
    for (const char *bad : {"", "yesterday", "2025-13-01", "2025-02-30T10:00:00Z", "2025-03-07T25:00:00Z"})
        EXPECT_FALSE(StoragePrefs::parseIsoDate(QString::fromLatin1(bad)).has_value()) << bad;
}

TEST(StoragePrefsDates, NormalizeDropsMillisecondsAndGoesToUtc) {
    const auto d = *StoragePrefs::parseIsoDate(QStringLiteral("2025-03-07T10:11:12.987+02:00"));
    EXPECT_EQ(StoragePrefs::isoDateText(StoragePrefs::normalizeDate(d)), QStringLiteral("2025-03-07T08:11:12.000Z"));
}

TEST(StoragePrefsRecord, ReadsBothSpellingsAndWritesOneKeySet) {
    QVariantMap in;
    in.insert(QStringLiteral("id"), QStringLiteral("ABCD1234"));
    in.insert(QStringLiteral("date"), QStringLiteral("2025-03-07T10:00:00.000Z"));
    in.insert(QStringLiteral("nextMove"), QStringLiteral("Call a friend"));
    in.insert(QStringLiteral("nextMoveStatus"), QStringLiteral("open"));
    in.insert(QStringLiteral("is_edited"), true);
    in.insert(QStringLiteral("editedAt"), QStringLiteral("2025-03-08T09:00:00Z"));
    in.insert(QStringLiteral("analysis"), QVariantMap{{QStringLiteral("analysis"), QStringLiteral("Deep text")}});
    QVariantList moves;
    for (const char *t : {"one", " ", "two", "three", "four", "five"})
        moves.append(QVariantMap{{QStringLiteral("text"), QString::fromLatin1(t)}});
    in.insert(QStringLiteral("nextMoves"), moves);
    in.insert(QStringLiteral("unknown_key"), 5);

    const QVariantMap out = Analysis::fromJson(in).toJson();
    EXPECT_EQ(out.value(QStringLiteral("next_move")).toString(), QStringLiteral("Call a friend"));
    EXPECT_EQ(out.value(QStringLiteral("next_move_status")).toString(), QStringLiteral("open"));
    EXPECT_TRUE(out.value(QStringLiteral("isEdited")).toBool());
    EXPECT_EQ(out.value(QStringLiteral("edited_at")).toString(), QStringLiteral("2025-03-08T09:00:00.000Z"));
    EXPECT_EQ(out.value(QStringLiteral("analysis")).toString(), QStringLiteral("Deep text"));
    EXPECT_EQ(out.value(QStringLiteral("next_moves")).toList().size(), 4);
    EXPECT_EQ(out.value(QStringLiteral("selected")).toList().size(), 0);
    EXPECT_FALSE(out.value(QStringLiteral("isHidden")).toBool());
    EXPECT_FALSE(out.contains(QStringLiteral("unknown_key")));
    EXPECT_EQ(QStringList(out.keys()).size(), Analysis::keys().size());
    // The written form reads back to itself.
    EXPECT_EQ(Analysis::fromJson(out).toJson(), out);
}

TEST(StoragePrefsRecord, RefusesWrongKinds) {
    EXPECT_THROW(Analysis::fromJson({{QStringLiteral("title"), 5}}), AnalysisFormatError);
    EXPECT_THROW(Analysis::fromJson({{QStringLiteral("tags"), QStringLiteral("x")}}), AnalysisFormatError);
    EXPECT_THROW(Analysis::fromJson({{QStringLiteral("date"), QStringLiteral("soon")}}), AnalysisFormatError);
}

TEST(StoragePrefsRecord, CloudFormOfOrdinaryPendingAndDeviceEntries) {
    QVariantMap entry;
    entry.insert(QStringLiteral("id"), QStringLiteral("E1"));
    entry.insert(QStringLiteral("date"), QStringLiteral("2025-03-07T10:00:00.456+01:00"));
    const QVariantMap cloud = StoragePrefs::processEntry(entry);
    EXPECT_EQ(cloud.value(QStringLiteral("date")).toString(), QStringLiteral("2025-03-07T09:00:00.000Z"));
    EXPECT_TRUE(cloud.contains(QStringLiteral("score")));
    EXPECT_TRUE(cloud.value(QStringLiteral("score")).isNull());
    EXPECT_EQ(cloud.value(QStringLiteral("encrypted")), QVariant(false));

    QVariantMap pending = entry;
    pending.insert(QStringLiteral("title"), StoragePrefs::kPendingTitle);
    EXPECT_EQ(StoragePrefs::processEntry(pending), pending);

    QVariantMap device = entry;
    device.insert(QStringLiteral("source"), QStringLiteral("DEVICE"));
    const QVariantMap deviceCloud = StoragePrefs::processEntry(device);
    EXPECT_EQ(deviceCloud.value(QStringLiteral("date")).toString(), QStringLiteral("2025-03-07T09:00:00.000Z"));
    EXPECT_FALSE(deviceCloud.contains(QStringLiteral("score")));
    EXPECT_FALSE(deviceCloud.contains(QStringLiteral("encrypted")));

    QVariantMap bad = entry;
    bad.insert(QStringLiteral("date"), QStringLiteral("not a date"));
    EXPECT_THROW(StoragePrefs::processEntry(bad), StoragePrefsError);
}

TEST(StoragePrefsRecord, QualityRanksAnalysedOverFailedOverPending) {
    QVariantMap analysed{{QStringLiteral("analysis"), QStringLiteral("text")}};
    QVariantMap failed{{QStringLiteral("analysis"), QStringLiteral("text")}, {QStringLiteral("isError"), true}};
    QVariantMap pending{{QStringLiteral("analysis"), QStringLiteral("text")},
                        {QStringLiteral("title"), StoragePrefs::kPendingTitle}};
    QVariantMap blank{{QStringLiteral("analysis"), QStringLiteral("   ")}};
    EXPECT_EQ(StoragePrefs::entryQuality(analysed), 2);
    EXPECT_EQ(StoragePrefs::entryQuality(failed), 1);
    EXPECT_EQ(StoragePrefs::entryQuality(pending), 0);
    EXPECT_EQ(StoragePrefs::entryQuality(blank), 0);
    EXPECT_EQ(StoragePrefs::entryDate({{QStringLiteral("date"), QStringLiteral("bad")}}).toMSecsSinceEpoch(), 0);
}

TEST(StoragePrefsJsonSafe, ConvertsEachKindOfValue) {
    const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    const platform::DocumentReference ref(QStringLiteral("users/u1/avatars/a1"));
    struct Case {
        QVariant in;
        QVariant out;
    };
    const QList<Case> cases = {
        {QVariant(), QVariant()},
        {QStringLiteral("text"), QStringLiteral("text")},
        {true, true},
        {qint64(42), qint64(42)},
        {2.5, 2.5},
        {stamp, qint64(1700000000123)},
        {QVariant::fromValue(ref), QStringLiteral("users/u1/avatars/a1")},
        {QVariantList{stamp, QStringLiteral("x")}, QVariantList{qint64(1700000000123), QStringLiteral("x")}},
        {QVariantMap{{QStringLiteral("at"), stamp}}, QVariantMap{{QStringLiteral("at"), qint64(1700000000123)}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StoragePrefs::toJsonSafeValue(c.in), c.out) << c.in.typeName();
}

TEST(StoragePrefsJsonSafe, NullsEverythingDeeperThanForty) {
    QVariant nested = QStringLiteral("leaf");
    for (int i = 0; i < 41; ++i)
        nested = QVariantList{nested};
    // 41 lists wrap the leaf: the leaf sits at depth 41.
    QVariant safe = StoragePrefs::toJsonSafeValue(nested);
    for (int i = 0; i < 41; ++i) {
        ASSERT_EQ(safe.typeId(), QMetaType::QVariantList) << i;
        safe = safe.toList().first();
    }
    EXPECT_TRUE(safe.isNull());
    EXPECT_EQ(StoragePrefs::toJsonSafeValue(QStringLiteral("leaf"), 40), QStringLiteral("leaf"));
}

TEST(StoragePrefsLock, RunsOneHolderAtATimeInOrder) {
    SyncLock lock;
    QStringList events;
    auto holder = [&](QString name) -> QCoro::Task<void> {
        co_await lock.acquire();
        SyncLock::Release release(lock);
        events.append(name + QStringLiteral(" in"));
        co_await qm::delay(10);
        events.append(name + QStringLiteral(" out"));
    };
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    auto all = [&]() -> QCoro::Task<void> {
        auto a = holder(QStringLiteral("a"));
        auto b = holder(QStringLiteral("b"));
        auto c = holder(QStringLiteral("c"));
        co_await a;
        co_await b;
        co_await c;
    };
    qm::test::await(all(), &clock);
    EXPECT_EQ(events, (QStringList{"a in", "a out", "b in", "b out", "c in", "c out"}));
    EXPECT_FALSE(lock.isHeld());
}

} // namespace
