#include "models/journal/recording.h"

#include "support/virtual_clock.h"
#include "utils/local_media_store.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace qm;

namespace {

TEST(RecordingSession, IdTitleAndHiddenAreReadLeniently) {
    EXPECT_EQ(RecordingSession::fromFirestore("doc-1", {{"id", ""}}).id, "doc-1");
    EXPECT_EQ(RecordingSession::fromFirestore("doc-1", {{"id", "rec-7"}}).id, "rec-7");
    EXPECT_EQ(RecordingSession::fromFirestore("doc-1", {}).title, "Recording");
    EXPECT_FALSE(RecordingSession::fromFirestore("doc-1", {{"hidden", "true"}}).hidden);
    EXPECT_TRUE(RecordingSession::fromFirestore("doc-1", {{"hidden", true}}).hidden);
    EXPECT_EQ(RecordingSession::fromFirestore("doc-1", {{"durationMs", 1500.9}}).durationMs, 1500);
    EXPECT_EQ(RecordingSession::fromFirestore("doc-1", {{"source", "appleWatch"}}).source, RecordingSource::appleWatch);
    EXPECT_EQ(RecordingSession::fromFirestore("doc-1", {{"source", "AppleWatch"}}).source, RecordingSource::phone);
    EXPECT_EQ(RecordingSession::fromFirestore("doc-1", {{"captureStatus", "recording"}}).captureStatus,
              CaptureStatus::recording);
    EXPECT_EQ(RecordingSession::fromFirestore("doc-1", {{"captureStatus", 3}}).captureStatus, CaptureStatus::complete);
    EXPECT_EQ(RecordingSession::fromFirestore("doc-1", {{"transcriptStatus", "done"}}).transcriptStatus,
              TranscriptStatus::done);
}

TEST(RecordingSession, CreationTimeFallsBackToNow) {
    test::VirtualClock clock(QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC));
    ScopedClock use(&clock);
    const QDateTime stamp(QDate(2025, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
    EXPECT_EQ(RecordingSession::fromFirestore("d", {{"createdAt", stamp}}).createdAt, stamp);
    EXPECT_EQ(RecordingSession::fromFirestore("d", {{"createdAt", "2025-01-02T03:04:05.006Z"}}).createdAt, stamp);
    EXPECT_EQ(RecordingSession::fromFirestore("d", {{"createdAt", "yesterday"}}).createdAt, clock.now());
    EXPECT_EQ(RecordingSession::fromFirestore("d", {}).createdAt, clock.now());
}

TEST(RecordingSession, StoredFormRoundTripsWithNullsForAbsentValues) {
    RecordingSession r;
    r.id = "rec-1";
    r.title = "Walk";
    r.createdAt = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 6), Qt::UTC);
    r.durationMs = 61'000;
    r.source = RecordingSource::wearOs;
    r.sizeBytes = 4096;
    r.captureStatus = CaptureStatus::recording;
    r.transcriptStatus = TranscriptStatus::processing;
    BiometricSummary b;
    b.minHeartRate = 55.5;
    r.biometrics = b;
    const QVariantMap stored = r.toFirestore();
    EXPECT_EQ(stored.size(), 14);
    EXPECT_TRUE(stored.contains("audioUrl") && stored.value("audioUrl").isNull());
    EXPECT_TRUE(stored.value("localPath").isNull());
    EXPECT_EQ(stored.value("source"), "wearOs");
    EXPECT_EQ(stored.value("transcriptStatus"), "processing");
    EXPECT_TRUE(stored.value("biometrics").toMap().value("avgHeartRate").isNull());
    EXPECT_FALSE(stored.value("biometrics").toMap().contains("hrTimeline"));
    EXPECT_EQ(RecordingSession::fromFirestore("rec-1", stored), r);

    const RecordingSession uploaded = r.copyWith("https://files/a.aac");
    EXPECT_EQ(uploaded.audioUrl, "https://files/a.aac");
    EXPECT_EQ(uploaded.title, "Walk");
}

TEST(RecordingSession, LocalPathIsReanchoredOnceTheFolderIsResolvedAndPlayabilityFollows) {
    LocalMediaStore::forgetForTests();
    RecordingSession r;
    EXPECT_FALSE(r.isPlayable());
    r.storedLocalPath = "C:/Users/old/Documents/recordings/walk.aac";
    EXPECT_EQ(r.localPath(), "C:/Users/old/Documents/recordings/walk.aac");
    EXPECT_TRUE(r.isPlayable());
    LocalMediaStore::warmUp();
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/recordings");
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(r.localPath(), folder + "/walk.aac");
    EXPECT_EQ(LocalMediaStore::resolve("a/b/", "recordings"), "a/b/");
    EXPECT_EQ(LocalMediaStore::resolve("C:\\x\\y.aac", "recordings"), folder + "/C:\\x\\y.aac");
    EXPECT_EQ(LocalMediaStore::resolveOrNull(QString()), QString());
    EXPECT_EQ(LocalMediaStore::resolveOrNull(std::nullopt), std::nullopt);
    LocalMediaStore::forgetForTests();
}

TEST(BiometricSummary, TimelinesOfBothShapes) {
    using P = BiometricSummary::Pair;
    struct Case {
        QVariant stored;
        QList<P> pairs;
    };
    const QList<Case> cases{
        {QVariantList{0, 70, 30, 72, 60}, {P(0, 70), P(30, 72)}},
        {QVariantList{QVariantList{0, 70}, QVariantList{30}, "x", QVariantList{60, QVariant()}, QVariantList{90, 75}},
         {P(0, 70), P(90, 75)}},
        {QVariantList{1.9, 70.7}, {P(1, 70)}},
        {QVariantList{}, {}},
        {"0,70", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BiometricSummary::parseHrTimeline(c.stored), c.pairs) << c.stored.toString().toStdString();
}

TEST(BiometricSummary, StoredFormAndTimelineFlag) {
    EXPECT_EQ(BiometricSummary::fromMap("x"), std::nullopt);
    BiometricSummary b;
    b.avgHeartRate = 72.5;
    b.sampleCount = 3;
    b.hrTimeline = {{0, 70}};
    EXPECT_FALSE(b.hasTimeline());
    const QVariantMap stored = b.toMap();
    EXPECT_EQ(stored.value("hrTimeline"), (QVariantList{0, 70}));
    EXPECT_EQ(BiometricSummary::fromMap(stored), b);
    b.hrTimeline.append({30, 72});
    EXPECT_TRUE(b.hasTimeline());
    b.hrTimeline.clear();
    EXPECT_EQ(BiometricSummary::fromMap(b.toMap())->hrTimeline, QList<BiometricSummary::Pair>());
}

TEST(RecordingSegment, DefaultsAndStoredForm) {
    const RecordingSegment read = RecordingSegment::fromFirestore("seg-1", {{"index", 2.0}, {"endMs", 9}});
    EXPECT_EQ(read.id, "seg-1");
    EXPECT_EQ(read.language, "auto");
    EXPECT_EQ(read.recordingId, "");
    EXPECT_EQ(read.index, 2);
    EXPECT_EQ(read.endMs, 9);
    const QVariantMap stored = read.toFirestore();
    EXPECT_EQ(stored.size(), 12);
    EXPECT_TRUE(stored.value("audioUrl").isNull());
    EXPECT_EQ(stored.value("transcriptStatus"), "none");
    EXPECT_NE(platform::FieldValue::from(stored.value("updatedAt")), nullptr);
}

} // namespace
