#include "core/qml_module.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "widgets/toast/qm_toast.h"

#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "support/qml_harness.h"
#include "support/virtual_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using qm::AppThemeService;
using qm::QmToast;

namespace {

QColor c(QRgb argb) { return QColor::fromRgba(argb); }

QQuickItem *childNamed(QQuickItem *root, const QString &name) {
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = childNamed(child, name))
            return found;
    }
    return nullptr;
}

TEST(ToastColoursTest, RedTestLooksOnlyAtTheColour) {
    struct Row {
        QColor color;
        bool red;
    };
    for (const Row &row : std::vector<Row>{
             {c(0xFFFF0000), true},
             {c(0xFF00FF00), false},
             {c(0xFF8B0000), false}, // red 0.545
             {c(0xFFE53935), true},
             {c(0xFFFF6B6B), true},  // a light red still reads as red
             {c(0xFFCC8F00), false}, // green 0.561: red 0.8 is not more than 0.24 above it
             {c(0xFFCC8C00), true},  // green 0.549
             {QColor(), false},
             {c(0xFF9A0000), true},  // red 0.604
             {c(0xFF960000), false}, // red 0.588
         }) {
        EXPECT_EQ(qm::readsAsRed(row.color), row.red) << row.color.name(QColor::HexArgb).toStdString();
    }
}

TEST(ToastColoursTest, TextColoursFollowTheBackgroundsLuminance) {
    const QColor dark = c(0xFF11271C);
    EXPECT_EQ(qm::toastTextColorForBackground(dark), QColor(Qt::white));
    EXPECT_EQ(qm::toastMessageColorForBackground(dark).rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(qm::toastMessageColorForBackground(dark).alphaF(), 0.88, 0.002);
    EXPECT_EQ(qm::toastBorderColor(dark).rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(qm::toastBorderColor(dark).alphaF(), 0.14, 0.002);

    const QColor white(Qt::white);
    EXPECT_EQ(qm::toastTextColorForBackground(white), c(0xFF18222E));
    EXPECT_EQ(qm::toastMessageColorForBackground(white), c(0xFF405061));
    EXPECT_EQ(qm::toastBorderColor(white).rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(qm::toastBorderColor(white).alphaF(), 0.08, 0.002);

    // The threshold: (L + 0.05)^2 > 0.15, i.e. L above about 0.337.
    EXPECT_FALSE(qm::isLightBackground(c(0xFF808080))); // L 0.216
    EXPECT_TRUE(qm::isLightBackground(c(0xFFA0A0A0)));  // L 0.352
    EXPECT_TRUE(qm::isLightBackground(c(0xFF00FF00)));
    EXPECT_FALSE(qm::isLightBackground(c(0xFFFF0000))); // L 0.2126
}

TEST(ToastColoursTest, PalettePerKindAndBrightness) {
    using qm::AppToastType;
    struct Row {
        AppToastType type;
        bool light;
        QRgb background, border, accent;
    };
    for (const Row &row : std::vector<Row>{
             {AppToastType::success, true, 0xFFE8F6EC, 0xFF7BCF9D, 0xFF1E7D46},
             {AppToastType::success, false, 0xFF11271C, 0xFF2ECC71, 0xFF7DFFB0},
             {AppToastType::error, true, 0xFFFBEAEC, 0xFFF19797, 0xFFB84A55},
             {AppToastType::error, false, 0xFF2A1214, 0xFFFF6B6B, 0xFFFFA6A6},
             {AppToastType::info, true, 0xFFEAF4FF, 0xFF85BCE7, 0xFF2C6A9E},
             {AppToastType::info, false, 0xFF101D2B, 0xFF5DADE2, 0xFF9ED0FF},
             {AppToastType::warning, true, 0xFFFFF5E5, 0xFFE8BE73, 0xFFAA7A1D},
             {AppToastType::warning, false, 0xFF2A2010, 0xFFF5C26B, 0xFFFFD88A},
         }) {
        const auto p = qm::ToastPalette::forType(row.type, row.light);
        SCOPED_TRACE(qm::toastTypeName(row.type).toStdString() + (row.light ? " light" : " dark"));
        EXPECT_EQ(p.background, c(row.background));
        EXPECT_EQ(p.border, c(row.border));
        EXPECT_EQ(p.accent, c(row.accent));
    }
}

// ---- what the person sees ----

class ToastViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        qm::platform::Platform::instance().setSettings(std::make_shared<qm::platform::FileSettingsBox>(dir.path()));
        AppThemeService::resetInstanceForTests();
        qm::test::await(AppThemeService::instance().init());
        QmToast::resetInstanceForTests();
        qm::loadBundledFonts(QCoreApplication::applicationDirPath() + "/data");
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize(QSize(800, 600));
    }
    void TearDown() override { QmToast::resetInstanceForTests(); }

    void loadHost() {
        harness.loadInline("import QtQuick\nimport Quillmere\n"
                           "Rectangle { width: 800; height: 600; color: AppTheme.scaffoldBackground\n"
                           "  ToastHost { anchors.fill: parent\n"
                           "    Item { objectName: \"page\"; anchors.fill: parent } } }");
    }
    QVariantMap overlayEntry() const { return harness.property("toastOverlay", "entry").toMap(); }
    QVariantMap messengerEntry() const { return harness.property("toastHost", "entry").toMap(); }
    bool settled(const char *surface) const {
        return harness.waitUntil([&] { return harness.property(surface, "progress").toDouble() == 1.0; });
    }

    QTemporaryDir dir;
    qm::test::VirtualClock clock;
    qm::ScopedClock useClock{&clock};
    qm::test::QmlHarness harness;
};

TEST_F(ToastViewTest, ErrorToastShowsOnTheOverlayAndLeavesAfterThreeSeconds) {
    loadHost();
    // Neither surface makes a card before its first message.
    for (const char *card : {"toastCard", "snackbarCard", "toastMessage", "snackbarMessage"})
        EXPECT_FALSE(harness.exists(card)) << card;
    QmToast::instance().showErrorToast("  Could not save the entry  ");
    ASSERT_TRUE(harness.isVisible("toastOverlayBar"));
    EXPECT_EQ(harness.text("toastMessage"), "Could not save the entry");
    EXPECT_EQ(harness.text("toastIcon"), QString(QChar(0xF057)));
    EXPECT_EQ(harness.property("toastCardBox", "color").value<QColor>(), c(0xFF2A1214)); // dark error palette
    EXPECT_EQ(harness.property("toastMessage", "color").value<QColor>(), QColor(Qt::white));
    EXPECT_FALSE(harness.isVisible("toastAction"));
    EXPECT_TRUE(messengerEntry().isEmpty());

    clock.advance(2999);
    EXPECT_EQ(overlayEntry().value("kind").toString(), "error");
    clock.advance(1);
    EXPECT_TRUE(overlayEntry().isEmpty());
    EXPECT_TRUE(harness.waitUntil([&] { return !harness.isVisible("toastOverlayBar"); }));
}

TEST_F(ToastViewTest, BlankMessagesShowNothingAndANewToastReplacesTheOldOne) {
    loadHost();
    QmToast::instance().showErrorToast("   ");
    EXPECT_TRUE(overlayEntry().isEmpty());
    EXPECT_FALSE(harness.isVisible("toastOverlayBar"));

    QmToast::instance().showErrorToast("First");
    clock.advance(2000);
    QmToast::instance().showErrorToast("Second");
    EXPECT_EQ(harness.text("toastMessage"), "Second");
    EXPECT_EQ(harness.findAll("toastCard").size(), 1);
    clock.advance(1500); // the first one's time is up, the second stays
    EXPECT_EQ(overlayEntry().value("message").toString(), "Second");
    clock.advance(1500);
    EXPECT_TRUE(overlayEntry().isEmpty());

    QmToast::instance().showCopiedToast("Link copied");
    EXPECT_EQ(overlayEntry().value("kind").toString(), "success");
    // After the first has gone, the card made for it shows the next one.
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("toastOverlayBar"); }));
    EXPECT_EQ(harness.text("toastMessage"), "Link copied");
    EXPECT_EQ(harness.findAll("toastCard").size(), 1);
    clock.advance(1500);
    EXPECT_TRUE(overlayEntry().isEmpty());
}

TEST_F(ToastViewTest, ShowTurnsAColourIntoAnErrorOrAnInformationToast) {
    loadHost();
    struct Row {
        QColor color;
        const char *kind;
        QRgb background;
    };
    for (const Row &row : std::vector<Row>{{c(0xFFFF0000), "error", 0xFF2A1214},
                                           {c(0xFF00FF00), "info", 0xFF101D2B},
                                           {c(0xFF8B0000), "info", 0xFF101D2B},
                                           {QColor(), "info", 0xFF101D2B}}) {
        EXPECT_TRUE(qm::test::await(QmToast::instance().show("Saved", row.color)));
        EXPECT_EQ(overlayEntry().value("kind").toString(), row.kind);
        EXPECT_EQ(harness.property("toastCardBox", "color").value<QColor>(), c(row.background));
    }
}

TEST_F(ToastViewTest, KindsUseTheirIconsAndTheLightPalette) {
    qm::test::await(AppThemeService::instance().setBrightnessMode(qm::AppBrightnessMode::light));
    loadHost();
    QmToast::instance().showSuccessToast("Entry hidden");
    EXPECT_EQ(harness.text("toastIcon"), QString(QChar(0xF058)));
    EXPECT_EQ(harness.property("toastCardBox", "color").value<QColor>(), c(0xFFE8F6EC));
    EXPECT_EQ(harness.property("toastIcon", "color").value<QColor>(), c(0xFF1E7D46));
    EXPECT_EQ(harness.property("toastMessage", "color").value<QColor>(), c(0xFF18222E));
    QmToast::instance().showWarningToast(nullptr, "Almost full");
    EXPECT_EQ(harness.text("toastIcon"), QString(QChar(0xF071)));
    EXPECT_EQ(harness.property("toastCardBox", "color").value<QColor>(), c(0xFFFFF5E5));
    QmToast::instance().showInfoToast("Synced");
    EXPECT_EQ(harness.text("toastIcon"), QString(QChar(0xF05A)));
}

TEST_F(ToastViewTest, AFiveLineMessageShowsThreeLinesAndAnEllipsis) {
    loadHost();
    QmToast::instance().showInfoToast("one\ntwo\nthree\nfour\nfive");
    EXPECT_EQ(harness.property("toastMessage", "lineCount").toInt(), 3);
    EXPECT_TRUE(harness.property("toastMessage", "truncated").toBool());
}

TEST_F(ToastViewTest, ActionToastHidesItselfBeforeTheActionRuns) {
    loadHost();
    bool ran = false;
    bool hiddenFirst = false;
    QmToast::instance().showActionToast("Undo", "Entry deleted", [&] {
        ran = true;
        hiddenFirst = messengerEntry().isEmpty();
    });
    EXPECT_TRUE(overlayEntry().isEmpty()); // action toasts go to the messenger
    ASSERT_EQ(messengerEntry().value("actionLabel").toString(), "Undo");
    EXPECT_EQ(harness.text("toastActionLabel"), "Undo");
    ASSERT_TRUE(settled("toastHost"));
    harness.click("toastActionArea");
    EXPECT_TRUE(ran);
    EXPECT_TRUE(hiddenFirst);
    EXPECT_TRUE(messengerEntry().isEmpty());

    // Without a tap it leaves after its duration (5 s by default).
    QmToast::instance().showActionToast("Undo", "Entry deleted", std::function<void()>{});
    clock.advance(4999);
    EXPECT_FALSE(messengerEntry().isEmpty());
    clock.advance(1);
    EXPECT_TRUE(messengerEntry().isEmpty());
}

// A reminder in the window: its title over the message and its two buttons, each
// hiding the toast before its action runs; without a tap it stays a minute.
TEST_F(ToastViewTest, AReminderShowsItsTitleAndTwoButtons) {
    loadHost();
    QStringList ran;
    ASSERT_TRUE(QmToast::instance().showReminderToast(
        "⏰ Water the plants", "You asked me to remind you.", "Done", [&] { ran << "done"; }, "In 1 hour",
        [&] { ran << "snooze"; }));
    EXPECT_EQ(harness.text("toastTitle"), "⏰ Water the plants");
    EXPECT_EQ(harness.text("toastMessage"), "You asked me to remind you.");
    EXPECT_EQ(harness.text("toastActionLabel"), "Done");
    EXPECT_EQ(harness.text("toastSecondActionLabel"), "In 1 hour");
    ASSERT_TRUE(settled("toastOverlay"));
    const QString folder = qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath());
    harness.screenshot(folder + "/toast-reminder.png");
    harness.click("toastSecondActionArea");
    EXPECT_EQ(ran, QStringList{"snooze"});
    EXPECT_TRUE(overlayEntry().isEmpty());

    ASSERT_TRUE(QmToast::instance().showReminderToast(
        "⏰ Stretch", "", "Done", [&] { ran << "done"; }, "In 1 hour", [&] { ran << "snooze"; }));
    EXPECT_EQ(harness.text("toastMessage"), "⏰ Stretch"); // a reminder without a body shows its title
    ASSERT_TRUE(settled("toastOverlay"));
    harness.click("toastActionArea");
    EXPECT_EQ(ran, (QStringList{"snooze", "done"}));
    // A reminder waits for the person, however long they are away, until they swipe it.
    ASSERT_TRUE(QmToast::instance().showReminderToast("⏰ Later", "x", "Done", {}, "In 1 hour", {}));
    clock.advance(8 * 3600 * 1000);
    EXPECT_FALSE(overlayEntry().isEmpty());
    QmToast::instance().dismiss(harness.find("toastOverlay"));
    EXPECT_TRUE(overlayEntry().isEmpty());
}

TEST_F(ToastViewTest, BottomSnackbarChoosesReadableColoursForTheCallersBackground) {
    loadHost();
    QmToast::instance().showBottomSnackbar("Your entry is in the journal", "Saved", c(0xFF11271C));
    EXPECT_TRUE(messengerEntry().isEmpty()); // presented on the next turn
    clock.runDue();
    ASSERT_EQ(messengerEntry().value("title").toString(), "Saved");
    EXPECT_EQ(harness.text("snackbarTitle"), "Saved");
    EXPECT_EQ(harness.property("snackbarTitle", "color").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(harness.property("snackbarTitle", "font").value<QFont>().weight(), QFont::Bold);
    const QColor message = harness.property("snackbarMessage", "color").value<QColor>();
    EXPECT_EQ(message.rgb(), QColor(Qt::white).rgb());
    EXPECT_NEAR(message.alphaF(), 0.88, 0.01);
    const QColor border =
        harness.find("snackbarBox")->property("border").value<QObject *>()->property("color").value<QColor>();
    EXPECT_NEAR(border.alphaF(), 0.14, 0.01);

    QmToast::instance().showBottomSnackbar("Your entry is in the journal", "Saved", QColor(Qt::white));
    clock.runDue();
    EXPECT_EQ(harness.property("snackbarTitle", "color").value<QColor>(), c(0xFF18222E));
    EXPECT_EQ(harness.property("snackbarMessage", "color").value<QColor>(), c(0xFF405061));
    clock.advance(3000);
    EXPECT_TRUE(messengerEntry().isEmpty());

    // A caller's ink draws the title and the message whatever the background.
    QmToast::instance().showBottomSnackbar("Music file not available", "Error", c(0xCCE53935), QmToast::kSnackbarMs,
                                           c(0xFF1A1A1A));
    clock.runDue();
    EXPECT_EQ(harness.text("snackbarTitle"), "Error");
    EXPECT_EQ(harness.property("snackbarTitle", "color").value<QColor>(), c(0xFF1A1A1A));
    EXPECT_EQ(harness.property("snackbarMessage", "color").value<QColor>(), c(0xFF1A1A1A));
}

TEST_F(ToastViewTest, ATopSnackbarComesDownToTheTopMarginAndLeavesAfterTwoSeconds) {
    loadHost();
    QmToast::instance().showTopSnackbar("Post text copied to clipboard", "Copied", c(0xFF4A9BD9));
    clock.runDue();
    ASSERT_EQ(messengerEntry().value("title").toString(), "Copied");
    EXPECT_TRUE(messengerEntry().value("top").toBool());
    ASSERT_TRUE(settled("toastHost"));
    QQuickItem *bar = harness.find("toastHostBar");
    const qreal margin = harness.find("toastHostBar")->property("margin").toReal();
    EXPECT_NEAR(bar->y(), margin, 0.5);
    EXPECT_LT(bar->y() + bar->height(), 300) << "in the upper half, not at the bottom";
    clock.advance(1999);
    EXPECT_FALSE(messengerEntry().isEmpty());
    clock.advance(1);
    EXPECT_TRUE(messengerEntry().isEmpty());

    // The ordinary snack bar still sits at the bottom.
    QmToast::instance().showBottomSnackbar("Your entry is in the journal", "Saved", c(0xFF11271C));
    clock.runDue();
    ASSERT_TRUE(settled("toastHost"));
    EXPECT_FALSE(messengerEntry().value("top").toBool());
    EXPECT_GT(bar->y(), 300);
}

TEST_F(ToastViewTest, ABusySnackbarShowsASpinnerUntilTheNextMessageReplacesIt) {
    loadHost();
    QmToast::instance().showBusySnackbar("Deleting post list...", 2000);
    clock.runDue();
    ASSERT_EQ(messengerEntry().value("message").toString(), "Deleting post list...");
    ASSERT_TRUE(settled("toastHost"));
    EXPECT_TRUE(harness.isVisible("snackbarSpinner"));
    EXPECT_FALSE(harness.isVisible("snackbarTitle")) << "no empty title line above the message";
    EXPECT_GT(harness.find("snackbarMessage")->mapToItem(harness.find("snackbarCard"), QPointF(0, 0)).x(),
              harness.find("snackbarSpinner")->mapToItem(harness.find("snackbarCard"), QPointF(0, 0)).x() +
                  harness.find("snackbarSpinner")->width())
        << "the message stands after the spinner";
    QmToast::instance().showBottomSnackbar("Deleted \"Trip\"", "", c(0xFF1B7F3B), 2000);
    clock.runDue();
    ASSERT_TRUE(settled("toastHost"));
    EXPECT_EQ(harness.text("snackbarMessage"), "Deleted \"Trip\"");
    EXPECT_FALSE(harness.isVisible("snackbarSpinner")) << "the outcome replaces the busy message";
    clock.advance(2000);
    EXPECT_TRUE(messengerEntry().isEmpty());
}

TEST_F(ToastViewTest, ToastsOnAPlaceGoToTheNearestMessenger) {
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "Item { width: 800; height: 600\n"
                       "  ToastMessenger { objectName: \"outer\"; anchors.fill: parent\n"
                       "    ToastMessenger { objectName: \"inner\"; width: 400; height: 300\n"
                       "      Item { objectName: \"deep\" } } } }");
    // No overlay and no navigator place: only a named place can be served.
    QmToast::instance().showErrorToast("Nowhere");
    EXPECT_TRUE(harness.property("outer", "entry").toMap().isEmpty());
    QmToast::instance().showErrorToast("Here", harness.find("deep"));
    EXPECT_EQ(harness.property("inner", "entry").toMap().value("message").toString(), "Here");
    EXPECT_TRUE(harness.property("outer", "entry").toMap().isEmpty());
}

TEST(ToastWithoutSurfaceTest, NothingIsShownAndOnlyADebugLineIsWritten) {
    QStringList lines;
    qm::log::setPrintSink([&](const QString &line) { lines << line; });
    qm::log::setDebugEnabled(true);
    QmToast::instance().showErrorToast("Early");
    EXPECT_TRUE(QmToast::instance().show("Early", QVariant()));
    qm::log::setDebugEnabled(false);
    qm::log::setPrintSink({});
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().contains("skipped")) << lines.first().toStdString();
}

// A notice found while the program starts (the data folder's disk nearly full) waits
// for the window's toast host and is shown once it comes, once; an ordinary toast of
// that moment is not.
TEST_F(ToastViewTest, AKeptToastWaitsForTheWindowAndIsShownOnceWhenItComes) {
    QmToast::instance().showErrorToast("Early and passing");
    QmToast::instance().showKeptErrorToast("The disk is nearly full");
    loadHost();
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("toastOverlayBar"); }));
    EXPECT_EQ(harness.text("toastMessage"), "The disk is nearly full");
    clock.advance(3000);
    EXPECT_TRUE(overlayEntry().isEmpty());
    // Shown once: another surface coming later does not bring it back.
    QmToast::instance().setNavigatorPlace(harness.find("page"));
    EXPECT_TRUE(overlayEntry().isEmpty());
}

TEST_F(ToastViewTest, ScreenshotsInLightAndDark) {
    const QString folder = qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath());
    for (auto mode : {qm::AppBrightnessMode::dark, qm::AppBrightnessMode::light}) {
        qm::test::await(AppThemeService::instance().setBrightnessMode(mode));
        qm::test::QmlHarness h;
        h.addImportPath(qm::kQmlImportPath);
        h.loadInline("import QtQuick\nimport Quillmere\n"
                     "Rectangle { width: 800; height: 600; color: AppTheme.scaffoldBackground\n"
                     "  ToastHost { anchors.fill: parent } }");
        QmToast::instance().showActionToast("Undo", "Entry moved to the bin", std::function<void()>{});
        QmToast::instance().showErrorToast("Could not reach the server. Check your connection and try again.");
        ASSERT_TRUE(h.waitUntil([&] { return h.property("toastOverlay", "progress").toDouble() == 1.0; }));
        const bool light = AppThemeService::instance().isLightMode();
        const QImage shot = h.screenshot(QStringLiteral("%1/toast-%2.png").arg(folder, light ? "light" : "dark"));
        // The card's fill is painted where the card is.
        const QQuickItem *box = childNamed(h.find("toastOverlayBar"), "toastCardBox");
        ASSERT_NE(box, nullptr);
        const QPointF p = box->mapToScene(QPointF(box->width() - 6, box->height() / 2));
        EXPECT_EQ(shot.pixelColor(p.toPoint()), light ? c(0xFFFBEAEC) : c(0xFF2A1214));

        QmToast::instance().showBottomSnackbar("Your entry is in the journal", "Saved");
        clock.runDue();
        ASSERT_TRUE(h.waitUntil([&] {
            return h.property("toastOverlay", "progress").toDouble() == 1.0 &&
                   h.property("toastHost", "progress").toDouble() == 1.0;
        }));
        h.screenshot(QStringLiteral("%1/snackbar-%2.png").arg(folder, light ? "light" : "dark"));
    }
}

} // namespace

namespace {

// Holds a surface's slide-in where it is, the bar part of the way up.
void holdPartWay(qm::test::QmlHarness &harness, const QString &animation, const QString &surface, double progress) {
    QObject *slide = harness.findObject(animation);
    ASSERT_NE(slide, nullptr);
    slide->setProperty("paused", true);
    harness.find(surface)->setProperty("progress", progress);
    QCoreApplication::processEvents();
}

// A toast rising from the bottom passes over the page's controls: a click there while
// it still moves is the control's, on the toast's body or on its action; once the toast
// stands at its place its action takes the click.
TEST_F(ToastViewTest, AButtonUnderARisingToastTakesTheClick) {
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "Rectangle { width: 800; height: 600; color: AppTheme.scaffoldBackground\n"
                       "  ToastHost { anchors.fill: parent\n"
                       "    Rectangle { objectName: 'under'; property int clicks: 0\n"
                       "      x: 0; y: 380; width: 800; height: 220; color: 'steelblue'\n"
                       "      MouseArea { anchors.fill: parent; onClicked: parent.clicks++ } } } }");
    QQuickItem *under = harness.find("under");
    auto clickAt = [&](QQuickItem *item, QPointF at) {
        const QPointF scene = item->mapToScene(at);
        ASSERT_GT(scene.y(), under->y());
        ASSERT_LT(scene.y(), under->y() + under->height());
        QTest::mouseClick(harness.window(), Qt::LeftButton, Qt::NoModifier, scene.toPoint());
    };

    // The overlay's toast, a third of the way up: its body is over the control.
    QmToast::instance().showErrorToast("Could not reach the server. Check your connection and try again.");
    holdPartWay(harness, "toastOverlaySlideIn", "toastOverlay", 0.3);
    QQuickItem *bar = harness.find("toastOverlayBar");
    clickAt(bar, QPointF(bar->width() / 2, bar->height() / 2));
    EXPECT_EQ(under->property("clicks").toInt(), 1);
    // A swipe begun on it while it moves is the page's too.
    const QPoint from = bar->mapToScene(QPointF(bar->width() / 2, bar->height() / 2)).toPoint();
    QTest::mousePress(harness.window(), Qt::LeftButton, Qt::NoModifier, from);
    for (int dx = 20; dx <= 200; dx += 20)
        QTest::mouseMove(harness.window(), from + QPoint(dx, 0));
    QTest::mouseRelease(harness.window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(200, 0));
    EXPECT_FALSE(overlayEntry().isEmpty()) << "swiped away while it rose";
    EXPECT_EQ(under->property("clicks").toInt(), 2);
    clock.advance(3000);

    // An action toast on the messenger, half way up: its action is over the control.
    int ran = 0;
    QmToast::instance().showActionToast("Retry", "Not saved: the disk is full", [&] { ++ran; });
    holdPartWay(harness, "toastHostShow", "toastHost", 0.5);
    QQuickItem *action = harness.find("toastAction");
    ASSERT_TRUE(harness.isVisible("toastAction"));
    clickAt(action, QPointF(action->width() / 2, action->height() / 2));
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(under->property("clicks").toInt(), 3);

    // At its place the action is the toast's.
    harness.findObject("toastHostShow")->setProperty("paused", false);
    ASSERT_TRUE(settled("toastHost"));
    clickAt(action, QPointF(action->width() / 2, action->height() / 2));
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(under->property("clicks").toInt(), 3);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(u'\n').toStdString();
}

} // namespace
