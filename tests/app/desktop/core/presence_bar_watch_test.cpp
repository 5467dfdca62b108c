// "Watch" on a running computer of the presence bar's roster opens the remote screen
// page for it on the root navigator; the page's model goes with the page, and its
// "Close" takes the page away. The frame installs the same page as the opener of
// "Watch live" and the banner in its place under the title bar.

#include "desktop/core/desktop_entry.h"
#include "desktop/core/device_presence_bar.h"
#include "desktop/shell/desktop_slots.h"
#include "features/cloud/screen/cloud_screen_page.h"
#include "features/cloud/screen/cloud_screen_pages.h"
#include "features/loops/view/parts/watch_live.h"
#include "foundation/async.h"
#include "routes/app_navigator.h"
#include "services/local/computers/cloud_computers.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class PresenceBarWatchTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 200;
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
        CloudComputers::instance().resetForTests();
        signIn("watch@example.com");
        AppNavigator::instance().setRoot("/home", "DesktopWorkspace");
    }
    void TearDown() override {
        AppNavigator::instance().setRoot("/home", "DesktopWorkspace");
        CloudComputers::instance().resetForTests();
        qunsetenv("QUILLMERE_API_BASE_URL");
        StoreTest::TearDown();
    }
    test::FakeHttpServer backend;
};

} // namespace

TEST_F(PresenceBarWatchTest, WatchOpensTheRemoteScreenPageOfThatComputer) {
    backend.route("POST", "/api/agent/tools/list_devices/execute")
        .json(200,
              QVariantMap{{"success", true},
                          {"result",
                           QVariantMap{{"devices", QVariantList{QVariantMap{
                                                       {"id", "qmd_self"},
                                                       {"name", "Desk"},
                                                       {"can", QVariantList{QVariantMap{{"kind", "desktop.screen"},
                                                                                        {"name", "Desk"},
                                                                                        {"state", "running"}}}}}}}}}});
    run(CloudComputers::instance().refresh(true));
    ASSERT_EQ(CloudComputers::instance().computers().size(), 1);

    DevicePresenceBar bar;
    bar.watch(5); // no such row: nothing
    EXPECT_EQ(AppNavigator::instance().depth(), 1);
    bar.watch(0);
    AppNavigator &navigator = AppNavigator::instance();
    ASSERT_EQ(navigator.depth(), 2);
    EXPECT_EQ(navigator.currentPage().value("screen"), "CloudScreenPage");
    EXPECT_EQ(AppNavigator::screenView("CloudScreenPage"), "features/cloud/screen/CloudScreenRoute.qml");
    const QString key = navigator.currentArguments().value("key").toString();
    QPointer<CloudScreenPageModel> model = CloudScreenPages::instance().model(key);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->displayName(), "Desk");

    Q_EMIT model->closeRequested();
    EXPECT_EQ(navigator.depth(), 1) << "Close takes the page away";
    qm::test::settle();
    EXPECT_FALSE(model) << "and its model with it";
    EXPECT_EQ(CloudScreenPages::instance().model(key), nullptr);
}

TEST_F(PresenceBarWatchTest, TheFrameOpensWatchLiveAsTheRemoteScreenPageAndPlacesTheBanner) {
    DesktopEntry::placeRemoteScreen();
    EXPECT_EQ(DesktopSlots::instance().source("remoteBanner").toString(),
              "qrc:/qt/qml/Quillmere/features/cloud/sharing/RemoteSessionBannerSlot.qml");

    CloudComputer desk;
    desk.id = "qmd_other";
    desk.deviceName = "Desk";
    desk.name = "Desk";
    desk.kind = "desktop.screen";
    desk.state = "running";
    bool closed = false;
    spawn([](CloudComputer computer, bool *done) -> QCoro::Task<void> {
        auto opening = WatchLive::open(nullptr, std::move(computer));
        co_await std::move(opening);
        *done = true;
    }(desk, &closed));
    AppNavigator &navigator = AppNavigator::instance();
    ASSERT_EQ(navigator.depth(), 2);
    EXPECT_EQ(navigator.currentPage().value("screen"), "CloudScreenPage");
    EXPECT_TRUE(WatchLive::viewerOpen());
    QPointer<CloudScreenPageModel> model =
        CloudScreenPages::instance().model(navigator.currentArguments().value("key").toString());
    ASSERT_TRUE(model);
    EXPECT_EQ(model->displayName(), "Desk");
    qm::test::settle();
    EXPECT_FALSE(closed) << "the opener waits while the page is open";

    Q_EMIT model->closeRequested();
    qm::test::settle();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(WatchLive::viewerOpen());
    WatchLive::setOpener(nullptr);
    CloudScreenHooks::setWindow({});
}
