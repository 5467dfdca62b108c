// Finding a post's media and artwork in the documents the backend rewrites while the
// agent still produces it.

#include "features/approvals/sheets/social_post/social_post_media.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(SocialPostMediaTest, ThePrimaryAddressIsTheFirstKeyHoldingText) {
    EXPECT_EQ(SocialPostMedia::primaryMediaUrl({{"media_url", "  "}, {"videoUrl", " https://c.example/v.mp4 "}}),
              "https://c.example/v.mp4");
    EXPECT_EQ(SocialPostMedia::primaryMediaUrl({{"mediaUrl", QVariant()}, {"imageUrl", "https://c.example/i.png"}}),
              "https://c.example/i.png");
    EXPECT_EQ(SocialPostMedia::primaryMediaUrl({{"url", "https://c.example/x"}}), "");
}

TEST(SocialPostMediaTest, AKeyOfTheWrongKindIsAFaultOfTheDocument) {
    // Read as text: a number or a map is no address and no type.
    EXPECT_THROW(SocialPostMedia::primaryMediaUrl({{"mediaUrl", 7}, {"imageUrl", "https://c.example/i.png"}}),
                 MediaKindError);
    EXPECT_THROW(SocialPostMedia::firstText({{"content_type", 3}}, {"content_type"}), MediaKindError);
    EXPECT_THROW(SocialPostMedia::draftMedia({{"video_url", QVariantMap{}}}, "video", ""), MediaKindError);
    EXPECT_THROW(
        SocialPostMedia::resolvedMedia({{"result", QVariantMap{{"video_url", true}}}}, "agent_video_1", "video"),
        MediaKindError);
    // Read as a list: a map is no list; null counts as missing and the other spelling is read.
    EXPECT_THROW(SocialPostMedia::textList({{"image_urls", QVariantMap{{"a", "b"}}}}, "image_urls", "imageUrls"),
                 MediaKindError);
    EXPECT_EQ(SocialPostMedia::textList({{"image_urls", QVariant()}, {"imageUrls", QVariantList{"a", "", "b"}}},
                                        "image_urls", "imageUrls"),
              (QStringList{"a", "b"}));
    EXPECT_EQ(SocialPostMedia::textList({}, "image_urls", "imageUrls"), QStringList());
    // A search for artwork passes over values of other kinds.
    EXPECT_EQ(SocialPostMedia::artworkUrl(QVariantMap{{"image_url", 5}, {"cover_url", "https://c.example/c.jpg"}}),
              "https://c.example/c.jpg");
}

TEST(SocialPostMediaTest, ArtworkIsFoundDepthFirstSkippingAudioAndTooDeepNodes) {
    const struct {
        const char *name;
        QVariant document;
        QString artwork;
    } cases[] = {
        {"top level", QVariantMap{{"cover_url", "https://c.example/cover.jpg"}}, "https://c.example/cover.jpg"},
        {"audio is no artwork",
         QVariantMap{{"image_url", "https://c.example/song.mp3"}, {"thumbnailUrl", "https://c.example/t.jpg"}},
         "https://c.example/t.jpg"},
        {"container before list",
         QVariantMap{{"songs", QVariantList{QVariantMap{{"image", "https://c.example/song.jpg"}}}},
                     {"result", QVariantMap{{"artworkUrl", "https://c.example/result.jpg"}}}},
         "https://c.example/result.jpg"},
        {"in a list",
         QVariantMap{{"tracks", QVariantList{QVariantMap{}, QVariantMap{{"albumArtUrl", "https://a/b.png"}}}}},
         "https://a/b.png"},
        {"any other value last", QVariantMap{{"zzz", QVariantMap{{"coverUrl", "https://c.example/z.jpg"}}}},
         "https://c.example/z.jpg"},
        {"deeper than five",
         QVariantMap{
             {"a",
              QVariantMap{
                  {"b",
                   QVariantMap{
                       {"c",
                        QVariantMap{{"d", QVariantMap{{"e", QVariantMap{{"f", QVariantMap{{"image", "x"}}}}}}}}}}}}}},
         ""},
        {"nothing", QVariantMap{{"title", "Song"}}, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SocialPostMedia::artworkUrl(c.document), c.artwork) << c.name;
}

TEST(SocialPostMediaTest, ResolvedMediaFollowsThePostsKindAndTheProcess) {
    const struct {
        const char *name;
        QVariantMap document;
        const char *process;
        const char *content;
        ResolvedMedia media;
        bool accepted;
    } cases[] = {
        {"video post",
         {{"result", QVariantMap{{"video_url", "https://c.example/v.mp4"}}}},
         "p1",
         "video",
         {"https://c.example/v.mp4", "video"},
         true},
        {"video post, audio generic",
         {{"url", "https://c.example/a.mp3"}},
         "p1",
         "video",
         {"https://c.example/a.mp3", "music"},
         false},
        {"music post, audio",
         {{"output", QVariantMap{{"track_url", "https://c.example/t.wav"}}}},
         "p2",
         "music",
         {"https://c.example/t.wav", "music"},
         true},
        {"music post, a video address",
         {{"file_url", "https://c.example/t.mp4"}},
         "p2",
         "music",
         {"https://c.example/t.mp4", "video"},
         false},
        {"image post",
         {{"generated_image_url", "https://c.example/i.png"}},
         "p3",
         "image",
         {"https://c.example/i.png", "image"},
         true},
        {"image post refuses a video",
         {{"video_url", "https://c.example/v.mp4"}},
         "p3",
         "image",
         {"https://c.example/v.mp4", "video"},
         false},
        {"generic by process",
         {{"result_url", "https://c.example/out"}},
         "agent_video_9",
         "video",
         {"https://c.example/out", "video"},
         true},
        {"generic music process",
         {{"media_url", "https://c.example/out"}},
         "agent_music_1",
         "text",
         {"https://c.example/out", "music"},
         true},
        {"generic image",
         {{"url", "https://c.example/out"}},
         "p",
         "carousel",
         {"https://c.example/out", "image"},
         true},
        {"nothing", {{"status", "running"}}, "p", "video", {"", ""}, false},
    };
    for (const auto &c : cases) {
        const ResolvedMedia media = SocialPostMedia::resolvedMedia(c.document, c.process, c.content);
        EXPECT_EQ(media.url, c.media.url) << c.name;
        EXPECT_EQ(media.type, c.media.type) << c.name;
        if (!media.url.isEmpty()) {
            EXPECT_EQ(SocialPostMedia::acceptsResolvedMedia(c.content, media, c.process), c.accepted) << c.name;
        }
    }
}

TEST(SocialPostMediaTest, ADraftNamesItsMediaByTheFirstRuleThatHolds) {
    const struct {
        const char *name;
        QVariantMap draft;
        const char *sheetContent;
        const char *url;
        const char *type;
        const char *artwork;
    } cases[] = {
        {"music with cover",
         {{"content_type", "music"}, {"audio_url", "https://c.example/s"}, {"image_url", "https://c.example/c.jpg"}},
         "text",
         "https://c.example/s",
         "music",
         "https://c.example/c.jpg"},
        {"video",
         {{"video_url", "https://c.example/v.mp4"}, {"thumbnail_url", "https://c.example/t.jpg"}},
         "video",
         "https://c.example/v.mp4",
         "video",
         "https://c.example/t.jpg"},
        {"a video address that is audio",
         {{"videoUrl", "https://c.example/v.m4a"}},
         "video",
         "https://c.example/v.m4a",
         "music",
         ""},
        {"audio without music",
         {{"audioUrl", "https://c.example/voice"}},
         "text",
         "https://c.example/voice",
         "music",
         ""},
        {"image",
         {{"imageUrl", "https://c.example/i.png"}},
         "image",
         "https://c.example/i.png",
         "image",
         "https://c.example/i.png"},
        {"an image is no media of a music post",
         {{"content_type", "music"}, {"image_url", "https://c.example/c.jpg"}},
         "music",
         "",
         "",
         "https://c.example/c.jpg"},
    };
    for (const auto &c : cases) {
        const DraftMedia media = SocialPostMedia::draftMedia(c.draft, c.sheetContent, QString());
        EXPECT_EQ(media.url, c.url) << c.name;
        EXPECT_EQ(media.type, c.type) << c.name;
        EXPECT_EQ(media.artwork, c.artwork) << c.name;
    }
}
