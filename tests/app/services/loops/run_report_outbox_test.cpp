// The run-report outbox on disk: owner-only files replaced whole, a damaged file moved
// aside, the quit's 2 s bound, reports moved over from the shared older file, and a
// report that survives the crash of the process that kept it, and one being written when
// a signal tells the program to quit.

#include "foundation/values.h"
#include "platform/desktop/quit_signals.h"
#include "platform/documents/document_store.h"
#include "run_protocol_fixture.h"
#include "services/desktop/desktop_tray_service.h"
#include "support/child_role.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSemaphore>
#include <QWindow>

#include <memory>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qm;
using qm::test::RunProtocolTest;

namespace {

const QString kOutboxCard = QStringLiteral("lp_00000000000000000000000000000001");

QByteArray readBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

mode_t modeOf(const QString &path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 0777;
}

QCoro::Task<void> outboxMarkDone(QCoro::Task<void> task, bool *done) {
    co_await std::move(task);
    *done = true;
}

class RunReportOutboxTest : public RunProtocolTest {};

TEST_F(RunReportOutboxTest, TheFileIsOwnerOnlyAndReplacedWhole) {
    const QString path = RunReportOutbox::pathFor(uid);
    EXPECT_TRUE(path.startsWith(platform::productLocalDir() + QLatin1Char('/')));
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("quillmere_run_reports_") + uid + QStringLiteral(".json"));
    EXPECT_EQ(RunReportOutbox::fileName(QStringLiteral("a/b c")),
              QStringLiteral("quillmere_run_reports_a%2Fb%20c.json"));

    const mode_t saved = ::umask(0);
    RunReportOutbox::writeFile(path, {QVariantMap{{QStringLiteral("loop_id"), QStringLiteral("old")}}});
    ::umask(saved);
    EXPECT_EQ(modeOf(path), mode_t(0600));
    const QByteArray old = readBytes(path);

    // A reader holding the old file keeps seeing it whole: the new content arrives by
    // a rename, never by rewriting the old file in place.
    const QString seen = path + QStringLiteral(".seen");
    QFile::remove(seen);
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(seen).constData()), 0);
    // A stale temporary file, even a link to another file, is replaced, never written through.
    const QString victim = path + QStringLiteral(".victim");
    writeBytes(victim, "keep me");
    ASSERT_EQ(
        ::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(path + QStringLiteral(".tmp")).constData()),
        0);

    RunReportOutbox::writeFile(path, {QVariantMap{{QStringLiteral("loop_id"), QStringLiteral("new")}}});

    EXPECT_EQ(readBytes(seen), old);
    EXPECT_EQ(readBytes(path), QByteArray(R"([{"loop_id":"new"}])"));
    EXPECT_EQ(modeOf(path), mode_t(0600));
    EXPECT_EQ(readBytes(victim), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
    EXPECT_FALSE(QFileInfo(path + QStringLiteral(".tmp")).isSymLink());
    QFile::remove(seen);
    QFile::remove(victim);
}

TEST_F(RunReportOutboxTest, ElementsThatAreNotObjectsAreIgnored) {
    writeBytes(RunReportOutbox::pathFor(uid), R"([1, "x", {"loop_id": "lp_a", "report_id": "1_1"}, null])");
    const QVariantList entries = run(RunReportOutbox::entries(uid));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(mapOf(entries[0]).value(QStringLiteral("loop_id")), QStringLiteral("lp_a"));
    EXPECT_TRUE(run(RunReportOutbox::entries(QStringLiteral("nobody_here"))).isEmpty());
}

TEST_F(RunReportOutboxTest, ADamagedFileIsMovedAsideAndReportsGoOn) {
    struct Case {
        const char *name;
        QByteArray bytes;
        bool unreadable;
    };
    const QList<Case> cases{
        {"not JSON", "[{\"loop_id\": \"lp_a\",", false},
        {"not a list", R"({"loop_id": "lp_a"})", false},
        {"cannot be read", R"([{"loop_id": "lp_a"}])", true},
    };
    const QString path = RunReportOutbox::pathFor(uid);
    const QString aside = path + QStringLiteral(".corrupt");
    const QString reportPath = runPath(kOutboxCard, QStringLiteral("report"));
    server.route(QStringLiteral("POST"), reportPath).respond(429);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        removeFiles(uid);
        QDir(aside).removeRecursively();
        server.clearRequests();
        if (c.unreadable) {
            // A folder where the file should be cannot be read as one, even by the superuser.
            ASSERT_TRUE(QDir().mkpath(path));
            writeBytes(path + QStringLiteral("/inside"), c.bytes);
        } else {
            writeBytes(path, c.bytes);
        }

        EXPECT_FALSE(run(client.report(kOutboxCard, reportBody(QStringLiteral("cl_1")))).has_value());

        EXPECT_EQ(server.requestsTo(reportPath).size(), 1);
        EXPECT_EQ(cardsOnDisk(uid), QStringList{kOutboxCard});
        ASSERT_TRUE(QFileInfo::exists(aside));
        EXPECT_EQ(readBytes(c.unreadable ? aside + QStringLiteral("/inside") : aside), c.bytes);

        // A flush after the damage delivers what the new file holds.
        server.route(QStringLiteral("POST"), reportPath).json(200, QVariantMap{});
        run(client.flushOutbox());
        EXPECT_EQ(outboxOnDisk(uid), QVariantList());
        server.route(QStringLiteral("POST"), reportPath).respond(429);
    }
    QDir(aside).removeRecursively();
}

TEST_F(RunReportOutboxTest, TheQuitWaitsAtMostTwoSecondsForQueuedWrites) {
    // Nothing queued: at once.
    bool settled = false;
    auto idle = outboxMarkDone(RunReportOutbox::settle(), &settled);
    EXPECT_TRUE(settled);

    // A write queued behind a step that does not end.
    auto gate = std::make_shared<QSemaphore>(0);
    auto stuck = RunReportOutbox::withOutbox([gate] { gate->acquire(); });
    auto queued = RunReportOutbox::enqueue(uid, kOutboxCard, reportBody(QStringLiteral("cl_1")));
    settled = false;
    auto waiting = outboxMarkDone(RunReportOutbox::settle(), &settled);
    clock.advance(1999);
    EXPECT_FALSE(settled);
    clock.advance(1);
    EXPECT_TRUE(settled);
    EXPECT_FALSE(outboxOnDisk(uid).has_value());

    gate->release();
    run(std::move(stuck));
    EXPECT_EQ(run(std::move(queued)).isEmpty(), false);
    EXPECT_EQ(cardsOnDisk(uid), QStringList{kOutboxCard});

    // A write that ends in time ends the wait with it.
    const qint64 before = clock.elapsedMs();
    auto another = RunReportOutbox::enqueue(uid, QStringLiteral("lp_b"), reportBody(QStringLiteral("cl_2")));
    run(RunProtocolClient::settleOutbox());
    EXPECT_EQ(clock.elapsedMs(), before);
    EXPECT_EQ(cardsOnDisk(uid), (QStringList{kOutboxCard, QStringLiteral("lp_b")}));
    run(std::move(another));
}

TEST_F(RunReportOutboxTest, AFailedStepDoesNotBreakTheChain) {
    auto failing = RunReportOutbox::withOutbox([] { throw std::runtime_error("disk on fire"); });
    auto next = RunReportOutbox::enqueue(uid, kOutboxCard, reportBody(QStringLiteral("cl_1")));
    EXPECT_THROW(run(std::move(failing)), std::runtime_error);
    run(std::move(next));
    EXPECT_EQ(cardsOnDisk(uid), QStringList{kOutboxCard});
}

TEST_F(RunReportOutboxTest, MatchingReportsMoveOverFromTheSharedOlderFileOnce) {
    const QString cardPath = QStringLiteral("users/") + uid + QStringLiteral("/loops/") + kOutboxCard;
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc(cardPath),
        QVariantMap{{QStringLiteral("run"), QVariantMap{{QStringLiteral("claim_id"), QStringLiteral("cl_mine")}}}}));
    const QVariantMap mine{{QStringLiteral("loop_id"), kOutboxCard},
                           {QStringLiteral("body"), reportBody(QStringLiteral("cl_mine"))}};
    const QVariantMap theirs{{QStringLiteral("loop_id"), kOutboxCard},
                             {QStringLiteral("body"), reportBody(QStringLiteral("cl_other"))}};
    const QVariantMap slashed{{QStringLiteral("loop_id"), QStringLiteral("lp_x/../y")},
                              {QStringLiteral("body"), reportBody(QStringLiteral("cl_mine"))}};
    RunReportOutbox::writeFile(RunReportOutbox::legacyPath(), {mine, theirs, slashed});
    server.route(QStringLiteral("POST"), runPath(kOutboxCard, QStringLiteral("report"))).respond(503);

    run(client.flushOutbox());

    const QVariantList kept = outboxOnDisk(uid).value_or(QVariantList());
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(mapOf(kept[0]).value(QStringLiteral("body")), reportBody(QStringLiteral("cl_mine")));
    EXPECT_EQ(mapOf(kept[0]).value(QStringLiteral("account_id")), uid);
    EXPECT_EQ(listOf(json::decode(readBytes(RunReportOutbox::legacyPath())).value_or(QVariant())),
              (QVariantList{theirs, slashed}));
    // Put back by hand: the next look (an hour later) does not add it twice.
    RunReportOutbox::writeFile(RunReportOutbox::legacyPath(), {mine, theirs, slashed});
    clock.advance(RunProtocolClient::kLegacyLookEveryMs);
    run(client.flushOutbox());
    EXPECT_EQ(outboxOnDisk(uid).value_or(QVariantList()).size(), 1);
    EXPECT_EQ(listOf(json::decode(readBytes(RunReportOutbox::legacyPath())).value_or(QVariant())),
              (QVariantList{theirs, slashed}));
}

// ---- a crash ------------------------------------------------------------------------

const char *const kChildAccountVar = "QM_TEST_RUN_REPORT_CHILD_ACCOUNT";

// The child of the test below: keeps a report, says so, and waits to be killed.
QM_TEST_CHILD_ROLE(KeepsAReportAndWaitsToBeKilled) {
    const QString account = qEnvironmentVariable(kChildAccountVar);
    if (account.isEmpty())
        return 2;
    test::await(
        RunReportOutbox::enqueue(account, kOutboxCard, RunProtocolTest::reportBody(QStringLiteral("cl_crash"))));
    std::fputs("report kept\n", stdout);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

TEST_F(RunReportOutboxTest, AReportSurvivesTheCrashOfTheProcessThatKeptIt) {
    QProcessEnvironment environment = test::childRoleEnvironment(QStringLiteral("KeepsAReportAndWaitsToBeKilled"));
    environment.insert(QString::fromLatin1(kChildAccountVar), uid);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray said;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            said += child.readAllStandardOutput();
            return said.contains("report kept") || child.state() == QProcess::NotRunning;
        },
        30000))
        << said.constData();
    ASSERT_TRUE(said.contains("report kept")) << said.constData();
    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
    ASSERT_TRUE(test::waitUntil([&] { return child.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const QString reportPath = runPath(kOutboxCard, QStringLiteral("report"));
    server.route(QStringLiteral("POST"), reportPath).json(200, QVariantMap{{QStringLiteral("transitioned"), true}});
    run(client.flushOutbox());

    const auto requests = server.requestsTo(reportPath);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].jsonMap(), RunProtocolTest::reportBody(QStringLiteral("cl_crash")));
    EXPECT_EQ(outboxOnDisk(uid), QVariantList());
}

// ---- a quit signal ------------------------------------------------------------------

// The program's window as the tray's quit sees it: its outbox is the run reports'.
class OutboxWindowHost final : public WindowTrayHost {
public:
    using WindowTrayHost::WindowTrayHost;
    QCoro::Task<void> settleOutbox() override { return RunReportOutbox::settle(); }
};

// The child of the test below: a window, a tray whose quit the quit signals run (as the
// program's), and a report still being written when it says "reporting".
QM_TEST_CHILD_ROLE(QuitsOnASignalWhileAReportIsWritten) {
    const QString account = qEnvironmentVariable(kChildAccountVar);
    if (account.isEmpty())
        return 2;
    QWindow window;
    window.resize(64, 64);
    window.show();
    // The program's loop lasts as long as its window.
    QObject::connect(&window, &QWindow::visibleChanged, &window, [](bool visible) {
        if (!visible)
            QCoreApplication::exit(0);
    });
    DesktopTrayService tray;
    tray.setHost(std::make_shared<OutboxWindowHost>(&window));
    auto &quitSignals = platform::QuitSignals::instance();
    if (!quitSignals.install())
        return 3;
    quitSignals.setQuitHandler([&tray] { spawn(tray.quit()); });
    quitSignals.watch();
    // An outbox step ahead of the report keeps it from the disk for a while.
    spawn(RunReportOutbox::withOutbox([] { ::usleep(400 * 1000); }));
    spawn(RunReportOutbox::enqueue(account, kOutboxCard, RunProtocolTest::reportBody(QStringLiteral("cl_quit"))));
    std::fputs("reporting\n", stdout);
    std::fflush(stdout);
    return QCoreApplication::exec();
}

TEST_F(RunReportOutboxTest, AReportBeingWrittenWhenASignalQuitsTheProgramIsInItsOutboxAndTheProgramEndsWithZero) {
    QProcessEnvironment environment = test::childRoleEnvironment(QStringLiteral("QuitsOnASignalWhileAReportIsWritten"));
    environment.insert(QString::fromLatin1(kChildAccountVar), uid);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray said;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            said += child.readAllStandardOutput();
            return said.contains("reporting") || child.state() == QProcess::NotRunning;
        },
        30000))
        << said.constData();
    ASSERT_TRUE(said.contains("reporting")) << said.constData();
    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGTERM), 0);
    ASSERT_TRUE(test::waitUntil([&] { return child.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);

    const std::optional<QVariantList> kept = outboxOnDisk(uid);
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(kept->size(), 1);
    EXPECT_EQ(kept->first().toMap().value(QStringLiteral("body")).toMap(),
              RunProtocolTest::reportBody(QStringLiteral("cl_quit")));
}

} // namespace
