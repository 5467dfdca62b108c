#pragma once
// A short H.264 clip made by ffmpeg for the feed's video tests (an empty text when
// ffmpeg is missing or fails).

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace qm::test {

inline QString makeFeedClip(const QTemporaryDir &dir, const QString &name = QStringLiteral("clip.mp4")) {
    const QString out = dir.filePath(name);
    const QStringList args{"-hide_banner",
                           "-loglevel",
                           "error",
                           "-y",
                           "-f",
                           "lavfi",
                           "-i",
                           "testsrc=size=160x90:rate=10:duration=3",
                           "-c:v",
                           "libx264",
                           "-pix_fmt",
                           "yuv420p",
                           out};
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    ffmpeg.waitForFinished(60000);
    return ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0 ? out : QString();
}

} // namespace qm::test
