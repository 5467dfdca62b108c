// The one status of a card's run, over recorded run maps: what asks the person, retries,
// outside tools, work under way, queued work with and without a computer to take it,
// finished, stopped and silent runs, at the boundaries of each time rule; and the plain
// words of run details, editors and what queued work waits for.
#include "features/loops/model/run_status_view.h"

#include "app/features/loops/model/run_cards.h"

#include <gtest/gtest.h>

using namespace qm;

namespace run_status_view_test {

using namespace qm::test::run_cards;

const QList<RunDevice> kDesk{{"dev_desk", "Desk"}};
const QList<RunDevice> kTwo{{"dev_desk", "Desk"}, {"dev_laptop", "Laptop"}};
// Another computer, then the one showing the view.
const QList<RunDevice> kHere{{"dev_desk", "Desk"}, {"dev_here", "linux-box", true}};

struct ViewCase {
    const char *name;
    QVariantMap run;
    QVariantMap card;
    QList<RunDevice> online;
    QString key;
    QString label;
    RunTone tone;
    QString icon;
    bool busy;
    std::optional<double> progress;
    QString detail;
    std::optional<CardRequestKind> kind;
    QString action;
};

TEST(RunStatusViewTest, EachStatusAtItsBoundaries) {
    const QVariantMap beating{{"status", "running"}, {"updated_at", secondsAgo(10)}};
    auto running = [&](const QVariantMap &extra) {
        QVariantMap run = beating;
        run.insert(extra);
        return run;
    };
    const ViewCase cases[] = {
        {"interrupted with empty needs",
         {{"status", "needs_input"}, {"needs_kind", "interrupted"}},
         {},
         {},
         "yours",
         "Could not finish",
         RunTone::failed,
         "alert",
         false,
         std::nullopt,
         "The task stopped before it finished. Review progress before resuming.",
         CardRequestKind::problem,
         {}},
        {"interrupted with its needs",
         {{"status", "needs_input"}, {"needs_kind", "interrupted"}, {"needs", "Stopped at step 2"}},
         {},
         {},
         "yours",
         "Could not finish",
         RunTone::failed,
         "alert",
         false,
         std::nullopt,
         "Stopped at step 2",
         CardRequestKind::problem,
         {}},
        {"asks a question",
         {{"status", "needs_input"}, {"needs", "Which colour?"}, {"progress", 0.4}},
         {},
         {},
         "yours",
         "Has a question",
         RunTone::user,
         "dot",
         false,
         0.4,
         "Which colour?",
         CardRequestKind::question,
         {}},
        {"asks for an approval",
         {{"status", "needs_input"}, {"needs_kind", "approval"}, {"needs", "Run the export?"}},
         {},
         {},
         "yours",
         "Needs your OK",
         RunTone::user,
         "dot",
         false,
         std::nullopt,
         "Run the export?",
         CardRequestKind::approval,
         {}},
        {"a post to review",
         {{"status", "needs_input"}, {"post_card", true}, {"needs", "Look at the post"}},
         {},
         {},
         "yours",
         "Ready to review",
         RunTone::user,
         "dot",
         false,
         std::nullopt,
         "Look at the post",
         CardRequestKind::review,
         {}},
        {"needs the person after a failure",
         {{"status", "needs_input"}, {"needs_reason", "failure"}, {"needs", "Fix the key"}, {"error", "401"}},
         {},
         {},
         "yours",
         "Could not finish",
         RunTone::failed,
         "alert",
         false,
         std::nullopt,
         "401",
         CardRequestKind::problem,
         {}},
        {"failed, retry 30 s ahead",
         {{"status", "failed"}, {"retry_at", kNow.addSeconds(30).text()}, {"error", "Rate limited"}},
         {},
         {},
         "retrying",
         "Trying again in 1 min",
         RunTone::idle,
         "sync",
         false,
         std::nullopt,
         "Rate limited",
         std::nullopt,
         {}},
        {"failed, retry 121 s ahead, detail when no error",
         {{"status", "failed"}, {"retry_at", kNow.addSeconds(121).text()}, {"detail", "Posting"}},
         {},
         {},
         "retrying",
         "Trying again in 3 min",
         RunTone::idle,
         "sync",
         false,
         std::nullopt,
         "Posting",
         std::nullopt,
         {}},
        {"failed, retry in the past",
         {{"status", "failed"}, {"retry_at", secondsAgo(5)}, {"error", "Timed out"}},
         {},
         {},
         "yours",
         "Could not finish",
         RunTone::failed,
         "alert",
         false,
         std::nullopt,
         "Timed out",
         CardRequestKind::problem,
         {}},
        {"abandoned with a retry ahead",
         {{"status", "abandoned"}, {"retry_at", kNow.addSeconds(300).text()}, {"needs", "Gave up"}},
         {},
         {},
         "yours",
         "Could not finish",
         RunTone::failed,
         "alert",
         false,
         std::nullopt,
         "Gave up",
         CardRequestKind::problem,
         {}},
        {"waits for its video editor window",
         {{"status", "waiting_for_editor"}, {"phase", "waiting_for_user"}, {"editor_agent_id", "clipper"}},
         {},
         {},
         "yours",
         "Open the video editor to carry on",
         RunTone::user,
         "dot",
         false,
         std::nullopt,
         "Open the video editor to start",
         CardRequestKind::problem,
         "open_editor"},
        {"outside tool, beat 899 s ago",
         {{"status", "running"}, {"driver", "mcp"}, {"client", "codex-cli"}, {"updated_at", secondsAgo(899)}},
         {},
         {},
         "working",
         "Working in Codex",
         RunTone::working,
         "sync",
         true,
         std::nullopt,
         {},
         std::nullopt,
         {}},
        {"outside tool, quiet 901 s",
         {{"status", "running"}, {"driver", "mcp"}, {"updated_at", secondsAgo(901)}},
         {},
         {},
         "ended_mcp",
         "Ended in Claude · 15m ago",
         RunTone::idle,
         "tick",
         false,
         std::nullopt,
         "Your Claude session ended. Anything it finished is saved.",
         std::nullopt,
         {}},
        {"running, beat 241 s ago",
         {{"status", "running"}, {"updated_at", secondsAgo(241)}, {"detail", "Writing"}},
         {},
         {},
         "paused",
         "Paused",
         RunTone::idle,
         "pause_circle",
         false,
         std::nullopt,
         "The computer running it stopped responding.",
         std::nullopt,
         {}},
        {"running, beat 240 s ago",
         {{"status", "running"}, {"updated_at", secondsAgo(240)}, {"attempt_started_at", secondsAgo(20)}},
         {},
         {},
         "working",
         "Working · just started",
         RunTone::working,
         "renew",
         true,
         std::nullopt,
         {},
         std::nullopt,
         {}},
        {"running 90 minutes",
         running({{"attempt_started_at", secondsAgo(90 * 60)}, {"progress", 0.5}, {"detail", "Completed"}}),
         {},
         {},
         "working",
         "Working · 1h",
         RunTone::working,
         "renew",
         true,
         0.5,
         {},
         std::nullopt,
         {}},
        {"running 59 minutes, no progress yet",
         running({{"attempt_started_at", secondsAgo(59 * 60 + 59)}, {"progress", 0}}),
         {},
         {},
         "working",
         "Working · 59m",
         RunTone::working,
         "renew",
         true,
         std::nullopt,
         {},
         std::nullopt,
         {}},
        {"an editor at work",
         running({{"detail", "image agent is working"}}),
         {},
         {},
         "working",
         "Working · Image agent on it",
         RunTone::working,
         "tree",
         true,
         std::nullopt,
         "Image agent is working on it",
         std::nullopt,
         {}},
        {"queued, nobody online",
         {{"status", "queued"}, {"executor_device", "dev_desk"}, {"updated_at", secondsAgo(10)}},
         {},
         {},
         "needs_computer",
         "Waiting for your computer",
         RunTone::idle,
         "desktop",
         false,
         std::nullopt,
         "Waiting for its computer to be online",
         std::nullopt,
         {}},
        {"queued, its executor online",
         {{"status", "queued"}, {"executor_device", "dev_desk"}, {"updated_at", secondsAgo(180)}},
         {},
         kTwo,
         "starting",
         "Starting on Desk",
         RunTone::working,
         "renew",
         true,
         std::nullopt,
         "Desk is online and picks this up in a moment.",
         std::nullopt,
         {}},
        {"queued 181 s ago, its executor online",
         {{"status", "queued"}, {"executor_device", "dev_desk"}, {"queued_at", secondsAgo(181)}},
         {},
         kTwo,
         "needs_computer",
         "Waiting for your computer",
         RunTone::idle,
         "desktop",
         false,
         std::nullopt,
         "Desk is online but has not picked this up yet. Open the desktop app there to see why.",
         std::nullopt,
         {}},
        {"queued for any device, this computer last: it says it takes it",
         {{"status", "queued"}, {"updated_at", secondsAgo(5)}},
         {},
         kHere,
         "starting",
         "Starting on this computer",
         RunTone::working,
         "renew",
         true,
         std::nullopt,
         "This computer is online and picks this up in a moment.",
         std::nullopt,
         {}},
        {"queued 181 s ago for this computer",
         {{"status", "queued"}, {"executor_device", "dev_here"}, {"queued_at", secondsAgo(181)}},
         {},
         kHere,
         "needs_computer",
         "Waiting for your computer",
         RunTone::idle,
         "desktop",
         false,
         std::nullopt,
         "This computer is online but has not picked this up yet.",
         std::nullopt,
         {}},
        {"queued for any device: the last online",
         {{"status", "waiting_for_desktop"}, {"detail", "Starting the task"}},
         {},
         kTwo,
         "starting",
         "Starting on Laptop",
         RunTone::working,
         "renew",
         true,
         std::nullopt,
         "Laptop is online and picks this up in a moment.",
         std::nullopt,
         {}},
        {"queued with a retry ahead",
         {{"status", "queued"}, {"retry_at", kNow.addSeconds(59).text()}},
         {},
         kDesk,
         "retrying",
         "Trying again in 1 min",
         RunTone::idle,
         "sync",
         false,
         std::nullopt,
         {},
         std::nullopt,
         {}},
        {"queued after a lost device, retry ahead, long ago",
         {{"status", "queued"},
          {"lost_device", QVariantMap{{"id", "dev_old"}}},
          {"retry_at", kNow.addSeconds(60).text()},
          {"updated_at", secondsAgo(600)}},
         {},
         kDesk,
         "starting",
         "Starting on Desk",
         RunTone::working,
         "renew",
         true,
         std::nullopt,
         "Desk is online and picks this up in a moment.",
         std::nullopt,
         {}},
        {"queued, editor results ready",
         {{"status", "queued"},
          {"resume_kind", "editor_results"},
          {"detail", "Editor results ready for the primary agent"}},
         {},
         kDesk,
         "working",
         "Working",
         RunTone::working,
         "renew",
         true,
         std::nullopt,
         "Putting the results together",
         std::nullopt,
         {}},
        {"queued, editor results ready, nobody online",
         {{"status", "queued"}, {"resume_kind", "editor_results"}},
         {},
         {},
         "needs_computer",
         "Waiting for your computer",
         RunTone::idle,
         "desktop",
         false,
         std::nullopt,
         "The results are ready. Waiting for Quillmere to be open on a computer.",
         std::nullopt,
         {}},
        {"done keeps progress 1",
         {{"status", "done"}, {"progress", 0.3}, {"note", "studio: Completed"}},
         {},
         {},
         "done",
         "Done",
         RunTone::idle,
         "tick_circle",
         false,
         1.0,
         "Video agent: Completed",
         std::nullopt,
         {}},
        {"stopped shows its note",
         {{"status", "cancelled"}, {"note", "  Stopped by you  "}},
         {},
         {},
         "stopped",
         "Stopped",
         RunTone::idle,
         "stop_circle",
         false,
         std::nullopt,
         "Stopped by you",
         std::nullopt,
         {}},
        {"another status with no detail",
         {{"status", "drafted"}},
         {},
         {},
         "idle",
         "Waiting",
         RunTone::idle,
         "clock",
         false,
         std::nullopt,
         {},
         std::nullopt,
         {}},
    };
    for (const ViewCase &c : cases) {
        const RunStatusView view = RunStatusView::of(cardWithRun(c.run, c.card), kNow, c.online);
        EXPECT_EQ(view.key, c.key) << c.name;
        EXPECT_EQ(view.label, c.label) << c.name;
        EXPECT_EQ(view.tone, c.tone) << c.name;
        EXPECT_EQ(view.icon, c.icon) << c.name;
        EXPECT_EQ(view.busy, c.busy) << c.name;
        EXPECT_EQ(view.progress, c.progress) << c.name;
        EXPECT_EQ(view.detail, c.detail) << c.name;
        EXPECT_EQ(view.kind, c.kind) << c.name;
        EXPECT_EQ(view.action, c.action) << c.name;
    }
}

TEST(RunStatusViewTest, StepsAreCarriedAndHiddenWhileAnEditorWorks) {
    const QVariantMap stages{{"stages", QVariantList{"Script", "Voice", "Cut"}}, {"stage", 2}};
    QVariantMap run = stages;
    run.insert({{"status", "running"}, {"updated_at", secondsAgo(5)}});
    RunStatusView view = RunStatusView::of(cardWithRun(run), kNow);
    EXPECT_EQ(view.step, 2);
    EXPECT_EQ(view.stepCount, 3);

    run.insert("status", "waiting_for_editor");
    view = RunStatusView::of(cardWithRun(run), kNow);
    EXPECT_EQ(view.step, 2);
    EXPECT_EQ(view.stepCount, 0);

    const RunStatusView other = view.withDetail("Rendering");
    EXPECT_EQ(other.detail, "Rendering");
    EXPECT_EQ(other.withDetail(view.detail), view);
}

TEST(RunStatusViewTest, PlainDetail) {
    const struct {
        const char *text;
        const char *plain;
    } cases[] = {
        {"", ""},
        {"  Completed ", ""},
        {"Editor results ready for the primary agent", "Putting the results together"},
        {"Editor results ready — 1 step did not finish", "1 step did not finish. Putting together what is ready"},
        {"Editor results ready — 3 steps did not finish", "3 steps did not finish. Putting together what is ready"},
        {"MUSIC agent is working", "Music agent is working on it"},
        {"studio: Completed", "Video agent: Completed"},
        {"board:   Editor results ready for the primary agent", "Board agent: Putting the results together"},
        {"boards: tidy", "boards: tidy"},
        {" Writing the script ", "Writing the script"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunStatusView::plainDetail(QString::fromUtf8(c.text)), QString::fromUtf8(c.plain)) << c.text;
}

TEST(RunStatusViewTest, EditorsAtWork) {
    const struct {
        const char *name;
        QVariantMap run;
        bool atWork;
        const char *editor;
    } cases[] = {
        {"waiting for an editor",
         {{"status", "waiting_for_editor"}, {"editor_agent_id", "music"}},
         true,
         "Music agent"},
        {"editor line while running", {{"status", "running"}, {"detail", "Video: cutting"}}, true, "Video agent"},
        {"editor word without the line", {{"status", "running"}, {"detail", "Board layout"}}, false, "Board agent"},
        {"editor id while queued", {{"status", "queued"}, {"editor_agent_id", "Image"}}, false, "Image agent"},
        {"no editor", {{"status", "running"}, {"detail", "Writing"}}, false, ""},
        {"word inside another word", {{"status", "queued"}, {"detail", "imagery"}}, false, ""},
    };
    for (const auto &c : cases) {
        const Loop card = cardWithRun(c.run);
        EXPECT_EQ(RunStatusView::editorAtWork(card), c.atWork) << c.name;
        EXPECT_EQ(RunStatusView::waitingEditor(card), QString::fromUtf8(c.editor)) << c.name;
    }
    EXPECT_EQ(RunStatusView::editorAgentName(" Studio "), "Video agent");
    EXPECT_EQ(RunStatusView::editorAgentName("canvas"), "");
}

TEST(RunStatusViewTest, WhatQueuedWorkWaitsForAndWhoTakesIt) {
    const struct {
        const char *name;
        QVariantMap run;
        QVariantMap card;
        const char *waitingFor;
        const char *pickup; // device id, "" for none
    } cases[] = {
        {"browser driver", {{"driver", "browser"}}, {}, "Waiting for this editor", ""},
        {"outside tool", {{"driver", "mcp"}}, {}, "Waiting for Quillmere to be open on a computer", ""},
        {"delegated by a run", {{"parent_run_id", "run_1"}}, {}, "Queued for its editor", ""},
        {"a browser tab", {{"executor_device", "web:tab1"}}, {}, "Waiting for its browser tab to be open", ""},
        {"named computer online",
         {{"executor_device", "dev_desk"}},
         {},
         "Waiting for its computer to be online",
         "dev_desk"},
        {"named computer offline", {{"executor_device", "dev_gone"}}, {}, "Waiting for its computer to be online", ""},
        {"needs a video driver",
         {},
         {{"agent_task", QVariantMap{{"requires", QVariantList{"video_driver"}}}}},
         "Waiting for Quillmere to be open on a computer",
         "dev_laptop"},
        {"any computer", {}, {}, "Waiting for Quillmere to be open on a computer", "dev_laptop"},
    };
    for (const auto &c : cases) {
        QVariantMap run = c.run;
        run.insert("status", "queued");
        const Loop card = cardWithRun(run, c.card);
        EXPECT_EQ(RunStatusView::waitingFor(card), QString::fromUtf8(c.waitingFor)) << c.name;
        const std::optional<RunDevice> device = RunStatusView::pickupDevice(card, kTwo);
        EXPECT_EQ(device ? device->id : QString(), QString::fromUtf8(c.pickup)) << c.name;
        EXPECT_FALSE(RunStatusView::pickupDevice(card, {})) << c.name;
    }
    EXPECT_FALSE(RunStatusView::pickupDevice(Loop::fromFirestore("lp_x", {}), kTwo));
}

} // namespace run_status_view_test
