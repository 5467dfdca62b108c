// The desktop workspace as the person sees it inside the frame: one page built for
// the destination shown, pages kept alive on return (with a timing of the return),
// separate framed pages for approvals and reminders under a title that is never
// drawn, the framed navigator's back rules, and a theme change that keeps every page.
#include "core/qml_module.h"
#include "desktop/shell/desktop_memory.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "routes/app_navigator.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/desktop_case.h"
#include "support/png_bytes.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace {

using qm::DesktopShellController;
using qm::QmDest;

class WorkspaceViewTest : public qm::test::PlatformResetTest {
protected:
    void SetUp() override {
        qm::test::startDesktopCase();
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize(QSize(1280, 800));
    }
    void TearDown() override {
        qm::test::await(qm::AppThemeService::instance().setBrightnessMode(qm::AppBrightnessMode::light));
        DesktopShellController::resetForTests();
        qm::Services::instance().remove<qm::SearchAgentController>({}, true);
        qm::test::PlatformResetTest::TearDown();
    }
    void loadFrame(QmDest first) {
        controller().go(first);
        harness.loadInline("import QtQuick\nimport Quillmere\n"
                           "DesktopRoot { width: 1280; height: 800\n"
                           "  DesktopWorkspaceView { anchors.fill: parent } }");
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("titleBar"); }));
    }
    DesktopShellController &controller() { return DesktopShellController::ensureRegistered(); }
    int built() { return harness.find("desktopWorkspace")->property("builtPages").toInt(); }
    QQuickItem *page(const QString &key) {
        return harness.find("destinationLoader_" + key)->property("item").value<QQuickItem *>();
    }
    QString shots() const { return qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()); }
    // Whether an item let go of has been deleted (deletions the loop defers are run).
    static bool gone(const QPointer<QQuickItem> &item) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return item.isNull();
    }
    // Stores and a sign-in of the case's own: nobody is signed in, whatever ran before.
    qm::test::FreshPlatform fresh;
    qm::test::QmlHarness harness;
};

TEST_F(WorkspaceViewTest, OpeningBuildsOnlyThePageOfTheCurrentDestination) {
    loadFrame(QmDest::agent);
    EXPECT_EQ(built(), 1);
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("desktopAgentView"); }));
    const QStringList keys = {"journal",   "dashboard", "agent",         "videoStudio", "mediaLibrary", "music",
                              "videos",    "feed",      "meditation",    "places",      "scheduler",    "approvals",
                              "analytics", "messages",  "notifications", "reminders",   "settings",     "profile"};
    for (const QString &key : keys) {
        SCOPED_TRACE(key.toStdString());
        QQuickItem *slot = harness.find("destinationPage_" + key);
        if (key == "agent") {
            EXPECT_NE(page(key), nullptr);
            continue;
        }
        // A slot never visited holds nothing and takes no room.
        EXPECT_EQ(page(key), nullptr);
        EXPECT_EQ(slot->width(), 0);
        EXPECT_FALSE(slot->isVisible());
    }
    // The route table sends the home screen to this workspace.
    EXPECT_EQ(qm::AppNavigator::screenView("DesktopWorkspace"),
              "desktop/views/desktop_workspace/DesktopWorkspaceView.qml");
}

// Returning to a built page shows the same page object (its state intact) and builds
// nothing; the time of a return is reported as a figure.
TEST_F(WorkspaceViewTest, ReturningToABuiltPageDoesNotRebuildIt) {
    loadFrame(QmDest::agent);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("desktopAgentView"); }));
    QPointer<QQuickItem> agentPage = page("agent");
    // Page state that a rebuild would lose.
    agentPage->setProperty("objectName", "keptAgentPage");
    // The first visit builds the page: the yardstick of a return, in the same run.
    QElapsedTimer timer;
    timer.start();
    controller().go(QmDest::feed);
    QCoreApplication::processEvents();
    const qint64 buildNs = timer.nsecsElapsed();
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(built(), 2);
    QPointer<QQuickItem> feedPage = page("feed");
    EXPECT_FALSE(harness.isVisible("keptAgentPage"));

    std::vector<qint64> returns;
    const int rounds = 50;
    for (int i = 0; i < rounds; ++i) {
        timer.start();
        controller().go(i % 2 == 0 ? QmDest::agent : QmDest::feed);
        QCoreApplication::processEvents();
        returns.push_back(timer.nsecsElapsed());
        ASSERT_TRUE(harness.waitForRendering());
    }
    std::sort(returns.begin(), returns.end());
    const double medianMs = double(returns[rounds / 2]) / 1e6;
    std::printf("[ bench ] returning to a built workspace page: median %.3f ms, worst %.3f ms over %d returns; "
                "building it %.3f ms\n",
                medianMs, double(returns.back()) / 1e6, rounds, double(buildNs) / 1e6);
    EXPECT_EQ(built(), 2);
    ASSERT_FALSE(agentPage.isNull());
    ASSERT_FALSE(feedPage.isNull());
    EXPECT_EQ(page("agent"), agentPage.data());
    EXPECT_EQ(page("feed"), feedPage.data());
    EXPECT_EQ(agentPage->objectName(), "keptAgentPage");
    EXPECT_TRUE(harness.isVisible("desktopPage") || harness.isVisible("keptAgentPage"));
    // A return costs a fraction of a build (on a busy machine both take longer).
    EXPECT_LT(medianMs, double(buildNs) / 1e6 / 2);
}

// Beyond the current page and the three shown before it, a page left is released and
// built again when it is next shown; the agent page stays, as does a page holding
// something of its own (a draft in the journal's composer, a page pushed in a frame).
TEST_F(WorkspaceViewTest, PagesLeftBehindTheLastFewAreReleasedAndBuiltAgainOnReturn) {
    loadFrame(QmDest::agent);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("desktopAgentView"); }));
    QPointer<QQuickItem> agent = page("agent");
    QHash<QString, QPointer<QQuickItem>> first;
    const QList<std::pair<QmDest, QString>> tour = {{QmDest::journal, "journal"},
                                                    {QmDest::music, "music"},
                                                    {QmDest::feed, "feed"},
                                                    {QmDest::analytics, "analytics"},
                                                    {QmDest::notifications, "notifications"}};
    for (const auto &[dest, key] : tour) {
        controller().go(dest);
        ASSERT_TRUE(harness.waitUntil([&, key = key] { return page(key) != nullptr; }));
        ASSERT_TRUE(harness.waitForRendering());
        first.insert(key, page(key));
    }
    // The journal, shown four pages ago, is released (its items deleted).
    EXPECT_TRUE(harness.waitUntil([&] { return gone(first.value("journal")); }));
    EXPECT_EQ(page("journal"), nullptr);
    for (const QString key : {"music", "feed", "analytics", "notifications"})
        EXPECT_EQ(page(key), first.value(key).data()) << key.toStdString();
    EXPECT_EQ(page("agent"), agent.data());
    EXPECT_EQ(built(), 6);

    // Shown again, it is built again (and now music, the oldest, goes).
    controller().go(QmDest::journal);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("desktopJournalView"); }));
    EXPECT_EQ(built(), 7);
    EXPECT_TRUE(harness.waitUntil([&] { return gone(first.value("music")); }));

    // A draft in the composer keeps the journal, and a pushed page keeps analytics.
    auto *journal = harness.find("desktopJournalView")->property("controller").value<QObject *>();
    ASSERT_NE(journal, nullptr);
    journal->property("composer").value<QObject *>()->setProperty("text", "Half a thought");
    QPointer<QQuickItem> keptJournal = page("journal");
    QQuickItem *analytics = page("analytics");
    ASSERT_EQ(analytics, first.value("analytics").data());
    const QVariantMap pushed;
    QMetaObject::invokeMethod(analytics, "push",
                              Q_ARG(QVariant, QString("desktop/views/studio/DesktopStudioLauncher.qml")),
                              Q_ARG(QVariant, pushed));
    ASSERT_TRUE(harness.waitUntil([&] { return analytics->property("depth").toInt() == 2; }));
    for (const QmDest dest : {QmDest::music, QmDest::videos, QmDest::meditation, QmDest::places, QmDest::settings}) {
        controller().go(dest);
        ASSERT_TRUE(harness.waitForRendering());
    }
    ASSERT_FALSE(keptJournal.isNull());
    EXPECT_EQ(page("journal"), keptJournal.data());
    EXPECT_EQ(page("analytics"), analytics);
    EXPECT_EQ(analytics->property("depth").toInt(), 2);
    EXPECT_EQ(page("agent"), agent.data());
    // Back on the journal, the draft is there as it was left.
    controller().go(QmDest::journal);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("desktopJournalView"); }));
    EXPECT_EQ(journal->property("composer").value<QObject *>()->property("text").toString(), "Half a thought");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// A page that falls out of the kept ones is released a moment after the switch, not
// while the page shown instead is being built and drawn; shown again before then, it
// is kept as it was.
TEST_F(WorkspaceViewTest, APageLetGoIsReleasedAMomentAfterTheSwitchAndKeptIfShownAgainFirst) {
    loadFrame(QmDest::agent);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("desktopAgentView"); }));
    QHash<QString, QPointer<QQuickItem>> first;
    const QList<std::pair<QmDest, QString>> tour = {{QmDest::journal, "journal"},
                                                    {QmDest::music, "music"},
                                                    {QmDest::feed, "feed"},
                                                    {QmDest::analytics, "analytics"}};
    for (const auto &[dest, key] : tour) {
        controller().go(dest);
        ASSERT_TRUE(harness.waitUntil([&, key = key] { return page(key) != nullptr; }));
        ASSERT_TRUE(harness.waitForRendering());
        first.insert(key, page(key));
    }
    EXPECT_EQ(built(), 5);

    // The journal falls out: right after the switch it is still there, unseen.
    controller().go(QmDest::notifications);
    ASSERT_NE(page("notifications"), nullptr);
    EXPECT_FALSE(gone(first.value("journal")));
    EXPECT_EQ(page("journal"), first.value("journal").data());
    EXPECT_FALSE(qm::test::QmlHarness::isEffectivelyVisible(first.value("journal")));
    // Back on it at once: nothing is built again, and music, now the oldest, goes.
    controller().go(QmDest::journal);
    EXPECT_TRUE(harness.waitUntil([&] { return gone(first.value("music")); }));
    EXPECT_EQ(page("music"), nullptr);
    ASSERT_FALSE(first.value("journal").isNull());
    EXPECT_EQ(page("journal"), first.value("journal").data());
    EXPECT_TRUE(harness.isVisible("desktopJournalView"));
    EXPECT_EQ(built(), 6);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(WorkspaceViewTest, ApprovalsAndRemindersAreTwoFramedActivityPagesWhoseTitleIsNeverDrawn) {
    loadFrame(QmDest::approvals);
    controller().go(QmDest::reminders);
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_EQ(built(), 2);
    QQuickItem *approvals = page("approvals");
    QQuickItem *reminders = page("reminders");
    ASSERT_NE(approvals, nullptr);
    ASSERT_NE(reminders, nullptr);
    EXPECT_NE(approvals, reminders);
    for (QQuickItem *frame : {approvals, reminders}) {
        EXPECT_EQ(frame->objectName(), "desktopFramedScreen");
        EXPECT_EQ(frame->property("title").toString(), "Activity");
        EXPECT_EQ(frame->property("rootIdentity").toString(), "desktop-dest-Activity");
    }
    // Each hosts the Activity page itself, not a placeholder, and the frame draws no
    // title of its own (the page's board switcher names the board).
    EXPECT_EQ(harness.findAll("todayScreen").size(), 2);
    for (QQuickItem *placeholder : harness.findAll("destinationPlaceholder"))
        EXPECT_FALSE(qm::test::QmlHarness::isEffectivelyVisible(placeholder));
    for (QQuickItem *title : harness.findAll("emptyStateTitle"))
        EXPECT_FALSE(qm::test::QmlHarness::isEffectivelyVisible(title) &&
                     title->property("text").toString() == "Activity");
}

TEST_F(WorkspaceViewTest, TheSchedulerAndAnalyticsAreTheirOwnPagesNotPlaceholders) {
    loadFrame(QmDest::scheduler);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("scheduledPostsScreen"); }));
    EXPECT_EQ(harness.text("schedulerTitle"), "Scheduled Posts");
    // The calendar's chart button opens the analytics page.
    harness.click("schedulerAnalytics");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("analyticsDashboardScreen"); }));
    EXPECT_EQ(controller().destination(), QmDest::analytics);
    for (QQuickItem *placeholder : harness.findAll("destinationPlaceholder"))
        EXPECT_FALSE(qm::test::QmlHarness::isEffectivelyVisible(placeholder));
}

TEST_F(WorkspaceViewTest, VideosIsTheVideosHomeNotAPlaceholder) {
    loadFrame(QmDest::videos);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("videosHomeScreen"); }));
    // Nobody is signed in here: the home says how to load.
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("videosHomeEmpty"); }));
    for (QQuickItem *placeholder : harness.findAll("destinationPlaceholder"))
        EXPECT_FALSE(qm::test::QmlHarness::isEffectivelyVisible(placeholder));
}

TEST_F(WorkspaceViewTest, TheFramedNavigatorKeepsItsFirstPageAndClosesPushedOnes) {
    loadFrame(QmDest::analytics);
    QQuickItem *frame = page("analytics");
    ASSERT_NE(frame, nullptr);
    QVariant closed = true;
    QMetaObject::invokeMethod(frame, "back", Q_RETURN_ARG(QVariant, closed));
    EXPECT_FALSE(closed.toBool());
    EXPECT_EQ(frame->property("depth").toInt(), 1);
    // Escape on the first page does nothing either.
    frame->forceActiveFocus();
    harness.pressKey(Qt::Key_Escape);
    EXPECT_EQ(frame->property("depth").toInt(), 1);

    const QVariantMap pushed{{"screen", "PushedInside"}, {"title", "Pushed inside"}};
    QMetaObject::invokeMethod(frame, "push",
                              Q_ARG(QVariant, QString("desktop/views/desktop_workspace/DesktopPagePlaceholder.qml")),
                              Q_ARG(QVariant, pushed));
    EXPECT_TRUE(harness.waitUntil([&] { return frame->property("depth").toInt() == 2; }));
    // The page fades in over the hosted screen, in place: nothing slides.
    auto *navigator = frame->findChild<QQuickItem *>("framedNavigator");
    ASSERT_NE(navigator, nullptr);
    auto *top = navigator->property("currentItem").value<QQuickItem *>();
    ASSERT_NE(top, nullptr);
    EXPECT_LT(top->opacity(), 1.0);
    EXPECT_EQ(top->x(), 0);
    EXPECT_TRUE(harness.waitUntil([&] { return top->opacity() == 1.0; }));
    EXPECT_EQ(top->x(), 0);
    // The shell stays around the pushed page.
    EXPECT_TRUE(harness.isVisible("titleBar"));
    EXPECT_TRUE(harness.isVisible("navRail"));
    frame->forceActiveFocus();
    harness.pressKey(Qt::Key_Escape);
    EXPECT_TRUE(harness.waitUntil([&] { return frame->property("depth").toInt() == 1; }));
}

// A tap on the rail row of the page shown closes what was opened over that page (the
// settings page's own subpages among them); another destination's opened page stays.
TEST_F(WorkspaceViewTest, TappingTheRailRowOfThePageShownLeavesItsSubpages) {
    loadFrame(QmDest::analytics);
    QQuickItem *analytics = page("analytics");
    ASSERT_NE(analytics, nullptr);
    const QVariantMap pushed{{"screen", "Elsewhere"}, {"title", "Elsewhere"}};
    const QVariant view = QString("desktop/views/desktop_workspace/DesktopPagePlaceholder.qml");
    QMetaObject::invokeMethod(analytics, "push", Q_ARG(QVariant, view), Q_ARG(QVariant, pushed));
    ASSERT_TRUE(harness.waitUntil([&] { return analytics->property("depth").toInt() == 2; }));

    controller().go(QmDest::settings);
    QQuickItem *settings = nullptr;
    ASSERT_TRUE(harness.waitUntil([&] { return (settings = page("settings")) != nullptr; }));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("settingsMyAccount"); }));
    QMetaObject::invokeMethod(settings, "push", Q_ARG(QVariant, view), Q_ARG(QVariant, pushed));
    ASSERT_TRUE(harness.waitUntil([&] { return settings->property("depth").toInt() == 2; }));
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("settingsMyAccount"); }));

    auto *navigator = settings->findChild<QQuickItem *>("framedNavigator");
    ASSERT_NE(navigator, nullptr);
    const auto placeholderBackShown = [&] {
        for (QQuickItem *back : harness.findAll("placeholderBack"))
            if (qm::test::QmlHarness::isEffectivelyVisible(back))
                return true;
        return false;
    };
    ASSERT_TRUE(harness.waitUntil([&] { return !navigator->property("busy").toBool() && placeholderBackShown(); }));

    harness.click("railItem_settings");
    EXPECT_TRUE(harness.waitUntil([&] { return settings->property("depth").toInt() == 1; }));
    EXPECT_TRUE(harness.waitUntil([&] { return !navigator->property("busy").toBool() && !placeholderBackShown(); }));
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("settingsMyAccount"); }));
    EXPECT_EQ(controller().destination(), QmDest::settings);
    // Tapped again on its first page, nothing changes.
    harness.click("railItem_settings");
    EXPECT_EQ(settings->property("depth").toInt(), 1);
    EXPECT_EQ(analytics->property("depth").toInt(), 2) << "a page not shown keeps what it opened";
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(shots() + "/rail-settings-again.png");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

TEST_F(WorkspaceViewTest, ABrightnessChangeRedrawsKeptPagesWithoutLosingThem) {
    loadFrame(QmDest::music);
    controller().go(QmDest::agent);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("desktopAgentView"); }));
    QPointer<QQuickItem> music = page("music");
    QPointer<QQuickItem> agent = page("agent");
    auto &theme = qm::AppThemeService::instance();
    QColor lightBg;
    for (bool light : {true, false}) {
        qm::test::await(theme.setBrightnessMode(light ? qm::AppBrightnessMode::light : qm::AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        const QImage shot =
            harness.screenshot(QString("%1/desktop-workspace-agent-%2.png").arg(shots(), light ? "light" : "dark"));
        const QColor bg = harness.find("desktopAgentView")->property("color").value<QColor>();
        EXPECT_EQ(light, bg.lightness() > 128);
        if (light)
            lightBg = bg;
        else
            EXPECT_NE(bg, lightBg);
    }
    EXPECT_EQ(page("music"), music.data());
    EXPECT_EQ(page("agent"), agent.data());
    EXPECT_EQ(built(), 2);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// A page hidden lets go of its decoded pictures and shows them again on its return,
// with what the person left on it (how far the settings were scrolled) as it was.
TEST_F(WorkspaceViewTest, AHiddenPageHoldsNoPicturesAndFindsThemAndItsStateOnReturn) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath("photo.png"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(qm::test::solidPng(Qt::darkCyan, QSize(320, 240)));
    file.close();
    const QUrl photo = QUrl::fromLocalFile(file.fileName());
    loadFrame(QmDest::settings);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("settingsView"); }));
    QPointer<QQuickItem> settings = page("settings");
    QQuickItem *view = harness.find("settingsView");
    QQuickItem *scroller = nullptr;
    for (QQuickItem *child : view->childItems())
        scroller = child->inherits("QQuickFlickable") ? child : scroller;
    ASSERT_NE(scroller, nullptr);
    ASSERT_TRUE(
        harness.waitUntil([&] { return scroller->property("contentHeight").toDouble() > scroller->height() + 200; }));
    scroller->setProperty("contentY", 200.0);
    // A picture on the page, as an avatar or a card shows one.
    QQmlComponent pictureKind(&harness.engine());
    pictureKind.setData("import QtQuick\nImage { objectName: 'pagePicture'; width: 160; height: 120 }", QUrl());
    QPointer<QQuickItem> picture =
        qobject_cast<QQuickItem *>(pictureKind.createWithInitialProperties({{"source", photo}}));
    ASSERT_NE(picture, nullptr) << pictureKind.errorString().toStdString();
    picture->setParent(view);
    picture->setParentItem(view);
    ASSERT_TRUE(harness.waitUntil([&] { return picture->property("status").toInt() == 1; }));
    // The decoded pictures under an item, past the size a hidden page lets go of.
    const auto pictures = [](QQuickItem *root) {
        QList<QQuickItem *> found, pending{root};
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeLast();
            if (item->inherits("QQuickImageBase") && item->property("status").toInt() == 1 &&
                item->implicitWidth() * item->implicitHeight() * 4 >= qm::DesktopMemory::kHiddenPictureBytes)
                found.append(item);
            pending.append(item->childItems());
        }
        return found;
    };
    const QList<QQuickItem *> shown = pictures(settings);
    ASSERT_TRUE(shown.contains(picture.data()));

    controller().go(QmDest::agent);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("desktopAgentView"); }));
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_TRUE(pictures(settings).isEmpty());
    EXPECT_EQ(picture->property("status").toInt(), 0);
    EXPECT_TRUE(picture->property("source").toUrl().isEmpty());
    EXPECT_TRUE(qm::DesktopMemory::instance().pending()) << "the pictures go with the next release";

    controller().go(QmDest::settings);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("settingsView"); }));
    EXPECT_EQ(page("settings"), settings.data());
    EXPECT_TRUE(harness.waitUntil([&] { return pictures(settings).size() == shown.size(); }));
    EXPECT_EQ(picture->property("source").toUrl(), photo);
    EXPECT_EQ(scroller->property("contentY").toDouble(), 200.0);
    ASSERT_TRUE(harness.waitForRendering());
    harness.screenshot(shots() + "/workspace-settings-shown-again.png");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace

// What a screen reader finds in the window, depth first from the window itself.
static void readerTree(QAccessibleInterface *node, QList<QAccessibleInterface *> &out, int depth = 0) {
    if (!node || depth > 200)
        return;
    out << node;
    for (int i = 0; i < node->childCount(); ++i)
        readerTree(node->child(i), out, depth + 1);
}

TEST_F(WorkspaceViewTest, TheRailAndTheTitleBarReachAScreenReader) {
    loadFrame(QmDest::agent);
    QList<QAccessibleInterface *> tree;
    readerTree(QAccessible::queryAccessibleInterface(harness.window()), tree);
    QHash<QString, QAccessibleInterface *> byName;
    for (QAccessibleInterface *node : tree) {
        const QString name = node->text(QAccessible::Name);
        if (!name.isEmpty() && !byName.contains(name))
            byName.insert(name, node);
    }
    // Every destination of the rail, the settings row, the window's buttons and search.
    int destinations = 0;
    QList<QQuickItem *> items{harness.window()->contentItem()};
    for (qsizetype i = 0; i < items.size(); ++i)
        items.append(items.at(i)->childItems());
    for (QQuickItem *item : std::as_const(items)) {
        if (!item->objectName().startsWith("railItem_") || !qm::test::QmlHarness::isEffectivelyVisible(item))
            continue;
        ++destinations;
        const QString label = item->property("item").toMap().value("label").toString();
        SCOPED_TRACE(label.toStdString());
        ASSERT_TRUE(byName.contains(label));
        EXPECT_EQ(byName.value(label)->role(), QAccessible::PageTab);
        EXPECT_EQ(byName.value(label)->state().selected, item->property("active").toBool());
    }
    EXPECT_GE(destinations, 10);
    for (const char *name : {"Minimize", "Maximize", "Close", "Search", "Collapse to the corner"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(byName.contains(name));
        EXPECT_EQ(byName.value(name)->role(), QAccessible::Button);
    }
    // A press through the reader goes where a click goes.
    QAccessibleInterface *settings = byName.value(controller().settingsItem().value("label").toString());
    ASSERT_NE(settings, nullptr);
    settings->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(controller().destination(), QmDest::settings);
}

TEST_F(WorkspaceViewTest, TheMediaLibraryDestinationIsItsOwnPage) {
    loadFrame(QmDest::mediaLibrary);
    ASSERT_TRUE(harness.waitUntil([&] { return page("mediaLibrary") != nullptr; }));
    QQuickItem *holder = page("mediaLibrary");
    EXPECT_TRUE(harness.waitUntil(
        [&] { return holder->findChild<QQuickItem *>("mediaLibraryScreen", Qt::FindChildrenRecursively) != nullptr; }));
    // A page with a view of its own makes no placeholder at all.
    EXPECT_EQ(holder->findChild<QQuickItem *>("destinationPlaceholder", Qt::FindChildrenRecursively), nullptr);
    EXPECT_EQ(holder->findChild<QQuickItem *>("placeholderBack", Qt::FindChildrenRecursively), nullptr);
}
