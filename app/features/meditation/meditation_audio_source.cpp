#include "features/meditation/meditation_audio_source.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "services/meditation/meditation_stream.h"

#include <QFileInfo>

#include <stdexcept>

namespace qm {

namespace {

class MeditationDownloadError : public std::runtime_error {
public:
    explicit MeditationDownloadError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

QString partialOf(const QString &file) { return file + QStringLiteral(".part"); }

} // namespace

std::shared_ptr<MeditationAudioSource> MeditationAudioSource::create(std::shared_ptr<MeditationStream> response,
                                                                     QString cacheFile,
                                                                     CompleteCheck isGenerationComplete,
                                                                     DownloadDone onDownloadComplete, Ready onReady) {
    std::shared_ptr<MeditationAudioSource> source(
        new MeditationAudioSource(std::move(response), std::move(cacheFile), std::move(isGenerationComplete),
                                  std::move(onDownloadComplete), std::move(onReady)));
    source->startDownload();
    return source;
}

MeditationAudioSource::MeditationAudioSource(std::shared_ptr<MeditationStream> response, QString cacheFile,
                                             CompleteCheck complete, DownloadDone done, Ready ready)
    : m_response(std::move(response)), m_cacheFile(std::move(cacheFile)), m_isGenerationComplete(std::move(complete)),
      m_onDownloadComplete(std::move(done)), m_onReady(std::move(ready)) {
    if (!m_cacheFile.isEmpty()) {
        QFile::remove(m_cacheFile);
        QFile::remove(partialOf(m_cacheFile));
        m_file = std::make_unique<QFile>(partialOf(m_cacheFile));
        if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            log::devLog(QStringLiteral("MeditationAudioSource"),
                        QStringLiteral("Cannot write the cache file: ") + m_file->errorString());
            m_file.reset();
        }
    }
}

MeditationAudioSource::~MeditationAudioSource() {
    if (m_response)
        m_response->cancel();
    if (m_file)
        closeFile(false);
}

void MeditationAudioSource::startDownload() {
    if (!m_response) {
        onError(QStringLiteral("No audio stream"));
        return;
    }
    std::weak_ptr<MeditationAudioSource> weak = weak_from_this();
    m_response->start(
        [weak](const QByteArray &chunk) {
            if (auto self = weak.lock())
                self->onData(chunk);
        },
        [weak] {
            if (auto self = weak.lock())
                spawn(self->onEnd());
        },
        [weak](const QString &error) {
            if (auto self = weak.lock())
                self->onError(error);
        });
}

void MeditationAudioSource::onData(const QByteArray &chunk) {
    if (m_disposed)
        return;
    m_buffer.append(chunk);
    if (m_file && m_file->write(chunk) != chunk.size()) {
        // Playback goes on from memory; a file that missed bytes is never kept.
        log::devLog(QStringLiteral("MeditationAudioSource"), QStringLiteral("Cache write failed; not caching"));
        m_file->close();
        QFile::remove(m_file->fileName());
        m_file.reset();
    }
    if (!m_readySignalled && m_buffer.size() >= kReadyBytes)
        signalReady();
}

void MeditationAudioSource::signalReady() {
    m_readySignalled = true;
    m_ready.complete();
    if (m_onReady) {
        try {
            m_onReady();
        } catch (...) {
        }
    }
}

QCoro::Task<void> MeditationAudioSource::onEnd() {
    auto self = shared_from_this();
    if (m_disposed)
        co_return;
    // A body without a byte is no audio to play: the ready signal and the download fail
    // instead of waiting on bytes that will not come.
    if (m_buffer.isEmpty()) {
        onError(QString::fromLatin1(kNoAudioError));
        co_return;
    }
    Clock &clock = Clock::instance();
    const qint64 began = clock.elapsedMs();
    const auto complete = [this] {
        try {
            return m_isGenerationComplete && m_isGenerationComplete();
        } catch (...) {
            return false;
        }
    };
    while (!complete() && !m_downloadError && !m_disposed && clock.elapsedMs() - began < kCompletionWaitMs)
        co_await delay(kCompletionPollMs);
    if (m_disposed)
        co_return;
    closeFile(true);
    if (!m_readySignalled)
        signalReady();
    if (m_onDownloadComplete) {
        try {
            auto finishing = m_onDownloadComplete();
            co_await std::move(finishing);
        } catch (...) {
        }
    }
    m_isDownloading = false;
    m_downloadDone.complete();
}

void MeditationAudioSource::onError(const QString &error) {
    if (m_disposed || m_downloadError)
        return;
    m_downloadError = error;
    m_isDownloading = false;
    closeFile(false);
    m_ready.completeError(MeditationDownloadError(error));
    m_downloadDone.completeError(MeditationDownloadError(error));
}

void MeditationAudioSource::closeFile(bool whole) {
    if (!m_file)
        return;
    const bool flushed = m_file->flush();
    m_file->close();
    const QString part = m_file->fileName();
    m_file.reset();
    if (whole && flushed) {
        QFile::remove(m_cacheFile);
        if (QFile::rename(part, m_cacheFile))
            return;
    }
    QFile::remove(part);
}

QCoro::Task<void> MeditationAudioSource::dispose() {
    auto self = shared_from_this();
    const bool ended = m_response && !m_response->isActive() && !m_downloadError;
    m_isDownloading = false;
    m_disposed = true;
    if (m_response)
        m_response->cancel();
    // A body that ended whole is kept even when its last steps were cut short.
    closeFile(ended);
    m_downloadDone.complete();
    co_return;
}

QCoro::Task<void> MeditationAudioSource::ready() const { return m_ready.future(); }

QCoro::Task<void> MeditationAudioSource::downloadDone() const { return m_downloadDone.future(); }

QCoro::Task<MeditationAudioSource::Answer> MeditationAudioSource::request(std::optional<qint64> start,
                                                                          std::optional<qint64> end) {
    auto self = shared_from_this();
    const qint64 s = start.value_or(0);
    Clock &clock = Clock::instance();
    const qint64 deadline = clock.elapsedMs() + kReadLimitMs;
    while (m_buffer.size() < s && m_isDownloading && clock.elapsedMs() < deadline)
        co_await delay(kPollMs);
    Answer answer;
    answer.contentType = QString::fromLatin1(kContentType);
    if (!m_isDownloading) {
        answer.rangesSupported = true;
        answer.totalLength = m_buffer.size();
        answer.length = std::max<qint64>(0, m_buffer.size() - s);
        answer.offset = s;
    }
    answer.stream = readFrom(s, end);
    co_return answer;
}

std::shared_ptr<MeditationAudioSource::Reader> MeditationAudioSource::readFrom(qint64 start,
                                                                               std::optional<qint64> end) {
    return std::shared_ptr<Reader>(new Reader(shared_from_this(), start, end));
}

MeditationAudioSource::Reader::Reader(std::shared_ptr<MeditationAudioSource> source, qint64 start,
                                      std::optional<qint64> end)
    : m_source(std::move(source)), m_pos(start), m_end(end),
      m_deadlineMs(Clock::instance().elapsedMs() + kReadLimitMs) {}

QCoro::Task<std::optional<QByteArray>> MeditationAudioSource::Reader::next() {
    Clock &clock = Clock::instance();
    while (!m_cancelled && !m_finished) {
        if (m_source->m_downloadError)
            throw MeditationDownloadError(*m_source->m_downloadError);
        const QByteArray &buffer = m_source->m_buffer;
        qint64 available = buffer.size();
        if (m_end)
            available = std::min(available, *m_end);
        if (m_pos < available) {
            QByteArray chunk = buffer.mid(m_pos, available - m_pos);
            m_pos = available;
            co_return chunk;
        }
        if ((m_end && m_pos >= *m_end) || (!m_source->m_isDownloading && m_pos >= buffer.size()) ||
            clock.elapsedMs() > m_deadlineMs) {
            m_finished = true;
            break;
        }
        co_await delay(kPollMs);
    }
    co_return std::nullopt;
}

} // namespace qm
