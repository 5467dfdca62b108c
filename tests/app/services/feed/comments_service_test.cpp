// Comments: how a stored comment is read, the feed post's comment call and its
// answers, and live threads between two accounts on the embedded backend and store
// (one listener per item, kept 30 s after the last screen, then dropped).

#include "services/feed/comments_service.h"

#include "core/api_client.h"
#include "foundation/values.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(LoopCommentTest, StoredCommentsAreReadWithTheirAlternativeKeys) {
    test::VirtualClock clock(QDateTime(QDate(2026, 12, 28), QTime(9, 0), Qt::UTC));
    ScopedClock use(&clock);
    const LoopComment older = LoopComment::fromData(
        "c1",
        {{"userId", "u1"}, {"comment", "hi"}, {"likeCount", 3}, {"avatarName", "Nova"}, {"createdAt", 9999999999LL}});
    EXPECT_EQ(older.creatorId, "u1");
    EXPECT_EQ(older.creatorName, "Anonymous");
    EXPECT_EQ(older.text, "hi");
    EXPECT_EQ(older.likesCount, 3);
    EXPECT_EQ(older.creatorAvatarName, "Nova");
    EXPECT_EQ(older.createdAt, QDateTime::fromSecsSinceEpoch(9999999999LL));
    EXPECT_FALSE(older.isReply());

    const LoopComment listed =
        LoopComment::fromData("c2", {{"likes", QVariantList{"u9", "", QVariant::fromValue(nullptr)}},
                                     {"createdAt", 10000000000LL},
                                     {"parentCommentId", "c1"}});
    EXPECT_EQ(listed.likes, QStringList{"u9"});
    EXPECT_EQ(listed.likesCount, 1);
    EXPECT_EQ(listed.createdAt, QDateTime::fromMSecsSinceEpoch(10000000000LL));
    EXPECT_TRUE(listed.isReply());

    EXPECT_EQ(LoopComment::fromData("c3", {{"createdAt", QVariantMap{{"_seconds", 100}}}}).createdAt,
              QDateTime::fromSecsSinceEpoch(100));
    EXPECT_EQ(LoopComment::fromData("c4", {}).createdAt, clock.now()) << "a server time not arrived yet is now";
    EXPECT_EQ(LoopComment::fromData("c5", {{"createdAt", "not a time"}}).createdAt, clock.now());
    EXPECT_THROW(LoopComment::fromData("c6", {{"text", 5}}), std::invalid_argument);
    EXPECT_THROW(LoopComment::fromData("c7", {{"replyCount", 1.5}}), std::invalid_argument);
}

TEST(LoopCommentTest, TheStoredDocumentHoldsEveryKeyWithTheStoresTime) {
    LoopComment reply;
    reply.id = "c9";
    reply.creatorId = "u1";
    reply.creatorName = "Ada";
    reply.creatorAvatarId = "av1";
    reply.text = " as typed ";
    reply.createdAt = QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    reply.likes = {"u2", "u3"};
    reply.likesCount = 2;
    reply.parentCommentId = "c1";
    reply.replyCount = 4;
    const QVariantMap doc = reply.toMap();
    EXPECT_EQ(doc.keys(),
              (QStringList{"createdAt", "creatorAvatarId", "creatorAvatarName", "creatorAvatarUrl", "creatorId",
                           "creatorName", "likes", "likesCount", "parentCommentId", "replyCount", "text"}))
        << "every key, and not the id";
    const platform::FieldValue *stamp = platform::FieldValue::from(doc.value("createdAt"));
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->kind(), platform::FieldValue::Kind::ServerTimestamp) << "the store's time, not the record's";
    EXPECT_TRUE(doc.value("creatorAvatarUrl").isNull());
    EXPECT_TRUE(doc.value("creatorAvatarName").isNull());
    EXPECT_EQ(doc.value("creatorAvatarId"), "av1");
    EXPECT_EQ(doc.value("text"), " as typed ");
    EXPECT_EQ(doc.value("likes").toList(), (QVariantList{"u2", "u3"}));
    EXPECT_EQ(doc.value("likesCount").toLongLong(), 2);
    EXPECT_EQ(doc.value("parentCommentId"), "c1");
    EXPECT_EQ(doc.value("replyCount").toLongLong(), 4);

    // Read back, it is the same comment.
    QVariantMap stored = doc;
    stored.insert("createdAt", reply.createdAt);
    const LoopComment back = LoopComment::fromData("c9", stored);
    EXPECT_EQ(back.creatorId, "u1");
    EXPECT_EQ(back.creatorAvatarUrl, std::nullopt);
    EXPECT_EQ(back.likes, reply.likes);
    EXPECT_EQ(back.likesCount, 2);
    EXPECT_TRUE(back.isReply());
    EXPECT_EQ(back.replyCount, 4);

    const QVariantMap top = LoopComment{}.toMap();
    EXPECT_TRUE(top.value("parentCommentId").isNull()) << "a top-level comment answers none";
    EXPECT_EQ(top.value("likes").toList(), QVariantList());
    EXPECT_EQ(top.value("likesCount").toLongLong(), 0);
    EXPECT_EQ(top.value("replyCount").toLongLong(), 0);
}

class CommentsServiceTest : public test::StoreTest {
protected:
    CommentsServiceTest() : StoreTest(QDateTime(QDate(2026, 12, 28), QTime(9, 0), Qt::UTC)) {
        awaitOptions = test::AwaitOptions{20000, 3600LL * 1000, 50};
    }
    void SetUp() override {
        // The threads are shared by the process: each case starts with none.
        CommentsService::resetForTests();
        platform::EmbeddedBackendOptions options;
        options.modelFile = files.filePath(QStringLiteral("model.json"));
        options.contextFile = files.filePath(QStringLiteral("context.md"));
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        qputenv(ServerAddresses::kMainEnvVar, backend->baseUrl().toUtf8());
        bob = signIn(QStringLiteral("comments.bob.%1@example.com").arg(test::currentTestName().toLower()));
        ada = signIn(QStringLiteral("comments.ada.%1@example.com").arg(test::currentTestName().toLower()));
        // A post of the case's own: the store keeps what other cases commented.
        post = QStringLiteral("p_%1").arg(test::currentTestName().toLower());
        put("quill_feed_posts/" + post, {{"userId", ada}, {"status", "published"}, {"content", "hello"}});
    }
    void TearDown() override {
        CommentsService::resetForTests();
        backend.reset();
        signOutIfSignedIn();
        StoreTest::TearDown();
        qunsetenv(ServerAddresses::kMainEnvVar);
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    bool until(const std::function<bool()> &pred) {
        return test::waitUntil(
            [&] {
                clock.runDue();
                return pred();
            },
            5000);
    }
    template <class T>
    QString failureOf(QCoro::Task<T> task) {
        try {
            run(std::move(task));
        } catch (const CommentRefused &refused) {
            return "refused: " + refused.message();
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
        return "(none)";
    }

    QTemporaryDir files;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    test::FakeHttpServer fake;
    QString ada;
    QString bob;
    QString post;
};

TEST_F(CommentsServiceTest, CommentsBetweenTwoAccountsArriveLiveAndOnlyOnesOwnAreDeleted) {
    QList<QList<LoopComment>> seen;
    StreamSubscription watching = CommentsService::getComments(
        "quill_feed_posts", post, [&](const QList<LoopComment> &list) { seen.append(list); });
    ASSERT_TRUE(until([&] { return !seen.isEmpty(); }));
    EXPECT_TRUE(seen.last().isEmpty());

    signIn(QStringLiteral("comments.bob.%1@example.com").arg(test::currentTestName().toLower()));
    const QString id = run(CommentsService::addComment("quill_feed_posts", post, "  first!  ", "Bob"));
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(until([&] { return !seen.last().isEmpty(); }));
    EXPECT_EQ(seen.last().first().text, "first!");
    EXPECT_EQ(seen.last().first().creatorId, bob);

    signIn(QStringLiteral("comments.ada.%1@example.com").arg(test::currentTestName().toLower()));
    clock.advance(1000);
    run(CommentsService::addComment("quill_feed_posts", post, "thanks", "Ada", std::nullopt, std::nullopt, std::nullopt,
                                    id));
    ASSERT_TRUE(until([&] { return seen.last().size() == 2; }));
    EXPECT_EQ(seen.last()[1].parentCommentId, id);
    EXPECT_EQ(failureOf(CommentsService::deleteComment("quill_feed_posts", id, post)),
              "Failed to delete comment: You can only delete your own comments");
    const QString mine = seen.last()[1].id;
    run(CommentsService::deleteComment("quill_feed_posts", mine, post));
    ASSERT_TRUE(until([&] { return seen.last().size() == 1; }));

    // One listener per item; after the last screen it stays 30 s, then goes.
    StreamSubscription second =
        CommentsService::getComments("quill_feed_posts", post, [](const QList<LoopComment> &) {});
    EXPECT_EQ(CommentsService::threadCount(), 1);
    watching.cancel();
    second.cancel();
    clock.advance(29'000);
    EXPECT_TRUE(CommentsService::hasThread("quill_feed_posts", post));
    clock.advance(2'000);
    EXPECT_FALSE(CommentsService::hasThread("quill_feed_posts", post)) << "a disconnected thread is dropped";
}

TEST_F(CommentsServiceTest, AFeedPostCommentIsCheckedHereAndItsAnswersRead) {
    qputenv(ServerAddresses::kMainEnvVar, fake.baseUrl().toUtf8());
    fake.route("POST", "/api/v1/feed/posts/a/b/comment")
        .json(201, QVariantMap{{"commentId", "c9"}})
        .json(201, QVariantMap{})
        .json(429, QVariantMap{{"detail", "  Slow down a little.  "}})
        .json(429, QVariantMap{})
        .json(500, QVariantMap{{"detail", "no"}})
        .json(200, QVariantMap{{"commentId", 42}});
    EXPECT_EQ(run(CommentsService::addComment("quill_feed_posts", "a/b", "  " + QString(2000, 'x') + " ", "Ada")),
              "c9");
    EXPECT_EQ(failureOf(CommentsService::addComment("quill_feed_posts", "a/b", QString(2001, 'x'), "Ada")),
              "refused: Comments can be up to 2,000 characters. Please shorten it.");
    EXPECT_EQ(fake.requestsTo("/api/v1/feed/posts/a/b/comment").size(), 1) << "refused before any request";
    EXPECT_EQ(run(CommentsService::addComment("quill_feed_posts", "a/b", "ok", "Ada")), "");
    EXPECT_EQ(failureOf(CommentsService::addComment("quill_feed_posts", "a/b", "ok", "Ada")),
              "refused: Slow down a little.");
    EXPECT_EQ(failureOf(CommentsService::addComment("quill_feed_posts", "a/b", "ok", "Ada")), "Comment failed (429)");
    EXPECT_EQ(failureOf(CommentsService::addComment("quill_feed_posts", "a/b", "ok", "Ada")), "Comment failed (500)");
    EXPECT_EQ(run(CommentsService::addComment("quill_feed_posts", "a/b", "ok", "Ada")), "42") << "an id as its text";
    const auto sent = fake.requestsTo("/api/v1/feed/posts/a/b/comment");
    EXPECT_EQ(sent[0].target, "/api/v1/feed/posts/a%2Fb/comment");
    const QVariantMap body = json::decodeMap(sent[0].body).value_or(QVariantMap());
    EXPECT_EQ(body.value("text").toString().size(), 2000);
    EXPECT_EQ(body.value("avatarName"), "Ada");
    EXPECT_FALSE(body.contains("parentCommentId"));
}

TEST_F(CommentsServiceTest, OtherItemsAreWrittenHereWithTheirCounters) {
    put("videos/v1", {{"commentCount", 2}});
    const QDateTime writtenAfter = clock.now();
    const QString id = run(CommentsService::addComment("videos", "v1", " raw ", "Ada"));
    auto &store = platform::Platform::instance().documents();
    const QVariantMap written = run(store.get(platform::DocumentStore::doc("videos/v1/comments/" + id))).data;
    EXPECT_EQ(written.value("text"), " raw ");
    EXPECT_EQ(written.size(), 11) << "every key of the comment";
    EXPECT_TRUE(written.value("creatorAvatarUrl").isNull());
    EXPECT_TRUE(written.value("parentCommentId").isNull());
    EXPECT_EQ(written.value("createdAt").metaType().id(), QMetaType::QDateTime) << "the store's time of the write";
    EXPECT_GE(written.value("createdAt").toDateTime(), writtenAfter);
    EXPECT_EQ(run(store.get(platform::DocumentStore::doc("videos/v1"))).data.value("commentCount").toLongLong(), 3);
    const QString loose = run(CommentsService::addComment("journals", "missing", "hello", "Ada"));
    EXPECT_TRUE(run(store.get(platform::DocumentStore::doc("journals/missing/comments/" + loose))).exists);
    EXPECT_FALSE(run(store.get(platform::DocumentStore::doc("journals/missing"))).exists);

    run(CommentsService::toggleCommentLike("videos", id, "v1"));
    run(CommentsService::toggleCommentLike("videos", id, "v1"));
    const QVariantMap liked = run(store.get(platform::DocumentStore::doc("videos/v1/comments/" + id))).data;
    EXPECT_TRUE(liked.value("likes").toList().isEmpty());
    EXPECT_EQ(liked.value("likesCount").toLongLong(), 0);
    run(CommentsService::deleteComment("videos", id, "v1"));
    EXPECT_EQ(run(store.get(platform::DocumentStore::doc("videos/v1"))).data.value("commentCount").toLongLong(), 2);
}

TEST_F(CommentsServiceTest, ListsTakeTheAvatarsCurrentNamesAndLeaveOutProfilesHiddenFromTheAccount) {
    put("avatars/av_open", {{"name", "Nova"}, {"imageUrl", "https://example.com/nova.png"}});
    put("avatars/av_hidden",
        {{"name", "Secret"}, {"userId", bob}, {"profileSettings", QVariantMap{{"privateProfile", true}}}});
    put("avatars/av_mine",
        {{"name", "Mine"}, {"userId", ada}, {"profileSettings", QVariantMap{{"privateProfile", true}}}});
    const QString item = "videos/" + post;
    put(item + "/comments/c1", {{"creatorId", bob},
                                {"creatorName", "Old"},
                                {"creatorAvatarId", "av_open"},
                                {"text", "one"},
                                {"createdAt", 1000}});
    put(item + "/comments/c2",
        {{"creatorId", bob}, {"creatorAvatarId", "av_hidden"}, {"text", "two"}, {"createdAt", 2000}});
    put(item + "/comments/c3", {{"userId", ada}, {"avatarId", "av_mine"}, {"text", "three"}, {"createdAt", 3000}});
    QList<QList<LoopComment>> seen;
    StreamSubscription watching =
        CommentsService::getComments("videos", post, [&](const QList<LoopComment> &list) { seen.append(list); });
    ASSERT_TRUE(until([&] { return !seen.isEmpty(); }));
    QStringList ids;
    for (const LoopComment &c : seen.last())
        ids << c.id;
    EXPECT_EQ(ids, QStringList({"c1", "c3"})) << "a private profile hidden from the account is left out";
    ASSERT_EQ(seen.last().size(), 2);
    EXPECT_EQ(seen.last()[0].creatorName, "Nova");
    EXPECT_EQ(seen.last()[0].creatorAvatarName, std::optional<QString>("Nova"));
    EXPECT_EQ(seen.last()[0].creatorAvatarUrl, std::optional<QString>("https://example.com/nova.png"));
    EXPECT_EQ(seen.last()[1].creatorName, "Mine");
    watching.cancel();
}

} // namespace
