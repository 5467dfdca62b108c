// Entries from the person's other devices: the live listener with its watermark,
// the on-demand read, and the per-account local copy.
#include "common/storage_prefs/storage_prefs.h"

#include "foundation/values.h"
#include "journal_test_support.h"

using namespace qm;
using namespace qm::test;

namespace {

class DeviceEntriesTest : public JournalStoreTest {
protected:
    QVariantMap deviceEntry(const QString &id, const QVariant &date) {
        QVariantMap m{{QStringLiteral("id"), id},
                      {QStringLiteral("source"), QStringLiteral("DEVICE")},
                      {QStringLiteral("avatar_id"), QStringLiteral("av1")}};
        if (date.isValid())
            m.insert(QStringLiteral("date"), date);
        return m;
    }
    void putDay(const QString &uid, const QString &day, const QVariantList &entries, const QDateTime &updated) {
        put(QStringLiteral("users/%1/device_entries/%2").arg(uid, day),
            {{QStringLiteral("entries"), entries}, {QStringLiteral("last_updated"), updated}});
    }
    QStringList cachedIds() {
        QStringList out;
        for (const QVariant &v : run(StoragePrefs::readDeviceEntriesCacheOnly()))
            out.append(v.toMap().value(QStringLiteral("id")).toString());
        return out;
    }
    QDateTime at(const char *iso) { return *StoragePrefs::parseIsoDate(QString::fromLatin1(iso)); }
    platform::QuerySnapshot snapshotOf(const QList<QPair<QVariantList, QDateTime>> &days, bool fromCache = false) {
        platform::QuerySnapshot s;
        s.metadata.fromCache = fromCache;
        int i = 0;
        for (const auto &[entries, updated] : days) {
            platform::DocumentSnapshot d;
            d.id = QStringLiteral("day%1").arg(i++);
            d.exists = true;
            d.data = {{QStringLiteral("entries"), entries}, {QStringLiteral("last_updated"), updated}};
            s.documents.append(d);
            platform::DocumentChange c;
            c.document = d;
            s.docChanges.append(c);
        }
        return s;
    }
};

TEST_F(DeviceEntriesTest, ListenerMergesNewestFirstAndMovesTheWatermark) {
    auth->signIn(QStringLiteral("u1"));
    run(StoragePrefs::initializeSync());
    EXPECT_EQ(StoragePrefs::deviceListenerAccount(), QStringLiteral("u1"));
    putDay(QStringLiteral("u1"), QStringLiteral("2026-03-06"),
           {deviceEntry("d1", QStringLiteral("2026-03-06T08:00:00Z")),
            deviceEntry("d2", QStringLiteral("2026-03-06T09:00:00Z"))},
           at("2026-03-07T12:10:00Z"));
    ASSERT_TRUE(waitUntil([&] {
        clock.runDue();
        return cachedIds().size() == 2;
    }));
    EXPECT_EQ(cachedIds(), (QStringList{"d2", "d1"}));
    ASSERT_TRUE(waitUntil([&] {
        clock.runDue();
        return prefs().getString(StoragePrefs::deviceSyncKey(QStringLiteral("u1"))).has_value();
    }));
    EXPECT_EQ(*prefs().getString(StoragePrefs::deviceSyncKey(QStringLiteral("u1"))),
              QStringLiteral("2026-03-07T12:05:00.000Z"));
}

TEST_F(DeviceEntriesTest, WatermarkOnlyMovesForwardAndLagsFiveMinutes) {
    auth->signIn(QStringLiteral("u1"));
    const QString uid = QStringLiteral("u1");
    const QString key = StoragePrefs::deviceSyncKey(uid);
    run(StoragePrefs::handleDeviceSnapshot(snapshotOf({{{}, at("2026-03-07T12:10:00Z")}}), uid));
    EXPECT_EQ(*prefs().getString(key), QStringLiteral("2026-03-07T12:05:00.000Z"));
    run(StoragePrefs::handleDeviceSnapshot(snapshotOf({{{}, at("2026-03-07T12:09:00Z")}}), uid));
    EXPECT_EQ(*prefs().getString(key), QStringLiteral("2026-03-07T12:05:00.000Z"));
    run(StoragePrefs::handleDeviceSnapshot(snapshotOf({{{}, at("2026-03-07T12:11:00Z")}}), uid));
    EXPECT_EQ(*prefs().getString(key), QStringLiteral("2026-03-07T12:06:00.000Z"));
    // A snapshot from the local cache changes nothing.
    run(StoragePrefs::handleDeviceSnapshot(
        snapshotOf({{{deviceEntry("c1", QStringLiteral("2026-03-07T10:00:00Z"))}, at("2026-03-07T13:00:00Z")}}, true),
        uid));
    EXPECT_EQ(*prefs().getString(key), QStringLiteral("2026-03-07T12:06:00.000Z"));
    EXPECT_TRUE(cachedIds().isEmpty());
}

TEST_F(DeviceEntriesTest, OneUnreadableEntryDoesNotHoldBackItsBatch) {
    auth->signIn(QStringLiteral("u1"));
    const QVariantList batch{deviceEntry("ok1", QStringLiteral("2026-03-06T08:00:00Z")),
                             deviceEntry("bad", QStringLiteral("last tuesday")),
                             deviceEntry("num", qint64(12)),
                             QStringLiteral("not a map"),
                             QVariantMap{{QStringLiteral("date"), QStringLiteral("2026-03-06T08:00:00Z")}},
                             deviceEntry("nodate", QVariant()),
                             deviceEntry("ok1", QStringLiteral("2026-03-06T11:00:00Z"))};
    run(StoragePrefs::handleDeviceSnapshot(snapshotOf({{batch, at("2026-03-07T12:10:00Z")}}), QStringLiteral("u1")));
    // The entry without a date counts as now and sorts first; the later copy of ok1
    // never replaces the first.
    EXPECT_EQ(cachedIds(), (QStringList{"nodate", "ok1"}));
    EXPECT_EQ(*prefs().getString(StoragePrefs::deviceSyncKey(QStringLiteral("u1"))),
              QStringLiteral("2026-03-07T12:05:00.000Z"));
}

TEST_F(DeviceEntriesTest, ListenerFollowsTheAccountAndNeverCrossesCopies) {
    auth->signIn(QStringLiteral("u1"));
    run(StoragePrefs::initializeSync());
    putDay(QStringLiteral("u1"), QStringLiteral("2026-03-06"),
           {deviceEntry("one", QStringLiteral("2026-03-06T08:00:00Z"))}, at("2026-03-07T11:00:00Z"));
    ASSERT_TRUE(waitUntil([&] {
        clock.runDue();
        return cachedIds() == QStringList{"one"};
    }));

    auth->signOutNow();
    EXPECT_TRUE(StoragePrefs::deviceListenerAccount().isEmpty());
    EXPECT_TRUE(cachedIds().isEmpty());

    auth->signIn(QStringLiteral("u2"));
    EXPECT_EQ(StoragePrefs::deviceListenerAccount(), QStringLiteral("u2"));
    putDay(QStringLiteral("u2"), QStringLiteral("2026-03-06"),
           {deviceEntry("two", QStringLiteral("2026-03-06T09:00:00Z"))}, at("2026-03-07T11:30:00Z"));
    // A late change of the first account reaches nobody's copy.
    putDay(QStringLiteral("u1"), QStringLiteral("2026-03-07"),
           {deviceEntry("late", QStringLiteral("2026-03-07T09:00:00Z"))}, at("2026-03-07T11:40:00Z"));
    ASSERT_TRUE(waitUntil([&] {
        clock.runDue();
        return cachedIds() == QStringList{"two"};
    }));
    waitUntil(
        [&] {
            clock.runDue();
            return false;
        },
        100);
    EXPECT_EQ(cachedIds(), QStringList{"two"});
    run(StoragePrefs::unlockLocalCopy(QStringLiteral("u1")));
    const auto u1Copy = StoragePrefs::readJsonListKey(StoragePrefs::deviceEntriesKey(QStringLiteral("u1")));
    ASSERT_TRUE(u1Copy.has_value());
    QStringList u1Ids;
    for (const QVariant &v : *u1Copy)
        u1Ids << v.toMap().value(QStringLiteral("id")).toString();
    EXPECT_FALSE(u1Ids.contains(QStringLiteral("late")));
    EXPECT_FALSE(u1Ids.contains(QStringLiteral("two")));
}

TEST_F(DeviceEntriesTest, InitializeWithoutAccountStartsNothing) {
    run(StoragePrefs::initializeSync());
    EXPECT_TRUE(StoragePrefs::deviceListenerAccount().isEmpty());
    EXPECT_TRUE(run(StoragePrefs::readDeviceEntries()).isEmpty());
}

TEST_F(DeviceEntriesTest, InitializeFailsOnAnUnreadableWatermark) {
    auth->signIn(QStringLiteral("u1"));
    prefs().setString(StoragePrefs::deviceSyncKey(QStringLiteral("u1")), QStringLiteral("garbage"));
    try {
        run(StoragePrefs::initializeSync());
        FAIL();
    } catch (const StoragePrefsError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Failed to initialize device entries sync"));
    }
}

TEST_F(DeviceEntriesTest, OnDemandReadCoversTheLastNinetyDays) {
    auth->signIn(QStringLiteral("u1"));
    // The clock stands at 2026-03-07; 90 days back is 2025-12-07.
    putDay(QStringLiteral("u1"), QStringLiteral("2025-12-06"),
           {deviceEntry("tooOld", QStringLiteral("2025-12-06T08:00:00Z"))}, at("2025-12-06T09:00:00Z"));
    putDay(QStringLiteral("u1"), QStringLiteral("2025-12-07"),
           {deviceEntry("edge", QStringLiteral("2025-12-07T08:00:00Z"))}, at("2025-12-07T09:00:00Z"));
    putDay(QStringLiteral("u1"), QStringLiteral("2026-03-07"),
           {deviceEntry("today", QStringLiteral("2026-03-07T08:00:00Z")), deviceEntry("bad", QStringLiteral("?"))},
           at("2026-03-07T09:00:00Z"));
    const QVariantList all = run(StoragePrefs::readDeviceEntries());
    QStringList got;
    for (const QVariant &v : all)
        got.append(v.toMap().value(QStringLiteral("id")).toString());
    EXPECT_EQ(got, (QStringList{"today", "edge"}));
    EXPECT_EQ(*prefs().getString(StoragePrefs::deviceSyncKey(QStringLiteral("u1"))),
              QStringLiteral("2026-03-07T12:00:00.000Z"));
    // Nothing new: nothing written, the whole copy returned.
    clock.advance(60000);
    EXPECT_EQ(run(StoragePrefs::readDeviceEntries()).size(), 2);
    EXPECT_EQ(*prefs().getString(StoragePrefs::deviceSyncKey(QStringLiteral("u1"))),
              QStringLiteral("2026-03-07T12:00:00.000Z"));
}

} // namespace
