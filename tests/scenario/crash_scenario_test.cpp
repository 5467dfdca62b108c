// The real program killed (SIGKILL) in the middle of what the person does, and started
// again in the same home: what they saw or wrote is all there, and every question they
// sent has its answer or says it was interrupted, with Try again.
//
// One home walks the table in order (the first case is the sign-up itself, killed at
// its third step); each case kills one program and looks at the next. A failing case
// names itself in the failure.
#include "main_road_fixture.h"

#include <QRegularExpression>

#include <csignal>

namespace {

using qm::test::RecordedRequest;
using qm::test::Response;
using qm::test::Script;
using qm::test::ScriptedStream;
namespace provider = qm::test::provider;
using qm::test::provider::lastUserText;
using qm::test::scenario::lastToolReply;
using qm::test::scenario::streamedAnswer;
using qm::test::scenario::toolCallAnswer;

const QString kInterrupted = QStringLiteral("This was interrupted before it was answered.");

class CrashScenario : public qm::test::scenario::ScenarioTest {
protected:
    struct Case {
        QString name;
        // The script the program is killed in; the kill falls once killWhen holds
        // (it reads the phase's steps so far).
        Script doing;
        std::function<bool(const QString &steps)> killWhen;
        // The script of the start after the kill: it fails when something is missing.
        Script after;
        // What the test checks besides (the model calls, the screen's words).
        std::function<void(const Outcome &after)> check;
    };

    // Plays one case: its program killed, the next start looked at.
    void play(const Case &c) {
        SCOPED_TRACE(qPrintable(QStringLiteral("crash case \"%1\"").arg(c.name)));
        const QString phase = c.name;
        const QString steps = QDir(QDir(m_artefacts).filePath(phase)).filePath(QStringLiteral("steps.log"));
        std::unique_ptr<QProcess> program = launch(phase, c.doing);
        const bool due = qm::test::waitUntil(
            [&] { return c.killWhen(readText(steps)) || program->state() == QProcess::NotRunning; }, 240000);
        ASSERT_TRUE(due && program->state() == QProcess::Running) << "the program ended before its kill:\n"
                                                                  << qPrintable(readText(steps));
        const qint64 pid = program->processId();
        ASSERT_GT(pid, 0);
        ::kill(static_cast<pid_t>(pid), SIGKILL); // nothing of the program runs after this
        ASSERT_TRUE(program->waitForFinished(10000));
        const Outcome after = ScenarioTest::play(phase + QStringLiteral("-after"), c.after);
        EXPECT_PLAYED(after);
        if (c.check)
            c.check(after);
    }

    // The words the "dump" step wrote.
    static QString screenOf(const QString &steps) {
        const qsizetype at = steps.indexOf(QStringLiteral("---- on the screen ----\n"));
        if (at < 0)
            return {};
        const QString rest = steps.mid(at + 24);
        const qsizetype end = rest.indexOf(QRegularExpression(QStringLiteral("\n(ok|names|FAIL|end)\\b")));
        return end < 0 ? rest : rest.left(end);
    }

    static std::function<bool(const QString &)> afterStep(const QString &line) {
        return [line](const QString &steps) { return steps.contains(line); };
    }

    // How often the model was asked the words.
    qsizetype asked(const QString &words) const {
        qsizetype n = 0;
        for (const RecordedRequest &call : m_modelCalls)
            n += lastUserText(call).contains(words) && !lastToolReply(call) ? 1 : 0;
        return n;
    }
};

// An answer that streams for a minute: "Once upon a time" and numbered words, ten a second.
Response slowStory() {
    ScriptedStream stream;
    stream.raw(provider::text(QStringLiteral("Once upon a time "))).pause(100);
    for (int i = 0; i < 600; ++i)
        stream.raw(provider::text(QStringLiteral("w%1 ").arg(i, 4, 10, QLatin1Char('0')))).pause(100);
    stream.raw(provider::finish("stop")).raw(provider::done());
    return Response::sse(stream);
}

// The first run up to its third step, as the person fills it in.
Script signUpToStepThree() {
    Script s;
    s.see("Ready to meet your AI companion?", 60000);
    for (int page = 0; page < 5; ++page)
        s.click("Next");
    s.click("Get started").see("More sign in options").click("More sign in options");
    s.see("Don't have an account?").click("Create account").see("Getting started");
    s.click("Enter your email").type("ana@example.org").click("Enter your password").type("correct-horse-42");
    s.click("Create account");
    s.see("the verification link for ana@example.org is kept here").click("Open the verification mail");
    s.see("Your email address is verified").click("#phoneEmailButton").see("Forgot password?");
    s.click("#signInButton").see("Create Your Avatar");
    s.click("Avatar name").type("Nova").click("#ageChoice").see("25 to 34").click("25 to 34");
    s.click("#genderChoice").see("Prefer not to say").click("Prefer not to say").click("Continue");
    s.see("Describe your avatar").click("E.g., A cinematic").type("A calm reader with round glasses");
    s.click("Minimal").click("Continue");
    s.see("Step 3 of 6").click("Work or career").idle(500).shot("at-step-3").idle(240000);
    return s;
}

TEST_F(CrashScenario, AKillAnywhereLosesNothingThePersonSawOrWroteAndLeavesNoQuestionUnanswered) {
    bool cardMade = false;
    m_answer = [&cardMade](const RecordedRequest &request) {
        const QString last = lastUserText(request);
        const QVariantList messages = request.jsonMap().value(QStringLiteral("messages")).toList();
        const QString system =
            messages.isEmpty() ? QString() : messages.first().toMap().value(QStringLiteral("content")).toString();
        if (system.startsWith(QLatin1String("You read one journal entry"))) {
            const QVariantMap analysis{{"title", "Crash title 1"},          {"analysis", "A calm entry."},
                                       {"chakras", QVariantList()},         {"next_moves", QVariantList()},
                                       {"keywords", QVariantList{"river"}}, {"emotions", QVariantList{"calm"}}};
            const QVariantMap message{{"role", "assistant"},
                                      {"content", QString::fromUtf8(qm::json::encode(analysis))}};
            Response r = Response::json(
                200, QVariantMap{{"choices", QVariantList{QVariantMap{
                                                 {"index", 0}, {"message", message}, {"finish_reason", "stop"}}}}});
            r.delayMs = 1500;
            return r;
        }
        if (const auto reply = lastToolReply(request)) {
            if (reply->callId == QLatin1String("call_card")) {
                // The card is made; the answer about it comes late, after the kill.
                cardMade = !reply->content.contains(QLatin1String("\"success\":false"));
                Response late = streamedAnswer({"It is on your ", "Activity board."});
                late.delayMs = 4000;
                return late;
            }
        }
        if (last.contains("story"))
            return slowStory();
        if (last.contains("plus"))
            return streamedAnswer({"Two plus two ", "is four."});
        if (last.contains("capital of France"))
            return streamedAnswer({"The capital of France ", "is Paris."});
        if (last.contains("crash card"))
            return toolCallAnswer("call_card", "loops",
                                  {{"action", "create"}, {"text", "Crash card 1"}, {"for_agent", true}});
        return Response::json(500, QVariantMap{{"error", QVariantMap{{"message", "unscripted question"}}}});
    };

    QList<Case> cases;
    {
        // Killed on the third step of the first run: the start after it comes back to
        // that step, and the name and description of the first two are still there.
        Case c{QStringLiteral("sign-up at step 3")};
        c.doing = signUpToStepThree();
        c.killWhen = afterStep(QStringLiteral("shot\tat-step-3"));
        // The choice made on it before the kill is still made: Continue goes on at once.
        c.after.see("Step 3 of 6", 60000).idle(800).shot("01-back-at-step-3").click("Continue");
        c.after.see("Step 4 of 6").click("Fitness").click("Continue");
        c.after.see("Step 5 of 6").click("I want to have shipped").type("I want to read more");
        c.after.click("Warm and gentle").click("Meet my avatar");
        c.after.see("Avatar Created!", 30000).see("Nova").see("A calm reader with round glasses");
        c.after.shot("02-avatar-created").click("Enter Quillmere").see("#composer_field", 30000);
        cases.append(c);
    }
    {
        // Killed while an answer streams: the words shown are the turn's answer, nothing
        // runs, and the next question is sent and answered.
        Case c{QStringLiteral("a streamed answer")};
        c.doing.see("#composer_field", 60000).click("Message").type("Tell me a very long story").key("Return");
        c.doing.see("w0030").shot("streaming").idle(240000);
        c.killWhen = afterStep(QStringLiteral("shot\tstreaming"));
        c.after.see("#composer_field", 60000).click("Tell me a very long story").see("Once upon a time", 10000);
        c.after.see("w0020", 0);
        c.after.gone("#composer_stop_button", 0).gone(kInterrupted, 0).shot("01-recovered");
        c.after.click("Message").type("What is two plus two?").key("Return");
        c.after.see("Two plus two is four.", 30000).gone("#composer_stop_button").see("Once upon a time", 0);
        c.after.shot("02-next-question-answered");
        c.check = [this](const Outcome &) {
            EXPECT_EQ(asked("story"), 1);
            EXPECT_EQ(asked("two plus two"), 1);
        };
        cases.append(c);
    }
    {
        // Killed right after Return: the question is there, marked interrupted at once,
        // and Try again sends it.
        Case c{QStringLiteral("right after Return")};
        c.doing.see("#composer_field", 60000).click("New chat").click("Message");
        c.doing.type("What is the capital of France?").key("Return").idle(240000);
        c.killWhen = [](const QString &steps) { return steps.contains(QStringLiteral("key\tReturn")); };
        c.after.see("#composer_field", 60000).click("What is the capital of France?");
        c.after.see(kInterrupted, 10000).see("Try again", 0).shot("01-interrupted");
        c.after.click("Try again").see("The capital of France is Paris.", 30000).gone(kInterrupted);
        c.after.shot("02-answered");
        cases.append(c);
    }
    {
        // Killed while the agent saves a card: the card is on the board and the question
        // that asked for it has its answer or says it was interrupted.
        Case c{QStringLiteral("a card save")};
        c.doing.see("#composer_field", 60000).click("New chat").click("Message");
        c.doing.type("Please do crash card 1 for me").key("Return").idle(240000);
        c.killWhen = [&cardMade](const QString &) { return cardMade; };
        c.after.see("#composer_field", 60000).click("Please do crash card 1 for me").idle(2000).dump();
        c.after.gone("#composer_stop_button", 0).shot("01-chat");
        c.after.click("#railItem_reminders").see("Crash card 1", 30000).shot("02-board");
        c.check = [](const Outcome &after) {
            const QString screen = screenOf(after.steps);
            // Its answer, the line that says the answer was cut short, or the question's own.
            EXPECT_TRUE(screen.contains(kInterrupted) || screen.contains(QStringLiteral("Activity board")) ||
                        screen.contains(QStringLiteral("Interrupted before it finished.")))
                << qPrintable(screen);
        };
        cases.append(c);
    }
    {
        // Killed just after a journal entry is sent: the entry is there, analysed or
        // waiting for it.
        Case c{QStringLiteral("a journal save")};
        c.doing.see("#railItem_journal", 60000).click("#railItem_journal").see("#journalComposer");
        c.doing.click("#composerField").type("Crash entry 1 by the river").key("Ctrl+Return").idle(240000);
        c.killWhen = afterStep(QStringLiteral("key\tCtrl+Return"));
        c.after.see("#railItem_journal", 60000).click("#railItem_journal").see("#journalList").idle(8000).dump();
        c.after.shot("01-journal");
        c.check = [](const Outcome &after) {
            const QString screen = screenOf(after.steps);
            EXPECT_TRUE(screen.contains(QStringLiteral("Crash title 1")) ||
                        screen.contains(QStringLiteral("Analysing your thoughts")) ||
                        screen.contains(QStringLiteral("Unable to analyze entry")))
                << qPrintable(screen);
        };
        cases.append(c);
    }
    {
        // Killed right after a playlist is made: it is still there.
        Case c{QStringLiteral("a playlist edit")};
        c.doing.see("#railItem_journal", 60000).open("MusicLibraryView").click("#musicCreatePlaylist");
        c.doing.click("#musicCreatePlaylistDialogField").type("Crash mix").click("#musicCreatePlaylistDialogConfirm");
        c.doing.see("Crash mix").idle(240000);
        c.killWhen = afterStep(QStringLiteral("see\tCrash mix"));
        c.after.see("#railItem_journal", 60000).open("MusicLibraryView").see("Crash mix", 30000).shot("01-playlist");
        cases.append(c);
    }

    for (const Case &c : cases) {
        play(c);
        if (HasFatalFailure())
            return;
    }
}

} // namespace
