// App links through the program's own navigator: with the desktop frame up, the
// "assistant" and "chat" links open the agent page and leave the frame in place.

#include "shell/root_link_navigator.h"

#include "desktop/shell/desktop_shell_controller.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "routes/app_navigator.h"
#include "services/app_links/app_link_handler.h"
#include "services/app_links/app_link_service.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

namespace {

using qm::AppLinkHandler;
using qm::AppLinkService;
using qm::AppNavigator;
using qm::DesktopShellController;
using qm::QmDest;

class RootLinkNavigatorTest : public qm::test::StoreTest {
protected:
    void SetUp() override {
        AppLinkService::resetForTests();
        AppLinkHandler::resetForTests();
        DesktopShellController::resetForTests();
        AppLinkService::instance().setNavigator(&navigator);
        qm::log::setPrintSink([this](const QString &line) { lines.append(line); });
        run(AppLinkHandler::initialize());
        pass(10);
    }
    void TearDown() override {
        qm::log::setPrintSink(nullptr);
        AppLinkService::resetForTests();
        AppLinkHandler::resetForTests();
        DesktopShellController::resetForTests();
        StoreTest::TearDown();
    }
    void pass(qint64 ms) {
        for (qint64 step = 0; step < ms; step += 10)
            run(qm::delay(10));
    }
    // The desktop frame on the stack, showing its journal page.
    DesktopShellController &desktopFrame() {
        AppNavigator::instance().setRoot(QStringLiteral("DesktopWorkspace"), QStringLiteral("DesktopWorkspace"));
        auto &shell = DesktopShellController::ensureRegistered();
        shell.go(QmDest::journal);
        return shell;
    }
    QString screen() const { return AppNavigator::instance().currentPage().value("screen").toString(); }

    qm::RootLinkNavigator navigator;
    QStringList lines;
};

TEST_F(RootLinkNavigatorTest, AssistantAndChatLinksOpenTheAgentPageOfTheDesktopFrame) {
    int n = 0;
    for (const char *link : {"quillmere://assistant", "https://quillmere.app/chat"}) {
        DesktopShellController &shell = desktopFrame();
        clock.advance(6'000); // past the repeat guard of the previous link
        AppLinkService::instance().receive(QUrl(QString::fromUtf8(link)));
        pass(300);
        // The page opens once the frame has settled for half a second.
        EXPECT_EQ(shell.destination(), QmDest::journal) << link;
        pass(400);
        EXPECT_EQ(shell.destination(), QmDest::agent) << link;
        EXPECT_EQ(screen(), QStringLiteral("DesktopWorkspace")) << link;
        EXPECT_EQ(AppNavigator::instance().depth(), 1) << link;
        EXPECT_EQ(lines.count(QStringLiteral("Opening AI assistant from deep link")), ++n) << link;
    }
    EXPECT_FALSE(lines.contains(QStringLiteral("No context available to show assistant drawer")));
}

TEST_F(RootLinkNavigatorTest, WithoutTheDesktopFrameTheAssistantLinkSaysSo) {
    AppNavigator::instance().setRoot(QStringLiteral("SignInScreen"), QStringLiteral("SignInScreen"));
    AppLinkService::instance().receive(QUrl(QStringLiteral("quillmere://assistant")));
    pass(700);
    EXPECT_TRUE(lines.contains(QStringLiteral("No context available to show assistant drawer")));
    EXPECT_FALSE(DesktopShellController::isRegistered());
}

// "Ask anything" of the chat start page: the agent chat opens as a page over the one
// on show, with the desktop frame up or without it, once however often it is asked,
// and its controller is registered for the process; the frame keeps its page.
TEST_F(RootLinkNavigatorTest, AskAnythingOpensTheAgentChatOverThePageWithOrWithoutTheFrame) {
    qm::ScopedService<qm::SearchAgentController> fresh; // none registered, and none left after
    qm::LinkNavigator *asked = AppLinkService::instance().navigator();
    ASSERT_EQ(asked, &navigator);
    AppNavigator::instance().setRoot(QStringLiteral("/chat"), QStringLiteral("ChatPageWidgets"));
    EXPECT_FALSE(qm::Services::instance().tryFind<qm::SearchAgentController>());
    EXPECT_TRUE(asked->openAgentDrawer());
    EXPECT_EQ(screen(), QStringLiteral("AgentChatPage"));
    EXPECT_EQ(AppNavigator::instance().depth(), 2);
    const auto chat = qm::Services::instance().tryFind<qm::SearchAgentController>();
    ASSERT_TRUE(chat);
    EXPECT_TRUE(asked->openAgentDrawer());
    EXPECT_EQ(AppNavigator::instance().depth(), 2) << "a second ask opens no second chat";
    EXPECT_EQ(qm::Services::instance().tryFind<qm::SearchAgentController>(), chat);

    DesktopShellController &shell = desktopFrame();
    EXPECT_TRUE(asked->openAgentDrawer());
    EXPECT_EQ(screen(), QStringLiteral("AgentChatPage"));
    EXPECT_EQ(AppNavigator::instance().depth(), 2);
    EXPECT_EQ(shell.destination(), QmDest::journal) << "the frame keeps its page";
    AppNavigator::instance().back();
    EXPECT_EQ(screen(), QStringLiteral("DesktopWorkspace"));
}

TEST_F(RootLinkNavigatorTest, AJournalLinkOpensTheJournalPageOfTheDesktopFrame) {
    DesktopShellController &shell = desktopFrame();
    shell.go(QmDest::music);
    AppLinkService::instance().receive(QUrl(QStringLiteral("quillmere://journal")));
    pass(100);
    EXPECT_EQ(shell.destination(), QmDest::journal);
    EXPECT_EQ(screen(), QStringLiteral("DesktopWorkspace"));
}

TEST_F(RootLinkNavigatorTest, ASecondNightLinkOverTheNightReportOpensNothing) {
    AppNavigator::instance().setRoot(QStringLiteral("/dashboard"), QStringLiteral("DashboardScreen"));
    AppLinkService::instance().receive(QUrl(QStringLiteral("quillmere://companion/night?date=2025-03-07")));
    pass(700);
    ASSERT_EQ(screen(), QStringLiteral("WhileYouSleptScreen"));
    ASSERT_EQ(AppNavigator::instance().depth(), 2);
    clock.advance(6'000); // past the repeat guard of the first link
    AppLinkService::instance().receive(QUrl(QStringLiteral("quillmere://companion/night?date=2025-03-08")));
    pass(700);
    EXPECT_EQ(AppNavigator::instance().depth(), 2) << "nothing pushed over the report";
    EXPECT_EQ(AppNavigator::instance().currentArguments().value("date").toString(), "2025-03-07");
    // From another screen the report opens again.
    AppNavigator::instance().back();
    clock.advance(6'000);
    AppLinkService::instance().receive(QUrl(QStringLiteral("quillmere://companion/night?date=2025-03-08")));
    pass(700);
    EXPECT_EQ(AppNavigator::instance().depth(), 2);
    EXPECT_EQ(AppNavigator::instance().currentArguments().value("date").toString(), "2025-03-08");
}

} // namespace
