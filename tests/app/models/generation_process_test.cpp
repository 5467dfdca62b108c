// The media of a generation process document: which of its addresses decides and of
// what kind it is, found however deep the backend nested it (six levels at most); and
// the post draft record's readings.

#include "models/generation_process.h"
#include "models/nested_lookup.h"
#include "models/publishing/social_post_draft.h"

#include "foundation/values.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(GenerationProcessMedia, TheFirstGroupThatFindsAnAddressDecidesItsKind) {
    struct Case {
        const char *what;
        QVariantMap doc;
        QString url;
        QString type;
        QString thumbnail;
    };
    const QList<Case> cases{
        {"a song by its extension", {{"result_url", "https://e.com/s.M4A"}}, "https://e.com/s.M4A", "music", ""},
        {"a video by its extension in capitals",
         {{"result_url", "https://e.com/clip.MOV"}},
         "https://e.com/clip.MOV",
         "video",
         ""},
        {"a picture when the address says nothing else", {{"url", "https://e.com/x"}}, "https://e.com/x", "image", ""},
        {"a blank video address is passed over",
         {{"video_url", "  "}, {"image_url", " https://e.com/p.png "}},
         "https://e.com/p.png",
         "image",
         "https://e.com/p.png"},
        {"a video two levels down wins over a top-level picture",
         {{"image_url", "https://e.com/p.png"},
          {"output", QVariantMap{{"final", QVariantMap{{"video_url", "https://e.com/v.mp4"}}}}}},
         "https://e.com/v.mp4",
         "video",
         "https://e.com/p.png"},
        {"music before the result group",
         {{"result_url", "https://e.com/r.mp4"},
          {"songs", QVariantList{QVariantMap{{"audio_url", "https://e.com/a.mp3"}}}}},
         "https://e.com/a.mp3",
         "music",
         ""},
        {"the cover is the thumbnail",
         {{"music_url", "https://e.com/m.mp3"}, {"cover_url", "https://e.com/c.jpg"}},
         "https://e.com/m.mp3",
         "music",
         "https://e.com/c.jpg"},
        {"nothing to show", {{"status", "completed"}, {"result", QVariantMap{{"count", 3}}}}, "", "", ""},
    };
    for (const Case &c : cases) {
        const QVariantMap media = GenerationProcess::extractMediaFromGenerationDoc(c.doc);
        EXPECT_EQ(media.value("media_url").toString(), c.url) << c.what;
        EXPECT_EQ(media.value("media_type").toString(), c.type) << c.what;
        EXPECT_EQ(media.value("thumbnail_url").toString(), c.thumbnail) << c.what;
        EXPECT_EQ(media.contains("thumbnail_url"), !c.thumbnail.isEmpty()) << c.what;
    }
    // Six levels: the value at level 5 is read, one at level 6 is not.
    QVariant deep = QVariantMap{{"video_url", "https://e.com/deep.mp4"}};
    for (int i = 0; i < 5; ++i)
        deep = QVariantMap{{"n", deep}};
    EXPECT_EQ(GenerationProcess::extractMediaFromGenerationDoc(mapOf(deep)).value("media_url"),
              "https://e.com/deep.mp4");
    EXPECT_TRUE(GenerationProcess::extractMediaFromGenerationDoc({{"wrap", deep}}).isEmpty());

    const GenerationProcess process = GenerationProcess::fromFirestore("x1", {{"status", " completed "}});
    EXPECT_TRUE(process.isFinal());
    EXPECT_EQ(GenerationProcess::pathFor("x1"), "generation_processes/x1");
}

TEST(NestedLookup, ListsAreTrimmedWithoutBlanksOrRepeatsAndATextCountsAsOne) {
    EXPECT_EQ(
        lookup::findStringListByKeys(QVariantMap{{"ids", QVariantList{" a ", "", "a", "b", QVariant()}}}, {"ids"}),
        (QStringList{"a", "b"}));
    EXPECT_EQ(
        lookup::findStringListByKeys(QVariantList{QVariantMap{{"x", 1}}, QVariantMap{{"id", " c "}}}, {"ids", "id"}),
        QStringList{"c"});
    EXPECT_EQ(lookup::pickString({{"a", 5}, {"b", " t "}}, {"a", "b"}), "t");
    EXPECT_EQ(lookup::findFirstStringByKeys(QVariantMap{{"a", QVariantMap{{"k", "deep"}}}, {"k", " "}}, {"k"}), "deep");
}

TEST(SocialPostDraftRecord, TextsUrlsAndStagesAreReadByTheirFirstPresentKey) {
    const SocialPostDraft draft = SocialPostDraft::fromFirestore(
        "draft-1", {{"status", "Approved_Scheduled"},
                    {"body", "From body"},
                    {"caption", "From caption"},
                    {"platforms", QVariantList{"x", "", "linkedin"}},
                    {"missing_platforms", QVariantList{"reddit"}},
                    {"mediaUrl", "https://e.com/v.mp4"},
                    {"postUrlsByPlatform", QVariantMap{{"x", "https://x.com/p/1"}, {"linkedin", ""}}},
                    {"updated_at", "2026-03-07T08:05:00Z"}});
    EXPECT_EQ(draft.text(), "From body");
    EXPECT_EQ(draft.platforms, (QStringList{"x", "linkedin"}));
    EXPECT_EQ(draft.missingPlatforms, QStringList{"reddit"});
    EXPECT_EQ(draft.videoUrl, "https://e.com/v.mp4");
    EXPECT_EQ(draft.postUrlsByPlatform.keys(), QStringList{"x"});
    EXPECT_EQ(draft.stage(), SocialPostDraft::Stage::planned);
    ASSERT_TRUE(draft.updatedAt);
    EXPECT_EQ(SocialPostDraft::stageOf("partially_posted"), SocialPostDraft::Stage::partlyOut);
    EXPECT_EQ(SocialPostDraft::stageOf("dismissed"), SocialPostDraft::Stage::ended);
    EXPECT_EQ(SocialPostDraft::stageOf("new"), SocialPostDraft::Stage::other);
}
