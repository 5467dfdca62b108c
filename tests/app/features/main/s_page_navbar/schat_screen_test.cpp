// The chat screen's state against the real embedded backend and document store, for
// two people chatting as their avatars (both ways, read marks, clearing, presence on
// the virtual clock), its failures against a scripted server, and the merge of live
// snapshots into the shown messages.

#include "features/main/view/s_page_navbar/chat_page/schat_screen_state.h"

#include "common/storage_prefs/chat_store.h"
#include "core/api_client.h"
#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "features/main/services/avatar_chat_helpers.h"
#include "features/main/view/s_page_navbar/chat_page/message_handler.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/backend/avatars/avatar_conversation_routes.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/platform.h"
#include "services/avatar/live_avatar_names.h"
#include "services/chat/active_conversation_presence.h"
#include "services/chat/avatar_conversation_store.h"
#include "support/fake_http_server.h"
#include "support/forwarding_document_store.h"
#include "support/microsecond_clock.h"
#include "support/store_test.h"

#include <QSignalSpy>

#include <stdexcept>

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentReference;
using platform::Platform;

namespace {

class SchatScreenTest : public test::StoreTest {
protected:
    SchatScreenTest() { awaitOptions = test::AwaitOptions{20000, 24LL * 3600 * 1000, 0}; }

    void SetUp() override {
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        LiveAvatarNames::clear();
        screens::reportLifecycle(QStringLiteral("resumed"));
    }
    void TearDown() override {
        states.clear();
        forgetScreens();
        backend.reset();
        signOutIfSignedIn();
        StoreTest::TearDown();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
    }
    void useEmbeddedBackend() {
        awaitOptions.idleRealMs = 150;
        platform::EmbeddedBackendOptions options;
        options.modelFile = files.filePath(QStringLiteral("model.json"));
        options.contextFile = files.filePath(QStringLiteral("context.md"));
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        qputenv(ApiClient::kBaseUrlEnvVar, backend->baseUrl().toUtf8());
    }
    // What a sign-out forgets: the controllers bound to the person.
    static void forgetScreens() {
        Services::instance().remove<SchatBotController>({}, true);
        Services::instance().remove<HomeController>({}, true);
    }
    void put(const QString &path, const QVariantMap &data) {
        run(Platform::instance().documents().set(DocumentReference(path), data));
    }
    QVariantMap docAt(const QString &path) {
        return run(Platform::instance().documents().get(DocumentReference(path))).data;
    }
    // Signs in as the person with one avatar, made their current one.
    QString becomePerson(const QString &email, const QString &avatarId, const QString &name) {
        forgetScreens();
        signOutIfSignedIn();
        const QString uid = signIn(email);
        put("avatars/" + avatarId, {{"userId", uid}, {"name", name}, {"imageUrl", ""}});
        put("users/" + uid + "/avatars/" + avatarId, {{"name", name}});
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", avatarId}, {"name", name}}}});
        return uid;
    }
    SchatScreenState &open(const QVariant &arguments) {
        states.push_back(std::make_unique<SchatScreenState>());
        SchatScreenState &state = *states.back();
        state.begin(arguments);
        settle(state);
        return state;
    }
    // Until the screen's work has ended, queued steps included.
    void settle(SchatScreenState &state) {
        for (int round = 0; round < 3; ++round) {
            run(delay(1), 50);
            run(state.settled(), 150);
        }
    }
    void close(SchatScreenState &state) {
        state.leaving();
        state.dispose();
        clock.advance(10);
    }
    static QStringList contents(const SchatScreenState &state) {
        QStringList out;
        for (const Message &m : state.controller()->messages)
            out << m.content;
        return out;
    }
    int storedMessages(const QString &thread) {
        return run(Platform::instance().documents().query(
                       platform::DocumentStore::collection("conversations/" + thread + "/messages")))
            .documents.size();
    }

    test::FakeHttpServer server;
    QTemporaryDir files;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    std::vector<std::unique_ptr<SchatScreenState>> states;
};

} // namespace

TEST_F(SchatScreenTest, TwoPeopleChatBothWays) {
    useEmbeddedBackend();
    const QString bob = becomePerson("bob.chat@example.com", "av-bob", "Bob Av");
    const QString ada = becomePerson("ada.chat@example.com", "av-ada", "Ada Av");

    // Ada starts the chat from Bob's card and says hi.
    SchatScreenState &first =
        open(QVariantMap{{"avatar", QVariantMap{{"id", "av-bob"}, {"name", "Bob"}, {"userId", bob}}},
                         {"startWithAvatar", true},
                         {"isAvatarMode", true}});
    ASSERT_TRUE(first.conversationId()) << "the thread was made";
    const QString thread = *first.conversationId();
    EXPECT_EQ(thread, platform::AvatarConversationRoutes::threadIdFor("av-ada", "av-bob"));
    EXPECT_EQ(first.speakingAs(), "You as Ada Av");
    // The send shows its copy at once, timed by the clock to the microsecond (the finer
    // clock lives to the test's end: what the send scheduled on it stays valid).
    test::MicrosecondClock fine(clock, 417);
    Clock::install(&fine);
    first.send("hi");
    Clock::install(&clock);
    EXPECT_EQ(contents(first), QStringList{"hi"}) << "shown at once";
    EXPECT_EQ(first.controller()->messages[0].time,
              clock.now().toLocalTime().toString("yyyy-MM-ddTHH:mm:ss.zzz") + "417")
        << "the shown copy's time, to the microsecond";
    settle(first);
    clock.advance(1000);
    settle(first);
    EXPECT_EQ(contents(first), QStringList{"hi"}) << "the stored copy is not shown a second time";
    EXPECT_EQ(storedMessages(thread), 1);
    EXPECT_TRUE(first.processedMessageIds().contains(*first.controller()->messages[0].id));
    close(first);

    // Bob opens it from the conversation id alone (a notification's way in).
    becomePerson("bob.chat@example.com", "av-bob", "Bob Av");
    SchatScreenState &second = open(QVariantMap{{"conversationId", thread}, {"isAvatarMode", true}});
    ASSERT_TRUE(second.otherAvatar());
    EXPECT_EQ(second.otherAvatar()->name, "Ada Av");
    EXPECT_EQ(contents(second), QStringList{"hi"});
    EXPECT_EQ(second.controller()->messages[0].role, "assistant");
    EXPECT_EQ(docAt("conversations/" + thread)["unreadCounts"].toMap()[bob].toInt(), 0) << "the read receipt";
    EXPECT_TRUE(docAt("conversations/" + thread)["readCursors"].toMap().contains(bob));
    clock.advance(2000);
    second.send("hello back");
    settle(second);
    EXPECT_EQ(contents(second), (QStringList{"hi", "hello back"}));
    EXPECT_EQ(second.controller()->messages[1].role, "user");
    close(second);

    // Ada again: her local copy opens first, the newest page brings Bob's answer.
    becomePerson("ada.chat@example.com", "av-ada", "Ada Av");
    const QVariantMap local = StoragePrefs::readAllConversationsLocal(ada).value(thread).toMap();
    EXPECT_EQ(local["type"], "avatar");
    EXPECT_EQ(local["avatar2Id"], "av-bob");
    SchatScreenState &third = open(QVariantMap{{"conversationId", thread}, {"isAvatarMode", true}});
    EXPECT_EQ(contents(third), (QStringList{"hi", "hello back"}));
    ASSERT_TRUE(third.otherReadAt()) << "Bob's read cursor reached Ada";
    EXPECT_EQ(storedMessages(thread), 2);

    // Clearing hides the older messages for Ada only.
    run(AvatarChatHelpers::clearConversation(thread));
    close(third);
    clock.advance(1000);
    SchatScreenState &fourth = open(QVariantMap{{"conversationId", thread}, {"isAvatarMode", true}});
    EXPECT_TRUE(fourth.clearedAt());
    EXPECT_EQ(docAt("conversations/" + thread)["unreadCounts"].toMap()[ada].toInt(), 0);
    settle(fourth);
    const platform::QuerySnapshot visible = run(
        Platform::instance().documents().query(AvatarConversationStore::newestMessages(thread, fourth.clearedAt())));
    EXPECT_TRUE(visible.documents.isEmpty());
    close(fourth);
}

TEST_F(SchatScreenTest, PresenceFollowsTheHeartbeatOnTheVirtualClock) {
    useEmbeddedBackend();
    const QString bob = becomePerson("bob.presence@example.com", "av-bob2", "Bob");
    const QString ada = becomePerson("ada.presence@example.com", "av-ada2", "Ada");
    SchatScreenState &chat =
        open(QVariantMap{{"avatar", QVariantMap{{"id", "av-bob2"}, {"name", "Bob"}, {"userId", bob}}},
                         {"startWithAvatar", true},
                         {"isAvatarMode", true}});
    ASSERT_TRUE(chat.heartbeatRunning());
    const QString thread = *chat.conversationId();
    const QString presence = "users/" + ada + "/presence/chat";
    EXPECT_EQ(docAt(presence)["activeConversationId"], thread) << "opening writes at once";
    const QDateTime firstWrite = docAt(presence)["lastActive"].toDateTime();

    clock.advance(5000);
    settle(chat);
    EXPECT_EQ(docAt(presence)["lastActive"].toDateTime(), firstWrite) << "a tick within 15 s writes nothing";
    clock.advance(10000);
    settle(chat);
    const QDateTime secondWrite = docAt(presence)["lastActive"].toDateTime();
    EXPECT_GT(secondWrite, firstWrite) << "15 s after the last write a tick writes";

    // Minimised: ticks stop writing; back in front, the first tick writes again.
    screens::reportLifecycle(QStringLiteral("hidden"));
    clock.advance(20000);
    settle(chat);
    EXPECT_EQ(docAt(presence)["lastActive"].toDateTime(), secondWrite);
    screens::reportLifecycle(QStringLiteral("resumed"));
    clock.advance(5000);
    settle(chat);
    EXPECT_GT(docAt(presence)["lastActive"].toDateTime(), secondWrite);

    // Covered by another screen: nothing is written.
    chat.setScreenOnTop(false);
    const QDateTime covered = docAt(presence)["lastActive"].toDateTime();
    clock.advance(30000);
    settle(chat);
    EXPECT_EQ(docAt(presence)["lastActive"].toDateTime(), covered);

    chat.leaving();
    settle(chat);
    EXPECT_FALSE(docAt(presence).contains("activeConversationId")) << "leaving releases presence";
    EXPECT_FALSE(chat.heartbeatRunning());
    chat.dispose();
}

TEST_F(SchatScreenTest, PagesOfThirtyAndThirtyOne) {
    const QString ada = becomePerson("ada.pages@example.com", "av-adap", "Ada");
    server.route("POST", "/api/v1/avatar/conversations/t30/read").respond(200, "{}");
    server.route("POST", "/api/v1/avatar/conversations/t31/read").respond(200, "{}");
    for (const int count : {30, 31}) {
        SCOPED_TRACE(count);
        const QString thread = "t" + QString::number(count);
        put("conversations/" + thread,
            {{"participants", QVariantList{QVariantMap{{"userId", ada}, {"avatarId", "av-adap"}, {"avatarName", "Ada"}},
                                           QVariantMap{{"userId", "u-b"}, {"avatarId", "av-b"}, {"avatarName", "B"}}}},
             {"type", "avatar"}});
        const QDateTime base = QDateTime::fromString("2026-01-01T10:00:00Z", Qt::ISODate);
        for (int i = 0; i < count; ++i)
            put(QString("conversations/%1/messages/m%2").arg(thread).arg(i, 2, 10, QChar('0')),
                {{"content", QString::number(i)},
                 {"senderUserId", "u-b"},
                 {"senderAvatarId", "av-b"},
                 {"createdAt", base.addSecs(i * 60)}});
        SchatScreenState &chat = open(QVariantMap{{"conversationId", thread}, {"isAvatarMode", true}});
        EXPECT_EQ(chat.controller()->messages.size(), 30);
        EXPECT_TRUE(chat.hasMoreMessages()) << "a full first page";
        chat.onScroll(20);
        chat.onScroll(20); // a second trigger while the page loads starts nothing
        settle(chat);
        EXPECT_EQ(chat.controller()->messages.size(), count);
        EXPECT_FALSE(chat.hasMoreMessages());
        EXPECT_EQ(chat.controller()->messages.first().content, "0") << "oldest first";
        close(chat);
    }
}

TEST_F(SchatScreenTest, AFailedSendGivesTheTextAndTheReplyBack) {
    const QString ada = becomePerson("ada.fail@example.com", "av-adaf", "Ada");
    put("conversations/tf",
        {{"participants", QVariantList{QVariantMap{{"userId", ada}, {"avatarId", "av-adaf"}, {"avatarName", "Ada"}},
                                       QVariantMap{{"userId", "u-b"}, {"avatarId", "av-b"}, {"avatarName", "B"}}}},
         {"type", "avatar"}});
    put("conversations/tf/messages/b1", {{"content", "question?"},
                                         {"senderUserId", "u-b"},
                                         {"senderAvatarId", "av-b"},
                                         {"senderAvatarName", "B"},
                                         {"createdAt", clock.now().addSecs(-60)}});
    server.route("POST", "/api/v1/avatar/conversations/tf/read").respond(200, "{}");
    server.route("POST", "/api/v1/avatar/conversations/tf/messages").respond(500, "");
    SchatScreenState &chat = open(QVariantMap{{"conversationId", "tf"}, {"isAvatarMode", true}});
    ASSERT_EQ(contents(chat), QStringList{"question?"});
    QSignalSpy snacks(&chat, &SchatScreenState::snackChanged);

    chat.startReply("b1");
    ASSERT_TRUE(chat.replyingTo());
    chat.controller()->setMessageText("my answer");
    chat.send("my answer");
    settle(chat);
    EXPECT_EQ(contents(chat), QStringList{"question?"}) << "the message is taken back";
    ASSERT_TRUE(chat.replyingTo()) << "the reply comes back";
    EXPECT_EQ(chat.replyingTo()->id, "b1");
    EXPECT_EQ(chat.controller()->messageText(), "my answer") << "the typed text is not lost";
    ASSERT_GE(snacks.size(), 1);
    EXPECT_EQ(chat.snack()["message"], "Message not sent. Check your connection and try again.");
    EXPECT_EQ(chat.snack()["durationMs"], 4000);
    EXPECT_FALSE(chat.controller()->isLoading());
    const auto posts = server.requestsTo("/api/v1/avatar/conversations/tf/messages");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].jsonMap()["replyToMessageId"], "b1");
    EXPECT_EQ(posts[0].jsonMap()["text"], "my answer");
    EXPECT_EQ(posts[0].jsonMap()["avatarId"], "av-adaf");
    EXPECT_FALSE(chat.processedMessageIds().contains(posts[0].jsonMap()["clientMessageId"].toString()));

    // Text the person typed again meanwhile is kept, not overwritten.
    chat.controller()->setMessageText("something new");
    chat.send("my answer");
    settle(chat);
    EXPECT_EQ(chat.controller()->messageText(), "something new");
    close(chat);
}

TEST_F(SchatScreenTest, AnotherAvatarsChatClosesTheScreen) {
    const QString ada = becomePerson("ada.wrong@example.com", "av-adaw", "Ada");
    StoragePrefs::saveAllConversationsLocal(
        {{"tw", QVariantMap{{"type", "avatar"}, {"avatar1Id", "av-other"}, {"avatar2Id", " av-b "}}}}, ada);
    auto state = std::make_unique<SchatScreenState>();
    QSignalSpy closes(state.get(), &SchatScreenState::closeRequested);
    state->begin(QVariantMap{{"conversationId", "tw"}, {"isAvatarMode", true}});
    settle(*state);
    EXPECT_EQ(closes.size(), 1);
    EXPECT_EQ(state->snack()["title"], "Wrong Avatar");
    EXPECT_EQ(state->snack()["message"],
              "This conversation belongs to a different avatar. Please switch to the correct avatar first.");
    EXPECT_EQ(state->snack()["durationMs"], 3000);
    state->dispose();

    // Ids that differ only by blanks match.
    StoragePrefs::saveAllConversationsLocal(
        {{"tw", QVariantMap{{"type", "avatar"}, {"avatar1Id", " av-adaw "}, {"avatar2Id", "av-b"}}}}, ada);
    server.route("POST", "/api/v1/avatar/conversations/tw/read").respond(200, "{}");
    auto again = std::make_unique<SchatScreenState>();
    QSignalSpy closesAgain(again.get(), &SchatScreenState::closeRequested);
    again->begin(QVariantMap{{"conversationId", "tw"}, {"isAvatarMode", true}});
    settle(*again);
    EXPECT_EQ(closesAgain.size(), 0);
    EXPECT_TRUE(again->isAvatarMode());
    again->dispose();
}

TEST_F(SchatScreenTest, StoryArgumentsRedirect) {
    struct Case {
        QVariantMap arguments;
        bool redirects;
        QStringList storyKeys; // what the story screen is handed
    };
    const QList<Case> cases{
        {{{"character", QVariantMap{{"id", "c1"}}}}, true, {"character"}},
        {{{"scenario", QVariantMap{{"id", "s2"}}}, {"conversationId", "cv"}}, true, {"conversationId", "scenario"}},
        {{{"scenarioId", "s1"}, {"characterId", ""}, {"extra", 1}}, true, {"scenarioId"}},
        {{{"characterId", ""}}, false, {}},
        {{{"isAvatarMode", true}, {"otherAvatarName", "Zed"}}, false, {}},
    };
    for (const Case &c : cases) {
        SchatScreenState state;
        QSignalSpy stories(&state, &SchatScreenState::storyRequested);
        state.begin(c.arguments);
        run(state.settled(), 50);
        clock.advance(10);
        EXPECT_EQ(state.redirected(), c.redirects);
        ASSERT_EQ(stories.size(), c.redirects ? 1 : 0);
        if (c.redirects) {
            const QVariantMap story = stories.first().first().toMap();
            QStringList keys = story.keys();
            keys.sort();
            EXPECT_EQ(keys, c.storyKeys);
            if (story.contains("character")) {
                EXPECT_EQ(story.value("character").toMap().value("id"), "c1") << "the card goes as it is";
            }
        }
        state.dispose();
    }
    SchatScreenState preset;
    preset.begin(QVariantMap{{"isAvatarMode", true}, {"otherAvatarName", "Zed"}});
    ASSERT_TRUE(preset.otherAvatar());
    EXPECT_EQ(preset.otherAvatar()->id, "") << "no id and no conversation id";
    preset.dispose();
}

// The merge of a live snapshot: only new "added" documents count, and the person's own
// copies and unconfirmed local copies are recognised.
TEST_F(SchatScreenTest, SnapshotMergeTable) {
    const QString me = becomePerson("ada.merge@example.com", "av-adam", "Ada");
    const QDateTime now = clock.now();
    auto shown = [&](const QString &content, const QString &sender, qint64 secondsAgo, std::optional<QString> id) {
        Message m;
        m.content = content;
        m.role = sender == me ? "user" : "assistant";
        m.senderId = sender;
        m.time = chatTimeText(now.addSecs(-secondsAgo));
        m.id = id;
        return m;
    };
    auto doc = [&](const QString &id, const QString &content, const QString &sender, qint64 secondsAgo) {
        platform::DocumentSnapshot d;
        d.id = id;
        d.exists = true;
        d.data = {{"content", content}, {"senderUserId", sender}, {"createdAt", now.addSecs(-secondsAgo)}};
        return d;
    };
    struct Case {
        const char *name;
        QList<Message> before;
        platform::DocumentChange::Type type;
        platform::DocumentSnapshot document;
        int countAfter;
        std::optional<QString> confirmedId; // the id the local copy took
    };
    const QList<Case> cases{
        {"same id already shown",
         {shown("hi", me, 1, "d1")},
         platform::DocumentChange::Type::Added,
         doc("d1", "hi", me, 1),
         1,
         std::nullopt},
        {"own text within 5 s under another id",
         {shown("hi", me, 3, "client-1")},
         platform::DocumentChange::Type::Added,
         doc("d2", "hi", me, 3),
         1,
         std::nullopt},
        {"own text after 5 s",
         {shown("hi", me, 6, "client-1")},
         platform::DocumentChange::Type::Added,
         doc("d3", "hi", me, 0),
         2,
         std::nullopt},
        {"other side's local copy 3 s away",
         {shown("yo", "u-b", 3, std::nullopt)},
         platform::DocumentChange::Type::Added,
         doc("d4", "yo", "u-b", 0),
         1,
         QString("d4")},
        {"other side's local copy 6 s away",
         {shown("yo", "u-b", 6, std::nullopt)},
         platform::DocumentChange::Type::Added,
         doc("d5", "yo", "u-b", 0),
         2,
         std::nullopt},
        {"a removal",
         {shown("a", "u-b", 60, "d6")},
         platform::DocumentChange::Type::Removed,
         doc("d6", "a", "u-b", 60),
         1,
         std::nullopt},
        {"a modification of an unseen message",
         {},
         platform::DocumentChange::Type::Modified,
         doc("d7", "b", "u-b", 1),
         0,
         std::nullopt},
        {"a new message of the other side",
         {},
         platform::DocumentChange::Type::Added,
         doc("d8", "new", "u-b", 1),
         1,
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SchatScreenState state;
        state.begin(QVariantMap{{"isAvatarMode", true}});
        state.controller()->messages = c.before;
        platform::QuerySnapshot snapshot;
        snapshot.documents = {c.document};
        snapshot.docChanges = {platform::DocumentChange{c.type, c.document, -1, 0}};
        state.handleAvatarMessagesSnapshot(snapshot, me);
        EXPECT_EQ(state.controller()->messages.size(), c.countAfter);
        if (c.confirmedId) {
            EXPECT_EQ(state.controller()->messages[0].id, c.confirmedId);
        }
        state.dispose();
    }
}

// Working out the other avatar from a stored entry: the person's own two avatars, and a
// title as the only clue.
TEST_F(SchatScreenTest, TheOtherAvatarOfAnEntry) {
    const QString me = becomePerson("ada.sides@example.com", "av-mine", "Ada");
    struct Case {
        const char *name;
        QVariantMap entry;
        QString otherId;
        QString otherName;
        bool heartbeat;
    };
    const QList<Case> cases{
        {"the other person's avatar",
         {{"user1Id", me},
          {"avatar1Id", "av-mine"},
          {"avatar1Name", "Ada"},
          {"user2Id", "u-b"},
          {"avatar2Id", "av-b"},
          {"avatar2Name", "Bea"}},
         "av-b",
         "Bea",
         true},
        {"two avatars of the person, kept in the other order",
         {{"user1Id", me},
          {"avatar1Id", "av-second"},
          {"avatar1Name", "Second"},
          {"user2Id", me},
          {"avatar2Id", "av-mine"},
          {"avatar2Name", "Ada"}},
         "av-second",
         "Second",
         true},
        {"only a title", {{"title", "Ada & Zed"}, {"image", "https://img/z.png"}}, "tx", "Zed", false},
    };
    server.route("POST", "/api/v1/avatar/conversations/tx/read").respond(200, "{}");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SchatScreenState state;
        run(state.initializeAvatarFromConversation("tx", c.entry), 150);
        ASSERT_TRUE(state.otherAvatar());
        EXPECT_EQ(state.otherAvatar()->id, c.otherId);
        EXPECT_EQ(state.otherAvatar()->name, c.otherName);
        EXPECT_EQ(state.heartbeatRunning(), c.heartbeat);
        state.dispose();
        clock.advance(10);
    }
}

// A thread whose other side has no avatar name in its record: the name comes from a
// message that side sent.
TEST_F(SchatScreenTest, TheOtherAvatarFromTheirMessage) {
    const QString me = becomePerson("ada.clue@example.com", "av-clue", "Ada");
    const QVariantList participants{QVariantMap{{"userId", me}, {"avatarId", "av-clue"}, {"avatarName", "Ada"}},
                                    QVariantMap{{"userId", "u-b"}}};
    put("conversations/tm", {{"participants", participants}, {"type", "avatar"}});
    put("conversations/tm/messages/m1",
        {{"content", "mine"}, {"senderUserId", me}, {"senderAvatarName", "Ada"}, {"createdAt", clock.now()}});
    put("conversations/tn", {{"participants", participants}, {"type", "avatar"}});
    put("conversations/tn/messages/m1",
        {{"content", "mine"}, {"senderUserId", me}, {"senderAvatarName", "Ada"}, {"createdAt", clock.now()}});
    put("conversations/tm/messages/m2", {{"content", "theirs"},
                                         {"senderUserId", "u-b"},
                                         {"senderAvatarName", "Bea"},
                                         {"senderAvatarImageUrl", "https://img/bea.png"},
                                         {"createdAt", clock.now()}});
    {
        SchatScreenState state;
        run(state.initializeAvatarFromConversation("tm", {}), 150);
        ASSERT_TRUE(state.otherAvatar());
        EXPECT_EQ(state.otherAvatar()->name, "Bea");
        EXPECT_EQ(state.otherAvatar()->id, "u-b");
        EXPECT_EQ(state.otherAvatar()->userId, "u-b");
        EXPECT_EQ(state.otherAvatar()->imageUrl, "https://img/bea.png");
        EXPECT_TRUE(state.heartbeatRunning());
        state.dispose();
        clock.advance(10);
    }
    {
        // Only the person's own messages: nothing to go on.
        SchatScreenState state;
        run(state.initializeAvatarFromConversation("tn", {}), 150);
        EXPECT_FALSE(state.otherAvatar());
        EXPECT_FALSE(state.heartbeatRunning());
        state.dispose();
        clock.advance(10);
    }
}

TEST_F(SchatScreenTest, TheSendGuardRefusesBlanksDropsASendWhileLoadingAndAlwaysLowersTheTypingMark) {
    QStringList infos;
    screens::NoticeHandlers notices;
    notices.info = [&](const QString &message) { infos << message; };
    screens::installNotices(std::move(notices));
    QStringList steps;
    const auto sendThat = [&](bool fails) {
        return [&steps, fails]() -> QCoro::Task<void> {
            steps << "send";
            if (fails)
                throw std::runtime_error("the backend is down");
            co_return;
        };
    };
    const auto onText = [&](const QString &text) { steps << "text " + text; };
    const auto onSending = [&](bool on) { steps << (on ? "typing" : "not typing"); };
    MessageHandler &handler = MessageHandler::instance();

    EXPECT_FALSE(handler.validateMessage(" \n "));
    EXPECT_TRUE(handler.validateMessage(" hi "));
    run(handler.handleMessageSendForChat("   ", nullptr, sendThat(false), onText, onSending));
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_EQ(infos, (QStringList{"Please enter a message", "Please enter a message"}));

    run(handler.handleMessageSendForChat("Hello", nullptr, sendThat(true), onText, onSending));
    EXPECT_EQ(steps, (QStringList{"text Hello", "typing", "send", "not typing"})) << "lowered after a failure too";

    steps.clear();
    becomePerson("ada.guard@example.com", "av-guard", "Ada");
    const std::shared_ptr<SchatBotController> controller = SchatBotController::findOrCreate();
    run(delay(1), 50);
    controller->setLoading(true);
    run(handler.handleMessageSendForChat("Again", controller, sendThat(false), onText, onSending));
    EXPECT_TRUE(steps.isEmpty()) << "a send while the controller answers is dropped without a word";
    EXPECT_EQ(infos.size(), 2);
    controller->setLoading(false);
    screens::installNotices({});
}

TEST_F(SchatScreenTest, ATextArgumentIsSentInTheDefaultChatOnceTheControllerHasLoaded) {
    const QString uid = becomePerson("ada.first@example.com", "av-first", "Ada");
    // The controller is still loading its start-up data when the screen opens.
    const std::shared_ptr<SchatBotController> controller = SchatBotController::findOrCreate();
    run(delay(1), 50);
    controller->setLoading(true);
    QObject context;
    Timer::singleShot(1000, &context, [controller] { controller->setLoading(false); });
    SchatScreenState &chat = open(QVariant(QStringLiteral("Tell me a story")));
    EXPECT_FALSE(chat.isAvatarMode());
    ASSERT_TRUE(chat.conversationId()) << "the first message made a conversation";
    const QVariantMap local = StoragePrefs::readAllConversationsLocal(uid).value(*chat.conversationId()).toMap();
    const QVariantList stored = local.value("messages").toList();
    ASSERT_EQ(stored.size(), 1) << "sent once, not dropped while the controller loaded";
    EXPECT_EQ(stored[0].toMap().value("content"), "Tell me a story");
    close(chat);
}

TEST_F(SchatScreenTest, StartingAChatFromACardSaysWhyItCouldNot) {
    forgetScreens();
    const QString uid = signIn("ada.start@example.com");
    const QVariantMap arguments{{"avatar", QVariantMap{{"id", "av-z"}, {"name", "Zed"}, {"userId", "u-z"}}},
                                {"startWithAvatar", true},
                                {"isAvatarMode", true}};
    SchatScreenState &without = open(arguments);
    EXPECT_EQ(without.snack()["title"], "Error");
    EXPECT_EQ(without.snack()["message"], "Please set up your avatar first");
    EXPECT_FALSE(without.conversationId());
    close(without);

    put("avatars/av-s", {{"userId", uid}, {"name", "Ada"}});
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av-s"}}}});
    forgetScreens();
    server.route("POST", "/api/v1/avatar/conversations/get-or-create").respond(403, "nope");
    SchatScreenState &refused = open(arguments);
    EXPECT_EQ(refused.snack()["message"], "Could not start the chat (403): nope");
    EXPECT_FALSE(refused.conversationId()) << "the screen stays open without a conversation";
    EXPECT_FALSE(refused.heartbeatRunning());
    close(refused);
}

namespace {

// The real store, except that reading one document takes a second and then fails.
class SlowlyRefusingStore : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    QCoro::Task<platform::DocumentSnapshot> get(platform::DocumentReference document) override {
        if (document.path() != refusedPath)
            co_return co_await m_inner->get(document);
        co_await delay(1000);
        throw platform::DocumentStoreError::unavailable("the user document is out of reach");
    }
    QString refusedPath;
};

} // namespace

TEST_F(SchatScreenTest, AnUnreadableUserDocumentStillGivesTheConversationBackToTheController) {
    auto refusing = std::make_shared<SlowlyRefusingStore>(
        std::make_shared<platform::SqliteDocumentStore>(files.filePath(QStringLiteral("refusing"))));
    Platform::instance().setDocuments(refusing);
    const QString uid = becomePerson("ada.unread@example.com", "av-unread", "Ada");
    refusing->refusedPath = "users/" + uid;
    QStringList printed;
    log::setPrintSink([&printed](const QString &line) { printed << line; });
    const bool wasDebugging = log::debugEnabled();
    log::setDebugEnabled(true);

    states.push_back(std::make_unique<SchatScreenState>());
    SchatScreenState &chat = *states.back();
    chat.begin(QVariantMap{{"conversationId", "conv-kept"}});
    run(delay(400));
    // A chat screen opened above meanwhile clears the shared controller.
    SchatScreenState &above = open(QVariant());
    close(above);
    settle(chat);
    log::setDebugEnabled(wasDebugging);
    log::setPrintSink({});

    EXPECT_FALSE(chat.isInitializing());
    EXPECT_EQ(chat.controller()->conversationId, std::optional<QString>("conv-kept"))
        << "the opening went on past the failed read\n"
        << printed.join('\n').toStdString();
    EXPECT_TRUE(printed.filter("the user document is out of reach").size() >= 1) << printed.join('\n').toStdString();
    EXPECT_TRUE(printed.filter("The chat's start failed").isEmpty()) << printed.join('\n').toStdString();
    close(chat);
}
