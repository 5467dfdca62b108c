// The Activity page on the main road, in the real program: the first cards of a fresh
// account and where they go, a card task of the agent that asks the person something
// and finishes once answered, and a live chat run stopped from the page (the fixture
// and its helpers: main_road_fixture.h).
#include "main_road_fixture.h"

#include "foundation/clock.h"

#include <QRegularExpression>

namespace {

using qm::test::RecordedRequest;
using qm::test::Response;
using qm::test::Script;
using qm::test::signUpAndFirstRun;
using qm::test::provider::lastUserText;
using qm::test::scenario::lastToolReply;
using qm::test::scenario::runCardOf;
using qm::test::scenario::streamedAnswer;
using qm::test::scenario::toolCallAnswer;
using qm::test::scenario::unscripted;

class ActivityScenario : public qm::test::scenario::ScenarioTest {
public:
    // What the shared scenarios below need of the fixture.
    void answer(std::function<Response(const RecordedRequest &)> provider) { m_answer = std::move(provider); }
    using ScenarioTest::play;
};

// From the workspace the program opens on, to the Activity page.
Script &toActivity(Script &s) { return s.see("#railItem_reminders", 30000).click("#railItem_reminders"); }

TEST_F(ActivityScenario, TheFirstCardsOfAFreshAccountAndOneMovedToLaterKeepTheirPlaceAfterARestart) {
    Script s = signUpAndFirstRun();
    toActivity(s.see("#composer_field"));
    s.see("This is your Activity").see("Add the first card").shot("05-empty");
    // The first card, through the editor.
    s.click("Add the first card").see("#loopEditorTitle").click("#loopEditorTitle").type("Water the plants");
    s.shot("06-editor").click("#loopEditorPrimary").gone("#loopEditorTitle");
    s.gone("This is your Activity").order({"#section_anytime_title", "Water the plants"}).shot("07-first-card");
    // The second, written into Today with its section's "+".
    s.click("#add_Today").see("#card_composer_field").type("Call the bank").shot("08-composer");
    s.click("#card_composer_add").idle(500).click("#card_composer_close").gone("#card_composer");
    s.order({"#section_today_title", "Call the bank", "#section_later_title"}).shot("09-second-card");
    // Dragged onto Later: due tomorrow at nine.
    s.drag("Call the bank", "#section_later").see("Tomorrow").see("9:00 AM");
    s.order({"#section_later_title", "Call the bank", "#section_anytime_title", "Water the plants"});
    s.order({"#section_later_title", "Tomorrow", "#section_anytime_title"});
    s.order({"#section_later_title", "9:00 AM", "#section_anytime_title"}).shot("10-later");
    const Outcome outcome = play(QStringLiteral("first-cards"), s, true);
    EXPECT_PLAYED(outcome);

    // Started again in the same home: the card is still under Later, at that time.
    Script again;
    toActivity(again).see("Call the bank").see("Water the plants");
    again.order({"#section_later_title", "Call the bank", "#section_anytime_title", "Water the plants"});
    again.order({"#section_later_title", "Tomorrow", "#section_anytime_title"});
    again.order({"#section_later_title", "9:00 AM", "#section_anytime_title"});
    again.gone("This is your Activity", 0).shot("01-after-restart");
    const Outcome restarted = play(QStringLiteral("restart"), again, true);
    EXPECT_PLAYED(restarted);
}

} // namespace

namespace {

// The person hands the team lunch over to the agent in the chat; the card's run on
// this computer asks which day with the asking call given (the card id filled in for
// "{card}"), ends its turn on the question, and completes the card once answered.
// Plays it and checks what the page shows on the way.
// `then` adds what the person does once the card is done.
void askAndFinish(ActivityScenario &test, const QString &askingTool, const QVariantMap &askingArguments,
                  const std::function<void(Script &)> &then = {},
                  const std::function<void(Script &)> &beforeAnswer = {}) {
    QString cardId;
    QString asked; // the asking tool's result, as the card's run got it
    bool completed = false;
    test.answer([&](const RecordedRequest &request) {
        const QString card = runCardOf(request);
        const std::optional<qm::test::scenario::ToolReply> reply = lastToolReply(request);
        if (card.isEmpty()) {
            if (reply && reply->callId == "call_card")
                return streamedAnswer({"It is on your Activity board: ", "I will ask you when I need to."});
            if (lastUserText(request).contains("team lunch"))
                return toolCallAnswer("call_card", "loops",
                                      {{"action", "create"}, {"text", "Plan the team lunch"}, {"for_agent", true}});
            return unscripted();
        }
        cardId = card;
        if (lastUserText(request).contains("My answer: Friday")) {
            if (reply && reply->callId == "call_complete")
                return streamedAnswer({"The team lunch ", "is on Friday."});
            completed = true;
            return toolCallAnswer(
                "call_complete", "activity_run",
                {{"action", "complete"}, {"activity_id", card}, {"detail", "The team lunch is on Friday."}});
        }
        if (reply && reply->callId == "call_ask") {
            asked = reply->content;
            return streamedAnswer({"Which day suits ", "the team lunch?"});
        }
        QVariantMap arguments = askingArguments;
        for (auto it = arguments.begin(); it != arguments.end(); ++it)
            if (it.value() == QVariant("{card}"))
                it.value() = card;
        return toolCallAnswer("call_ask", askingTool, arguments);
    });
    Script s = signUpAndFirstRun();
    s.see("#composer_field").click("Message").type("Please plan the team lunch for me").key("Return");
    s.see("It is on your Activity board").shot("05-task-made");
    // The run starts on the scheduler's next sweep (every 30 s).
    toActivity(s).see("Which day suits the team lunch?", 60000).see("Thursday").see("Friday");
    s.within("#desk_waiting", "Which day suits the team lunch?").within("#railItem_reminders", "1");
    // The answer goes out (its sending state lasts as long as one loopback request, so
    // the request card's view tests show it); then the run goes on.
    // The question shows as soon as the run asks it, while its turn still ends and reports; an
    // answer given in that moment can be refused (it then reads "Your answer didn't go
    // through. Try again."), so the person reads the question first.
    s.shot("06-asks").idle(4000);
    if (beforeAnswer)
        beforeAnswer(s);
    s.click("Friday").shot("07-answered");
    s.see("Done today · 1", 60000).gone("Which day suits the team lunch?").gone("#railActivityBadge");
    s.within("#desk_waiting", "Nothing needs you.").shot("08-done");
    if (then)
        then(s);
    const auto outcome = test.play(QStringLiteral("asks"), s);
    EXPECT_PLAYED(outcome);
    EXPECT_FALSE(cardId.isEmpty());
    // The run got the question put on its card, not a refusal.
    EXPECT_FALSE(asked.contains("\"success\":false")) << qPrintable(asked);
    EXPECT_TRUE(completed);
}

// A task handed over in the chat runs on this computer as a card: the run notes its
// progress, which the board shows under "Working now" while it works, writes its file
// in the person's Quillmere folder and completes the card, which moves to Done today.
TEST_F(ActivityScenario, ACardTaskRunsHereWritesItsFileShowsItsProgressAndEndsDone) {
    const QString list = QDir(m_home.path()).filePath("Quillmere/lunch-list.txt");
    QString cardId;
    m_answer = [&](const RecordedRequest &request) {
        const QString card = runCardOf(request);
        const std::optional<qm::test::scenario::ToolReply> reply = lastToolReply(request);
        if (card.isEmpty()) {
            if (reply && reply->callId == "call_card")
                return streamedAnswer({"It is on your Activity board: ", "I will write it there."});
            if (lastUserText(request).contains("lunch list"))
                return toolCallAnswer("call_card", "loops",
                                      {{"action", "create"}, {"text", "Write the lunch list"}, {"for_agent", true}});
            return unscripted();
        }
        cardId = card;
        if (!reply)
            return toolCallAnswer(
                "call_step", "activity_run",
                {{"action", "update"}, {"activity_id", card}, {"detail", "Writing the lunch list now"}});
        if (reply->callId == "call_step") {
            // The work takes a moment, long enough for the board to show where it is.
            Response writing = toolCallAnswer("call_write", "bash",
                                              {{"command", "printf 'Salad, bread, lemonade\\n' > lunch-list.txt"}});
            writing.delayMs = 5000;
            return writing;
        }
        if (reply->callId == "call_write")
            return toolCallAnswer(
                "call_complete", "activity_run",
                {{"action", "complete"}, {"activity_id", card}, {"detail", "The lunch list is written."}});
        return streamedAnswer({"The lunch list ", "is in your Quillmere folder."});
    };
    Script s = signUpAndFirstRun();
    s.see("#composer_field").click("Message").type("Please write the lunch list for me").key("Return");
    s.see("It is on your Activity board").gone("#approval_form_full", 0).gone("#approval_form_line", 0);
    // The run starts on the scheduler's next sweep (every 30 s).
    toActivity(s).within("#desk_working", "Writing the lunch list now", 60000).shot("06-working");
    s.exists(list, 30000).see("Done today · 1", 30000).shot("07-done");
    s.gone("Writing the lunch list now").see("#working_empty");
    const Outcome outcome = play(QStringLiteral("card-writes"), s);
    EXPECT_PLAYED(outcome);
    EXPECT_FALSE(cardId.isEmpty());
    QFile written(list);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "Salad, bread, lemonade\n");
}

// A task for the agent due now, made in the chat, starts on this computer at once (the
// scheduler takes it when the card view brings it, not at its next 30 s sweep, and no
// hold meant for another computer keeps it back) and ends done.
TEST_F(ActivityScenario, ATaskDueNowStartsHereAtOnceAndEndsDone) {
    const QString list = QDir(m_home.path()).filePath("Quillmere/lunch-list.txt");
    m_answer = [&](const RecordedRequest &request) {
        const QString card = runCardOf(request);
        const std::optional<qm::test::scenario::ToolReply> reply = lastToolReply(request);
        if (card.isEmpty()) {
            if (reply && reply->callId == "call_card")
                return streamedAnswer({"It is on your Activity board: ", "I start on it now."});
            if (lastUserText(request).contains("lunch list"))
                return toolCallAnswer("call_card", "loops",
                                      {{"action", "create"},
                                       {"text", "Write the lunch list"},
                                       {"for_agent", true},
                                       // Now by the program's clock, the system's (the test's own
                                       // may start elsewhere in time: QM_TEST_CLOCK_START).
                                       {"when", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
            return unscripted();
        }
        if (!reply)
            return toolCallAnswer(
                "call_step", "activity_run",
                {{"action", "update"}, {"activity_id", card}, {"detail", "Writing the lunch list now"}});
        if (reply->callId == "call_step") {
            Response writing =
                toolCallAnswer("call_write", "bash", {{"command", "printf 'Salad, bread\\n' > lunch-list.txt"}});
            writing.delayMs = 5000;
            return writing;
        }
        if (reply->callId == "call_write")
            return toolCallAnswer(
                "call_complete", "activity_run",
                {{"action", "complete"}, {"activity_id", card}, {"detail", "The lunch list is written."}});
        return streamedAnswer({"The lunch list ", "is in your Quillmere folder."});
    };
    Script s = signUpAndFirstRun();
    s.see("#composer_field").click("Message").type("Please write the lunch list for me now").key("Return");
    s.see("It is on your Activity board");
    toActivity(s).within("#desk_working", "Writing the lunch list now", 15000).shot("06-started-at-once");
    s.exists(list, 30000).see("Done today · 1", 30000).shot("07-done");
    const Outcome outcome = play(QStringLiteral("due-now"), s);
    EXPECT_PLAYED(outcome);
}

TEST_F(ActivityScenario, ACardTaskThatAsksWaitsOnTheBoardAndFinishesWithTheAnswer) {
    // As the run's own instructions tell the agent to ask on its card.
    askAndFinish(*this, "activity_run",
                 {{"action", "wait"},
                  {"activity_id", "{card}"},
                  {"needs", "Which day suits the team lunch?"},
                  {"options", QVariantList{"Thursday", "Friday"}}});
}

// The same question through request_decision, which names no card: the program sends
// the run's card as the call's "parent_activity_id".
TEST_F(ActivityScenario, ACardTaskThatAsksThroughRequestDecisionWaitsOnTheBoardAndFinishes) {
    askAndFinish(*this, "request_decision",
                 {{"question", "Which day suits the team lunch?"},
                  {"kind", "question"},
                  {"options", QVariantList{"Thursday", "Friday"}}});
}

// The question of a card's run shows in the run's own chat as well as on the board;
// answered on the board, the chat shows it answered while the run goes on.
TEST_F(ActivityScenario, ARunsQuestionShowsInItsChatAndOnTheBoardAndIsAnsweredOnce) {
    askAndFinish(
        *this, "request_decision",
        {{"question", "Which day suits the team lunch?"},
         {"kind", "question"},
         {"options", QVariantList{"Thursday", "Friday"}}},
        [](Script &s) {
            s.click("#tab_done").click("Plan the team lunch").see("#run_sheet_open_chat").click("#run_sheet_open_chat");
            s.see("You said Friday").gone("Send answer").shot("09-chat-answered");
        },
        [](Script &s) {
            s.click("Which day suits the team").see("#run_sheet_open_chat").shot("06b-run-sheet-question");
            s.click("#run_sheet_open_chat").see("#composer_field").see("Which day suits the team lunch?");
            s.shot("06c-chat-question").click("#railItem_reminders").see("Which day suits the team lunch?");
        });
}

// The finished card's run sheet shows its plan and progress; archived from there, it
// leaves the board and comes back with Restore from the archive. In the planner's day
// view, a card dropped on the 15:00 row is due at 15:00.
TEST_F(ActivityScenario, AFinishedRunIsArchivedAndRestoredFromItsSheetAndAPlannerDropReschedules) {
    askAndFinish(
        *this, "request_decision",
        {{"question", "Which day suits the team lunch?"},
         {"kind", "question"},
         {"options", QVariantList{"Thursday", "Friday"}}},
        [](Script &s) {
            s.click("#tab_done").click("Plan the team lunch").see("#run_sheet_archive").shot("09-run-sheet");
            s.click("#run_sheet_archive").gone("#run_sheet_archive").see("No completed tasks yet.").shot("10-archived");
            s.click("#activity_more").click("#more_archived").see("Plan the team lunch").shot("11-archive");
            s.click("Plan the team lunch").see("#run_sheet_restore").click("#run_sheet_restore");
            s.gone("#run_sheet_restore").see("No archived cards in this view.").key("Escape");
            s.gone("No completed tasks yet.").see("Plan the team lunch").shot("12-restored").click("#tab_open");
            // A card for today, so the planner's day shows it.
            s.click("#add_Today").see("#card_composer_field").type("Water the plants");
            s.click("#card_composer_add").idle(500).click("#card_composer_close").gone("#card_composer");
            s.order({"#section_today_title", "Water the plants", "#section_later_title"});
            s.click("#tab_schedule").see("#planner_rail").click("#planner_view_day");
            s.see("Water the plants").shot("13-planner-day");
            s.drag("Water the plants", "#planner_hour_15").see("3:00 PM").shot("14-dropped-on-15");
            s.click("#planner_view_month").shot("15-planner-month").click("#tab_open").see("3:00 PM");
        });
}

} // namespace

namespace {

TEST_F(ActivityScenario, ALiveChatRunShowsInWorkingNowAndStopEndsIt) {
    m_answer = [](const RecordedRequest &request) {
        if (lastToolReply(request))
            return streamedAnswer({"The wait ", "is over."});
        if (lastUserText(request).contains("wait"))
            return toolCallAnswer("call_wait", "bash", {{"command", "sleep 333; echo finished"}});
        return unscripted();
    };
    Script s = signUpAndFirstRun();
    s.see("#composer_field").click("Message").type("Please wait five minutes for me").key("Return");
    s.proc("sleep 333").see("#composer_stop_button");
    toActivity(s).see("#activityLiveRow").within("#desk_working", "Working now");
    s.within("#activityLiveRow", "Please wait five minutes for me").within("#activityLiveRow", "Working");
    s.shot("06-working-now");
    // The page says it stops (the row itself may go before a frame shows it stopping).
    s.watch("Stopping. Anything already in progress will finish.").click("#activityLiveRowStop");
    s.watched("Stopping. Anything already in progress will finish.", 3000);
    s.shot("07-stopping");
    s.gone("#activityLiveRow", 5000).noproc("sleep 333", 5000).shot("08-stopped");
    const Outcome outcome = play(QStringLiteral("live-stop"), s);
    EXPECT_PLAYED(outcome);
}

} // namespace
