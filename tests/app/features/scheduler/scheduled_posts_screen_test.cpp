// The posting calendar as the person sees it, against a scripted main backend: the
// month's requests, the markers, the filters, the day's cards (plans before posts),
// the spinner while a month loads, an action confirmed and reported, a failed one
// reported by nothing, a slow answer for a month paged away from, and the range.
#include "features/scheduler/content_plan_editor.h"
#include "features/scheduler/scheduled_posts_controller.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/features/notifications/screen_fixture.h"
#include "app/services/notification/opened_links.h"
#include "core/screen_requests.h"
#include "services/publishing/scheduled_posts_service.h"
#include "services/theme/app_theme_service.h"
#include "support/png_bytes.h"
#include "support/reader_buttons.h"
#include "support/scoped_time_zone.h"

#include <QDesktopServices>
#include <QLocale>
#include <QTest>

using namespace qm;

namespace {

const QByteArray kScreenQml = R"(
import QtQuick
import Quillmere

ScheduledPostsScreen { width: 480; height: 1100 }
)";

class ScheduledPostsScreenTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        CompanionScreenTest::SetUp();
        screens::installNotices(
            {nullptr, nullptr, [this](const QString &message, const QString &title, const QColor &) {
                 snacks << title + ": " + message;
             }});
    }
    void TearDown() override {
        screens::installNotices({});
        CompanionScreenTest::TearDown();
        QLocale::setDefault(QLocale::system());
    }

    static QVariantMap post(const QString &id, const QString &status, const QVariantMap &more = {}) {
        QVariantMap row{{"draft_id", id},
                        {"status", status},
                        {"avatar_name", "Mira"},
                        {"content", "Post " + id},
                        {"platforms", QVariantList{"instagram", "quillmere"}},
                        {"publish_at_utc", "2026-03-20T17:08:00Z"}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            row.insert(it.key(), it.value());
        return row;
    }
    // March 2026: the 20th (today) has a plan and three posts, the 12th two kinds of
    // post and a plan, the 5th four statuses.
    void scriptMarch() {
        server.route("GET", ScheduledPostsService::kPostsCalendarPath)
            .withQuery("start_date", "2026-03-01")
            .json(200,
                  QVariantMap{
                      {"calendar",
                       QVariantMap{{"2026-03-20", QVariantList{post("a", "approved_scheduled"),
                                                               post("b", "error", {{"last_error", "Token expired"}}),
                                                               post("c", "posted")}},
                                   {"2026-03-12",
                                    QVariantList{post("d", "approved_scheduled"), post("e", "approved_scheduled")}},
                                   {"2026-03-05",
                                    QVariantList{post("f", "posted"), post("g", "error"), post("h", "failed_permanent"),
                                                 post("i", "approved_scheduled")}}}}});
        server.route("GET", ScheduledPostsService::kPlansCalendarPath)
            .withQuery("month", "2026-03")
            .json(200,
                  QVariantMap{{"calendar",
                               QVariantMap{{"2026-03-20", QVariantList{QVariantMap{{"plan_id", 42},
                                                                                   {"scheduled_date", "2026-03-20"},
                                                                                   {"brief", "A spring reel"},
                                                                                   {"content_type", "video"},
                                                                                   {"auto_approve", true},
                                                                                   {"tags", QVariantList{"spring"}}}}},
                                           {"2026-03-12", QVariantList{QVariantMap{{"plan_id", 7}}}}}}});
    }
    void emptyMonth(const QString &start, const QString &month, int delayMs = 0) {
        auto posts = server.route("GET", ScheduledPostsService::kPostsCalendarPath).withQuery("start_date", start);
        posts.json(200, QVariantMap{{"calendar", QVariantMap{}}});
        if (delayMs > 0)
            posts.delayed(delayMs);
        server.route("GET", ScheduledPostsService::kPlansCalendarPath)
            .withQuery("month", month)
            .json(200, QVariantMap{{"calendar", QVariantMap{}}});
    }
    ScheduledPostsController *controller() const {
        return harness->rootObject()->property("controller").value<ScheduledPostsController *>();
    }
    QStringList markersOf(int day) const {
        QStringList keys;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            for (QQuickItem *child : item->childItems()) {
                if (child->objectName().startsWith("schedulerMarker_") && test::QmlHarness::isEffectivelyVisible(child))
                    keys << child->objectName().mid(16) + ":" + child->property("tone").toString();
                walk(child);
            }
        };
        for (QQuickItem *cell : harness->findAll(QStringLiteral("schedulerDay_%1").arg(day)))
            walk(cell);
        return keys;
    }
    QStringList texts(const QString &name) const {
        QStringList out;
        for (QQuickItem *item : shown(name))
            out << textOf(item);
        return out;
    }

    test::ScopedTimeZone zone{"UTC"};
    QStringList snacks;
};

TEST_F(ScheduledPostsScreenTest, TheMonthShowsItsMarkersAndTodaysPlansBeforeItsPosts) {
    scriptMarch();
    show(kScreenQml, QSize(480, 1100));
    ASSERT_TRUE(until([&] { return controller()->refreshCounter() == 1; }));
    harness->waitForRendering(200);

    const auto posts = server.requestsTo(ScheduledPostsService::kPostsCalendarPath);
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].queryItems().queryItemValue("start_date"), "2026-03-01");
    EXPECT_EQ(posts[0].queryItems().queryItemValue("end_date"), "2026-03-31");
    EXPECT_EQ(server.requestsTo(ScheduledPostsService::kPlansCalendarPath)[0].queryItems().queryItemValue("month"),
              "2026-03");

    EXPECT_EQ(text("schedulerMonthTitle"), "March 2026");
    EXPECT_EQ(text("schedulerDayLabel"), "Friday, Mar 20");
    EXPECT_EQ(markersOf(5), QStringList({"posted:green", "error:red", "failed_permanent:red"}));
    EXPECT_EQ(markersOf(12), QStringList({"approved_scheduled:violet", "planned:amber"}));
    EXPECT_TRUE(markersOf(13).isEmpty());

    ASSERT_EQ(shown("contentPlanCard").size(), 1);
    EXPECT_EQ(texts("contentPlanType"), QStringList({"Video"}));
    EXPECT_EQ(texts("contentPlanTypeIcon"), QStringList({QString(QChar(0xf073))})) << "a calendar note";
    EXPECT_EQ(texts("contentPlanStatus"), QStringList({"Planned"}));
    EXPECT_TRUE(visible("contentPlanAuto"));
    EXPECT_EQ(texts("contentPlanTag"), QStringList({"spring"}));
    // The in-app feed's badge carries the logo picture, fitted and untinted.
    const auto logos = shown("schedulerPlatformLogo");
    ASSERT_FALSE(logos.isEmpty());
    EXPECT_EQ(logos[0]->property("source").toUrl().toString(), "qrc:/qt/qml/Quillmere/assets/images/logo.png");
    EXPECT_EQ(logos[0]->property("status").toInt(), 1) << "the picture loads";
    EXPECT_EQ(texts("scheduledPostStatus"), QStringList({"Scheduled", "Error", "Published"}));
    EXPECT_EQ(texts("scheduledPostError"), QStringList({"Token expired"}));
    EXPECT_EQ(texts("scheduledPostTime").value(0), "5:08 PM");
    // The plan card comes first in the list.
    EXPECT_LT(shown("contentPlanCard")[0]->mapToScene({0, 0}).y(),
              shown("scheduledPostCard")[0]->mapToScene({0, 0}).y());
    // Reschedule only on the pending post; publish now on pending and failed.
    EXPECT_EQ(shown("scheduledPostReschedule").size(), 1);
    EXPECT_EQ(shown("scheduledPostPublishNow").size(), 2);
    // The page runs on under the frosted bar: the bar blurs what scrolls behind it.
    QQuickItem *bar = harness->find("schedulerAppBar");
    QQuickItem *calendar = harness->find("schedulerBody");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->height(), 56);
    EXPECT_EQ(calendar->mapToScene({0, 0}).y(), bar->mapToScene({0, 0}).y()) << "the body starts under the bar";
    EXPECT_EQ(harness->find("schedulerAppBarBackdrop")->property("sourceItem").value<QQuickItem *>(), calendar);
    test::shootLightAndDark(*harness, "scheduler-month", &clock);
    expectNoWarnings();
}

TEST_F(ScheduledPostsScreenTest, ATappedPostOpensItsDetailSheetWhoseActionsCloseItFirst) {
    scriptMarch();
    server.route("POST", ScheduledPostsService::kCancelPath).json(200, QVariantMap{{"success", true}});
    show(kScreenQml, QSize(480, 1100));
    ASSERT_TRUE(until([&] { return controller()->refreshCounter() == 1; }));
    harness->waitForRendering(200);

    // The error post: its text opens the sheet.
    tap(shown("scheduledPostText")[1]);
    ASSERT_TRUE(until([&] { return visible("postDetailSheet"); }));
    EXPECT_EQ(text("postDetailStatus"), QString::fromUtf8("Error \u2014 Will Retry"));
    EXPECT_EQ(text("postDetailBy"), "by Mira");
    EXPECT_EQ(text("postDetailErrorText"), "Token expired");
    EXPECT_EQ(texts("postDetailStepLabel"), QStringList({"Created", "Approved", "Scheduled", "Error"}));
    EXPECT_TRUE(visible("postDetailPublishNow"));
    EXPECT_FALSE(visible("postDetailReschedule"));
    test::shootLightAndDark(*harness, "scheduler-post-detail", &clock);
    // Only the top corners are round: the bottom ones lie past the window's edge.
    QQuickItem *panel = harness->find("postDetailPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->mapToScene({0, panel->height()}).y(), 1100 + panel->property("radius").toReal());
    EXPECT_EQ(harness->find("postDetailPublishNow")->property("ink").value<QColor>(), QColor("#3A3A3A"))
        << "the sheet's buttons write in dark grey in light mode";

    // Dragged down by its top bar a little, the sheet goes back up; far enough, it closes.
    QQuickItem *bar = harness->find("postDetailTopBar");
    ASSERT_NE(bar, nullptr);
    const auto dragBy = [&](int dy) {
        const QPoint from = bar->mapToScene({bar->width() / 3, bar->height() / 2}).toPoint();
        QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(harness->window(), from + QPoint(0, dy * step / 10));
        QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, dy));
    };
    dragBy(40);
    EXPECT_TRUE(visible("postDetailSheet"));
    EXPECT_EQ(harness->find("postDetailSheet")->property("dragDown").toReal(), 0);
    dragBy(220);
    ASSERT_TRUE(until([&] { return !visible("postDetailSheet"); }));
    tap(shown("scheduledPostText")[1]);
    ASSERT_TRUE(until([&] { return visible("postDetailSheet"); }));

    tap("postDetailCancel");
    ASSERT_TRUE(until([&] { return !visible("postDetailSheet") && visible("schedulerConfirm"); }));
    EXPECT_EQ(text("schedulerConfirmQuestion"), "Cancel this post?");
    tap("schedulerConfirmOk");
    ASSERT_TRUE(until([&] { return controller()->refreshCounter() == 2; }));
    EXPECT_EQ(server.requestsTo(ScheduledPostsService::kCancelPath)[0].jsonMap().value("draft_id").toString(), "b");
    EXPECT_EQ(snacks, QStringList({"Cancelled: Post removed from schedule"}));
    expectNoWarnings();
}

TEST_F(ScheduledPostsScreenTest, FiltersActOnTheDayListButNeverOnTheMarkers) {
    scriptMarch();
    show(kScreenQml, QSize(480, 1100));
    ASSERT_TRUE(until([&] { return controller()->refreshCounter() == 1; }));

    tap("schedulerFilter_Failed");
    ASSERT_TRUE(until([&] { return shown("scheduledPostCard").size() == 1; }));
    EXPECT_EQ(texts("scheduledPostStatus"), QStringList({"Error"}));
    EXPECT_TRUE(shown("contentPlanCard").isEmpty());

    tap("schedulerFilter_Planned");
    ASSERT_TRUE(until([&] { return shown("scheduledPostCard").isEmpty(); }));
    EXPECT_EQ(shown("contentPlanCard").size(), 1);

    // A day with only a plan under "Published": the empty state, the marker stays.
    tap("schedulerFilter_Published");
    harness->waitForRendering(100);
    tap(harness->find("schedulerDay_12"));
    ASSERT_TRUE(until([&] { return visible("schedulerEmpty"); }));
    EXPECT_EQ(text("schedulerEmptyText"), "No posts on Mar 12");
    EXPECT_EQ(markersOf(12), QStringList({"approved_scheduled:violet", "planned:amber"}));
    EXPECT_EQ(controller()->filterStatus().value_or(""), "posted");

    tap("schedulerFilter_All");
    ASSERT_TRUE(until([&] { return shown("scheduledPostCard").size() == 2; }));
    EXPECT_FALSE(controller()->filterStatus().has_value());
    // Nothing of this asked the backend again.
    EXPECT_EQ(server.requestsTo(ScheduledPostsService::kPostsCalendarPath).size(), 1);
}

// The screen as a page of a route (the root navigator's page), which lets the page go
// and builds it again, as the workspace does with a page shown long ago.
const QByteArray kRouteQml = R"(
import QtQuick
import Quillmere

Item {
    id: host
    width: 480; height: 1100
    property bool routeLives: true
    property bool pageBuilt: true
    Loader {
        anchors.fill: parent
        active: host.routeLives
        sourceComponent: Item {
            objectName: "routePageFrame"
            Loader {
                anchors.fill: parent
                active: host.pageBuilt
                source: "qrc:/qt/qml/Quillmere/features/scheduler/ScheduledPostsScreen.qml"
            }
        }
    }
}
)";

TEST_F(ScheduledPostsScreenTest, APageBuiltAgainUnderItsRouteKeepsItsDayFilterAndMonthWithoutLoading) {
    scriptMarch();
    show(kRouteQml, QSize(480, 1100));
    const auto shownController = [&] {
        QQuickItem *screen = harness->tryFind("scheduledPostsScreen");
        return screen ? screen->property("controller").value<ScheduledPostsController *>() : nullptr;
    };
    ASSERT_TRUE(until([&] { return shownController() && shownController()->refreshCounter() == 1; }));
    harness->waitForRendering(100);
    tap(harness->find("schedulerDay_12"));
    tap("schedulerFilter_Planned");
    ASSERT_TRUE(until([&] { return text("schedulerDayLabel") == "Thursday, Mar 12"; }));
    QPointer<ScheduledPostsController> first = shownController();
    QPointer<QQuickItem> firstPage = harness->find("scheduledPostsScreen");

    QObject *root = harness->rootObject();
    root->setProperty("pageBuilt", false);
    ASSERT_TRUE(until(deleted(firstPage)));
    root->setProperty("pageBuilt", true);
    ASSERT_TRUE(until([&] { return shownController() != nullptr; }));
    harness->waitForRendering(100);

    EXPECT_EQ(shownController(), first.data());
    EXPECT_EQ(text("schedulerDayLabel"), "Thursday, Mar 12");
    EXPECT_EQ(shownController()->filterStatus().value_or(""), "planned");
    EXPECT_TRUE(harness->find("schedulerFilter_Planned")->property("modelData").toMap().value("selected").toBool());
    EXPECT_EQ(shown("contentPlanCard").size(), 1);
    EXPECT_TRUE(shown("scheduledPostCard").isEmpty());
    EXPECT_EQ(markersOf(12), QStringList({"approved_scheduled:violet", "planned:amber"}));
    EXPECT_EQ(shownController()->refreshCounter(), 1);
    EXPECT_EQ(server.requestsTo(ScheduledPostsService::kPostsCalendarPath).size(), 1)
        << "showing it again loads nothing";

    // The route's end takes the controller with it: the next route starts afresh.
    root->setProperty("routeLives", false);
    ASSERT_TRUE(until(deleted(first)));
    root->setProperty("routeLives", true);
    ASSERT_TRUE(until([&] { return shownController() && shownController()->refreshCounter() == 1; }));
    EXPECT_EQ(text("schedulerDayLabel"), "Friday, Mar 20");
    EXPECT_FALSE(shownController()->filterStatus().has_value());
    EXPECT_EQ(server.requestsTo(ScheduledPostsService::kPostsCalendarPath).size(), 2);
    expectNoWarnings();
}

TEST_F(ScheduledPostsScreenTest, AConfirmedPublishIsReportedAndReloadsAFailedCancelShowsNothing) {
    scriptMarch();
    server.route("POST", ScheduledPostsService::kPublishNowPath).json(200, QVariantMap{{"success", true}});
    server.route("POST", ScheduledPostsService::kCancelPath).json(500, QVariantMap{{"detail", "down"}});
    show(kScreenQml, QSize(480, 1100));
    ASSERT_TRUE(until([&] { return controller()->refreshCounter() == 1; }));
    harness->waitForRendering(200);

    tap(shown("scheduledPostPublishNow")[0]);
    ASSERT_TRUE(until([&] { return visible("schedulerConfirm"); }));
    EXPECT_EQ(text("schedulerConfirmQuestion"), "Publish this post now?");
    tap("schedulerConfirmOk");
    ASSERT_TRUE(until([&] { return controller()->refreshCounter() == 2; }));
    EXPECT_EQ(snacks, QStringList({"Published: Post published successfully"}));
    EXPECT_EQ(server.requestsTo(ScheduledPostsService::kPublishNowPath)[0].jsonMap().value("draft_id").toString(), "a");

    // "Cancel" on the question does nothing at all.
    tap(shown("scheduledPostCancel")[0]);
    ASSERT_TRUE(until([&] { return visible("schedulerConfirm"); }));
    EXPECT_EQ(text("schedulerConfirmQuestion"), "Cancel this post?");
    tap("schedulerConfirmCancel");
    ASSERT_TRUE(until([&] { return !visible("schedulerConfirm"); }));
    EXPECT_TRUE(server.requestsTo(ScheduledPostsService::kCancelPath).isEmpty());

    tap(shown("scheduledPostCancel")[0]);
    ASSERT_TRUE(until([&] { return visible("schedulerConfirm"); }));
    tap("schedulerConfirmOk");
    ASSERT_TRUE(until([&] { return server.requestsTo(ScheduledPostsService::kCancelPath).size() == 1; }));
    harness->waitForRendering(300);
    EXPECT_EQ(snacks.size(), 1);
    EXPECT_EQ(controller()->refreshCounter(), 2);
    EXPECT_EQ(shown("scheduledPostCard").size(), 3);
}

TEST_F(ScheduledPostsScreenTest, TheControlsAreButtonsAScreenReaderNamesAndPressesAndTheKeysReach) {
    scriptMarch();
    server.route("POST", ScheduledPostsService::kPublishNowPath).json(200, QVariantMap{{"success", true}});
    show(kScreenQml, QSize(480, 1100));
    ASSERT_TRUE(until([&] { return controller()->refreshCounter() == 1; }));
    harness->waitForRendering(200);
    // No button without a name: the blank cells round the month are no controls.
    int nameless = 0;
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
        if (!node || depth > 64 || node->state().invisible)
            return;
        if (node->role() == QAccessible::Button && node->text(QAccessible::Name).isEmpty())
            ++nameless;
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(QAccessible::queryAccessibleInterface(harness->window()), 0);
    EXPECT_EQ(nameless, 0);
    auto buttons = test::readerButtons(harness->window());
    for (const char *name : {"Back", "Analytics", "Refresh", "Previous month", "Next month", "March 12", "All",
                             "Failed", "Content plan details", "Post details", "Publish now", "Cancel post"})
        EXPECT_TRUE(buttons.contains(name)) << name;

    // The reader picks a day and a filter.
    ASSERT_TRUE(buttons.contains("March 12"));
    buttons.value("March 12")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(until([&] { return controller()->selectedDay() == QDate(2026, 3, 12); }));
    ASSERT_TRUE(buttons.contains("Failed"));
    buttons.value("Failed")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(until([&] { return controller()->filterStatus() == std::optional<QString>("failed"); }));
    // The chips are made again for the new filter.
    buttons = test::readerButtons(harness->window());
    ASSERT_TRUE(buttons.contains("All"));
    buttons.value("All")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(until([&] { return !controller()->filterStatus().has_value(); }));

    // Back on today: the reader publishes a post through the question's "Confirm".
    buttons = test::readerButtons(harness->window());
    buttons.value("March 20")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(until([&] { return controller()->selectedDay() == QDate(2026, 3, 20); }));
    harness->waitForRendering(200);
    buttons = test::readerButtons(harness->window());
    ASSERT_TRUE(buttons.contains("Publish now"));
    buttons.value("Publish now")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(until([&] { return visible("schedulerConfirm"); }));
    buttons = test::readerButtons(harness->window());
    ASSERT_TRUE(buttons.contains("Confirm"));
    EXPECT_TRUE(buttons.contains("Cancel"));
    buttons.value("Confirm")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(until([&] { return snacks.contains("Published: Post published successfully"); }));

    // Tab reaches the days; Enter chooses the one the focus is on.
    QQuickItem *day = nullptr;
    for (int i = 0; i < 80 && !day; ++i) {
        harness->pressKey(Qt::Key_Tab);
        // The day's tap area has the keys.
        QQuickItem *focused = harness->window()->activeFocusItem();
        if (focused && focused->parentItem() && focused->parentItem()->objectName() == "schedulerDay_5")
            day = focused;
    }
    ASSERT_NE(day, nullptr);
    test::shootLightAndDark(*harness, "scheduler_day_focus", &clock);
    harness->pressKey(Qt::Key_Return);
    EXPECT_TRUE(until([&] { return controller()->selectedDay() == QDate(2026, 3, 5); }));
    // The arrows go round the month: a day on, a week down, a day back, a week up.
    const auto dayWithKeys = [&] {
        QQuickItem *focused = harness->window()->activeFocusItem();
        return focused && focused->parentItem() ? focused->parentItem()->objectName() : QString();
    };
    const struct {
        Qt::Key key;
        const char *day;
    } steps[] = {{Qt::Key_Right, "schedulerDay_6"},
                 {Qt::Key_Down, "schedulerDay_13"},
                 {Qt::Key_Left, "schedulerDay_12"},
                 {Qt::Key_Up, "schedulerDay_5"},
                 {Qt::Key_Down, "schedulerDay_12"}};
    for (const auto &step : steps) {
        harness->pressKey(step.key);
        EXPECT_EQ(dayWithKeys(), step.day);
        EXPECT_TRUE(harness->find(step.day)->findChild<QQuickItem *>("schedulerDayFocusRing")->isVisible());
    }
    harness->pressKey(Qt::Key_Space);
    EXPECT_TRUE(until([&] { return controller()->selectedDay() == QDate(2026, 3, 12); }));
    expectNoWarnings();
}

// A published post's links to its copies are buttons: a screen reader names and presses
// them, Tab reaches them and Enter opens one. In its detail sheet its pictures keep the
// frame's rounded corners, the one large picture and each picture of the strip.
TEST_F(ScheduledPostsScreenTest, APublishedPostsLinksAreButtonsAndItsPicturesKeepTheirRoundCorners) {
    server.route("GET", "/red.png").respond(200, test::solidPng(QColor(220, 30, 30)), {{"Content-Type", "image/png"}});
    const QString red = server.baseUrl() + "/red.png";
    server.route("GET", ScheduledPostsService::kPostsCalendarPath)
        .withQuery("start_date", "2026-03-01")
        .json(200, QVariantMap{
                       {"calendar", QVariantMap{{"2026-03-20",
                                                 QVariantList{post("one", "posted",
                                                                   {{"post_urls", QVariantList{"https://x.com/mira/1"}},
                                                                    {"image_urls", QVariantList{red}}}),
                                                              post("many", "posted",
                                                                   {{"image_urls", QVariantList{red, red, red}}})}}}}});
    server.route("GET", ScheduledPostsService::kPlansCalendarPath)
        .withQuery("month", "2026-03")
        .json(200, QVariantMap{{"calendar", QVariantMap{}}});
    test::OpenedLinks links;
    QDesktopServices::setUrlHandler("https", &links, "open");
    show(kScreenQml, QSize(480, 1100));
    ASSERT_TRUE(until([&] { return controller()->refreshCounter() == 1 && visible("scheduledPostLink"); }));
    harness->waitForRendering(200);

    auto buttons = test::readerButtons(harness->window());
    ASSERT_TRUE(buttons.contains("View on X"));
    buttons.value("View on X")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(until([&] { return links.urls.size() == 1; }));
    EXPECT_EQ(links.urls[0], "https://x.com/mira/1");
    QQuickItem *chip = nullptr;
    for (int i = 0; i < 80 && !chip; ++i) {
        harness->pressKey(Qt::Key_Tab);
        QQuickItem *focused = harness->window()->activeFocusItem();
        if (focused && focused->objectName() == "scheduledPostLinkTap")
            chip = focused;
    }
    ASSERT_NE(chip, nullptr) << "Tab never reached the link";
    harness->pressKey(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return links.urls.size() == 2; }));
    test::shootLightAndDark(*harness, "scheduler-link-focus", &clock);

    // Inside its rounded frame a picture's corner shows the frame, its middle the picture:
    // the one large picture's frame, and the strip's first picture (160 by 180 at its start).
    const auto expectRoundCorners = [&](const QString &name, QSizeF size) {
        SCOPED_TRACE(name.toStdString());
        const QList<QQuickItem *> frames = shown(name);
        ASSERT_FALSE(frames.isEmpty());
        QQuickItem *frame = frames.first();
        // Read where it stands once it shows: the sheet grows as its pictures come.
        QRectF box;
        QImage shot;
        const auto at = [&](QPointF p) {
            const qreal dpr = shot.devicePixelRatio();
            return shot.pixelColor(int(p.x() * dpr), int(p.y() * dpr));
        };
        const auto isRed = [](const QColor &c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; };
        ASSERT_TRUE(until([&] {
            harness->waitForRendering(50);
            shot = harness->grab();
            box = frame->mapRectToScene(QRectF(QPointF(0, 0), size.isEmpty() ? frame->size() : size));
            return isRed(at(box.center()));
        })) << "the picture shows";
        for (const QPointF corner : {box.topLeft() + QPointF(2, 2), box.topRight() + QPointF(-3, 2),
                                     box.bottomLeft() + QPointF(2, -3), box.bottomRight() + QPointF(-3, -3)})
            EXPECT_FALSE(isRed(at(corner))) << "the picture fills its corner at " << corner.x() << "," << corner.y();
    };
    tap(shown("scheduledPostText")[0]);
    ASSERT_TRUE(until([&] { return visible("postDetailSheet"); }));
    expectRoundCorners("postDetailPicture", {});
    test::shootLightAndDark(*harness, "scheduler-post-detail-picture", &clock);
    tap("postDetailClose");
    ASSERT_TRUE(until([&] { return !visible("postDetailSheet"); }));
    tap(shown("scheduledPostText")[1]);
    ASSERT_TRUE(until([&] { return visible("postDetailSheet"); }));
    expectRoundCorners("postDetailStrip", {160, 180});
    test::shootLightAndDark(*harness, "scheduler-post-detail-strip", &clock);
    QDesktopServices::unsetUrlHandler("https");
    expectNoWarnings();
}

TEST_F(ScheduledPostsScreenTest, ASlowMonthPagedAwayFromNeverReplacesTheOneShown) {
    scriptMarch();
    emptyMonth("2026-04-01", "2026-04", 1500);
    show(kScreenQml, QSize(480, 1100));
    ASSERT_TRUE(until([&] { return controller()->refreshCounter() == 1; }));

    tap("schedulerNextMonth");
    ASSERT_TRUE(until([&] { return text("schedulerMonthTitle") == "April 2026"; }));
    // Paging keeps the selected day: its lists are empty in April.
    EXPECT_EQ(text("schedulerDayLabel"), "Friday, Mar 20");
    tap("schedulerPrevMonth");
    ASSERT_TRUE(until([&] { return controller()->refreshCounter() == 2; }));
    ASSERT_TRUE(until([&] { return server.requestsTo(ScheduledPostsService::kPostsCalendarPath).size() == 3; }));
    // The April answer lands after March's: March stays.
    ASSERT_TRUE(until([&] { return !controller()->isLoading(); }, 8000));
    harness->waitForRendering(200);
    EXPECT_EQ(text("schedulerMonthTitle"), "March 2026");
    EXPECT_EQ(controller()->refreshCounter(), 2);
    EXPECT_EQ(markersOf(5).size(), 3);
    EXPECT_FALSE(controller()->isLoading());
}

TEST_F(ScheduledPostsScreenTest, WhileTheFirstMonthLoadsBothSpinnersShow) {
    emptyMonth("2026-03-01", "2026-03", 1500);
    show(kScreenQml, QSize(480, 1100));
    EXPECT_TRUE(visible("schedulerBodySpinner"));
    EXPECT_TRUE(visible("schedulerRefreshSpinner"));
    EXPECT_FALSE(visible("schedulerRefresh"));
    // The body's spinner is centred in the rest of the page, below the day's label.
    {
        QQuickItem *spinner = harness->find("schedulerBodySpinner");
        QQuickItem *label = harness->find("schedulerDayLabel");
        QQuickItem *page = harness->find("schedulerBody");
        const QPointF centre = spinner->mapToScene(QPointF(spinner->width() / 2, spinner->height() / 2));
        const qreal below = label->mapToScene(QPointF(0, label->height())).y();
        const qreal bottom = page->mapToScene(QPointF(0, page->height())).y();
        EXPECT_NEAR(centre.x(), page->mapToScene(QPointF(page->width() / 2, 0)).x(), 1.0);
        EXPECT_GT(centre.y(), below + (bottom - below) / 2 - 60);
        EXPECT_LT(centre.y(), below + (bottom - below) / 2 + 20);
    }
    test::shootLightAndDark(*harness, "scheduler-loading", &clock);
    // Both turn in the scheduler's violet (the refresh at 50 %, the body's at 40 %), in
    // the style this desktop draws its controls with.
    const auto drawnColour = [&](const char *name) {
        QObject *drawn = harness->find(name)->property("contentItem").value<QObject *>();
        return drawn ? drawn->property("color").value<QColor>() : QColor();
    };
    EXPECT_EQ(drawnColour("schedulerRefreshSpinner"), QColor::fromRgbF(0.545f, 0.486f, 0.965f, 0.5f));
    EXPECT_EQ(drawnColour("schedulerBodySpinner"), QColor::fromRgbF(0.545f, 0.486f, 0.965f, 0.4f));
    ASSERT_TRUE(until([&] { return visible("schedulerEmpty"); }));
    EXPECT_EQ(text("schedulerEmptyText"), "No posts on Mar 20");
    EXPECT_TRUE(visible("schedulerRefresh"));
}

TEST_F(ScheduledPostsScreenTest, APullReloadsUnderTheVioletDiscAndASwipePagesTheMonth) {
    scriptMarch();
    emptyMonth("2026-04-01", "2026-04");
    show(kScreenQml, QSize(480, 1100));
    ASSERT_TRUE(until([&] { return controller()->refreshCounter() == 1; }));

    // Pulled down past the threshold, the month loads again under the violet disc on
    // the sheet background, which goes once the load is over.
    QQuickItem *body = harness->find("schedulerBody");
    QQuickItem *disc = harness->find("pullRefreshIndicator");
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->property("accent").value<QColor>(), QColor("#8B7CF6"));
    EXPECT_EQ(disc->property("disc").value<QColor>(), AppThemeService::instance().sheetBackground());
    body->setProperty("contentY", -100.0);
    ASSERT_TRUE(until([&] { return server.requestsTo(ScheduledPostsService::kPostsCalendarPath).size() == 2; }));
    body->setProperty("contentY", 0.0);
    ASSERT_TRUE(until([&] { return controller()->refreshCounter() == 2; }));
    ASSERT_TRUE(until([&] { return !disc->isVisible(); })) << "the disc goes once the load is over";

    // A sideways swipe over the month pages as the chevrons do; a short one does not.
    QQuickItem *calendar = harness->find("schedulerCalendar");
    ASSERT_NE(calendar, nullptr);
    const QPointF middle = calendar->mapToScene({calendar->width() / 2, calendar->height() / 2});
    const auto swipe = [&](int dx) {
        const QPoint from = middle.toPoint();
        QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(harness->window(), from + QPoint(dx * step / 10, 0));
        QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, 0));
    };
    swipe(-160);
    ASSERT_TRUE(until([&] { return text("schedulerMonthTitle") == "April 2026"; }));
    EXPECT_EQ(text("schedulerDayLabel"), "Friday, Mar 20") << "the selected day stays until a day is tapped";
    swipe(30);
    EXPECT_EQ(text("schedulerMonthTitle"), "April 2026");
    swipe(160);
    ASSERT_TRUE(until([&] { return text("schedulerMonthTitle") == "March 2026"; }));
    ASSERT_TRUE(until([&] { return !controller()->isLoading(); }));
    expectNoWarnings();
}

TEST_F(ScheduledPostsScreenTest, PagingStopsAtTheCalendarsRange) {
    server.route("GET", ScheduledPostsService::kPostsCalendarPath).json(200, QVariantMap{{"calendar", QVariantMap{}}});
    server.route("GET", ScheduledPostsService::kPlansCalendarPath).json(200, QVariantMap{{"calendar", QVariantMap{}}});
    ScheduledPostsController ctl;
    for (int step = 0; step < 40; ++step)
        ctl.pageMonth(-1);
    EXPECT_EQ(ctl.focusedDay(), QDate(2024, 1, 1));
    EXPECT_FALSE(ctl.canPagePrevious());
    for (int step = 0; step < 100; ++step)
        ctl.pageMonth(1);
    EXPECT_EQ(ctl.focusedDay(), QDate(2030, 12, 1));
    EXPECT_FALSE(ctl.canPageNext());
    ctl.selectDay("2031-01-01");
    ctl.selectDay("2023-12-31");
    EXPECT_EQ(ctl.selectedDay(), QDate(2026, 3, 20));
    ASSERT_TRUE(until([&] { return !ctl.isLoading(); }));
}

TEST_F(ScheduledPostsScreenTest, NobodySignedInLoadsAnEmptyMonth) {
    signOutIfSignedIn();
    ScheduledPostsController ctl;
    run(ctl.refresh());
    EXPECT_EQ(ctl.refreshCounter(), 1);
    EXPECT_TRUE(ctl.postsByDay().isEmpty());
    EXPECT_TRUE(ctl.selectedDayPostList().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ScheduledPostsScreenTest, APlanUpdateReportsAndAnswersAfterTheReload) {
    scriptMarch();
    server.route("PUT", QString(ScheduledPostsService::kPlanPathPrefix) + "42")
        .json(200, QVariantMap{{"success", true}});
    ScheduledPostsController ctl;
    run(ctl.refresh());
    ASSERT_EQ(ctl.selectedDayPlanList().size(), 1);
    ScheduledPostsService::PlanChanges changes;
    changes.brief = QStringLiteral("A summer reel");
    EXPECT_TRUE(run(ctl.updatePlan(ctl.selectedDayPlanList()[0], changes)));
    EXPECT_EQ(ctl.refreshCounter(), 2);
    EXPECT_EQ(snacks, QStringList({"Updated: Content plan updated"}));

    server.route("PUT", QString(ScheduledPostsService::kPlanPathPrefix) + "42").json(404, QVariantMap{});
    EXPECT_FALSE(run(ctl.updatePlan(ctl.selectedDayPlanList()[0], changes)));
    EXPECT_EQ(ctl.refreshCounter(), 2);
}

TEST_F(ScheduledPostsScreenTest, ThePlanEditorsChangeTestIgnoresOrderAndHandsOverOnlyWhatChanged) {
    ContentPlanEditor editor;
    editor.open(ContentPlan::fromJson({{"plan_id", "p1"},
                                       {"brief", "Spring"},
                                       {"platforms", QVariantList{"instagram", "x"}},
                                       {"tags", QVariantList{"a"}},
                                       {"scheduled_date", "2026-03-25"}}),
                true);
    EXPECT_TRUE(editor.canEdit());
    // Nothing changes outside edit mode.
    editor.setBrief("Other");
    editor.togglePlatform("x");
    EXPECT_FALSE(editor.hasChanges());

    editor.startEditing();
    editor.togglePlatform("instagram");
    editor.togglePlatform("instagram");
    EXPECT_EQ(editor.changeMap(), QVariantMap());
    editor.setBrief("Spring ");
    EXPECT_EQ(editor.changeMap(), QVariantMap({{"brief", "Spring "}}));
    editor.setBrief("Spring");
    EXPECT_FALSE(editor.hasChanges());

    EXPECT_FALSE(editor.addTag("  a  "));
    EXPECT_FALSE(editor.addTag("   "));
    EXPECT_TRUE(editor.addTag(" b "));
    editor.setAutoApprove(true);
    editor.pickDate("2026-04-07");
    EXPECT_EQ(editor.changeMap(),
              QVariantMap({{"tags", QStringList({"a", "b"})}, {"autoApprove", true}, {"scheduledDate", "2026-04-07"}}));
    EXPECT_EQ(editor.dateText(), "Tuesday, April 7, 2026");

    editor.cancel();
    EXPECT_FALSE(editor.editing());
    EXPECT_FALSE(editor.hasChanges());
    EXPECT_EQ(editor.tags(), QStringList({"a"}));

    // A repeated entry counts; an unreadable day is shown as its text and opens today.
    EXPECT_FALSE(ContentPlanEditor::sameEntries({"a", "a"}, {"a"}));
    EXPECT_TRUE(ContentPlanEditor::sameEntries({"b", "a"}, {"a", "b"}));
    editor.open(ContentPlan::fromJson({{"scheduled_date", "soon"}, {"status", "generated"}}), true);
    EXPECT_FALSE(editor.canEdit());
    EXPECT_EQ(editor.dateText(), "soon");
    EXPECT_EQ(editor.pickerStart(), "2026-03-20");
    // A plan due before today opens the picker on today; one far ahead, on the last day.
    editor.open(ContentPlan::fromJson({{"scheduled_date", "2026-01-02"}}), true);
    EXPECT_EQ(editor.pickerStart(), "2026-03-20");
    editor.open(ContentPlan::fromJson({{"scheduled_date", "2028-01-02"}}), true);
    EXPECT_EQ(editor.pickerStart(), editor.pickerLast());
    EXPECT_EQ(editor.pickerLast(), "2027-03-20");
}

TEST_F(ScheduledPostsScreenTest, ThePlanSheetsControlsAreButtonsAScreenReaderPresses) {
    scriptMarch();
    show(kScreenQml, QSize(480, 1100));
    ASSERT_TRUE(until([&] { return controller()->refreshCounter() == 1; }));
    harness->waitForRendering(200);
    auto press = [&](const QString &name) {
        const auto buttons = test::readerButtons(harness->window());
        if (!buttons.contains(name))
            return false;
        buttons.value(name)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        return true;
    };
    ASSERT_TRUE(press("Content plan details"));
    ASSERT_TRUE(until([&] { return visible("planDetailSheet"); }));
    harness->waitForRendering(200);
    ASSERT_TRUE(press("Edit"));
    ASSERT_TRUE(until([&] { return visible("planDetailSaveRow"); }));
    harness->waitForRendering(200);
    const auto buttons = test::readerButtons(harness->window());
    QStringList names = buttons.keys();
    names.sort();
    EXPECT_TRUE(buttons.contains("Close")) << names.join(", ").toStdString();
    EXPECT_TRUE(buttons.contains("Remove tag spring")) << names.join(", ").toStdString();
    EXPECT_TRUE(buttons.contains("Scheduled date Friday, March 20, 2026")) << names.join(", ").toStdString();
    bool toggled = false;
    for (const QString &name : names)
        if (name.compare("TikTok", Qt::CaseInsensitive) == 0)
            toggled = press(name);
    ASSERT_TRUE(toggled) << names.join(", ").toStdString();
    ASSERT_TRUE(until([&] { return harness->find("planDetailSave")->property("ready").toBool(); }));
    ASSERT_TRUE(press("Close"));
    ASSERT_TRUE(until([&] { return !visible("planDetailSheet"); }));
    expectNoWarnings();
}

TEST_F(ScheduledPostsScreenTest, TheReschedulePickersDaysAndTimeWheelsAreReachedByAScreenReaderAndTheKeys) {
    scriptMarch();
    show(kScreenQml, QSize(480, 1100));
    ASSERT_TRUE(until([&] { return controller()->refreshCounter() == 1; }));
    harness->waitForRendering(200);
    const auto isOpen = [&](const QString &name) {
        QObject *picker = harness->findObject(name);
        return picker && picker->property("opened").toBool();
    };
    auto buttons = test::readerButtons(harness->window());
    ASSERT_TRUE(buttons.contains("Reschedule"));
    buttons.value("Reschedule")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(until([&] { return isOpen("rescheduleDatePicker"); }));
    harness->waitForRendering(200);
    buttons = test::readerButtons(harness->window());
    // Only the days that may be picked are offered; yesterday is not.
    EXPECT_TRUE(buttons.contains("Next month"));
    EXPECT_TRUE(buttons.contains("2026-03-20"));
    EXPECT_FALSE(buttons.contains("2026-03-19"));
    ASSERT_TRUE(buttons.contains("2026-03-24"));
    buttons.value("2026-03-24")->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(until([&] { return !isOpen("rescheduleDatePicker") && isOpen("rescheduleTimePicker"); }));
    EXPECT_EQ(text("rescheduleTimeDay"), "Tue, Mar 24, 2026");
    harness->waitForRendering(200);

    // The time picker: a dialog named by its day, the hour and the minute spin boxes the
    // reader turns by their actions, "Cancel" and "OK" buttons; the keys go in with it.
    QHash<QString, QAccessibleInterface *> spins;
    QStringList dialogs;
    std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *node, int depth) {
        if (!node || depth > 64 || node->state().invisible)
            return;
        if (node->role() == QAccessible::SpinBox)
            spins.insert(node->text(QAccessible::Name), node);
        if (node->role() == QAccessible::Dialog)
            dialogs << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    // Once the picker has come in (the reader meets nothing of it while it fades in).
    until([&] {
        spins.clear();
        dialogs.clear();
        walk(QAccessible::queryAccessibleInterface(harness->window()), 0);
        return spins.size() == 2;
    });
    EXPECT_TRUE(dialogs.contains("Time for Tue, Mar 24, 2026")) << dialogs.join(", ").toStdString();
    ASSERT_TRUE(spins.contains("Hour"));
    ASSERT_TRUE(spins.contains("Minute"));
    EXPECT_EQ(spins.value("Hour")->text(QAccessible::Description), "17");
    EXPECT_EQ(spins.value("Minute")->text(QAccessible::Description), "08");
    spins.value("Hour")->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    spins.value("Minute")->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
    EXPECT_EQ(harness->property("rescheduleHour", "currentIndex").toInt(), 18);
    EXPECT_EQ(harness->property("rescheduleMinute", "currentIndex").toInt(), 7);
    buttons = test::readerButtons(harness->window());
    EXPECT_TRUE(buttons.contains("Cancel"));
    EXPECT_TRUE(buttons.contains("OK"));

    // From the keys: Tab goes hour, minute, "Cancel", "OK"; Down turns the minute.
    QStringList order;
    for (int i = 0; i < 4; ++i) {
        harness->pressKey(Qt::Key_Tab);
        // The control the keys are on: the focused item or the control round it.
        QQuickItem *focused = harness->window()->activeFocusItem();
        while (focused && !focused->objectName().startsWith("reschedule"))
            focused = focused->parentItem();
        order << (focused ? focused->objectName() : QString());
        if (i == 1) {
            harness->pressKey(Qt::Key_Down);
            test::shootLightAndDark(*harness, "scheduler-time-minute-focus", &clock);
        }
    }
    EXPECT_EQ(order,
              (QStringList{"rescheduleHourReader", "rescheduleMinuteReader", "rescheduleCancel", "rescheduleConfirm"}));
    EXPECT_EQ(harness->property("rescheduleMinute", "currentIndex").toInt(), 8);
    test::shootLightAndDark(*harness, "scheduler-time-ok-focus", &clock);
    expectNoWarnings();
}

TEST_F(ScheduledPostsScreenTest, APlanSavedFromItsSheetClosesItAfterTheReloadAFailedSaveKeepsTheEdits) {
    scriptMarch();
    server.route("PUT", QString(ScheduledPostsService::kPlanPathPrefix) + "42")
        .json(500, QVariantMap{})
        .json(200, QVariantMap{{"success", true}});
    show(kScreenQml, QSize(480, 1100));
    ASSERT_TRUE(until([&] { return controller()->refreshCounter() == 1; }));
    harness->waitForRendering(200);

    tap("contentPlanBrief");
    ASSERT_TRUE(until([&] { return visible("planDetailSheet"); }));
    EXPECT_EQ(text("planDetailStatus"), "Planned");
    EXPECT_EQ(text("planDetailDate"), "Friday, March 20, 2026");
    EXPECT_TRUE(visible("planDetailAuto"));
    tap("planDetailEdit");
    ASSERT_TRUE(until([&] { return visible("planDetailSaveRow"); }));
    EXPECT_FALSE(harness->find("planDetailSave")->property("ready").toBool());
    tap("planDetailPlatform_tiktok");
    ASSERT_TRUE(until([&] { return harness->find("planDetailSave")->property("ready").toBool(); }));
    test::shootLightAndDark(*harness, "scheduler-plan-edit", &clock);

    tap("planDetailSave");
    ASSERT_TRUE(
        until([&] { return server.requestsTo(QString(ScheduledPostsService::kPlanPathPrefix) + "42").size() == 1; }));
    // Refused: once the answer is in (the button is ready again, no longer saving),
    // the sheet stays in edit mode with the change.
    ASSERT_TRUE(until([&] { return harness->find("planDetailSave")->property("ready").toBool(); }));
    harness->waitForRendering(300);
    EXPECT_TRUE(visible("planDetailSaveRow"));
    EXPECT_TRUE(snacks.isEmpty());

    tap("planDetailSave");
    ASSERT_TRUE(until([&] { return !visible("planDetailSheet"); }));
    const auto puts = server.requestsTo(QString(ScheduledPostsService::kPlanPathPrefix) + "42");
    ASSERT_EQ(puts.size(), 2);
    EXPECT_EQ(puts[1].jsonMap().value("platforms").toStringList(), QStringList({"tiktok"}));
    EXPECT_FALSE(puts[1].jsonMap().contains("brief"));
    EXPECT_EQ(snacks, QStringList({"Updated: Content plan updated"}));
    EXPECT_EQ(controller()->refreshCounter(), 2);
    expectNoWarnings();
}

} // namespace

TEST_F(ScheduledPostsScreenTest, ARescheduleIsPickedOnTheMonthWithinItsRangeAndReportsTheBackendsReason) {
    scriptMarch();
    server.route("POST", ScheduledPostsService::kReschedulePath)
        .json(200, QVariantMap{{"schedule_reason", "Moved to a quieter evening"}});
    show(kScreenQml, QSize(480, 1100));
    ASSERT_TRUE(until([&] { return controller()->refreshCounter() == 1; }));
    harness->waitForRendering(200);

    // The pickers are popups of the sheet: open while their "opened" says so. The plan
    // sheet has a picker of its own, out of sight; only what is shown is tapped.
    const auto isOpen = [&](const QString &name) {
        QObject *picker = harness->findObject(name);
        return picker && picker->property("opened").toBool();
    };
    const auto pickerOpen = [&] { return isOpen("rescheduleDatePicker"); };
    const auto timeOpen = [&] { return isOpen("rescheduleTimePicker"); };
    const auto pickerTap = [&](const QString &name) {
        const QList<QQuickItem *> items = shown(name);
        ASSERT_EQ(items.size(), 1) << name.toStdString();
        tap(items.first());
    };
    const auto pickerMonth = [&] { return textOf(shown("schedulerPickerMonth").value(0)); };

    // First the date picker, on the post's own day.
    tap(shown("scheduledPostReschedule")[0]);
    ASSERT_TRUE(until([&] { return pickerOpen(); }));
    EXPECT_FALSE(timeOpen());
    EXPECT_EQ(pickerMonth(), "March 2026");
    EXPECT_EQ(harness->findObject("rescheduleDatePicker")->property("start").toString(), "2026-03-20");
    test::shootLightAndDark(*harness, "scheduler-reschedule-picker", &clock);
    // Yesterday is not offered: a tap on it keeps the picker open.
    pickerTap("schedulerPickerDay_19");
    harness->waitForRendering(100);
    EXPECT_TRUE(pickerOpen());
    EXPECT_FALSE(timeOpen());
    // 60 days ahead is May 19th; the picker stops there.
    pickerTap("schedulerPickerNext");
    pickerTap("schedulerPickerNext");
    EXPECT_EQ(pickerMonth(), "May 2026");
    pickerTap("schedulerPickerNext");
    EXPECT_EQ(pickerMonth(), "May 2026");
    pickerTap("schedulerPickerDay_20");
    harness->waitForRendering(100);
    EXPECT_TRUE(pickerOpen());
    pickerTap("schedulerPickerPrevious");
    pickerTap("schedulerPickerDay_2");
    ASSERT_TRUE(until([&] { return !pickerOpen(); }));

    // Then the time picker, on the post's hour and minute.
    ASSERT_TRUE(until([&] { return timeOpen(); }));
    EXPECT_EQ(text("rescheduleTimeDay"), "Thu, Apr 2, 2026");
    EXPECT_EQ(harness->property("rescheduleHour", "currentIndex").toInt(), 17);
    EXPECT_EQ(harness->property("rescheduleMinute", "currentIndex").toInt(), 8);
    test::shootLightAndDark(*harness, "scheduler-reschedule-time", &clock);

    // Cancelling the time drops the move without a word.
    tap("rescheduleCancel");
    ASSERT_TRUE(until([&] { return !timeOpen(); }));
    harness->waitForRendering(100);
    EXPECT_TRUE(server.requestsTo(ScheduledPostsService::kReschedulePath).isEmpty());

    // Again, through to the end.
    tap(shown("scheduledPostReschedule")[0]);
    ASSERT_TRUE(until([&] { return pickerOpen(); }));
    pickerTap("schedulerPickerNext");
    pickerTap("schedulerPickerDay_2");
    ASSERT_TRUE(until([&] { return timeOpen(); }));
    harness->find("rescheduleHour")->setProperty("currentIndex", 9);
    harness->find("rescheduleMinute")->setProperty("currentIndex", 45);
    tap("rescheduleConfirm");
    ASSERT_TRUE(until([&] { return server.requestsTo(ScheduledPostsService::kReschedulePath).size() == 1; }));
    EXPECT_FALSE(timeOpen());
    const QVariantMap sent = server.requestsTo(ScheduledPostsService::kReschedulePath)[0].jsonMap();
    EXPECT_EQ(sent.value("draft_id").toString(), "a");
    EXPECT_EQ(sent.value("new_publish_at_utc").toString(), "2026-04-02T09:45:00.000Z");
    ASSERT_TRUE(until([&] { return controller()->refreshCounter() == 2; }));
    EXPECT_EQ(snacks, QStringList({"Rescheduled: Moved to a quieter evening"}));
    expectNoWarnings();
}
