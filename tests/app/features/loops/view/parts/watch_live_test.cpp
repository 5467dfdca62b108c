// Watching another computer's screen: who may be watched, which computer of the roster
// stands for an executor, which executor works on a card, one viewer at a time, and the
// control over the roster the backend gives (which has no viewer to open yet).
#include "features/loops/view/parts/watch_live.h"

#include "core/screen_requests.h"
#include "foundation/async.h"
#include "parts_view_test.h"
#include "services/theme/app_theme_service.h"
#include "support/fake_http_server.h"

#include <QColor>

#include <algorithm>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qm;

namespace watch_live_test {

CloudComputer screenOf(const QString &id, const QString &name, const QString &state = "running",
                       const QString &kind = "desktop.screen", const QString &capability = "Main",
                       const QStringList &ids = {}) {
    CloudComputer computer;
    computer.id = id;
    computer.deviceName = name;
    computer.state = state;
    computer.kind = kind;
    computer.name = capability;
    computer.ids = ids;
    return computer;
}

const QSet<QString> kSelf{"qmd_here", "myhost"};

TEST(WatchLiveRulesTest, WhoMayBeWatched) {
    EXPECT_FALSE(WatchLive::mayWatch("  ", kSelf));
    EXPECT_FALSE(WatchLive::mayWatch("web:tab1", kSelf));
    EXPECT_FALSE(WatchLive::mayWatch(" qmd_here ", kSelf));
    EXPECT_FALSE(WatchLive::mayWatch("MyHost", kSelf));
    EXPECT_TRUE(WatchLive::mayWatch("qmd_box", kSelf));
}

TEST(WatchLiveRulesTest, TheComputerOfAnExecutor) {
    const QList<CloudComputer> roster{
        screenOf("node-1", "Tablet", "running", "android.instance", "pixel"),
        screenOf("node-2", "Studio", "running", "android.instance", "desktop"),
        screenOf("qmd_box", "Box", "stopped", "desktop.screen", "Main", {"box-old"}),
    };
    EXPECT_EQ(WatchLive::computerFor("node-1", roster), std::nullopt); // not a desktop
    EXPECT_EQ(WatchLive::computerFor("node-2", roster)->deviceName, "Studio");
    EXPECT_EQ(WatchLive::computerFor("studio", roster)->id, "node-2");
    EXPECT_EQ(WatchLive::computerFor(" box-old ", roster)->id, "qmd_box");
    EXPECT_EQ(WatchLive::computerFor("web:Box", roster), std::nullopt);
    EXPECT_EQ(WatchLive::computerFor("", roster), std::nullopt);

    // Not running: nothing until it runs.
    EXPECT_EQ(WatchLive::watchable("qmd_box", roster, kSelf), std::nullopt);
    QList<CloudComputer> running = roster;
    running[2].state = "running";
    EXPECT_EQ(WatchLive::watchable("qmd_box", running, kSelf)->id, "qmd_box");
    // This computer, by an id its roster entry also answers to, or by its name.
    EXPECT_EQ(WatchLive::watchable("box-old", running, QSet<QString>{"qmd_box"}), std::nullopt);
    EXPECT_EQ(WatchLive::watchable("qmd_box", running, QSet<QString>{"box"}), std::nullopt);
    EXPECT_EQ(WatchLive::watchable("qmd_here", {screenOf("qmd_here", "Here")}, kSelf), std::nullopt);
}

Loop cardWith(const QVariantMap &run) {
    return Loop::fromFirestore(QStringLiteral("lp_%1").arg(QString(32, QLatin1Char('c'))),
                               {{"text", "Cut"}, {"run", run}});
}

TEST(WatchLiveRulesTest, TheExecutorThatWorksOnACard) {
    const Loop idle = cardWith({{"status", "done"}, {"executor_device", "qmd_box"}});
    const Loop own = cardWith({{"status", "running"}, {"executor_device", " qmd_box "}});
    const Loop none = cardWith({{"status", "running"}});
    const Loop stepDone = cardWith({{"status", "done"}, {"executor_device", "qmd_old"}});
    const Loop stepHere = cardWith({{"status", "running"}, {"executor_device", "qmd_studio"}});
    EXPECT_EQ(WatchLive::clientOf(idle, {stepHere}), QString());
    EXPECT_EQ(WatchLive::clientOf(own, {stepHere}), "qmd_box");
    EXPECT_EQ(WatchLive::clientOf(none, {stepDone, stepHere}), "qmd_studio");
    EXPECT_EQ(WatchLive::clientOf(none), QString());
}

QCoro::Task<void> waitOn(std::shared_ptr<Completer<void>> closed) { co_await *closed; }

TEST(WatchLiveRulesTest, OneViewerAtATimeAndAFailureLetsTheNextTapOpen) {
    int opens = 0;
    auto closed = std::make_shared<Completer<void>>();
    WatchLive::setOpener([&opens, closed](QObject *, CloudComputer) {
        ++opens;
        return waitOn(closed);
    });
    auto first = WatchLive::open(nullptr, screenOf("qmd_box", "Box"));
    EXPECT_TRUE(WatchLive::viewerOpen());
    test::await(WatchLive::open(nullptr, screenOf("qmd_box", "Box"))); // at once, nothing opens
    EXPECT_EQ(opens, 1);
    closed->complete();
    test::await(std::move(first));
    EXPECT_FALSE(WatchLive::viewerOpen());

    WatchLive::setOpener([&opens](QObject *, CloudComputer) -> QCoro::Task<void> {
        ++opens;
        throw std::runtime_error("no page");
        co_return;
    });
    EXPECT_THROW(test::await(WatchLive::open(nullptr, screenOf("qmd_box", "Box"))), std::runtime_error);
    EXPECT_FALSE(WatchLive::viewerOpen());
    EXPECT_EQ(opens, 2);
    WatchLive::setOpener(nullptr);
}

class WatchLiveButtonViewTest : public test::PartsViewTest {
protected:
    void SetUp() override {
        PartsViewTest::SetUp();
        awaitOptions.idleRealMs = 200;
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
        CloudComputers::instance().resetForTests();
        WatchLive::setSelfIds([] { return kSelf; });
        signIn("watch.live@example.com");
        screens::installNotices({nullptr, [this](const QString &m) { notices << m; }, nullptr});
    }
    void TearDown() override {
        screens::installNotices({});
        WatchLive::setSelfIds(nullptr);
        CloudComputers::instance().resetForTests();
        signOutIfSignedIn();
        PartsViewTest::TearDown();
    }
    void answerRoster(const QString &state) {
        backend.route("POST", "/api/agent/tools/list_devices/execute")
            .json(200,
                  QVariantMap{{"devices",
                               QVariantList{QVariantMap{
                                   {"name", "Studio"},
                                   {"id", "qmd_studio"},
                                   {"can", QVariantList{QVariantMap{
                                               {"kind", "desktop.screen"}, {"name", "Main"}, {"state", state}}}}}}}});
    }

    test::FakeHttpServer backend;
    QStringList notices;
};

TEST_F(WatchLiveButtonViewTest, OffersARunningScreenAndSaysThereIsNoViewerYet) {
    answerRoster("running");
    show(R"(
    Column {
        x: 10; y: 10; spacing: 10
        WatchLiveButton { objectName: "labelled"; executor: "qmd_studio" }
        WatchLiveButton { objectName: "square"; executor: "qmd_studio"; showLabel: false; size: 44 }
        WatchLiveButton { objectName: "here"; executor: "MYHOST" }
        WatchLiveButton { objectName: "tab"; executor: "web:tab" }
    }
)",
         QSize(240, 140));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("labelled"); }));
    EXPECT_EQ(backend.requestsTo("/api/agent/tools/list_devices/execute").size(), 1); // one refresh within 15 s
    EXPECT_TRUE(harness.isVisible("square"));
    EXPECT_FALSE(harness.isVisible("here"));
    EXPECT_FALSE(harness.isVisible("tab"));
    EXPECT_GE(harness.find("labelled")->height(), 36);
    EXPECT_EQ(harness.find("square")->width(), 44);
    EXPECT_EQ(harness.find("square")->height(), 44);
    EXPECT_EQ(harness.find("here")->width(), 0);
    EXPECT_EQ(harness.property("labelled", "text").toString(), "Watch live");
    // The screen-share mark in the accent ink, 15 beside the label and 17 alone.
    QList<QQuickItem *> icons;
    for (QQuickItem *item : harness.findAll("watchLiveIcon"))
        if (item->isVisible())
            icons << item;
    ASSERT_EQ(icons.size(), 2);
    QList<qreal> sizes{icons.at(0)->property("size").toReal(), icons.at(1)->property("size").toReal()};
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (QList<qreal>{15, 17}));
    EXPECT_EQ(icons.at(0)->property("color").value<QColor>(), AppThemeService::instance().accentInk());
    ASSERT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "watch-live", &clock);

    // No viewer in this version: the tap says so and reports nothing opened.
    harness.click("labelled");
    ASSERT_TRUE(harness.waitUntil([&] { return notices.size() == 1; }));
    EXPECT_EQ(notices.at(0), "The remote screen viewer is not available in this version yet.");
    EXPECT_FALSE(WatchLive::viewerOpen());
    expectNoWarnings();
}

TEST_F(WatchLiveButtonViewTest, AScreenThatIsNotRunningOffersNothing) {
    answerRoster("stopped");
    show(R"(
    WatchLiveButton { objectName: "labelled"; x: 10; y: 10; executor: "qmd_studio" }
)",
         QSize(240, 80));
    ASSERT_TRUE(harness.waitUntil([&] { return !CloudComputers::instance().computers().isEmpty(); }));
    EXPECT_FALSE(harness.isVisible("labelled"));
    expectNoWarnings();
}

} // namespace watch_live_test
