#pragma once
// The one door to an in-process ffmpeg runner: initialised once, then it runs ffmpeg
// commands, compresses a video before upload and reads a media file's duration. Every
// caller keeps working without a runner: the wrapper then reports itself unavailable,
// compression hands back the file it was given and no duration is known. The program
// registers the system's ffmpeg as its runner at start (FFmpegProcessRunner: child
// processes with a time limit, never work on the interface thread).
//
// Commands are argument vectors, never one text that a runner would split again: a
// path holding quotes or spaces stays one argument.

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

// What runs ffmpeg inside this process.
class FFmpegRunner {
public:
    virtual ~FFmpegRunner() = default;
    // Loads the runner; throws when it cannot.
    virtual void initialise() = 0;
    // Runs ffmpeg with the arguments (without the program name); its return code.
    virtual QCoro::Task<int> run(QStringList arguments) = 0;
    // The file's media information ({"format": {"duration": "12.3", …}, …}), or none.
    virtual QCoro::Task<std::optional<QVariantMap>> mediaInformation(QString path) = 0;
};

struct FFmpegResult {
    bool success = false;
};

class FFmpegNotAvailableException : public std::runtime_error {
public:
    explicit FFmpegNotAvailableException(const QString &message);
    QString message() const { return m_message; }
    // "FFmpegNotAvailableException: <message>"
    QString toString() const { return QStringLiteral("FFmpegNotAvailableException: ") + m_message; }

private:
    QString m_message;
};

class FFmpegWrapper {
public:
    static bool ensureInitialized();
    // Throws FFmpegNotAvailableException when there is no working runner.
    static QCoro::Task<FFmpegResult> execute(QStringList arguments);
    // The compressed copy in the temporary folder (within 1280 × 720, H.264 CRF 28,
    // AAC 128 kbit/s, index at the front), else the given path (a half-written copy
    // is removed).
    static QCoro::Task<QString> compressForUpload(QString path);
    // The duration in milliseconds; none without a runner or a positive duration.
    static QCoro::Task<std::optional<qint64>> probeDurationMs(QString path);
    // The compression command for one input and output.
    static QStringList compressArguments(const QString &input, const QString &output);

    // Serves a runner (tests; a build that carries one); nullptr: none. Forgets an
    // earlier initialisation.
    static void setRunner(std::shared_ptr<FFmpegRunner> runner);
};

} // namespace qm
