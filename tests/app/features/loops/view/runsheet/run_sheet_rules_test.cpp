// The run sheet's rules as tables: cut links, declines, the sheet's state choice, the
// plan's branches, the answer box, the action area, where the run carries on, the
// queue notice and the device row.
#include "features/loops/view/runsheet/run_sheet_rules.h"

#include "features/loops/model/run_status_view.h"

#include <gtest/gtest.h>

using namespace qm;

namespace run_sheet_rules_test {

const LoopTime kNow = *LoopTime::parse(u"2026-05-01T12:00:00.000Z");

QString ago(qint64 seconds) { return LoopTime::fromMicroseconds(kNow.microseconds() - seconds * 1'000'000).text(); }

Loop cardWith(const QVariantMap &run, QVariantMap fields = {}, const QString &id = QStringLiteral("lp_a")) {
    if (!fields.contains("text"))
        fields.insert("text", "Render the teaser");
    if (!fields.contains("state"))
        fields.insert("state", "committed");
    fields.insert("created_at", ago(3600));
    fields.insert("run", run);
    return Loop::fromFirestore(id, fields);
}

TEST(RunSheetRulesTest, CutLinksAreFoundAndLeftOutOfTheShownText) {
    struct Case {
        QString text;
        QString link;
        QString shown;
    };
    const QList<Case> cases{
        {"Render file: /api/studio/local-asset?id=cut_1&v=2", "/api/studio/local-asset?id=cut_1&v=2", ""},
        {"render: /API/studio/local-asset?x=1 done", "/API/studio/local-asset?x=1", "done"},
        {"See (/api/studio/local-asset?id=9) now", "/api/studio/local-asset?id=9", "See () now"},
        {"Cut at \"/api/studio/local-asset?id=4\"", "/api/studio/local-asset?id=4", "Cut at \"\""},
        {"Two   blanks\n\nand more", "", "Two blanks and more"},
        {"/api/studio/local-asset?", "", "/api/studio/local-asset?"},
        {"", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(RunSheetRules::cutLink(c.text), c.link) << c.text.toStdString();
        EXPECT_EQ(RunSheetRules::shownDetail(c.text), c.shown) << c.text.toStdString();
    }
}

TEST(RunSheetRulesTest, DeclineWordsAndLowerFirst) {
    const QList<std::pair<QString, bool>> words{
        {"None", true},    {"Not yet", true},     {"Don't post", true},  {"Skip for now", true},
        {"Reject", true},  {"Deny access", true}, {"Yes", false},        {"Approve", false},
        {"Run it", false}, {"Allow once", false}, {"  no thanks", true}, {"Please reject it", true},
    };
    for (const auto &[word, decline] : words)
        EXPECT_EQ(RunSheetRules::isDecline(word), decline) << word.toStdString();
    const QList<std::pair<QString, QString>> lower{{"Working", "working"},
                                                   {"AI draft", "AI draft"},
                                                   {"W", "W"},
                                                   {"", ""},
                                                   {"Could not finish", "could not finish"}};
    for (const auto &[text, expected] : lower)
        EXPECT_EQ(RunSheetRules::lowerFirst(text), expected);
}

TEST(RunSheetRulesTest, TheSheetStateFollowsTheRun) {
    const QVariantMap approval{{"status", "needs_input"},
                               {"phase", "waiting_for_user"},
                               {"needs_kind", "approval"},
                               {"needs", "Post the teaser?"},
                               {"asked_options", QVariantList{"Post it", "Don't post"}},
                               {"needs_event_id", "ev_1"},
                               {"asked_at", ago(3600)}};
    QVariantMap lapsed = approval;
    lapsed.insert("asked_at", ago(86'400));
    QVariantMap almost = approval;
    almost.insert("asked_at", ago(86'399));
    const QVariantMap question{{"status", "needs_input"},
                               {"phase", "waiting_for_user"},
                               {"needs", "Which tone?"},
                               {"question_id", "q1"},
                               {"asked_options", QVariantList{"Warm", "Dry", "Playful"}}};
    const QVariantMap gates{
        {"status", "needs_input"},
        {"phase", "waiting_for_user"},
        {"driver", "mcp"},
        {"needs_kind", "approval"},
        {"question_id", "q0"},
        {"pending_questions",
         QVariantList{QVariantMap{{"question_id", "q0"}, {"needs", "Read the folder?"}, {"needs_event_id", "ev_0"}},
                      QVariantMap{{"question_id", "q2"},
                                  {"needs", "Delete the renders?"},
                                  {"needs_event_id", "ev_2"},
                                  {"asked_options", QVariantList{"Allow", "Deny"}},
                                  {"asked_at", ago(60)}}}}};
    struct Case {
        const char *name;
        Loop card;
        QString state;
    };
    const QList<Case> cases{
        {"working", cardWith({{"status", "running"}, {"updated_at", ago(10)}, {"started_at", ago(60)}}), "working"},
        {"queued", cardWith({{"status", "queued"}}), "queued"},
        {"question", cardWith(question), "question"},
        {"approval", cardWith(approval), "approval"},
        {"approval a second before it lapses", cardWith(almost), "approval"},
        {"lapsed", cardWith(lapsed), "lapsed"},
        {"gates", cardWith(gates), "gates"},
        {"failed", cardWith({{"status", "failed"}, {"error", "The render crashed."}}), "failed"},
        {"stopped", cardWith({{"status", "stopped"}}), "stopped"},
        {"done", cardWith({{"status", "done"}}, {{"state", "done"}}), "done"},
        {"archived", cardWith({{"status", "done"}}, {{"state", "done"}, {"filed", true}}), "archived"},
        {"filed but still waiting on the person", cardWith(lapsed, {{"filed", true}}), "lapsed"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RunSheetRules::sheetState(c.card, kNow), c.state) << c.name;
    EXPECT_TRUE(RunSheetRules::approvalOffered(cardWith(almost), kNow));
    EXPECT_FALSE(RunSheetRules::approvalOffered(cardWith(lapsed), kNow));
    EXPECT_TRUE(RunSheetRules::approvalLapsedShown(cardWith(lapsed), kNow));
}

TEST(RunSheetRulesTest, TheAnswerBoxAndTheGatesItLeavesOut) {
    const Loop three = cardWith({{"status", "needs_input"},
                                 {"needs", "Which tone?"},
                                 {"asked_options", QVariantList{"Warm", " ", "Dry", "Playful", "Loud", "Soft"}}});
    EXPECT_TRUE(RunSheetRules::asksBelow(three));
    EXPECT_EQ(RunSheetRules::options(three), QStringList({"Warm", "Dry", "Playful", "Loud"}));
    EXPECT_EQ(RunSheetRules::question(three), "Which tone?");
    EXPECT_EQ(RunSheetRules::openRequests(three), 1);
    EXPECT_EQ(RunSheetRules::question(cardWith({{"status", "needs_input"}})), "It has a question for you.");

    // An outside agent's run that stopped offers only its stop answers.
    const Loop unclaimed = cardWith({{"status", "needs_input"},
                                     {"driver", "mcp"},
                                     {"needs_reason", "unclaimed"},
                                     {"needs", "Nobody picked this up."},
                                     {"asked_options", QVariantList{"Carry on", "Stop here", "stop all"}}});
    EXPECT_TRUE(RunSheetRules::mcpStopped(unclaimed));
    EXPECT_EQ(RunSheetRules::options(unclaimed), QStringList({"Stop here", "stop all"}));

    // The gate that is the run's own question is left out unless the head is dead.
    const QVariantList pending{QVariantMap{{"question_id", "q1"}, {"needs", "Read it?"}, {"needs_event_id", "ev_1"}},
                               QVariantMap{{"question_id", "q2"},
                                           {"needs", "Delete it?"},
                                           {"needs_event_id", "ev_2"},
                                           {"asked_options", QVariantList{"Allow once", "Always", "Deny"}}}};
    const Loop live = cardWith({{"status", "needs_input"},
                                {"driver", "mcp"},
                                {"question_id", "q1"},
                                {"needs_kind", "approval"},
                                {"pending_questions", pending}});
    const QVariantList shown = RunSheetRules::shownGates(live);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].toMap().value("question_id"), "q2");
    const Loop dead = cardWith({{"status", "needs_input"},
                                {"driver", "mcp"},
                                {"question_id", "q1"},
                                {"needs_reason", "failure"},
                                {"pending_questions", pending}});
    EXPECT_EQ(RunSheetRules::shownGates(dead).size(), 2);
    EXPECT_FALSE(RunSheetRules::asksBelow(dead));
    EXPECT_EQ(RunSheetRules::openRequests(dead), 2);

    // A gate's answer values: three options are once, run, no.
    const QVariantMap gate = pending[1].toMap();
    EXPECT_EQ(RunSheetRules::gateIndexOf(gate, "once"), 0);
    EXPECT_EQ(RunSheetRules::gateIndexOf(gate, "run"), 1);
    EXPECT_EQ(RunSheetRules::gateIndexOf(gate, "no"), 2);
    EXPECT_EQ(RunSheetRules::gateIndexOf(gate, "maybe"), -1);
}

TEST(RunSheetRulesTest, StepsAreGroupedUnderTheStagesTheyWorkOn) {
    const Loop parent = cardWith({{"status", "running"},
                                  {"updated_at", ago(5)},
                                  {"stages", QVariantList{"Write the script", "Make the pictures", "Cut the video"}},
                                  {"stage", 2}},
                                 {}, "lp_p");
    auto step = [](const QString &id, const QVariantMap &run, qint64 startedAgo) {
        QVariantMap r = run;
        r.insert("parent_run_id", "lp_p");
        r.insert("started_at", ago(startedAgo));
        return cardWith(r, {{"text", id}}, id);
    };
    const QList<Loop> all{
        parent,
        step("lp_s3", {{"status", "done"}, {"plan_step_title", "write THE script"}}, 300),
        step("lp_s1", {{"status", "running"}, {"updated_at", ago(5)}}, 100),
        step("lp_s2", {{"status", "done"}, {"plan_step_title", "Music"}}, 200),
        step("lp_s4", {{"status", "done"}}, 50),
        cardWith({{"status", "running"}}, {{"text", "other"}}, "lp_other"),
    };
    const QList<Loop> steps = RunSheetRules::stepsOf(parent, all);
    QStringList order;
    for (const Loop &s : steps)
        order << s.id;
    EXPECT_EQ(order, QStringList({"lp_s3", "lp_s2", "lp_s1", "lp_s4"}));

    const QList<RunBranch> branches = RunSheetRules::branchesOf(parent, steps, kNow);
    ASSERT_EQ(branches.size(), 4);
    EXPECT_EQ(branches[0].step, "Write the script"); // written as the stage is
    EXPECT_EQ(branches[0].lines[0].id, "lp_s3");
    EXPECT_EQ(branches[1].step, "Make the pictures"); // the working step without a title
    EXPECT_EQ(branches[1].lines[0].id, "lp_s1");
    EXPECT_EQ(branches[2].step, "Music"); // a title naming no stage, after the stages
    EXPECT_EQ(branches[3].step, "");      // an idle step without a title, last
    EXPECT_EQ(branches[3].lines[0].id, "lp_s4");

    EXPECT_TRUE(RunSheetRules::hasDetails(parent, steps));
    EXPECT_EQ(RunSheetRules::detailsTitle(parent, steps), "2 of 3 steps");
    const Loop noStages = cardWith({{"status", "running"}}, {}, "lp_p");
    EXPECT_EQ(RunSheetRules::detailsTitle(noStages, steps), "Who is working");
    const Loop promptOnly = cardWith({{"status", "running"}, {"prompt", "Cut a 30 s teaser"}});
    EXPECT_EQ(RunSheetRules::detailsTitle(promptOnly, {}), "Task instructions");
    EXPECT_FALSE(RunSheetRules::hasDetails(cardWith({{"status", "running"}, {"prompt", "Render the teaser"}}), {}));

    // The status box's progress: the share of done steps when the run has none.
    RunStatusView view;
    const QList<Loop> three{steps[0], steps[2], step("lp_s5", {{"status", "running"}}, 10)};
    EXPECT_DOUBLE_EQ(*RunSheetRules::progressOf(view, three), 1.0 / 3.0);
    view.progress = 1.0;
    EXPECT_DOUBLE_EQ(*RunSheetRules::progressOf(view, three), 1.0);
    EXPECT_FALSE(RunSheetRules::progressOf(RunStatusView(), {}).has_value());

    EXPECT_EQ(RunSheetRules::whoOf(cardWith({{"editor_agent_id", "studio"}}), {}), "Video agent");
    EXPECT_EQ(RunSheetRules::whoOf(cardWith({{"agent_id", "board"}}), {}), "Board agent");
    EXPECT_EQ(RunSheetRules::whoOf(cardWith({{"agent_id", "helper"}}), [](const QString &id) { return "Agent " + id; }),
              "Agent helper");
    // The step line joins the name and the word; a step whose agent has no name shows the
    // word alone.
    EXPECT_EQ(RunSheetRules::stepLine("Image agent", "working"), "Image agent · working");
    EXPECT_EQ(RunSheetRules::stepLine("", "working"), "working");
}

TEST(RunSheetRulesTest, TheActionAreaOffersWhatTheRunAllows) {
    struct Case {
        const char *name;
        Loop card;
        RunResume resume;
        bool anyDesktop, stop, archive, restore;
    };
    const QList<Case> cases{
        {"failed on its own: try again", cardWith({{"status", "failed"}}), RunResume::tryAgain, false, false, true,
         false},
        {"stopped by the person: resume", cardWith({{"status", "stopped"}}), RunResume::resume, false, false, true,
         false},
        {"an outside agent's failed run: neither", cardWith({{"status", "failed"}, {"driver", "mcp"}}), RunResume::none,
         false, false, true, false},
        {"running: stop, no archive", cardWith({{"status", "running"}, {"updated_at", ago(5)}}), RunResume::none, false,
         true, false, false},
        {"queued on one computer", cardWith({{"status", "queued"}, {"executor_device", "qmd_other"}}), RunResume::none,
         true, true, false, false},
        {"queued step of another card",
         cardWith({{"status", "queued"}, {"executor_device", "qmd_other"}, {"parent_run_id", "lp_p"}}), RunResume::none,
         false, true, false, false},
        {"queued in a browser editor",
         cardWith({{"status", "queued"}, {"executor_device", "qmd_other"}, {"driver", "browser"}}), RunResume::none,
         false, true, false, false},
        {"finished: archive", cardWith({{"status", "done"}}, {{"state", "done"}}), RunResume::none, false, false, true,
         false},
        {"archived: restore only", cardWith({{"status", "failed"}}, {{"state", "done"}, {"filed", true}}),
         RunResume::none, false, false, false, true},
    };
    for (const Case &c : cases) {
        const RunSheetActions a = RunSheetRules::actionsOf(c.card, {c.card}, kNow);
        EXPECT_EQ(a.resume, c.resume) << c.name;
        EXPECT_EQ(a.anyDesktop, c.anyDesktop) << c.name;
        EXPECT_EQ(a.stop, c.stop) << c.name;
        EXPECT_EQ(a.archive, c.archive) << c.name;
        EXPECT_EQ(a.restore, c.restore) << c.name;
    }

    // Two steps with one editor address give one editor button; two addresses none.
    const Loop parent = cardWith({{"status", "running"}}, {}, "lp_p");
    auto step = [](const QString &id, const QString &url) {
        return cardWith({{"status", "running"}, {"parent_run_id", "lp_p"}, {"editor_url", url}}, {{"text", id}}, id);
    };
    const QList<Loop> same{parent, step("lp_1", "/ai/board?board=b1"), step("lp_2", "/ai/board?board=b1")};
    EXPECT_EQ(RunSheetRules::actionsOf(parent, same, kNow).editorCardId, "lp_1");
    const QList<Loop> different{parent, step("lp_1", "/ai/board?board=b1"), step("lp_2", "/ai/board?board=b2")};
    EXPECT_EQ(RunSheetRules::actionsOf(parent, different, kNow).editorCardId, "");
    // A step offers its parent.
    EXPECT_EQ(RunSheetRules::actionsOf(same[1], same, kNow).parentId, "lp_p");

    // The run's own approval, in the options' order.
    const Loop approval = cardWith({{"status", "needs_input"},
                                    {"needs_kind", "approval"},
                                    {"asked_options", QVariantList{"Post it", "Don't post"}},
                                    {"needs_event_id", "ev_1"},
                                    {"asked_at", ago(60)}});
    EXPECT_EQ(RunSheetRules::actionsOf(approval, {approval}, kNow).approvalWords.size(), 2);
}

TEST(RunSheetRulesTest, WhereTheRunCarriesOnAndWhatAQueuedRunWaitsFor) {
    struct Line {
        QVariantMap run;
        QString text;
    };
    const QList<Line> where{
        {{{"driver", "browser"}, {"executor_device", "qmd_x"}},
         "Sent. It carries on in the editor where it started, once that tab is open."},
        {{{"executor_device", "qmd_x"}}, "Sent. Its computer picks it up as soon as Quillmere is open there."},
        {{{"executor_device", "web:tab1"}},
         "Sent. It carries on as soon as the desktop app or a Quillmere tab picks it up."},
        {{}, "Sent. It carries on as soon as the desktop app or a Quillmere tab picks it up."},
    };
    for (const Line &line : where)
        EXPECT_EQ(RunSheetRules::continuesWhere(cardWith(line.run)), line.text);

    const QList<Line> queue{
        {{{"status", "queued"}, {"driver", "browser"}, {"executor_device", "qmd_x"}},
         "Open this editor in the browser and on the device where you started it. Your response is saved; work "
         "continues there when the editor is ready."},
        {{{"status", "waiting_for_desktop"}, {"driver", "mcp"}},
         "Driven from your own Claude or Codex: it carries on from there, and nothing here can pick it up."},
        {{{"status", "queued"}, {"executor_device", "qmd_x"}},
         "Waiting for its desktop to pick this up. Keep the Quillmere app open there — or, if that computer is off, "
         "use any available desktop."},
        {{{"status", "queued"}},
         "Open the desktop app, sign in to this account and keep the computer awake. This task continues "
         "automatically when an eligible desktop is available."},
        {{{"status", "queued"}, {"parent_run_id", "lp_p"}}, ""},
        {{{"status", "running"}}, ""},
    };
    for (const Line &line : queue)
        EXPECT_EQ(RunSheetRules::queueNotice(cardWith(line.run)), line.text);
    // On the computer that takes the run, nothing asks to open the desktop app or to
    // wait for another one (its status says this computer picks it up); the editor's
    // and the outside tool's notices stand.
    for (const Line &line : queue) {
        const bool elsewhere = line.run.contains("driver");
        EXPECT_EQ(RunSheetRules::queueNotice(cardWith(line.run), true), elsewhere ? line.text : QString())
            << line.text.toStdString();
    }
}

TEST(RunSheetRulesTest, TheDeviceRowNamesWhereTheWorkRuns) {
    CloudComputer mini;
    mini.deviceName = "Mac mini";
    mini.id = "qmd_mini";
    mini.kind = "desktop.screen";
    mini.name = "Main";
    mini.state = "running";
    const QList<CloudComputer> roster{mini};
    const QSet<QString> self{"qmd_here"};

    const Loop tab = cardWith({{"status", "running"}, {"executor_device", "web:tab1"}});
    RunDeviceRow row = RunSheetRules::deviceRow(tab, "web:tab1", roster, QVariantMap(), false, self);
    EXPECT_EQ(row.name, "A browser tab");
    EXPECT_FALSE(row.offersWatch);
    EXPECT_FALSE(row.offersRefresh);
    EXPECT_TRUE(row.notice.startsWith("A Quillmere tab in a browser is doing this work."));

    const Loop unknown = cardWith({{"status", "running"}, {"executor_device", "qmd_gone"}});
    row = RunSheetRules::deviceRow(unknown, "qmd_gone", roster, std::nullopt, false, self);
    EXPECT_EQ(row.name, "Your computer (Quillmere app)");
    EXPECT_TRUE(row.offersRefresh);
    EXPECT_EQ(row.notice, "Live view needs screen sharing on that computer. Work stays on it so its local files "
                          "remain available.");
    EXPECT_EQ(RunSheetRules::deviceRow(unknown, "qmd_gone", roster, std::nullopt, true, self).notice,
              "Checking connection…");

    const Loop named = cardWith({{"status", "running"}, {"executor_device", "qmd_mini"}, {"executor_name", "Studio"}});
    row = RunSheetRules::deviceRow(named, "qmd_mini", roster, std::nullopt, false, self);
    EXPECT_EQ(row.name, "Mac mini (Quillmere app)");
    EXPECT_TRUE(row.offersWatch);
    EXPECT_EQ(row.notice, "Online · live view available. In the viewer you can take control, and Stop is below.");
    // A nickname for the device wins over the roster's name and the run's name.
    row = RunSheetRules::deviceRow(named, "qmd_mini", roster,
                                   QVariantMap{{"device:qmd_mini", "Desk"}, {"Mac mini/Main", "Other"}}, false, self);
    EXPECT_EQ(row.name, "Desk (Quillmere app)");
    // Without the roster, the run's own executor name.
    row = RunSheetRules::deviceRow(named, "qmd_mini", {}, std::nullopt, false, self);
    EXPECT_EQ(row.name, "Studio (Quillmere app)");
    // This computer is never watched.
    row = RunSheetRules::deviceRow(named, "qmd_mini", roster, std::nullopt, false, {"qmd_mini"});
    EXPECT_FALSE(row.offersWatch);
    EXPECT_EQ(RunSheetRules::deviceRow(named, "node-7", {}, std::nullopt, false, self).name,
              "Your computer (Quillmere node)");
}

TEST(RunSheetRulesTest, TheNoteShowsOnlyWhatTheCardDoesNotSayElsewhere) {
    EXPECT_EQ(RunSheetRules::noteShown(cardWith({{"status", "running"}}, {{"note", "Keep it short"}})),
              "Keep it short");
    EXPECT_EQ(RunSheetRules::noteShown(cardWith({{"status", "running"}}, {{"note", "Render the teaser"}})), "");
    EXPECT_EQ(RunSheetRules::noteShown(cardWith({{"status", "running"}, {"prompt", "Do it. Keep it short. Thanks"}},
                                                {{"note", "Keep it short"}})),
              "");
    EXPECT_EQ(RunSheetRules::noteShown(
                  cardWith({{"status", "done"}}, {{"note", "Render file: /api/studio/local-asset?id=c1"}})),
              "");
    EXPECT_EQ(RunSheetRules::reviewLabel("screenplay"), "Screenplay for review");
    EXPECT_EQ(RunSheetRules::reviewLabel("pipeline"), "Music for review");
    EXPECT_EQ(RunSheetRules::reviewLabel(""), "Generation for review");
}

} // namespace run_sheet_rules_test
