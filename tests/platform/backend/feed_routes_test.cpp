// The embedded backend's public feed over a real socket: the home timeline's order,
// pages and exclusions, likes and shares with their markers, the author's delete, a
// report that hides, comments with their counters and impressions once per account.

#include "foundation/values.h"
#include "loop_cards_test_support.h"
#include "platform/backend/social/feed_routes.h"
#include "platform/documents/sqlite_document_store.h"
#include "support/forwarding_document_store.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

using qm::platform::DocumentStore;
using qm::platform::FeedRoutes;

// Counts the reads it is asked for, holds the first count until released and tells
// when a count is answered.
class HeldFirstCount final : public qm::test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;

    int reads = 0;
    qm::Completer<void> countAsked;
    qm::Completer<void> release;

    QCoro::Task<qm::platform::DocumentSnapshot> get(qm::platform::DocumentReference d) override {
        ++reads;
        return m_inner->get(d);
    }
    QCoro::Task<qm::platform::QuerySnapshot> query(qm::platform::Query q) override {
        ++reads;
        return m_inner->query(q);
    }
    qm::Completer<void> countAnswered;

    QCoro::Task<qint64> count(qm::platform::Query q) override {
        ++reads;
        countAsked.complete();
        co_await release;
        const qint64 counted = co_await m_inner->count(q);
        countAnswered.complete();
        co_return counted;
    }
};

class FeedRoutesTest : public qm::test::LoopCardsFixture {
protected:
    void SetUp() override {
        LoopCardsFixture::SetUp();
        ada = uid();
        auto &documents = qm::platform::Platform::instance().documents();
        const auto stored = run(documents.query(DocumentStore::collection("quill_feed_posts")));
        for (const auto &doc : stored.documents)
            run(documents.remove(DocumentStore::doc("quill_feed_posts/" + doc.id)));
        run(auth->createUserWithEmailAndPassword(QStringLiteral("bob@example.com"), QStringLiteral("secret-pass")));
        bob = auth->currentUser()->uid;
        bobToken = "Bearer " + run(auth->idToken(false)).toUtf8();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(qm::platform::Platform::instance().documents().set(DocumentStore::doc(path), data));
    }
    void putPost(const QString &id, const QVariantMap &data) { put("quill_feed_posts/" + id, data); }
    QVariantMap feedPost(const QString &author, int minutesAgo, const QVariantMap &more = {}) const {
        QVariantMap data{{"userId", author},
                         {"avatarId", author + "-av"},
                         {"avatarName", "Nova"},
                         {"content", "hello"},
                         {"contentType", "text"},
                         {"status", "published"},
                         {"likes", 0},
                         {"commentCount", 0},
                         {"shareCount", 0},
                         {"createdAt", clock.now().addSecs(-60 * minutesAgo)}};
        for (auto it = more.cbegin(); it != more.cend(); ++it) {
            if (it.value().isValid())
                data.insert(it.key(), it.value());
            else
                data.remove(it.key());
        }
        return data;
    }
    QStringList timeline(const QString &query = "limit=20&offset=0", std::optional<QByteArray> as = std::nullopt) {
        const auto answer = send("GET", QString(FeedRoutes::kTimelinePath) + "?" + query, {}, as);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        QStringList ids;
        for (const QVariant &item : answer.json().value("posts").toList())
            ids << item.toMap().value("postId").toString();
        return ids;
    }
    QVariantMap listed(const QString &id, std::optional<QByteArray> as = std::nullopt) {
        const auto answer = send("GET", QString(FeedRoutes::kTimelinePath) + "?limit=100", {}, as);
        for (const QVariant &item : answer.json().value("posts").toList()) {
            if (item.toMap().value("postId") == id)
                return item.toMap();
        }
        return {};
    }
    qm::test::HttpAnswer act(const QString &id, const QString &action, const QVariantMap &body = {},
                             std::optional<QByteArray> as = std::nullopt) {
        return send("POST", "/api/v1/feed/posts/" + id + "/" + action, qm::json::encode(body), as);
    }
    QVariantMap stored(const QString &id) { return doc("quill_feed_posts/" + id); }

    QString ada;
    QString bob;
    QByteArray bobToken;
};

TEST_F(FeedRoutesTest, TheTimelineIsNewestFirstInPagesOfPublishedPostsOnly) {
    for (int i = 0; i < 25; ++i)
        putPost(QString("p%1").arg(i, 2, 10, QChar('0')), feedPost(bob, i));
    putPost("draft", feedPost(bob, 0, {{"status", "draft"}}));
    putPost("gone", feedPost(bob, 0, {{"removed", true}}));
    putPost("nostatus", feedPost(bob, 100, {{"status", QVariant()}}));
    putPost("older", feedPost(bob, 200, {{"createdAt", QVariant()}, {"publishedAt", clock.now().addSecs(-60 * 150)}}));

    const QStringList first = timeline("limit=20&offset=0&avatarId=a%2Fb");
    ASSERT_EQ(first.size(), 20);
    EXPECT_EQ(first.first(), "p00");
    EXPECT_EQ(first.last(), "p19");
    EXPECT_EQ(timeline("limit=20&offset=20"), (QStringList{"p20", "p21", "p22", "p23", "p24", "nostatus", "older"}));
    EXPECT_TRUE(timeline("limit=20&offset=40").isEmpty());

    const QVariantMap item = listed("p03");
    EXPECT_EQ(item.value("userId"), bob);
    EXPECT_EQ(item.value("avatarName"), "Nova");
    EXPECT_EQ(item.value("authorVerified"), QVariant(false));
    EXPECT_EQ(item.value("viewerHasLiked"), QVariant(false));
    EXPECT_EQ(item.value("sourceCollection"), "quill_feed_posts");
    EXPECT_EQ(qm::toDateTime(item.value("createdAt")), clock.now().addSecs(-180));
}

// Pages read only as far as they reach: the posts passed over on the way (drafts,
// removed, reported, blocked) never shift a page, posts of the same minute go by id,
// and any page size gives the one order.
TEST_F(FeedRoutesTest, PagesKeepOneOrderAcrossPassedOverPostsAndEqualTimes) {
    QStringList expected;
    qsizetype passedOverForAda = 0;
    for (int i = 0; i < 60; ++i) {
        const QString id = QString("q%1").arg(i, 2, 10, QChar('0'));
        const int minutes = i / 2; // two posts a minute
        QVariantMap more;
        bool shown = true;
        if (i % 5 == 1) {
            more.insert("status", "draft");
            shown = false;
        } else if (i % 7 == 3) {
            more.insert("removed", true);
            shown = false;
        } else if (i % 9 == 4) {
            more.insert("userId", "carol");
            shown = false;
            ++passedOverForAda;
        } else if (i % 11 == 6) {
            put("users/" + ada + "/feed_reports/" + id, {{"reason", "spam"}});
            shown = false;
            ++passedOverForAda;
        } else if (i % 13 == 0) {
            more.insert("status", " Published ");
        }
        putPost(id, feedPost(bob, minutes, more));
        if (shown)
            expected << id;
    }
    put("users/" + ada + "/blocks/c", {{"userId", "carol"}});
    // Newest first; of one minute the greater id first.
    for (qsizetype i = 0; i + 1 < expected.size(); ++i) {
        if (expected[i].mid(1).toInt() / 2 == expected[i + 1].mid(1).toInt() / 2)
            expected.swapItemsAt(i, i + 1), ++i;
    }
    ASSERT_EQ(timeline("limit=100"), expected);
    for (const int size : {1, 7, 20}) {
        QStringList paged;
        for (int offset = 0; offset <= expected.size(); offset += size)
            paged << timeline(QString("limit=%1&offset=%2").arg(size).arg(offset));
        EXPECT_EQ(paged, expected) << "pages of " << size;
    }
    // Bob sees what Ada reported or blocked, not the drafts or the removed.
    EXPECT_EQ(timeline("limit=100", bobToken).size(), expected.size() + passedOverForAda);
}

// A page is read over several turns of the event loop. When the backend closes while
// one is read (the program quits, a test ends), the reading stops at its next turn:
// nobody takes the page, and the store may go with the backend.
TEST_F(FeedRoutesTest, ATimelineReadWhenTheBackendClosesStopsReadingTheStore) {
    auto store = std::make_shared<HeldFirstCount>(
        std::make_shared<qm::platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("held-docs"))));
    qm::platform::Platform::instance().setDocuments(store);
    for (int i = 0; i < 30; ++i)
        putPost(QString("p%1").arg(i, 2, 10, QChar('0')), feedPost(bob, i));

    // The same page, served whole, for the reads it takes.
    store->release.complete();
    ASSERT_EQ(timeline().size(), 20);
    const int wholePage = store->reads;
    ASSERT_GT(wholePage, 20) << "a served page reads each post's markers";

    store->reads = 0;
    store->countAsked = {};
    store->release = {};
    store->countAnswered = {};
    auto asking = request("GET", QString(FeedRoutes::kTimelinePath) + "?limit=20&offset=0", {}, std::nullopt);
    run(store->countAsked.future());
    const int readsBeforeTheClose = store->reads;
    backend.reset();
    store->release.complete();
    run(store->countAnswered.future());
    // The reading's next turn was asked for as the count came back; this one comes after it.
    qm::Completer<void> later;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [later]() mutable { later.complete(); }, Qt::QueuedConnection);
    run(later.future());
    EXPECT_EQ(store->reads, readsBeforeTheClose) << "of " << wholePage << " for a whole page";
    EXPECT_NE(run(std::move(asking)).status, 200);
}

TEST_F(FeedRoutesTest, LikesAndSharesKeepOneMarkerPerAccountAndNeverGoBelowZero) {
    putPost("p1", feedPost(bob, 1, {{"likes", 4}}));
    struct Step {
        std::optional<QByteArray> as;
        bool unlike;
        qint64 likes;
        bool liked;
    };
    const QList<Step> steps = {
        {std::nullopt, false, 5, true}, // ada likes
        {std::nullopt, false, 5, true}, // again: no second like
        {bobToken, false, 6, true},     // bob likes
        {std::nullopt, true, 5, false}, // ada takes hers back
        {std::nullopt, true, 5, false}, // again: nothing to take back
    };
    for (const Step &s : steps) {
        const auto answer = act("p1", "like", {{"userId", "someone-else"}, {"unlike", s.unlike}}, s.as);
        ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
        EXPECT_EQ(answer.json().value("likes").toLongLong(), s.likes);
        EXPECT_EQ(stored("p1").value("likes").toLongLong(), s.likes);
    }
    EXPECT_FALSE(exists("quill_feed_posts/p1/likes/" + ada));
    EXPECT_TRUE(exists("quill_feed_posts/p1/likes/" + bob));
    EXPECT_EQ(listed("p1", bobToken).value("viewerHasLiked"), QVariant(true));
    EXPECT_EQ(listed("p1").value("viewerHasLiked"), QVariant(false));

    putPost("p0", feedPost(bob, 1, {{"likes", 0}}));
    put("quill_feed_posts/p0/likes/" + ada, {{"userId", ada}});
    ASSERT_EQ(act("p0", "like", {{"unlike", true}}).status, 200);
    EXPECT_EQ(stored("p0").value("likes").toLongLong(), 0) << "a count already at 0 stays there";

    EXPECT_EQ(act("p1", "share").json().value("shareCount").toLongLong(), 1);
    EXPECT_EQ(act("p1", "share").json().value("shareCount").toLongLong(), 1);
    EXPECT_EQ(act("p1", "share", {}, bobToken).json().value("shareCount").toLongLong(), 2);
    EXPECT_EQ(listed("p1").value("viewerHasShared"), QVariant(true));
    EXPECT_EQ(act("missing", "like").status, 404);
    EXPECT_EQ(act("missing", "share").status, 404);
}

TEST_F(FeedRoutesTest, OnlyTheAuthorDeletesAndThePostGoesWithItsCommentsAndMarkers) {
    putPost("mine", feedPost(ada, 1));
    ASSERT_EQ(act("mine", "comment", {{"text", "first"}, {"avatarName", "Ada"}}, bobToken).status, 201);
    ASSERT_EQ(act("mine", "like", {}, bobToken).status, 200);

    EXPECT_EQ(send("DELETE", "/api/v1/feed/posts/mine?permanent=true", {}, bobToken).status, 403);
    EXPECT_TRUE(exists("quill_feed_posts/mine"));
    const auto deleted = send("DELETE", "/api/v1/feed/posts/mine?permanent=true");
    ASSERT_EQ(deleted.status, 200) << deleted.body.toStdString();
    EXPECT_EQ(deleted.json().value("success"), QVariant(true));
    EXPECT_FALSE(exists("quill_feed_posts/mine"));
    EXPECT_FALSE(exists("quill_feed_posts/mine/likes/" + bob));
    const auto left = run(qm::platform::Platform::instance().documents().query(
        DocumentStore::collection("quill_feed_posts/mine/comments")));
    EXPECT_TRUE(left.documents.isEmpty());
    EXPECT_EQ(send("DELETE", "/api/v1/feed/posts/mine?permanent=true").status, 404);
}

TEST_F(FeedRoutesTest, AReportHidesThePostForTheReporterOnlyAndARepeatHasNoReportId) {
    putPost("p1", feedPost(bob, 1));
    putPost("p2", feedPost(bob, 2));
    const auto first = act("p1", "hide", {{"reason", "spam"}});
    ASSERT_EQ(first.status, 200);
    const QString reportId = first.json().value("reportId").toString();
    ASSERT_FALSE(reportId.isEmpty());
    EXPECT_EQ(doc(QString("quill_feed_reports/") + reportId).value("reason"), "spam");
    EXPECT_EQ(doc(QString("quill_feed_reports/") + reportId).value("reporterId"), ada);
    const auto again = act("p1", "hide", {{"reason", "spam"}});
    ASSERT_EQ(again.status, 200);
    EXPECT_FALSE(again.json().contains("reportId"));

    EXPECT_EQ(timeline(), (QStringList{"p2"}));
    EXPECT_EQ(timeline("limit=20", bobToken), (QStringList{"p1", "p2"}));
}

TEST_F(FeedRoutesTest, BlockedAuthorsLeaveTheCallersTimeline) {
    putPost("p1", feedPost(bob, 1));
    putPost("p2", feedPost("carol", 2));
    putPost("p3", feedPost("dan", 3));
    put("users/" + ada + "/blocks/" + bob + "-av", {{"avatarId", bob + "-av"}});
    put("users/" + ada + "/blocks/x", {{"avatarId", "x"}, {"userId", "dan"}});
    EXPECT_EQ(timeline(), (QStringList{"p2"}));
    EXPECT_EQ(timeline("limit=20", bobToken), (QStringList{"p1", "p2", "p3"}));
}

TEST_F(FeedRoutesTest, CommentsRaiseTheCountersAndKeepTheLimitAfterTrimming) {
    putPost("p1", feedPost(bob, 1));
    const auto top = act("p1", "comment", {{"text", "  nice  "}, {"avatarId", "a1"}, {"avatarName", "Ada"}});
    ASSERT_EQ(top.status, 201) << top.body.toStdString();
    const QString topId = top.json().value("commentId").toString();
    ASSERT_FALSE(topId.isEmpty());
    const QVariantMap comment = doc("quill_feed_posts/p1/comments/" + topId);
    EXPECT_EQ(comment.value("text"), "nice");
    EXPECT_EQ(comment.value("creatorId"), ada);
    EXPECT_EQ(comment.value("creatorName"), "Ada");
    EXPECT_EQ(comment.value("replyCount").toLongLong(), 0);
    EXPECT_TRUE(qm::isNull(comment.value("parentCommentId")));

    clock.advance(5);
    const auto reply = act("p1", "comment", {{"text", "thanks"}, {"parentCommentId", topId}}, bobToken);
    ASSERT_EQ(reply.status, 201);
    EXPECT_EQ(doc("quill_feed_posts/p1/comments/" + topId).value("replyCount").toLongLong(), 1);
    EXPECT_EQ(stored("p1").value("commentCount").toLongLong(), 2);

    struct Case {
        QString text;
        int status;
    };
    const QList<Case> cases = {
        {QString(2000, 'a'), 201},
        {"   " + QString(2000, 'a') + "\n", 201},
        {QString(2001, 'a'), 400},
        {"   ", 400},
    };
    for (const Case &c : cases) {
        clock.advance(5);
        const auto answer = act("p1", "comment", {{"text", c.text}});
        EXPECT_EQ(answer.status, c.status) << c.text.size();
        if (c.text.size() == 2001) {
            EXPECT_EQ(answer.json().value("detail"), FeedRoutes::kCommentTooLong);
        }
    }
    EXPECT_EQ(stored("p1").value("commentCount").toLongLong(), 4);
    EXPECT_EQ(act("p1", "comment", {{"text", "x"}, {"parentCommentId", "nope"}}).status, 404);
    EXPECT_EQ(act("missing", "comment", {{"text", "x"}}).status, 404);
}

TEST_F(FeedRoutesTest, ImpressionsCountOncePerAccount) {
    putPost("p1", feedPost(bob, 1));
    putPost("p2", feedPost(bob, 2));
    const auto first = post(FeedRoutes::kImpressionsPath, {{"postIds", QVariantList{"p1", "p2", "missing", "p1"}}});
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    EXPECT_EQ(first.json().value("counted").toInt(), 2);
    EXPECT_EQ(post(FeedRoutes::kImpressionsPath, {{"postIds", QVariantList{"p1"}}}).json().value("counted").toInt(), 0);
    const auto bobs = send("POST", FeedRoutes::kImpressionsPath,
                           qm::json::encode(QVariantMap{{"postIds", QVariantList{"p1"}}}), bobToken);
    EXPECT_EQ(bobs.json().value("counted").toInt(), 1);
    EXPECT_EQ(stored("p1").value("impressionCount").toLongLong(), 2);
    EXPECT_EQ(stored("p2").value("impressionCount").toLongLong(), 1);

    QVariantList tooMany;
    for (int i = 0; i < 101; ++i)
        tooMany << QString("x%1").arg(i);
    EXPECT_EQ(post(FeedRoutes::kImpressionsPath, {{"postIds", tooMany}}).status, 400);
    EXPECT_EQ(post(FeedRoutes::kImpressionsPath, {{"postIds", QVariantList{}}}).status, 400);
}

TEST_F(FeedRoutesTest, RefusalsOfMethodsIdsAndSignedOutCallers) {
    putPost("p1", feedPost(bob, 1));
    EXPECT_EQ(send("POST", FeedRoutes::kTimelinePath).status, 405);
    EXPECT_EQ(send("GET", "/api/v1/feed/posts/p1/like").status, 405);
    EXPECT_EQ(send("GET", "/api/v1/feed/posts/p1").status, 405);
    EXPECT_EQ(act("a%2Fb", "like").status, 400) << "an id never reaches into another document";
    EXPECT_EQ(send("GET", FeedRoutes::kTimelinePath, {}, QByteArray()).status, 401);
    EXPECT_FALSE(FeedRoutes::handles("/api/v1/feed/posts"));
    EXPECT_FALSE(FeedRoutes::handles("/api/v1/feed/posts/"));
}

} // namespace
