// The life map's controller on a scripted backend: days cached per screen, stepping
// and its bound at today, replies for a day or place no longer chosen dropped, the day
// shared with the workspace both ways, renames and corrections that drop the cache.

#include "features/map/controller/map_controller.h"

#include "core/api_client.h"
#include "features/loops/planner/workspace_day.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Waits until the controller's requests under way have ended.
QCoro::Task<void> untilSettled(MapViewController *controller) {
    while (controller->loading() || controller->placeLoading())
        co_await delay(10);
}

const QDateTime kNoon(QDate(2026, 12, 28), QTime(12, 0));

QVariantMap dayReply(const QString &headline) {
    return {{"headline", headline},
            {"tracked", true},
            {"segments", QVariantList{QVariantMap{
                             {"kind", "stay"}, {"place", QVariantMap{{"id", "p1"}, {"lat", 17.4}, {"lng", 78.5}}}}}}};
}

class MapControllerTest : public test::StoreTest {
protected:
    MapControllerTest() : StoreTest(kNoon) {}
    void SetUp() override {
        qunsetenv(ApiClient::kBaseUrlEnvVar); // a test before may have named another backend
        ApiClient::setEmbeddedBaseUrl(server.baseUrl());
        Services::instance().remove<WorkspaceDay>({}, true);
        // Each day answers with its own headline, so a reply shows which day it was.
        server.route("GET", "/api/v1/life-track/map/day").handle([](const test::RecordedRequest &r) {
            return test::Response::json(200, dayReply("day " + r.queryValue("date")));
        });
    }
    void TearDown() override {
        controller.reset();
        Services::instance().remove<WorkspaceDay>({}, true);
        ApiClient::setEmbeddedBaseUrl(QString());
        StoreTest::TearDown();
    }
    MapViewController &open() {
        controller = std::make_unique<MapViewController>();
        settle();
        return *controller;
    }
    // Lets the requests under way finish.
    void settle() { run(untilSettled(controller.get())); }
    QStringList daysAsked() const {
        QStringList out;
        for (const auto &r : server.requestsTo("/api/v1/life-track/map/day"))
            out << r.queryValue("date");
        return out;
    }

    test::FakeHttpServer server;
    std::unique_ptr<MapViewController> controller;
};

TEST(MapControllerKeyTest, DayKeysArePaddedLocalDates) {
    struct Case {
        QDateTime time;
        const char *key;
    };
    for (const Case &c : {Case{QDateTime(QDate(2025, 6, 3), QTime(23, 59)), "2025-06-03"},
                          Case{QDateTime(QDate(987, 1, 9), QTime(0, 0)), "0987-01-09"},
                          Case{QDateTime(QDate(2026, 12, 31), QTime(0, 0)), "2026-12-31"}})
        EXPECT_EQ(MapViewController::fmt(c.time), c.key);
}

TEST_F(MapControllerTest, ItOpensOnTheWorkspaceDayAndCachesWhatLoaded) {
    WorkspaceDay::to().focus(QDate(2026, 12, 25));
    auto &map = open();
    EXPECT_EQ(map.dayKey(), "2026-12-25");
    EXPECT_FALSE(map.isToday());
    EXPECT_EQ(map.day().headline, "day 2026-12-25");
    run(map.stepDayAndWait(1));
    run(map.stepDayAndWait(-1));
    EXPECT_EQ(map.day().headline, "day 2026-12-25");
    EXPECT_EQ(daysAsked(), (QStringList{"2026-12-25", "2026-12-26"})) << "a day seen before comes from the cache";
    EXPECT_EQ(WorkspaceDay::to().day(), QDate(2026, 12, 25));
}

TEST_F(MapControllerTest, StepsStopAtTodayButGoBackWithoutLimit) {
    auto &map = open();
    EXPECT_TRUE(map.isToday());
    EXPECT_FALSE(map.stepDay(1));
    for (int i = 0; i < 3; ++i)
        run(map.stepDayAndWait(-1));
    EXPECT_EQ(map.dayKey(), "2026-12-25");
    EXPECT_EQ(daysAsked().size(), 4);
}

TEST_F(MapControllerTest, AFailedDayIsEmptyWithItsErrorAndAskedAgain) {
    server.route("GET", "/api/v1/life-track/map/day").withQuery("date", "2026-12-27").respond(500, "{}");
    server.route("GET", "/api/v1/life-track/map/day")
        .withQuery("date", "2026-12-26")
        .respond(200, "{\"segments\": {}}");
    auto &map = open();
    for (const char *failing : {"2026-12-27", "2026-12-26"}) {
        run(map.loadDay(QDateTime(QDate::fromString(failing, Qt::ISODate), QTime(8, 0))));
        EXPECT_EQ(map.error(), MapViewController::kLoadFailed) << failing;
        EXPECT_FALSE(map.day().tracked);
        EXPECT_FALSE(map.isCached(failing));
    }
    run(map.loadDay(kNoon.addDays(-1)));
    EXPECT_EQ(daysAsked().count("2026-12-27"), 2);
    run(map.loadDay(kNoon));
    EXPECT_EQ(map.error(), MapViewController::kLoadFailed) << "a cached day leaves the error as it was";
    EXPECT_EQ(map.day().headline, "day 2026-12-28");
}

TEST_F(MapControllerTest, ALateReplyForADayNoLongerChosenIsDropped) {
    auto &map = open();
    server.route("GET", "/api/v1/life-track/map/day")
        .withQuery("date", "2026-12-27")
        .json(200, dayReply("slow 27"))
        .delayed(300);
    auto slow = map.loadDay(kNoon.addDays(-1));
    run(map.loadDay(kNoon.addDays(-2)));
    run(std::move(slow));
    EXPECT_EQ(map.dayKey(), "2026-12-26");
    EXPECT_EQ(map.day().headline, "day 2026-12-26");
    EXPECT_FALSE(map.loading());
    EXPECT_TRUE(map.isCached("2026-12-27")) << "the late day loaded whole and is kept";

    server.route("GET", "/api/v1/life-track/map/place/a")
        .json(200, QVariantMap{{"place", QVariantMap{{"id", "a"}, {"lat", 1}, {"lng", 2}}}})
        .delayed(300);
    server.route("GET", "/api/v1/life-track/map/place/b")
        .json(200, QVariantMap{{"place", QVariantMap{{"id", "b"}, {"lat", 3}, {"lng", 4}}}});
    auto slowPlace = map.openPlace("a");
    run(map.openPlace("b"));
    run(std::move(slowPlace));
    EXPECT_EQ(map.openPlaceId(), "b");
    ASSERT_TRUE(map.placeDetail());
    EXPECT_EQ(map.placeDetail()->place->id, "b");
    EXPECT_FALSE(map.placeLoading());
}

TEST_F(MapControllerTest, TheWorkspaceDayIsSharedBothWaysWithoutASecondLoad) {
    auto &map = open();
    WorkspaceDay::to().focus(QDate(2026, 12, 20));
    settle();
    EXPECT_EQ(map.dayKey(), "2026-12-20");
    EXPECT_EQ(map.day().headline, "day 2026-12-20");
    run(map.stepDayAndWait(-1));
    EXPECT_EQ(WorkspaceDay::to().day(), QDate(2026, 12, 19));
    settle();
    EXPECT_EQ(daysAsked(), (QStringList{"2026-12-28", "2026-12-20", "2026-12-19"}));
    EXPECT_FALSE(WorkspaceDay::to().focus(QDate(2026, 12, 19)));
    settle();
    EXPECT_EQ(daysAsked().size(), 3);
    // A second screen keeps its own cache but follows the same day.
    MapViewController other;
    run(untilSettled(&other));
    EXPECT_EQ(other.dayKey(), "2026-12-19");
    EXPECT_EQ(daysAsked().size(), 4);
}

TEST_F(MapControllerTest, ARenameDropsEveryCachedDayAndReloadsTheDayAndPlace) {
    auto &map = open();
    run(map.stepDayAndWait(-1));
    run(map.stepDayAndWait(1));
    server.route("GET", "/api/v1/life-track/map/place/p1").json(200, QVariantMap{{"needs_name", true}});
    run(map.openPlace("p1"));
    const int placeLoads = server.requestsTo("/api/v1/life-track/map/place/p1").size();
    server.route("POST", "/api/v1/life-track/places/p1/name").respond(201, "{}").respond(200, "{}");
    EXPECT_FALSE(run(map.namePlace("p1", "   ")));
    EXPECT_TRUE(server.requestsTo("/api/v1/life-track/places/p1/name").isEmpty());
    EXPECT_FALSE(run(map.namePlace("p1", "Home"))) << "only 200 is success";
    EXPECT_TRUE(map.isCached("2026-12-27"));
    EXPECT_TRUE(run(map.namePlace("p1", "  Home ")));
    EXPECT_EQ(server.requestsTo("/api/v1/life-track/places/p1/name").last().jsonMap().value("label"), "Home");
    EXPECT_FALSE(map.isCached("2026-12-27"));
    EXPECT_TRUE(map.isCached("2026-12-28"));
    EXPECT_EQ(daysAsked().count("2026-12-28"), 2);
    EXPECT_EQ(server.requestsTo("/api/v1/life-track/map/place/p1").size(), placeLoads + 1);
    EXPECT_TRUE(map.placeDetail()->needsName);
    map.closePlace();
    EXPECT_EQ(map.openPlaceId(), "");
    EXPECT_EQ(map.placeDetail(), std::nullopt);
}

TEST_F(MapControllerTest, ACorrectionSendsTheTripAndReloads) {
    auto &map = open();
    server.route("POST", "/api/v1/life-track/activity/correct").json(200, QVariantMap{});
    MapSegment trip;
    trip.startText = "2026-12-28T09:00:00+05:30";
    trip.distanceM = 1200;
    trip.minutes = 14;
    EXPECT_FALSE(run(map.correctActivity(MapSegment{}, "walking")));
    EXPECT_FALSE(run(map.correctActivity(trip, "  ")));
    EXPECT_TRUE(server.requestsTo("/api/v1/life-track/activity/correct").isEmpty());
    EXPECT_TRUE(run(map.correctActivity(trip, " cycling ")));
    const QVariantMap body = server.requestsTo("/api/v1/life-track/activity/correct")[0].jsonMap();
    EXPECT_EQ(body, (QVariantMap{{"day", "2026-12-28"},
                                 {"start", "2026-12-28T09:00:00+05:30"},
                                 {"activity", "cycling"},
                                 {"distance_m", 1200},
                                 {"minutes", 14}}));
    EXPECT_EQ(daysAsked().count("2026-12-28"), 2);
}

} // namespace
