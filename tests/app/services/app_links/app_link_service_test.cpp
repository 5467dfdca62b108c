#include "services/app_links/app_link_handler.h"
#include "services/app_links/app_link_service.h"

#include "core/api_client.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/method_channel.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/app_links/main_tab_shell.h"
#include "services/reels/private_series_media.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using qm::AppLinkHandler;
using qm::AppLinkService;
using qm::NavigationRequest;

namespace {

class FakeNavigator : public qm::LinkNavigator {
public:
    bool isReady() const override { return ready; }
    bool navigate(const NavigationRequest &request) override {
        requests.append(request);
        return accepts;
    }
    bool showAssistantDrawer() override {
        ++drawers;
        return true;
    }
    bool openExternal(const QUrl &link) override {
        external.append(link.toString());
        return true;
    }
    bool openInAppBrowser(const QUrl &link) override {
        inApp.append(link.toString());
        return true;
    }
    bool ready = true;
    bool accepts = true;
    QList<NavigationRequest> requests;
    QStringList external;
    QStringList inApp;
    int drawers = 0;
};

class AppLinkServiceTest : public qm::test::StoreTest {
protected:
    AppLinkServiceTest() { awaitOptions = qm::test::AwaitOptions{10000, 3600 * 1000, 0}; }

    void SetUp() override {
        qunsetenv(qm::EnvConfig::kWebsiteUrlEnvVar);
        AppLinkService::resetForTests();
        AppLinkHandler::resetForTests();
        AppLinkService::instance().setNavigator(&navigator);
        QObject::connect(&AppLinkService::instance(), &AppLinkService::linkRouted,
                         [this](const QUrl &link, const QString &table) {
                             routed.append(table + QLatin1Char(' ') + link.toString());
                         });
        qm::log::setPrintSink([this](const QString &line) { lines.append(line); });
    }
    void TearDown() override {
        qm::log::setPrintSink(nullptr);
        qm::MainTabShell::instance().setOnScreen(nullptr, nullptr);
        AppLinkService::resetForTests();
        AppLinkHandler::resetForTests();
        StoreTest::TearDown();
    }
    // Lets spawned routing (and the store reads it makes) run to its end.
    void settle() {
        for (int i = 0; i < 3; ++i)
            qm::test::await(qm::delay(5), &clock, qm::test::AwaitOptions{10000, 3600 * 1000, 30});
    }
    void startHandler(const QStringList &arguments = {}) {
        AppLinkService::instance().setLaunchArguments(arguments);
        run(AppLinkHandler::initialize());
        settle();
    }

    FakeNavigator navigator;
    QStringList routed;
    QStringList lines;
};

TEST_F(AppLinkServiceTest, TheLaunchLinkIsRoutedOnceByTheServiceTable) {
    startHandler({QStringLiteral("--verbose"), QStringLiteral("https://quillmere.app/character/c1")});
    ASSERT_EQ(routed, QStringList{QStringLiteral("service https://quillmere.app/character/c1")});
    ASSERT_EQ(navigator.requests.size(), 1);
    EXPECT_EQ(navigator.requests[0].target, QStringLiteral("/character/c1"));
    EXPECT_EQ(navigator.requests[0].mode, NavigationRequest::Mode::Push);
    EXPECT_TRUE(lines.contains(QStringLiteral("App link handler initialized")));

    // The same link again on the incoming side within 5 s is the same delivery.
    clock.advance(4'000);
    AppLinkService::instance().receive(QUrl(QStringLiteral("https://quillmere.app/character/c1")));
    settle();
    EXPECT_EQ(routed.size(), 1);
    EXPECT_EQ(navigator.requests.size(), 1);
}

TEST_F(AppLinkServiceTest, ALinkReachingTheRunningProgramIsRoutedExactlyOnce) {
    startHandler();
    // Both tables know "video": only the handler's acts.
    AppLinkService::instance().receive(QUrl(QStringLiteral("https://quillmere.app/video/v9")));
    settle();
    EXPECT_EQ(routed, QStringList{QStringLiteral("handler https://quillmere.app/video/v9")});
    ASSERT_EQ(navigator.requests.size(), 1);
    EXPECT_EQ(navigator.requests[0].target, QStringLiteral("ReelsFeedScreen"));
    EXPECT_EQ(navigator.requests[0].arguments, (QVariantMap{{QStringLiteral("loopId"), QStringLiteral("v9")}}));
    EXPECT_EQ(navigator.requests[0].transition, NavigationRequest::Transition::Fade);
    EXPECT_EQ(lines.filter(QStringLiteral("Navigating to loop: v9")).size(), 1);

    // Delivered again within 5 s: dropped. After 5 s: routed again, once.
    clock.advance(4'900);
    AppLinkService::instance().receive(QUrl(QStringLiteral("https://quillmere.app/video/v9")));
    settle();
    EXPECT_EQ(navigator.requests.size(), 1);
    clock.advance(200);
    AppLinkService::instance().receive(QUrl(QStringLiteral("https://quillmere.app/video/v9")));
    settle();
    EXPECT_EQ(navigator.requests.size(), 2);
    EXPECT_EQ(routed.size(), 2);
}

TEST_F(AppLinkServiceTest, LinksOnlyTheServiceTableKnowsStillGoThroughIt) {
    startHandler();
    AppLinkService::instance().receive(QUrl(QStringLiteral("https://quillmere.app/ref/abc")));
    AppLinkService::instance().receive(QUrl(QStringLiteral("https://quillmere.app/feed/compose")));
    settle();
    EXPECT_EQ(routed, (QStringList{QStringLiteral("service https://quillmere.app/ref/abc"),
                                   QStringLiteral("service https://quillmere.app/feed/compose")}));
    EXPECT_EQ(navigator.external, QStringList{QStringLiteral("https://quillmere.app/ref/abc")});
    EXPECT_EQ(navigator.inApp, QStringList{QStringLiteral("https://quillmere.app/feed/compose")});
    EXPECT_TRUE(navigator.requests.isEmpty());
}

TEST_F(AppLinkServiceTest, OpeningFromTheAppForgetsTheRepeatGuard) {
    startHandler();
    const QUrl link(QStringLiteral("https://quillmere.app/profile/u1"));
    AppLinkService::instance().receive(link);
    AppLinkService::instance().openFromApp(link);
    settle();
    EXPECT_EQ(navigator.requests.size(), 2);
    EXPECT_EQ(navigator.requests[1].target, QStringLiteral("ProfileScreen"));
}

TEST_F(AppLinkServiceTest, TheOwnSchemesJournalHostOpensTheJournalHomeOnlyWhileRunning) {
    // As the launch link it routes nowhere (the service table ignores the host).
    startHandler({QStringLiteral("quillmere://journal")});
    EXPECT_TRUE(navigator.requests.isEmpty());

    clock.advance(6'000);
    AppLinkService::instance().receive(QUrl(QStringLiteral("quillmere://journal")));
    settle();
    ASSERT_EQ(navigator.requests.size(), 1);
    EXPECT_EQ(navigator.requests[0].target, QStringLiteral("JournalView"));
    EXPECT_EQ(navigator.requests[0].mode, NavigationRequest::Mode::ReplaceAll);
    EXPECT_EQ(navigator.requests[0].transition, NavigationRequest::Transition::Fade190);

    // With the tab shell on screen, the journal tab is focused instead.
    QStringList focused;
    qm::MainTabShell::instance().setOnScreen(
        [&](const QString &tab) {
            focused.append(tab);
            return true;
        },
        [] { return QStringLiteral("dashboard"); });
    AppLinkService::instance().openFromApp(QUrl(QStringLiteral("quillmere://journal")));
    settle();
    EXPECT_EQ(focused, QStringList{QStringLiteral("journal")});
    EXPECT_EQ(navigator.requests.size(), 1);
}

TEST_F(AppLinkServiceTest, ACharacterLinkDeliversTheCardToTheDashboard) {
    auto &store = qm::platform::Platform::instance().documents();
    run(store.set(qm::platform::DocumentStore::doc(QStringLiteral("characters/c7")),
                  QVariantMap{{QStringLiteral("name"), QStringLiteral("Mara")}}));
    startHandler();

    AppLinkService::instance().receive(QUrl(QStringLiteral("quillmere://character/c7")));
    settle();
    ASSERT_EQ(navigator.requests.size(), 1);
    EXPECT_EQ(navigator.requests[0].target, QStringLiteral("/dashboard"));
    EXPECT_EQ(navigator.requests[0].mode, NavigationRequest::Mode::ReplaceAll);
    EXPECT_EQ(navigator.requests[0].arguments.value(QStringLiteral("openCharacterDrawer")), QVariant(true));
    EXPECT_EQ(navigator.requests[0].arguments.value(QStringLiteral("character")).toMap().value(QStringLiteral("name")),
              QVariant(QStringLiteral("Mara")));

    // With the tab shell on screen the card goes through the dashboard's intent.
    qm::MainTabShell::instance().setOnScreen([](const QString &) { return true; }, nullptr);
    const int before = qm::MainTabShell::dashboardIntent().value();
    AppLinkService::instance().receive(QUrl(QStringLiteral("quillmere://character/missing")));
    AppLinkService::instance().receive(QUrl(QStringLiteral("https://quillmere.app/character/c7")));
    settle();
    EXPECT_EQ(navigator.requests.size(), 1);
    EXPECT_EQ(qm::MainTabShell::dashboardIntent().value(), before + 1);
    EXPECT_EQ(qm::MainTabShell::dashboardIntent()
                  .payload()
                  ->value(QStringLiteral("character"))
                  .toMap()
                  .value(QStringLiteral("id")),
              QVariant(QStringLiteral("c7")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Character not found: missing")));
}

TEST_F(AppLinkServiceTest, AJournalPostWithoutAVideoOpensTheDetailView) {
    auto &store = qm::platform::Platform::instance().documents();
    run(store.set(qm::platform::DocumentStore::doc(QStringLiteral("quill_feed_posts/j1")),
                  QVariantMap{{QStringLiteral("contentType"), QStringLiteral("video")},
                              {QStringLiteral("status"), QStringLiteral("Published")}}));
    run(store.set(qm::platform::DocumentStore::doc(QStringLiteral("journals/j2")),
                  QVariantMap{{QStringLiteral("videoUrl"), QStringLiteral("https://cdn.example/v.mp4")}}));
    startHandler();
    AppLinkService::instance().receive(QUrl(QStringLiteral("https://quillmere.app/p/j1")));
    AppLinkService::instance().receive(QUrl(QStringLiteral("https://quillmere.app/feed/j2")));
    AppLinkService::instance().receive(QUrl(QStringLiteral("https://quillmere.app/p/nope")));
    settle();
    ASSERT_EQ(navigator.requests.size(), 2);
    QStringList targets{navigator.requests[0].target, navigator.requests[1].target};
    targets.sort();
    EXPECT_EQ(targets,
              (QStringList{QStringLiteral("FeedVideoPlayerScreen"), QStringLiteral("JournalEntryDetailView")}));
    EXPECT_TRUE(lines.contains(QStringLiteral("Journal entry not found: nope")));
}

TEST_F(AppLinkServiceTest, AVideoOfAPrivateSeriesOpensItsSeriesPageInstead) {
    QStringList pages;
    qm::forgetLastSeriesPage();
    qm::setSeriesPageOpener([&pages](const QUrl &page) {
        pages << page.toString();
        return true;
    });
    auto &store = qm::platform::Platform::instance().documents();
    run(store.set(
        qm::platform::DocumentStore::doc(QStringLiteral("videos/pv")),
        QVariantMap{{QStringLiteral("mediaPrivate"), true}, {QStringLiteral("collectionId"), QStringLiteral("c4")}}));
    run(store.set(qm::platform::DocumentStore::doc(QStringLiteral("videos/ok")),
                  QVariantMap{{QStringLiteral("videoUrl"), QStringLiteral("https://cdn.example/ok.mp4")}}));
    startHandler();
    AppLinkService::instance().receive(QUrl(QStringLiteral("https://quillmere.app/video/pv")));
    settle();
    ASSERT_EQ(pages.size(), 1);
    EXPECT_TRUE(pages[0].endsWith(QStringLiteral("/series/c4?e=pv")));
    EXPECT_TRUE(navigator.requests.isEmpty()) << "the private video is not played here";
    AppLinkService::instance().receive(QUrl(QStringLiteral("https://quillmere.app/video/ok")));
    settle();
    EXPECT_EQ(pages.size(), 1);
    EXPECT_EQ(navigator.requests.size(), 1) << "an ordinary video opens the feed";
    qm::setSeriesPageOpener({});
    qm::forgetLastSeriesPage();
}

TEST_F(AppLinkServiceTest, TheActionStillRunsWhenNoPageIsMountedWithinFourSeconds) {
    navigator.ready = false;
    startHandler();
    AppLinkService::instance().receive(QUrl(QStringLiteral("quillmere://profile/u2")));
    clock.advance(3'900);
    EXPECT_TRUE(navigator.requests.isEmpty());
    clock.advance(200);
    settle();
    ASSERT_EQ(navigator.requests.size(), 1);
    EXPECT_EQ(navigator.requests[0].target, QStringLiteral("ProfileScreen"));
}

TEST_F(AppLinkServiceTest, ForwardedLinksAreTakenOnlyWhenTheyAreOurs) {
    startHandler();
    qm::Messenger messenger;
    AppLinkService::instance().listenForForwardedLinks(messenger);
    const QString channel = QString::fromUtf8(AppLinkService::kChannelName);

    const auto foreign =
        messenger.invoke(channel, {QStringLiteral("openLink"), QStringLiteral("https://evil.example/video/1")});
    EXPECT_EQ(foreign.errorCode(), QStringLiteral("bad_args"));
    const auto notText = messenger.invoke(channel, {QStringLiteral("openLink"), 42});
    EXPECT_EQ(notText.errorCode(), QStringLiteral("bad_args"));
    const auto ok = messenger.invoke(channel, {QStringLiteral("openLink"), QStringLiteral("quillmere://profile/u3")});
    EXPECT_TRUE(ok.isSuccess());
    settle();
    ASSERT_EQ(navigator.requests.size(), 1);
    EXPECT_EQ(navigator.requests[0].arguments.value(QStringLiteral("id")), QVariant(QStringLiteral("u3")));
}

TEST(WidgetDeepLinks, StartCompletesAtOnceOnTheDesktop) {
    qm::test::await(qm::WidgetDeepLinkChannel::start());
    EXPECT_TRUE(qm::WidgetDeepLinkChannel::isStarted());
}

} // namespace
