// The program as assistive technology sees it: the real quillmere on an X server and a
// session bus of the test's own, the AT-SPI bus of at-spi2-core started on that bus,
// and pyatspi (atspi_tree.py beside this file) reading the program's tree as
// "role|name" lines and pressing its controls the way a screen reader does.
#include "main_road_fixture.h"
#include "support/await.h"
#include "support/private_bus.h"
#include "support/private_x_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <iostream>
#include <memory>

namespace {

// Generous: the program's first start on two busy cores.
constexpr int kTestDeadlineMs = 150000;
// Sign-up and the first run come first.
constexpr int kScenarioDeadlineMs = 420000;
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

// The desktop's accessibility stack for one test: at-spi-bus-launcher on a session bus
// of its own, and atspi_tree.py reading one program's tree through pyatspi. Every wait
// ends by the test's deadline; the launcher and what it started end with this object.
class AtSpiStack {
public:
    explicit AtSpiStack(QDeadlineTimer deadline) : m_deadline(deadline) {}
    ~AtSpiStack() { endChild(m_launcher.get()); }

    // Starts the stack; an empty answer when it runs, else why it cannot (a skip).
    // With display, the registry reaches that X server, so what it types arrives there as
    // a keyboard's keys (the stack still finds its bus through the session bus).
    QString start(const QString &runtimeDir, const QString &display = {}) {
        m_display = display;
        if (!QFileInfo(kLauncher).isExecutable())
            return QStringLiteral("at-spi-bus-launcher (at-spi2-core) is not installed");
        if (!qm::test::PrivateBus::available())
            return QStringLiteral("dbus-daemon is not installed");
        // The system's own Python, where Debian puts pyatspi.
        m_python = QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable()
                       ? QStringLiteral("/usr/bin/python3")
                       : QStandardPaths::findExecutable(QStringLiteral("python3"));
        QProcess probe;
        probe.start(m_python, {QStringLiteral("-c"), QStringLiteral("import pyatspi")});
        if (!probe.waitForFinished(remaining()) || probe.exitCode() != 0)
            return QStringLiteral("pyatspi cannot be loaded: ") + QString::fromUtf8(probe.readAllStandardError());
        m_bus = std::make_unique<qm::test::PrivateBus>();
        if (!m_bus->isUp())
            return QStringLiteral("the test's session bus did not start");
        m_runtimeDir = runtimeDir;
        QDir().mkpath(m_runtimeDir);
        QFile::setPermissions(m_runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_launcher = startChild(kLauncher, {QStringLiteral("--launch-immediately")}, environment());
        if (!m_launcher->waitForStarted(remaining()))
            return QStringLiteral("at-spi-bus-launcher cannot start: ") + m_launcher->errorString();
        // It answers on the session bus once the accessibility bus is up; one that ends
        // at once could not start it.
        const bool answering =
            qm::test::waitUntil([&] { return m_launcher->state() != QProcess::Running || busAnswers(); }, remaining());
        if (m_launcher->state() != QProcess::Running)
            return QStringLiteral("at-spi-bus-launcher ended at start: ") +
                   QString::fromUtf8(m_launcher->readAllStandardError());
        EXPECT_TRUE(answering) << "the accessibility bus never answered on the session bus";
        return {};
    }

    // What a program on this stack needs in its environment.
    QMap<QString, QString> programEnvironment() const {
        return {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address()},
                {QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1")},
                {QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("1")}};
    }

    // One run of the script on the program pid: its tree, or the press of the control named press.
    Tree run(qint64 pid, const QString &press = {}) {
        return press.isEmpty() ? runWith(pid, {}) : runWith(pid, {QStringLiteral("--press"), press});
    }
    // One run of the script on the program pid with these options (atspi_tree.py).
    Tree runWith(qint64 pid, const QStringList &options) {
        QStringList arguments{QStringLiteral(QM_ATSPI_TREE), QStringLiteral("--pid"), QString::number(pid)};
        arguments += options;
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

    // The program's tree once it shows every one of lines and none of gone (or the program
    // ended), or the last whole one read by the deadline. A screen that fades out stays in
    // the tree until its fade ends: gone waits for that.
    Tree treeShowing(const QProcess &program, const QStringList &lines, const QStringList &gone = {},
                     bool withStates = false) {
        Tree tree;
        qm::test::waitUntil(
            [&] {
                if (program.state() != QProcess::Running)
                    return true;
                const Tree read =
                    runWith(program.processId(), withStates ? QStringList{QStringLiteral("--states")} : QStringList{});
                if (read.exitCode != 0 && tree.exitCode == 0)
                    return false; // cut short at the deadline: the last whole tree stands
                tree = read;
                for (const QString &line : lines)
                    if (!tree.has(line))
                        return false;
                for (const QString &line : gone)
                    if (tree.has(line))
                        return false;
                return true;
            },
            remaining());
        return tree;
    }

    // Presses the control through AT-SPI, once it shows.
    bool press(const QProcess &program, const QString &name) {
        Tree outcome;
        qm::test::waitUntil(
            [&] {
                outcome = run(program.processId(), name);
                return program.state() != QProcess::Running || (outcome.exitCode != 3 && outcome.exitCode != 4);
            },
            remaining());
        EXPECT_EQ(outcome.exitCode, 0) << "pressing " << name.toStdString() << ": " << outcome.errors.toStdString();
        return outcome.exitCode == 0;
    }

    // Gives the control named field the focus, once it shows, then types text and presses
    // key (Return, Tab, Escape) through the registry's keyboard.
    bool type(const QProcess &program, const QString &field, const QString &text, const QString &key = {}) {
        QStringList options{QStringLiteral("--focus"), field};
        if (!text.isEmpty())
            options << QStringLiteral("--type") << text;
        if (!key.isEmpty())
            options << QStringLiteral("--key") << key;
        Tree outcome;
        qm::test::waitUntil(
            [&] {
                outcome = runWith(program.processId(), options);
                return program.state() != QProcess::Running || (outcome.exitCode != 3 && outcome.exitCode != 5);
            },
            std::min(remaining(), 60000));
        EXPECT_EQ(outcome.exitCode, 0) << "typing into " << field.toStdString() << ": " << outcome.errors.toStdString();
        return outcome.exitCode == 0;
    }

    // A Python script of this folder run on this stack, left running.
    std::unique_ptr<QProcess> startScript(const QString &script, const QStringList &arguments) {
        return startChild(m_python, QStringList{script} + arguments, environment());
    }

    int remaining() const { return static_cast<int>(std::max<qint64>(0, m_deadline.remainingTime())); }

private:
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The stack finds its bus through the session bus alone, never through a display.
        env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
        env.remove(QStringLiteral("DISPLAY"));
        if (!m_display.isEmpty())
            env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir);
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

    QDeadlineTimer m_deadline;
    QString m_display;
    QString m_python;
    QString m_runtimeDir;
    std::unique_ptr<qm::test::PrivateBus> m_bus;
    std::unique_ptr<QProcess> m_launcher;
};

std::string missing(const Tree &tree, const QStringList &lines) {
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

// The installed program itself in a fresh home (its introduction, signed out).
class AccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb is not installed";
        if (const QString cannot = m_atspi.start(m_home.path() + QStringLiteral("/atspi")); !cannot.isEmpty())
            GTEST_SKIP() << cannot.toStdString();
        m_x = std::make_unique<qm::test::PrivateXServer>(1280, 800);
        ASSERT_TRUE(m_x->ok()) << "the test's X server did not start";
        const QString runtime = m_home.path() + QStringLiteral("/run");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = m_home.path() + QStringLiteral("/home");
        QDir().mkpath(home);
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("TMPDIR"), home);
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "QUILLMERE_API_BASE_URL",
                                 "QUILLMERE_MODEL_BASE_URL", "QUILLMERE_MODEL", "QUILLMERE_MODEL_API_KEY",
                                 "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("DISPLAY"), m_x->display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        const QMap<QString, QString> atspi = m_atspi.programEnvironment();
        for (auto it = atspi.cbegin(); it != atspi.cend(); ++it)
            env.insert(it.key(), it.value());
        m_program = startChild(QStringLiteral(QM_PROGRAM), {}, env);
        m_program->setProcessChannelMode(QProcess::MergedChannels);
        ASSERT_TRUE(m_program->waitForStarted(m_atspi.remaining()));
    }

    void TearDown() override { endChild(m_program.get()); }

    Tree treeShowing(const QStringList &lines, const QStringList &gone = {}) {
        return m_atspi.treeShowing(*m_program, lines, gone);
    }
    bool press(const QString &name) { return m_atspi.press(*m_program, name); }
    std::string programOutput() { return m_program->readAll().right(3000).toStdString(); }

    QTemporaryDir m_home;
    AtSpiStack m_atspi{QDeadlineTimer(kTestDeadlineMs)};
    std::unique_ptr<qm::test::PrivateXServer> m_x;
    std::unique_ptr<QProcess> m_program;
};

// The window's own buttons and every entry of the rail, by role and name, from the
// first page on.
// The rail's entries as AT-SPI lists them: a page tab per destination, by name.
QStringList railEntries() {
    QStringList rail;
    for (const char *entry : {"Activity", "Journal", "Companion", "Explore", "Music", "Media Library", "Videos", "Feed",
                              "Meditate", "Places", "Analytics", "Messages", "Notifications", "Settings"})
        rail << QStringLiteral("page tab|") + QString::fromUtf8(entry);
    return rail;
}

// Before sign-in the frame and the introduction are listed by name, and the rail waits
// for the workspace (it takes no clicks then either).
TEST_F(AccessibilityTest, TheFrameIsListedByNameAndTheRailWaitsForTheWorkspace) {
    const QStringList expected{QStringLiteral("frame|Quillmere"), QStringLiteral("push button|Minimize"),
                               QStringLiteral("push button|Close"), QStringLiteral("push button|Next")};
    const Tree tree = treeShowing(expected);
    ASSERT_EQ(m_program->state(), QProcess::Running) << programOutput();
    for (const QString &line : expected)
        EXPECT_TRUE(tree.has(line)) << missing(tree, expected);
    for (const QString &line : railEntries())
        EXPECT_FALSE(tree.has(line)) << line.toStdString() << " is listed before sign-in";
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
    // The welcome screen's buttons go with it, once its fade has ended.
    tree = treeShowing(phone, {QStringLiteral("push button|Continue in your browser")});
    for (const QString &line : phone)
        ASSERT_TRUE(tree.has(line)) << missing(tree, phone);
    EXPECT_TRUE(tree.hasPrefix(QStringLiteral("push button|Country code "))) << missing(tree, {});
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

// An invoice planted in the person's Documents (its path; empty when it cannot be
// written), and the scripted model that has the agent delete it and says so.
QString plantedInvoice(const QString &home) {
    const QString documents = QDir(home).filePath(QStringLiteral("Documents"));
    QDir().mkpath(documents);
    const QString doomed = QDir(documents).filePath(QStringLiteral("old-invoice.txt"));
    QFile file(doomed);
    if (!file.open(QIODevice::WriteOnly) || file.write("Invoice 2019-04\n") < 0)
        return {};
    return doomed;
}

auto deletesTheInvoice(const QString &doomed) {
    return [doomed](const qm::test::RecordedRequest &request) {
        using namespace qm::test::scenario;
        if (const std::optional<ToolReply> reply = lastToolReply(request))
            return resultField(reply->content, "ok") == "true"
                       ? streamedAnswer({"Done: ", "old-invoice.txt ", "is deleted."})
                       : streamedAnswer({"Something else happened: ", resultField(reply->content, "error")});
        if (qm::test::provider::lastUserText(request).contains(QStringLiteral("old-invoice.txt")))
            return toolCallAnswer(QStringLiteral("call_rm_1"), "bash", {{"command", "rm " + doomed}});
        return unscripted();
    };
}

// The signed-in agent page through AT-SPI: the scripted person signs up and types a
// request; "Send" is pressed through AT-SPI, and so is the approval card's "Delete".
class AccessibleAgentScenario : public qm::test::scenario::ScenarioTest {
protected:
    void SetUp() override {
        // The program draws on an X server of the test's own (the fixture starts one
        // when there is a display at all): the offscreen platform has no accessibility.
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            GTEST_SKIP() << "Xvfb is not installed";
        if (!qEnvironmentVariableIsSet("DISPLAY"))
            qputenv("DISPLAY", "");
        ScenarioTest::SetUp();
        if (const QString cannot = m_atspi.start(m_home.path() + QStringLiteral("/atspi"), stackDisplay());
            !cannot.isEmpty())
            GTEST_SKIP() << cannot.toStdString();
        const QMap<QString, QString> atspi = m_atspi.programEnvironment();
        for (auto it = atspi.cbegin(); it != atspi.cend(); ++it)
            m_env.insert(it.key(), it.value());
    }

    // The X server the stack's registry types on; none: it reaches no display.
    virtual QString stackDisplay() const { return {}; }

    bool stepDone(const QString &phase, const QString &shot) const {
        return readText(QDir(QDir(m_artefacts).filePath(phase)).filePath(QStringLiteral("steps.log"))).contains(shot);
    }

    AtSpiStack m_atspi{QDeadlineTimer(kScenarioDeadlineMs)};
};

TEST_F(AccessibleAgentScenario, SendAndTheApprovalCardArePressedThroughAtSpi) {
    const QString doomed = plantedInvoice(m_home.path());
    ASSERT_FALSE(doomed.isEmpty());
    m_answer = deletesTheInvoice(doomed);
    const QString phase = QStringLiteral("agent");
    qm::test::Script s = qm::test::signUpAndFirstRun();
    s.see("#composer_field").click("Message").type("Please delete old-invoice.txt from my Documents folder");
    s.shot("a11y-typed");
    // From here the presses come through AT-SPI, from the test.
    s.see("#approval_allow", 120000).see("Delete files?").shot("a11y-card");
    s.see("old-invoice.txt is deleted.", 120000).see("You said Delete").shot("a11y-deleted");
    std::unique_ptr<QProcess> program = launch(phase, s);

    ASSERT_TRUE(qm::test::waitUntil(
        [&] { return program->state() != QProcess::Running || stepDone(phase, QStringLiteral("a11y-typed")); },
        m_atspi.remaining()));
    ASSERT_EQ(program->state(), QProcess::Running) << finish(phase, *program, 0, 0).report().toStdString();
    // Signed in, the rail lists every destination by name beside the composer.
    const QStringList composer =
        railEntries() + QStringList{QStringLiteral("text|Message"), QStringLiteral("push button|Send"),
                                    QStringLiteral("push button|Dictate with voice")};
    Tree tree = m_atspi.treeShowing(*program, composer);
    for (const QString &line : composer)
        EXPECT_TRUE(tree.has(line)) << missing(tree, composer);
    ASSERT_TRUE(m_atspi.press(*program, QStringLiteral("Send")));

    const QStringList card{QStringLiteral("label|Delete files?"), QStringLiteral("push button|Delete"),
                           QStringLiteral("push button|Keep them"),
                           QStringLiteral("push button|Always allow in this folder")};
    tree = m_atspi.treeShowing(*program, card);
    for (const QString &line : card)
        EXPECT_TRUE(tree.has(line)) << missing(tree, card);
    ASSERT_TRUE(m_atspi.press(*program, QStringLiteral("Delete")));

    const Outcome outcome = finish(phase, *program, 0, m_atspi.remaining());
    EXPECT_PLAYED(outcome);
    EXPECT_FALSE(QFileInfo::exists(doomed));
}

// The chat read back as a screen reader reads it: the person asks, the scripted model
// streams its answer, and the conversation's rows in the accessible tree hold the
// question and, once it has ended, the whole answer, each with who wrote it.
TEST_F(AccessibleAgentScenario, TheQuestionAndItsAnswerAreReadBackThroughAtSpi) {
    m_answer = [](const qm::test::RecordedRequest &request) {
        using namespace qm::test::scenario;
        if (qm::test::provider::lastUserText(request).contains(QStringLiteral("capital of France")))
            return streamedAnswer({"The capital ", "of France ", "is Paris."});
        return unscripted();
    };
    QTemporaryDir marks;
    ASSERT_TRUE(marks.isValid());
    const QString read = QDir(marks.path()).filePath(QStringLiteral("read"));
    const QString phase = QStringLiteral("chat");
    qm::test::Script s = qm::test::signUpAndFirstRun();
    s.see("#composer_field").click("Message").type("What is the capital of France?").key("Return");
    s.see("is Paris.", 120000).shot("a11y-answered");
    // The person waits while the tree is read.
    s.exists(read, 120000);
    std::unique_ptr<QProcess> program = launch(phase, s);
    ASSERT_TRUE(qm::test::waitUntil(
        [&] { return program->state() != QProcess::Running || stepDone(phase, QStringLiteral("a11y-answered")); },
        m_atspi.remaining()));
    ASSERT_EQ(program->state(), QProcess::Running) << finish(phase, *program, 0, 0).report().toStdString();
    const QStringList chat{QStringLiteral("list|Conversation"),
                           QStringLiteral("list item|You: What is the capital of France?"),
                           QStringLiteral("list item|Companion: The capital of France is Paris.")};
    const Tree tree = m_atspi.treeShowing(*program, chat);
    for (const QString &line : chat)
        EXPECT_TRUE(tree.has(line)) << missing(tree, chat);
    QFile done(read);
    EXPECT_TRUE(done.open(QIODevice::WriteOnly));
    done.close();
    const Outcome outcome = finish(phase, *program, 0, m_atspi.remaining());
    EXPECT_PLAYED(outcome);
}

// A person who uses a screen reader, through AT-SPI alone: every press is the control's
// press action, every word typed comes from the accessibility registry's keyboard into
// the control the walk gave the focus, and every check reads the accessible tree. They
// sign up and through the first run, ask the agent to delete a file, answer its card,
// hear the answer read back, and open every page of the rail. The scripted person only
// waits.
class ScreenReaderWalk : public AccessibleAgentScenario {
protected:
    QString stackDisplay() const override { return m_xServer ? m_xServer->display() : QString(); }

    // The tree once it shows every one of lines (and none of gone); a failure with the tree.
    ::testing::AssertionResult shows(const QProcess &program, const QStringList &lines, const QStringList &gone = {},
                                     bool withStates = false) {
        const Tree tree = m_atspi.treeShowing(program, lines, gone, withStates);
        if (program.state() != QProcess::Running)
            return ::testing::AssertionFailure() << "the program ended";
        for (const QString &line : lines)
            if (!tree.has(line))
                return ::testing::AssertionFailure() << missing(tree, lines);
        for (const QString &line : gone)
            if (tree.has(line))
                return ::testing::AssertionFailure() << line.toStdString() << " still shows";
        return ::testing::AssertionSuccess();
    }

    // Presses name until the tree shows lines: a button that waits on a check (a name
    // being looked up) reads "Unavailable" and does nothing until it passes, so the
    // person presses again, as one would after hearing it.
    ::testing::AssertionResult pressUntil(const QProcess &program, const QString &name, const QStringList &lines) {
        Tree tree;
        const bool shown = qm::test::waitUntil(
            [&] {
                if (program.state() != QProcess::Running)
                    return true;
                m_atspi.run(program.processId(), name);
                tree = m_atspi.run(program.processId());
                for (const QString &line : lines)
                    if (!tree.has(line))
                        return false;
                return true;
            },
            std::min(m_atspi.remaining(), 90000));
        if (!shown || program.state() != QProcess::Running)
            return ::testing::AssertionFailure() << "pressing " << name.toStdString() << ": " << missing(tree, lines);
        return ::testing::AssertionSuccess();
    }
};

TEST_F(ScreenReaderWalk, SignsUpAsksReadsTheAnswerBackAnswersTheCardAndOpensEveryPage) {
    if (!m_xServer)
        GTEST_SKIP() << "no X server for the registry's keyboard";
    const QString doomed = plantedInvoice(m_home.path());
    ASSERT_FALSE(doomed.isEmpty());
    m_answer = deletesTheInvoice(doomed);
    QTemporaryDir marks;
    ASSERT_TRUE(marks.isValid());
    const QString walked = QDir(marks.path()).filePath(QStringLiteral("walked"));
    qm::test::Script s;
    s.exists(walked, kScenarioDeadlineMs);
    const QString phase = QStringLiteral("reader");
    std::unique_ptr<QProcess> program = launch(phase, s);
    QProcess &p = *program;
    const auto button = [](const char *name) { return QStringLiteral("push button|") + QString::fromUtf8(name); };

    // The introduction, the welcome and the sign-up.
    ASSERT_TRUE(shows(p, {button("Next")}));
    for (int page = 0; page < 5; ++page)
        ASSERT_TRUE(m_atspi.press(p, QStringLiteral("Next"))) << "page " << page;
    ASSERT_TRUE(shows(p, {button("Get started")}));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("Get started")));
    ASSERT_TRUE(shows(p, {QStringLiteral("link|More sign in options")}));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("More sign in options")));
    ASSERT_TRUE(shows(p, {QStringLiteral("link|Create account")}));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("Create account")));
    ASSERT_TRUE(
        shows(p, {QStringLiteral("text|Email"), QStringLiteral("password text|Password"), button("Create account")}));
    ASSERT_TRUE(m_atspi.type(p, QStringLiteral("Email"), QStringLiteral("ana@example.org")));
    ASSERT_TRUE(m_atspi.type(p, QStringLiteral("Password"), QStringLiteral("correct-horse-42")));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("Create account")));
    ASSERT_TRUE(
        shows(p, {QStringLiteral("dialog|Verify Your Email"), QStringLiteral("link|Open the verification mail")}));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("Open the verification mail")));
    ASSERT_TRUE(shows(p, {button("Sign in with e-mail")}));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("Sign in with e-mail")));
    ASSERT_TRUE(shows(p, {button("Sign in"), QStringLiteral("link|Forgot password?")}));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("Sign in")));

    // The first run.
    ASSERT_TRUE(shows(p, {QStringLiteral("text|Avatar name")}));
    ASSERT_TRUE(m_atspi.type(p, QStringLiteral("Avatar name"), QStringLiteral("Nova")));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("Age")));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("25 to 34")));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("Gender")));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("Prefer not to say")));
    ASSERT_TRUE(pressUntil(p, QStringLiteral("Continue"), {QStringLiteral("text|Describe your avatar")}));
    ASSERT_TRUE(m_atspi.type(p, QStringLiteral("Describe your avatar"), QStringLiteral("A calm reader")));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("Minimal style")));
    ASSERT_TRUE(pressUntil(p, QStringLiteral("Continue"), {QStringLiteral("check box|Work or career")}));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("Work or career")));
    ASSERT_TRUE(pressUntil(p, QStringLiteral("Continue"), {QStringLiteral("check box|Fitness")}));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("Fitness")));
    const QString goal = QStringLiteral("I want to have shipped the thing instead of talking about it.");
    ASSERT_TRUE(pressUntil(p, QStringLiteral("Continue"), {QStringLiteral("text|") + goal}));
    ASSERT_TRUE(m_atspi.type(p, goal, QStringLiteral("I want to read more")));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("Warm and gentle")));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("Meet my avatar")));
    ASSERT_TRUE(shows(p, {button("Enter Quillmere")}));

    // The agent: the request typed and sent, the card answered, the answer read back.
    ASSERT_TRUE(pressUntil(p, QStringLiteral("Enter Quillmere"), {QStringLiteral("text|Message"), button("Send")}));
    ASSERT_TRUE(m_atspi.type(p, QStringLiteral("Message"),
                             QStringLiteral("Please delete old-invoice.txt from my Documents folder")));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("Send")));
    ASSERT_TRUE(shows(p, {QStringLiteral("label|Delete files?"), button("Delete"), button("Keep them")}));
    ASSERT_TRUE(m_atspi.press(p, QStringLiteral("Delete")));
    ASSERT_TRUE(shows(p, {QStringLiteral("list item|You: Please delete old-invoice.txt from my Documents folder"),
                          QStringLiteral("list item|Companion: Done: old-invoice.txt is deleted.")}));
    EXPECT_FALSE(QFileInfo::exists(doomed));

    // Every page of the rail, each pressed and then the one selected.
    for (const QString &tab : railEntries()) {
        const QString name = tab.section(QLatin1Char('|'), 1);
        ASSERT_TRUE(m_atspi.press(p, name)) << name.toStdString();
        EXPECT_TRUE(shows(p, {tab + QStringLiteral("|selected")}, {}, true)) << name.toStdString();
    }

    QFile done(walked);
    EXPECT_TRUE(done.open(QIODevice::WriteOnly));
    done.close();
    const Outcome outcome = finish(phase, p, 0, m_atspi.remaining());
    EXPECT_PLAYED(outcome);
}

// The census: one start of the program, a scripted person walking it page by page
// (the introduction, sign-up and sign-in, each first-run step, every destination of the
// rail, the Settings pages and the main sheets) and waiting at each for the census
// (atspi_census.py) to read the tree. Each page shows controls of its own, each showing
// control has a role and a name, no password can be read and the typed one nowhere.
// The counts per page are printed (named / unnamed / hidden).
class AccessibilityCensus : public AccessibleAgentScenario {
protected:
    // The person stops at page until the census has read it.
    void census(qm::test::Script &s, const QString &page) {
        s.idle(300).missing(QDir(m_marks).filePath(QStringLiteral("at-") + page));
        s.exists(QDir(m_marks).filePath(QStringLiteral("done-") + page), 120000);
        m_pages << page;
    }
    QString m_marks;
    QStringList m_pages;
};

// Pages still short of the census's bar, each with what it lacks; a page that passes
// leaves this list (the census fails while one listed here passes).
const QStringList kStillShort{};

// One walk of 36 pages takes about a minute and a quarter on a quiet machine.
TEST_F(AccessibilityCensus, EveryPageNamesItsControlsAndHidesItsSecrets) {
    QTemporaryDir marks;
    ASSERT_TRUE(marks.isValid());
    m_marks = marks.path();
    const QString password = QStringLiteral("correct-horse-42");
    qm::test::Script s;
    s.see("Ready to meet your AI companion?", 60000);
    census(s, QStringLiteral("welcome.intro"));
    for (int page = 0; page < 5; ++page)
        s.click("Next");
    s.click("Get started").see("More sign in options");
    census(s, QStringLiteral("welcome.start"));
    s.click("More sign in options").see("Don't have an account?");
    census(s, QStringLiteral("welcome.phone"));
    s.click("Create account").see("Getting started");
    s.click("Enter your email").type("ana@example.org").click("Enter your password").type(password);
    census(s, QStringLiteral("welcome.signup"));
    s.click("Create account").see("the verification link for ana@example.org is kept here");
    s.click("Open the verification mail").see("Your email address is verified").click("#phoneEmailButton");
    s.see("Forgot password?");
    census(s, QStringLiteral("welcome.signin"));
    s.click("#signInButton").see("Create Your Avatar");
    census(s, QStringLiteral("welcome.firstrun1"));
    s.click("Avatar name").type("Nova").click("#ageChoice").see("25 to 34");
    census(s, QStringLiteral("welcome.agechoice"));
    s.click("25 to 34");
    s.click("#genderChoice").see("Prefer not to say").click("Prefer not to say").click("Continue");
    s.see("Describe your avatar");
    census(s, QStringLiteral("welcome.firstrun2"));
    s.click("E.g., A cinematic").type("A calm reader with round glasses").click("Minimal").click("Continue");
    s.see("Step 3 of 6");
    census(s, QStringLiteral("welcome.firstrun3"));
    s.click("Work or career").click("Continue").see("Step 4 of 6");
    census(s, QStringLiteral("welcome.firstrun4"));
    s.click("Fitness").click("Continue").see("Step 5 of 6");
    census(s, QStringLiteral("welcome.firstrun5"));
    s.click("I want to have shipped").type("I want to read more").click("Warm and gentle").click("Meet my avatar");
    s.see("Avatar Created!", 120000);
    census(s, QStringLiteral("welcome.created"));
    s.click("Enter Quillmere").see("#composer_field", 30000);
    const std::pair<const char *, const char *> rail[] = {{"reminders", "#todayScreen"},
                                                          {"journal", "#desktopJournalView"},
                                                          {"agent", "#desktopAgentView"},
                                                          {"dashboard", "#desktopExploreView"},
                                                          {"music", "#desktopMusicView"},
                                                          {"mediaLibrary", "#mediaLibraryScreen"},
                                                          {"videos", "#videosHomeScreen"},
                                                          {"feed", "#desktopFeedView"},
                                                          {"meditation", "#meditationScreen"},
                                                          {"places", "#mapScreen"},
                                                          {"analytics", "#analyticsDashboardScreen"},
                                                          {"messages", "#logView"},
                                                          {"notifications", "#notificationHistoryScreen"},
                                                          {"settings", "#settingsView"}};
    for (const auto &[key, page] : rail) {
        s.click(QStringLiteral("#railItem_%1").arg(QLatin1String(key))).see(QLatin1String(page), 30000);
        census(s, QStringLiteral("workspace.") + QLatin1String(key));
    }
    // The Settings pages, each opened from its row; Settings asked for again on the rail
    // closes it (another page of the rail would keep it open over Settings).
    for (const char *row : {"settingsMyAccount", "settingsConnections", "settingsMyAvatars", "settingsStanding",
                            "settingsPhoneCalls", "settingsBlocked", "settingsPreferences"}) {
        s.click(QStringLiteral("#") + QLatin1String(row)).gone("#settingsView");
        census(s, QStringLiteral("workspace.") + QLatin1String(row));
        s.click("#railItem_settings").see("#settingsView", 30000);
    }
    // The main sheets: the command palette and the profile.
    s.click("#railItem_agent").see("#composer_field").key("Ctrl+K").see("#paletteQuery");
    census(s, QStringLiteral("workspace.palette"));
    s.key("Escape").gone("#paletteQuery");
    // The posting calendar, from the palette.
    s.key("Ctrl+K").see("#paletteQuery").type("Scheduler").key("Return").see("#schedulerBody", 30000);
    census(s, QStringLiteral("workspace.scheduler"));
    s.click("#accountChip").see("#profileScreen", 30000);
    census(s, QStringLiteral("workspace.profile"));

    const QString phase = QStringLiteral("census");
    std::unique_ptr<QProcess> program = launch(phase, s);
    const QString steps = QDir(QDir(m_artefacts).filePath(phase)).filePath(QStringLiteral("steps.log"));
    // Each page read by a script of its own once the person waits at it.
    QList<QJsonObject> pages;
    QString errors;
    for (const QString &page : m_pages) {
        const QString marker =
            QStringLiteral("missing\t%1\t").arg(QDir(m_marks).filePath(QStringLiteral("at-") + page));
        const bool reached = qm::test::waitUntil(
            [&] { return program->state() != QProcess::Running || readText(steps).contains(marker); },
            m_atspi.remaining());
        if (!reached || program->state() != QProcess::Running) {
            errors += QStringLiteral("the program never reached ") + page + QLatin1Char('\n');
            break;
        }
        std::unique_ptr<QProcess> reader = m_atspi.startScript(
            QStringLiteral(QM_ATSPI_CENSUS), {QStringLiteral("--pid"), QString::number(program->processId()),
                                              QStringLiteral("--page"), page, QStringLiteral("--secret"), password});
        // The program plays the provider's part on this thread: the loop turns while both run.
        qm::test::waitUntil([&] { return reader->state() == QProcess::NotRunning; }, m_atspi.remaining());
        const QJsonObject read = QJsonDocument::fromJson(reader->readAllStandardOutput()).object();
        if (read.isEmpty())
            errors +=
                page + QStringLiteral(": ") + QString::fromUtf8(reader->readAllStandardError()) + QLatin1Char('\n');
        else
            pages << read;
        QFile done(QDir(m_marks).filePath(QStringLiteral("done-") + page));
        EXPECT_TRUE(done.open(QIODevice::WriteOnly));
    }
    const Outcome outcome = finish(phase, *program, 0, m_atspi.remaining());
    EXPECT_PLAYED(outcome);
    EXPECT_EQ(pages.size(), m_pages.size()) << errors.toStdString();

    // What every page of a group ("welcome.signup": the group before the dot) shows is
    // the frame's own; the rest is the page's.
    QMap<QString, QSet<QString>> frame;
    for (const QJsonObject &page : pages) {
        const QString group = page.value(QStringLiteral("page")).toString().section(QLatin1Char('.'), 0, 0);
        QSet<QString> lines;
        for (const QJsonValue &line : page.value(QStringLiteral("lines")).toArray())
            lines.insert(line.toString());
        frame[group] = frame.contains(group) ? frame[group].intersect(lines) : lines;
    }
    std::cout << "accessibility census (named / unnamed / hidden, own)\n";
    for (const QJsonObject &page : pages) {
        const QString name = page.value(QStringLiteral("page")).toString();
        const QSet<QString> &shared = frame[name.section(QLatin1Char('.'), 0, 0)];
        int own = 0;
        for (const QJsonValue &line : page.value(QStringLiteral("lines")).toArray())
            own += shared.contains(line.toString()) ? 0 : 1;
        QStringList problems;
        for (const QJsonValue &problem : page.value(QStringLiteral("problems")).toArray())
            problems << problem.toString();
        problems.removeDuplicates();
        if (own == 0)
            problems << QStringLiteral("the page shows no control of its own");
        std::cout << QStringLiteral("  %1: %2 / %3 / %4, own %5 (%6 nodes, %7 reads in %8 s)\n")
                         .arg(name, -32)
                         .arg(page.value(QStringLiteral("named")).toInt())
                         .arg(page.value(QStringLiteral("unnamed")).toInt())
                         .arg(page.value(QStringLiteral("hidden")).toInt())
                         .arg(own)
                         .arg(page.value(QStringLiteral("nodes")).toInt())
                         .arg(page.value(QStringLiteral("reads")).toInt())
                         .arg(page.value(QStringLiteral("seconds")).toDouble())
                         .toStdString();
        QStringList tree;
        for (const QJsonValue &node : page.value(QStringLiteral("tree")).toArray())
            tree << node.toString();
        if (kStillShort.contains(name)) {
            EXPECT_FALSE(problems.isEmpty()) << name.toStdString() << " passes now: take it off the short list";
            continue;
        }
        EXPECT_TRUE(problems.isEmpty()) << name.toStdString() << ":\n  "
                                        << problems.join(QStringLiteral("\n  ")).toStdString() << "\nthe tree:\n  "
                                        << tree.join(QStringLiteral("\n  ")).toStdString();
    }
}

// Sign-up and sign-in finished from the keyboard: Tab goes from the e-mail to the
// password, then past the eye to "Create account" (the page's own controls before the
// title bar's), Enter presses it; at sign-in Enter in the password field signs in.
class KeyboardScenario : public qm::test::scenario::ScenarioTest {};

TEST_F(KeyboardScenario, SignUpAndSignInAreFinishedFromTheKeyboard) {
    qm::test::Script s;
    s.see("Ready to meet your AI companion?", 60000);
    for (int page = 0; page < 5; ++page)
        s.click("Next");
    s.click("Get started").see("More sign in options").click("More sign in options");
    s.see("Don't have an account?").click("Create account").see("Getting started");
    s.click("Enter your email").type("ana@example.org").key("Tab").type("correct-horse-42");
    s.key("Tab").key("Tab").shot("keyboard-create-account-focused").key("Return");
    s.see("the verification link for ana@example.org is kept here");
    s.click("Open the verification mail").see("Your email address is verified").click("#phoneEmailButton");
    // The fields keep what was typed: the keys start in the address.
    s.see("Forgot password?").focus("#appInputFieldInput").key("Tab").key("Return");
    s.see("Create Your Avatar", 30000).shot("keyboard-signed-in");
    const Outcome outcome = play(QStringLiteral("keyboard"), s, true);
    EXPECT_PLAYED(outcome);
}

// From the keyboard alone once the person has signed in: the agent asked and its
// approval card answered, every page of Ctrl+1 to Ctrl+6 and one of the palette opened
// with the keys inside it (the agent's in its composer), and each page's main action
// reached by Tab and pressed by Return: a new card, a journal entry saved, Explore's
// refresh, the music studio, the videos' refresh, My Account.
TEST_F(KeyboardScenario, TheAgentACardAndEveryPageAreReachedFromTheKeyboard) {
    const QString doomed = plantedInvoice(m_home.path());
    ASSERT_FALSE(doomed.isEmpty());
    m_answer = deletesTheInvoice(doomed);
    qm::test::Script s = qm::test::signUpAndFirstRun();
    s.see("#composer_field").activate();
    // From here the keys alone. Companion: the keys go to the composer.
    s.key("Ctrl+1").keys("#destinationPage_reminders").key("Ctrl+3").keys("#composer_field");
    s.type("Please delete old-invoice.txt from my Documents folder").key("Return");
    // The card takes the keys; Tab reaches its answer, Return gives it.
    s.see("Delete files?", 120000).keys("#chat_thread").tabTo("#approval_allow").key("Return");
    s.see("old-invoice.txt is deleted.", 120000).see("You said Delete").shot("keyboard-card-answered");
    // Every page of Ctrl+1 to Ctrl+6 takes the keys, and Tab reaches its main action.
    s.key("Ctrl+1").keys("#destinationPage_reminders").tabTo("#activity_new").key("Return");
    s.keys("#loopEditorTitle").shot("keyboard-activity-new").key("Escape").idle(300);
    s.key("Ctrl+2").keys("#destinationPage_journal").tabTo("#composerField");
    s.type("A quiet morning by the window").key("Ctrl+Return");
    s.gone("Nothing yet").shot("keyboard-journal-saved");
    s.key("Ctrl+4").keys("#destinationPage_dashboard").tabTo("#exploreRefresh");
    s.key("Ctrl+5").keys("#destinationPage_music").tabTo("#musicCreate").key("Return");
    s.see("#musicStudioTitleBar").shot("keyboard-music-studio").key("Escape").gone("#musicStudioTitleBar");
    // Closed, the studio gives the keys back to "Create music"; Tab goes on to the search.
    s.keys("#musicCreate").tabTo("#musicSearchInput");
    s.key("Ctrl+6").keys("#destinationPage_videos").tabTo("#videosHomeRefresh");
    // The Video Studio and Messages by the palette, each page's action reached by Tab.
    s.key("Ctrl+K").see("#paletteQuery").keys("#paletteQuery").type("Video Studio").key("Return");
    s.keys("#destinationPage_videoStudio").tabTo("#studioOpen");
    s.key("Ctrl+K").see("#paletteQuery").keys("#paletteQuery").type("Messages").key("Return");
    s.keys("#destinationPage_messages").tabTo("#logViewRefresh");
    // A page of the palette, and its first row opened by Return.
    s.key("Ctrl+K").see("#paletteQuery").keys("#paletteQuery").type("Settings").key("Return");
    s.keys("#destinationPage_settings").tabTo("#settingsMyAccount").key("Return");
    s.see("#accountSettings").shot("keyboard-settings-account");
    const Outcome outcome = play(QStringLiteral("keyboard-pages"), s);
    EXPECT_PLAYED(outcome);
}

} // namespace
