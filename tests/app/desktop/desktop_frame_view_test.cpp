// The desktop frame as the person sees it: title bar, rail, breadcrumb, the pages
// kept alive across visits, the context rail, the command palette and the
// shortcuts, with screenshots in light and dark.
#include "core/qml_module.h"
#include "desktop/core/desktop_entry.h"
#include "desktop/dock/agent_dock_controller.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "desktop/tokens/desktop_tokens.h"
#include "desktop/window/desktop_window_service.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "routes/app_navigator.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/desktop_case.h"
#include "support/ink_rows.h"
#include "support/qml_harness.h"
#include "support/scoped_home.h"
#include "support/store_test.h"

#include <QAccessible>
#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using qm::DesktopShellController;
using qm::QmDest;

class FrameViewTest : public qm::test::PlatformResetTest {
protected:
    void SetUp() override {
        qm::test::startDesktopCase();
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize(QSize(1440, 900));
    }
    void TearDown() override {
        DesktopShellController::resetForTests();
        // The dock's controller keeps its unread mark for the process: each case makes its own.
        qm::Services::instance().remove<qm::AgentDockController>({}, true);
        qm::test::PlatformResetTest::TearDown();
    }
    // The frame around the workspace, as the home screen shows it.
    void loadFrame() {
        harness.loadInline("import QtQuick\nimport Quillmere\n"
                           "DesktopRoot { width: 1440; height: 900\n"
                           "  DesktopWorkspaceView { anchors.fill: parent } }");
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("titleBar"); }));
    }
    DesktopShellController &controller() { return DesktopShellController::ensureRegistered(); }
    QString shots() const { return qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()); }
    // The case's own home: the frame opens on the destination the settings keep, which
    // an earlier case in the process may have left on another page.
    qm::test::ScopedHome caseHome;
    qm::test::QmlHarness harness;
};

TEST_F(FrameViewTest, TitleBarRailAndPlaceholderPagesInLightAndDark) {
    loadFrame();
    EXPECT_TRUE(harness.isVisible("navRail"));
    EXPECT_EQ(harness.text("breadcrumbLabel"), "Journal");
    EXPECT_EQ(harness.text("railBrandName"), "Quillmere");
    EXPECT_TRUE(harness.isVisible("railItem_reminders"));
    EXPECT_TRUE(harness.isVisible("railItem_settings"));
    EXPECT_TRUE(harness.isVisible("accountChip"));
    EXPECT_EQ(harness.text("accountChipName"), "Profile");
    EXPECT_EQ(harness.find("navRail")->width(), 232);
    // The brand mark is read from a copy of the logo as large as it is read (nothing more
    // to decode at start), which is the full logo's pixels at that size. It is read off
    // the window's thread; while it is on its way its stand-in does not flash.
    QQuickItem *standIn = harness.find("railLogoStandIn");
    EXPECT_TRUE(harness.waitUntil([&] {
        EXPECT_FALSE(qm::test::QmlHarness::isEffectivelyVisible(standIn));
        return harness.find("railLogo")->property("status").toInt() == 1 /* Image.Ready */;
    }));
    EXPECT_FALSE(qm::test::QmlHarness::isEffectivelyVisible(standIn));
    const QSize logoSize = harness.find("railLogo")->property("sourceSize").toSize();
    QImageReader full(QStringLiteral(":/qt/qml/Quillmere/assets/images/logo.png"));
    full.setScaledSize(logoSize);
    QImageReader small(QUrl(harness.find("railLogo")->property("source").toString()).path().prepend(':'));
    const QImage smallLogo = small.read();
    ASSERT_EQ(smallLogo.size(), logoSize);
    EXPECT_EQ(smallLogo.convertToFormat(QImage::Format_ARGB32), full.read().convertToFormat(QImage::Format_ARGB32));
    // The first page is the journal's own, not a placeholder.
    EXPECT_TRUE(harness.waitUntil([&] { return harness.exists("desktopJournalView"); }));
    for (QQuickItem *placeholder : harness.findAll("destinationPlaceholder"))
        EXPECT_FALSE(qm::test::QmlHarness::isEffectivelyVisible(placeholder));

    auto &theme = qm::AppThemeService::instance();
    for (bool light : {true, false}) {
        qm::test::await(theme.setBrightnessMode(light ? qm::AppBrightnessMode::light : qm::AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        const QImage shot =
            harness.screenshot(QString("%1/desktop-frame-%2.png").arg(shots(), light ? "light" : "dark"));
        // The title bar and the rail are drawn in the rail colour, the content in its own.
        const QColor railColour = harness.find("titleBar")->property("color").value<QColor>();
        EXPECT_EQ(shot.pixelColor(600, 5), railColour);
        EXPECT_EQ(shot.pixelColor(100, 600).rgb(), harness.find("navRail")->property("color").value<QColor>().rgb());
        EXPECT_EQ(light, railColour.lightness() > 128);
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// The frame's words and icons (the title bar's and the rail's) are drawn with the
// platform's glyphs, not as distance fields: the frame is drawn again with every frame of
// what moves beside it (a streamed answer), where a renderer without a graphics card
// shades each pixel of a distance-field glyph several times over.
TEST_F(FrameViewTest, TheFramesWordsAndIconsAreDrawnWithThePlatformsGlyphs) {
    loadFrame();
    ASSERT_TRUE(harness.waitForRendering());
    for (const char *part : {"titleBar", "navRail"}) {
        int native = 0;
        QStringList fields;
        QList<QQuickItem *> pending{harness.find(QString::fromLatin1(part))};
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeLast();
            pending.append(item->childItems());
            if (!item->inherits("QQuickText") || !qm::test::QmlHarness::isEffectivelyVisible(item) ||
                item->property("text").toString().isEmpty())
                continue;
            // Text.NativeRendering is 1.
            if (item->property("renderType").toInt() == 1)
                ++native;
            else
                fields.append(item->objectName() + " " + item->property("text").toString());
        }
        EXPECT_TRUE(fields.isEmpty()) << part << ": " << fields.join(", ").toStdString();
        EXPECT_GE(native, 3) << part;
    }
}

// The title bar's crumb and search words and the rail's labels sit on the middle (within
// a pixel) of the bar, the search box and their rows, the chosen row and the others, in
// both themes. The words have no descenders, so their glyphs span the height the line
// is centred by.
TEST_F(FrameViewTest, TheTitleBarsAndTheRailsWordsSitOnTheMiddleOfTheirRows) {
    loadFrame();
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("desktopJournalView"); }));
    // The drawn text inside `holder` that shows exactly `words`.
    const std::function<QQuickItem *(QQuickItem *, const QString &)> textShowing = [&](QQuickItem *holder,
                                                                                       const QString &words) {
        for (QQuickItem *item : holder->childItems()) {
            if (!item->isVisible())
                continue;
            if (item->inherits("QQuickText") && item->property("text").toString() == words)
                return item;
            if (QQuickItem *inner = textShowing(item, words))
                return inner;
        }
        return static_cast<QQuickItem *>(nullptr);
    };
    const struct {
        const char *holder;
        const char *words;
    } cases[] = {
        {"titleBar", "Journal"},         {"searchAffordance", "Search"}, {"searchAffordance", "Ctrl K"},
        {"railItem_journal", "Journal"}, {"railItem_music", "Music"},
    };
    auto &theme = qm::AppThemeService::instance();
    for (bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        qm::test::await(theme.setBrightnessMode(light ? qm::AppBrightnessMode::light : qm::AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        const QImage shot =
            harness.screenshot(QString("%1/desktop-frame-words-%2.png").arg(shots(), light ? "light" : "dark"));
        for (const auto &c : cases) {
            SCOPED_TRACE(c.words);
            QQuickItem *holder = harness.find(c.holder);
            ASSERT_NE(holder, nullptr) << c.holder;
            QQuickItem *text = textShowing(holder, QString::fromUtf8(c.words));
            ASSERT_NE(text, nullptr);
            const QRectF box = qm::test::sceneRectOf(holder);
            const std::optional<qm::test::InkRows> rows =
                qm::test::inkRowsOf(shot, qm::test::sceneRectOf(text), box.adjusted(0, 2, 0, -2));
            ASSERT_TRUE(rows.has_value()) << "nothing of the words was drawn";
            EXPECT_GE(rows->bottom - rows->top + 1, 6);
            EXPECT_NEAR(rows->centre(), box.center().y(), 1.0)
                << "glyph rows " << rows->top << ".." << rows->bottom << " in a row spanning " << box.top() << ".."
                << box.bottom();
        }
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(FrameViewTest, RailItemsSwitchPagesThatStayAliveOnReturn) {
    loadFrame();
    auto *workspace = harness.find("desktopWorkspace");
    EXPECT_EQ(workspace->property("builtPages").toInt(), 1);
    harness.click("railItem_music");
    EXPECT_EQ(controller().destination(), QmDest::music);
    EXPECT_EQ(harness.text("breadcrumbLabel"), "Music");
    EXPECT_TRUE(harness.waitUntil([&] { return workspace->property("builtPages").toInt() == 2; }));
    harness.click("railItem_journal");
    harness.click("railItem_music");
    EXPECT_EQ(workspace->property("builtPages").toInt(), 2); // nothing rebuilt
    EXPECT_TRUE(harness.isVisible("destinationPage_music"));
    EXPECT_FALSE(harness.isVisible("destinationPage_journal"));
    // A framed destination carries its title, which names the page and is not drawn.
    controller().go(QmDest::analytics);
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("destinationPage_analytics"); }));
    bool framed = false;
    for (QQuickItem *frame : harness.findAll("desktopFramedScreen"))
        framed = framed || (qm::test::QmlHarness::isEffectivelyVisible(frame) &&
                            frame->property("title").toString() == "Analytics");
    EXPECT_TRUE(framed);
    EXPECT_FALSE(harness.isVisible("destinationHeader"));
}

// Before sign-in (and through the first run) the routed screen is not the workspace:
// a rail or a destination key would change a page nobody sees. The rails are not
// made (a start on the splash or sign-in does not pay for them), the keys do nothing,
// and with the workspace on the stack both come; the rails are then kept.
TEST_F(FrameViewTest, BeforeTheWorkspaceIsUpTheRailAndTheDestinationKeysAreNotThere) {
    auto &navigator = qm::AppNavigator::instance();
    navigator.setRoot("WelcomeLoginScreen", "WelcomeLoginScreen");
    qm::DesktopEntry::homeScreenOrNull(); // the shell controller, bound to the navigator
    struct Cleanup {
        ~Cleanup() {
            qm::DesktopEntry::resetForTests();
            qm::AppNavigator::instance().setRoot("/", "DesktopWorkspace");
        }
    } cleanup;
    loadFrame();
    const QmDest before = controller().destination();
    EXPECT_FALSE(controller().workspaceShown());
    EXPECT_FALSE(harness.exists("navRail"));
    EXPECT_FALSE(harness.exists("contextRail"));
    EXPECT_FALSE(harness.isVisible("searchAffordance"));
    EXPECT_FALSE(harness.isVisible("breadcrumbLabel"));
    harness.pressKey(Qt::Key_5, Qt::ControlModifier);
    harness.pressKey(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(controller().destination(), before);
    EXPECT_FALSE(controller().paletteOpen());
    harness.screenshot(shots() + "/desktop-frame-before-sign-in.png");

    navigator.setRoot("/", "DesktopWorkspace");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("navRail"); }));
    EXPECT_TRUE(harness.isVisible("searchAffordance"));
    harness.pressKey(before == QmDest::music ? Qt::Key_2 : Qt::Key_5, Qt::ControlModifier);
    EXPECT_EQ(controller().destination(), before == QmDest::music ? QmDest::journal : QmDest::music);
    EXPECT_TRUE(harness.exists("contextRail"));
    // Signed out again: the rails hide and stay made for the next time.
    const QPointer<QQuickItem> rail = harness.find("navRail");
    navigator.setRoot("WelcomeLoginScreen", "WelcomeLoginScreen");
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("navRail"); }));
    EXPECT_FALSE(rail.isNull());
    EXPECT_EQ(harness.find("navRail"), rail.data());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(FrameViewTest, NarrowWindowsCollapseTheRailAndHideTheContextRail) {
    loadFrame();
    QObject panel;
    controller().showContextRail("Queue", &panel);
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("contextRail")->width() == 320; }));
    EXPECT_EQ(harness.text("contextRailTitle"), "QUEUE");
    auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
    root->setWidth(1200);
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("contextRail")->width() == 0; }));
    EXPECT_TRUE(controller().hasContextRail()); // the content stays
    root->setWidth(800);
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("navRail")->width() == 64; }));
    EXPECT_FALSE(harness.isVisible("railBrandName"));
    harness.screenshot(shots() + "/desktop-frame-narrow.png");
    root->setWidth(1300);
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("contextRail")->width() == 320; }));
    harness.click("contextRailClose");
    EXPECT_FALSE(controller().hasContextRail());
}

TEST_F(FrameViewTest, CommandPaletteFindsRunsAndCloses) {
    loadFrame();
    harness.pressKey(Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("paletteCard"); }));
    // The rows below the view are made a few frames later (the list's cache, made in the
    // background): on a busy machine after the card shows.
    EXPECT_TRUE(
        harness.waitUntil([&] { return harness.exists("paletteRow_14") && harness.isVisible("paletteRow_14"); }));
    harness.screenshot(shots() + "/desktop-palette.png");
    harness.typeText("textFieldInput", "se");
    // "Settings" is the only destination with "se".
    EXPECT_TRUE(harness.waitUntil([&] { return !harness.exists("paletteRow_1"); }));
    harness.pressKey(Qt::Key_Down);
    harness.pressKey(Qt::Key_Return);
    EXPECT_TRUE(harness.waitUntil([&] { return !controller().paletteOpen(); }));
    EXPECT_EQ(controller().destination(), QmDest::settings);

    harness.pressKey(Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("paletteCard"); }));
    harness.typeText("textFieldInput", "zzz");
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("paletteNoMatches"); }));
    harness.pressKey(Qt::Key_Return); // nothing to run: stays open
    EXPECT_TRUE(controller().paletteOpen());
    harness.pressKey(Qt::Key_Escape);
    EXPECT_TRUE(harness.waitUntil([&] { return !controller().paletteOpen(); }));
    // Each opening starts empty.
    controller().showPalette();
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("paletteCard"); }));
    EXPECT_EQ(harness.find("textFieldInput")->property("text").toString(), "");
    harness.click("paletteBackdrop");
    EXPECT_FALSE(controller().paletteOpen());
}

// A page only the palette opens is named in the breadcrumb, and no rail row is
// selected for it: the rail does not own it.
TEST_F(FrameViewTest, APageOpenedFromThePaletteIsNamedAndNoRailRowIsSelected) {
    loadFrame();
    harness.click("railItem_agent");
    ASSERT_EQ(controller().destination(), QmDest::agent);
    EXPECT_TRUE(harness.property("railItem_agent", "selected").toBool());
    const struct {
        const char *typed;
        QmDest dest;
        const char *label;
    } cases[] = {{"Video Studio", QmDest::videoStudio, "Video Studio"},
                 {"Scheduler", QmDest::scheduler, "Scheduler"},
                 {"Approvals", QmDest::approvals, "Approvals"}};
    for (const auto &c : cases) {
        harness.pressKey(Qt::Key_K, Qt::ControlModifier);
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("paletteCard"); }));
        harness.typeText("textFieldInput", QString::fromUtf8(c.typed));
        ASSERT_TRUE(harness.waitUntil([&] { return !harness.exists("paletteRow_1"); })) << c.typed;
        harness.pressKey(Qt::Key_Return);
        ASSERT_TRUE(harness.waitUntil([&] { return !controller().paletteOpen(); })) << c.typed;
        EXPECT_EQ(controller().destination(), c.dest) << c.typed;
        EXPECT_TRUE(harness.isVisible("breadcrumbLabel"));
        EXPECT_EQ(harness.text("breadcrumbLabel"), QString::fromUtf8(c.label));
        for (const char *key : {"reminders", "journal", "agent", "dashboard", "music", "mediaLibrary", "videos", "feed",
                                "meditation", "places", "analytics", "messages", "notifications", "settings"})
            EXPECT_FALSE(harness.property(QStringLiteral("railItem_") + key, "selected").toBool()) << c.typed << key;
    }
    // The Companion row still washed in the screenshot is the pointer resting on it
    // since its click, not a selection.
    EXPECT_TRUE(harness.property("railItem_agent", "hovered").toBool());
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(shots() + "/desktop-frame-palette-only-page.png");
    // Back on a rail destination its row is selected again.
    harness.click("railItem_journal");
    EXPECT_TRUE(harness.property("railItem_journal", "selected").toBool());
    EXPECT_EQ(harness.text("breadcrumbLabel"), "Journal");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// My Avatars is the account's page, reached from the chip under the rail: opened over
// a rail destination it takes that row's mark away and marks the chip; over Settings,
// where it is one of the rows, Settings stays marked. Closing it gives the destination
// its mark back; a page that is part of its destination leaves the mark where it is.
TEST_F(FrameViewTest, MyAvatarsMarksTheAccountChipAndNoRailRow) {
    auto &navigator = qm::AppNavigator::instance();
    navigator.setRoot("/", "DesktopWorkspace");
    qm::DesktopEntry::homeScreenOrNull(); // the shell controller, bound to the navigator
    struct Cleanup {
        ~Cleanup() {
            qm::DesktopEntry::resetForTests();
            qm::AppNavigator::instance().setRoot("/", "DesktopWorkspace");
        }
    } cleanup;
    loadFrame();
    const QStringList railKeys{"reminders", "journal", "agent",      "dashboard", "music",         "mediaLibrary",
                               "videos",    "feed",    "meditation", "places",    "notifications", "settings"};
    auto marked = [&] {
        QStringList rows;
        for (const QString &key : railKeys)
            if (harness.property(QStringLiteral("railItem_") + key, "selected").toBool())
                rows << key;
        if (harness.property("accountChip", "selected").toBool())
            rows << QStringLiteral("account");
        return rows;
    };
    harness.click("railItem_meditation");
    ASSERT_EQ(controller().destination(), QmDest::meditation);
    EXPECT_EQ(marked(), QStringList{"meditation"});

    navigator.open(qm::AppNavigator::kAvatarsScreen, {}, false);
    ASSERT_EQ(navigator.depth(), 2);
    EXPECT_EQ(marked(), QStringList{"account"});
    // The row's accent bar goes away as it does when another row is chosen.
    QQuickItem *bar = harness.find("railItem_meditation")->findChild<QQuickItem *>("accentBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(harness.waitUntil([&] { return bar->height() == 0; }));
    auto *reader = QAccessible::queryAccessibleInterface(harness.find("railItem_meditation"));
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->state().selected);
    // Shot once the chip's wash has come in (the Meditate row's lighter wash is the
    // pointer resting on it since its click; the frame here holds the workspace alone, so
    // the page drawn is still the destination's).
    QQuickItem *chipWash = harness.find("accountChip")->findChild<QQuickItem *>("hoverWash");
    ASSERT_NE(chipWash, nullptr);
    EXPECT_TRUE(harness.waitUntil(
        [&] { return chipWash->property("color").value<QColor>() == qm::DesktopTokens::instance().selected(); }));
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(shots() + "/desktop-frame-my-avatars-rail.png");

    EXPECT_TRUE(navigator.back());
    EXPECT_EQ(marked(), QStringList{"meditation"});

    // Over Settings, whose row opens it, Settings keeps its mark.
    harness.click("railItem_settings");
    ASSERT_EQ(controller().destination(), QmDest::settings);
    navigator.open(qm::AppNavigator::kAvatarsScreen, {}, false);
    EXPECT_EQ(marked(), QStringList{"settings"});
    // A rail row taken from there closes the page and marks its own destination.
    harness.click("railItem_journal");
    EXPECT_EQ(navigator.depth(), 1);
    EXPECT_EQ(marked(), QStringList{"journal"});

    // A page opened from within a destination is part of it.
    navigator.open("SettingsView", {}, false);
    ASSERT_EQ(navigator.depth(), 2);
    EXPECT_EQ(marked(), QStringList{"journal"});
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(FrameViewTest, ShortcutsMoveBetweenDestinationsAndToggleTheRail) {
    loadFrame();
    struct Case {
        Qt::Key key;
        QmDest dest;
    };
    for (const Case &c : {Case{Qt::Key_1, QmDest::reminders}, Case{Qt::Key_3, QmDest::agent},
                          Case{Qt::Key_6, QmDest::videos}, Case{Qt::Key_2, QmDest::journal}}) {
        harness.pressKey(c.key, Qt::ControlModifier);
        EXPECT_EQ(controller().destination(), c.dest) << harness.warnings().join("\n").toStdString();
    }
    harness.pressKey(Qt::Key_B, Qt::ControlModifier);
    EXPECT_FALSE(controller().railPinned());
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("navRail")->width() == 64; }));
    harness.pressKey(Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(controller().railPinned());
    // Escape with nothing open is left alone; with the context rail open it closes it.
    QObject panel;
    controller().showContextRail("Lyrics", &panel);
    harness.pressKey(Qt::Key_Escape);
    EXPECT_FALSE(controller().hasContextRail());
}

// Switching between two built pages: one turn of the loop after go() the new page is
// the one shown, with the item it already had, and nothing is built again. The time
// it takes is reported as a figure, never asserted.
TEST_F(FrameViewTest, SwitchingBetweenBuiltPagesShowsTheBuiltPageAtOnce) {
    loadFrame();
    controller().go(QmDest::music);
    ASSERT_TRUE(harness.waitForRendering());
    controller().go(QmDest::journal);
    ASSERT_TRUE(harness.waitForRendering());
    const int builtBefore = harness.find("desktopWorkspace")->property("builtPages").toInt();
    auto pageItem = [&](const QString &key) {
        return harness.find("destinationLoader_" + key)->property("item").value<QQuickItem *>();
    };
    QQuickItem *const music = pageItem("music");
    QQuickItem *const journal = pageItem("journal");
    ASSERT_NE(music, nullptr);
    ASSERT_NE(journal, nullptr);
    QElapsedTimer timer;
    qint64 worstNs = 0;
    qint64 totalNs = 0;
    const int rounds = 40;
    for (int i = 0; i < rounds; ++i) {
        const bool toMusic = i % 2 == 0;
        timer.start();
        controller().go(toMusic ? QmDest::music : QmDest::journal);
        QCoreApplication::processEvents();
        const qint64 ns = timer.nsecsElapsed();
        worstNs = std::max(worstNs, ns);
        totalNs += ns;
        EXPECT_EQ(harness.isVisible("destinationPage_music"), toMusic);
        EXPECT_EQ(harness.isVisible("destinationPage_journal"), !toMusic);
        EXPECT_EQ(pageItem("music"), music);
        EXPECT_EQ(pageItem("journal"), journal);
        ASSERT_TRUE(harness.waitForRendering());
    }
    std::printf("[ bench ] switching between two built pages: mean %.3f ms, worst %.3f ms over %d switches\n",
                double(totalNs) / rounds / 1e6, double(worstNs) / 1e6, rounds);
    EXPECT_EQ(harness.find("desktopWorkspace")->property("builtPages").toInt(), builtBefore); // nothing rebuilt
}

} // namespace

// The rail's agent row shows the agent's face, the activity row the number waiting
// (nothing without a source), and the account chip the current avatar's name and
// picture, following a change of avatar and a sign-out.
TEST_F(FrameViewTest, TheRailShowsTheAgentsFaceTheActivityCountAndTheCurrentAvatar) {
    auto &platform = qm::platform::Platform::instance();
    const QString uid =
        qm::test::await(platform.auth().createUserWithEmailAndPassword("chip@example.com", "secret-pass")).user.uid;
    QTemporaryDir pictures;
    const QString picture = pictures.filePath("ada.png");
    QImage face(64, 64, QImage::Format_ARGB32);
    face.fill(QColor("#D4789C"));
    ASSERT_TRUE(face.save(picture));
    auto put = [&](const QString &path, const QVariantMap &data) {
        qm::test::await(platform.documents().set(qm::platform::DocumentReference(path), data));
    };
    put("users/" + uid + "/avatars/a0", {{"name", "Ada"}, {"imageUrl", QUrl::fromLocalFile(picture).toString()}});
    put("users/" + uid + "/avatars/a1", {{"name", "Bo"}});
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "a0"}, {"name", "Ada"}}}});

    loadFrame();
    auto inRow = [&](const QString &row, const QString &name) -> QQuickItem * {
        for (QQuickItem *item : harness.findAll(name))
            for (QQuickItem *up = item; up; up = up->parentItem())
                if (up->objectName() == row)
                    return item;
        return nullptr;
    };
    QQuickItem *agentFace = inRow("railItem_agent", "railAgentFace");
    ASSERT_NE(agentFace, nullptr);
    EXPECT_TRUE(agentFace->isVisible());
    EXPECT_EQ(agentFace->width(), 17);
    // Only the agent's row makes a face.
    EXPECT_EQ(inRow("railItem_music", "railAgentFace"), nullptr);
    EXPECT_EQ(harness.findAll("railAgentFace").size(), 1);

    QQuickItem *badge = inRow("railItem_reminders", "railActivityBadge");
    ASSERT_NE(badge, nullptr);
    // Only the Activity row makes a badge.
    EXPECT_EQ(harness.findAll("railActivityBadge").size(), 1);
    EXPECT_FALSE(badge->isVisible());
    controller().setActivityCount(3);
    EXPECT_TRUE(harness.waitUntil([&] { return badge->isVisible(); }));
    EXPECT_EQ(badge->height(), 18);
    controller().setActivityCount(120);
    EXPECT_TRUE(harness.waitUntil([&] {
        QQuickItem *text = inRow("railItem_reminders", "activityCountPillText");
        return text && text->property("text").toString() == "9+";
    }));

    EXPECT_TRUE(harness.waitUntil([&] { return harness.text("accountChipName") == "Ada"; }));
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("accountChipPicture"); }));
    // The picture fills the middle of its circle and leaves the square's corner to the
    // chip behind it, on the software scene graph too (the harness's).
    {
        ASSERT_EQ(harness.window()->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
        QQuickItem *shown = harness.find("accountChipPicture");
        const auto at = [&](QPointF where) {
            harness.waitForRendering(200);
            return harness.grab().pixelColor(shown->mapToScene(where).toPoint());
        };
        const QPointF middle(shown->width() / 2, shown->height() / 2);
        EXPECT_TRUE(harness.waitUntil([&] { return at(middle) == QColor("#D4789C"); }, 3000))
            << at(middle).name().toStdString();
        for (const QPointF corner : {QPointF(2, 2), QPointF(shown->width() - 2, shown->height() - 2)})
            EXPECT_NE(at(corner), QColor("#D4789C")) << corner.x() << "," << corner.y();
    }
    auto &theme = qm::AppThemeService::instance();
    for (bool light : {true, false}) {
        qm::test::await(theme.setBrightnessMode(light ? qm::AppBrightnessMode::light : qm::AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        harness.screenshot(QString("%1/desktop-rail-avatar-%2.png").arg(shots(), light ? "light" : "dark"));
    }
    // Another avatar without a picture: its name and the person icon.
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "a1"}, {"name", "Bo"}}}});
    EXPECT_TRUE(harness.waitUntil([&] { return harness.text("accountChipName") == "Bo"; }));
    EXPECT_TRUE(harness.waitUntil([&] { return !harness.isVisible("accountChipPicture"); }));
    // Collapsed: the badge is smaller and the chip's name is its tooltip.
    qobject_cast<QQuickItem *>(harness.rootObject())->setWidth(800);
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("navRail")->width() == 64; }));
    EXPECT_EQ(badge->height(), 16);
    EXPECT_EQ(harness.find("accountChip")->property("tooltip").toString(), "Bo");
    harness.screenshot(shots() + "/desktop-rail-collapsed.png");
    // Signed out: "Profile" again.
    qm::test::await(platform.auth().signOut());
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("accountChip")->property("tooltip") == "Profile"; }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// The player's panels are given to the context rail by their address and load there.
TEST_F(FrameViewTest, AContextRailViewGivenByItsAddressLoads) {
    loadFrame();
    controller().showContextRailView("Queue", qm::qmlFileUrl("desktop/player/DesktopQueuePanel.qml"));
    EXPECT_TRUE(harness.waitUntil([&] { return harness.find("contextRail")->width() == 320; }));
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("queueEmpty"); }));
    harness.screenshot(shots() + "/desktop-context-queue.png");
    controller().hideContextRail();
    EXPECT_TRUE(harness.waitUntil(
        [&] { return harness.find("contextRailView")->property("item").value<QObject *>() == nullptr; }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// Standard controls inside the frame take the desktop colours: floating surfaces in
// the elevated colour with the strong border, text in the desktop text colour.
TEST_F(FrameViewTest, StandardControlsInTheFrameTakeTheDesktopPalette) {
    loadFrame();
    auto &theme = qm::AppThemeService::instance();
    for (bool light : {true, false}) {
        qm::test::await(theme.setBrightnessMode(light ? qm::AppBrightnessMode::light : qm::AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        auto *palette = harness.find("desktopPageHolder")->property("palette").value<QObject *>();
        ASSERT_NE(palette, nullptr);
        auto &tokens = qm::DesktopTokens::instance();
        EXPECT_EQ(palette->property("window").value<QColor>(), tokens.elevatedBg());
        EXPECT_EQ(palette->property("toolTipBase").value<QColor>(), tokens.elevatedBg());
        EXPECT_EQ(palette->property("dark").value<QColor>(), tokens.borderStrong());
        EXPECT_EQ(palette->property("text").value<QColor>(), tokens.textPrimary());
        EXPECT_EQ(palette->property("midlight").value<QColor>(), tokens.hover());
    }
}

// The bubble window and the dock's header, in light and dark: the agent's face with
// its unread dot, and the header's title and buttons.
TEST_F(FrameViewTest, TheAgentBubbleAndTheDockHeader) {
    harness.setWindowSize(QSize(420, 120));
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "Rectangle { width: 420; height: 120; color: QmDt.windowBg\n"
                       "  QmAgentBubble { x: 10; y: 30; width: 72; height: 72 }\n"
                       "  Item { x: 100; y: 10; width: 310; height: 34\n"
                       "    QmDockHeader { width: parent.width } } }");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("agentBubbleFace"); }));
    EXPECT_FALSE(harness.isVisible("agentBubbleUnread"));
    qm::AgentDockController::to().markUnread();
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("agentBubbleUnread"); }));
    EXPECT_EQ(harness.text("dockTitle"), "Quillmere");
    EXPECT_TRUE(harness.isVisible("dockPinButton"));
    EXPECT_TRUE(harness.isVisible("dockExpandButton"));
    EXPECT_TRUE(harness.isVisible("dockCollapseButton"));
    const bool onTop = qm::DesktopWindowService::instance().floatingOnTop();
    EXPECT_EQ(harness.find("dockPinButton")->property("tooltip").toString(),
              onTop ? "Unpin (let other windows cover this)" : "Keep on top");
    auto &theme = qm::AppThemeService::instance();
    for (bool light : {true, false}) {
        qm::test::await(theme.setBrightnessMode(light ? qm::AppBrightnessMode::light : qm::AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        harness.screenshot(QString("%1/desktop-bubble-dock-%2.png").arg(shots(), light ? "light" : "dark"));
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// The places of the window's other modes (the strip's pill, the bubble, the dock's
// header and player) are filled from the start, but a window in its normal mode makes
// none of their views: only the places it shows.
TEST_F(FrameViewTest, TheOtherModesPlacesMakeNothingInTheNormalWindow) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto fill = [&](const QString &slot, const QString &name) {
        QFile file(dir.filePath(name + ".qml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("import QtQuick\nItem { objectName: \"%1\"; implicitHeight: 10 }\n").arg(name).toUtf8());
        file.close();
        qm::DesktopSlots::instance().setSource(slot, QUrl::fromLocalFile(file.fileName()));
    };
    fill("nowPlayingBar", "barView");
    fill("nowPlayingStrip", "stripView");
    fill("agentBubble", "bubbleView");
    fill("dockHeader", "dockHeaderView");
    fill("dockNowPlaying", "dockPlayingView");
    loadFrame();
    ASSERT_TRUE(harness.waitUntil([&] { return harness.exists("barView"); }));
    ASSERT_TRUE(harness.waitForRendering());
    for (const char *name : {"stripView", "bubbleView", "dockHeaderView", "dockPlayingView"})
        EXPECT_FALSE(harness.exists(name)) << name;
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// A place wanted only at times makes its view the first time it is wanted and keeps
// the same view when it is no longer wanted; a place that says nothing is made at once.
TEST_F(FrameViewTest, APlaceMakesItsViewWhenFirstWantedAndKeepsIt) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("pill.qml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nItem { objectName: \"pillView\" }\n");
    file.close();
    qm::DesktopSlots::instance().setSource("nowPlayingStrip", QUrl::fromLocalFile(file.fileName()));
    harness.loadInline(
        "import QtQuick\nimport Quillmere\n"
        "Item { width: 200; height: 100; property bool modeOn: false\n"
        "  SlotLoader { objectName: \"sometimes\"; slotName: \"nowPlayingStrip\"; wanted: parent.modeOn }\n"
        "  SlotLoader { objectName: \"always\"; slotName: \"nowPlayingStrip\" } }");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.find("always")->property("filled").toBool(); }));
    EXPECT_FALSE(harness.find("sometimes")->property("filled").toBool());
    EXPECT_EQ(harness.findAll("pillView").size(), 1);

    harness.rootObject()->setProperty("modeOn", true);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.find("sometimes")->property("filled").toBool(); }));
    auto *made = harness.find("sometimes")->property("item").value<QObject *>();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(harness.findAll("pillView").size(), 2);

    harness.rootObject()->setProperty("modeOn", false);
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(harness.find("sometimes")->property("item").value<QObject *>(), made);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}
