#pragma once
// The one client of the main backend's meditation endpoints, in the dependency
// container (permanent; deleted at sign-out). A meditation is written by the backend
// from the person's journal, spoken and streamed back; its words come with times so
// the screen can follow the speech.
//
//   GET  /meditation/voices, /meditation/tts_status     the voices and the speech status
//   POST /meditation/generate_stream                     a new meditation, audio streamed
//   GET  /meditation/history?uid=&limit=20               past meditations
//   GET  /meditation/session/<id>?uid=                   one meditation's details
//   GET  /meditation/timestamps/<id>?uid=                final word times (404 while pending)
//   GET  /meditation/replay/<id>?uid=                    a past meditation spoken again
//
// Audio and final word times are cached in the documents folder as
// meditation_<id>.mp3 and meditation_<id>_timestamps.json. Ids come from answers of
// the backend, so only ids of 1 to 128 letters, digits, "_" and "-" name a file or a
// path; a file is written under "<name>.part" and renamed once whole, so a broken
// download never counts as cached.
//
// One generation or replay runs at a time (isGenerating); every operation but init
// gives none, the defaults or an empty list on failure and logs on the developer
// channel "MeditationService".

#include "services/meditation/meditation_records.h"

#include "foundation/async.h"
#include "foundation/services.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class CancellationToken;
class MeditationStream;

struct MeditationGenerationResult {
    MeditationSession session;
    // The open answer; its body (the MP3 audio) has not been read.
    std::shared_ptr<MeditationStream> response;
};

class MeditationService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(bool generationComplete READ generationComplete NOTIFY generationCompleteChanged)
    Q_PROPERTY(bool isLoadingHistory READ isLoadingHistory NOTIFY isLoadingHistoryChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
public:
    static constexpr qint64 kGenerationHeadTimeoutMs = 180'000;
    static constexpr qint64 kReplayHeadTimeoutMs = 120'000;
    // A replay whose body goes quiet this long ends as failed.
    static constexpr qint64 kReplaySilenceMs = 60'000;
    static constexpr qint64 kPollWindowMs = 15 * 60'000;
    static constexpr int kHistoryLimit = 20;

    explicit MeditationService(QObject *parent = nullptr);
    ~MeditationService() override;

    // The registered service (made and registered as permanent when missing), with
    // its initialisation started.
    static std::shared_ptr<MeditationService> ensureRegistered();

    // Resolves the cache folder and reads the voices and the speech status, once;
    // concurrent callers share the run.
    QCoro::Task<void> init();
    bool isInitialised() const { return m_initialised; }
    // The container's close step: back to not initialised, the streamed request stopped.
    void onClose();

    QCoro::Task<std::optional<TTSStatus>> fetchTTSStatus();
    QCoro::Task<QList<VoiceOption>> fetchAvailableVoices();
    QCoro::Task<std::optional<MeditationGenerationResult>>
    generateMeditationStream(QString uid, QVariantMap journalData, int minutes, std::optional<QString> customPrompt);
    void markSessionStarted(const QString &id);
    void markAudioDownloadComplete(const QString &id);
    QCoro::Task<QList<MeditationHistoryItem>> fetchHistory(QString uid);
    QCoro::Task<std::optional<MeditationSession>> getSessionDetails(QString uid, QString id);

    QCoro::Task<std::optional<MeditationSession>> replayMeditation(QString id, QString uid);
    QCoro::Task<void> fetchTimestampsAfterStreaming(QString uid, QString id, bool forceServerFetch = false);
    QCoro::Task<std::optional<QString>> getCachedAudioPath(QString id);
    QCoro::Task<QList<WordTimestamp>> getCachedTimestamps(QString id);

    // The audio cache file of a meditation, none for an id that may not name a file.
    std::optional<QString> audioCacheFile(const QString &id);
    std::optional<QString> timestampsCacheFile(const QString &id);
    // Where a download of the audio is written before it is whole.
    static QString partialFile(const QString &finalPath) { return finalPath + QStringLiteral(".part"); }

    // Logs each line also to a test's listener.
    void setLogger(std::function<void(const QString &)> logger) { m_logger = std::move(logger); }

    const std::optional<MeditationSession> &currentSession() const { return m_currentSession; }
    void setCurrentSession(std::optional<MeditationSession> session);
    const QList<MeditationHistoryItem> &history() const { return m_history; }
    bool isGenerating() const { return m_isGenerating; }
    bool generationComplete() const { return m_generationComplete; }
    bool isLoadingHistory() const { return m_isLoadingHistory; }
    QString statusMessage() const { return m_statusMessage; }
    const std::optional<TTSStatus> &ttsStatus() const { return m_ttsStatus; }
    const QList<VoiceOption> &availableVoices() const { return m_availableVoices; }
    bool isPolling(const QString &id) const { return m_pollsInFlight.contains(id); }
    bool audioDownloaded(const QString &id) const { return m_audioDownloaded.value(id, false); }

Q_SIGNALS:
    void currentSessionChanged();
    void historyChanged();
    void isGeneratingChanged();
    void generationCompleteChanged();
    void isLoadingHistoryChanged();
    void statusMessageChanged();
    void availableVoicesChanged();
    void ttsStatusChanged();

private:
    QCoro::Task<void> performInit();
    QString cacheFolder();
    void log(const QString &line);
    void setGenerating(bool on);
    void setStatus(const QString &text);
    void setGenerationComplete(bool on);
    QCoro::Task<void> saveTimestampsToCache(QString id, QList<WordTimestamp> words);
    QCoro::Task<QList<WordTimestamp>> loadTimestampsFromCache(QString id);
    struct TimestampFetchResult {
        QList<WordTimestamp> words;
        QString sttSource;
        bool complete = false;
    };
    QCoro::Task<TimestampFetchResult> fetchFullTimestampsWithSource(QString pathAndQuery);
    void applyTimestampsToCurrentSession(const QString &id, const QList<WordTimestamp> &words);
    QCoro::Task<QString> saveAudioToCache(std::shared_ptr<MeditationStream> stream, QString id);
    QCoro::Task<std::optional<MeditationSession>> runReplay(QString id, QString uid);

    std::optional<MeditationSession> m_currentSession;
    QList<MeditationHistoryItem> m_history;
    bool m_isGenerating = false;
    bool m_generationComplete = false;
    bool m_isLoadingHistory = false;
    QString m_statusMessage;
    std::optional<TTSStatus> m_ttsStatus;
    QList<VoiceOption> m_availableVoices;
    QSet<QString> m_pollsInFlight;
    QHash<QString, bool> m_audioDownloaded;
    QHash<QString, QDateTime> m_sessionStartedAt;
    QHash<QString, QDateTime> m_firstHighlightAt;
    std::optional<QString> m_cacheDirectory;
    bool m_initialised = false;
    SharedRun m_initRun;
    // The streamed request now open (generation headers or a replay).
    std::weak_ptr<MeditationStream> m_openStream;
    std::function<void(const QString &)> m_logger;
    // Expires with the service, so a coroutine resumed after it went touches nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Stops the requests under way when the service goes.
    std::shared_ptr<CancellationToken> m_cancel;
};

} // namespace qm
