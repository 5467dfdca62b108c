// The program on a Wayland compositor: weston's headless backend, which offers no seat.
// Without an X display the window stays on Wayland (without the compositor's text
// input, which Qt 6.4 cannot run without a seat); with one it goes to X11 and the log
// says why. Either way a person signs up and reaches the agent page. The screenshots
// are the program's own grabs of its window (build/scenario-artefacts/<test>/).
#include "main_road_fixture.h"

#include <QStandardPaths>

namespace {

using qm::test::Script;
using qm::test::signUpAndFirstRun;
using qm::test::scenario::streamedAnswer;

class WaylandScenario : public qm::test::scenario::ScenarioTest {
protected:
    void SetUp() override {
        ScenarioTest::SetUp();
        const QString weston = QStandardPaths::findExecutable(QStringLiteral("weston"));
        if (weston.isEmpty())
            GTEST_SKIP() << "weston is not installed (scripts/install-deps)";
        // The compositor's socket goes where the program looks: its runtime folder is the home.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_compositor.setProcessEnvironment(env);
        m_compositor.setProcessChannelMode(QProcess::MergedChannels);
        m_compositor.setStandardOutputFile(QDir(m_home.path()).filePath(QStringLiteral("weston.log")));
        m_compositor.start(weston, {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--use-pixman"),
                                    QStringLiteral("--width=1600"), QStringLiteral("--height=1000"),
                                    QStringLiteral("--socket=qm-wayland"), QStringLiteral("--idle-time=0")});
        ASSERT_TRUE(m_compositor.waitForStarted(10000));
        ASSERT_TRUE(qm::test::waitUntil(
            [&] { return QFileInfo::exists(QDir(m_home.path()).filePath(QStringLiteral("qm-wayland"))); }, 30000))
            << "weston did not start";
        m_env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("qm-wayland"));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString()); // the program chooses
        m_answer = [](const qm::test::RecordedRequest &) { return streamedAnswer({"Hello ", "from Wayland."}); };
    }
    void TearDown() override {
        if (m_compositor.state() != QProcess::NotRunning) {
            m_compositor.terminate();
            if (!m_compositor.waitForFinished(5000))
                m_compositor.kill();
        }
        ScenarioTest::TearDown();
    }

    static Script toTheAgentPage() {
        Script s = signUpAndFirstRun();
        s.see("#composer_field", 60000).click("#composer_field").type("Hello").key("Return");
        s.see("from Wayland.").shot("03-agent-page");
        return s;
    }

    QString programLog(const QString &phase) const {
        return readText(QDir(QDir(m_artefacts).filePath(phase)).filePath(QStringLiteral("program.log")));
    }

    QProcess m_compositor;
};

TEST_F(WaylandScenario, WithoutAnXDisplayTheWindowRunsOnWaylandAndReachesTheAgentPage) {
    m_env.insert(QStringLiteral("DISPLAY"), QString());
    const Outcome outcome = play(QStringLiteral("wayland"), toTheAgentPage());
    EXPECT_PLAYED(outcome);
    EXPECT_TRUE(programLog(QStringLiteral("wayland"))
                    .contains(QStringLiteral("[window] the Wayland compositor qm-wayland offers no seat and there is "
                                             "no X display: the window runs on Wayland")))
        << programLog(QStringLiteral("wayland")).left(4000).toStdString();
}

TEST_F(WaylandScenario, WithAnXDisplayASeatlessCompositorsWindowGoesToX11AndTheLogSaysSo) {
    if (!m_xServer)
        GTEST_SKIP() << "no X server for the fall-back (the suite runs under xvfb-run)";
    Script s;
    s.see("Ready to meet your AI companion?", 60000).shot("01-intro");
    const Outcome outcome = play(QStringLiteral("x11"), s, true);
    EXPECT_PLAYED(outcome);
    EXPECT_TRUE(
        programLog(QStringLiteral("x11"))
            .contains(
                QStringLiteral("[window] the Wayland compositor qm-wayland offers no seat, so the window runs on X11 "
                               "through XWayland (%1)")
                    .arg(m_xServer->display())))
        << programLog(QStringLiteral("x11")).left(4000).toStdString();
}

} // namespace
