// The profile's three tabs against the embedded document store: which feed posts count
// as published plain posts, their pages of seven and the reveal refresh; the music in
// pages of nine with the unordered fallback of 60 and its memory by avatar id; the
// videos in pages of 30 with at most ten reads a call, the fallback of 300, and a new
// avatar or a refresh dropping late pages.
#include "features/main/controller/journal_feed_controller.h"
#include "features/profile/profile_music.h"
#include "features/profile/profile_posts.h"
#include "features/profile/profile_values.h"
#include "features/profile/profile_videos.h"

#include "core/api_client.h"
#include "core/screen_requests.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "repositories/reels_repository.h"
#include "support/fake_http_server.h"
#include "support/forwarding_document_store.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;

namespace profile_tabs_test {

QDateTime at(int minute) { return QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC).addSecs(minute * 60); }

TEST(ProfilePostRules, WhichFeedPostsArePublished) {
    struct Case {
        QVariantMap data;
        bool published;
    };
    const QList<Case> table = {
        {{{"status", "PubLished"}}, true},
        {{{"status", "draft"}, {"isPublished", true}}, false},
        {{{"isPublished", true}}, true},
        {{{"publishedAt", at(1)}}, true},
        {{}, false},
        {{{"status", "published"}, {"removed", true}}, false},
        {{{"status", "published"}, {"deletedAt", at(2)}}, false},
        {{{"status", "Deleted"}, {"isPublished", true}}, false},
        {{{"isPublished", "true"}}, false},
    };
    for (const Case &c : table)
        EXPECT_EQ(profile::isPublishedPost(c.data), c.published) << QVariant(c.data).toString().toStdString();
}

TEST(ProfilePostRules, VideosAndMusicHaveTabsOfTheirOwn) {
    const QVariantList audio{QVariantMap{{"type", "AUDIO"}, {"url", "https://x/a.mp3"}}};
    const QVariantList image{QVariantMap{{"type", "image"}, {"url", "https://x/p.png"}}, QStringLiteral("odd")};
    EXPECT_FALSE(profile::isPostContentType({{"contentType", "VIDEO"}}));
    EXPECT_FALSE(profile::isPostContentType({{"sourceType", "music"}}));
    EXPECT_FALSE(profile::isPostContentType({{"sourceCollection", "music"}}));
    EXPECT_FALSE(profile::isPostContentType({{"mediaItems", audio}}));
    EXPECT_TRUE(profile::isPostContentType({{"mediaItems", image}}));
    EXPECT_TRUE(profile::isPostContentType({{"mediaItems", "not a list"}}));
    EXPECT_TRUE(profile::isPostContentType({{"contentType", "text"}}));
}

TEST(ProfilePostRules, ThePostMapFillsEveryKey) {
    const QVariantMap data{{"content", "Hello"},
                           {"avatar_url", "https://x/own.png"},
                           {"mediaItems", QVariantList{QVariantMap{{"type", "image"}, {"url", ""}},
                                                       QVariantMap{{"type", "image"}, {"url", "https://x/1.png"}},
                                                       QVariantMap{{"type", "video"}, {"url", "https://x/v.mp4"}}}}};
    const QVariantMap withPicture = profile::feedEntryOf("p1", data, "a1", "https://x/profile.png", at(0));
    EXPECT_EQ(withPicture.value("userName").toString(), "Anonymous");
    EXPECT_EQ(withPicture.value("userAvatar").toString(), "https://x/profile.png");
    EXPECT_EQ(withPicture.value("avatarId").toString(), "a1");
    EXPECT_EQ(withPicture.value("mediaUrl").toString(), "https://x/1.png");
    EXPECT_EQ(withPicture.value("mediaUrls").toStringList(), QStringList{"https://x/1.png"});
    EXPECT_EQ(withPicture.value("videoUrl").toString(), "https://x/v.mp4");
    EXPECT_EQ(withPicture.value("thumbnailUrl").toString(), "");
    EXPECT_TRUE(withPicture.value("thumbnailUrl").isValid());
    EXPECT_FALSE(withPicture.value("audioUrl").isValid());
    EXPECT_EQ(withPicture.value("sourceCollection").toString(), "quill_feed_posts");
    EXPECT_EQ(withPicture.value("createdAt").toDateTime(), at(0));
    EXPECT_EQ(withPicture.size(), 27);
    EXPECT_EQ(profile::feedEntryOf("p1", data, "a1", "", at(0)).value("userAvatar").toString(), "https://x/own.png");
}

// Fails every ordered query on "music" and "videos" as a store without the index does.
class NoIndexStore : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    bool failAll = false;
    int queries = 0;
    QCoro::Task<platform::QuerySnapshot> query(platform::Query q) override {
        ++queries;
        if (failAll)
            throw platform::DocumentStoreError::unavailable("offline");
        if (!q.orders().isEmpty() && (q.collectionId() == "music" || q.collectionId() == "videos"))
            throw platform::DocumentStoreError::failedPrecondition("The query requires an index.");
        auto reading = m_inner->query(q);
        co_return co_await std::move(reading);
    }
};

// Holds queries back on the virtual clock while slow is set.
class SlowQueryStore : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    qint64 slowMs = 0;
    QCoro::Task<platform::QuerySnapshot> query(platform::Query q) override {
        const qint64 wait = slowMs;
        if (wait > 0)
            co_await qm::delay(wait);
        auto reading = m_inner->query(q);
        co_return co_await std::move(reading);
    }
};

class ProfileTabsTest : public test::StoreTest {
protected:
    void SetUp() override {
        auto box = std::make_shared<platform::FileSettingsBox>(dir.path());
        run(box->open());
        platform::Platform::instance().setSettings(box);
        platform::Platform::instance().setDocuments(
            std::make_shared<platform::SqliteDocumentStore>(dir.filePath("own_docs")));
        uid = signIn(QStringLiteral("tabs.%1@example.com").arg(test::currentTestName().toLower()));
        profile::clearMusicMemory();
    }
    void TearDown() override {
        profile::clearMusicMemory();
        Services::instance().remove<JournalFeedController>({}, true);
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    template <class Store>
    std::shared_ptr<Store> useStore() {
        auto store = std::make_shared<Store>(std::make_shared<platform::SqliteDocumentStore>(dir.filePath("docs")));
        platform::Platform::instance().setDocuments(store);
        return store;
    }
    DocumentStore &docs() { return platform::Platform::instance().documents(); }
    void put(const QString &path, const QVariantMap &data) { run(docs().set(DocumentStore::doc(path), data)); }
    void pass(qint64 ms) {
        auto waiting = [](qint64 m) -> QCoro::Task<void> { co_await qm::delay(m); };
        run(waiting(ms));
    }
    void posts(const QString &avatar, int n, int fromMinute = 0) {
        for (int i = 0; i < n; ++i)
            put(QStringLiteral("quill_feed_posts/%1_%2").arg(avatar).arg(fromMinute + i),
                {{"avatarId", avatar},
                 {"status", "published"},
                 {"content", "Post"},
                 {"createdAt", at(fromMinute + i)}});
    }
    void tracks(const QString &avatar, int n, bool playable = true, int fromMinute = 0) {
        for (int i = 0; i < n; ++i) {
            QVariantMap data{{"avatarId", avatar},
                             {"title", QStringLiteral("Song %1").arg(fromMinute + i)},
                             {"createdAt", at(fromMinute + i)}};
            if (playable)
                data.insert("musicUrl", QStringLiteral("https://x/%1.mp3").arg(fromMinute + i));
            put(QStringLiteral("music/%1_%2").arg(avatar).arg(fromMinute + i), data);
        }
    }
    void videos(const QString &avatar, int n, bool playable = true, int fromMinute = 0) {
        for (int i = 0; i < n; ++i) {
            QVariantMap data{{"avatarId", avatar}, {"createdAt", at(fromMinute + i)}};
            if (playable)
                data.insert("video_url", QStringLiteral("https://x/%1.mp4").arg(fromMinute + i));
            put(QStringLiteral("videos/%1_%2").arg(avatar).arg(fromMinute + i), data);
        }
    }
    QString uid;
};

TEST_F(ProfileTabsTest, PostsComeSevenAPageNewestFirst) {
    // No feed controller left by an earlier test: the tab makes its own.
    Services::instance().remove<JournalFeedController>({}, true);
    posts("a1", 15);
    put("quill_feed_posts/undated", {{"avatarId", "a1"}, {"isPublished", true}});
    put("quill_feed_posts/video", {{"avatarId", "a1"}, {"status", "published"}, {"contentType", "video"}});
    put("quill_feed_posts/draft", {{"avatarId", "a1"}, {"status", "draft"}, {"createdAt", at(99)}});
    ProfilePostsModel model;
    model.setAvatarId("a1");
    run(model.loadJournals(true));
    EXPECT_EQ(model.count(), 7);
    EXPECT_TRUE(model.hasMore());
    EXPECT_EQ(model.shownIds().first(), "a1_14");
    run(model.loadJournals());
    EXPECT_EQ(model.count(), 14);
    EXPECT_TRUE(model.hasMore());
    run(model.loadJournals());
    EXPECT_EQ(model.count(), 16);
    EXPECT_FALSE(model.hasMore());
    EXPECT_EQ(model.shownIds().last(), "undated");
    ASSERT_NE(JournalFeedController::ensureRegistered()->getEntry("a1_3"), nullptr);
    // The tab registered the feed's controller as an ordinary entry: a plain removal
    // takes it.
    EXPECT_TRUE(Services::instance().remove<JournalFeedController>());
}

TEST_F(ProfileTabsTest, AnIdNameAndPictureChangedTogetherReadThePostsOnce) {
    auto store = useStore<NoIndexStore>();
    posts("a1", 3);
    posts("a2", 2, 100);
    ProfilePostsModel model;
    model.setAvatarId("a1");
    model.start();
    ASSERT_TRUE(test::waitUntil([&] { return model.count() == 3; }, 5000));
    const int before = store->queries;
    model.setAvatarId("a2");
    model.setAvatarName("Second");
    model.setAvatarImageUrl("https://x/second.png");
    ASSERT_TRUE(test::waitUntil([&] { return model.count() == 2; }, 5000));
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(store->queries - before, 1);
    EXPECT_EQ(model.shownIds().first(), "a2_101");
}

TEST_F(ProfileTabsTest, ExactlySevenPostsMakeOnePage) {
    posts("a1", 7);
    ProfilePostsModel model;
    model.setAvatarId("a1");
    run(model.loadJournals(true));
    EXPECT_EQ(model.count(), 7);
    EXPECT_FALSE(model.hasMore());
}

TEST_F(ProfileTabsTest, ShowingPostsAgainRefreshesAtMostEveryTwoMinutes) {
    posts("a1", 2);
    ProfilePostsModel model;
    model.setAvatarId("a1");
    run(model.loadJournals(true));
    EXPECT_EQ(model.count(), 2);
    posts("a1", 1, 50);
    pass(60'000);
    model.refreshOnReveal();
    pass(10);
    EXPECT_EQ(model.count(), 2);
    pass(60'000);
    model.refreshOnReveal();
    // Quiet: no loading face while the new first page comes.
    EXPECT_FALSE(model.isLoading());
    pass(10);
    EXPECT_EQ(model.count(), 3);
    EXPECT_EQ(model.shownIds().first(), "a1_50");
}

TEST_F(ProfileTabsTest, MusicComesNineAPageAndEndsOnAnEmptyPage) {
    tracks("a1", 9);
    ProfileMusicModel model;
    model.setAvatarId("a1");
    run(model.loadMoreMusic());
    EXPECT_EQ(model.count(), 9);
    EXPECT_TRUE(model.hasMore());
    EXPECT_EQ(model.items().first().toMap().value("title").toString(), "Song 8");
    run(model.loadMoreMusic());
    EXPECT_EQ(model.count(), 9);
    EXPECT_FALSE(model.hasMore());
}

TEST_F(ProfileTabsTest, APageWithoutPlayableMusicReadsOnAtOnce) {
    tracks("a1", 3, true, 0);
    tracks("a1", 9, false, 10);
    ProfileMusicModel model;
    model.setAvatarId("a1");
    run(model.loadMoreMusic());
    EXPECT_EQ(model.count(), 3);
    EXPECT_FALSE(model.hasMore());
}

TEST_F(ProfileTabsTest, WithoutTheIndexMusicFallsBackToSixtyTracksSortedHere) {
    auto store = useStore<NoIndexStore>();
    tracks("a1", 12);
    put("music/undated", {{"avatarId", "a1"}, {"musicUrl", "https://x/u.mp3"}});
    put("music/late", {{"avatarId", "a1"}, {"musicUrl", "https://x/l.mp3"}, {"updatedAt", "2026-04-01T00:00:00Z"}});
    ProfileMusicModel model;
    model.setAvatarId("a1");
    run(model.loadMoreMusic());
    ASSERT_EQ(model.count(), 9);
    EXPECT_EQ(model.items().first().toMap().value("id").toString(), "late");
    EXPECT_TRUE(model.hasMore());
    run(model.loadMoreMusic());
    EXPECT_EQ(model.count(), 14);
    EXPECT_FALSE(model.hasMore());
    EXPECT_EQ(model.items().last().toMap().value("id").toString(), "undated");

    store->failAll = true;
    ProfileMusicModel broken;
    broken.setAvatarId("a1");
    run(broken.loadMoreMusic());
    EXPECT_EQ(broken.count(), 0);
    EXPECT_FALSE(broken.isLoading());
    EXPECT_TRUE(broken.hasMore());
}

TEST_F(ProfileTabsTest, MusicIsRememberedByAvatarIdNotByName) {
    put("avatars/a1", {{"name", "Echo"}});
    put("avatars/a2", {{"name", "Echo"}});
    tracks("a1", 2);
    tracks("a2", 4, true, 20);
    ProfileMusicModel model;
    model.setAvatarId("a1");
    model.start();
    pass(10);
    EXPECT_EQ(model.count(), 2);
    model.setAvatarId("a2");
    pass(10);
    EXPECT_EQ(model.count(), 4);
    EXPECT_EQ(model.items().first().toMap().value("id").toString(), "a2_23");
    // Back to the first avatar: its own list, at once.
    model.setAvatarId("a1");
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(model.items().first().toMap().value("id").toString(), "a1_1");
}

TEST_F(ProfileTabsTest, ALateMusicPageOfTheAvatarBeforeIsDropped) {
    auto store = useStore<SlowQueryStore>();
    tracks("a1", 3);
    tracks("a2", 1, true, 20);
    ProfileMusicModel model;
    model.setAvatarId("a1");
    store->slowMs = 5'000;
    model.start();
    store->slowMs = 0;
    model.setAvatarId("a2");
    pass(6'000);
    EXPECT_EQ(model.count(), 1);
    EXPECT_EQ(model.items().first().toMap().value("id").toString(), "a2_20");
}

TEST_F(ProfileTabsTest, VideosReadAtMostTenPagesACall) {
    videos("a1", 300, false);
    videos("a1", 1, true, -10);
    ProfileVideosModel model;
    model.setAvatarId("a1");
    run(model.loadPage(true));
    EXPECT_EQ(model.count(), 0);
    EXPECT_TRUE(model.hasMore());
    run(model.loadPage());
    EXPECT_EQ(model.count(), 1);
    EXPECT_FALSE(model.hasMore());
}

TEST_F(ProfileTabsTest, ThirtyPlayableVideosLeaveOneEmptyPageToRead) {
    videos("a1", 30);
    ProfileVideosModel model;
    model.setAvatarId("a1");
    run(model.loadPage(true));
    EXPECT_EQ(model.count(), 30);
    EXPECT_TRUE(model.hasMore());
    run(model.loadPage());
    EXPECT_EQ(model.count(), 30);
    EXPECT_FALSE(model.hasMore());
}

TEST_F(ProfileTabsTest, WithoutTheIndexVideosFallBackAndStopPaging) {
    useStore<NoIndexStore>();
    videos("a1", 40);
    put("videos/private", {{"avatarId", "a1"}, {"videoUrl", "https://x/p.mp4"}, {"mediaPrivate", true}});
    put("videos/blank", {{"avatarId", "a1"}, {"videoUrl", "   "}});
    ProfileVideosModel model;
    model.setAvatarId("a1");
    run(model.loadPage(true));
    EXPECT_EQ(model.count(), 40);
    EXPECT_TRUE(model.usingFallback());
    EXPECT_FALSE(model.hasMore());
    EXPECT_EQ(model.items().first().toMap().value("id").toString(), "a1_39");
}

TEST_F(ProfileTabsTest, ANewAvatarOrARefreshDropsLateVideoPages) {
    auto store = useStore<SlowQueryStore>();
    videos("a1", 45);
    videos("a2", 2, true, 100);
    ProfileVideosModel model;
    model.setAvatarId("a1");
    run(model.loadPage(true));
    EXPECT_EQ(model.count(), 30);
    store->slowMs = 5'000;
    auto late = model.loadPage();
    store->slowMs = 0;
    model.start();
    model.setAvatarId("a2");
    pass(6'000);
    run(std::move(late));
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(model.items().first().toMap().value("id").toString(), "a2_101");
}

TEST_F(ProfileTabsTest, APullKeepsRefreshingUntilTheReloadHasEnded) {
    auto store = useStore<SlowQueryStore>();
    videos("a1", 2);
    ProfileVideosModel model;
    model.setAvatarId("a1");
    run(model.loadPage(true));
    ASSERT_EQ(model.count(), 2);
    EXPECT_FALSE(model.isRefreshing());
    videos("a1", 1, true, 50);
    store->slowMs = 5'000;
    model.refresh();
    EXPECT_TRUE(model.isRefreshing());
    pass(4'000);
    EXPECT_TRUE(model.isRefreshing()) << "the reload is still reading";
    EXPECT_EQ(model.count(), 2) << "the old tiles stay under the indicator";
    pass(2'000);
    EXPECT_FALSE(model.isRefreshing());
    EXPECT_EQ(model.count(), 3);
    EXPECT_EQ(model.items().first().toMap().value("id").toString(), "a1_50");

    // Without the index the refresh holds until the fallback's read has ended too.
    platform::Platform::instance().setDocuments(std::make_shared<NoIndexStore>(store));
    model.refresh();
    pass(4'000);
    EXPECT_TRUE(model.isRefreshing()) << "the fallback is still reading";
    EXPECT_FALSE(model.usingFallback());
    pass(2'000);
    EXPECT_FALSE(model.isRefreshing());
    EXPECT_TRUE(model.usingFallback());
    EXPECT_EQ(model.count(), 3);
}

TEST_F(ProfileTabsTest, ATappedVideoOpensTheFeedOnTheAvatarsListAtThatVideo) {
    Services::instance().remove<ReelsRepository>({}, true);
    videos("a1", 3);
    put("videos/a1_titled",
        {{"avatarId", "a1"}, {"videoUrl", "https://x/t.mp4"}, {"description", "Harbour"}, {"createdAt", at(-5)}});
    ProfileVideosModel model;
    model.setAvatarId("a1");
    model.setAvatarName("Nova");
    run(model.loadPage(true));
    ASSERT_EQ(model.count(), 4);
    EXPECT_FALSE(model.openVideo(4));
    EXPECT_FALSE(model.openVideo(-1));
    EXPECT_FALSE(Services::instance().tryFind<ReelsRepository>()) << "nothing to open, nothing made";

    ASSERT_TRUE(model.openVideo(1));
    const auto reels = Services::instance().tryFind<ReelsRepository>();
    ASSERT_TRUE(reels);
    EXPECT_TRUE(reels->isCustomPlaylist());
    EXPECT_EQ(reels->lastIndex(), 1);
    ASSERT_EQ(reels->reels().size(), 4);
    EXPECT_EQ(reels->reels(), model.feedMaps());
    EXPECT_EQ(reels->reels().at(1).toMap().value("id").toString(), "a1_1");
    const QVariantMap last = reels->reels().at(3).toMap();
    EXPECT_EQ(last.value("id").toString(), "a1_titled");
    EXPECT_EQ(last.value("title").toString(), "Harbour");
    EXPECT_EQ(last.value("creator").toMap().value("name").toString(), "Nova");

    // Another tap replaces the list in the same repository.
    ASSERT_TRUE(model.openVideo(3));
    EXPECT_EQ(Services::instance().tryFind<ReelsRepository>(), reels);
    EXPECT_EQ(reels->lastIndex(), 3);
    EXPECT_EQ(reels->reels().size(), 4);
    Services::instance().remove<ReelsRepository>({}, true);
}

// Refuses every write while failWrites is set, as a store that lost its connection.
class RefusingStore : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    bool failWrites = false;
    QString why = QStringLiteral("the store is offline");
    QCoro::Task<void> commitWrites(QList<platform::WriteOperation> writes) override {
        if (failWrites)
            throw platform::DocumentStoreError::unavailable(why);
        auto writing = m_inner->commitWrites(std::move(writes));
        co_await std::move(writing);
    }
};

TEST_F(ProfileTabsTest, DeletingAVideoKeepsItsTileUntilTheDocumentIsGone) {
    test::FakeHttpServer backend;
    backend.routeRegex("DELETE", QRegularExpression("^/videos/.*")).json(200, QVariantMap{{"deleted", true}});
    qputenv(ApiClient::kBaseUrlEnvVar, backend.baseUrl().toUtf8());
    QStringList snacks;
    screens::installNotices(
        {nullptr, nullptr, [&snacks](const QString &m, const QString &t, const QColor &) { snacks << t + " / " + m; }});
    auto store = useStore<RefusingStore>();
    videos("a1", 3);
    ProfileVideosModel model;
    model.setAvatarId("a1");
    run(model.loadPage(true));
    ASSERT_EQ(model.count(), 3);

    // A guest's tiles have no delete.
    model.setIsGuest(true);
    EXPECT_FALSE(run(model.deleteLoop("a1_1", "https://x/1.mp4", "")));
    EXPECT_EQ(model.count(), 3);
    model.setIsGuest(false);

    // The document cannot be deleted: the tile stays where it was, the person is told.
    store->failWrites = true;
    EXPECT_FALSE(run(model.deleteLoop("a1_1", "https://x/1.mp4", "")));
    EXPECT_EQ(model.count(), 3);
    EXPECT_EQ(model.items().at(1).toMap().value("id").toString(), "a1_1");
    EXPECT_TRUE(model.deletingId().isEmpty());
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_TRUE(snacks.first().startsWith("Error / Failed to delete loop: ")) << snacks.first().toStdString();
    EXPECT_EQ(snacks.first().count("Failed to delete loop"), 1);
    EXPECT_TRUE(run(docs().get(DocumentStore::doc("videos/a1_1"))).exists);
    EXPECT_TRUE(backend.requests().isEmpty());

    // A store that names its address and status: the person reads the reason in words.
    store->why = QStringLiteral("POST http://127.0.0.1:9/v1/documents:commit answered 503");
    snacks.clear();
    EXPECT_FALSE(run(model.deleteLoop("a1_1", "https://x/1.mp4", "")));
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_EQ(snacks.first(), "Error / Failed to delete loop: The server had a problem. Try again in a moment.");

    store->failWrites = false;
    EXPECT_TRUE(run(model.deleteLoop("a1_1", "https://x/1.mp4", "")));
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(snacks.last(), "Deleted / Loop deleted successfully");
    EXPECT_FALSE(run(docs().get(DocumentStore::doc("videos/a1_1"))).exists);
    ASSERT_EQ(backend.requests().size(), 1);
    EXPECT_EQ(backend.requests().first().path, "/videos/a1_1");
    EXPECT_EQ(backend.requests().first().queryValue("creator_id"), uid);
    // Starting over does not bring it back, and the others keep their order.
    run(model.loadPage(true));
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(model.items().first().toMap().value("id").toString(), "a1_2");
    screens::installNotices({});
    qunsetenv(ApiClient::kBaseUrlEnvVar);
}

TEST(ProfileVideoRules, TheFeedGetsTheProfileAsCreatorAndTheDescriptionAsTitle) {
    platform::DocumentSnapshot doc;
    doc.id = "v1";
    doc.data = {{"videoUrl", "https://x/v.mp4"}, {"description", "Sunset"}, {"viewCount", 4}};
    const QVariantMap map = profile::videoFeedMapOf(doc, "a1", "Nova", "https://x/n.png");
    EXPECT_EQ(map.value("id").toString(), "v1");
    EXPECT_EQ(map.value("video_url").toString(), "https://x/v.mp4");
    EXPECT_EQ(map.value("title").toString(), "Sunset");
    EXPECT_EQ(map.value("engagement").toMap().value("views").toInt(), 4);
    EXPECT_EQ(map.value("engagement").toMap().value("likes").toInt(), 0);
    EXPECT_EQ(map.value("creator").toMap().value("name").toString(), "Nova");
    EXPECT_TRUE(profile::isPlayableVideo({{"video_url", "https://x/v.mp4"}}));
    EXPECT_FALSE(profile::isPlayableVideo({{"videoUrl", "https://x/v.mp4"}, {"mediaPrivate", true}}));
    EXPECT_FALSE(profile::isPlayableVideo({{"videoUrl", 5}}));
}

} // namespace profile_tabs_test
