#pragma once
// What the person records on a watch. The phone and watch builds deliver a watch session
// as numbered audio chunk files plus control messages on the method channel
// "quillmere/wearable_ingest"; the service collects each session's chunks, stitches them
// in order into one audio file with the media tool, and stores it as a "Watch recording"
// with its audio uploaded and its default segments. A session meant for the journal
// ("intent" "journal") becomes a journal entry instead (watch_journal_capture.cpp). At
// start it also takes up audio an earlier run left on disk.
//
// This desktop build has no native side: the channel's first request fails and is
// logged, no message arrives, the media tool is not registered (so chunk files are never
// stitched here), and only stitched files already on disk are taken up.
//
// One id is taken up by one path only: finalisation and recovery claim a session id
// before storing it; a message for a claimed id is dropped.

#include "models/journal/recording.h"
#include "repositories/recordings_repository.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace qm {

class Messenger;
struct MethodCall;
class MethodResult;
class Timer;

class WearableIngestService : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kChannel = "quillmere/wearable_ingest";
    static constexpr const char *kTranscribeChannel = "quillmere/transcribe";
    static constexpr const char *kJournalDoneKey = "quillmere.journalDoneIds";
    static constexpr qint64 kGraceMs = 12'000;
    static constexpr qint64 kIdleMs = 30'000;
    static constexpr qint64 kTranscriptWaitMs = 180'000;
    static constexpr qint64 kJournalFallbackMs = 3'600'000;
    static constexpr int kJournalDoneLimit = 200;

    static WearableIngestService &instance();
    ~WearableIngestService() override;

    // Once: drains what the native side holds, listens on the channel and starts the
    // recovery of audio left on disk (without waiting for it).
    QCoro::Task<void> start(Messenger *messenger);
    bool isStarted() const { return m_started; }
    // The process's method channels, handed over at start-up, for whoever starts the
    // service later (the recordings screen); none in a process without them.
    void setKnownMessenger(Messenger *messenger) { m_knownMessenger = messenger; }
    Messenger *knownMessenger() const { return m_knownMessenger; }
    // A call of the native side: "onSegment" brings one message.
    MethodResult onCall(const MethodCall &call);
    // Takes in one message of the channel.
    QCoro::Task<void> handle(QVariantMap message);
    QCoro::Task<void> recoverStrandedAudio();

    // The watch journal capture: the stitched audio of a "journal" session becomes a
    // journal entry, else a visible recording.
    QCoro::Task<void> journalFromAudio(QString sessionId, QString path, qint64 durationMs);
    // The transcript text and id of the session's "journal" segment, when one arrives
    // within 180 s.
    QCoro::Task<std::pair<std::optional<QString>, std::optional<QString>>> awaitTranscript(QString sessionId);
    QCoro::Task<bool> journalViaOnDevice(QString path);
    bool journalAlreadyDone(const QString &sessionId) const;
    void markJournalDone(const QString &sessionId);

    // The arguments of one stitching run; the list file's text for several inputs.
    static QStringList singleCopyArguments(const QString &input, const QString &output);
    static QStringList concatArguments(const QString &listFile, const QString &output);
    static QString concatList(const QStringList &paths);
    // A path as one quoted word of the concat list: every ' written as '\''.
    static QString quoted(const QString &path);

    // The folders: "recordings" and "watch_inbox" in the documents folder.
    static QString recordingsDir();
    static QString inboxDir();

    bool isClaimed(const QString &sessionId) const { return m_claimed.contains(sessionId); }
    int openSessions() const { return int(m_sessions.size()); }
    RecordingsRepository &repository() { return m_repository; }
    // Tests: back to a service that was never started.
    void resetForTests();

private:
    struct Chunk {
        qint64 seq = 0;
        QString localPath;
    };
    struct WatchSession {
        QString id;
        QList<Chunk> chunks;
        std::optional<qint64> startTime;
        qint64 durationMs = 0;
        qint64 totalSegments = 0;
        bool complete = false;
        bool finalized = false;
        Timer *grace = nullptr;
        Timer *idle = nullptr;
        std::optional<BiometricSummary> biometrics;
        QString intent = QStringLiteral("avatar");
    };

    WearableIngestService();
    void restartTimer(const std::shared_ptr<WatchSession> &session, bool grace);
    void cancelTimers(WatchSession &session);
    void maybeFinalize(const std::shared_ptr<WatchSession> &session);
    QCoro::Task<void> finalize(QString sessionId);
    QCoro::Task<bool> concat(QStringList paths, QString out);
    static void deleteFiles(const QStringList &paths);
    void handleWellnessControl(const QString &type, const QVariantMap &message);
    QCoro::Task<void> recoverSession(QString sessionId, QStringList chunkFiles, std::optional<QString> stitched);
    QCoro::Task<void> store(RecordingSession recording, QString file);
    QCoro::Task<void> settleJournalCapture(QString sessionId, QString path, std::optional<RecordingSession> recording,
                                           std::optional<QString> transcriptId, bool entryMade);

    RecordingsRepository m_repository;
    Messenger *m_messenger = nullptr;
    Messenger *m_knownMessenger = nullptr;
    bool m_started = false;
    QHash<QString, std::shared_ptr<WatchSession>> m_sessions;
    QSet<QString> m_claimed;
};

} // namespace qm
