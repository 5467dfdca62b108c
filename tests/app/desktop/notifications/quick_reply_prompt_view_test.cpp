// The quick-reply prompt in the desktop frame as the person meets it: a toast's "Reply"
// on the notification server brings it up over the window with the toast's title, the
// typed words go back as the toast's reply, and Cancel or an empty field sends nothing;
// screenshots in light and dark.
#include "core/qml_module.h"
#include "desktop/notifications/desktop_notification_service.h"
#include "desktop/notifications/quick_reply_requests.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/notification/desktop_toasts.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_notification_daemon.h"
#include "support/printed_messages.h"
#include "support/private_bus.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"

#include <QAccessible>
#include <QDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class QuickReplyPromptViewTest : public test::PlatformResetTest {
protected:
    void SetUp() override {
        if (!test::PrivateBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        test::await(platform::Platform::instance().settings().open());
        DesktopShellController::resetForTests();
        DesktopSlots::instance().resetForTests();
        bus = std::make_unique<test::PrivateBus>();
        ASSERT_TRUE(bus->isUp());
        daemon = std::make_unique<test::FakeNotificationDaemon>(bus->connect("daemon"));
        ASSERT_TRUE(daemon->published());
        DesktopToasts::instance().resetForTests();
        DesktopToasts::instance().setBus(bus->connect("client"));
        DesktopNotificationService::instance().resetForTests();
        DesktopNotificationService::setSurfaceHandler([this]() -> QCoro::Task<void> {
            ++surfaced;
            co_return;
        });
        QObject::connect(&DesktopToasts::instance(), &DesktopToasts::activated, &context,
                         [this](const QString &argument, const std::optional<QString> &, const QVariantMap &inputs) {
                             activations << std::make_pair(argument, inputs);
                         });
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
        harness.setWindowSize(QSize(1000, 700));
    }
    void TearDown() override {
        QuickReplyRequests::instance().cancel();
        DesktopNotificationService::setSurfaceHandler({});
        DesktopNotificationService::instance().resetForTests();
        DesktopToasts::instance().resetForTests();
        DesktopShellController::resetForTests();
        daemon.reset();
        bus.reset();
        test::PlatformResetTest::TearDown();
    }
    // The desktop frame with an empty page, and one companion toast with a reply field
    // on the server; gives the toast's id there.
    uint frameWithAToast() {
        harness.loadInline("import QtQuick\nimport Quillmere\nDesktopRoot { width: 1000; height: 700 }");
        EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("titleBar"); }));
        const QVariantMap data{
            {"conversationId", "c_legacy_chat_companion"},
            {"interactive",
             QVariantMap{{"actions",
                          QVariantList{QVariantMap{{"id", "reply_input"}, {"label", "Reply"}, {"type", "input"}}}}}}};
        test::await(DesktopNotificationService::instance().handleChannelFrame(
            QVariantMap{{"id", "n1"}, {"title", "A short walk?"}, {"body", "Time to stretch."}, {"data", data}}));
        EXPECT_EQ(daemon->calls.size(), 1);
        return daemon->calls.isEmpty() ? 0 : daemon->calls.first().answeredId;
    }
    QString accessibleName(const QString &objectName) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(harness.find(objectName));
        return face ? face->text(QAccessible::Name) : QString();
    }
    void pressReply(uint id) {
        daemon->invoke(id, "reply_input:n1");
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("quickReplyField"); }));
    }

    QObject context;
    test::PrintedMessages printed;
    test::QmlHarness harness;
    std::unique_ptr<test::PrivateBus> bus;
    std::unique_ptr<test::FakeNotificationDaemon> daemon;
    int surfaced = 0;
    QList<std::pair<QString, QVariantMap>> activations;
};

} // namespace

TEST_F(QuickReplyPromptViewTest, AToastsReplyAsksForTheWordsOverTheWindowAndSendsThem) {
    const uint id = frameWithAToast();
    EXPECT_FALSE(harness.isVisible("quickReplyPanel")) << "nothing asks before the toast does";
    EXPECT_FALSE(harness.exists("quickReplyPrompt")) << "the prompt is made when first asked for, not at start";

    pressReply(id);
    EXPECT_EQ(harness.text("quickReplyTitle"), "A short walk?");
    EXPECT_TRUE(harness.find("quickReplyField")->hasActiveFocus()) << "the words go straight into the field";
    EXPECT_EQ(accessibleName("quickReplyPanel"), "Reply to A short walk?");
    EXPECT_EQ(accessibleName("quickReplyField"), "Your reply");
    EXPECT_TRUE(harness.waitUntil([&] { return surfaced == 1; })) << "the window comes forward";
    // It covers the whole window, above the frame.
    EXPECT_EQ(harness.find("quickReplyPrompt")->width(), 1000);
    EXPECT_EQ(harness.find("quickReplyPrompt")->height(), 700);
    EXPECT_FALSE(harness.find("quickReplySend")->isEnabled()) << "an empty reply cannot be sent";
    test::shootLightAndDark(harness, "quick-reply-prompt-empty");

    harness.typeText("quickReplyField", "  Good idea, I will go now ");
    EXPECT_TRUE(harness.find("quickReplySend")->isEnabled());
    test::shootLightAndDark(harness, "quick-reply-prompt");
    harness.click("quickReplySend");
    ASSERT_TRUE(harness.waitUntil([&] { return activations.size() == 1; }));
    EXPECT_EQ(activations.first().first, "reply_input:n1");
    EXPECT_EQ(activations.first().second, (QVariantMap{{"reply_input", "Good idea, I will go now"}}));
    EXPECT_TRUE(harness.waitUntil([&] { return !harness.isVisible("quickReplyPanel"); }));
    EXPECT_EQ(printed.lines().filter("qrc:/"), QStringList());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

TEST_F(QuickReplyPromptViewTest, CancelClosesThePromptAndSendsNothing) {
    const uint id = frameWithAToast();
    pressReply(id);
    harness.typeText("quickReplyField", "never mind");
    harness.click("quickReplyCancel");
    EXPECT_TRUE(harness.waitUntil([&] { return !harness.isVisible("quickReplyPanel"); }));
    EXPECT_TRUE(activations.isEmpty());
    // The toast still takes a reply later, from an empty field.
    pressReply(id);
    EXPECT_EQ(harness.text("quickReplyTitle"), "A short walk?");
    EXPECT_EQ(harness.text("quickReplyField"), "");
    EXPECT_FALSE(harness.find("quickReplySend")->isEnabled());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

TEST_F(QuickReplyPromptViewTest, TheKeyboardAnswersAndCancelsAndTheKeptPromptAsksAgain) {
    const uint id = frameWithAToast();
    pressReply(id);
    // Esc cancels and sends nothing.
    harness.typeText("quickReplyField", "later");
    harness.pressKey(Qt::Key_Escape);
    EXPECT_TRUE(harness.waitUntil([&] { return !harness.isVisible("quickReplyPanel"); }));
    EXPECT_TRUE(activations.isEmpty());
    // The prompt made by the first ask is kept and asks again from an empty field with
    // the focus in it; Enter sends.
    QQuickItem *prompt = harness.find("quickReplyPrompt");
    pressReply(id);
    EXPECT_EQ(harness.find("quickReplyPrompt"), prompt);
    EXPECT_EQ(harness.text("quickReplyField"), "");
    EXPECT_TRUE(harness.find("quickReplyField")->hasActiveFocus());
    harness.typeText("quickReplyField", "On my way");
    harness.pressKey(Qt::Key_Return);
    ASSERT_TRUE(harness.waitUntil([&] { return activations.size() == 1; }));
    EXPECT_EQ(activations.first().second, (QVariantMap{{"reply_input", "On my way"}}));
    EXPECT_TRUE(harness.waitUntil([&] { return !harness.isVisible("quickReplyPanel"); }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}
