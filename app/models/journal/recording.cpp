#include "models/journal/recording.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "utils/local_media_store.h"

#include <array>

namespace qm {

namespace {

const std::array<QString, 2> kCapture{QStringLiteral("recording"), QStringLiteral("complete")};
const std::array<QString, 4> kSource{QStringLiteral("phone"), QStringLiteral("appleWatch"), QStringLiteral("wearOs"),
                                     QStringLiteral("web")};
const std::array<QString, 4> kTranscript{QStringLiteral("none"), QStringLiteral("processing"), QStringLiteral("done"),
                                         QStringLiteral("failed")};

template <class E, std::size_t N>
E byName(const std::array<QString, N> &names, const QVariant &value, E fallback) {
    if (value.typeId() != QMetaType::QString)
        return fallback;
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == value.toString())
            return static_cast<E>(i);
    }
    return fallback;
}

std::optional<QString> optionalRecordingText(const QVariantMap &data, const QString &key) {
    const QVariant value = data.value(key);
    if (isNull(value))
        return std::nullopt;
    return scalarText(value);
}

QVariant nullable(const std::optional<QString> &value) { return value ? QVariant(*value) : QVariant(); }
QVariant nullable(const std::optional<double> &value) { return value ? QVariant(*value) : QVariant(); }

qint64 wholeOr0(const QVariant &value) { return truncatedNumber(value).value_or(0); }

QString idOf(const QString &documentId, const QVariantMap &data) {
    const QVariant stored = data.value(QStringLiteral("id"));
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty())
        return stored.toString();
    return documentId;
}

std::optional<double> realOf(const QVariant &value) {
    if (!isNumber(value))
        return std::nullopt;
    return value.toDouble();
}

} // namespace

QString wireName(CaptureStatus value) { return kCapture[static_cast<std::size_t>(value)]; }
QString wireName(RecordingSource value) { return kSource[static_cast<std::size_t>(value)]; }
QString wireName(TranscriptStatus value) { return kTranscript[static_cast<std::size_t>(value)]; }

CaptureStatus captureStatusFromWire(const QVariant &text) { return byName(kCapture, text, CaptureStatus::complete); }
RecordingSource recordingSourceFromWire(const QVariant &text) { return byName(kSource, text, RecordingSource::phone); }
TranscriptStatus transcriptStatusFromWire(const QVariant &text) {
    return byName(kTranscript, text, TranscriptStatus::none);
}

QDateTime recordingTime(const QVariant &value) {
    if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid())
        return value.toDateTime().toLocalTime();
    if (value.typeId() == QMetaType::QString) {
        const QDateTime parsed = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (parsed.isValid())
            return parsed;
    }
    return Clock::instance().now().toLocalTime();
}

// ---- biometrics ----------------------------------------------------------------

QList<BiometricSummary::Pair> BiometricSummary::parseHrTimeline(const QVariant &value) {
    QList<Pair> pairs;
    if (!isList(value))
        return pairs;
    const QVariantList list = value.toList();
    if (list.isEmpty())
        return pairs;
    const auto add = [&pairs](const QVariant &time, const QVariant &rate) {
        const std::optional<qint64> t = truncatedNumber(time);
        const std::optional<qint64> r = truncatedNumber(rate);
        if (t && r)
            pairs.append({*t, *r});
    };
    if (isNumber(list.first())) {
        for (qsizetype i = 0; i + 1 < list.size(); i += 2)
            add(list[i], list[i + 1]);
        return pairs;
    }
    for (const QVariant &element : list) {
        if (!isList(element))
            continue;
        const QVariantList pair = element.toList();
        if (pair.size() >= 2)
            add(pair[0], pair[1]);
    }
    return pairs;
}

std::optional<BiometricSummary> BiometricSummary::fromMap(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = value.toMap();
    BiometricSummary s;
    s.avgHeartRate = realOf(map.value(QStringLiteral("avgHeartRate")));
    s.minHeartRate = realOf(map.value(QStringLiteral("minHeartRate")));
    s.maxHeartRate = realOf(map.value(QStringLiteral("maxHeartRate")));
    s.activeEnergyKcal = realOf(map.value(QStringLiteral("activeEnergyKcal")));
    s.sampleCount = wholeOr0(map.value(QStringLiteral("sampleCount")));
    s.hrTimeline = parseHrTimeline(map.value(QStringLiteral("hrTimeline")));
    return s;
}

QVariantMap BiometricSummary::toMap() const {
    QVariantMap map{{QStringLiteral("avgHeartRate"), nullable(avgHeartRate)},
                    {QStringLiteral("minHeartRate"), nullable(minHeartRate)},
                    {QStringLiteral("maxHeartRate"), nullable(maxHeartRate)},
                    {QStringLiteral("activeEnergyKcal"), nullable(activeEnergyKcal)},
                    {QStringLiteral("sampleCount"), sampleCount}};
    if (!hrTimeline.isEmpty()) {
        QVariantList flat;
        for (const Pair &pair : hrTimeline)
            flat << pair.first << pair.second;
        map.insert(QStringLiteral("hrTimeline"), flat);
    }
    return map;
}

// ---- recording -----------------------------------------------------------------

std::optional<QString> RecordingSession::localPath() const { return LocalMediaStore::resolveOrNull(storedLocalPath); }

bool RecordingSession::isPlayable() const {
    if (audioUrl && !audioUrl->isEmpty())
        return true;
    const std::optional<QString> path = localPath();
    return path && !path->isEmpty();
}

RecordingSession RecordingSession::copyWith(const QString &audioAddress) const {
    RecordingSession copy = *this;
    copy.audioUrl = audioAddress;
    return copy;
}

RecordingSession RecordingSession::fromFirestore(const QString &documentId, const QVariantMap &data) {
    RecordingSession r;
    r.id = idOf(documentId, data);
    r.title = optionalRecordingText(data, QStringLiteral("title")).value_or(QStringLiteral("Recording"));
    r.createdAt = recordingTime(data.value(QStringLiteral("createdAt")));
    r.durationMs = wholeOr0(data.value(QStringLiteral("durationMs")));
    r.source = recordingSourceFromWire(data.value(QStringLiteral("source")));
    r.storedLocalPath = optionalRecordingText(data, QStringLiteral("localPath"));
    r.audioUrl = optionalRecordingText(data, QStringLiteral("audioUrl"));
    r.sizeBytes = wholeOr0(data.value(QStringLiteral("sizeBytes")));
    r.captureStatus = captureStatusFromWire(data.value(QStringLiteral("captureStatus")));
    r.transcriptStatus = transcriptStatusFromWire(data.value(QStringLiteral("transcriptStatus")));
    r.transcriptId = optionalRecordingText(data, QStringLiteral("transcriptId"));
    r.transcriptPreview = optionalRecordingText(data, QStringLiteral("transcriptPreview"));
    r.biometrics = BiometricSummary::fromMap(data.value(QStringLiteral("biometrics")));
    const QVariant hidden = data.value(QStringLiteral("hidden"));
    r.hidden = hidden.typeId() == QMetaType::Bool && hidden.toBool();
    return r;
}

QVariantMap RecordingSession::toFirestore() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("createdAt"), createdAt.toUTC()},
            {QStringLiteral("durationMs"), durationMs},
            {QStringLiteral("source"), wireName(source)},
            {QStringLiteral("localPath"), nullable(storedLocalPath)},
            {QStringLiteral("audioUrl"), nullable(audioUrl)},
            {QStringLiteral("sizeBytes"), sizeBytes},
            {QStringLiteral("captureStatus"), wireName(captureStatus)},
            {QStringLiteral("transcriptStatus"), wireName(transcriptStatus)},
            {QStringLiteral("transcriptId"), nullable(transcriptId)},
            {QStringLiteral("transcriptPreview"), nullable(transcriptPreview)},
            {QStringLiteral("biometrics"), biometrics ? QVariant(biometrics->toMap()) : QVariant()},
            {QStringLiteral("hidden"), hidden}};
}

// ---- segment -------------------------------------------------------------------

RecordingSegment RecordingSegment::fromFirestore(const QString &documentId, const QVariantMap &data) {
    RecordingSegment s;
    s.id = idOf(documentId, data);
    s.recordingId = optionalRecordingText(data, QStringLiteral("recordingId")).value_or(QString());
    s.index = wholeOr0(data.value(QStringLiteral("index")));
    s.startMs = wholeOr0(data.value(QStringLiteral("startMs")));
    s.endMs = wholeOr0(data.value(QStringLiteral("endMs")));
    s.language = optionalRecordingText(data, QStringLiteral("language")).value_or(QStringLiteral("auto"));
    s.audioUrl = optionalRecordingText(data, QStringLiteral("audioUrl"));
    s.transcriptStatus = transcriptStatusFromWire(data.value(QStringLiteral("transcriptStatus")));
    s.transcriptId = optionalRecordingText(data, QStringLiteral("transcriptId"));
    s.transcriptPreview = optionalRecordingText(data, QStringLiteral("transcriptPreview"));
    s.executionId = optionalRecordingText(data, QStringLiteral("executionId"));
    return s;
}

QVariantMap RecordingSegment::toFirestore() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("recordingId"), recordingId},
            {QStringLiteral("index"), index},
            {QStringLiteral("startMs"), startMs},
            {QStringLiteral("endMs"), endMs},
            {QStringLiteral("language"), language},
            {QStringLiteral("audioUrl"), nullable(audioUrl)},
            {QStringLiteral("transcriptStatus"), wireName(transcriptStatus)},
            {QStringLiteral("transcriptId"), nullable(transcriptId)},
            {QStringLiteral("transcriptPreview"), nullable(transcriptPreview)},
            {QStringLiteral("executionId"), nullable(executionId)},
            {QStringLiteral("updatedAt"), platform::FieldValue::serverTimestamp()}};
}

} // namespace qm
