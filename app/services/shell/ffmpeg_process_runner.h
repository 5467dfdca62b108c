#pragma once
// The program's ffmpeg runner: the system's ffmpeg and ffprobe started as child
// processes (their own process group, stopped with their tree when a run outlives its
// time limit or the program quits), so nothing of the work runs on the interface
// thread. A run reads no standard input and opens only local files; a run that is
// stopped at its limit answers -1, as a failed run does.

#include "services/local/media/ffmpeg_wrapper.h"

#include <QString>

namespace qm {

class FFmpegProcessRunner : public FFmpegRunner {
public:
    // A long video compressed on a slow computer; a probe reads only the file's header.
    static constexpr qint64 kRunLimitMs = 10 * 60 * 1000;
    static constexpr qint64 kProbeLimitMs = 15'000;
    // The most of ffprobe's answer read.
    static constexpr qint64 kProbeBytes = 1 << 20;

    // Empty programs are looked up on the search path when the runner is initialised.
    explicit FFmpegProcessRunner(QString ffmpeg = {}, QString ffprobe = {}, qint64 runLimitMs = kRunLimitMs);

    // Finds the programs; throws without an ffmpeg that can be run.
    void initialise() override;
    QCoro::Task<int> run(QStringList arguments) override;
    QCoro::Task<std::optional<QVariantMap>> mediaInformation(QString path) override;

    // Registers a runner of the system's ffmpeg for the whole program.
    static void install();
    // What a run adds before the caller's arguments.
    static QStringList leadingArguments();

private:
    QString m_ffmpeg;
    QString m_ffprobe;
    qint64 m_runLimitMs;
};

} // namespace qm
