// The embedded backend's avatar-to-avatar threads over a real socket, for two people:
// one thread per pair of avatars, messages stored once under their client id with the
// thread's summary and the other side's unread count, read and clear marks, the
// notification frame for a person not looking at the thread, and the refusals.

#include "foundation/values.h"
#include "loop_cards_test_support.h"
#include "platform/backend/avatars/avatar_conversation_routes.h"
#include "platform/documents/sqlite_document_store.h"
#include "support/full_disk_document_store.h"

#include <QWebSocket>

#include <gtest/gtest.h>

using namespace qm;
using qm::platform::AvatarConversationRoutes;
using qm::test::waitUntil;

namespace {

class AvatarConversationRoutesTest : public qm::test::LoopCardsFixture {
protected:
    void SetUp() override {
        LoopCardsFixture::SetUp();
        ada = uid();
        adaToken = token;
        run(auth->createUserWithEmailAndPassword(QStringLiteral("bob@example.com"), QStringLiteral("secret-pass")));
        bob = auth->currentUser()->uid;
        bobToken = run(auth->idToken(false));
        // Threads are shared documents: each test has avatars of its own.
        const QString test = QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        adaAv = "av-ada-" + test;
        ada2Av = "av-ada2-" + test;
        bobAv = "av-bob-" + test;
        put("avatars/" + adaAv, {{"userId", ada}, {"name", "Ada Av"}, {"imageUrl", "https://img/ada.png"}});
        put("users/" + ada + "/avatars/" + adaAv, {{"name", "Ada Av"}});
        put("avatars/" + ada2Av, {{"userId", ada}, {"name", "Ada Two"}});
        put("avatars/" + bobAv, {{"userId", bob}, {"name", "Bob Av"}});
        token = adaToken;
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    QVariantMap docAt(const QString &path) {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path))).data;
    }
    void as(const QString &who) { token = who == ada ? adaToken : bobToken; }
    QString startThread() {
        const auto answer = post(QString(AvatarConversationRoutes::kPrefix) + "get-or-create",
                                 {{"userId", ada}, {"avatarId", adaAv}, {"targetAvatarId", bobAv}});
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return answer.json().value("conversationId").toString();
    }
    test::HttpAnswer sendMessage(const QString &thread, const QVariantMap &body) {
        return post(QString(AvatarConversationRoutes::kPrefix) + thread + "/messages", body);
    }
    void connectDevice(QWebSocket &socket, const QString &who, const QString &deviceToken) {
        QNetworkRequest request{QUrl(QString(backend->baseUrl()).replace("http://", "ws://") + "/ws/device-channel")};
        request.setRawHeader("Authorization", "Bearer " + deviceToken.toUtf8());
        socket.open(request);
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        socket.sendTextMessage(QString::fromUtf8(json::encode(
            QVariantMap{{"type", "register"},
                        {"uid", who},
                        {"device", QVariantMap{{"id", "qmd_" + who.left(6)}, {"name", "Desk"}, {"machineId", "m"}}}})));
        ASSERT_TRUE(waitUntil([&] { return backend->deviceChannel().isConnected(who, "qmd_" + who.left(6)); }));
    }

    QString ada, bob, adaToken, bobToken;
    QString adaAv, ada2Av, bobAv;
};

} // namespace

TEST_F(AvatarConversationRoutesTest, OneThreadPerPairWhicheverSideStartsIt) {
    const QString thread = startThread();
    EXPECT_EQ(thread, AvatarConversationRoutes::threadIdFor(bobAv, adaAv));
    const QVariantMap stored = docAt("conversations/" + thread);
    EXPECT_EQ(stored.value("type"), "avatar");
    EXPECT_EQ(stored.value("participantUserIds").toStringList(), (QStringList{ada, bob}));
    const QVariantList participants = stored.value("participants").toList();
    ASSERT_EQ(participants.size(), 2);
    EXPECT_EQ(participants[0].toMap().value("avatarName"), "Ada Av");
    EXPECT_EQ(participants[1].toMap().value("userId"), bob);

    as(bob);
    const auto again = post(QString(AvatarConversationRoutes::kPrefix) + "get-or-create",
                            {{"userId", bob}, {"avatarId", bobAv}, {"targetAvatarId", adaAv}});
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.json().value("conversationId"), thread);
    EXPECT_EQ(again.json().value("isNew"), false);
}

TEST_F(AvatarConversationRoutesTest, StartingIsRefusedForOthersAvatarsAndUnknownTargets) {
    struct Case {
        QVariantMap body;
        int status;
    };
    const QString path = QString(AvatarConversationRoutes::kPrefix) + "get-or-create";
    const QList<Case> cases{
        {{{"userId", bob}, {"avatarId", adaAv}, {"targetAvatarId", bobAv}}, 403},
        {{{"userId", ada}, {"avatarId", bobAv}, {"targetAvatarId", adaAv}}, 403},
        {{{"userId", ada}, {"avatarId", adaAv}, {"targetAvatarId", "av-nobody"}}, 404},
        {{{"userId", ada}, {"avatarId", adaAv}, {"targetAvatarId", adaAv}}, 400},
        {{{"userId", ada}, {"avatarId", adaAv}, {"targetAvatarId", "../users/x"}}, 400},
    };
    for (const Case &c : cases)
        EXPECT_EQ(post(path, c.body).status, c.status) << json::encode(c.body).toStdString();
    EXPECT_EQ(send("GET", path).status, 405);
}

TEST_F(AvatarConversationRoutesTest, MessagesAreStoredOnceAndTheThreadFollows) {
    const QString thread = startThread();
    clock.advance(1'000);
    const auto first =
        sendMessage(thread, {{"userId", ada}, {"avatarId", adaAv}, {"text", "hi"}, {"clientMessageId", "cm-1"}});
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    const QVariantMap message = docAt("conversations/" + thread + "/messages/cm-1");
    EXPECT_EQ(message.value("content"), "hi");
    EXPECT_EQ(message.value("senderUserId"), ada);
    EXPECT_EQ(message.value("senderAvatarName"), "Ada Av");
    EXPECT_EQ(message.value("createdAt").toDateTime(), clock.now());

    clock.advance(1'000);
    const auto repeat =
        sendMessage(thread, {{"userId", ada}, {"avatarId", adaAv}, {"text", "hi again"}, {"clientMessageId", "cm-1"}});
    ASSERT_EQ(repeat.status, 200);
    EXPECT_EQ(repeat.json().value("duplicate"), true);
    EXPECT_EQ(docAt("conversations/" + thread + "/messages/cm-1").value("content"), "hi") << "a repeat writes nothing";

    as(bob);
    const auto reply = sendMessage(thread, {{"userId", bob},
                                            {"avatarId", bobAv},
                                            {"text", "hello *waves*"},
                                            {"clientMessageId", "cm-2"},
                                            {"replyToMessageId", "cm-1"}});
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    const QVariantMap second = docAt("conversations/" + thread + "/messages/cm-2");
    EXPECT_EQ(second.value("replyPreview"), "hi");
    EXPECT_EQ(second.value("replySenderName"), "Ada Av");

    const QVariantMap summary = docAt("conversations/" + thread);
    EXPECT_EQ(summary.value("messageCount").toInt(), 2);
    EXPECT_EQ(summary.value("lastMessage").toMap().value("id"), "cm-2");
    EXPECT_EQ(summary.value("lastMessage").toMap().value("preview"), "hello *waves*");
    EXPECT_EQ(summary.value("unreadCounts").toMap().value(ada).toInt(), 1);
    EXPECT_EQ(summary.value("unreadCounts").toMap().value(bob).toInt(), 1);
    const auto messages = run(platform::Platform::instance().documents().query(
        platform::DocumentStore::collection("conversations/" + thread + "/messages")));
    EXPECT_EQ(messages.documents.size(), 2) << "nobody answers on anyone's behalf";

    // Read and clear are the caller's own marks.
    clock.advance(1'000);
    ASSERT_EQ(post(QString(AvatarConversationRoutes::kPrefix) + thread + "/read", {{"userId", bob}}).status, 200);
    QVariantMap after = docAt("conversations/" + thread);
    EXPECT_EQ(after.value("readCursors").toMap().value(bob).toDateTime(), clock.now());
    EXPECT_EQ(after.value("unreadCounts").toMap().value(bob).toInt(), 0);
    EXPECT_EQ(after.value("unreadCounts").toMap().value(ada).toInt(), 1);
    as(ada);
    ASSERT_EQ(post(QString(AvatarConversationRoutes::kPrefix) + thread + "/clear", {{"userId", ada}}).status, 200);
    after = docAt("conversations/" + thread);
    EXPECT_EQ(after.value("clearedAt").toMap().value(ada).toDateTime(), clock.now());
    EXPECT_EQ(after.value("unreadCounts").toMap().value(ada).toInt(), 0);
}

TEST_F(AvatarConversationRoutesTest, OutsidersAndMalformedSendsAreRefused) {
    const QString thread = startThread();
    run(auth->createUserWithEmailAndPassword(QStringLiteral("eve@example.com"), QStringLiteral("secret-pass")));
    const QString eve = auth->currentUser()->uid;
    const QString eveToken = run(auth->idToken(false));
    struct Case {
        QString token;
        QString thread;
        QVariantMap body;
        int status;
    };
    const QVariantMap good{{"userId", ada}, {"avatarId", adaAv}, {"text", "x"}, {"clientMessageId", "c"}};
    auto with = [&](QVariantMap changes) {
        QVariantMap body = good;
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            body.insert(it.key(), it.value());
        return body;
    };
    const QList<Case> cases{
        {eveToken, thread, with({{"userId", eve}, {"avatarId", "av-eve"}}), 403},
        {adaToken, thread, with({{"userId", bob}}), 403},
        {adaToken, thread, with({{"avatarId", bobAv}}), 403},
        {adaToken, thread, with({{"avatarId", ada2Av}}), 403},
        {adaToken, "avc_unknown", good, 404},
        {adaToken, thread, with({{"clientMessageId", ""}}), 400},
        {adaToken, thread, with({{"text", "   "}}), 400},
    };
    for (const Case &c : cases) {
        token = c.token;
        EXPECT_EQ(sendMessage(c.thread, c.body).status, c.status) << json::encode(c.body).toStdString();
    }
    token = eveToken;
    EXPECT_EQ(post(QString(AvatarConversationRoutes::kPrefix) + thread + "/read", {{"userId", eve}}).status, 403);
    EXPECT_EQ(post(QString(AvatarConversationRoutes::kPrefix) + thread + "/clear", {{"userId", ada}}).status, 403);
    EXPECT_EQ(docAt("conversations/" + thread).value("messageCount").toInt(), 0);
}

TEST_F(AvatarConversationRoutesTest, TheOtherPersonIsNotifiedUnlessLookingAtTheThread) {
    const QString thread = startThread();
    QWebSocket bobDevice;
    QList<QVariantMap> frames;
    QObject::connect(&bobDevice, &QWebSocket::textMessageReceived, [&](const QString &text) {
        const QVariantMap frame = json::decodeMap(text.toUtf8()).value_or(QVariantMap());
        if (frame.value("type") == "notification")
            frames.append(frame);
    });
    connectDevice(bobDevice, bob, bobToken);

    token = adaToken;
    ASSERT_EQ(
        sendMessage(thread,
                    {{"userId", ada}, {"avatarId", adaAv}, {"text", "are you there?"}, {"clientMessageId", "n-1"}})
            .status,
        200);
    ASSERT_TRUE(waitUntil([&] { return !frames.isEmpty(); }));
    const QVariantMap data = frames[0].value("data").toMap();
    EXPECT_EQ(data.value("type"), "avatar_message");
    EXPECT_EQ(data.value("conversationId"), thread);
    EXPECT_EQ(frames[0].value("title"), "Ada Av");
    EXPECT_EQ(frames[0].value("body"), "are you there?");

    // Bob has the thread open: no notification.
    put("users/" + bob + "/presence/chat", {{"activeConversationId", thread}});
    ASSERT_EQ(
        sendMessage(thread, {{"userId", ada}, {"avatarId", adaAv}, {"text", "second"}, {"clientMessageId", "n-2"}})
            .status,
        200);
    put("users/" + bob + "/presence/chat", {{"activeConversationId", "another"}});
    ASSERT_EQ(sendMessage(thread, {{"userId", ada}, {"avatarId", adaAv}, {"text", "third"}, {"clientMessageId", "n-3"}})
                  .status,
              200);
    ASSERT_TRUE(waitUntil([&] { return frames.size() >= 2; }));
    EXPECT_EQ(frames.size(), 2);
    EXPECT_EQ(frames[1].value("body"), "third");
}

// A write the store refuses (the disk is full) is answered 503 with what was not done
// and the store's words, by each route that writes, and nothing of it is kept.
TEST_F(AvatarConversationRoutesTest, AWriteTheStoreRefusesIsAnsweredWithWhatWasNotDone) {
    auto disk = std::make_shared<test::FullDiskDocumentStore>(
        std::make_shared<platform::SqliteDocumentStore>(dir.filePath("docs-on-a-full-disk")));
    platform::Platform::instance().setDocuments(disk);
    put("avatars/" + adaAv, {{"userId", ada}, {"name", "Ada Av"}});
    put("users/" + ada + "/avatars/" + adaAv, {{"name", "Ada Av"}});
    put("avatars/" + ada2Av, {{"userId", ada}, {"name", "Ada Two"}});
    put("avatars/" + bobAv, {{"userId", bob}, {"name", "Bob Av"}});
    const QString thread = startThread();
    disk->full = true;
    const QString prefix = AvatarConversationRoutes::kPrefix;
    struct Case {
        QString path;
        QVariantMap body;
        QString words;
    };
    const QList<Case> cases{
        {prefix + "get-or-create",
         {{"userId", ada}, {"avatarId", ada2Av}, {"targetAvatarId", bobAv}},
         "The chat could not be started: "},
        {prefix + thread + "/messages",
         {{"userId", ada}, {"avatarId", adaAv}, {"text", "hi"}, {"clientMessageId", "cm-full"}},
         "The message could not be stored: "},
        {prefix + thread + "/read", {{"userId", ada}}, "The chat could not be updated: "},
    };
    for (const Case &c : cases) {
        const auto answer = post(c.path, c.body);
        EXPECT_EQ(answer.status, 503) << c.path.toStdString();
        const QString error = answer.json().value("error").toString();
        EXPECT_TRUE(error.startsWith(c.words)) << error.toStdString();
        EXPECT_TRUE(error.endsWith("database or disk is full")) << error.toStdString();
    }
    disk->full = false;
    EXPECT_FALSE(run(disk->get(platform::DocumentStore::doc("conversations/" + thread + "/messages/cm-full"))).exists);
    EXPECT_FALSE(run(disk->get(platform::DocumentStore::doc("conversations/" +
                                                            AvatarConversationRoutes::threadIdFor(ada2Av, bobAv))))
                     .exists);
}
