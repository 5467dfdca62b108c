// Run records: this computer's writer (start, steps, heartbeat, finish, sweep), the
// liveness rule, the records as read and the watcher of the person's live runs, all
// against the embedded document store on the virtual clock.

#include "services/agent/runs/agent_run_status.h"
#include "services/agent/runs/run_process.h"

#include "foundation/clock.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/platform.h"
#include "support/store_test.h"

#include <QProcess>
#include <QSysInfo>

#include <gtest/gtest.h>

using namespace qm;
using platform::DocumentStore;
using platform::FieldValue;
using platform::SetOptions;

namespace {

using test::testUid;

class RunStatusTest : public test::StoreTest {
protected:
    RunStatusTest() { awaitOptions = test::AwaitOptions{10000, 0, 0}; }

    void TearDown() override {
        AgentRunsWatcher::resetInstanceForTests();
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    DocumentStore &store() { return platform::Platform::instance().documents(); }
    platform::DocumentSnapshot record(const QString &uid, const QString &runId) {
        return run(store().get(AgentRunStatus::ref(uid, runId)));
    }
    void put(const QString &uid, const QString &runId, const QVariantMap &data) {
        run(store().set(AgentRunStatus::ref(uid, runId), data, SetOptions::mergeAll()));
    }
    QString signIn(const QString &address) {
        return StoreTest::signIn(test::currentTestName().toLower() + QLatin1Char('.') + address);
    }
    // Spins the loop, firing zero-delay timers of the virtual clock, until pred holds.
    template <class Pred>
    bool eventually(Pred pred) {
        return test::waitUntil([&] {
            clock.advance(0);
            return pred();
        });
    }
    // Lets the listeners of the store see their changes.
    void settle() {
        clock.advance(0);
        ASSERT_TRUE(test::settle());
        clock.advance(0);
    }

    const QString kUid = testUid("u_runs");
};

TEST_F(RunStatusTest, StartWritesTheWholeRecordAndBeatsEveryFiveSeconds) {
    AgentRunStatus status;
    run(status.start(QStringLiteral("c_legacy_chat_1"), QStringLiteral("  run_abc "), kUid));
    ASSERT_TRUE(status.isOpen());
    EXPECT_EQ(status.runId(), QStringLiteral("run_abc"));

    const auto first = record(kUid, QStringLiteral("run_abc"));
    ASSERT_TRUE(first.exists);
    const QVariantMap &d = first.data;
    EXPECT_EQ(d.value("conversationId").toString(), QStringLiteral("c_legacy_chat_1"));
    EXPECT_EQ(d.value("runId").toString(), QStringLiteral("run_abc"));
    EXPECT_EQ(d.value("state").toString(), QStringLiteral("running"));
    EXPECT_EQ(d.value("protocolVersion").toLongLong(), 2);
    EXPECT_EQ(d.value("phase").toString(), QStringLiteral("running"));
    EXPECT_EQ(d.value("surface").toString(), QStringLiteral("desktop"));
    EXPECT_EQ(d.value("device").toString(), AgentRunInfo::realDevice(QSysInfo::machineHostName()));
    EXPECT_EQ(d.value("writer").toString(), QStringLiteral("app"));
    EXPECT_EQ(d.value("process").toString(), run_process::current());
    EXPECT_EQ(d.value("title").toString(), QString());
    EXPECT_EQ(d.value("steps").toLongLong(), 0);
    EXPECT_EQ(d.value("agentId").toString(), QStringLiteral("primary"));
    EXPECT_EQ(d.value("startedAt").toDateTime(), clock.now());
    EXPECT_EQ(d.value("heartbeatAt").toDateTime(), clock.now());

    clock.advance(4999);
    EXPECT_EQ(record(kUid, "run_abc").data.value("heartbeatAt").toDateTime(),
              first.data.value("startedAt").toDateTime());
    clock.advance(1);
    EXPECT_EQ(record(kUid, "run_abc").data.value("heartbeatAt").toDateTime(), clock.now());
    clock.advance(5000);
    EXPECT_EQ(record(kUid, "run_abc").data.value("heartbeatAt").toDateTime(), clock.now());
    EXPECT_EQ(record(kUid, "run_abc").data.value("startedAt").toDateTime(), first.data.value("startedAt").toDateTime());

    run(status.finish());
    EXPECT_FALSE(record(kUid, "run_abc").exists);
    EXPECT_FALSE(status.heartbeatRunning());
    clock.advance(20000);
    // No beat brings the deleted record back.
    EXPECT_FALSE(record(kUid, "run_abc").exists);
}

TEST_F(RunStatusTest, StartWithoutUserOrConversationWritesNothing) {
    AgentRunStatus status;
    run(status.start(QString(), QStringLiteral("run_a"), kUid));
    run(status.start(QStringLiteral("chat_1"), QStringLiteral("run_a"), QString()));
    EXPECT_FALSE(status.isOpen());
    EXPECT_FALSE(status.heartbeatRunning());
    EXPECT_EQ(run(store().query(AgentRunStatus::collection(kUid))).size(), 0);
}

TEST_F(RunStatusTest, BlankRunIdMintsOneFromTheTimeInBaseThirtySix) {
    AgentRunStatus status;
    run(status.start(QStringLiteral("chat_1"), QStringLiteral("   "), kUid));
    const QString expected = QStringLiteral("run_") + QString::number(clock.nowUs(), 36);
    EXPECT_EQ(status.runId(), expected);
    EXPECT_TRUE(record(kUid, expected).exists);
    clock.advance(1);
    EXPECT_NE(AgentRunStatus::mintRunId(), expected);
}

TEST_F(RunStatusTest, StepsWriteOnlyNewTitlesButCountEveryStep) {
    AgentRunStatus status;
    run(status.start(QStringLiteral("chat_1"), QStringLiteral("run_s"), kUid));
    clock.advance(1000);
    run(status.step(QStringLiteral("  Reading the page ")));
    auto d = record(kUid, "run_s").data;
    EXPECT_EQ(d.value("title").toString(), QStringLiteral("Reading the page"));
    EXPECT_EQ(d.value("steps").toLongLong(), 1);
    EXPECT_EQ(d.value("heartbeatAt").toDateTime(), clock.now());

    clock.advance(1000);
    run(status.step(QStringLiteral("Reading the page")));
    d = record(kUid, "run_s").data;
    EXPECT_EQ(d.value("steps").toLongLong(), 1);
    EXPECT_EQ(d.value("heartbeatAt").toDateTime(), clock.now().addMSecs(-1000));

    run(status.step(QString(200, QLatin1Char('x'))));
    d = record(kUid, "run_s").data;
    EXPECT_EQ(d.value("steps").toLongLong(), 3);
    EXPECT_EQ(d.value("title").toString(), QString(120, QLatin1Char('x')));
    EXPECT_EQ(status.stepCount(), 3);

    run(status.finish());
    run(status.step(QStringLiteral("After the end")));
    EXPECT_FALSE(record(kUid, "run_s").exists);
}

TEST_F(RunStatusTest, FinishWithoutStartDoesNothingAndTwiceDeletesOnce) {
    AgentRunStatus idle;
    run(idle.finish());

    AgentRunStatus status;
    run(status.start(QStringLiteral("chat_1"), QStringLiteral("run_f"), kUid));
    run(status.finish());
    EXPECT_FALSE(record(kUid, "run_f").exists);
    // Someone else writes the same id afterwards; a second finish leaves it alone.
    put(kUid, "run_f", {{"state", "running"}});
    run(status.finish());
    EXPECT_TRUE(record(kUid, "run_f").exists);
}

TEST_F(RunStatusTest, StartSweepsRecordsDeadForThirtyMinutesAtMostTwentyAtATime) {
    const QDateTime now = clock.now();
    for (int i = 0; i < 22; ++i)
        put(kUid, QStringLiteral("run_dead%1").arg(i, 2, 10, QLatin1Char('0')),
            {{"heartbeatAt", now.addSecs(-1801 - i)}});
    put(kUid, "run_recent", {{"heartbeatAt", now.addSecs(-1799)}});
    put(kUid, "run_text", {{"heartbeatAt", QStringLiteral("2020-01-01T00:00:00Z")}});
    put(QStringLiteral("someone_else"), "run_old", {{"heartbeatAt", now.addSecs(-4000)}});

    AgentRunStatus status;
    run(status.start(QStringLiteral("chat_1"), QStringLiteral("run_new"), kUid));
    settle();

    const auto left = run(store().query(AgentRunStatus::collection(kUid)));
    QStringList ids;
    for (const auto &d : left.documents)
        ids << d.id;
    // 22 dead, 20 swept; the recent one, the one with a text time and the new run stay.
    EXPECT_EQ(ids.size(), 5) << ids.join(",").toStdString();
    EXPECT_TRUE(ids.contains("run_recent"));
    EXPECT_TRUE(ids.contains("run_text"));
    EXPECT_TRUE(ids.contains("run_new"));
    EXPECT_TRUE(record("someone_else", "run_old").exists);

    AgentRunStatus second;
    run(second.start(QStringLiteral("chat_2"), QStringLiteral("run_newer"), kUid));
    settle();
    EXPECT_EQ(run(store().query(AgentRunStatus::collection(kUid))).size(), 4);
}

TEST_F(RunStatusTest, LivenessFollowsStateAndHeartbeatAge) {
    const QDateTime now = clock.now();
    struct Case {
        const char *name;
        QVariantMap data;
        bool live;
    };
    const QList<Case> cases = {
        {"done with a fresh beat", {{"state", "done"}, {"heartbeatAt", now}}, false},
        {"21 seconds old", {{"heartbeatAt", now.addSecs(-21)}}, false},
        {"20 seconds old", {{"heartbeatAt", now.addSecs(-20)}}, true},
        {"no heartbeat", {{"state", "running"}}, true},
        {"heartbeat as text", {{"heartbeatAt", "2001-01-01T00:00:00Z"}}, true},
        {"heartbeat in the future", {{"heartbeatAt", now.addSecs(3600)}}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AgentRunStatus::isLive(c.data), c.live) << c.name;
}

TEST_F(RunStatusTest, RecordsReadWithTheirDerivedFacts) {
    const QDateTime now = clock.now();
    const auto info = AgentRunInfo::from({{"conversationId", " chat_9 "},
                                          {"surface", " studio "},
                                          {"device", "LOCALHOST.example.org"},
                                          {"title", " Cutting "},
                                          {"steps", 4.7},
                                          {"phase", "  stopping "},
                                          {"writer", "app"},
                                          {"taskId", " t1 "},
                                          {"startedAt", now.addSecs(-60)},
                                          {"heartbeatAt", now.addSecs(-3)},
                                          {"stopRequestedAt", "2026-01-01T00:00:00Z"}},
                                         QStringLiteral("run_x"), false);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->runId, QStringLiteral("run_x"));
    EXPECT_EQ(info->conversationId, QStringLiteral("chat_9"));
    EXPECT_EQ(info->device, QString());
    EXPECT_EQ(info->whereLabel(), QStringLiteral("the video editor"));
    EXPECT_EQ(info->title, QStringLiteral("Cutting"));
    EXPECT_EQ(info->steps, 4);
    EXPECT_EQ(info->taskId, QStringLiteral("t1"));
    EXPECT_EQ(info->phase, QStringLiteral("stopping"));
    EXPECT_TRUE(info->stopping());
    EXPECT_EQ(info->stopRequestedAt, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(info->heartbeatAt, now.addSecs(-3));
    EXPECT_FALSE(info->onOurServer());

    // Just written here, before the store has set its times.
    const auto pending = AgentRunInfo::from({{"conversationId", "chat_1"}}, QStringLiteral("run_p"), true);
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->startedAt, now);
    EXPECT_EQ(pending->heartbeatAt, now);
    EXPECT_EQ(pending->phase, QStringLiteral("running"));
    EXPECT_FALSE(pending->stopping());
    const auto confirmed = AgentRunInfo::from({{"updatedAt", "2026-01-01T00:00:00Z"}}, QStringLiteral("run_c"), false);
    ASSERT_TRUE(confirmed);
    EXPECT_FALSE(confirmed->startedAt);
    EXPECT_EQ(confirmed->heartbeatAt, QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));

    EXPECT_FALSE(AgentRunInfo::from({{"state", "done"}}, QStringLiteral("run_d"), false));

    const auto server =
        info->copyWith({.phase = QStringLiteral("running"), .stopRequestedAt = std::optional<QDateTime>()});
    EXPECT_FALSE(server.stopping());
    EXPECT_EQ(server.title, info->title);
}

TEST_F(RunStatusTest, WhereLabelNamesTheDeviceOrTheSurface) {
    const QList<QPair<QString, QString>> table = {
        {"server", "Quillmere"},        {"cloud", "Quillmere"},        {"desktop", "your desktop"},
        {"mobile", "your phone"},       {"web", "your browser"},       {"chat", "your browser"},
        {"board", "the board editor"},  {"image", "the image editor"}, {"video", "the video editor"},
        {"studio", "the video editor"}, {"music", "the music editor"}, {"toaster", "another device"},
        {"", "another device"},
    };
    for (const auto &[surface, label] : table) {
        AgentRunInfo info;
        info.surface = surface;
        EXPECT_EQ(info.whereLabel(), label) << surface.toStdString();
    }
    AgentRunInfo named;
    named.surface = QStringLiteral("server");
    named.device = QStringLiteral("studio-pc");
    EXPECT_EQ(named.whereLabel(), QStringLiteral("studio-pc"));
    named.writer = QStringLiteral("app");
    EXPECT_TRUE(named.mirrorsServer());
    EXPECT_EQ(AgentRunInfo::realDevice(QStringLiteral(" localhost ")), QString());
    EXPECT_EQ(AgentRunInfo::realDevice(QStringLiteral("localhostess")), QStringLiteral("localhostess"));
}

TEST_F(RunStatusTest, ChatIdsCompareWithoutTheLegacyPrefix) {
    EXPECT_EQ(AgentRunsWatcher::chatKey(QStringLiteral(" c_legacy_chat_1 ")), QStringLiteral("chat_1"));
    EXPECT_TRUE(AgentRunsWatcher::sameChat(QStringLiteral("c_legacy_chat_1"), QStringLiteral("chat_1")));
    EXPECT_TRUE(AgentRunsWatcher::sameChat(QStringLiteral("chat_1"), QStringLiteral("c_legacy_chat_1")));
    EXPECT_FALSE(AgentRunsWatcher::sameChat(QString(), QString()));
    EXPECT_FALSE(AgentRunsWatcher::sameChat(QStringLiteral("chat_1"), QStringLiteral("chat_2")));
}

TEST_F(RunStatusTest, ChangedLooksAtRunsTitlesPhasesAndStopsOnly) {
    AgentRunInfo a;
    a.runId = QStringLiteral("run_1");
    a.title = QStringLiteral("Reading");
    AgentRunInfo moved = a;
    moved.steps = 9;
    moved.device = QStringLiteral("other");
    moved.heartbeatAt = QDateTime::fromMSecsSinceEpoch(5, Qt::UTC);
    EXPECT_FALSE(AgentRunsWatcher::changed({a}, {moved}));
    EXPECT_TRUE(AgentRunsWatcher::changed({a}, {a.copyWith({.title = QStringLiteral("Writing")})}));
    EXPECT_TRUE(AgentRunsWatcher::changed({a}, {a.copyWith({.stopRequestedAt = clock.now()})}));
    EXPECT_TRUE(AgentRunsWatcher::changed({a}, {}));
}

TEST_F(RunStatusTest, WatcherKeepsLiveRunsAndDropsStaleOnesOnItsTick) {
    const QString uid = signIn(QStringLiteral("watch@example.com"));
    auto &watcher = AgentRunsWatcher::instance();
    int wakes = 0;
    QObject::connect(&watcher, &AgentRunsWatcher::runsChanged, [&wakes] { ++wakes; });
    watcher.start();
    EXPECT_EQ(watcher.userId(), uid);

    // Another device of the person runs a turn.
    platform::SqliteDocumentStore phone(DocumentStore::defaultFolder(), nullptr, platform::documentSealingKey);
    const auto phoneRef = AgentRunStatus::ref(uid, QStringLiteral("run_phone"));
    run(phone.set(phoneRef,
                  {{"conversationId", "c_legacy_chat_7"},
                   {"surface", "mobile"},
                   {"title", "Looking"},
                   {"heartbeatAt", FieldValue::serverTimestamp()}},
                  SetOptions::mergeAll()));
    clock.advance(500);
    ASSERT_TRUE(eventually([&] { return watcher.runs().size() == 1; }));
    EXPECT_EQ(watcher.runs().at(0).whereLabel(), QStringLiteral("your phone"));
    EXPECT_TRUE(watcher.isLive(QStringLiteral("chat_7")));
    EXPECT_TRUE(watcher.isLive(QStringLiteral("c_legacy_chat_7")));
    EXPECT_FALSE(watcher.isLive(QString()));
    const int afterFirst = wakes;

    // Heartbeats and step counts alone wake nobody.
    clock.advance(4500);
    run(phone.set(phoneRef, {{"heartbeatAt", FieldValue::serverTimestamp()}, {"steps", 3}}, SetOptions::mergeAll()));
    clock.advance(500);
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(wakes, afterFirst);
    EXPECT_EQ(watcher.runs().at(0).steps, 0);

    // A new title does.
    run(phone.set(phoneRef, {{"title", "Writing"}}, SetOptions::mergeAll()));
    clock.advance(500);
    ASSERT_TRUE(eventually([&] { return watcher.runs().value(0).title == QStringLiteral("Writing"); }));
    EXPECT_EQ(wakes, afterFirst + 1);

    // The phone goes quiet after its beat at 5 s. The tick runs every 5 s from the
    // first live run (at half a second): the tick before 25 s still counts it live,
    // the one before 30 s drops it.
    clock.advance(19000);
    EXPECT_EQ(watcher.runs().size(), 1);
    clock.advance(5000);
    EXPECT_TRUE(watcher.runs().isEmpty());
    EXPECT_FALSE(watcher.isLive(QStringLiteral("chat_7")));
}

TEST_F(RunStatusTest, WatcherTicksOnlyWhileItHoldsALiveRun) {
    const QString uid = signIn(QStringLiteral("tick@example.com"));
    auto &watcher = AgentRunsWatcher::instance();
    watcher.start();
    settle();
    EXPECT_EQ(watcher.userId(), uid);
    // Nothing held: nothing can go stale, so nothing wakes.
    EXPECT_FALSE(watcher.ticking());

    // A finished record is held but never live: still no tick.
    put(uid, QStringLiteral("run_done"), {{"state", "done"}, {"heartbeatAt", clock.now()}});
    settle();
    EXPECT_TRUE(watcher.runs().isEmpty());
    EXPECT_FALSE(watcher.ticking());

    // A live run starts the tick, which drops it once its beat is over 20 s old and
    // then stops.
    put(uid, QStringLiteral("run_live"), {{"title", "Looking"}, {"heartbeatAt", clock.now()}});
    ASSERT_TRUE(eventually([&] { return watcher.runs().size() == 1; }));
    EXPECT_TRUE(watcher.ticking());
    clock.advance(20000);
    EXPECT_EQ(watcher.runs().size(), 1);
    clock.advance(5000);
    EXPECT_TRUE(watcher.runs().isEmpty());
    EXPECT_FALSE(watcher.ticking());

    // Sign-out leaves no tick behind either.
    put(uid, QStringLiteral("run_next"), {{"title", "Writing"}, {"heartbeatAt", clock.now()}});
    ASSERT_TRUE(eventually([&] { return watcher.runs().size() == 1; }));
    EXPECT_TRUE(watcher.ticking());
    signOutIfSignedIn();
    ASSERT_TRUE(eventually([&] { return watcher.userId().isEmpty(); }));
    EXPECT_FALSE(watcher.ticking());
}

TEST_F(RunStatusTest, WatcherFollowsSignOutAndTheNextPerson) {
    const QString first = signIn(QStringLiteral("first@example.com"));
    auto &watcher = AgentRunsWatcher::instance();
    watcher.start();
    put(first, "run_a", {{"conversationId", "chat_1"}, {"heartbeatAt", FieldValue::serverTimestamp()}});
    ASSERT_TRUE(eventually([&] { return watcher.runs().size() == 1; }));

    run(platform::Platform::instance().auth().signOut());
    EXPECT_TRUE(watcher.runs().isEmpty());
    EXPECT_TRUE(watcher.userId().isEmpty());

    const QString second = signIn(QStringLiteral("second@example.com"));
    EXPECT_EQ(watcher.userId(), second);
    put(second, "run_b", {{"conversationId", "chat_2"}, {"heartbeatAt", FieldValue::serverTimestamp()}});
    ASSERT_TRUE(eventually([&] { return watcher.runs().size() == 1; }));
    EXPECT_EQ(watcher.runs().at(0).runId, QStringLiteral("run_b"));
    EXPECT_FALSE(watcher.isLive(QStringLiteral("chat_1")));
}

} // namespace

namespace {

// A real process of this computer, started and then killed: its identity while it ran.
QString identityOfAKilledProcess() {
    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    EXPECT_TRUE(sleeper.waitForStarted(5000));
    const QString identity = run_process::of(static_cast<pid_t>(sleeper.processId()));
    sleeper.kill();
    sleeper.waitForFinished(5000);
    return identity;
}

TEST(RunProcessTest, AProcessOfThisComputerIsKnownGoneOnceItEnds) {
    const QString self = run_process::current();
    ASSERT_EQ(self.split('/').size(), 4) << qPrintable(self);
    EXPECT_FALSE(run_process::goneHere(self));

    QProcess sleeper;
    sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(sleeper.waitForStarted(5000));
    const QString running = run_process::of(static_cast<pid_t>(sleeper.processId()));
    ASSERT_FALSE(running.isEmpty());
    EXPECT_FALSE(run_process::goneHere(running));
    sleeper.kill();
    ASSERT_TRUE(sleeper.waitForFinished(5000));
    EXPECT_TRUE(run_process::goneHere(running));

    const QStringList parts = self.split('/');
    struct Case {
        QString identity;
        bool gone;
    };
    const Case cases[] = {
        {QString(), false},
        {QStringLiteral("garbage"), false},
        // Another computer's process: nothing is known of it here.
        {QStringList{"another-computer", parts[1], parts[2], parts[3]}.join('/'), false},
        // This computer before its last start: every process of that boot is gone.
        {QStringList{parts[0], "an-earlier-boot", parts[2], parts[3]}.join('/'), true},
        // This process's id with another start time: the id was taken again.
        {QStringList{parts[0], parts[1], parts[2], parts[3] + "1"}.join('/'), true},
        {QStringList{parts[0], parts[1], "not-a-pid", parts[3]}.join('/'), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run_process::goneHere(c.identity), c.gone) << qPrintable(c.identity);
}

TEST_F(RunStatusTest, ARecordOfAProcessOfThisComputerThatIsGoneIsNotLiveAndIsDeleted) {
    const QString uid = signIn(QStringLiteral("gone@example.com"));
    auto &watcher = AgentRunsWatcher::instance();
    watcher.start();
    // A turn of a program on this computer that was killed a moment ago: its heartbeat
    // is fresh, its process is gone.
    const QString dead = identityOfAKilledProcess();
    ASSERT_FALSE(dead.isEmpty());
    put(uid, QStringLiteral("run_crashed"),
        {{"conversationId", "c_legacy_chat_9"},
         {"surface", "desktop"},
         {"process", dead},
         {"heartbeatAt", FieldValue::serverTimestamp()}});
    // One of this very process, and one of another computer, are live.
    put(uid, QStringLiteral("run_here"),
        {{"conversationId", "c_legacy_chat_8"},
         {"process", run_process::current()},
         {"heartbeatAt", FieldValue::serverTimestamp()}});
    put(uid, QStringLiteral("run_laptop"),
        {{"conversationId", "c_legacy_chat_7"},
         {"process", "another-computer/boot/42/4242"},
         {"heartbeatAt", FieldValue::serverTimestamp()}});
    ASSERT_TRUE(eventually([&] { return watcher.runs().size() == 2; }));
    EXPECT_FALSE(watcher.isLive(QStringLiteral("chat_9")));
    EXPECT_TRUE(watcher.isLive(QStringLiteral("chat_8")));
    EXPECT_TRUE(watcher.isLive(QStringLiteral("chat_7")));
    settle();
    EXPECT_FALSE(record(uid, QStringLiteral("run_crashed")).exists);
    EXPECT_TRUE(record(uid, QStringLiteral("run_here")).exists);

    QVariantMap data{{"heartbeatAt", Clock::instance().now()}, {"process", dead}};
    EXPECT_FALSE(AgentRunStatus::isLive(data));
    data.insert("process", run_process::current());
    EXPECT_TRUE(AgentRunStatus::isLive(data));
}

} // namespace
