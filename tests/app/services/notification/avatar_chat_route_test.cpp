// A tapped avatar-chat notification: the avatar check against the thread's
// participants, the switch dialog with its retries while there is no interface, the
// switch itself and the chat opened after it.

#include "services/notification/avatar_chat_route.h"

#include "services/notification/notification_service.h"

#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class AvatarChatRouteTest : public test::StoreTest {
protected:
    void SetUp() override {
        AvatarChatRoute::Screens screens;
        screens.openChat = [this](const QString &id) { opened << id; };
        screens.showSwitchDialog = [this](const AvatarSwitchRequest &request) {
            ++dialogTries;
            if (!interfaceUp)
                return false;
            dialogs << request;
            return true;
        };
        screens.closeSwitchDialog = [this] { ++closes; };
        screens.openJournal = [this] { ++journals; };
        AvatarChatRoute::install(screens);
    }
    void TearDown() override {
        AvatarChatRoute::install({});
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentReference(path), data));
    }
    static QVariantMap side(const QString &user, const QString &avatar, const QString &name,
                            const QString &image = {}) {
        QVariantMap map{{"userId", user}, {"avatarId", avatar}, {"avatarName", name}};
        if (!image.isEmpty())
            map.insert("imageUrl", image);
        return map;
    }

    QStringList opened;
    QList<AvatarSwitchRequest> dialogs;
    int dialogTries = 0;
    int closes = 0;
    int journals = 0;
    bool interfaceUp = true;
};

} // namespace

TEST_F(AvatarChatRouteTest, ATappedAvatarMessageTakesThisRoute) {
    const QString me = signIn("route.tap@example.com");
    run(NotificationService::processNotificationData({{"type", "avatar_message"}, {"conversationId", "c_tap"}}));
    clock.advance(10);
    EXPECT_EQ(opened, QStringList{"c_tap"}) << "a thread that is not found opens without the check";
    run(NotificationService::processNotificationData({{"type", "avatar_message"}}));
    clock.advance(10);
    EXPECT_EQ(journals, 1);
}

TEST_F(AvatarChatRouteTest, NoIdOrNoAccountOpensTheJournal) {
    run(AvatarChatRoute::navigateToAvatarChat(std::nullopt));
    run(AvatarChatRoute::navigateToAvatarChat(QString()));
    run(AvatarChatRoute::navigateToAvatarChat(QString("c1")));
    EXPECT_EQ(journals, 3);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(AvatarChatRouteTest, TheAvatarCheckDecidesBetweenTheChatAndTheDialog) {
    const QString me = signIn("route.me@example.com");
    struct Case {
        const char *name;
        std::optional<QVariantList> participants; // none: the thread does not exist
        QVariant currentAvatar;
        bool dialog;
    };
    const QList<Case> cases{
        {"thread not found", std::nullopt, QVariantMap{{"id", "a1"}}, false},
        {"two own avatars, current the first", QVariantList{side(me, "a1", "One"), side(me, "a2", "Two")},
         QVariantMap{{"id", "a1"}}, false},
        {"two own avatars, current the second", QVariantList{side(me, "a1", "One"), side(me, "a2", "Two")},
         QVariantMap{{"id", "a2"}}, false},
        {"the person is no participant", QVariantList{side("ux", "x", "X"), side("uy", "y", "Y")},
         QVariantMap{{"id", "a9"}}, false},
        {"another current avatar", QVariantList{side(me, "a1", "One", "https://img/1"), side("ub", "b", "Bee")},
         QVariantMap{{"id", "a3"}, {"name", "Three"}}, true},
        {"no current avatar", QVariantList{side("ub", "b", "Bee"), side(me, "a1", "One")}, QVariant(), true},
        {"a malformed participant", QVariantList{QString("junk"), side(me, "a1", "One")}, QVariant(), false},
    };
    int expectedDialogs = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QString("thread-%1").arg(opened.size() + dialogs.size());
        if (c.participants)
            put("conversations/" + id, {{"participants", *c.participants}, {"type", "avatar"}});
        put("users/" + me, c.currentAvatar.isValid() ? QVariantMap{{"currentAvatar", c.currentAvatar}} : QVariantMap());
        const int openedBefore = opened.size();
        run(AvatarChatRoute::navigateToAvatarChat(id));
        if (c.dialog) {
            ++expectedDialogs;
            ASSERT_EQ(dialogs.size(), expectedDialogs);
            EXPECT_EQ(opened.size(), openedBefore) << "the chat waits for the dialog";
        } else {
            EXPECT_EQ(opened.size(), openedBefore + 1);
            EXPECT_EQ(opened.last(), id);
        }
    }
    EXPECT_EQ(dialogs[0], (AvatarSwitchRequest{"thread-4", "Bee", "a1", "https://img/1", "One"}));
    EXPECT_EQ(dialogs[1].targetImageUrl, "") << "no picture without imageUrl";
    EXPECT_EQ(AvatarChatRoute::switchSentence("Bee", "One"), "This chat with \"Bee\" requires switching to \"One\".");
}

TEST_F(AvatarChatRouteTest, WithoutAnInterfaceTheDialogIsTriedFiveMoreTimesThenTheChatOpens) {
    interfaceUp = false;
    AvatarChatRoute::showAvatarSwitchDialog(AvatarSwitchRequest{"c7", "Bee", "a1", "", "One"});
    EXPECT_EQ(dialogTries, 1);
    const QList<qint64> waits{300, 600, 900, 1200, 1500};
    for (int i = 0; i < waits.size(); ++i) {
        clock.advance(waits[i] - 1);
        EXPECT_EQ(dialogTries, i + 1);
        clock.advance(1);
        EXPECT_EQ(dialogTries, i + 2);
    }
    EXPECT_EQ(opened, QStringList{"c7"}) << "after the sixth try the chat opens without the dialog";

    // The interface comes up during the retries: the dialog shows, the chat waits.
    interfaceUp = false;
    dialogTries = 0;
    AvatarChatRoute::showAvatarSwitchDialog(AvatarSwitchRequest{"c8", "Bee", "a1", "", "One"});
    interfaceUp = true;
    clock.advance(300);
    EXPECT_EQ(dialogs.size(), 1);
    clock.advance(10000);
    EXPECT_EQ(opened, QStringList{"c7"});
}

TEST_F(AvatarChatRouteTest, SwitchingThenOpening) {
    auto failure = [this](const QString &conversation, const QString &avatar) {
        try {
            run(AvatarChatRoute::switchAvatarAndNavigate(conversation, avatar));
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
        return QString();
    };
    EXPECT_EQ(failure("c1", "a1"), "No user logged in");
    const QString me = signIn("route.switch@example.com");
    put("users/" + me, {{"currentAvatar", QVariantMap{{"id", "a3"}}}});
    EXPECT_EQ(failure("c1", "gone"), "Conversation avatar is no longer available");
    EXPECT_EQ(failure("c1", "../x"), "Conversation avatar is no longer available");
    put("users/" + me + "/avatars/a1", {{"name", "One"}, {"imageUrl", "https://img/1"}});
    put("avatars/a1", {{"name", "One"}, {"userId", me}});
    EXPECT_EQ(failure("c1", "a1"), "");
    EXPECT_EQ(closes, 1) << "the dialog closes before the chat opens";
    EXPECT_EQ(opened, QStringList{"c1"});
    const QVariantMap user =
        run(platform::Platform::instance().documents().get(platform::DocumentReference("users/" + me))).data;
    EXPECT_EQ(user.value("currentAvatar").toMap().value("id"), "a1");
}
