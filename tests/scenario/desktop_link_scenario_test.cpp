// A link opened from the desktop while the program runs: the program registers its
// link handler in the home's data folder at its first start, and `xdg-open
// quillmere://journal` (xdg-utils, as a browser hands over a link) starts a second copy
// that hands the link to the running one, which opens the journal page (the fixture
// and its helpers: main_road_fixture.h).
#include "main_road_fixture.h"

#include <QStandardPaths>

// Its own namespace: the scenario files build as one unit.
namespace desktop_link_scenario {

using qm::test::Script;
using qm::test::signUpAndFirstRun;

class DesktopLinkScenario : public qm::test::scenario::ScenarioTest {
protected:
    // The environment the desktop's own tools run in: the program's home, runtime
    // folder and display.
    QProcessEnvironment desktopEnvironment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
            env.insert(QString::fromLatin1(name), m_home.path());
        for (const char *name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "QM_SCENARIO_SCRIPT", "QM_SCENARIO_OUT"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), m_xServer ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
        if (m_xServer)
            env.insert(QStringLiteral("DISPLAY"), m_xServer->display());
        for (const QString &name : m_env.keys())
            env.insert(name, m_env.value(name));
        return env;
    }
};

TEST_F(DesktopLinkScenario, ALinkOpenedWithXdgOpenWhileTheProgramRunsLandsOnItsPage) {
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        GTEST_SKIP() << "xdg-utils is not installed";
    const QString sent = m_home.path() + QStringLiteral("/link-sent");
    Script s = signUpAndFirstRun();
    s.see("#composer_field").gone("Journal locked", 0).shot("05-workspace");
    // The test opens the link now; the person only looks.
    s.exists(sent, 240000).see("Journal locked", 30000).see("Nothing yet").shot("06-journal-from-the-link");
    const QString phase = QStringLiteral("xdg-open");
    std::unique_ptr<QProcess> program = launch(phase, s, true);
    const QString steps = QDir(QDir(m_artefacts).filePath(phase)).filePath(QStringLiteral("steps.log"));
    const bool onWorkspace = qm::test::waitUntil(
        [&] {
            const QString log = readText(steps);
            return log.contains(QLatin1String("05-workspace")) || log.contains(QLatin1String("FAIL")) ||
                   program->state() == QProcess::NotRunning;
        },
        420000);
    ASSERT_TRUE(onWorkspace && readText(steps).contains(QLatin1String("05-workspace")))
        << qPrintable(finish(phase, *program, 0, 1000).report());

    // The handler the program registered is the one xdg-open finds.
    const QString entry = m_home.path() + QStringLiteral("/.local/share/applications/quillmere-links.desktop");
    EXPECT_TRUE(QFile::exists(entry));
    QProcess mime;
    mime.setProcessEnvironment(desktopEnvironment());
    mime.start(QStringLiteral("xdg-mime"),
               {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/quillmere")});
    ASSERT_TRUE(mime.waitForFinished(60000));
    EXPECT_EQ(mime.readAllStandardOutput().trimmed(), "quillmere-links.desktop");

    QProcess open;
    open.setProcessEnvironment(desktopEnvironment());
    open.setProcessChannelMode(QProcess::MergedChannels);
    open.start(QStringLiteral("xdg-open"), {QStringLiteral("quillmere://journal")});
    const bool opened = qm::test::waitUntil([&] { return open.state() == QProcess::NotRunning; }, 60000);
    if (!opened) {
        open.kill();
        open.waitForFinished(5000);
    }
    EXPECT_TRUE(opened);
    EXPECT_EQ(open.exitCode(), 0) << open.readAll().toStdString();
    QFile marker(sent);
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    const Outcome outcome = finish(phase, *program, 0, 240000);
    EXPECT_PLAYED(outcome);
    EXPECT_TRUE(readText(QDir(QDir(m_artefacts).filePath(phase)).filePath(QStringLiteral("program.log")))
                    .contains(QLatin1String("App link received")));
}

} // namespace desktop_link_scenario
