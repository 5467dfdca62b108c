// The life map and meditations against the backend on this computer: an untracked
// day, a place it does not keep, and a meditation that fails at once with its reason.

#include "core/api_client.h"
#include "features/loops/planner/workspace_day.h"
#include "features/map/controller/map_controller.h"
#include "foundation/services.h"
#include "platform/backend/server/embedded_backend.h"
#include "services/meditation/meditation_service.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

// Waits until the controller's requests under way have ended.
QCoro::Task<void> untilMapSettled(MapViewController *controller) {
    while (controller->loading() || controller->placeLoading())
        co_await delay(10);
}

class LifeEmbeddedTest : public test::StoreTest {
protected:
    LifeEmbeddedTest() { awaitOptions = test::AwaitOptions{10000, 24LL * 3600 * 1000, 300}; }
    void SetUp() override {
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        Services::instance().remove<WorkspaceDay>({}, true);
        backend = std::make_unique<platform::EmbeddedBackend>();
        ApiClient::setEmbeddedBaseUrl(backend->baseUrl());
        uid = signIn(QStringLiteral("ada@example.com"));
    }
    void TearDown() override {
        signOutIfSignedIn();
        ApiClient::setEmbeddedBaseUrl(QString());
        backend.reset();
        Services::instance().remove<WorkspaceDay>({}, true);
        StoreTest::TearDown();
    }
    std::unique_ptr<platform::EmbeddedBackend> backend;
    QString uid;
};

TEST_F(LifeEmbeddedTest, TheMapShowsAnUntrackedDayAndNoPlace) {
    MapViewController map;
    run(untilMapSettled(&map));
    EXPECT_EQ(map.error(), "");
    EXPECT_FALSE(map.day().tracked);
    EXPECT_TRUE(map.day().segments.isEmpty());
    EXPECT_EQ(map.day().distanceM, 0);
    EXPECT_TRUE(map.isCached(map.dayKey()));
    run(map.openPlace("p1"));
    EXPECT_EQ(map.openPlaceId(), "p1");
    EXPECT_EQ(map.placeDetail(), std::nullopt);
    EXPECT_FALSE(run(map.namePlace("p1", "Home")));
    MapSegment trip;
    trip.startText = "2026-12-28T09:00:00";
    EXPECT_FALSE(run(map.correctActivity(trip, "walking")));
}

// Meditations are made on this computer: with no model set up one fails at once and says
// where to set one; a meditation that is not there is told as such.
TEST_F(LifeEmbeddedTest, AMeditationWithNoModelFailsAtOnceNamingWhereToSetOne) {
    MeditationService service;
    run(service.init());
    EXPECT_EQ(service.availableVoices().size(), 5);
    ASSERT_TRUE(service.ttsStatus().has_value());
    EXPECT_TRUE(service.ttsStatus()->ready);
    const qint64 before = clock.elapsedMs();
    EXPECT_EQ(run(service.generateMeditationStream(uid, {{"entries", QVariantList{}}}, 4, std::nullopt)), std::nullopt);
    EXPECT_LT(clock.elapsedMs() - before, 1000);
    EXPECT_EQ(service.statusMessage(), QString::fromUtf8("Error: Generation failed: No model is set up on this "
                                                         "computer to write a meditation: set one in Settings "
                                                         "\u203a Model server, then try again."));
    EXPECT_TRUE(run(service.fetchHistory(uid)).isEmpty());
    EXPECT_FALSE(service.isLoadingHistory());
    EXPECT_EQ(run(service.replayMeditation("m1", uid)), std::nullopt);
    EXPECT_EQ(service.statusMessage(), "Error: Replay failed: There is no such meditation.");
    EXPECT_FALSE(service.isGenerating());
    EXPECT_EQ(run(service.getSessionDetails(uid, "m1")), std::nullopt);
}

} // namespace
