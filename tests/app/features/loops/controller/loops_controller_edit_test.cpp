// The activity controller's card actions on the embedded document store: the editor's
// save (its refusals, the due time written only when it changed), assigning a card to an
// agent, the person or an avatar, running a card's work now, and the agent task with the
// journal entry a card came from (the journal served by a scripted backend on 127.0.0.1).

#include "core/api_client.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/board/assignees.h"
#include "foundation/async.h"
#include "foundation/services.h"
#include "services/agent/profiles/agent_registry.h"
#include "support/fake_http_server.h"

#include "app/features/loops/controller/quiet_sources.h"
#include "app/services/loops/loops_repository_test_support.h"

using namespace qm;

namespace qm::test {

class LoopsControllerEditTest : public LoopsStoreTest {
protected:
    void SetUp() override {
        LoopsStoreTest::SetUp();
        controller = std::make_unique<LoopsController>(LoopsRepository(), test::quietSources());
    }
    void TearDown() override {
        controller.reset();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        LoopsStoreTest::TearDown();
    }
    // The message a call fails with, or "<none>".
    template <class T>
    QString failureOfCall(QCoro::Task<T> task) {
        try {
            run(std::move(task));
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
        return QStringLiteral("<none>");
    }
    QString later(qint64 seconds) const { return now().addSeconds(seconds).text(); }

    FakeHttpServer server;
    std::unique_ptr<LoopsController> controller;
};

TEST_F(LoopsControllerEditTest, TheEditorsSaveWritesTheCardAndItsTimeOnlyWhenTheTimeChanged) {
    const QString due = later(3600);
    const Loop opened = card("lp_e", {{"text", "Call mum"},
                                      {"note", "old"},
                                      {"state", "scheduled"},
                                      {"due_at", due},
                                      {"has_time", true},
                                      {"next_fire_at", due},
                                      {"last_fired_at", "2026-04-30T09:00:00.000Z"},
                                      {"repeat", QVariantMap{{"freq", "weekly"}, {"day", 3}, {"until", "2026-12-31"}}},
                                      {"updated_at", "2026-05-01T10:00:00.000Z"}});
    clock.advance(1000);
    run(controller->edit(opened, "__me__", {{"avatars", QVariantList{QVariantMap{{"id", "a1"}}}}}, opened.dueAt, true,
                         "body", "  a detail  ", "daily", {0, 2}, "  Call mum tonight  "));
    QVariantMap data = stored("lp_e");
    EXPECT_EQ(data.value("text"), "Call mum tonight");
    EXPECT_EQ(data.value("note"), "a detail");
    EXPECT_EQ(data.value("kind"), "body");
    EXPECT_EQ(data.value("context").toMap().value("avatars"), (QVariantList{QVariantMap{{"id", "a1"}}}));
    EXPECT_EQ(data.value("repeat").toMap(),
              (QVariantMap{{"freq", "daily"}, {"weekdays", QVariantList{0, 2}}, {"day", 3}, {"until", "2026-12-31"}}));
    // Same due time, same has-time: the firing fields stay as they were.
    EXPECT_EQ(data.value("due_at"), due);
    EXPECT_EQ(data.value("next_fire_at"), due);
    EXPECT_EQ(data.value("last_fired_at"), "2026-04-30T09:00:00.000Z");
    EXPECT_EQ(data.value("state"), "scheduled");
    EXPECT_EQ(data.value("updated_at"), nowText());

    // The card as opened is older than the stored one now.
    EXPECT_EQ(failureOfCall(controller->edit(opened, "", {}, std::nullopt, false, "body", "", "none", {}, "Again")),
              "This card changed on another device. Reopen it before saving."); // the store's words, unchanged
    EXPECT_EQ(stored("lp_e").value("text"), "Call mum tonight");

    // Only the has-time flag changed: the time is written again and the firing fields cleared.
    const Loop reopened = *run(repo.fetchLoop("lp_e"));
    run(controller->edit(reopened, "", {}, reopened.dueAt, false, "body", "", "none", {}, "Call mum"));
    data = stored("lp_e");
    EXPECT_EQ(data.value("has_time"), false);
    EXPECT_EQ(data.value("state"), "scheduled");
    EXPECT_TRUE(isNull(data.value("last_fired_at")));
    EXPECT_EQ(data.value("next_fire_at"),
              LoopTime::textOf(QDateTime(reopened.dueAt->toLocalTime().date(), QTime(9, 0))));

    // No due time any more: committed, nothing to fire.
    const Loop third = *run(repo.fetchLoop("lp_e"));
    run(controller->edit(third, "", {}, std::nullopt, false, "body", "", "none", {}, "Call mum"));
    data = stored("lp_e");
    EXPECT_TRUE(isNull(data.value("due_at")));
    EXPECT_TRUE(isNull(data.value("next_fire_at")));
    EXPECT_EQ(data.value("state"), "committed");

    EXPECT_EQ(failureOfCall(controller->edit(Loop::fromFirestore("lp_gone", {}), "", {}, std::nullopt, false, "reflect",
                                             "", "none", {}, "Gone")),
              "This card no longer exists.");
    // A card the controller made is never written, and the call does not fail.
    EXPECT_EQ(failureOfCall(controller->edit(Loop::fromFirestore("ar_ev1", {}), "", {}, std::nullopt, false, "reflect",
                                             "", "none", {}, "Virtual")),
              "<none>");
    EXPECT_FALSE(run(repo.fetchLoop("ar_ev1")).has_value());

    signOutIfSignedIn();
    EXPECT_EQ(failureOfCall(controller->edit(third, "", {}, std::nullopt, false, "body", "", "none", {}, "Out")),
              "Not signed in");
}

TEST_F(LoopsControllerEditTest, AnEditForAnAgentRebuildsItsTaskFromTheNewTitleAndNote) {
    const Loop opened = card(
        "lp_t", {{"text", "Draft"},
                 {"state", "committed"},
                 {"agent_task", QVariantMap{{"prompt", "old"}, {"requires", QVariantList{"web"}}, {"plan", "keep"}}},
                 {"updated_at", "2026-05-01T10:00:00.000Z"}});
    run(controller->edit(opened, "primary", {}, std::nullopt, false, "ship", " in French ", "none", {},
                         " Write the launch post "));
    const QVariantMap data = stored("lp_t");
    EXPECT_EQ(data.value("assignee"), "primary");
    EXPECT_EQ(data.value("agent_task").toMap(), (QVariantMap{{"prompt", "Write the launch post\n\nin French"},
                                                             {"requires", QVariantList{"web"}},
                                                             {"plan", "keep"}}));
    EXPECT_EQ(data.value("run").toMap().value("status"), "queued");
    EXPECT_EQ(data.value("run").toMap().value("agent_id"), "primary");
}

TEST_F(LoopsControllerEditTest, AssigningAnswersWhenTheWorkStartsOrWhyNothingWasWritten) {
    // To an agent: queued now.
    const Loop open = card("lp_a", {{"text", "Sort the photos"}, {"state", "committed"}, {"updated_at", "x"}});
    EXPECT_EQ(run(controller->assign(open, "primary")), "Assigned. Your desktop app will pick it up.");
    QVariantMap data = stored("lp_a");
    EXPECT_EQ(data.value("assignee"), "primary");
    EXPECT_EQ(data.value("agent_task").toMap().value("prompt"), "Sort the photos");
    EXPECT_EQ(data.value("run").toMap().value("status"), "queued");

    // Scheduled for later: when it starts.
    struct Case {
        qint64 aheadSeconds;
        const char *answer;
    };
    const Case cases[] = {
        {30 * 60 + 59, "Assigned. It starts in 30 minutes when your desktop app is open."},
        {60 + 30, "Assigned. It starts in 1 minute when your desktop app is open."},
        {-60, "Assigned. Your desktop app will pick it up."},
    };
    int n = 0;
    for (const Case &c : cases) {
        const QString id = QStringLiteral("lp_s%1").arg(++n);
        const Loop scheduled = card(id, {{"text", "Back up the laptop"},
                                         {"state", "scheduled"},
                                         {"due_at", later(c.aheadSeconds)},
                                         {"next_fire_at", later(c.aheadSeconds)},
                                         {"has_time", true}});
        EXPECT_EQ(run(controller->assign(scheduled, "primary")), QString::fromUtf8(c.answer)) << c.aheadSeconds;
        EXPECT_EQ(stored(id).value("assignee"), "primary");
    }

    // Nothing to do for the agent: nothing is written.
    const Loop blank = card("lp_b", {{"text", "  "}, {"note", " "}, {"state", "committed"}, {"updated_at", "x"}});
    EXPECT_EQ(run(controller->assign(blank, "primary")), "Give the card a title first.");
    EXPECT_EQ(stored("lp_b").value("updated_at"), "x");
    EXPECT_FALSE(stored("lp_b").contains("assignee"));

    // To the person and to an avatar: the assignment alone, no task, no answer.
    const Loop queued = *run(repo.fetchLoop("lp_a"));
    EXPECT_EQ(run(controller->assign(queued, "__me__")), std::nullopt);
    data = stored("lp_a");
    EXPECT_TRUE(isNull(data.value("assignee")));
    EXPECT_TRUE(isNull(data.value("agent_task")));
    EXPECT_TRUE(isNull(data.value("run"))) << "the queued run is taken back";
    EXPECT_EQ(run(controller->assign(*run(repo.fetchLoop("lp_a")), "av_luna")), std::nullopt);
    EXPECT_EQ(stored("lp_a").value("assignee"), "av_luna");

    // The store's refusals reach the caller with their messages.
    const Loop done = card("lp_d", {{"text", "Done already"}, {"state", "done"}});
    EXPECT_EQ(failureOfCall(controller->assign(done, "primary")), "Create a new task to assign more work.");
    EXPECT_EQ(failureOfCall(controller->assign(Loop::fromFirestore("lp_none", {{"text", "Gone"}}), "primary")),
              "This card no longer exists.");
    // A card the controller made: nothing, no answer.
    EXPECT_EQ(run(controller->assign(Loop::fromFirestore("ar_ev1", {{"text", "Approve"}}), "primary")), std::nullopt);
}

TEST_F(LoopsControllerEditTest, ANamedAgentIsKnownOnceTheRegistryHasReadThePersonsAgents) {
    // The registry has not read anything yet: the card is made before any agent face showed.
    AgentRegistry::instance().reset();
    Services::instance().remove<AssigneeDirectory>({}, true);
    run(store().set(platform::DocumentStore::doc("users/" + uid + "/agents/helper"),
                    {{"name", "Helper"}, {"imageUrl", QVariant()}, {"isPrimary", false}, {"kind", "personal"}}));
    ASSERT_TRUE(AgentRegistry::instance().agents().isEmpty());

    const auto cardsByText = [&] {
        QMap<QString, QVariantMap> out;
        for (const platform::DocumentSnapshot &doc :
             run(store().query(platform::DocumentStore::collection("users/" + uid + "/loops"))).documents)
            out.insert(doc.data.value("text").toString(), doc.data);
        return out;
    };
    // The store delivers the registry's first snapshot on a later turn of the loop.
    bool made = false;
    auto creating = [](LoopsController *c, bool *done) -> QCoro::Task<void> {
        auto writing = c->create("helper", std::nullopt, false, "  Tidy the downloads  ", {.note = " old ones "});
        co_await std::move(writing);
        *done = true;
    };
    spawn(creating(controller.get(), &made));
    ASSERT_TRUE(waitNow([&] { return made; }));
    ASSERT_TRUE(cardsByText().contains("Tidy the downloads"));
    const QVariantMap data = cardsByText().value("Tidy the downloads");
    EXPECT_EQ(data.value("assignee"), "helper");
    EXPECT_EQ(data.value("agent_task").toMap(),
              (QVariantMap{{"prompt", "Tidy the downloads\n\nold ones"}, {"requires", QVariantList()}}));

    // An id that names nobody stays a plain assignment after the read.
    run(controller->create("nobody", std::nullopt, false, "Water the plants", {}));
    ASSERT_TRUE(cardsByText().contains("Water the plants"));
    EXPECT_EQ(cardsByText().value("Water the plants").value("assignee"), "nobody");
    EXPECT_TRUE(isNull(cardsByText().value("Water the plants").value("agent_task")));
    Services::instance().remove<AssigneeDirectory>({}, true);
    AgentRegistry::instance().reset();
}

TEST_F(LoopsControllerEditTest, WhenPhrasesCountWholeMinutesThenNameTheDay) {
    // Wednesday 6 May 2026, 10:00 local time.
    const LoopTime now = LoopTime::fromDateTime(QDateTime(QDate(2026, 5, 6), QTime(10, 0))).value();
    const auto local = [](int day, int hour, int minute, int second = 0) {
        return LoopTime::fromDateTime(QDateTime(QDate(2026, 5, day), QTime(hour, minute, second))).value();
    };
    struct Case {
        LoopTime at;
        const char *phrase;
    };
    const Case cases[] = {
        {local(6, 10, 0, 59), "in 0 minutes"},   {local(6, 10, 1, 59), "in 1 minute"},
        {local(6, 10, 59, 59), "in 59 minutes"}, {local(6, 11, 0), "at 11:00"},
        {local(6, 23, 5), "at 23:05"},           {local(7, 9, 5), "tomorrow at 09:05"},
        {local(8, 9, 0), "on Fri at 09:00"},     {local(11, 18, 30), "on Mon at 18:30"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LoopsController::whenPhrase(c.at, now), QString::fromUtf8(c.phrase)) << c.phrase;
}

TEST_F(LoopsControllerEditTest, RunningNowQueuesTheWorkOrSaysWhyNot) {
    const Loop approval =
        card("lp_p", {{"text", "Post"}, {"state", "committed"}, {"source_ref", "idea:ev_7"}, {"updated_at", "x"}});
    EXPECT_EQ(run(controller->runNow(approval)),
              "Open the card and press Create — this one is made by the content pipeline, not by the assistant.");
    EXPECT_EQ(stored("lp_p").value("updated_at"), "x");
    EXPECT_EQ(run(controller->runNow(Loop::fromFirestore("ar_device_1", {{"text", "Allow?"}}))),
              "Open the card and answer it — there is nothing to run.");
    const Loop blank = card("lp_b", {{"text", ""}, {"state", "committed"}, {"updated_at", "x"}});
    EXPECT_EQ(run(controller->runNow(blank)), "Give the card a title first.");
    EXPECT_EQ(stored("lp_b").value("updated_at"), "x");

    // Assigned to the person and due tomorrow: queued for the primary agent, undated.
    const Loop mine = card("lp_m", {{"text", "Tidy the inbox"},
                                    {"note", "archive newsletters"},
                                    {"state", "scheduled"},
                                    {"assignee", "__me__"},
                                    {"due_at", later(86'400)},
                                    {"next_fire_at", later(86'400)},
                                    {"has_time", true}});
    EXPECT_EQ(run(controller->runNow(mine)), "Queued. Your desktop app must be open to run this task.");
    const QVariantMap data = stored("lp_m");
    EXPECT_EQ(data.value("assignee"), "primary");
    EXPECT_EQ(data.value("state"), "committed");
    EXPECT_TRUE(isNull(data.value("due_at")));
    EXPECT_EQ(data.value("has_time"), false);
    EXPECT_TRUE(isNull(data.value("next_fire_at")));
    const QVariantMap runMap = data.value("run").toMap();
    EXPECT_EQ(runMap.value("status"), "queued");
    EXPECT_EQ(runMap.value("agent_id"), "primary");
    EXPECT_EQ(runMap.value("prompt"), "Tidy the inbox\n\narchive newsletters");

    // Work that has started is refused by the store.
    const Loop running =
        card("lp_r", {{"text", "Busy"}, {"state", "committed"}, {"run", QVariantMap{{"status", "running"}}}});
    EXPECT_EQ(failureOfCall(controller->runNow(running)),
              "This task has already started. Open it to stop, answer or resume it.");
}

TEST_F(LoopsControllerEditTest, ATaskFromAJournalEntryCarriesTheEntry) {
    qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    server.route("GET", "/api/agent/journal")
        .json(200,
              QVariantMap{{"success", true},
                          {"entries", QVariantList{"not a map", QVariantMap{{"id", "j1"}, {"content", "Other day"}},
                                                   QVariantMap{{"id", "j2"},
                                                               {"date", "2026-04-29"},
                                                               {"content", "  Need to call Sam about the van.  "}},
                                                   QVariantMap{{"id", "j3"}, {"content", "   "}}}}});
    const Loop fromJournal = card("lp_j", {{"text", "Call Sam"}, {"state", "committed"}, {"source_ref", "journal:j2"}});
    const std::optional<QVariantMap> task = run(controller->buildAgentTask(fromJournal));
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->value("prompt").toString(),
              QStringLiteral(
                  "Your user wrote the journal entry below, made a task out of it, and has now handed that task to "
                  "you to do.\n\nTHE TASK THEY ASSIGNED YOU:\nCall Sam\n\nTHE JOURNAL ENTRY IT CAME FROM "
                  "(2026-04-29):\nNeed to call Sam about the van.\n\nDo the task. Use the entry to resolve anything "
                  "the task refers to but does not spell out.\n\nYou are doing this in the BACKGROUND. Your user is "
                  "not reading this thread, so writing a question here reaches nobody. If you genuinely cannot "
                  "proceed without a decision from them, call `notify_user` with the question as the body and then "
                  "stop. Prefer finishing: make the reasonable call and say what you assumed. When you are done, say "
                  "plainly what you did."));
    EXPECT_EQ(task->value("requires"), QVariantList());
    const auto requests = server.requestsTo("/api/agent/journal");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].queryValue("days"), "180");
    EXPECT_EQ(requests[0].queryValue("limit"), "60");

    // An empty entry, an entry not among them, a card from another move, a failing journal: the text alone.
    struct Case {
        const char *sourceRef;
        int status;
    };
    const Case cases[] = {{"journal:j3", 200}, {"journal:j9", 200}, {"move:j2:x", 500}, {"", 200}};
    for (const Case &c : cases) {
        server.clearRoutes();
        server.route("GET", "/api/agent/journal")
            .json(c.status, QVariantMap{{"success", c.status == 200},
                                        {"entries", QVariantList{QVariantMap{{"id", "j3"}, {"content", " "}}}}});
        const Loop other = Loop::fromFirestore(
            "lp_o", {{"text", " Call Sam "}, {"note", " the van "}, {"source_ref", QString::fromUtf8(c.sourceRef)}});
        const std::optional<QVariantMap> plain = run(controller->buildAgentTask(other));
        ASSERT_TRUE(plain.has_value());
        EXPECT_EQ(plain->value("prompt"), "Call Sam\n\nthe van") << c.sourceRef;
    }
}

} // namespace qm::test
