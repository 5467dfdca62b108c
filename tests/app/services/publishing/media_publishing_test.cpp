// The media publishing services: the pure readings (hashtags, carried counters, timed
// lyrics, entities, the merge of reviews and drafts) as tables; the feed publish against
// a scripted main backend; and music publishing, plays, reviews, post lists and the
// scene-list lookups against the embedded backend and the real document store.

#include "features/main/view/video/scene_list_history.h"
#include "services/publishing/music/music_engagement_service.h"
#include "services/publishing/music/music_publishing_service.h"
#include "services/publishing/music/music_scene_service.h"
#include "services/publishing/n8n_workflow_service.h"
#include "services/publishing/post_list_service.h"
#include "services/publishing/quill_feed_publish_service.h"
#include "services/publishing/reviews/video_review_service.h"
#include "services/publishing/social_post_service.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "foundation/ordered_map.h"
#include "foundation/values.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/backend/social/media_publish_routes.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "support/fake_http_server.h"
#include "support/forwarding_document_store.h"
#include "support/store_test.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;

namespace {

// ---- tables ----

TEST(FeedHashtags, WordsAfterEachHashInOrder) {
    const struct {
        const char *text;
        QStringList tags;
    } cases[] = {
        {"#run then #Run_2 and #run again", {"run", "Run_2", "run"}},
        {"a#b", {"b"}},
        {"#one#two", {"one", "two"}},
        {"#\u00e9t\u00e9 and # alone and ##x", {"x"}},
        {"no tags here", {}},
        {"#tag, #tag2.", {"tag", "tag2"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QuillFeedPublishService::extractHashtags(QString::fromUtf8(c.text)), c.tags) << c.text;
}

TEST(FeedRefusal, OnlyA403Or429WithADetailText) {
    const struct {
        int status;
        QByteArray body;
        std::optional<QString> refusal;
    } cases[] = {
        {429, R"({"detail": "  Slow down  "})", QString("Slow down")},
        {403, R"({"detail": "Not yours"})", QString("Not yours")},
        {403, R"({"detail": "   "})", std::nullopt},
        {403, R"({"detail": 3})", std::nullopt},
        {500, R"({"detail": "Broken"})", std::nullopt},
        {429, "<html>", std::nullopt},
    };
    for (const auto &c : cases) {
        ApiResponse r;
        r.statusCode = c.status;
        r.body = c.body;
        EXPECT_EQ(QuillFeedPublishService::refusalFrom(r), c.refusal) << c.status << " " << c.body.constData();
    }
}

TEST(LoopMediaItems, VideoThenStillPictureWhenGiven) {
    EXPECT_TRUE(QuillFeedPublishService::loopMediaItems(std::nullopt, std::nullopt).isEmpty());
    const QVariantList onlyPicture = QuillFeedPublishService::loopMediaItems(QString(), QString("t.jpg"));
    ASSERT_EQ(onlyPicture.size(), 1);
    EXPECT_EQ(onlyPicture[0].toMap(), (QVariantMap{{"type", "image"}, {"url", "t.jpg"}, {"thumbnailUrl", "t.jpg"}}));
    const QVariantList both = QuillFeedPublishService::loopMediaItems(QString("v.mp4"), std::nullopt);
    ASSERT_EQ(both.size(), 1);
    EXPECT_EQ(both[0].toMap(), (QVariantMap{{"type", "video"}, {"url", "v.mp4"}, {"thumbnailUrl", ""}}));
}

TEST(CarriedCounters, NumbersCarryOthersStartAtZeroAndSharesOnlyWhenANumber) {
    const struct {
        QVariantMap earlier;
        QVariantMap carried;
    } cases[] = {
        {{{"likeCount", 7}, {"viewCount", 12.0}}, {{"likeCount", 7}, {"viewCount", 12.0}, {"commentCount", qint64(0)}}},
        {{{"likeCount", "7"}, {"commentCount", 2}, {"shareCount", 4}, {"title", "x"}},
         {{"likeCount", qint64(0)}, {"viewCount", qint64(0)}, {"commentCount", 2}, {"shareCount", 4}}},
        {{{"shareCount", "4"}}, {{"likeCount", qint64(0)}, {"viewCount", qint64(0)}, {"commentCount", qint64(0)}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MusicPublishingService::carriedEngagementCounters(c.earlier), c.carried);
}

TEST(MusicPublishFailure, TheWordsChosenByTheError) {
    const struct {
        const char *error;
        const char *message;
    } cases[] = {
        {"Failed to update user music document: Song s not found",
         "Music was published but failed to update your library: Failed to update user music document: Song s not "
         "found"},
        {"a global failure", "Failed to publish music to global collection: a global failure"},
        {"Failed to create music document: That track belongs to someone else.",
         "Failed to publish music: Failed to create music document: That track belongs to someone else."},
        {"User not authenticated", "Failed to publish music: User not authenticated"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MusicPublishingService::failureMessage(c.error), QString::fromUtf8(c.message));
}

TEST(TimedLyrics, FractionsAreDecimalFractionsOfASecond) {
    const struct {
        const char *lrc;
        const char *plain;
        std::optional<QVariantMap> data;
    } cases[] = {
        {"[01:02.50] word", "",
         QVariantMap{{"lines", QVariantList{QVariantMap{{"timestamp_ms", 62500}, {"text", "word"}}}}}},
        {"[01:02.500]word", "",
         QVariantMap{{"lines", QVariantList{QVariantMap{{"timestamp_ms", 62500}, {"text", "word"}}}}}},
        {"[00:00.5]x", "", QVariantMap{{"lines", QVariantList{QVariantMap{{"timestamp_ms", 500}, {"text", "x"}}}}}},
        {"[00:01.2345]x", "", QVariantMap{{"lines", QVariantList{QVariantMap{{"timestamp_ms", 1234}, {"text", "x"}}}}}},
        {"[00:01.00][00:02.00] twice", "",
         QVariantMap{{"lines", QVariantList{QVariantMap{{"timestamp_ms", 1000}, {"text", "[00:02.00] twice"}}}}}},
        {"intro [00:03.10] mid-line\n[00:04.00]   \nno tag", "",
         QVariantMap{{"lines", QVariantList{QVariantMap{{"timestamp_ms", 3100}, {"text", "mid-line"}}}}}},
        {"[ar:someone]\nno timed line", "la la", QVariantMap{{"plain_text", "la la"}, {"lines", QVariantList()}}},
        {"", "", std::nullopt},
    };
    for (const auto &c : cases) {
        MusicTrack track;
        if (*c.lrc)
            track.lyricsLrc = QString::fromUtf8(c.lrc);
        if (*c.plain)
            track.lyricsPlain = QString::fromUtf8(c.plain);
        const auto data = MusicSceneService::parseLyricsData(track);
        ASSERT_EQ(data.has_value(), c.data.has_value()) << c.lrc;
        if (data) {
            EXPECT_EQ(json::encode(*data), json::encode(*c.data)) << c.lrc;
        }
    }
}

TEST(MusicVideoBody, LyricsKeysOnlyWhenPresentAndTheDefaultBrief) {
    MusicTrack track;
    track.name = "Song";
    track.url = "file:///song.mp3";
    const QVariantMap bare = MusicSceneService::bodyOf("u_a", "", track, 9000, 1000, {}, std::nullopt);
    EXPECT_TRUE(bare.value("lyrics_data").isNull());
    EXPECT_FALSE(bare.contains("lyrics_lrc"));
    EXPECT_FALSE(bare.contains("lyrics_plain"));
    EXPECT_EQ(bare.value("artist"), "Unknown Artist");
    EXPECT_EQ(bare.value("custom_context"), "Create a cinematic music video that tells a visual story");
    EXPECT_EQ(bare.value("trim_start_ms").toLongLong(), 1000);
    EXPECT_EQ(bare.value("trim_end_ms").toLongLong(), 9000);
    track.lyricsPlain = "words";
    const QVariantMap withLyrics = MusicSceneService::bodyOf("u_a", "my brief", track, 9000, 1000, {}, std::nullopt);
    EXPECT_EQ(withLyrics.value("lyrics_plain"), "words");
    EXPECT_EQ(withLyrics.value("custom_context"), "my brief");
}

TEST(JournalEntriesSent, NewestWithTextAndNotBeingAnalysed) {
    QVariantList stored;
    for (int i = 1; i <= 14; ++i)
        stored << QVariantMap{{"id", QString::number(i)},
                              {"entry", QString("entry %1").arg(i)},
                              {"title", "T"},
                              {"date", QDateTime(QDate(2026, 1, i), QTime(9, 0), Qt::UTC).toString(Qt::ISODate)}};
    stored << QVariantMap{
        {"id", "p"}, {"entry", "pending"}, {"title", "Analyzing your thoughts...."}, {"date", "2026-02-01T00:00:00Z"}};
    stored << QVariantMap{{"id", "e"}, {"entry", ""}, {"title", "Empty"}, {"date", "2026-02-02T00:00:00Z"}};
    const QVariantList sent = MusicSceneService::sentJournalEntries(stored, 10);
    ASSERT_EQ(sent.size(), 10);
    EXPECT_EQ(sent.first().toMap().value("content"), "entry 14");
    EXPECT_EQ(sent.last().toMap().value("content"), "entry 5");
    EXPECT_FALSE(sent.first().toMap().contains("picture"));
}

TEST(HtmlEntities, DecodedInOnePass) {
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"It&#39;s &amp; more&hellip;", "It's & more\u2026"},
        {"&amp;lt;b&amp;gt;", "&lt;b&gt;"},
        {"&amp;amp;", "&amp;"},
        {"&#x27;&apos;&quot;&#x22;", "''\"\""},
        {"a&#x2F;b &ndash; c &mdash; d&nbsp;e", "a/b \u2013 c \u2014 d e"},
        {"&copy; & &amp", "&copy; & &amp"},
        {"&lt;&gt;", "<>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SocialPostService::decodeHtmlEntities(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(WorkflowBodies, PostImageDefaultsAndSafeValues) {
    PostImageRequest r;
    r.postText = "text";
    r.postNumber = 3;
    const QVariantMap body = N8nWorkflowService::postImageBody("u", r, "now");
    EXPECT_EQ(body.value("post_list_id"), "default");
    EXPECT_EQ(body.value("post_image_data").toMap().value("image_description"), "");
    EXPECT_EQ(body.value("post_image_data").toMap().value("reference_images").toList(), QVariantList());

    const QVariant safe = N8nWorkflowService::toJsonSafe(QVariantMap{
        {"when", QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC)}, {"list", QVariantList{1, QVariant()}}});
    EXPECT_EQ(safe.toMap().value("when").toString().left(16), "2026-01-02T03:04");
    EXPECT_EQ(safe.toMap().value("list").toList().size(), 2);
}

VideoReview pubReview(const QString &id, const QString &status, int day, const QString &scene = {},
                      const QString &execution = {}) {
    VideoReview r;
    r.reviewId = id;
    r.status = status;
    r.title = "review " + id;
    r.createdAt = QDateTime(QDate(2026, 3, day), QTime(12, 0), Qt::UTC);
    r.sceneListId = scene;
    r.executionId = execution;
    return r;
}

TEST(PendingReviewMerge, OneEntryPerKeyTheReviewWinsAndFillsFromItsDraft) {
    VideoReview keyless = pubReview("", "pending", 9);
    VideoReview byVideo = pubReview("", "pending", 8);
    byVideo.videoId = "v8";
    VideoReview draftShared = pubReview("shared", "pending", 5, "scene-from-draft", "run-1");
    draftShared.title = "draft title";
    const QList<VideoReview> drafts{draftShared, pubReview("draft-only", "completed", 7), keyless, byVideo,
                                    pubReview("late-draft", "pending", 1)};
    const QList<VideoReview> reviews{pubReview("shared", "processing", 5), pubReview("done", "approved", 9),
                                     pubReview("fresh", "pending_approval", 6, "own-scene")};
    const QList<VideoReview> merged = VideoReviewService::mergePendingReviews(reviews, drafts);
    QStringList keys;
    for (const VideoReview &r : merged)
        keys << (r.reviewId.isEmpty() ? r.videoId : r.reviewId);
    EXPECT_EQ(keys, QStringList({"v8", "draft-only", "fresh", "shared", "late-draft"}));
    const VideoReview &shared = merged.at(3);
    EXPECT_EQ(shared.title, "review shared");
    EXPECT_EQ(shared.status, "processing");
    EXPECT_EQ(shared.sceneListId, "scene-from-draft");
    EXPECT_EQ(shared.executionId, "run-1");
    EXPECT_EQ(merged.at(2).sceneListId, "own-scene");
}

TEST(DraftAsReview, StatusesVideoAddressAndPicks) {
    const QDateTime now(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    const struct {
        QVariantMap draft;
        std::optional<QString> status;
    } cases[] = {
        {{{"status", "pending_approval"}}, std::nullopt},
        {{{"status", "rejected"}, {"video_url", "v"}}, std::nullopt},
        {{{"status", " Posted "}, {"video_url", "v"}}, std::nullopt},
        {{{"video_url", "v"}}, QString("pending")},
        {{{"status", "awaiting_approval"}, {"mediaUrl", "v"}}, QString("pending")},
        {{{"status", "completed"}, {"rendered_video_url", "v"}}, QString("completed")},
    };
    for (const auto &c : cases) {
        const auto r = VideoReviewService::mapDraftDoc(c.draft, "doc-1", now);
        ASSERT_EQ(r.has_value(), c.status.has_value()) << json::encode(c.draft).constData();
        if (r) {
            EXPECT_EQ(r->status, *c.status);
        }
    }
    const auto picked = VideoReviewService::mapDraftDoc({{"video_url", "  "},
                                                         {"videoUrl", " https://x/v.mp4 "},
                                                         {"title", 5},
                                                         {"content", "Body"},
                                                         {"stored_scene_list_ids", QVariantList{"s1", "s2"}}},
                                                        "doc-2", now);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->reviewId, "doc-2");
    EXPECT_EQ(picked->videoUrl, "https://x/v.mp4");
    EXPECT_EQ(picked->title, "Body");
    EXPECT_EQ(picked->description, "Body");
    EXPECT_EQ(picked->sceneListId, "s1");
    EXPECT_EQ(picked->createdAt, now);
    // A null time moves on to the next key.
    const QDateTime created(QDate(2026, 2, 1), QTime(9, 30), Qt::UTC);
    const QDateTime updated(QDate(2026, 2, 2), QTime(10, 0), Qt::UTC);
    const auto timed = VideoReviewService::mapDraftDoc({{"video_url", "v"},
                                                        {"createdAt", QVariant::fromValue(nullptr)},
                                                        {"created_at", created},
                                                        {"updatedAt", QVariant::fromValue(nullptr)},
                                                        {"updated_at", QVariant::fromValue(nullptr)},
                                                        {"lastUpdatedAt", updated}},
                                                       "doc-3", now);
    ASSERT_TRUE(timed);
    EXPECT_EQ(timed->createdAt, created);
    EXPECT_EQ(timed->updatedAt, updated);
}

TEST(ReviewActionBody, KeysOnlyForWhatWasGiven) {
    ReviewDecision none;
    none.selectedPlatforms = QStringList();
    none.title = "   ";
    EXPECT_EQ(VideoReviewService::actionBody("u", "r", "approve", none),
              (QVariantMap{{"user_id", "u"}, {"review_id", "r"}, {"action", "approve"}}));
    ReviewDecision all;
    all.selectedPlatforms = QStringList{"quillmere", "reddit"};
    all.subreddit = "  r/funny ";
    all.description = "   ";
    all.title = " T ";
    all.facebookPageId = " 42 ";
    const QVariantMap body = VideoReviewService::actionBody("u", "r", "approve", all);
    EXPECT_EQ(body.value("platforms").toStringList(), QStringList({"quillmere", "reddit"}));
    EXPECT_EQ(body.value("selected_platforms"), body.value("selectedPlatforms"));
    EXPECT_EQ(body.value("subreddit"), "funny");
    for (const char *key : {"description", "caption", "custom_description", "customDescription"})
        EXPECT_EQ(body.value(key), "") << key;
    for (const char *key : {"title", "custom_title", "customTitle"})
        EXPECT_EQ(body.value(key), "T") << key;
    EXPECT_EQ(body.value("facebookPageId"), "42");
}

TEST(ReviewStatusReading, DefaultsAndWrongKinds) {
    EXPECT_EQ(ReviewStatusResult::fromMap({{"status", "processing"}}).status, "processing");
    EXPECT_EQ(ReviewStatusResult::fromMap({}).status, "unknown");
    EXPECT_EQ(ReviewStatusResult::fromMap({{"status", QVariant::fromValue(nullptr)}}).status, "unknown");
    EXPECT_TRUE(ReviewStatusResult::fromMap({{"status", "approved"}, {"recovered", true}}).recovered);
    EXPECT_THROW(ReviewStatusResult::fromMap({{"status", 3}}), std::runtime_error);
    EXPECT_THROW(ReviewStatusResult::fromMap({{"postUrls", "x"}}), std::runtime_error);
    // The keys that are not kept must still have their kinds.
    EXPECT_THROW(ReviewStatusResult::fromMap({{"success", "yes"}}), std::runtime_error);
    EXPECT_THROW(ReviewStatusResult::fromMap({{"processingDuration", "long"}}), std::runtime_error);
    EXPECT_THROW(ReviewStatusResult::fromMap({{"stuckDuration", "long"}}), std::runtime_error);
    EXPECT_EQ(ReviewStatusResult::fromMap({{"processingDuration", 12.5}, {"stuckDuration", "ignored"}}).status,
              "unknown");
}

TEST(ReviewDocument, IdFallsBackAndWrongKindsFail) {
    EXPECT_EQ(VideoReview::fromMap({}, "doc").reviewId, "doc");
    EXPECT_EQ(VideoReview::fromMap({}, "doc").title, "Untitled");
    EXPECT_EQ(VideoReview::fromMap({{"reviewId", ""}}, "doc").reviewId, "");
    EXPECT_EQ(VideoReview::fromMap({{"stored_scene_list_ids", QVariantList{"a", "b"}}}, "doc").sceneListId, "a");
    EXPECT_EQ(VideoReview::fromMap({{"sceneListId", QVariant()}, {"scene_list_id", "z"}}, "doc").sceneListId, "z");
    // Null keys count as missing: the stored list is still asked.
    EXPECT_EQ(VideoReview::fromMap({{"sceneListId", QVariant::fromValue(nullptr)},
                                    {"scene_list_id", QVariant::fromValue(nullptr)},
                                    {"stored_scene_list_ids", QVariantList{"s9"}}},
                                   "doc")
                  .sceneListId,
              "s9");
    EXPECT_THROW(VideoReview::fromMap({{"title", 5}}, "doc"), std::runtime_error);
}

// ---- against servers and the store ----

class MediaPublishingTest : public test::StoreTest {
protected:
    MediaPublishingTest() { awaitOptions = test::AwaitOptions{20000, 3600LL * 1000, 50}; }

    void SetUp() override {
        for (const char *var :
             {platform::ModelProviderSettings::kBaseUrlVar, platform::ModelProviderSettings::kModelVar,
              platform::ModelProviderSettings::kApiKeyVar})
            qunsetenv(var);
        platform::EmbeddedBackendOptions options;
        options.modelFile = files.filePath(QStringLiteral("model.json"));
        options.contextFile = files.filePath(QStringLiteral("context.md"));
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        qputenv(ServerAddresses::kMainEnvVar, backend->baseUrl().toUtf8());
        qputenv(ServerAddresses::kSecondEnvVar, backend->baseUrl().toUtf8());
        uid = signIn(QStringLiteral("publish.%1@example.com").arg(test::currentTestName().toLower()));
    }
    void TearDown() override {
        backend.reset();
        signOutIfSignedIn();
        StoreTest::TearDown();
        qunsetenv(ServerAddresses::kMainEnvVar);
        qunsetenv(ServerAddresses::kSecondEnvVar);
    }
    DocumentStore &store() { return platform::Platform::instance().documents(); }
    QVariantMap read(const QString &path) { return run(store().get(DocumentStore::doc(path))).data; }
    bool exists(const QString &path) { return run(store().get(DocumentStore::doc(path))).exists; }
    void write(const QString &path, const QVariantMap &data) { run(store().set(DocumentStore::doc(path), data)); }
    int count(const QString &collection) { return run(store().query(DocumentStore::collection(collection))).size(); }

    MusicPublishRequest song(const QString &id) {
        MusicPublishRequest r;
        r.artist = "Ada";
        r.dateKey = "2026-03-01";
        r.durationMs = 180000;
        r.mood = "calm";
        r.musicId = id;
        r.musicUrl = "https://cdn.example/" + id + ".mp3";
        r.style = "lo-fi";
        r.title = "Title " + id;
        r.userId = uid;
        return r;
    }
    void putSongInLibrary(const QString &day, const QString &id) {
        write("users/" + uid + "/music/" + day,
              {{"songs", QVariantList{QVariantMap{{"music_id", "other"}, {"name", "Other"}},
                                      QVariantMap{{"music_id", id}, {"name", "Mine"}, {"plays", 3}}}}});
    }
    QString publishError(MusicPublishRequest r) {
        try {
            run(MusicPublishingService::publishMusic(std::move(r)));
        } catch (const MusicPublishError &error) {
            return error.message();
        }
        return {};
    }

    std::unique_ptr<platform::EmbeddedBackend> backend;
    QTemporaryDir files;
    QString uid;
};

TEST_F(MediaPublishingTest, PublishWritesTheCopyMarksTheSongInAnotherDayAndCountsAPlay) {
    putSongInLibrary("2026-02-27", "s1");
    // The index is not computed here (404), which never fails the publish.
    EXPECT_EQ(run(MusicPublishingService::publishMusic(song("s1"))), "s1");
    const QVariantMap copy = read("music/s1");
    EXPECT_EQ(copy.value("creatorId"), uid);
    EXPECT_EQ(copy.value("musicUrl"), "https://cdn.example/s1.mp3");
    EXPECT_EQ(copy.value("avatarName"), "Ada");
    EXPECT_EQ(copy.value("isPublished"), true);
    EXPECT_EQ(copy.value("likeCount").toLongLong(), 0);
    EXPECT_TRUE(copy.value("createdAt").isValid());
    const QVariantList songs = read("users/" + uid + "/music/2026-02-27").value("songs").toList();
    ASSERT_EQ(songs.size(), 2);
    EXPECT_EQ(songs[0].toMap(), (QVariantMap{{"music_id", "other"}, {"name", "Other"}}));
    EXPECT_EQ(songs[1].toMap().value("isPublished"), true);
    EXPECT_EQ(songs[1].toMap().value("globalMusicId"), "s1");
    EXPECT_EQ(songs[1].toMap().value("plays").toLongLong(), 3);
    EXPECT_FALSE(songs[1].toMap().value("publishedAt").toString().isEmpty());

    MusicTrack track;
    track.isPublished = true;
    track.globalMusicId = " s1 ";
    const auto playId = MusicEngagementService::publicPlayIdOf(track);
    ASSERT_TRUE(playId);
    EXPECT_TRUE(run(MusicEngagementService::trackView(*playId)));
    EXPECT_TRUE(run(MusicEngagementService::trackView(*playId)));
    EXPECT_EQ(read("music/s1").value("viewCount").toLongLong(), 2);
    EXPECT_FALSE(run(MusicEngagementService::trackView("never-published")));
}

TEST_F(MediaPublishingTest, LikesChangeTheCountInOneTransactionAndTheCountsReadWholeNumbersOnly) {
    write("music/liked", {{"creatorId", "someone"}, {"commentCount", 4}});
    EXPECT_TRUE(run(MusicEngagementService::toggleLike("liked")));
    EXPECT_EQ(read("music/liked").value("likeCount").toLongLong(), 1);
    EXPECT_EQ(read("music/liked/likes/" + uid).value("userId"), uid);
    EXPECT_EQ(run(MusicEngagementService::getMusicEngagement("liked")), (MusicEngagement{1, 4, true}));
    write("music/liked", {{"likeCount", 0}, {"commentCount", 4}});
    EXPECT_FALSE(run(MusicEngagementService::toggleLike("liked")));
    EXPECT_EQ(read("music/liked").value("likeCount").toLongLong(), 0);
    EXPECT_FALSE(exists("music/liked/likes/" + uid));
    write("music/real", {{"likeCount", 3.0}, {"commentCount", 2}});
    EXPECT_EQ(run(MusicEngagementService::getMusicEngagement("real")), (MusicEngagement{0, 2, false}));
    EXPECT_EQ(run(MusicEngagementService::getMusicEngagement("none")), MusicEngagement{});
    EXPECT_ANY_THROW(run(MusicEngagementService::toggleLike("none")));
    EXPECT_FALSE(exists("music/none/likes/" + uid));
}

TEST_F(MediaPublishingTest, AFirstPublishWhoseLibraryWriteFailsRemovesItsCopy) {
    const QString error = publishError(song("lost"));
    EXPECT_TRUE(error.startsWith("Music was published but failed to update your library: ")) << error.toStdString();
    EXPECT_FALSE(exists("music/lost"));
}

TEST_F(MediaPublishingTest, ARepublishWhoseLibraryWriteFailsKeepsTheEarlierCopyAndItsCounters) {
    const QVariantMap earlier{
        {"creatorId", uid}, {"title", "Old title"}, {"likeCount", 7}, {"viewCount", 12.0}, {"isPublished", true}};
    write("music/again", earlier);
    write("music/again/likes/someone", {{"userId", "someone"}});
    const QString error = publishError(song("again"));
    EXPECT_TRUE(error.startsWith("Music was published but failed to update your library: ")) << error.toStdString();
    EXPECT_EQ(read("music/again"), earlier);
    EXPECT_TRUE(exists("music/again/likes/someone"));
}

TEST_F(MediaPublishingTest, ARepublishCarriesTheCountersAndAnotherPersonsTrackIsRefusedUntouched) {
    putSongInLibrary("2026-03-01", "mine");
    write("music/mine", {{"creatorId", uid}, {"likeCount", 7}, {"viewCount", 12.0}, {"shareCount", "x"}});
    run(MusicPublishingService::publishMusic(song("mine")));
    const QVariantMap copy = read("music/mine");
    EXPECT_EQ(copy.value("likeCount").toLongLong(), 7);
    EXPECT_DOUBLE_EQ(copy.value("viewCount").toDouble(), 12.0);
    EXPECT_EQ(copy.value("commentCount").toLongLong(), 0);
    EXPECT_FALSE(copy.contains("shareCount"));

    const QVariantMap theirs{{"creatorId", "someone-else"}, {"likeCount", 1}};
    write("music/theirs", theirs);
    putSongInLibrary("2026-03-02", "theirs");
    const QString error = publishError(song("theirs"));
    EXPECT_EQ(error, "Failed to publish music: Failed to create music document: That track belongs to someone else.");
    EXPECT_EQ(read("music/theirs"), theirs);
    write("music/episode", {{"creatorId", uid}, {"collectionId", "series-1"}});
    EXPECT_TRUE(publishError(song("episode")).contains("This track is an episode of a series."));
}

TEST_F(MediaPublishingTest, UnpublishRemovesTheCopyWithItsLikesAndCommentsAndResetsTheSong) {
    putSongInLibrary("2026-03-01", "gone");
    run(MusicPublishingService::publishMusic(song("gone")));
    write("music/gone/likes/" + uid, {{"userId", uid}});
    write("music/gone/comments/c1", {{"text", "nice"}});
    write("music/gone/comments/c1/likes/x", {{"userId", "x"}});
    run(MusicPublishingService::unpublishMusic("2026-03-01", "gone", "gone", uid));
    EXPECT_FALSE(exists("music/gone"));
    EXPECT_EQ(count("music/gone/likes"), 0);
    EXPECT_EQ(count("music/gone/comments"), 0);
    EXPECT_EQ(count("music/gone/comments/c1/likes"), 0);
    const QVariantMap mine = read("users/" + uid + "/music/2026-03-01").value("songs").toList().at(1).toMap();
    EXPECT_EQ(mine.value("isPublished"), false);
    EXPECT_TRUE(mine.value("globalMusicId").isNull());
    // A song that is in no day document is skipped without error.
    run(MusicPublishingService::unpublishMusic("2026-03-01", "nowhere", "nowhere", uid));
}

TEST_F(MediaPublishingTest, EmbeddingsGeneratorsAndWorkflowsAnswer404SayingSo) {
    const struct {
        QByteArray verb;
        const char *path;
    } cases[] = {
        {"POST", "/api/studio/gen-frame"},       {"POST", "/videos/embedding/generate"},
        {"DELETE", "/videos/abc?creator_id=u"},  {"POST", "/api/music/embedding/generate"},
        {"DELETE", "/api/music/embedding/abc"},  {"POST", "/n8n/execute/post-image"},
        {"POST", "/video/generate-music-video"}, {"POST", "/n8n/execute/journal-music"},
    };
    for (const auto &c : cases) {
        const ApiResponse answer = c.verb == "DELETE" ? run(ApiClient::del(c.path)) : run(ApiClient::post(c.path, {}));
        EXPECT_EQ(answer.statusCode, 404) << c.path;
        const QVariant detail = answer.jsonMap().value("detail");
        const QString words = isMap(detail) ? detail.toMap().value("message").toString() : detail.toString();
        EXPECT_TRUE(words.contains("not")) << c.path << " " << answer.text().toStdString();
    }
}

TEST_F(MediaPublishingTest, ThePictureWorkflowThatDoesNotRunHereGivesNoAnswer) {
    PostImageRequest picture;
    picture.postText = "A post";
    EXPECT_EQ(run(N8nWorkflowService::triggerPostImageWorkflow(picture)), std::nullopt);
}

TEST_F(MediaPublishingTest, ARewriteWithoutAModelSaysWhatToSet) {
    try {
        run(SocialPostService::regeneratePostText(std::nullopt, "Old text", std::nullopt, 2));
        FAIL() << "a rewrite without a model must fail";
    } catch (const SocialPostError &error) {
        EXPECT_TRUE(error.message().contains("No model is set up")) << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(platform::ModelProviderSettings::kBaseUrlVar));
    }
}

TEST_F(MediaPublishingTest, ApprovingAReviewPublishesOnTheFeedAndNeverPostsOutside) {
    write("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Nova"}}}});
    write("users/" + uid + "/reviews/r1", {{"status", "pending"},
                                           {"videoUrl", "https://cdn.example/v.mp4"},
                                           {"thumbnailUrl", "https://cdn.example/t.jpg"},
                                           {"title", "Clip"},
                                           {"createdAt", "2026-03-01T10:00:00Z"}});
    write("users/" + uid + "/reviews/r2", {{"status", "pending"}, {"videoUrl", "https://cdn.example/w.mp4"}});

    // Outside platforms only: nothing is posted and the review waits.
    ReviewDecision outside;
    outside.selectedPlatforms = QStringList{"instagram"};
    const ReviewActionResult refused = run(VideoReviewService::approveVideo("r2", outside));
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.message.contains("instagram cannot be reached from this computer"))
        << refused.message.toStdString();
    EXPECT_EQ(read("users/" + uid + "/reviews/r2").value("status"), "pending");
    EXPECT_EQ(count("videos"), 0);

    ReviewDecision both;
    both.selectedPlatforms = QStringList{"quillmere", "youtube"};
    both.description = " Watch this #clip ";
    const ReviewActionResult approved = run(VideoReviewService::approveVideo("r1", both));
    EXPECT_TRUE(approved.success) << approved.message.toStdString();
    EXPECT_TRUE(approved.message.contains("youtube cannot be reached")) << approved.message.toStdString();
    const QVariantMap stored = read("users/" + uid + "/reviews/r1");
    EXPECT_EQ(stored.value("status"), "approved");
    const QString videoId = stored.value("videoId").toString();
    const QVariantMap video = read("videos/" + videoId);
    EXPECT_EQ(video.value("videoUrl"), "https://cdn.example/v.mp4");
    EXPECT_EQ(video.value("creatorId"), uid);
    EXPECT_EQ(video.value("avatarName"), "Nova");
    EXPECT_EQ(video.value("description"), "Watch this #clip");
    const QVariantMap post = read("quill_feed_posts/" + stored.value("feedPostId").toString());
    EXPECT_EQ(post.value("sourceId"), videoId);
    EXPECT_EQ(post.value("contentType"), "loop");
    EXPECT_EQ(post.value("hashtags").toStringList(), QStringList({"clip"}));

    const ReviewStatusResult status = run(VideoReviewService::checkReviewStatus("r1"));
    EXPECT_EQ(status.status, "approved");
    EXPECT_FALSE(status.recovered);

    EXPECT_TRUE(run(VideoReviewService::rejectVideo("r2")).success);
    EXPECT_EQ(run(VideoReviewService::checkReviewStatus("r2")).status, "rejected");
    EXPECT_EQ(run(VideoReviewService::checkReviewStatus("missing")).status, "error");
    EXPECT_FALSE(run(VideoReviewService::rejectVideo("missing")).success);
}

TEST_F(MediaPublishingTest, PendingReviewsMergeTheStoredReviewsWithTheDrafts) {
    const QString base = "users/" + uid;
    write(base + "/reviews/r1", {{"status", "pending"}, {"videoUrl", "v1"}, {"createdAt", "2026-03-01T10:00:00Z"}});
    write(base + "/social_post_drafts/r1", {{"status", "pending_approval"},
                                            {"video_url", "v1"},
                                            {"scene_list_id", "sl-1"},
                                            {"createdAt", "2026-03-01T10:00:00Z"}});
    write(base + "/social_post_drafts/d2",
          {{"status", ""}, {"video_url", "v2"}, {"createdAt", "2026-03-02T10:00:00Z"}});
    write(base + "/social_post_drafts/d3", {{"status", "pending"}, {"createdAt", "2026-03-03T10:00:00Z"}});
    const QList<VideoReview> pending = run(VideoReviewService::pendingReviews());
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending[0].reviewId, "d2");
    EXPECT_EQ(pending[0].status, "pending");
    EXPECT_EQ(pending[1].reviewId, "r1");
    EXPECT_EQ(pending[1].sceneListId, "sl-1");
}

TEST_F(MediaPublishingTest, SceneListLookupsForReviewsAndTheDraftEditor) {
    const QString base = "users/" + uid;
    write(base + "/reviews/a", {{"sceneListId", "from-review"}});
    write(base + "/social_post_drafts/a", {{"scene_list_id", "from-draft"}});
    write(base + "/social_post_drafts/b", {{"execution_id", "run-b"}});
    write("generation_processes/run-b", {{"scene_list_id", "from-run"}});
    write(base + "/social_post_drafts/c", {{"stored_scene_list_ids", QVariantList{"m1", "  ", "m3"}}});
    write(base + "/social_post_drafts/d", {{"stored_scene_list_ids", QVariantList{"only"}}});
    write(base + "/social_post_drafts/e", {{"scene_list_id", "deleted-list"}, {"executionId", "run-e"}});
    write(base + "/scene_lists/kept-list", {{"execution_id", "run-e"}});
    write(base + "/scene_lists/from-run", {{"title", "x"}});

    const struct {
        const char *review;
        std::optional<QString> execution;
        std::optional<QString> found;
    } reviews[] = {
        {"a", std::nullopt, QString("from-review")}, {"b", std::nullopt, QString("from-run")},
        {"b", QString("  "), QString("from-run")},   {"nothing", QString("run-b"), QString("from-run")},
        {"nothing", std::nullopt, std::nullopt},
    };
    for (const auto &c : reviews)
        EXPECT_EQ(run(VideoReviewService::resolveSceneListIdForReview(c.review, c.execution)), c.found) << c.review;

    EXPECT_EQ(run(VideoReviewService::storedSceneListIdsForDraftMultipartRoute("m1", "c")),
              std::optional<QStringList>(QStringList({"m1", "m3"})));
    EXPECT_EQ(run(VideoReviewService::storedSceneListIdsForDraftMultipartRoute("m3", "c")), std::nullopt);
    EXPECT_EQ(run(VideoReviewService::storedSceneListIdsForDraftMultipartRoute("only", "d")), std::nullopt);

    EXPECT_EQ(run(VideoReviewService::resolveSceneListIdForDraftEditor(std::nullopt, "e")), QString("kept-list"));
    EXPECT_EQ(run(VideoReviewService::resolveSceneListIdForDraftEditor(std::nullopt, "b")), QString("from-run"));
    EXPECT_EQ(run(VideoReviewService::resolveSceneListIdForDraftEditor(QString(" "), "a")), std::nullopt);
}

TEST_F(MediaPublishingTest, SavingFewerPostsDeletesTheOldOnesInTheSameBatch) {
    const QString list = "users/" + uid + "/post_lists/pl1";
    write(list, {{"title", "Thread"}, {"total_posts", 5}});
    QVariantList five;
    for (int i = 1; i <= 5; ++i)
        five << QVariantMap{{"text", QString("post %1").arg(i)}, {"image_description", "pic"}};
    run(PostListService::saveAllPosts("pl1", five, "Thread"));
    const QString imageOfFive = run(PostListService::addPostImage("pl1", 5, "https://x/5.jpg", "gallery"));
    ASSERT_EQ(run(PostListService::loadPosts("pl1")).size(), 5);

    run(PostListService::saveAllPosts("pl1", QVariantList(five.mid(0, 3)), "Shorter"));
    const QList<PostMetadata> posts = run(PostListService::loadPosts("pl1"));
    ASSERT_EQ(posts.size(), 3);
    EXPECT_EQ(posts[2].text, "post 3");
    EXPECT_EQ(read(list).value("total_posts").toLongLong(), 3);
    EXPECT_EQ(read(list).value("title"), "Shorter");
    EXPECT_FALSE(exists(list + "/posts/5/images/" + imageOfFive));

    // A list that does not exist fails the whole batch: nothing is written.
    EXPECT_ANY_THROW(run(PostListService::saveAllPosts("nope", five, "x")));
    EXPECT_EQ(count("users/" + uid + "/post_lists/nope/posts"), 0);
}

TEST_F(MediaPublishingTest, PostListPagesSkipUnreadableListsAndFilterByAvatar) {
    const QString base = "users/" + uid + "/post_lists/";
    for (int i = 0; i < 12; ++i) {
        QVariantMap list{{"title", QString("List %1").arg(i)},
                         {"updated_at", QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC).addSecs(i * 60)}};
        if (i % 2 == 0)
            list.insert("avatar_id", "av1");
        if (i == 10)
            list.insert("total_posts", "three");
        write(base + QString("l%1").arg(i, 2, 10, QChar('0')), list);
    }
    const auto first = run(PostListService::getPostListsPaginated());
    EXPECT_TRUE(first.hasMore);
    ASSERT_EQ(first.items.size(), 9); // the list with text in total_posts is left out
    EXPECT_EQ(first.items.first().title, "List 11");
    ASSERT_TRUE(first.lastDoc);
    EXPECT_EQ(first.lastDoc->id, "l02");
    const auto second = run(PostListService::getPostListsPaginated(std::nullopt, first.lastDoc));
    EXPECT_FALSE(second.hasMore);
    EXPECT_EQ(second.items.size(), 2);
    const auto mine = run(PostListService::getPostListsPaginated(QString("av1")));
    for (const PostListMetadata &l : mine.items)
        EXPECT_EQ(l.avatarId, QString("av1")) << l.id.toStdString();
    EXPECT_EQ(mine.items.size(), 4);
    EXPECT_TRUE(mine.hasMore);
    // The history sheet's reading keeps the lists saved with no avatar too.
    const auto withUnassigned = run(PostListService::getPostListsPaginated(QString("av1"), std::nullopt, true));
    EXPECT_EQ(withUnassigned.items.size(), 9);
    EXPECT_EQ(withUnassigned.items.first().avatarId, std::nullopt);
}

TEST_F(MediaPublishingTest, SceneListPagesKeepTenOfTwentyAndArchiving) {
    const QString base = "users/" + uid + "/scene_lists/";
    for (int i = 0; i < 14; ++i) {
        QVariantMap list{{"updated_at", QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC).addSecs(i * 60)},
                         {"cover_image_url", "https://x/c.jpg"}};
        if (i % 3 == 0)
            list.insert("avatar_id", "other");
        write(base + QString("s%1").arg(i, 2, 10, QChar('0')), list);
    }
    const auto page = run(SceneListService::getSceneListsPaginated(QString("mine")));
    ASSERT_EQ(page.items.size(), 9); // five of the fourteen belong to another avatar
    EXPECT_TRUE(page.hasMore);
    // The page goes on after its last list, not after the other avatar's list read last.
    ASSERT_TRUE(page.lastDoc);
    EXPECT_EQ(page.lastDoc->id, "s01");
    ASSERT_TRUE(page.lastRead);
    EXPECT_EQ(page.lastRead->id, "s00");
    EXPECT_EQ(page.items.first().title, "Untitled Scene List");
    EXPECT_EQ(page.items.first().thumbnailUrl, QString("https://x/c.jpg"));
    const auto all = run(SceneListService::getSceneListsPaginated());
    ASSERT_EQ(all.items.size(), 10);
    EXPECT_EQ(all.lastDoc->id, "s04");
    const auto rest = run(SceneListService::getSceneListsPaginated(std::nullopt, all.lastDoc));
    EXPECT_EQ(rest.items.size(), 4);
    run(SceneListService::deleteSceneList("s13"));
    EXPECT_EQ(read(base + "s13").value("status"), "archived");
    EXPECT_ANY_THROW(run(SceneListService::deleteSceneList("missing")));

    // A deleted list comes back in the pages like the others, marked archived (the
    // archive stamps it with the clock's time, older than these lists).
    const auto afterDelete = run(SceneListService::getSceneListsPaginated());
    ASSERT_EQ(afterDelete.items.size(), 10);
    EXPECT_EQ(afterDelete.items.first().id, "s12");
    EXPECT_EQ(afterDelete.lastDoc->id, "s03");
    const auto tail = run(SceneListService::getSceneListsPaginated(std::nullopt, afterDelete.lastDoc));
    QStringList tailIds;
    for (const SceneListMetadata &l : tail.items)
        tailIds << l.id + ":" + l.status;
    EXPECT_EQ(tailIds, (QStringList{"s02:active", "s01:active", "s00:active", "s13:archived"}));
}

TEST_F(MediaPublishingTest, APageOfOnlyUnreadableListsMovesOnInsteadOfStartingAgain) {
    const QString base = "users/" + uid + "/scene_lists/";
    for (int i = 0; i < 22; ++i) {
        QVariantMap list{{"updated_at", QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC).addSecs(-i * 60)}};
        if (i < 20) // a segment whose time does not read spoils its list
            list.insert("video_segments", QVariantList{QVariantMap{{"processed_at", "yesterday"}}});
        else if (i == 21)
            list.insert("status", "archived");
        write(base + QString("a%1").arg(i, 2, 10, QChar('0')), list);
    }
    const auto first = run(SceneListService::getSceneListsPaginated());
    EXPECT_TRUE(first.items.isEmpty());
    EXPECT_TRUE(first.hasMore);
    // No list on the page, so none to continue after; the last document read is given.
    EXPECT_FALSE(first.lastDoc);
    ASSERT_TRUE(first.lastRead);
    EXPECT_EQ(first.lastRead->id, "a19");
    const auto second = run(SceneListService::getSceneListsPaginated(std::nullopt, first.lastRead));
    QStringList ids;
    for (const SceneListMetadata &l : second.items)
        ids << l.id + ":" + l.status;
    EXPECT_EQ(ids, (QStringList{"a20:active", "a21:archived"}));
    EXPECT_FALSE(second.hasMore);

    // The history sheet goes on after the empty page instead of asking for the newest again.
    SceneListHistoryState sheet;
    run(sheet.runLoadMore());
    EXPECT_TRUE(sheet.rows().isEmpty());
    EXPECT_TRUE(sheet.hasMore());
    run(sheet.runLoadMore());
    QStringList shown;
    for (const QVariant &row : sheet.rows())
        shown << row.toMap().value("id").toString();
    EXPECT_EQ(shown, QStringList{"a20"}); // the archived one is left out
    EXPECT_FALSE(sheet.hasMore());
}

TEST(SceneListReading, VideoSegmentsAreCheckedAndDropped) {
    const QDateTime stamp(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    struct Case {
        const char *name;
        QVariant segments;
        bool readable;
    };
    const QList<Case> cases{
        {"absent", QVariant(), true},
        {"empty list", QVariantList{}, true},
        {"whole segment",
         QVariantList{QVariantMap{{"segment_index", 2},
                                  {"start_ms", 0},
                                  {"end_ms", 4000},
                                  {"duration_ms", 4000},
                                  {"status", "done"},
                                  {"generated_video_url", "https://x/v.mp4"},
                                  {"processed_at", stamp}},
                      QVariantMap{{"processed_at", "2026-03-01T09:30:00Z"}}, QVariantMap{}},
         true},
        {"time text that does not read", QVariantList{QVariantMap{{"processed_at", "soon"}}}, false},
        {"text index", QVariantList{QVariantMap{{"segment_index", "2"}}}, false},
        {"number status", QVariantList{QVariantMap{{"status", 3}}}, false},
        {"number address", QVariantList{QVariantMap{{"generated_video_url", 1}}}, false},
        {"entry not a map", QVariantList{QVariant("segment")}, false},
        {"not a list", QVariant("segments"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap data{{"title", "Reel"}};
        if (c.segments.isValid())
            data.insert("video_segments", c.segments);
        const std::optional<SceneListMetadata> list = SceneListMetadata::fromDocument("doc", data);
        EXPECT_EQ(list.has_value(), c.readable);
        if (list) {
            EXPECT_EQ(list->title, "Reel");
        }
    }
    const VideoSegment read = VideoSegment::fromMap({{"duration_ms", 1500}, {"processed_at", stamp}});
    EXPECT_EQ(read.durationMs, 1500);
    EXPECT_EQ(read.status, "pending");
    EXPECT_EQ(read.processedAt, stamp);
    EXPECT_FALSE(read.generatedVideoUrl);
}

TEST_F(MediaPublishingTest, PicturesTakeTheCountAsTheirPlaceAndAListIsDeletedWhole) {
    write("users/" + uid + "/post_lists/pl2", {{"title", "T"}});
    run(PostListService::saveAllPosts("pl2", {QVariantMap{{"text", "one"}}}, "T"));
    const QString a = run(PostListService::addPostImage("pl2", 1, "a", "ai_generated"));
    const QString b = run(PostListService::addPostImage("pl2", 1, "b", "avatar"));
    run(PostListService::addPostImage("pl2", 1, "c", "gallery"));
    run(PostListService::removePostImage("pl2", 1, b));
    run(PostListService::addPostImage("pl2", 1, "d", "gallery"));
    const QList<PostImage> images = run(PostListService::loadPostImages("pl2", 1));
    ASSERT_EQ(images.size(), 3);
    EXPECT_EQ(images[0].id, a);
    EXPECT_EQ(images[2].orderIndex, 2);
    run(PostListService::addPostVideo("pl2", 1, "v", std::nullopt));
    EXPECT_FALSE(run(PostListService::loadPostVideos("pl2", 1)).at(0).thumbnailUrl.has_value());
    run(PostListService::deletePostList("pl2"));
    EXPECT_FALSE(exists("users/" + uid + "/post_lists/pl2"));
    EXPECT_EQ(count("users/" + uid + "/post_lists/pl2/posts/1/images"), 0);
}

// ---- the feed publish against a scripted main backend ----

class FeedPublishTest : public test::StoreTest {
protected:
    FeedPublishTest() { awaitOptions = test::AwaitOptions{20000, 3600LL * 1000, 0}; }
    void SetUp() override {
        qputenv(ServerAddresses::kMainEnvVar, server.baseUrl().toUtf8());
        uid = signIn(QStringLiteral("feed.%1@example.com").arg(test::currentTestName().toLower()));
    }
    void TearDown() override {
        signOutIfSignedIn();
        StoreTest::TearDown();
        qunsetenv(ServerAddresses::kMainEnvVar);
    }
    FeedPublishRequest post() {
        FeedPublishRequest r;
        r.userId = uid;
        r.avatarId = "av";
        r.avatarName = "Nova";
        r.content = "Hello #world";
        r.contentType = "text";
        r.hashtags = QuillFeedPublishService::extractHashtags(r.content);
        r.sourceCollection = "quill_feed_posts";
        return r;
    }
    test::FakeHttpServer server;
    QString uid;
};

TEST_F(FeedPublishTest, AnswersOfTheFeedEndpoint) {
    auto &feed = QuillFeedPublishService::instance();
    server.route("POST", QuillFeedPublishService::kFeedPostsPath)
        .json(201, QVariantMap{})
        .json(201, QVariantMap{{"postId", "p1"}})
        .json(409, QVariantMap{{"existingPostId", "p0"}})
        .respond(409, "not json")
        .json(429, QVariantMap{{"detail", "  Too many posts today  "}})
        .json(500, QVariantMap{{"detail", "Broken"}});
    EXPECT_EQ(run(feed.publish(post())), QString(""));
    EXPECT_EQ(run(feed.publish(post())), QString("p1"));
    EXPECT_EQ(run(feed.publish(post())), QString("p0"));
    EXPECT_EQ(run(feed.publish(post())), std::nullopt);
    EXPECT_EQ(run(feed.publish(post())), std::nullopt);
    EXPECT_EQ(feed.lastRefusal(), QString("Too many posts today"));
    EXPECT_EQ(run(feed.publish(post())), std::nullopt);
    EXPECT_EQ(feed.lastRefusal(), std::nullopt);

    const auto requests = server.requestsTo(QuillFeedPublishService::kFeedPostsPath);
    ASSERT_EQ(requests.size(), 6);
    const QVariantMap body = requests[0].jsonMap();
    EXPECT_EQ(body.value("userId"), uid);
    EXPECT_EQ(body.value("hashtags").toStringList(), QStringList({"world"}));
    EXPECT_EQ(body.value("status"), "published");
    EXPECT_EQ(body.value("sourceType"), "post");
    EXPECT_FALSE(body.contains("sourceId"));
    EXPECT_FALSE(body.contains("extra"));
    EXPECT_TRUE(requests[0].header("authorization").startsWith("Bearer "));
}

TEST_F(FeedPublishTest, ACrossPostedLoopNamesItsVideo) {
    server.route("POST", QuillFeedPublishService::kFeedPostsPath).json(200, QVariantMap{{"postId", "loop-post"}});
    LoopCrossPost loop;
    loop.userId = uid;
    loop.loopId = "vid1";
    loop.content = "caption";
    loop.videoUrl = "https://cdn.example/v.mp4";
    EXPECT_EQ(run(QuillFeedPublishService::instance().crossPostLoop(loop)), QString("loop-post"));
    const QVariantMap body = server.requestsTo(QuillFeedPublishService::kFeedPostsPath).at(0).jsonMap();
    EXPECT_EQ(body.value("contentType"), "loop");
    EXPECT_EQ(body.value("sourceCollection"), "videos");
    EXPECT_EQ(body.value("sourceType"), "video");
    EXPECT_EQ(body.value("sourceId"), "vid1");
    EXPECT_EQ(body.value("extra").toMap(), QVariantMap());
    ASSERT_EQ(body.value("mediaItems").toList().size(), 1);
    EXPECT_EQ(body.value("mediaItems").toList()[0].toMap().value("thumbnailUrl"), "");
}

TEST_F(FeedPublishTest, MusicVideoAnswersBecomeTheResultAndABrokenAcceptedAnswerSaysWhy) {
    const QString path = "/video/generate-music-video";
    const QString broken = "Failed to start music video: ";
    server.route("POST", path)
        .json(200, QVariantMap{{"success", true}, {"execution_id", "ex9"}})
        .json(200, QVariantMap{{"success", false}})
        .json(200, QVariantMap{{"success", false}, {"detail", "Out of credits"}})
        .json(200, QVariantList{QVariantMap{{"success", true}, {"execution_id", "ex9"}}})
        .respond(200, "<html>busy</html>")
        .respond(200, "")
        .json(200, QVariantMap{{"success", true}, {"execution_id", 9}})
        .json(404, QVariantMap{{"detail", QVariantMap{{"message", "Not here"}}}})
        .respond(500, "oops");
    const struct {
        bool success;
        QString error; // the whole error, or its start when `whole` is false
        bool whole = true;
    } cases[] = {
        {true, ""},
        {false, "Music video initiation failed"},
        {false, "Out of credits"},
        {false, broken + "expected a JSON object"},
        {false, broken, false},
        {false, broken, false},
        {false, broken, false},
        {false, "Not here"},
        {false, "Failed to start music video: 500"},
    };
    MusicTrack track;
    track.name = "Tide";
    track.url = "https://cdn.example/tide.mp3";
    int answer = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(answer++);
        const QVariantMap result = run(MusicSceneService::generateMusicVideoAsync("", track, 9000, 1000));
        EXPECT_EQ(result.value("success"), QVariant(c.success));
        if (c.success) {
            EXPECT_EQ(result.value("execution_id"), "ex9");
            EXPECT_FALSE(result.contains("error"));
            continue;
        }
        const QString error = result.value("error").toString();
        if (c.whole) {
            EXPECT_EQ(error, c.error);
        } else {
            EXPECT_TRUE(error.startsWith(c.error)) << error.toStdString();
            EXPECT_GT(error.size(), c.error.size()) << "the reason follows the prefix";
        }
    }
    EXPECT_EQ(server.requestsTo(path).size(), 9);
    EXPECT_EQ(server.requestsTo(path).at(0).jsonMap().value("user_id"), uid);
}

} // namespace

namespace {

TEST_F(FeedPublishTest, ThePictureWorkflowSendsTheAccountAndItsDataAndTakesOnly200Answers) {
    server.route("POST", N8nWorkflowService::kPostImagePath)
        .json(200, QVariantMap{{"success", true}, {"execution_id", "ex-1"}})
        .json(500, QVariantMap{{"success", true}});
    PostImageRequest picture;
    picture.postText = "A post";
    picture.postNumber = 2;
    picture.postListId = "pl9";
    const auto started = run(N8nWorkflowService::triggerPostImageWorkflow(picture));
    ASSERT_TRUE(started);
    EXPECT_EQ(started->value("execution_id"), "ex-1");
    EXPECT_EQ(run(N8nWorkflowService::triggerPostImageWorkflow(picture)), std::nullopt);
    const QVariantMap sent = server.requestsTo(N8nWorkflowService::kPostImagePath).at(0).jsonMap();
    EXPECT_EQ(sent.value("user_id"), uid);
    EXPECT_EQ(sent.value("post_list_id"), "pl9");
    EXPECT_EQ(sent.value("post_number").toInt(), 2);
    EXPECT_EQ(sent.value("post_image_data").toMap().value("post_text"), "A post");
    // The picture's data goes out in its own order, not sorted.
    const std::optional<OrderedMap> ordered =
        json::decodeOrdered(server.requestsTo(N8nWorkflowService::kPostImagePath).at(0).body);
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->keys(), (QStringList{"user_id", "post_image_data", "post_list_id", "post_number"}));
    EXPECT_EQ(ordered->value("post_image_data").value<OrderedMap>().keys(),
              (QStringList{"post_text", "image_description", "avatar_data", "use_reference_images", "reference_images",
                           "generation_timestamp"}));
}

} // namespace

namespace {

TEST(JournalVideoBody, ScenesPerPartMoodAndAvatar) {
    JournalVideoRequest r;
    r.partDurationSeconds = 45;
    r.mood = "";
    r.avatarData = QVariantMap{{"id", "a"}, {"name", "Nova"}, {"secret", "x"}};
    const OrderedMap body = SocialPostService::journalVideoBody("u_a", r, {});
    EXPECT_EQ(body.value("scenes_per_part").toInt(), 4);
    EXPECT_EQ(body.value("scene_length_seconds").toInt(), 10);
    EXPECT_FALSE(body.contains("mood"));
    EXPECT_FALSE(body.value("avatar_data").toMap().contains("secret"));
    EXPECT_EQ(body.value("avatar_data").toMap().value("name"), "Nova");
    r.mood = "calm";
    r.avatarData.reset();
    const OrderedMap withMood = SocialPostService::journalVideoBody("u", r, {});
    EXPECT_EQ(withMood.value("mood"), "calm");
    EXPECT_FALSE(withMood.contains("avatar_data"));
    // The mood sits in its place among the others, not where sorting would put it.
    EXPECT_EQ(withMood.keys(), (QStringList{"user_id", "custom_context", "number_of_parts", "part_duration_seconds",
                                            "scenes_per_part", "scene_length_seconds", "story_style", "mood",
                                            "narration_mode", "aspect_ratio", "journal_entries"}));
}

TEST_F(FeedPublishTest, PostGenerationAnswersAreReadAsTheBackendGivesThem) {
    server.route("POST", SocialPostService::kRegeneratePath)
        .json(200, QVariantList{QVariantMap{{"success", true}, {"newText", " It&#39;s &amp;lt;new&amp;gt;&hellip; "}}})
        .respond(502, "bad gateway")
        .json(500, QVariantMap{{"detail", "Model busy"}})
        .json(200, QVariantMap{{"success", true}, {"text", "   "}})
        .json(200, QVariantList{});
    EXPECT_EQ(run(SocialPostService::regeneratePostText(QVariantMap{{"name", "Nova"}, {"bio", QByteArray("calm")}},
                                                        "Old", QStringList{"a"}, 1)),
              QString::fromUtf8("It's &lt;new&gt;\u2026"));
    EXPECT_EQ(run(SocialPostService::regeneratePostText(std::nullopt, "  Old  ", std::nullopt, 1)), "Old");
    auto failure = [&](const char *old) {
        try {
            run(SocialPostService::regeneratePostText(std::nullopt, old, std::nullopt, 2));
        } catch (const SocialPostError &error) {
            return error.message();
        }
        return QString();
    };
    EXPECT_EQ(failure("x"), "Model busy");
    EXPECT_EQ(failure("x"), "Backend returned empty regenerated text");
    EXPECT_EQ(failure("x"), "Unexpected response format from backend");
    const QVariantMap first = server.requestsTo(SocialPostService::kRegeneratePath).at(0).jsonMap();
    EXPECT_EQ(first.value("user_id"), uid); // no avatar: the plain account id
    EXPECT_EQ(first.value("other_post_texts").toStringList(), QStringList({"a"}));
    // The body goes through the JSON-safe conversion: a value of another kind by its text.
    EXPECT_EQ(first.value("avatar_data").toMap().value("bio"), "calm");
    EXPECT_FALSE(server.requestsTo(SocialPostService::kRegeneratePath).at(1).jsonMap().contains("other_post_texts"));
    // The body goes out in its own order, not sorted.
    const std::optional<OrderedMap> sentInOrder =
        json::decodeOrdered(server.requestsTo(SocialPostService::kRegeneratePath).at(0).body);
    ASSERT_TRUE(sentInOrder);
    EXPECT_EQ(sentInOrder->keys(),
              (QStringList{"user_id", "post_number", "existing_post_text", "other_post_texts", "avatar_data"}));

    server.route("POST", SocialPostService::kJournalVideoPath)
        .json(200, QVariantMap{{"success", true}, {"scenes", QVariantList{1}}, {"extra", "dropped"}})
        .json(200, QVariantMap{{"success", false}})
        .json(422, QVariantMap{{"detail", "Write more first"}});
    JournalVideoRequest video;
    video.partDurationSeconds = 30;
    const QVariantMap plan = run(SocialPostService::generateJournalVideoScenes(video));
    EXPECT_EQ(plan.value("total_parts").toInt(), 1);
    EXPECT_EQ(plan.value("scenes").toList().size(), 1);
    EXPECT_FALSE(plan.contains("extra"));
    const std::optional<OrderedMap> videoBody =
        json::decodeOrdered(server.requestsTo(SocialPostService::kJournalVideoPath).at(0).body);
    ASSERT_TRUE(videoBody);
    EXPECT_EQ(videoBody->keys(), (QStringList{"user_id", "custom_context", "number_of_parts", "part_duration_seconds",
                                              "scenes_per_part", "scene_length_seconds", "story_style",
                                              "narration_mode", "aspect_ratio", "journal_entries"}));
    auto videoFailure = [&]() {
        try {
            run(SocialPostService::generateJournalVideoScenes(video));
        } catch (const SocialPostError &error) {
            return error.message();
        }
        return QString();
    };
    EXPECT_EQ(videoFailure(), "Multipart video generation request was not successful");
    EXPECT_EQ(videoFailure(), "Write more first");

    server.route("POST", N8nWorkflowService::kPostImagePath)
        .json(200, QVariantMap{{"success", true}, {"execution_id", "run-7"}})
        .json(200, QVariantMap{{"success", false}, {"message", "Out of credits"}})
        .json(500, QVariantMap{});
    EXPECT_EQ(run(SocialPostService::generatePostImage(std::nullopt, std::nullopt, std::nullopt, 1, "p", std::nullopt,
                                                       false)),
              "run-7");
    for (const char *why : {"Out of credits", "Failed to start post image generation"}) {
        try {
            run(SocialPostService::generatePostImage(std::nullopt, std::nullopt, std::nullopt, 1, "p", std::nullopt,
                                                     false));
            ADD_FAILURE() << "no failure for " << why;
        } catch (const SocialPostError &error) {
            EXPECT_EQ(error.message(), why);
        }
    }
}

} // namespace

namespace {

TEST_F(MediaPublishingTest, WatchedReviewsFollowTheDocumentsAndThePendingListMergesTheDrafts) {
    const QString base = "users/" + uid;
    write(base + "/reviews/r1", {{"status", "pending"}, {"videoUrl", "v1"}, {"createdAt", "2026-03-01T10:00:00Z"}});
    write(base + "/reviews/r2", {{"status", "approved"}, {"videoUrl", "v2"}, {"createdAt", "2026-03-02T10:00:00Z"}});
    QList<QList<VideoReview>> pending;
    QList<QList<VideoReview>> approved;
    std::unique_ptr<VideoReviewWatch> pendingWatch = VideoReviewService::watchReviews("pending");
    std::unique_ptr<VideoReviewWatch> approvedWatch = VideoReviewService::watchReviews("approved");
    QObject::connect(pendingWatch.get(), &VideoReviewWatch::reviews,
                     [&](const QList<VideoReview> &l) { pending << l; });
    QObject::connect(approvedWatch.get(), &VideoReviewWatch::reviews,
                     [&](const QList<VideoReview> &l) { approved << l; });
    ASSERT_TRUE(test::waitUntil(
        [&] {
            clock.advance(20);
            return pending.size() >= 2 && !approved.isEmpty();
        },
        10000));
    EXPECT_EQ(pending.last().size(), 1);
    EXPECT_EQ(pending.last().at(0).reviewId, "r1");
    ASSERT_EQ(approved.last().size(), 1);
    EXPECT_EQ(approved.last().at(0).reviewId, "r2");

    write(base + "/social_post_drafts/r1",
          {{"status", "pending_approval"}, {"video_url", "v1"}, {"scene_list_id", "sl"}});
    write(base + "/social_post_drafts/d9",
          {{"status", "completed"}, {"video_url", "v9"}, {"createdAt", "2026-03-05T10:00:00Z"}});
    ASSERT_TRUE(test::waitUntil(
        [&] {
            clock.advance(20);
            return pending.last().size() == 2;
        },
        10000));
    EXPECT_EQ(pending.last().at(0).reviewId, "d9");
    EXPECT_EQ(pending.last().at(1).sceneListId, "sl");

    // A review document that cannot be read leaves the pending list as it was; the
    // failure goes to the uncaught-error hook.
    const int before = pending.size();
    QStringList uncaught;
    log::setUncaughtHandler([&](std::exception_ptr error) { uncaught << log::describe(error); });
    write(base + "/reviews/bad", {{"status", "pending"}, {"title", 5}, {"createdAt", "2026-03-06T10:00:00Z"}});
    for (int i = 0; i < 10; ++i) {
        clock.advance(50);
        test::settle(30);
    }
    log::setUncaughtHandler({});
    EXPECT_EQ(pending.size(), before);
    ASSERT_FALSE(uncaught.isEmpty());
    EXPECT_TRUE(uncaught.first().contains("\"title\" is not a text")) << uncaught.first().toStdString();

    signOutIfSignedIn();
    QList<QList<VideoReview>> signedOut;
    std::unique_ptr<VideoReviewWatch> none = VideoReviewService::watchReviews("all");
    QObject::connect(none.get(), &VideoReviewWatch::reviews, [&](const QList<VideoReview> &l) { signedOut << l; });
    ASSERT_TRUE(test::waitUntil(
        [&] {
            clock.advance(20);
            return !signedOut.isEmpty();
        },
        5000));
    EXPECT_TRUE(signedOut.first().isEmpty());
}

// The real store, except that listening to the named collections throws; it notes the
// collection of each listener removed, in the order they go.
class ListenRefusingStore : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    using ForwardingDocumentStore::listen;
    platform::ListenerRegistration listen(const platform::Query &query, platform::QuerySnapshotCallback onNext,
                                          platform::SnapshotErrorCallback onError) override {
        const QString name = query.collectionId();
        if (refused.contains(name))
            throw platform::DocumentStoreError::unavailable("the store is away");
        auto inner = std::make_shared<platform::ListenerRegistration>(
            m_inner->listen(query, std::move(onNext), std::move(onError)));
        return platform::ListenerRegistration([inner, removed = removed, name] {
            *removed << name;
            inner->remove();
        });
    }
    QStringList refused;
    std::shared_ptr<QStringList> removed = std::make_shared<QStringList>();
};

TEST_F(MediaPublishingTest, AWatchWhoseQueriesTheStoreRefusesGivesOneEmptyList) {
    auto refusing = std::make_shared<ListenRefusingStore>(
        std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("refusing"))));
    platform::Platform::instance().setDocuments(refusing);
    const QString base = "users/" + uid;
    // Every list a working query would give holds this review.
    write(base + "/reviews/r1", {{"status", "pending"}, {"videoUrl", "v1"}, {"createdAt", "2026-03-01T10:00:00Z"}});
    write(base + "/reviews/r2", {{"status", "approved"}, {"videoUrl", "v2"}, {"createdAt", "2026-03-02T10:00:00Z"}});
    const struct {
        const char *status;
        QStringList refused;
        QStringList removedAtOnce;
    } cases[] = {
        {"all", {"reviews"}, {}},
        {"approved", {"reviews"}, {}},
        {"pending", {"reviews"}, {}},
        // The reviews query was set up before the drafts query failed: it is cancelled.
        {"pending", {"social_post_drafts"}, {"reviews"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.status) + " refusing " + c.refused.join(',').toStdString());
        refusing->refused = c.refused;
        refusing->removed->clear();
        std::unique_ptr<VideoReviewWatch> watch;
        try {
            watch = VideoReviewService::watchReviews(c.status);
        } catch (const std::exception &error) {
            ADD_FAILURE() << "the watch threw: " << error.what();
            continue;
        }
        ASSERT_TRUE(watch);
        EXPECT_EQ(*refusing->removed, c.removedAtOnce);
        QList<QList<VideoReview>> lists;
        QStringList failures;
        QObject::connect(watch.get(), &VideoReviewWatch::reviews, [&](const QList<VideoReview> &l) { lists << l; });
        QObject::connect(watch.get(), &VideoReviewWatch::failed, [&](const QString &e) { failures << e; });
        ASSERT_TRUE(test::waitUntil(
            [&] {
                clock.advance(20);
                return !lists.isEmpty();
            },
            5000));
        for (int i = 0; i < 5; ++i) {
            clock.advance(50);
            test::settle(20);
        }
        ASSERT_EQ(lists.size(), 1);
        EXPECT_TRUE(lists.first().isEmpty());
        EXPECT_TRUE(failures.isEmpty());
    }
}

TEST_F(MediaPublishingTest, DroppingThePendingWatchCancelsTheReviewsQueryBeforeTheDrafts) {
    auto counting = std::make_shared<ListenRefusingStore>(
        std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("counting"))));
    platform::Platform::instance().setDocuments(counting);
    write("users/" + uid + "/reviews/r1",
          {{"status", "pending"}, {"videoUrl", "v1"}, {"createdAt", "2026-03-01T10:00:00Z"}});
    std::unique_ptr<VideoReviewWatch> watch = VideoReviewService::watchReviews("pending");
    QList<QList<VideoReview>> lists;
    QObject::connect(watch.get(), &VideoReviewWatch::reviews, [&](const QList<VideoReview> &l) { lists << l; });
    ASSERT_TRUE(test::waitUntil(
        [&] {
            clock.advance(20);
            return !lists.isEmpty() && lists.last().size() == 1;
        },
        5000));
    EXPECT_TRUE(counting->removed->isEmpty());
    watch.reset();
    EXPECT_EQ(*counting->removed, QStringList({"reviews", "social_post_drafts"}));
}

} // namespace

namespace {

TEST_F(MediaPublishingTest, TheFeedOnThisComputerStoresAPostAndAnswersARepeatedLoopWithTheFirst) {
    FeedPublishRequest post;
    post.userId = uid;
    post.avatarName = "Nova";
    post.content = "Hello #here";
    post.contentType = "text";
    post.hashtags = QuillFeedPublishService::extractHashtags(post.content);
    post.sourceCollection = "quill_feed_posts";
    auto &feed = QuillFeedPublishService::instance();
    const std::optional<QString> id = run(feed.publish(post));
    ASSERT_TRUE(id && !id->isEmpty());
    const QVariantMap stored = read("quill_feed_posts/" + *id);
    EXPECT_EQ(stored.value("content"), "Hello #here");
    EXPECT_EQ(stored.value("hashtags").toStringList(), QStringList({"here"}));

    LoopCrossPost loop;
    loop.userId = uid;
    loop.loopId = "video-1";
    loop.videoUrl = "https://cdn.example/v.mp4";
    const std::optional<QString> first = run(feed.crossPostLoop(loop));
    const std::optional<QString> again = run(feed.crossPostLoop(loop));
    ASSERT_TRUE(first && !first->isEmpty());
    EXPECT_EQ(again, first);
    EXPECT_EQ(read("quill_feed_posts/" + *first).value("sourceId"), "video-1");

    // Another account's id is refused, and the backend's reason is kept for the screen.
    post.userId = "someone-else";
    EXPECT_EQ(run(feed.publish(post)), std::nullopt);
    ASSERT_TRUE(feed.lastRefusal());
    EXPECT_FALSE(feed.lastRefusal()->isEmpty());
}

} // namespace

namespace {

TEST_F(FeedPublishTest, ASongWhoseIndexNeverAnswersIsStillPublishedAfterFifteenSeconds) {
    server.route("POST", MusicPublishingService::kEmbeddingPath).silent();
    auto &store = platform::Platform::instance().documents();
    run(store.set(DocumentStore::doc("users/" + uid + "/music/2026-03-01"),
                  {{"songs", QVariantList{QVariantMap{{"music_id", "slow"}}}}}));
    MusicPublishRequest r;
    r.musicId = "slow";
    r.dateKey = "2026-03-01";
    r.userId = uid;
    r.musicUrl = "https://cdn.example/slow.mp3";
    const qint64 before = clock.elapsedMs();
    EXPECT_EQ(run(MusicPublishingService::publishMusic(r)), "slow");
    EXPECT_GE(clock.elapsedMs() - before, MusicPublishingService::kEmbeddingTimeoutMs);
    EXPECT_TRUE(run(store.get(DocumentStore::doc("music/slow"))).exists);
    const QVariantMap sent = server.requestsTo(MusicPublishingService::kEmbeddingPath).at(0).jsonMap();
    EXPECT_EQ(sent.value("music_id"), "slow");
    EXPECT_EQ(sent.value("user_id"), uid);
    EXPECT_EQ(sent.value("artwork_url"), "");
    EXPECT_EQ(sent.value("duration_ms").toLongLong(), 0);
    // The members go out in the order the index reads them, not sorted.
    const std::optional<OrderedMap> ordered =
        json::decodeOrdered(server.requestsTo(MusicPublishingService::kEmbeddingPath).at(0).body);
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->keys(),
              (QStringList{"music_id", "user_id", "music_title", "music_url", "style", "mood", "has_lyrics",
                           "lyrics_plain", "lyrics_lrc", "artwork_url", "artist", "duration_ms"}));
}

} // namespace

namespace {

// The real store, except that reading the signed-in person's account document fails.
class AccountReadRefusingStore : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    QCoro::Task<platform::DocumentSnapshot> get(platform::DocumentReference document) override {
        if (document.path() == refusedPath)
            throw platform::DocumentStoreError::unavailable("the account document is out of reach");
        return m_inner->get(document);
    }
    QString refusedPath;
};

TEST_F(MediaPublishingTest, TheCombinedIdNamesTheCurrentAvatarAndSaysWhyWhenTheAccountCannotBeRead) {
    auto refusing = std::make_shared<AccountReadRefusingStore>(
        std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("refusing"))));
    platform::Platform::instance().setDocuments(refusing);
    write("users/" + uid, {{"currentAvatar", QVariantMap{{"id", " av7 "}}}});
    EXPECT_EQ(run(SocialPostService::getCombinedUserId(uid)), uid + "_av7");

    refusing->refusedPath = "users/" + uid;
    QStringList printed;
    log::setPrintSink([&printed](const QString &line) { printed << line; });
    const QString combined = run(SocialPostService::getCombinedUserId(uid));
    log::setPrintSink({});
    EXPECT_EQ(combined, uid);
    EXPECT_TRUE(printed.contains("Error getting combined userId: unavailable: the account document is out of reach"))
        << printed.join('\n').toStdString();
}

} // namespace
