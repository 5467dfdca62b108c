#pragma once
// The main backend's recording endpoints: transcription of one segment of a recording
// (the transcript arrives later in the document store, written by the backend) and the
// tag of one speaker turn. Neither lets a failure through. AudioRecorderService is the
// life log's sound recorder, which records nothing on this desktop build.

#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

enum class TranscribeOutcome { accepted, alreadyDone, alreadyProcessing, notReady, unsupportedLanguage, failed };

struct TranscribeResponse {
    TranscribeOutcome outcome = TranscribeOutcome::failed;
    std::optional<QString> message;
};

class RecordingTranscriptionClient {
public:
    static constexpr qint64 kTimeoutMs = 30'000;
    static QCoro::Task<TranscribeResponse> requestSegmentTranscription(QString recordingId, QString segmentId,
                                                                       std::optional<QString> audioUrl, qint64 endMs,
                                                                       QString language, qint64 startMs,
                                                                       bool force = false);
};

class RecordingSpeakerClient {
public:
    static constexpr qint64 kTimeoutMs = 60'000;
    static QCoro::Task<std::optional<QVariantMap>> tagTurn(bool isSelf, std::optional<QString> label,
                                                           QString recordingId, QString segmentId, QString transcriptId,
                                                           qint64 turnIndex);
};

class AudioRecorderService {
public:
    bool isRecording() const { return m_recording; }
    // No recording on this build; nothing changes.
    QCoro::Task<std::optional<QString>> stop() { co_return std::nullopt; }
    void dispose() { m_recording = false; }

private:
    bool m_recording = false;
};

} // namespace qm
