// The rows of the energy wave: order, keys, engagement, usual levels, the summary and
// the height the desktop page keeps for it.

#include "models/journal/energy_rows.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

Chakra reading(const char *name, std::optional<double> score, std::optional<bool> engaged = std::nullopt) {
    Chakra c;
    if (name)
        c.name = QString::fromUtf8(name);
    c.score = score;
    c.engaged = engaged;
    c.explanation = QStringLiteral("  why  ");
    return c;
}

} // namespace

TEST(EnergyRowsTest, RowsRunFromCrownToRootWithUnknownNamesLast) {
    const QList<Chakra> given{reading("Root Chakra", 0.2),      reading("mystery", 0.5),
                              reading("Third Eye Chakra", 0.3), reading("heart", -0.4),
                              reading("Crown Chakra", 1.7),     reading("Solar Plexus Chakra", 0.0)};
    const QList<energy::Row> rows = energy::rowsOf(given);
    QStringList labels;
    QList<int> indexes;
    for (const auto &r : rows) {
        labels << r.label;
        indexes << r.index;
    }
    EXPECT_EQ(labels, QStringList({"Crown", "Third eye", "Heart", "Solar plexus", "Root", "mystery"}));
    EXPECT_EQ(indexes, QList<int>({4, 2, 3, 5, 0, 1}));
    EXPECT_EQ(rows.at(0).value, 1.0); // clamped
    EXPECT_EQ(rows.at(1).dimKey, std::optional<QString>("mind"));
    EXPECT_FALSE(rows.at(5).dimKey);
    EXPECT_EQ(rows.at(5).color, QColor::fromRgba(0xFF6B7684));
    EXPECT_EQ(rows.at(2).color, QColor::fromRgba(0xFF30A46C));
    EXPECT_EQ(rows.at(0).explanation, "why");
    EXPECT_EQ(energy::rowsOf({reading("Third Eye Chakra", 0.3)}, true).first().label, "3rd eye");
}

TEST(EnergyRowsTest, ASilentAnalysisCountsAsEngagedFromAScoreOfPointSixteen) {
    struct Case {
        std::optional<double> score;
        std::optional<bool> flag;
        bool engaged;
    };
    const Case cases[] = {{-0.16, std::nullopt, true},         {0.15, std::nullopt, false}, {0.16, std::nullopt, true},
                          {std::nullopt, std::nullopt, false}, {0.9, false, false},         {0.0, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.score.value_or(-99));
        EXPECT_EQ(energy::isEngaged(reading("heart", c.score, c.flag)), c.engaged);
    }
}

TEST(EnergyRowsTest, AUsualLevelShowsOnlyFromFiveSamples) {
    const QList<energy::Row> rows = energy::rowsOf(
        {reading("Third Eye Chakra", 0.3), reading("Heart", 0.1), reading("Root", 0.2), reading("x", 0.1)});
    const QVariantMap averages{{"mind", 0.25}, {"heart", -0.1}};
    const QVariantMap counts{{"mind", 5}, {"heart", 4}, {"root", 9}};
    const auto baselines = energy::baselinesOf(rows, averages, counts);
    ASSERT_EQ(baselines.size(), 4);
    EXPECT_EQ(baselines.at(0), std::optional<double>(0.25)); // 5 samples
    EXPECT_FALSE(baselines.at(1));                           // 4 samples
    EXPECT_FALSE(baselines.at(2));                           // counted but no average
    EXPECT_FALSE(baselines.at(3));                           // no dimension
}

TEST(EnergyRowsTest, TheReadingSumsUpTheEngagedRowsAndTheHeightFollowsTheRows) {
    const auto rows = energy::rowsOf({reading("Crown", 0.5), reading("Heart", -0.3), reading("Root", 0.05)});
    const energy::Reading r = energy::readingOf(rows);
    EXPECT_EQ(r.total, 3);
    EXPECT_EQ(r.engagedCount, 2);
    EXPECT_DOUBLE_EQ(r.charge, 0.4);
    EXPECT_DOUBLE_EQ(r.spread, 0.8);
    EXPECT_EQ(energy::readingOf({}).charge, 0.0);
    EXPECT_EQ(energy::heightFor(7), 7 * 52 + 84);
    EXPECT_EQ(energy::heightFor(2), 188);
}

TEST(EnergyRowsTest, SignedScoresNeverShowASignedZero) {
    const std::pair<double, const char *> cases[] = {
        {0.4, "+0.40"}, {-0.3, "-0.30"}, {0.004, "0.00"}, {-0.004, "0.00"}, {1.0, "+1.00"}};
    for (const auto &[x, text] : cases)
        EXPECT_EQ(energy::signedScore(x), QString::fromLatin1(text)) << x;
}
