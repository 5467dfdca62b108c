#include "features/auth/auth_controller.h"
#include "features/main/controller/home_controller.h"
#include "features/onboarding/onboarding_controller.h"
#include "features/quizandknowledgecard/preferences_controller.h"
#include "features/recordings/recordings_binding.h"
#include "foundation/services.h"
#include "models/chat_message.h"
#include "repositories/reels_repository.h"
#include "routes/app_bindings.h"
#include "routes/app_navigator.h"
#include "routes/app_routes.h"
#include "routes/detail_chat_bot_controller.h"

#include "support/store_test.h"

#include <gtest/gtest.h>

namespace {

// The bindings register the screens' controllers in the process-wide registry: a case
// takes them out again, so that the cases after it do not find them (a screen that makes
// its own home controller when none is registered would find this one).
class BindingsLeftBehindTest : public ::testing::Test {
protected:
    void TearDown() override {
        auto &services = qm::Services::instance();
        services.remove<qm::DetailChatBotController>();
        services.remove<qm::PreferencesController>();
        services.remove<qm::HomeController>();
        services.remove<qm::OnboardingController>();
        services.remove<qm::AuthController>();
    }
};

class AppRoutesTest : public BindingsLeftBehindTest {};
class AppBindingsTest : public BindingsLeftBehindTest {};

} // namespace

TEST_F(AppRoutesTest, TheTableHoldsThirteenRoutesInOrder) {
    QStringList names;
    QStringList screens;
    for (const qm::AppRoute &r : qm::AppRoutes::getPages()) {
        names << r.name;
        screens << r.screen;
    }
    EXPECT_EQ(names, (QStringList{"/splash", "/home", "/chat", "/video-studio", "/video-studio-editor", "/music-studio",
                                  "/music-library", "/dashboard", "/meditation", "/recordings", "/map",
                                  "/character/:id", "/scenario/:id"}));
    EXPECT_EQ(screens,
              (QStringList{"SplashView", "HomeView", "SchatScreen", "CreateVideoFromJournalScreen", "VideoStudioScreen",
                           "MusicStudioScreen", "MusicLibraryView", "DashboardScreen", "MeditationScreen",
                           "RecordingsScreen", "MapScreen", "StoryScreen", "StoryScreen"}));
}

TEST_F(AppRoutesTest, PathsMatchTheirRoutes) {
    struct Case {
        const char *path;
        const char *route; // nullptr: no route
        QVariantMap arguments;
    };
    const Case cases[] = {
        {"/character/Ann%20Lee", "/character/:id", {{"kind", "character"}, {"fresh", false}, {"id", "Ann Lee"}}},
        {"/scenario/caf%C3%A9", "/scenario/:id", {{"kind", "scenario"}, {"fresh", false}, {"id", "café"}}},
        {"/character", "/character/:id", {{"kind", "character"}, {"fresh", false}, {"id", ""}}},
        {"/music-studio", "/music-studio", {{"popup", false}}},
        {"/home?tab=2", "/home", {}},
        {"/recordings", "/recordings", {}},
        {"/nowhere", nullptr, {}},
        {"/home/extra", nullptr, {}},
    };
    for (const Case &c : cases) {
        const auto match = qm::AppRoutes::match(QString::fromUtf8(c.path));
        if (!c.route) {
            EXPECT_FALSE(match.has_value()) << c.path;
            continue;
        }
        ASSERT_TRUE(match.has_value()) << c.path;
        EXPECT_EQ(match->route.name, QString::fromUtf8(c.route));
        EXPECT_EQ(match->arguments, c.arguments) << c.path;
    }
    EXPECT_EQ(qm::AppRoutes::match("/recordings")->route.binding, "RecordingsBinding");
}

TEST_F(AppRoutesTest, TheNavigatorOpensRoutesAndRouteOwnedServicesGoWithTheirPage) {
    auto &nav = qm::AppNavigator::instance();
    nav.setRoot("/splash", "SplashView");
    EXPECT_FALSE(nav.toNamed("/nowhere"));
    EXPECT_EQ(nav.depth(), 1);
    ASSERT_TRUE(nav.toNamed("/recordings"));
    EXPECT_TRUE(qm::Services::instance().isRegistered<qm::RecordingsController>());
    ASSERT_TRUE(nav.back());
    EXPECT_FALSE(qm::Services::instance().isRegistered<qm::RecordingsController>());
    ASSERT_TRUE(nav.toNamed("/character/Zo%C3%AB"));
    EXPECT_EQ(nav.currentArguments().value("id").toString(), "Zoë");
    nav.offAllToScreen("WelcomeLoginScreen", true);
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.currentPage().value("screen").toString(), "WelcomeLoginScreen");
    EXPECT_TRUE(qm::Services::instance().isRegistered<qm::AuthController>());
    EXPECT_FALSE(nav.back());
}

TEST_F(AppBindingsTest, RunningTwiceKeepsTheLiveControllers) {
    auto &services = qm::Services::instance();
    qm::AppBindings::dependencies();
    EXPECT_TRUE(services.isRegistered<qm::HomeController>());
    auto home = services.get<qm::HomeController>();
    auto reels = services.get<qm::ReelsRepository>();
    qm::AppBindings::dependencies();
    EXPECT_EQ(services.get<qm::HomeController>(), home);
    EXPECT_EQ(services.get<qm::ReelsRepository>(), reels);
    // Removed with its route, the home controller comes back on the next run.
    EXPECT_TRUE(services.remove<qm::HomeController>());
    EXPECT_FALSE(services.remove<qm::ReelsRepository>()); // kept for the process
    qm::AppBindings::dependencies();
    EXPECT_NE(services.get<qm::HomeController>(), home);
}

TEST_F(AppBindingsTest, TheChatControllerReadsTheRouteArguments) {
    qm::test::PlatformTeardown teardown;
    auto &nav = qm::AppNavigator::instance();
    const QVariantList chat = {QVariantMap{{"content", "Hi"}, {"role", "user"}},
                               QVariantMap{{"content", "Hello!"}, {"role", "assistant"}}};
    nav.setRoot("ChatPage", "ChatPage", {{"chat", chat}});
    qm::AppBindings::dependencies();
    auto controller = qm::Services::instance().get<qm::DetailChatBotController>();
    ASSERT_EQ(controller->messages().size(), 2);
    EXPECT_EQ(controller->messages().at(1).content, "Hello!");
    EXPECT_EQ(controller->messages().at(1).role, "assistant");
    EXPECT_FALSE(controller->messages().at(0).time.isEmpty());
    ASSERT_EQ(controller->conversation().rowCount(), 2);
    EXPECT_EQ(controller->conversation().get(0), (QVariantMap{{"content", "Hi"}, {"role", "user"}}));

    qm::DetailChatBotController empty{QVariantMap{}};
    EXPECT_EQ(empty.arguments().value("chat"), QVariant(QVariantList{}));
    EXPECT_EQ(empty.conversation().rowCount(), 0);

    const QVariantMap bad{{"chat", QVariantList{QVariantMap{{"content", "x"}, {"role", 3}}}}};
    EXPECT_THROW(qm::DetailChatBotController{bad}, qm::RecordFormatError);
    EXPECT_THROW(qm::DetailChatBotController{QVariant(QStringLiteral("not a map"))}, std::invalid_argument);
}
