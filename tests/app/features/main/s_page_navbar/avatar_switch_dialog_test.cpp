// The "Switch Avatar" dialog of a tapped avatar-chat notification, shown over the
// program's window: its words, "Cancel", and "Switch & Open" switching the avatar.

#include "app/features/notifications/screen_fixture.h"
#include "features/main/view/s_page_navbar/fixed_dialogs/avatar_switch_dialog.h"
#include "platform/documents/document_store.h"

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
