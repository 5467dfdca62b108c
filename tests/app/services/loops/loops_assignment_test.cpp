// New cards, archiving, assigning and the editor's save on the embedded document store:
// what they write, and what they refuse without writing anything.
#include "app/services/loops/loops_repository_test_support.h"

#include <QVariantList>

using namespace qm;

namespace {

using LoopsAssignmentTest = test::LoopsStoreTest;

TEST_F(LoopsAssignmentTest, ANewCardIsStoredWholeAndReadBack) {
    const LoopTime due = LoopTime::fromDateTime(QDateTime(QDate(2026, 5, 4), QTime(0, 0))).value();
    LoopCreateOptions options;
    options.kind = "errand";
    options.repeatFreq = "weekly";
    options.repeatWeekdays = {1, 4};
    const Loop card = run(repo.create(due, false, "  bring bags ", "  Buy milk  ", options));
    EXPECT_TRUE(Loop::isCardId(card.id)) << card.id.toStdString();
    EXPECT_EQ(card.text, "Buy milk");
    EXPECT_EQ(card.note, "bring bags");
    EXPECT_EQ(card.state, "scheduled");
    const QVariantMap data = stored(card.id);
    EXPECT_EQ(data.value("next_fire_at"), LoopTime::textOf(QDateTime(QDate(2026, 5, 4), QTime(9, 0))));
    EXPECT_EQ(data.value("due_at"), due.text());
    EXPECT_EQ(data.value("has_time"), false);
    EXPECT_EQ(data.value("kind"), "errand");
    EXPECT_EQ(data.value("origin"), "manual");
    EXPECT_EQ(data.value("repeat").toMap().value("weekdays"), (QVariantList{1, 4}));
    EXPECT_EQ(data.value("created_at"), nowText());
    EXPECT_EQ(data.value("updated_at"), nowText());

    // Undated: committed, no fire time. With an agent task: queued at once.
    LoopCreateOptions task;
    task.assignee = "agent_1";
    task.agentTask = QVariantMap{{"prompt", "Write hello"}};
    const Loop agentCard = run(repo.create(std::nullopt, false, "", "Hello", task));
    EXPECT_EQ(agentCard.state, "committed");
    EXPECT_FALSE(agentCard.nextFireAt.has_value());
    EXPECT_EQ(agentCard.runStatus(), "queued");
    EXPECT_EQ(stored(agentCard.id).value("assignee"), "agent_1");

    // A refused assignment writes nothing.
    LoopCreateOptions refused;
    refused.agentTask = QVariantMap{{"prompt", "No agent"}};
    try {
        run(repo.create(std::nullopt, false, "", "Nobody", refused));
        ADD_FAILURE() << "created";
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "Choose an agent and give the task a title first.");
    }
    EXPECT_EQ(run(store().count(platform::CollectionReference("users/" + uid + "/loops"))), 2);

    signOutIfSignedIn();
    try {
        run(repo.create(std::nullopt, false, "", "Signed out"));
        ADD_FAILURE() << "created";
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "Not signed in");
    }
}

TEST_F(LoopsAssignmentTest, ArchivingIsRefusedWithItsReasonAndRestoringStampsTheTime) {
    const Loop card = this->card("lp_a", {{"text", "Plan trip"}, {"state", "committed"}});
    run(repo.setArchived(card, true));
    EXPECT_EQ(stored("lp_a").value("filed"), true);
    EXPECT_EQ(stored("lp_a").value("updated_at"), nowText());
    clock.advance(1000);
    run(repo.setArchived(card, false));
    EXPECT_EQ(stored("lp_a").value("filed"), false);
    EXPECT_EQ(stored("lp_a").value("restored_at"), nowText());

    put("lp_b", {{"text", "Busy"}, {"run", QVariantMap{{"status", "running"}}}, {"updated_at", "x"}});
    EXPECT_EQ(failureOf(repo.setArchived(Loop::fromFirestore("lp_b", {}), true)), "Stop the task before archiving.");
    EXPECT_EQ(stored("lp_b").value("updated_at"), "x");
    EXPECT_EQ(failureOf(repo.setArchived(Loop::fromFirestore("lp_gone", {}), true)), "Task no longer exists");
}

TEST_F(LoopsAssignmentTest, AssigningQueuesTheRunOrIsRefused) {
    const Loop card = this->card("lp_a", {{"text", "Tidy files"},
                                          {"state", "scheduled"},
                                          {"due_at", now().addSeconds(3600).text()},
                                          {"next_fire_at", now().addSeconds(3600).text()},
                                          {"has_time", true}});
    // Scheduled for later: assigned, the run waits for the time.
    run(repo.assignTask(card, "agent_1", QVariantMap{{"prompt", "Tidy the files"}}));
    QVariantMap data = stored("lp_a");
    EXPECT_EQ(data.value("assignee"), "agent_1");
    EXPECT_FALSE(data.contains("run"));
    EXPECT_EQ(data.value("state"), "scheduled");
    // Now: queued at once, the due time dropped.
    run(repo.assignTask(card, "agent_1", QVariantMap{{"prompt", "Tidy the files"}}, true));
    data = stored("lp_a");
    EXPECT_EQ(data.value("run").toMap().value("status"), "queued");
    EXPECT_EQ(data.value("state"), "committed");
    EXPECT_TRUE(isNull(data.value("due_at")));
    EXPECT_EQ(data.value("has_time"), false);
    EXPECT_EQ(data.value("updated_at"), nowText());

    put("lp_done", {{"text", "Old"}, {"state", "done"}});
    EXPECT_EQ(failureOf(repo.assignTask(Loop::fromFirestore("lp_done", {}), "agent_1", std::nullopt)),
              "Create a new task to assign more work.");
    EXPECT_FALSE(stored("lp_done").contains("assignee"));
    EXPECT_EQ(failureOf(repo.assignTask(Loop::fromFirestore("lp_gone", {}), "agent_1", std::nullopt)),
              "This card no longer exists.");
}

TEST_F(LoopsAssignmentTest, TheEditorSavesOnlyTheCardItOpenedAndKeepsTheTimeFieldsWhenTheTimeStays) {
    const LoopTime due = now().addSeconds(7200);
    const Loop opened = this->card(
        "lp_a", {{"text", "Call"},
                 {"state", "scheduled"},
                 {"due_at", due.text()},
                 {"has_time", true},
                 {"next_fire_at", due.text()},
                 {"last_fired_at", "2026-04-30T09:00:00.000Z"},
                 {"repeat",
                  QVariantMap{{"freq", "monthly"}, {"weekdays", QVariantList{}}, {"day", 12}, {"until", "2026-12-31"}}},
                 {"updated_at", "2026-05-01T11:00:00.000Z"}});
    LoopDraft draft;
    draft.text = "  Call the bank ";
    draft.note = " about fees ";
    draft.kind = "call";
    draft.due = due;
    draft.hasTime = true;
    draft.repeatFreq = "monthly";
    draft.context = {{"topic", "money"}};
    run(repo.saveDraft(opened, draft));
    QVariantMap data = stored("lp_a");
    EXPECT_EQ(data.value("text"), "Call the bank");
    EXPECT_EQ(data.value("note"), "about fees");
    EXPECT_EQ(data.value("kind"), "call");
    EXPECT_EQ(data.value("context").toMap().value("topic"), "money");
    EXPECT_EQ(data.value("repeat").toMap(),
              (QVariantMap{{"freq", "monthly"}, {"weekdays", QVariantList{}}, {"day", 12}, {"until", "2026-12-31"}}));
    // The time stayed: the firing fields stay as they were.
    EXPECT_EQ(data.value("due_at"), due.text());
    EXPECT_EQ(data.value("next_fire_at"), due.text());
    EXPECT_EQ(data.value("state"), "scheduled");
    EXPECT_EQ(data.value("last_fired_at"), "2026-04-30T09:00:00.000Z");
    EXPECT_EQ(data.value("updated_at"), nowText());

    // The card changed since it was opened: refused.
    EXPECT_EQ(failureOf(repo.saveDraft(opened, draft)),
              "This card changed on another device. Reopen it before saving.");

    // A new time: scheduled again, the firing fields cleared.
    const Loop reopened = *run(repo.fetchLoop("lp_a"));
    draft.due = std::nullopt;
    run(repo.saveDraft(reopened, draft));
    data = stored("lp_a");
    EXPECT_TRUE(isNull(data.value("due_at")));
    EXPECT_TRUE(isNull(data.value("next_fire_at")));
    EXPECT_EQ(data.value("has_time"), false);
    EXPECT_EQ(data.value("state"), "committed");
    EXPECT_TRUE(isNull(data.value("last_fired_at")));

    EXPECT_EQ(failureOf(repo.saveDraft(Loop::fromFirestore("lp_gone", {}), draft)), "This card no longer exists.");
}

} // namespace
