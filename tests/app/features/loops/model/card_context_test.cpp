// The card context: facts gathered from every spelling and place into one map, and
// the plan line and context lines a card shows under its title.
#include "features/loops/model/card_context.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(CardContextTest, TitlesAndSenderComeFromEveryPlaceAndSpelling) {
    struct Case {
        const char *name;
        QVariantList sources;
        QVariantMap expected;
    };
    const Case cases[] = {
        {"top-level spelling and the run's agent",
         {QVariantMap{{"seriesName", "Night shift"}, {"run", QVariantMap{{"agent_id", "main"}}}}},
         {{"series_title", "Night shift"}, {"sender_agent_id", "primary"}}},
        {"made by the person: no sender",
         {QVariantMap{{"seriesName", "Night shift"}, {"origin", "manual"}, {"run", QVariantMap{{"agent_id", "main"}}}}},
         {{"series_title", "Night shift"}}},
        {"a later source made by the person also clears the sender",
         {QVariantMap{{"senderAgentId", "writer"}}, QVariantMap{{"origin", "manual"}}},
         {}},
        {"the context map comes before the document itself",
         {QVariantMap{{"content_title", "Top"}, {"context", QVariantMap{{"episodeTitle", "Inner"}}}}},
         {{"content_title", "Inner"}}},
        {"a preferred spelling in the same map wins",
         {QVariantMap{{"episode_title", "Third"}, {"projectTitle", "Second"}, {"contentTitle", "First"}}},
         {{"content_title", "First"}}},
        {"widgetConfig, then run, then agent_task",
         {QVariantMap{{"agent_task", QVariantMap{{"collection_title", "Task"}}},
                      {"widgetConfig", QVariantMap{{"collectionTitle", "Widget"}}}}},
         {{"series_title", "Widget"}}},
        {"blank and non-text values are passed over",
         {QVariantMap{{"series_title", "  "}, {"seriesTitle", 5}, {"series_name", " Real "}}},
         {{"series_title", "Real"}}},
        {"a source that is not a map counts as empty", {QVariant("text"), QVariant(3)}, {}},
        {"plan keys are read by their one spelling",
         {QVariantMap{{"plan_row_id", " r1 "}, {"planRowId", "no"}, {"context", QVariantMap{{"plan_kind", "posts"}}}}},
         {{"plan_row_id", "r1"}, {"plan_kind", "posts"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CardContext::read(c.sources), c.expected) << c.name;
}

TEST(CardContextTest, SeasonAndEpisodeAreWholeNumbersFromOne) {
    struct Case {
        QVariant value;
        std::optional<qint64> season;
    };
    const Case cases[] = {
        {QVariant("2"), 2},
        {QVariant(" 3 "), 3},
        {QVariant(4.0), 4},
        {QVariant("5.0"), 5},
        {QVariant(qint64(9007199254740991LL)), 9007199254740991LL},
        {QVariant(2.5), std::nullopt},
        {QVariant(0), std::nullopt},
        {QVariant(-1), std::nullopt},
        {QVariant("two"), std::nullopt},
        {QVariant(""), std::nullopt},
        {QVariant(true), std::nullopt},
        {QVariant(9007199254740992.0), std::nullopt},
    };
    for (const Case &c : cases) {
        const QVariantMap read = CardContext::read({QVariantMap{{"season_number", c.value}}});
        if (c.season)
            EXPECT_EQ(read.value("season_number").toLongLong(), *c.season) << c.value.toString().toStdString();
        else
            EXPECT_FALSE(read.contains("season_number")) << c.value.toString().toStdString();
    }
    // A value that fails lets the next alias, then the next map, answer.
    const QVariantMap read = CardContext::read({QVariantMap{{"season_number", 0},
                                                            {"seasonNumber", "x"},
                                                            {"episode_number", 2.5},
                                                            {"run", QVariantMap{{"itemNumber", 7}}}}});
    EXPECT_FALSE(read.contains("season_number"));
    EXPECT_EQ(read.value("episode_number"), QVariant(qint64(7)));
}

TEST(CardContextTest, AvatarsInOrderOfFirstMentionKeepingTheirNames) {
    const QVariantMap document{
        {"avatars", QVariantList{"  av1  ", QVariantMap{{"avatar_id", "av1"}, {"name", "Ada"}}, 42}},
        {"avatar_id", "av2"},
        {"run", QVariantMap{{"concernedAvatars", QVariantList{QVariantMap{{"avatarId", "av1"}}}},
                            {"avatarId", "av3"},
                            {"avatarName", " Cy "}}},
    };
    EXPECT_EQ(CardContext::read({document}).value("avatars").toList(),
              (QVariantList{QVariantMap{{"id", "av1"}, {"name", "Ada"}}, QVariantMap{{"id", "av2"}},
                            QVariantMap{{"id", "av3"}, {"name", "Cy"}}}));
    EXPECT_FALSE(CardContext::read({QVariantMap{{"avatars", QVariantList{"", 3}}}}).contains("avatars"));
    // The avatars alone, as the who-filter reads them of every card, are the same list.
    EXPECT_EQ(CardContext::avatars({document}), CardContext::read({document}).value("avatars").toList());
    EXPECT_TRUE(CardContext::avatars({QVariantMap{{"avatars", QVariantList{"", 3}}}}).isEmpty());
}

TEST(CardContextTest, PlaceholderTitles) {
    for (const char *title : {"Untitled", "untitled video", " UNTITLED DECK ", "New board", "new chat"})
        EXPECT_TRUE(CardContext::placeholderTitle(QLatin1String(title))) << title;
    for (const char *title : {"Untitled film", "New ideas", "My untitled", "untitled  video", ""})
        EXPECT_FALSE(CardContext::placeholderTitle(QLatin1String(title))) << title;
}

TEST(CardContextTest, PlanLines) {
    struct Case {
        QVariantMap context;
        const char *line;
    };
    const Case cases[] = {
        {{{"plan_row_id", "r"}, {"plan_kind", "posts"}, {"plan_date", "2025-03-04"}},
         "From your posting calendar: 4 Mar"},
        {{{"plan_row_id", "r"}, {"plan_kind", "posts"}, {"plan_date", "2025-12-25"}},
         "From your posting calendar: 25 Dec"},
        {{{"plan_row_id", "r"}, {"plan_kind", "posts"}, {"plan_date", "next week"}},
         "From your posting calendar: next week"},
        {{{"plan_row_id", "r"}, {"plan_kind", "posts"}, {"plan_date", "2025-13-04"}},
         "From your posting calendar: 2025-13-04"},
        {{{"plan_row_id", "r"}, {"plan_kind", "posts"}}, "From your posting calendar"},
        {{{"plan_kind", "posts"}, {"plan_date", "2025-03-04"}}, ""},
        {{{"plan_row_id", "r"}, {"plan_episode", "3"}, {"plan_title", "The heist"}},
         "From your season plan: Ep 3 · The heist"},
        {{{"plan_row_id", "r"}, {"plan_title", "T"}, {"plan_logline", "L"}}, "From your season plan: T · L"},
        {{{"plan_row_id", "r"}}, "From your season plan"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CardContext::planLine(c.context), QString::fromUtf8(c.line)) << c.line;
}

TEST(CardContextTest, LinesUnderTheTitle) {
    struct Case {
        QVariantMap context;
        const char *title;
        QStringList lines;
    };
    const Case cases[] = {
        {{{"series_title", "Night shift"}, {"season_number", 2}, {"episode_number", 5}, {"content_title", "Pilot"}},
         "Write the script",
         {"Series: Night shift", "Season 2 · Episode 5", "Pilot"}},
        {{{"series_title", "Feed"}, {"plan_kind", "posts"}, {"season_number", 2}}, "Post", {"Calendar: Feed"}},
        {{{"episode_number", 5}}, "x", {"Episode 5"}},
        {{{"content_title", "untitled VIDEO"}}, "Make it", {}},
        {{{"content_title", "Pilot"}}, "Edit the PILOT cut", {}},
        {{{"content_title", "Same"}, {"series_title", "Same"}}, "x", {"Series: Same"}},
        {{}, "x", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CardContext::lines(c.context, QLatin1String(c.title)), c.lines) << c.title;
}

} // namespace
