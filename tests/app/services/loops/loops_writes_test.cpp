// The card store's writes on the embedded document store: what each change writes,
// the fire claim that only one computer wins, the progress of a card run, the echo
// into an idea, the single-slot background write, and the refusals (nobody signed in,
// a virtual card).
#include "app/services/loops/loops_repository_test_support.h"

#include "platform/documents/sqlite_document_store.h"

#include <QVariantList>

using namespace qm;

namespace {

using LoopsWritesTest = test::LoopsStoreTest;

TEST_F(LoopsWritesTest, WritesStampUpdatedAtAndRefuseSignedOutPeopleAndVirtualCards) {
    put("lp_a", {{"text", "Call mum"}, {"updated_at", "2020-01-01T00:00:00.000Z"}});
    clock.advance(1'500);
    run(repo.patch("lp_a", {{"note", "today"}}));
    QVariantMap data = stored("lp_a");
    EXPECT_EQ(data.value("note"), "today");
    EXPECT_EQ(data.value("text"), "Call mum");
    EXPECT_EQ(data.value("updated_at"), "2026-05-01T12:00:01.750Z");

    run(repo.patchPath("lp_a", {{"run.status", "queued"}}));
    EXPECT_EQ(stored("lp_a").value("run").toMap().value("status"), "queued");
    // patch makes a missing card; patchPath fails on it.
    run(repo.patch("lp_new", {{"text", "Made"}}));
    EXPECT_EQ(stored("lp_new").value("text"), "Made");
    EXPECT_NE(failureOf(repo.patchPath("lp_none", {{"run.status", "queued"}})), "<none>");

    Loop virtualCard;
    virtualCard.id = "ar_approval_1";
    EXPECT_EQ(failureOf(repo.patch("ar_approval_1", {{"text", "x"}})), "This card is not stored");
    EXPECT_EQ(failureOf(repo.markDone(virtualCard)), "This card is not stored");
    EXPECT_EQ(failureOf(repo.snooze(virtualCard, std::chrono::seconds(60))), "This card is not stored");
    EXPECT_FALSE(run(repo.claimForLocalFire(virtualCard, std::nullopt)));
    EXPECT_FALSE(run(repo.fetchLoop("ar_approval_1")).has_value());

    const Loop card = Loop::fromFirestore("lp_a", stored("lp_a"));
    signOutIfSignedIn();
    EXPECT_EQ(failureOf(repo.patch("lp_a", {{"text", "x"}})), "Not signed in");
    EXPECT_EQ(failureOf(repo.patchPath("lp_a", {{"text", "x"}})), "Not signed in");
    EXPECT_EQ(failureOf(repo.markDone(card)), "Not signed in");
    EXPECT_EQ(failureOf(repo.reschedule(card, std::nullopt, false)), "Not signed in");
    EXPECT_EQ(failureOf(repo.setColumn(card, "col")), "Not signed in");
    EXPECT_EQ(failureOf(repo.reorder(card, {}, {})), "Not signed in");
    EXPECT_FALSE(run(repo.claimForLocalFire(card, std::nullopt)));
    EXPECT_FALSE(run(repo.writeProgress("c1", "chat_run_lp_a", {})));
}

TEST_F(LoopsWritesTest, ClosingAndReopeningWriteStateTimesAndRun) {
    const LoopTime pastDue = now().addSeconds(-86'400);
    Loop card = this->card("lp_a", {{"text", "Water plants"},
                                    {"state", "scheduled"},
                                    {"due_at", pastDue.text()},
                                    {"has_time", true},
                                    {"next_fire_at", pastDue.text()},
                                    {"run", QVariantMap{{"status", "running"}}},
                                    {"source_ref", "idea:ev1"}});
    run(store().set(platform::DocumentStore::doc("users/" + uid + "/action_required_events/ev1"),
                    {{"status", "pending"}}));

    run(repo.markDone(card));
    QVariantMap data = stored("lp_a");
    EXPECT_EQ(data.value("state"), "done");
    EXPECT_EQ(data.value("closed_at"), nowText());
    EXPECT_TRUE(isNull(data.value("next_fire_at")));
    EXPECT_EQ(data.value("run").toMap().value("status"), "done");
    EXPECT_EQ(data.value("run").toMap().value("finished_at"), nowText());
    const QVariantMap event =
        run(store().get(platform::DocumentStore::doc("users/" + uid + "/action_required_events/ev1"))).data;
    EXPECT_EQ(event.value("status"), "dismissed");
    EXPECT_EQ(event.value("dismissedVia"), "today_board");
    EXPECT_EQ(event.value("loopState"), "done");
    EXPECT_EQ(event.value("updatedAt"), nowText());

    // Reopening a done card with a past due time schedules it again from that time and
    // asks the finished run to go on.
    QVariantMap fired = data;
    fired.insert("last_fired_at", nowText());
    fired.insert("fired_by", "desktop");
    put("lp_a", fired);
    card = *run(repo.fetchLoop("lp_a"));
    run(repo.reopen(card));
    data = stored("lp_a");
    EXPECT_EQ(data.value("state"), "scheduled");
    EXPECT_EQ(data.value("next_fire_at"), pastDue.text());
    EXPECT_TRUE(isNull(data.value("closed_at")));
    EXPECT_TRUE(data.contains("last_fired_at") && isNull(data.value("last_fired_at")));
    EXPECT_TRUE(data.contains("fired_by") && isNull(data.value("fired_by")));
    const QVariantMap runMap = data.value("run").toMap();
    EXPECT_EQ(runMap.value("status"), "needs_input");
    EXPECT_EQ(runMap.value("phase"), "waiting_for_user");
    EXPECT_EQ(runMap.value("needs_kind"), "interrupted");
    EXPECT_EQ(runMap.value("needs"), "Reopened — continue when you are ready.");

    // Proposed: no close time, no fire time.
    card = *run(repo.fetchLoop("lp_a"));
    run(repo.setState(card, "proposed"));
    data = stored("lp_a");
    EXPECT_EQ(data.value("state"), "proposed");
    EXPECT_TRUE(isNull(data.value("closed_at")));
    EXPECT_TRUE(isNull(data.value("next_fire_at")));

    // Dropping cancels an open run; the echo leaves an event that is not pending alone.
    put("lp_b", {{"text", "Other"}, {"run", QVariantMap{{"status", "queued"}}}, {"source_ref", "idea:ev2"}});
    run(store().set(platform::DocumentStore::doc("users/" + uid + "/action_required_events/ev2"),
                    {{"status", "done"}}));
    run(repo.drop(*run(repo.fetchLoop("lp_b"))));
    EXPECT_EQ(stored("lp_b").value("run").toMap().value("status"), "cancelled");
    EXPECT_EQ(run(store().get(platform::DocumentStore::doc("users/" + uid + "/action_required_events/ev2"))).data,
              (QVariantMap{{"status", "done"}}));
    // A day card reopened fires at nine local time of its day.
    const QDateTime day(QDate(2026, 5, 3), QTime(0, 0));
    put("lp_c", {{"text", "Day card"}, {"state", "done"}, {"due_at", LoopTime::textOf(day)}, {"has_time", false}});
    run(repo.reopen(*run(repo.fetchLoop("lp_c"))));
    EXPECT_EQ(stored("lp_c").value("next_fire_at"), LoopTime::textOf(QDateTime(QDate(2026, 5, 3), QTime(9, 0))));
}

TEST_F(LoopsWritesTest, SnoozeRescheduleColumnAndOrder) {
    const LoopTime due = now().addSeconds(-600);
    Loop card = this->card("lp_a", {{"text", "Stretch"},
                                    {"state", "scheduled"},
                                    {"due_at", due.text()},
                                    {"next_fire_at", due.text()},
                                    {"last_fired_at", due.text()},
                                    {"fired_by", "desktop"}});
    // The next fire time has passed: an hour from now; the due time before is kept.
    run(repo.snooze(card, std::chrono::seconds(3600)));
    QVariantMap data = stored("lp_a");
    EXPECT_EQ(data.value("next_fire_at"), now().addSeconds(3600).text());
    EXPECT_EQ(data.value("due_at"), now().addSeconds(3600).text());
    EXPECT_EQ(data.value("snoozed_from"), due.text());
    EXPECT_EQ(data.value("has_time"), true);
    EXPECT_EQ(data.value("state"), "scheduled");
    EXPECT_TRUE(isNull(data.value("last_fired_at")));
    EXPECT_TRUE(isNull(data.value("fired_by")));
    // A future fire time moves on from itself.
    card = *run(repo.fetchLoop("lp_a"));
    run(repo.snooze(card, std::chrono::seconds(600)));
    EXPECT_EQ(stored("lp_a").value("next_fire_at"), now().addSeconds(4200).text());

    run(repo.reschedule(card, std::nullopt, true));
    data = stored("lp_a");
    EXPECT_TRUE(isNull(data.value("due_at")));
    EXPECT_TRUE(isNull(data.value("next_fire_at")));
    EXPECT_EQ(data.value("has_time"), false);
    EXPECT_EQ(data.value("state"), "committed");
    const LoopTime later = now().addSeconds(7200);
    run(repo.reschedule(card, later, true));
    data = stored("lp_a");
    EXPECT_EQ(data.value("due_at"), later.text());
    EXPECT_EQ(data.value("next_fire_at"), later.text());
    EXPECT_EQ(data.value("state"), "scheduled");

    run(repo.setColumn(card, "col_1"));
    EXPECT_EQ(stored("lp_a").value("column_id"), "col_1");
    run(repo.setColumn(card, QString()));
    EXPECT_TRUE(isNull(stored("lp_a").value("column_id")));

    const auto ordered = [](std::optional<double> sortOrder, std::optional<qint64> createdMs) {
        Loop c;
        c.sortOrder = sortOrder;
        if (createdMs)
            c.createdAt = LoopTime::fromMilliseconds(*createdMs);
        return c;
    };
    struct Case {
        const char *name;
        std::optional<Loop> before;
        std::optional<Loop> after;
        double expected;
    };
    const QList<Case> cases{
        {"no neighbour", std::nullopt, std::nullopt, 0},
        {"only a card before", ordered(5, {}), std::nullopt, 4},
        {"only a card after", std::nullopt, ordered(5, {}), 6},
        {"between 5 and 4", ordered(5, {}), ordered(4, {}), 4.5},
        {"creation time", ordered({}, 100'000), std::nullopt, 0},
        {"nothing to order by", ordered({}, {}), ordered({}, {}), 0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(LoopsRepository::sortOrderBetween(c.before, c.after), c.expected) << c.name;
    EXPECT_DOUBLE_EQ(LoopsRepository::handOrder(ordered({}, 100'000)), 1.0);
    run(repo.reorder(card, ordered(5, {}), ordered(4, {})));
    EXPECT_EQ(stored("lp_a").value("sort_order").toDouble(), 4.5);
}

TEST_F(LoopsWritesTest, TheFireClaimTakesOnlyTheOccurrenceThatWasSeen) {
    const LoopTime due = now().addSeconds(-30);
    const QVariantMap base{{"text", "Stand up"},         {"state", "scheduled"},
                           {"due_at", due.text()},       {"has_time", true},
                           {"next_fire_at", due.text()}, {"updated_at", now().addSeconds(-60).text()}};
    Loop card = this->card("lp_a", base);
    const LoopTime next = now().addSeconds(86'400);

    // Another text form of the same instant is a different occurrence text.
    QVariantMap other = base;
    other.insert("next_fire_at", due.toUtc().toOffsetFromUtc(3600).toString(Qt::ISODateWithMs));
    put("lp_a", other);
    EXPECT_FALSE(run(repo.claimForLocalFire(card, next)));
    // A wrong kind of value there: false, nothing thrown.
    other.insert("next_fire_at", 12345);
    put("lp_a", other);
    EXPECT_FALSE(run(repo.claimForLocalFire(card, next)));
    // A write since the card was seen wins.
    other = base;
    other.insert("updated_at", nowText());
    put("lp_a", other);
    EXPECT_FALSE(run(repo.claimForLocalFire(card, next)));
    // Filed, or assigned to someone else since.
    other = base;
    other.insert("filed", true);
    put("lp_a", other);
    EXPECT_FALSE(run(repo.claimForLocalFire(card, next)));
    other = base;
    other.insert("assignee", "agent_2");
    put("lp_a", other);
    EXPECT_FALSE(run(repo.claimForLocalFire(card, next)));
    EXPECT_EQ(stored("lp_a").value("next_fire_at"), due.text());

    // As seen: the repeat rolls on.
    put("lp_a", base);
    EXPECT_TRUE(run(repo.claimForLocalFire(card, next)));
    QVariantMap data = stored("lp_a");
    EXPECT_EQ(data.value("next_fire_at"), next.text());
    EXPECT_EQ(data.value("due_at"), next.text());
    EXPECT_EQ(data.value("last_fired_at"), nowText());
    EXPECT_EQ(data.value("fired_by"), "desktop");
    EXPECT_EQ(data.value("updated_at"), nowText());
    EXPECT_FALSE(data.contains("run"));
    // The same occurrence again: refused.
    EXPECT_FALSE(run(repo.claimForLocalFire(card, next)));

    // A one-time card: no next fire time, the due time stays.
    put("lp_b", base);
    EXPECT_TRUE(run(repo.claimForLocalFire(this->card("lp_b", base), std::nullopt)));
    data = stored("lp_b");
    EXPECT_TRUE(isNull(data.value("next_fire_at")));
    EXPECT_EQ(data.value("due_at"), due.text());
}

TEST_F(LoopsWritesTest, AnAgentTaskClaimQueuesItsRunOnceAndNeverOverARun) {
    QVariantMap base{
        {"text", "Write hello"},
        {"state", "scheduled"},
        {"due_at", now().text()},
        {"next_fire_at", now().text()},
        {"assignee", "agent_1"},
        {"agent_task", QVariantMap{{"prompt", "Write hello into a file"}, {"requires", QVariantList{"files"}}}}};
    const Loop card = this->card("lp_t", base);
    EXPECT_TRUE(run(repo.claimForLocalFire(card, std::nullopt, "desktop-1")));
    const QVariantMap runMap = stored("lp_t").value("run").toMap();
    EXPECT_EQ(runMap, (QVariantMap{{"status", "queued"},
                                   {"phase", "queued"},
                                   {"agent_id", "agent_1"},
                                   {"prompt", "Write hello into a file"},
                                   {"requires", QVariantList{"files"}},
                                   {"executor_device", "desktop-1"},
                                   {"conversation_id", "chat_run_lp_t"},
                                   {"queued_at", nowText()},
                                   {"updated_at", nowText()}}));

    // A run already there (written with the card as seen): refused.
    base.insert("run", QVariantMap{{"status", "done"}});
    const Loop withRun = this->card("lp_u", base);
    EXPECT_FALSE(run(repo.claimForLocalFire(withRun, std::nullopt)));
    // Without an assignee or a prompt: the primary agent and the card's text.
    base.remove("run");
    base.remove("assignee");
    base.insert("agent_task", QVariantMap{});
    EXPECT_TRUE(run(repo.claimForLocalFire(this->card("lp_v", base), std::nullopt)));
    const QVariantMap plainRun = stored("lp_v").value("run").toMap();
    EXPECT_EQ(plainRun.value("agent_id"), "primary");
    EXPECT_EQ(plainRun.value("prompt"), "Write hello");
    EXPECT_EQ(plainRun.value("requires"), QVariantList());
}

TEST_F(LoopsWritesTest, TwoStoresOnOneFileNeverBothClaimOneOccurrence) {
    auto *sqlite = dynamic_cast<platform::SqliteDocumentStore *>(&store());
    ASSERT_NE(sqlite, nullptr);
    platform::SqliteDocumentStore second(sqlite->folder());
    LoopsRepository other(second, platform::Platform::instance().auth());
    for (int round = 0; round < 5; ++round) {
        const QString id = QStringLiteral("lp_race%1").arg(round);
        const Loop card = this->card(id, {{"text", "Race"},
                                          {"state", "scheduled"},
                                          {"next_fire_at", now().text()},
                                          {"agent_task", QVariantMap{{"prompt", "go"}}}});
        auto here = repo.claimForLocalFire(card, std::nullopt, "a");
        auto there = other.claimForLocalFire(card, std::nullopt, "b");
        const bool first = run(std::move(here));
        const bool secondWon = run(std::move(there));
        EXPECT_NE(first, secondWon) << round;
        EXPECT_EQ(stored(id).value("run").toMap().value("executor_device"), first ? "a" : "b");
    }
    run(second.terminate());
}

TEST_F(LoopsWritesTest, ProgressGoesIntoAnExistingConversationOnly) {
    EXPECT_FALSE(run(repo.writeProgress("claim_1", "chat_run_lp_a", {{"transcript", "hi"}})));
    const QString conversation = "users/" + uid + "/conversations/chat_run_lp_a";
    run(store().set(platform::DocumentStore::doc(conversation), {{"title", "Run"}}));
    EXPECT_TRUE(
        run(repo.writeProgress("claim_1", " chat_run_lp_a ", {{"transcript", "hi"}, {"events", QVariantList{}}})));
    const QVariantMap data = run(store().get(platform::DocumentStore::doc(conversation))).data;
    EXPECT_EQ(data.value("title"), "Run");
    EXPECT_EQ(data.value("streamingProgress").toMap(),
              (QVariantMap{{"transcript", "hi"}, {"events", QVariantList{}}, {"claim_id", "claim_1"}}));
    // An application chat id is stored under "c_legacy_".
    run(store().set(platform::DocumentStore::doc("users/" + uid + "/conversations/c_legacy_chat_12"), {{"t", 1}}));
    EXPECT_TRUE(run(repo.writeProgress("c2", "chat_12", {{"transcript", "x"}})));
}

TEST_F(LoopsWritesTest, APendingWriteDropsWritesThatArriveWhileOneIsInFlight) {
    PendingWrite slot;
    int started = 0;
    const PendingWrite::Action slow = [&]() -> QCoro::Task<void> {
        ++started;
        co_await qm::delay(1'000);
    };
    auto first = slot.run(slow);
    EXPECT_TRUE(slot.busy());
    auto dropped = slot.run(slow); // ends at once without writing
    run(std::move(dropped));
    EXPECT_EQ(started, 1);
    auto waiting = slot.idle();
    run(std::move(first));
    run(std::move(waiting));
    EXPECT_FALSE(slot.busy());

    // A failure clears the slot and reaches the caller.
    const PendingWrite::Action failing = []() -> QCoro::Task<void> {
        co_await qm::delay(10);
        throw std::runtime_error("disk full");
    };
    EXPECT_EQ(failureOf(slot.run(failing)), "disk full");
    EXPECT_FALSE(slot.busy());
    run(slot.run(slow));
    EXPECT_EQ(started, 2);

    slot.stop();
    run(slot.run(slow));
    EXPECT_EQ(started, 2);
    run(slot.idle());
}

} // namespace
