#include "services/shell/ffmpeg_process_runner.h"

#include "foundation/diagnostics.h"
#include "services/shell/child_process.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <memory>
#include <stdexcept>

namespace qm {

FFmpegProcessRunner::FFmpegProcessRunner(QString ffmpeg, QString ffprobe, qint64 runLimitMs)
    : m_ffmpeg(std::move(ffmpeg)), m_ffprobe(std::move(ffprobe)), m_runLimitMs(runLimitMs) {}

void FFmpegProcessRunner::initialise() {
    if (m_ffmpeg.isEmpty())
        m_ffmpeg = findProgram(QStringLiteral("ffmpeg"));
    if (m_ffprobe.isEmpty())
        m_ffprobe = findProgram(QStringLiteral("ffprobe"));
    const QFileInfo program(m_ffmpeg);
    if (m_ffmpeg.isEmpty() || !program.isFile() || !program.isExecutable())
        throw std::runtime_error("ffmpeg is not installed on this computer");
}

QStringList FFmpegProcessRunner::leadingArguments() {
    // No standard input to wait on, only local files (a path never turns into a
    // network address), and only errors on the console.
    return {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"),        QStringLiteral("-loglevel"),
            QStringLiteral("error"),    QStringLiteral("-protocol_whitelist"), QStringLiteral("file")};
}

QCoro::Task<int> FFmpegProcessRunner::run(QStringList arguments) {
    ChildRequest request;
    request.program = m_ffmpeg;
    request.arguments = leadingArguments() + arguments;
    request.timeoutMs = m_runLimitMs;
    request.keepBytes = 64 * 1024;
    auto running = runChild(std::move(request));
    const ChildOutcome outcome = co_await std::move(running);
    if (!outcome.started)
        throw std::runtime_error(("ffmpeg could not be started: " + outcome.startError).toStdString());
    if (outcome.timedOut) {
        log::print(QStringLiteral("[ffmpeg] stopped after %1 s").arg(m_runLimitMs / 1000));
        co_return -1;
    }
    if (!outcome.exitCode) {
        log::print(QStringLiteral("[ffmpeg] ended without an exit code"));
        co_return -1;
    }
    if (*outcome.exitCode != 0)
        log::debug(QStringLiteral("[ffmpeg] exit %1: %2")
                       .arg(*outcome.exitCode)
                       .arg(QString::fromUtf8(outcome.err.right(400)).trimmed()));
    co_return *outcome.exitCode;
}

QCoro::Task<std::optional<QVariantMap>> FFmpegProcessRunner::mediaInformation(QString path) {
    if (m_ffprobe.isEmpty())
        co_return std::nullopt;
    ChildRequest request;
    request.program = m_ffprobe;
    request.arguments = {QStringLiteral("-v"),
                         QStringLiteral("error"),
                         QStringLiteral("-protocol_whitelist"),
                         QStringLiteral("file"),
                         QStringLiteral("-print_format"),
                         QStringLiteral("json"),
                         QStringLiteral("-show_format"),
                         QStringLiteral("-show_streams"),
                         QStringLiteral("-i"),
                         path};
    request.timeoutMs = kProbeLimitMs;
    request.keepBytes = kProbeBytes;
    auto probing = runChild(std::move(request));
    const ChildOutcome outcome = co_await std::move(probing);
    if (!outcome.succeeded() || outcome.out.size() >= kProbeBytes)
        co_return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(outcome.out, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        co_return std::nullopt;
    co_return document.object().toVariantMap();
}

void FFmpegProcessRunner::install() { FFmpegWrapper::setRunner(std::make_shared<FFmpegProcessRunner>()); }

} // namespace qm
