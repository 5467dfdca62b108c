// The activity page over a controller on the embedded store: the lists its model makes
// of the controller's snapshot (the phone list's groups and more rows, the up-next
// entries with their drag-only zones), the board's rules (group limits, edge
// scrolling, hand-order halves), drops judged and written as the columns' rules say,
// and the page itself offscreen: the empty view, the desk from 620 and the phone
// below it, the side panel beside the board from 900, no QML warning.
#include "features/loops/view/page/activity_page_model.h"
#include "features/loops/view/page/board/board_state.h"
#include "features/loops/view/page/list/keyed_rows.h"

#include "app/features/loops/controller/quiet_sources.h"
#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/loops/loops_repository_test_support.h"
#include "core/qml_module.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/activity_contract.h"
#include "foundation/services.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/settings_box.h"
#include "services/storage/disk_space_watch.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/full_disk_document_store.h"
#include "support/picture_checks.h"
#include "support/printed_messages.h"
#include "support/qml_harness.h"
#include "widgets/toast/qm_toast.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QStringList keysOf(const QVariantList &items) {
    QStringList out;
    for (const QVariant &item : items)
        out << item.toMap().value("key").toString();
    return out;
}

} // namespace

class ActivityPageTest : public test::LoopsStoreTest {
protected:
    void SetUp() override {
        LoopsStoreTest::SetUp();
        controller = std::make_shared<LoopsController>(LoopsRepository(), test::quietSources());
        controller->onInit();
    }
    void TearDown() override {
        page.reset();
        controller.reset();
        LoopsStoreTest::TearDown();
    }
    ActivityPageModel &open() {
        page = std::make_unique<ActivityPageModel>(controller);
        EXPECT_TRUE(waitNow([&] { return !controller->loading(); }));
        return *page;
    }
    // A card whose run asks the person something.
    void putWaiting(const QString &id, const QString &text) {
        put(id, {{"text", text},
                 {"state", "committed"},
                 {"updated_at", nowText()},
                 {"run", QVariantMap{{"status", "needs_input"},
                                     {"asked_at", now().addSeconds(-60).text()},
                                     {"question", "Which one?"}}}});
    }
    void putPlain(const QString &id, const QString &text) {
        put(id, {{"text", text}, {"state", "committed"}, {"updated_at", nowText()}});
    }
    bool cardsShown(int count) {
        return waitNow([&] { return controller->cards().size() == count; });
    }

    std::shared_ptr<LoopsController> controller;
    std::unique_ptr<ActivityPageModel> page;
};

TEST_F(ActivityPageTest, ThePhoneListPinsThreeWaitingCardsAndOffersTheRest) {
    for (int i = 0; i < 4; ++i)
        putWaiting(QStringLiteral("lp_w%1").arg(i), QStringLiteral("Question %1").arg(i));
    putPlain("lp_plain", "Water the plants");
    ActivityPageModel &model = open();
    ASSERT_TRUE(cardsShown(5));

    const QVariantList closed = model.listItems(false, false, false);
    const QStringList keys = keysOf(closed);
    EXPECT_EQ(keys.mid(0, 2), QStringList({"switcher", "controls"}));
    ASSERT_TRUE(keys.contains("waiting_head"));
    const auto head = closed.at(keys.indexOf("waiting_head")).toMap();
    EXPECT_EQ(head.value("count").toInt(), 4);
    EXPECT_TRUE(head.value("dot").toBool());
    EXPECT_EQ(keys.filter(QRegularExpression("^w_")).size(), 3);
    const auto more = closed.at(keys.indexOf("more_waiting")).toMap();
    EXPECT_EQ(more.value("label").toString(), "Show 1 more");
    // With only waiting cards shown besides up next, the up-next head is there.
    EXPECT_TRUE(keys.contains("upnext_head"));
    EXPECT_TRUE(keys.contains("u_lp_plain"));

    const QVariantList open = model.listItems(true, false, false);
    const QStringList openKeys = keysOf(open);
    EXPECT_EQ(openKeys.filter(QRegularExpression("^w_")).size(), 4);
    EXPECT_EQ(open.at(openKeys.indexOf("more_waiting")).toMap().value("label").toString(),
              ActivityContract::word("showLess"));
}

TEST_F(ActivityPageTest, WithNothingWaitingTheUpNextCardsShowWithoutAHeadAndFiveOfferOneMore) {
    for (int i = 0; i < 5; ++i)
        putPlain(QStringLiteral("lp_p%1").arg(i), QStringLiteral("Plain %1").arg(i));
    ActivityPageModel &model = open();
    ASSERT_TRUE(cardsShown(5));
    const QVariantList items = model.listItems(false, false, false);
    const QStringList keys = keysOf(items);
    EXPECT_FALSE(keys.contains("upnext_head"));
    EXPECT_EQ(keys.filter(QRegularExpression("^u_")).size(), 4);
    EXPECT_EQ(items.at(keys.indexOf("more_upnext")).toMap().value("label").toString(), "Show 1 more");
    // The rows carry their places in the group.
    const auto first = items.at(keys.indexOf(keys.filter(QRegularExpression("^u_")).first())).toMap();
    EXPECT_TRUE(first.value("slotFirst").toBool());
    EXPECT_FALSE(first.value("slotNotFirst").toBool());
}

TEST_F(ActivityPageTest, TheDoneAndArchivedTabsListTheirSections) {
    put("lp_done", {{"text", "Finished"}, {"state", "done"}, {"closed_at", nowText()}, {"updated_at", nowText()}});
    put("lp_filed", {{"text", "Put away"},
                     {"state", "done"},
                     {"filed", true},
                     {"closed_at", nowText()},
                     {"updated_at", nowText()}});
    ActivityPageModel &model = open();
    ASSERT_TRUE(cardsShown(2));
    model.setTab("done");
    EXPECT_TRUE(keysOf(model.listItems(false, false, false)).contains("done_head"));
    model.setTab("archived");
    const QStringList archived = keysOf(model.listItems(false, false, false));
    EXPECT_TRUE(archived.contains("note"));
    EXPECT_TRUE(archived.contains("archived_lp_filed"));
}

TEST_F(ActivityPageTest, UpNextEntriesGainTheNowLineAndEmptyZonesOnlyWhileDragging) {
    putPlain("lp_any", "Loose end");
    ActivityPageModel &model = open();
    ASSERT_TRUE(cardsShown(1));
    const QStringList still = keysOf(model.upNextEntries({}, false));
    EXPECT_EQ(still, QStringList({"label_today", "label_later", "label_anytime", "row_lp_any", "end"}));
    const QStringList dragging = keysOf(model.upNextEntries({}, true));
    EXPECT_EQ(dragging, QStringList({"label_today", "zone_now", "zone_today", "label_later", "zone_later",
                                     "label_anytime", "row_lp_any", "end"}));
    // The composer of a section's column stands under its label.
    const QString todayColumn = model.column("today").value("id").toString();
    EXPECT_EQ(keysOf(model.upNextEntries(todayColumn, false)).mid(0, 2), QStringList({"label_today", "compose_today"}));
}

TEST_F(ActivityPageTest, GroupLimitsAndScrollingRules) {
    struct Limit {
        double height;
        bool compact;
        int working;
        int waiting;
    };
    const int pinned = static_cast<int>(ActivityContract::limit("phonePinned"));
    for (const Limit &c : {Limit{400, false, 4, pinned}, Limit{200, false, 3, pinned}, Limit{700, false, 8, 4},
                           Limit{700, true, static_cast<int>(ActivityContract::limit("workingPinned")), 4}}) {
        EXPECT_EQ(ActivityPageModel::workingLimit(c.height, c.compact), c.working) << c.height;
        EXPECT_EQ(ActivityPageModel::waitingLimit(c.height), std::max(pinned, c.waiting)) << c.height;
    }
    EXPECT_EQ(ActivityPageModel::edgeScrollOffset(4, -9, 0, 500), 0);
    EXPECT_EQ(ActivityPageModel::edgeScrollOffset(100, 9, 0, 500), 109);
    EXPECT_EQ(ActivityPageModel::edgeScrollOffset(495, 9, 0, 500), 500);
    EXPECT_FALSE(ActivityPageModel::dropsAfter(49, 100));
    EXPECT_TRUE(ActivityPageModel::dropsAfter(50, 100));
    EXPECT_FALSE(ActivityPageModel::dropsAfter(10, 0));
    EXPECT_EQ(ActivityPageModel::showMoreLabel(3), "Show 3 more");
    EXPECT_EQ(ActivityPageModel::showMoreLabel(0), ActivityContract::word("showMore"));
}

TEST_F(ActivityPageTest, DropsFollowTheColumnsRules) {
    putPlain("lp_move", "Call the bank");
    putWaiting("lp_ask", "Needs me");
    ActivityPageModel &model = open();
    ASSERT_TRUE(cardsShown(2));
    for (const char *refused : {"suggested", "archived", "attention", "waiting"})
        EXPECT_FALSE(model.canDrop(refused, "lp_move")) << refused;
    EXPECT_TRUE(model.canDrop("later", "lp_move"));
    EXPECT_TRUE(model.isDraggable("lp_move"));
    EXPECT_FALSE(model.isDraggable("lp_ask"));
    EXPECT_FALSE(model.isDraggable("ar_anything"));

    // Later: tomorrow at 9:00 local time, with a clock time; then the card shows there.
    model.drop("later", "lp_move");
    ASSERT_TRUE(waitNow([&] {
        for (const Loop &card : controller->cards())
            if (card.id == "lp_move" && card.dueAt)
                return true;
        return false;
    }));
    Loop moved;
    for (const Loop &card : controller->cards())
        if (card.id == "lp_move")
            moved = card;
    const QDateTime due = moved.dueAt->toLocalTime();
    EXPECT_EQ(due.date(), now().toLocalTime().date().addDays(1));
    EXPECT_EQ(due.time(), QTime(9, 0));
    EXPECT_TRUE(moved.hasTime);
    EXPECT_TRUE(model.writeError().isEmpty());
}

TEST_F(ActivityPageTest, ARefusedDropWritesNothing) {
    putPlain("lp_stay", "Stay put");
    ActivityPageModel &model = open();
    ASSERT_TRUE(cardsShown(1));
    const qint64 before = controller->cardsVersion();
    model.drop("suggested", "lp_stay");
    ASSERT_TRUE(settleNow());
    EXPECT_EQ(controller->cardsVersion(), before);
}

TEST(KeyedRowsTest, RowsStayWhileTheirKeysStayAndOnlyChangedRowsAreReported) {
    KeyedRows rows;
    rows.setIds({"a", "b", "c"});
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&rows, &QAbstractItemModel::rowsMoved);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    rows.setValues({QVariantMap{{"key", "c"}, {"cardId", "c"}}, QVariantMap{{"key", "a"}, {"cardId", "a"}, {"x", 1}},
                    QVariantMap{{"key", "d"}, {"cardId", "d"}}});
    EXPECT_EQ(rows.ids(), QStringList({"c", "a", "d"}));
    EXPECT_EQ(removed.size(), 1);  // b
    EXPECT_EQ(inserted.size(), 1); // d
    EXPECT_EQ(moved.size(), 1);    // c to the top
    EXPECT_EQ(changed.size(), 1);  // a's row
    EXPECT_EQ(rows.get(1).value("x").toInt(), 1);
    // The same rows again change nothing.
    changed.clear();
    rows.setValues(rows.values());
    EXPECT_EQ(changed.size(), 0);
}

TEST(BoardStateTest, EndingADragClearsTheLitZoneAndTheHandLine) {
    BoardState state;
    QSignalSpy drops(&state, &BoardState::dropWanted);
    state.beginCardDrag("lp_a", 320, {10, 10});
    EXPECT_TRUE(state.dragging());
    EXPECT_EQ(state.dragKind(), "card");
    state.setLitZone("anytime");
    state.setHandLine("lp_b:after");
    state.leaveHandLine("lp_c");
    EXPECT_EQ(state.handLine(), "lp_b:after");
    state.finishDrag();
    EXPECT_EQ(drops.size(), 1);
    EXPECT_FALSE(state.dragging());
    EXPECT_TRUE(state.litZone().isEmpty());
    EXPECT_TRUE(state.handLine().isEmpty());
    EXPECT_TRUE(state.dragCardId().isEmpty());
}

TEST(PageStateTest, TheSamePanelAgainClosesItAndAnotherReplacesIt) {
    PageState state;
    state.togglePanel("schedule");
    state.setPanelExpanded(true);
    state.togglePanel("map");
    EXPECT_EQ(state.panel(), "map");
    EXPECT_TRUE(state.panelExpanded());
    state.togglePanel("map");
    EXPECT_EQ(state.panel(), "none");
    EXPECT_FALSE(state.panelExpanded());
}

// ---- the page on screen -------------------------------------------------------------

class TodayScreenViewTest : public ActivityPageTest {
protected:
    // The visible answer buttons of a request row under `item` that read `words`.
    static QList<QQuickItem *> buttonsSaying(QQuickItem *item, const QString &words) {
        QList<QQuickItem *> out;
        for (QQuickItem *child : item->childItems()) {
            if (child->objectName().startsWith("request_row_") && child->property("label").toString() == words &&
                test::QmlHarness::isEffectivelyVisible(child))
                out << child;
            out << buttonsSaying(child, words);
        }
        return out;
    }
    void SetUp() override {
        ActivityPageTest::SetUp();
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        // The page finds the registered controller.
        Services::instance().put<LoopsController>(controller, {}, true);
        harness.addImportPath(kQmlImportPath);
    }
    void TearDown() override {
        Services::instance().remove<LoopsController>({}, true);
        ActivityPageTest::TearDown();
    }
    void show(int width, int height) {
        harness.setWindowSize(QSize(width, height));
        harness.load(QUrl("qrc:/qt/qml/Quillmere/features/loops/view/page/TodayScreen.qml"));
        ASSERT_TRUE(harness.waitUntil([&] {
            clock.runDue();
            return !controller->loading();
        }));
        ASSERT_TRUE(harness.waitForRendering());
    }
    // Everything the page prints, besides the engine's warnings ("Component is not
    // ready" is printed without one).
    QStringList printedProblems() const {
        QStringList out;
        for (const QString &line : test::PrintedMessages::lines())
            if (line.contains("qml", Qt::CaseInsensitive) || line.contains("Component"))
                out << line;
        return out;
    }
    test::PrintedMessages printed;
    test::QmlHarness harness;
};

TEST_F(TodayScreenViewTest, AFreshAccountSeesTheEmptyBoardWithItsFirstCardButton) {
    show(1100, 720);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("activity_state_empty"); }))
        << harness.warnings().join("\n").toStdString();
    EXPECT_EQ(harness.text("activity_state_title"), ActivityContract::word("emptyBoardTitle"));
    EXPECT_TRUE(harness.isVisible("activity_first_card"));
    EXPECT_TRUE(harness.isVisible("activity_new"));
    test::shootLightAndDark(harness, "activity-page-empty", &clock);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
    EXPECT_TRUE(printedProblems().isEmpty()) << printedProblems().join("\n").toStdString();
}

TEST_F(TodayScreenViewTest, AnOpenPanelGivesWayToTheEmptyBoard) {
    // Beside the board (1100) and alone in its place (899).
    for (const int width : {1100, 899}) {
        SCOPED_TRACE(width);
        test::QmlHarness view;
        view.addImportPath(kQmlImportPath);
        view.setWindowSize(QSize(width, 720));
        view.load(QUrl("qrc:/qt/qml/Quillmere/features/loops/view/page/TodayScreen.qml"));
        ASSERT_TRUE(view.waitUntil([&] {
            clock.runDue();
            return view.isVisible("activity_state_empty");
        }));
        view.click("tab_schedule");
        // The schedule tab is chosen, but with nothing on the board its empty view stays.
        ASSERT_TRUE(view.waitForRendering());
        EXPECT_TRUE(view.isVisible("activity_state_empty"));
        EXPECT_FALSE(view.isVisible("panel_frame"));
        EXPECT_TRUE(view.warnings().isEmpty()) << view.warnings().join("\n").toStdString();
    }
}

TEST_F(TodayScreenViewTest, ALiveChatRunWithoutAnyCardShowsInWorkingNowInsteadOfTheEmptyBoard) {
    Services::instance().remove<LoopsController>({}, true);
    LoopsController::Sources sources = test::quietSources();
    sources.liveRuns = [this] {
        AgentRunInfo run;
        run.runId = "run_wait";
        run.conversationId = "chat_wait";
        run.surface = "chat";
        run.startedAt = clock.now();
        return QList<AgentRunInfo>{run};
    };
    controller = std::make_shared<LoopsController>(LoopsRepository(), sources);
    controller->onInit();
    Services::instance().put<LoopsController>(controller, {}, true);
    show(1100, 720);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("activityLiveRow"); }))
        << harness.warnings().join("\n").toStdString();
    EXPECT_FALSE(harness.isVisible("activity_state_empty"));
    EXPECT_TRUE(harness.isVisible("activityLiveRowStop"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
    EXPECT_TRUE(printedProblems().isEmpty()) << printedProblems().join("\n").toStdString();
}

TEST_F(TodayScreenViewTest, ACompactWorkingGroupShowsItsRowsWholeUntilItIsOpenedInFull) {
    Services::instance().remove<LoopsController>({}, true);
    LoopsController::Sources sources = test::quietSources();
    sources.liveRuns = [this] {
        QList<AgentRunInfo> runs;
        for (int i = 0; i < 4; ++i) {
            AgentRunInfo run;
            run.runId = QStringLiteral("run_%1").arg(i);
            run.conversationId = QStringLiteral("chat_%1").arg(i);
            run.surface = "chat";
            run.startedAt = clock.now();
            runs << run;
        }
        return runs;
    };
    controller = std::make_shared<LoopsController>(LoopsRepository(), sources);
    controller->onInit();
    Services::instance().put<LoopsController>(controller, {}, true);
    // A narrow desk, low enough that three rows are more than 0.45 of the groups' height.
    show(760, 440);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("more_working"); }))
        << harness.warnings().join("\n").toStdString();
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *working = harness.find("desk_working");
    QQuickItem *groups = harness.find("desk_groups");
    // Three rows (the contract's pinned number) and the more row, all of them whole.
    ASSERT_GT(working->implicitHeight(), groups->height() * 0.45 + 36);
    EXPECT_DOUBLE_EQ(working->height(), working->implicitHeight());
    QQuickItem *more = harness.find("more_working");
    EXPECT_LE(more->mapToItem(working, QPointF(0, more->height())).y(), working->height() + 0.5);
    test::shootLightAndDark(harness, "activity-desk-working-compact", &clock);
    // Opened in full, its list stops at 0.45 of the groups' height.
    harness.click("more_working");
    ASSERT_TRUE(
        harness.waitUntil([&] { return harness.find("more_working")->property("label").toString() == "Show less"; }));
    EXPECT_NEAR(working->height(), groups->height() * 0.45 + 36, 0.5);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(TodayScreenViewTest, TheDeskStartsAt620AndThePhoneBelow) {
    putWaiting("lp_q", "Pick a colour for the poster");
    putPlain("lp_plain", "Water the plants");
    show(619, 700);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("activity_list"); }));
    EXPECT_TRUE(harness.isVisible("activity_new_bar"));
    EXPECT_FALSE(harness.isVisible("activity_desk"));
    EXPECT_TRUE(harness.exists("card_lp_q"));
    test::shootLightAndDark(harness, "activity-page-phone", &clock);

    harness.window()->resize(1100, 700);
    harness.rootObject()->setProperty("width", 1100);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("today_board"); }));
    EXPECT_TRUE(harness.isVisible("activity_new"));
    EXPECT_FALSE(harness.isVisible("activity_new_bar"));
    EXPECT_TRUE(harness.isVisible("desk_waiting"));
    EXPECT_TRUE(harness.isVisible("desk_upnext_list"));
    EXPECT_TRUE(harness.isVisible("done_rail"));
    EXPECT_TRUE(harness.exists("card_lp_q"));
    test::shootLightAndDark(harness, "activity-page-desk", &clock);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
    EXPECT_TRUE(printedProblems().isEmpty()) << printedProblems().join("\n").toStdString();
}

TEST_F(TodayScreenViewTest, TheOpenDonePanelTintsItsBodyNotItsHeadWhileACardHovers) {
    putPlain("lp_plain", "Water the plants");
    show(1100, 700);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("done_rail"); }));
    harness.click("done_rail");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("desk_done_panel"); }));
    EXPECT_TRUE(harness.isVisible("done_close"));
    QQuickItem *panel = harness.find("desk_done_panel");
    QQuickItem *lit = harness.find("done_panel_lit");
    EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(lit));
    // The tint starts under the 48-high head and runs to the panel's foot.
    EXPECT_NEAR(lit->mapToItem(panel, QPointF()).y(), 48, 0.5);
    EXPECT_NEAR(lit->mapToItem(panel, QPointF(0, lit->height())).y(), panel->height(), 0.5);
    EXPECT_NEAR(lit->width(), panel->width(), 0.5);
    harness.click("done_close");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("done_rail"); }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(TodayScreenViewTest, OnANarrowDeskTheLineOfNothingRunningStaysAboveUpNext) {
    putPlain("lp_plain", "Water the plants");
    show(760, 700);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("working_empty"); }));
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *empty = harness.find("working_empty");
    QQuickItem *upNext = harness.find("desk_upnext");
    const qreal emptyBottom = empty->mapToScene(QPointF(0, empty->height())).y();
    EXPECT_LE(emptyBottom, upNext->mapToScene(QPointF(0, 0)).y());
    EXPECT_TRUE(printedProblems().isEmpty()) << printedProblems().join("\n").toStdString();
}

TEST_F(TodayScreenViewTest, TheUpNextListIsAsTallAsAShortPlanAndFillsItsFrameForALongOne) {
    putPlain("lp_s1", "Water the plants");
    putPlain("lp_s2", "Call the bank");
    show(1100, 700);
    ASSERT_TRUE(cardsShown(2));
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *list = harness.find("desk_upnext_list");
    QQuickItem *frame = list->parentItem();
    ASSERT_LE(list->property("count").toInt(), 14);
    const qreal content = list->property("contentHeight").toReal();
    EXPECT_GT(content, 0);
    EXPECT_NEAR(list->height(), content, 0.5);
    EXPECT_LT(list->height(), frame->height());

    for (int i = 0; i < 20; ++i)
        putPlain(QStringLiteral("lp_l%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Loose end %1").arg(i));
    ASSERT_TRUE(cardsShown(22));
    ASSERT_TRUE(harness.waitUntil([&] { return list->property("count").toInt() > 14; }));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_NEAR(list->height(), frame->height(), 0.5);
    EXPECT_TRUE(printedProblems().isEmpty()) << printedProblems().join("\n").toStdString();
}

TEST_F(TodayScreenViewTest, ANotificationsCardComesIntoViewDrawnFocused) {
    for (int i = 0; i < 30; ++i)
        putPlain(QStringLiteral("lp_n%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Loose end %1").arg(i));
    show(1100, 600);
    ASSERT_TRUE(cardsShown(30));
    ASSERT_TRUE(harness.waitForRendering());
    // The last card of the list stands far below the visible part.
    QQuickItem *list = harness.find("desk_upnext_list");
    const QString last =
        ActivityPageModel(controller).upNextSections().last().toMap().value("cards").toStringList().last();
    EXPECT_FALSE(harness.exists("card_" + last) &&
                 harness.find("card_" + last)->mapToItem(list, QPointF()).y() < list->height());
    controller->focusApproval({}, last, {});
    ASSERT_TRUE(harness.waitUntil([&] {
        QQuickItem *card = harness.tryFind("card_" + last);
        if (!card)
            return false;
        const qreal y = card->mapToItem(list, QPointF()).y();
        return y >= 0 && y + card->height() <= list->height() + 1;
    }));
    EXPECT_TRUE(harness.find("card_" + last)->property("focused").toBool());
    EXPECT_TRUE(printedProblems().isEmpty()) << printedProblems().join("\n").toStdString();
}

TEST_F(TodayScreenViewTest, ACardDraggedOntoLaterIsDueTomorrowAtNine) {
    putPlain("lp_drag", "Call the bank");
    show(1100, 700);
    ASSERT_TRUE(cardsShown(1));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("card_lp_drag"); }));
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *card = harness.find("card_lp_drag");
    const QPoint from = card->mapToScene(QPointF(card->width() / 2, card->height() / 2)).toPoint();
    QTest::mousePress(harness.window(), Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 4; ++i) {
        QTest::mouseMove(harness.window(), from + QPoint(0, 5 * i));
        QCoreApplication::processEvents();
    }
    // Dragging opens the drop zones, which move the sections: the target is taken now.
    ASSERT_TRUE(harness.isVisible("drag_card"));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("drop_line_now"); }));
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *later = harness.find("section_later");
    const QPoint start = from + QPoint(0, 20);
    const QPoint to = later->mapToScene(QPointF(later->width() / 2, later->height() - 10)).toPoint();
    for (int i = 1; i <= 20; ++i) {
        QTest::mouseMove(harness.window(), start + (to - start) * i / 20);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(harness.text("section_later_title"), "Later");
    QTest::mouseRelease(harness.window(), Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_TRUE(waitNow([&] {
        for (const Loop &c : controller->cards())
            if (c.id == "lp_drag" && c.dueAt)
                return true;
        return false;
    }));
    for (const Loop &c : controller->cards())
        if (c.id == "lp_drag") {
            EXPECT_EQ(c.dueAt->toLocalTime().date(), now().toLocalTime().date().addDays(1));
            EXPECT_EQ(c.dueAt->toLocalTime().time(), QTime(9, 0));
        }
    EXPECT_FALSE(harness.isVisible("drag_card"));
    EXPECT_TRUE(printedProblems().isEmpty()) << printedProblems().join("\n").toStdString();
}

TEST_F(TodayScreenViewTest, TheDeskArrangesItsGroupsAndPanelAtTheirWidths) {
    putPlain("lp_one", "Water the plants");
    struct Case {
        int width;
        bool wideGroups;
        bool panelBeside;
    };
    for (const Case c :
         {Case{999, false, true}, Case{1000, true, true}, Case{899, false, false}, Case{900, false, true}}) {
        SCOPED_TRACE(c.width);
        test::QmlHarness view;
        view.addImportPath(kQmlImportPath);
        view.setWindowSize(QSize(c.width, 700));
        view.load(QUrl("qrc:/qt/qml/Quillmere/features/loops/view/page/TodayScreen.qml"));
        ASSERT_TRUE(cardsShown(1));
        ASSERT_TRUE(view.waitUntil([&] { return view.isVisible("desk_upnext"); }));
        ASSERT_TRUE(view.waitForRendering());
        QQuickItem *working = view.find("desk_working");
        QQuickItem *upNext = view.find("desk_upnext");
        // Wide: one row; narrow: up next under working.
        EXPECT_EQ(upNext->y() == working->y(), c.wideGroups);
        // The schedule panel: beside the board from 900 (with "Expand"), alone below.
        view.click("tab_schedule");
        ASSERT_TRUE(view.waitUntil([&] { return view.isVisible("panel_frame"); }));
        EXPECT_TRUE(view.isVisible("panel_frame_shadow")); // the frame stands on a soft shadow
        EXPECT_EQ(view.isVisible("today_board"), c.panelBeside);
        EXPECT_EQ(view.isVisible("panel_expand"), c.width >= 900);
        // The panel holds the planner for the board.
        ASSERT_TRUE(view.waitUntil([&] { return view.isVisible("planner_rail"); }));
    }
}

TEST_F(TodayScreenViewTest, WithACustomColumnTheDeskScrollsSidewaysAndEndsFourPastAddColumn) {
    putPlain("lp_one", "Water the plants");
    run(controller->addColumn("Ideas"));
    show(1200, 760);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("desk_sideways"); }));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("add_column"); }));
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *sideways = harness.find("desk_sideways");
    auto *content = sideways->property("contentItem").value<QQuickItem *>();
    ASSERT_NE(content, nullptr);
    QQuickItem *add = harness.find("add_column");
    const qreal addEnd = add->mapToItem(content, QPointF(add->width(), 0)).x();
    // Groups, 18, the column, 18, "Add column", then a gap of 4 to the end.
    EXPECT_NEAR(sideways->property("contentWidth").toReal() - addEnd, 4, 0.5);
    test::shootLightAndDark(harness, "activity-desk-custom-column", &clock);
}

TEST_F(TodayScreenViewTest, TheSelectedSegmentIsRaisedAndTheBoardMenuOffersANewBoard) {
    putPlain("lp_one", "Water the plants");
    show(1100, 700);
    ASSERT_TRUE(cardsShown(1));
    // The selected segment stands raised on a light shadow; the others lie flat.
    EXPECT_TRUE(harness.isVisible("tab_open_shadow"));
    EXPECT_FALSE(harness.isVisible("tab_done_shadow"));
    EXPECT_FALSE(harness.isVisible("tab_schedule_shadow"));

    harness.click("board_switcher_title");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("board_row_main"); }));
    ASSERT_TRUE(harness.waitForRendering());
    // One 230-wide row per board; the main board has no delete button and cannot be renamed.
    EXPECT_DOUBLE_EQ(harness.find("board_row_main")->width(), 230);
    EXPECT_FALSE(harness.isVisible("board_delete_main"));
    EXPECT_TRUE(harness.isVisible("board_new"));
    EXPECT_TRUE(harness.isVisible("board_new_icon")); // "New board" with its plus
    EXPECT_FALSE(harness.isVisible("board_rename"));
    test::shootLightAndDark(harness, "activity-board-menu", &clock);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(TodayScreenViewTest, ThePlannerOpensAPlainCardInTheEditorAndAVisitSwitchesToThePlacesPanel) {
    putPlain("lp_plan", "Water the plants");
    show(1100, 700);
    ASSERT_TRUE(cardsShown(1));
    harness.click("tab_schedule");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("planner_rail"); }));
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *rail = harness.find("planner_rail");

    // A reminder whose detail has nothing to open opens in the card editor.
    QMetaObject::invokeMethod(rail, "openCardRequested", Q_ARG(QString, QStringLiteral("lp_plan")));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("loopEditorBody"); }));
    QMetaObject::invokeMethod(harness.findObject("activity_editor"), "close");
    ASSERT_TRUE(harness.waitUntil([&] {
        clock.advance(50);
        return !harness.isVisible("loopEditorBody");
    }));

    // A scheduled post and a planned content open in their detail sheets, read only.
    const QVariantMap post{{"draft_id", "d1"},
                           {"status", "approved_scheduled"},
                           {"content", "Spring sale starts Friday"},
                           {"platforms", QVariantList{"x"}},
                           {"publish_at_utc", "2026-12-31T09:30:00Z"}};
    QMetaObject::invokeMethod(rail, "openPostRequested", Q_ARG(QVariant, QVariant(post)));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("postDetailSheet"); }));
    ASSERT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "activity-planner-post", &clock);
    const QVariantMap detail = harness.find("postDetailSheet")->property("detail").toMap();
    EXPECT_FALSE(detail.contains("actions")) << "the planner's sheet offers no action";
    harness.click("postDetailClose");
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("postDetailSheet"); }));
    const QVariantMap plan{
        {"plan_id", "p1"}, {"brief", "A teaser for the sale"}, {"status", "planned"}, {"scheduled_date", "2026-12-30"}};
    QMetaObject::invokeMethod(rail, "openPlanRequested", Q_ARG(QVariant, QVariant(plan)));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("planDetailSheet"); }));
    EXPECT_FALSE(harness.isVisible("planDetailEdit"));
    harness.find("planDetailSheet")->setVisible(false);

    // Tapping a visit switches the side panel to the life map; the map once more closes it.
    const QVariant visit = QVariantMap{{"id", "v1"}};
    QMetaObject::invokeMethod(rail, "openVisitRequested", Q_ARG(QVariant, visit));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("panel_places"); }));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("mapScreen") && harness.isVisible("mapScreen"); }));
    EXPECT_FALSE(harness.exists("planner_rail") && harness.isVisible("planner_rail"));
    // Places is its own rounded, bordered box: no titled frame, no expand or close buttons.
    EXPECT_FALSE(harness.isVisible("panel_frame"));
    EXPECT_FALSE(harness.isVisible("panel_close"));
    EXPECT_DOUBLE_EQ(harness.find("panel_places")->property("radius").toReal(), 12);
    // The map carries the panel's own close and, beside the board, its enlarge action.
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("mapCloseButton"); }));
    ASSERT_TRUE(harness.isVisible("mapExpandButton"));
    ASSERT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "activity-places-panel", &clock);
    harness.click("mapExpandButton");
    ASSERT_TRUE(harness.waitUntil([&] {
        clock.advance(50);
        return harness.exists("mapScreen") && harness.find("mapScreen")->property("expanded").toBool();
    })) << "the map's enlarge button enlarges the panel";
    harness.click("mapCloseButton");
    ASSERT_TRUE(harness.waitUntil([&] {
        clock.advance(50);
        return !harness.exists("panel_places") || !harness.isVisible("panel_places");
    })) << "the map's close button closes the side panel";
    EXPECT_TRUE(printedProblems().isEmpty()) << printedProblems().join("\n").toStdString();
}

namespace qm {

TEST_F(TodayScreenViewTest, TheArchiveSaysWhenItHoldsNothingAndFollowsTheCardsWhileOpen) {
    putPlain("lp_live", "Water the plants");
    show(1100, 700);
    ASSERT_TRUE(cardsShown(1));
    ASSERT_TRUE(harness.waitForRendering());
    // The desk's menu (the phone bar has one of the same name, hidden here).
    for (QQuickItem *more : harness.findAll("activity_more"))
        if (test::QmlHarness::isEffectivelyVisible(more))
            harness.click(more);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("more_archived"); }));
    harness.click("more_archived");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("archive_empty"); }));
    EXPECT_EQ(harness.find("archive_empty")->property("text").toString(), "No archived cards in this view.");
    // Closed by an icon whose tooltip says so.
    EXPECT_EQ(harness.find("archive_close")->property("tip").toString(), "Close");

    // A card archived while the dialog is open shows in it.
    put("lp_old", {{"text", "File the receipts"},
                   {"state", "done"},
                   {"filed", true},
                   {"updated_at", nowText()},
                   {"closed_at", nowText()}});
    ASSERT_TRUE(cardsShown(2));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("card_lp_old"); }));
    EXPECT_FALSE(harness.isVisible("archive_empty"));
    ASSERT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "activity-archive", &clock);
    harness.click("archive_close");
    ASSERT_TRUE(harness.waitUntil([&] {
        clock.advance(50);
        return !harness.isVisible("archive_dialog");
    }));
    EXPECT_TRUE(printedProblems().isEmpty()) << printedProblems().join("\n").toStdString();
}

} // namespace qm

// A card at work that asks the person something leaves Working now for Waiting on you
// with its request row in the same pass; the list that lets it go takes it out of the
// window, which must not change the card's layout on its way out.
TEST_F(TodayScreenViewTest, AWorkingCardThatAsksMovesToWaitingWithItsRequestRowQuietly) {
    const QVariantMap working{{"status", "running"}, {"started_at", nowText()}, {"updated_at", nowText()}};
    put("lp_lunch", {{"text", "Plan the team lunch"},
                     {"state", "committed"},
                     {"for_agent", true},
                     {"updated_at", nowText()},
                     {"run", working}});
    put("lp_plain", {{"text", "Water the plants"}, {"state", "committed"}, {"updated_at", nowText()}});
    show(1920, 1080);
    ASSERT_TRUE(cardsShown(2));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("card_lp_lunch"); }));
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *workingGroup = harness.find("desk_working");
    EXPECT_TRUE(workingGroup->isAncestorOf(harness.find("card_lp_lunch")));

    put("lp_lunch", {{"text", "Plan the team lunch"},
                     {"state", "committed"},
                     {"for_agent", true},
                     {"updated_at", nowText()},
                     {"run", QVariantMap{{"status", "needs_input"},
                                         {"phase", "waiting_for_user"},
                                         {"needs", "Which day suits the team lunch?"},
                                         {"question_id", "q1"},
                                         {"asked_options", QVariantList{"Thursday", "Friday"}},
                                         {"asked_at", nowText()}}}});
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("request_row_run_lp_lunch"); }));
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *row = harness.find("request_row_run_lp_lunch");
    EXPECT_TRUE(harness.find("desk_waiting")->isAncestorOf(row));
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(row));
    EXPECT_TRUE(harness.isVisible("working_empty"));
    // Both options are buttons on the row, and the card's frame holds the whole row.
    for (const char *option : {"Thursday", "Friday"}) {
        const QList<QQuickItem *> shown = buttonsSaying(row, QString::fromLatin1(option));
        ASSERT_EQ(shown.size(), 1) << option;
        const QRectF inCard = shown[0]->mapRectToItem(row, QRectF(0, 0, shown[0]->width(), shown[0]->height()));
        EXPECT_LE(inCard.bottom(), row->height()) << option;
    }
    QQuickItem *card = harness.find("card_lp_lunch");
    EXPECT_GE(card->height(), row->height() + 10);
    test::shootLightAndDark(harness, "activity-page-desk-asks", &clock);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
    EXPECT_TRUE(printedProblems().isEmpty()) << printedProblems().join("\n").toStdString();
}

namespace {

// A document store that refuses every write for a reason other than a full disk.
class ReadOnlyDocumentStore final : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    QCoro::Task<void> commitWrites(QList<platform::WriteOperation>) override {
        throw platform::DocumentStoreError::internal(QStringLiteral("attempt to write a readonly database"));
        co_return;
    }
    QCoro::Task<void> runTransaction(platform::TransactionFunction, platform::TransactionOptions) override {
        throw platform::DocumentStoreError::internal(QStringLiteral("attempt to write a readonly database"));
        co_return;
    }
};

} // namespace

// A board write the store refuses is told on the page as a toast in words: a full disk
// as the card writes say it, any other reason in the store's own words; nothing of the
// new board shows.
TEST_F(TodayScreenViewTest, ABoardWriteTheStoreRefusesIsToldInWords) {
    struct Forget {
        ~Forget() { DiskSpaceWatch::instance().resetForTests(); }
    } forget;
    DiskSpaceWatch::instance().useForTests(dir.path(), [](const QString &) { return std::optional<qint64>(); });
    QQuickItem overlay;
    QmToast::instance().attachOverlay(&overlay);
    QStringList toasts;
    QObject::connect(&QmToast::instance(), &QmToast::shown, &overlay,
                     [&](QQuickItem *, const QVariantMap &entry) { toasts << entry.value("message").toString(); });
    show(1200, 800);
    auto *model = harness.rootObject()->property("activity").value<ActivityPageModel *>();
    ASSERT_NE(model, nullptr);
    const qsizetype boards = controller->boards().size();

    struct Case {
        const char *name;
        std::function<std::shared_ptr<platform::DocumentStore>(std::shared_ptr<platform::DocumentStore>)> store;
        QString told;
    };
    const QList<Case> cases{
        {"full disk",
         [](auto inner) {
             auto disk = std::make_shared<test::FullDiskDocumentStore>(inner);
             disk->full = true;
             return disk;
         },
         "Not saved: the disk is full. Make room and try again."},
        {"read-only store", [](auto inner) { return std::make_shared<ReadOnlyDocumentStore>(inner); },
         "Not saved. Attempt to write a readonly database."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        platform::Platform::instance().setDocuments(
            c.store(std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs-") + c.name))));
        toasts.clear();
        model->addBoard("Garden");
        ASSERT_TRUE(harness.waitUntil([&] {
            clock.runDue();
            return !toasts.isEmpty();
        })) << c.name;
        EXPECT_EQ(toasts, QStringList{c.told});
        EXPECT_EQ(model->writeError(), c.told);
        EXPECT_EQ(controller->boards().size(), boards);
    }
    QmToast::instance().detachOverlay(&overlay);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// A board with cards, a waiting card and a column of the person's own, walked by Tab
// from the top: every stop shows a ring round it (the window differs along the stop
// from the moment before the keys came), in the dark and in the light. A card's "More
// actions" button shows while the keys are on it, and Tab from the card to it keeps it.
TEST_F(TodayScreenViewTest, EveryTabStopOfTheBoardShowsItsRing) {
    putPlain("lp_one", "Water the plants");
    putPlain("lp_two", "Call the plumber");
    putWaiting("lp_wait", "Book the flights");
    run(controller->addColumn("Ideas"));
    show(1400, 800);
    ASSERT_TRUE(cardsShown(3));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("add_column"); }));
    QQuickWindow *window = harness.window();
    const auto seenOpacity = [](const QQuickItem *item) {
        qreal opacity = 1;
        for (const QQuickItem *at = item; at; at = at->parentItem())
            opacity *= at->opacity();
        return opacity;
    };
    const QString folder = qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath());
    for (bool light : {false, true}) {
        SCOPED_TRACE(light ? "light" : "dark");
        run(AppThemeService::instance().setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        harness.find("todayScreen")->forceActiveFocus();
        ASSERT_TRUE(harness.waitForRendering());
        QImage before = harness.grab();
        QList<QQuickItem *> seen;
        QStringList mores;
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *stop = window->activeFocusItem();
            if (!stop || seen.contains(stop))
                break;
            seen << stop;
            SCOPED_TRACE(stop->objectName().toStdString() + " " + stop->metaObject()->className());
            EXPECT_NE(QString::fromLatin1(stop->metaObject()->className()), "QQuickLoader")
                << "the keys fell on a loader whose control went";
            if (stop->objectName() == "row_more")
                mores << stop->objectName();
            // A control that fades in is seen once it has.
            EXPECT_TRUE(harness.waitUntil([&] { return seenOpacity(stop) > 0.99; }, 2000)) << "drawn clear";
            ASSERT_TRUE(harness.waitForRendering());
            const QImage after = harness.grab();
            const QRectF at = stop->mapRectToScene(QRectF(0, 0, stop->width(), stop->height()));
            // (A column scrolled out of this bare page's sight is brought in by the
            // workspace around it, not here.)
            if (QRectF(QPointF(0, 0), window->size()).contains(at.center())) {
                const int changed = qm::test::pixelsChangedAround(before, after, at);
                const int least = int(std::min(at.width() + at.height(), 160.0));
                EXPECT_GE(changed, least) << "no ring shows round the stop";
                if (changed < least)
                    after.save(
                        QString("%1/activity-keys-no-ring-%2-%3.png").arg(folder, light ? "light" : "dark").arg(i));
            }
            before = after;
        }
        EXPECT_GE(seen.size(), 18) << "Tab reaches the board's controls and cards";
        EXPECT_EQ(mores.size(), 3) << "each card's More actions button is a stop of its own";
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}
