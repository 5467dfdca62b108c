#pragma once
// The person's recordings library while the recordings screen is open: a live first
// page of the 20 newest, older pages fetched on demand (hidden ones left out, each id
// once), the segments of each listed recording followed live, and the actions the
// views ask for: transcribing and splitting segments, renaming, deleting, and reading
// and saving edited transcripts. Recordings are made on other devices; this computer
// captures nothing.

#include "core/shared_stream.h"
#include "models/journal/recording.h"
#include "repositories/recordings_repository.h"
#include "services/local/media/recording_clients.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class PlayerEngine;

class RecordingsController : public QObject {
    Q_OBJECT
public:
    explicit RecordingsController(QObject *parent = nullptr);
    ~RecordingsController() override;

    void onInit();
    void onClose();

    const QList<RecordingSession> &sessions() const { return m_sessions; }
    bool loading() const { return m_loading; }
    bool hasMore() const { return m_hasMore; }
    bool loadingMore() const { return m_loadingMore; }
    // Recordings whose audio is being uploaded now.
    QSet<QString> uploadingIds() const { return m_uploadingIds; }
    // A recording made here is uploaded once it is this old, once per controller.
    static constexpr qint64 kUploadAfterSeconds = 45;
    QList<RecordingSegment> segmentsOf(const QString &recordingId) const { return m_segments.value(recordingId); }
    std::optional<QString> playingId() const { return m_playingId; }
    qint64 positionMs() const { return m_positionMs; }
    // The player reports where it is (and what it plays) through these.
    void setPlaying(std::optional<QString> id, qint64 positionMs);

    QCoro::Task<void> loadMore();
    // Back to the live first page alone; older pages are fetched again by loadMore.
    void refreshAll();
    TranscriptStatus rollupStatus(const RecordingSession &recording) const;
    QCoro::Task<QString> transcribeSegment(RecordingSession recording, RecordingSegment segment, bool force = false,
                                           std::optional<QString> language = std::nullopt);
    QCoro::Task<QString> splitSegmentAtPlayhead(RecordingSession recording, RecordingSegment segment);
    QCoro::Task<void> setSegmentLanguage(RecordingSegment segment, QString code);
    // Plays the recording (its address or its file), or stops it when it is the one playing.
    QCoro::Task<void> togglePlayback(RecordingSession recording);
    // On this computer nothing is captured: the answer says where to record (none while
    // a capture runs).
    std::optional<QString> startRecording();
    // Starts a capture (or says why none starts), or stops the running one (no answer).
    QCoro::Task<std::optional<QString>> toggleRecording();
    // Only while a capture runs: ends it, the level back to 0 and, once the recorder has
    // stopped, the elapsed time back to zero.
    QCoro::Task<void> stopRecording();
    bool isRecording() const { return m_isRecording; }
    std::chrono::milliseconds elapsed() const { return m_elapsed; }
    // A value of the running capture; 0 while none runs.
    double level() const { return m_level; }

    // The engine recordings play on (libmpv's by default); tests give a scripted one.
    using EngineFactory = std::function<std::unique_ptr<PlayerEngine>()>;
    static void setEngineFactory(EngineFactory factory);
    QCoro::Task<void> rename(RecordingSession recording, QString title);
    QCoro::Task<void> deleteRecording(RecordingSession recording);
    QCoro::Task<std::optional<QVariantMap>> loadTranscript(RecordingSegment segment);
    QCoro::Task<void> saveEditedTranscript(RecordingSegment segment, QString text,
                                           std::optional<QVariantList> turns = std::nullopt);

    // mm:ss below an hour, else h:mm:ss.
    static QString formatDuration(std::chrono::milliseconds duration);
    // What the player is given for a recording: its uploaded address when it has one,
    // else its file on this computer. Addresses are parsed: http and https play as
    // addresses, file:// as the file it names; any other scheme is refused (none).
    static std::optional<QUrl> playbackSource(const RecordingSession &recording);

Q_SIGNALS:
    void sessionsChanged();
    void stateChanged();
    void segmentsChanged(const QString &recordingId);
    // The player's position moved; kept apart from stateChanged, which redraws the lists.
    void positionChanged(qint64 positionMs);

private:
    void bindRecordings();
    void publish();
    // Each listed recording followed by one segment stream; recordings that left the
    // list let go of theirs.
    void reconcileSegmentBindings(const QList<RecordingSession> &kept);
    void followQueued();
    // Subscribes to one recording's segments, unless it is bound already.
    void bindSegments(const RecordingSession &recording);
    QCoro::Task<void> ensureDefaultSegmentLogged(RecordingSession recording);
    void reconcilePendingUploads(const QList<RecordingSession> &kept);
    QCoro::Task<void> uploadInBackground(RecordingSession recording, QString file);

    RecordingsRepository m_repository;
    StreamSubscription m_firstPageSub;
    QList<RecordingSession> m_firstPage;
    std::optional<platform::DocumentSnapshot> m_firstCursor;
    bool m_firstHasMore = false;
    QList<RecordingSession> m_olderPages;
    std::optional<platform::DocumentSnapshot> m_olderCursor;
    QList<RecordingSession> m_sessions;
    bool m_loading = true;
    bool m_hasMore = false;
    bool m_loadingMore = false;
    QHash<QString, QList<RecordingSegment>> m_segments;
    std::unordered_map<QString, StreamSubscription> m_segmentSubs;
    static constexpr int kFollowPerTurn = 4;
    QList<RecordingSession> m_followQueue;
    QSet<QString> m_followQueued;
    bool m_followScheduled = false;
    QSet<QString> m_uploadingIds;
    QSet<QString> m_uploadsStarted;
    void ensurePlayer();
    void stopPlayback();

    std::optional<QString> m_playingId;
    qint64 m_positionMs = 0;
    std::unique_ptr<PlayerEngine> m_player;
    AudioRecorderService m_recorder;
    bool m_isRecording = false;
    std::chrono::milliseconds m_elapsed{0};
    double m_level = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace qm
