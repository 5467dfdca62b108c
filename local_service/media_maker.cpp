#include "media_maker.h"

#include "private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace lsvc {

namespace {

QString thumbPath(const QString &index, const QString &id, int width) {
    return QDir(index).filePath(QStringLiteral("thumbs/%1-%2.jpg").arg(id).arg(width));
}

QString proxyPath(const QString &index, const QString &id, bool video) {
    return QDir(index).filePath(QStringLiteral("proxies/") + id +
                                (video ? QStringLiteral(".mp4") : QStringLiteral(".m4a")));
}

// The part a child writes before it is renamed into place: its name keeps the
// extension, from which ffmpeg picks the format.
QString partOf(const QString &output) {
    const QFileInfo info(output);
    return QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral(".part.") + info.suffix());
}

} // namespace

MediaMaker::MediaMaker(QObject *parent) : QObject(parent) {}

MediaMaker::~MediaMaker() {
    for (QProcess *child : std::as_const(m_children)) {
        child->disconnect(this);
        child->kill();
        child->waitForFinished(2'000);
    }
}

void MediaMaker::forget(const QString &index, const QString &id) {
    for (const QString &folder : {QStringLiteral("thumbs"), QStringLiteral("proxies")}) {
        const QDir dir(QDir(index).filePath(folder));
        for (const QString &name : dir.entryList({id + QStringLiteral("*")}, QDir::Files))
            QFile::remove(dir.filePath(name));
    }
}

void MediaMaker::thumbnail(const QString &index, const QString &id, const QString &file, bool video, int width,
                           Done done) {
    const QString output = thumbPath(index, id, width);
    if (QFileInfo(output).isFile()) {
        done(output);
        return;
    }
    if (m_failed.contains(output)) {
        done(std::nullopt);
        return;
    }
    const bool started = m_listeners.contains(output);
    m_listeners[output] << std::move(done);
    if (started)
        return;
    QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                          QStringLiteral("-y")};
    arguments << QStringLiteral("-i") << file;
    // A video's thumbnail is a frame that shows something (ffmpeg's pick of the first
    // hundred); a picture's or a sound's cover is its one frame.
    const QString scale = QStringLiteral("scale='min(%1,iw)':-2").arg(width);
    arguments << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-frames:v") << QStringLiteral("1")
              << QStringLiteral("-vf") << (video ? QStringLiteral("thumbnail,") + scale : scale)
              << QStringLiteral("-q:v") << QStringLiteral("4") << partOf(output);
    queue(Task{output, output, arguments, kThumbLimitMs});
}

MediaMaker::Proxy MediaMaker::proxy(const QString &index, const QString &id, const QString &file, bool video,
                                    QString *path) {
    const QString output = proxyPath(index, id, video);
    *path = output;
    if (QFileInfo(output).isFile())
        return Proxy::ready;
    if (m_failed.contains(output))
        return Proxy::failed;
    if (m_listeners.contains(output))
        return Proxy::making;
    m_listeners[output];
    QStringList arguments{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                          QStringLiteral("-y"),       QStringLiteral("-i"), file};
    if (video)
        arguments << QStringLiteral("-map") << QStringLiteral("0:v:0") << QStringLiteral("-map")
                  << QStringLiteral("0:a:0?") << QStringLiteral("-c:v") << QStringLiteral("libx264")
                  << QStringLiteral("-preset") << QStringLiteral("veryfast") << QStringLiteral("-crf")
                  << QStringLiteral("26") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
                  << QStringLiteral("-vf") << QStringLiteral("scale='min(1280,iw)':-2");
    else
        arguments << QStringLiteral("-vn");
    arguments << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-b:a") << QStringLiteral("160k")
              << QStringLiteral("-movflags") << QStringLiteral("+faststart") << partOf(output);
    queue(Task{output, output, arguments, kProxyLimitMs});
    return Proxy::making;
}

void MediaMaker::queue(Task task) {
    QDir().mkpath(QFileInfo(task.output).absolutePath());
    m_waiting.push_back(std::move(task));
    next();
}

void MediaMaker::next() {
    while (m_children.size() < kMaxChildren && !m_waiting.empty()) {
        Task task = std::move(m_waiting.front());
        m_waiting.pop_front();
        auto *child = new QProcess(this);
        child->setProgram(QStringLiteral("ffmpeg"));
        child->setArguments(task.arguments);
        child->setStandardInputFile(QProcess::nullDevice());
        child->setStandardOutputFile(QProcess::nullDevice());
        child->setStandardErrorFile(QProcess::nullDevice());
        const pid_t service = ::getpid();
        child->setChildProcessModifier([service] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != service)
                ::_exit(127);
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
        });
        auto *limit = new QTimer(child);
        limit->setSingleShot(true);
        connect(limit, &QTimer::timeout, child, [child] { child->kill(); });
        const auto end = [this, child, task](bool made) {
            m_children.removeAll(child);
            child->deleteLater();
            const QString part = partOf(task.output);
            made = made && QFileInfo(part).size() > 0 && QFile::rename(part, task.output);
            if (!made) {
                QFile::remove(part);
                m_failed.insert(task.key);
                logLine(QStringLiteral("ffmpeg could not make ") + QFileInfo(task.output).fileName());
            }
            const QList<Done> listeners = m_listeners.take(task.key);
            for (const Done &done : listeners)
                done(made ? std::optional<QString>(task.output) : std::nullopt);
            next();
        };
        connect(child, &QProcess::finished, this, [end, child](int code, QProcess::ExitStatus status) {
            Q_UNUSED(child);
            end(status == QProcess::NormalExit && code == 0);
        });
        connect(child, &QProcess::errorOccurred, this, [end, child](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                Q_UNUSED(child);
                end(false);
            }
        });
        m_children << child;
        limit->start(task.limitMs);
        child->start();
    }
}

} // namespace lsvc
