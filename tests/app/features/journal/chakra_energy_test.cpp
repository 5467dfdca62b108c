// The energy dimensions and what the journal's views compute from them: palette,
// rows, labels and keys; the signed score; the wave's rows, summary, baselines and
// geometry; the hover card's place; the energy headline.
#include "features/journal/chakra_energy.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::energy;

namespace {

Chakra reading(const QString &name, std::optional<double> score, std::optional<bool> engaged = std::nullopt,
               const QString &explanation = {}) {
    Chakra c;
    c.name = name;
    c.score = score;
    c.engaged = engaged;
    if (!explanation.isEmpty())
        c.explanation = explanation;
    return c;
}

} // namespace

TEST(ChakraEnergyTest, NamesAreRecognisedByAWordInThem) {
    struct Case {
        QString name;
        int rank;
        QRgb color;
        std::optional<QString> key;
        QString label;
        QString compact;
    };
    const QList<Case> cases = {
        {"Crown", 0, 0xFF8E4EC6, "crown", "Crown", "Crown"},
        {"Third Eye Chakra", 1, 0xFF5B5BD6, "mind", "Third eye", "3rd eye"},
        {"throat", 2, 0xFF0091FF, "throat", "Throat", "Throat"},
        {"  Heart ", 3, 0xFF30A46C, "heart", "Heart", "Heart"},
        {"Solar Plexus Chakra", 4, 0xFFF5D90A, "solar", "Solar plexus", "Solar"},
        {"Sacral", 5, 0xFFF76B15, "sacral", "Sacral", "Sacral"},
        {"ROOT chakra", 6, 0xFFE5484D, "root", "Root", "Root"},
        {"Energy", 7, 0xFF6B7684, std::nullopt, "Energy", "Energy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(chakraRank(c.name), c.rank);
        EXPECT_EQ(chakraColorFor(c.name).rgba(), c.color);
        EXPECT_EQ(chakraDimKey(c.name), c.key);
        EXPECT_EQ(shortLabel(c.name), c.label);
        EXPECT_EQ(shortLabel(c.name, true), c.compact);
    }
    EXPECT_EQ(chakraColorFor(std::nullopt).rgba(), 0xFF6B7684u);
    // The frequency names of the centres take the centres' colours.
    const std::pair<QString, QRgb> frequencies[] = {
        {"Primal Frequency", 0xFFE5484D},        {"Creative Frequency", 0xFFF76B15},
        {"Power Frequency", 0xFFF5D90A},         {"Love Frequency", 0xFF30A46C},
        {"Truth Frequency", 0xFF0091FF},         {"Perception Frequency", 0xFF5B5BD6},
        {"Enlightenment Frequency", 0xFF8E4EC6}, {"Frequency", 0xFF6B7684},
    };
    for (const auto &[name, color] : frequencies)
        EXPECT_EQ(chakraColorFor(name).rgba(), color) << name.toStdString();
    EXPECT_EQ(chakraDimKey(std::nullopt), std::nullopt);
    EXPECT_EQ(shortLabel(std::nullopt), QString());
}

TEST(ChakraEnergyTest, RowsRunCrownToRootAndUnknownNamesKeepTheirOrderLast) {
    const QList<Chakra> given = {reading("Energy", 0.1), reading("root", 0.7), reading("Zest", 0.2),
                                 reading("crown", -2.0), reading("heart", 0.3)};
    const QList<WavePoint> rows = wavePoints(given);
    QStringList names;
    QList<int> indexes;
    for (const WavePoint &p : rows) {
        names << p.name;
        indexes << p.index;
    }
    EXPECT_EQ(names, (QStringList{"crown", "heart", "root", "Energy", "Zest"}));
    // A row reports its position in the caller's list, whatever its row.
    EXPECT_EQ(indexes, (QList<int>{3, 4, 1, 0, 2}));
    EXPECT_DOUBLE_EQ(rows.first().value, -1.0); // clamped
}

TEST(ChakraEnergyTest, SignedScoresRoundToTwoDecimalsWithoutASignedZero) {
    const QList<std::pair<double, QString>> cases = {{0.4, "+0.40"},   {-0.3, "-0.30"}, {0.004, "0.00"},
                                                     {-0.004, "0.00"}, {-1.0, "-1.00"}, {1.3, "+1.30"},
                                                     {0, "0.00"}};
    for (const auto &[value, text] : cases)
        EXPECT_EQ(signedScore(value), text) << value;
}

TEST(ChakraEnergyTest, EngagedFromTheFlagElseFromAScoreOfSixteenHundredths) {
    EXPECT_TRUE(isEngaged(reading("heart", -0.16)));
    EXPECT_FALSE(isEngaged(reading("heart", 0.15)));
    EXPECT_FALSE(isEngaged(reading("heart", 0.9, false)));
    EXPECT_TRUE(isEngaged(reading("heart", 0.0, true)));
    EXPECT_FALSE(isEngaged(reading("heart", std::nullopt)));
}

TEST(ChakraEnergyTest, TheReadingSumsChargeSpreadAndItsWords) {
    struct Case {
        QList<Chakra> chakras;
        QString chargeWord;
        std::optional<QString> split;
        int engaged;
    };
    const QList<Case> cases = {
        {{reading("crown", 0.55), reading("heart", -0.55)}, "loud", "pulled apart", 2},
        {{reading("crown", 0.3), reading("heart", 0.3)}, "active", std::nullopt, 2},
        {{reading("crown", 0.2), reading("heart", -0.4)}, "active", "divided", 2},
        {{reading("crown", 0.15, true), reading("heart", 0.1)}, "stirring", std::nullopt, 1},
        {{reading("crown", 0.0), reading("heart", 0.1)}, "settled", std::nullopt, 0},
    };
    for (const Case &c : cases) {
        const ChakraReading r = ChakraReading::fromPoints(wavePoints(c.chakras));
        EXPECT_EQ(r.chargeWord(), c.chargeWord);
        EXPECT_EQ(r.splitWord(), c.split);
        EXPECT_EQ(r.engagedCount, c.engaged);
        EXPECT_EQ(r.total, 2);
    }
}

TEST(ChakraEnergyTest, AUsualLevelCountsFromFiveSamples) {
    const QList<WavePoint> rows =
        wavePoints({reading("Third Eye", 0.4), reading("heart", 0.2), reading("Energy", 0.3)});
    const QVariantMap averages{{"mind", 0.1}, {"heart", -0.2}};
    EXPECT_EQ(baselines(rows, averages, {{"mind", 5}, {"heart", 4}}),
              (QList<std::optional<double>>{0.1, std::nullopt, std::nullopt}));
    EXPECT_EQ(baselines(rows, {}, {{"mind", 9}}),
              (QList<std::optional<double>>{std::nullopt, std::nullopt, std::nullopt}));
}

TEST(ChakraEnergyTest, GeometryPlacesScoresOfHalfAndBeyondAtThePlotEdge) {
    Geometry g;
    g.width = 454; // plot from 104 to 404: centre 254, reach 132
    g.n = 7;
    EXPECT_DOUBLE_EQ(g.midX(), 254);
    EXPECT_DOUBLE_EQ(g.maxAmp(), 132);
    EXPECT_DOUBLE_EQ(g.x(0.5), 386);
    EXPECT_DOUBLE_EQ(g.x(0.7), 386);
    EXPECT_DOUBLE_EQ(g.x(-1), 122);
    EXPECT_DOUBLE_EQ(g.x(0.25), 320);
    EXPECT_DOUBLE_EQ(g.y(0), 40);
    EXPECT_EQ(g.rowAt(13.9), std::nullopt);
    EXPECT_EQ(g.rowAt(14), 0);
    EXPECT_EQ(g.rowAt(14 + 52 * 7 - 0.1), 6);
    EXPECT_EQ(g.rowAt(14 + 52 * 7), std::nullopt);
    EXPECT_DOUBLE_EQ(heightFor(7), 7 * 52 + 84);
}

TEST(ChakraEnergyTest, TheHoverCardOpensBesideThePointAndStaysOnScreen) {
    EXPECT_DOUBLE_EQ(hoverCardWidth(1200), 320);
    EXPECT_DOUBLE_EQ(hoverCardLeft(500, 1200, 320), 516);
    EXPECT_DOUBLE_EQ(hoverCardLeft(1000, 1200, 320), 664);
    EXPECT_DOUBLE_EQ(hoverCardWidth(400), 320);
    EXPECT_DOUBLE_EQ(hoverCardLeft(300, 400, 320), 10);
    EXPECT_DOUBLE_EQ(hoverCardWidth(300), 280);
}

TEST(ChakraEnergyTest, TheHeadlineNamesWhatMovedMostAgainstTheUsualLevels) {
    const QVariantMap averages{{"heart", 0.3}, {"root", 0.2}};
    const QVariantMap counts{{"heart", 12}, {"root", 8}};
    EXPECT_EQ(energyHeadline({reading("heart", 0.6)}, averages, counts), "Today you're more open to people.");
    EXPECT_EQ(energyHeadline({reading("heart", 0.6)}, averages, {{"heart", 4}}), std::nullopt);
    EXPECT_EQ(energyHeadline({reading("heart", 0.6), reading("root", -0.2)}, averages, counts),
              "Today you're less settled — and a couple of other things shifted too.");
    EXPECT_EQ(energyHeadline({reading("heart", 0.9, false)}, averages, counts), std::nullopt);
    EXPECT_EQ(energyHeadline({reading("heart", 0.4)}, averages, counts), std::nullopt); // shift under 0.15
    EXPECT_EQ(energyHeadline({reading("Energy", 0.9)}, {{"energy", 0.0}}, {{"energy", 9}}), std::nullopt);
    EXPECT_EQ(energyHeadline({}, averages, counts), std::nullopt);
    // On a tie the earlier reading stays chosen.
    EXPECT_EQ(energyHeadline({reading("root", 0.5), reading("heart", 0.6)}, averages, counts),
              "Today you're steadier and more grounded — and a couple of other things shifted too.");
}

TEST(ChakraEnergyTest, TheDetailCardShowsTheRawScoreAndFallsBackForAMissingNameOrExplanation) {
    struct Case {
        Chakra chakra;
        QString name;
        QString score;
        QString explanation;
    };
    auto chakra = [](std::optional<QString> name, std::optional<double> score, std::optional<QString> why) {
        Chakra c;
        c.name = std::move(name);
        c.score = score;
        c.explanation = std::move(why);
        return c;
    };
    const QList<Case> cases = {
        {chakra(QString("  Heart "), 1.3, QString(" Opened up to Sam. ")), "Heart", "+1.30", "Opened up to Sam."},
        {chakra(std::nullopt, -0.456, QString("Low")), "Dimension", "-0.46", "Low"},
        {chakra(QString("   "), std::nullopt, std::nullopt), "Dimension", "0.00",
         "This entry didn't say much about this one."},
        {chakra(QString("Root"), 0.2, QString("  ")), "Root", "+0.20", "This entry didn't say much about this one."},
    };
    for (const Case &c : cases) {
        const ChakraDetail d = chakraDetail(c.chakra);
        EXPECT_EQ(d.name, c.name);
        EXPECT_EQ(d.score, c.score);
        EXPECT_EQ(d.explanation, c.explanation);
        EXPECT_EQ(d.color, chakraColorFor(c.chakra.name));
        EXPECT_EQ(d.toMap().value("score").toString(), c.score);
    }
}
