// The window's lifecycle reaches the agent chat: a real window (offscreen, or an X11
// window under Xvfb) shown, hidden, minimised and restored through the desktop window
// service, and the chat controller's reaction: the running turn's progress written at
// once when the window goes, and a turn that ends while the person is away announced.
#include "app/features/main/search_agent_controller_fixture.h"
#include "core/screen_requests.h"
#include "desktop/window/desktop_window_service.h"
#include "desktop/window/window_log.h"
#include "platform/kv/settings_box.h"
#include "services/notification/local_notifications.h"
#include "support/await.h"

#include <QQuickWindow>

namespace {

class WindowLifecycleTest : public SearchAgentControllerTest {
protected:
    void SetUp() override {
        SearchAgentControllerTest::SetUp();
        LocalNotifications::instance().resetForTests();
        box = std::make_unique<platform::FileSettingsBox>(dir.path(), "window");
        run(box->open());
        window.resize(900, 700);
        windows = std::make_unique<DesktopWindowService>(box.get(), std::make_unique<WindowLog>(dir.filePath("logs")));
        windows->attach(std::make_unique<QWindowFacility>(&window), std::make_unique<QScreenFacility>());
        window.show();
        window.requestActivate();
        ASSERT_TRUE(test::waitUntil([&] { return window.isExposed(); }, 5000));
        test::waitUntil([&] { return window.isActive(); }, 2000);
        ASSERT_EQ(screens::lifecycleState(), QStringLiteral("resumed"));
    }
    void TearDown() override {
        windows.reset();
        screens::reportLifecycle(QStringLiteral("resumed"));
        LocalNotifications::instance().resetForTests();
        SearchAgentControllerTest::TearDown();
    }

    // Lets the window system's events arrive without moving virtual time far.
    void settleWindow(const std::function<bool()> &done) { ASSERT_TRUE(test::waitUntil(done, 5000)); }

    QString documentPath() {
        return QStringLiteral("users/%1/conversations/%2")
            .arg(uid, ConversationBlocksAdapter::conversationIdFor(controller->conversationId()));
    }

    std::unique_ptr<platform::FileSettingsBox> box;
    QQuickWindow window;
    std::unique_ptr<DesktopWindowService> windows;
};

TEST(WindowLifecycleStateTest, TheWindowsPresenceGivesTheLifecycleState) {
    struct Case {
        bool visible, minimized, active, wasActive;
        const char *state;
    };
    const Case cases[] = {
        {true, false, true, false, "resumed"},  {true, false, true, true, "resumed"},
        {true, false, false, false, "resumed"}, // never had the focus (no window manager)
        {true, false, false, true, "inactive"}, // the person turned to another window
        {true, true, false, true, "hidden"},    {true, true, true, true, "hidden"},
        {false, false, false, true, "hidden"},  {false, false, false, false, "hidden"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopWindowService::lifecycleFor(c.visible, c.minimized, c.active, c.wasActive),
                  QString::fromLatin1(c.state))
            << c.visible << c.minimized << c.active << c.wasActive;
}

TEST_F(WindowLifecycleTest, HidingTheWindowWritesTheRunningTurnsProgressAtOnce) {
    loop->script = test::longScript;
    spawn(controller->submitQuery(QStringLiteral("Take your time")));
    until([&] { return controller->liveText() == QStringLiteral("Working on it"); });
    // Well before the 5 s of the progress timer, nothing is written yet.
    EXPECT_FALSE(doc(documentPath()).contains("streamingProgress"));

    window.hide();
    settleWindow([&] { return screens::lifecycleState() == QStringLiteral("hidden"); });
    until([&] { return doc(documentPath()).contains("streamingProgress"); }, 1);
    const QVariantMap progress = doc(documentPath()).value("streamingProgress").toMap();
    EXPECT_EQ(progress.value("transcript").toString(), QStringLiteral("Working on it"));
    EXPECT_TRUE(controller->isLoading());
    run(controller->stopActiveAgentTask());
}

TEST_F(WindowLifecycleTest, ATurnThatEndsWhileTheWindowIsMinimisedIsAnnouncedAndNotWhileItIsInFront) {
    loop->script = [](TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) -> QCoro::Task<void> {
        const QString answer = QStringLiteral("Here is the answer to ") + run.personMessage;
        run.sinks.text->add(answer);
        co_await qm::delay(100);
        onEvent(AgentEvent::done(answer));
    };
    // In front: the answer is on the screen, nothing is announced.
    run(controller->submitQuery(QStringLiteral("the first question")));
    until([&] { return !controller->isLoading(); });
    EXPECT_TRUE(LocalNotifications::instance().active().isEmpty());

    // Minimised while the next turn runs: its end is announced.
    spawn(controller->submitQuery(QStringLiteral("the second question")));
    until([&] { return !loop->runs.empty() && loop->runs.back().personMessage == "the second question"; });
    window.showMinimized();
    settleWindow([&] { return screens::lifecycleState() == QStringLiteral("hidden"); });
    until([&] { return !controller->isLoading(); });
    ASSERT_EQ(LocalNotifications::instance().active().size(), 1);
    EXPECT_EQ(LocalNotifications::instance().active().first().text,
              QStringLiteral("Here is the answer to the second question"));

    // Back in front: the next turn's end is not announced.
    window.showNormal();
    window.requestActivate();
    settleWindow([&] { return screens::lifecycleState() == QStringLiteral("resumed"); });
    run(controller->submitQuery(QStringLiteral("the third question")));
    until([&] { return !controller->isLoading(); });
    EXPECT_EQ(LocalNotifications::instance().active().size(), 1);
}

} // namespace
