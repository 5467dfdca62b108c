// The desktop workspace's "Notifications" page is the notification history (no
// longer a placeholder): framed, loading the feed, and staying in place where a tap
// on a card would close a pushed screen.
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "features/notifications/notification_screen_services.h"

#include "app/features/notifications/screen_fixture.h"

using namespace qm;

namespace {

class NotificationsPageTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        run(platform::Platform::instance().settings().open());
        DesktopShellController::resetForTests();
        DesktopSlots::instance().resetForTests();
        NotificationScreenServices::reset();
    }
    void TearDown() override {
        harness.reset();
        DesktopShellController::resetForTests();
        NotificationScreenServices::reset();
        CompanionScreenTest::TearDown();
    }
};

} // namespace

TEST_F(NotificationsPageTest, TheWorkspacePageIsTheNotificationHistory) {
    server.route("GET", "/api/v1/notifications/history-feed/" + uid)
        .json(200,
              QVariantMap{{"notifications", QVariantList{QVariantMap{{"title", "Good morning"},
                                                                     {"body", "How did you sleep?"},
                                                                     {"conversationId", "c_legacy_chat_companion"}}}}});
    QStringList opened;
    NotificationScreenServices::current().openChatFromHistory = [&](QVariantMap entry) {
        opened << entry.value("conversationId").toString();
    };
    DesktopShellController::ensureRegistered().go(QmDest::notifications);
    show("import QtQuick\nimport Quillmere\n"
         "DesktopRoot { width: 1280; height: 800\n"
         "  DesktopWorkspaceView { anchors.fill: parent } }",
         QSize(1280, 800));
    ASSERT_TRUE(harness->waitUntil([&] { return visible("notificationHistoryScreen"); }));
    for (QQuickItem *placeholder : harness->findAll("destinationPlaceholder"))
        EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(placeholder));
    ASSERT_TRUE(until([&] { return visible("historyTitle"); }));
    EXPECT_EQ(text("historyTitle"), "Good morning");
    EXPECT_FALSE(visible("notificationsBack")); // the page's own first page: no back control
    test::shootLightAndDark(*harness, "desktop-notifications-page", &clock);

    // A tap on the card opens its conversation; the workspace keeps the page.
    tap("historyStatusBadge");
    ASSERT_TRUE(until([&] { return opened == QStringList({"c_legacy_chat_companion"}); }));
    EXPECT_TRUE(visible("notificationHistoryScreen"));
    expectNoWarnings();
}
