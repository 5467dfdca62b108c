#include "features/main/controller/global_data.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/journal_feed_controller.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "foundation/services.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "repositories/reels_repository.h"
#include "services/meditation/meditation_service.h"
#include "services/session/app_state_service.h"
#include "services/session/session_cleanup_service.h"
#include "support/await.h"
#include "support/scoped_home.h"
#include "support/virtual_clock.h"

#include "support/store_test.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using qm::AppStateService;
using qm::platform::Platform;

qm::platform::PreferencesStore &prefs() { return Platform::instance().preferences(); }

// Records the order in which tracked objects are destroyed.
QStringList g_destroyed;
template <class T>
std::shared_ptr<T> tracked(const QString &name) {
    auto object = std::make_shared<T>();
    QObject::connect(object.get(), &QObject::destroyed, [name] { g_destroyed << name; });
    return object;
}

// Each case reads and writes the preferences of a home of its own, on stores made anew
// for it, from the start state: what another case stored ("app_initialized", the last
// screen) is not there.
class FreshStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        Platform::instance().reset();
        AppStateService::resetForTests();
        g_destroyed.clear();
    }
    qm::test::ScopedHome caseHome;
};

class AppStateServiceTest : public FreshStateTest {};
// The person-bound services an earlier case left in the process-wide registry go first:
// a registration does not replace a permanent entry.
class SessionCleanupTest : public FreshStateTest {
protected:
    void SetUp() override {
        auto &services = qm::Services::instance();
        services.remove<qm::JournalFeedController>({}, true);
        services.remove<qm::SearchAgentController>({}, true);
        services.remove<qm::MusicLibraryController>({}, true);
        services.remove<qm::MeditationService>({}, true);
        services.remove<qm::ReelsRepository>({}, true);
        services.remove<qm::HomeController>({}, true);
        FreshStateTest::SetUp();
    }
};

} // namespace

TEST_F(AppStateServiceTest, AFirstRunIsCold) {
    qm::test::PlatformTeardown teardown;
    AppStateService::initialize();
    EXPECT_TRUE(AppStateService::isColdStart);
    EXPECT_EQ(prefs().getBool("session_active"), std::optional<bool>(false));
    EXPECT_EQ(AppStateService::lastScreen, "journal");
    EXPECT_EQ(AppStateService::journalTab, 0);
    EXPECT_FALSE(AppStateService::backgroundedAt.has_value());
}

TEST_F(AppStateServiceTest, WarmOnlyWithinFiveMinutesOfAnActiveSession) {
    qm::test::PlatformTeardown teardown;
    qm::test::VirtualClock clock(QDateTime::fromString("2026-03-01T09:00:00Z", Qt::ISODate));
    qm::ScopedClock use(&clock);
    struct Case {
        qint64 agoMs;
        bool active;
        bool warm;
    };
    const Case cases[] = {{299'999, true, true}, {300'000, true, false}, {60'000, false, false}, {0, true, true}};
    for (const Case &c : cases) {
        AppStateService::resetForTests();
        prefs().setInt("app_backgrounded_at", clock.nowMs() - c.agoMs);
        prefs().setBool("session_active", c.active);
        AppStateService::initialize();
        EXPECT_EQ(AppStateService::isColdStart, !c.warm) << c.agoMs << " " << c.active;
        EXPECT_EQ(AppStateService::backgroundedAt, std::optional<qint64>(clock.nowMs() - c.agoMs));
        EXPECT_EQ(prefs().getBool("session_active"), std::optional<bool>(c.warm ? c.active : false));
    }
}

TEST_F(AppStateServiceTest, TheLastScreenIsReadOnlyAfterTheFirstRunStep) {
    qm::test::PlatformTeardown teardown;
    prefs().setString("last_active_screen", "music");
    prefs().setInt("journal_inner_tab", 2);
    AppStateService::initialize();
    EXPECT_EQ(AppStateService::lastScreen, "journal");
    EXPECT_EQ(AppStateService::journalTab, 0);
    EXPECT_EQ(AppStateService::getLastScreen(), "music");
    prefs().setBool("app_initialized", true);
    AppStateService::initialize();
    EXPECT_EQ(AppStateService::lastScreen, "music");
    EXPECT_EQ(AppStateService::journalTab, 2);
}

TEST_F(AppStateServiceTest, SavingTheSameScreenTwiceWritesOnce) {
    qm::test::PlatformTeardown teardown;
    int writes = 0;
    QObject::connect(&prefs(), &qm::platform::PreferencesStore::changed, [&writes](const QString &key) {
        if (key == "last_active_screen")
            ++writes;
    });
    AppStateService::saveLastScreen("videos");
    prefs().remove("last_active_screen"); // a second identical save must not write it back
    writes = 0;
    AppStateService::saveLastScreen("videos");
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(prefs().containsKey("last_active_screen"));
    AppStateService::saveLastScreen("music");
    EXPECT_EQ(prefs().getString("last_active_screen"), std::optional<QString>("music"));
    AppStateService::saveJournalTab(3);
    EXPECT_EQ(AppStateService::journalTab, 3);
    EXPECT_EQ(prefs().getInt("journal_inner_tab"), std::optional<qint64>(3));
}

TEST_F(SessionCleanupTest, DeletesPersonBoundServicesInOrderAndResetsTheStartState) {
    qm::test::PlatformTeardown teardown;
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    auto &services = qm::Services::instance();
    // Registered in another order than they are deleted; permanent ones go too.
    services.put(tracked<qm::HomeController>("HomeController"));
    services.put(tracked<qm::ReelsRepository>("ReelsRepository"));
    services.put(tracked<qm::MeditationService>("MeditationService"));
    services.put(tracked<qm::SearchAgentController>("SearchAgentController"));
    services.put(tracked<qm::JournalFeedController>("JournalFeedController"));
    AppStateService::skipSplash = true;
    AppStateService::lastScreen = "music";
    AppStateService::journalTab = 2;
    AppStateService::isColdStart = false;
    prefs().setBool("onboardingComplete", true);
    qm::GlobalData::composerText = "half a thought";

    auto reset = qm::SessionCleanupService::resetAllUserState();
    qm::test::await(std::move(reset), &clock);
    EXPECT_EQ(g_destroyed, (QStringList{"JournalFeedController", "SearchAgentController", "MeditationService",
                                        "ReelsRepository", "HomeController"}));
    EXPECT_FALSE(services.isRegistered<qm::MusicLibraryController>());
    EXPECT_FALSE(AppStateService::skipSplash);
    EXPECT_EQ(AppStateService::lastScreen, "journal");
    EXPECT_EQ(AppStateService::journalTab, 0);
    EXPECT_FALSE(AppStateService::isColdStart); // left as it was
    EXPECT_FALSE(prefs().containsKey("onboardingComplete"));
    EXPECT_TRUE(qm::GlobalData::composerText.isEmpty());
}

TEST_F(SessionCleanupTest, TheReelsRepositoryWritesItsPlaceAtOnceBeforeItIsDeleted) {
    qm::test::PlatformTeardown teardown;
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    auto &services = qm::Services::instance();
    auto reels = std::make_shared<qm::ReelsRepository>();
    std::weak_ptr<qm::ReelsRepository> held = reels;
    services.put(std::move(reels));
    held.lock()->saveState(7, 12'000); // its timed write is still waiting
    prefs().remove(qm::ReelsRepository::kLastIndexKey);

    auto reset = qm::SessionCleanupService::resetAllUserState();
    qm::test::await(std::move(reset), &clock);
    EXPECT_FALSE(services.isRegistered<qm::ReelsRepository>());
    EXPECT_TRUE(held.expired());
    EXPECT_EQ(prefs().getInt(qm::ReelsRepository::kLastIndexKey), std::optional<qint64>(7));
}

TEST_F(SessionCleanupTest, WithNothingRegisteredItStillWaitsTheSettlePause) {
    qm::test::PlatformTeardown teardown;
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    bool done = false;
    auto run = [&done]() -> QCoro::Task<void> {
        co_await qm::SessionCleanupService::resetAllUserState();
        done = true;
    };
    auto task = run();
    clock.advance(149);
    EXPECT_FALSE(done);
    clock.advance(1);
    EXPECT_TRUE(done);
}
