// The card editor sheet as the person sees it, offscreen against the real activity
// controller on the embedded store: a new card typed and added (the sheet closes), an
// opened card with its run's status, its origin and its actions, the title limit's
// sentence and a failed drop on the error line, in the light and the dark theme.

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/qml_module.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/board/assignees.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"

#include "app/features/loops/controller/quiet_sources.h"
#include "app/services/loops/loops_repository_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>

using namespace qm;

namespace qm::test {

namespace {

const char *kSheetQml = R"(
import QtQuick
import Quillmere

Rectangle {
    width: 720; height: 960
    color: AppTheme.scaffoldBackground
    Text { x: 24; y: 24; text: "Activity"; font.family: AppTheme.fontFamily; font.pixelSize: 28; color: AppTheme.textPrimary }
    LoopEditorSheet {
        objectName: "sheet"
        controller: loops
        cardId: cardToEdit
    }
}
)";

} // namespace

class LoopEditorViewTest : public LoopsStoreTest {
protected:
    void SetUp() override {
        LoopsStoreTest::SetUp();
        awaitOptions.idleRealMs = 50;
        Services::instance().remove<AssigneeDirectory>({}, true);
        AgentRegistry::instance().reset();
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        controller = std::make_unique<LoopsController>(LoopsRepository(), test::quietSources());
        controller->onInit();
        controller->retainBoard();
        EXPECT_TRUE(waitNow([&] { return !controller->loading(); }));
        harness = std::make_unique<QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        harness->setContextProperty("loops", controller.get());
    }
    void TearDown() override {
        harness.reset();
        controller.reset();
        Services::instance().remove<AssigneeDirectory>({}, true);
        AgentRegistry::instance().reset();
        LoopsStoreTest::TearDown();
    }
    void open(const QString &cardId) {
        harness->setContextProperty("cardToEdit", QVariant(cardId));
        harness->loadInline(kSheetQml);
        ASSERT_TRUE(harness->waitForRendering());
        QMetaObject::invokeMethod(harness->findObject("sheet"), "open");
        ASSERT_TRUE(harness->waitUntil([&] { return harness->findObject("sheet")->property("opened").toBool(); }));
        ASSERT_TRUE(harness->waitForRendering());
    }
    bool sheetOpen() const { return harness->findObject("sheet")->property("visible").toBool(); }
    bool pumpUntil(const std::function<bool()> &done) {
        return harness->waitUntil([&] {
            clock.runDue();
            return done();
        });
    }
    QList<Loop> storedCards() {
        QList<Loop> out;
        const auto snapshot =
            run(store().query(platform::Query(platform::CollectionReference("users/" + uid + "/loops"))));
        for (const platform::DocumentSnapshot &document : snapshot.documents)
            out << Loop::fromFirestore(document.id, document.data);
        return out;
    }

    std::unique_ptr<LoopsController> controller;
    std::unique_ptr<QmlHarness> harness;
};

TEST_F(LoopEditorViewTest, ANewCardIsTypedAddedAndTheSheetCloses) {
    open("");
    AppThemeService &theme = AppThemeService::instance();
    QQuickItem *title = harness->find("loopEditorTitle");
    EXPECT_TRUE(title->hasActiveFocus()) << "a new card's title takes the focus";
    EXPECT_EQ(title->property("placeholderText").toString(),
              "What needs doing? A reminder, or a task for your companion");
    EXPECT_EQ(harness->text("loopEditorPrimary_label"), "Add");
    EXPECT_FALSE(harness->isVisible("loopEditorDrop"));
    EXPECT_FALSE(harness->isVisible("loopEditorStatus"));
    EXPECT_FALSE(harness->isVisible("loopEditorError"));
    EXPECT_FALSE(harness->isVisible("loopEditorWeekdays"));
    EXPECT_EQ(harness->text("loopEditorDate_label"), "Pick a date");
    EXPECT_EQ(harness->text("loopEditorTime_label"), "Add a time");
    EXPECT_EQ(harness->text("loopEditorQuick_0_label"), "Later today");
    EXPECT_EQ(harness->text("loopEditorKind_create_label"), "Make");
    EXPECT_TRUE(harness->isVisible("loopEditorNoAvatars"));
    EXPECT_TRUE(harness->isVisible("loopEditorQuick_4_check")) << "no date yet: \"No date\" is chosen";
    EXPECT_TRUE(harness->isVisible("loopEditorKind_reflect_check"));
    QQuickItem *panel = harness->find("loopEditorPanel");
    EXPECT_EQ(panel->width(), 560);
    EXPECT_LE(panel->height(), 960 * 0.82 + 0.5);
    EXPECT_EQ(QFontInfo(harness->find("loopEditorPrimary_label")->property("font").value<QFont>()).family(),
              AppThemeService::fontFamily());
    // The two time buttons share the row equally.
    EXPECT_EQ(harness->find("loopEditorDate")->width(), harness->find("loopEditorTime")->width());

    // Weekly shows the weekday cells, with today's day chosen.
    harness->click("loopEditorRepeat_weekly");
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_TRUE(harness->isVisible("loopEditorWeekdays"));
    const int today = clock.now().toLocalTime().date().dayOfWeek() - 1;
    EXPECT_TRUE(harness->isVisible(QStringLiteral("loopEditorWeekday_%1_check").arg(today)));
    EXPECT_EQ(harness->text("loopEditorTime_label"), "9:00 AM");
    // The date picker opens on the due date's month; a day picked keeps the time.
    harness->click("loopEditorDate");
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("loopDatePickerDay_15"); }));
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_EQ(harness->text("loopDatePickerMonth"), "May 2026");
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/loop-editor-date-picker.png");
    harness->click("loopDatePickerDay_15");
    ASSERT_TRUE(harness->waitUntil([&] { return !harness->isVisible("loopDatePickerDay_15"); }));
    EXPECT_EQ(harness->text("loopEditorDate_label"), "Fri 15 May 2026");
    EXPECT_EQ(harness->text("loopEditorTime_label"), "9:00 AM");
    // The title grows to six of its own lines, then scrolls.
    title->setProperty("text", "1\n2\n3\n4\n5\n6\n7\n8");
    ASSERT_TRUE(harness->waitForRendering());
    QFont titleFont(AppThemeService::fontFamily());
    titleFont.setPixelSize(17);
    titleFont.setWeight(QFont::DemiBold);
    const qreal sixLines = 6 * QFontMetricsF(titleFont).lineSpacing() + title->property("topPadding").toReal() +
                           title->property("bottomPadding").toReal();
    EXPECT_NEAR(harness->find("loopEditorTitleScroll")->height(), sixLines, 1.0);
    title->setProperty("text", "");
    harness->typeText("loopEditorTitle", "Buy stamps");
    ASSERT_TRUE(harness->waitForRendering());
    shootLightAndDark(*harness, "loop-editor-new", &clock);
    EXPECT_EQ(theme.isLightMode(), true);

    harness->click("loopEditorPrimary");
    ASSERT_TRUE(pumpUntil([&] { return !sheetOpen(); }));
    const QList<Loop> cards = storedCards();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0].text, "Buy stamps");
    EXPECT_EQ(cards[0].repeatFreq, "weekly");
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join("\n").toStdString();
}

TEST_F(LoopEditorViewTest, AnOpenedCardShowsItsRunItsOriginAndTheErrorsWhereThePersonActed) {
    put("lp_v", {{"text", "Order the birthday cake"},
                 {"note", "chocolate, no nuts"},
                 {"kind", "connect"},
                 {"state", "committed"},
                 {"origin", "chat"},
                 {"due_at", LoopTime::textOf(QDateTime(QDate(2026, 5, 9), QTime(10, 0)))},
                 {"has_time", true},
                 {"run", QVariantMap{{"status", "needs_input"}, {"needs", "Which bakery should I use?"}}},
                 {"updated_at", "2026-05-01T10:00:00.000Z"}});
    ASSERT_TRUE(waitNow([&] {
        return std::any_of(controller->cards().cbegin(), controller->cards().cend(),
                           [](const Loop &card) { return card.id == "lp_v"; });
    }));
    open("lp_v");
    EXPECT_FALSE(harness->find("loopEditorTitle")->hasActiveFocus()) << "an opened card keeps the focus away";
    EXPECT_EQ(harness->property("loopEditorTitle", "text").toString(), "Order the birthday cake");
    EXPECT_EQ(harness->property("loopEditorDetail", "text").toString(), "chocolate, no nuts");
    EXPECT_TRUE(harness->isVisible("loopEditorStatus"));
    EXPECT_EQ(harness->text("loopEditorStatusText"), "Which bakery should I use?");
    EXPECT_EQ(harness->text("loopEditorProvenance"), "Added by your companion, from a conversation");
    EXPECT_EQ(harness->text("loopEditorDate_label"), "Sat 9 May 2026");
    EXPECT_EQ(harness->text("loopEditorTime_label"), "10:00 AM");
    EXPECT_TRUE(harness->isVisible("loopEditorDrop"));
    EXPECT_EQ(harness->text("loopEditorPrimary_label"), "Save");
    EXPECT_TRUE(harness->isVisible("loopEditorKind_connect_check"));
    shootLightAndDark(*harness, "loop-editor-edit", &clock);

    // A title over the limit: its sentence on the error line, nothing saved.
    QObject *editor = harness->findObject("sheet")->property("editor").value<QObject *>();
    ASSERT_NE(editor, nullptr);
    editor->setProperty("title", QString(281, QLatin1Char('x')));
    harness->click("loopEditorPrimary");
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_TRUE(harness->isVisible("loopEditorError"));
    EXPECT_EQ(harness->text("loopEditorError"),
              "Titles hold up to 280 characters (281 now) — keep a short title and put the rest in the detail.");
    EXPECT_EQ(harness->find("loopEditorError")->property("color").value<QColor>(), QColor(0xC0, 0x39, 0x2B));
    EXPECT_EQ(stored("lp_v").value("text"), "Order the birthday cake");

    // A drop that fails: the store's message, the sheet still open.
    signOutIfSignedIn();
    QQuickItem *body = harness->find("loopEditorBody");
    body->setProperty("contentY", body->property("contentHeight").toReal() - body->height());
    ASSERT_TRUE(harness->waitForRendering());
    harness->click("loopEditorDrop");
    EXPECT_TRUE(pumpUntil([&] { return harness->text("loopEditorError") == "Not signed in"; }))
        << harness->text("loopEditorError").toStdString();
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_TRUE(sheetOpen());
    shootLightAndDark(*harness, "loop-editor-drop-failed", &clock);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join("\n").toStdString();
}

} // namespace qm::test
