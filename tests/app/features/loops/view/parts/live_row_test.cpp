// The live chat run's row: its status line for each kind of run, the run's map form,
// and the row as the person sees it (title, status, note, buttons) with what "Stop" and
// the chat button do; the loading card beside it.
#include "features/loops/view/parts/live_row.h"

#include "core/screen_requests.h"
#include "features/loops/controller/live_stop.h"
#include "parts_view_test.h"

#include <QDateTime>
#include <QFont>
#include <QQmlProperty>

#include <gtest/gtest.h>

using namespace qm;

namespace {

AgentRunInfo runOf(const QString &surface, const QString &device, const QString &title,
                   const QString &phase = "running", bool stopAsked = false) {
    AgentRunInfo run;
    run.runId = QStringLiteral("run_1");
    run.conversationId = QStringLiteral("c_abc");
    run.surface = surface;
    run.device = device;
    run.title = title;
    run.phase = phase;
    if (stopAsked)
        run.stopRequestedAt = QDateTime::fromString("2026-03-04T10:00:00Z", Qt::ISODate);
    return run;
}

struct StatusCase {
    const char *name;
    AgentRunInfo run;
    const char *expected;
};

class LiveRowStatusLine : public ::testing::TestWithParam<StatusCase> {};

TEST_P(LiveRowStatusLine, SaysWhatTheRunDoesAndWhere) {
    EXPECT_EQ(ActivityLiveRow::statusLine(GetParam().run), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LiveRowStatusLine,
    ::testing::Values(
        StatusCase{"WorkingWithStepAndDevice", runOf("desktop", "Studio", "Searching the web"),
                   "Working · Searching the web · on Studio"},
        StatusCase{"AToolNameReadsAsWords", runOf("desktop", "Studio", "bash"), "Working · Bash · on Studio"},
        StatusCase{"NoDeviceNamesTheSurface", runOf("mobile", "", ""), "Working · on your phone"},
        StatusCase{"AServerRunHasNoWherePart", runOf("server", "", "Searching the web"), "Working · Searching the web"},
        StatusCase{"ACloudRunNeither", runOf("cloud", "", ""), "Working"},
        StatusCase{"StoppingCarriesNoStep", runOf("desktop", "", "Searching the web", "stopping"),
                   "Stopping… · on your desktop"},
        StatusCase{"AStopRequestIsStopping", runOf("web", "", "Searching the web", "running", true),
                   "Stopping… · on your browser"},
        StatusCase{"WaitingShowsItsStep", runOf("desktop", "Studio", "Pick a cover", "waiting_for_user"),
                   "Pick a cover · on Studio"},
        StatusCase{"WaitingWithoutStepShowsTheInTurnWords", runOf("server", "", " ", "waiting_for_user"),
                   "Waiting for your OK"},
        StatusCase{"StoppingWinsOverWaiting", runOf("server", "", "Pick a cover", "waiting_for_user", true),
                   "Stopping…"}),
    [](const ::testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

TEST(LiveRowTest, ShownTitleAndTheRunsMapForm) {
    EXPECT_EQ(ActivityLiveRow::shownTitle("  Trip plans "), QStringLiteral("Trip plans"));
    EXPECT_EQ(ActivityLiveRow::shownTitle(" \t"), QStringLiteral("A chat"));
    AgentRunInfo run = runOf("desktop", "Studio", "bash", "stopping", true);
    run.taskId = "t1";
    run.parentRunId = "run_0";
    run.agentId = "video";
    run.steps = 4;
    run.startedAt = QDateTime::fromString("2026-03-04T09:00:00Z", Qt::ISODate);
    run.writer = "desktop";
    EXPECT_EQ(ActivityLiveRow::runOf(ActivityLiveRow::rowOf(run)), run);
    // A row without a phase is running.
    EXPECT_EQ(ActivityLiveRow::runOf({{"runId", "r"}}).phase, QStringLiteral("running"));
}

class ActivityLiveRowViewTest : public test::PartsViewTest {
protected:
    void TearDown() override {
        screens::installAgentConversationOpener(nullptr);
        PartsViewTest::TearDown();
    }
    void showRows(const QVariantList &rows, int width = 420) {
        harness.setContextProperty("rows", rows);
        show(QByteArray(R"(
    property var stopped: []
    Column {
        x: 10; y: 10; width: )") +
                 QByteArray::number(width - 20) + R"(
        Repeater {
            model: rows
            ActivityLiveRow {
                required property var modelData
                objectName: "row_" + modelData.run.runId
                width: parent.width
                run: modelData.run
                title: modelData.title
                note: modelData.note
                onStopRequested: (run) => parent.parent.stopped = parent.parent.stopped.concat([run.runId])
            }
        }
        ActivitySkeletonCard { objectName: "skeleton"; width: parent.width }
    }
)",
             QSize(width, 330));
    }
    QQuickItem *inRow(const QString &row, const QString &name) {
        for (QQuickItem *item : harness.findAll(name)) {
            for (QQuickItem *up = item; up; up = up->parentItem()) {
                if (up->objectName() == row)
                    return item;
            }
        }
        return nullptr;
    }
    bool shownInRow(const QString &row, const QString &name) {
        QQuickItem *item = inRow(row, name);
        return item && test::QmlHarness::isEffectivelyVisible(item);
    }
};

TEST_F(ActivityLiveRowViewTest, RowsShowTitleStatusNoteAndTheirButtons) {
    AgentRunInfo working = runOf("desktop", "Studio", "Searching the web");
    working.runId = "run_w";
    AgentRunInfo stopping = runOf("server", "", "bash", "stopping");
    stopping.runId = "run_s";
    AgentRunInfo chatless = runOf("server", "", "");
    chatless.runId = "run_n";
    chatless.conversationId.clear();
    const QString failed = QStringLiteral("Couldn't stop it. Check your connection and try again.");
    showRows({QVariantMap{{"run", ActivityLiveRow::rowOf(working)}, {"title", "  Trip plans  "}, {"note", failed}},
              QVariantMap{{"run", ActivityLiveRow::rowOf(stopping)}, {"title", ""}, {"note", failed}},
              QVariantMap{{"run", ActivityLiveRow::rowOf(chatless)}, {"title", "Drafts"}, {"note", ""}}});

    EXPECT_EQ(inRow("row_run_w", "activityLiveRowTitle")->property("text").toString(), "Trip plans");
    EXPECT_EQ(inRow("row_run_w", "activityLiveRowStatus")->property("text").toString(),
              QString::fromUtf8("Working · Searching the web · on Studio"));
    EXPECT_TRUE(shownInRow("row_run_w", "activityLiveRowNote"));
    EXPECT_TRUE(shownInRow("row_run_w", "activityLiveRowStop"));
    EXPECT_TRUE(shownInRow("row_run_w", "activityLiveRowOpenChat"));
    // No roster offers Studio's screen: no "Watch live".
    EXPECT_FALSE(shownInRow("row_run_w", "watch_live"));

    // A stopping run: neither "Stop" nor the note; its status starts with the stopping word.
    EXPECT_EQ(inRow("row_run_s", "activityLiveRowTitle")->property("text").toString(), "A chat");
    EXPECT_EQ(inRow("row_run_s", "activityLiveRowStatus")->property("text").toString(), QString::fromUtf8("Stopping…"));
    EXPECT_FALSE(shownInRow("row_run_s", "activityLiveRowNote"));
    EXPECT_FALSE(shownInRow("row_run_s", "activityLiveRowStop"));
    EXPECT_TRUE(shownInRow("row_run_s", "activityLiveRowOpenChat"));

    // Without a conversation there is no chat to open.
    EXPECT_FALSE(shownInRow("row_run_n", "activityLiveRowOpenChat"));
    EXPECT_FALSE(shownInRow("row_run_n", "activityLiveRowNote"));

    // The frame: radius 12, no fill, 8 below; the ring 12 x 12; the text 12 in, ring + 9.
    QQuickItem *row = harness.find("row_run_w");
    QQuickItem *frame = inRow("row_run_w", "activityLiveRowFrame");
    EXPECT_EQ(frame->property("radius").toReal(), 12);
    EXPECT_EQ(frame->property("color").value<QColor>().alpha(), 0);
    EXPECT_EQ(row->height(), frame->height() + 8);
    QQuickItem *ring = inRow("row_run_w", "activityLiveRowSpinner");
    EXPECT_EQ(ring->width(), 12);
    EXPECT_EQ(ring->height(), 12);
    EXPECT_EQ(ring->mapToItem(row, QPointF()).x(), 12);
    EXPECT_EQ(inRow("row_run_w", "activityLiveRowTitle")->mapToItem(row, QPointF()).x(), 12 + 12 + 9);
    QQuickItem *stop = inRow("row_run_w", "activityLiveRowStop");
    EXPECT_GE(stop->width(), 44);
    EXPECT_GE(stop->height(), 36);
    // "Stop" is 12.5 px, set in points at 96 dpi since pixel sizes are whole.
    EXPECT_DOUBLE_EQ(stop->property("contentItem").value<QQuickItem *>()->property("font").value<QFont>().pointSizeF(),
                     12.5 * 72 / 96);
    EXPECT_LE(stop->mapToItem(row, QPointF(stop->width(), 0)).x(), row->width() - 4);
    EXPECT_EQ(inRow("row_run_w", "activityLiveRowStatus")->property("color").value<QColor>().rgba(),
              AppThemeService::instance().accentInk().rgba());
    // The chat button's tooltip is the contract's word.
    QQuickItem *chat = inRow("row_run_w", "activityLiveRowOpenChat");
    EXPECT_EQ(
        QQmlProperty::read(chat, "ToolTip.text", qmlContext(inRow("row_run_w", "activityLiveRowTitle"))).toString(),
        "Open chat");

    // The loading card: 84 high with 8 below, three bars.
    QQuickItem *skeleton = harness.find("skeleton");
    EXPECT_EQ(skeleton->height(), 92);
    EXPECT_EQ(harness.find("activitySkeletonBox")->height(), 84);
    EXPECT_EQ(harness.find("activitySkeletonTitle")->width(), 190);
    EXPECT_EQ(harness.find("activitySkeletonTitle")->height(), 12);
    EXPECT_EQ(harness.find("activitySkeletonLine")->y(), 13 + 12 + 9);
    EXPECT_EQ(harness.find("activitySkeletonFoot")->y() + 9, 84 - 11);
    const QColor bar = harness.find("activitySkeletonTitle")->property("color").value<QColor>();
    EXPECT_EQ(bar.rgb(), QColor(0x0B, 0x12, 0x20).rgb());
    EXPECT_NEAR(bar.alphaF(), 0.07, 0.01);

    test::shootLightAndDark(harness, "activity-live-rows", &clock);
    expectNoWarnings();
}

TEST_F(ActivityLiveRowViewTest, StopHandsTheRunOverAndTheChatButtonOpensTheChat) {
    QStringList opened;
    screens::installAgentConversationOpener([&opened](QString id, QString title) -> QCoro::Task<void> {
        opened << id + "|" + title;
        co_return;
    });
    AgentRunInfo run = runOf("desktop", "Studio", "bash");
    run.runId = "run_w";
    run.conversationId = "abc";
    AgentRunInfo untitled = runOf("desktop", "Studio", "bash");
    untitled.runId = "run_u";
    untitled.conversationId = "c_def";
    showRows({QVariantMap{{"run", ActivityLiveRow::rowOf(run)}, {"title", "  Trip plans  "}, {"note", ""}},
              QVariantMap{{"run", ActivityLiveRow::rowOf(untitled)}, {"title", "   "}, {"note", ""}}});

    harness.click(inRow("row_run_w", "activityLiveRowStop"));
    EXPECT_EQ(harness.rootObject()->property("stopped").toStringList(), QStringList({"run_w"}));

    harness.click(inRow("row_run_w", "activityLiveRowOpenChat"));
    ASSERT_TRUE(harness.waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.at(0), LiveRunStopper::storedChatId("abc") + "|Trip plans");
    // A blank title shows "A chat" but opens the chat with an empty title.
    harness.click(inRow("row_run_u", "activityLiveRowOpenChat"));
    ASSERT_TRUE(harness.waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened.at(1), LiveRunStopper::storedChatId("c_def") + "|");
    expectNoWarnings();
}

} // namespace
