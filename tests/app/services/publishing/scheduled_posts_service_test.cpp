// The posting calendar's client against a scripted main backend on 127.0.0.1 and the
// embedded backend: the requests it sends, how the two calendar answers are read (an
// element that cannot be read is skipped and logged, the rest of the month stays), the
// actions' answers, and nothing sent while nobody is signed in.

#include "services/publishing/scheduled_posts_service.h"

#include "core/api_client.h"
#include "models/publishing/calendar_rows.h"
#include "platform/backend/server/embedded_backend.h"
#include "support/fake_http_server.h"
#include "support/printed_messages.h"
#include "support/store_test.h"

#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class ScheduledPostsServiceTest : public test::StoreTest {
protected:
    ScheduledPostsServiceTest() { awaitOptions = test::AwaitOptions{20000, 3600LL * 1000, 0}; }

    void SetUp() override {
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        uid = signIn(QStringLiteral("calendar.%1@example.com").arg(test::currentTestName().toLower()));
    }
    void TearDown() override {
        backend.reset();
        signOutIfSignedIn();
        StoreTest::TearDown();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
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
    static QVariantMap post(const QString &id, const QVariantMap &more = {}) {
        QVariantMap row{{"draft_id", id},
                        {"status", "approved_scheduled"},
                        {"content", "Hello " + id},
                        {"publish_at_utc", "2025-03-07T09:30:00Z"}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            row.insert(it.key(), it.value());
        return row;
    }

    test::FakeHttpServer server;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    QTemporaryDir files;
    QString uid;
};

TEST_F(ScheduledPostsServiceTest, PostsOfARangeAskForTheTwoDaysAndAMalformedElementIsSkippedAlone) {
    QLoggingCategory::setFilterRules(QStringLiteral("quillmere.dev.ScheduledPostsService=true"));
    test::PrintedMessages printed;
    server.route("GET", ScheduledPostsService::kPostsCalendarPath)
        .json(200,
              QVariantMap{
                  {"calendar",
                   QVariantMap{{"2025-03-07",
                                QVariantList{post("a"), post("bad", {{"platforms", QVariantList{"x", 3}}}), post("b")}},
                               {"2025-03-08T00:00:00Z", QVariantList{post("c", {{"attempt_count", "two"}})}},
                               {"not a day", QVariantList{post("d")}},
                               {"2025-03-09", QVariantList{post("e"), "text is not a post"}}}}});
    const PostCalendar calendar = run(ScheduledPostsService::calendarPosts(
        QDateTime(QDate(2025, 3, 1), QTime(0, 0), Qt::UTC), QDateTime(QDate(2025, 4, 1), QTime(0, 0), Qt::UTC)));
    QLoggingCategory::setFilterRules(QString());

    const auto requests = server.requestsTo(ScheduledPostsService::kPostsCalendarPath);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].queryValue("user_id"), uid);
    EXPECT_EQ(requests[0].queryValue("start_date"), "2025-03-01");
    EXPECT_EQ(requests[0].queryValue("end_date"), "2025-04-01");
    EXPECT_EQ(requests[0].header("authorization").left(7), "Bearer ");

    // The bad element goes; its day keeps the others. A key that is no date is skipped.
    ASSERT_EQ(calendar.keys(), (QList<QDate>{QDate(2025, 3, 7), QDate(2025, 3, 8), QDate(2025, 3, 9)}));
    QStringList firstDay;
    for (const ScheduledPost &p : calendar.value(QDate(2025, 3, 7)))
        firstDay << p.draftId;
    EXPECT_EQ(firstDay, QStringList({"a", "b"}));
    EXPECT_TRUE(calendar.value(QDate(2025, 3, 8)).isEmpty());
    ASSERT_EQ(calendar.value(QDate(2025, 3, 9)).size(), 1);
    EXPECT_EQ(calendar.value(QDate(2025, 3, 9)).at(0).draftId, "e");
    EXPECT_EQ(calendar.value(QDate(2025, 3, 7)).at(0).publishAtUtc,
              QDateTime(QDate(2025, 3, 7), QTime(9, 30), Qt::UTC));

    // Each skipped element is named in the developer log.
    const QString log = test::PrintedMessages::lines().join('\n');
    EXPECT_TRUE(log.contains("calendarPosts: element 1 of 2025-03-07 skipped")) << log.toStdString();
    EXPECT_TRUE(log.contains("\"platforms\" has a value of the wrong kind")) << log.toStdString();
    EXPECT_TRUE(log.contains("element 0 of 2025-03-08T00:00:00Z skipped")) << log.toStdString();
    EXPECT_TRUE(log.contains("key not a day is not a date")) << log.toStdString();
    EXPECT_TRUE(log.contains("element 1 of 2025-03-09 is not an object")) << log.toStdString();
}

TEST_F(ScheduledPostsServiceTest, AMonthReadsItsFirstDayAtOnceAndTheOtherDaysAfterAsOneReaderWould) {
    QVariantList crowded;
    for (int i = 0; i < 40; ++i)
        crowded << post(QStringLiteral("c%1").arg(i), {{"status", i % 2 ? "posted" : "error"}});
    const QVariantMap calendar{
        {"2025-03-07", QVariantList{post("a"), post("b", {{"status", "posted"}})}},
        {"2025-03-08", crowded},
        // A row the reader skips still counts in the quick markers; the read corrects them.
        {"2025-03-09", QVariantList{post("bad", {{"status", "error"}, {"platforms", QVariantList{1}}}), post("e")}},
        {"2025-03-10", QVariantList{post("f", {{"status", "cancelled"}}), post("g", {{"status", "publishing"}}),
                                    post("h", {{"status", "posted"}}), post("i", {{"status", "error"}})}},
        {"not a day", QVariantList{post("x")}}};
    server.route("GET", ScheduledPostsService::kPostsCalendarPath).json(200, QVariantMap{{"calendar", calendar}});
    server.route("GET", ScheduledPostsService::kPlansCalendarPath)
        .json(200, QVariantMap{{"calendar", QVariantMap{{"2025-03-09", QVariantList{QVariantMap{{"plan_id", 1}}}}}}});
    const QDateTime start(QDate(2025, 3, 1), QTime(0, 0), Qt::UTC);
    const QDateTime end(QDate(2025, 3, 31), QTime(23, 59, 59), Qt::UTC);

    CalendarMonth month = run(ScheduledPostsService::calendarMonth(start, end, "2025-03", QDate(2025, 3, 7)));
    EXPECT_EQ(month.posts.keys(), QList<QDate>{QDate(2025, 3, 7)});
    EXPECT_EQ(month.leadingStatuses.value(QDate(2025, 3, 7)), QStringList({"approved_scheduled", "posted"}));
    EXPECT_EQ(month.leadingStatuses.value(QDate(2025, 3, 8)), QStringList({"error", "posted"}));
    EXPECT_EQ(month.leadingStatuses.value(QDate(2025, 3, 9)), QStringList({"error", "approved_scheduled"}));
    EXPECT_EQ(month.leadingStatuses.value(QDate(2025, 3, 10)), QStringList({"cancelled", "publishing", "posted"}));
    EXPECT_EQ(month.plans.keys(), QStringList({"2025-03-09"}));
    ASSERT_FALSE(month.rest.isEmpty());

    const PostDays rest = run(ScheduledPostsService::readPostDays(std::move(month.rest)));
    EXPECT_EQ(rest.posts.keys(), (QList<QDate>{QDate(2025, 3, 8), QDate(2025, 3, 9), QDate(2025, 3, 10)}));
    EXPECT_EQ(rest.posts.value(QDate(2025, 3, 8)).size(), 40);
    EXPECT_EQ(rest.posts.value(QDate(2025, 3, 8)).at(39).draftId, "c39");
    EXPECT_EQ(rest.leadingStatuses.value(QDate(2025, 3, 9)), QStringList({"approved_scheduled"}));

    // The whole month in one reader gives the same days.
    PostCalendar whole = run(ScheduledPostsService::calendarPosts(start, end));
    PostCalendar joined = rest.posts;
    joined.insert(QDate(2025, 3, 7), month.posts.value(QDate(2025, 3, 7)));
    EXPECT_EQ(whole, joined);
    for (auto it = whole.cbegin(); it != whole.cend(); ++it)
        EXPECT_EQ(ScheduledPostsService::leadingStatuses(it.value()), it.key() == QDate(2025, 3, 7)
                                                                          ? month.leadingStatuses.value(it.key())
                                                                          : rest.leadingStatuses.value(it.key()));
}

TEST_F(ScheduledPostsServiceTest, PlansOfAMonthKeepTheirDayKeysAndSkipOnlyTheMalformedRow) {
    server.route("GET", ScheduledPostsService::kPlansCalendarPath)
        .json(200,
              QVariantMap{{"calendar",
                           QVariantMap{{"2025-03-07",
                                        QVariantList{QVariantMap{{"plan_id", 42}, {"brief", "Spring teaser"}},
                                                     QVariantMap{{"plan_id", "p2"}, {"tags", "not a list"}},
                                                     QVariantMap{{"plan_id", "p3"}, {"platforms", QVariantList{"x"}}}}},
                                       {"2025-03-09", QVariantList{QVariantMap{{"plan_id", "p4"}}}}}}});
    const PlanCalendar plans = run(ScheduledPostsService::calendarContentPlans("2025-03"));
    const auto requests = server.requestsTo(ScheduledPostsService::kPlansCalendarPath);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].queryValue("user_id"), uid);
    EXPECT_EQ(requests[0].queryValue("month"), "2025-03");
    ASSERT_EQ(plans.keys(), QStringList({"2025-03-07", "2025-03-09"}));
    ASSERT_EQ(plans.value("2025-03-07").size(), 2);
    EXPECT_EQ(plans.value("2025-03-07").at(0).planId, "42");
    EXPECT_EQ(plans.value("2025-03-07").at(1).planId, "p3");
    EXPECT_EQ(plans.value("2025-03-09").at(0).planId, "p4");
}

TEST_F(ScheduledPostsServiceTest, AnyFailureGivesTheEmptyResultAndNothingIsSentSignedOut) {
    server.route("GET", ScheduledPostsService::kPostsCalendarPath).json(500, QVariantMap{{"detail", "down"}});
    server.route("GET", ScheduledPostsService::kPlansCalendarPath).respond(200, "not json");
    server.route("POST", ScheduledPostsService::kCancelPath).json(404, QVariantMap{});
    server.route("POST", ScheduledPostsService::kPublishNowPath).json(200, QVariantMap{});
    server.route("POST", ScheduledPostsService::kReschedulePath).json(200, QVariantList{1});
    const QDateTime day(QDate(2025, 3, 1), QTime(0, 0), Qt::UTC);
    EXPECT_TRUE(run(ScheduledPostsService::calendarPosts(day, day.addDays(30))).isEmpty());
    EXPECT_TRUE(run(ScheduledPostsService::calendarContentPlans("2025-03")).isEmpty());
    EXPECT_FALSE(run(ScheduledPostsService::cancelPost("d1")));
    EXPECT_TRUE(run(ScheduledPostsService::publishNow("d1")));
    EXPECT_EQ(run(ScheduledPostsService::reschedulePost("d1", day)), std::nullopt); // not a map
    const int sent = static_cast<int>(server.requests().size());
    EXPECT_EQ(sent, 5);

    signOutIfSignedIn();
    EXPECT_TRUE(run(ScheduledPostsService::calendarPosts(day, day.addDays(30))).isEmpty());
    EXPECT_TRUE(run(ScheduledPostsService::calendarContentPlans("2025-03")).isEmpty());
    EXPECT_FALSE(run(ScheduledPostsService::publishNow("d1")));
    EXPECT_FALSE(run(ScheduledPostsService::updateContentPlan("p1", {})));
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(ScheduledPostsServiceTest, RescheduleSendsUtcAndAnUpdateSendsOnlyWhatIsGiven) {
    server.route("POST", ScheduledPostsService::kReschedulePath)
        .json(200, QVariantMap{{"schedule_reason", "Best time"}});
    server.routePrefix("PUT", ScheduledPostsService::kPlanPathPrefix).json(200, QVariantMap{});
    const QDateTime local = QDateTime(QDate(2025, 3, 7), QTime(9, 5));
    const auto answer = run(ScheduledPostsService::reschedulePost("d1", local));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value("schedule_reason"), "Best time");
    const QVariantMap body = server.requestsTo(ScheduledPostsService::kReschedulePath).at(0).jsonMap();
    EXPECT_EQ(body.value("draft_id"), "d1");
    EXPECT_EQ(body.value("user_id"), uid);
    EXPECT_EQ(QDateTime::fromString(body.value("new_publish_at_utc").toString(), Qt::ISODateWithMs), local);
    EXPECT_TRUE(body.value("new_publish_at_utc").toString().endsWith('Z'));

    ScheduledPostsService::PlanChanges tagsOnly;
    tagsOnly.tags = QStringList{"spring"};
    EXPECT_TRUE(run(ScheduledPostsService::updateContentPlan("p1", tagsOnly)));
    ScheduledPostsService::PlanChanges approveOff;
    approveOff.autoApprove = false;
    EXPECT_TRUE(run(ScheduledPostsService::updateContentPlan("p2", approveOff)));
    const auto puts = server.requests();
    ASSERT_EQ(puts.size(), 3);
    EXPECT_EQ(puts[1].path, "/api/v1/content-plans/p1");
    EXPECT_EQ(puts[1].jsonMap(), (QVariantMap{{"user_id", uid}, {"tags", QVariantList{"spring"}}}));
    EXPECT_EQ(puts[2].jsonMap(), (QVariantMap{{"user_id", uid}, {"auto_approve", false}}));
}

TEST_F(ScheduledPostsServiceTest, TheEmbeddedBackendAnswersEmptyCalendarsAndKnowsNoPostOrPlan) {
    useEmbeddedBackend();
    const QDateTime day(QDate(2025, 3, 1), QTime(0, 0), Qt::UTC);
    EXPECT_TRUE(run(ScheduledPostsService::calendarPosts(day, day.addDays(30))).isEmpty());
    EXPECT_TRUE(run(ScheduledPostsService::calendarContentPlans("2025-03")).isEmpty());
    EXPECT_FALSE(run(ScheduledPostsService::cancelPost("d1")));
    EXPECT_FALSE(run(ScheduledPostsService::publishNow("d1")));
    EXPECT_EQ(run(ScheduledPostsService::reschedulePost("d1", day)), std::nullopt);
    EXPECT_FALSE(run(ScheduledPostsService::updateContentPlan("p1", {})));

    // Straight on the wire: empty reads, 404 for the unknown ids.
    const ApiResponse visits = run(ApiClient::get("/api/v1/life-track/visits?start=2025-03-01&end=2025-03-31"));
    EXPECT_EQ(visits.statusCode, 200);
    EXPECT_EQ(visits.jsonMap(), (QVariantMap{{"days", QVariantList()}}));
    const ApiResponse calendar = run(ApiClient::get("/api/v1/content-plans/calendar?month=2025-03"));
    EXPECT_EQ(calendar.jsonMap(), (QVariantMap{{"calendar", QVariantMap()}}));
    const ApiResponse cancel = run(ApiClient::post(ScheduledPostsService::kCancelPath, {{"draft_id", "d9"}}));
    EXPECT_EQ(cancel.statusCode, 404);
    EXPECT_EQ(cancel.jsonMap().value("error"), "There is no scheduled post d9.");
    const ApiResponse plan = run(ApiClient::put("/api/v1/content-plans/p9", {}));
    EXPECT_EQ(plan.statusCode, 404);
    EXPECT_EQ(plan.jsonMap().value("error"), "There is no content plan p9.");
    const ApiResponse wrong = run(ApiClient::post("/api/v1/scheduler/posts/calendar", {}));
    EXPECT_EQ(wrong.statusCode, 405);
}

} // namespace

TEST_F(ScheduledPostsServiceTest, AnalyticsCallsAskWithTheirQueriesAndOnlyTheSyncLogsAnotherStatus) {
    QLoggingCategory::setFilterRules(QStringLiteral("quillmere.dev.ScheduledPostsService=true"));
    test::PrintedMessages printed;
    server.route("GET", ScheduledPostsService::kOptimalTimesPath)
        .json(200, QVariantMap{{"recommended_slots",
                                QVariantList{QVariantMap{{"publish_at_utc", "2025-03-07T09:30:00Z"}, {"day", "Fri"}},
                                             QVariantMap{{"reason", "late"}}}}});
    server.route("GET", ScheduledPostsService::kAnalyticsPath).json(503, QVariantMap{{"detail", "busy"}});
    server.route("GET", ScheduledPostsService::engagementPath(uid, "av1")).json(404, QVariantMap{});
    const QByteArray longBody = QByteArray("x").repeated(199) + "Y" + QByteArray("z").repeated(300);
    server.route("POST", ScheduledPostsService::kSyncAnalyticsPath).respond(500, longBody);

    // A slot without its time empties the whole list.
    EXPECT_TRUE(run(ScheduledPostsService::getOptimalTimes(std::nullopt)).isEmpty());
    EXPECT_TRUE(run(ScheduledPostsService::getOptimalTimes(QString("av1"))).isEmpty());
    EXPECT_EQ(run(ScheduledPostsService::getAnalytics(QString("av1"), 14)), std::nullopt);
    EXPECT_EQ(run(ScheduledPostsService::getEngagementSummary("av1")), std::nullopt);
    EXPECT_EQ(run(ScheduledPostsService::syncAnalytics("av1")), std::nullopt);
    QLoggingCategory::setFilterRules(QString());

    const auto times = server.requestsTo(ScheduledPostsService::kOptimalTimesPath);
    ASSERT_EQ(times.size(), 2);
    EXPECT_EQ(times[0].query, "user_id=" + uid + "&platforms=instagram%2Cx%2Ctiktok&count=5");
    EXPECT_EQ(times[1].query, "user_id=" + uid + "&platforms=instagram%2Cx%2Ctiktok&count=5&avatar_id=av1");
    const auto analytics = server.requestsTo(ScheduledPostsService::kAnalyticsPath);
    ASSERT_EQ(analytics.size(), 1);
    EXPECT_EQ(analytics[0].query, "user_id=" + uid + "&days=14&avatar_id=av1");

    const QString log = test::PrintedMessages::lines().join('\n');
    EXPECT_TRUE(log.contains("❌ getOptimalTimes error: ")) << log.toStdString();
    EXPECT_FALSE(log.contains("getAnalytics")) << log.toStdString();
    EXPECT_FALSE(log.contains("getEngagementSummary")) << log.toStdString();
    const QString sync = QStringLiteral("❌ syncAnalytics HTTP 500: ") + QString(longBody.left(200));
    EXPECT_TRUE(log.contains(sync)) << log.toStdString();
    EXPECT_FALSE(log.contains(sync + "z")) << log.toStdString();
}

TEST(SchedulerAnalyticsReading, DefaultsCutsAndWrongKinds) {
    const SchedulerAnalytics empty = SchedulerAnalytics::fromJson({});
    EXPECT_EQ(empty.periodDays, 30);
    EXPECT_EQ(empty.postedCount, 0);
    EXPECT_EQ(empty.successRatePct, 0.0);
    EXPECT_TRUE(empty.postingByWeekday.isEmpty());
    EXPECT_TRUE(empty.bestHoursByEngagement.isEmpty());
    const SchedulerAnalytics read =
        SchedulerAnalytics::fromJson({{"posting_by_weekday", QVariantMap{{"monday", 2.9}, {"3", 4}}}});
    EXPECT_EQ(read.postingByWeekday, (QList<std::pair<int, int>>{{3, 4}, {0, 2}}));
    EXPECT_THROW(SchedulerAnalytics::fromJson({{"best_hours_by_engagement", QVariantList{QVariantMap{}, 7}}}),
                 CalendarRowError);
    EXPECT_THROW(SchedulerAnalytics::fromJson({{"platform_breakdown", QVariantMap{{"x", "many"}}}}), CalendarRowError);
}

TEST(CalendarDayKeys, AKeyWithAZoneNamesItsUtcDay) {
    const struct {
        const char *key;
        std::optional<QDate> day;
    } cases[] = {
        {"2025-03-07", QDate(2025, 3, 7)},
        {"2025-03-07T23:30:00", QDate(2025, 3, 7)},
        {"2025-03-07T00:00:00Z", QDate(2025, 3, 7)},
        {"2025-03-07T23:00:00-05:00", QDate(2025, 3, 8)},
        {"2025-03-08T01:00:00+02:00", QDate(2025, 3, 7)},
        {"not a day", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ScheduledPostsService::dayOfKey(QString::fromLatin1(c.key)), c.day) << c.key;
}
