// What the recordings views show, worked out from the records: the heart-rate card and
// its sparkline, status pills, speaker labels and insight chips, take labels and the
// recording stage's rings.

#include "features/recordings/model/recording_views.h"
#include "features/recordings/view/widgets/recording_rings.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::recordingviews;

namespace {

BiometricSummary summary(qint64 samples, std::optional<double> avg) {
    BiometricSummary s;
    s.sampleCount = samples;
    s.avgHeartRate = avg;
    return s;
}

TEST(HeartRateCardTest, ShowsOnlyWithSamplesOrAnAverage) {
    EXPECT_FALSE(hrCard(std::nullopt).shown);
    BiometricSummary noData = summary(0, std::nullopt);
    noData.hrTimeline = {{0, 60}, {10, 70}};
    noData.activeEnergyKcal = 30;
    EXPECT_FALSE(hrCard(noData).shown) << "a timeline or energy alone shows nothing";
    EXPECT_TRUE(hrCard(summary(0, 64)).shown);
    EXPECT_TRUE(hrCard(summary(3, std::nullopt)).shown);

    BiometricSummary s = summary(12, 71.5);
    s.minHeartRate = 0;
    s.activeEnergyKcal = 12.4;
    s.hrTimeline = {{0, 80}};
    const HrCard card = hrCard(s);
    EXPECT_EQ(card.avg, "72");
    EXPECT_EQ(card.min, "—");
    EXPECT_EQ(card.max, "—");
    EXPECT_FALSE(card.hasTimeline) << "one point draws no sparkline";
    EXPECT_EQ(card.energy, "12 kcal active");
    s.activeEnergyKcal = 0;
    EXPECT_EQ(hrCard(s).energy, "");
}

TEST(HeartRateCardTest, SparklinePointsSpanTheCanvas) {
    struct Case {
        QList<BiometricSummary::Pair> timeline;
        QList<QPointF> points;
    };
    const QList<Case> cases = {
        {{{0, 60}}, {}},
        {{{0, 60}, {100, 120}}, {{0, 46}, {200, 2}}},
        // All equal heart rates: a flat line 2 pixels above the bottom edge.
        {{{0, 70}, {50, 70}, {100, 70}}, {{0, 46}, {100, 46}, {200, 46}}},
        // All equal time marks: every point at the left edge.
        {{{5, 60}, {5, 90}}, {{0, 46}, {0, 2}}},
        // Marks going backwards turn the line back on itself, in list order.
        {{{100, 60}, {0, 90}, {50, 75}}, {{200, 46}, {0, 2}, {100, 24}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sparkPoints(c.timeline, 200, 48), c.points);
}

TEST(TranscriptStatusChipTest, EachStatusHasItsLabelAndColour) {
    struct Case {
        TranscriptStatus status;
        const char *label;
        QRgb colour;
    };
    for (const Case &c : {Case{TranscriptStatus::none, "Not transcribed", 0xFF9B9B9B},
                          Case{TranscriptStatus::processing, "Transcribing…", 0xFFE0A100},
                          Case{TranscriptStatus::done, "Transcribed", 0xFF13834D},
                          Case{TranscriptStatus::failed, "Failed", 0xFFD64545}}) {
        EXPECT_EQ(statusChip(c.status).label, QString::fromUtf8(c.label));
        EXPECT_EQ(statusChip(c.status).color.rgba(), c.colour);
    }
}

TEST(TranscriptInsightsTest, SpeakerLabelsBannersAndChips) {
    struct Label {
        QVariantMap turn;
        const char *label;
    };
    for (const Label &c : {Label{{{"label", "Mom"}, {"speaker", 2}}, "Mom"}, Label{{{"speaker", 0}}, "Speaker 1"},
                           Label{{{"speaker", 1.7}}, "Speaker 2"}, Label{{}, "Speaker"},
                           Label{{{"speaker", "B"}}, "Speaker B"}, Label{{{"label", ""}, {"speaker", 3}}, "Speaker 4"}})
        EXPECT_EQ(speakerLabel(c.turn), c.label);

    EXPECT_EQ(emotionBanner("processing"), "Reading your vocal tone…");
    EXPECT_EQ(emotionBanner("pending"), "Reading your vocal tone…");
    EXPECT_EQ(emotionBanner("failed"), "Couldn't read vocal emotion for this clip.");
    EXPECT_TRUE(emotionBanner("no_self_voice").contains("This is me"));
    for (const char *none : {"none", "done", "weird"})
        EXPECT_EQ(emotionBanner(none), "");

    QVariantList five;
    for (const char *name : {"calm", "joy", "focus", "doubt", "awe"})
        five << QVariantMap{{"name", name}};
    const QColor muted(0x78787F);
    const QVariantList done = insightChips("done", five, QVariantMap{{"sentiment", "mixed"}},
                                           {"work", "family", "sleep", "food", "sport"}, muted);
    QStringList texts;
    for (const QVariant &chip : done)
        texts << chip.toMap().value("text").toString();
    EXPECT_EQ(texts, (QStringList{"🎙 calm", "🎙 joy", "🎙 focus", "🎙 doubt", "Mixed tone", "work", "family",
                                  "sleep", "food"}));
    EXPECT_EQ(done.at(4).toMap().value("color").value<QColor>(), muted);
    const QVariantList reading = insightChips("processing", five, QVariantMap{{"sentiment", "positive"}}, {}, muted);
    ASSERT_EQ(reading.size(), 1) << "no emotion chips before the reading is done";
    EXPECT_EQ(reading.at(0).toMap().value("color").value<QColor>(), QColor(0x22C55E));
    EXPECT_TRUE(insightChips("none", {}, std::nullopt, {}, muted).isEmpty());
}

TEST(TakeLabelTest, NumbersTakesWithinTheirScript) {
    EXPECT_EQ(takeLabel(1, 1), "Take 1");
    EXPECT_EQ(takeLabel(3, 3), "Take 3 of 3");
    EXPECT_EQ(takeLabel(2, 3), "Take 2 of 3");
}

TEST(RecordingRingsTest, StillRingsAndSpreadingRingsAThirdApart) {
    const QList<RecordingRings::Ring> rings = RecordingRings::ringsAt(0);
    ASSERT_EQ(rings.size(), 9);
    QList<int> still;
    for (int i = 0; i < 6; ++i)
        still << rings.at(i).alpha;
    EXPECT_EQ(still, (QList<int>{28, 24, 19, 14, 9, 5}));
    EXPECT_DOUBLE_EQ(rings.at(6).radius, 0.18);
    EXPECT_NEAR(rings.at(7).radius, 0.18 + 0.82 / 3, 1e-9);
    EXPECT_NEAR(rings.at(8).radius, 0.18 + 0.82 * 2 / 3, 1e-9);
    EXPECT_EQ(rings.at(6).alpha, 115);
    EXPECT_EQ(rings.at(7).alpha, 77);
    EXPECT_EQ(rings.at(8).alpha, 38);
    // Half a cycle on, the first ring has grown past the middle and faded.
    EXPECT_NEAR(RecordingRings::ringsAt(0.5).at(6).radius, 0.59, 1e-9);
}

} // namespace
