// The embedded backend's card threads over a real socket: one conversation per card of
// the token's own user, made once with the card's reference, and the requests refused.

#include "foundation/values.h"
#include "loop_cards_test_support.h"
#include "platform/backend/loops/card_threads.h"

#include <gtest/gtest.h>

namespace {

using qm::platform::CardThreadRoutes;

class CardThreadsTest : public qm::test::LoopCardsFixture {
protected:
    void put(const QString &path, const QVariantMap &data) {
        run(qm::platform::Platform::instance().documents().set(qm::platform::DocumentStore::doc(path), data));
    }
    QString conversationPath(const QString &id) const { return "users/" + uid() + "/conversations/" + id; }
};

TEST_F(CardThreadsTest, EachKindOfCardGetsOneConversationMadeOnce) {
    putCard("lp_water01", {{"text", "Water the plants"}, {"state", "committed"}});
    put("users/" + uid() + "/action_required_events/ev_1", {{"title", "Approve the post"}, {"status", "pending"}});
    put("users/" + uid() + "/social_post_drafts/draft-7", {{"caption", "Sunset over the bay"}});
    struct Case {
        QString kind;
        QString id;
        QString title;
    };
    const QList<Case> cases{{"loop", "lp_water01", "Water the plants"},
                            {"approval", "ev_1", "Approve the post"},
                            {"post_draft", "draft-7", "Sunset over the bay"}};
    QSet<QString> conversations;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.kind.toStdString());
        const auto first = post("/api/v1/card-threads", {{"kind", k.kind}, {"id", " " + k.id + " "}});
        ASSERT_EQ(first.status, 200) << first.body.toStdString();
        const QString id = first.json().value("conversation_id").toString();
        EXPECT_EQ(id, CardThreadRoutes::threadIdFor(k.kind, k.id));
        EXPECT_EQ(first.json().value("created"), QVariant(true));
        const QVariantMap stored = doc(conversationPath(id));
        EXPECT_EQ(stored.value("title"), k.title);
        EXPECT_EQ(stored.value("cardRef").toMap(), (QVariantMap{{"kind", k.kind}, {"id", k.id}, {"title", k.title}}));

        clock.advance(5'000);
        const auto again = post("/api/v1/card-threads", {{"kind", k.kind}, {"id", k.id}});
        ASSERT_EQ(again.status, 200);
        EXPECT_EQ(again.json().value("conversation_id"), id) << "the same card opens the same conversation";
        EXPECT_EQ(again.json().value("created"), QVariant(false));
        EXPECT_EQ(doc(conversationPath(id)).value("createdAt"), stored.value("createdAt")) << "made once";
        conversations.insert(id);
    }
    EXPECT_EQ(conversations.size(), 3);
}

TEST_F(CardThreadsTest, OtherKindsBlankIdsMissingCardsAndOtherMethodsAreRefused) {
    putCard("lp_water01", {{"text", "Water the plants"}});
    struct Case {
        QVariantMap body;
        int status;
    };
    const QList<Case> cases{
        {{{"kind", "music"}, {"id", "lp_water01"}}, 400},
        {{{"kind", "loop"}, {"id", "  "}}, 400},
        {{{"id", "lp_water01"}}, 400},
        {{{"kind", "loop"}, {"id", "lp_none"}}, 404},
        {{{"kind", "loop"}, {"id", "../loops/lp_water01"}}, 404},
    };
    for (const Case &k : cases)
        EXPECT_EQ(post("/api/v1/card-threads", k.body).status, k.status) << qm::json::encode(k.body).toStdString();
    EXPECT_EQ(send("GET", "/api/v1/card-threads").status, 405);
    const auto none = run(qm::platform::Platform::instance().documents().query(
        qm::platform::DocumentStore::collection("users/" + uid() + "/conversations")));
    EXPECT_TRUE(none.documents.isEmpty()) << "nothing is made for a refused request";
}

TEST_F(CardThreadsTest, AnotherPersonCannotOpenThisPersonsCard) {
    putCard("lp_water01", {{"text", "Water the plants"}});
    const QString ada = uid();
    run(auth->signOut());
    run(auth->createUserWithEmailAndPassword(QStringLiteral("bo@example.com"), QStringLiteral("secret-pass")));
    token = run(auth->idToken(false));
    const auto answer = post("/api/v1/card-threads", {{"kind", "loop"}, {"id", "lp_water01"}});
    EXPECT_EQ(answer.status, 404) << "only the token's own cards count";
    EXPECT_FALSE(exists("users/" + ada + "/conversations/" + CardThreadRoutes::threadIdFor("loop", "lp_water01")));
    EXPECT_FALSE(exists("users/" + uid() + "/conversations/" + CardThreadRoutes::threadIdFor("loop", "lp_water01")));
}

} // namespace
