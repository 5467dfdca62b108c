#pragma once
// What the main road's scenario tests share: a fresh home, the embedded services, and
// the test playing the OpenAI-compatible model provider on loopback. Each phase starts
// the program (qm_scenario_app: the desktop program with a scripted person at the
// keyboard, see scenario_app.cpp) on a script of steps; the program writes what it did,
// screenshots and, on a failure, the words on the screen into the phase's artefact
// folder (build/scenario-artefacts/<test>/<phase>).
#include "foundation/values.h"
#include "provider_turns.h"
#include "scenario_script.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/fake_model_provider.h"
#include "support/private_x_server.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

namespace qm::test::scenario {

// A POSIX zone in which the local time is now about 13:00 (offsets from UTC-11 to UTC+12).
inline QString afternoonZone() {
    int ahead = 13 - QDateTime::currentDateTimeUtc().time().hour();
    if (ahead > 12)
        ahead -= 24;
    if (ahead < -11)
        ahead += 24;
    // POSIX counts the offset westwards: "QMT-2" is two hours ahead of UTC.
    return QStringLiteral("QMT%1%2").arg(ahead > 0 ? QStringLiteral("-") : QStringLiteral("+")).arg(std::abs(ahead));
}

// Where and as whom a program starts when not in this test's home as the test's user.
struct Elsewhere {
    QString home;                // the program's home ("" for this test's)
    QProcessEnvironment env;     // more of its environment (its data folder elsewhere)
    bool asOrdinaryUser = false; // as nobody when the test runs as root, its home made theirs
};

class ScenarioTest : public ::testing::Test {
protected:
    using Elsewhere = scenario::Elsewhere;

    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_artefacts = QDir(QStringLiteral(QM_SCENARIO_ARTEFACTS)).filePath(QString::fromUtf8(info->name()));
        QDir(m_artefacts).removeRecursively();
        // The program behaves by the hour (the companion keeps quiet at night, the planner
        // opens near the current hour), so the scenarios play in early afternoon wherever
        // the clock stands: test and program share a zone in which it is now about 13:00.
        m_zone = afternoonZone();
        qputenv("TZ", m_zone.toLatin1());
        tzset();
        // With a display, the program draws on an X server of this test's own, as on a
        // person's desktop. On one shared by the tests running at the same time, each new
        // window takes the keyboard focus from the others, and a window that loses it
        // closes its open list or menu under the scripted person's hand.
        if (qEnvironmentVariableIsSet("DISPLAY")) {
            m_xServer = std::make_unique<PrivateXServer>(1920, 1080);
            ASSERT_TRUE(m_xServer->ok()) << "no X server of the test's own (Xvfb)";
        }
        // Anything the scenario did not script is a failure the thread shows.
        m_provider.route("POST", "/v1/chat/completions").handle([this](const RecordedRequest &request) {
            m_modelCalls.append(request);
            return m_answer ? m_answer(request) : unscripted(QStringLiteral("unscripted call"));
        });
    }

    struct Outcome {
        int exitCode = -1;
        QString steps;
        QString failure;    // the words on the screen when a step failed
        QString modelCalls; // a line per model call of the phase: the last message's role and words
        QString programLog; // the end of what the program printed

        // What a failed phase tells the reader first: the failing step, the model calls,
        // the end of the program's log and the screen; the whole script last.
        QString report() const {
            QStringList failed;
            for (const QString &line : steps.split(QLatin1Char('\n')))
                if (line.startsWith(QLatin1String("FAIL")))
                    failed << line;
            return failed.join(QLatin1Char('\n')) + QStringLiteral("\n--- model calls ---\n") + modelCalls +
                   QStringLiteral("\n--- the program's log, its end ---\n") + programLog +
                   QStringLiteral("\n--- on the screen ---\n") + failure + QStringLiteral("\n--- the steps ---\n") +
                   steps;
        }
    };

    // Runs the program once on script, in this test's home (or otherHome); the program
    // gets the model provider unless withoutModel.
    Outcome play(const QString &phase, const Script &script, bool withoutModel = false, const QString &otherHome = {}) {
        const qsizetype callsBefore = m_modelCalls.size();
        std::unique_ptr<QProcess> program = launch(phase, script, withoutModel, Elsewhere{otherHome, {}, false});
        // The provider answers on this thread: keep the loop turning while the program runs.
        return finish(phase, *program, callsBefore, 240000);
    }

    // Waits up to waitMs for a program launched for phase to end (killing it after) and
    // tells how its phase went, with the model calls made since callsBefore.
    Outcome finish(const QString &phase, QProcess &program, qsizetype callsBefore, int waitMs) {
        const bool ended = qm::test::waitUntil([&] { return program.state() == QProcess::NotRunning; }, waitMs);
        if (!ended) {
            program.kill();
            program.waitForFinished(5000);
        }
        Outcome outcome;
        outcome.exitCode = ended ? program.exitCode() : -1;
        const QString out = QDir(m_artefacts).filePath(phase);
        outcome.steps = readText(QDir(out).filePath(QStringLiteral("steps.log")));
        outcome.failure = readText(QDir(out).filePath(QStringLiteral("failure.txt")));
        QStringList calls;
        for (qsizetype i = callsBefore; i < m_modelCalls.size(); ++i) {
            const QVariantList messages = m_modelCalls.at(i).jsonMap().value(QStringLiteral("messages")).toList();
            const QVariantMap last = messages.isEmpty() ? QVariantMap() : messages.last().toMap();
            calls << QStringLiteral("%1. %2: %3")
                         .arg(i - callsBefore + 1)
                         .arg(last.value(QStringLiteral("role")).toString(),
                              last.value(QStringLiteral("content")).toString().simplified().left(160));
        }
        outcome.modelCalls = calls.isEmpty() ? QStringLiteral("(none)") : calls.join(QLatin1Char('\n'));
        const QStringList log = readText(QDir(out).filePath(QStringLiteral("program.log"))).split(QLatin1Char('\n'));
        outcome.programLog = log.mid(std::max<qsizetype>(0, log.size() - 30)).join(QLatin1Char('\n'));
        return outcome;
    }

    // Starts the program on script in this test's home (or elsewhere) and leaves it running.
    std::unique_ptr<QProcess> launch(const QString &phase, const Script &script, bool withoutModel = false,
                                     const Elsewhere &at = {}) {
        const QString out = QDir(m_artefacts).filePath(phase);
        QDir().mkpath(out);
        const QString scriptPath = QDir(out).filePath(QStringLiteral("script.txt"));
        QFile file(scriptPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script.text());
        file.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = at.home.isEmpty() ? m_home.path() : at.home;
        for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
            env.insert(QString::fromLatin1(name), home);
        for (const char *name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "QUILLMERE_API_BASE_URL",
              "QUILLMERE_MODEL_BASE_URL", "QUILLMERE_MODEL", "QUILLMERE_MODEL_API_KEY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), m_xServer ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
        if (m_xServer)
            env.insert(QStringLiteral("DISPLAY"), m_xServer->display());
        if (!withoutModel) {
            env.insert(QStringLiteral("QUILLMERE_MODEL_BASE_URL"), m_provider.baseUrl() + QStringLiteral("/v1"));
            env.insert(QStringLiteral("QUILLMERE_MODEL"), QStringLiteral("fake-model"));
        }
        env.insert(QStringLiteral("TZ"), m_zone);
        for (const QString &name : m_env.keys())
            env.insert(name, m_env.value(name));
        for (const QString &name : at.env.keys())
            env.insert(name, at.env.value(name));
        env.insert(QStringLiteral("QM_SCENARIO_SCRIPT"), scriptPath);
        env.insert(QStringLiteral("QM_SCENARIO_OUT"), out);

        auto program = std::make_unique<QProcess>();
        program->setProcessEnvironment(env);
        program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program->setStandardOutputFile(QDir(out).filePath(QStringLiteral("program.log")));
        if (at.asOrdinaryUser && ::geteuid() == 0) {
            // Its home and the phase's folder become that user's, as a person's own folder is theirs.
            for (const QString &owned : {home, out})
                QProcess::execute(QStringLiteral("chown"),
                                  {QStringLiteral("-R"), QStringLiteral("65534:65534"), owned});
            const QStringList asNobody{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                                       QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                                       QStringLiteral("--")};
            const QString build =
                QFileInfo(QStringLiteral(QM_SCENARIO_APP)).dir().absoluteFilePath(QStringLiteral(".."));
            const QString reach = reachableBuild(build);
            if (reach.isEmpty()) {
                program->setProgram(asNobody.first());
                program->setArguments(asNobody.mid(1) << QStringLiteral(QM_SCENARIO_APP));
            } else {
                // The build folder lies under one that user cannot pass through (a checkout in
                // root's own home, mode 0700): the program starts in a mount namespace of its own
                // in which the build folder is bound at a folder they can reach, and its paths
                // name that place. The binding is the program's alone: here the folder stays
                // empty, so removing it never reaches the build.
                const QString from = QDir::cleanPath(build);
                auto there = [&](const QString &path) { return reach + QDir::cleanPath(path).mid(from.size()); };
                for (const char *name : {"QM_SCENARIO_SCRIPT", "QM_SCENARIO_OUT"})
                    env.insert(QString::fromLatin1(name), there(env.value(QString::fromLatin1(name))));
                program->setProcessEnvironment(env);
                program->setProgram(QStringLiteral("unshare"));
                program->setArguments(
                    QStringList{QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                                QStringLiteral("mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\""),
                                QStringLiteral("sh"), from, reach}
                    << asNobody << there(QStringLiteral(QM_SCENARIO_APP)));
            }
            program->start();
        } else {
            program->start(QStringLiteral(QM_SCENARIO_APP), {});
        }
        EXPECT_TRUE(program->waitForStarted(10000));
        return program;
    }

    // "" when the ordinary user can pass through every folder down to build; else a folder
    // they can reach (made once for the test) at which to bind it.
    QString reachableBuild(const QString &build) {
        for (QDir dir(QDir::cleanPath(build));;) {
            if (!(QFileInfo(dir.absolutePath()).permissions() & QFileDevice::ExeOther)) {
                if (!m_reach) {
                    m_reach = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qm-reach-XXXXXX"));
                    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                          QFileDevice::ExeOther;
                    QFile::setPermissions(m_reach->path(), open);
                    QDir(m_reach->path()).mkdir(QStringLiteral("build"));
                }
                return m_reach->path() + QStringLiteral("/build");
            }
            if (dir.isRoot())
                return {};
            dir.cdUp();
        }
    }

    static QString readText(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_reach;    // where the build folder is bound for the ordinary user
    std::unique_ptr<PrivateXServer> m_xServer; // the program's display, when there is one
    // More of the program's environment (a session bus of the test's own).
    QProcessEnvironment m_env;
    QString m_artefacts;
    QString m_zone; // the TZ test and program share (see SetUp)
    FakeHttpServer m_provider;
    std::function<Response(const RecordedRequest &)> m_answer;
    QList<RecordedRequest> m_modelCalls;
};

} // namespace qm::test::scenario

#define EXPECT_PLAYED(outcome) EXPECT_EQ((outcome).exitCode, 0) << qPrintable((outcome).report())
