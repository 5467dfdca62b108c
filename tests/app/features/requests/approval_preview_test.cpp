// What a publishing step would post: read from a tool call or an event (media only
// from own storage), stored as a map, named in words, and shown as request parts.

#include "features/requests/review/approval_preview.h"

#include "services/requests/review_media.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

const QString kPreviewBucket = QStringLiteral("quillmere-test.appspot.com");

QString previewOwn(const QString &object) {
    return QStringLiteral("https://firebasestorage.googleapis.com/v0/b/") + kPreviewBucket + QStringLiteral("/o/") +
           object;
}

class ApprovalPreviewTest : public ::testing::Test {
protected:
    void SetUp() override { setOwnStorageBucket(kPreviewBucket); }
    void TearDown() override { setOwnStorageBucket(QString()); }
};

QVariantMap previewPublish(const QVariantMap &more) {
    QVariantMap arguments{{"action", "publish_video"}};
    arguments.insert(more);
    return arguments;
}

} // namespace

TEST_F(ApprovalPreviewTest, APublishToolCallShowsItsVideoFromOwnStorageAndItsCaption) {
    struct Case {
        const char *name;
        QString tool;
        std::optional<QVariantMap> arguments;
        std::optional<ApprovalPreview> preview;
    };
    const QString video = previewOwn(QStringLiteral("v%2Fclip.mp4"));
    const QString poster = previewOwn(QStringLiteral("v%2Fposter.jpg"));
    const QList<Case> cases{
        {"video, poster, label and caption", QStringLiteral("publish"),
         previewPublish({{"video_url", "  " + video + " "},
                         {"thumbnail_url", poster},
                         {"title", "My\n  trip   to  the sea "},
                         {"caption", "  Look!  "},
                         {"platforms", "tiktok"}}),
         ApprovalPreview{{ReviewMediaItem{"video", video, "My trip to the sea", poster}}, "Look!", "TikTok", "now"}},
        {"plain http video without a caption", QStringLiteral("publish"),
         previewPublish({{"video_url", "http://firebasestorage.googleapis.com/v0/b/" + kPreviewBucket + "/o/a.mp4"}}),
         std::nullopt},
        {"plain http video with a caption", QStringLiteral("publish"),
         previewPublish({{"video_url", "http://example.com/a.mp4"}, {"caption", "Hello"}}),
         ApprovalPreview{{}, "Hello", "your Quillmere feed", "now"}},
        {"https video outside own storage", QStringLiteral("publish"),
         previewPublish({{"video_url", "https://tracker.example.com/a.mp4"}, {"caption", "Hi"}}),
         ApprovalPreview{{}, "Hi", "your Quillmere feed", "now"}},
        {"poster outside own storage", QStringLiteral("publish"),
         previewPublish({{"video_url", video}, {"thumbnail_url", "https://example.com/p.jpg"}}),
         ApprovalPreview{{ReviewMediaItem{"video", video, "", ""}}, "", "your Quillmere feed", "now"}},
        {"another action", QStringLiteral("publish"),
         QVariantMap{{"action", "schedule"}, {"caption", "Hi"}, {"video_url", video}}, std::nullopt},
        {"another tool", QStringLiteral("post"), previewPublish({{"caption", "Hi"}}), std::nullopt},
        {"no arguments", QStringLiteral("publish"), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto preview = ApprovalPreview::approvalPreviewOf(c.tool, c.arguments);
        EXPECT_EQ(preview, c.preview) << c.name;
    }
}

TEST_F(ApprovalPreviewTest, TheCaptionKeepsItsFirst2200Characters) {
    const QString emoji = QStringLiteral("\U0001F30A");
    const auto preview = ApprovalPreview::approvalPreviewOf(
        QStringLiteral("publish"),
        previewPublish({{"caption", QString(2199, QLatin1Char('a')) + emoji + emoji + "tail"}}));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->caption, QString(2199, QLatin1Char('a')) + emoji) << "cut on characters";
    const auto long2500 = ApprovalPreview::approvalPreviewOf(QStringLiteral("publish"),
                                                             previewPublish({{"caption", QString(2500, 'c')}}));
    EXPECT_EQ(long2500->caption, QString(2200, 'c'));
}

TEST_F(ApprovalPreviewTest, AnEventPreviewTakesAVideoAndTheDraft) {
    struct Case {
        const char *name;
        QString draft;
        std::optional<QString> type;
        QString media;
        QString thumbnail;
        QString tool;
        std::optional<ApprovalPreview> preview;
    };
    const QString video = previewOwn(QStringLiteral("clip.mp4"));
    const QString thumb = previewOwn(QStringLiteral("thumb.jpg"));
    const QList<Case> cases{
        {"video and draft", " Draft ", QStringLiteral(" Video "), video, thumb, "publish",
         ApprovalPreview{{ReviewMediaItem{"video", video, "", thumb}}, "Draft", "", ""}},
        {"no type counts as video", "", std::nullopt, video, "", "publish",
         ApprovalPreview{{ReviewMediaItem{"video", video, "", ""}}, "", "", ""}},
        {"an image is not shown", "Draft", QStringLiteral("image"), video, "", "publish",
         ApprovalPreview{{}, "Draft", "", ""}},
        {"media elsewhere", "", QStringLiteral("video"), "https://example.com/v.mp4", "", "publish", std::nullopt},
        {"another tool", "Draft", std::nullopt, video, "", "post", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApprovalPreview::eventPreviewOf(c.draft, c.type, c.media, c.thumbnail, c.tool), c.preview) << c.name;
}

TEST_F(ApprovalPreviewTest, TheStoredFormHoldsOnlyWhatIsThere) {
    EXPECT_FALSE(ApprovalPreview::previewJson(std::nullopt));
    const QString video = previewOwn(QStringLiteral("clip.mp4"));
    const ApprovalPreview full{{ReviewMediaItem{"video", video, "Trip", previewOwn("p.jpg")}}, "Look", "TikTok", "now"};
    EXPECT_EQ(
        *ApprovalPreview::previewJson(full),
        (QVariantMap{
            {"media", QVariantList{QVariantMap{
                          {"type", "video"}, {"url", video}, {"poster", previewOwn("p.jpg")}, {"label", "Trip"}}}},
            {"caption", "Look"},
            {"where", "TikTok"},
            {"when", "now"}}));
    const ApprovalPreview bare{{ReviewMediaItem{"image", video, "", ""}}, "", "", ""};
    EXPECT_EQ(*ApprovalPreview::previewJson(bare),
              (QVariantMap{{"media", QVariantList{QVariantMap{{"type", "image"}, {"url", video}}}}}));
}

TEST_F(ApprovalPreviewTest, AStoredPreviewIsReadBackCleaned) {
    const QString video = previewOwn(QStringLiteral("clip.mp4"));
    const ApprovalPreview full{{ReviewMediaItem{"video", video, "Trip", previewOwn("p.jpg")}}, "Look", "TikTok", "now"};
    EXPECT_EQ(ApprovalPreview::cleanPreview(*ApprovalPreview::previewJson(full)), full) << "a round trip keeps it";

    struct Case {
        const char *name;
        QVariant stored;
        std::optional<ApprovalPreview> preview;
    };
    const QList<Case> cases{
        {"not a map", QVariantList{QVariantMap{{"caption", "x"}}}, std::nullopt},
        {"nothing to show", QVariantMap{{"where", "TikTok"}, {"when", "now"}}, std::nullopt},
        {"a caption that is no text", QVariantMap{{"caption", 42}, {"where", "TikTok"}}, std::nullopt},
        {"media elsewhere are dropped",
         QVariantMap{{"media", QVariantList{QVariantMap{{"type", "video"}, {"url", "https://example.com/a.mp4"}}}},
                     {"caption", " Hi "}},
         ApprovalPreview{{}, "Hi", "", ""}},
        {"long texts are cut",
         QVariantMap{{"caption", QString(2300, 'c')}, {"where", QString(200, 'w')}, {"when", QString(90, 'n')}},
         ApprovalPreview{{}, QString(2200, 'c'), QString(160, 'w'), QString(80, 'n')}},
        {"media only", QVariantMap{{"media", QVariantList{QVariantMap{{"type", "image"}, {"url", video}}}}},
         ApprovalPreview{{ReviewMediaItem{"image", video, "", ""}}, "", "", ""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApprovalPreview::cleanPreview(c.stored), c.preview) << c.name;
}

TEST(ApprovalPreviewWords, WhereWordsNameTheFeedFirst) {
    struct Case {
        QVariant platforms;
        const char *words;
    };
    const QList<Case> cases{
        {QVariantList{}, "your Quillmere feed"},
        {QVariant(), "your Quillmere feed"},
        {QStringLiteral(" , ,, "), "your Quillmere feed"},
        {QStringLiteral("TikTok, quillmere, instagram"), "your Quillmere feed, TikTok and Instagram"},
        {QStringLiteral("tiktok"), "TikTok"},
        {QStringLiteral("x, twitter"), "X and X"},
        {QStringLiteral("Mastodon"), "mastodon"},
        {QVariantList{"YouTube", " youtube ", "LinkedIn"}, "YouTube and LinkedIn"},
        {QStringLiteral("reddit, bluesky, threads"), "Reddit, Bluesky and Threads"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApprovalPreview::whereWords(c.platforms), QString::fromUtf8(c.words)) << c.words;
}

TEST(ApprovalPreviewWords, WhereWhenLineSaysWhereAndWhen) {
    struct Case {
        const char *when;
        const char *where;
        const char *tap;
        const char *line;
    };
    const QList<Case> cases{
        {"now", "TikTok", "", "Goes to TikTok as soon as you tap Publish."},
        {"", "TikTok", " Post ", "Goes to TikTok as soon as you tap Post."},
        {"tomorrow at 9 AM", "TikTok", "Post", "Goes to TikTok tomorrow at 9 AM."},
        {"now", "", "", "Goes to your Quillmere feed as soon as you tap Publish."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApprovalPreview::whereWhenLine(c.when, c.where, c.tap), QString::fromUtf8(c.line));
}

TEST(ApprovalPreviewWords, ThePartsAreMediaCaptionAndNote) {
    const ReviewMediaItem clip{"video", "https://x/a.mp4", "Trip", ""};
    const ApprovalPreview full{{clip}, "Look", "TikTok", "now"};
    const QList<RequestThing> parts = full.things(QStringLiteral("Share"));
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], RequestThing(RequestMedia{{clip}, QString()}));
    const auto *caption = std::get_if<RequestWords>(&parts[1]);
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text, "Look");
    EXPECT_EQ(caption->label, "Caption");
    EXPECT_TRUE(caption->readOnly);
    EXPECT_FALSE(caption->mono);
    EXPECT_EQ(caption->minLines, 3);
    EXPECT_EQ(parts[2], RequestThing(RequestNote{"Goes to TikTok as soon as you tap Share."}));

    EXPECT_TRUE((ApprovalPreview{{}, "", "", ""}).things("Publish").isEmpty());
    const QList<RequestThing> captionOnly = ApprovalPreview{{}, "Look", "", ""}.things("Publish");
    ASSERT_EQ(captionOnly.size(), 1);
    EXPECT_TRUE(std::holds_alternative<RequestWords>(captionOnly[0]));
}
