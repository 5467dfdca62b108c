// The run sheet as the person sees it, over the activity controller on the embedded
// store: one panel per state of a run (working, question, approval, gates, lapsed,
// failed, archived) with its words and controls, shot in light and dark; and the sheet
// as a modal dialog stacked by the page's host, 560 wide and at most 82 % of the
// window high, closed by Escape.
#include "features/loops/view/runsheet/agent_run_sheet.h"

#include "app/features/loops/controller/quiet_sources.h"
#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/loops/loops_repository_test_support.h"
#include "core/qml_module.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/view/parts/watch_live.h"
#include "platform/kv/settings_box.h"
#include "services/theme/bundled_fonts.h"
#include "support/printed_messages.h"
#include "support/qml_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QQuickItem>

using namespace qm;

namespace qm::test {

class AgentRunSheetViewTest : public LoopsStoreTest {
protected:
    void SetUp() override {
        LoopsStoreTest::SetUp();
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
        WatchLive::setRefreshRoster([]() -> QCoro::Task<void> { co_return; });
    }
    void TearDown() override {
        WatchLive::setRefreshRoster(nullptr);
        controller.reset();
        LoopsStoreTest::TearDown();
    }
    LoopsController &open() {
        controller = std::make_unique<LoopsController>(LoopsRepository(), test::quietSources());
        controller->onInit();
        controller->runsHere = [](const QString &) { return false; };
        controller->retainBoard();
        EXPECT_TRUE(waitNow([&] { return !controller->loading(); }));
        return *controller;
    }
    QString ago(qint64 seconds) const { return now().addMicroseconds(-seconds * 1'000'000).text(); }
    QVariantMap card(const QString &text, const QVariantMap &run, const QVariantMap &more = {}) const {
        QVariantMap fields{
            {"text", text}, {"state", "committed"}, {"created_at", ago(600)}, {"updated_at", nowText()}, {"run", run}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            fields.insert(it.key(), it.value());
        return fields;
    }
    bool shown(const QString &name) const {
        for (QQuickItem *item : harness.findAll(name))
            if (QmlHarness::isEffectivelyVisible(item))
                return true;
        return false;
    }
    QString textOf(const QString &name) const {
        for (QQuickItem *item : harness.findAll(name))
            if (QmlHarness::isEffectivelyVisible(item))
                return item->property("text").toString();
        return QStringLiteral("<not shown>");
    }
    bool usable(const QString &name) const {
        for (QQuickItem *item : harness.findAll(name))
            if (QmlHarness::isEffectivelyVisible(item))
                return item->property("usable").toBool();
        return false;
    }
    void putAll() {
        put("lp_work", card("Make the launch video",
                            {{"status", "running"},
                             {"started_at", ago(120)},
                             {"updated_at", nowText()},
                             {"executor_device", "qmd_studio"},
                             {"stages", QVariantList{"Write the script", "Make the pictures", "Cut the video"}},
                             {"stage", 2},
                             {"live_detail", "Drawing scene 3 of 5"},
                             {"prompt", "Make a 30-second launch video with three scenes."}}));
        put("lp_step", card("Pictures", {{"status", "running"},
                                         {"parent_run_id", "lp_work"},
                                         {"editor_agent_id", "image"},
                                         {"editor_url", "https://quillmere.app/editor/image/lp_step"},
                                         {"progress", 0.4},
                                         {"started_at", ago(60)},
                                         {"updated_at", nowText()},
                                         {"detail", "Scene 3"}}));
        put("lp_q", card("Write the intro", {{"status", "needs_input"},
                                             {"phase", "waiting_for_user"},
                                             {"needs", "Which tone should the intro take?"},
                                             {"question_id", "q1"},
                                             {"asked_options", QVariantList{"Warm", "Dry", "Playful"}},
                                             {"asked_at", ago(300)}}));
        put("lp_ok", card("Post the teaser", {{"status", "needs_input"},
                                              {"phase", "waiting_for_user"},
                                              {"needs_kind", "approval"},
                                              {"needs", "Post the teaser to Instagram?"},
                                              {"asked_options", QVariantList{"Post it", "Don't post"}},
                                              {"needs_event_id", "ev_ok"},
                                              {"asked_at", ago(600)}}));
        put("lp_gate", card("Tidy the project",
                            {{"status", "needs_input"},
                             {"phase", "waiting_for_user"},
                             {"driver", "mcp"},
                             {"needs_kind", "approval"},
                             {"question_id", "q1"},
                             {"pending_questions",
                              QVariantList{QVariantMap{{"question_id", "q2"},
                                                       {"needs_event_id", "ev_2"},
                                                       {"needs", "Delete the old renders in the project folder?"},
                                                       {"asked_options", QVariantList{"Allow", "Deny"}},
                                                       {"asked_at", ago(120)}}}}}));
        put("lp_lapsed", card("Post the trailer", {{"status", "needs_input"},
                                                   {"phase", "waiting_for_user"},
                                                   {"needs_kind", "approval"},
                                                   {"needs", "Post the trailer to TikTok?"},
                                                   {"asked_options", QVariantList{"Post it", "Don't post"}},
                                                   {"needs_event_id", "ev_old"},
                                                   {"asked_at", ago(90'000)}}));
        put("lp_fail",
            card("Render the teaser",
                 {{"status", "failed"}, {"error", "The renderer ran out of disk space."}, {"finished_at", ago(60)}},
                 {{"note", "Use the blue colour grade."}}));
        put("lp_arch", card("Cut the teaser",
                            {{"status", "done"},
                             {"note", "Three shots, 30 seconds."},
                             {"stages", QVariantList{"Write", "Shoot", "Cut"}},
                             {"stage", 3},
                             {"finished_at", ago(3600)}},
                            {{"state", "done"}, {"filed", true}}));
    }

    test::PrintedMessages printed;
    QmlHarness harness;
    std::unique_ptr<LoopsController> controller;
};

TEST_F(AgentRunSheetViewTest, EachStateOfARunShowsWhatThePersonCanDo) {
    putAll();
    LoopsController &c = open();
    for (const char *id : {"lp_work", "lp_step", "lp_q", "lp_ok", "lp_gate", "lp_lapsed", "lp_fail", "lp_arch"})
        ASSERT_TRUE(waitNow([&] { return c.cardById(id).has_value(); })) << id;
    harness.setContextProperty("board", &c);
    harness.setWindowSize(QSize(600, 900));
    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    id: root
    width: 600; height: 900
    color: AppTheme.scaffoldBackground
    property string shownCard: ""
    AgentRunSheetPanel {
        objectName: "panel"
        x: 20; y: 20
        maxHeight: 860
        sheet: AgentRunSheetModel { controller: board; cardId: root.shownCard }
    }
}
)");
    QObject *root = harness.rootObject();
    auto *sheetModel = harness.find("panel")->property("sheet").value<AgentRunSheetModel *>();
    ASSERT_NE(sheetModel, nullptr);
    auto show = [&](const char *id, const char *shot) {
        root->setProperty("shownCard", QString::fromLatin1(id));
        EXPECT_TRUE(harness.waitUntil([&] { return sheetModel->found(); })) << id;
        EXPECT_TRUE(harness.waitForRendering());
        EXPECT_EQ(harness.find("panel")->width(), 560);
        EXPECT_LE(harness.find("panel")->height(), 860);
        test::shootLightAndDark(harness, QString::fromLatin1(shot), &clock);
    };

    // Working: the status, where it runs, Stop, and the plan behind the details row.
    show("lp_work", "run-sheet-working");
    EXPECT_EQ(textOf("run_sheet_title"), "Make the launch video");
    EXPECT_TRUE(textOf("run_sheet_status_text").startsWith("Working")) << textOf("run_sheet_status_text").toStdString();
    // The status words are 12.5 px, set in points at 96 dpi since pixel sizes are whole.
    EXPECT_DOUBLE_EQ(harness.property("run_sheet_status_text", "font").value<QFont>().pointSizeF(), 12.5 * 72 / 96);
    EXPECT_EQ(textOf("run_sheet_device_name"), "Running on: Your computer (Quillmere app)");
    EXPECT_TRUE(shown("run_sheet_refresh"));
    EXPECT_FALSE(shown("run_sheet_watch_live"));
    EXPECT_TRUE(shown("run_sheet_stop"));
    EXPECT_FALSE(shown("run_sheet_archive"));
    EXPECT_EQ(textOf("job_details_title"), "2 of 3 steps");
    // No progress of its own: the status spinner shows the share of its steps done, none of one.
    EXPECT_DOUBLE_EQ(harness.property("run_sheet_status_spinner", "progress").toDouble(), 0);
    EXPECT_FALSE(shown("run_sheet_stage_2"));
    harness.click(harness.find("job_details"));
    ASSERT_TRUE(harness.waitUntil([&] { return shown("run_sheet_stage_2"); }));
    EXPECT_EQ(textOf("run_sheet_stage_live"), "Drawing scene 3 of 5");
    EXPECT_TRUE(shown("job_step_lp_step"));
    EXPECT_TRUE(textOf("run_sheet_step_line").startsWith("Image agent · working"))
        << textOf("run_sheet_step_line").toStdString();
    // The working step's mark stands still at its run's progress; its editor button is small text.
    EXPECT_DOUBLE_EQ(harness.property("run_sheet_step_spinner", "progress").toDouble(), 0.4);
    EXPECT_FALSE(
        harness.find("run_sheet_step_spinner")->findChild<QObject *>("spinnerLoop")->property("running").toBool());
    EXPECT_EQ(textOf("run_sheet_step_button_label"), "Open image");
    EXPECT_EQ(harness.property("run_sheet_step_button_label", "font").value<QFont>().pixelSize(), 12);
    EXPECT_TRUE(shown("run_sheet_prompt"));
    EXPECT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "run-sheet-working-details", &clock);
    harness.click(harness.find("job_details"));

    // A question: the options as rows, and the send button once something is chosen.
    show("lp_q", "run-sheet-question");
    EXPECT_EQ(textOf("job_question"), "Which tone should the intro take?");
    EXPECT_FALSE(shown("run_sheet_subline")); // no agent named on the run
    EXPECT_TRUE(shown("job_choice_0") && shown("job_choice_1") && shown("job_choice_2"));
    EXPECT_EQ(textOf("run_sheet_open_requests_count"), "1");
    EXPECT_TRUE(shown("job_answer"));
    EXPECT_FALSE(usable("job_answer"));
    harness.click(harness.find("job_choice_1"));
    ASSERT_TRUE(harness.waitUntil([&] { return usable("job_answer"); }));
    EXPECT_EQ(sheetModel->chosenOption(), "Dry");
    EXPECT_FALSE(shown("run_sheet_status"));

    // The run's own approval: the decline first, no status box.
    show("lp_ok", "run-sheet-approval");
    EXPECT_EQ(textOf("run_sheet_approval_question"), "Post the teaser to Instagram?");
    EXPECT_TRUE(shown("run_sheet_approval_0"));
    EXPECT_TRUE(shown("run_sheet_approval_1"));
    EXPECT_EQ(sheetModel->chosenOption(), ""); // the last card's choice went with it
    EXPECT_FALSE(shown("run_sheet_lapsed"));
    EXPECT_TRUE(shown("run_sheet_stop"));

    // Gates of an outside agent's run.
    show("lp_gate", "run-sheet-gates");
    EXPECT_TRUE(shown("job_gate_q2"));
    EXPECT_TRUE(shown("job_gate_q2_no"));
    EXPECT_TRUE(shown("job_gate_q2_once"));
    EXPECT_EQ(textOf("run_sheet_gate_when"), "Asked 2m ago");

    // An approval asked 25 hours ago has lapsed: the notice, no answers.
    show("lp_lapsed", "run-sheet-lapsed");
    EXPECT_EQ(textOf("run_sheet_lapsed_text"), "This lapsed without an answer.");
    EXPECT_FALSE(shown("run_sheet_approval_0"));

    // A failed run: what went wrong, the change-direction field and Try again.
    show("lp_fail", "run-sheet-failed");
    EXPECT_EQ(textOf("run_sheet_error_text"), "The renderer ran out of disk space.");
    EXPECT_EQ(textOf("run_sheet_note_text"), "Use the blue colour grade.");
    EXPECT_TRUE(shown("run_sheet_direction"));
    EXPECT_TRUE(shown("job_try_again"));
    EXPECT_TRUE(shown("run_sheet_archive"));

    // An archived card: plan and progress, Restore only.
    show("lp_arch", "run-sheet-archived");
    EXPECT_EQ(textOf("run_sheet_status_text"), "Done");
    EXPECT_TRUE(shown("run_sheet_restore"));
    EXPECT_FALSE(shown("run_sheet_archive"));
    EXPECT_FALSE(shown("run_sheet_stop"));
    EXPECT_FALSE(shown("job_resume"));
    EXPECT_EQ(textOf("job_details_title"), "3 of 3 steps");

    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
    QStringList qmlLines;
    for (const QString &line : PrintedMessages::lines())
        if (line.contains(".qml"))
            qmlLines << line;
    EXPECT_TRUE(qmlLines.isEmpty()) << qmlLines.join("\n").toStdString();
}

// A card's queued run for no computer in particular, opened in the program that takes
// it: the sheet says this computer picks it up, and asks nobody to open the desktop app.
TEST_F(AgentRunSheetViewTest, AQueuedRunThisComputerTakesSaysSoAndAsksNobodyToOpenTheApp) {
    put("lp_lunch", card("Write the lunch list", {{"status", "queued"},
                                                  {"phase", "queued"},
                                                  {"executor_device", ""},
                                                  {"queued_at", nowText()},
                                                  {"updated_at", nowText()}}));
    LoopsController &c = open();
    ASSERT_TRUE(waitNow([&] { return c.cardById("lp_lunch").has_value(); }));
    harness.setContextProperty("board", &c);
    harness.setWindowSize(QSize(600, 700));
    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 600; height: 700
    color: AppTheme.scaffoldBackground
    AgentRunSheetPanel {
        objectName: "panel"
        x: 20; y: 20
        maxHeight: 660
        sheet: AgentRunSheetModel { controller: board; cardId: "lp_lunch" }
    }
}
)");
    auto *sheetModel = harness.find("panel")->property("sheet").value<AgentRunSheetModel *>();
    ASSERT_NE(sheetModel, nullptr);
    ASSERT_TRUE(harness.waitUntil([&] { return sheetModel->found(); }));
    EXPECT_TRUE(harness.waitForRendering());
    EXPECT_EQ(textOf("run_sheet_status_text"), "Starting on this computer");
    EXPECT_EQ(textOf("run_sheet_status_detail"), "This computer is online and picks this up in a moment.");
    EXPECT_TRUE(shown("run_sheet_status_spinner"));
    EXPECT_FALSE(shown("run_sheet_queue"));
    test::shootLightAndDark(harness, QStringLiteral("run-sheet-queued-here"), &clock);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(AgentRunSheetViewTest, TheHostStacksAModalSheetThatFitsTheWindow) {
    QVariantMap long_ = card(
        "Render the teaser",
        {{"status", "failed"}, {"error", QString("The renderer stopped. ").repeated(60)}, {"finished_at", ago(60)}});
    put("lp_long", long_);
    LoopsController &c = open();
    ASSERT_TRUE(waitNow([&] { return c.cardById("lp_long").has_value(); }));
    harness.setContextProperty("board", &c);
    harness.setWindowSize(QSize(900, 600));
    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 900; height: 600
    color: AppTheme.scaffoldBackground
    // The application's host and the page's: the page's, attached last, opens the sheet.
    AgentRunSheetHost { objectName: "app_host" }
    AgentRunSheetHost { objectName: "page_host" }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    const int serial = AgentRunSheets::instance().request(&c, "lp_long");
    ASSERT_GE(serial, 0) << harness.warnings().join("\n").toStdString();
    ASSERT_TRUE(harness.waitUntil([&] { return shown("run_sheet"); }));
    EXPECT_TRUE(harness.waitForRendering());
    QQuickItem *panel = nullptr;
    for (QQuickItem *item : harness.findAll("run_sheet"))
        if (QmlHarness::isEffectivelyVisible(item))
            panel = item;
    ASSERT_NE(panel, nullptr);
    int panels = 0;
    for (QQuickItem *item : harness.findAll("run_sheet"))
        panels += QmlHarness::isEffectivelyVisible(item) ? 1 : 0;
    EXPECT_EQ(panels, 1); // one request, one sheet
    EXPECT_EQ(AgentRunSheets::instance().openCount(), 1);
    EXPECT_EQ(panel->width(), 560);
    EXPECT_LE(panel->height(), 600 * 0.82 + 0.5);
    EXPECT_GT(panel->height(), 400); // the body scrolls inside
    const QPointF at = panel->mapToScene(QPointF(0, 0));
    EXPECT_NEAR(at.x(), (900 - 560) / 2.0, 1);
    test::shootLightAndDark(harness, "run-sheet-dialog", &clock);

    harness.pressKey(Qt::Key_Escape);
    ASSERT_TRUE(harness.waitUntil([&] { return AgentRunSheets::instance().openCount() == 0; }));
    ASSERT_TRUE(harness.waitUntil([&] { return !shown("run_sheet"); }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace qm::test
