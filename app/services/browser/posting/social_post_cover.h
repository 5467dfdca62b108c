#pragma once
// A cover picture that shows something for a video post: a given picture is checked,
// else a frame of the video that is neither near black nor blank is taken (ffmpeg's
// luma statistics: average at least 32, spread at least 48). Also the lead-in video:
// the cover for one second, then the video. ffmpeg and ffprobe are looked up on the
// search path (":"-separated) and started from argument vectors; each probe and frame
// may take 60 s, the lead-in encode 480 s.

#include <QList>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct CoverResult {
    qint64 bytes = 0;
    std::optional<QString> error; // the post must not go out
    std::optional<QString> path;  // the cover to use
};

struct FrameMeasure {
    double mean = -1;
    int range = 0;
    bool usable() const { return mean >= 32 && range >= 48; }
};

class SocialPostCover {
public:
    static constexpr qint64 kToolTimeoutMs = 60'000;
    static constexpr qint64 kLeadTimeoutMs = 480'000;

    static QCoro::Task<CoverResult> ensure(QString video, std::optional<QString> cover, QString folder);
    static QCoro::Task<std::optional<QString>> leadWithCover(QString video, QString cover, QString folder);
    static QCoro::Task<bool> isVideo(QString path);

    // The moments tried for a video of this duration (0: unknown), in order.
    static QList<double> candidateMoments(double duration);
    static QString ext(const QString &path);
    static QString exe(const QString &tool);
    static QCoro::Task<double> duration(QString path);
    // None when ffmpeg did not start or finish.
    static QCoro::Task<std::optional<FrameMeasure>> frame(QString path, std::optional<double> at = std::nullopt,
                                                          QString out = {});
    // Reads the first YAVG, YMAX and YMIN of ffmpeg's metadata print.
    static FrameMeasure measureOf(const QString &output, bool succeeded);
};

} // namespace qm
