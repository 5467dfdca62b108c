// The main road as a person walks it, in the real program: a fresh home, the embedded
// services, and this test playing the OpenAI-compatible model provider on loopback.
// Each phase starts the program (qm_scenario_app: the desktop program with a scripted
// person at the keyboard, see scenario_app.cpp) on a script of steps; the program
// writes what it did, screenshots and, on a failure, the words on the screen into
// the phase's artefact folder (build/scenario-artefacts/<test>/<phase>).
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/fake_model_provider.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using qm::test::FakeHttpServer;
using qm::test::RecordedRequest;
using qm::test::Response;
using qm::test::ScriptedStream;
namespace provider = qm::test::provider;

// A script for the scripted person (one step per line, fields by tabs).
class Script {
public:
    Script &see(const QString &words, int ms = 20000) { return add({"see", words, QString::number(ms)}); }
    Script &gone(const QString &words, int ms = 20000) { return add({"gone", words, QString::number(ms)}); }
    Script &click(const QString &what) { return add({"click", what}); }
    Script &type(const QString &text) { return add({"type", text}); }
    Script &key(const QString &name) { return add({"key", name}); }
    Script &shot(const QString &name) { return add({"shot", name}); }
    Script &grows(const QString &words, int ms = 30000) { return add({"grows", words, QString::number(ms)}); }
    Script &exists(const QString &path) { return add({"exists", path}); }
    Script &missing(const QString &path) { return add({"missing", path}); }
    Script &proc(const QString &words, int ms = 10000) { return add({"proc", words, QString::number(ms)}); }
    Script &noproc(const QString &words, int ms = 10000) { return add({"noproc", words, QString::number(ms)}); }
    Script &rss(const QString &name) { return add({"rss", name}); }
    Script &latency(const QString &name, int ms) { return add({"latency", name, QString::number(ms)}); }
    Script &idle(int ms) { return add({"idle", QString::number(ms)}); }
    Script &dump() { return add({"dump"}); }
    QByteArray text() const { return m_lines.join(QLatin1Char('\n')).toUtf8() + '\n'; }

private:
    Script &add(const QStringList &fields) {
        m_lines.append(fields.join(QLatin1Char('\t')));
        return *this;
    }
    QStringList m_lines;
};

// Account creation with the program's own verification link, sign-in and the
// first run, ending on the workspace.
Script signUpAndFirstRun() {
    Script s;
    s.see("Ready to meet your AI companion?").shot("01-intro");
    for (int page = 0; page < 5; ++page)
        s.click("Next");
    s.click("Get started").see("More sign in options").click("More sign in options");
    s.see("Don't have an account?").click("Create account").see("Getting started");
    s.click("Enter your email").type("ana@example.org").click("Enter your password").type("correct-horse-42");
    s.shot("02-create-account").click("Create account");
    s.see("A verification link has been sent to ana@example.org").click("Open the verification mail");
    s.see("Your email address is verified").click("#phoneEmailButton").see("Forgot password?");
    // The address and password the person just chose are still in the fields.
    s.click("#signInButton").see("Create Your Avatar").shot("03-first-run");
    s.click("Avatar name").type("Nova").click("#ageChoice").click("25 to 34");
    s.click("#genderChoice").click("Prefer not to say").click("Continue");
    s.see("Describe your avatar").click("E.g., A cinematic").type("A calm reader with round glasses");
    s.click("Minimal").click("Continue");
    s.see("Step 3 of 6").click("Work or career").click("Continue");
    s.see("Step 4 of 6").click("Fitness").click("Continue");
    s.see("Step 5 of 6").click("I want to have shipped").type("I want to read more");
    s.click("Warm and gentle").click("Meet my avatar");
    s.see("Avatar Created!", 30000).shot("04-avatar-created").click("Enter Quillmere");
    return s;
}

// The last user message of a chat-completions request ("" when there is none).
QString lastUserText(const RecordedRequest &request) {
    const QVariantList messages = request.jsonMap().value("messages").toList();
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        const QVariantMap message = it->toMap();
        if (message.value("role") == "user")
            return message.value("content").toString();
    }
    return {};
}

// A streamed answer in pieces 120 ms apart, so it arrives over many frames.
Response streamedAnswer(const QStringList &pieces) {
    ScriptedStream stream;
    for (const QString &piece : pieces)
        stream.raw(provider::text(piece)).pause(120);
    stream.raw(provider::finish("stop")).raw(provider::usage(40, pieces.size())).raw(provider::done());
    return Response::sse(stream);
}

class MainRoadScenario : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_artefacts = QDir(QStringLiteral(QM_SCENARIO_ARTEFACTS)).filePath(QString::fromUtf8(info->name()));
        QDir(m_artefacts).removeRecursively();
        // Anything the scenario did not script is a failure the thread shows.
        m_provider.route("POST", "/v1/chat/completions").handle([this](const RecordedRequest &request) {
            m_modelCalls.append(request);
            return m_answer ? m_answer(request)
                            : Response::json(500, QVariantMap{{"error", QVariantMap{{"message", "unscripted call"}}}});
        });
    }

    struct Outcome {
        int exitCode = -1;
        QString steps;
        QString failure; // the words on the screen when a step failed
    };

    // Runs the program once on script, in this test's home; the program gets the
    // model provider unless withoutModel.
    Outcome play(const QString &phase, const Script &script, bool withoutModel = false) {
        const QString out = QDir(m_artefacts).filePath(phase);
        QDir().mkpath(out);
        const QString scriptPath = QDir(out).filePath(QStringLiteral("script.txt"));
        QFile file(scriptPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(script.text());
        file.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString home = m_home.path();
        for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
            env.insert(QString::fromLatin1(name), home);
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "QUILLMERE_API_BASE_URL",
                                 "QUILLMERE_MODEL_BASE_URL", "QUILLMERE_MODEL", "QUILLMERE_MODEL_API_KEY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   env.contains(QStringLiteral("DISPLAY")) ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
        if (!withoutModel) {
            env.insert(QStringLiteral("QUILLMERE_MODEL_BASE_URL"), m_provider.baseUrl() + QStringLiteral("/v1"));
            env.insert(QStringLiteral("QUILLMERE_MODEL"), QStringLiteral("fake-model"));
        }
        env.insert(QStringLiteral("QM_SCENARIO_SCRIPT"), scriptPath);
        env.insert(QStringLiteral("QM_SCENARIO_OUT"), out);

        QProcess program;
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.setStandardOutputFile(QDir(out).filePath(QStringLiteral("program.log")));
        program.start(QStringLiteral(QM_SCENARIO_APP), {});
        EXPECT_TRUE(program.waitForStarted(10000));
        // The provider answers on this thread: keep the loop turning while the program runs.
        const bool ended = qm::test::waitUntil([&] { return program.state() == QProcess::NotRunning; }, 240000);
        if (!ended) {
            program.kill();
            program.waitForFinished(5000);
        }
        Outcome outcome;
        outcome.exitCode = ended ? program.exitCode() : -1;
        outcome.steps = readText(QDir(out).filePath(QStringLiteral("steps.log")));
        outcome.failure = readText(QDir(out).filePath(QStringLiteral("failure.txt")));
        return outcome;
    }

    static QString readText(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_home;
    QString m_artefacts;
    FakeHttpServer m_provider;
    std::function<Response(const RecordedRequest &)> m_answer;
    QList<RecordedRequest> m_modelCalls;
};

#define EXPECT_PLAYED(outcome)                                                                                         \
    EXPECT_EQ((outcome).exitCode, 0) << qPrintable((outcome).steps) << "\n--- on the screen ---\n"                     \
                                     << qPrintable((outcome).failure)

TEST_F(MainRoadScenario, ANewPersonSignsUpVerifiesSignsInAndReachesTheWorkspace) {
    Script s = signUpAndFirstRun();
    s.gone("Enter Quillmere").shot("05-workspace");
    const Outcome outcome = play(QStringLiteral("sign-up"), s);
    EXPECT_PLAYED(outcome);
    EXPECT_TRUE(outcome.steps.contains(QLatin1String("\nend"))) << qPrintable(outcome.steps);
}

} // namespace

namespace {

TEST_F(MainRoadScenario, AQuestionsAnswerStreamsIntoTheThreadAsItArrives) {
    m_answer = [](const RecordedRequest &request) {
        if (!lastUserText(request).contains("tea"))
            return Response::json(500, QVariantMap{{"error", QVariantMap{{"message", "unscripted question"}}}});
        return streamedAnswer({"Green ", "tea ", "wants ", "water ", "just ", "off ", "the ", "boil, ", "about ",
                               "eighty ", "degrees, ", "for ", "two ", "minutes."});
    };
    Script s = signUpAndFirstRun();
    s.see("#composer_field").shot("05-agent-page").click("Message").type("How hot should the water be for green tea?");
    s.key("Return").grows("Green tea wants").see("for two minutes.").shot("06-answer");
    const Outcome outcome = play(QStringLiteral("ask"), s);
    EXPECT_PLAYED(outcome);
    ASSERT_FALSE(m_modelCalls.isEmpty());
    EXPECT_TRUE(lastUserText(m_modelCalls.last()).contains("green tea"));
}

} // namespace
