#pragma once
// Plays a meditation while the backend is still speaking it. The source reads the
// streamed answer of a generation (one MP3 file), keeps every byte in memory, writes
// the same bytes to the meditation's cache file and answers the player's byte-range
// requests from memory, waiting for bytes that have not arrived yet. It says once
// when enough is buffered to start (16 KiB) and once when the download is over, so the
// owner can start early and later move the player onto the finished file.
//
// The cache file is filled under "<file>.part" and renamed only when the body has
// ended whole, so a broken or abandoned download never counts as cached audio. Until
// the download ends, answers carry no length and no range support (the player cannot
// seek); afterwards they carry the total length and their offset.
//
// Held by shared pointer: the download and the reads keep the source alive while they
// run; dispose() ends them.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "foundation/async.h"

namespace qm {

class MeditationStream;

class MeditationAudioSource : public std::enable_shared_from_this<MeditationAudioSource> {
public:
    static constexpr qsizetype kReadyBytes = 16'384;
    static constexpr qint64 kPollMs = 40;
    static constexpr qint64 kReadLimitMs = 600'000;
    static constexpr qint64 kCompletionPollMs = 250;
    static constexpr qint64 kCompletionWaitMs = 30'000;
    static constexpr const char *kContentType = "audio/mpeg";
    static constexpr const char *kMediaTag = "MeditationStream";
    // The download's error when the stream ended before any audio came.
    static constexpr const char *kNoAudioError = "The meditation stream ended before any audio arrived";

    using CompleteCheck = std::function<bool()>;
    using DownloadDone = std::function<QCoro::Task<void>()>;
    using Ready = std::function<void()>;

    // One answer's bytes, chunk by chunk: next() gives the next chunk, none at the end,
    // and fails with the download's error.
    class Reader {
    public:
        QCoro::Task<std::optional<QByteArray>> next();
        // The listener went away: no further chunk is produced.
        void cancel() { m_cancelled = true; }

    private:
        friend class MeditationAudioSource;
        Reader(std::shared_ptr<MeditationAudioSource> source, qint64 start, std::optional<qint64> end);
        std::shared_ptr<MeditationAudioSource> m_source;
        qint64 m_pos;
        std::optional<qint64> m_end;
        qint64 m_deadlineMs;
        bool m_cancelled = false;
        bool m_finished = false;
    };

    struct Answer {
        bool rangesSupported = false;
        std::optional<qint64> totalLength;
        qint64 length = -1;
        std::optional<qint64> offset;
        QString contentType;
        std::shared_ptr<Reader> stream;
    };

    // cacheFile "" keeps the audio in memory only (a meditation whose id cannot name a
    // file). A file left from an earlier attempt is deleted first.
    static std::shared_ptr<MeditationAudioSource> create(std::shared_ptr<MeditationStream> response, QString cacheFile,
                                                         CompleteCheck isGenerationComplete,
                                                         DownloadDone onDownloadComplete, Ready onReady);
    ~MeditationAudioSource();

    // start none means 0, end none the end of the audio (exclusive).
    QCoro::Task<Answer> request(std::optional<qint64> start, std::optional<qint64> end);
    QCoro::Task<void> dispose();
    // The byte stream of one answer, from start up to end (exclusive; none: the end of
    // the audio), produced while the player pulls it.
    std::shared_ptr<Reader> readFrom(qint64 start, std::optional<qint64> end);

    // Completes with the ready signal; fails with the download's error.
    QCoro::Task<void> ready() const;
    // Completes when the download has ended or the source was disposed; fails with the
    // download's error.
    QCoro::Task<void> downloadDone() const;

    bool isDownloading() const { return m_isDownloading; }
    qsizetype bufferedBytes() const { return m_buffer.size(); }
    const QByteArray &buffer() const { return m_buffer; }
    std::optional<QString> downloadError() const { return m_downloadError; }
    QString cacheFile() const { return m_cacheFile; }

private:
    MeditationAudioSource(std::shared_ptr<MeditationStream> response, QString cacheFile, CompleteCheck complete,
                          DownloadDone done, Ready ready);
    void startDownload();
    void onData(const QByteArray &chunk);
    QCoro::Task<void> onEnd();
    void onError(const QString &error);
    void signalReady();
    // Closes the file; keeps it under its final name only when whole.
    void closeFile(bool whole);

    std::shared_ptr<MeditationStream> m_response;
    QString m_cacheFile;
    CompleteCheck m_isGenerationComplete;
    DownloadDone m_onDownloadComplete;
    Ready m_onReady;
    QByteArray m_buffer;
    bool m_isDownloading = true;
    bool m_readySignalled = false;
    bool m_disposed = false;
    Completer<void> m_ready;
    Completer<void> m_downloadDone;
    std::optional<QString> m_downloadError;
    std::unique_ptr<QFile> m_file;
};

} // namespace qm
