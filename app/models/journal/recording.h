#pragma once
// The life log's recordings as stored under the signed-in person
// (users/{uid}/recordings/{id}, camelCase keys): a recording, a stretch of one that is
// transcribed on its own, the heart-rate and energy summary a watch recording brings,
// and one page of recordings as the repository hands it out.

#include "platform/documents/document_store.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace qm {

// Capture state of a recording; stored as the value's name.
enum class CaptureStatus { recording, complete };
// Where a recording was made; stored as the value's name.
enum class RecordingSource { phone, appleWatch, wearOs, web };
// Transcript state of a recording or segment; stored as the value's name.
enum class TranscriptStatus { none, processing, done, failed };

QString wireName(CaptureStatus value);
QString wireName(RecordingSource value);
QString wireName(TranscriptStatus value);
// The value whose name equals the text exactly; else complete, phone and none.
CaptureStatus captureStatusFromWire(const QVariant &text);
RecordingSource recordingSourceFromWire(const QVariant &text);
TranscriptStatus transcriptStatusFromWire(const QVariant &text);

struct BiometricSummary {
    using Pair = QPair<qint64, qint64>; // time mark, heart rate

    std::optional<double> avgHeartRate;
    std::optional<double> minHeartRate;
    std::optional<double> maxHeartRate;
    std::optional<double> activeEnergyKcal;
    qint64 sampleCount = 0;
    QList<Pair> hrTimeline;

    bool hasTimeline() const { return hrTimeline.size() >= 2; }
    // Anything but a map gives none.
    static std::optional<BiometricSummary> fromMap(const QVariant &value);
    // The four readings (null when absent), "sampleCount", and "hrTimeline" as one flat
    // list when not empty.
    QVariantMap toMap() const;
    // A flat list (time, rate, time, rate, …; a trailing odd element ignored) or a list
    // of pairs; fractions dropped, pairs with a null skipped.
    static QList<Pair> parseHrTimeline(const QVariant &value);

    bool operator==(const BiometricSummary &) const = default;
};

struct RecordingSession {
    QString id;
    QString title = QStringLiteral("Recording");
    QDateTime createdAt;
    qint64 durationMs = 0;
    RecordingSource source = RecordingSource::phone;
    std::optional<QString> storedLocalPath; // as stored ("localPath")
    std::optional<QString> audioUrl;
    qint64 sizeBytes = 0;
    CaptureStatus captureStatus = CaptureStatus::complete;
    TranscriptStatus transcriptStatus = TranscriptStatus::none;
    std::optional<QString> transcriptId;
    std::optional<QString> transcriptPreview;
    std::optional<BiometricSummary> biometrics;
    bool hidden = false;

    // The stored path re-anchored in this computer's recordings folder.
    std::optional<QString> localPath() const;
    std::chrono::milliseconds duration() const { return std::chrono::milliseconds(durationMs); }
    // An uploaded audio address, or else a local path (no file is looked at).
    bool isPlayable() const;
    RecordingSession copyWith(const QString &audioAddress) const;

    static RecordingSession fromFirestore(const QString &documentId, const QVariantMap &data);
    // Every key, absent values stored as null.
    QVariantMap toFirestore() const;

    bool operator==(const RecordingSession &) const = default;
};

struct RecordingSegment {
    static constexpr const char *kJournalId = "journal";

    QString id;
    QString recordingId;
    qint64 index = 0;
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString language = QStringLiteral("auto");
    std::optional<QString> audioUrl;
    TranscriptStatus transcriptStatus = TranscriptStatus::none;
    std::optional<QString> transcriptId;
    std::optional<QString> transcriptPreview;
    std::optional<QString> executionId;

    static RecordingSegment fromFirestore(const QString &documentId, const QVariantMap &data);
    // Every key (nulls included) and "updatedAt" the store's server time.
    QVariantMap toFirestore() const;

    bool operator==(const RecordingSegment &) const = default;
};

struct RecordingPage {
    QList<RecordingSession> sessions;
    // The last document the page's query returned, hidden or not.
    std::optional<platform::DocumentSnapshot> cursor;
    bool hasMore = false;
};

// The stored creation time: a timestamp as local time, ISO-8601 text parsed, else now.
QDateTime recordingTime(const QVariant &value);

} // namespace qm
