// The desktop card scheduler against the real card store, an idle monitor and a
// notification server on a private bus, and a fake main backend: due reminders shown
// whether the person is at the desk or away (then waiting in the window), a toast
// that cannot be shown giving its occurrence back, repeats rolled on, agent tasks
// claimed for this computer, and stale runs taken back.

#include "app/services/loops/run_protocol_fixture.h"
#include "desktop/notifications/desktop_notification_service.h"
#include "features/loops/model/time/activity_clock.h"
#include "features/loops/model/time/card_time.h"
#include "features/notifications/notification_history_controller.h"
#include "foundation/async.h"
#include "platform/documents/document_store.h"
#include "platform/host/host_readings.h"
#include "services/companion/companion_log.h"
#include "services/device/presence/user_activity.h"
#include "services/loops/loop_occurrences.h"
#include "services/loops/loop_runner.h"
#include "services/loops/loop_scheduler.h"
#include "services/loops/loops_repository.h"
#include "services/loops/run_report_outbox.h"
#include "services/notification/desktop_toasts.h"
#include "support/fake_idle_monitor.h"
#include "support/fake_notification_daemon.h"
#include "support/private_bus.h"
#include "widgets/toast/qm_toast.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QScopeGuard>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class LoopSchedulerTest : public test::RunProtocolTest {
protected:
    void SetUp() override {
        if (!test::PrivateBus::available())
            GTEST_SKIP() << "dbus-daemon is not installed";
        RunProtocolTest::SetUp();
        LoopsRepository::resetSharedViewsForTests();
        bus = std::make_unique<test::PrivateBus>();
        ASSERT_TRUE(bus->isUp());
        daemon = std::make_unique<test::FakeNotificationDaemon>(bus->connect("daemon"));
        ASSERT_TRUE(daemon->published());
        DesktopToasts::instance().resetForTests();
        DesktopToasts::instance().setBus(bus->connect("client"));
        DesktopNotificationService::instance().resetForTests();
        run(DesktopNotificationService::instance().initialize());
        idle = std::make_unique<test::FakeIdleMonitor>(bus->connect("screensaver"), "org.freedesktop.ScreenSaver",
                                                       "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                                       "GetSessionIdleTime", 5);
        ASSERT_TRUE(idle->publish());

        scheduler().resetForTests();
        auto &hooks = scheduler().hooks();
        // The person's idle time as the program reads it, from the monitor on the bus.
        const QString address = bus->address();
        hooks.personActive = [address]() -> QCoro::Task<std::optional<bool>> {
            auto reading = runOnWorker([address] {
                platform::HostPaths paths;
                paths.busAddress = address;
                paths.askXServer = false;
                return platform::HostReadings::idleSeconds(paths);
            });
            const std::optional<qint64> seconds = co_await std::move(reading);
            co_return UserActivity::isActive(seconds);
        };
        hooks.runner = &runner;
        hooks.protocol = &client;
        hooks.deviceId = [] { return QStringLiteral("dev_here"); };
        runner.setProtocol(&client);
        server.routePrefix("POST", "/api/v1/loops/").json(200, QVariantMap{{"claimed", false}, {"reason", "busy"}});
    }
    void TearDown() override {
        scheduler().resetForTests();
        DesktopNotificationService::instance().resetForTests();
        DesktopToasts::instance().resetForTests();
        idle.reset();
        daemon.reset();
        bus.reset();
        RunProtocolTest::TearDown();
        LoopsRepository::resetSharedViewsForTests();
    }
    static LoopScheduler &scheduler() { return LoopScheduler::instance(); }

    // A card written as the store writes it, then changed by the given fields.
    Loop card(const QString &text, std::optional<LoopTime> due, QVariantMap fields = {},
              LoopCreateOptions options = {}) {
        const Loop made = run(repository.create(due, true, QString(), text, options));
        if (!fields.isEmpty())
            run(repository.patch(made.id, fields));
        return *run(repository.fetchLoop(made.id));
    }
    // The scheduler sees the cards as the shared view delivers them, then sweeps.
    void sweepOver(const QList<Loop> &cards) {
        scheduler().useCardsForTests(cards);
        run(scheduler().sweep());
    }
    Loop stored(const QString &id) { return *run(repository.fetchLoop(id)); }

    std::unique_ptr<test::PrivateBus> bus;
    std::unique_ptr<test::FakeNotificationDaemon> daemon;
    std::unique_ptr<test::FakeIdleMonitor> idle;
    LoopsRepository repository;
    LoopRunner runner;
};

TEST_F(LoopSchedulerTest, ADueReminderIsClaimedAndShownWithDoneAndInOneHour) {
    const LoopTime now = ActivityClock::now();
    const Loop due = card("Stand up", now.addSeconds(-10));
    sweepOver({due});
    ASSERT_EQ(daemon->calls.size(), 1);
    EXPECT_EQ(daemon->calls.first().summary, "⏰ Stand up");
    // A card without a note says when it was asked for.
    EXPECT_EQ(daemon->calls.first().body, "You asked me to remind you at " + CardTime::clock(*due.nextFireAt) + ".");
    EXPECT_TRUE(daemon->calls.first().actions.contains("loop_done:" + due.id));
    EXPECT_TRUE(daemon->calls.first().actions.contains("loop_snooze:" + due.id));
    const Loop after = stored(due.id);
    EXPECT_FALSE(after.nextFireAt.has_value()); // a one-time reminder has no next time
    EXPECT_TRUE(after.lastFiredAt.has_value());
    EXPECT_TRUE(scheduler().hasFired(LoopOccurrences::key(due.id, *due.nextFireAt)));
    // The same occurrence is never shown twice.
    sweepOver({due});
    EXPECT_EQ(daemon->calls.size(), 1);
}

// Nobody at the desk and no notification service: the reminder still fires here and
// waits in the window, it is in the notification history, and the person's log says
// what was decided.
TEST_F(LoopSchedulerTest, AReminderDueWhileNobodyIsAtTheDeskWaitsInTheWindowAndIsLogged) {
    const QString log = QDir(dir.path()).filePath("logs/companion.log");
    CompanionLog::resetForTests(log);
    const auto restoreLog = qScopeGuard([] { CompanionLog::resetForTests(); });
    QQuickItem overlay;
    QmToast::instance().attachOverlay(&overlay);
    const auto detach = qScopeGuard([&] { QmToast::instance().detachOverlay(&overlay); });
    daemon.reset(); // nobody serves org.freedesktop.Notifications
    awaitOptions.maxVirtualMs = 0;
    const Loop due = card("Water the plants", ActivityClock::now().addSeconds(-30));
    idle->setValue(3600); // away for an hour
    sweepOver({due});
    ASSERT_EQ(overlay.property("entry").toMap().value("title"), "Water the plants");
    EXPECT_TRUE(stored(due.id).lastFiredAt.has_value());
    EXPECT_TRUE(scheduler().hasFired(LoopOccurrences::key(due.id, *due.nextFireAt)));
    // Still there when the person is back hours later.
    clock.advance(3 * 3600 * 1000);
    EXPECT_EQ(overlay.property("entry").toMap().value("title"), "Water the plants");
    const QList<platform::DocumentSnapshot> history =
        run(platform::Platform::instance().documents().query(
                platform::DocumentStore::collection("users/" + uid + "/notification_history")))
            .documents;
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.first().data.value("title"), "⏰ Water the plants");

    // A reminder found too late is told once, not shown.
    const Loop late = card("Too late", ActivityClock::now().addSeconds(-601));
    sweepOver({late});
    sweepOver({late});
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(
        lines.contains("[reminders] " + due.id + " due while nobody is at the desk: shown here to wait for them"))
        << lines.toStdString();
    EXPECT_TRUE(lines.contains("[reminders] toast shown for " + due.id)) << lines.toStdString();
    EXPECT_EQ(lines.count("[reminders] " + late.id + " was due at "), 1) << lines.toStdString();
}

TEST_F(LoopSchedulerTest, AReminderIsNeverShownMoreThanTenMinutesLate) {
    for (const auto &[late, shown] : QList<QPair<qint64, bool>>{{600, true}, {601, false}}) {
        daemon->calls.clear();
        const Loop due = card(QStringLiteral("Late by %1").arg(late), ActivityClock::now().addSeconds(-late));
        sweepOver({due});
        EXPECT_EQ(daemon->calls.size(), shown ? 1 : 0) << late;
    }
}

TEST_F(LoopSchedulerTest, AToastThatCannotBeShownGivesTheOccurrenceBack) {
    const Loop due = card("Call mum", ActivityClock::now().addSeconds(-5));
    daemon->refuse = true;
    sweepOver({due});
    const Loop back = stored(due.id);
    ASSERT_TRUE(back.nextFireAt.has_value());
    EXPECT_EQ(back.nextFireAt->text(), due.nextFireAt->text());
    EXPECT_FALSE(back.lastFiredAt.has_value());
    EXPECT_FALSE(scheduler().hasFired(LoopOccurrences::key(due.id, *due.nextFireAt)));
    // The next sweep, with the toasts working again, shows it.
    daemon->refuse = false;
    sweepOver({back});
    ASSERT_EQ(daemon->calls.size(), 1);
    EXPECT_EQ(daemon->calls.first().summary, "⏰ Call mum");
    EXPECT_TRUE(stored(due.id).lastFiredAt.has_value());
}

// Without a notification service the reminder shows as the window's own toast, whose
// "Done" and "In 1 hour" act on the card, and it is in the notification history.
TEST_F(LoopSchedulerTest, WithoutANotificationServiceTheReminderShowsInTheWindow) {
    QQuickItem overlay;
    QmToast::instance().attachOverlay(&overlay);
    QList<QVariantMap> shown;
    QObject::connect(&QmToast::instance(), &QmToast::shown, &overlay,
                     [&](QQuickItem *, const QVariantMap &entry) { shown << entry; });
    daemon.reset(); // nobody serves org.freedesktop.Notifications
    // Time stands still while the sweeps run, so the toasts stay up to be pressed.
    awaitOptions.maxVirtualMs = 0;
    const Loop walk = card("Go for a walk", ActivityClock::now().addSeconds(-5));
    const Loop call = card("Call mum", ActivityClock::now().addSeconds(-5));
    sweepOver({walk, call});
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown.first().value("title"), "Go for a walk"); // the window's fonts have no alarm clock
    EXPECT_EQ(shown.first().value("actionLabel"), "Done");
    EXPECT_EQ(shown.first().value("secondActionLabel"), "In 1 hour");
    EXPECT_EQ(shown.last().value("title"), "Call mum");
    // Both were fired here, not given back.
    EXPECT_TRUE(stored(walk.id).lastFiredAt.has_value());
    EXPECT_TRUE(stored(call.id).lastFiredAt.has_value());
    const QList<platform::DocumentSnapshot> history =
        run(platform::Platform::instance().documents().query(
                platform::DocumentStore::collection("users/" + uid + "/notification_history")))
            .documents;
    QStringList titles;
    for (const auto &entry : history)
        titles << entry.data.value("title").toString();
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"⏰ Call mum", "⏰ Go for a walk"}));

    // "In 1 hour" on the toast showing (the last one) snoozes that card.
    QmToast::instance().triggerSecondAction(shown.last().value("id").toInt());
    ASSERT_TRUE(test::waitUntil([&] {
        const Loop now = stored(call.id);
        return now.nextFireAt && now.nextFireAt->text() != call.nextFireAt->text();
    }));
    // A new reminder takes the place of the last; its "Done" marks the card done.
    const Loop water = card("Water the plants", ActivityClock::now().addSeconds(-5));
    sweepOver({water});
    ASSERT_EQ(shown.size(), 3);
    QmToast::instance().triggerAction(shown.last().value("id").toInt());
    ASSERT_TRUE(test::waitUntil([&] { return stored(water.id).state == "done"; }));
    EXPECT_NE(stored(walk.id).state, "done");
    QmToast::instance().detachOverlay(&overlay);
}

// The Notifications page, opened before and kept by the workspace, shows the
// reminders shown after it: one shown in the window while the person is at the desk,
// and a second one after it.
TEST_F(LoopSchedulerTest, RemindersShownInTheWindowAfterTheNotificationsPageOpenedAreInItsHistory) {
    useEmbeddedBackend(50);
    QQuickItem overlay;
    QmToast::instance().attachOverlay(&overlay);
    const auto detach = qScopeGuard([&] { QmToast::instance().detachOverlay(&overlay); });
    daemon.reset(); // nobody serves org.freedesktop.Notifications
    awaitOptions.maxVirtualMs = 0;
    NotificationHistoryController page;
    page.start();
    ASSERT_TRUE(test::waitUntil([&] { return !page.loading(); }, 10000));
    ASSERT_TRUE(page.error().isEmpty()) << page.error().toStdString();
    const auto titles = [&] {
        QStringList shown;
        for (const QVariant &row : page.entries())
            shown << row.toMap().value("title").toString();
        shown.sort();
        return shown;
    };
    EXPECT_TRUE(titles().isEmpty());

    const Loop stretch = card("Stretch", ActivityClock::now().addSeconds(-5));
    sweepOver({stretch});
    ASSERT_EQ(overlay.property("entry").toMap().value("title"), "Stretch");
    EXPECT_TRUE(test::waitUntil([&] { return titles() == QStringList{"⏰ Stretch"}; }, 10000))
        << titles().join(", ").toStdString();
    const Loop water = card("Drink water", ActivityClock::now().addSeconds(-5));
    sweepOver({water});
    ASSERT_EQ(overlay.property("entry").toMap().value("title"), "Drink water");
    EXPECT_TRUE(test::waitUntil(
        [&] {
            return titles() == QStringList{"⏰ Drink water", "⏰ Stretch"};
        },
        10000))
        << titles().join(", ").toStdString();
    EXPECT_TRUE(page.error().isEmpty());
}

TEST_F(LoopSchedulerTest, ARepeatingReminderRollsToItsNextOccurrence) {
    LoopCreateOptions daily;
    daily.repeatFreq = QStringLiteral("daily");
    const LoopTime due = ActivityClock::now().addSeconds(-120);
    const Loop repeating = card("Take the pills", due, {}, daily);
    sweepOver({repeating});
    ASSERT_EQ(daemon->calls.size(), 1);
    const Loop after = stored(repeating.id);
    ASSERT_TRUE(after.nextFireAt.has_value());
    EXPECT_EQ(after.nextFireAt, LoopOccurrences::nextOccurrence(repeating, *repeating.nextFireAt));
    EXPECT_EQ(after.state, "scheduled");
}

TEST_F(LoopSchedulerTest, ADueOneTimeAgentTaskIsClaimedForThisComputerEvenWithNobodyThere) {
    idle->setValue(3600);
    LoopCreateOptions task;
    task.assignee = QStringLiteral("primary");
    task.agentTask = QVariantMap{{"title", "Write hello"}, {"prompt", "write hello into ~/Documents/hello.txt"}};
    // Scheduled for later when made (so no run is queued yet), and due now.
    const auto dueNow = [&](const QString &text, const LoopCreateOptions &options) {
        const QString past = ActivityClock::now().addSeconds(-1).text();
        return card(text, ActivityClock::now().addSeconds(3600), {{"next_fire_at", past}, {"due_at", past}}, options);
    };
    const Loop due = dueNow("Write hello", task);
    ASSERT_FALSE(due.run.has_value());
    sweepOver({due});
    const Loop after = stored(due.id);
    ASSERT_TRUE(after.run.has_value());
    EXPECT_EQ(after.runStatus(), "queued");
    EXPECT_EQ(after.runExecutorDevice(), "dev_here");
    EXPECT_EQ(after.runConversationId(), "chat_run_" + due.id);
    EXPECT_TRUE(daemon->calls.isEmpty());
    // The runner was offered the card at once.
    EXPECT_FALSE(server.requestsTo(runPath(due.id, "claim")).isEmpty());
    // A repeating agent task is never fired here.
    task.repeatFreq = QStringLiteral("daily");
    const Loop repeating = dueNow("Every day", task);
    sweepOver({repeating});
    EXPECT_FALSE(stored(repeating.id).run.has_value());
}

TEST_F(LoopSchedulerTest, AStaleRunIsTakenBackUnlessItRunsHere) {
    const LoopTime now = ActivityClock::now();
    auto running = [&](const QString &text, qint64 beatSecondsAgo) {
        return card(text, std::nullopt,
                    {{"run", QVariantMap{{"status", "running"},
                                         {"claim_id", "cl_" + text},
                                         {"updated_at", now.addSeconds(-beatSecondsAgo).text()}}}});
    };
    const Loop fresh = running("fresh", 240);
    const Loop stale = running("stale", 241);
    server.route("POST", runPath(stale.id, "reclaim")).json(200, QVariantMap{{"reclaimed", true}});
    sweepOver({fresh, stale});
    EXPECT_TRUE(server.requestsTo(runPath(fresh.id, "reclaim")).isEmpty());
    const auto asked = server.requestsTo(runPath(stale.id, "reclaim"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().jsonMap().value("claim_id"), "cl_stale");
}

TEST_F(LoopSchedulerTest, QueuedWorkOfTheEditorsIsNeverDrained) {
    const Loop music =
        card("A song", std::nullopt, {{"assignee", "music"}, {"run", QVariantMap{{"status", "queued"}}}});
    const Loop board =
        card("A board", std::nullopt, {{"run", QVariantMap{{"status", "queued"}, {"agent_id", "board"}}}});
    sweepOver({music, board});
    EXPECT_TRUE(server.requestsTo(runPath(music.id, "claim")).isEmpty());
    EXPECT_TRUE(server.requestsTo(runPath(board.id, "claim")).isEmpty());
    EXPECT_TRUE(LoopScheduler::leftToEditors(music));
    EXPECT_TRUE(LoopScheduler::leftToEditors(board));
}

TEST_F(LoopSchedulerTest, StartedOnceItSweepsTheSharedViewEveryThirtySeconds) {
    const Loop due = card("From the view", ActivityClock::now().addSeconds(-1));
    scheduler().start();
    scheduler().start();
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(0);
        return !scheduler().currentCards().isEmpty();
    }));
    clock.advance(29'000);
    test::settle();
    EXPECT_TRUE(daemon->calls.isEmpty());
    clock.advance(1'000);
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(0);
        return daemon->calls.size() == 1;
    }));
    EXPECT_EQ(daemon->calls.first().summary, "⏰ From the view");
}

// Agent work the card view brings is offered at once, not at the next sweep: a queued
// run is claimed, and a one-time task due now is claimed for this computer and run.
// A reminder keeps to the sweep.
TEST_F(LoopSchedulerTest, QueuedWorkAndATaskDueNowAreTakenWhenTheViewBringsThem) {
    LoopCreateOptions task;
    task.assignee = QStringLiteral("primary");
    task.agentTask = QVariantMap{{"title", "Write the lunch list"}, {"prompt", "write the lunch list"}};
    const Loop queued = card("Write the lunch list", std::nullopt,
                             {{"run", QVariantMap{{"status", "queued"},
                                                  {"phase", "queued"},
                                                  {"agent_id", "primary"},
                                                  {"executor_device", ""},
                                                  {"queued_at", ActivityClock::now().text()},
                                                  {"updated_at", ActivityClock::now().text()}}}},
                             task);
    const QString past = ActivityClock::now().addSeconds(-1).text();
    const Loop dueNow = card("Water the garden", ActivityClock::now().addSeconds(3600),
                             {{"next_fire_at", past}, {"due_at", past}}, task);
    ASSERT_FALSE(dueNow.run.has_value());
    const Loop reminder = card("Stand up", ActivityClock::now().addSeconds(-1));
    scheduler().start();
    // No virtual time passes: nothing waits for the 30 s sweep.
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(0);
        return !server.requestsTo(runPath(queued.id, "claim")).isEmpty() &&
               !server.requestsTo(runPath(dueNow.id, "claim")).isEmpty();
    })) << server.requests().size();
    const Loop claimed = stored(dueNow.id);
    EXPECT_EQ(claimed.runStatus(), "queued");
    EXPECT_EQ(claimed.runExecutorDevice(), "dev_here");
    EXPECT_TRUE(daemon->calls.isEmpty());
    // Offered once per written state: another delivery of the same cards asks nothing more.
    const int asked = server.requestsTo(runPath(queued.id, "claim")).size();
    run(repository.patch(reminder.id, {{"note", "Stretch too"}}));
    test::settle();
    EXPECT_EQ(server.requestsTo(runPath(queued.id, "claim")).size(), asked);
    EXPECT_TRUE(daemon->calls.isEmpty());
}

// The sweep runs only while it has work: with no card and nothing in the outbox,
// nothing wakes every 30 s; a card, or a report the backend has not taken yet, starts it.
TEST_F(LoopSchedulerTest, WithNoCardAndAnEmptyOutboxNothingSweeps) {
    scheduler().start();
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(0);
        return !scheduler().sweeping();
    }));
    clock.advance(5 * LoopScheduler::kSweepMs);
    test::settle();
    EXPECT_FALSE(scheduler().sweeping());

    const Loop due = card("Arrives later", ActivityClock::now().addSeconds(-1));
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(0);
        return scheduler().sweeping();
    }));
    clock.advance(LoopScheduler::kSweepMs);
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(0);
        return daemon->calls.size() == 1;
    }));
    EXPECT_EQ(daemon->calls.first().summary, "⏰ Arrives later");
}

TEST_F(LoopSchedulerTest, AReportTheBackendHasNotTakenKeepsTheSweepUntilItIsDelivered) {
    const QString reportPath = QStringLiteral("/api/v1/loops/lp_gone/run/report");
    server.route("POST", reportPath).json(503, QVariantMap{});
    run(RunReportOutbox::enqueue(uid, QStringLiteral("lp_gone"), reportBody(QStringLiteral("cl_gone"))));
    scheduler().start();
    // The first look tries it; it stays, so the sweeps go on without any card.
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(0);
        return server.requestsTo(reportPath).size() == 1 && !client.isFlushing();
    }));
    EXPECT_TRUE(scheduler().currentCards().isEmpty());
    EXPECT_TRUE(scheduler().sweeping());
    clock.advance(LoopScheduler::kSweepMs);
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(0);
        return server.requestsTo(reportPath).size() == 2 && !client.isFlushing();
    }));
    EXPECT_TRUE(scheduler().sweeping());

    // Taken: the outbox is empty and the sweep stops after the next look.
    server.route("POST", reportPath).json(200, QVariantMap{{"transitioned", true}});
    clock.advance(LoopScheduler::kSweepMs);
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(0);
        return server.requestsTo(reportPath).size() == 3 && !client.isFlushing();
    }));
    EXPECT_EQ(cardsOnDisk(uid), QStringList());
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(LoopScheduler::kSweepMs);
        return !scheduler().sweeping();
    }));
    const qsizetype asked = server.requestsTo(reportPath).size();
    clock.advance(3 * LoopScheduler::kSweepMs);
    test::settle();
    EXPECT_EQ(server.requestsTo(reportPath).size(), asked);
}

} // namespace

namespace {

// A run this computer claimed before the program started has no process any more: as
// soon as the card view arrives it goes back as interrupted, once, or is reported
// completed when the agent had completed the card. A run whose own
// report still waits in the outbox is settled by that report instead; runs of other
// computers and runs claimed since the start are left alone.
TEST_F(LoopSchedulerTest, ARunLeftBehindByAnEarlierStartGoesBackAsInterruptedAtOnce) {
    const LoopTime now = ActivityClock::now();
    auto running = [&](const QString &text, const QString &device, qint64 startedSecondsAgo) {
        const QString at = now.addSeconds(-startedSecondsAgo).text();
        return card(text, std::nullopt,
                    {{"run", QVariantMap{{"status", "running"},
                                         {"claim_id", "cl_" + text},
                                         {"executor_device", device},
                                         {"started_at", at},
                                         {"updated_at", at}}}});
    };
    const Loop orphan = running("orphan", "dev_here", 20);
    const Loop elsewhere = running("elsewhere", "dev_other", 20);
    const Loop reported = running("reported", "dev_here", 20);
    const Loop since = running("since", "dev_here", -1);
    // Completed by the agent's own call, its report lost with the program.
    const Loop finished = card("finished", std::nullopt,
                               {{"run", QVariantMap{{"status", "done"},
                                                    {"note", "All written."},
                                                    {"claim_id", "cl_finished"},
                                                    {"executor_device", "dev_here"},
                                                    {"started_at", now.addSeconds(-20).text()}}}});
    // Reported already: nothing to do.
    const Loop settled = card("settled", std::nullopt,
                              {{"run", QVariantMap{{"status", "done"},
                                                   {"claim_id", "cl_settled"},
                                                   {"reported_claim_id", "cl_settled"},
                                                   {"executor_device", "dev_here"},
                                                   {"started_at", now.addSeconds(-20).text()}}}});
    run(RunReportOutbox::enqueue(uid, reported.id, QVariantMap{{"claim_id", "cl_reported"}, {"outcome", "completed"}}));
    for (const Loop &c : {orphan, reported, finished})
        server.route("POST", runPath(c.id, "report")).json(200, QVariantMap{{"transitioned", true}});

    scheduler().start();
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(0);
        return !server.requestsTo(runPath(orphan.id, "report")).isEmpty() &&
               !server.requestsTo(runPath(reported.id, "report")).isEmpty() &&
               !server.requestsTo(runPath(finished.id, "report")).isEmpty();
    }));
    // Well before the first sweep; everything delivered leaves the outbox.
    ASSERT_TRUE(test::waitUntil([&] {
        clock.advance(0);
        return outboxOnDisk(uid).value_or(QVariantList()).isEmpty();
    }));
    // (The outbox may deliver a report twice; the backend settles a claim once.)
    const auto handedBack = server.requestsTo(runPath(orphan.id, "report"));
    ASSERT_GE(handedBack.size(), 1);
    for (const auto &asked : handedBack)
        EXPECT_EQ(asked.jsonMap().value("outcome"), "interrupted");
    const QVariantMap body = handedBack.first().jsonMap();
    EXPECT_EQ(body.value("claim_id"), "cl_orphan");
    EXPECT_EQ(body.value("outcome"), "interrupted");
    EXPECT_EQ(body.value("reason"), "Quillmere closed before this run finished on this computer.");
    EXPECT_EQ(mapOf(body.value("failure")).value("retryable"), true);
    const auto delivered = server.requestsTo(runPath(reported.id, "report"));
    ASSERT_GE(delivered.size(), 1);
    for (const auto &asked : delivered)
        EXPECT_EQ(asked.jsonMap().value("outcome"), "completed");
    const auto completed = server.requestsTo(runPath(finished.id, "report"));
    ASSERT_GE(completed.size(), 1);
    EXPECT_EQ(completed.first().jsonMap().value("claim_id"), "cl_finished");
    EXPECT_EQ(completed.first().jsonMap().value("outcome"), "completed");
    EXPECT_EQ(completed.first().jsonMap().value("reason"), "All written.");
    EXPECT_TRUE(server.requestsTo(runPath(settled.id, "report")).isEmpty());
    EXPECT_TRUE(server.requestsTo(runPath(elsewhere.id, "report")).isEmpty());
    EXPECT_TRUE(server.requestsTo(runPath(since.id, "report")).isEmpty());

    // A sweep over the same view reports none of them again, though the view still shows
    // them running (this backend's answers do not change the cards).
    const qsizetype asked = server.requests().size();
    sweepOver({orphan, elsewhere, since, finished, reported});
    test::settle();
    for (const auto &request : server.requests().mid(asked))
        EXPECT_FALSE(request.path.endsWith("/run/report")) << qPrintable(request.path);
}

} // namespace
