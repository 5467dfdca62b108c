// Story records: energies, moves, results, settings, and messages from their stored
// and cached forms.

#include "features/story/story_records.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace qm::story;

TEST(StoryEnergy, NormalizeReadsEveryFormOfAKey) {
    const struct {
        QVariant in;
        std::optional<QString> want;
    } cases[] = {
        {"Root", "root"},
        {"root_chakra", "root"},
        {"ROOT CENTER", "root"},
        {"rootchakra", "root"},
        {"Primal", "root"},
        {"primal frequency", "root"},
        {"Solar Plexus Chakra", "solar"},
        {"Third Eye", "mind"},
        {"perception", "mind"},
        {"crown", "crown"},
        {"violet", std::nullopt},
        {"", std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StoryEnergy::normalize(c.in), c.want) << c.in.toString().toStdString();
    EXPECT_EQ(StoryEnergy::label("heart"), "Love");
    EXPECT_EQ(StoryEnergy::label("violet"), "");
    EXPECT_EQ(StoryEnergy::tint("violet"), QColor(0xE0, 0x40, 0xFB));
    EXPECT_EQ(StoryEnergy::tint("root"), QColor(0xF4, 0x43, 0x36));
}

TEST(StoryMessage, StoredMessagesAreReadByTheirRules) {
    EXPECT_FALSE(StoryMessage::fromStored("m", {{"role", "assistant"}, {"content", "   "}}));
    EXPECT_FALSE(StoryMessage::fromStored("m", {{"role", "user"}, {"content", "  Start "}}));
    EXPECT_TRUE(StoryMessage::fromStored("m", {{"role", "assistant"}, {"content", "Start"}}));
    const QVariantList moves{
        QVariantMap{{"energy", "heart"}, {"text", " Hug "}}, QVariantMap{{"chakra", "Truth"}, {"text", "Say it"}},
        QVariantMap{{"energy", "violet"}, {"text", "x"}}, QVariantMap{{"energy", "root"}, {"text", ""}}};
    const auto beat = StoryMessage::fromStored("b", {{"role", "assistant"},
                                                     {"content", "It rains."},
                                                     {"options", moves},
                                                     {"move", QVariantMap{{"energy", "root"}, {"score", 1}}}});
    ASSERT_TRUE(beat);
    ASSERT_EQ(beat->choices.size(), 2);
    EXPECT_EQ(beat->choices[0], (StoryMove{"heart", "Hug"}));
    EXPECT_EQ(beat->choices[1].energy, "throat");
    EXPECT_FALSE(beat->result);
    const auto mine = StoryMessage::fromStored("u", {{"role", "user"},
                                                     {"content", "Go"},
                                                     {"choices", moves},
                                                     {"move", QVariantMap{{"energy", "root"}, {"score", 3}}}});
    ASSERT_TRUE(mine);
    EXPECT_TRUE(mine->choices.isEmpty());
    EXPECT_EQ(mine->result->score, 3.0);
    EXPECT_FALSE(StoryMoveResult::fromMap(QVariantMap{{"energy", "root"}, {"score", "3"}}));
}

TEST(StoryMessage, TimesAreReadFromDatesAndIsoText) {
    const QDateTime at(QDate(2026, 3, 7), QTime(9, 5), Qt::UTC);
    const struct {
        QVariant in;
        std::optional<QDateTime> want;
    } cases[] = {
        {at, at},
        {"2026-03-07T09:05:00Z", at},
        {"2026-03-07T09:05:00.000Z", at},
        {"7 March", std::nullopt},
        {at.toMSecsSinceEpoch(), std::nullopt}, // a bare number is no ISO-8601 text
        {QVariant(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StoryMessage::timeOf(c.in), c.want) << c.in.toString().toStdString();
    // "timestamp" first, then "time"; neither readable: the current time.
    const auto both = StoryMessage::fromStored(
        "m", {{"role", "assistant"}, {"content", "x"}, {"timestamp", "later"}, {"time", "2026-03-07T09:05:00Z"}});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->time, at);
    const auto number =
        StoryMessage::fromStored("m", {{"role", "assistant"}, {"content", "x"}, {"time", at.toMSecsSinceEpoch()}});
    ASSERT_TRUE(number);
    EXPECT_NE(number->time, at);
}

TEST(StoryMessage, TheCacheFormReadsBackInUtc) {
    StoryMessage m;
    m.id = "abc";
    m.isUser = true;
    m.content = "Run";
    m.time = QDateTime(QDate(2026, 5, 1), QTime(10, 0), QTimeZone(3600));
    m.result = StoryMoveResult{"solar", 0.5};
    m.chosen = "solar";
    m.status = StoryMessageStatus::failed;
    const auto back = StoryMessage::fromStored("abc", m.toCache());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, StoryMessageStatus::sent);
    EXPECT_EQ(back->time, m.time);
    EXPECT_EQ(back->time.timeSpec(), Qt::UTC);
    EXPECT_EQ(back->result, m.result);
    EXPECT_EQ(back->chosen, "solar");
    EXPECT_FALSE(m.toCache().contains("choices"));
}

TEST(StoryMessage, ACopyReplacesOnlyWhatItIsGiven) {
    StoryMessage m;
    m.id = "abc";
    m.isUser = true;
    m.content = "Run";
    m.time = QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
    m.result = StoryMoveResult{"solar", 0.5};
    m.status = StoryMessageStatus::sending;
    const StoryMessage failed = m.copyWith(std::nullopt, StoryMessageStatus::failed);
    EXPECT_EQ(failed.status, StoryMessageStatus::failed);
    EXPECT_EQ(failed.result, m.result);
    EXPECT_EQ(failed.time, m.time);
    EXPECT_EQ(m.status, StoryMessageStatus::sending) << "the original is unchanged";
    // A result can be cleared: an engaged empty result is a replacement.
    const StoryMessage cleared = m.copyWith(std::optional<std::optional<StoryMoveResult>>(std::in_place));
    EXPECT_FALSE(cleared.result);
    const QDateTime later = m.time.addSecs(60);
    const StoryMessage moved = m.copyWith(std::nullopt, std::nullopt, later);
    EXPECT_EQ(moved.time, later);
    EXPECT_EQ(moved.content, "Run");
    EXPECT_EQ(moved.id, "abc");
}

TEST(StorySettings, OnlyExactValuesAreTaken) {
    EXPECT_EQ(StorySettings::fromMap("x"), StorySettings());
    const StorySettings s =
        StorySettings::fromMap(QVariantMap{{"life", "false"}, {"intensity", "Gentle"}, {"direction", "north"}});
    EXPECT_TRUE(s.life);
    EXPECT_EQ(s.intensity, "honest");
    EXPECT_EQ(s.direction, "north");
    EXPECT_EQ(StorySettings::fromMap(QVariantMap{{"life", false}, {"intensity", "unfiltered"}}).intensity,
              "unfiltered");
}
