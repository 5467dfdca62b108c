#include "services/device/video/video_export_runner.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/retry.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/device/video/library_upload.h"
#include "services/device/video/live_child.h"
#include "services/device/video/routine_script.h"
#include "services/device/video/video_texts.h"
#include "services/local/media/media_library.h"
#include "services/local/quillmere_paths.h"
#include "services/shell/child_process.h"
#include "services/shell/node_runtime.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <cmath>
#include <stdexcept>

namespace qm {

using platform::Platform;

namespace {

QString str(const char *text) { return QString::fromUtf8(text); }

struct Stopped : std::exception {
    const char *what() const noexcept override { return "stopped"; }
};

VideoExportOutcome stoppedOutcome() {
    VideoExportOutcome out;
    out.error = VideoExportRunner::stoppedText();
    return out;
}

VideoExportOutcome failedOutcome(const QString &error) {
    VideoExportOutcome out;
    out.error = error;
    return out;
}

// FNV-1a over the UTF-8 bytes: keeps runs of different projects apart.
QString projectHash(const QString &projectId) {
    quint32 hash = 2166136261u;
    for (const char byte : projectId.toUtf8()) {
        hash ^= static_cast<quint8>(byte);
        hash *= 16777619u;
    }
    return QString::number(hash, 16);
}

QVariantMap exportProgressMap(const QString &summary, const QString &detail) {
    return {{QStringLiteral("summary"), summary},
            {QStringLiteral("detail"), detail},
            {QStringLiteral("status"), QStringLiteral("running")}};
}

QString mbpsText(double value) {
    QString text = QString::number(value, 'f', 6);
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QLatin1String(".0")))
        text.chop(1);
    return text;
}

// A run's folder can be held a moment by a child still closing its files: ten tries,
// half a second apart, and half a second more after the last before giving up.
QCoro::Task<void> deleteRun(QString folder) {
    static const RetryPolicy kDeleteRetry{.attempts = 10, .baseDelayMs = 500, .factor = 1, .maxDelayMs = 500};
    bool gone = true;
    const std::function<QCoro::Task<void>(int)> attempt = [&folder](int) -> QCoro::Task<void> {
        if (QFileInfo::exists(folder) && !QDir(folder).removeRecursively())
            throw std::runtime_error("the run's folder is still held");
        co_return;
    };
    try {
        co_await retryWithBackoff<void>(kDeleteRetry, attempt);
    } catch (const std::runtime_error &) {
        gone = false;
    }
    if (!gone) {
        auto waiting = delay(kDeleteRetry.delayAfter(kDeleteRetry.attempts - 1));
        co_await std::move(waiting);
    }
}

} // namespace

struct VideoExportRunner::Waiter {
    Completer<void> woken;
};

struct VideoExportRunner::ExportJob {
    bool cancelled = false;
    std::shared_ptr<Waiter> waiter;
    std::shared_ptr<LiveChild> child;
};

VideoExportRunner::VideoExportRunner() : m_hooks(defaultHooks()) {}

VideoExportRunner &VideoExportRunner::instance() { return StaticService<VideoExportRunner>::instance(); }

VideoExportRunner::Hooks VideoExportRunner::defaultHooks() {
    Hooks h;
    h.processors = [] { return QThread::idealThreadCount(); };
    h.node = [] { return NodeRuntime::node(); };
    h.environment = [] { return NodeRuntime::environment(); };
    h.signedIn = [] {
        const std::optional<platform::AuthUser> user = Platform::instance().auth().currentUser();
        return user && !user->uid.isEmpty();
    };
    h.freshToken = [] { return Platform::instance().auth().idToken(true); };
    h.website = [] { return EnvConfig::websiteBaseUrl(); };
    h.home = [] { return QuillmerePaths::helperHome(QStringLiteral("export")); };
    h.publicKeyBase64 = QString::fromLatin1(kRoutinesPublicKey);
    return h;
}

void VideoExportRunner::resetForTests() {
    m_hooks = defaultHooks();
    m_running = 0;
    m_queue.clear();
    m_jobs.clear();
    m_earlyStops.clear();
}

bool VideoExportRunner::isJobId(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("^export_[0-9a-f]{8,64}$"));
    return pattern.match(text).hasMatch();
}

int VideoExportRunner::slotsFor(int processors) { return std::clamp(processors / 6, 1, 3); }

int VideoExportRunner::maxParallel() const { return slotsFor(m_hooks.processors ? m_hooks.processors() : 1); }

bool VideoExportRunner::available() const { return video::nodeHere(); }

QString VideoExportRunner::stoppedText() {
    return QStringLiteral("Stopped. The export was cancelled and its partial file deleted.");
}

QString VideoExportRunner::phaseTitle(const QString &phase) {
    const QString p = phase.toLower();
    if (p.startsWith(QLatin1String("opening")))
        return QStringLiteral("Opening the editor");
    if (p.startsWith(QLatin1String("project open")))
        return QStringLiteral("Project open");
    if (p.startsWith(QLatin1String("loading")) || p.startsWith(QLatin1String("finishing")))
        return QStringLiteral("Loading the media");
    if (p == QLatin1String("preparing"))
        return QStringLiteral("Preparing");
    if (p == QLatin1String("muxing"))
        return QStringLiteral("Finishing the file");
    if (p == QLatin1String("complete"))
        return QStringLiteral("Export complete");
    return QStringLiteral("Exporting");
}

QStringList VideoExportRunner::workerArguments(const QString &projectId, const QString &runDir, const QString &site,
                                               const QString &cacheDir, const QString &title, const QString &resolution,
                                               double maxDownloadMbps) {
    QStringList args{QStringLiteral("--project"),   projectId, QStringLiteral("--out"),         runDir,
                     QStringLiteral("--site"),      site,      QStringLiteral("--concurrency"), QStringLiteral("1"),
                     QStringLiteral("--cache-dir"), cacheDir};
    if (!title.trimmed().isEmpty())
        args << QStringLiteral("--name") << title.trimmed();
    static const QRegularExpression dimensions(QStringLiteral("^\\d+x\\d+$"));
    if (dimensions.match(resolution).hasMatch())
        args << QStringLiteral("--res") << resolution;
    if (std::isfinite(maxDownloadMbps) && maxDownloadMbps > 0)
        args << QStringLiteral("--max-download-mbps") << mbpsText(maxDownloadMbps);
    return args;
}

// ---- slots ----------------------------------------------------------------------------

QCoro::Task<void> VideoExportRunner::takeSlot(std::shared_ptr<Waiter> waiter, std::function<void(int)> onQueued) {
    if (m_running >= maxParallel()) {
        m_queue.append(waiter);
        if (onQueued)
            onQueued(static_cast<int>(m_queue.size()));
        const Completer<void> woken = waiter->woken;
        co_await woken; // a stop fails it with Stopped
    }
    ++m_running;
}

void VideoExportRunner::giveSlot() {
    --m_running;
    if (!m_queue.isEmpty()) {
        const std::shared_ptr<Waiter> next = m_queue.takeFirst();
        Completer<void> woken = next->woken;
        woken.complete();
    }
}

QCoro::Task<QVariantMap> VideoExportRunner::runInSlot(std::function<QCoro::Task<QVariantMap>()> work,
                                                      std::function<void(int)> onQueued) {
    auto waiter = std::make_shared<Waiter>();
    auto taking = takeSlot(waiter, std::move(onQueued));
    co_await std::move(taking);
    std::exception_ptr failure;
    QVariantMap value;
    try {
        auto working = work();
        value = co_await std::move(working);
    } catch (...) {
        failure = std::current_exception();
    }
    giveSlot();
    if (failure)
        std::rethrow_exception(failure);
    co_return value;
}

bool VideoExportRunner::cancel(const QString &jobId) {
    if (const std::shared_ptr<ExportJob> job = m_jobs.value(jobId)) {
        job->cancelled = true;
        if (job->waiter && !job->waiter->woken.isCompleted() && m_queue.removeOne(job->waiter)) {
            Completer<void> woken = job->waiter->woken;
            woken.completeError(Stopped());
        }
        if (job->child)
            job->child->killTree();
        return true;
    }
    if (!isJobId(jobId))
        return false;
    const qint64 now = Clock::instance().nowMs();
    for (auto it = m_earlyStops.begin(); it != m_earlyStops.end();) {
        if (now - it.value() > kEarlyStopMs)
            it = m_earlyStops.erase(it);
        else
            ++it;
    }
    m_earlyStops.insert(jobId, now);
    return false;
}

void VideoExportRunner::sweepPartials() {
    if (m_running > 1)
        return;
    const QString cache = m_hooks.home() + QStringLiteral("/cache");
    QDirIterator files(cache, QDir::Files | QDir::Hidden);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.endsWith(QLatin1String(".part")))
            QFile::remove(path);
    }
}

// ---- one export ---------------------------------------------------------------------------

QCoro::Task<VideoExportOutcome> VideoExportRunner::exportProject(QString projectId, QString jobId, QString title,
                                                                 QString resolution, double maxDownloadMbps,
                                                                 Progress progress) {
    jobId = jobId.trimmed();
    if (!jobId.isEmpty() && m_earlyStops.remove(jobId) > 0)
        co_return stoppedOutcome();
    std::shared_ptr<ExportJob> job;
    if (!jobId.isEmpty()) {
        job = std::make_shared<ExportJob>();
        m_jobs.insert(jobId, job);
    }
    auto waiter = std::make_shared<Waiter>();
    if (job)
        job->waiter = waiter;
    const std::function<void(int)> onQueued = [progress](int position) {
        if (!progress)
            return;
        progress(exportProgressMap(QStringLiteral("Waiting to export"),
                                   position == 1
                                       ? QStringLiteral("Another export is running on this computer; this one is next")
                                       : QString::number(position) +
                                             QStringLiteral(" exports are ahead of this one on this computer")));
    };
    bool stopped = false;
    try {
        auto taking = takeSlot(waiter, onQueued);
        co_await std::move(taking);
    } catch (const Stopped &) {
        stopped = true;
    }
    VideoExportOutcome outcome;
    std::exception_ptr failure;
    if (!stopped) {
        if (job)
            job->waiter.reset();
        try {
            auto running =
                run(job ? job : std::make_shared<ExportJob>(), projectId, title, resolution, maxDownloadMbps, progress);
            outcome = co_await std::move(running);
        } catch (...) {
            failure = std::current_exception();
        }
        giveSlot();
    }
    if (job && m_jobs.value(jobId) == job)
        m_jobs.remove(jobId);
    if (failure)
        std::rethrow_exception(failure);
    if (stopped)
        co_return stoppedOutcome();
    co_return outcome;
}

QCoro::Task<VideoExportOutcome> VideoExportRunner::run(std::shared_ptr<ExportJob> job, QString projectId, QString title,
                                                       QString resolution, double maxDownloadMbps, Progress progress) {
    if (job->cancelled)
        co_return stoppedOutcome();
    if (!m_hooks.signedIn())
        co_return failedOutcome(QStringLiteral("not signed in — sign in to the Quillmere app to export"));
    auto locating = m_hooks.node();
    const std::optional<QString> node = co_await std::move(locating);
    if (!node || node->isEmpty())
        co_return failedOutcome(QStringLiteral("Exporting needs the Node.js that comes with Quillmere, and it is "
                                               "missing from this install. Reinstall Quillmere from ") +
                                video::downloadPage() + QStringLiteral(", then try again."));
    const QString home = m_hooks.home();
    RoutineScript routine;
    routine.name = QStringLiteral("export-worker");
    routine.address = m_hooks.website() + str(kWorkerPath);
    routine.scriptPath = home + QStringLiteral("/export-worker.mjs");
    routine.tagPath = home + QStringLiteral("/export-worker.etag");
    routine.marker = str(kMarker);
    routine.publicKeyBase64 = m_hooks.publicKeyBase64;
    routine.notTheScript = QStringLiteral("export worker download was not the script");
    routine.notSigned = QStringLiteral("export worker download was not signed by Quillmere");
    routine.badStatus = [](int status) {
        return QStringLiteral("export worker unavailable (HTTP ") + QString::number(status) + QLatin1Char(')');
    };
    QString script;
    try {
        auto fetching = fetchRoutineScript(routine);
        script = co_await std::move(fetching);
    } catch (const std::exception &error) {
        co_return failedOutcome(QStringLiteral("could not fetch the export worker: ") +
                                QString::fromUtf8(error.what()));
    }
    auto tokening = m_hooks.freshToken();
    const QString token = co_await std::move(tokening);
    if (token.isEmpty())
        co_return failedOutcome(QStringLiteral("could not get a sign-in token"));

    const QString runDir = home + QStringLiteral("/runs/") + QString::number(Clock::instance().nowMs()) +
                           QLatin1Char('-') + projectHash(projectId);
    const QString tmpDir = runDir + QStringLiteral("/tmp");
    if (!QDir().mkpath(tmpDir))
        throw std::runtime_error("the export's folder could not be made");
    const QString cacheDir = home + QStringLiteral("/cache");
    QDir().mkpath(cacheDir);
    QStringList arguments{script};
    arguments += workerArguments(projectId, runDir, m_hooks.website(), cacheDir, title, resolution, maxDownloadMbps);

    if (progress)
        progress(exportProgressMap(QStringLiteral("Starting the export"),
                                   QStringLiteral("Opening the video editor in the background on this computer")));
    if (job->cancelled) {
        auto deleting = deleteRun(runDir);
        co_await std::move(deleting);
        co_return stoppedOutcome();
    }

    Clock &clock = Clock::instance();
    const qint64 startedAt = clock.elapsedMs();
    auto environing = m_hooks.environment();
    QProcessEnvironment env = co_await std::move(environing);
    if (env.isEmpty())
        env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TEMP"), tmpDir);
    env.insert(QStringLiteral("TMP"), tmpDir);

    struct Seen {
        int lastPercent = -1;
        QString lastPhase;
        std::optional<QString> file;
        qint64 bytes = 0;
        std::optional<QString> error;
        QString diagnostics;
    };
    auto seen = std::make_shared<Seen>();
    LiveChild::Start start;
    start.program = *node;
    start.arguments = arguments;
    start.env = env;
    start.secrets = {{QStringLiteral("QUILLMERE_TOKEN"), token}};
    start.onLine = [seen, progress](const QString &line) {
        const std::optional<QVariantMap> event = json::decodeMap(line.toUtf8());
        if (!event)
            return;
        const QString kind = textForm(event->value(QStringLiteral("event")));
        if (kind == QLatin1String("progress")) {
            const QString phase = textForm(event->value(QStringLiteral("phase")));
            const QVariant fraction = event->value(QStringLiteral("fraction"));
            const double f = isNumber(fraction) ? fraction.toDouble() : 0.0;
            if (phase == QLatin1String("rendering") || phase == QLatin1String("encoding")) {
                const int percent = static_cast<int>(std::floor(f * 100));
                if (percent < seen->lastPercent + 5 && phase == seen->lastPhase)
                    return;
                seen->lastPercent = percent;
                if (progress) {
                    QVariantMap report =
                        exportProgressMap(QStringLiteral("Rendering the video"),
                                          QString::number(percent) + QStringLiteral("% of the frames"));
                    report.insert(QStringLiteral("percent"), percent);
                    progress(report);
                }
            } else {
                if (phase == seen->lastPhase)
                    return;
                if (progress)
                    progress(exportProgressMap(phaseTitle(phase), phase));
            }
            seen->lastPhase = phase;
        } else if (kind == QLatin1String("done")) {
            seen->file = textForm(event->value(QStringLiteral("file")));
            seen->bytes = truncatedNumber(event->value(QStringLiteral("bytes"))).value_or(0);
        } else if (kind == QLatin1String("error")) {
            const QVariant error = event->value(QStringLiteral("error"));
            seen->error = isNull(error) ? QStringLiteral("export failed") : textForm(error);
        }
    };
    start.onError = [seen](const QByteArray &chunk) {
        if (seen->diagnostics.size() < kStderrKeep)
            seen->diagnostics += QString::fromUtf8(chunk);
    };
    const std::shared_ptr<LiveChild> child = LiveChild::start(start);
    if (!child->started()) {
        auto deleting = deleteRun(runDir);
        co_await std::move(deleting);
        throw std::runtime_error("the export worker could not be started: " + child->startError().toStdString());
    }
    job->child = child;
    if (job->cancelled)
        child->killTree();

    bool timedOut = false;
    const Clock::TimerId limit = clock.schedule(kTimeLimitMs, [child, &timedOut] {
        timedOut = true;
        child->killTree();
    });
    const Completer<void> ended = child->ended();
    co_await ended;
    clock.cancel(limit);
    child->stopReading();
    job->child.reset();
    const std::optional<int> exitCode = timedOut ? std::optional<int>(-1) : child->exitCode();
    if (timedOut && !seen->error)
        seen->error = QStringLiteral("the export did not finish within 180 minutes");
    const double seconds = static_cast<double>(clock.elapsedMs() - startedAt) / 1000.0;

    if (job->cancelled) {
        auto deleting = deleteRun(runDir);
        co_await std::move(deleting);
        sweepPartials();
        co_return stoppedOutcome();
    }
    // Only a file inside the run's own folder is taken: the folder is deleted after filing.
    const QString runRoot = QFileInfo(runDir).canonicalFilePath() + QLatin1Char('/');
    const bool inRun = seen->file && !seen->file->isEmpty() && QFileInfo(*seen->file).isFile() &&
                       QFileInfo(*seen->file).canonicalFilePath().startsWith(runRoot);
    if (seen->file && !seen->file->isEmpty() && QFileInfo(*seen->file).isFile() && !inRun && !seen->error)
        seen->error = QStringLiteral("the export worker wrote its file outside its own folder");
    if (exitCode && *exitCode == 0 && inRun) {
        VideoExportOutcome done;
        done.file = QFileInfo(*seen->file).canonicalFilePath();
        done.runFolder = runDir;
        done.bytes = seen->bytes;
        done.seconds = seconds;
        co_return done;
    }
    auto deleting = deleteRun(runDir);
    co_await std::move(deleting);
    if (seen->error)
        co_return failedOutcome(*seen->error);
    const QString diagnostics = seen->diagnostics.trimmed();
    if (!diagnostics.isEmpty())
        co_return failedOutcome(video::lastCodePoints(diagnostics, 300));
    co_return failedOutcome(QStringLiteral("the export stopped (exit ") +
                            (exitCode ? QString::number(*exitCode) : QStringLiteral("-1")) + QLatin1Char(')'));
}

// ---- the tool -----------------------------------------------------------------------------

namespace {

QString textArgument(const QVariantMap &args, const QString &key) {
    const QVariant value = args.value(key);
    if (isNull(value))
        return {};
    if (value.typeId() != QMetaType::QString)
        throw std::invalid_argument((key + QStringLiteral(" must be text")).toStdString());
    return value.toString().trimmed();
}

} // namespace

QCoro::Task<DeviceToolResult> VideoExportRunner::exportTool(QVariantMap args, DeviceToolProgress onProgress) {
    QVariant idValue = args.value(QStringLiteral("projectId"));
    if (isNull(idValue))
        idValue = args.value(QStringLiteral("project_id"));
    const QString projectId = textForm(idValue).trimmed();
    static const QRegularExpression idPattern(QStringLiteral("^[A-Za-z0-9_-]{4,128}$"));
    if (!idPattern.match(projectId).hasMatch())
        co_return DeviceToolResult::failed(QStringLiteral("export_project needs { projectId }"));
    const std::optional<platform::AuthUser> user = Platform::instance().auth().currentUser();
    const QString uid = user ? user->uid : QString();
    if (uid.isEmpty())
        co_return DeviceToolResult::failed(
            QStringLiteral("not signed in — cannot file the export into your Quillmere folder"));
    QString title = textArgument(args, QStringLiteral("name"));
    const QString resolution = textArgument(args, QStringLiteral("resolution"));
    const QString jobId = textArgument(args, QStringLiteral("job_id"));
    double cap = 0;
    const QVariant capValue = args.value(QStringLiteral("maxDownloadMbps"));
    if (!isNull(capValue)) {
        if (!isNumber(capValue))
            throw std::invalid_argument("maxDownloadMbps must be a number");
        cap = capValue.toDouble();
    }
    const Progress progress = [onProgress](const QVariantMap &report) {
        if (onProgress)
            onProgress(report);
    };
    auto exporting = instance().exportProject(projectId, jobId, title, resolution, cap, progress);
    const VideoExportOutcome outcome = co_await std::move(exporting);
    if (!outcome.file)
        co_return DeviceToolResult::failed(outcome.error.value_or(QStringLiteral("the export failed")));
    if (title.isEmpty()) {
        title = QFileInfo(*outcome.file).fileName();
        if (title.endsWith(QLatin1String(".mp4")))
            title.chop(4);
    }
    progress(exportProgressMap(QStringLiteral("Filing the video"), QStringLiteral("Saving it to your Library")));
    SaveRender options;
    options.extension = QStringLiteral("mp4");
    auto filing = MediaLibrary::saveRender(Clock::instance().now().toLocalTime(), *outcome.file,
                                           QStringLiteral("export"), title, uid, options);
    const std::optional<MediaItem> item = co_await std::move(filing);
    QDir(outcome.runFolder).removeRecursively();
    if (!item)
        co_return DeviceToolResult::failed(QStringLiteral("the export finished but could not be saved to the library"));

    QVariantMap result;
    const QVariant upload = args.value(QStringLiteral("upload"));
    if (!(upload.typeId() == QMetaType::Bool && !upload.toBool())) {
        progress(exportProgressMap(QStringLiteral("Uploading to your Library"),
                                   QStringLiteral("So it opens on the web and your phone too")));
        try {
            auto uploading = uploadOwnFile(item->localPath, uid);
            const Uploaded uploaded = co_await std::move(uploading);
            if (!uploaded.url.isEmpty()) {
                const platform::DocumentReference document(QStringLiteral("users/") + uid +
                                                           QStringLiteral("/generated_media/") + uploaded.digest);
                auto writing = Platform::instance().documents().set(
                    document,
                    {{QStringLiteral("status"), QStringLiteral("completed")},
                     {QStringLiteral("url"), uploaded.url},
                     {QStringLiteral("type"), QStringLiteral("video")},
                     {QStringLiteral("title"), item->title},
                     {QStringLiteral("created_at"), platform::FieldValue::serverTimestamp()},
                     {QStringLiteral("workflow_type"), QStringLiteral("export")},
                     {QStringLiteral("source_project_id"), projectId},
                     {QStringLiteral("sha256"), uploaded.digest}},
                    platform::SetOptions::mergeAll());
                co_await std::move(writing);
                result.insert(QStringLiteral("url"), uploaded.url);
            }
        } catch (const std::exception &error) {
            result.insert(QStringLiteral("uploadError"),
                          QStringLiteral("upload failed: ") + QString::fromUtf8(error.what()));
        }
    }
    result.insert(QStringLiteral("tool"), QStringLiteral("export_project"));
    result.insert(QStringLiteral("kind"), QStringLiteral("video"));
    result.insert(QStringLiteral("title"), item->title);
    result.insert(QStringLiteral("path"), item->libraryPath);
    result.insert(QStringLiteral("file"), QuillmerePaths::resolve(item->libraryPath));
    result.insert(QStringLiteral("bytes"), item->bytes);
    result.insert(QStringLiteral("seconds"), std::round(outcome.seconds * 1000.0) / 1000.0);
    result.insert(QStringLiteral("projectId"), projectId);
    co_return DeviceToolResult::answer(result);
}

} // namespace qm
