// The planner rail as the person sees it, offscreen over a board controller on the
// embedded store and a planner whose calendar reads are scripted: the month view at
// 560 and narrower (heads, cell heights, one dot per kind, the day's list and its empty
// line), the day view (all-day entries first, hour rows from 6 am or earlier to 11 pm)
// with a card dropped on an hour row keeping its minute, the week as seven columns from
// 820 wide and seven rows below, the navigation, and shots in light and dark.

#include "features/loops/planner/planner_controller.h"
#include "features/loops/planner/planner_rail_model.h"
#include "features/loops/planner/workspace_day.h"

#include "app/features/loops/controller/quiet_sources.h"
#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/loops/loops_repository_test_support.h"
#include "core/qml_module.h"
#include "features/loops/controller/loops_controller.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/printed_messages.h"
#include "support/qml_harness.h"
#include "support/scoped_time_zone.h"
#include <functional>

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QTest>

using namespace qm;

namespace {

QString railCard(int n) { return QStringLiteral("lp_%1").arg(n, 32, 10, QChar('0')); }

QString railAt(int day, int hour, int minute = 0) {
    return LoopTime::fromDateTime(QDateTime(QDate(2026, 5, day), QTime(hour, minute)))->text();
}

class PlannerRailTest : public test::LoopsStoreTest {
protected:
    // The rail's hours are the local clock's: the tests read them in UTC, where the
    // store's clock starts at noon.
    test::ScopedTimeZone zone{"UTC"};
    void SetUp() override {
        LoopsStoreTest::SetUp();
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        Services::instance().remove<WorkspaceDay>({}, true);
        Services::instance().remove<PlannerController>({}, true);
        board = std::make_shared<LoopsController>(LoopsRepository(), test::quietSources());
        board->onInit();
        board->retainBoard();
        ASSERT_TRUE(waitNow([&] { return !board->loading(); }));

        PlannerController::Fetchers fetchers;
        fetchers.visits = [](QDate, QDate) -> QCoro::Task<QList<PlannerVisit>> {
            PlannerVisit v;
            v.placeId = "cafe";
            v.label = "Blue Door Café";
            v.source = "osm";
            v.start = QDateTime(QDate(2026, 5, 4), QTime(7, 10));
            v.end = QDateTime(QDate(2026, 5, 4), QTime(8, 5));
            co_return QList<PlannerVisit>{v};
        };
        fetchers.posts = [](QDateTime, QDateTime) -> QCoro::Task<PostCalendar> {
            co_return PostCalendar{
                {QDate(2026, 5, 4),
                 {ScheduledPost::fromJson(
                     {{"draft_id", "d1"}, {"content", "Spring drop teaser"}, {"publish_at_utc", railAt(4, 11, 15)}})}}};
        };
        fetchers.plans = [](QString) -> QCoro::Task<PlanCalendar> {
            co_return PlanCalendar{
                {"2026-05-04",
                 {ContentPlan::fromJson(
                     {{"plan_id", "p1"}, {"brief", "Behind the scenes reel"}, {"scheduled_date", "2026-05-04"}})}},
                {"2026-05-12",
                 {ContentPlan::fromJson({{"plan_id", "p2"},
                                         {"brief", "Launch thread"},
                                         {"scheduled_date", "2026-05-12"},
                                         {"preferred_publish_time", "18:00"}})}}};
        };
        fetchers.closed = [](LoopTime, LoopTime) -> QCoro::Task<QList<Loop>> { co_return QList<Loop>(); };
        Services::instance().putOwned<PlannerController>(std::make_shared<PlannerController>(*board, fetchers),
                                                         board.get());
        harness.addImportPath(kQmlImportPath);
        harness.setContextProperty("board", board.get());
    }
    void TearDown() override {
        Services::instance().remove<PlannerController>({}, true);
        Services::instance().remove<WorkspaceDay>({}, true);
        board->releaseBoard();
        board->onClose();
        board.reset();
        LoopsStoreTest::TearDown();
    }

    void seedCards() {
        put(railCard(1), {{"text", "Dentist appointment"},
                          {"state", "scheduled"},
                          {"due_at", railAt(4, 15, 20)},
                          {"has_time", true}});
        put(railCard(2),
            {{"text", "Pay the rent"}, {"state", "scheduled"}, {"due_at", railAt(4, 0)}, {"has_time", false}});
        put(railCard(3), {{"text", "Water the plants"},
                          {"updated_at", nowText()},
                          {"state", "done"},
                          {"due_at", railAt(4, 9)},
                          {"closed_at", railAt(4, 9, 40)}});
        put(railCard(4), {{"text", "Send the draft to Mia"},
                          {"state", "scheduled"},
                          {"due_at", railAt(5, 9, 30)},
                          {"has_time", true},
                          {"column_id", "col_focus"}});
        put(railCard(5), {{"text", "Run"}, {"state", "scheduled"}, {"due_at", railAt(9, 7)}, {"has_time", true}});
        ASSERT_TRUE(waitNow([&] { return board->cards().size() == 5; }));
    }

    // The rail at a width, in the view, focused on a day; with a card the test can drag
    // as the board's card tiles are dragged.
    void load(int width, const char *view, QDate focus = QDate(2026, 5, 4), int height = 660) {
        WorkspaceDay::to().focus(focus);
        harness.loadInline(QStringLiteral(R"(
import QtQuick
import Quillmere

Rectangle {
    width: %1; height: %4 + 100
    color: AppTheme.scaffoldBackground
    PlannerRail {
        objectName: "rail"
        x: 0; y: 0; width: parent.width; height: %4
        controller: board
        view: "%2"
    }
    Rectangle {
        id: boardCard
        objectName: "board_card"
        property string cardId: "%3"
        x: 20; y: %4 + 30; width: 160; height: 40
        color: "gray"
        Drag.keys: ["card"]
        Drag.active: grab.drag.active
        Drag.hotSpot.x: 10
        Drag.hotSpot.y: 10
        MouseArea {
            id: grab
            anchors.fill: parent
            drag.target: parent
            onReleased: parent.Drag.drop()
        }
    }
}
)")
                               .arg(width)
                               .arg(QString::fromLatin1(view), railCard(4))
                               .arg(height)
                               .toUtf8());
        ASSERT_TRUE(harness.waitUntil([&] {
            clock.runDue();
            return rail() && rail()->planner() &&
                   rail()->planner()->isMonthLoaded(PlannerController::monthKey(focus)) && !rail()->loading();
        }));
        ASSERT_TRUE(harness.waitForRendering());
    }
    PlannerRailModel *rail() const {
        QQuickItem *root = harness.tryFind("rail");
        return root ? root->property("model").value<PlannerRailModel *>() : nullptr;
    }
    QStringList marksOn(int day) const {
        QStringList out;
        QQuickItem *row = harness.tryFind(QStringLiteral("planner_marks_%1").arg(day));
        if (!row)
            return {QStringLiteral("<no cell>")};
        for (QQuickItem *child : row->childItems())
            if (child->objectName().startsWith("planner_mark_") && child->isVisible())
                out << child->objectName().mid(13);
        return out;
    }
    // Drags from the middle of one item to a point inside another, in small steps.
    void drag(QQuickItem *from, QQuickItem *to, QPointF inTo, QString *heldMidway = nullptr,
              const std::function<void()> &midway = {}) {
        const QPoint start = from->mapToScene(QPointF(from->width() / 2, from->height() / 2)).toPoint();
        const QPoint end = to->mapToScene(inTo).toPoint();
        QTest::mousePress(harness.window(), Qt::LeftButton, Qt::NoModifier, start);
        for (int i = 1; i <= 24; ++i) {
            QTest::mouseMove(harness.window(), start + (end - start) * i / 24);
            QCoreApplication::processEvents();
            QQuickItem *railView = harness.tryFind("rail");
            if (i == 12 && heldMidway && railView && railView->property("dragging").toBool())
                *heldMidway = railView->property("draggedCardId").toString();
            if (i == 12 && midway)
                midway();
        }
        QTest::mouseRelease(harness.window(), Qt::LeftButton, Qt::NoModifier, end);
        QCoreApplication::processEvents();
    }
    QDateTime dueOf(int n) { return LoopTime::read(stored(railCard(n)).value("due_at"))->toLocalTime(); }
    QStringList qmlWarnings() const {
        QStringList out = harness.warnings();
        for (const QString &line : test::PrintedMessages::lines())
            if (line.contains(".qml"))
                out << line;
        return out;
    }

    test::PrintedMessages printed;
    std::shared_ptr<LoopsController> board;
    test::QmlHarness harness;
};

TEST_F(PlannerRailTest, TheMonthMarksEachDayWithOneDotPerKindAndListsTheFocusedDay) {
    seedCards();
    load(560, "month", QDate(2026, 5, 4), 900);
    EXPECT_TRUE(rail()->wide());
    EXPECT_FALSE(rail()->veryWide());
    EXPECT_EQ(harness.text("planner_title"), "May 2026");
    EXPECT_EQ(rail()->weekHeads().first(), "MON");
    EXPECT_EQ(rail()->monthRows(), 5); // the 1st a Friday, 31 days
    EXPECT_EQ(harness.find("planner_month_grid_frame")->height(), 5 * 78);
    EXPECT_EQ(harness.find("planner_day_4")->height(), 78);
    // The 1st is on the first row's Friday, the 31st on the fifth row's Sunday.
    QQuickItem *first = harness.find("planner_day_1");
    QQuickItem *last = harness.find("planner_day_31");
    QQuickItem *frame = harness.find("planner_month_grid_frame");
    EXPECT_NEAR(first->mapToItem(frame, QPointF()).x(), 4 * frame->width() / 7, 1.5);
    EXPECT_NEAR(first->mapToItem(frame, QPointF()).y(), 0, 1.5);
    EXPECT_NEAR(last->mapToItem(frame, QPointF()).x(), 6 * frame->width() / 7, 1.5);
    EXPECT_NEAR(last->mapToItem(frame, QPointF()).y(), 4 * 78, 1.5);

    EXPECT_EQ(marksOn(4), QStringList({"commitment", "scheduledPost", "plannedContent", "visit"}));
    EXPECT_EQ(marksOn(5), QStringList({"commitment"}));
    EXPECT_EQ(marksOn(12), QStringList({"plannedContent"}));
    EXPECT_TRUE(marksOn(6).isEmpty());

    EXPECT_EQ(harness.text("planner_section_label"), "Monday 4 May");
    EXPECT_FALSE(harness.isVisible("planner_empty"));
    QStringList titles;
    for (const QVariant &tile : rail()->dayEntries())
        titles << tile.toMap().value("title").toString();
    EXPECT_EQ(titles, QStringList({"Behind the scenes reel", "Pay the rent", "Water the plants", "Near Blue Door Café",
                                   "Spring drop teaser", "Dentist appointment"}));
    EXPECT_EQ(harness
                  .property("planner_tile_visit:cafe:" +
                                QDateTime(QDate(2026, 5, 4), QTime(7, 10)).toUTC().toString(Qt::ISODateWithMs),
                            "opacity")
                  .toDouble(),
              1.0);
    EXPECT_DOUBLE_EQ(harness.property("planner_tile_loop:" + railCard(3), "opacity").toDouble(), 0.62);
    test::shootLightAndDark(harness, "planner-month-560", &clock);

    // A tap on the 6th focuses it; a future empty day reads "Nothing scheduled.".
    harness.click("planner_day_6");
    ASSERT_TRUE(harness.waitUntil([&] { return WorkspaceDay::to().day() == QDate(2026, 5, 6); }));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(harness.text("planner_empty"), "Nothing scheduled.");
    EXPECT_TRUE(harness.isVisible("planner_empty"));
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join('\n').toStdString();
}

TEST_F(PlannerRailTest, ANarrowMonthShortensItsHeadsAndCellsAndAPastEmptyDayReadsSo) {
    load(400, "month", QDate(2026, 4, 20));
    EXPECT_FALSE(rail()->wide());
    EXPECT_EQ(rail()->weekHeads(), QStringList({"M", "T", "W", "T", "F", "S", "S"}));
    EXPECT_EQ(harness.find("planner_day_20")->height(), 42);
    EXPECT_EQ(harness.text("planner_section_label"), "Mon 20 Apr");
    EXPECT_EQ(harness.text("planner_empty"), "Nothing on this day.");
    // "Back to today" shows while another day is focused; it brings today back.
    EXPECT_TRUE(harness.isVisible("planner_today"));
    harness.click("planner_today");
    ASSERT_TRUE(harness.waitUntil([&] { return WorkspaceDay::to().day() == QDate(2026, 5, 1); }));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_FALSE(harness.isVisible("planner_today"));
    EXPECT_EQ(harness.text("planner_title"), "May 2026");
    harness.click("planner_previous");
    ASSERT_TRUE(harness.waitUntil([&] { return WorkspaceDay::to().day() == QDate(2026, 4, 1); }));
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join('\n').toStdString();
}

TEST_F(PlannerRailTest, TheDayViewRunsFromSixToElevenAndADropOnAnHourKeepsItsMinute) {
    seedCards();
    load(560, "day");
    EXPECT_EQ(harness.text("planner_title"), "Mon 4 May");
    // The visit at 7:10 sits in the 7 am row; rows run from 6 am (no entry earlier) to 11 pm.
    const QVariantList rows = rail()->hourRows();
    ASSERT_EQ(rows.size(), 18);
    EXPECT_EQ(rows.first().toMap().value("label"), "6 am");
    EXPECT_EQ(rows.last().toMap().value("label"), "11 pm");
    EXPECT_EQ(harness.text("planner_all_day"), "ALL DAY");
    // In the rail's section label, as the month view writes its day: 12 px bold.
    const QFont allDayFont = harness.find("planner_all_day")->property("font").value<QFont>();
    EXPECT_EQ(allDayFont.pixelSize(), 12);
    EXPECT_EQ(allDayFont.weight(), QFont::Bold);
    // It opened near the current hour: noon, five rows of 58 below 7 am.
    QQuickItem *list = harness.find("planner_day_view");
    EXPECT_DOUBLE_EQ(rail()->openingScroll(), 5 * 58);
    EXPECT_NEAR(list->property("contentY").toDouble() - list->property("originY").toDouble(), 5 * 58, 0.5);
    list->setProperty("contentY", list->property("originY").toDouble());
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *allDay = harness.find("planner_tile_plan:p1");
    QQuickItem *sixAm = harness.find("planner_hour_6");
    EXPECT_LT(allDay->mapToScene(QPointF()).y(), sixAm->mapToScene(QPointF()).y());
    EXPECT_GE(sixAm->height(), 58);
    EXPECT_EQ(harness.find("planner_hour_label")->property("text"), "6 am");
    // Hours are set in figures of equal width: "11 am" is as wide as "10 am".
    QQuickItem *tenAm = nullptr, *elevenAm = nullptr;
    for (QQuickItem *label : harness.findAll("planner_hour_label")) {
        if (label->property("text").toString() == "10 am")
            tenAm = label;
        if (label->property("text").toString() == "11 am")
            elevenAm = label;
    }
    ASSERT_TRUE(tenAm && elevenAm);
    EXPECT_DOUBLE_EQ(tenAm->width(), elevenAm->width());

    // The board's card due tomorrow at 9:30, dropped on this day's 9 am row: 9:30 today,
    // out of its column.
    drag(harness.find("board_card"), harness.find("planner_hour_9"), QPointF(200, 20));
    ASSERT_TRUE(waitNow([&] { return dueOf(4) == QDateTime(QDate(2026, 5, 4), QTime(9, 30)); }));
    ASSERT_TRUE(waitNow([&] { return stored(railCard(4)).value("column_id").toString().isEmpty(); }));
    // The rows changed in place: the list kept its place.
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("planner_tile_loop:" + railCard(4)); }));
    EXPECT_NEAR(list->property("contentY").toDouble(), list->property("originY").toDouble(), 0.5);

    // The 3:20 pm tile dragged onto the 10 am row: 10:00.
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("planner_tile_loop:" + railCard(4)); }));
    ASSERT_TRUE(harness.waitForRendering());
    list->setProperty("contentY", list->property("originY").toDouble() + 4 * 58);
    ASSERT_TRUE(harness.waitForRendering());
    QString held;
    QQuickItem *source = harness.find("planner_tile_loop:" + railCard(1));
    bool pictured = false;
    drag(source, harness.find("planner_hour_10"), QPointF(200, 20), &held, [&] {
        // Under the pointer, the tile itself 200 wide at 90 %; the tile left in place at 30 %.
        QQuickItem *ghost = harness.find("planner_drag");
        QQuickItem *tile = nullptr;
        for (QQuickItem *item : harness.find("planner_drag_tile")->childItems())
            if (item->objectName() == "planner_tile_" + QString("loop:") + railCard(1))
                tile = item;
        ASSERT_TRUE(tile);
        EXPECT_TRUE(ghost->isVisible());
        EXPECT_DOUBLE_EQ(ghost->width(), 200);
        EXPECT_DOUBLE_EQ(tile->width(), 200);
        EXPECT_DOUBLE_EQ(ghost->opacity(), 0.9);
        EXPECT_DOUBLE_EQ(tile->opacity(), 1);
        EXPECT_DOUBLE_EQ(source->opacity(), 0.3);
        test::shootLightAndDark(harness, "planner-drag-picture", &clock);
        pictured = true;
    });
    EXPECT_TRUE(pictured);
    EXPECT_FALSE(harness.find("planner_drag")->isVisible());
    EXPECT_EQ(held, railCard(1)); // the host can tell a card is being dragged
    EXPECT_FALSE(harness.find("rail")->property("dragging").toBool());
    ASSERT_TRUE(waitNow([&] { return dueOf(1) == QDateTime(QDate(2026, 5, 4), QTime(10, 0)); }));
    // A done card is not taken.
    EXPECT_FALSE(rail()->canDropOnHour(railCard(3)));
    test::shootLightAndDark(harness, "planner-day-560", &clock);
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join('\n').toStdString();
}

TEST_F(PlannerRailTest, AnEarlyEntryOpensTheDayEarlier) {
    put(railCard(7), {{"text", "Flight"}, {"state", "scheduled"}, {"due_at", railAt(4, 4, 10)}, {"has_time", true}});
    ASSERT_TRUE(waitNow([&] { return board->cards().size() == 1; }));
    load(400, "day");
    const QVariantList rows = rail()->hourRows();
    ASSERT_EQ(rows.size(), 20);
    EXPECT_EQ(rows.first().toMap().value("label"), "4 am");
    EXPECT_EQ(rows.first().toMap().value("entries").toList().size(), 1);
    EXPECT_GE(harness.find("planner_hour_4")->height(), 46);
    EXPECT_GE(harness.find("planner_hour_5")->height(), 46);
    EXPECT_LT(harness.find("planner_hour_5")->height(), 58);
}

TEST_F(PlannerRailTest, AnHourRowHoldsItsTilesFiveInsideAboveAndBelow) {
    put(railCard(1), {{"text", "Stand-up"}, {"state", "scheduled"}, {"due_at", railAt(4, 9)}, {"has_time", true}});
    put(railCard(2), {{"text", "Review"}, {"state", "scheduled"}, {"due_at", railAt(4, 9, 30)}, {"has_time", true}});
    ASSERT_TRUE(waitNow([&] { return board->cards().size() == 2; }));
    load(560, "day");
    for (const int width : {560, 400}) {
        harness.rootObject()->setProperty("width", width);
        ASSERT_TRUE(harness.waitForRendering());
        QQuickItem *nine = harness.find("planner_hour_9");
        QQuickItem *first = harness.find("planner_tile_loop:" + railCard(1));
        QQuickItem *second = harness.find("planner_tile_loop:" + railCard(2));
        const qreal top = first->mapToItem(nine, QPointF()).y();
        const qreal bottom = second->mapToItem(nine, QPointF(0, second->height())).y();
        EXPECT_NEAR(top, 5, 0.5) << width;
        EXPECT_NEAR(nine->height(), bottom + 5, 0.5) << width;
        // Wide, the tiles reach the right edge; narrow, they stop 8 short of it.
        EXPECT_NEAR(nine->width() - first->mapToItem(nine, QPointF(first->width(), 0)).x(), width >= 560 ? 0 : 8, 0.5)
            << width;
    }
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join('\n').toStdString();
}

TEST_F(PlannerRailTest, TheWeekIsSevenColumnsFrom820AndSevenRowsBelow) {
    seedCards();
    load(820, "week");
    EXPECT_TRUE(rail()->veryWide());
    EXPECT_EQ(harness.text("planner_title"), "4–10 May");
    EXPECT_TRUE(harness.isVisible("planner_week_columns"));
    QList<QQuickItem *> columns;
    for (int i = 0; i < 7; ++i)
        columns << harness.find(QStringLiteral("planner_week_column_%1").arg(i));
    for (QQuickItem *column : columns)
        EXPECT_NEAR(column->width(), 820.0 / 7, 0.5);
    int free = 0;
    for (QQuickItem *item : harness.findAll("planner_free"))
        free += test::QmlHarness::isEffectivelyVisible(item) ? 1 : 0;
    EXPECT_EQ(free, 4); // Thursday to Saturday and Sunday the 10th; the 9th has a run
    // "Free" is 11.5 px.
    EXPECT_NEAR(harness.find("planner_free")->property("font").value<QFont>().pointSizeF() * 96 / 72, 11.5, 0.01);
    test::shootLightAndDark(harness, "planner-week-820", &clock);

    // Narrower: seven rows and no "Free".
    harness.rootObject()->setProperty("width", 600);
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_FALSE(rail()->veryWide());
    EXPECT_TRUE(harness.isVisible("planner_week_rows"));
    EXPECT_FALSE(harness.isVisible("planner_week_columns"));
    free = 0;
    for (QQuickItem *item : harness.findAll("planner_free"))
        free += test::QmlHarness::isEffectivelyVisible(item) ? 1 : 0;
    EXPECT_EQ(free, 0);
    EXPECT_TRUE(harness.exists("planner_week_row_6"));
    test::shootLightAndDark(harness, "planner-week-600", &clock);

    // A day's head opens it in the day view.
    harness.click("planner_head_2026-05-05");
    ASSERT_TRUE(harness.waitUntil([&] { return rail()->view() == "day"; }));
    EXPECT_EQ(WorkspaceDay::to().day(), QDate(2026, 5, 5));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(harness.text("planner_title"), "Tue 5 May");
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join('\n').toStdString();
}

TEST(PlannerRailRules, HeadersRowsAndShifts) {
    const QDate today(2026, 5, 1);
    EXPECT_EQ(PlannerRailModel::headerLabelFor("week", QDate(2025, 4, 30), today), "28 Apr – 4 May");
    EXPECT_EQ(PlannerRailModel::headerLabelFor("week", QDate(2025, 3, 5), today), "3–9 Mar");
    EXPECT_EQ(PlannerRailModel::headerLabelFor("day", today, today), "Today");
    EXPECT_EQ(PlannerRailModel::headerLabelFor("day", QDate(2026, 5, 2), today), "Sat 2 May");
    EXPECT_EQ(PlannerRailModel::headerLabelFor("month", QDate(2026, 5, 2), today), "May 2026");
    EXPECT_EQ(PlannerRailModel::monthRowsFor(QDate(2025, 3, 14)), 6);
    EXPECT_EQ(PlannerRailModel::monthRowsFor(QDate(2021, 2, 14)), 4);
    EXPECT_EQ(PlannerRailModel::shifted("month", QDate(2026, 1, 31), 1), QDate(2026, 2, 1));
    EXPECT_EQ(PlannerRailModel::shifted("month", QDate(2026, 1, 15), -1), QDate(2025, 12, 1));
    EXPECT_EQ(PlannerRailModel::shifted("week", QDate(2026, 1, 15), 1), QDate(2026, 1, 22));
    EXPECT_EQ(PlannerRailModel::shifted("day", QDate(2026, 12, 31), 1), QDate(2027, 1, 1));
    EXPECT_EQ(PlannerRailModel::weekStart(QDate(2026, 5, 10)), QDate(2026, 5, 4));
}

} // namespace

namespace {

// The rail as the Today screen's side panel holds it: 300 wide in the panel frame.
TEST_F(PlannerRailTest, InTheSidePanelTheRailStacksItsSwitchAndOpensWhatIsTapped) {
    seedCards();
    WorkspaceDay::to().focus(QDate(2026, 5, 4));
    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 340; height: 760
    color: AppTheme.scaffoldBackground
    property string opened: ""
    ActivityPanelFrame {
        x: 20; y: 20; width: 300; height: 720
        title: "Schedule"
        PlannerRail {
            objectName: "rail"
            anchors.fill: parent
            controller: board
            view: "month"
            onOpenCardRequested: (cardId) => parent.parent.parent.opened = "card " + cardId
            onOpenPostRequested: (post) => parent.parent.parent.opened = "post " + post.draft_id
            onOpenPlanRequested: (plan) => parent.parent.parent.opened = "plan " + plan.plan_id
            onOpenVisitRequested: (visit) => parent.parent.parent.opened = "visit " + visit.title
        }
    }
}
)");
    ASSERT_TRUE(harness.waitUntil([&] {
        clock.runDue();
        return rail() && rail()->planner()->isMonthLoaded("2026-05") && !rail()->loading();
    }));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_FALSE(rail()->wide());
    EXPECT_EQ(harness.text("planner_title"), "May 2026");
    // Narrow: the switch sits on its own row under the title.
    QList<QQuickItem *> switches = harness.findAll("planner_switch");
    switches.removeIf([](QQuickItem *item) { return !test::QmlHarness::isEffectivelyVisible(item); });
    ASSERT_EQ(switches.size(), 1);
    EXPECT_GT(switches[0]->mapToScene(QPointF()).y(), harness.find("planner_title")->mapToScene(QPointF()).y() + 20);
    EXPECT_EQ(harness.find("planner_day_4")->height(), 42);
    test::shootLightAndDark(harness, "planner-panel-300", &clock);

    harness.click("planner_tile_plan:p1");
    EXPECT_EQ(harness.rootObject()->property("opened"), "plan p1");
    harness.click("planner_tile_loop:" + railCard(2));
    EXPECT_EQ(harness.rootObject()->property("opened"), "card " + railCard(2));
    // Back to the day view: the post's tile opens the post.
    for (QQuickItem *segment : harness.findAll("planner_view_day"))
        if (test::QmlHarness::isEffectivelyVisible(segment))
            harness.click(segment);
    ASSERT_TRUE(harness.waitUntil([&] { return rail()->view() == "day"; }));
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *list = harness.find("planner_day_view");
    list->setProperty("contentY", list->property("originY").toDouble() + 200);
    ASSERT_TRUE(harness.waitForRendering());
    harness.click("planner_tile_post:d1");
    EXPECT_EQ(harness.rootObject()->property("opened"), "post d1");
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join('\n').toStdString();
}

} // namespace

namespace {

TEST_F(PlannerRailTest, TheCheckMarksACardDoneAndOpenAgainAndAFinishedRepeatsCheckStays) {
    put(railCard(30),
        {{"text", "Call the plumber"}, {"state", "scheduled"}, {"due_at", railAt(1, 9)}, {"has_time", true}});
    put(railCard(31), {{"text", "Stretch"},
                       {"state", "scheduled"},
                       {"repeat", QVariantMap{{"freq", "daily"}}},
                       {"due_at", railAt(2, 7)},
                       {"has_time", true},
                       {"last_done_at", railAt(1, 7, 10)},
                       {"last_done_source", "board"}});
    ASSERT_TRUE(waitNow([&] { return board->cards().size() == 2; }));
    // Today: the card done now shows where it was done.
    load(560, "month", QDate(2026, 5, 1), 900);
    const QString open = "planner_tile_loop:" + railCard(30);
    const QString repeat = "planner_tile_loop-done:" + railCard(31);
    ASSERT_TRUE(harness.exists(open));
    ASSERT_TRUE(harness.exists(repeat));
    auto checkOf = [&](const QString &tile) {
        for (QQuickItem *child : harness.find(tile)->childItems())
            if (child->objectName() == "planner_check")
                return child;
        return static_cast<QQuickItem *>(nullptr);
    };
    EXPECT_DOUBLE_EQ(harness.property(open, "opacity").toDouble(), 1.0);

    // The empty circle marks the card done: the tile comes back ticked at 62 %.
    harness.click(checkOf(open));
    ASSERT_TRUE(waitNow([&] { return stored(railCard(30)).value("state") == "done"; }));
    ASSERT_TRUE(harness.waitUntil([&] {
        clock.runDue();
        return harness.exists(open) && harness.property(open, "opacity").toDouble() < 0.7;
    }));
    EXPECT_DOUBLE_EQ(harness.property(open, "opacity").toDouble(), 0.62);
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *title = nullptr;
    for (QQuickItem *child : harness.find(open)->childItems())
        if (child->objectName() == "planner_tile_title")
            title = child;
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(title->property("font").value<QFont>().strikeOut());

    // The check of the done card opens it again.
    harness.click(checkOf(open));
    ASSERT_TRUE(waitNow([&] { return stored(railCard(30)).value("state") != "done"; }));

    // A finished repeat's check is fixed: tapping it changes nothing.
    const QVariantMap before = stored(railCard(31));
    harness.click(checkOf(repeat));
    settleNow();
    EXPECT_EQ(stored(railCard(31)).value("state"), before.value("state"));
    EXPECT_EQ(stored(railCard(31)).value("last_done_at"), before.value("last_done_at"));
    EXPECT_TRUE(qmlWarnings().isEmpty()) << qmlWarnings().join('\n').toStdString();
}

} // namespace
