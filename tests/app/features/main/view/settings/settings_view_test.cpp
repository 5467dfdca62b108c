// The settings page as the person sees it: its cards, the colour theme and brightness
// chosen there, the posting review switch and its notice, and the logout, which wipes
// every store step by step even when one step fails, signs out and starts over on the
// welcome screen.
#include "features/main/view/settings/settings_page_model.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/features/notifications/screen_fixture.h"
#include "core/screen_requests.h"
#include "features/main/controller/home_controller.h"
#include "foundation/services.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/secure_store.h"
#include "routes/app_navigator.h"
#include "services/publishing/reviews/posting_review_policy_service.h"
#include "services/storage/disk_space_watch.h"
#include "shell/messages.h"
#include "widgets/toast/qm_toast.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <stdexcept>

using namespace qm;

namespace {

const QByteArray kSettingsQml = R"(
import QtQuick
import Quillmere

SettingsView { width: 480; height: 1300 }
)";

class SettingsViewTest : public test::CompanionScreenTest {
protected:
    void SetUp() override {
        CompanionScreenTest::SetUp();
        screens::installNotices(
            {nullptr, nullptr, [this](const QString &message, const QString &title, const QColor &) {
                 snacks << title + ": " + message;
             }});
        // The navigator's own start-over is put back at the end, for the cases after this one.
        startOverBefore = screens::installStartOver([this](const QString &screen) { startedOver << screen; });
        // The translation tables, from the application's module (no data folder here).
        Messages::instance().setDataDir(QString());
        run(Messages::instance().loadTranslations());
    }
    void TearDown() override {
        screens::installNotices({});
        screens::installStartOver(std::move(startOverBefore));
        CompanionScreenTest::TearDown();
    }
    QStringList snacks;
    QStringList startedOver;
    std::function<void(const QString &)> startOverBefore;
};

TEST_F(SettingsViewTest, TheCardsTheThemeAndTheBrightnessAreChosenHere) {
    show(kSettingsQml, QSize(480, 1300));
    // The keyed texts come from the translation table.
    EXPECT_EQ(text("settingsTitle"), "Settings");
    EXPECT_EQ(harness->find("settingsMyAccount")->property("title").toString(), "My Account");
    EXPECT_EQ(harness->find("settingsPreferences")->property("title").toString(), "Preferences");
    EXPECT_EQ(harness->find("settingsPrivacy")->property("title").toString(), "Privacy and security");
    EXPECT_EQ(harness->find("settingsLogout")->property("title").toString(), "Log out");
    EXPECT_TRUE(visible("settingsMyAccount"));
    EXPECT_TRUE(visible("settingsBlocked"));
    EXPECT_TRUE(visible("settingsLogout"));
    // The legal rows share the privacy glyph; Apple Health is the outlined heart.
    EXPECT_EQ(harness->find("settingsTerms")->property("icon"), harness->find("settingsPrivacy")->property("icon"));
    EXPECT_EQ(harness->find("settingsHealth")->property("iconStyle").toString(), "Regular");
    // This computer reads no Apple Health: the row is the health page's own name.
    EXPECT_EQ(harness->find("settingsHealth")->property("title").toString(), "Health");
    EXPECT_EQ(harness->find("settingsModelServer")->property("title").toString(), "Model server");
    EXPECT_EQ(harness->find("themedBackground")->property("visible").toBool(), true);
    EXPECT_FALSE(visible("settingsUpdateCard")) << "no updater is registered here";
    test::shootLightAndDark(*harness, "settings-view", &clock);

    // The logout sheet: the grab handle 8 below its top, the keyed texts; "dont_save"
    // only closes it.
    tap("settingsLogout");
    ASSERT_TRUE(visible("settingsLogoutSheet"));
    QQuickItem *sheet = harness->find("settingsLogoutSheet");
    QQuickItem *handle = sheet->findChild<QQuickItem *>("sheetHandle");
    QQuickItem *body = sheet->findChild<QQuickItem *>("sheetBody");
    ASSERT_TRUE(handle && body);
    EXPECT_EQ(handle->mapToItem(body, QPointF()).y(), 8);
    EXPECT_EQ(body->property("color").value<QColor>(), QColor("#161E33"));
    test::shootLightAndDark(*harness, "settings-logout-sheet", &clock);
    tap("settingsDontSave");
    EXPECT_FALSE(visible("settingsLogoutSheet"));
    EXPECT_TRUE(startedOver.isEmpty());

    // By the keys: Enter on the row opens the sheet with the keys on "Don't save", Tab
    // goes round the sheet's two answers only, Escape closes it and the keys go back to
    // the row.
    QQuickWindow *window = harness->window();
    QQuickItem *logoutRow = harness->find("settingsLogout");
    logoutRow->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(visible("settingsLogoutSheet"));
    EXPECT_EQ(window->activeFocusItem(), harness->find("settingsDontSaveArea"));
    EXPECT_TRUE(harness->find("settingsDontSaveArea")->findChild<QQuickItem *>("focusRing")->isVisible());
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(window->activeFocusItem(), harness->find("settingsSaveAndLogoutArea")) << "round the sheet's answers";
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(window->activeFocusItem(), harness->find("settingsDontSaveArea"));
    QTest::keyClick(window, Qt::Key_Backtab);
    EXPECT_EQ(window->activeFocusItem(), harness->find("settingsSaveAndLogoutArea"));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(visible("settingsLogoutSheet"));
    EXPECT_EQ(window->activeFocusItem(), logoutRow) << "the keys go back to the row";
    EXPECT_TRUE(startedOver.isEmpty());

    // The current swatch has the wide ring and its own glow; the others a thin ring and no glow.
    const auto glow = [&](const char *name) {
        return harness->find(QStringLiteral("settingsThemeGlow_") + QLatin1String(name))->property("opacity").toReal();
    };
    tap("settingsTheme_RosePink");
    ASSERT_TRUE(until([] { return AppThemeService::instance().colorThemeIndex() == 1; }));
    ASSERT_TRUE(until([&] { return glow("RosePink") == 1.0 && glow("OceanBlue") == 0.0; }));
    EXPECT_DOUBLE_EQ(
        harness->find("settingsTheme_RosePink")->property("border").value<QObject *>()->property("width").toReal(),
        2.5);
    EXPECT_NE(harness->find("settingsThemeFill_RosePink"), nullptr);
    tap("settingsBrightness_Dark");
    ASSERT_TRUE(until([] { return !AppThemeService::instance().isLightMode(); }));
    tap("settingsTheme_OceanBlue");
    tap("settingsBrightness_Light");
    ASSERT_TRUE(until([] { return AppThemeService::instance().isLightMode(); }));
    expectNoWarnings();
}

TEST_F(SettingsViewTest, ThePostingReviewSwitchWritesTheSettingAndSaysSo) {
    show(kSettingsQml, QSize(480, 1300));
    auto *model = harness->rootObject()->property("model").value<SettingsPageModel *>();
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->reviewRequired());
    model->setReviewRequired(false);
    ASSERT_TRUE(until([&] { return !snacks.isEmpty(); }));
    EXPECT_EQ(snacks, QStringList({"Posting Review: Professional review is OFF. Publishing can proceed directly."}));
    EXPECT_FALSE(run(PostingReviewPolicyService::isReviewRequired()));
    // The switch follows the stored value when it comes back.
    ASSERT_TRUE(until([&] {
        clock.advance(100);
        return !model->reviewRequired();
    }));
}

TEST_F(SettingsViewTest, ThePageBringsAHomeControllerWhenNoneIsRegisteredAndTakesItAway) {
    Services::instance().remove<HomeController>({}, true);
    ASSERT_EQ(Services::instance().tryFind<HomeController>(), nullptr);
    show(kSettingsQml, QSize(480, 1300));
    EXPECT_NE(Services::instance().tryFind<HomeController>(), nullptr);
    harness.reset();
    test::settle();
    EXPECT_EQ(Services::instance().tryFind<HomeController>(), nullptr);

    // A registered one is used and stays when the page goes.
    const auto home = Services::instance().put(std::make_shared<HomeController>());
    harness = std::make_unique<test::QmlHarness>();
    harness->addImportPath(kQmlImportPath);
    show(kSettingsQml, QSize(480, 1300));
    EXPECT_EQ(Services::instance().tryFind<HomeController>(), home);
    harness.reset();
    test::settle();
    EXPECT_EQ(Services::instance().tryFind<HomeController>(), home);
    Services::instance().remove<HomeController>({}, true);
}

TEST_F(SettingsViewTest, TheBackArrowShowsOnlyWhenThePageWasPushedOverAnother) {
    AppNavigator &navigator = AppNavigator::instance();
    navigator.setRoot("/settings-test", "SettingsTestRoot");
    show(kSettingsQml, QSize(480, 1300));
    EXPECT_FALSE(visible("settingsBack")) << "nothing to go back to";
    navigator.pushScreen("/settings", "SettingsView");
    harness = std::make_unique<test::QmlHarness>();
    harness->addImportPath(kQmlImportPath);
    show(kSettingsQml, QSize(480, 1300));
    ASSERT_TRUE(visible("settingsBack"));
    tap("settingsBack");
    EXPECT_FALSE(navigator.canGoBack());
    EXPECT_EQ(navigator.currentPage().value("screen").toString(), "SettingsTestRoot");
}

TEST_F(SettingsViewTest, TheLogoutForgetsWhatIsInMemoryBeforeTheStoresAndTheTokenBeforeItsStore) {
    QStringList names;
    for (const SettingsPageModel::Step &step : SettingsPageModel::wipeSteps())
        names << step.name;
    EXPECT_EQ(names, (QStringList{"journal entries", "picture cache", "settings box", "preferences", "desktop sign-in",
                                  "secure store", "push token", "short videos", "user state", "document cache"}));
}

TEST_F(SettingsViewTest, LogoutWipesEveryStoreEvenWhenAStepFailsAndStartsOverOnTheWelcomeScreen) {
    auto &platform = platform::Platform::instance();
    platform.preferences().setString("some_key", "kept");
    run(platform.secureStore().write("qm_model_api_key", "secret"));
    QList<SettingsPageModel::Step> steps = SettingsPageModel::wipeSteps();
    // A step that fails early must not keep the later ones from running.
    steps.insert(0, {QStringLiteral("failing"), []() -> QCoro::Task<void> {
                         throw std::runtime_error("the cache folder is busy");
                         co_return;
                     }});
    const QStringList failed = run(SettingsPageModel::runLogout(steps));
    EXPECT_EQ(failed, QStringList({"failing"}));
    EXPECT_FALSE(platform.preferences().containsKey("some_key"));
    EXPECT_FALSE(run(platform.secureStore().read("qm_model_api_key")).has_value());
    EXPECT_FALSE(platform.auth().currentUser().has_value());
    EXPECT_EQ(startedOver, QStringList({"WelcomeLoginScreen"}));
}

// On a full disk the logout is not begun: every store as it was, still signed in, told
// "Not saved: the disk is full. You are still signed in. ..." with Retry; once the disk
// has room, Retry logs out.
TEST_F(SettingsViewTest, OnAFullDiskTheLogoutIsNotBegunAndItsRetryLogsOutOnceThereIsRoom) {
    struct Forget {
        ~Forget() { DiskSpaceWatch::instance().resetForTests(); }
    } forget;
    std::atomic<qint64> free = 4096;
    DiskSpaceWatch::instance().useForTests(dir.path(), [&free](const QString &) { return free.load(); });
    QStringList told;
    std::function<void()> retry;
    screens::installNotices({.error = [&told](const QString &message) { told << message; },
                             .action =
                                 [&](const QString &label, const QString &message, std::function<void()> action, int) {
                                     told << label + ": " + message;
                                     retry = std::move(action);
                                 }});
    auto &platform = platform::Platform::instance();
    platform.preferences().setString("some_key", "kept");
    run(platform.secureStore().write("qm_model_api_key", "secret"));
    ASSERT_TRUE(platform.auth().currentUser().has_value());

    SettingsPageModel model;
    model.logout();
    ASSERT_TRUE(test::waitUntil([&] { return !model.loggingOut() && !told.isEmpty(); }, 15000));
    EXPECT_TRUE(told.contains("Retry: " + DiskSpaceWatch::refusedStepText("You are still signed in.")))
        << told.join(u'\n').toStdString();
    EXPECT_TRUE(platform.preferences().containsKey("some_key"));
    EXPECT_EQ(run(platform.secureStore().read("qm_model_api_key")), std::optional<QString>("secret"));
    EXPECT_TRUE(platform.auth().currentUser().has_value());
    EXPECT_TRUE(startedOver.isEmpty());

    free = 500LL * 1024 * 1024;
    ASSERT_TRUE(retry);
    retry();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            clock.advance(50);
            return !startedOver.isEmpty();
        },
        15000));
    EXPECT_FALSE(platform.preferences().containsKey("some_key"));
    EXPECT_FALSE(run(platform.secureStore().read("qm_model_api_key")).has_value());
    EXPECT_FALSE(platform.auth().currentUser().has_value());
    EXPECT_EQ(startedOver, QStringList({"WelcomeLoginScreen"}));
}

} // namespace

// In the workspace's frame, "Apple Health" opens the health dashboard (not connected on
// this computer) with its way back, and no page of the settings says "not available".
TEST_F(SettingsViewTest, AppleHealthOpensTheDashboardWithItsWayBack) {
    show(R"(
import QtQuick
import Quillmere

DesktopFramedScreen {
    width: 900; height: 1300
    title: "Settings"; screen: "SettingsView"; view: "features/main/view/settings/SettingsView.qml"
}
)",
         QSize(900, 1300));
    ASSERT_TRUE(until([&] { return visible("settingsHealth"); }));
    tap("settingsHealth");
    // The frame's page transition runs on the test's clock.
    const auto settled = [&] {
        return until([&] {
            clock.advance(50);
            return !harness->find("framedNavigator")->property("busy").toBool();
        });
    };
    ASSERT_TRUE(settled());
    ASSERT_TRUE(until([&] { return visible("healthNotConnected"); }));
    EXPECT_EQ(harness->rootObject()->property("depth").toInt(), 2);
    EXPECT_FALSE(visible("destinationPlaceholder"));
    ASSERT_TRUE(harness->waitForRendering());
    test::shootLightAndDark(*harness, "settings-apple-health", &clock);
    tap("healthBack");
    ASSERT_TRUE(until([&] { return harness->rootObject()->property("depth").toInt() == 1; }));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(until([&] { return visible("settingsHealth"); }));

    // A destination without a view of its own opened in the frame: its notice, and the
    // way back to the page under it.
    const QVariant placeholder = QStringLiteral("desktop/views/desktop_workspace/DesktopPagePlaceholder.qml");
    const QVariant named = QVariantMap{{"screen", "SomewhereElse"}, {"title", "SomewhereElse"}};
    QMetaObject::invokeMethod(harness->rootObject(), "push", Q_ARG(QVariant, placeholder), Q_ARG(QVariant, named));
    ASSERT_TRUE(settled());
    // (the frame's own first page is a holder too, with no way back)
    ASSERT_TRUE(until([&] { return shown("placeholderBack").size() == 1; }));
    EXPECT_EQ(shown("destinationPlaceholder").size(), 1);
    tap(shown("placeholderBack").first());
    ASSERT_TRUE(until([&] { return harness->rootObject()->property("depth").toInt() == 1; }));
    expectNoWarnings();
}

// In the workspace's frame the page fits itself to the frame at every window width, as
// on a phone: the cards run the frame's width with 16 on either side, under the title
// centred over them (the frame beside the expanded rail of the least window, of a
// 1440 and of a 2560 wide one).
TEST_F(SettingsViewTest, TheCardsSpanTheFrameUnderTheirCentredTitleAtEveryWindowWidth) {
    for (const int window : {960, 1440, 2560}) {
        const int frame = window - 232;
        SCOPED_TRACE(window);
        show(QStringLiteral("import QtQuick\nimport Quillmere\n"
                            "DesktopFramedScreen { width: %1; height: 900\n"
                            "  title: \"Settings\"; screen: \"SettingsView\"; "
                            "view: \"features/main/view/settings/SettingsView.qml\" }")
                 .arg(frame)
                 .toUtf8(),
             QSize(frame, 900));
        ASSERT_TRUE(until([&] { return visible("settingsMyAccount"); }));
        QQuickItem *root = qobject_cast<QQuickItem *>(harness->rootObject());
        QQuickItem *column = harness->find("settingsCards");
        const QRectF cards = column->mapRectToItem(root, QRectF(QPointF(), column->size()));
        QQuickItem *title = harness->find("settingsTitle");
        const QRectF heading = title->mapRectToItem(root, QRectF(QPointF(), title->size()));
        EXPECT_DOUBLE_EQ(cards.left(), 16);
        EXPECT_DOUBLE_EQ(cards.right(), frame - 16);
        EXPECT_NEAR(cards.center().x(), heading.center().x(), 1.0);
        EXPECT_NEAR(heading.center().x(), frame / 2.0, 1.0);
        // The rows end where their card ends: the arrow of a row at the right edge.
        QQuickItem *row = harness->find("settingsMyAccount");
        EXPECT_DOUBLE_EQ(row->mapRectToItem(root, QRectF(QPointF(), row->size())).right(), cards.right());
        test::shootLightAndDark(*harness, QStringLiteral("settings-view-%1").arg(window), &clock);
        expectNoWarnings();
    }
}

// Every page the settings lead to opens in the workspace's frame as a page of its own
// (never the notice of a missing page), is drawn without a QML warning, and closes
// back to the settings.
TEST_F(SettingsViewTest, EverySettingsPageOpensInTheFrameAndClosesBackToTheSettings) {
    show(R"(
import QtQuick
import Quillmere

DesktopFramedScreen {
    width: 1000; height: 800
    title: "Settings"; screen: "SettingsView"; view: "features/main/view/settings/SettingsView.qml"
}
)",
         QSize(1000, 800));
    ASSERT_TRUE(until([&] { return visible("settingsMyAccount"); }));
    const auto settled = [&] {
        return until([&] {
            clock.advance(50);
            return !harness->find("framedNavigator")->property("busy").toBool();
        });
    };
    const QString folder = qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath());
    const char *rows[] = {"settingsMyAccount",   "settingsConnections",   "settingsMyAvatars",  "settingsStanding",
                          "settingsEarnings",    "settingsNotifications", "settingsPhoneCalls", "settingsBlocked",
                          "settingsPreferences", "settingsHealth"};
    for (const char *row : rows) {
        SCOPED_TRACE(row);
        QQuickItem *item = harness->find(row);
        ASSERT_NE(item, nullptr);
        // Rows below the fold are scrolled into sight first, as a person would.
        QQuickItem *body = item->parentItem();
        while (body && !body->inherits("QQuickFlickable"))
            body = body->parentItem();
        ASSERT_NE(body, nullptr);
        const qreal y = item->mapToItem(body->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y();
        const qreal end = std::max<qreal>(0, body->property("contentHeight").toReal() - body->height());
        body->setProperty("contentY", std::clamp<qreal>(y - 100, 0, end));
        ASSERT_TRUE(harness->waitForRendering(200));
        tap(row);
        ASSERT_TRUE(until([&] { return harness->rootObject()->property("depth").toInt() == 2; }));
        ASSERT_TRUE(settled());
        for (int i = 0; i < 6; ++i)
            clock.advance(50);
        ASSERT_TRUE(harness->waitForRendering(300));
        EXPECT_TRUE(shown("destinationPlaceholder").isEmpty()) << "a page that does not exist";
        // Each page in both looks, shot once its colour changes have run their course.
        for (const bool light : {true, false}) {
            run(AppThemeService::instance().setBrightnessMode(light ? AppBrightnessMode::light
                                                                    : AppBrightnessMode::dark));
            int steps = 0;
            ASSERT_TRUE(until([&] {
                clock.advance(50);
                harness->waitForRendering(20);
                return ++steps >= 20;
            }));
            ASSERT_TRUE(harness->waitForRendering(200));
            harness->screenshot(QString("%1/settings-page-%2-%3.png").arg(folder, row, light ? "light" : "dark"));
        }
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        QMetaObject::invokeMethod(harness->rootObject(), "back");
        ASSERT_TRUE(until([&] { return harness->rootObject()->property("depth").toInt() == 1; }));
        ASSERT_TRUE(settled());
        ASSERT_TRUE(until([&] { return visible(row); }));
    }
    expectNoWarnings();
}

// The logout sheet's buttons answer the mouse in the window, as they answer the
// keyboard, even while the window's toast is up ("The disk ... is nearly full"): the
// toast stays above the sheet, a click on "Don't save" closes the sheet, signed in, and
// one on "Save and log out" logs out and starts over on the welcome screen.
TEST_F(SettingsViewTest, TheLogoutSheetsButtonsAnswerAMouseClickUnderTheWindowsToast) {
    show(R"(
import QtQuick
import Quillmere

Item {
    width: 1208; height: 880
    DialogLayer {
        anchors.fill: parent
        ToastHost {
            anchors.fill: parent
            DesktopRoot {
                anchors.fill: parent
                DesktopFramedScreen {
                    anchors.fill: parent
                    title: "Settings"; screen: "SettingsView"; view: "features/main/view/settings/SettingsView.qml"
                }
            }
        }
    }
}
)",
         QSize(1208, 880));
    ASSERT_TRUE(until([&] { return visible("settingsLogout"); }));
    // A toast that stays up while the person goes on.
    QmToast::instance().showErrorToast(QString::fromUtf8(DiskSpaceWatch::kNearlyFullText));
    QQuickItem *toast = harness->find("toastOverlayBar");
    // (the toast's time runs on the test's clock, which stands still here)
    ASSERT_TRUE(until([&] {
        return test::QmlHarness::isEffectivelyVisible(toast) &&
               harness->find("toastOverlay")->property("progress") == 1.0;
    }));
    // Nothing of the toast lies over the sheet's buttons.
    const auto uncovered = [&](const char *button) {
        QQuickItem *item = harness->find(button);
        const QRectF at = item->mapRectToScene(QRectF(QPointF(), item->size()));
        const QRectF over = toast->mapRectToScene(QRectF(QPointF(), toast->size()));
        return !at.intersects(over);
    };
    // The logout row is below the fold: scrolled into sight, as a person would.
    const auto openSheet = [&] {
        QQuickItem *row = harness->find("settingsLogout");
        QQuickItem *body = row->parentItem();
        while (body && !body->inherits("QQuickFlickable"))
            body = body->parentItem();
        ASSERT_NE(body, nullptr);
        body->setProperty("contentY", std::max<qreal>(0, body->property("contentHeight").toReal() - body->height()));
        ASSERT_TRUE(harness->waitForRendering(200));
        tap("settingsLogout");
        ASSERT_TRUE(until([&] { return visible("settingsSaveAndLogout"); }));
    };
    auto &platform = platform::Platform::instance();
    ASSERT_TRUE(platform.auth().currentUser().has_value());

    openSheet();
    ASSERT_TRUE(test::QmlHarness::isEffectivelyVisible(toast));
    ASSERT_TRUE(until([&] { return uncovered("settingsSaveAndLogout") && uncovered("settingsDontSave"); }))
        << "the toast lies over the sheet's buttons";
    harness->screenshot(QDir::temp().filePath("settings-logout-sheet-under-toast.png"));
    tap("settingsDontSave");
    EXPECT_TRUE(until([&] { return !visible("settingsLogoutSheet"); }));
    EXPECT_TRUE(platform.auth().currentUser().has_value());
    EXPECT_TRUE(startedOver.isEmpty());

    openSheet();
    tap("settingsSaveAndLogout");
    EXPECT_TRUE(until([&] { return !visible("settingsLogoutSheet"); }));
    ASSERT_TRUE(until(
        [&] {
            clock.advance(50);
            return !startedOver.isEmpty();
        },
        15000));
    EXPECT_EQ(startedOver, QStringList({"WelcomeLoginScreen"}));
    EXPECT_FALSE(platform.auth().currentUser().has_value());
    expectNoWarnings();
}
