// The analytics dashboard as the person sees it, against a scripted main backend and
// the embedded one: the empty state, the hero card and sections from the figures, the
// requests a load sends, a period switch, the newest load winning, and the sync's
// messages and the colours they are drawn in, and the one controller every page works
// with until the route that made it goes.
#include "features/scheduler/analytics/analytics_dashboard_controller.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/features/notifications/screen_fixture.h"
#include "core/screen_requests.h"
#include "foundation/services.h"
#include "platform/backend/server/embedded_backend.h"
#include "services/publishing/scheduled_posts_service.h"
#include "support/scoped_time_zone.h"
#include "widgets/toast/qm_toast.h"

#include <QAccessible>
#include <QDir>
#include <QJSValue>
#include <QLocale>
#include <QPointer>
#include <QQmlListReference>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

using namespace qm;

namespace {

const QByteArray kDashboardQml = R"(
import QtQuick
import Quillmere

AnalyticsDashboardScreen { width: 480; height: 1400 }
)";

class AnalyticsDashboardTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        CompanionScreenTest::SetUp();
        screens::installNotices(
            {nullptr, nullptr,
             [this](const QString &message, const QString &title, const QColor &) { snacks << title + ": " + message; },
             nullptr,
             [this](const QString &message, const QString &title, const QColor &, int ms) {
                 snacks << title + ": " + message + " (" + QString::number(ms) + " ms)";
             }});
    }
    void TearDown() override {
        screens::installNotices({});
        backend.reset();
        CompanionScreenTest::TearDown();
        QLocale::setDefault(QLocale::system());
    }
    void scriptFigures(int posted = 12) {
        server.route("GET", ScheduledPostsService::kAnalyticsPath)
            .json(200, QVariantMap{{"period_days", 30},
                                   {"posted_count", posted},
                                   {"success_rate_pct", 91.0},
                                   {"posting_by_weekday", QVariantMap{{"1", 4}, {"3", 2}}},
                                   {"best_hours_by_engagement",
                                    QVariantList{QVariantMap{{"hour_utc", 14}, {"avg_engagement", 12}}}}});
        server.route("GET", ScheduledPostsService::kOptimalTimesPath)
            .json(200,
                  QVariantMap{{"recommended_slots", QVariantList{QVariantMap{{"publish_at_utc", "2026-03-24T18:30:00Z"},
                                                                             {"reason", "Your audience is online"}}}}});
    }
    AnalyticsDashboardController *controller() const {
        return harness->rootObject()->property("controller").value<AnalyticsDashboardController *>();
    }

    test::ScopedTimeZone zone{"UTC"};
    QStringList snacks;
    std::unique_ptr<platform::EmbeddedBackend> backend;
    QTemporaryDir files;
};

TEST_F(AnalyticsDashboardTest, OnThisComputerTheDashboardSaysThereIsNoDataYet) {
    platform::EmbeddedBackendOptions options;
    options.modelFile = files.filePath("model.json");
    options.contextFile = files.filePath("context.md");
    options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    backend = std::make_unique<platform::EmbeddedBackend>(options);
    qputenv(ApiClient::kBaseUrlEnvVar, backend->baseUrl().toUtf8());
    show(kDashboardQml, QSize(480, 900));
    ASSERT_TRUE(until([&] { return visible("analyticsEmpty"); }));
    EXPECT_EQ(text("analyticsEmptyTitle"), "No analytics data yet");
    EXPECT_FALSE(visible("analyticsBody"));
    // With no page to run behind the bar its blur is not made (it bakes a shader when made).
    EXPECT_FALSE(harness->exists("analyticsAppBarBlur"));
    test::shootLightAndDark(*harness, "analytics-empty", &clock);
    expectNoWarnings();
}

TEST_F(AnalyticsDashboardTest, TheFiguresFillTheHeroCardAndTheInsights) {
    scriptFigures();
    show(kDashboardQml, QSize(480, 1400));
    ASSERT_TRUE(until([&] { return visible("analyticsBody"); }));
    harness->waitForRendering(200);
    {
        // The page runs on under the 56-high frosted bar, which blurs what scrolls behind it.
        QQuickItem *bar = harness->find("analyticsAppBar");
        QQuickItem *body = harness->find("analyticsBody");
        EXPECT_EQ(bar->height(), 56);
        EXPECT_EQ(body->mapToScene({0, 0}).y(), bar->mapToScene({0, 0}).y());
        EXPECT_EQ(harness->find("analyticsAppBarBackdrop")->property("sourceItem").value<QQuickItem *>(), body);
        EXPECT_EQ(harness->find("analyticsAppBarBlur")->property("deviation").toReal(), 18);
    }
    const auto asked = server.requestsTo(ScheduledPostsService::kAnalyticsPath);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].queryItems().queryItemValue("days"), "30");
    EXPECT_FALSE(asked[0].queryItems().hasQueryItem("avatar_id"));
    const auto times = server.requestsTo(ScheduledPostsService::kOptimalTimesPath);
    ASSERT_EQ(times.size(), 1);
    EXPECT_EQ(times[0].queryItems().queryItemValue("platforms", QUrl::FullyDecoded), "instagram,x,tiktok");
    EXPECT_EQ(times[0].queryItems().queryItemValue("count"), "5");

    EXPECT_EQ(text("analyticsPosted"), "12");
    EXPECT_EQ(text("analyticsPerWeek"), "2.8");
    EXPECT_EQ(text("analyticsSuccess"), "91%");
    EXPECT_EQ(text("analyticsLastSync"), "Never synced");
    EXPECT_EQ(text("analyticsBestDay"), "Tuesday (4 posts)");
    EXPECT_EQ(text("analyticsPeakHour"), "14:00 UTC (12 avg)");
    EXPECT_EQ(text("analyticsSlotWhen"), "Tue, Mar 24 at 18:30");
    EXPECT_FALSE(visible("analyticsAvatars"));
    EXPECT_FALSE(visible("analyticsStrip"));
    test::shootLightAndDark(*harness, "analytics-figures", &clock);

    // Pulled down past the threshold, everything loads again under the violet disc on
    // the sheet background.
    QQuickItem *body = harness->find("analyticsBody");
    QQuickItem *disc = harness->find("pullRefreshIndicator");
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->property("accent").value<QColor>(), QColor("#8B7CF6"));
    EXPECT_EQ(disc->property("disc").value<QColor>(), AppThemeService::instance().sheetBackground());
    const auto pulledFrom = server.requestsTo(ScheduledPostsService::kAnalyticsPath).size();
    body->setProperty("contentY", -100.0);
    ASSERT_TRUE(
        until([&] { return server.requestsTo(ScheduledPostsService::kAnalyticsPath).size() == pulledFrom + 1; }));
    body->setProperty("contentY", 0.0);
    ASSERT_TRUE(until([&] { return !controller()->isLoading(); }));
    ASSERT_TRUE(until([&] { return !disc->isVisible(); })) << "the disc goes once the load is over";

    // An avatar with an engagement summary: the strip and the summary's sections.
    server.route("GET", ScheduledPostsService::engagementPath(uid, "av1"))
        .json(200,
              QVariantMap{
                  {"engagement", QVariantMap{{"totalViews", 1000},
                                             {"totalLikes", 40},
                                             {"totalComments", 5},
                                             {"totalShares", 5},
                                             {"totalSaves", 10}}},
                  {"platformEngagement",
                   QVariantMap{{"instagram", QVariantMap{{"views", 800}, {"likes", 30}, {"comments", 4}, {"posts", 3}}},
                               {"quillmere", QVariantMap{{"views", 200}, {"likes", 10}, {"posts", 1}}}}},
                  {"topPosts", QVariantList{QVariantMap{{"title", "Spring reel"},
                                                        {"engagementScore", 420},
                                                        {"platforms", QVariantList{"instagram"}},
                                                        {"publishedAt", "2026-03-12T10:00:00Z"}}}},
                  {"contentTypeEngagement", QVariantMap{{"video", QVariantMap{{"views", 800}, {"posts", 3}}},
                                                        {"image", QVariantMap{{"views", 200}, {"posts", 1}}}}}});
    controller()->selectAvatar("av1");
    ASSERT_TRUE(until([&] { return visible("analyticsStrip") && visible("analyticsLeaderboard"); }));
    harness->waitForRendering(200);
    EXPECT_EQ(text("analyticsScore"), "1.2K");
    EXPECT_EQ(text("analyticsRateText"), "5.0% rate");
    EXPECT_EQ(text("analyticsTopTitle"), "Spring reel");
    EXPECT_TRUE(visible("analyticsContentMix"));
    test::shootLightAndDark(*harness, "analytics-summary", &clock);

    // A period pill loads again with its days, also the one already chosen.
    const auto loads = server.requestsTo(ScheduledPostsService::kAnalyticsPath).size();
    EXPECT_EQ(server.requestsTo(ScheduledPostsService::kAnalyticsPath).last().queryItems().queryItemValue("avatar_id"),
              "av1");
    tap("analyticsPeriod_90d");
    ASSERT_TRUE(until([&] { return server.requestsTo(ScheduledPostsService::kAnalyticsPath).size() == loads + 1; }));
    EXPECT_EQ(server.requestsTo(ScheduledPostsService::kAnalyticsPath).last().queryItems().queryItemValue("days"),
              "90");
    tap("analyticsPeriod_90d");
    ASSERT_TRUE(until([&] { return server.requestsTo(ScheduledPostsService::kAnalyticsPath).size() == loads + 2; }));

    // While a load runs, the app bar's spinner turns in the accent at half strength.
    server.route("GET", ScheduledPostsService::kAnalyticsPath).silent();
    tap("analyticsPeriod_7d");
    ASSERT_TRUE(until([&] { return visible("analyticsReloadSpinner"); }));
    const QColor spinner = harness->find("analyticsReloadSpinner")
                               ->property("palette")
                               .value<QObject *>()
                               ->property("dark")
                               .value<QColor>();
    // The dashboard's own violet, whatever the colour theme.
    EXPECT_EQ(spinner.rgb(), QColor("#8B7CF6").rgb());
    EXPECT_NEAR(spinner.alphaF(), 0.5, 0.01);
    EXPECT_EQ(
        harness->find("analyticsSyncSpinner")->property("palette").value<QObject *>()->property("dark").value<QColor>(),
        QColor("white"))
        << "the sync button's spinner is white on the accent";
    harness->waitForRendering(100);
    test::shootLightAndDark(*harness, "analytics-loading", &clock);
    expectNoWarnings();
}

// The dashboard by the keys alone: Tab goes through its named controls, each with its
// ring, to a period pill, which Space chooses (the figures load again for its days) and
// which then reads as checked.
TEST_F(AnalyticsDashboardTest, APeriodIsChosenByTheKeys) {
    scriptFigures();
    show(kDashboardQml, QSize(480, 1400));
    ASSERT_TRUE(until([&] { return visible("analyticsBody"); }));
    harness->waitForRendering(200);
    QQuickWindow *window = harness->window();
    const auto pillWithKeys = [&] {
        QQuickItem *focused = window->activeFocusItem();
        return focused && focused->parentItem() ? focused->parentItem()->objectName() : QString();
    };
    QStringList names;
    for (int i = 0; i < 30 && pillWithKeys() != "analyticsPeriod_90d"; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        QQuickItem *focused = window->activeFocusItem();
        ASSERT_TRUE(focused);
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(focused);
        const QString name = face ? face->text(QAccessible::Name) : QString();
        EXPECT_FALSE(name.isEmpty()) << "a stop without a name after " << names.join(", ").toStdString();
        names << name;
        QQuickItem *ring = focused->findChild<QQuickItem *>("focusRing", Qt::FindDirectChildrenOnly);
        EXPECT_TRUE(ring && ring->isVisible()) << name.toStdString();
    }
    ASSERT_EQ(pillWithKeys(), "analyticsPeriod_90d") << names.join(", ").toStdString();
    harness->waitForRendering(100);
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/analytics-keys-period.png");
    const auto loads = server.requestsTo(ScheduledPostsService::kAnalyticsPath).size();
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(until([&] { return server.requestsTo(ScheduledPostsService::kAnalyticsPath).size() == loads + 1; }));
    EXPECT_EQ(server.requestsTo(ScheduledPostsService::kAnalyticsPath).last().queryItems().queryItemValue("days"),
              "90");
    ASSERT_TRUE(until([&] { return !controller()->isLoading(); }));
    EXPECT_EQ(controller()->period(), 90);
    // The pills are made again for the period chosen: the new one reads as checked.
    bool checked = false;
    for (QQuickItem *part : harness->find("analyticsPeriod_90d")->childItems()) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(part);
        if (face && face->role() == QAccessible::RadioButton)
            checked = face->state().checked;
    }
    EXPECT_TRUE(checked) << "the chosen period reads as checked";
    expectNoWarnings();
}

QStringList chipValues(QQuickItem *chips) {
    QStringList values;
    for (QQuickItem *value : chips->findChildren<QQuickItem *>("analyticsChipValue"))
        values << value->property("text").toString();
    return values;
}

qreal sceneTop(QQuickItem *item) { return item->mapToScene({0, 0}).y(); }
qreal sceneBottom(QQuickItem *item) { return item->mapToScene({0, item->height()}).y(); }
qreal sceneRight(QQuickItem *item) { return item->mapToScene({item->width(), 0}).x(); }

TEST_F(AnalyticsDashboardTest, TheLeaderboardAndTopPostsShowTheirMarksFiguresAndDividers) {
    scriptFigures();
    server.route("GET", ScheduledPostsService::engagementPath(uid, "av1"))
        .json(200,
              QVariantMap{
                  {"platformEngagement",
                   QVariantMap{{"instagram", QVariantMap{{"views", 800}, {"likes", 30}, {"comments", 4}, {"posts", 3}}},
                               {"quillmere", QVariantMap{{"views", 200}, {"likes", 10}, {"posts", 1}}},
                               {"tiktok", QVariantMap{{"views", 50}, {"likes", 2}, {"posts", 1}}}}},
                  {"topPosts", QVariantList{QVariantMap{{"title", "Spring reel"},
                                                        {"engagementScore", 420},
                                                        {"views", 1500},
                                                        {"likes", 40},
                                                        {"comments", 6},
                                                        {"platforms", QVariantList{"instagram", "x", "tiktok",
                                                                                   "youtube", "linkedin"}},
                                                        {"publishedAt", "2026-03-12T10:00:00Z"}},
                                            QVariantMap{{"title", "Studio news"},
                                                        {"engagementScore", 120},
                                                        {"platforms", QVariantList{"quillmere"}}},
                                            QVariantMap{{"title", "Behind the scenes"}, {"engagementScore", 50}}}},
                  {"contentTypeEngagement", QVariantMap{{"video", QVariantMap{{"views", 800}, {"posts", 3}}}}}});
    show(kDashboardQml, QSize(480, 1700));
    ASSERT_TRUE(until([&] { return visible("analyticsBody"); }));
    controller()->selectAvatar("av1");
    ASSERT_TRUE(until([&] { return visible("analyticsLeaderboard") && visible("analyticsTopPosts"); }));
    harness->waitForRendering(200);
    const auto &theme = AppThemeService::instance();

    // Leaderboard: instagram, quillmere, tiktok by score, a faint line before the second and third.
    const auto leaderDividers = shown("analyticsLeaderDivider");
    EXPECT_EQ(leaderDividers.size(), 2);
    // After the rank badge the platform's mark: the app's own logo for its feed, else the platform's icon.
    EXPECT_EQ(shown("analyticsLeaderLogo").size(), 1);
    const auto leaderMarks = shown("analyticsLeaderMark");
    ASSERT_EQ(leaderMarks.size(), 2);
    EXPECT_EQ(leaderMarks[0]->property("text").toString(), QString::fromUtf8("\uf030"));
    EXPECT_EQ(leaderMarks[0]->property("color").value<QColor>(), QColor("#E4405F"));
    EXPECT_EQ(leaderMarks[1]->property("color").value<QColor>(), QColor("#00F2EA"));
    // The bar runs on the card colour; the chips read views, likes, comments and shares, the score at the end.
    EXPECT_EQ(harness->find("analyticsLeaderTrack")->property("color").value<QColor>(), theme.cardColor());
    const auto leaderChips = shown("analyticsLeaderChips");
    ASSERT_EQ(leaderChips.size(), 3);
    EXPECT_EQ(chipValues(leaderChips[0]), QStringList({"800", "30", "4", "0"}));
    const auto scores = shown("analyticsLeaderScore");
    ASSERT_EQ(scores.size(), 3);
    EXPECT_EQ(scores[0]->property("text").toString(), "910");
    QQuickItem *track = harness->find("analyticsLeaderTrack");
    EXPECT_NEAR(sceneRight(scores[0]), sceneRight(track), 0.5) << "the score ends where the bar ends";
    EXPECT_GT(scores[0]->mapToScene({0, 0}).x(), sceneRight(leaderChips[0]) + 100);

    // Top posts: a faint line before every post after the first.
    EXPECT_EQ(shown("analyticsTopDivider").size(), 2);
    // The first badge fades from 30 % to 10 % of gold from the left; the others are on the card colour.
    QQuickItem *gold = harness->find("analyticsTopGold");
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(gold));
    EXPECT_EQ(shown("analyticsTopGold").size(), 1);
    QObject *fade = gold->property("gradient").value<QJSValue>().toQObject();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->property("orientation").toInt(), Qt::Horizontal);
    QQmlListReference stops(fade, "stops");
    ASSERT_EQ(stops.count(), 2);
    EXPECT_EQ(stops.at(0)->property("color").value<QColor>().rgb(), QColor("#FFD700").rgb());
    EXPECT_NEAR(stops.at(0)->property("color").value<QColor>().alphaF(), 0.3, 0.01);
    EXPECT_NEAR(stops.at(1)->property("color").value<QColor>().alphaF(), 0.1, 0.01);
    const auto badges = shown("analyticsTopBadge");
    ASSERT_EQ(badges.size(), 3);
    EXPECT_EQ(badges[1]->property("color").value<QColor>(), theme.cardColor());
    // Under the title the first three platforms' icons in their colours, then the date when there is one.
    const auto marks = shown("analyticsTopMark");
    ASSERT_EQ(marks.size(), 4) << "three of the first post's five, the second post's one, none for the third";
    EXPECT_EQ(marks[0]->property("color").value<QColor>(), QColor("#E4405F"));
    EXPECT_EQ(marks[2]->property("color").value<QColor>(), QColor("#00F2EA"));
    EXPECT_EQ(marks[3]->property("text").toString(), QString::fromUtf8("\uf0ac"));
    EXPECT_EQ(marks[3]->property("color").value<QColor>(), QColor("#8B7CF6"));
    const auto dates = shown("analyticsTopDate");
    ASSERT_EQ(dates.size(), 1);
    EXPECT_EQ(dates[0]->property("text").toString(), "Mar 12");
    EXPECT_GT(dates[0]->mapToScene({0, 0}).x(), sceneRight(marks[2]));
    // At the right the score with the views, likes and comments under it, both at the end.
    const auto topScores = shown("analyticsTopScore");
    const auto topChips = shown("analyticsTopChips");
    ASSERT_EQ(topChips.size(), 3);
    EXPECT_EQ(topScores[0]->property("text").toString(), "420");
    EXPECT_EQ(chipValues(topChips[0]), QStringList({"1.5K", "40", "6"}));
    EXPECT_GE(sceneTop(topChips[0]), sceneBottom(topScores[0]));
    EXPECT_NEAR(sceneRight(topChips[0]), sceneRight(topScores[0]), 0.5);

    // The content mix's bar runs on the card colour; a weekday without posts is edged in 30 % of the divider.
    EXPECT_EQ(harness->find("analyticsMixTrack")->property("color").value<QColor>(), theme.cardColor());
    const QColor edge = harness->findAll("analyticsHeatCell")
                            .at(0)
                            ->parentItem()
                            ->property("border")
                            .value<QObject *>()
                            ->property("color")
                            .value<QColor>();
    EXPECT_EQ(edge.rgb(), theme.dividerColor().rgb());
    EXPECT_NEAR(edge.alphaF(), 0.3, 0.01);

    // Each section: its heading, 8, the section, and 16 before the next heading.
    const struct {
        const char *heading;
        const char *section;
        const char *next;
    } stacks[] = {{"analyticsPlatformsTitle", "analyticsLeaderboard", "analyticsTopPostsTitle"},
                  {"analyticsTopPostsTitle", "analyticsTopPosts", "analyticsContentMixTitle"},
                  {"analyticsContentMixTitle", "analyticsContentMix", "analyticsInsightsTitle"}};
    for (const auto &stack : stacks) {
        SCOPED_TRACE(stack.heading);
        EXPECT_EQ(sceneTop(harness->find(stack.section)) - sceneBottom(harness->find(stack.heading)), 8);
        EXPECT_EQ(sceneTop(harness->find(stack.next)) - sceneBottom(harness->find(stack.section)), 16);
    }
    test::shootLightAndDark(*harness, "analytics-sections", &clock);
    expectNoWarnings();
}

TEST_F(AnalyticsDashboardTest, OnlyTheNewestLoadIsAppliedAndAnAvatarSwitchClearsTheSummary) {
    server.route("GET", ScheduledPostsService::kAnalyticsPath)
        .withQuery("days", "30")
        .json(200, QVariantMap{{"posted_count", 30}})
        .delayed(1200);
    server.route("GET", ScheduledPostsService::kAnalyticsPath)
        .withQuery("days", "7")
        .json(200, QVariantMap{{"posted_count", 7}});
    server.route("GET", ScheduledPostsService::kOptimalTimesPath).json(200, QVariantMap{});
    server.route("GET", ScheduledPostsService::engagementPath(uid, "av1"))
        .json(200, QVariantMap{{"lastSyncedAt", "2026-03-20T08:00:00Z"},
                               {"engagement", QVariantMap{{"totalViews", 1000}, {"totalLikes", 40}}}});
    server.route("GET", ScheduledPostsService::engagementPath(uid, "av2")).json(500, QVariantMap{});
    AnalyticsDashboardController ctl;
    ctl.onInit();
    ctl.setPeriod(7);
    ASSERT_TRUE(until([&] { return !ctl.isLoading(); }, 8000));
    ASSERT_TRUE(ctl.analytics().has_value());
    EXPECT_EQ(ctl.analytics()->postedCount, 7);

    ctl.selectAvatar("av1");
    ASSERT_TRUE(until([&] { return ctl.summary().has_value() && !ctl.isLoading(); }, 8000));
    EXPECT_EQ(ctl.lastSyncText(), "1h ago");
    EXPECT_TRUE(ctl.hasStrip());
    // The same chip again loads nothing.
    const auto before = server.requestsTo(ScheduledPostsService::kAnalyticsPath).size();
    ctl.selectAvatar("av1");
    EXPECT_EQ(server.requestsTo(ScheduledPostsService::kAnalyticsPath).size(), before);
    // Another avatar whose summary fails shows none of the first one's.
    ctl.selectAvatar("av2");
    EXPECT_FALSE(ctl.summary().has_value());
    ASSERT_TRUE(until([&] { return !ctl.isLoading(); }, 8000));
    EXPECT_FALSE(ctl.summary().has_value());
    EXPECT_EQ(ctl.lastSyncText(), "Never synced");
}

// The page as one of a route's (the root navigator's page), which lets the page go and
// builds it again, as the workspace does with a page shown long ago.
const QByteArray kDashboardRouteQml = R"(
import QtQuick
import Quillmere

Item {
    id: host
    width: 480; height: 1100
    property bool routeLives: true
    property bool pageBuilt: true
    property bool secondPage: false
    Loader {
        anchors.fill: parent
        active: host.routeLives
        sourceComponent: Item {
            objectName: "routePageFrame"
            Loader {
                anchors.fill: parent
                active: host.pageBuilt
                source: "qrc:/qt/qml/Quillmere/features/scheduler/analytics/AnalyticsDashboardScreen.qml"
            }
        }
    }
    Loader {
        anchors.fill: parent
        active: host.secondPage
        sourceComponent: Item {
            objectName: "routePageFrame"
            AnalyticsDashboardScreen { objectName: "secondDashboard"; anchors.fill: parent }
        }
    }
}
)";

TEST_F(AnalyticsDashboardTest, EveryPageWorksWithTheRegisteredControllerWhichGoesWithThePageThatMadeIt) {
    scriptFigures();
    show(kDashboardRouteQml, QSize(480, 1100));
    const auto shownController = [&] {
        QQuickItem *screen = harness->tryFind("analyticsDashboardScreen");
        return screen ? screen->property("controller").value<AnalyticsDashboardController *>() : nullptr;
    };
    const auto loads = [&] { return server.requestsTo(ScheduledPostsService::kAnalyticsPath).size(); };
    ASSERT_TRUE(until([&] { return shownController() && shownController()->hasAnalytics(); }));
    QPointer<AnalyticsDashboardController> first = shownController();
    EXPECT_EQ(Services::instance().tryFind<AnalyticsDashboardController>().get(), first.data());
    harness->waitForRendering(100);
    tap("analyticsPeriod_7d");
    ASSERT_TRUE(until([&] { return first->period() == 7 && !first->isLoading(); }));
    ASSERT_EQ(loads(), 2);

    // Another page shown meanwhile works with the same controller and loads nothing.
    QObject *root = harness->rootObject();
    root->setProperty("secondPage", true);
    ASSERT_TRUE(until([&] { return harness->tryFind("secondDashboard") != nullptr; }));
    QPointer<QQuickItem> second = harness->find("secondDashboard");
    EXPECT_EQ(second->property("controller").value<AnalyticsDashboardController *>(), first.data());
    EXPECT_EQ(loads(), 2);
    root->setProperty("secondPage", false);
    ASSERT_TRUE(until(deleted(second)));
    ASSERT_FALSE(first.isNull()) << "the page that made it still shows";

    // The page let go and built again under its route takes up the controller as it was.
    QPointer<QQuickItem> firstPage = harness->find("analyticsDashboardScreen");
    root->setProperty("pageBuilt", false);
    ASSERT_TRUE(until(deleted(firstPage)));
    ASSERT_FALSE(first.isNull());
    root->setProperty("pageBuilt", true);
    ASSERT_TRUE(until([&] { return shownController() != nullptr; }));
    harness->waitForRendering(100);
    EXPECT_EQ(shownController(), first.data());
    EXPECT_TRUE(visible("analyticsBody"));
    EXPECT_EQ(shownController()->period(), 7);
    EXPECT_TRUE(until([&] { return harness->find("analyticsPeriod_7d")->property("chosen").toReal() == 1; }));
    EXPECT_EQ(loads(), 2) << "showing it again loads nothing";

    // The end of the route that made it takes it along: the next page starts afresh.
    root->setProperty("routeLives", false);
    ASSERT_TRUE(until(deleted(first)));
    EXPECT_EQ(Services::instance().tryFind<AnalyticsDashboardController>(), nullptr);
    root->setProperty("routeLives", true);
    ASSERT_TRUE(until([&] { return shownController() && shownController()->hasAnalytics(); }));
    EXPECT_EQ(shownController()->period(), 30);
    EXPECT_EQ(loads(), 3);
    expectNoWarnings();
}

TEST_F(AnalyticsDashboardTest, TheSyncsMessages) {
    scriptFigures();
    AnalyticsDashboardController ctl;
    run(ctl.syncPlatformAnalytics());
    EXPECT_EQ(snacks, QStringList({"Error: No avatar selected"}));
    EXPECT_TRUE(server.requestsTo(ScheduledPostsService::kSyncAnalyticsPath).isEmpty());

    server.route("GET", ScheduledPostsService::engagementPath(uid, "av1")).json(404, QVariantMap{});
    ctl.selectAvatar("av1");
    server.route("POST", ScheduledPostsService::kSyncAnalyticsPath)
        .json(500, QVariantMap{{"detail", QString(300, 'x')}})
        .json(200, QVariantMap{{"success", false}})
        .json(200, QVariantMap{{"success", true},
                               {"lastSyncedAt", "2026-03-20T08:55:00Z"},
                               {"platforms_scraped", QVariantList{"tiktok"}},
                               {"platforms_skipped", QVariantList{"instagram", "x"}},
                               {"engagement", QVariantMap{{"totalViews", 5}}}});
    run(ctl.syncPlatformAnalytics());
    run(ctl.syncPlatformAnalytics());
    run(ctl.syncPlatformAnalytics());
    EXPECT_EQ(
        snacks.mid(1),
        QStringList({"Sync Failed: Could not reach the analytics service", "Sync Failed: Could not fetch analytics",
                     QString::fromUtf8("Analytics Refreshed: Synced tiktok \u00b7 skipped: instagram, x (3000 ms)")}));
    EXPECT_EQ(server.requestsTo(ScheduledPostsService::kSyncAnalyticsPath)[0].jsonMap().value("avatar_id").toString(),
              "av1");
    EXPECT_EQ(ctl.lastSyncText(), "5m ago");
    EXPECT_FALSE(ctl.isSyncing());
}

TEST_F(AnalyticsDashboardTest, TheSnackBarsAreWrittenInTheMainTextColourOfTheMode) {
    scriptFigures();
    server.route("GET", ScheduledPostsService::engagementPath(uid, "av1")).json(404, QVariantMap{});
    const QVariantMap synced{{"success", true}, {"platforms_scraped", QVariantList{"tiktok"}}};
    server.route("POST", ScheduledPostsService::kSyncAnalyticsPath)
        .json(200, QVariantMap{{"success", false}})
        .json(200, synced)
        .json(200, QVariantMap{{"success", false}})
        .json(200, synced);
    QmToast::installAsNotices();
    show(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 480; height: 900; color: AppTheme.scaffoldBackground
    ToastHost { anchors.fill: parent; AnalyticsDashboardScreen { anchors.fill: parent } }
}
)");
    auto *ctl =
        harness->find("analyticsDashboardScreen")->property("controller").value<AnalyticsDashboardController *>();
    ASSERT_NE(ctl, nullptr);
    ctl->selectAvatar("av1");
    ASSERT_TRUE(until([&] { return !ctl->isLoading(); }));
    auto &theme = AppThemeService::instance();
    const struct {
        AppBrightnessMode mode;
        QColor ink;
    } modes[] = {{AppBrightnessMode::light, QColor::fromRgba(0xFF1A1A2E)}, {AppBrightnessMode::dark, Qt::white}};
    for (const auto &mode : modes) {
        SCOPED_TRACE(mode.ink.name().toStdString());
        run(theme.setBrightnessMode(mode.mode));
        // The red failure and the green success alike, title and message.
        for (const char *title : {"Sync Failed", "Analytics Refreshed"}) {
            run(ctl->syncPlatformAnalytics());
            clock.runDue();
            ASSERT_TRUE(until([&] { return text("snackbarTitle") == title; }));
            EXPECT_EQ(harness->property("snackbarTitle", "color").value<QColor>(), mode.ink) << title;
            EXPECT_EQ(harness->property("snackbarMessage", "color").value<QColor>(), mode.ink) << title;
        }
        EXPECT_TRUE(until([&] { return harness->property("toastHost", "progress").toDouble() == 1.0; }));
        EXPECT_TRUE(harness->waitForRendering());
        harness->screenshot(QString("%1/analytics-snackbar-%2.png")
                                .arg(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()),
                                     mode.mode == AppBrightnessMode::light ? "light" : "dark"));
    }
    run(theme.setBrightnessMode(AppBrightnessMode::light));
    QmToast::instance().hideSnackbars();
    expectNoWarnings();
}

} // namespace
