// The thread's scrolling: the stream follower's decisions on the virtual clock, the
// end-holding position on a real list, and the chat screen offscreen against the chat
// controller: a long stored chat opens at its end without a scroll, an answer that
// streams while the person is at the end stays in view, a person who scrolled up is
// left where they are, and a task brief left open is open again when its row is made anew.

#include "app/features/main/search_agent_view/search_agent_drawer_fixture.h"

#include "features/main/view/search_agent/thread/stream_follow.h"
#include "features/main/view/search_agent/thread/thread_scroll_controller.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "support/thread_cpu.h"
#include "support/virtual_clock.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>

#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

using namespace qm;
using qm::test::SearchAgentDrawerTest;

namespace {

// ---- the stream follower -------------------------------------------------------------------

class StreamFollowTest : public ::testing::Test {
protected:
    // A run starts at the end; the jump it asks for is done.
    void started() {
        follow.setRunning(true, 0);
        follow.jumpDue(0);
    }

    test::VirtualClock clock;
    ScopedClock useClock{&clock};
    StreamFollow follow;
};

TEST_F(StreamFollowTest, ARunLatchesOnlyWhenItStartsNearTheEnd) {
    // distance from the end when the run starts -> latched (and a jump is due)
    const QList<QPair<double, bool>> cases{{-1, true}, {0, true}, {119, true}, {120, false}, {300, false}};
    for (const auto &[distance, latched] : cases) {
        StreamFollow f;
        QSignalSpy wanted(&f, &StreamFollow::jumpWanted);
        f.setRunning(true, distance);
        EXPECT_EQ(f.latched(), latched) << distance;
        EXPECT_EQ(wanted.count(), latched ? 1 : 0) << distance;
        EXPECT_EQ(f.jumpDue(50), latched) << distance;
    }
}

TEST_F(StreamFollowTest, ScrollingDownToTheEndLatchesAgainAndTheNextGrowthJumps) {
    QSignalSpy wanted(&follow, &StreamFollow::jumpWanted);
    follow.setRunning(true, 300);
    EXPECT_FALSE(follow.maybeJump());
    follow.scrollUpdate(200, 100, true); // still 100 away
    EXPECT_FALSE(follow.latched());
    follow.scrollUpdate(70, 30, true);
    EXPECT_TRUE(follow.latched());
    EXPECT_EQ(wanted.count(), 0);
    // The next growth of the content brings the end into view.
    EXPECT_TRUE(follow.maybeJump());
    EXPECT_TRUE(follow.jumpDue(30));
    // At most one jump waits, however often the content grows in one frame.
    EXPECT_TRUE(follow.maybeJump());
    EXPECT_FALSE(follow.maybeJump());
    EXPECT_EQ(wanted.count(), 2);
    EXPECT_FALSE(follow.jumpDue(0.5)); // within a pixel: nothing to do
    EXPECT_TRUE(follow.maybeJump());
}

TEST_F(StreamFollowTest, WhatCountsAsThePersonScrollingUp) {
    struct Case {
        const char *what;
        std::function<void(StreamFollow &)> before;
        bool fromDrag;
        bool released;
    };
    const QList<Case> cases{
        {"a drag of a few pixels", {}, true, true},
        {"a wheel turn", [](StreamFollow &f) { f.markUserInput(); }, false, true},
        {"a pointer held down", [](StreamFollow &f) { f.pointerDown(); }, false, true},
        {"Page Up", [](StreamFollow &f) { f.keyPressed(Qt::Key_PageUp); }, false, true},
        {"Arrow Up", [](StreamFollow &f) { f.keyPressed(Qt::Key_Up); }, false, true},
        {"a letter key", [](StreamFollow &f) { f.keyPressed(Qt::Key_A); }, false, false},
        {"a scroll of the program", {}, false, false},
    };
    for (const Case &c : cases) {
        StreamFollow f;
        f.setRunning(true, 0);
        if (c.before)
            c.before(f);
        f.scrollUpdate(-4, 4, c.fromDrag);
        EXPECT_EQ(!f.latched(), c.released) << c.what;
    }
}

TEST_F(StreamFollowTest, InputCountsForSixHundredMilliseconds) {
    started();
    follow.markUserInput();
    clock.advance(599);
    EXPECT_TRUE(follow.byUser());
    clock.advance(1);
    EXPECT_FALSE(follow.byUser());
    follow.scrollUpdate(-50, 50, false);
    EXPECT_TRUE(follow.latched());
}

TEST_F(StreamFollowTest, NoJumpWhileAPointerIsDown) {
    started();
    follow.pointerDown();
    EXPECT_TRUE(follow.maybeJump());
    EXPECT_FALSE(follow.jumpDue(200));
    follow.pointerUp();
    follow.pointerUp(); // never below none
    EXPECT_TRUE(follow.maybeJump());
    EXPECT_TRUE(follow.jumpDue(200));
}

TEST_F(StreamFollowTest, FollowingLastsFortyFiveSecondsAfterTheRun) {
    started();
    follow.setRunning(false);
    clock.advance(30'000);
    EXPECT_TRUE(follow.following());
    EXPECT_TRUE(follow.maybeJump()); // a card that grows the thread 30 s after the end
    EXPECT_TRUE(follow.jumpDue(100));
    clock.advance(20'000);
    EXPECT_FALSE(follow.following());
    EXPECT_FALSE(follow.maybeJump());
    // A new run ends the grace time and follows again.
    follow.setRunning(true, 10);
    EXPECT_TRUE(follow.following());
    EXPECT_TRUE(follow.jumpDue(100));
}

TEST_F(StreamFollowTest, ADisposedFollowerMakesNoJump) {
    started();
    EXPECT_TRUE(follow.maybeJump());
    follow.dispose();
    EXPECT_FALSE(follow.jumpDue(300)); // the jump planned before does not happen
    EXPECT_FALSE(follow.maybeJump());
    follow.dispose(); // twice is harmless
}

// ---- the end-holding position on a real list -----------------------------------------------

constexpr const char *kList = R"(
import QtQuick

Item {
    width: 600; height: 200
    Flickable {
        objectName: "list"
        width: 300; height: 200
        contentHeight: body.height
        bottomMargin: 10
        boundsBehavior: Flickable.DragAndOvershootBounds
        Rectangle { id: body; objectName: "body"; width: 300; height: 1000 }
    }
    Flickable {
        objectName: "other"
        x: 300; width: 300; height: 200
        contentHeight: 800
    }
}
)";

class ThreadScrollControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness.loadInline(kList);
        list = harness.find("list");
    }
    // How far the view is from the end of the content (the start, for content shorter
    // than the view).
    double distance() const {
        const double origin = list->property("originY").toDouble();
        const double end = std::max(origin, origin + list->property("contentHeight").toDouble() +
                                                list->property("bottomMargin").toDouble() - list->height());
        return end - list->property("contentY").toDouble();
    }
    void grow(double height) { harness.find("body")->setHeight(height); }

    test::QmlHarness harness;
    QQuickItem *list = nullptr;
    ThreadScrollController scroll;
};

TEST_F(ThreadScrollControllerTest, TheEndIsHeldAsTheContentGrowsAndShrinks) {
    EXPECT_FALSE(scroll.holdingEnd()); // nothing attached
    scroll.attach(list);
    EXPECT_TRUE(scroll.holdingEnd());
    EXPECT_DOUBLE_EQ(distance(), 0); // from offset 0 straight to the end
    for (double height : {1400.0, 2600.0, 900.0, 150.0, 1200.0}) {
        grow(height);
        EXPECT_NEAR(distance(), 0, 1e-9) << height;
    }
    EXPECT_TRUE(scroll.holdingEnd());
}

TEST_F(ThreadScrollControllerTest, ThePersonsFirstScrollEndsTheHoldForGood) {
    struct Case {
        const char *what;
        std::function<void(EndHoldingScrollPosition &, QQuickItem *)> act;
    };
    const QList<Case> cases{
        {"a wheel turn", [](EndHoldingScrollPosition &p, QQuickItem *) { p.pointerScroll(); }},
        {"a press", [](EndHoldingScrollPosition &p, QQuickItem *) { p.hold(); }},
        {"a drag", [](EndHoldingScrollPosition &p, QQuickItem *) { p.drag(); }},
        {"a scroll away from the end",
         [](EndHoldingScrollPosition &, QQuickItem *l) {
             l->setProperty("contentY", l->property("contentY").toDouble() - 40);
         }},
        {"a taller window", [](EndHoldingScrollPosition &, QQuickItem *l) { l->setHeight(260); }},
    };
    for (const Case &c : cases) {
        list->setHeight(200);
        grow(1000);
        scroll.detach(list);
        scroll.attach(list);
        ASSERT_EQ(scroll.positions().size(), 1);
        ASSERT_TRUE(scroll.holdingEnd()) << c.what;
        c.act(*scroll.positions().first(), list);
        EXPECT_FALSE(scroll.holdingEnd()) << c.what;
        const double at = list->property("contentY").toDouble();
        grow(1600);
        EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), at) << c.what; // the view stays
        // Scrolling back to the end by hand does not bring the hold back.
        list->setProperty("contentY", list->property("contentY").toDouble() + distance());
        grow(2000);
        EXPECT_FALSE(scroll.holdingEnd()) << c.what;
        EXPECT_GT(distance(), 300) << c.what;
    }
}

TEST_F(ThreadScrollControllerTest, AMoveThatEndsAtTheEndKeepsTheHold) {
    scroll.attach(list);
    EndHoldingScrollPosition &position = *scroll.positions().first();
    position.setPixels(list->property("contentY").toDouble());
    position.setPixels(list->property("contentY").toDouble() + 30); // past the end
    EXPECT_TRUE(position.endHold());
    // The viewport's first length, and the same length again, keep it too.
    EndHoldingScrollPosition fresh(nullptr);
    EXPECT_TRUE(fresh.applyViewportDimension(200));
    EXPECT_TRUE(fresh.applyViewportDimension(200));
    EXPECT_TRUE(fresh.endHold());
    fresh.applyViewportDimension(200.5);
    EXPECT_FALSE(fresh.endHold());
}

// An end between two pixels (the content's or the margin's length fractional) that the
// list shows on the whole pixel above it is still the end; a pixel short of it is not.
TEST_F(ThreadScrollControllerTest, AnEndPutOnAWholePixelKeepsTheHold) {
    grow(1000.4);
    scroll.attach(list);
    const double end = list->property("contentY").toDouble();
    ASSERT_NEAR(end, 810.4, 1e-9);
    list->setProperty("contentY", std::floor(end)); // as the list rounds its offset
    EXPECT_TRUE(scroll.holdingEnd());
    grow(1200.4);
    EXPECT_NEAR(distance(), 0, 1e-9); // still held: the new end is followed
    list->setProperty("contentY", list->property("contentY").toDouble() - 1);
    EXPECT_FALSE(scroll.holdingEnd());
}

TEST_F(ThreadScrollControllerTest, AReplacementTakesOverTheHoldAndTwoListsHoldNothing) {
    scroll.attach(list);
    scroll.positions().first()->pointerScroll();
    list->setProperty("contentY", 100);
    scroll.attach(list); // the list's position is replaced
    ASSERT_EQ(scroll.positions().size(), 1);
    EXPECT_FALSE(scroll.positions().first()->endHold());
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 100); // and the view stays
    scroll.detach(list);
    scroll.attach(list); // built anew: a fresh hold
    EXPECT_TRUE(scroll.holdingEnd());

    QQuickItem *other = harness.find("other");
    scroll.attach(other);
    EXPECT_EQ(scroll.positions().size(), 2);
    EXPECT_FALSE(scroll.holdingEnd());
    scroll.detach(other);
    harness.waitForRendering();
    EXPECT_TRUE(scroll.holdingEnd());
    scroll.dispose();
    EXPECT_FALSE(scroll.holdingEnd());
}

TEST_F(ThreadScrollControllerTest, APausedHoldLeavesTheListWhereItStandsThenGoesToTheEnd) {
    scroll.attach(list);
    ASSERT_NEAR(distance(), 0, 1e-9);
    const double at = list->property("contentY").toDouble();
    scroll.setPaused(true);
    // The content grows a screen and more at a time: the list stays, the hold with it.
    for (double height : {1600.0, 2400.0, 3900.0}) {
        grow(height);
        EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), at) << height;
        EXPECT_TRUE(scroll.holdingEnd()) << height;
    }
    scroll.setPaused(false);
    EXPECT_NEAR(distance(), 0, 1e-9);
    EXPECT_TRUE(scroll.holdingEnd());
    grow(4200);
    EXPECT_NEAR(distance(), 0, 1e-9);
    // The person's scroll while it is paused still ends the hold: the pause's end leaves
    // the list where they put it.
    scroll.setPaused(true);
    scroll.positions().first()->pointerScroll();
    list->setProperty("contentY", 300);
    grow(5000);
    scroll.setPaused(false);
    EXPECT_FALSE(scroll.holdingEnd());
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 300);
    // A list attached again starts unpaused, and its old position no longer moves it.
    scroll.setPaused(true);
    scroll.detach(list);
    scroll.attach(list);
    grow(5600);
    EXPECT_NEAR(distance(), 0, 1e-9);
}

TEST_F(ThreadScrollControllerTest, AWheelTurnOverTheListEndsTheHold) {
    scroll.attach(list);
    const QPointF centre = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    QWheelEvent wheel(centre, harness.window()->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(harness.window(), &wheel);
    EXPECT_FALSE(scroll.holdingEnd());
}

// A list that builds its rows as they come into view, and whose first rows are shorter than
// the rest: its guess of the height of the rows it has not built is far off.
constexpr const char *kRowsList = R"(
import QtQuick

ListView {
    objectName: "rows"
    width: 300; height: 200
    property int made: 0
    // Rows added at the end in one insert.
    function grow(rows) {
        const more = []
        for (let i = 0; i < rows; ++i)
            more.push({})
        shown.append(more)
    }
    model: ListModel { id: shown }
    Component.onCompleted: grow(60)
    cacheBuffer: 0
    bottomMargin: 10
    delegate: Rectangle {
        width: 300
        height: index < 60 ? 20 : 45 + (index % 3) * 15
        Component.onCompleted: ListView.view.made += 1
    }
}
)";

// The end of a list that builds its rows in view, a long way off (the hold paused while the
// rows went in, then resumed; or thousands of rows at once), is reached by its last row: the
// rows in sight there are made, and no others (an offset guessed from the short first rows
// built rows at the guessed place, then again where the end turned out to be).
TEST(EndHoldingListTest, AFarEndIsReachedByTheLastRowMakingOnlyTheRowsInSight) {
    test::QmlHarness harness;
    harness.loadInline(kRowsList);
    QQuickItem *rows = harness.find("rows");
    ASSERT_TRUE(harness.waitForRendering());
    ThreadScrollController scroll;
    scroll.attach(rows);
    const auto distance = [rows] {
        const double origin = rows->property("originY").toDouble();
        const double end = std::max(origin, origin + rows->property("contentHeight").toDouble() +
                                                rows->property("bottomMargin").toDouble() - rows->height());
        return end - rows->property("contentY").toDouble();
    };
    const auto inSight = [rows] {
        int n = 0;
        const double top = rows->property("contentY").toDouble();
        QQuickItem *content = rows->property("contentItem").value<QQuickItem *>();
        for (QQuickItem *item : content->childItems()) {
            if (item->isVisible() && item->y() + item->height() > top && item->y() < top + rows->height())
                ++n;
        }
        return n;
    };
    ASSERT_TRUE(harness.waitForRendering());
    ASSERT_NEAR(distance(), 0, 1.0);
    const auto madeFor = [&](const std::function<void()> &change) {
        const int before = rows->property("made").toInt();
        change();
        EXPECT_TRUE(harness.waitForRendering());
        return rows->property("made").toInt() - before;
    };
    // Laid in paused at the list's start, then the end.
    scroll.setPaused(true);
    rows->setProperty("contentY", rows->property("originY"));
    ASSERT_TRUE(harness.waitForRendering());
    int made = madeFor([&] { QMetaObject::invokeMethod(rows, "grow", Q_ARG(QVariant, 6000)); });
    EXPECT_GT(distance(), 100 * rows->height());
    EXPECT_LE(made, 1); // nothing built out of sight while paused
    made = madeFor([&] { scroll.setPaused(false); });
    EXPECT_NEAR(distance(), 0, 1.0);
    EXPECT_TRUE(scroll.holdingEnd());
    EXPECT_LE(made, inSight() + 1) << "rows made to reach the end, " << inSight() << " in sight";
    // Thousands of rows more while the end is held.
    made = madeFor([&] { QMetaObject::invokeMethod(rows, "grow", Q_ARG(QVariant, 3000)); });
    EXPECT_NEAR(distance(), 0, 1.0);
    EXPECT_TRUE(scroll.holdingEnd());
    EXPECT_LE(made, inSight() + 1) << "rows made to follow the end, " << inSight() << " in sight";
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

// A position let go (its list attached again, or detached) does not make the jump to the last
// row it asked for: the list stays where it was put since.
TEST(EndHoldingListTest, APositionLetGoMakesNoJumpItAskedFor) {
    test::QmlHarness harness;
    harness.loadInline(kRowsList);
    QQuickItem *rows = harness.find("rows");
    ASSERT_TRUE(harness.waitForRendering());
    ThreadScrollController scroll;
    for (const bool again : {false, true}) {
        scroll.detach(rows);
        scroll.attach(rows);
        ASSERT_TRUE(harness.waitForRendering());
        ASSERT_TRUE(scroll.holdingEnd());
        // Thousands of rows laid out at once: a jump to the last row is asked for.
        QMetaObject::invokeMethod(rows, "grow", Q_ARG(QVariant, 3000));
        QMetaObject::invokeMethod(rows, "forceLayout");
        if (again) {
            scroll.attach(rows); // a new position takes over the hold, then the person goes to the top
            scroll.release();
        } else {
            scroll.detach(rows);
        }
        rows->setProperty("contentY", rows->property("originY"));
        const double at = rows->property("contentY").toDouble();
        ASSERT_TRUE(harness.waitForRendering());
        EXPECT_DOUBLE_EQ(rows->property("contentY").toDouble(), at) << (again ? "attached again" : "detached");
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

// ---- the chat screen -----------------------------------------------------------------------

// A reply that streams one paragraph every 200 ms for four seconds.
QCoro::Task<void> paragraphsScript(TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) {
    QString all;
    for (int i = 0; i < 20; ++i) {
        const QString paragraph =
            QStringLiteral("Paragraph %1. ").arg(i) + QString(QStringLiteral("More words arrive here. ")).repeated(8);
        run.sinks.text->add((i == 0 ? QString() : QStringLiteral("\n\n")) + paragraph);
        all += (i == 0 ? QString() : QStringLiteral("\n\n")) + paragraph;
        co_await qm::delay(200);
    }
    onEvent(AgentEvent::done(all));
}

// A reply that streams pieces of several screens each: 70 one-line paragraphs a piece, a
// piece a second of the virtual clock (an answer streamed fast, hundreds of blocks a second).
constexpr int kScreensPieces = 8;
QCoro::Task<void> screensAtATimeScript(TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) {
    QString all;
    for (int p = 0; p < kScreensPieces; ++p) {
        QString piece;
        for (int i = 0; i < 70; ++i)
            piece += QStringLiteral("%1Piece %2, line %3: a few words.")
                         .arg(p == 0 && i == 0 ? QString() : QStringLiteral("\n\n"))
                         .arg(p)
                         .arg(i);
        run.sinks.text->add(piece);
        all += piece;
        co_await qm::delay(1000);
    }
    onEvent(AgentEvent::done(all));
}

class ThreadScrollingTest : public SearchAgentDrawerTest {
protected:
    // Follows an answer that grows by several screens a piece (heldByTheList: the list's own
    // hold of its end still on, as in a new chat nobody clicked, or the follower alone) and
    // checks each piece: the frames drawn for it, the frames short of the end, and the rows
    // made for it against the rows in sight at its end.
    void followScreensAtATime(bool heldByTheList) {
        awaitOptions.idleRealMs = 100;
        const QString id = storeLongChat();
        load();
        open(id);
        if (!heldByTheList) {
            harness->click(list());
            settle();
            ASSERT_FALSE(controller->threadScroll()->holdingEnd());
        } else {
            ASSERT_TRUE(controller->threadScroll()->holdingEnd());
        }
        loop->script = screensAtATimeScript;
        spawn(controller->submitQuery(QStringLiteral("Tell me everything at once")));
        until([&] { return texts("answer_text_block").join(' ').contains(QStringLiteral("Piece 0, line 69")); }, 50);
        pass(500); // the turn's entrance has played
        QQuickItem *thread = list();
        QQuickItem *content = thread->property("contentItem").value<QQuickItem *>();
        ASSERT_TRUE(content);
        // Rows made: the list's rows that join its content.
        const auto isRow = [](QQuickItem *item) {
            return QByteArray(item->metaObject()->className()).startsWith("AgentThreadRow");
        };
        QSet<QQuickItem *> known;
        for (QQuickItem *item : content->childItems())
            known.insert(item);
        std::atomic<int> made{0};
        const auto joining = QObject::connect(content, &QQuickItem::childrenChanged, content, [&] {
            QSet<QQuickItem *> now;
            for (QQuickItem *item : content->childItems()) {
                now.insert(item);
                if (!known.contains(item) && isRow(item))
                    ++made;
            }
            known = now;
        });
        // Read as each frame is synchronised (the window's thread waits meanwhile): the frames
        // drawn, those short of the end, and those that show the list changed from the frame
        // before (rows made, moved, or grown; the window may draw a frame more for what else
        // it shows, the same for every piece).
        std::atomic<int> frames{0};
        std::atomic<int> short_{0};
        std::atomic<int> listFrames{0};
        QList<double> drawn;
        const auto drawing = QObject::connect(
            harness->window(), &QQuickWindow::beforeSynchronizing, harness->window(),
            [&] {
                ++frames;
                if (thread->property("distanceFromBottom").toDouble() > 1)
                    ++short_;
                const QList<double> now{double(made.load()), thread->property("contentY").toDouble(),
                                        thread->property("contentHeight").toDouble(),
                                        thread->property("originY").toDouble()};
                if (now != drawn)
                    ++listFrames;
                drawn = now;
            },
            Qt::DirectConnection);
        // The window is quiet: no frame for 200 ms of real time (at most 5 s).
        const auto quiet = [&] {
            int seen = -1;
            QElapsedTimer still;
            still.start();
            harness->waitUntil(
                [&] {
                    if (frames.load() != seen) {
                        seen = frames.load();
                        still.restart();
                    }
                    return still.elapsed() >= 200;
                },
                5000);
        };
        quiet();
        int framesAll = 0;
        int listFramesAll = 0;
        int shortAll = 0;
        for (int p = 1; p < kScreensPieces; ++p) {
            const int madeBefore = made.load();
            const int framesBefore = frames.load();
            const int listFramesBefore = listFrames.load();
            const int shortBefore = short_.load();
            // The next piece, without asking the window for a frame of its own.
            auto second = []() -> QCoro::Task<void> { co_await qm::delay(1000); };
            run(second());
            ASSERT_TRUE(harness->waitUntil(
                [&] {
                    return texts("answer_text_block").join(' ').contains(QStringLiteral("Piece %1, line 69").arg(p));
                },
                5000))
                << "piece " << p;
            quiet();
            // The rows in sight at the end.
            int inSight = 0;
            const double top = thread->property("contentY").toDouble();
            for (QQuickItem *item : content->childItems()) {
                if (isRow(item) && item->isVisible() && item->height() > 0 && item->y() + item->height() > top &&
                    item->y() < top + thread->height())
                    ++inSight;
            }
            const int madeNow = made.load() - madeBefore;
            std::printf("piece %d: %d frames, %d showing the list changed, %d short of the end, %d rows made, %d in "
                        "sight\n",
                        p, frames.load() - framesBefore, listFrames.load() - listFramesBefore,
                        short_.load() - shortBefore, madeNow, inSight);
            EXPECT_LE(distance(), 1.0) << "piece " << p;
            // (The answer's second piece also remakes rows in sight where the list stood: the
            // pieces after it only grow the answer.)
            if (p == 1)
                continue;
            EXPECT_LE(madeNow, inSight + 2) << "piece " << p << ": rows made beside the " << inSight << " in sight";
            framesAll += frames.load() - framesBefore;
            listFramesAll += listFrames.load() - listFramesBefore;
            shortAll += short_.load() - shortBefore;
        }
        QObject::disconnect(joining);
        QObject::disconnect(drawing);
        const int pieces = kScreensPieces - 2;
        EXPECT_LE(listFramesAll, pieces + 1) << "frames showing the list changed for " << pieces << " pieces";
        // The list's own frames: the window here draws one frame more after each piece that
        // made rows, as for the short pieces of the case above; a third came from the list
        // filling the rows beside the screen after each piece.
        EXPECT_LE(framesAll, 2 * pieces + 1) << "frames for " << pieces << " pieces";
        EXPECT_LE(shortAll, 1) << "frames drawn short of the end";
        until([&] { return !controller->isLoading() && !controller->isStreaming(); }, 100);
        EXPECT_TRUE(harness->waitUntil([&] { return distance() <= 1; }, 2000)) << distance() << " away";
        harness->screenshot(shots + QStringLiteral("/followed_screens_at_once_%1.png")
                                        .arg(heldByTheList ? QStringLiteral("held") : QStringLiteral("followed")));
        EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
    }
    // A stored conversation longer than several screens.
    QString storeLongChat() {
        AgentChatConversation c;
        c.id = SearchAgentController::newConversationId();
        c.title = QStringLiteral("Long talk");
        c.createdAt = c.updatedAt = Clock::instance().now();
        c.userId = uid;
        for (int i = 0; i < 30; ++i) {
            AgentChatMessage m = AgentChatConversation::createMessage(
                QStringLiteral("Line %1\n\n").arg(i) + QString(QStringLiteral("Some words to read. ")).repeated(30),
                c.id, i % 2 == 0 ? "user" : "assistant");
            m.id = QStringLiteral("%1_msg_%2").arg(c.id).arg(i);
            c.messages.append(m);
        }
        EXPECT_TRUE(run(AgentChatStorageService::saveConversation(c)));
        return c.id;
    }
    QQuickItem *list() const { return harness->tryFind("chat_thread"); }
    double distance() const { return list() ? list()->property("distanceFromBottom").toDouble() : -1; }
    // Opens the conversation on the screen and waits until its thread shows.
    void open(const QString &id) {
        auto opening = [](SearchAgentController *chat, QString conversation) -> QCoro::Task<void> {
            co_await chat->loadConversation(conversation);
        };
        spawn(opening(controller.get(), id));
        until([&] {
            return screen()->body() == QLatin1String("thread") && controller->openingConversationId().isEmpty();
        });
        ASSERT_TRUE(harness->waitUntil([&] { return list() && list()->property("count").toInt() > 0; }));
        settle();
    }
};

TEST_F(ThreadScrollingTest, ALongStoredChatOpensAtItsEndWithoutAScroll) {
    awaitOptions.idleRealMs = 100;
    const QString id = storeLongChat();
    load();
    // Every frame drawn once the thread has rows shows its end.
    QList<double> framesAway;
    const auto watching = QObject::connect(harness->window(), &QQuickWindow::frameSwapped, harness->window(), [&] {
        if (list() && list()->property("count").toInt() > 0)
            framesAway.append(distance());
    });
    open(id);
    for (int i = 0; i < 5; ++i)
        settle();
    QObject::disconnect(watching);
    ASSERT_FALSE(framesAway.isEmpty());
    for (double away : framesAway)
        EXPECT_LE(away, 1.0);
    EXPECT_TRUE(texts("answer_text_block").join(' ').contains(QStringLiteral("Line 29")));
    EXPECT_TRUE(controller->threadScroll()->holdingEnd());
    harness->screenshot(shots + "/long_chat_opened_at_end.png");
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

// A window that keeps drawing (a spinner, an animation elsewhere on the page) does not
// keep a conversation that opens from building the rows around what it shows.
TEST_F(ThreadScrollingTest, AWindowThatKeepsDrawingStillFillsTheThreadSoonAfterItOpens) {
    awaitOptions.idleRealMs = 100;
    AgentChatConversation c;
    c.id = SearchAgentController::newConversationId();
    c.title = QStringLiteral("A long story");
    c.createdAt = c.updatedAt = Clock::instance().now();
    c.userId = uid;
    AgentChatMessage asked = AgentChatConversation::createMessage(QStringLiteral("Tell me a long story"), c.id, "user");
    asked.id = c.id + QStringLiteral("_msg_0");
    QString story = QStringLiteral("Once upon a time ");
    for (int i = 0; i < 1000; ++i)
        story += QStringLiteral("w%1 ").arg(i, 4, 10, QLatin1Char('0'));
    AgentChatMessage told = AgentChatConversation::createMessage(story, c.id, "assistant");
    told.id = c.id + QStringLiteral("_msg_1");
    c.messages = {asked, told};
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(c)));
    load();
    QTimer drawing;
    drawing.setInterval(10);
    QObject::connect(&drawing, &QTimer::timeout, harness->window(), [this] { harness->window()->update(); });
    drawing.start();
    open(c.id);
    EXPECT_TRUE(harness->waitUntil([&] { return !list()->property("opening").toBool(); }, 3000));
    EXPECT_TRUE(harness->waitUntil(
        [&] { return texts("answer_text_block").join(' ').contains(QStringLiteral("Once upon a time")); }, 3000));
    drawing.stop();
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(ThreadScrollingTest, AnAnswerStreamingWhileAtTheEndStaysInView) {
    awaitOptions.idleRealMs = 100;
    const QString id = storeLongChat();
    load();
    open(id);
    loop->script = paragraphsScript;
    spawn(controller->submitQuery(QStringLiteral("Tell me more")));
    for (int step = 0; step < 20; ++step) {
        pass(200);
        EXPECT_TRUE(harness->waitUntil([&] { return distance() <= 1; }, 2000))
            << "step " << step << ", " << distance() << " away";
    }
    until([&] { return !controller->isLoading() && !controller->isStreaming(); });
    EXPECT_TRUE(harness->waitUntil([&] { return distance() <= 1; }, 2000));
    EXPECT_TRUE(texts("answer_text_block").join(' ').contains(QStringLiteral("Paragraph 19.")));
}

TEST_F(ThreadScrollingTest, APersonWhoScrolledUpIsLeftWhereTheyAre) {
    awaitOptions.idleRealMs = 100;
    const QString id = storeLongChat();
    load();
    open(id);
    loop->script = paragraphsScript;
    spawn(controller->submitQuery(QStringLiteral("Tell me more")));
    pass(600);
    ASSERT_TRUE(harness->waitUntil([&] { return distance() <= 1; }, 2000));

    // Three wheel notches up over the thread.
    QQuickItem *thread = list();
    const QPointF centre = thread->mapToScene(QPointF(thread->width() / 2, thread->height() / 2));
    QWheelEvent wheel(centre, harness->window()->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, 360), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(harness->window(), &wheel);
    ASSERT_TRUE(harness->waitUntil([&] { return !thread->property("moving").toBool() && distance() > 100; }));
    settle();
    EXPECT_FALSE(controller->threadScroll()->holdingEnd());
    EXPECT_FALSE(screen()->follow()->latched());
    const double at = thread->property("contentY").toDouble();

    until([&] { return !controller->isLoading() && !controller->isStreaming(); }, 200);
    for (int i = 0; i < 3; ++i)
        settle();
    EXPECT_NEAR(thread->property("contentY").toDouble(), at, 1.0);
    EXPECT_GT(distance(), 300); // the answer grew below, out of view
}

// An answer in a new chat, asked right after another answer ended, is followed to its
// end, also once a click on the thread has ended the hold the list keeps while it opens:
// the thread left with the old chat must not keep the new one from following.
TEST_F(ThreadScrollingTest, AnAnswerInANewChatAfterAnotherIsFollowedToItsEnd) {
    awaitOptions.idleRealMs = 100;
    load();
    loop->script = paragraphsScript;
    spawn(controller->submitQuery(QStringLiteral("Tell me a story")));
    until([&] { return !controller->isLoading() && !controller->isStreaming(); }, 200);
    ASSERT_TRUE(harness->waitUntil([&] { return distance() >= 0 && distance() <= 1; }, 2000));

    controller->newConversation();
    until([&] { return screen()->body() == QLatin1String("start"); });
    spawn(controller->submitQuery(QStringLiteral("Tell me more")));
    until([&] { return screen()->body() == QLatin1String("thread") && list() != nullptr; });
    pass(200);
    harness->click(list()); // the person clicks the thread: the list's own hold ends
    settle();
    ASSERT_FALSE(controller->threadScroll()->holdingEnd());
    for (int step = 0; step < 18; ++step) {
        pass(200);
        EXPECT_TRUE(harness->waitUntil([&] { return distance() <= 1; }, 2000))
            << "step " << step << ", " << distance() << " away";
    }
    until([&] { return !controller->isLoading() && !controller->isStreaming(); }, 200);
    EXPECT_TRUE(harness->waitUntil([&] { return distance() <= 1; }, 2000)) << distance() << " away";
    EXPECT_TRUE(texts("answer_text_block").join(' ').contains(QStringLiteral("Paragraph 19.")));
    harness->screenshot(shots + "/new_chat_answer_followed.png");
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

// A reply that streams short blocks of several kinds, three a piece every 100 ms: most pieces
// begin rows the list has not built, whose height it guesses until they are.
QCoro::Task<void> shortBlocksScript(TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) {
    QString all;
    for (int i = 0; i < 30; ++i) {
        const QString piece = QStringLiteral("%1### Part %2\n\nA short line %2.\n\n- one thing\n- %3")
                                  .arg(i == 0 ? QString() : QStringLiteral("\n\n"))
                                  .arg(i)
                                  .arg(QString(QStringLiteral("and more words ")).repeated(1 + i % 7));
        run.sinks.text->add(piece);
        all += piece;
        co_await qm::delay(100);
    }
    onEvent(AgentEvent::done(all));
}

// While the end is followed, each frame drawn shows the end: the list goes to its end in the
// same polish that lays out a piece's new rows, not in a jump after the frame (which drew
// the piece twice, the first time short of the end, a second frame for most pieces).
TEST_F(ThreadScrollingTest, EachFrameOfAFollowedAnswerShowsItsEnd) {
    awaitOptions.idleRealMs = 100;
    const QString id = storeLongChat();
    load();
    open(id);
    harness->click(list()); // the list's own hold of its end ends: the follower alone keeps it
    settle();
    ASSERT_FALSE(controller->threadScroll()->holdingEnd());
    loop->script = shortBlocksScript;
    spawn(controller->submitQuery(QStringLiteral("Tell me in parts")));
    until([&] { return !texts("answer_text_block").isEmpty(); }, 50);
    pass(500); // the turn's entrance has played
    // Read as the frame is synchronised (the window's thread waits meanwhile): what it draws.
    std::atomic<int> frames{0};
    std::atomic<int> short_{0};
    QQuickItem *thread = list();
    const auto watching = QObject::connect(
        harness->window(), &QQuickWindow::beforeSynchronizing, harness->window(),
        [&] {
            ++frames;
            if (thread->property("distanceFromBottom").toDouble() > 1)
                ++short_;
        },
        Qt::DirectConnection);
    until([&] { return !controller->isLoading() && !controller->isStreaming(); }, 100);
    QObject::disconnect(watching);
    EXPECT_TRUE(texts("answer_text_block").join(' ').contains(QStringLiteral("Part 29")));
    EXPECT_TRUE(harness->waitUntil([&] { return distance() <= 1; }, 2000)) << distance() << " away";
    ASSERT_GT(frames.load(), 10);
    EXPECT_LE(short_.load(), 2) << "of " << frames.load() << " frames drawn short of the end";
    std::printf("followed answer: %d frames, %d short of the end\n", frames.load(), short_.load());
    harness->screenshot(shots + "/followed_parts_at_end.png");
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

// While the end is followed, a piece that brings several screens of rows is drawn once, at
// its end, and makes only the rows in sight there: the list goes to its last row by its
// index instead of to an offset it guesses from the rows it has not built (which built rows
// at the guessed place, then again at the end), and builds no rows off screen while it follows.
TEST_F(ThreadScrollingTest, PiecesOfSeveralScreensAreDrawnOnceAtTheEndWithOnlyTheRowsInSight) {
    followScreensAtATime(false);
}

// The same while the list's own hold of its end is on (a new chat nobody has clicked yet).
TEST_F(ThreadScrollingTest, PiecesOfSeveralScreensHeldAtTheEndAreDrawnOnceWithOnlyTheRowsInSight) {
    followScreensAtATime(true);
}

// The glide to the end that a sent question asks for, while the person reads the top of
// a long answer, brings the end into view without passing through the rows between: the
// list jumps to a screen above the end and glides that last screen (the end as the list
// estimates it before the rows there are built, so a little more), so no frame shows
// the middle of the answer (a glide from the top builds the rows of every frame's place
// on the way: seconds of the UI thread on a long answer, while input waits).
TEST_F(ThreadScrollingTest, TheGlideToTheEndFromTheTopOfALongAnswerPassesNoRowsBetween) {
    awaitOptions.idleRealMs = 100;
    AgentChatConversation c;
    c.id = SearchAgentController::newConversationId();
    c.title = QStringLiteral("A long answer");
    c.createdAt = c.updatedAt = Clock::instance().now();
    c.userId = uid;
    AgentChatMessage asked = AgentChatConversation::createMessage(QStringLiteral("Tell me everything"), c.id, "user");
    asked.id = c.id + QStringLiteral("_msg_0");
    QStringList paragraphs;
    for (int i = 0; i < 1500; ++i)
        paragraphs << QStringLiteral("Paragraph %1 says **something** about `logs`.").arg(i);
    AgentChatMessage told =
        AgentChatConversation::createMessage(paragraphs.join(QStringLiteral("\n\n")), c.id, "assistant");
    told.id = c.id + QStringLiteral("_msg_1");
    c.messages = {asked, told};
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(c)));
    load();
    open(c.id);
    QQuickItem *thread = list();
    ASSERT_TRUE(thread);
    // The person goes to the top of the answer.
    controller->threadScroll()->release();
    QMetaObject::invokeMethod(thread, "positionViewAtBeginning");
    for (int i = 0; i < 3; ++i)
        settle();
    const double screen = thread->height();
    ASSERT_GT(distance(), 20 * screen);

    QList<double> framesAway; // each frame's distance from the end
    const auto watching = QObject::connect(harness->window(), &QQuickWindow::frameSwapped, harness->window(),
                                           [&] { framesAway.append(distance()); });
    const qint64 cpuBefore = test::threadCpuUs();
    QMetaObject::invokeMethod(thread, "scrollToEnd");
    QElapsedTimer watched;
    watched.start();
    harness->waitUntil([&] { return watched.elapsed() > 1000; }, 3000);
    EXPECT_TRUE(harness->waitUntil([&] { return distance() <= 1 && !thread->property("moving").toBool(); }, 10000))
        << distance() << " away";
    const qint64 cpuMs = (test::threadCpuUs() - cpuBefore) / 1000;
    QObject::disconnect(watching);
    ASSERT_FALSE(framesAway.isEmpty());
    const qsizetype middle = std::count_if(framesAway.begin(), framesAway.end(),
                                           [&](double away) { return away > 2 * screen && away < 20 * screen; });
    EXPECT_EQ(middle, 0) << "of " << framesAway.size() << " frames showed the middle of the answer";
    std::printf("the glide to the end: %lld ms of the UI thread, %lld frames\n", static_cast<long long>(cpuMs),
                static_cast<long long>(framesAway.size()));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

// A task brief the person opened stays open while it stays in the thread, also when its
// row is scrolled far out of view and made again.
TEST_F(ThreadScrollingTest, AnOpenedTaskBriefStaysOpenAfterItsRowIsMadeAgain) {
    awaitOptions.idleRealMs = 100;
    AgentChatConversation c;
    c.id = SearchAgentController::newConversationId();
    c.title = QStringLiteral("Invoices");
    c.createdAt = c.updatedAt = Clock::instance().now();
    c.userId = uid;
    // A short question first: the list keeps its first row (its current item) made at all
    // times, so the brief comes second.
    AgentChatMessage first = AgentChatConversation::createMessage(QStringLiteral("Hello"), c.id, "user");
    first.id = c.id + QStringLiteral("_msg_first");
    c.messages.append(first);
    AgentChatMessage brief =
        AgentChatConversation::createMessage(QStringLiteral("Collect the invoices of March."), c.id, "user");
    brief.id = c.id + QStringLiteral("_msg_brief");
    c.messages.append(brief);
    // One page of history (the older pages load only as the person scrolls), several screens long.
    for (int i = 0; i < SearchAgentController::kHistoryPageSize - 3; ++i) {
        AgentChatMessage m = AgentChatConversation::createMessage(
            QStringLiteral("Line %1\n\n").arg(i) + QString(QStringLiteral("Some words to read. ")).repeated(90), c.id,
            i % 2 == 0 ? "user" : "assistant");
        m.id = QStringLiteral("%1_msg_%2").arg(c.id).arg(i);
        c.messages.append(m);
    }
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(c)));
    // The brief is the system's message: its author is in the stored document of its slot.
    run(platform::Platform::instance().documents().update(
        ConversationBlocksAdapter::messagesOf(c.id, uid).doc(ConversationBlocksAdapter::msgId(1)),
        {{QStringLiteral("author"), QStringLiteral("system:run_brief")}}));
    load();
    open(c.id);
    QQuickItem *thread = list();
    // One notch of the person's wheel ends the thread's hold on its end; then the view is
    // put at its start or its end, and the brief's row is made there or let go.
    const QPointF centre = thread->mapToScene(QPointF(thread->width() / 2, thread->height() / 2));
    QWheelEvent wheel(centre, harness->window()->mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(harness->window(), &wheel);
    ASSERT_TRUE(harness->waitUntil([&] { return !thread->property("moving").toBool(); }));
    settle();
    ASSERT_FALSE(controller->threadScroll()->holdingEnd());
    auto placed = [&](const char *where, bool briefThere) {
        QMetaObject::invokeMethod(thread, where);
        settle();
        return harness->waitUntil([&] { return (harness->tryFind("run_brief_row") != nullptr) == briefThere; });
    };
    auto toStart = [&] { return placed("positionViewAtBeginning", true); };
    auto toEnd = [&] { return placed("positionViewAtEnd", false); };
    ASSERT_TRUE(toStart());
    EXPECT_FALSE(shows("run_brief_text"));
    harness->click("run_brief_row");
    ASSERT_TRUE(harness->waitUntil([&] { return shows("run_brief_text"); }));
    ASSERT_TRUE(toEnd()); // the row is gone, its thread stays
    ASSERT_TRUE(toStart());
    EXPECT_TRUE(harness->waitUntil([&] { return shows("run_brief_text"); }));
    EXPECT_EQ(harness->text("run_brief_text"), QStringLiteral("Collect the invoices of March."));
    // Closed again, it comes back closed.
    harness->click("run_brief_row");
    ASSERT_TRUE(harness->waitUntil([&] { return !shows("run_brief_text"); }));
    ASSERT_TRUE(toEnd());
    ASSERT_TRUE(toStart());
    settle();
    EXPECT_FALSE(shows("run_brief_text"));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

} // namespace
