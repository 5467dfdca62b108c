// The main road as a person walks it, in the real program: a fresh home, the embedded
// services, and this test playing the OpenAI-compatible model provider on loopback
// (the fixture and its helpers: main_road_fixture.h).
#include "main_road_fixture.h"
#include "support/fake_idle_monitor.h"
#include "support/fake_notification_daemon.h"
#include "support/private_bus.h"

namespace {

using qm::test::RecordedRequest;
using qm::test::Response;
using qm::test::ScriptedStream;
namespace provider = qm::test::provider;
using qm::test::Script;
using qm::test::signUpAndFirstRun;
using qm::test::provider::lastUserText;
using qm::test::scenario::lastToolReply;
using qm::test::scenario::resultField;
using qm::test::scenario::streamedAnswer;
using qm::test::scenario::toolCallAnswer;
using qm::test::scenario::ToolReply;

class MainRoadScenario : public qm::test::scenario::ScenarioTest {};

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

namespace {

TEST_F(MainRoadScenario, AReadOnlyCommandRunsWithoutACardAndItsConversationOutlivesARestart) {
    // Two files the person keeps in the agent's workspace, for the agent to find.
    const QString workspace = QDir(m_home.path()).filePath("Quillmere");
    ASSERT_TRUE(QDir().mkpath(workspace));
    for (const char *name : {"garden-plan.txt", "reading-list.md"}) {
        QFile file(QDir(workspace).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    m_answer = [](const RecordedRequest &request) {
        if (const std::optional<ToolReply> reply = lastToolReply(request)) {
            // The answer is made of what the command printed, so only its output can show it.
            const QStringList names = resultField(reply->content, "stdout").split('\n', Qt::SkipEmptyParts);
            return streamedAnswer({"Your workspace holds ", names.join(" and "), "."});
        }
        if (lastUserText(request).contains("workspace"))
            return toolCallAnswer("call_ls", "bash", {{"command", "ls"}});
        return Response::json(500, QVariantMap{{"error", QVariantMap{{"message", "unscripted question"}}}});
    };
    Script s = signUpAndFirstRun();
    s.see("#composer_field").click("Message").type("What is in my workspace?").key("Return");
    s.see("garden-plan.txt and reading-list.md.")
        .gone("#approval_form_full", 0)
        .gone("#approval_form_line", 0)
        .shot("06-read-only-command");
    // The command's row in the turn's activity log.
    s.see("Used 1 tool").click("Used 1 tool").see("Bash · ls").shot("07-activity-log");
    const Outcome outcome = play(QStringLiteral("read-only-command"), s);
    EXPECT_PLAYED(outcome);
    ASSERT_GE(m_modelCalls.size(), 2);
    const std::optional<ToolReply> reply = lastToolReply(m_modelCalls.last());
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->callId, "call_ls");

    // Closed and started again in the same home: the conversation is kept as it was.
    Script again;
    again.see("#composer_field", 30000).see("#conversationTitle").shot("01-started-again");
    again.click("What is in my workspace?").see("garden-plan.txt and reading-list.md.").see("Used 1 tool");
    again.click("Used 1 tool").see("Bash · ls").shot("02-conversation-again");
    const Outcome restarted = play(QStringLiteral("restart"), again);
    EXPECT_PLAYED(restarted);
}

} // namespace

namespace {

TEST_F(MainRoadScenario, ADeleteInDocumentsWaitsForThePersonKeepThenDelete) {
    const QString documents = QDir(m_home.path()).filePath("Documents");
    ASSERT_TRUE(QDir().mkpath(documents));
    const QString doomed = QDir(documents).filePath("old-invoice.txt");
    {
        QFile file(doomed);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Invoice 2019-04\n");
    }
    int calls = 0;
    m_answer = [&calls, doomed](const RecordedRequest &request) {
        if (const std::optional<ToolReply> reply = lastToolReply(request)) {
            // The agent's words follow what the tool result says happened.
            if (resultField(reply->content, "approval") == "denied")
                return streamedAnswer(
                    {"You chose to keep it, ", "so the command did not run: ", "old-invoice.txt stays in Documents."});
            if (resultField(reply->content, "ok") == "true")
                return streamedAnswer({"Done: ", "old-invoice.txt ", "is deleted."});
            return streamedAnswer({"Something else happened: ", resultField(reply->content, "error")});
        }
        if (lastUserText(request).contains("old-invoice.txt"))
            return toolCallAnswer(QStringLiteral("call_rm_%1").arg(++calls), "bash", {{"command", "rm " + doomed}});
        return Response::json(500, QVariantMap{{"error", QVariantMap{{"message", "unscripted question"}}}});
    };
    Script s = signUpAndFirstRun();
    s.see("#composer_field").click("Message").type("Please delete old-invoice.txt from my Documents folder");
    s.key("Return").see("#approval_allow").see("Delete files?");
    s.see("It is outside your Quillmere folder, and a shell delete cannot be undone.").shot("06-approval-card");
    s.click("#approval_deny").see("so the command did not run").exists(doomed).shot("07-kept");
    s.click("Message").type("Please delete old-invoice.txt from my Documents folder after all").key("Return");
    s.see("#approval_allow").shot("08-asked-again").click("#approval_allow");
    s.see("old-invoice.txt is deleted.").missing(doomed).see("You said Delete").shot("09-deleted");
    const Outcome outcome = play(QStringLiteral("delete"), s);
    EXPECT_PLAYED(outcome);
    EXPECT_FALSE(QFileInfo::exists(doomed));
    EXPECT_EQ(calls, 2);
}

TEST_F(MainRoadScenario, StopEndsALongCommandAndItsProcessGroupAtOnce) {
    // The command leaves a child of its own behind (sleep 331) while it waits on another.
    m_answer = [](const RecordedRequest &request) {
        if (lastToolReply(request))
            return streamedAnswer({"The wait ", "is over."});
        if (lastUserText(request).contains("wait"))
            return toolCallAnswer("call_wait", "bash", {{"command", "(sleep 331 &); sleep 332; echo finished"}});
        return Response::json(500, QVariantMap{{"error", QVariantMap{{"message", "unscripted question"}}}});
    };
    Script s = signUpAndFirstRun();
    s.see("#composer_field").click("Message").type("Please wait five minutes for me").key("Return");
    s.proc("sleep 331").proc("sleep 332").see("#composer_stop_button").shot("06-running");
    s.click("#composer_stop_button").see("Stopped.", 5000).noproc("sleep 332", 5000).noproc("sleep 331", 5000);
    s.gone("#composer_stop_button", 5000).shot("07-stopped");
    const Outcome outcome = play(QStringLiteral("stop"), s);
    EXPECT_PLAYED(outcome);
}

TEST_F(MainRoadScenario, WithoutAModelProviderAQuestionGetsTheSetUpMessage) {
    Script s = signUpAndFirstRun();
    s.see("#composer_field").click("Message").type("Are you there?").key("Return");
    s.see("No model is set up on this computer.").see("model.json").shot("06-no-model");
    // The program keeps working: the next question is taken and answered the same way.
    // (Its answer is tall enough to push the question out of view at once: the thread is
    // watched from the moment it is sent.)
    s.click("Message").type("Hello again").watch("Hello again", "#chat_thread").key("Return");
    s.watched("Hello again", 20000, "#chat_thread").see("#composer_send_button");
    // Both questions belong to the one conversation the sidebar lists.
    s.idle(1000).see("#conversationRow_0").gone("#conversationRow_1", 0).shot("07-still-working");
    const Outcome outcome = play(QStringLiteral("no-model"), s, true);
    EXPECT_PLAYED(outcome);
    EXPECT_TRUE(m_modelCalls.isEmpty());
}

} // namespace

namespace {

// A long answer streamed steadily: "Once upon a time" and then numbered words, five
// every 25 ms (about 400 tokens a second) for half a minute.
Response longStory() {
    ScriptedStream stream;
    stream.raw(provider::text(QStringLiteral("Once upon a time "))).pause(25);
    for (int piece = 0; piece < 1200; ++piece) {
        QString words;
        for (int i = 0; i < 5; ++i)
            words += QStringLiteral("w%1 ").arg(piece * 5 + i, 4, 10, QLatin1Char('0'));
        stream.raw(provider::text(words)).pause(25);
    }
    stream.raw(provider::finish("stop")).raw(provider::usage(40, 6000)).raw(provider::done());
    return Response::sse(stream);
}

TEST_F(MainRoadScenario, AnAnswerCutShortByACrashIsBackAtOnceAfterTheRestart) {
    m_answer = [](const RecordedRequest &request) {
        if (lastUserText(request).contains("story"))
            return longStory();
        return Response::json(500, QVariantMap{{"error", QVariantMap{{"message", "unscripted question"}}}});
    };
    Script s = signUpAndFirstRun();
    s.see("#composer_field").click("Message").type("Tell me a very long story").key("Return");
    // Well past the first progress write (5 s after the answer began), the program dies.
    s.see("Once upon a time").idle(8000).shot("06-streaming").idle(240000);
    std::unique_ptr<QProcess> program = launch(QStringLiteral("streaming"), s);
    const QString steps = QDir(QDir(m_artefacts).filePath("streaming")).filePath("steps.log");
    const bool streamed = qm::test::waitUntil(
        [&] { return readText(steps).contains("06-streaming") || program->state() == QProcess::NotRunning; }, 240000);
    ASSERT_TRUE(streamed && program->state() == QProcess::Running) << qPrintable(readText(steps));
    program->kill(); // SIGKILL: nothing of the program runs after this
    ASSERT_TRUE(program->waitForFinished(10000));
    ASSERT_EQ(program->exitStatus(), QProcess::CrashExit);

    // Started again: the words shown before the crash are back as soon as the chat shows,
    // as the turn's answer: no run of this computer said to be working, no stop button,
    // no interrupted card.
    Script again;
    again.see("#composer_field", 30000).see("Once upon a time", 5000).see("w0100", 0).shot("01-recovered");
    again.gone("#composer_stop_button", 0).gone("Working on", 0).gone("interrupted before it was answered", 0);
    again.idle(3000).see("w0100", 0).gone("#composer_stop_button", 0).gone("Working on", 0).shot("02-settled");
    const Outcome restarted = play(QStringLiteral("restart"), again);
    EXPECT_PLAYED(restarted);

    // The recovered answer was stored: a third start shows it from the store.
    Script third;
    third.see("#composer_field", 30000).click("Tell me a very long story").see("Once upon a time").see("w0100", 0);
    third.gone("#composer_stop_button", 0).shot("01-stored");
    const Outcome stored = play(QStringLiteral("third-start"), third);
    EXPECT_PLAYED(stored);
    // The story was asked for once: nothing after the crash asked again.
    qsizetype asked = 0;
    for (const RecordedRequest &call : m_modelCalls)
        asked += lastUserText(call).contains("story") ? 1 : 0;
    EXPECT_EQ(asked, 1);
}

} // namespace

namespace {

// The time as the loops tool takes it: ISO-8601 with the offset.
QString toolTime(const QDateTime &at) { return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate); }

TEST_F(MainRoadScenario, AReminderTheAgentSetComesAsAToastAndDoneClosesItsCard) {
    if (!qm::test::PrivateBus::available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    // The desktop's session bus: a notification server and an idle monitor saying the
    // person has just used the computer.
    qm::test::PrivateBus bus;
    ASSERT_TRUE(bus.isUp());
    qm::test::FakeNotificationDaemon daemon(bus.connect(QStringLiteral("notifications")));
    ASSERT_TRUE(daemon.published());
    qm::test::FakeIdleMonitor idle(bus.connect(QStringLiteral("idle")), QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                                   QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                                   QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"), 0);
    ASSERT_TRUE(idle.publish());
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    // The companion's own toasts would share the notification server: this road is the
    // reminder's alone.
    m_env.insert(QStringLiteral("QM_COMPANION"), QStringLiteral("0"));

    QString doneCards;
    m_answer = [&doneCards](const RecordedRequest &request) {
        if (const std::optional<ToolReply> reply = lastToolReply(request)) {
            if (reply->callId == "call_remind")
                return streamedAnswer({"I will remind you ", "to stand up."});
            doneCards = reply->content;
            return streamedAnswer(
                {reply->content.contains("Stand up") ? "You finished: Stand up." : "Nothing is finished yet."});
        }
        // Due a little less than a minute from now (the scheduler looks every 30 s).
        if (lastUserText(request).contains("Remind me"))
            return toolCallAnswer("call_remind", "loops",
                                  {{"action", "create"},
                                   {"text", "Stand up"},
                                   {"when", toolTime(QDateTime::currentDateTime().addSecs(40))}});
        if (lastUserText(request).contains("finished"))
            return toolCallAnswer("call_finished", "loops", {{"action", "list"}, {"state", "done"}});
        return Response::json(500, QVariantMap{{"error", QVariantMap{{"message", "unscripted question"}}}});
    };
    const QString pressed = QDir(m_home.path()).filePath("done-pressed");
    Script s = signUpAndFirstRun();
    s.see("#composer_field").click("Message").type("Remind me in a minute to stand up").key("Return");
    s.see("I will remind you to stand up.").shot("06-reminder-set");
    // The person presses "Done" on the toast (below); then asks what is finished.
    s.exists(pressed, 150000).idle(1500);
    s.click("Message").type("What have I finished today?").key("Return").see("You finished: Stand up.");
    s.shot("07-finished");
    const qsizetype callsBefore = m_modelCalls.size();
    std::unique_ptr<QProcess> program = launch(QStringLiteral("reminder"), s);

    const bool toasted = qm::test::waitUntil(
        [&] { return !daemon.calls.isEmpty() || program->state() == QProcess::NotRunning; }, 200000);
    ASSERT_TRUE(toasted && !daemon.calls.isEmpty()) << "no toast";
    const qm::test::NotifyCall toast = daemon.calls.first();
    EXPECT_EQ(toast.summary, "⏰ Stand up");
    // Actions come as key, label pairs.
    ASSERT_EQ(toast.actions.size() % 2, 0);
    QString doneKey;
    QStringList labels;
    for (qsizetype i = 0; i + 1 < toast.actions.size(); i += 2) {
        labels << toast.actions[i + 1];
        if (toast.actions[i].startsWith("loop_done:"))
            doneKey = toast.actions[i];
    }
    EXPECT_TRUE(labels.contains("Done")) << qPrintable(labels.join(", "));
    EXPECT_TRUE(labels.contains("In 1 hour")) << qPrintable(labels.join(", "));
    ASSERT_FALSE(doneKey.isEmpty());
    daemon.invoke(toast.answeredId, doneKey);
    QFile(pressed).open(QIODevice::WriteOnly);

    EXPECT_PLAYED(finish(QStringLiteral("reminder"), *program, callsBefore, 120000));
    EXPECT_TRUE(doneCards.contains(doneKey.section(':', 1))) << qPrintable(doneCards);
    EXPECT_EQ(daemon.calls.size(), 1); // shown once
}

} // namespace
