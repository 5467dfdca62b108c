#include "services/device/video/video_export_runner.h"

#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/secret_environment.h"
#include "routine_test_support.h"
#include "services/device/video/routine_script.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

const QByteArray kWorker = R"JS(// QUILLMERE BACKGROUND EXPORT
import fs from 'node:fs';
const a = process.argv.slice(2);
const arg = (n) => { const i = a.indexOf(n); return i < 0 ? undefined : a[i + 1]; };
const project = arg('--project');
const out = arg('--out');
const say = (o) => process.stdout.write(JSON.stringify(o) + '\n');
if (project.startsWith('hold')) {
  say({ event: 'progress', phase: 'opening editor' });
  fs.writeFileSync(arg('--cache-dir') + '/media.part', 'x');
  setInterval(() => {}, 1000);
} else if (project === 'exit3') {
  process.exit(3);
} else if (project === 'stderr') {
  process.stderr.write('x'.repeat(500) + 'tail of the trouble');
  process.exit(1);
} else if (project === 'errline') {
  say({ event: 'error', error: 'render crashed' });
  process.exit(1);
} else if (project === 'nodone') {
  process.exit(0);
} else if (project === 'elsewhere') {
  const file = arg('--cache-dir') + '/../outside.mp4';
  fs.writeFileSync(file, 'x');
  say({ event: 'done', file, bytes: 1 });
} else {
  const steps = [['opening editor', 0], ['rendering', 0], ['rendering', 0.03], ['rendering', 0.05],
                 ['rendering', 0.06], ['rendering', 0.11], ['encoding', 0.02], ['muxing', 1]];
  for (const [phase, fraction] of steps) say({ event: 'progress', phase, fraction });
  say('not an object');
  const file = out + '/launch-cut.mp4';
  fs.writeFileSync(file, JSON.stringify({ argv: process.argv.slice(1), token: process.env.QUILLMERE_TOKEN ?? null,
    secret: process.env.QUILLMERE_MODEL_API_KEY ?? null, temp: process.env.TEMP }));
  say({ event: 'done', file, bytes: 1234.9 });
}
)JS";

class VideoExportRunnerTest : public StoreTest {
protected:
    void SetUp() override {
        server.route(QStringLiteral("GET"), QStringLiteral("/studio/tools/export-worker.mjs"))
            .respond(200, key.sign(kWorker, QStringLiteral("export-worker")), {{"etag", "\"v1\""}});
        hooks = VideoExportRunner::defaultHooks();
        hooks.processors = [this] { return processors; };
        hooks.node = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("/usr/bin/node"); };
        hooks.environment = []() -> QCoro::Task<QProcessEnvironment> {
            co_return QProcessEnvironment::systemEnvironment();
        };
        hooks.signedIn = [] { return true; };
        hooks.freshToken = []() -> QCoro::Task<QString> { co_return QStringLiteral("id-token-123"); };
        hooks.website = [this] { return server.baseUrl(); };
        hooks.home = [this] { return home.path(); };
        hooks.publicKeyBase64 = key.publicKeyBase64();
        runner().setHooksForTests(hooks);
    }

    VideoExportRunner &runner() { return VideoExportRunner::instance(); }

    QCoro::Task<VideoExportOutcome> start(const QString &project, const QString &jobId = {},
                                          std::shared_ptr<QList<QVariantMap>> reports = {}) {
        VideoExportRunner::Progress progress;
        if (reports)
            progress = [reports](const QVariantMap &r) { reports->append(r); };
        return runner().exportProject(project, jobId, {}, {}, 0, progress);
    }

    static bool sawSummary(const QList<QVariantMap> &reports, const QString &summary) {
        return std::any_of(reports.begin(), reports.end(),
                           [&](const QVariantMap &r) { return r.value(QStringLiteral("summary")) == summary; });
    }

    ScopedService<VideoExportRunner> fresh;
    TestRoutineKey key;
    FakeHttpServer server;
    QTemporaryDir home;
    int processors = 8;
    VideoExportRunner::Hooks hooks;
};

TEST(VideoExportRunnerRules, SlotsFollowTheProcessorCount) {
    const QList<QPair<int, int>> cases = {{1, 1}, {8, 1}, {11, 1}, {12, 2}, {17, 2}, {18, 3}, {24, 3}, {96, 3}};
    for (const auto &[processors, expected] : cases)
        EXPECT_EQ(VideoExportRunner::slotsFor(processors), expected) << processors;
}

TEST(VideoExportRunnerRules, CommandLineKeepsOnlyWellFormedOptions) {
    struct Case {
        QString resolution;
        double mbps;
        QStringList tail;
    };
    const QList<Case> cases = {
        {QStringLiteral("1920x1080"), 0, {QStringLiteral("--res"), QStringLiteral("1920x1080")}},
        {QStringLiteral("720p"), -1, {}},
        {QString(), 2.5, {QStringLiteral("--max-download-mbps"), QStringLiteral("2.5")}},
        {QString(), 3, {QStringLiteral("--max-download-mbps"), QStringLiteral("3.0")}},
    };
    for (const Case &c : cases) {
        const QStringList args = VideoExportRunner::workerArguments(
            QStringLiteral("proj1"), QStringLiteral("/r"), QStringLiteral("https://site"), QStringLiteral("/c"),
            QString(), c.resolution, c.mbps);
        const QStringList head{QStringLiteral("--project"),     QStringLiteral("proj1"),
                               QStringLiteral("--out"),         QStringLiteral("/r"),
                               QStringLiteral("--site"),        QStringLiteral("https://site"),
                               QStringLiteral("--concurrency"), QStringLiteral("1"),
                               QStringLiteral("--cache-dir"),   QStringLiteral("/c")};
        EXPECT_EQ(args, head + c.tail) << c.resolution.toStdString();
    }
    const QStringList named =
        VideoExportRunner::workerArguments(QStringLiteral("p"), {}, {}, {}, QStringLiteral("  Launch  "), {}, 0);
    EXPECT_EQ(named.mid(named.size() - 2), (QStringList{QStringLiteral("--name"), QStringLiteral("Launch")}));
}

TEST(VideoExportRunnerRules, PhaseTitles) {
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("Opening editor"), QStringLiteral("Opening the editor")},
        {QStringLiteral("project opened"), QStringLiteral("Project open")},
        {QStringLiteral("loading media 3/9"), QStringLiteral("Loading the media")},
        {QStringLiteral("Finishing downloads"), QStringLiteral("Loading the media")},
        {QStringLiteral("preparing"), QStringLiteral("Preparing")},
        {QStringLiteral("preparing scenes"), QStringLiteral("Exporting")},
        {QStringLiteral("MUXING"), QStringLiteral("Finishing the file")},
        {QStringLiteral("complete"), QStringLiteral("Export complete")},
        {QString(), QStringLiteral("Exporting")},
    };
    for (const auto &[phase, title] : cases)
        EXPECT_EQ(VideoExportRunner::phaseTitle(phase), title) << phase.toStdString();
}

TEST(VideoExportRunnerRules, JobIds) {
    EXPECT_TRUE(VideoExportRunner::isJobId(QStringLiteral("export_0123abcd")));
    EXPECT_FALSE(VideoExportRunner::isJobId(QStringLiteral("export_0123ABCD")));
    EXPECT_FALSE(VideoExportRunner::isJobId(QStringLiteral("export_0123abc")));
    EXPECT_FALSE(VideoExportRunner::isJobId(QStringLiteral("job_0123abcd")));
}

TEST(RoutineSignature, OnlyTheRoutinesKeyOverTheWholeBodyAndName) {
    TestRoutineKey key;
    TestRoutineKey other;
    const QByteArray signedBody =
        key.sign("// QUILLMERE VIDEO DRIVER\nconsole.log(1)\n", QStringLiteral("video-driver"));
    EXPECT_TRUE(routineSignatureValid(signedBody, QStringLiteral("video-driver"), key.publicKeyBase64()));
    EXPECT_FALSE(routineSignatureValid(signedBody, QStringLiteral("export-worker"), key.publicKeyBase64()));
    EXPECT_FALSE(routineSignatureValid(signedBody, QStringLiteral("video-driver"), other.publicKeyBase64()));
    QByteArray tampered = signedBody;
    tampered.replace("console.log(1)", "console.log(2)");
    EXPECT_FALSE(routineSignatureValid(tampered, QStringLiteral("video-driver"), key.publicKeyBase64()));
    EXPECT_FALSE(
        routineSignatureValid("// QUILLMERE VIDEO DRIVER\n", QStringLiteral("video-driver"), key.publicKeyBase64()));
    // The built-in key is the update feed's; the test key signs nothing it accepts.
    EXPECT_FALSE(
        routineSignatureValid(signedBody, QStringLiteral("video-driver"), QString::fromLatin1(kRoutinesPublicKey)));
}

TEST_F(VideoExportRunnerTest, RunsTheSignedWorkerWithTheTokenOnlyInItsEnvironment) {
    qputenv("QUILLMERE_MODEL_API_KEY", "secret-of-the-program");
    auto reports = std::make_shared<QList<QVariantMap>>();
    Started<VideoExportOutcome> exporting(start(QStringLiteral("plain_ok"), {}, reports));
    const VideoExportOutcome outcome = exporting.wait();
    qunsetenv("QUILLMERE_MODEL_API_KEY");
    ASSERT_TRUE(outcome.file) << outcome.error.value_or(QString()).toStdString();
    EXPECT_EQ(outcome.bytes, 1234);
    EXPECT_EQ(QFileInfo(*outcome.file).fileName(), QStringLiteral("launch-cut.mp4"));
    const QVariantMap seen = json::decodeMap(readAll(*outcome.file)).value_or(QVariantMap());
    EXPECT_EQ(seen.value(QStringLiteral("token")).toString(), QStringLiteral("id-token-123"));
    EXPECT_TRUE(isNull(seen.value(QStringLiteral("secret"))));
    EXPECT_FALSE(textForm(seen.value(QStringLiteral("argv"))).contains(QStringLiteral("id-token-123")));
    EXPECT_TRUE(seen.value(QStringLiteral("temp")).toString().endsWith(QStringLiteral("/tmp")));

    QStringList rendering;
    for (const QVariantMap &r : *reports) {
        if (r.value(QStringLiteral("summary")) == QStringLiteral("Rendering the video"))
            rendering << r.value(QStringLiteral("detail")).toString();
        EXPECT_EQ(r.value(QStringLiteral("status")), QStringLiteral("running"));
    }
    EXPECT_EQ(rendering, (QStringList{QStringLiteral("0% of the frames"), QStringLiteral("5% of the frames"),
                                      QStringLiteral("11% of the frames"), QStringLiteral("2% of the frames")}));
    EXPECT_TRUE(sawSummary(*reports, QStringLiteral("Starting the export")));
    EXPECT_TRUE(sawSummary(*reports, QStringLiteral("Opening the editor")));
    EXPECT_TRUE(sawSummary(*reports, QStringLiteral("Finishing the file")));
    // The signed worker and its tag are kept for the next export.
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("export-worker.mjs"))));
    EXPECT_EQ(readAll(home.filePath(QStringLiteral("export-worker.etag"))), QByteArray("\"v1\""));
}

TEST_F(VideoExportRunnerTest, WorkerFailuresGiveItsErrorItsStderrTailOrTheExitCode) {
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("errline"), QStringLiteral("render crashed")},
        {QStringLiteral("stderr"), QStringLiteral("x").repeated(281) + QStringLiteral("tail of the trouble")},
        {QStringLiteral("exit3"), QStringLiteral("the export stopped (exit 3)")},
        {QStringLiteral("nodone"), QStringLiteral("the export stopped (exit 0)")},
        {QStringLiteral("elsewhere"), QStringLiteral("the export worker wrote its file outside its own folder")},
    };
    for (const auto &[project, error] : cases) {
        Started<VideoExportOutcome> exporting(start(project));
        const VideoExportOutcome outcome = exporting.wait();
        EXPECT_FALSE(outcome.file) << project.toStdString();
        EXPECT_EQ(outcome.error.value_or(QString()), error) << project.toStdString();
    }
    // Failed runs leave no run folder behind.
    EXPECT_TRUE(
        QDir(home.filePath(QStringLiteral("runs"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(VideoExportRunnerTest, AnUnsignedWorkerNeverRuns) {
    server.clearRoutes();
    server.route(QStringLiteral("GET"), QStringLiteral("/studio/tools/export-worker.mjs")).respond(200, kWorker);
    Started<VideoExportOutcome> exporting(start(QStringLiteral("plain_ok")));
    const VideoExportOutcome outcome = exporting.wait();
    EXPECT_FALSE(outcome.file);
    EXPECT_EQ(outcome.error.value_or(QString()),
              QStringLiteral("could not fetch the export worker: export worker download was not signed by Quillmere"));
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("export-worker.mjs"))));
}

TEST_F(VideoExportRunnerTest, TheLastSignedCopyStaysInChargeOfUnsignedAndMissingDownloads) {
    Started<VideoExportOutcome> first(start(QStringLiteral("plain_ok")));
    ASSERT_TRUE(first.wait().file);
    const QByteArray signedCopy = readAll(home.filePath(QStringLiteral("export-worker.mjs")));

    // Unsigned with the marker, then no marker, then an error status, then no site.
    const QList<Response> answers = {
        Response::text(200, "// QUILLMERE BACKGROUND EXPORT\nprocess.exit(7)\n"),
        Response::text(200, "console.log('hello')\n"),
        Response::text(503, "down"),
    };
    for (const Response &answer : answers) {
        server.clearRoutes();
        server.route(QStringLiteral("GET"), QStringLiteral("/studio/tools/export-worker.mjs")).reply(answer);
        Started<VideoExportOutcome> again(start(QStringLiteral("plain_ok")));
        const VideoExportOutcome outcome = again.wait();
        EXPECT_TRUE(outcome.file) << answer.status << " " << outcome.error.value_or(QString()).toStdString();
        EXPECT_EQ(readAll(home.filePath(QStringLiteral("export-worker.mjs"))), signedCopy);
    }
    // A conditional request names the kept tag; 304 runs the kept copy.
    server.clearRoutes();
    server.route(QStringLiteral("GET"), QStringLiteral("/studio/tools/export-worker.mjs")).respond(304);
    Started<VideoExportOutcome> cached(start(QStringLiteral("plain_ok")));
    EXPECT_TRUE(cached.wait().file);
    const QList<RecordedRequest> asked = server.requestsTo(QStringLiteral("/studio/tools/export-worker.mjs"));
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.last().header("if-none-match"), QByteArray("\"v1\""));

    hooks.website = [] { return QStringLiteral("http://127.0.0.1:9"); };
    runner().setHooksForTests(hooks);
    Started<VideoExportOutcome> offline(start(QStringLiteral("plain_ok")));
    EXPECT_TRUE(offline.wait().file);

    // A kept copy changed on disk is no longer trusted.
    writeRoutineFile(home.filePath(QStringLiteral("export-worker.mjs")), signedCopy + "process.exit(9)\n");
    Started<VideoExportOutcome> tampered(start(QStringLiteral("plain_ok")));
    const VideoExportOutcome refused = tampered.wait();
    EXPECT_FALSE(refused.file);
    EXPECT_TRUE(refused.error.value_or(QString()).startsWith(QStringLiteral("could not fetch the export worker: ")));
}

TEST_F(VideoExportRunnerTest, WithoutACopyTheSitesAnswerIsTheReason) {
    server.clearRoutes();
    server.route(QStringLiteral("GET"), QStringLiteral("/studio/tools/export-worker.mjs"))
        .respond(404, "/studio/tools/export-worker.mjs is not served by Quillmere on this computer");
    Started<VideoExportOutcome> exporting(start(QStringLiteral("plain_ok")));
    EXPECT_EQ(exporting.wait().error.value_or(QString()),
              QStringLiteral("could not fetch the export worker: export worker unavailable (HTTP 404)"));
    server.clearRoutes();
    server.route(QStringLiteral("GET"), QStringLiteral("/studio/tools/export-worker.mjs")).respond(200, "hello\n");
    Started<VideoExportOutcome> notScript(start(QStringLiteral("plain_ok")));
    EXPECT_EQ(notScript.wait().error.value_or(QString()),
              QStringLiteral("could not fetch the export worker: export worker download was not the script"));
}

TEST_F(VideoExportRunnerTest, MissingNodeTokenOrAccountFailAtOnce) {
    hooks.signedIn = [] { return false; };
    runner().setHooksForTests(hooks);
    EXPECT_EQ(Started<VideoExportOutcome>(start(QStringLiteral("plain_ok"))).wait().error.value_or(QString()),
              QStringLiteral("not signed in — sign in to the Quillmere app to export"));
    hooks.signedIn = [] { return true; };
    hooks.node = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    runner().setHooksForTests(hooks);
    EXPECT_TRUE(Started<VideoExportOutcome>(start(QStringLiteral("plain_ok")))
                    .wait()
                    .error.value_or(QString())
                    .startsWith(QStringLiteral("Exporting needs the Node.js that comes with Quillmere")));
    hooks = runner().hooks();
    hooks.node = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("/usr/bin/node"); };
    hooks.freshToken = []() -> QCoro::Task<QString> { co_return QString(); };
    runner().setHooksForTests(hooks);
    EXPECT_EQ(Started<VideoExportOutcome>(start(QStringLiteral("plain_ok"))).wait().error.value_or(QString()),
              QStringLiteral("could not get a sign-in token"));
    EXPECT_EQ(runner().activeJobs(), 0);
}

TEST_F(VideoExportRunnerTest, OneSlotQueuesFirstComeAndStopsByJobId) {
    auto firstReports = std::make_shared<QList<QVariantMap>>();
    auto secondReports = std::make_shared<QList<QVariantMap>>();
    auto thirdReports = std::make_shared<QList<QVariantMap>>();
    Started<VideoExportOutcome> first(start(QStringLiteral("hold_a"), QStringLiteral("export_000000a1"), firstReports));
    ASSERT_TRUE(waitUntil([&] { return sawSummary(*firstReports, QStringLiteral("Opening the editor")); }, 15000));
    Started<VideoExportOutcome> second(
        start(QStringLiteral("plain_ok"), QStringLiteral("export_000000b2"), secondReports));
    Started<VideoExportOutcome> third(start(QStringLiteral("plain_ok"), {}, thirdReports));
    EXPECT_EQ(runner().runningJobs(), 1);
    EXPECT_EQ(runner().waitingJobs(), 2);
    ASSERT_FALSE(secondReports->isEmpty());
    EXPECT_EQ(secondReports->first().value(QStringLiteral("detail")),
              QStringLiteral("Another export is running on this computer; this one is next"));
    EXPECT_EQ(thirdReports->first().value(QStringLiteral("detail")),
              QStringLiteral("2 exports are ahead of this one on this computer"));

    // Stopped while waiting: out of the queue, the running count untouched.
    EXPECT_TRUE(runner().cancel(QStringLiteral("export_000000b2")));
    EXPECT_EQ(second.wait().error.value_or(QString()), VideoExportRunner::stoppedText());
    EXPECT_EQ(runner().runningJobs(), 1);
    EXPECT_EQ(runner().waitingJobs(), 1);

    // Stopped while its worker runs: the tree is killed, the run and partial downloads go.
    EXPECT_TRUE(runner().cancel(QStringLiteral("export_000000a1")));
    const VideoExportOutcome stopped = first.wait();
    EXPECT_EQ(stopped.error.value_or(QString()), VideoExportRunner::stoppedText());
    EXPECT_FALSE(stopped.file);
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("cache/media.part"))));
    // The third gets the slot and finishes.
    EXPECT_TRUE(third.wait().file);
    EXPECT_EQ(runner().activeJobs(), 0);
    EXPECT_FALSE(runner().cancel(QStringLiteral("export_000000a1"))); // ended: nothing to stop
}

TEST_F(VideoExportRunnerTest, ThreeSlotsOnManyProcessors) {
    processors = 24;
    std::vector<std::unique_ptr<Started<VideoExportOutcome>>> holds;
    std::vector<std::shared_ptr<QList<QVariantMap>>> reports;
    for (int i = 0; i < 4; ++i) {
        reports.push_back(std::make_shared<QList<QVariantMap>>());
        holds.push_back(std::make_unique<Started<VideoExportOutcome>>(start(
            QStringLiteral("hold_") + QString::number(i), QStringLiteral("export_0000000%1").arg(i), reports.back())));
    }
    EXPECT_EQ(runner().runningJobs(), 3);
    EXPECT_EQ(runner().waitingJobs(), 1);
    for (int i = 0; i < 4; ++i)
        runner().cancel(QStringLiteral("export_0000000%1").arg(i));
    for (auto &hold : holds)
        EXPECT_EQ(hold->wait().error.value_or(QString()), VideoExportRunner::stoppedText());
}

TEST_F(VideoExportRunnerTest, EarlyStopsEndTheExportThatArrivesLater) {
    EXPECT_FALSE(runner().cancel(QStringLiteral("export_0123abcd")));
    EXPECT_FALSE(runner().cancel(QStringLiteral("not-a-job"))); // not recorded
    clock.advance(299'000);
    EXPECT_FALSE(runner().cancel(QStringLiteral("export_0123abce")));
    Started<VideoExportOutcome> early(start(QStringLiteral("plain_ok"), QStringLiteral("export_0123abcd")));
    EXPECT_TRUE(early.done());
    EXPECT_EQ(early.wait().error.value_or(QString()), VideoExportRunner::stoppedText());
    // An early stop more than 300 s after an older one drops the older record.
    clock.advance(301'000);
    EXPECT_FALSE(runner().cancel(QStringLiteral("export_0123abcf")));
    Started<VideoExportOutcome> late(start(QStringLiteral("plain_ok"), QStringLiteral("export_0123abce")));
    EXPECT_TRUE(late.wait().file);
    EXPECT_TRUE(server.requestsTo(QStringLiteral("/studio/tools/export-worker.mjs")).size() == 1);
}

TEST_F(VideoExportRunnerTest, TheTimeLimitKillsTheWorker) {
    auto reports = std::make_shared<QList<QVariantMap>>();
    Started<VideoExportOutcome> exporting(start(QStringLiteral("hold_long"), {}, reports));
    ASSERT_TRUE(waitUntil([&] { return sawSummary(*reports, QStringLiteral("Opening the editor")); }, 15000));
    clock.advance(VideoExportRunner::kTimeLimitMs - 1000);
    EXPECT_FALSE(exporting.done());
    clock.advance(1000);
    EXPECT_EQ(exporting.wait().error.value_or(QString()),
              QStringLiteral("the export did not finish within 180 minutes"));
}

class ExportToolTest : public VideoExportRunnerTest {};

TEST_F(ExportToolTest, ChecksTheProjectIdAndTheAccountFirst) {
    const QList<QVariant> bad = {QStringLiteral("abc"), QStringLiteral("has space"), QStringLiteral("dot.ted"),
                                 QVariant()};
    for (const QVariant &id : bad) {
        const DeviceToolResult result = run(VideoExportRunner::exportTool({{QStringLiteral("projectId"), id}}, {}));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, QStringLiteral("export_project needs { projectId }"));
    }
    signOutIfSignedIn();
    const DeviceToolResult signedOut = run(VideoExportRunner::exportTool({{QStringLiteral("project_id"), 12345}}, {}));
    EXPECT_EQ(signedOut.error, QStringLiteral("not signed in — cannot file the export into your Quillmere folder"));
}

TEST_F(ExportToolTest, FilesTheExportUnderItsFileNameWithoutUploading) {
    signIn(QStringLiteral("exporter@example.com"));
    auto reports = std::make_shared<QList<QVariantMap>>();
    Started<DeviceToolResult> tool(VideoExportRunner::exportTool(
        {{QStringLiteral("projectId"), QStringLiteral("plain_ok")}, {QStringLiteral("upload"), false}},
        [reports](const QVariantMap &r) { reports->append(r); }));
    const DeviceToolResult result = tool.wait();
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.result.value(QStringLiteral("title")), QStringLiteral("launch-cut"));
    EXPECT_EQ(result.result.value(QStringLiteral("tool")), QStringLiteral("export_project"));
    EXPECT_EQ(result.result.value(QStringLiteral("projectId")), QStringLiteral("plain_ok"));
    EXPECT_FALSE(result.result.contains(QStringLiteral("url")));
    EXPECT_FALSE(result.result.contains(QStringLiteral("uploadError")));
    const QString file = result.result.value(QStringLiteral("file")).toString();
    EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_TRUE(result.result.value(QStringLiteral("path")).toString().endsWith(QStringLiteral("-launch-cut.mp4")));
    EXPECT_TRUE(sawSummary(*reports, QStringLiteral("Filing the video")));
    EXPECT_FALSE(sawSummary(*reports, QStringLiteral("Uploading to your Library")));
    // The run folder went with the filing.
    EXPECT_TRUE(
        QDir(home.filePath(QStringLiteral("runs"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(ExportToolTest, UploadsTheFiledExportAndRecordsItInTheCloudLibrary) {
    const QString uid = signIn(QStringLiteral("uploader@example.com"));
    Started<DeviceToolResult> tool(VideoExportRunner::exportTool(
        {{QStringLiteral("projectId"), QStringLiteral("plain_ok")}, {QStringLiteral("name"), QStringLiteral("Launch")}},
        {}));
    const DeviceToolResult result = tool.wait();
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_FALSE(result.result.contains(QStringLiteral("uploadError")))
        << result.result.value(QStringLiteral("uploadError")).toString().toStdString();
    EXPECT_FALSE(result.result.value(QStringLiteral("url")).toString().isEmpty());
    EXPECT_EQ(result.result.value(QStringLiteral("title")), QStringLiteral("Launch"));
    QFile filed(result.result.value(QStringLiteral("file")).toString());
    ASSERT_TRUE(filed.open(QIODevice::ReadOnly));
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(filed.readAll(), QCryptographicHash::Sha256).toHex());
    const QVariantMap document =
        run(platform::Platform::instance().documents().get(platform::DocumentReference(
                QStringLiteral("users/") + uid + QStringLiteral("/generated_media/") + digest)))
            .data;
    EXPECT_EQ(document.value(QStringLiteral("workflow_type")), QStringLiteral("export"));
    EXPECT_EQ(document.value(QStringLiteral("source_project_id")), QStringLiteral("plain_ok"));
    EXPECT_EQ(document.value(QStringLiteral("type")), QStringLiteral("video"));
    EXPECT_EQ(document.value(QStringLiteral("title")), QStringLiteral("Launch"));
    EXPECT_EQ(document.value(QStringLiteral("sha256")), digest);
}

} // namespace
