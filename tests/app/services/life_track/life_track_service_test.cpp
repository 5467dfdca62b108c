// The life track's rules and its upload: the backend's prefs with their clamps, when
// to sample and to upload, the buffer, the batches and what is kept, on a scripted
// backend and the virtual clock. On this desktop nothing starts it.

#include "services/life_track/life_track_service.h"

#include "core/api_client.h"
#include "core/screen_requests.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qm;

namespace {

class LifeTrackTest : public test::StoreTest {
protected:
    void SetUp() override {
        ApiClient::setEmbeddedBaseUrl(server.baseUrl());
        track.setLogger([this](const QString &line) { lines << line; });
    }
    void TearDown() override {
        ApiClient::setEmbeddedBaseUrl(QString());
        StoreTest::TearDown();
    }
    TrackPoint at(qint64 secs, double lat = 52.5, double lng = 13.4) {
        return TrackPoint{clock.now().addSecs(secs), lat, lng, 8};
    }
    ScopedService<LifeTrackService> scoped;
    LifeTrackService &track = LifeTrackService::instance();
    test::FakeHttpServer server;
    QStringList lines;
};

TEST(LifeTrackPrefsTest, TheBackendsPrefsAreReadWithTheirClamps) {
    const auto read = [](const QVariantMap &client, const QVariantMap &top = {{"effective", "balanced"}}) {
        QVariantMap map = top;
        map.insert("client", client);
        return LifeTrackPrefs::fromJson(map);
    };
    struct GapCase {
        QVariant given;
        qint64 gap;
    };
    for (const GapCase &c : {GapCase{10, 30}, GapCase{-1, 180}, GapCase{45.9, 45}, GapCase{0, 30}, GapCase{"60", 180}})
        EXPECT_EQ(read({{"flush_min_gap_s", c.given}}).flushMinGapS, c.gap) << c.given.toString().toStdString();
    struct EveryCase {
        QVariant given;
        qint64 every;
    };
    for (const EveryCase &c : {EveryCase{0, 900}, EveryCase{-5, 900}, EveryCase{0.4, 900}, EveryCase{600.7, 600}})
        EXPECT_EQ(read({{"flush_every_s", c.given}}).flushEveryS, c.every) << c.given.toString().toStdString();
    struct RadiusCase {
        QVariant given;
        int radius;
    };
    for (const RadiusCase &c : {RadiusCase{50, 100}, RadiusCase{0, 150}, RadiusCase{5000, 2000}, RadiusCase{300, 300},
                                RadiusCase{"300", 150}, RadiusCase{QVariant(), 150}})
        EXPECT_EQ(read({{"here_radius_m", c.given}}).hereRadiusM, c.radius) << c.given.toString().toStdString();
    EXPECT_EQ(clampFenceRadius(std::nullopt), 150);
    EXPECT_EQ(clampFenceRadius(1), 100);
    EXPECT_EQ(clampFenceRadius(2001), 2000);

    const LifeTrackPrefs full = read({{"collect", true},
                                      {"sample_interval_s", 60.9},
                                      {"flush_move_m", 100},
                                      {"events", true},
                                      {"home", QVariantMap{{"lat", 52.5}, {"lng", 13.4}, {"radius_m", 40}}}});
    EXPECT_EQ(full.granularity, "balanced");
    EXPECT_TRUE(full.collect);
    EXPECT_EQ(full.sampleIntervalS, 60);
    EXPECT_EQ(full.flushMoveM, 100);
    EXPECT_EQ(full.home, (LifeTrackHome{52.5, 13.4, 100}));
    EXPECT_EQ(full.text(), "LifeTrackPrefs(balanced, collect=true, every=60s, flush=900s, events=true, "
                           "move=100m/180s, here=150m, home=set)");
    EXPECT_EQ(LifeTrackPrefs().text(), "LifeTrackPrefs(off, collect=false, every=nulls, flush=900s, events=false, "
                                       "move=0m/180s, here=150m, home=none)");

    EXPECT_FALSE(read({{"collect", "true"}}).collect) << "only exactly true";
    EXPECT_EQ(read({}, {{"granularity", "precise"}}).granularity, "precise");
    EXPECT_EQ(read({}, {}).granularity, "off");
    const LifeTrackPrefs noClient = LifeTrackPrefs::fromJson({{"effective", "balanced"}, {"client", "x"}});
    EXPECT_EQ(noClient, LifeTrackPrefs()) << "no client map: the defaults, granularity off";

    struct HomeCase {
        QVariant home;
        bool read;
    };
    for (const HomeCase &c :
         {HomeCase{QVariantMap{{"lat", 91}, {"lng", 0}}, false},
          HomeCase{QVariantMap{{"lat", 90}, {"lng", -180}}, true},
          HomeCase{QVariantMap{{"lat", 0}, {"lng", 180.5}}, false},
          HomeCase{QVariantMap{{"lat", "1"}, {"lng", 2}}, false},
          HomeCase{QVariantMap{{"lat", std::nan("")}, {"lng", 2}}, false}, HomeCase{QVariant("home"), false}})
        EXPECT_EQ(LifeTrackHome::fromJson(c.home).has_value(), c.read) << json::encode(c.home).toStdString();
    EXPECT_EQ(LifeTrackHome::fromJson(QVariantMap{{"lat", 1}, {"lng", 2}})->radiusM, 150);
    EXPECT_EQ(qHash(LifeTrackHome{1, 2, 150}), qHash(LifeTrackHome{1, 2, 150}));
    EXPECT_NE(LifeTrackHome({1, 2, 150}), LifeTrackHome({1, 2, 151}));
}

TEST_F(LifeTrackTest, APositionIsTakenOnceAnIntervalHasPassed) {
    const QDateTime now = clock.now();
    struct Case {
        bool enabled;
        std::optional<qint64> interval;
        std::optional<qint64> lastAgoMs;
        bool sample;
    };
    const Case cases[] = {
        {true, 60, std::nullopt, true},
        {true, 60, 60'000, true},
        {true, 60, 59'999, false},
        {false, 60, std::nullopt, false},
        {true, std::nullopt, std::nullopt, false},
        {true, 0, std::nullopt, false},
        {true, -5, 600'000, false},
        {true, 1, 1'000, true},
    };
    for (const Case &c : cases) {
        std::optional<QDateTime> last;
        if (c.lastAgoMs)
            last = now.addMSecs(-*c.lastAgoMs);
        EXPECT_EQ(LifeTrackBuffer::shouldSample({c.enabled, c.interval, last, now}), c.sample)
            << c.enabled << " " << c.interval.value_or(-1) << " " << c.lastAgoMs.value_or(-1);
    }
}

TEST_F(LifeTrackTest, TheBufferUploadsByCountTimeOrDistance) {
    const QDateTime now = clock.now();
    // 150 m north of the last uploaded fix (one degree of latitude is 111,195 m).
    const TrackPoint last = at(-600, 52.5, 13.4);
    const TrackPoint moved = at(0, 52.5 + 150.0 / 111'195.0, 13.4);
    EXPECT_NEAR(LifeTrackBuffer::distanceM(last, moved), 150, 0.5);
    EXPECT_NEAR(LifeTrackBuffer::distanceM(TrackPoint{now, 0, 0}, TrackPoint{now, 0, 1}), 111'195, 1);
    struct Case {
        const char *what;
        qint64 moveM;
        std::optional<qint64> sinceFlushS;
        int count;
        bool flush;
    };
    const Case cases[] = {
        {"nothing buffered", 0, std::nullopt, 0, false}, {"never uploaded", 0, std::nullopt, 1, true},
        {"199 points, 14 min", 0, 14 * 60, 199, false},  {"199 points, 15 min", 0, 15 * 60, 199, true},
        {"200 points at once", 0, 10, 200, true},        {"moved 150 m, 2 min", 100, 120, 5, false},
        {"moved 150 m, 3 min", 100, 180, 5, true},       {"moved 150 m of 200, 3 min", 200, 180, 5, false},
    };
    for (const Case &c : cases) {
        std::optional<QDateTime> lastFlush;
        if (c.sinceFlushS)
            lastFlush = now.addSecs(-*c.sinceFlushS);
        EXPECT_EQ(LifeTrackBuffer::shouldFlush(900, 180, c.moveM, lastFlush, last, moved, now, c.count), c.flush)
            << c.what;
    }
}

TEST_F(LifeTrackTest, FlushesSendBatchesOfFiveHundredAndARefusalKeepsEveryPoint) {
    server.route("POST", LifeTrackService::kPointsPath).json(503, QVariantMap{}).json(200, QVariantMap{});
    for (int i = 0; i < 1200; ++i)
        track.buffer().add(at(i, 52.5, 13.4 + i * 1e-5));
    const QList<TrackPoint> before = track.buffer().points();

    run(track.flush());
    EXPECT_EQ(track.buffer().points(), before) << "a 503 keeps the buffer";
    EXPECT_TRUE(lines.contains(QString::fromUtf8("[life-track] flush refused HTTP 503 — keeping the buffer")))
        << lines.join('\n').toStdString();
    EXPECT_EQ(track.lastFlushAt(), std::nullopt);

    for (int i = 0; i < 3; ++i)
        run(track.flush());
    const QList<test::RecordedRequest> sent = server.requestsTo(LifeTrackService::kPointsPath);
    ASSERT_EQ(sent.size(), 4);
    QList<int> sizes;
    for (const test::RecordedRequest &request : sent.mid(1))
        sizes << int(request.jsonMap().value("points").toList().size());
    EXPECT_EQ(sizes, (QList<int>{500, 500, 200}));
    const QVariantMap body = sent.last().jsonMap();
    EXPECT_EQ(body.value("platform"), "linux");
    EXPECT_EQ(body.value("device_id"), track.deviceId());
    EXPECT_FALSE(body.contains("physical")) << "no physical-device answer here";
    EXPECT_EQ(sent.at(1).jsonMap().value("points").toList().first().toMap(), before.first().toJson()) << "oldest first";
    EXPECT_EQ(track.buffer().size(), 0);
    EXPECT_TRUE(lines.contains("[life-track] flushed 200, 0 left"));
    EXPECT_EQ(track.lastFlushedFix(), before.last());

    auto &prefs = platform::Platform::instance().preferences();
    EXPECT_EQ(prefs.getString(LifeTrackService::kBufferKey), QString("[]"));
    EXPECT_EQ(prefs.getString(LifeTrackService::kLastFlushedFixKey),
              QString::fromUtf8(json::encode(before.last().toJson())));
    EXPECT_TRUE(prefs.getString(LifeTrackService::kLastFlushKey).has_value());
    run(track.flush());
    EXPECT_EQ(server.requestsTo(LifeTrackService::kPointsPath).size(), 4) << "nothing to send";
}

TEST_F(LifeTrackTest, TheBufferKeepsItsNewestFiveThousandAndReadsBackItsText) {
    LifeTrackBuffer buffer;
    for (int i = 0; i < LifeTrackBuffer::kMax + 3; ++i)
        buffer.add(at(i));
    EXPECT_EQ(buffer.size(), LifeTrackBuffer::kMax);
    EXPECT_EQ(buffer.points().first(), at(3));
    buffer.commit(LifeTrackBuffer::kMax - 2);
    buffer.add(TrackPoint{at(-50).t, 1.25, 2.5, 3, true});
    const LifeTrackBuffer back = LifeTrackBuffer::decode(buffer.encode());
    EXPECT_EQ(back.points(), buffer.points());
    EXPECT_EQ(back.newest(), at(LifeTrackBuffer::kMax + 2)) << "the latest time, not the last added";
    EXPECT_EQ(LifeTrackBuffer::decode("not json").size(), 0);
    EXPECT_EQ(LifeTrackBuffer::decode(R"([{"t":"x","lat":1,"lng":2},{"t":"2026-01-01T00:00:00.000Z","lat":1,"lng":2}])")
                  .size(),
              1);
}

TEST_F(LifeTrackTest, APrefsFailureStopsCollectingAndRetriesEveryTwoMinutes) {
    server.route("GET", LifeTrackService::kPrefsPath)
        .json(500, QVariantMap{})
        .json(200, QVariantMap{{"effective", "balanced"}, {"client", QVariantMap{{"collect", true}}}});
    EXPECT_EQ(run(track.refreshPrefs()), LifeTrackPrefs());
    EXPECT_TRUE(track.prefsFailed());
    EXPECT_TRUE(lines.contains(QString::fromUtf8("[life-track] prefs refused HTTP 500 — off for now, will retry")));

    run(track.onTick());
    EXPECT_EQ(server.requestsTo(LifeTrackService::kPrefsPath).size(), 2) << "the first tick retries";
    EXPECT_FALSE(track.prefsFailed());
    EXPECT_TRUE(track.prefs().collect);
    EXPECT_TRUE(lines.last().startsWith(QString::fromUtf8("[life-track] prefs recovered — LifeTrackPrefs(balanced")))
        << lines.last().toStdString();

    server.route("GET", LifeTrackService::kPrefsPath).respond(200, "not json");
    run(track.refreshPrefs());
    EXPECT_TRUE(track.prefsFailed());
    EXPECT_FALSE(track.prefs().collect) << "off again";
    EXPECT_TRUE(lines.last().startsWith("[life-track] prefs unavailable, staying off: ")) << lines.last().toStdString();
    run(track.onTick());
    EXPECT_EQ(server.requestsTo(LifeTrackService::kPrefsPath).size(), 4);
    clock.advance(119'000);
    run(track.onTick());
    EXPECT_EQ(server.requestsTo(LifeTrackService::kPrefsPath).size(), 4) << "not within 120 s";
    clock.advance(1'000);
    run(track.onTick());
    EXPECT_EQ(server.requestsTo(LifeTrackService::kPrefsPath).size(), 5);
}

TEST_F(LifeTrackTest, SamplesAreTakenInTheForegroundAtTheBackendsInterval) {
    server.route("GET", LifeTrackService::kPrefsPath)
        .json(200, QVariantMap{{"effective", "balanced"},
                               {"client", QVariantMap{{"collect", true}, {"sample_interval_s", 60}}}});
    server.route("POST", LifeTrackService::kPointsPath).json(200, QVariantMap{});
    bool fails = false;
    int asked = 0;
    track.setPositionSource({[] { return true; },
                             [&]() -> QCoro::Task<std::optional<TrackPoint>> {
                                 ++asked;
                                 if (fails)
                                     throw std::runtime_error("no satellites");
                                 co_return TrackPoint{Clock::instance().now(), 52.5, 13.4, 12};
                             }});
    run(track.refreshPrefs());
    track.setLifecycleState("paused");
    run(track.onTick());
    EXPECT_EQ(asked, 0) << "only in the foreground";

    track.setLifecycleState("resumed");
    run(track.onTick());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(server.requestsTo(LifeTrackService::kPointsPath).size(), 1) << "the first upload goes at once";
    clock.advance(30'000);
    run(track.onTick());
    EXPECT_EQ(asked, 1) << "within the interval";
    clock.advance(30'000);
    fails = true;
    run(track.onTick());
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(lines.contains("[life-track] no fix: no satellites"));
    EXPECT_EQ(track.lastSampleAt(), clock.now().addSecs(-60)) << "a failed fix does not move the time";
    fails = false;
    run(track.onTick());
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(track.buffer().size(), 1) << "kept until the next upload is due";
    EXPECT_EQ(platform::Platform::instance().preferences().getString(LifeTrackService::kBufferKey),
              QString::fromUtf8(track.buffer().encode()));
}

TEST_F(LifeTrackTest, ASampleCountsFromWhenItsFixArrived) {
    server.route("GET", LifeTrackService::kPrefsPath)
        .json(200, QVariantMap{{"effective", "balanced"},
                               {"client", QVariantMap{{"collect", true}, {"sample_interval_s", 60}}}});
    int asked = 0;
    // The position takes 20 s to come.
    track.setPositionSource({[] { return true; },
                             [&]() -> QCoro::Task<std::optional<TrackPoint>> {
                                 ++asked;
                                 co_await delay(20'000);
                                 co_return TrackPoint{Clock::instance().now(), 52.5, 13.4, 12};
                             }});
    run(track.refreshPrefs());
    track.setLifecycleState("resumed");
    const QDateTime began = clock.now();
    run(track.sampleNow());
    ASSERT_EQ(track.buffer().size(), 1);
    EXPECT_EQ(track.lastSampleAt(), began.addSecs(20));
    // A whole interval after the fix, not after the asking.
    clock.advance(50'000);
    run(track.sampleNow());
    EXPECT_EQ(asked, 1);
    clock.advance(10'000);
    run(track.sampleNow());
    EXPECT_EQ(asked, 2);
}

TEST_F(LifeTrackTest, OnThisDesktopNothingStartsItSoALifecycleChangeAsksNothing) {
    server.route("*", LifeTrackService::kPrefsPath).json(200, QVariantMap{});
    server.route("*", LifeTrackService::kPointsPath).json(200, QVariantMap{});
    track.buffer().add(at(0));
    run(track.start());
    EXPECT_FALSE(track.isStarted());
    screens::reportLifecycle("resumed");
    screens::reportLifecycle("paused");
    test::settle();
    EXPECT_EQ(server.requestsTo(LifeTrackService::kPrefsPath).size(), 0);
    EXPECT_EQ(server.requestsTo(LifeTrackService::kPointsPath).size(), 0);
    EXPECT_EQ(LocationHealth::check(), LocationIssue::None);
}

TEST_F(LifeTrackTest, ALocationProblemIsToldOnceUntilItIsGone) {
    auto &prefs = platform::Platform::instance().preferences();
    QStringList toasts;
    LocationHealth::toaster() = [&](const QString &label, const QString &text, const std::function<void()> &) {
        toasts << label + ": " + text;
    };
    run(LocationHealth::maybePromptOnce(LocationIssue::NotPrecise, false));
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_FALSE(prefs.containsKey(LocationHealth::kPromptKey)) << "a later resume tries again";
    run(LocationHealth::maybePromptOnce(LocationIssue::NotPrecise, true));
    run(LocationHealth::maybePromptOnce(LocationIssue::NotAlways, true));
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.first(), "Open Settings: Precise location is off. Your companion supports you best with \"Use "
                              "precise location\" kept on.");
    EXPECT_EQ(prefs.getString(LocationHealth::kPromptKey), QString("notPrecise"));
    run(LocationHealth::maybePromptOnce(LocationIssue::None, true));
    EXPECT_FALSE(prefs.containsKey(LocationHealth::kPromptKey));
    run(LocationHealth::maybePromptOnce(LocationIssue::ServiceOff, true));
    EXPECT_EQ(toasts.last(),
              "Open Settings: Location is off on this phone. Your companion supports you best with it on.");
    EXPECT_EQ(LocationHealth::promptText(LocationIssue::NotAllowed),
              "Quillmere can't use your location. Your companion supports you best with it on.");
    EXPECT_EQ(
        LocationHealth::promptText(LocationIssue::NotAlways),
        "Your companion supports you best with location set to \"Allow all the time\", with precise location on.");
    LocationHealth::toaster() = nullptr;
}

} // namespace
