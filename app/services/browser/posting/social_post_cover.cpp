#include "services/browser/posting/social_post_cover.h"

#include "services/shell/child_process.h"
#include "services/shell/user_path.h"

#include "foundation/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace qm {

namespace postingcover {

struct ToolRun {
    int exitCode = -1;
    QString out;
};

QCoro::Task<std::optional<ToolRun>> runTool(QString tool, QStringList arguments, qint64 timeoutMs) {
    ChildRequest request;
    request.program = SocialPostCover::exe(tool);
    request.arguments = arguments;
    request.env = UserPath::environment();
    request.timeoutMs = timeoutMs;
    auto running = runChild(request);
    const ChildOutcome outcome = co_await std::move(running);
    if (!outcome.started || outcome.timedOut || !outcome.exitCode)
        co_return std::nullopt;
    co_return ToolRun{*outcome.exitCode, QString::fromUtf8(outcome.out)};
}

QString secondsText(double seconds, int decimals) { return QString::number(seconds, 'f', decimals); }

} // namespace postingcover

using namespace postingcover;

QString SocialPostCover::exe(const QString &tool) {
    const QString path = UserPath::environment().value(QStringLiteral("PATH"));
    for (const QString &entry : path.split(QLatin1Char(':'))) {
        const QString folder = entry.trimmed();
        if (folder.isEmpty())
            continue;
        const QFileInfo candidate(QDir(folder).filePath(tool));
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.absoluteFilePath();
    }
    return tool;
}

QString SocialPostCover::ext(const QString &path) {
    const QString name = path.section(QRegularExpression(QStringLiteral("[\\\\/]")), -1).toLower();
    const int dot = static_cast<int>(name.lastIndexOf(QLatin1Char('.')));
    return dot < 0 ? QString() : name.mid(dot);
}

QCoro::Task<double> SocialPostCover::duration(QString path) {
    auto probing = runTool(QStringLiteral("ffprobe"),
                           {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                            QStringLiteral("format=duration"), QStringLiteral("-of"), QStringLiteral("csv=p=0"), path},
                           kToolTimeoutMs);
    const std::optional<ToolRun> probe = co_await std::move(probing);
    double seconds = 0.0;
    if (probe) {
        bool ok = false;
        seconds = probe->out.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(seconds))
            seconds = 0.0;
    }
    co_return seconds;
}

QCoro::Task<bool> SocialPostCover::isVideo(QString path) {
    static const QStringList videos{QStringLiteral(".mp4"),  QStringLiteral(".mov"), QStringLiteral(".m4v"),
                                    QStringLiteral(".webm"), QStringLiteral(".mkv"), QStringLiteral(".avi")};
    static const QStringList pictures{QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                      QStringLiteral(".gif"), QStringLiteral(".webp"), QStringLiteral(".heic")};
    const QString extension = ext(path);
    if (videos.contains(extension))
        co_return true;
    if (pictures.contains(extension))
        co_return false;
    auto reading = duration(path);
    const double seconds = co_await std::move(reading);
    co_return seconds > 0.5;
}

FrameMeasure SocialPostCover::measureOf(const QString &output, bool succeeded) {
    const auto first = [&](const char *key) -> std::optional<double> {
        const QRegularExpression re(QStringLiteral("lavfi\\.signalstats\\.") + QLatin1String(key) +
                                    QStringLiteral("=([0-9.]+)"));
        const QRegularExpressionMatch m = re.match(output);
        if (!m.hasMatch())
            return std::nullopt;
        bool ok = false;
        const double v = m.captured(1).toDouble(&ok);
        return ok ? std::optional<double>(v) : std::nullopt;
    };
    const std::optional<double> mean = first("YAVG");
    if (!succeeded || !mean)
        return FrameMeasure{-1, 0};
    const double range = first("YMAX").value_or(0) - first("YMIN").value_or(0);
    return FrameMeasure{*mean, static_cast<int>(std::lround(range))};
}

QCoro::Task<std::optional<FrameMeasure>> SocialPostCover::frame(QString path, std::optional<double> at, QString out) {
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-y")};
    if (at)
        args << QStringLiteral("-ss") << secondsText(*at, 2);
    args << QStringLiteral("-i") << path << QStringLiteral("-frames:v") << QStringLiteral("1") << QStringLiteral("-vf")
         << QStringLiteral("signalstats,metadata=print:file=-");
    if (out.isEmpty())
        args << QStringLiteral("-f") << QStringLiteral("null") << QStringLiteral("-");
    else
        args << QStringLiteral("-q:v") << QStringLiteral("2") << out;
    auto running = runTool(QStringLiteral("ffmpeg"), args, kToolTimeoutMs);
    const std::optional<ToolRun> run = co_await std::move(running);
    if (!run)
        co_return std::nullopt;
    co_return measureOf(run->out, run->exitCode == 0);
}

QList<double> SocialPostCover::candidateMoments(double d) {
    QList<double> raw;
    if (d > 0) {
        for (const double t : {d / 3, 2.0, d / 2, d / 4, 2 * d / 3, 1.0, 3 * d / 4, 0.5, 5.0})
            raw << std::clamp(t, 0.1, std::max(0.1, d - 0.1));
    } else {
        raw = {2.0, 1.0, 3.0, 5.0, 0.5, 8.0};
    }
    QList<double> kept;
    for (const double t : raw) {
        bool near = false;
        for (const double k : kept)
            near = near || std::abs(k - t) <= 0.2 + 1e-9;
        if (!near)
            kept << t;
    }
    return kept;
}

QCoro::Task<CoverResult> SocialPostCover::ensure(QString video, std::optional<QString> cover, QString folder) {
    if (cover && !cover->trimmed().isEmpty()) {
        const QString path = cover->trimmed();
        if (!QFileInfo::exists(path))
            co_return CoverResult{0, QStringLiteral("The cover image ") + *cover + QStringLiteral(" does not exist."),
                                  std::nullopt};
        auto measuring = frame(path);
        const std::optional<FrameMeasure> measure = co_await std::move(measuring);
        if (measure && measure->mean >= 0 && !measure->usable())
            co_return CoverResult{
                0,
                QStringLiteral("The cover image ") + *cover + QStringLiteral(" is almost black or blank (brightness ") +
                    QString::number(std::lround(measure->mean)) + QStringLiteral("). Use a frame that shows the hook."),
                std::nullopt};
        co_return CoverResult{QFileInfo(path).size(), std::nullopt, path};
    }
    auto reading = duration(video);
    const double d = co_await std::move(reading);
    QDir().mkpath(folder);
    const QString out = QDir(folder).filePath(QStringLiteral("cover-") + QString::number(Clock::instance().nowMs()) +
                                              QStringLiteral(".jpg"));
    QStringList tries;
    for (const double at : candidateMoments(d)) {
        auto measuring = frame(video, at, out);
        const std::optional<FrameMeasure> measure = co_await std::move(measuring);
        if (!measure)
            co_return CoverResult{};
        tries << secondsText(at, 1) + QStringLiteral("s=") + QString::number(std::lround(measure->mean));
        const QFileInfo written(out);
        if (measure->usable() && written.exists() && written.size() > 0)
            co_return CoverResult{written.size(), std::nullopt, out};
    }
    if (QFile::exists(out))
        QFile::remove(out);
    co_return CoverResult{0,
                          QStringLiteral("No usable cover frame in this video: every frame tried is near black or "
                                         "blank (") +
                              tries.join(QStringLiteral(", ")) +
                              QStringLiteral("). Nothing was posted. Pass a cover image (cover_path) that shows the "
                                             "hook."),
                          std::nullopt};
}

QCoro::Task<std::optional<QString>> SocialPostCover::leadWithCover(QString video, QString cover, QString folder) {
    auto probing = runTool(QStringLiteral("ffprobe"),
                           {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                            QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                            QStringLiteral("stream=width,height,r_frame_rate"), QStringLiteral("-of"),
                            QStringLiteral("csv=p=0"), video},
                           kToolTimeoutMs);
    const std::optional<ToolRun> probe = co_await std::move(probing);
    if (!probe || probe->exitCode != 0)
        co_return std::nullopt;
    const QStringList fields = probe->out.trimmed().section(QLatin1Char('\n'), 0, 0).split(QLatin1Char(','));
    if (fields.size() < 3)
        co_return std::nullopt;
    const int w = fields.at(0).trimmed().toInt();
    const int h = fields.at(1).trimmed().toInt();
    double fps = 30;
    const QStringList rate = fields.at(2).trimmed().split(QLatin1Char('/'));
    if (rate.size() == 2) {
        bool aOk = false;
        bool bOk = false;
        const double a = rate.at(0).toDouble(&aOk);
        const double b = rate.at(1).toDouble(&bOk);
        if (aOk && bOk && b > 0)
            fps = a / b;
    }
    if (w <= 0 || h <= 0)
        co_return std::nullopt;
    auto sounding = runTool(QStringLiteral("ffprobe"),
                            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                             QStringLiteral("a"), QStringLiteral("-show_entries"), QStringLiteral("stream=index"),
                             QStringLiteral("-of"), QStringLiteral("csv=p=0"), video},
                            kToolTimeoutMs);
    const std::optional<ToolRun> audio = co_await std::move(sounding);
    const bool sound = audio && !audio->out.trimmed().isEmpty();
    QDir().mkpath(folder);
    const QString out = QDir(folder).filePath(QStringLiteral("lead-") + QString::number(Clock::instance().nowMs()) +
                                              QStringLiteral(".mp4"));
    const QString f = QString::number(fps, 'f', 3);
    QStringList graph{QStringLiteral("[0:v]scale=%1:%2:force_original_aspect_ratio=increase,crop=%1:%2,setsar=1,fps=%3,"
                                     "format=yuv420p[c]")
                          .arg(w)
                          .arg(h)
                          .arg(f),
                      QStringLiteral("[1:v]setsar=1,fps=%1,format=yuv420p[v]").arg(f)};
    if (sound)
        graph << QStringLiteral("[2:a]aformat=sample_rates=48000:channel_layouts=stereo[s]")
              << QStringLiteral("[1:a]aresample=48000,aformat=sample_rates=48000:channel_layouts=stereo[o]")
              << QStringLiteral("[s][o]concat=n=2:v=0:a=1[a]");
    graph << QStringLiteral("[c][v]concat=n=2:v=1:a=0[vv]");
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"),        QStringLiteral("-y"),
                     QStringLiteral("-loop"),        QStringLiteral("1"),
                     QStringLiteral("-t"),           QStringLiteral("1.00"),
                     QStringLiteral("-i"),           cover,
                     QStringLiteral("-i"),           video};
    if (sound)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-t") << QStringLiteral("1.00")
             << QStringLiteral("-i") << QStringLiteral("anullsrc=channel_layout=stereo:sample_rate=48000");
    args << QStringLiteral("-filter_complex") << graph.join(QLatin1Char(';')) << QStringLiteral("-map")
         << QStringLiteral("[vv]");
    if (sound)
        args << QStringLiteral("-map") << QStringLiteral("[a]");
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
         << QStringLiteral("veryfast") << QStringLiteral("-crf") << QStringLiteral("18") << QStringLiteral("-pix_fmt")
         << QStringLiteral("yuv420p");
    if (sound)
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("160k");
    args << QStringLiteral("-movflags") << QStringLiteral("+faststart") << out;
    auto encoding = runTool(QStringLiteral("ffmpeg"), args, kLeadTimeoutMs);
    const std::optional<ToolRun> encoded = co_await std::move(encoding);
    if (!encoded || encoded->exitCode != 0 || !QFileInfo::exists(out))
        co_return std::nullopt;
    co_return out;
}

} // namespace qm
