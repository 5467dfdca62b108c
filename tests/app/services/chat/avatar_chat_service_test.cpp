#include "services/chat/avatar_chat_service.h"

#include "core/api_client.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/scoped_home.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using qm::AvatarChatService;
using qm::platform::DocumentReference;
using qm::platform::Platform;

namespace {

// Each case signs up on stores of its own: a home of its own holds the accounts and the
// documents, and the stores are dropped after it.
struct AvatarChatServiceTest : qm::test::PlatformResetTest {
    qm::test::ScopedHome home;
    qm::test::FakeHttpServer server;
    QString uid;

    void SetUp() override { qputenv(qm::ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8()); }
    void TearDown() override {
        if (Platform::instance().auth().currentUser())
            qm::test::await(Platform::instance().auth().signOut());
        qunsetenv(qm::ApiClient::kBaseUrlEnvVar);
        qm::test::PlatformResetTest::TearDown();
    }

    void signInWithAvatar() {
        uid =
            qm::test::await(Platform::instance().auth().createUserWithEmailAndPassword("a@example.com", "secret-pass"))
                .user.uid;
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av-me"}, {"name", "Me"}}}});
        put("avatars/av-me", {{"name", "Me"}, {"userId", uid}});
    }
    static void put(const QString &path, const QVariantMap &data) {
        qm::test::await(Platform::instance().documents().set(DocumentReference(path), data));
    }
    static qm::AvatarCard other() {
        qm::AvatarCard card;
        card.id = "av-other";
        return card;
    }
};

} // namespace

TEST_F(AvatarChatServiceTest, GetOrCreateAnswersFromTheBackend) {
    signInWithAvatar();
    struct Case {
        int status;
        QByteArray body;
        QVariantMap expected;
    };
    const QList<Case> cases{
        {201, R"({"conversationId":"c9","isNew":"yes"})", {{"conversationId", "c9"}, {"isNew", false}}},
        {200, R"({"conversationId":"c8","isNew":true})", {{"conversationId", "c8"}, {"isNew", true}}},
        {200, R"({"isNew":true})", {{"error", "Server did not return a conversation id"}}},
        {500, "", {{"error", "Could not start the chat (500): no body"}}},
        {403, "nope", {{"error", "Could not start the chat (403): nope"}}},
    };
    auto route = server.route("POST", "/api/v1/avatar/conversations/get-or-create");
    for (const Case &c : cases)
        route.respond(c.status, c.body);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        AvatarChatService service;
        EXPECT_EQ(qm::test::await(service.getOrCreateConversation(other())), c.expected);
    }
    const auto requests = server.requestsTo("/api/v1/avatar/conversations/get-or-create");
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests[0].jsonMap(),
              (QVariantMap{{"userId", uid}, {"avatarId", "av-me"}, {"targetAvatarId", "av-other"}}));
}

TEST_F(AvatarChatServiceTest, GetOrCreateNeedsAnAccountAndAnAvatar) {
    AvatarChatService service;
    EXPECT_EQ(qm::test::await(service.getOrCreateConversation(other())), (QVariantMap{{"error", "Not authenticated"}}));
    qm::test::await(Platform::instance().auth().createUserWithEmailAndPassword("b@example.com", "secret-pass"));
    EXPECT_EQ(qm::test::await(service.getOrCreateConversation(other())),
              (QVariantMap{{"error", "Current avatar not found"}}));
    EXPECT_TRUE(server.requestsTo("/api/v1/avatar/conversations/get-or-create").isEmpty());
}

TEST_F(AvatarChatServiceTest, UndecodableAnswerGivesTheErrorText) {
    signInWithAvatar();
    server.route("POST", "/api/v1/avatar/conversations/get-or-create").respond(200, "not json");
    AvatarChatService service;
    const QVariantMap answer = qm::test::await(service.getOrCreateConversation(other()));
    EXPECT_TRUE(answer.value("error").toString().contains("Undecodable"))
        << answer.value("error").toString().toStdString();
}

TEST_F(AvatarChatServiceTest, CurrentAvatarAndOnlineMark) {
    AvatarChatService service;
    EXPECT_EQ(qm::test::await(service.getCurrentUserAvatar()), std::nullopt);
    signInWithAvatar();
    const auto card = qm::test::await(service.getCurrentUserAvatar());
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->id, "av-me");
    EXPECT_EQ(card->name, "Me");
    qm::test::await(service.updateOnlineStatus());
    const auto doc = qm::test::await(Platform::instance().documents().get(DocumentReference("avatars/av-me")));
    EXPECT_EQ(doc.data.value("isOnline"), true);
    EXPECT_EQ(doc.data.value("lastSeen").typeId(), QMetaType::QDateTime);

    // An avatar document that does not exist is not created by the online mark.
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "ghost"}}}});
    qm::test::await(service.updateOnlineStatus());
    EXPECT_FALSE(qm::test::await(Platform::instance().documents().get(DocumentReference("avatars/ghost"))).exists);
    EXPECT_EQ(qm::test::await(service.getCurrentUserAvatar()), std::nullopt);
}
