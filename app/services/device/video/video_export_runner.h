#pragma once
// Exports of video-editor projects on this computer. The export worker, a Node
// program of the website ("/studio/tools/export-worker.mjs"), is fetched with its
// entity tag into "<root>/.export", run only when it is signed with the routines' key
// (else the last signed copy runs), and started with the person's fresh ID token in
// QUILLMERE_TOKEN. Its JSON lines report progress and the exported file.
//
// One to three exports run at once (one slot per six processors); the rest wait in one
// first-come queue that the video driver's final renders share (runInSlot). An export
// given a job id can be stopped by that id at any point, also before it arrives: a stop
// of a well-formed id with no job yet is remembered until another early stop comes more
// than 300 s later. The device channel counts the running and waiting exports.

#include "services/device/device_tools.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class LiveChild;

struct VideoExportOutcome {
    std::optional<QString> file; // always inside runFolder
    QString runFolder;           // the export's own folder; the caller deletes it after filing
    qint64 bytes = 0;
    double seconds = 0;
    std::optional<QString> error;
};

class VideoExportRunner {
public:
    static constexpr qint64 kEarlyStopMs = 300'000;
    static constexpr qint64 kTimeLimitMs = 180LL * 60 * 1000;
    static constexpr int kStderrKeep = 4000;
    static constexpr const char *kWorkerPath = "/studio/tools/export-worker.mjs";
    static constexpr const char *kMarker = "QUILLMERE BACKGROUND EXPORT";

    using Progress = std::function<void(const QVariantMap &)>;

    // What the runner uses of the rest of the program; tests replace them.
    struct Hooks {
        std::function<int()> processors;
        std::function<QCoro::Task<std::optional<QString>>()> node;
        std::function<QCoro::Task<QProcessEnvironment>()> environment;
        std::function<bool()> signedIn;
        // A freshly refreshed ID token; empty when there is none.
        std::function<QCoro::Task<QString>()> freshToken;
        std::function<QString()> website;
        std::function<QString()> home; // the export home, made when missing
        QString publicKeyBase64;
    };

    static VideoExportRunner &instance();

    // "export_" and 8 to 64 lower-case hex digits.
    static bool isJobId(const QString &text);
    // One slot per 6 processors, held within 1 to 3.
    static int slotsFor(int processors);
    int maxParallel() const;

    // Whether exports can run here: the Node runtime is present.
    bool available() const;

    int runningJobs() const { return m_running; }
    int waitingJobs() const { return static_cast<int>(m_queue.size()); }
    // Running plus waiting for a slot.
    int activeJobs() const { return runningJobs() + waitingJobs(); }

    // Exports one project; never throws for the failures it knows.
    QCoro::Task<VideoExportOutcome> exportProject(QString projectId, QString jobId = {}, QString title = {},
                                                  QString resolution = {}, double maxDownloadMbps = 0,
                                                  Progress progress = {});
    // Runs work in an export slot, waiting in the queue when all are taken; onQueued gets
    // the position (from 1). The work's error goes on to the caller.
    QCoro::Task<QVariantMap> runInSlot(std::function<QCoro::Task<QVariantMap>()> work,
                                       std::function<void(int)> onQueued = {});

    // Stops the job of that id: true when one was found; else a well-formed id is
    // remembered as an early stop and false is given.
    bool cancel(const QString &jobId);

    // The "export_project" tool: exports, files into the agent's renders and uploads.
    static QCoro::Task<DeviceToolResult> exportTool(QVariantMap args, DeviceToolProgress onProgress);

    // The stopped outcome's text.
    static QString stoppedText();
    // The title of a worker phase.
    static QString phaseTitle(const QString &phase);
    // The worker's command line after the script path.
    static QStringList workerArguments(const QString &projectId, const QString &runDir, const QString &site,
                                       const QString &cacheDir, const QString &title, const QString &resolution,
                                       double maxDownloadMbps);

    const Hooks &hooks() const { return m_hooks; }
    void setHooksForTests(Hooks hooks) { m_hooks = std::move(hooks); }
    static Hooks defaultHooks();
    void resetForTests();

    VideoExportRunner();

private:
    struct Waiter;
    struct ExportJob;
    QCoro::Task<VideoExportOutcome> run(std::shared_ptr<ExportJob> job, QString projectId, QString title,
                                        QString resolution, double maxDownloadMbps, Progress progress);
    QCoro::Task<void> takeSlot(std::shared_ptr<Waiter> waiter, std::function<void(int)> onQueued);
    void giveSlot();
    void sweepPartials();

    Hooks m_hooks;
    int m_running = 0;
    QList<std::shared_ptr<Waiter>> m_queue;
    QHash<QString, std::shared_ptr<ExportJob>> m_jobs;
    QHash<QString, qint64> m_earlyStops; // job id -> when the stop came (ms)
};

} // namespace qm
