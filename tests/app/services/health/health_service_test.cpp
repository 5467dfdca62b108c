// The health profile: its rounding and stored forms, the baseline and snapshot worked
// out from a store of samples, the 6-hour cache and the mirror to users/{uid}/health,
// on the embedded stores and the virtual clock. This desktop has no store.

#include "services/health/health_service.h"

#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "support/scoped_time_zone.h"
#include "support/store_test.h"

#include <QSet>

#include <gtest/gtest.h>

#include <cmath>

using namespace qm;

namespace {

// Samples per type; a read gives those that lie within the window.
class FakeHealthStore : public HealthStore {
public:
    QHash<int, QList<HealthSample>> byType;
    QSet<int> failing;
    int reads = 0;
    QCoro::Task<QList<HealthSample>> samples(HealthDataType type, QDateTime from, QDateTime to) override {
        ++reads;
        if (failing.contains(int(type)))
            throw std::runtime_error("cannot read");
        QList<HealthSample> out;
        for (const HealthSample &sample : byType.value(int(type)))
            if (sample.start >= from && sample.end <= to)
                out.append(sample);
        co_return out;
    }
    QCoro::Task<bool> requestAccess(QList<HealthDataType>) override { co_return granted; }
    bool granted = true;
    void add(HealthDataType type, const QDateTime &start, qint64 minutes, std::optional<double> value = 1,
             std::optional<QString> workout = std::nullopt) {
        byType[int(type)].append(HealthSample{start, start.addSecs(minutes * 60), value, workout});
    }
};

class HealthTest : public test::StoreTest {
protected:
    // 10 March 2026, 09:00 in Berlin.
    HealthTest() : StoreTest(QDateTime(QDate(2026, 3, 10), QTime(8, 0), Qt::UTC)) {}
    void TearDown() override {
        HealthService::resetForTests();
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    void SetUp() override { run(platform::Platform::instance().settings().open()); }
    QDateTime now() const { return clock.now().toLocalTime(); }
    QDateTime hoursAgo(double h) const { return now().addSecs(qint64(-h * 3600)); }
    platform::SettingsBox &settings() { return platform::Platform::instance().settings(); }
    QVariantMap doc(const QString &path) {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path))).data;
    }
    test::ScopedTimeZone zone{"Europe/Berlin"};
    std::shared_ptr<FakeHealthStore> store = std::make_shared<FakeHealthStore>();
};

TEST(HealthProfileTest, ValuesAreRoundedWhenWrittenAndMissingOnesLeftOut) {
    HealthBaseline baseline;
    baseline.restingHr = 61.5;
    baseline.respRate = 14.25;
    baseline.sleepQuality = 0.876;
    baseline.hrvSdnn = std::numeric_limits<double>::infinity();
    baseline.weeklyMindfulMin = -2.5;
    const HealthEntries entries = baseline.entries();
    QStringList keys;
    for (const auto &entry : entries)
        keys << entry.first;
    EXPECT_EQ(keys, (QStringList{"windowDays", "restingHr", "respRate", "sleepQuality", "weeklyMindfulMin"}));
    const QVariantMap map = baseline.toMap();
    EXPECT_EQ(map.value("restingHr"), 62.0);
    EXPECT_EQ(map.value("respRate"), 14.3);
    EXPECT_EQ(map.value("sleepQuality"), 0.88);
    EXPECT_EQ(map.value("weeklyMindfulMin"), -3.0) << "halves away from zero";
    EXPECT_EQ(map.value("windowDays"), 14);

    HealthSnapshot snapshot;
    snapshot.spo2 = std::nan("");
    snapshot.lastWorkoutType = "running";
    snapshot.idleHoursNow = 3;
    snapshot.lastWorkoutAt = QDateTime(QDate(2026, 3, 9), QTime(7, 0), Qt::UTC);
    EXPECT_EQ(snapshot.toMap(),
              (QVariantMap{
                  {"lastWorkoutType", "running"}, {"lastWorkoutAt", "2026-03-09T07:00:00.000Z"}, {"idleHoursNow", 3}}));

    EXPECT_EQ(health::signatureText(61.0), "61.0");
    EXPECT_EQ(health::signatureText(0.88), "0.88");
    EXPECT_EQ(health::signatureText(14), "14");
    HealthProfile profile{baseline, snapshot, "av1", QDateTime(QDate(2026, 3, 10), QTime(8, 0), Qt::UTC)};
    EXPECT_EQ(profile.syncSignature(), "av1|{windowDays: 14, restingHr: 62.0, respRate: 14.3, sleepQuality: 0.88, "
                                       "weeklyMindfulMin: -3.0}|{lastWorkoutType: running, idleHoursNow: 3}");
    HealthProfile movedWorkout = profile;
    movedWorkout.recent.lastWorkoutAt = snapshot.lastWorkoutAt->addSecs(600);
    EXPECT_EQ(movedWorkout.syncSignature(), profile.syncSignature()) << "the workout's time alone is no change";

    EXPECT_FALSE((HealthProfile{HealthBaseline(), HealthSnapshot(), {}, {}}.hasAnyData())) << "only the window";
    EXPECT_TRUE(profile.hasAnyData());
}

TEST(HealthProfileTest, TheStoredProfileReadsBackAndAWrongTypeFailsTheRead) {
    HealthBaseline baseline;
    baseline.restingHr = 58;
    HealthSnapshot snapshot;
    snapshot.steps = 4200;
    snapshot.lastWorkoutAt = QDateTime(QDate(2026, 3, 9), QTime(7, 0), Qt::UTC);
    const HealthProfile profile{baseline, snapshot, "av1", QDateTime(QDate(2026, 3, 10), QTime(8, 0), Qt::UTC)};
    const QVariantMap stored = profile.toFirestore();
    EXPECT_EQ(stored.value("updatedAt"), "2026-03-10T08:00:00.000Z");
    const auto back = HealthProfile::fromMap(stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->baseline, baseline);
    EXPECT_EQ(back->recent, snapshot);
    EXPECT_EQ(back->avatarId, "av1");
    EXPECT_EQ(back->updatedAt, profile.updatedAt);

    const auto bare = HealthProfile::fromMap({{"updatedAt", "yesterday"}});
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->baseline.windowDays, 14);
    EXPECT_EQ(bare->updatedAt, QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime));
    for (const QVariantMap &wrong : {QVariantMap{{"baseline", QVariantMap{{"restingHr", "60"}}}},
                                     QVariantMap{{"recent", QVariantMap{{"lastWorkoutType", 3}}}},
                                     QVariantMap{{"recent", "x"}}, QVariantMap{{"avatarId", 5}}})
        EXPECT_FALSE(HealthProfile::fromMap(wrong)) << json::encode(wrong).toStdString();
}

TEST_F(HealthTest, TheBaselineAveragesFourteenDays) {
    for (int day = 1; day <= 14; ++day) {
        const QDateTime night = now().addDays(-day);
        store->add(HealthDataType::SleepAsleep, night, 7 * 60);
        store->add(HealthDataType::SleepInBed, night, 8 * 60);
    }
    store->add(HealthDataType::RestingHeartRate, hoursAgo(30), 1, 60);
    store->add(HealthDataType::RestingHeartRate, hoursAgo(10), 1, 63);
    store->add(HealthDataType::RestingHeartRate, now().addDays(-15), 1, 100);  // outside the window
    store->add(HealthDataType::RespiratoryRate, hoursAgo(5), 1, std::nullopt); // no number
    for (int i = 0; i < 4; ++i)
        store->add(HealthDataType::Mindfulness, hoursAgo(20 + i * 24), 10);
    const HealthBaseline b = run(HealthService::computeBaseline(*store, now()));
    EXPECT_EQ(b.windowDays, 14);
    EXPECT_EQ(b.restingHr, 61.5);
    EXPECT_EQ(b.respRate, std::nullopt);
    EXPECT_EQ(b.sleepHours, 7.0);
    EXPECT_EQ(b.sleepQuality, 0.875);
    EXPECT_EQ(b.weeklyMindfulMin, 20.0);
    EXPECT_EQ(b.hrvSdnn, std::nullopt);
    EXPECT_EQ(b.toMap().value("sleepQuality"), 0.88);
}

TEST_F(HealthTest, TheSnapshotTakesTheLatestReadingsTodaysSumsAndTheNewestWorkout) {
    // 7 h 30 min asleep of 8 h in bed last night.
    store->add(HealthDataType::SleepAsleep, hoursAgo(10), 450);
    store->add(HealthDataType::SleepInBed, hoursAgo(10.25), 480);
    store->add(HealthDataType::RestingHeartRate, hoursAgo(40), 1, 55);
    store->add(HealthDataType::RestingHeartRate, hoursAgo(3), 1, 58);
    store->add(HealthDataType::RestingHeartRate, hoursAgo(60), 1, 99); // older than 48 h
    store->add(HealthDataType::Steps, hoursAgo(12), 10, 5000);         // yesterday
    store->add(HealthDataType::Steps, hoursAgo(2), 10, 1200);
    store->add(HealthDataType::Steps, hoursAgo(1), 10, 800);
    for (const double bpm : {52.0, 90.0, 71.0})
        store->add(HealthDataType::HeartRate, hoursAgo(4), 1, bpm);
    store->add(HealthDataType::BloodOxygen, hoursAgo(6), 1, 0.976);
    store->add(HealthDataType::Workout, hoursAgo(30), 30, std::nullopt, QString("RUNNING"));
    store->byType[int(HealthDataType::Workout)].append(
        HealthSample{hoursAgo(5), hoursAgo(5).addSecs(45 * 60 + 59), std::nullopt, QString("HIGH_INTENSITY_INTERVAL")});
    store->failing.insert(int(HealthDataType::ActiveEnergy));

    const HealthSnapshot s = run(HealthService::computeRecent(*store, now()));
    EXPECT_EQ(s.lastSleepHours, 7.5);
    EXPECT_EQ(s.lastSleepQuality, 0.9375);
    EXPECT_EQ(s.toMap().value("lastSleepQuality"), 0.94);
    EXPECT_EQ(s.restingHr, 58);
    EXPECT_EQ(s.steps, 2000) << "since local midnight only";
    EXPECT_EQ(s.activeKcal, std::nullopt) << "a type that cannot be read leaves only its own value out";
    EXPECT_EQ(s.hrMin, 52);
    EXPECT_EQ(s.hrMax, 90);
    EXPECT_EQ(s.hrAvg, 71);
    EXPECT_EQ(s.spo2, 0.976);
    EXPECT_EQ(s.toMap().value("spo2"), 0.98);
    EXPECT_EQ(s.lastWorkoutType, "high intensity interval");
    EXPECT_EQ(s.lastWorkoutMin, 45) << "whole minutes";
    EXPECT_EQ(s.lastWorkoutAt, hoursAgo(5));
    EXPECT_EQ(s.mindfulMinToday, std::nullopt);
    EXPECT_EQ(s.idleHoursNow, std::nullopt);
}

TEST_F(HealthTest, OnThisDesktopThereIsNoStoreSoNothingIsReadOrMarked) {
    EXPECT_FALSE(HealthService::isAvailable());
    EXPECT_EQ(run(HealthService::refresh(true)), std::nullopt);
    EXPECT_EQ(run(HealthService::requestAuthorization()), HealthPermission::Unavailable);
    EXPECT_FALSE(settings().containsKey(HealthService::kConnectedKey));
    EXPECT_FALSE(settings().containsKey(HealthService::kProfileKey));
    EXPECT_FALSE(run(HealthBackground::start()));
}

TEST_F(HealthTest, AccessIsMarkedAskedWhateverTheAnswer) {
    HealthService::setStore(store);
    store->granted = false;
    EXPECT_EQ(run(HealthService::requestAuthorization()), HealthPermission::Denied);
    EXPECT_EQ(settings().get(HealthService::kConnectedKey), QVariant(true));
    store->granted = true;
    EXPECT_EQ(run(HealthService::requestAuthorization()), HealthPermission::Granted);
}

TEST_F(HealthTest, AProfileIsKeptForSixHoursAndOneWithoutDataIsNotStored) {
    HealthService::setStore(store);
    EXPECT_EQ(run(HealthService::refresh()), std::nullopt) << "no samples at all";
    EXPECT_FALSE(settings().containsKey(HealthService::kProfileKey));

    store->add(HealthDataType::Steps, hoursAgo(1), 10, 1500);
    const auto first = run(HealthService::refresh());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->recent.steps, 1500);
    EXPECT_EQ(settings().get(HealthService::kProfileKey).toMap(), first->toFirestore());
    store->add(HealthDataType::Steps, hoursAgo(0.5), 10, 500);
    const int reads = store->reads;
    clock.advance(5 * 3600'000 + 59 * 60'000);
    EXPECT_EQ(run(HealthService::refresh())->recent.steps, 1500) << "5 h 59 min: the cached profile";
    EXPECT_EQ(store->reads, reads);
    clock.advance(60'000);
    EXPECT_EQ(run(HealthService::refresh())->recent.steps, 2000) << "6 h: computed again";
    EXPECT_GT(store->reads, reads);

    // A fresh process reads the kept profile; a corrupt one reads as none.
    const QVariantMap kept = settings().get(HealthService::kProfileKey).toMap();
    HealthService::resetForTests();
    EXPECT_EQ(HealthService::cached()->recent.steps, 2000);
    HealthService::resetForTests();
    settings().put(HealthService::kProfileKey, QVariantMap{{"recent", QVariantMap{{"steps", "many"}}}});
    EXPECT_EQ(HealthService::cached(), std::nullopt);
    EXPECT_EQ(kept.value("recent").toMap().value("steps"), 2000.0);
}

TEST_F(HealthTest, TheCloudGetsTheProfileWhenItChangesAndOneDocumentPerDay) {
    const QString uid = signIn("health@example.com");
    HealthService::setStore(store);
    HealthService::setCombinedUserIdSource([uid] { return uid + "_av7"; });
    store->add(HealthDataType::Steps, hoursAgo(1), 10, 1500);
    const QString base = "users/" + uid + "/health/";
    const auto first = run(HealthService::refresh(true));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->avatarId, "av7");
    run(HealthRepository::sync(*first)); // the refresh's own sync runs without being waited for
    EXPECT_EQ(doc(base + "profile").value("recent").toMap().value("steps"), 1500.0);
    EXPECT_EQ(doc(base + "profile").value("avatarId"), "av7");
    const QVariantMap day = doc(base + "2026-03-10");
    EXPECT_EQ(day.value("date"), "2026-03-10");
    EXPECT_EQ(day.value("recent").toMap().value("steps"), 1500.0);

    // The same values again: nothing is written (the documents are changed behind its back to see it).
    run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(base + "profile"),
                                                       {{"marker", 1}}));
    clock.advance(60'000);
    const auto same = run(HealthService::refresh(true));
    run(HealthRepository::sync(*same));
    EXPECT_EQ(doc(base + "profile"), (QVariantMap{{"marker", 1}}));

    store->add(HealthDataType::Steps, hoursAgo(0.1), 1, 100);
    const auto more = run(HealthService::refresh(true));
    run(HealthRepository::sync(*more));
    EXPECT_EQ(doc(base + "profile").value("recent").toMap().value("steps"), 1600.0);
    EXPECT_EQ(doc(base + "2026-03-10").value("recent").toMap().value("steps"), 1600.0);

    clock.advance(24 * 3600'000);
    store->add(HealthDataType::Steps, hoursAgo(1), 10, 300);
    const auto nextDay = run(HealthService::refresh(true));
    run(HealthRepository::sync(*nextDay));
    EXPECT_EQ(doc(base + "2026-03-11").value("recent").toMap().value("steps"), 300.0);
    EXPECT_EQ(doc(base + "2026-03-10").value("recent").toMap().value("steps"), 1600.0);
}

TEST(HealthProfileTest, TheAvatarIsTheRestOfTheCombinedId) {
    struct Case {
        const char *combined, *uid, *avatar;
    };
    for (const Case &c : {Case{"u1_av2", "u1", "av2"}, Case{"u1", "u1", ""}, Case{"u12_av", "u1", ""},
                          Case{"u1_a_b", "u1", "a_b"}, Case{"_av", "", ""}})
        EXPECT_EQ(HealthService::avatarIdOf(c.combined, c.uid), c.avatar) << c.combined;
}

} // namespace
