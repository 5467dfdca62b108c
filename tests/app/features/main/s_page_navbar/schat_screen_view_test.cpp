// The chat screen as the person sees it: an avatar chat opened from its id, with the
// other avatar in the app bar, day labels, bubbles on both sides, a quote, the read
// tick and the input; the default chat's mode pill; shots in light and dark.

#include "app/features/notifications/screen_fixture.h"
#include "common/storage_prefs/chat_store.h"
#include "features/main/controller/basic_question_controller.h"
#include "features/main/controller/home_controller.h"
#include "features/main/view/s_page_navbar/Controller/schat_bot_controller.h"
#include "features/main/view/s_page_navbar/chat_page/schat_screen_state.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "services/theme/app_theme_service.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class SchatScreenViewTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        Services::instance().remove<SchatBotController>({}, true);
        Services::instance().remove<HomeController>({}, true);
        put("avatars/av-me", {{"userId", uid}, {"name", "Ada"}});
        put("users/" + uid + "/avatars/av-me", {{"name", "Ada"}});
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av-me"}, {"name", "Ada"}}}});
    }
    void TearDown() override {
        harness.reset();
        Services::instance().remove<SchatBotController>({}, true);
        Services::instance().remove<HomeController>({}, true);
        CompanionScreenTest::TearDown();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentReference(path), data));
    }
    // Waits with virtual time moving on in steps of 100 ms (the screen's start waits on it).
    bool settled(const std::function<bool()> &done) {
        for (int step = 0; step < 100 && !done(); ++step) {
            until([] { return false; }, 20);
            clock.advance(100);
        }
        return done();
    }
    // The chat holds its messages and its opening is over: the loading view gives way to
    // the page with the list. The opening looks again at the controller's start-up load
    // every 100 ms of virtual time, so that load can end after the messages are in and
    // leave the page (and the list's tiles) hidden until the clock moves on.
    bool opened(SchatScreenState *chat, qsizetype count) {
        return settled([&] {
            return chat->controller()->messages.size() == count && !chat->isInitializing() &&
                   visible("chatMessageList");
        });
    }
    QStringList shownTexts(const QString &name) const {
        QStringList out;
        for (QQuickItem *item : shown(name))
            out << textOf(item);
        return out;
    }
};

} // namespace

TEST_F(SchatScreenViewTest, AnAvatarChatAsThePersonSeesIt) {
    const QDateTime now = clock.now();
    put("conversations/tv",
        {{"participants",
          QVariantList{QVariantMap{{"userId", uid}, {"avatarId", "av-me"}, {"avatarName", "Ada"}},
                       QVariantMap{{"userId", "u-bea"}, {"avatarId", "av-bea"}, {"avatarName", "Bea"}}}},
         {"type", "avatar"},
         {"readCursors", QVariantMap{{"u-bea", now.addSecs(-600)}}}});
    put("avatars/av-bea", {{"userId", "u-bea"}, {"name", "Bea"}, {"description", "Loves long walks"}});
    struct Seed {
        const char *id;
        const char *content;
        bool mine;
        qint64 secondsAgo;
    };
    const QList<Seed> seeds{{"m1", "Hi Bea! Did you see the *comet* last night?", true, 26 * 3600},
                            {"m2", "I did *smiles* it was bright", false, 25 * 3600},
                            {"m3", "Shall we go again tonight?", true, 120},
                            {"m4", "Yes, let's meet at nine.", false, 30}};
    for (const Seed &s : seeds) {
        QVariantMap data{{"content", s.content},
                         {"senderUserId", s.mine ? uid : QString("u-bea")},
                         {"senderAvatarId", s.mine ? "av-me" : "av-bea"},
                         {"senderAvatarName", s.mine ? "Ada" : "Bea"},
                         {"createdAt", now.addSecs(-s.secondsAgo)}};
        if (QString(s.id) == "m4") {
            data.insert("replyToMessageId", "m3");
            data.insert("replyPreview", "Shall we go again tonight?");
            data.insert("replySenderName", "Ada");
        }
        put(QString("conversations/tv/messages/") + s.id, data);
    }
    server.route("POST", "/api/v1/avatar/conversations/tv/read").respond(200, "{}");

    show(R"(import QtQuick
import Quillmere
SchatScreen { width: 480; height: 900; page: ({ arguments: { conversationId: "tv", isAvatarMode: true } }) })");
    const bool loaded = settled([&] { return shown("chatBubbleText").size() == 4; });
    if (!loaded)
        harness->screenshot(QDir::tempPath() + "/schat-avatar-not-loaded.png");
    ASSERT_TRUE(loaded) << shownTexts("chatBubbleText").join("|").toStdString();
    EXPECT_EQ(text("chatAppBarName"), "Bea");
    EXPECT_EQ(text("chatAppBarSpeakingAs"), "You as Ada");
    QStringList labels = shownTexts("chatDayLabelText");
    labels.sort();
    EXPECT_EQ(labels, (QStringList{"Today", "Yesterday"})) << "one label above the first message of each day";
    EXPECT_EQ(shown("chatQuote").size(), 1);
    auto *chat = harness->rootObject()->property("chat").value<SchatScreenState *>();
    ASSERT_TRUE(chat);
    ASSERT_TRUE(settled([&] { return chat->otherReadAt().has_value(); })) << "Bea's read cursor";
    EXPECT_TRUE(settled([&] { return shown("chatReadTick").size() == 1; }))
        << "Bea read up to ten minutes ago: the older own message is read, the newer one is not";
    EXPECT_EQ(shown("chatSentTick").size(), 1);
    EXPECT_EQ(shown("chatIntroTile").size(), 1);
    // The introduction's card has a thin border in the divider colour.
    QQuickItem *introCard = harness->find("chatIntroCard");
    EXPECT_EQ(introCard->property("border").value<QObject *>()->property("width").toReal(), 1.0);
    EXPECT_EQ(introCard->property("border").value<QObject *>()->property("color").value<QColor>(),
              AppThemeService::instance().dividerColor());
    // The meta line lies over each bubble's bottom-right corner, beside the end of the
    // text's last line (the text ends with room for it: 128 wide on own messages, 96 on
    // Bea's), so a short message stays one line high and gets no strip of its own.
    for (QQuickItem *body : shown("chatBubbleText")) {
        SCOPED_TRACE(textOf(body).toStdString());
        QQuickItem *bubble = body->parentItem()->parentItem();
        QQuickItem *meta = nullptr;
        for (QQuickItem *child : bubble->childItems())
            if (child->objectName() == "chatMetaLine")
                meta = child;
        ASSERT_TRUE(meta);
        const qreal lastLineTop = body->mapToItem(bubble, QPointF(0, body->height())).y() -
                                  body->height() / std::max(1, body->property("lineCount").toInt());
        EXPECT_GE(meta->y() + meta->height() / 2, lastLineTop) << "beside the last line";
        EXPECT_NEAR(bubble->width() - (meta->x() + meta->width()), 10, 0.5);
        const QPointF bodyAt = body->mapToItem(bubble, QPointF(0, 0));
        const bool besideLastLine = meta->x() + 0.5 >= bodyAt.x() + body->property("lastLineWidth").toReal();
        const bool underText = meta->y() + 0.5 >= bodyAt.y() + body->height();
        EXPECT_TRUE(besideLastLine || underText) << "the time never covers the text";
        EXPECT_NEAR(bubble->height() - (meta->y() + meta->height()), 5, 0.5);
        if (textOf(body).contains("nine") || textOf(body).contains("tonight")) {
            EXPECT_EQ(body->property("lineCount").toInt(), 1);
            EXPECT_NEAR(bubble->height(), body->mapToItem(bubble, QPointF(0, body->height())).y() + 5, 1)
                << "the time sits beside the text's only line, not under it";
        }
    }
    EXPECT_TRUE(visible("chatAttachButton")) << "an avatar chat offers attachments";
    EXPECT_FALSE(harness->property("chatSendButton", "enabled").toBool()) << "nothing typed yet";
    harness->typeText("chatInputField", "See you");
    EXPECT_TRUE(until([&] { return harness->property("chatSendButton", "enabled").toBool(); }));
    test::shootLightAndDark(*harness, "schat-avatar", &clock);
    // A tap on the list takes the keyboard focus from the input; the typed text stays.
    harness->find("chatInputField")->forceActiveFocus();
    ASSERT_TRUE(harness->find("chatInputField")->hasActiveFocus());
    tap("chatMessageList");
    EXPECT_TRUE(until([&] { return !harness->find("chatInputField")->hasActiveFocus(); }));
    EXPECT_TRUE(harness->property("chatSendButton", "enabled").toBool());
    // The send button hands the text to the screen, which shows it at once and posts it.
    server.route("POST", "/api/v1/avatar/conversations/tv/messages").respond(200, "{}");
    tap("chatSendButton");
    EXPECT_TRUE(settled([&] { return shownTexts("chatBubbleText").contains("See you"); }))
        << shownTexts("chatBubbleText").join("|").toStdString();
    EXPECT_EQ(text("chatInputField"), "");
    expectNoWarnings();
}

TEST_F(SchatScreenViewTest, TheDefaultChatShowsTheModePill) {
    if (!ChatModeController::instance().isPublicMode())
        ChatModeController::instance().toggleMode();
    show(R"(import QtQuick
import Quillmere
SchatScreen { width: 480; height: 700; page: ({ arguments: {} }) })");
    ASSERT_TRUE(settled([&] { return visible("chatModePill"); }));
    EXPECT_EQ(text("chatModePillText"), "Public Mode");
    EXPECT_FALSE(visible("chatAttachButton"));
    ChatModeController::instance().toggleMode();
    EXPECT_TRUE(until([&] { return text("chatModePillText") == "Private Mode"; }));
    EXPECT_TRUE(visible("chatHistoryIcon"));
    test::shootLightAndDark(*harness, "schat-default", &clock);
    expectNoWarnings();
}

// A chat with no messages shows "Preparing conversation..." only while the controller's
// start-up load runs: once it ends, the (empty) list takes the spinner's place.
TEST_F(SchatScreenViewTest, TheEmptyChatsPreparingViewGoesWhenTheStartUpLoadEnds) {
    show(R"(import QtQuick
import Quillmere
SchatScreen { width: 480; height: 700; page: ({ arguments: {} }) })");
    auto *chat = harness->rootObject()->property("chat").value<SchatScreenState *>();
    ASSERT_TRUE(chat);
    ASSERT_TRUE(settled([&] { return !chat->isInitializing() && !chat->controller()->isLoading(); }));
    harness->waitForRendering();
    EXPECT_TRUE(chat->controller()->messages.isEmpty());
    EXPECT_FALSE(chat->showPreparing());
    EXPECT_FALSE(visible("chatPreparingView"));
    EXPECT_TRUE(visible("chatMessageList"));
    expectNoWarnings();
}

TEST_F(SchatScreenViewTest, AStoredDefaultChatShowsOnceWithTheLogoBesideARunsLastMessage) {
    auto message = [](const QString &id, const QString &content, const QString &role, const QString &time) {
        return QVariantMap{{"id", id},
                           {"content", content},
                           {"role", role},
                           {"time", time},
                           {"senderId", role == "user" ? "user" : "assistant"}};
    };
    const QVariantList messages{
        message("d1", "Hello!", "user", "2026-03-20T08:00:00.000"),
        message("d2", "Hi *waves* there", "assistant", "2026-03-20T08:00:05.000"),
        message("d3", "How can I help?", "assistant", "2026-03-20T08:00:06.000"),
        message("d3", "How can I help?", "assistant", "2026-03-20T08:00:06.000"),
        message("d4", "  Choose your response:  ", "assistant", "2026-03-20T08:00:07.000"),
        message("d5", "Pick a story.", "assistant", "2026-03-20T08:00:08.000"),
    };
    StoragePrefs::saveAllConversationsLocal(
        {{"cd", QVariantMap{{"conversationId", "cd"}, {"type", "chat"}, {"messages", messages}}}}, uid);
    show(R"(import QtQuick
import Quillmere
SchatScreen { width: 480; height: 700; page: ({ arguments: { conversationId: "cd" } }) })");
    ASSERT_TRUE(settled([&] { return shown("chatBubbleText").size() == 4; }))
        << shownTexts("chatBubbleText").join("|").toStdString();
    EXPECT_EQ(shown("chatSenderLogo").size(), 1) << "one run of the other side: the logo beside its last message";
    EXPECT_TRUE(shown("chatDayLabelText").isEmpty()) << "the default chat has no day labels";
    EXPECT_TRUE(shown("chatMetaLine").isEmpty()) << "nor times";
    test::shootLightAndDark(*harness, "schat-default-stored", &clock);
    expectNoWarnings();
}

// Tapping a quote glides the list until the quoted message stands a little below the
// middle of the list (its lower edge 35 % of the height above the bottom).
TEST_F(SchatScreenViewTest, AJumpGlidesTheQuotedMessageIntoView) {
    const QDateTime now = clock.now();
    put("conversations/tj",
        {{"participants",
          QVariantList{QVariantMap{{"userId", uid}, {"avatarId", "av-me"}, {"avatarName", "Ada"}},
                       QVariantMap{{"userId", "u-bea"}, {"avatarId", "av-bea"}, {"avatarName", "Bea"}}}},
         {"type", "avatar"}});
    put("avatars/av-bea", {{"userId", "u-bea"}, {"name", "Bea"}});
    const int count = 24;
    for (int i = 0; i < count; ++i) {
        const bool mine = i % 2 == 0;
        put(QString("conversations/tj/messages/m%1").arg(i, 2, 10, QChar('0')),
            {{"content", QString("Message number %1").arg(i)},
             {"senderUserId", mine ? uid : QString("u-bea")},
             {"senderAvatarId", mine ? "av-me" : "av-bea"},
             {"senderAvatarName", mine ? "Ada" : "Bea"},
             {"createdAt", now.addSecs(-3600 + i * 60)}});
    }
    server.route("POST", "/api/v1/avatar/conversations/tj/read").respond(200, "{}");
    show(R"(import QtQuick
import Quillmere
SchatScreen { width: 480; height: 700; page: ({ arguments: { conversationId: "tj", isAvatarMode: true } }) })");
    auto *chat = harness->rootObject()->property("chat").value<SchatScreenState *>();
    ASSERT_TRUE(chat);
    ASSERT_TRUE(opened(chat, count));
    harness->waitForRendering();
    QQuickItem *list = harness->find("chatMessageList");
    QObject *estimate = harness->findObject("chatJumpGlide");
    QObject *place = harness->findObject("chatJumpPlaceGlide");
    ASSERT_TRUE(list && estimate && place);
    auto gliding = [&] { return estimate->property("running").toBool() || place->property("running").toBool(); };
    auto indexOf = [&](const QString &id) {
        const QVariantList rows = chat->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].toMap().value("id") == id)
                return i;
        return -1;
    };
    // Far enough from the oldest end that the list can bring it to its place.
    const QString target = "m08";
    const qreal before = list->property("contentY").toReal();
    chat->jumpToMessage(target);
    EXPECT_TRUE(gliding()) << "the list glides, it does not leap";
    EXPECT_EQ(list->property("contentY").toReal(), before);
    ASSERT_TRUE(until([&] { return !gliding(); }, 5000));
    harness->waitForRendering();
    QQuickItem *tile = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, tile), Q_ARG(int, indexOf(target)));
    ASSERT_TRUE(tile) << "the quoted message's tile is built";
    const qreal lowerEdge = tile->mapToItem(list, QPointF(0, tile->height())).y();
    EXPECT_NEAR(lowerEdge, list->height() * 0.65, 2.0);
    EXPECT_EQ(chat->highlightedMessageId(), target);
    expectNoWarnings();
}

// A tile's size comes from its row alone: with the screen hidden (as under the opening
// view, which covers a list already filled) every tile keeps its height, and shown again
// the list stands where it stood.
TEST_F(SchatScreenViewTest, TheTilesKeepTheirSizesWhileTheScreenIsHidden) {
    const QDateTime now = clock.now();
    put("conversations/th",
        {{"participants",
          QVariantList{QVariantMap{{"userId", uid}, {"avatarId", "av-me"}, {"avatarName", "Ada"}},
                       QVariantMap{{"userId", "u-bea"}, {"avatarId", "av-bea"}, {"avatarName", "Bea"}}}},
         {"type", "avatar"}});
    put("avatars/av-bea", {{"userId", "u-bea"}, {"name", "Bea"}});
    const int count = 8;
    for (int i = 0; i < count; ++i) {
        const bool mine = i % 3 == 0;
        QVariantMap data{{"content", QString("Message number %1 with a few words more").arg(i)},
                         {"senderUserId", mine ? uid : QString("u-bea")},
                         {"senderAvatarId", mine ? "av-me" : "av-bea"},
                         {"senderAvatarName", mine ? "Ada" : "Bea"},
                         {"createdAt", now.addSecs(i < 3 ? -26 * 3600 + i * 60 : -600 + i * 60)}};
        if (i == 5) {
            data.insert("replyToMessageId", "m01");
            data.insert("replyPreview", "Message number 1 with a few words more");
            data.insert("replySenderName", "Bea");
        }
        put(QString("conversations/th/messages/m%1").arg(i, 2, 10, QChar('0')), data);
    }
    server.route("POST", "/api/v1/avatar/conversations/th/read").respond(200, "{}");
    show(R"(import QtQuick
import Quillmere
SchatScreen { width: 480; height: 700; page: ({ arguments: { conversationId: "th", isAvatarMode: true } }) })");
    auto *chat = harness->rootObject()->property("chat").value<SchatScreenState *>();
    ASSERT_TRUE(chat);
    ASSERT_TRUE(opened(chat, count));
    ASSERT_TRUE(settled([&] { return shown("chatQuote").size() == 1 && shown("chatDayLabelText").size() == 2; }));
    harness->waitForRendering();
    QQuickItem *list = harness->find("chatMessageList");
    ASSERT_TRUE(list);
    auto heights = [&] {
        QMetaObject::invokeMethod(list, "forceLayout");
        QList<qreal> out;
        for (int i = 0; i < chat->rows().size(); ++i) {
            QQuickItem *tile = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, tile), Q_ARG(int, i));
            out << (tile ? tile->height() : -1);
        }
        return out;
    };
    const QList<qreal> before = heights();
    ASSERT_EQ(before.size(), count + 1) << "the messages and the introduction";
    for (qreal h : before)
        ASSERT_GT(h, 30) << "every message is built as a bubble";
    const qreal contentHeight = list->property("contentHeight").toReal();
    const qreal contentY = list->property("contentY").toReal();

    harness->rootObject()->setProperty("visible", false);
    until([] { return false; }, 50);
    EXPECT_EQ(heights(), before);
    EXPECT_EQ(list->property("contentHeight").toReal(), contentHeight);

    harness->rootObject()->setProperty("visible", true);
    harness->waitForRendering();
    EXPECT_EQ(heights(), before);
    EXPECT_EQ(list->property("contentY").toReal(), contentY);
    expectNoWarnings();
}

// A message that arrives while the reader is near the newest end glides the list down to
// it over 300 ms; a reader far up among older messages stays where they are.
TEST_F(SchatScreenViewTest, AnArrivingMessageGlidesToTheNewestEndOnlyFromNearby) {
    const QDateTime now = clock.now();
    put("conversations/tn",
        {{"participants",
          QVariantList{QVariantMap{{"userId", uid}, {"avatarId", "av-me"}, {"avatarName", "Ada"}},
                       QVariantMap{{"userId", "u-bea"}, {"avatarId", "av-bea"}, {"avatarName", "Bea"}}}},
         {"type", "avatar"}});
    put("avatars/av-bea", {{"userId", "u-bea"}, {"name", "Bea"}});
    auto message = [&](int i) {
        put(QString("conversations/tn/messages/m%1").arg(i, 2, 10, QChar('0')),
            {{"content", QString("Message number %1").arg(i)},
             {"senderUserId", "u-bea"},
             {"senderAvatarId", "av-bea"},
             {"senderAvatarName", "Bea"},
             {"createdAt", now.addSecs(-3600 + i * 60)}});
    };
    // A first page of one-line messages: 600 px up is still among them.
    const int count = 30;
    for (int i = 0; i < count; ++i)
        message(i);
    server.route("POST", "/api/v1/avatar/conversations/tn/read").respond(200, "{}");
    show(R"(import QtQuick
import Quillmere
SchatScreen { width: 480; height: 700; page: ({ arguments: { conversationId: "tn", isAvatarMode: true } }) })");
    auto *chat = harness->rootObject()->property("chat").value<SchatScreenState *>();
    ASSERT_TRUE(chat);
    ASSERT_TRUE(opened(chat, count));
    harness->waitForRendering();
    QQuickItem *list = harness->find("chatMessageList");
    QObject *glide = harness->findObject("chatNewestGlide");
    ASSERT_TRUE(list && glide);
    ASSERT_EQ(glide->property("duration").toInt(), 300);
    auto newestEnd = [&] {
        const qreal from = list->property("contentY").toReal();
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        const qreal end = list->property("contentY").toReal();
        list->setProperty("contentY", from);
        return end;
    };

    // 200 px up: the new message is brought into view by a glide.
    list->setProperty("contentY", newestEnd() - 200);
    message(count);
    ASSERT_TRUE(settled([&] { return chat->controller()->messages.size() == count + 1; }));
    ASSERT_TRUE(until([&] { return glide->property("running").toBool(); }, 2000)) << "the list glides";
    ASSERT_TRUE(until([&] { return !glide->property("running").toBool(); }, 5000));
    EXPECT_NEAR(list->property("contentY").toReal(), newestEnd(), 1.0);

    // 600 px up (well past the 300 px of "nearby"): the list does not move; the message
    // read there stays in its place.
    list->setProperty("contentY", newestEnd() - 600);
    harness->waitForRendering();
    auto tileOf = [&](const QString &id) {
        const QVariantList rows = chat->rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].toMap().value("id") != id)
                continue;
            QQuickItem *tile = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, tile), Q_ARG(int, i));
            return tile;
        }
        return static_cast<QQuickItem *>(nullptr);
    };
    QQuickItem *read = tileOf("m08");
    ASSERT_TRUE(read) << "a message far up is on screen";
    const qreal readAt = read->mapToItem(list, QPointF(0, 0)).y();
    message(count + 1);
    ASSERT_TRUE(settled([&] { return chat->controller()->messages.size() == count + 2; }));
    until([] { return false; }, 100);
    harness->waitForRendering();
    EXPECT_FALSE(glide->property("running").toBool());
    read = tileOf("m08");
    ASSERT_TRUE(read);
    EXPECT_NEAR(read->mapToItem(list, QPointF(0, 0)).y(), readAt, 1.0);
    expectNoWarnings();
}

// The send button, once there is something to send: the accent deepening from its top
// left to its bottom right, over a soft accent glow that sits a little below it.
TEST_F(SchatScreenViewTest, TheSendButtonDeepensDiagonallyOverAGlowBelowIt) {
    show(R"(import QtQuick
import Quillmere
SchatScreen { width: 480; height: 700; page: ({ arguments: {} }) })");
    ASSERT_TRUE(settled([&] { return visible("chatModePill"); }));
    harness->typeText("chatInputField", "Hello");
    ASSERT_TRUE(until([&] { return harness->property("chatSendButton", "enabled").toBool(); }));
    harness->waitForRendering(100);
    QQuickItem *button = harness->find("chatSendButton");
    const QRectF box = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    const QImage shot = harness->grab();
    auto at = [&](qreal fx, qreal fy) {
        const qreal dpr = shot.devicePixelRatio();
        return shot.pixelColor(int((box.x() + fx * box.width()) * dpr), int((box.y() + fy * box.height()) * dpr));
    };
    // Points inside the circle, well clear of the icon.
    const QColor topLeft = at(0.3, 0.3), bottomRight = at(0.7, 0.7), topRight = at(0.7, 0.3), bottomLeft = at(0.3, 0.7);
    EXPECT_GT(topLeft.lightness(), bottomRight.lightness() + 8) << "deeper towards the bottom right";
    EXPECT_NEAR(topRight.lightness(), bottomLeft.lightness(), 4) << "the same across the other diagonal";
    // The glow: the page just below the button is tinted more than the page just above.
    const qreal dpr = shot.devicePixelRatio();
    const int x = int(box.center().x() * dpr);
    const QColor above = shot.pixelColor(x, int((box.top() - 2) * dpr));
    const QColor below = shot.pixelColor(x, int((box.bottom() + 2) * dpr));
    const QColor accent = AppThemeService::instance().accentColor();
    auto distance = [&](const QColor &c) {
        return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
               std::abs(c.blue() - accent.blue());
    };
    EXPECT_LT(distance(below), distance(above)) << "the glow sits below the button";
    test::shootLightAndDark(*harness, "schat-send-button", &clock);
    expectNoWarnings();
}
