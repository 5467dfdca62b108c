// The "Switch Avatar" dialog of a tapped avatar-chat notification, shown over the
// program's window: its words, "Cancel", and "Switch & Open" switching the avatar.

#include "app/features/notifications/screen_fixture.h"
#include "features/main/view/s_page_navbar/fixed_dialogs/avatar_switch_dialog.h"
#include "platform/documents/document_store.h"
#include "support/fake_http_server.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class AvatarSwitchDialogTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        installAvatarChatScreens();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentReference(path), data));
    }
};

} // namespace

TEST_F(AvatarSwitchDialogTest, CancelOrSwitchAndOpen) {
    show(R"(import QtQuick
Rectangle { width: 480; height: 800; color: "#EEF3FA" })");
    const AvatarSwitchRequest request{"c-dialog", "Bea", "av-two", "", "Second Self"};
    AvatarChatRoute::showAvatarSwitchDialog(request);
    ASSERT_TRUE(until([&] { return visible("avatarSwitchDialog"); }));
    EXPECT_EQ(text("avatarSwitchTitle"), "Switch Avatar");
    // The title's two opposed arrows, from the icon font.
    EXPECT_EQ(text("avatarSwitchIcon"), QString(QChar(0xf0ec)));
    EXPECT_EQ(harness->property("avatarSwitchIcon", "font").value<QFont>().family(), AppThemeService::iconFontFamily());
    EXPECT_EQ(text("avatarSwitchSentence"), "This chat with \"Bea\" requires switching to \"Second Self\".");
    EXPECT_FALSE(visible("avatarSwitchPicture")) << "no picture address, no picture";
    test::shootLightAndDark(*harness, "avatar-switch-dialog", &clock);
    tap("avatarSwitchCancel");
    EXPECT_TRUE(until([&] { return !harness->exists("avatarSwitchDialog"); }));
    EXPECT_EQ(shownAvatarSwitchDialog(), nullptr);

    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av-one"}}}});
    put("users/" + uid + "/avatars/av-two", {{"name", "Second Self"}});
    put("avatars/av-two", {{"name", "Second Self"}, {"userId", uid}});
    AvatarChatRoute::showAvatarSwitchDialog(request);
    ASSERT_TRUE(until([&] { return visible("avatarSwitchDialog"); }));
    tap("avatarSwitchConfirm");
    EXPECT_TRUE(until([&] {
        clock.advance(20);
        return !harness->exists("avatarSwitchDialog");
    }));
    const QVariantMap user =
        run(platform::Platform::instance().documents().get(platform::DocumentReference("users/" + uid))).data;
    EXPECT_EQ(user.value("currentAvatar").toMap().value("id"), "av-two");
    expectNoWarnings();
}

// A press on the dialog's own words stays in the dialog; one on the dim ground around it
// cancels.
TEST_F(AvatarSwitchDialogTest, APressOnTheCardKeepsItAndOneOnTheGroundCancels) {
    show(R"(import QtQuick
Rectangle { width: 480; height: 800; color: "#EEF3FA" })");
    AvatarChatRoute::showAvatarSwitchDialog({"c-dialog", "Bea", "av-two", "", "Second Self"});
    ASSERT_TRUE(until([&] { return visible("avatarSwitchDialog"); }));
    for (const char *words : {"avatarSwitchTitle", "avatarSwitchSentence"}) {
        SCOPED_TRACE(words);
        tap(words);
        clock.advance(20);
        QCoreApplication::processEvents();
        EXPECT_TRUE(harness->exists("avatarSwitchDialog"));
        EXPECT_NE(shownAvatarSwitchDialog(), nullptr);
    }
    QTest::mouseClick(harness->window(), Qt::LeftButton, {}, QPoint(240, 20));
    EXPECT_TRUE(until([&] { return !harness->exists("avatarSwitchDialog"); }));
    EXPECT_EQ(shownAvatarSwitchDialog(), nullptr);
    expectNoWarnings();
}

TEST_F(AvatarSwitchDialogTest, APictureThatCannotBeLoadedLeavesThePersonOnADarkGround) {
    test::FakeHttpServer pictures;
    pictures.route("GET", "/gone.png").respond(404, QByteArray("gone"));
    show(R"(import QtQuick
Rectangle { width: 480; height: 800; color: "#EEF3FA" })");
    const AvatarSwitchRequest request{"c-dialog", "Bea", "av-two", pictures.baseUrl() + "/gone.png", "Second Self"};
    AvatarChatRoute::showAvatarSwitchDialog(request);
    ASSERT_TRUE(until([&] { return visible("avatarSwitchDialog"); }));
    EXPECT_TRUE(visible("avatarSwitchPicture"));
    ASSERT_TRUE(until([&] { return harness->property("chatAvatarPictureImage", "status").toInt() == 3; }))
        << "Image.Error";
    const QColor ground = harness->property("avatarSwitchPicture", "color").value<QColor>();
    EXPECT_LT(ground.lightnessF(), 0.25) << ground.name().toStdString();
    const QColor icon = harness->property("avatarSwitchPicture", "iconColor").value<QColor>();
    EXPECT_GT(icon.lightnessF(), 0.6) << "the person stands out on the dark ground";
    test::shootLightAndDark(*harness, "avatar-switch-dialog-no-picture", &clock);
    tap("avatarSwitchCancel");
    EXPECT_TRUE(until([&] { return !harness->exists("avatarSwitchDialog"); }));
    expectNoWarnings(QStringLiteral("/gone.png - server replied: Not Found"));
}
