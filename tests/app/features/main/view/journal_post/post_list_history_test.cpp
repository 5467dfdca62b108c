// The post list history: the ages and counts of its rows as tables, pages of ten
// stored lists (another avatar's left out, lists of no avatar kept) read on the
// embedded store, Refresh from the newest, and deletion.
#include "features/main/view/journal_post/widgets/post_list_history_model.h"

#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "support/await.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;

namespace post_list_history_test {
namespace {

TEST(PostListHistoryRulesTest, AgesAndCounts) {
    const QDateTime now(QDate(2026, 12, 28), QTime(12, 0), Qt::LocalTime);
    struct Case {
        qint64 agoSeconds;
        QString text;
    } cases[] = {
        {-3600, "Just now"},  {0, "Just now"},    {59, "Just now"},  {90, "1m ago"},        {3599, "59m ago"},
        {3 * 3600, "3h ago"}, {86399, "23h ago"}, {86400, "1d ago"}, {6 * 86400, "6d ago"}, {8 * 86400, "12/20/2026"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PostListHistoryModel::formatDate(now.addSecs(-c.agoSeconds), now), c.text) << c.agoSeconds;
    EXPECT_EQ(PostListHistoryModel::summaryLine(1, "active", now, now), "1 post • active • Just now");
    EXPECT_EQ(PostListHistoryModel::summaryLine(2, "draft", now, now), "2 posts • draft • Just now");
    EXPECT_EQ(PostListHistoryModel::summaryLine(0, "active", now, now), "0 posts • active • Just now");
    EXPECT_FALSE(PostListHistoryModel::reachesNextPage(79, 100));
    EXPECT_TRUE(PostListHistoryModel::reachesNextPage(80, 100));
    EXPECT_FALSE(PostListHistoryModel::reachesNextPage(0, 0));
}

class PostListHistoryTest : public test::StoreTest {
protected:
    PostListHistoryTest() { awaitOptions = test::AwaitOptions{20000, 24LL * 3600 * 1000, 300}; }
    void SetUp() override {
        uid = signIn(QStringLiteral("history_") + test::currentTestName().toLower() + QStringLiteral("@example.com"));
    }
    void TearDown() override {
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    void putList(const QString &id, int minutesAgo, const QVariant &avatar, int posts = 1) {
        QVariantMap data{
            {"title", "List " + id}, {"updated_at", clock.now().addSecs(-60 * minutesAgo)}, {"total_posts", posts}};
        if (avatar.isValid())
            data.insert("avatar_id", avatar);
        run(platform::Platform::instance().documents().set(DocumentStore::doc("users/" + uid + "/post_lists/" + id),
                                                           data));
    }
    QStringList ids(const PostListHistoryModel &m) {
        QStringList out;
        for (const PostListMetadata &s : m.summaries())
            out.append(s.id);
        return out;
    }
    QString uid;
};

TEST_F(PostListHistoryTest, PagesOfTenNewestFirstForTheAvatarAndRefreshStartsAgain) {
    // Twelve lists: a..l, a the newest; c belongs to another avatar, d to none.
    const QString names = "abcdefghijkl";
    for (int i = 0; i < names.size(); ++i)
        putList(QString(names[i]), i * 10, i == 2 ? QVariant("other") : i == 3 ? QVariant() : QVariant("av1"));
    PostListHistoryModel model;
    model.setProperty("avatarId", "av1");
    run(model.loadMoreAsync());
    EXPECT_EQ(ids(model), (QStringList{"a", "b", "d", "e", "f", "g", "h", "i", "j"}));
    EXPECT_TRUE(model.hasMore());
    EXPECT_FALSE(model.firstLoad());
    run(model.loadMoreAsync());
    EXPECT_EQ(ids(model).mid(9), (QStringList{"k", "l"}));
    EXPECT_FALSE(model.hasMore());
    run(model.loadMoreAsync()); // nothing more to read
    EXPECT_EQ(ids(model).size(), 11);

    putList("new", -1, "av1");
    model.refresh();
    EXPECT_TRUE(test::waitUntil([&] {
        clock.runDue();
        return !model.loading() && !model.firstLoad();
    }));
    EXPECT_EQ(ids(model).value(0), "new");
    EXPECT_EQ(model.items().value(0).toMap().value("line"), "1 post • active • Just now");

    run(platform::Platform::instance().documents().set(DocumentStore::doc("users/" + uid + "/post_lists/a/posts/1"),
                                                       QVariantMap{{"post_text", "x"}}));
    run(model.deleteListAsync("a", "List a"));
    EXPECT_FALSE(ids(model).contains("a"));
    EXPECT_FALSE(
        run(platform::Platform::instance().documents().get(DocumentStore::doc("users/" + uid + "/post_lists/a")))
            .exists);
}

} // namespace
} // namespace post_list_history_test
