// The wording of a card's row over recorded cards and their run status views: the
// title a waiting card shows, the status line for each kind of view, the meta parts in
// their order, the question of every approval card kind and request kind, the short
// word of a run sheet step, the "and" list; and which devices of the roster count as
// online computers that can take activity work.
#include "features/loops/model/activity_row.h"

#include "app/features/loops/model/run_cards.h"
#include "services/device/presence/device_presence.h"

#include <gtest/gtest.h>

using namespace qm;

namespace activity_row_test {

using namespace qm::test::run_cards;

const QList<RunDevice> kDesk{{"dev_desk", "Desk"}};

// A virtual approval card of the kind in `sourceRef` ("draft:ev1"), carrying the run.
Loop approvalCard(const QString &sourceRef, const QString &text, const QVariantMap &run) {
    return Loop::fromFirestore(QStringLiteral("ar_ev1"),
                               {{"text", text}, {"source_ref", sourceRef}, {"state", "proposed"}, {"run", run}});
}

Loop storedCard(const QString &text, const QVariantMap &run) { return cardWithRun(run, {{"text", text}}); }

const QVariantMap kWaiting{{"status", "needs_input"}};

QVariantMap waitingWith(const QVariantMap &extra) {
    QVariantMap run = kWaiting;
    run.insert(extra);
    return run;
}

TEST(ActivityRowTest, TheTitleOfAWaitingCardIsItsQuestion) {
    struct Case {
        const char *name;
        Loop card;
        bool withView;
        QString title;
    };
    const Case cases[] = {
        {"no view: the card's title", storedCard("Tidy downloads", waitingWith({{"needs", "Delete?"}})), false,
         "Tidy downloads"},
        {"a view that does not wait on the person",
         storedCard("Tidy downloads", {{"status", "running"}, {"updated_at", secondsAgo(10)}}), true, "Tidy downloads"},
        {"an approval with its own question",
         storedCard("Tidy downloads", waitingWith({{"needs_kind", "approval"}, {"needs", "Delete 3 files?"}})), true,
         "Delete 3 files?"},
        {"an approval without a question names the card",
         storedCard("Tidy downloads", waitingWith({{"needs_kind", "approval"}, {"needs", "Delete 3 files"}})), true,
         "'Tidy downloads' needs your OK. Go ahead?"},
        {"a question in lower case starts upper case", storedCard("Paint", waitingWith({{"needs", "which colour"}})),
         true, "Which colour"},
        {"a draft approval card",
         approvalCard("draft:ev1", "Spring launch", waitingWith({{"post_platforms", QVariantList{"x"}}})), true,
         "Post to X?"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RunStatusView> view =
            c.withView ? std::optional(RunStatusView::of(c.card, kNow, kDesk)) : std::nullopt;
        EXPECT_EQ(ActivityRow::title(c.card, view), c.title);
    }
}

TEST(ActivityRowTest, TheStatusLineByTheViewsKey) {
    struct Case {
        const char *name;
        Loop card;
        QList<RunDevice> online;
        QString key; // the key of the card's view, so each case tests what it says
        QString status;
    };
    const QVariantMap lost{{"id", "dev_old"}};
    const Case cases[] = {
        {"waiting, the row title does not say the card's title",
         storedCard("Tidy downloads", waitingWith({{"needs_kind", "approval"}, {"needs", "Delete 3 files?"}})), kDesk,
         "yours", "Needs your OK · Tidy downloads"},
        {"waiting, the row title says the card's title",
         storedCard("Tidy downloads", waitingWith({{"needs_kind", "approval"}, {"needs", "Delete 3 files"}})), kDesk,
         "yours", "Needs your OK"},
        {"waiting, the row title says the card's title capitalised",
         storedCard("tidy downloads", waitingWith({{"needs_kind", "approval"}, {"needs", "tidy downloads now?"}})),
         kDesk, "yours", "Needs your OK"},
        {"waiting on a virtual approval card",
         approvalCard("draft:ev1", "Spring launch", waitingWith({{"post_platforms", QVariantList{"instagram"}}})),
         kDesk, "yours", "Ready to review"},
        {"waiting on a card without a title", storedCard("", kWaiting), kDesk, "yours", "Has a question"},
        {"working with a detail line",
         storedCard("Draft", {{"status", "running"}, {"updated_at", secondsAgo(10)}, {"detail", "Writing the draft"}}),
         kDesk, "working", "Working · Writing the draft"},
        {"working, an editor at work",
         storedCard("Draft",
                    {{"status", "waiting_for_editor"}, {"updated_at", secondsAgo(10)}, {"editor_agent_id", "image"}}),
         kDesk, "working", "Working · Image agent on it"},
        {"working, nothing more to say", storedCard("Draft", {{"status", "running"}, {"updated_at", secondsAgo(10)}}),
         kDesk, "working", "Working"},
        {"lost its computer, none online: the run's words",
         storedCard("Draft", {{"status", "queued"}, {"lost_device", lost}, {"detail", "board agent is working"}}),
         {},
         "needs_computer",
         "Board agent is working on it"},
        {"lost its computer, another one starts it",
         storedCard("Draft", {{"status", "queued"}, {"lost_device", lost}, {"detail", "Moved off your laptop"}}), kDesk,
         "starting", "Moved off your laptop"},
        {"lost its computer, the run's words say nothing",
         storedCard("Draft", {{"status", "queued"}, {"lost_device", lost}, {"detail", "Completed"}}),
         {},
         "needs_computer",
         "Waiting for your computer"},
        {"a lost device that is not a record",
         storedCard("Draft", {{"status", "queued"}, {"lost_device", true}, {"detail", "Moved off your laptop"}}), kDesk,
         "starting", "Starting on Desk"},
        {"finished after a lost device",
         storedCard("Draft", {{"status", "done"}, {"lost_device", lost}, {"detail", "Moved off your laptop"}}), kDesk,
         "done", "Done"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RunStatusView view = RunStatusView::of(c.card, kNow, c.online);
        ASSERT_EQ(view.key, c.key);
        EXPECT_EQ(ActivityRow::status(c.card, view, ActivityRow::title(c.card, view)), c.status);
    }
}

TEST(ActivityRowTest, MetaPartsInTheirOrder) {
    struct Case {
        const char *name;
        QVariantMap run;
        QList<RunDevice> online;
        QString computer;
        QString key;
        QStringList meta;
    };
    const QVariantList fiveStages{"Plan", "Draft", "Edit", "Check", "Send"};
    const Case cases[] = {
        {"queued, no steps, no attempt start", {{"status", "queued"}}, kDesk, {}, "starting", {}},
        {"working at step 2 of 5 on a named computer",
         {{"status", "running"},
          {"updated_at", secondsAgo(10)},
          {"attempt_started_at", secondsAgo(3 * 3600 + 60)},
          {"stages", fiveStages},
          {"stage", 2}},
         kDesk,
         "Desk",
         "working",
         {"step 2 of 5", "3 h", "on Desk"}},
        {"starting on a computer, queued a while ago",
         {{"status", "queued"}, {"queued_at", secondsAgo(90)}},
         kDesk,
         "Desk",
         "starting",
         {"1 min", "on Desk"}},
        {"working without a computer or a start",
         {{"status", "running"}, {"updated_at", secondsAgo(10)}},
         kDesk,
         {},
         "working",
         {}},
        {"finished: only the steps",
         {{"status", "done"}, {"attempt_started_at", secondsAgo(600)}, {"stages", fiveStages}, {"stage", 5}},
         kDesk,
         "Desk",
         "done",
         {"step 5 of 5"}},
        {"waiting on the person: no time, no computer",
         waitingWith({{"attempt_started_at", secondsAgo(600)}, {"stages", fiveStages}, {"stage", 3}}),
         kDesk,
         "Desk",
         "yours",
         {"step 3 of 5"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Loop card = storedCard("Report", c.run);
        const RunStatusView view = RunStatusView::of(card, kNow, c.online);
        ASSERT_EQ(view.key, c.key);
        EXPECT_EQ(ActivityRow::meta(card, view, c.computer, kNow), c.meta);
    }
}

struct QuestionCase {
    const char *name;
    Loop card;
    CardRequestKind kind;
    QString title;
    QString question;
};

void expectQuestions(const QList<QuestionCase> &cases) {
    for (const QuestionCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ActivityRow::question(c.card, c.kind, c.title), c.question);
    }
}

TEST(ActivityRowTest, AnApprovalCardAsksByItsKind) {
    const auto review = CardRequestKind::review;
    const auto approval = CardRequestKind::approval;
    auto draft = [](const QVariant &platforms) {
        return approvalCard("draft:ev1", "Spring launch", waitingWith({{"post_platforms", platforms}}));
    };
    expectQuestions({
        {"a gate asks its text, trimmed", approvalCard("gate:ev1", "  Delete the old backups?  ", kWaiting), approval,
         "T", "Delete the old backups?"},
        {"a question without text", approvalCard("question:ev1", "   ", kWaiting), CardRequestKind::question, "T",
         "What should it do next?"},
        {"an interaction that asks", approvalCard("intr:ev1", "DM", waitingWith({{"needs", "Send this DM to Ada?"}})),
         approval, "T", "Send this DM to Ada?"},
        {"an interaction that does not ask",
         approvalCard("intr:ev1", "DM", waitingWith({{"needs", "Send this DM to Ada"}})), approval, "T",
         "Approve this interaction?"},
        {"a journal story", approvalCard("story:ev1", "Today", kWaiting), review, "T", "Save this journal entry?"},
        {"an idea being storyboarded",
         approvalCard("idea:ev1", "Clip", waitingWith({{"idea_stage", " storyboarding "}})), review, "T",
         "Lay out the shots for this idea?"},
        {"an idea at another stage", approvalCard("idea:ev1", "Clip", waitingWith({{"idea_stage", "drafting"}})),
         review, "T", "Publish this draft?"},
        {"a draft to two platforms", draft(QVariantList{"instagram", " X "}), review, "T", "Post to Instagram and X?"},
        {"a draft to three platforms, one without a label", draft(QVariantList{"LinkedIn", "mastodon", "TIKTOK"}),
         review, "T", "Post to LinkedIn, mastodon and TikTok?"},
        {"a draft whose platforms are blank or null", draft(QVariantList{"  ", QVariant(), "", QVariantMap{}}), review,
         "T", "Publish this post?"},
        {"a draft to no platform", draft(QVariantList{}), review, "T", "Publish this post?"},
        {"a draft without a platform list", approvalCard("draft:ev1", "Spring launch", kWaiting), review, "T",
         "Publish this post?"},
        {"a virtual card of no listed kind asks by its request kind",
         approvalCard("move:ev1", "Move", waitingWith({{"needs", "Which folder"}})), CardRequestKind::question, "T",
         "Which folder"},
        {"a stored card that came from a draft asks by its request kind",
         cardWithRun(waitingWith({{"post_platforms", QVariantList{"x"}}}), {{"source_ref", "draft:ev1"}}), review, "T",
         "Approve this work?"},
    });
}

TEST(ActivityRowTest, AnyOtherCardAsksByItsRequestKind) {
    const auto approval = CardRequestKind::approval;
    const auto question = CardRequestKind::question;
    const auto review = CardRequestKind::review;
    const auto problem = CardRequestKind::problem;
    auto card = [](const QVariantMap &extra) { return storedCard("Tidy downloads", waitingWith(extra)); };
    const QVariantMap editorWindow{{"status", "waiting_for_editor"},
                                   {"phase", "waiting_for_user"},
                                   {"editor_agent_id", "music"},
                                   {"needs", "Open it?"}};
    expectQuestions({
        {"approval: the needs text that asks", card({{"needs", "  Delete 3 files?  "}}), approval, "Tidy downloads",
         "Delete 3 files?"},
        {"approval: no question, with a title", card({{"needs", "Delete 3 files"}}), approval, "Tidy downloads",
         "'Tidy downloads' needs your OK. Go ahead?"},
        {"approval: no question, no title", card({{"needs", "Delete 3 files"}}), approval, "", "Allow this step?"},
        {"question: the needs text even without a question mark", card({{"needs", "Pick a colour"}}), question, "T",
         "Pick a colour"},
        {"question: nothing asked", card({}), question, "T", "What should it do next?"},
        {"review: the needs text that asks", card({{"needs", "Ship it?"}}), review, "T", "Ship it?"},
        {"review: the flow's question",
         card({{"needs", "Look"}, {"review_payload", QVariantMap{{"flow", " screenplay "}}}}), review, "T",
         "Approve the screenplay?"},
        {"review: a flow without a question",
         card({{"needs", "Look"}, {"review_payload", QVariantMap{{"flow", "unknown"}}}}), review, "T",
         "Approve this work?"},
        {"review: a payload that is not a record", card({{"review_payload", "screenplay"}}), review, "T",
         "Approve this work?"},
        {"problem: waits for an editor window", storedCard("Song", editorWindow), problem, "Song",
         "Open the music editor to carry on?"},
        {"problem: interrupted", card({{"needs_kind", "interrupted"}, {"needs", "Carry on?"}}), problem,
         "Tidy downloads", "'Tidy downloads' stopped before it finished. Carry on?"},
        {"problem: the needs text that asks", card({{"needs_reason", "failure"}, {"needs", "Use a smaller file?"}}),
         problem, "Tidy downloads", "Use a smaller file?"},
        {"problem: failed", cardWithRun({{"status", "failed"}, {"error", "401"}}, {{"text", "Tidy downloads"}}),
         problem, "Tidy downloads", "'Tidy downloads' could not finish. Try again?"},
    });
}

TEST(ActivityRowTest, TheWordOfARunSheetStep) {
    struct Case {
        const char *name;
        QVariantMap run;
        QString key;
        QString word;
    };
    const Case cases[] = {
        {"working, whatever its label adds",
         {{"status", "running"}, {"updated_at", secondsAgo(10)}, {"attempt_started_at", secondsAgo(7200)}},
         "working",
         "Working"},
        {"starting: its label", {{"status", "queued"}}, "starting", "Starting on Desk"},
        {"done: its label", {{"status", "done"}}, "done", "Done"},
        {"waiting on the person: its label", kWaiting, "yours", "Has a question"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RunStatusView view = RunStatusView::of(storedCard("Report", c.run), kNow, kDesk);
        ASSERT_EQ(view.key, c.key);
        EXPECT_EQ(ActivityRow::word(view), c.word);
    }
}

TEST(ActivityRowTest, JoinsAListWithAnd) {
    const std::pair<QStringList, QString> cases[] = {
        {{}, ""},
        {{"Instagram"}, "Instagram"},
        {{"Instagram", "X"}, "Instagram and X"},
        {{"Instagram", "X", "Reddit"}, "Instagram, X and Reddit"},
        {{"a", "b", "c", "d"}, "a, b, c and d"},
    };
    for (const auto &[items, joined] : cases)
        EXPECT_EQ(ActivityRow::_joinAnd(items), joined) << items.join('|').toStdString();
}

class LoopRunChipTest : public ::testing::Test {
protected:
    void SetUp() override {
        DevicePresence::setId(QStringLiteral("qmd_self"));
        DevicePresence::resetForTests();
    }
    void TearDown() override {
        DevicePresence::resetForTests();
        DevicePresence::setId({});
    }
};

// The roster's activity computers in its order, and this computer last: the program
// asking runs cards itself, also before the roster came and after the channel ended.
TEST_F(LoopRunChipTest, OnlineDevicesAreTheRostersActivityComputersInOrderAndThisComputerLast) {
    DevicePresence &presence = DevicePresence::instance();
    const RunDevice here{"qmd_self", DevicePresence::name(), true};
    EXPECT_EQ(LoopRunChip::onlineDevices(), QList<RunDevice>{here});

    presence.setOnline(true);
    presence.applyRoster({
        QVariantMap{{"id", "phone"}, {"name", "Pixel"}, {"platform", "android"}, {"form", "mobile"}},
        QVariantMap{{"id", "laptop"},
                    {"name", "Laptop"},
                    {"platform", "linux"},
                    {"services", QVariantList{"open_editor", "notify_user"}}},
        QVariantMap{{"id", "tab"},
                    {"name", "Browser"},
                    {"platform", "unknown"},
                    {"form", "web"},
                    {"services", QVariantList{"open_editor", "notify_user"}}},
        QVariantMap{{"id", "studio"},
                    {"name", "Studio"},
                    {"platform", "windows"},
                    {"capabilities", QVariantList{QVariantMap{{"name", "activity_coordinator"}}}}},
        QVariantMap{
            {"id", "quiet"}, {"name", "Quiet Mac"}, {"platform", "macos"}, {"services", QVariantList{"open_editor"}}},
        QVariantMap{{"id", "hub"}, {"platform", "unknown"}, {"services", QVariantList{"activity_coordinator"}}},
    });
    EXPECT_EQ(LoopRunChip::onlineDevices(),
              (QList<RunDevice>{{"laptop", "Laptop"}, {"studio", "Studio"}, {"hub", "Unknown device"}, here}));

    // The roster is replaced whole; this computer's own entry, whatever it offers yet,
    // is this computer, last.
    presence.applyRoster(
        {QVariantMap{{"id", "qmd_self"}, {"name", "Desk"}, {"platform", "linux"}},
         QVariantMap{{"id", "studio"}, {"name", "Studio"}, {"capabilities", QVariantList{"activity_coordinator"}}}});
    EXPECT_EQ(LoopRunChip::onlineDevices(), (QList<RunDevice>{{"studio", "Studio"}, {"qmd_self", "Desk", true}}));
    // A channel that ends leaves this computer alone.
    presence.onDisconnected();
    EXPECT_EQ(LoopRunChip::onlineDevices(), QList<RunDevice>{here});
}

TEST_F(LoopRunChipTest, TheOnlineDevicesPickUpAQueuedRun) {
    DevicePresence::instance().applyRoster(
        {QVariantMap{{"id", "studio"}, {"name", "Studio"}, {"capabilities", QVariantList{"activity_coordinator"}}},
         QVariantMap{{"id", "phone"}, {"name", "Pixel"}, {"platform", "android"}}});
    const Loop card = storedCard("Report", {{"status", "queued"}, {"executor_device", "studio"}});
    const RunStatusView view = RunStatusView::of(card, kNow, LoopRunChip::onlineDevices());
    EXPECT_EQ(view.key, "starting");
    EXPECT_EQ(ActivityRow::status(card, view, ActivityRow::title(card, view)), "Starting on Studio");
    EXPECT_EQ(ActivityRow::meta(card, view, "Studio", kNow), QStringList{"on Studio"});

    // Work for no computer in particular is this computer's, which says so in its own words.
    const Loop any = storedCard("Lunch list", {{"status", "queued"}, {"executor_device", ""}});
    const RunStatusView mine = RunStatusView::of(any, kNow, LoopRunChip::onlineDevices());
    EXPECT_EQ(mine.key, "starting");
    EXPECT_EQ(mine.label, "Starting on this computer");
    EXPECT_EQ(mine.detail, "This computer is online and picks this up in a moment.");
    const Loop ownId = storedCard("Lunch list", {{"status", "queued"}, {"executor_device", "qmd_self"}});
    EXPECT_EQ(RunStatusView::of(ownId, kNow, LoopRunChip::onlineDevices()).label, "Starting on this computer");
}

} // namespace activity_row_test
