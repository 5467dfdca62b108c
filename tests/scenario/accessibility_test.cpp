// The program as assistive technology sees it: the real quillmere on an X server and a
// session bus of the test's own, the AT-SPI bus of at-spi2-core started on that bus,
// and pyatspi (atspi_tree.py beside this file) reading the program's tree as
// "role|name" lines and pressing its controls the way a screen reader does.
#include "support/await.h"
#include "support/private_bus.h"
#include "support/private_x_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <memory>

namespace {

// Generous: the program's first start on two busy cores.
constexpr int kTestDeadlineMs = 150000;
const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

// A child of the test in a process group of its own, so that what it starts in turn
// (the bus launcher's dbus-daemon and registry daemon) ends with it; it also ends
// when the test program does.
std::unique_ptr<QProcess> startChild(const QString &program, const QStringList &arguments,
                                     const QProcessEnvironment &env) {
    auto child = std::make_unique<QProcess>();
    child->setProcessEnvironment(env);
    child->setChildProcessModifier([] {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    child->start(program, arguments);
    return child;
}

void endChild(QProcess *child) {
    if (!child || child->state() == QProcess::NotRunning)
        return;
    const pid_t group = static_cast<pid_t>(child->processId());
    kill(-group, SIGTERM);
    if (!child->waitForFinished(10000)) {
        kill(-group, SIGKILL);
        child->waitForFinished(5000);
    }
    kill(-group, SIGKILL); // whatever of the group outlived its leader
}

struct Tree {
    int exitCode = -1;
    QStringList lines; // "role|name"
    QString errors;
    bool has(const QString &line) const { return lines.contains(line); }
    bool hasPrefix(const QString &prefix) const {
        for (const QString &line : lines)
            if (line.startsWith(prefix))
                return true;
        return false;
    }
};

class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_deadline = QDeadlineTimer(kTestDeadlineMs);
        if (!QFileInfo(kLauncher).isExecutable())
            GTEST_SKIP() << "at-spi-bus-launcher (at-spi2-core) is not installed";
        if (!qm::test::PrivateBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb is not installed";
        // The system's own Python, where Debian puts pyatspi.
        m_python = QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()
                       ? QStringLiteral("/usr/bin/python3")
                       : QStandardPaths::findExecutable(QStringLiteral("python3"));
        QProcess probe;
        probe.start(m_python, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
        if (!probe.waitForFinished(remaining()) || probe.exitCode() != 0)
            GTEST_SKIP() << "pyatspi cannot be loaded: " << probe.readAllStandardError().toStdString();

        m_x = std::make_unique<qm::test::PrivateXServer>(1280, 800);
        ASSERT_TRUE(m_x->ok()) << "the test's X server did not start";
        m_bus = std::make_unique<qm::test::PrivateBus>();
        ASSERT_TRUE(m_bus->isUp()) << "the test's session bus did not start";
        ASSERT_TRUE(m_home.isValid());
        QDir().mkpath(runtimeDir());
        QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        m_launcher = startChild(kLauncher, {QStringLiteral("--launch-immediately")}, environment());
        if (!m_launcher->waitForStarted(remaining()))
            GTEST_SKIP() << "at-spi-bus-launcher cannot start: " << m_launcher->errorString().toStdString();
        // It answers on the session bus once the accessibility bus is up; one that ends
        // at once could not start it.
        const bool answering =
            qm::test::waitUntil([&] { return m_launcher->state() != QProcess::Running || busAnswers(); }, remaining());
        if (m_launcher->state() != QProcess::Running)
            GTEST_SKIP() << "at-spi-bus-launcher ended at start: " << m_launcher->readAllStandardError().toStdString();
        ASSERT_TRUE(answering) << "the accessibility bus never answered on the session bus";

        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1"));
        m_program = startChild(QStringLiteral(QM_PROGRAM), {}, env);
        m_program->setProcessChannelMode(QProcess::MergedChannels);
        ASSERT_TRUE(m_program->waitForStarted(remaining()));
    }

    void TearDown() override {
        endChild(m_program.get());
        endChild(m_launcher.get());
    }

    int remaining() const { return static_cast<int>(std::max<qint64>(0, m_deadline.remainingTime())); }
    QString runtimeDir() const { return m_home.path() + QStringLiteral("/run"); }

    // A fresh home: the program starts on its introduction, signed out.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = m_home.path();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
        env.insert(QStringLiteral("TMPDIR"), home);
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "QUILLMERE_API_BASE_URL",
                                 "QUILLMERE_MODEL_BASE_URL", "QUILLMERE_MODEL", "QUILLMERE_MODEL_API_KEY",
                                 "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("DISPLAY"), m_x->display());
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address());
        return env;
    }

    bool busAnswers() {
        QProcess ask;
        ask.setProcessEnvironment(environment());
        ask.start(QStringLiteral("dbus-send"),
                  {QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.a11y.Bus"),
                   QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus.GetAddress")});
        return ask.waitForFinished(std::min(remaining(), 10000)) && ask.exitCode() == 0;
    }

    // One run of the script: the tree, or the press of the control named press.
    Tree run(const QString &press = {}) {
        QStringList arguments{QStringLiteral(QM_ATSPI_TREE), QStringLiteral("--pid"),
                              QString::number(m_program->processId())};
        if (!press.isEmpty())
            arguments << QStringLiteral("--press") << press;
        auto script = startChild(m_python, arguments, environment());
        Tree tree;
        if (script->waitForFinished(remaining()) && script->exitStatus() == QProcess::NormalExit)
            tree.exitCode = script->exitCode();
        else
            endChild(script.get());
        tree.lines = QString::fromUtf8(script->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        tree.errors = QString::fromUtf8(script->readAllStandardError());
        return tree;
    }

    // The tree once it shows every one of lines, or the last one read at the deadline.
    Tree treeShowing(const QStringList &lines) {
        Tree tree;
        qm::test::waitUntil(
            [&] {
                if (m_program->state() != QProcess::Running)
                    return true;
                const Tree read = run();
                if (read.exitCode != 0 && tree.exitCode == 0)
                    return false; // cut short at the deadline: the last whole tree stands
                tree = read;
                for (const QString &line : lines)
                    if (!tree.has(line))
                        return false;
                return true;
            },
            remaining());
        return tree;
    }

    // Presses the control through AT-SPI, once it shows.
    bool press(const QString &name) {
        Tree outcome;
        qm::test::waitUntil(
            [&] {
                outcome = run(name);
                return outcome.exitCode != 3 && outcome.exitCode != 4;
            },
            remaining());
        EXPECT_EQ(outcome.exitCode, 0) << "pressing " << name.toStdString() << ": " << outcome.errors.toStdString();
        return outcome.exitCode == 0;
    }

    static std::string missing(const Tree &tree, const QStringList &lines) {
        QStringList absent;
        for (const QString &line : lines)
            if (!tree.has(line))
                absent << line;
        return QStringLiteral("missing:\n  %1\nthe tree (exit %2, %3):\n  %4")
            .arg(absent.join(QStringLiteral("\n  ")))
            .arg(tree.exitCode)
            .arg(tree.errors.trimmed(), tree.lines.join(QStringLiteral("\n  ")))
            .toStdString();
    }

    std::string programOutput() { return m_program->readAll().right(3000).toStdString(); }

    QDeadlineTimer m_deadline;
    QString m_python;
    QTemporaryDir m_home;
    std::unique_ptr<qm::test::PrivateXServer> m_x;
    std::unique_ptr<qm::test::PrivateBus> m_bus;
    std::unique_ptr<QProcess> m_launcher;
    std::unique_ptr<QProcess> m_program;
};

// The window's own buttons and every entry of the rail, by role and name, from the
// first page on.
TEST_F(AccessibilityTest, RailEntriesAreListedAsPageTabsByName) {
    QStringList rail;
    for (const char *entry : {"Activity", "Journal", "Companion", "Explore", "Music", "Media Library", "Videos", "Feed",
                              "Meditate", "Places", "Analytics", "Messages", "Notifications", "Settings"})
        rail << QStringLiteral("page tab|") + QString::fromUtf8(entry);
    const QStringList expected =
        rail + QStringList{QStringLiteral("frame|Quillmere"), QStringLiteral("push button|Minimize"),
                           QStringLiteral("push button|Close"), QStringLiteral("push button|Profile"),
                           QStringLiteral("push button|Next")};
    const Tree tree = treeShowing(expected);
    ASSERT_EQ(m_program->state(), QProcess::Running) << programOutput();
    for (const QString &line : expected)
        EXPECT_TRUE(tree.has(line)) << missing(tree, expected);
    EXPECT_FALSE(tree.has(QStringLiteral("filler|"))) << "the tree holds nameless fillers:\n" << missing(tree, {});
}

// The introduction and the sign-in screens walked through AT-SPI alone: each screen's
// controls listed by role and name, and each press moving on as a click would.
TEST_F(AccessibilityTest, SignInScreensAreListedAndPressedThroughAtSpi) {
    ASSERT_EQ(treeShowing({QStringLiteral("push button|Next")}).exitCode, 0) << programOutput();
    // Five pages of introduction, then "Get started".
    for (int page = 0; page < 5; ++page) {
        ASSERT_TRUE(press(QStringLiteral("Next"))) << "page " << page;
    }
    ASSERT_TRUE(
        treeShowing({QStringLiteral("push button|Get started")}).has(QStringLiteral("push button|Get started")));
    ASSERT_TRUE(press(QStringLiteral("Get started")));

    const QStringList welcome{QStringLiteral("push button|Continue in your browser"),
                              QStringLiteral("link|More sign in options")};
    Tree tree = treeShowing(welcome);
    for (const QString &line : welcome)
        ASSERT_TRUE(tree.has(line)) << missing(tree, welcome);

    ASSERT_TRUE(press(QStringLiteral("More sign in options")));
    const QStringList phone{QStringLiteral("text|Phone number"), QStringLiteral("push button|Send code"),
                            QStringLiteral("push button|Continue with Google"),
                            QStringLiteral("push button|Sign in with e-mail"), QStringLiteral("link|Create account")};
    tree = treeShowing(phone);
    for (const QString &line : phone)
        ASSERT_TRUE(tree.has(line)) << missing(tree, phone);
    EXPECT_TRUE(tree.hasPrefix(QStringLiteral("push button|Country code "))) << missing(tree, {});
    // The welcome screen's buttons went with it.
    EXPECT_FALSE(tree.has(QStringLiteral("push button|Continue in your browser")));

    ASSERT_TRUE(press(QStringLiteral("Sign in with e-mail")));
    const QStringList email{QStringLiteral("text|Email"),
                            QStringLiteral("password text|Password"),
                            QStringLiteral("link|Forgot password?"),
                            QStringLiteral("push button|Sign in"),
                            QStringLiteral("push button|Continue with Google"),
                            QStringLiteral("push button|Sign in with phone number"),
                            QStringLiteral("push button|Show password")};
    tree = treeShowing(email);
    for (const QString &line : email)
        EXPECT_TRUE(tree.has(line)) << missing(tree, email);

    // "Sign in" with nothing filled in asks for the address, as a click would.
    ASSERT_TRUE(press(QStringLiteral("Sign in")));
    const QString asked = QStringLiteral("alert|Please enter a valid email address");
    tree = treeShowing({asked});
    EXPECT_TRUE(tree.has(asked)) << missing(tree, {asked});
    EXPECT_EQ(m_program->state(), QProcess::Running) << programOutput();
}

} // namespace
