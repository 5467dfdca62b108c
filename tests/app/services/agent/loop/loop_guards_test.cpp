#include "services/agent/loop/loop_guards.h"

#include "app/services/agent/agent_test_support.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "services/agent/loop/typed_stop.h"
#include "services/agent/memory/todo_tree.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

QVariantMap failed(const QVariant &error = QVariant()) {
    QVariantMap r{{"success", false}};
    if (error.isValid())
        r.insert("error", error);
    return r;
}
const QVariantMap ok{{"success", true}};

} // namespace

TEST(LoopGuardTable, FailedStepStreakTriggersAndMessages) {
    struct Case {
        const char *name;
        QList<QVariantMap> results;
        bool stopped;
        QString message;
    };
    QList<QVariantMap> tenInARow;
    for (int i = 1; i <= 10; ++i)
        tenInARow << failed(QStringLiteral("error number%1 in file %2.txt").arg(QChar('a' + i)).arg(i));
    QList<QVariantMap> nineThenOne;
    for (int i = 1; i <= 9; ++i)
        nineThenOne << failed(QStringLiteral("Boom %1").arg(QChar('a' + i)));
    nineThenOne << ok << failed(QStringLiteral("Boom z"));
    QList<QVariantMap> sameShape;
    for (int i = 0; i < 10; ++i) {
        sameShape << failed(QStringLiteral("Timed out after %1 s").arg(30 + i * 15));
        sameShape << ok;
    }
    QList<QVariantMap> noReason;
    for (int i = 0; i < 10; ++i)
        noReason << failed();
    QList<QVariantMap> refusals;
    for (int i = 0; i < 9; ++i)
        refusals << failed(QStringLiteral("x%1y").arg(QChar('a' + i)));
    refusals << QVariantMap{{"success", false}, {"not_run", true}, {"error", "Not run"}}
             << QVariantMap{{"ok", false}, {"stopped_by_user", true}}
             << QVariantMap{{"success", false}, {"awaiting_approval", true}}
             << QVariantMap{{"error", "run_command is not available to this agent."}, {"success", false}};
    QList<QVariantMap> longReason;
    for (int i = 0; i < 10; ++i)
        longReason << QVariantMap{{"ok", false}, {"message", QVariantMap{{"message", QString(300, QChar('r'))}}}};

    const QList<Case> cases = {
        {"ten failures in a row", tenInARow, true,
         "Stopped after 10 failed steps in a row. Last error: error numberk in file 10.txt"},
        {"nine, a success, one", nineThenOne, false, "Stopped: the same error came back 0 times. Last error: Boom z"},
        {"one shape ten times between successes", sameShape, true,
         "Stopped: the same error came back 10 times. Last error: Timed out after 165 s"},
        {"failures without a reason", noReason, true,
         "Stopped after 10 failed steps in a row. Last error: the tool gave no reason"},
        {"refusals neither count nor reset", refusals, true,
         "Stopped after 10 failed steps in a row. Last error: run_command is not available to this agent."},
        {"a long reason is cut", longReason, true,
         "Stopped after 10 failed steps in a row. Last error: " + QString(199, QChar('r')) + QStringLiteral("…")},
    };
    for (const Case &c : cases) {
        FailedStepStreak streak;
        bool last = false;
        for (const QVariantMap &r : c.results)
            last = streak.note(r);
        EXPECT_EQ(streak.stopped(), c.stopped) << c.name;
        EXPECT_EQ(last, c.stopped) << c.name;
        if (c.stopped) {
            EXPECT_EQ(streak.message(), c.message) << c.name;
            EXPECT_EQ(streak.failure().code, QStringLiteral("unknown"));
            EXPECT_EQ(streak.failure().message, c.message);
            // Once stopped it stays stopped.
            EXPECT_TRUE(streak.note(ok));
        }
    }
}

TEST(LoopGuardTable, WaitingServerSteps) {
    WaitingServerSteps waiting;
    EXPECT_FALSE(waiting.note("publish", {{"awaiting_approval", true}, {"approval_id", "  "}}));
    EXPECT_FALSE(waiting.note("publish", {{"approval_id", "ap_1"}}));
    EXPECT_FALSE(waiting.refusal("publish"));
    EXPECT_TRUE(waiting.note("publish", {{"awaiting_approval", true}, {"approval_id", " ap_1 "}}));
    const auto refusal = waiting.refusal("publish");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, (QVariantMap{{"success", false},
                                     {"not_run", true},
                                     {"error", "Not run: publish already waits for the user's OK on its card in this "
                                               "chat. Do not call it again in this turn; carry on with what does not "
                                               "need it, or tell them in one sentence what needs their OK."}}));
    EXPECT_FALSE(waiting.refusal("draft_post"));
    waiting.note("publish", ok); // never removed during the turn
    EXPECT_TRUE(waiting.refusal("publish"));
}

TEST(LoopGuardTable, SponsorTakeover) {
    SponsorTakeover guard;
    const QVariantMap campaign{{"campaign_id", "urn:li:sponsoredCampaign:12345"}};
    guard.note("mcp_call", {}, ok); // not stuck yet: nothing counted
    guard.note("linkedin_sponsor_browser", campaign,
               {{"ok", false}, {"stuck", true}, {"error", "  The post was not in the list  "}});
    EXPECT_TRUE(guard.stuck());
    EXPECT_EQ(guard.campaign(), QStringLiteral("12345"));
    for (int i = 1; i <= 6; ++i) {
        EXPECT_FALSE(guard.refusal(i % 2 ? "browser_use" : "browse")) << i;
        guard.note(i % 2 ? "browser_use" : "browse", {}, ok);
        guard.note("web_search", {}, ok);                                    // other tools do not count
        guard.note("mcp_call", {}, {{"success", false}, {"not_run", true}}); // refused steps do not count
    }
    EXPECT_EQ(guard.tries(), 6);
    EXPECT_FALSE(guard.refusal("web_search"));
    const auto refusal = guard.refusal("mcp_call");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(
        refusal->value("error").toString(),
        QStringLiteral("Not run: the stuck LinkedIn step has had its tries on the page. Now call "
                       "ads_management confirm_personal_post {\"campaign_id\": \"12345\", \"give_up\": true} (the "
                       "empty paused campaign is removed, nothing was spent). Then tell the person in at most "
                       "two short sentences, in plain words, close to: \"The post was not in the list. So I "
                       "couldn't add your post to the ad; I removed the empty campaign, and nothing was "
                       "spent.\" Nothing else: no ids, no links, no code, no guesses about why."));
    EXPECT_EQ(refusal->value("not_run"), QVariant(true));

    // The same campaign stuck again keeps the count; another campaign restarts it.
    guard.note("linkedin_sponsor_browser", campaign, {{"stuck", true}});
    EXPECT_EQ(guard.tries(), 6);
    guard.note("linkedin_sponsor_browser", {{"campaign_id", "999"}}, {{"stuck", true}});
    EXPECT_EQ(guard.tries(), 0);
    // The give-up call and a successful sponsor step end the take-over.
    guard.note("ads_management", {{"action", "confirm_personal_post"}}, ok);
    EXPECT_FALSE(guard.stuck());
    guard.note("linkedin_sponsor_browser", campaign, {{"stuck", true}});
    guard.note("linkedin_sponsor_browser", campaign, {{"ok", true}});
    EXPECT_FALSE(guard.stuck());

    EXPECT_EQ(sponsorCampaignDigits(QStringLiteral("urn:li:x:12a")), QString());
    EXPECT_EQ(sponsorCampaignDigits(QVariant(qint64(77))), QStringLiteral("77"));
    EXPECT_TRUE(sponsorGiveUpWords(QString(), QString())
                    .startsWith(QStringLiteral("call ads_management confirm_personal_post {\"give_up\": true} (")));
    EXPECT_TRUE(sponsorGiveUpWords(QString(), QString())
                    .contains(QStringLiteral("close to: \"LinkedIn's page didn't show what was needed, so I couldn't "
                                             "add your post to the ad. I removed the empty campaign, so nothing was "
                                             "spent.\" Nothing else")));
    EXPECT_TRUE(sponsorGiveUpWords(QString(), QStringLiteral("Blocked!")).contains(QStringLiteral("\"Blocked! So I")));
}

TEST(LoopGuardTable, DecisionsAndDeclines) {
    struct Case {
        QVariantMap result;
        bool declined;
        bool pends;
    };
    const QList<Case> cases = {
        {{{"approval", "denied"}}, true, false},
        {{{"approval", "timed_out"}}, true, false},
        {{{"approval", "unreachable"}}, true, false},
        {{{"approval", "approved"}}, false, false},
        {{{"needs_input", QVariantMap{{"brief", "Which one?"}}}}, false, true},
        {{{"needs_input", "text"}}, false, false},
        {{{"awaiting_approval", true}}, false, true},
        {{{"requires_approval", true}}, false, true},
        {{{"status", "needs_input"}}, false, true},
        {{{"status", "waiting_for_approval"}}, false, true},
        {{{"status", "done"}}, false, false},
        {{}, false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(approvalDeclined(c.result), c.declined) << json::encode(c.result).toStdString();
        EXPECT_EQ(pendsDecision(c.result), c.pends) << json::encode(c.result).toStdString();
    }
}

TEST(LoopGuardTable, ResultsThatEndTheTurn) {
    const QVariantMap stoppedRun{{"data", QVariantMap{{"stopped", true}, {"say", "  Stopped the video.  "}}}};
    EXPECT_EQ(stopSayOf(stoppedRun), std::optional<QString>("Stopped the video."));
    EXPECT_EQ(sayEndsTurn("activity_run", stoppedRun, 3, true), std::optional<QString>("Stopped the video."));
    EXPECT_FALSE(stopSayOf({{"stopped", true}, {"say", "  "}}));
    // A result with its own "status" is read flat, not through "data".
    EXPECT_FALSE(stopSayOf({{"status", "done"}, {"data", QVariantMap{{"stopped", true}, {"say", "x"}}}}));

    const QVariantMap delivered{{"status", "done"}, {"delivery", QVariantMap{{"video_url", "u"}}}, {"say", " Here. "}};
    EXPECT_EQ(sayEndsTurn("video_render", delivered, 1, false), std::optional<QString>("Here."));
    EXPECT_FALSE(sayEndsTurn("video_render", delivered, 2, false));
    EXPECT_FALSE(sayEndsTurn("video_render", delivered, 1, true));
    QVariantMap asked = delivered;
    asked.insert("post_asked", true);
    EXPECT_FALSE(sayEndsTurn("video_render", asked, 1, false));
    QVariantMap undelivered = delivered;
    undelivered.insert("delivery", false);
    EXPECT_FALSE(sayEndsTurn("video_render", undelivered, 1, false));
    QVariantMap failedRender = delivered;
    failedRender.insert("ok", false);
    EXPECT_FALSE(sayEndsTurn("video_render", failedRender, 1, false));

    struct Case {
        const char *tool;
        QVariantMap args;
        QVariantMap result;
        QString stepText;
        std::optional<QString> answer;
    };
    const QList<Case> cases = {
        {"publish", {}, {{"awaiting_approval", true}}, " Ready for your OK. ", QStringLiteral("Ready for your OK.")},
        {"publish",
         {},
         {{"awaiting_approval", true}},
         "Completed",
         QStringLiteral("The video is ready. Publish / Not now is waiting on its Activity card — it publishes as soon "
                        "as you approve.")},
        {"publish", {}, {{"success", true}}, "x", std::nullopt},
        {"activity_run",
         {{"detail", "Saved the cut."}},
         {{"status", "done"}},
         "Completed",
         QStringLiteral("Saved the cut.")},
        {"activity_run",
         {},
         {{"status", "done"}},
         "Completed",
         QStringLiteral("Done — the result is saved on the Activity card.")},
        {"activity_run",
         {{"needs", "pick a song"}},
         {{"status", "needs_input"}, {"needs_input", QVariantMap{{"brief", " Pick one "}}}},
         "",
         QStringLiteral("Pick one")},
        {"activity_run", {{"needs", "pick a song"}}, {{"status", "needs_input"}}, "", QStringLiteral("pick a song")},
        {"activity_run", {}, {{"status", "needs_input"}}, "", QStringLiteral("Waiting for your answer in Activity.")},
        {"activity_run", {{"error", "no footage"}}, {{"status", "failed"}}, "Completed", QStringLiteral("no footage")},
        {"activity_run",
         {},
         {{"status", "failed"}},
         "",
         QStringLiteral("The task could not finish. Review it in Activity.")},
        {"activity_run", {}, {{"status", "running"}}, "x", std::nullopt},
        {"activity_run", {}, {{"status", "done"}, {"success", false}}, "x", std::nullopt},
        {"web_search", {}, {{"status", "done"}}, "x", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(coordinatorTurnEnd(c.tool, c.args, c.result, c.stepText), c.answer)
            << c.tool << " " << json::encode(c.result).toStdString();
}

TEST(LoopGuardTable, TypedStops) {
    const QStringList stops = {"Okay, stop it now please",
                               "please don’t continue",
                               "Thats enough.",
                               "cancel the video",
                               "STOP",
                               "wait, halt everything!",
                               "no no stop",
                               "hey, that's enough please"};
    const QStringList others = {"stop the music and play jazz", "don't stop", "enough with the intro, add music", "",
                                "please stop " + QString(60, QChar('!'))};
    for (const QString &s : stops)
        EXPECT_TRUE(isPlainStop(s)) << s.toStdString();
    for (const QString &s : others)
        EXPECT_FALSE(isPlainStop(s)) << s.toStdString();
    EXPECT_EQ(firstPlainStop({"make it blue", "stop", "halt"}), std::optional<QString>("stop"));
    EXPECT_FALSE(firstPlainStop({"make it blue"}));

    EXPECT_EQ(typedStopReason("  stop   it " + QString(80, QChar('x'))),
              "The person typed \"stop it " + QString(52, QChar('x')) + "\" while it was being made.");
    EXPECT_EQ(typedStopArguments("lp_42", "stop"),
              (QVariantMap{{"action", "stop"},
                           {"activity_id", "lp_42"},
                           {"detail", "The person typed \"stop\" while it was being made."}}));
    EXPECT_FALSE(typedStopArguments("card_42", "stop").contains("activity_id"));

    QString seenTool;
    QVariantMap seenArgs;
    TypedStopTool answering = [&](QString tool, QVariantMap args, QString) -> QCoro::Task<QVariantMap> {
        seenTool = tool;
        seenArgs = args;
        co_return QVariantMap{{QString::fromUtf8("stopped"), true},
                              {QString::fromUtf8("say"), QString::fromUtf8("Stopped the render.")}};
    };
    EXPECT_EQ(test::await(typedStopWords(answering, "stop", "lp_1", "chat_1")), QStringLiteral("Stopped the render."));
    EXPECT_EQ(seenTool, QStringLiteral("activity_run"));
    EXPECT_EQ(seenArgs.value("activity_id").toString(), QStringLiteral("lp_1"));
    TypedStopTool failing = [](QString, QVariantMap, QString) -> QCoro::Task<QVariantMap> {
        throw std::runtime_error("offline");
        co_return QVariantMap{};
    };
    EXPECT_EQ(test::await(typedStopWords(failing, "stop", "lp_1", "chat_1")), QString());
}

TEST(LoopGuardTable, NotesForTheModel) {
    EXPECT_EQ(
        unfinishedNote("  Make   the intro  ", {"Cut", "Render"}, true),
        QStringLiteral("The person stopped your previous turn before it finished. It had been asked: \"Make the "
                       "intro\". Steps left open: \"Cut\", \"Render\". The message you have now is a NEW request: "
                       "answer it, and only it. Do NOT carry on with the unfinished work unless this message "
                       "asks you to."));
    const QString note = unfinishedNote(QString(250, QChar('a')), {}, false);
    EXPECT_TRUE(note.startsWith("Your previous turn was stopped before it finished. It had been asked: \"" +
                                QString(199, QChar('a')) + "…\". The message"));
    EXPECT_TRUE(note.endsWith(" Tell the person ONCE, in one line at the end of your reply, that you stopped before "
                              "finishing it and that they can ask you to carry on."));

    struct Notice {
        QString answer;
        QString notice;
        QString out;
    };
    const QList<Notice> notices = {{"Hi", "", "Hi"},
                                   {"Hi", "  ", "Hi"},
                                   {"Hi.\nNote.  ", "Note.", "Hi.\nNote.  "},
                                   {"   ", "Note.", "Note."},
                                   {"Hi  \n", "Note.", "Hi\n\nNote."}};
    for (const Notice &n : notices)
        EXPECT_EQ(withModelNotice(n.answer, n.notice), n.out) << n.answer.toStdString();
}

TEST(LoopGuardTable, PlanNoteIsAddedOnlyWhenThePlanChanged) {
    QVariantList transcript{QVariantMap{{"role", "user"}, {"content", "Make a video"}}};
    auto first = planNoteMessage(transcript, "PLAN A");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (QVariantMap{{"role", "system"}, {"content", "PLAN A"}, {"_qmPlan", true}}));
    transcript << *first;
    EXPECT_FALSE(planNoteMessage(transcript, "PLAN A"));
    auto second = planNoteMessage(transcript, "PLAN B");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->value("content").toString(),
              QStringLiteral("YOUR TASK LIST NOW (this replaces every earlier copy above):\nPLAN B"));
    transcript << *second;
    EXPECT_FALSE(planNoteMessage(transcript, "PLAN B"));
    transcript << QVariantMap{{"role", "system"}, {"content", "other"}};
    EXPECT_FALSE(planNoteMessage(transcript, "PLAN B"));
}

TEST(LoopGuardTable, PersonsWordsAndLedger) {
    const QString brief = QStringLiteral("Make a weekly recap video of my runs");
    const QVariantList transcript{
        QVariantMap{{"role", "user"}, {"content", brief + " (card)"}},
        QVariantMap{{"role", "user"}, {"content", "EARLIER IN THIS CONVERSATION: ..."}},
        QVariantMap{{"role", "user"}, {"author", " system:card"}, {"content", "auto"}},
        QVariantMap{{"role", "assistant"}, {"content", "Sure"}},
        QVariantMap{{"role", "user"}, {"content", "  "}},
        QVariantMap{{"role", "user"}, {"content", " make it short "}, {"turn_start", true}},
    };
    EXPECT_EQ(personsWordsOf(transcript, "blue", {brief, "short"}, false), QStringList{" make it short "});
    EXPECT_EQ(personsWordsOf(transcript, " blue ", {brief}, true), QStringList{"blue"});

    RunFailureLedger ledger;
    ledger.noteEditorStep(true, Failure::of("editor_unavailable", "no editor"));
    EXPECT_TRUE(ledger.editorStepSeen);
    EXPECT_TRUE(ledger.editorRoundFailed);
    EXPECT_EQ(ledger.editorRoundFailure->code, QStringLiteral("editor_unavailable"));
    ledger.noteEditorStep(false, Failure::of("unknown", "ignored"));
    EXPECT_FALSE(ledger.editorRoundFailed);
    EXPECT_FALSE(ledger.editorRoundFailure);
    ledger.toolFailure = Failure::of("editor_unavailable", "x");
    EXPECT_TRUE(ledger.takeToolFailure());
    EXPECT_FALSE(ledger.takeToolFailure());
}

class LinkedJobsTest : public test::AgentBackendTest {};

TEST_F(LinkedJobsTest, OnlyTheFirst20LinkedJobsAreReadAndApplied) {
    auto &platform = platform::Platform::instance();
    const QString uid = platform.auth().currentUser()->uid;
    QVariantList plan;
    for (int i = 1; i <= 25; ++i) {
        const QString id = QStringLiteral("job_%1").arg(i);
        run(platform.documents().set(platform::DocumentStore::doc("users/" + uid + "/agent_jobs/" + id),
                                     QVariantMap{{"state", "done"}}));
        plan << QVariantMap{{"id", QStringLiteral("s%1").arg(i)},
                            {"title", QStringLiteral("Step %1").arg(i)},
                            {"ref", QVariantMap{{"kind", "job"}, {"jobId", id}}}};
    }
    TodoTree tree;
    tree.replace(plan, std::nullopt, std::nullopt);
    run(refreshLinkedJobs(tree));
    int done = 0;
    for (const TaskItem &item : tree.items())
        done += item.status == TaskStatus::Done ? 1 : 0;
    EXPECT_EQ(done, 20);
    EXPECT_EQ(tree.items()[19].status, TaskStatus::Done);
    EXPECT_EQ(tree.items()[20].status, TaskStatus::Todo);

    // Job ids that are not one plain document id are never read.
    const QVariantMap odd = run(readLinkedJobsFromFirestore({"../../other/x", "job_1/sub"}));
    EXPECT_TRUE(odd.isEmpty());

    // A failing read leaves the plan as it was.
    TodoTree second;
    second.replace(plan, std::nullopt, std::nullopt);
    LinkedJobsReader failing = [](QStringList) -> QCoro::Task<QVariantMap> {
        throw std::runtime_error("offline");
        co_return QVariantMap{};
    };
    run(refreshLinkedJobs(second, failing));
    EXPECT_EQ(second.items()[0].status, TaskStatus::Todo);

    run(platform.auth().signOut());
    EXPECT_TRUE(run(readLinkedJobsFromFirestore({"job_1"})).isEmpty());
}
