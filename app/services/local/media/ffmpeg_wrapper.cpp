#include "services/local/media/ffmpeg_wrapper.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace qm {

namespace {

struct State {
    std::shared_ptr<FFmpegRunner> runner;
    bool tried = false;
    bool available = false;
    std::optional<QString> lastError;
};

State &state() {
    static State s;
    return s;
}

void markUnavailable(const QString &error) {
    state().available = false;
    state().lastError = error;
}

} // namespace

FFmpegNotAvailableException::FFmpegNotAvailableException(const QString &message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

void FFmpegWrapper::setRunner(std::shared_ptr<FFmpegRunner> runner) { state() = State{std::move(runner)}; }

bool FFmpegWrapper::ensureInitialized() {
    State &s = state();
    if (s.tried)
        return s.available;
    s.tried = true;
    try {
        if (!s.runner)
            throw std::runtime_error("no in-process ffmpeg runner is registered in this program");
        s.runner->initialise();
        s.available = true;
        log::debug(QStringLiteral("[ffmpeg] runner ready"));
    } catch (const std::exception &e) {
        markUnavailable(QString::fromUtf8(e.what()));
        log::debug(QStringLiteral("[ffmpeg] runner unavailable: ") + *s.lastError);
    }
    return s.available;
}

QCoro::Task<FFmpegResult> FFmpegWrapper::execute(QStringList arguments) {
    State &s = state();
    if (!s.available || !s.runner) {
        throw FFmpegNotAvailableException(
            s.lastError.value_or(QStringLiteral("The ffmpeg runner's native libraries failed to load.")));
    }
    std::shared_ptr<FFmpegRunner> runner = s.runner;
    int code = -1;
    try {
        auto running = runner->run(arguments);
        code = co_await std::move(running);
    } catch (const std::exception &e) {
        markUnavailable(QString::fromUtf8(e.what()));
        throw FFmpegNotAvailableException(QStringLiteral("The ffmpeg runner's execution failed: ") +
                                          QString::fromUtf8(e.what()));
    }
    co_return FFmpegResult{code == 0};
}

QStringList FFmpegWrapper::compressArguments(const QString &input, const QString &output) {
    return {QStringLiteral("-y"),
            QStringLiteral("-i"),
            input,
            QStringLiteral("-vf"),
            QStringLiteral("scale='min(1280,iw)':'min(720,ih)':force_original_aspect_ratio=decrease,"
                           "scale=trunc(iw/2)*2:trunc(ih/2)*2"),
            QStringLiteral("-c:v"),
            QStringLiteral("libx264"),
            QStringLiteral("-preset"),
            QStringLiteral("veryfast"),
            QStringLiteral("-crf"),
            QStringLiteral("28"),
            QStringLiteral("-c:a"),
            QStringLiteral("aac"),
            QStringLiteral("-b:a"),
            QStringLiteral("128k"),
            QStringLiteral("-movflags"),
            QStringLiteral("+faststart"),
            output};
}

QCoro::Task<QString> FFmpegWrapper::compressForUpload(QString path) {
    if (!ensureInitialized())
        co_return path;
    try {
        const QString output = QDir::tempPath() + QStringLiteral("/qm_compressed_") +
                               QString::number(Clock::instance().nowMs()) + QStringLiteral(".mp4");
        auto running = execute(compressArguments(path, output));
        const FFmpegResult result = co_await std::move(running);
        if (result.success && QFileInfo::exists(output))
            co_return output;
        // A run that failed or was stopped leaves no half-written copy behind.
        QFile::remove(output);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("FFmpegWrapper.compressForUpload failed: ") + QString::fromUtf8(e.what()));
    }
    co_return path;
}

QCoro::Task<std::optional<qint64>> FFmpegWrapper::probeDurationMs(QString path) {
    if (!ensureInitialized())
        co_return std::nullopt;
    try {
        std::shared_ptr<FFmpegRunner> runner = state().runner;
        auto reading = runner->mediaInformation(path);
        const std::optional<QVariantMap> info = co_await std::move(reading);
        if (!info)
            co_return std::nullopt;
        const QVariant format = info->value(QStringLiteral("format"));
        if (!isMap(format))
            co_return std::nullopt;
        const QVariant duration = format.toMap().value(QStringLiteral("duration"));
        if (isNull(duration))
            co_return std::nullopt;
        bool ok = false;
        const double seconds = scalarText(duration).trimmed().toDouble(&ok);
        if (!ok)
            throw std::invalid_argument(("not a number: " + scalarText(duration)).toStdString());
        if (!(seconds > 0))
            co_return std::nullopt;
        co_return static_cast<qint64>(std::llround(seconds * 1000));
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("FFmpegWrapper.probeDurationMs failed: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

} // namespace qm
