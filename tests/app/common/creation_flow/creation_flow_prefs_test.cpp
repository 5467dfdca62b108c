#include "common/creation_flow/creation_flow_prefs.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using qm::CreationFlowPrefs;

const QStringList kMusicMoods = {"Happy",       "Sad",       "Motivational", "Peaceful", "Energetic",
                                 "Melancholic", "Uplifting", "Reflective",   "Neutral"};

QVariantList list(std::initializer_list<QVariant> items) { return QVariantList(items); }

struct MusicCase {
    const char *name;
    QStringList moods;
    QVariantList emotions;
    QVariantList keywords;
    std::optional<QString> expected;
};

class MusicMood : public testing::TestWithParam<MusicCase> {};

TEST_P(MusicMood, ChoosesFromTheScreensList) {
    const auto &c = GetParam();
    EXPECT_EQ(CreationFlowPrefs::resolveMusicMood(c.moods, c.emotions, c.keywords), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MusicMood,
    testing::Values(
        MusicCase{"keyword_in_emotion", kMusicMoods, list({"Joyful"}), {}, "Happy"},
        MusicCase{"keyword_before_loose", kMusicMoods, {}, list({"anxiety"}), "Peaceful"},
        MusicCase{"exact_neutral", kMusicMoods, list({"Neutral"}), {}, "Neutral"},
        MusicCase{"exact_is_trimmed_and_case_blind", kMusicMoods, list({"  sAD "}), {}, "Sad"},
        MusicCase{"missing_mood_gives_none",
                  {"Happy", "Sad", "Peaceful", "Neutral"},
                  list({"hopeful gratitude"}),
                  {},
                  std::nullopt},
        MusicCase{"no_signals", kMusicMoods, {}, {}, std::nullopt},
        MusicCase{"blank_and_null_signals_skipped", kMusicMoods, list({"  ", QVariant()}), {}, std::nullopt},
        MusicCase{"exact_anywhere_beats_keyword", kMusicMoods, list({"lonely"}), list({"Energetic"}), "Energetic"},
        MusicCase{"signal_order_then_table_order", kMusicMoods, list({"proud and sad"}), {}, "Sad"},
        MusicCase{"keyword_mood_as_table_writes_it", {"happy", "sad"}, list({"glad"}), {}, "Happy"},
        MusicCase{"loose_mood_inside_signal", {"Chill", "Dark"}, list({"very dark night"}), {}, "Dark"},
        MusicCase{"loose_signal_inside_mood", {"Lo-fi Chill"}, list({"chill"}), {}, "Lo-fi Chill"},
        MusicCase{"numbers_turn_into_text", {"7"}, list({7}), {}, "7"}),
    [](const testing::TestParamInfo<MusicCase> &info) { return info.param.name; });

struct VideoCase {
    const char *name;
    QStringList options;
    QVariantList emotions;
    QVariantList keywords;
    std::optional<QString> expected;
};

class VideoMood : public testing::TestWithParam<VideoCase> {};

TEST_P(VideoMood, ScoresTheOptions) {
    const auto &c = GetParam();
    EXPECT_EQ(CreationFlowPrefs::resolveVideoMood(c.options, c.emotions, c.keywords), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoMood,
    testing::Values(
        VideoCase{"highest_score",
                  {"inspirational", "dramatic", "vulnerable"},
                  list({"angry"}),
                  list({"tension"}),
                  "dramatic"},
        VideoCase{"tie_goes_to_first_option", {"dramatic", "vulnerable"}, list({"sad", "intense"}), {}, "dramatic"},
        VideoCase{"tie_order_follows_options", {"vulnerable", "dramatic"}, list({"sad", "intense"}), {}, "vulnerable"},
        VideoCase{"capitalised_options_never_scored", {"Dramatic"}, list({"angry"}), {}, std::nullopt},
        VideoCase{"capitalised_option_exact_match", {"Dramatic"}, list({"dramatic"}), {}, "Dramatic"},
        VideoCase{"funny_is_humorous", {"humorous", "chill"}, list({"funny"}), {}, "humorous"},
        VideoCase{"fragments_add_up_per_signal",
                  {"excited", "energetic"},
                  list({"so excitable"}),
                  list({"active"}),
                  "energetic"},
        VideoCase{"one_signal_several_fragments", {"chill", "nostalgic"}, list({"calm relaxed"}), {}, "chill"},
        VideoCase{"trailing_space_fragment", {"comparison", "general"}, list({"a vs b"}), {}, "comparison"},
        VideoCase{"loose_after_no_score", {"cinematic", "my custom"}, list({"custom"}), {}, "my custom"},
        VideoCase{"empty_options", {}, list({"sad"}), {}, std::nullopt},
        VideoCase{"no_signals", {"dramatic"}, {}, {}, std::nullopt},
        VideoCase{"nothing_matches", {"dramatic", "dark"}, list({"pizza"}), {}, std::nullopt}),
    [](const testing::TestParamInfo<VideoCase> &info) { return info.param.name; });

QVariantMap question(const QVariant &text, const QVariant &answer) {
    return QVariantMap{{"question", text}, {"selectedAnswer", answer}};
}

TEST(GenderAnswer, ReadsTheSelfDescriptionAnswer) {
    const QVariantMap doc{{"prefs", QVariantList{question("Which one represents you best?", " Female ")}}};
    const auto answer = CreationFlowPrefs::genderAnswerFromUserDoc(doc);
    EXPECT_EQ(answer, std::optional<QString>("Female"));
    EXPECT_EQ(CreationFlowPrefs::vocalGenderFromProfileAnswer(answer), "Female");
}

TEST(GenderAnswer, FallsBackToPreferencesAndSkipsWhatDoesNotCount) {
    const QVariantList preferences{
        QString("not a map"),
        question("What is your goal?", "Male"),
        question("Which REPRESENTS YOU BEST", "   "),
        question(QVariant(), "Male"),
        question("Who represents you best?", "Male"),
    };
    // "prefs" that is not a list is skipped.
    EXPECT_EQ(CreationFlowPrefs::genderAnswerFromUserDoc(QVariantMap{
                  {"prefs", QVariantMap{{"question", "represents you best"}}}, {"preferences", preferences}}),
              std::optional<QString>("Male"));
    // "prefs" without a non-empty answer falls through to "preferences".
    EXPECT_EQ(CreationFlowPrefs::genderAnswerFromUserDoc(QVariantMap{
                  {"prefs", QVariantList{question("represents you best", "")}}, {"preferences", preferences}}),
              std::optional<QString>("Male"));
    EXPECT_EQ(CreationFlowPrefs::genderAnswerFromUserDoc(QVariantMap{{"preferences", QString("x")}}), std::nullopt);
    EXPECT_EQ(CreationFlowPrefs::genderAnswerFromUserDoc(std::nullopt), std::nullopt);
}

TEST(VocalGender, MapsTheAnswer) {
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, "Any"},
        {QString(""), "Any"},
        {QString("male"), "Male"},
        {QString(" MALE "), "Male"},
        {QString("Female"), "Female"},
        {QString("Other"), "Any"},
        {QString("Prefer not to say"), "Any"},
    };
    for (const auto &[answer, expected] : cases)
        EXPECT_EQ(CreationFlowPrefs::vocalGenderFromProfileAnswer(answer), expected)
            << answer.value_or("<none>").toStdString();
}

TEST(CreationFlowPrefsForQml, GivesEmptyTextForNone) {
    EXPECT_EQ(CreationFlowPrefs::musicMood(kMusicMoods, list({"joyful"}), {}), "Happy");
    EXPECT_EQ(CreationFlowPrefs::videoMood({"dramatic"}, list({"pizza"}), {}), "");
    EXPECT_EQ(CreationFlowPrefs::genderAnswer(QVariant()), "");
    EXPECT_EQ(
        CreationFlowPrefs::genderAnswer(QVariantMap{{"prefs", QVariantList{question("represents you best", "Male")}}}),
        "Male");
    EXPECT_EQ(CreationFlowPrefs::vocalGender(""), "Any");
}

} // namespace
