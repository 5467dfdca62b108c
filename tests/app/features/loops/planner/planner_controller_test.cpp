// The planner's controller: which entries a card gives on a day (a table), the order of
// a day, month loads (once, again after a failed read, no visits nor finished cards for
// a month that has not begun, the ranges asked), a drop on an hour row, the focused day,
// and the controller on the real store with the embedded backend and with a scripted
// backend whose calendar holds a malformed row.

#include "features/loops/planner/planner_controller.h"
#include "features/loops/planner/workspace_day.h"

#include "app/features/loops/controller/quiet_sources.h"
#include "app/services/loops/loops_repository_test_support.h"
#include "core/api_client.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/board/board_filter.h"
#include "foundation/services.h"
#include "platform/backend/server/embedded_backend.h"
#include "support/fake_http_server.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace qm;

namespace {

QString cardId(int n) { return QStringLiteral("lp_%1").arg(n, 32, 10, QChar('0')); }

// A local time of 2026-05 as card time text.
QString at(int day, int hour, int minute = 0) {
    return LoopTime::fromDateTime(QDateTime(QDate(2026, 5, day), QTime(hour, minute)))->text();
}

TEST(PlannerLoopEntries, WhatACardGivesOnADay) {
    const LoopTime now = *LoopTime::fromDateTime(QDateTime(QDate(2026, 5, 6), QTime(12, 0)));
    const QDate monday(2026, 5, 4), tuesday(2026, 5, 5);
    struct Case {
        const char *name;
        QVariantMap card;
        QDate day;
        QStringList ids; // entry ids, the card id left out
        bool timedAtClose = false;
    };
    const Case cases[] = {
        {"proposed", {{"state", "proposed"}, {"due_at", at(4, 9)}}, monday, {}},
        {"dropped", {{"state", "dropped"}, {"due_at", at(4, 9)}}, monday, {}},
        {"open, due that day", {{"state", "scheduled"}, {"due_at", at(4, 9)}}, monday, {"loop:"}},
        {"open, due another day", {{"state", "scheduled"}, {"due_at", at(4, 9)}}, tuesday, {}},
        {"done without closing time, due that day", {{"state", "done"}, {"due_at", at(4, 9)}}, monday, {"loop:"}},
        {"done without closing time, not due", {{"state", "done"}, {"due_at", at(4, 9)}}, tuesday, {}},
        {"done Tuesday, due Monday: not Monday",
         {{"state", "done"}, {"due_at", at(4, 9)}, {"closed_at", at(5, 16)}},
         monday,
         {}},
        {"done Tuesday, due Monday: Tuesday at its closing",
         {{"state", "done"}, {"due_at", at(4, 9)}, {"closed_at", at(5, 16)}},
         tuesday,
         {"loop:"},
         true},
        {"done and due the same day",
         {{"state", "done"}, {"due_at", at(4, 9)}, {"closed_at", at(4, 16)}},
         monday,
         {"loop:"}},
        {"repeat finished that day by the person",
         {{"state", "scheduled"},
          {"repeat", QVariantMap{{"freq", "daily"}}},
          {"due_at", at(5, 9)},
          {"last_done_at", at(4, 9, 5)},
          {"last_done_source", "board"}},
         monday,
         {"loop-done:"}},
        {"repeat due and finished that day",
         {{"state", "scheduled"},
          {"repeat", QVariantMap{{"freq", "daily"}}},
          {"due_at", at(4, 18)},
          {"last_done_at", at(4, 9, 5)}},
         monday,
         {"loop:", "loop-done:"}},
        {"repeat finished as sensed",
         {{"state", "scheduled"},
          {"repeat", QVariantMap{{"freq", "daily"}}},
          {"due_at", at(5, 9)},
          {"last_done_at", at(4, 9, 5)},
          {"last_done_source", "sensed:calendar"}},
         monday,
         {}},
        {"a card that does not repeat shows no finished repeat",
         {{"state", "scheduled"}, {"due_at", at(5, 9)}, {"last_done_at", at(4, 9, 5)}},
         monday,
         {}},
    };
    for (const Case &c : cases) {
        QVariantMap data = c.card;
        data.insert("text", "Card");
        const Loop card = Loop::fromFirestore(cardId(1), data);
        const QList<PlannerEntry> entries = PlannerController::loopEntriesOn(card, c.day, now);
        QStringList ids;
        for (const PlannerEntry &e : entries)
            ids << QString(e.id).remove(card.id);
        EXPECT_EQ(ids, c.ids) << c.name;
        if (c.timedAtClose && !entries.isEmpty()) {
            EXPECT_EQ(entries[0].at, card.closedAt->toLocalTime()) << c.name;
            EXPECT_TRUE(entries[0].done && entries[0].hasTime) << c.name;
        }
    }
}

TEST(PlannerLoopEntries, ADayPutsAllDayEntriesFirstThenTheTimedOnesByTime) {
    auto entry = [](const char *id, bool timed, int hour) {
        PlannerEntry e;
        e.id = QString::fromLatin1(id);
        e.hasTime = timed;
        e.at = QDateTime(QDate(2026, 5, 4), timed ? QTime(hour, 0) : QTime(0, 0));
        return e;
    };
    QList<PlannerEntry> day{entry("t14", true, 14), entry("allA", false, 0), entry("t9", true, 9),
                            entry("allB", false, 0), entry("t9b", true, 9)};
    PlannerController::sortDay(day);
    QStringList ids;
    for (const PlannerEntry &e : day)
        ids << e.id;
    EXPECT_EQ(ids, QStringList({"allA", "allB", "t9", "t9b", "t14"}));
}

TEST(PlannerLoopEntries, ADropOnAnHourKeepsTheMinuteOnlyWithinThatHour) {
    const QDate other(2026, 5, 9);
    struct Case {
        const char *name;
        QVariantMap card;
        int hour;
        QTime expected;
    };
    const Case cases[] = {
        {"9:30 on the 9 am row of another day", {{"due_at", at(4, 9, 30)}}, 9, QTime(9, 30)},
        {"9:30 on the 10 am row", {{"due_at", at(4, 9, 30)}}, 10, QTime(10, 0)},
        {"no due time", {}, 15, QTime(15, 0)},
        {"23:45 on the 11 pm row", {{"due_at", at(4, 23, 45)}}, 23, QTime(23, 45)},
    };
    for (const Case &c : cases) {
        const Loop card = Loop::fromFirestore(cardId(2), c.card);
        EXPECT_EQ(PlannerController::hourDropTime(card, other, c.hour).toLocalTime(), QDateTime(other, c.expected))
            << c.name;
    }
}

TEST(PlannerWorkspaceDay, AnotherTimeOnTheFocusedDayChangesNothing) {
    WorkspaceDay day;
    QSignalSpy changes(&day, &WorkspaceDay::dayChanged);
    const QDate start = day.day();
    EXPECT_FALSE(day.focus(QDateTime(start, QTime(17, 45))));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(day.focus(start.addDays(3)));
    EXPECT_EQ(day.day(), start.addDays(3));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(WorkspaceDay::sameDay(QDateTime(start, QTime(0, 1)), QDateTime(start, QTime(23, 59))));
}

// ---- the controller over the store ----------------------------------------------------

class PlannerControllerTest : public test::LoopsStoreTest {
protected:
    void SetUp() override {
        LoopsStoreTest::SetUp();
        Services::instance().remove<WorkspaceDay>({}, true);
        board = std::make_unique<LoopsController>(LoopsRepository(), test::quietSources());
        board->onInit();
        board->retainBoard();
        ASSERT_TRUE(waitNow([&] { return !board->loading(); }));
    }
    void TearDown() override {
        planner.reset();
        if (board) {
            board->releaseBoard();
            board->onClose();
        }
        board.reset();
        backend.reset();
        Services::instance().remove<WorkspaceDay>({}, true);
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        LoopsStoreTest::TearDown();
    }

    // A planner whose reads are scripted: each call is counted with its arguments, and
    // `failVisits` makes the next visits read fail.
    PlannerController &scripted() {
        PlannerController::Fetchers fetchers;
        fetchers.visits = [this](QDate from, QDate to) -> QCoro::Task<QList<PlannerVisit>> {
            visitRanges << qMakePair(from, to);
            const bool fail = failVisits;
            failVisits = false;
            if (fail)
                throw std::runtime_error("visits 503");
            co_return visits;
        };
        fetchers.posts = [this](QDateTime start, QDateTime end) -> QCoro::Task<PostCalendar> {
            postRanges << qMakePair(start, end);
            co_return posts;
        };
        fetchers.plans = [this](QString month) -> QCoro::Task<PlanCalendar> {
            planMonths << month;
            co_return plans;
        };
        fetchers.closed = [this](LoopTime from, LoopTime to) -> QCoro::Task<QList<Loop>> {
            ++closedReads;
            closedRanges << qMakePair(from.toLocalTime(), to.toLocalTime());
            if (failClosed)
                throw std::runtime_error("store offline");
            co_return closedCards;
        };
        fetchers.historyFloor = [this] { return floor; };
        planner = std::make_unique<PlannerController>(*board, fetchers);
        return *planner;
    }
    void waitCards(int n) {
        ASSERT_TRUE(waitNow([&] { return board->cards().size() == n; }));
    }
    static PlannerVisit visitOn(int day, int hour, const QString &place) {
        PlannerVisit v;
        v.placeId = place;
        v.label = place;
        v.start = QDateTime(QDate(2026, 5, day), QTime(hour, 0));
        v.end = v.start.addSecs(3600);
        return v;
    }
    static QStringList idsOf(const QList<PlannerEntry> &entries) {
        QStringList out;
        for (const PlannerEntry &e : entries)
            out << e.id;
        return out;
    }
    void useEmbeddedBackend() {
        awaitOptions.idleRealMs = 50;
        platform::EmbeddedBackendOptions options;
        options.modelFile = files.filePath(QStringLiteral("model.json"));
        options.contextFile = files.filePath(QStringLiteral("context.md"));
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        qputenv(ApiClient::kBaseUrlEnvVar, backend->baseUrl().toUtf8());
    }

    std::unique_ptr<LoopsController> board;
    std::unique_ptr<PlannerController> planner;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    QTemporaryDir files;
    QList<QPair<QDate, QDate>> visitRanges;
    QList<QPair<QDateTime, QDateTime>> postRanges;
    QStringList planMonths;
    int closedReads = 0;
    QList<QPair<QDateTime, QDateTime>> closedRanges;
    QList<Loop> closedCards;
    bool failClosed = false;
    std::optional<QDateTime> floor;
    bool failVisits = false;
    QList<PlannerVisit> visits;
    PostCalendar posts;
    PlanCalendar plans;
};

TEST_F(PlannerControllerTest, AMonthLoadsOnceAndAgainAfterAFailedRead) {
    PlannerController &p = scripted();
    visits = {visitOn(4, 10, "gym")};
    failVisits = true;
    const QDate may(2026, 5, 20);
    run(p.ensureMonth(may));
    EXPECT_EQ(p.loadsStarted(), 1);
    EXPECT_FALSE(p.isMonthLoaded("2026-05"));
    EXPECT_FALSE(p.loading());
    EXPECT_TRUE(p.entriesFor(QDate(2026, 5, 4)).isEmpty()); // the failed part stays empty

    // The next ask loads it again, all three reads, and then it stays loaded.
    run(p.ensureMonth(QDate(2026, 5, 1)));
    EXPECT_EQ(p.loadsStarted(), 2);
    EXPECT_TRUE(p.isMonthLoaded("2026-05"));
    EXPECT_EQ(idsOf(p.entriesFor(QDate(2026, 5, 4))).size(), 1);
    run(p.ensureMonth(QDate(2026, 5, 31)));
    EXPECT_EQ(p.loadsStarted(), 2);
    EXPECT_EQ(visitRanges.size(), 2);
    EXPECT_EQ(planMonths, QStringList({"2026-05", "2026-05"}));
    // The current month asks for visits from its first to its last day.
    EXPECT_EQ(visitRanges.last(), qMakePair(QDate(2026, 5, 1), QDate(2026, 5, 31)));
    EXPECT_EQ(postRanges.last(), qMakePair(QDate(2026, 5, 1).startOfDay(), QDate(2026, 6, 1).startOfDay()));
}

TEST_F(PlannerControllerTest, ASecondAskWhileTheMonthLoadsStartsNothing) {
    PlannerController &p = scripted();
    auto first = p.ensureMonth(QDate(2026, 5, 2));
    auto second = p.ensureMonth(QDate(2026, 5, 3));
    run(std::move(second));
    run(std::move(first));
    EXPECT_EQ(p.loadsStarted(), 1);
    EXPECT_EQ(planMonths.size(), 1);
}

TEST_F(PlannerControllerTest, AMonthNotBegunLoadsPostsAndPlansButNoVisitsNorFinishedCards) {
    PlannerController &p = scripted();
    run(p.ensureMonth(QDate(2026, 7, 9)));
    EXPECT_TRUE(visitRanges.isEmpty());
    EXPECT_EQ(planMonths, QStringList({"2026-07"}));
    EXPECT_EQ(postRanges.size(), 1);
    EXPECT_EQ(closedReads, 0);
    EXPECT_TRUE(p.isMonthLoaded("2026-07"));
}

TEST_F(PlannerControllerTest, ReloadingAMonthReplacesItsDaysAndKeepsOtherMonths) {
    PlannerController &p = scripted();
    ContentPlan junePlan = ContentPlan::fromJson({{"plan_id", "jp"}, {"scheduled_date", "2026-06-02"}});
    plans = {{"2026-06-02", {junePlan}}};
    run(p.ensureMonth(QDate(2026, 6, 1)));
    visits = {visitOn(4, 10, "gym")};
    plans = {};
    failVisits = true;
    run(p.ensureMonth(QDate(2026, 5, 1)));
    visits = {visitOn(5, 11, "park")};
    run(p.ensureMonth(QDate(2026, 5, 1)));
    EXPECT_TRUE(p.entriesFor(QDate(2026, 5, 4)).isEmpty());
    EXPECT_EQ(p.entriesFor(QDate(2026, 5, 5)).size(), 1);
    EXPECT_EQ(idsOf(p.entriesFor(QDate(2026, 6, 2))), QStringList({"plan:jp"}));
}

TEST_F(PlannerControllerTest, FinishedCardsOfOlderMonthsAreReadOnceShownOnceAndFiltered) {
    put(cardId(20), {{"text", "Visible and finished"},
                     {"updated_at", nowText()},
                     {"state", "done"},
                     {"due_at", at(4, 8)},
                     {"closed_at", at(4, 9)}});
    waitCards(1);
    closedCards = {
        *board->cardById(cardId(20)),
        Loop::fromFirestore(
            cardId(21),
            {{"text", "The helper's report"}, {"assignee", "helper"}, {"state", "done"}, {"closed_at", at(6, 9)}}),
        Loop::fromFirestore(
            cardId(22), {{"text", "Mine, late"}, {"state", "done"}, {"due_at", at(5, 9)}, {"closed_at", at(7, 10)}})};
    // The board holds cards back to the 20th: May's finished cards are read.
    floor = QDateTime(QDate(2026, 5, 20), QTime(0, 0));
    PlannerController &p = scripted();
    run(p.ensureMonth(QDate(2026, 5, 4)));
    ASSERT_TRUE(waitNow([&] { return p.closedHistory().size() == 3; }));
    ASSERT_EQ(closedRanges.size(), 1);
    EXPECT_EQ(closedRanges[0], qMakePair(QDate(2026, 5, 1).startOfDay(), QDate(2026, 6, 1).startOfDay()));
    EXPECT_EQ(idsOf(p.entriesFor(QDate(2026, 5, 4))), QStringList({"loop:" + cardId(20)})); // once
    EXPECT_EQ(idsOf(p.entriesFor(QDate(2026, 5, 6))), QStringList({"loop:" + cardId(21)}));
    EXPECT_EQ(idsOf(p.entriesFor(QDate(2026, 5, 7))), QStringList({"loop:" + cardId(22)}));
    EXPECT_TRUE(p.entriesFor(QDate(2026, 5, 5)).isEmpty());
    // Under "Me" the helper's card of the history goes.
    board->setFilter(BoardFilter::mine());
    EXPECT_TRUE(p.entriesFor(QDate(2026, 5, 6)).isEmpty());
    EXPECT_EQ(idsOf(p.entriesFor(QDate(2026, 5, 7))), QStringList({"loop:" + cardId(22)}));
}

TEST_F(PlannerControllerTest, AFloorBeforeTheMonthReadsNoHistoryAndAFailedReadKeepsTheMonthLoaded) {
    floor = QDateTime(QDate(2026, 4, 10), QTime(0, 0));
    PlannerController &p = scripted();
    run(p.ensureMonth(QDate(2026, 5, 4)));
    settleNow();
    EXPECT_EQ(closedReads, 0);
    failClosed = true;
    run(p.ensureMonth(QDate(2026, 4, 4)));
    settleNow();
    EXPECT_EQ(closedReads, 1);
    EXPECT_TRUE(p.isMonthLoaded("2026-04"));
    EXPECT_TRUE(p.closedHistory().isEmpty());
}

TEST_F(PlannerControllerTest, ADayMergesCardsPostsPlansAndVisitsInOrder) {
    put(cardId(1), {{"text", "Dentist"}, {"state", "scheduled"}, {"due_at", at(4, 15)}, {"has_time", true}});
    put(cardId(2), {{"text", "Errand"}, {"state", "scheduled"}, {"due_at", at(4, 0)}, {"has_time", false}});
    put(cardId(3), {{"text", "Later"}, {"state", "scheduled"}, {"due_at", at(9, 8)}, {"has_time", true}});
    waitCards(3);
    PlannerController &p = scripted();
    visits = {visitOn(4, 7, "cafe")};
    posts = {{QDate(2026, 5, 4),
              {ScheduledPost::fromJson({{"draft_id", "d1"}, {"content", "Post"}, {"publish_at_utc", at(4, 11)}})}}};
    plans = {{"2026-05-04", {ContentPlan::fromJson({{"plan_id", "p1"}, {"scheduled_date", "2026-05-04"}})}}};
    run(p.ensureMonth(QDate(2026, 5, 4)));
    const QList<PlannerEntry> day = p.entriesFor(QDate(2026, 5, 4));
    EXPECT_EQ(
        idsOf(day),
        QStringList({"plan:p1", "loop:" + cardId(2),
                     "visit:cafe:" + QDateTime(QDate(2026, 5, 4), QTime(7, 0)).toUTC().toString(Qt::ISODateWithMs),
                     "post:d1", "loop:" + cardId(1)}));
    EXPECT_EQ(p.kindsOn(QDate(2026, 5, 4)),
              (QList<PlannerEntryKind>{PlannerEntryKind::commitment, PlannerEntryKind::scheduledPost,
                                       PlannerEntryKind::plannedContent, PlannerEntryKind::visit}));
    EXPECT_TRUE(p.entriesFor(QDate(2026, 5, 6)).isEmpty());
    EXPECT_TRUE(p.kindsOn(QDate(2026, 5, 6)).isEmpty());
    const auto month = p.entriesBetween(QDate(2026, 5, 1), QDate(2026, 5, 31));
    EXPECT_EQ(month.keys(), (QList<QDate>{QDate(2026, 5, 4), QDate(2026, 5, 9)}));
}

TEST_F(PlannerControllerTest, ADropOnAnHourReschedulesKeepingTheMinuteAndLeavesTheColumn) {
    put(cardId(5), {{"text", "Write the notes"},
                    {"state", "scheduled"},
                    {"due_at", at(4, 15, 20)},
                    {"has_time", true},
                    {"column_id", "col_focus"}});
    put(cardId(6), {{"text", "Finished"},
                    {"updated_at", nowText()},
                    {"state", "done"},
                    {"due_at", at(4, 9)},
                    {"closed_at", at(4, 10)}});
    waitCards(2);
    PlannerController &p = scripted();
    const Loop open = *board->cardById(cardId(5));
    const Loop done = *board->cardById(cardId(6));
    EXPECT_TRUE(p.canDropOnHour(open));
    EXPECT_FALSE(p.canDropOnHour(done));
    run(p.dropOnHour(open, QDate(2026, 5, 7), 15));
    run(p.dropOnHour(done, QDate(2026, 5, 7), 15));
    const QVariantMap moved = stored(cardId(5));
    EXPECT_EQ(LoopTime::read(moved.value("due_at"))->toLocalTime(), QDateTime(QDate(2026, 5, 7), QTime(15, 20)));
    EXPECT_EQ(moved.value("has_time"), true);
    EXPECT_TRUE(moved.value("column_id").toString().isEmpty());
    EXPECT_EQ(LoopTime::read(stored(cardId(6)).value("due_at"))->toLocalTime(),
              QDateTime(QDate(2026, 5, 4), QTime(9, 0)));
}

TEST_F(PlannerControllerTest, FocusMovesTheSharedDayAndLoadsItsMonth) {
    PlannerController &p = scripted();
    const QDate start = WorkspaceDay::to().day();
    p.focus(QDate(2026, 8, 14));
    EXPECT_EQ(WorkspaceDay::to().day(), QDate(2026, 8, 14));
    ASSERT_TRUE(waitNow([&] { return p.isMonthLoaded("2026-08"); }));
    p.focus(QDate(2026, 8, 14));
    settleNow();
    EXPECT_EQ(p.loadsStarted(), 1);
    EXPECT_NE(start, QDate(2026, 8, 14));
}

TEST_F(PlannerControllerTest, OnTheEmbeddedBackendTheMonthLoadsOnceWithNothingOnIt) {
    useEmbeddedBackend();
    put(cardId(8), {{"text", "Dentist"}, {"state", "scheduled"}, {"due_at", at(4, 15)}, {"has_time", true}});
    waitCards(1);
    PlannerController &p = PlannerController::forBoard(*board);
    EXPECT_EQ(&PlannerController::forBoard(*board), &p);
    run(p.ensureMonth(QDate(2026, 5, 4)));
    EXPECT_TRUE(p.isMonthLoaded("2026-05"));
    run(p.ensureMonth(QDate(2026, 5, 9)));
    EXPECT_EQ(p.loadsStarted(), 1);
    EXPECT_TRUE(p.monthEntries().isEmpty());
    EXPECT_EQ(idsOf(p.entriesFor(QDate(2026, 5, 4))), QStringList({"loop:" + cardId(8)}));
}

TEST_F(PlannerControllerTest, AScriptedBackendsMalformedRowIsSkippedAndAFailedVisitsReadLoadsAgain) {
    test::FakeHttpServer server;
    qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    server.route("GET", PlannerController::kVisitsPath)
        .json(503, QVariantMap{})
        .json(200, QVariantMap{{"days", QVariantList{
                                            QVariantMap{{"visits", QVariantList{QVariantMap{{"place_id", "home"},
                                                                                            {"label", "Home"},
                                                                                            {"start", at(4, 8)},
                                                                                            {"end", at(4, 9)}},
                                                                                QVariantMap{{"place_id", "bad"}}}}}}}});
    server.route("GET", ScheduledPostsService::kPostsCalendarPath)
        .json(200,
              QVariantMap{
                  {"calendar", QVariantMap{{"2026-05-04",
                                            QVariantList{QVariantMap{{"draft_id", "ok"}, {"publish_at_utc", at(4, 11)}},
                                                         QVariantMap{{"draft_id", "broken"},
                                                                     {"publish_at_utc", at(4, 12)},
                                                                     {"hashtags", QVariantList{1}}}}}}}});
    server.route("GET", ScheduledPostsService::kPlansCalendarPath)
        .json(200,
              QVariantMap{{"calendar",
                           QVariantMap{{"2026-05-04", QVariantList{QVariantMap{{"plan_id", "bad"}, {"tags", 5}},
                                                                   QVariantMap{{"plan_id", "fine"},
                                                                               {"scheduled_date", "2026-05-04"}}}}}}});
    awaitOptions.idleRealMs = 50;
    PlannerController p(*board);
    run(p.ensureMonth(QDate(2026, 5, 4)));
    // The visits read failed: its part is empty, the calendar's good rows show.
    EXPECT_EQ(idsOf(p.entriesFor(QDate(2026, 5, 4))), QStringList({"plan:fine", "post:ok"}));
    EXPECT_FALSE(p.isMonthLoaded("2026-05"));
    const auto visitsAsked = server.requestsTo(PlannerController::kVisitsPath);
    ASSERT_EQ(visitsAsked.size(), 1);
    EXPECT_EQ(visitsAsked[0].queryValue("start"), "2026-05-01");
    EXPECT_EQ(visitsAsked[0].queryValue("end"), "2026-05-31");

    run(p.ensureMonth(QDate(2026, 5, 4)));
    EXPECT_TRUE(p.isMonthLoaded("2026-05"));
    const QStringList ids = idsOf(p.entriesFor(QDate(2026, 5, 4)));
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(ids[0], "plan:fine");
    EXPECT_TRUE(ids[1].startsWith("visit:home:"));
    EXPECT_EQ(ids[2], "post:ok");
    run(p.ensureMonth(QDate(2026, 5, 4)));
    EXPECT_EQ(server.requestsTo(PlannerController::kVisitsPath).size(), 2);
}

} // namespace
