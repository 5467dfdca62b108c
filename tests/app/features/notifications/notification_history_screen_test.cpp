// The notification history page against a scripted main backend: the cards the
// person sees (status, age, title, chips, repeats dropped), the empty and error
// states, the tap of an api call chip that stays busy while its call runs, the
// status card's countdown on the virtual clock and the settings' save.
#include "features/notifications/notification_history_controller.h"
#include "features/notifications/notification_screen_services.h"

#include "app/features/notifications/screen_fixture.h"
#include "core/api_client.h"
#include "core/screen_requests.h"
#include "foundation/values.h"
#include "routes/app_navigator.h"
#include "support/key_walk.h"
#include "support/scoped_time_zone.h"
#include "widgets/toast/qm_toast.h"

#include <QCoreApplication>
#include <QQmlProperty>
#include <QTest>
#include <QWheelEvent>

using namespace qm;

namespace {

const QByteArray kHistoryScreenQml = R"(
import QtQuick
import Quillmere

NotificationHistoryScreen { width: 480; height: 900 }
)";

class NotificationHistoryScreenTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        NotificationScreenServices::reset();
    }
    void TearDown() override {
        NotificationScreenServices::reset();
        CompanionScreenTest::TearDown();
    }

    QString feedPath() const { return "/api/v1/notifications/history-feed/" + uid; }
    QString statusPath() const { return "/api/v1/notifications/agent-status/" + uid; }
    QString prefsPath() const { return "/api/v1/notifications/preferences/" + uid; }
    void feed(const QVariantList &entries) {
        server.route("GET", feedPath()).json(200, QVariantMap{{"notifications", entries}});
    }
    void prefs(int dailyLimit) {
        server.route("GET", prefsPath())
            .json(200, QVariantMap{{"success", true},
                                   {"preferences", QVariantMap{{"daily_limit", dailyLimit},
                                                               {"custom_prompt", "Keep me moving"},
                                                               {"check_in_preference", "often"}}}});
    }
    QString sentAgo(qint64 seconds) const { return clock.now().addSecs(-seconds).toString(Qt::ISODateWithMs); }
    NotificationHistoryController *controller() const {
        return harness->rootObject()->property("controller").value<NotificationHistoryController *>();
    }
    QStringList shownTexts(const QString &name) const {
        QStringList texts;
        for (QQuickItem *item : shown(name))
            texts << textOf(item);
        return texts;
    }
    test::ScopedTimeZone zone{"UTC"};
};

} // namespace

TEST_F(NotificationHistoryScreenTest, CardsShowStatusAgeTitleAndChipsWithRepeatsDropped) {
    feed({
        QVariantMap{{"title", "Morning walk?"},
                    {"body", "The sun is out."},
                    {"sent_at", sentAgo(30)},
                    {"date", "2026-03-20"},
                    {"actions_offered", QVariantList{"approve", "snooze", "reply_input", "view"}}},
        QVariantMap{{"title", "morning walk? "}, {"body", "the sun is out."}, {"date", "2026-03-20"}},
        QVariantMap{{"title", "Post drafted"},
                    {"status", "action_taken"},
                    {"action_id", "preview"},
                    {"sent_at", sentAgo(2 * 3600)},
                    {"actions", QVariantList{QVariantMap{{"id", "preview"}, {"label", "Preview"}, {"type", "input"}}}}},
        QVariantMap{{"title", "Old news"}, {"status", "clicked"}, {"sent_at", sentAgo(13 * 86400)}},
        QVariantMap{{"title", "No time"}, {"status", "dismissed"}},
    });
    server.route("GET", statusPath()).json(404, QVariantMap{});
    prefs(3);
    show(kHistoryScreenQml);
    ASSERT_TRUE(until([&] { return shownTexts("historyTitle").size() == 4; }));

    EXPECT_EQ(text("notificationsTitle"), "Notifications");
    EXPECT_EQ(shownTexts("historyTitle"), QStringList({"Morning walk?", "Post drafted", "Old news", "No time"}));
    EXPECT_EQ(shownTexts("historyStatusLabel"), QStringList({"Sent", "Previewed", "Opened", "Dismissed"}));
    EXPECT_EQ(shownTexts("historyAge"), QStringList({"0m ago", "2h ago", "3/7"}));
    // Three chips at most; the answered card shows none.
    QStringList chips;
    for (const char *id : {"approve", "snooze", "reply_input", "view", "preview"})
        chips << QString::number(shown(QStringLiteral("historyChip_") + QString::fromLatin1(id)).size());
    EXPECT_EQ(chips, QStringList({"1", "1", "1", "0", "0"}));
    // No status yet: the card takes no space.
    EXPECT_FALSE(visible("companionStatusCard"));
    EXPECT_EQ(server.requestsTo(feedPath()).at(0).queryValue("limit"), "30");
    EXPECT_FALSE(server.requestsTo(feedPath()).at(0).header("authorization").isEmpty());
    // The cards fade corner to corner; the list runs on behind the blurred bar. The blur
    // is made once the list is moved with some of it behind the bar (it draws the list
    // into a picture of its own), and kept when the list comes back down.
    EXPECT_EQ(shown("notificationCardFill").size(), 4);
    QQuickItem *list = harness->find("notificationsList");
    EXPECT_EQ(list->property("topMargin").toDouble(), 56);
    EXPECT_EQ(list->mapToScene(QPointF(0, 0)).y(), 0);
    EXPECT_FALSE(visible("notificationsAppBarBlur"));
    const auto drag = [&](int by) {
        QPoint at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint();
        QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, at);
        for (int step = 0; step < 8; ++step) {
            at += QPoint(0, by / 8);
            QTest::mouseMove(harness->window(), at);
        }
        const bool behind =
            harness->property("notificationsList", "contentY").toDouble() > list->property("originY").toDouble() - 56;
        QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_TRUE(harness->waitUntil([&] { return !list->property("moving").toBool(); }));
        return behind;
    };
    // Pulled down a little past its top, nothing lies behind the bar yet.
    EXPECT_FALSE(drag(48));
    EXPECT_FALSE(visible("notificationsAppBarBlur"));
    EXPECT_TRUE(drag(-160));
    EXPECT_TRUE(visible("notificationsAppBarBlur"));
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_TRUE(visible("notificationsAppBarBlur"));

    test::shootLightAndDark(*harness, "notification-history", &clock);

    // While the history loads again its spinner takes the cards' place.
    server.route("GET", feedPath()).handle([](const test::RecordedRequest &) {
        test::Response late =
            test::Response::json(200, QVariantMap{{"notifications", QVariantList{QVariantMap{{"title", "Reloaded"}}}}});
        late.delayMs = 1500;
        return late;
    });
    controller()->retry();
    ASSERT_TRUE(until([&] { return visible("historySpinner"); }));
    EXPECT_TRUE(shownTexts("historyTitle").isEmpty());
    ASSERT_TRUE(until([&] { return shownTexts("historyTitle") == QStringList({"Reloaded"}); }));
    EXPECT_FALSE(visible("historySpinner"));
    expectNoWarnings();
}

// On the desktop the list is mostly turned by the wheel: a turn that runs the cards on
// behind the bar makes the bar's blur too.
TEST_F(NotificationHistoryScreenTest, AWheelTurnThatRunsTheCardsBehindTheBarBlursThem) {
    QVariantList entries;
    for (int i = 0; i < 14; ++i)
        entries << QVariantMap{{"title", QStringLiteral("Note %1").arg(i)}, {"body", "A line of words."}};
    feed(entries);
    server.route("GET", statusPath()).json(404, QVariantMap{});
    prefs(3);
    show(kHistoryScreenQml);
    ASSERT_TRUE(until([&] { return shownTexts("historyTitle").size() >= 4; }));
    ASSERT_TRUE(harness->waitForRendering());
    QQuickItem *list = harness->find("notificationsList");
    const double top = list->property("contentY").toDouble();
    EXPECT_FALSE(visible("notificationsAppBarBlur"));
    const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    QWheelEvent turn(at, harness->window()->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(harness->window(), &turn);
    ASSERT_TRUE(until([&] { return list->property("contentY").toDouble() > top + 50; }));
    EXPECT_TRUE(until([&] { return visible("notificationsAppBarBlur"); }));
    expectNoWarnings();
}

TEST_F(NotificationHistoryScreenTest, ApiCallChipStaysBusyWhileItsCallRunsSoApproveGoesOnce) {
    feed({QVariantMap{
        {"notification_id", "n1"}, {"title", "Approve the post?"}, {"actions_offered", QVariantList{"approve"}}}});
    server.route("POST", "/api/v1/notifications/reviews/action").silent();
    prefs(1);
    // The notification service fires the approval at its endpoint and reports it.
    server.route("POST", "/api/v1/notifications/action").json(200, QVariantMap{{"success", true}});
    int closes = 0;
    show(kHistoryScreenQml);
    ASSERT_TRUE(until([&] { return shown("historyChip_approve").size() == 1; }));
    QObject::connect(controller(), &NotificationHistoryController::closeRequested, [&] { ++closes; });

    tap(shown("historyChip_approve").first());
    ASSERT_TRUE(until([&] { return server.requestsTo("/api/v1/notifications/reviews/action").size() == 1; }));
    const auto approval = server.requestsTo("/api/v1/notifications/reviews/action").at(0);
    EXPECT_TRUE(approval.header("authorization").startsWith("Bearer "));
    EXPECT_EQ(approval.jsonMap().value("notification_id").toString(), "n1");
    ASSERT_TRUE(until([&] { return server.requestsTo("/api/v1/notifications/action").size() == 1; }));
    const QVariantMap report = server.requestsTo("/api/v1/notifications/action").at(0).jsonMap();
    EXPECT_EQ(report.value("notification_id").toString(), "n1");
    EXPECT_EQ(report.value("action_id").toString(), "approve");
    ASSERT_TRUE(until([&] { return controller()->entries().value(0).toMap().value("busy").toBool(); }));
    EXPECT_LT(shown("historyChip_approve").first()->opacity(), 1.0);
    // A second tap while the first call runs sends nothing.
    controller()->onNotificationActionTap(0, 0);
    tap(shown("historyChip_approve").first());
    for (int i = 0; i < 50; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(server.requestsTo("/api/v1/notifications/reviews/action").size(), 1);
    EXPECT_EQ(closes, 0); // an api call leaves the screen open

    // The call gives up after its 10 s: the chip takes taps again.
    clock.advance(10'001);
    ASSERT_TRUE(until([&] { return !controller()->entries().value(0).toMap().value("busy").toBool(); }));
    tap(shown("historyChip_approve").first());
    ASSERT_TRUE(until([&] { return server.requestsTo("/api/v1/notifications/reviews/action").size() == 2; }));
    expectNoWarnings();
}

TEST_F(NotificationHistoryScreenTest, DeeplinkChipClosesFirstAndCardTapOpensTheChat) {
    const QVariantMap see{{"id", "see"},
                          {"label", "See it"},
                          {"type", "deeplink"},
                          {"route", "open_url"},
                          {"url", "https://example.com/look"}};
    feed({QVariantMap{{"title", "Look"}, {"conversationId", "c1"}, {"actions", QVariantList{see}}}});
    prefs(1);
    QStringList calls;
    std::optional<NotificationActionModel> handed;
    NotificationScreenServices::current().openChatFromHistory = [&](QVariantMap entry) {
        calls << "chat:" + entry.value("conversationId").toString();
    };
    NotificationScreenServices::current().actionFromHistory =
        [&calls, &handed](QVariantMap, NotificationActionModel action) -> QCoro::Task<void> {
        calls << "action:" + action.id + ":" + notificationActionTypeText(action.type);
        handed = action;
        co_return;
    };
    show(kHistoryScreenQml);
    ASSERT_TRUE(until([&] { return shown("historyChip_see").size() == 1; }));
    QObject::connect(controller(), &NotificationHistoryController::closeRequested, [&] { calls << "close"; });
    tap(shown("historyChip_see").first());
    ASSERT_TRUE(until([&] { return calls.size() == 2; }));
    tap("historyStatusBadge"); // the card, outside its body and chips
    ASSERT_TRUE(until([&] { return calls.size() == 4; }));
    EXPECT_EQ(calls, QStringList({"close", "action:see:deeplink", "close", "chat:c1"}));
    // The service is handed the action as the entry's own record reads it.
    ASSERT_TRUE(handed);
    EXPECT_EQ(*handed, NotificationActionModel::fromJson(see));
}

// A history of more cards than the window holds, by the keys: Tab goes down through
// the settings' header, every card, its "Show all of it" and its chips, each named in
// words with a role and a ring seen round it, the list moving so that the stop is in
// sight below the bar; Shift+Tab meets the same stops back up. Enter on a body shows
// all of it, on a chip does the chip's action and on a card opens its chat.
TEST_F(NotificationHistoryScreenTest, TheCardsAndTheirActionsAreWorkedByTheKeys) {
    const QVariantMap see{{"id", "see"},
                          {"label", "See it"},
                          {"type", "deeplink"},
                          {"route", "open_url"},
                          {"url", "https://example.com/look"}};
    QVariantList entries;
    QStringList cardNames;
    for (int i = 1; i <= 9; ++i) {
        const QString title = QStringLiteral("Note %1").arg(i);
        const QString body =
            i == 2 ? QString("A long story. ").repeated(30).trimmed() : QStringLiteral("Body of note %1.").arg(i);
        QVariantMap entry{{"notification_id", QStringLiteral("n%1").arg(i)},
                          {"title", title},
                          {"body", body},
                          {"conversationId", QStringLiteral("c%1").arg(i)},
                          {"sent_at", sentAgo(i * 600)}};
        if (i % 3 == 0)
            entry.insert("actions", QVariantList{see});
        entries << entry;
        cardNames << title + ": " + body;
    }
    feed(entries);
    prefs(2);
    QStringList calls;
    NotificationScreenServices::current().openChatFromHistory = [&](QVariantMap entry) {
        calls << "chat:" + entry.value("conversationId").toString();
    };
    NotificationScreenServices::current().actionFromHistory =
        [&calls](QVariantMap entry, NotificationActionModel action) -> QCoro::Task<void> {
        calls << "action:" + action.id + ":" + entry.value("title").toString();
        co_return;
    };
    show(kHistoryScreenQml, QSize(480, 640));
    ASSERT_TRUE(until([&] { return controller()->entries().size() == 9; }));
    harness->waitForRendering(300);
    QQuickWindow *window = harness->window();
    QQuickItem *screen = harness->find("notificationHistoryScreen");
    QQuickItem *list = harness->find("notificationsList");
    const QRectF inSight = test::sceneRectOf(list).adjusted(0, 56, 0, 0);
    const auto sink = test::keySink(*harness);
    const auto check = [&](const QList<test::WalkedStop> &stops) {
        QStringList names;
        for (const test::WalkedStop &stop : stops) {
            SCOPED_TRACE(stop.describe().toStdString());
            names << stop.name;
            test::expectStaysNamedAndRinged(stop);
            EXPECT_NE(stop.role, QAccessible::NoRole);
            EXPECT_TRUE(inSight.contains(stop.at)) << "in sight below the bar, at " << stop.at.y();
        }
        return names;
    };
    const QList<test::WalkedStop> down = test::walkStops(*harness, screen, sink.get());
    const QStringList names = check(down);
    for (const QString &card : cardNames)
        EXPECT_TRUE(names.contains(card)) << "Tab reaches " << card.toStdString();
    EXPECT_EQ(names.count("See it"), 3);
    EXPECT_TRUE(names.contains("Companion notification settings"));
    EXPECT_EQ(names.count("Show all of it"), 1) << "only the body cut at three lines offers more";
    ASSERT_FALSE(down.isEmpty());
    // The keys are back on the first stop: Shift+Tab from there meets the same stops
    // the other way round.
    QList<test::WalkedStop> up = test::walkStops(*harness, screen, sink.get(), Qt::ShiftModifier);
    QList<QQuickItem *> there, back;
    for (const test::WalkedStop &stop : down)
        there << stop.item;
    for (const test::WalkedStop &stop : up)
        back.prepend(stop.item);
    check(up);
    EXPECT_EQ(back, there) << "Shift+Tab goes back through the same stops";

    const auto focusOn = [&](const QString &name, int nth = 0) {
        for (const test::WalkedStop &stop : down)
            if (stop.item && stop.name == name && nth-- == 0) {
                stop.item->forceActiveFocus(Qt::TabFocusReason);
                return true;
            }
        return false;
    };
    ASSERT_TRUE(focusOn("Show all of it")); // the second card's long body
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(until([&] { return controller()->entries().value(1).toMap().value("expanded").toBool(); }));
    // The list made its cards anew: the keys are on the same body of the new card.
    EXPECT_TRUE(until([&] { return test::accessibleNameOf(window->activeFocusItem()) == "Show less"; }, 2000))
        << test::accessibleNameOf(window->activeFocusItem()).toStdString() << " "
        << (window->activeFocusItem() ? window->activeFocusItem()->metaObject()->className() : "no item");
    harness->waitForRendering(300);
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) +
                        "/notification-history-keys-body.png");
    // The cards were made anew with the longer body: the last card's chip as it is now.
    ASSERT_EQ(shown("historyChip_see").size(), 3);
    QQuickItem *lastChip = shown("historyChip_see").last();
    ASSERT_FALSE(lastChip->childItems().isEmpty());
    lastChip->childItems().last()->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_EQ(test::accessibleNameOf(window->activeFocusItem()), "See it");
    harness->waitForRendering(300);
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) +
                        "/notification-history-keys-chip.png");
    QTest::keyClick(window, Qt::Key_Enter);
    ASSERT_TRUE(until([&] { return calls.size() == 1; }));
    EXPECT_EQ(calls.last(), "action:see:Note 9");
    EXPECT_TRUE(until([&] { return test::accessibleNameOf(window->activeFocusItem()) == "See it"; }, 2000))
        << "the keys stay on the chip of the card made anew, not on "
        << test::accessibleNameOf(window->activeFocusItem()).toStdString();
    // Back from the chip to its card (the card's short body is no stop of its own).
    QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(test::accessibleNameOf(window->activeFocusItem()), cardNames[8]);
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(until([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls.last(), "chat:c9");
    expectNoWarnings();
}

// Opened from a menu (or a settings view without a frame) the screen is a page of the
// root navigator: its back control shows, and it and a tap on a card close the page.
TEST_F(NotificationHistoryScreenTest, OnTheRootNavigatorTheBackControlAndACardCloseThePage) {
    feed({QVariantMap{{"title", "Look"}, {"conversationId", "c1"}}});
    prefs(1);
    QStringList chats;
    NotificationScreenServices::current().openChatFromHistory = [&](QVariantMap entry) {
        chats << entry.value("conversationId").toString();
    };
    AppNavigator &navigator = AppNavigator::instance();
    const auto current = [&] { return navigator.currentPage().value("screen").toString(); };
    const auto open = [&] {
        navigator.setRoot("/home", "HomeView");
        navigator.pushScreen("/notifications", "NotificationHistoryScreen", {}, false, false);
        const QByteArray page = json::encode(navigator.currentPage());
        show("import QtQuick\nimport Quillmere\nItem { width: 480; height: 900\n"
             "  RoutePage { anchors.fill: parent; page: (" +
             page + ") } }");
        ASSERT_EQ(current(), "NotificationHistoryScreen");
    };

    open();
    ASSERT_TRUE(until([&] { return shown("historyTitle").size() == 1; }));
    EXPECT_TRUE(visible("notificationsBack"));
    tap("notificationsBack");
    EXPECT_TRUE(until([&] { return current() == "HomeView"; })) << current().toStdString();

    open();
    ASSERT_TRUE(until([&] { return shown("historyTitle").size() == 1; }));
    tap("historyStatusBadge"); // the card, outside its body and chips
    ASSERT_TRUE(until([&] { return chats == QStringList({"c1"}); }));
    EXPECT_EQ(current(), "HomeView");
    expectNoWarnings();
}

TEST_F(NotificationHistoryScreenTest, EmptyAndErrorStatesAndRetry) {
    server.route("GET", feedPath()).json(200, QVariantMap{{"notifications", QVariant()}});
    prefs(1);
    show(kHistoryScreenQml);
    ASSERT_TRUE(until([&] { return visible("historyEmptyState"); }));
    EXPECT_EQ(text("historyEmptyTitle"), "No notifications yet");

    struct Case {
        int status;
        QByteArray body;
        const char *message;
    };
    const Case cases[] = {
        {500, R"({"error":"x"})", "Failed to load notifications"},
        {200, "not json", "Unable to fetch notification history"},
        {200, R"({"notifications":{"a":1}})", "Unable to fetch notification history"},
        {200, R"({"notifications":[1]})", "Unable to fetch notification history"},
    };
    for (const Case &c : cases) {
        server.route("GET", feedPath()).respond(c.status, c.body, {{"Content-Type", "application/json"}});
        const int before = server.requestsTo(feedPath()).size();
        // Decided once the layout has settled, so what is tapped is what is shown.
        harness->waitForRendering(200);
        if (visible("historyRetry"))
            harness->click("historyRetry");
        else
            controller()->retry();
        ASSERT_TRUE(until([&] { return server.requestsTo(feedPath()).size() > before && !controller()->loading(); }));
        ASSERT_TRUE(until([&] { return text("historyErrorText") == QString::fromUtf8(c.message); })) << c.message;
        EXPECT_TRUE(visible("historyRetry"));
    }
    // "Retry" loads the history alone.
    feed({QVariantMap{{"title", "Back"}}});
    const int statusLoads = server.requestsTo(statusPath()).size();
    tap("historyRetry");
    ASSERT_TRUE(until([&] { return shownTexts("historyTitle") == QStringList({"Back"}); }));
    EXPECT_EQ(server.requestsTo(statusPath()).size(), statusLoads);
    test::shootLightAndDark(*harness, "notification-history-back", &clock);
    expectNoWarnings();
}

TEST_F(NotificationHistoryScreenTest, StatusCardCountsDownOnTheClockAndReloadsEvery45Seconds) {
    feed({});
    prefs(1);
    server.route("GET", statusPath())
        .json(200, QVariantMap{{"state", "resting"},
                               {"headline", "Resting"},
                               {"detail", "Quiet for now."},
                               {"reason", "You had a long day."},
                               {"next_check_seconds", 600}});
    show(kHistoryScreenQml);
    ASSERT_TRUE(until([&] { return visible("companionStatusCard"); }));
    EXPECT_EQ(text("statusTitle"), "Resting");
    // Tinted corner to corner, 16 % to 5 % of the state's colour.
    QQuickItem *fill = harness->find("statusCardFill");
    ASSERT_NE(fill, nullptr);
    EXPECT_NEAR(fill->property("from").value<QColor>().alphaF(), 0.16, 0.01);
    EXPECT_NEAR(fill->property("to").value<QColor>().alphaF(), 0.05, 0.01);
    EXPECT_EQ(text("statusPillText"), "~10 min");
    EXPECT_EQ(text("statusDetail"), "I'll check in again in ~10 min.");
    EXPECT_EQ(text("statusReason"), "You had a long day.");
    test::shootLightAndDark(*harness, "companion-status-card", &clock);

    clock.advance(31'000);
    ASSERT_TRUE(until([&] { return text("statusPillText") == "~9 min"; }));
    EXPECT_EQ(text("statusDetail"), "I'll check in again in ~9 min.");
    EXPECT_EQ(server.requestsTo(statusPath()).size(), 1);

    // The next reload brings a status without a state and without a headline.
    server.route("GET", statusPath()).json(200, QVariantMap{{"detail", "Here."}, {"next_check_seconds", 120}});
    clock.advance(14'000);
    ASSERT_TRUE(until([&] { return text("statusTitle") == "Your companion"; }));
    EXPECT_EQ(server.requestsTo(statusPath()).size(), 2);
    EXPECT_FALSE(visible("statusPill")); // attentive: no pill
    EXPECT_EQ(text("statusDetail"), "Here.");
    EXPECT_FALSE(visible("statusReasonRow"));

    // Hidden: nothing is fetched; back in front the next tick fetches again.
    screens::reportLifecycle("hidden");
    clock.advance(45'000);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(server.requestsTo(statusPath()).size(), 2);
    screens::reportLifecycle("resumed");
    clock.advance(45'000);
    ASSERT_TRUE(until([&] { return server.requestsTo(statusPath()).size() == 3; }));
    expectNoWarnings();
}

TEST_F(NotificationHistoryScreenTest, StatusLooksByState) {
    struct Case {
        const char *state;
        int seconds;
        const char *pill;
        const char *detail;
        const char *color;
    };
    const Case cases[] = {
        {"resting_night", 7200, "~2 hours", "Sleeping.", "#6c7bd1"},
        {"resting", 0, "", "Sleeping.", "#8b7cf6"},
        {"curious", 90, "~2 min", "Sleeping.", "#34d399"},
        {"", 90, "~2 min", "Sleeping.", "#34d399"},
        {"attentive", 90, "", "Sleeping.", "#34d399"},
    };
    CompanionStatusCard card;
    for (const Case &c : cases) {
        server.route("GET", statusPath())
            .json(200, QVariantMap{{"state", c.state}, {"detail", "Sleeping."}, {"next_check_seconds", c.seconds}});
        run(card.load());
        EXPECT_EQ(card.pill(), QString::fromUtf8(c.pill)) << c.state;
        EXPECT_EQ(card.detail(), QString::fromUtf8(c.detail)) << c.state;
        EXPECT_EQ(card.color().toLower(), QString::fromUtf8(c.color)) << c.state;
    }
    // A failed reload keeps the last status.
    server.route("GET", statusPath()).json(500, QVariantMap{});
    run(card.load());
    EXPECT_EQ(card.state(), "attentive");
    EXPECT_TRUE(card.present());
}

TEST_F(NotificationHistoryScreenTest, SettingsShowTheStoredValuesAndSaveOnce) {
    feed({});
    prefs(0);
    server.route("POST", "/api/v1/notifications/preferences").json(200, QVariantMap{{"success", true}});
    QStringList consents;
    NotificationScreenServices::current().getConsent = []() -> QCoro::Task<QString> {
        co_return QStringLiteral("precise");
    };
    NotificationScreenServices::current().setConsent = [&consents](QString value) -> QCoro::Task<void> {
        consents << value;
        co_return;
    };
    NotificationScreenServices::current().wipeTrail = []() -> QCoro::Task<int> { co_return 1; };
    show(kHistoryScreenQml);
    ASSERT_TRUE(until([&] { return !controller()->settings()->prefsLoading(); }));
    EXPECT_FALSE(visible("settingsContent"));
    // The opacities the settings are shown at on the way: a fade passes between 0 and 1
    // while they can be seen, a cut does not.
    QList<double> faded;
    QQuickItem *settingsContent = harness->find("settingsContent");
    QObject::connect(settingsContent, &QQuickItem::opacityChanged, settingsContent, [&] {
        if (settingsContent->isVisible() && settingsContent->opacity() > 0 && settingsContent->opacity() < 1)
            faded << settingsContent->opacity();
    });
    tap("settingsHeader");
    // A 250 ms cross-fade as the card grows to hold them.
    ASSERT_TRUE(harness->waitUntil([&] {
        QQuickItem *content = harness->find("settingsContent");
        return content->opacity() == 1.0 &&
               harness->property("settingsBody", "height").toDouble() == 12 + content->implicitHeight();
    }));
    EXPECT_FALSE(faded.isEmpty()) << "the settings fade in";
    EXPECT_EQ(text("limitPill"), "∞ unlimited");
    EXPECT_EQ(harness->property("limitSlider", "value").toDouble(), 11.0);
    EXPECT_EQ(text("focusField"), "Keep me moving");
    EXPECT_TRUE(harness->property("checkIn_often", "selected").toBool());
    EXPECT_TRUE(harness->property("consent_precise", "selected").toBool());
    EXPECT_EQ(harness->property("locationBlock", "description").toString(),
              "Exact places, so I can tell the studio from the gym.");

    // The same chip does nothing; another applies at once, without saving.
    tap("consent_precise");
    tap("consent_off");
    ASSERT_TRUE(until([&] { return consents == QStringList({"off"}); }));
    EXPECT_EQ(harness->property("locationBlock", "description").toString(),
              "I won't ask where you are, and I won't guess.");
    tap("checkIn_rarely");
    EXPECT_TRUE(harness->property("checkIn_rarely", "selected").toBool());
    EXPECT_TRUE(server.requestsTo("/api/v1/notifications/preferences").isEmpty());
    // The opening's cross-fade and the arrow's half turn have ended.
    ASSERT_TRUE(harness->waitUntil([&] {
        return harness->property("settingsContent", "opacity").toDouble() == 1.0 &&
               harness->property("settingsChevron", "rotation").toDouble() == 180.0;
    }));
    // The chips' 140 ms change of colour has ended too.
    ASSERT_TRUE(harness->waitUntil([&] {
        return harness->property("checkIn_often", "color") == harness->property("checkIn_sometimes", "color") &&
               harness->property("consent_precise", "color") == harness->property("consent_approximate", "color");
    }));
    test::shootLightAndDark(*harness, "companion-settings", &clock);

    QStringList notices;
    QObject::connect(controller()->settings(), &CompanionNotificationSettings::notice,
                     [&](const QString &title, const QString &message, bool) { notices << title + ": " + message; });
    // The snack bars as they reach the window: their colours and their ink.
    QQuickItem overlay;
    QmToast::instance().attachOverlay(&overlay);
    QList<QVariantMap> bars;
    QObject::connect(&QmToast::instance(), &QmToast::shown, &overlay,
                     [&](QQuickItem *, const QVariantMap &entry) { bars << entry; });
    controller()->settings()->setPrompt("   ");
    tap("saveSettings");
    controller()->settings()->savePreferences();
    ASSERT_TRUE(until([&] { return notices.size() == 1; }));
    const auto saves = server.requestsTo("/api/v1/notifications/preferences");
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(
        saves.at(0).jsonMap(),
        (QVariantMap{{"user_id", uid}, {"daily_limit", -1}, {"custom_prompt", ""}, {"check_in_preference", "rarely"}}));
    EXPECT_EQ(notices, QStringList({"Saved: Preferences updated"}));
    ASSERT_TRUE(until([&] {
        clock.advance(1);
        return bars.size() == 1;
    })); // shown on the next turn
    EXPECT_EQ(bars.last().value("title"), "Saved");
    EXPECT_EQ(bars.last().value("message"), "Preferences updated");
    EXPECT_EQ(bars.last().value("background").value<QColor>(), QColor::fromRgbF(0.16f, 0.65f, 0.35f, 0.8f));
    EXPECT_EQ(bars.last().value("textColor").value<QColor>(), QColor(0xFF1A1A2E));

    server.route("POST", "/api/v1/notifications/preferences").json(200, QVariantMap{{"success", false}});
    tap("saveSettings");
    ASSERT_TRUE(until([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices.last(), "Error: Failed to save");
    ASSERT_TRUE(until([&] {
        clock.advance(1);
        return bars.size() == 2;
    })); // shown on the next turn
    EXPECT_EQ(bars.last().value("background").value<QColor>(), QColor::fromRgbF(0.84f, 0.27f, 0.27f, 0.8f));
    EXPECT_EQ(bars.last().value("textColor").value<QColor>(), QColor(0xFF1A1A2E));

    // Deleting the trail asks first; "Cancel" deletes nothing.
    tap("wipeTrailButton");
    ASSERT_TRUE(harness->waitUntil([&] { return visible("wipeDelete"); }));
    tap("wipeCancel");
    ASSERT_TRUE(harness->waitUntil([&] { return !visible("wipeDelete"); }));
    EXPECT_EQ(notices.size(), 2);
    // By the keys: the question opens on "Cancel" with its ring, Tab goes to "Delete"
    // and back, Escape answers no with the keys back on the button that asked.
    QQuickItem *opener = harness->find("wipeTrailTap");
    ASSERT_TRUE(opener);
    opener->forceActiveFocus(Qt::TabFocusReason);
    harness->pressKey(Qt::Key_Space);
    ASSERT_TRUE(harness->waitUntil([&] { return visible("wipeDelete"); }));
    QQuickWindow *window = harness->window();
    ASSERT_TRUE(harness->waitUntil([&] { return window->activeFocusItem() == harness->find("wipeCancelTap"); }));
    EXPECT_TRUE(harness->find("wipeCancelTap")->findChild<QQuickItem *>("focusRing")->isVisible());
    harness->pressKey(Qt::Key_Tab);
    EXPECT_EQ(window->activeFocusItem(), harness->find("wipeDeleteTap"));
    harness->pressKey(Qt::Key_Tab);
    EXPECT_EQ(window->activeFocusItem(), harness->find("wipeCancelTap")) << "round the two answers only";
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(harness->waitUntil([&] { return !visible("wipeDelete"); }));
    EXPECT_EQ(window->activeFocusItem(), opener) << "the keys go back to the button that asked";
    EXPECT_EQ(notices.size(), 2);
    harness->pressKey(Qt::Key_Return);
    ASSERT_TRUE(harness->waitUntil([&] { return visible("wipeDelete"); }));
    ASSERT_TRUE(harness->waitUntil([&] { return window->activeFocusItem() == harness->find("wipeCancelTap"); }));
    harness->pressKey(Qt::Key_Backtab);
    harness->pressKey(Qt::Key_Enter);
    ASSERT_TRUE(until([&] { return notices.size() == 3; }));
    EXPECT_EQ(notices.last(), "Deleted: Removed 1 days.");
    ASSERT_TRUE(until([&] {
        clock.advance(1);
        return bars.size() == 3;
    })); // shown on the next turn
    EXPECT_EQ(bars.last().value("title"), "Deleted");
    EXPECT_EQ(bars.last().value("background").value<QColor>(), AppThemeService::instance().cardColor());

    // Reading the values again swaps the settings for the spinner and back, cross-fading.
    server.route("GET", prefsPath())
        .json(200, QVariantMap{{"success", true}, {"preferences", QVariantMap{{"daily_limit", 3}}}})
        .delayed(1500);
    QList<double> spinnerFaded;
    QQuickItem *spinner = harness->find("settingsSpinner");
    QObject::connect(spinner, &QQuickItem::opacityChanged, spinner, [&] {
        if (spinner->isVisible() && spinner->opacity() > 0 && spinner->opacity() < 1)
            spinnerFaded << spinner->opacity();
    });
    controller()->settings()->reload();
    ASSERT_TRUE(controller()->settings()->prefsLoading());
    EXPECT_TRUE(visible("settingsContent")) << "the settings fade out";
    EXPECT_LT(harness->property("settingsSpinner", "opacity").toDouble(), 1.0) << "the spinner fades in";
    ASSERT_TRUE(harness->waitUntil([&] {
        return harness->property("settingsSpinner", "opacity").toDouble() == 1.0 && !visible("settingsContent");
    }));
    EXPECT_FALSE(spinnerFaded.isEmpty()) << "the spinner fades in";
    spinnerFaded.clear();
    ASSERT_TRUE(until([&] { return !controller()->settings()->prefsLoading(); }));
    ASSERT_TRUE(harness->waitUntil([&] {
        return harness->property("settingsContent", "opacity").toDouble() == 1.0 && !visible("settingsSpinner");
    }));
    EXPECT_FALSE(spinnerFaded.isEmpty()) << "the spinner fades out";
    EXPECT_EQ(text("limitPill"), "3 / day");
    // Closing fades the settings out as the card shrinks to its header; opening fades them in.
    const auto settled = [&] {
        QQuickItem *content = harness->find("settingsContent");
        return harness->property("settingsBody", "height").toDouble() == 12 + content->implicitHeight();
    };
    ASSERT_TRUE(harness->waitUntil(settled));
    ASSERT_TRUE(harness->waitForRendering());
    const double openHeight = harness->property("companionSettings", "height").toDouble();
    faded.clear();
    tap("settingsHeader");
    ASSERT_TRUE(harness->waitUntil([&] {
        return !visible("settingsContent") && !visible("settingsBody") &&
               harness->property("companionSettings", "height").toDouble() == 28.0 + 24.0;
    })) << "only the header is left";
    EXPECT_FALSE(faded.isEmpty()) << "closing fades the settings out, it does not cut them";
    test::shootLightAndDark(*harness, "companion-settings-closed", &clock);
    faded.clear();
    tap("settingsHeader");
    ASSERT_TRUE(harness->waitUntil([&] {
        return harness->property("settingsContent", "opacity").toDouble() == 1.0 &&
               harness->property("companionSettings", "height").toDouble() == openHeight;
    }));
    EXPECT_FALSE(faded.isEmpty()) << "opening fades them in again";

    expectNoWarnings();

    // A save that ends after the screen has closed still reports its answer.
    controller()->settings()->savePreferences();
    harness.reset();
    ASSERT_TRUE(until([&] {
        clock.advance(1);
        return bars.size() == 4;
    })); // shown on the next turn
    EXPECT_EQ(bars.last().value("title"), "Error");
    EXPECT_EQ(bars.last().value("message"), "Failed to save");
    QmToast::instance().detachOverlay(&overlay);
}
