// The meditation's choices: the dial's angles to minutes, the session labels, the
// focus as sent and the newest usable journal entries.

#include "features/meditation/meditation_choices.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qm;

namespace {

TEST(MeditationChoicesTest, TheDialTurnsAnglesIntoMinutes) {
    struct Case {
        double dx, dy;
        int minutes;
        const char *where;
    };
    const double r = 100;
    const QList<Case> cases = {
        {r, 0, 4, "3 o'clock (3.75)"},
        {0, r, 8, "6 o'clock (7.5 rounds up)"},
        {-r, 0, 11, "9 o'clock (11.25)"},
        {-1, -r, 15, "just left of 12"},
        {0, -r, 4, "exactly 12"},
        {1, -r, 4, "just right of 12"},
        {r * std::sin(2 * M_PI * 6 / 15), -r * std::cos(2 * M_PI * 6 / 15), 6, "the 6-minute mark"},
        {r * std::sin(2 * M_PI * 2 / 15), -r * std::cos(2 * M_PI * 2 / 15), 4, "inside the first four minutes"},
        {0, 0, 4, "the centre"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(meditation::dialMinutes(c.dx, c.dy), c.minutes) << c.where;
}

TEST(MeditationChoicesTest, LabelsAndFocus) {
    const QStringList labels = {"Quick Reset",      "Quick Reset",       "Balanced Session",  "Balanced Session",
                                "Balanced Session", "Deep Practice",     "Deep Practice",     "Deep Practice",
                                "Deep Practice",    "Immersive Journey", "Immersive Journey", "Immersive Journey"};
    for (int m = 4; m <= 15; ++m)
        EXPECT_EQ(meditation::sessionLabel(m), labels[m - 4]) << m;
    EXPECT_EQ(meditation::focusPrompt(""), std::nullopt);
    EXPECT_EQ(meditation::focusPrompt("   "), std::nullopt);
    EXPECT_EQ(meditation::focusPrompt("  gratitude "), std::optional<QString>("gratitude"));
    EXPECT_EQ(meditation::focusPrompt(QString(250, 'a'))->size(), 200);
}

TEST(MeditationChoicesTest, TheNewestTwentyUsableEntriesGoNewestFirst) {
    const QDateTime now(QDate(2026, 12, 28), QTime(12, 0), Qt::UTC);
    QVariantList analyses;
    for (int i = 0; i < 25; ++i)
        analyses << QVariantMap{
            {"entry", QString("day %1").arg(i)}, {"title", "T"}, {"date", now.addDays(-i - 1).toString(Qt::ISODate)}};
    analyses << QVariantMap{
        {"entry", "pending"}, {"title", "Analyzing your thoughts...."}, {"date", now.toString(Qt::ISODate)}};
    analyses << QVariantMap{{"entry", ""}, {"title", "Empty"}};
    analyses << QVariantMap{{"entry", "undated"}, {"title", "U"}};
    const QVariantList entries = meditation::journalEntries(analyses, now);
    ASSERT_EQ(entries.size(), 20);
    EXPECT_EQ(entries[0].toMap(), (QVariantMap{{"text", "undated"}, {"date", ""}}));
    EXPECT_EQ(entries[1].toMap().value("text"), "day 0");
    EXPECT_EQ(entries[19].toMap().value("text"), "day 18");
    EXPECT_TRUE(entries[1].toMap().value("date").toString().startsWith("2026-12-27"));

    const QVariantMap data = meditation::journalData(entries, std::nullopt);
    EXPECT_EQ(data.value("avatar").toMap(), QVariantMap());
    EXPECT_EQ(data.value("preferences").toMap(), (QVariantMap{{"duration", "10-15 minutes"}, {"style", "calming"}}));
    const QVariantMap withAvatar =
        meditation::journalData({}, QVariantMap{{"id", "av1"}, {"name", "Ada"}, {"secret", "x"}})
            .value("avatar")
            .toMap();
    EXPECT_EQ(withAvatar.keys(),
              (QStringList{"chakraScores", "description", "goals", "id", "imageUrl", "name", "traits"}));
    EXPECT_EQ(withAvatar.value("name"), "Ada");
}

} // namespace
