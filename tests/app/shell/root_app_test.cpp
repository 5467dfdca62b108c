#include "common/storage_prefs/storage_prefs.h"
#include "core/qml_module.h"
#include "features/auth/auth_controller.h"
#include "features/story/story_screen_controller.h"
#include "foundation/services.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "routes/app_navigator.h"
#include "services/app_links/link_navigator.h"
#include "services/life_signals/context_signals_service.h"
#include "services/location/location_service.h"
#include "services/notification/notification_service.h"
#include "services/session/app_state_service.h"
#include "services/usage/user_activity_service.h"
#include "shell/root_app.h"
#include "support/await.h"
#include "support/qml_harness.h"
#include "support/virtual_clock.h"

#include "support/store_test.h"

#include "app/services/notification/recording_navigation.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPointer>
#include <QQuickWindow>

namespace {

using qm::platform::DocumentStore;
using qm::platform::Platform;

QString signIn() {
    auto result =
        qm::test::await(Platform::instance().auth().createUserWithEmailAndPassword("ann@example.com", "secret-pass-1"));
    return result.user.uid;
}

QVariantMap userDoc(const QString &uid) {
    return qm::test::await(Platform::instance().documents().get(DocumentStore::doc("users/" + uid))).data;
}

void put(const QString &path, const QVariantMap &data) {
    qm::test::await(Platform::instance().documents().set(DocumentStore::doc(path), data));
}

// The workspace is showing after a skipped splash; the background check runs.
QString screenAfterCheck() {
    auto &nav = qm::AppNavigator::instance();
    nav.setRoot("DesktopWorkspace", "DesktopWorkspace");
    qm::RootApp root(nullptr, nullptr, nullptr);
    qm::test::await(root.verifyUserStateInBackground());
    return nav.currentPage().value("screen").toString();
}

// The actions and timestamps of the usage documents of uid, in the order written.
QList<QPair<QString, QString>> usage(const QString &uid) {
    QList<QPair<QString, QString>> list;
    auto snap =
        qm::test::await(Platform::instance().documents().query(DocumentStore::collection("users/" + uid + "/usage")));
    for (const auto &doc : snap.documents)
        for (const QVariant &a : doc.data.value("activities").toList())
            list.append({a.toMap().value("action").toString(), a.toMap().value("timestamp").toString()});
    return list;
}

// The root view over nav, in a 1280 x 720 window.
void loadAppRoot(qm::test::QmlHarness &harness, qm::AppNavigator &nav) {
    harness.addImportPath(qm::kQmlImportPath);
    harness.setWindowSize(QSize(1280, 720));
    harness.setInitialProperties({{"navigator", QVariant::fromValue<QObject *>(&nav)}});
    harness.load(qm::qmlFileUrl("shell/AppRoot.qml"));
}

} // namespace

TEST(RootAppTest, LifecycleChangesRecordTheSession) {
    qm::test::FreshPlatform fresh;
    qm::test::VirtualClock clock(QDateTime::fromString("2026-03-01T09:00:00Z", Qt::ISODate));
    qm::ScopedClock use(&clock);
    auto &prefs = Platform::instance().preferences();
    qm::RootApp root(nullptr, nullptr, nullptr);
    const int resumedAtStart = qm::ContextSignalsService::resumedReports;
    const int backgroundAtStart = qm::ContextSignalsService::backgroundReports;

    root.onApplicationStateChanged(Qt::ApplicationInactive); // before the first resume: nothing
    EXPECT_FALSE(prefs.containsKey("app_backgrounded_at"));
    EXPECT_FALSE(prefs.containsKey("session_active"));

    root.onApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(prefs.getBool("session_active"), std::optional<bool>(true));
    EXPECT_EQ(qm::ContextSignalsService::resumedReports, resumedAtStart + 1);

    clock.advance(5000);
    root.onApplicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(prefs.getInt("app_backgrounded_at"), std::optional<qint64>(clock.nowMs()));
    EXPECT_EQ(qm::ContextSignalsService::backgroundReports, backgroundAtStart + 1);
    clock.advance(5000);
    root.onApplicationStateChanged(Qt::ApplicationHidden); // still paused: nothing new
    EXPECT_EQ(prefs.getInt("app_backgrounded_at"), std::optional<qint64>(clock.nowMs() - 5000));
    EXPECT_EQ(qm::ContextSignalsService::backgroundReports, backgroundAtStart + 1);

    root.onApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(qm::ContextSignalsService::resumedReports, resumedAtStart + 2);
    root.onDetached();
    EXPECT_EQ(prefs.getBool("session_active"), std::optional<bool>(false));
    root.onApplicationStateChanged(Qt::ApplicationActive); // nothing after the end
    EXPECT_EQ(prefs.getBool("session_active"), std::optional<bool>(false));
}

TEST(RootAppTest, LifecycleEventsAreRecordedInTheUsageDocument) {
    qm::test::FreshPlatform fresh;
    const QString uid = signIn();
    qm::RootApp root(nullptr, nullptr, nullptr);
    root.onApplicationStateChanged(Qt::ApplicationActive);
    root.onApplicationStateChanged(Qt::ApplicationInactive);
    root.onDetached();
    QStringList actions;
    ASSERT_TRUE(qm::test::waitUntil([&] {
        actions.clear();
        auto snap = qm::test::await(
            Platform::instance().documents().query(DocumentStore::collection("users/" + uid + "/usage")));
        for (const auto &doc : snap.documents)
            for (const QVariant &a : doc.data.value("activities").toList())
                actions << a.toMap().value("action").toString();
        return actions.size() >= 4;
    })) << actions.join(",").toStdString();
    EXPECT_EQ(actions, (QStringList{"app_opened", "app_resumed", "app_backgrounded", "app_closed"}));
}

// With a window, the opening is written once the window has drawn its first frame (or
// at the end when none came), stamped with the time the root was made, and before a
// closing.
TEST(RootAppTest, WithAWindowTheOpeningIsWrittenAfterTheFirstFrame) {
    for (const bool frameDrawn : {true, false}) {
        SCOPED_TRACE(frameDrawn ? "a frame drawn" : "no frame before the end");
        qm::test::FreshPlatform fresh;
        qm::test::VirtualClock clock(QDateTime::fromString("2026-03-01T09:00:00Z", Qt::ISODate));
        qm::ScopedClock use(&clock);
        const QString uid = signIn();
        const QString openedAt = qm::UserActivityService::localTimestamp(clock.now().toLocalTime());
        QQuickWindow window;
        qm::RootApp root(nullptr, &window, nullptr);
        // Turns of the event loop pass without a frame: nothing is written yet.
        qm::test::waitUntil([] { return false; }, 200);
        EXPECT_TRUE(usage(uid).isEmpty());
        clock.advance(5000);
        if (frameDrawn) {
            Q_EMIT window.frameSwapped();
            ASSERT_TRUE(qm::test::waitUntil([&] { return !usage(uid).isEmpty(); }));
            EXPECT_EQ(usage(uid), (QList<QPair<QString, QString>>{{"app_opened", openedAt}}));
            Q_EMIT window.frameSwapped(); // a later frame writes nothing more
        }
        root.onDetached();
        ASSERT_TRUE(qm::test::waitUntil([&] { return usage(uid).size() >= 2; }));
        const auto written = usage(uid);
        ASSERT_EQ(written.size(), 2);
        EXPECT_EQ(written.at(0), (QPair<QString, QString>{"app_opened", openedAt}));
        EXPECT_EQ(written.at(1).first, "app_closed");
    }
}

TEST(RootAppTest, TheEndOfTheRootStopsTheLocalStoresDeviceListener) {
    qm::test::FreshPlatform fresh;
    const QString uid = signIn();
    {
        qm::RootApp root(nullptr, nullptr, nullptr);
        qm::test::await(qm::StoragePrefs::initializeSync());
        ASSERT_EQ(qm::StoragePrefs::deviceListenerAccount(), uid);
    }
    EXPECT_TRUE(qm::StoragePrefs::deviceListenerAccount().isEmpty());
    // A sign-in after the end starts nothing.
    qm::test::await(Platform::instance().auth().signOut());
    qm::test::await(Platform::instance().auth().signInWithEmailAndPassword("ann@example.com", "secret-pass-1"));
    EXPECT_TRUE(qm::StoragePrefs::deviceListenerAccount().isEmpty());
}

TEST(RootAppTest, WithoutASignedInPersonTheCheckSendsToSignIn) {
    qm::test::FreshPlatform fresh;
    EXPECT_EQ(screenAfterCheck(), "WelcomeLoginScreen");
    EXPECT_TRUE(qm::Services::instance().isRegistered<qm::AuthController>()); // the bindings ran
}

TEST(RootAppTest, AnOnboardedPersonWithAnAvatarStays) {
    qm::test::FreshPlatform fresh;
    const QString uid = signIn();
    put("users/" + uid, {{"onboardingComplete", true}, {"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Ava"}}}});
    EXPECT_EQ(screenAfterCheck(), "DesktopWorkspace");
    EXPECT_TRUE(userDoc(uid).contains("last_login")); // the sign-in bookkeeping ran
    EXPECT_FALSE(qm::LocationService::updateInFlight);
}

TEST(RootAppTest, AMissingUserDocumentIsRecreatedAndThePersonGoesToTheFirstTimeFlow) {
    qm::test::FreshPlatform fresh;
    const QString uid = signIn();
    EXPECT_EQ(screenAfterCheck(), "FirstTimeUserFlow");
    const QVariantMap doc = userDoc(uid);
    EXPECT_EQ(doc.value("uid").toString(), uid);
    EXPECT_EQ(doc.value("email").toString(), "ann@example.com");
    EXPECT_EQ(doc.value("mobileNo").toString(), "");
    EXPECT_EQ(doc.value("role").toString(), "user");
    EXPECT_EQ(doc.value("profile").toMap(),
              (QVariantMap{{"profile_image", ""}, {"full_name", ""}, {"description", ""}}));
    EXPECT_EQ(doc.value("entries"), QVariant(QVariantList{}));
    EXPECT_EQ(doc.value("session").toLongLong(), 1);
    EXPECT_EQ(doc.value("Stage").toLongLong(), 1);
    EXPECT_EQ(doc.value("prompts").toLongLong(), 0);
    EXPECT_EQ(doc.value("onboardingComplete"), QVariant(false));
    EXPECT_EQ(doc.value("emailVerified"), QVariant(false));
    EXPECT_TRUE(doc.value("createdAt").toDateTime().isValid());
    EXPECT_TRUE(doc.value("updatedAt").toDateTime().isValid());
}

TEST(RootAppTest, AnAvatarTheAccountOwnsHealsTheMissingPointer) {
    qm::test::FreshPlatform fresh;
    struct Case {
        bool userDocExists;
        bool ownAvatar; // else a public avatar naming the account
    };
    const Case cases[] = {{false, true}, {true, true}, {true, false}};
    const QString uid = signIn();
    for (const Case &c : cases) {
        qm::test::await(Platform::instance().documents().remove(DocumentStore::doc("users/" + uid)));
        qm::test::await(Platform::instance().documents().remove(DocumentStore::doc("users/" + uid + "/avatars/av7")));
        qm::test::await(Platform::instance().documents().remove(DocumentStore::doc("avatars/av7")));
        qm::test::await(Platform::instance().documents().remove(DocumentStore::doc("avatars/pub3")));
        if (c.userDocExists)
            put("users/" + uid, {{"onboardingComplete", true}, {"keep", "me"}});
        if (c.ownAvatar) {
            put("users/" + uid + "/avatars/av7", {{"name", "Nova"}});
            put("avatars/av7", {{"name", "Nova"}, {"userId", uid}, {"imageUrl", "file:///nova.png"}});
        } else {
            put("avatars/pub3", {{"name", "Sol"}, {"userId", uid}});
        }
        // A missing user document is made again first; the heal then writes into it.
        EXPECT_EQ(screenAfterCheck(), "DesktopWorkspace");
        const QVariantMap doc = userDoc(uid);
        const QVariantMap pointer = doc.value("currentAvatar").toMap();
        // The pointer is the public avatar document with its id and the write's version.
        EXPECT_EQ(pointer.value("id").toString(), c.ownAvatar ? "av7" : "pub3");
        EXPECT_EQ(pointer.value("name").toString(), c.ownAvatar ? "Nova" : "Sol");
        EXPECT_GT(pointer.value("cacheVersion").toLongLong(), 0);
        EXPECT_EQ(doc.value("onboardingComplete"), QVariant(true));
        if (c.userDocExists) {
            EXPECT_EQ(doc.value("keep").toString(), "me"); // updated, not replaced
        }
    }
}

TEST(RootAppTest, AStoredAvatarIdTextEndsTheCheckQuietly) {
    qm::test::FreshPlatform fresh;
    const QString uid = signIn();
    put("users/" + uid, {{"onboardingComplete", false}, {"currentAvatar", "av1"}});
    EXPECT_EQ(screenAfterCheck(), "DesktopWorkspace");
    EXPECT_EQ(userDoc(uid).value("currentAvatar").toString(), "av1");
}

TEST(RootAppTest, PostFirstFrameWorkRunsOnceAndChecksOnlyWhenTheSplashWasSkipped) {
    qm::test::FreshPlatform fresh;
    qm::AppStateService::skipSplash = false;
    auto &nav = qm::AppNavigator::instance();
    nav.setRoot("/splash", "SplashView");
    qm::RootApp root(nullptr, nullptr, nullptr);
    root.onFirstFrame();
    ASSERT_TRUE(qm::test::waitUntil([&] { return root.postFirstFrameDone(); }));
    EXPECT_TRUE(qm::NotificationService::initialized);
    EXPECT_EQ(nav.currentPage().value("screen").toString(), "SplashView"); // no check without a skip

    qm::AppStateService::skipSplash = true;
    nav.setRoot("DesktopWorkspace", "DesktopWorkspace");
    qm::RootApp skipped(nullptr, nullptr, nullptr);
    skipped.onFirstFrame();
    skipped.onFirstFrame();
    ASSERT_TRUE(qm::test::waitUntil([&] { return skipped.postFirstFrameDone(); }));
    EXPECT_EQ(nav.currentPage().value("screen").toString(), "WelcomeLoginScreen"); // nobody signed in
}

// The program hands a story's "make a post" request to the agent: its page comes
// forward with the request sent there.
TEST(RootAppTest, AStorysPostRequestGoesToTheAgent) {
    qm::test::FreshPlatform fresh;
    qm::AppStateService::skipSplash = false;
    qm::AppNavigator::instance().setRoot("/splash", "SplashView");
    auto navigation = std::make_shared<qm::test::RecordingNavigation>();
    qm::RootApp root(nullptr, nullptr, nullptr);
    qm::NotificationService::setNavigation(navigation);
    qm::story::StoryScreenController story;
    story.askAgent();
    ASSERT_EQ(navigation->calls.size(), 1);
    EXPECT_EQ(navigation->calls.first(), "drawer:||" + story.postRequest());
    EXPECT_TRUE(story.postRequest().startsWith("Make a post from my "));
    qm::NotificationService::resetForTests();
}

TEST(AppRootViewTest, ShowsTheFirstScreenAndOpensRoutes) {
    qm::test::PlatformTeardown teardown;
    auto &nav = qm::AppNavigator::instance();
    nav.setRoot("/splash", "SplashView");
    qm::test::QmlHarness harness;
    loadAppRoot(harness, nav);
    // The splash shows its own view: its picture fitted inside on the night colour.
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("splashPicture"); }));
    EXPECT_FALSE(harness.exists("routePageTitle"));
    const QString dir = qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath());
    const QImage shot = harness.screenshot(dir + "/app_root_splash.png");
    ASSERT_FALSE(shot.isNull());
    // The pages sit in the desktop frame's content area, right of the rail and under the title bar.
    QQuickItem *content = harness.find("desktopContentArea");
    const QPoint corner = content->mapToScene(QPointF(2, 2)).toPoint();
    EXPECT_EQ(shot.pixelColor(corner), QColor("#010413"));

    // A route opens its screen's own view (/home, the phone layout's home); a screen
    // without a view of its own opens the plain page that names it.
    ASSERT_TRUE(nav.toNamed("/home"));
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("homeView"); }));
    ASSERT_TRUE(qm::AppNavigator::screenView("NoViewYetScreen").isEmpty());
    nav.pushScreen("NoViewYetScreen", "NoViewYetScreen");
    EXPECT_TRUE(harness.waitUntil([&] {
        for (QQuickItem *item : harness.findAll("routePageTitle"))
            if (item->isVisible() && item->property("text").toString() == "NoViewYetScreen")
                return true;
        return false;
    }));
    QQuickItem *stack = harness.find("rootNavigator");
    EXPECT_TRUE(harness.waitUntil([&] { return !stack->property("busy").toBool(); })); // the fade has ended
    const QImage opened = harness.screenshot(dir + "/app_root_route.png");
    EXPECT_EQ(stack->property("depth").toInt(), 3);
    EXPECT_NE(opened.pixelColor(opened.width() / 2, opened.height() / 2 - 10), shot.pixelColor(corner)); // text drawn
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// "More sign in options" shows the phone sign-in at once: the screen and its controls
// are there when the click returns, and none of its cards makes a blur (a large shader
// to compile) when it has nothing behind it to blur.
TEST(AppRootViewTest, TheOptionsAfterMoreSignInOptionsAreThereRightAfterTheClick) {
    qm::test::PlatformTeardown teardown;
    auto &nav = qm::AppNavigator::instance();
    nav.setRoot("WelcomeLoginScreen", "WelcomeLoginScreen");
    qm::test::QmlHarness harness;
    loadAppRoot(harness, nav);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("moreSignInOptions"); }));
    harness.click("moreSignInOptions");
    // Made and laid out when the click returns; the fade alone is left to run.
    const char *controls[] = {"phoneNumberEnterScreen", "phoneNumberInput", "sendOtpButton", "phoneEmailButton"};
    for (const char *control : controls) {
        QQuickItem *item = harness.find(control);
        EXPECT_TRUE(item->isVisible() && item->width() > 0 && item->height() > 0) << control;
    }
    const QList<QQuickItem *> blurs = harness.findAll("glassCardBlur");
    ASSERT_FALSE(blurs.isEmpty());
    for (QQuickItem *blur : blurs)
        EXPECT_TRUE(blur->property("blur").value<QObject *>() == nullptr);
    QQuickItem *stack = harness.find("rootNavigator");
    EXPECT_TRUE(harness.waitUntil([&] { return !stack->property("busy").toBool(); }));
    for (const char *control : controls)
        EXPECT_TRUE(harness.isVisible(control)) << control;
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// A glass card blurs what lies behind it once it is given a backdrop, and only then.
TEST(AppRootViewTest, AGlassCardMakesItsBlurOnlyForABackdrop) {
    qm::test::PlatformTeardown teardown;
    qm::test::QmlHarness harness;
    harness.addImportPath(qm::kQmlImportPath);
    harness.setWindowSize(QSize(400, 300));
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "Item { width: 400; height: 300\n"
                       "  Rectangle { id: behind; objectName: 'behind'; anchors.fill: parent; color: 'teal' }\n"
                       "  GlassCard { objectName: 'bare'; width: 100; height: 60 }\n"
                       "  GlassCard { objectName: 'given'; y: 100; width: 100; height: 60; backdrop: behind }\n"
                       "  GlassCard { objectName: 'later'; y: 200; width: 100; height: 60 } }");
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_FALSE(harness.property("bare", "blurred").toBool());
    EXPECT_TRUE(harness.property("given", "blurred").toBool());
    EXPECT_FALSE(harness.property("later", "blurred").toBool());
    harness.find("later")->setProperty("backdrop", QVariant::fromValue<QObject *>(harness.find("behind")));
    EXPECT_TRUE(harness.property("later", "blurred").toBool());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// "More sign in options" on the welcome screen: until the next screen has faded in,
// the welcome screen stays drawn beneath it, so the window is never an empty panel
// while the new screen makes its first frame.
TEST(AppRootViewTest, APushedScreenFadesInOverThePageItLeaves) {
    qm::test::PlatformTeardown teardown;
    auto &nav = qm::AppNavigator::instance();
    nav.setRoot("WelcomeLoginScreen", "WelcomeLoginScreen");
    qm::test::QmlHarness harness;
    loadAppRoot(harness, nav);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("moreSignInOptions"); }));
    QQuickItem *stack = harness.find("rootNavigator");
    auto page = [&](const QString &screen) -> QQuickItem * {
        for (QQuickItem *frame : harness.findAll("routePageFrame"))
            if (frame->property("screenName").toString() == screen)
                return frame;
        return nullptr;
    };
    QQuickItem *welcome = page("WelcomeLoginScreen");
    ASSERT_NE(welcome, nullptr);
    harness.click("moreSignInOptions");
    QQuickItem *phone = page("PhoneNumberEnterScreen");
    ASSERT_NE(phone, nullptr);
    int samples = 0;
    do {
        const bool newShown = phone->isVisible() && phone->opacity() == 1.0;
        const bool oldShown = welcome->isVisible() && welcome->opacity() == 1.0;
        EXPECT_TRUE(newShown || oldShown)
            << "an empty window at sample " << samples << ": the new screen at opacity " << phone->opacity();
        ++samples;
        harness.waitForRendering(50);
    } while (stack->property("busy").toBool() && samples < 200);
    EXPECT_FALSE(stack->property("busy").toBool());
    EXPECT_EQ(phone->opacity(), 1.0);
    EXPECT_TRUE(harness.isVisible("phoneNumberEnterScreen"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// The splash's destination made while the splash still shows: opening it shows that
// very page at once, at the stack's size; a page made for another screen, and the
// opened one once it leaves, are destroyed rather than kept hidden.
TEST(AppRootViewTest, APreparedPageIsTheOneOpenedAndGoesOnceItLeaves) {
    qm::test::PlatformTeardown teardown;
    auto &nav = qm::AppNavigator::instance();
    nav.setRoot("/splash", "SplashView");
    qm::test::QmlHarness harness;
    loadAppRoot(harness, nav);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("splashPicture"); }));
    QQuickItem *holder = harness.find("preparedPages");
    ASSERT_NE(holder, nullptr);
    auto made = [&](const QString &objectName) -> QPointer<QQuickItem> {
        for (QQuickItem *item : harness.findAll(objectName))
            return item;
        return nullptr;
    };
    const auto openAtOnce = [&](const QString &screen) {
        qm::NavigationRequest request;
        request.target = screen;
        request.mode = qm::NavigationRequest::Mode::ReplaceAll;
        request.transition = qm::NavigationRequest::Transition::None;
        ASSERT_TRUE(nav.open(request));
    };

    nav.prepare("OnboardingView");
    const QPointer<QQuickItem> intro = made("onboardingView");
    ASSERT_FALSE(intro.isNull());
    EXPECT_FALSE(intro->isVisible()); // hidden under the splash
    EXPECT_TRUE(harness.isVisible("splashPicture"));
    QQuickItem *stack = harness.find("rootNavigator");
    EXPECT_EQ(intro->width(), stack->width());
    EXPECT_EQ(intro->height(), stack->height());

    openAtOnce("OnboardingView");
    EXPECT_EQ(made("onboardingView"), intro); // the same page, not a second one
    // What is destroyed goes when the loop deletes it (no loop runs between the steps here).
    const auto deleted = [&](auto gone) {
        return harness.waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return gone();
        });
    };
    EXPECT_TRUE(harness.waitUntil([&] { return intro && intro->isVisible(); }));
    EXPECT_TRUE(deleted([&] { return !harness.exists("splashPicture"); }));
    EXPECT_EQ(harness.findAll("onboardingView").size(), 1);
    const QString dir = qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath());
    const QImage shot = harness.screenshot(dir + "/app_root_prepared_intro.png");
    ASSERT_FALSE(shot.isNull());

    // Made for a screen that is not the one opened: it goes, and the other opens.
    nav.prepare("OnboardingView");
    const QPointer<QQuickItem> unused = [&]() -> QPointer<QQuickItem> {
        for (QQuickItem *item : harness.findAll("onboardingView"))
            if (item != intro.data())
                return item;
        return nullptr;
    }();
    ASSERT_FALSE(unused.isNull());
    openAtOnce("WelcomeLoginScreen");
    EXPECT_TRUE(deleted([&] { return unused.isNull() && intro.isNull(); }))
        << "a page made ahead, or the opened one after it left, stayed";
    EXPECT_TRUE(harness.waitUntil([&] { return harness.isVisible("moreSignInOptions"); }));
    EXPECT_TRUE(holder->childItems().isEmpty());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}
