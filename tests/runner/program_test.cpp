// The program itself, run as child processes: a copy of quillmere in a temporary
// folder next to a stand-in application library that writes what happens to the
// window into a log file (see fake_app.cpp).
#include "foundation/version.h"
#include "support/await.h"
#include "support/private_x_server.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <csignal>

namespace {

constexpr int kStartTimeoutMs = 15000;

class Sandbox {
public:
    // appLibrary: the library to place next to the program as libapp.so (none when empty).
    explicit Sandbox(const QString &appLibrary) {
        EXPECT_TRUE(m_root.isValid());
        const QString root = m_root.path();
        m_programDir = root + QStringLiteral("/bin");
        m_runtime = root + QStringLiteral("/run");
        QDir().mkpath(m_programDir);
        QDir().mkpath(m_runtime);
        QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(root + QStringLiteral("/home"));
        EXPECT_TRUE(QFile::copy(QStringLiteral(QM_TEST_PROGRAM), program()));
        if (!appLibrary.isEmpty()) {
            EXPECT_TRUE(QFile::copy(appLibrary, m_programDir + QStringLiteral("/libapp.so")));
        }
    }

    QString program() const { return m_programDir + QStringLiteral("/quillmere"); }
    // The person's cache folder (XDG_CACHE_HOME) of every start.
    QString cacheDir() const { return m_root.path() + QStringLiteral("/cache"); }
    QString programDir() const { return m_programDir; }
    QString runtimeDir() const { return m_runtime; }
    QString logPath() const { return m_root.path() + QStringLiteral("/window.log"); }
    // A variable the next start is given on top of the sandbox's own.
    void setVariable(const QString &name, const QString &value) { m_variables.insert(name, value); }

    std::unique_ptr<QProcess> start(const QString &mode, const QStringList &arguments = {},
                                    const QString &session = QStringLiteral("t1")) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString root = m_root.path();
        env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_SESSION_ID"), session);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QFileInfo(QStringLiteral(QM_TEST_PROGRAM)).absolutePath());
        env.insert(QStringLiteral("QM_FAKE_APP_LOG"), logPath());
        env.insert(QStringLiteral("QM_FAKE_APP_MODE"), mode);
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
            env.insert(it.key(), it.value());
        process->setProcessEnvironment(env);
        process->setProgram(program());
        process->setArguments(arguments);
        process->start();
        EXPECT_TRUE(process->waitForStarted());
        // Kept for reading the log after the process has ended.
        process->setProperty("pid", process->processId());
        return process;
    }

    // The log's lines, each "<pid> <event>".
    QStringList log() const {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList eventsOf(const QProcess &process) const {
        const QString prefix = process.property("pid").toString() + QLatin1Char(' ');
        QStringList events;
        for (const QString &line : log())
            if (line.startsWith(prefix))
                events << line.mid(prefix.size());
        return events;
    }
    bool waitForEvent(const QProcess &process, const QString &event, int timeoutMs = kStartTimeoutMs) const {
        return qm::test::waitUntil([&] { return eventsOf(process).contains(event); }, timeoutMs);
    }

private:
    QTemporaryDir m_root;
    QString m_programDir;
    QString m_runtime;
    QHash<QString, QString> m_variables;
};

// Runs until the process ends; returns its exit code, or -1 when it had to be killed.
int finish(QProcess &process, int timeoutMs = kStartTimeoutMs) {
    if (!qm::test::waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

void stop(QProcess &process) {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

QString fakeApp() { return QStringLiteral(QM_TEST_FAKE_APP); }

TEST(ProgramTest, WithoutTheApplicationLibraryItEndsWithOne) {
    Sandbox box{QString()};
    auto process = box.start(QString());
    EXPECT_EQ(finish(*process), 1);
    EXPECT_TRUE(box.log().isEmpty());
}

TEST(ProgramTest, WithoutTheEntryPointItEndsWithOne) {
    Sandbox box{QStringLiteral(QM_TEST_FAKE_APP_WITHOUT_ENTRY)};
    auto process = box.start(QString());
    EXPECT_EQ(finish(*process), 1);
}

TEST(ProgramTest, WhenTheEntryRefusesToStartItEndsWithOneWithoutShowingTheWindow) {
    Sandbox box{fakeApp()};
    auto process = box.start(QStringLiteral("fail"));
    EXPECT_EQ(finish(*process), 1);
    const QStringList events = box.eventsOf(*process);
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].startsWith(QStringLiteral("start "))) << events[0].toStdString();
    EXPECT_TRUE(events[0].endsWith(QStringLiteral("visible=0")));
}

TEST(ProgramTest, HandsTheApplicationItsArgumentsAndDataFolderAndShowsTheWindowAfterItsFirstFrame) {
    Sandbox box{fakeApp()};
    // "-reverse" is an option Qt takes out of the arguments; the application still gets it.
    auto process = box.start(QStringLiteral("close"),
                             {QStringLiteral("--open"), QStringLiteral("x y"), QStringLiteral("-reverse")});
    EXPECT_EQ(finish(*process), 0) << process->readAllStandardError().toStdString();
    const QStringList events = box.eventsOf(*process);
    ASSERT_GE(events.size(), 2) << events.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(events[0],
              QStringLiteral("start args=[--open|x y|-reverse] data=%1/data visible=0").arg(box.programDir()));
    EXPECT_EQ(events[1], QStringLiteral("visible 1"));
}

TEST(ProgramTest, TheKernelsCopyOfItsStartUpEnvironmentShowsNoneOfItsSecrets) {
    Sandbox box{fakeApp()};
    box.setVariable(QStringLiteral("QUILLMERE_MODEL_API_KEY"), QStringLiteral("sk-start-up-secret-1"));
    box.setVariable(QStringLiteral("QUILLMERE_CODING_TOKEN"), QStringLiteral("coding-start-up-secret-2"));
    box.setVariable(QStringLiteral("QUILLMERE_MODEL"), QStringLiteral("qwen-kept"));
    auto process = box.start(QString());
    ASSERT_TRUE(box.waitForEvent(*process, QStringLiteral("visible 1"))) << box.log().join('\n').toStdString();

    // What another process of this user (a child of the program, say) reads.
    QFile environ(QStringLiteral("/proc/%1/environ").arg(process->processId()));
    ASSERT_TRUE(environ.open(QIODevice::ReadOnly));
    const QByteArray seen = environ.readAll();
    stop(*process);
    EXPECT_FALSE(seen.contains("sk-start-up-secret-1"));
    EXPECT_FALSE(seen.contains("coding-start-up-secret-2"));
    EXPECT_FALSE(seen.contains("QUILLMERE_MODEL_API_KEY"));
    EXPECT_FALSE(seen.contains("QUILLMERE_CODING_TOKEN"));
    // The other variables are left as they were.
    EXPECT_TRUE(seen.contains(QByteArray("QUILLMERE_MODEL=qwen-kept\0", 26)));
    EXPECT_TRUE(seen.contains("QT_QPA_PLATFORM=offscreen"));
}

TEST(ProgramTest, EndsWithZeroWhenTheApplicationDeletesTheWindow) {
    Sandbox box{fakeApp()};
    auto process = box.start(QStringLiteral("destroy"));
    EXPECT_EQ(finish(*process), 0) << process->readAllStandardError().toStdString();
    EXPECT_TRUE(box.eventsOf(*process).contains(QStringLiteral("visible 1")));
}

TEST(ProgramTest, ASecondStartRaisesTheRunningWindowAndEndsWithZero) {
    Sandbox box{fakeApp()};
    auto first = box.start(QStringLiteral("minimize"));
    ASSERT_TRUE(box.waitForEvent(*first, QStringLiteral("state %1").arg(int(Qt::WindowMinimized))))
        << box.log().join(QLatin1Char('\n')).toStdString();

    // How many tries the hand-over takes, and how long they wait, is the guard's (its
    // tests count them on the virtual clock); here the program ends with 0.
    auto second = box.start(QStringLiteral("minimize"), {QStringLiteral("quillmere://ignored")});
    EXPECT_EQ(finish(*second), 0);

    EXPECT_TRUE(box.waitForEvent(*first, QStringLiteral("state %1").arg(int(Qt::WindowNoState))))
        << "the first window is restored: " << box.log().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(box.eventsOf(*second).isEmpty()) << "the second start loads no application and shows no window";
    EXPECT_EQ(box.log().filter(QStringLiteral(" start ")).size(), 1) << "and it starts no second application";
    EXPECT_EQ(first->state(), QProcess::Running);
    stop(*first);
}

// "xdg-open quillmere://…" while the program runs starts a second copy with the link:
// the running copy opens it as an app link, as a first start would.
TEST(ProgramTest, TheLinksOfASecondStartAreOpenedByTheRunningCopy) {
    Sandbox box{fakeApp()};
    auto first = box.start(QStringLiteral("links"));
    ASSERT_TRUE(box.waitForEvent(*first, QStringLiteral("visible 1")))
        << box.log().join(QLatin1Char('\n')).toStdString();

    auto second = box.start(QString(), {QStringLiteral("--reverse"), QStringLiteral("quillmere://chat?x=1&y=a%20b")});
    EXPECT_EQ(finish(*second), 0);
    EXPECT_TRUE(box.waitForEvent(*first, QStringLiteral("link openLink quillmere://chat?x=1&y=a%20b")))
        << box.log().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(box.eventsOf(*first).filter(QStringLiteral("link ")).size(), 1) << "options stay behind";
    EXPECT_TRUE(box.eventsOf(*second).isEmpty());
    stop(*first);
}

TEST(ProgramTest, ASecondStartWhileTheFirstHasNoWindowGivesUpAfterAboutTwoSecondsWithZero) {
    Sandbox box{fakeApp()};
    auto first = box.start(QStringLiteral("noroot"));
    ASSERT_TRUE(qm::test::waitUntil([&] { return !box.eventsOf(*first).isEmpty(); }, kStartTimeoutMs));

    // The tries and their two seconds are counted by the guard's tests on the virtual
    // clock; here the later start gives up and ends with 0 while the first runs on.
    auto second = box.start(QString());
    EXPECT_EQ(finish(*second), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_FALSE(box.eventsOf(*first).contains(QStringLiteral("visible 1"))) << "nothing was shown";
    EXPECT_TRUE(box.eventsOf(*second).isEmpty());
    stop(*first);
}

TEST(ProgramTest, TheLockOfACrashedCopyDoesNotBlockTheNextStart) {
    Sandbox box{fakeApp()};
    auto crashed = box.start(QString());
    ASSERT_TRUE(box.waitForEvent(*crashed, QStringLiteral("visible 1")));
    crashed->kill(); // SIGKILL: nothing is cleaned up
    crashed->waitForFinished();
    const QStringList leftovers = QDir(box.runtimeDir()).entryList(QDir::Files | QDir::System);
    EXPECT_EQ(leftovers.filter(QStringLiteral(".lock")).size(), 1) << leftovers.join(' ').toStdString();
    EXPECT_EQ(leftovers.filter(QStringLiteral(".raise")).size(), 1) << leftovers.join(' ').toStdString();

    auto next = box.start(QString());
    EXPECT_TRUE(box.waitForEvent(*next, QStringLiteral("visible 1")))
        << box.log().join(QLatin1Char('\n')).toStdString();

    // And it answers later starts.
    auto later = box.start(QString());
    EXPECT_EQ(finish(*later), 0);
    EXPECT_TRUE(box.eventsOf(*later).isEmpty());
    stop(*next);
}

TEST(ProgramTest, AnotherSessionOfTheSameUserRunsItsOwnCopy) {
    Sandbox box{fakeApp()};
    auto first = box.start(QString(), {}, QStringLiteral("11"));
    ASSERT_TRUE(box.waitForEvent(*first, QStringLiteral("visible 1")));
    auto other = box.start(QString(), {}, QStringLiteral("12"));
    EXPECT_TRUE(box.waitForEvent(*other, QStringLiteral("visible 1")));
    EXPECT_EQ(other->state(), QProcess::Running);
    stop(*other);
    stop(*first);
}

TEST(ProgramTest, ExceptionsFromEventAndChannelHandlersAreReportedAndTheLoopGoesOn) {
    Sandbox box{fakeApp()};
    auto process = box.start(QStringLiteral("throw"));
    EXPECT_EQ(finish(*process), 0) << "the window is closed after the throws, so the loop went on";
    const QString err = QString::fromUtf8(process->readAllStandardError());
    QStringList reports;
    for (const QString &line : err.split(QLatin1Char('\n')))
        if (line.startsWith(QStringLiteral("[runner]")))
            reports << line;
    EXPECT_EQ(reports,
              QStringList({
                  QStringLiteral("[runner] caught native exception from plugin callback: event handler failed"),
                  QStringLiteral("[runner] caught unknown native exception from plugin callback"),
                  QStringLiteral("[runner] caught native exception from plugin callback: channel handler failed"),
                  QStringLiteral("[runner] caught unknown native exception from plugin callback"),
              }))
        << err.toStdString();
    const QStringList events = box.eventsOf(*process);
    EXPECT_TRUE(events.contains(QStringLiteral("events survived")));
    EXPECT_TRUE(events.contains(QStringLiteral("channel std reply native_exception channel handler failed")));
    EXPECT_TRUE(events.contains(QStringLiteral("channel other reply native_exception")));
}

// A log-out (SIGTERM), Ctrl+C (SIGINT) or the terminal going (SIGHUP) quits the way the
// tray's Quit does and ends with 0, whether or not the application set what its quit does.
TEST(ProgramTest, EachQuitSignalEndsTheProgramWithZero) {
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        for (const QString &mode : {QString(), QStringLiteral("quit")}) {
            SCOPED_TRACE(testing::Message() << "signal " << signalNumber << " mode '" << mode.toStdString() << "'");
            Sandbox box{fakeApp()};
            auto process = box.start(mode);
            ASSERT_TRUE(box.waitForEvent(*process, QStringLiteral("visible 1"))) << box.log().join('\n').toStdString();
            ::kill(pid_t(process->processId()), signalNumber);
            EXPECT_EQ(finish(*process), 0) << process->readAllStandardError().toStdString();
            EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(box.eventsOf(*process).contains(QStringLiteral("quit asked")), !mode.isEmpty());
            EXPECT_TRUE(box.eventsOf(*process).contains(QStringLiteral("visible 0")) || mode.isEmpty())
                << "the application's quit closed the window";
        }
    }
}

// A second signal while the quit is under way does not wait for it.
TEST(ProgramTest, ASecondSignalDuringTheQuitEndsTheProgramAtOnce) {
    Sandbox box{fakeApp()};
    auto process = box.start(QStringLiteral("holdquit"));
    ASSERT_TRUE(box.waitForEvent(*process, QStringLiteral("visible 1"))) << box.log().join('\n').toStdString();
    ::kill(pid_t(process->processId()), SIGTERM);
    ASSERT_TRUE(box.waitForEvent(*process, QStringLiteral("quit asked"))) << box.log().join('\n').toStdString();
    EXPECT_EQ(process->state(), QProcess::Running) << "the quit is still under way";
    ::kill(pid_t(process->processId()), SIGINT);
    EXPECT_EQ(finish(*process), 128 + SIGINT);
}

// A signal that comes while the program still starts waits for its event loop.
TEST(ProgramTest, ASignalDuringTheStartQuitsOnceTheLoopRuns) {
    Sandbox box{fakeApp()};
    auto process = box.start(QStringLiteral("quit"));
    // Sent as soon as the application has started, before its window is shown.
    ASSERT_TRUE(qm::test::waitUntil([&] { return !box.eventsOf(*process).isEmpty(); }, kStartTimeoutMs));
    ::kill(pid_t(process->processId()), SIGTERM);
    EXPECT_EQ(finish(*process), 0) << process->readAllStandardError().toStdString();
}

// --help and --version are answered before anything starts, and a copy that runs
// already is neither asked to raise its window nor handed the option.
TEST(ProgramTest, HelpAndVersionAreAnsweredAtOnceAlsoWhileACopyRuns) {
    Sandbox box{fakeApp()};
    for (const bool copyRunning : {false, true}) {
        SCOPED_TRACE(copyRunning ? "a copy runs" : "no copy runs");
        std::unique_ptr<QProcess> first;
        if (copyRunning) {
            first = box.start(QStringLiteral("minimize"));
            ASSERT_TRUE(box.waitForEvent(*first, QStringLiteral("state %1").arg(int(Qt::WindowMinimized))))
                << box.log().join('\n').toStdString();
        }
        const QString version = QStringLiteral("quillmere %1\n").arg(QString::fromLatin1(qm::kProgramVersion));
        const struct {
            QStringList arguments;
            QString shown; // the whole output, or words it holds
            bool whole;
        } cases[] = {
            {{QStringLiteral("--version")}, version, true},
            {{QStringLiteral("-v")}, version, true},
            {{QStringLiteral("quillmere://chat"), QStringLiteral("--version")}, version, true},
            {{QStringLiteral("--help")}, QStringLiteral("Usage: quillmere [options] [links...]"), false},
            {{QStringLiteral("-h")}, QStringLiteral("-v, --version"), false},
        };
        for (const auto &each : cases) {
            SCOPED_TRACE(each.arguments.join(' ').toStdString());
            auto process = box.start(QString(), each.arguments);
            EXPECT_EQ(finish(*process), 0);
            const QString out = QString::fromUtf8(process->readAllStandardOutput());
            if (each.whole)
                EXPECT_EQ(out, each.shown);
            else
                EXPECT_TRUE(out.contains(each.shown)) << out.toStdString();
            EXPECT_TRUE(box.eventsOf(*process).isEmpty()) << "no application was started";
        }
        if (first) {
            EXPECT_FALSE(box.eventsOf(*first).contains(QStringLiteral("state %1").arg(int(Qt::WindowNoState))))
                << "the running window stayed down: " << box.log().join('\n').toStdString();
            EXPECT_TRUE(box.eventsOf(*first).filter(QStringLiteral("link ")).isEmpty());
            EXPECT_EQ(first->state(), QProcess::Running);
            stop(*first);
        }
    }
}

} // namespace

namespace {

// The files under folder, each with its size.
QHash<QString, qint64> programCacheFiles(const QString &folder) {
    QHash<QString, qint64> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files.insert(it.filePath(), it.fileInfo().size());
    }
    return files;
}

} // namespace

// The program drawn on Mesa (llvmpipe under an X server of the test's own): the driver
// keeps what it compiled in the program's own cache folder, bounded, and a start over a
// warm cache finds there what it draws (it writes nothing new); cache files damaged in
// between are passed over by the driver's own checks and the window still draws.
TEST(ProgramTest, TheDriversShaderCacheIsTheProgramsOwnBoundedAndKeptBetweenStarts) {
    qm::test::PrivateXServer x(640, 480);
    ASSERT_TRUE(x.ok()) << "no X server of the test's own could be started";
    for (const char *name : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR", "MESA_SHADER_CACHE_MAX_SIZE",
                             "MESA_GLSL_CACHE_MAX_SIZE", "MESA_SHADER_CACHE_DISABLE", "MESA_GLSL_CACHE_DISABLE"})
        qunsetenv(name);
    Sandbox box{fakeApp()};
    box.setVariable(QStringLiteral("DISPLAY"), x.display());
    box.setVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    box.setVariable(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("rhi"));
    box.setVariable(QStringLiteral("QSG_RHI_BACKEND"), QStringLiteral("opengl"));
    const QString folder = box.cacheDir() + QStringLiteral("/Quillmere/mesa_shader_cache");
    // A start on a machine as busy as the suite's: bounded by the test, not the program.
    constexpr int kDrawTimeoutMs = 90000;
    const auto draw = [&](const char *which) {
        SCOPED_TRACE(which);
        auto process = box.start(QStringLiteral("draw"));
        EXPECT_EQ(finish(*process, kDrawTimeoutMs), 0) << process->readAllStandardError().toStdString();
        const QStringList events = box.eventsOf(*process);
        EXPECT_TRUE(events.contains(QStringLiteral("drawn"))) << events.join('\n').toStdString();
        EXPECT_TRUE(events.contains(QStringLiteral("cache dir=%1 max=64M").arg(folder)))
            << events.join('\n').toStdString();
    };

    draw("the first start");
    const QHash<QString, qint64> first = programCacheFiles(folder);
    ASSERT_FALSE(first.isEmpty()) << "the driver wrote nothing into " << folder.toStdString();
    EXPECT_TRUE(programCacheFiles(box.cacheDir() + QStringLiteral("/mesa_shader_cache")).isEmpty());

    // The driver writes its entries from a thread of its own, and may keep a few more on
    // the second start (variants of the programs it read back from the cache): within a
    // few starts the cache settles, and a start over it then writes nothing new.
    QHash<QString, qint64> settled = first;
    bool unchanged = false;
    for (int start = 2; start <= 5 && !unchanged; ++start) {
        draw("a later start");
        const QHash<QString, qint64> now = programCacheFiles(folder);
        for (auto it = first.cbegin(); it != first.cend(); ++it)
            EXPECT_TRUE(now.contains(it.key())) << it.key().toStdString();
        unchanged = now == settled;
        settled = now;
    }
    EXPECT_TRUE(unchanged) << "every start over a warm cache wrote new entries";

    // Every entry damaged: cut short, its bytes turned over.
    int damaged = 0;
    for (auto it = settled.cbegin(); it != settled.cend(); ++it) {
        if (QFileInfo(it.key()).fileName() == QLatin1String("index"))
            continue;
        QFile file(it.key());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << it.key().toStdString();
        QByteArray bytes = file.readAll();
        bytes.truncate(bytes.size() / 2);
        for (char &c : bytes)
            c = static_cast<char>(~c);
        file.resize(0);
        file.write(bytes);
        ++damaged;
    }
    ASSERT_GT(damaged, 0);
    draw("a start over damaged cache files");
}
