// The in-app feed's posts on the embedded backend: a post stored with the fields only
// the backend adds, a repeat of one source refused with the post it made, bodies that
// are not posts, another account's post, and the automation webhook that posts nothing.

#include "loop_cards_test_support.h"

#include "platform/backend/social/feed_post_routes.h"

using namespace qm;
using namespace qm::test;

namespace {

class FeedPostRoutesTest : public LoopCardsFixture {
protected:
    using Routes = platform::FeedPostRoutes;

    QVariantMap body(const QVariantMap &changes = {}) const {
        QVariantMap b{
            {"userId", uid()},
            {"avatarId", "av1"},
            {"avatarName", "Nova"},
            {"contentType", "mixed"},
            {"title", ""},
            {"content", "Sunrise run #morning"},
            {"mediaItems", QVariantList{QVariantMap{
                               {"type", "image"}, {"url", "https://h/p.jpg"}, {"thumbnailUrl", "https://h/p.jpg"}}}},
            {"hashtags", QVariantList{"morning"}},
            {"mood", ""},
            {"source", "app"},
            {"status", "published"},
            {"sourceType", "post"},
            {"sourceCollection", "quill_feed_posts"}};
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            if (it.value().isValid())
                b.insert(it.key(), it.value());
            else
                b.remove(it.key());
        }
        return b;
    }
    QVariantMap postDoc(const QString &id) { return doc(QString(Routes::kCollection) + "/" + id); }
};

} // namespace

TEST_F(FeedPostRoutesTest, APostIsStoredWithTheRequestAndTheBackendsOwnFields) {
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc("users/" + uid() + "/avatars/av1"),
        QVariantMap{{"name", "Nova Star"}, {"imageUrl", "https://h/nova.png"}}));
    const HttpAnswer answer = post(Routes::kPostsPath, body());
    ASSERT_EQ(answer.status, 201) << answer.body.toStdString();
    const QString id = answer.json().value("postId").toString();
    ASSERT_FALSE(id.isEmpty());
    const QVariantMap stored = postDoc(id);
    EXPECT_EQ(stored.value("postId"), id);
    EXPECT_EQ(stored.value("userId"), uid());
    EXPECT_EQ(stored.value("content"), "Sunrise run #morning");
    EXPECT_EQ(stored.value("contentType"), "mixed");
    EXPECT_EQ(stored.value("hashtags").toList(), QVariantList{"morning"});
    EXPECT_EQ(stored.value("mediaItems").toList().value(0).toMap().value("url"), "https://h/p.jpg");
    EXPECT_EQ(stored.value("status"), "published");
    EXPECT_EQ(stored.value("avatarDisplayName"), "Nova Star");
    EXPECT_EQ(stored.value("avatarImageUrl"), "https://h/nova.png");
    EXPECT_EQ(stored.value("createdAt").toDateTime(), clock.now().toUTC());
    for (const char *counter : {"likes", "commentCount", "shareCount", "impressionCount"})
        EXPECT_EQ(stored.value(counter), 0) << counter;
    EXPECT_FALSE(stored.contains("sourceId"));

    // Without a stored avatar the request's name is shown.
    const HttpAnswer second = post(Routes::kPostsPath, body({{"avatarId", "gone"}}));
    ASSERT_EQ(second.status, 201);
    const QString secondId = second.json().value("postId").toString();
    EXPECT_NE(secondId, id); // posts made here never count as repeats
    EXPECT_EQ(postDoc(secondId).value("avatarDisplayName"), "Nova");
    EXPECT_EQ(postDoc(secondId).value("avatarImageUrl"), "");
}

TEST_F(FeedPostRoutesTest, ARepeatOfOneSourceAnswersTheExistingPost) {
    const QVariantMap loop = body({{"contentType", "loop"},
                                   {"sourceType", "video"},
                                   {"sourceCollection", "videos"},
                                   {"sourceId", "loop-7"},
                                   {"extra", QVariantMap()}});
    const HttpAnswer first = post(Routes::kPostsPath, loop);
    ASSERT_EQ(first.status, 201) << first.body.toStdString();
    const QString id = first.json().value("postId").toString();
    EXPECT_EQ(postDoc(id).value("sourceId"), "loop-7");
    EXPECT_EQ(postDoc(id).value("extra").toMap(), QVariantMap());

    QVariantMap changed = loop;
    changed.insert("content", "changed");
    const HttpAnswer repeat = post(Routes::kPostsPath, changed);
    EXPECT_EQ(repeat.status, 409);
    EXPECT_EQ(repeat.json().value("existingPostId"), id);
    EXPECT_EQ(postDoc(id).value("content"), "Sunrise run #morning");

    // Another source is another post.
    changed.insert("sourceId", "loop-8");
    const HttpAnswer other = post(Routes::kPostsPath, changed);
    EXPECT_EQ(other.status, 201);
    EXPECT_NE(other.json().value("postId"), id);
}

TEST_F(FeedPostRoutesTest, BodiesThatAreNotPostsAreRefusedAndNothingIsStored) {
    struct Case {
        const char *name;
        QByteArray raw;
        int status;
    } cases[] = {
        {"not json", "{", 400},
        {"a list", "[]", 400},
        {"no user", json::encode(body({{"userId", QVariant()}})), 400},
        {"unknown type", json::encode(body({{"contentType", "poem"}})), 400},
        {"content a number", json::encode(body({{"content", 5}})), 400},
        {"media not a list", json::encode(body({{"mediaItems", "x"}})), 400},
        {"media item a word", json::encode(body({{"mediaItems", QVariantList{"x"}}})), 400},
        {"media of another kind",
         json::encode(body({{"mediaItems", QVariantList{QVariantMap{{"type", "pdf"}, {"url", "u"}}}}})), 400},
        {"extra a list", json::encode(body({{"extra", QVariantList{}}})), 400},
        {"another account", json::encode(body({{"userId", "someone-else"}})), 403},
    };
    for (const Case &c : cases) {
        const HttpAnswer answer = send("POST", Routes::kPostsPath, c.raw);
        EXPECT_EQ(answer.status, c.status) << c.name << " " << answer.body.toStdString();
        EXPECT_FALSE(answer.json().value("detail").toString().isEmpty()) << c.name;
    }
    const platform::QuerySnapshot all = run(platform::Platform::instance().documents().query(
        platform::DocumentStore::collection(Routes::kCollection).where("userId", "==", uid())));
    EXPECT_TRUE(all.documents.isEmpty());
    EXPECT_EQ(send("GET", Routes::kPostsPath).status, 405);
    EXPECT_EQ(send("POST", Routes::kPostsPath, json::encode(body()), QByteArray()).status, 401);
}

TEST_F(FeedPostRoutesTest, TheAutomationWebhookPostsNothingAndSaysSo) {
    const HttpAnswer answer = post(Routes::kConfirmPostPath, {{"platforms", QVariantList{"x"}}, {"content", "hi"}});
    EXPECT_EQ(answer.status, 404);
    const QVariantMap reply = answer.json();
    EXPECT_EQ(reply.value("message"), Routes::outsidePostingRefusal());
    EXPECT_TRUE(reply.value("message").toString().contains("not done on this computer"));
    // Not an answer that could read as a validation or posting outcome.
    EXPECT_FALSE(reply.contains("status"));
    EXPECT_FALSE(reply.contains("success"));
}
