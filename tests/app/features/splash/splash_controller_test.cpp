// Start routing as a table of account states: where the splash sends a start, with
// the minimum display time, the repair of a missing user document and the silent
// renewal (or refusal) of a stored desktop session.

#include "../../common/storage_prefs/journal_test_support.h"
#include "../auth/sign_in_fixture.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "features/splash/splash_controller.h"
#include "foundation/async.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/secure_store.h"
#include "services/auth/device_auth_loopback.h"
#include "services/notification/notification_service.h"
#include "services/session/app_state_service.h"
#include "support/forwarding_document_store.h"
#include "support/memory_secure_store.h"

#include <QMap>

#include <algorithm>

namespace {

using qm::SplashController;
using qm::platform::EmbeddedAuth;
using qm::platform::Platform;

using qm::test::MemorySecureStore;

// A store whose reads of users/... never answer.
class SilentUserDocs final : public qm::test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    QCoro::Task<qm::platform::DocumentSnapshot> get(qm::platform::DocumentReference document) override {
        if (document.path().startsWith(QStringLiteral("users/"))) {
            qm::Completer<qm::platform::DocumentSnapshot> never;
            co_return co_await never;
        }
        co_return co_await ForwardingDocumentStore::get(document);
    }
};

class SplashTest : public qm::test::SignInFixture {
protected:
    SplashTest() {
        qm::AppStateService::resetForTests();
        qm::NotificationService::startupNavigationComplete = false;
        secure = std::make_shared<MemorySecureStore>();
        Platform::instance().setSecureStore(secure);
        qm::AppNavigator::instance().setRoot("/splash", "SplashView");
    }

    // Runs a splash to its navigation; gives the virtual milliseconds it took. The
    // screens it asked to have made ahead go to prepared, each while the splash still
    // showed; making each takes makingMs.
    qint64 runSplash(qint64 makingMs = 0) {
        auto splash = std::make_shared<SplashController>();
        const qint64 start = clock.elapsedMs();
        prepared.clear();
        QObject watch;
        QObject::connect(&qm::AppNavigator::instance(), &qm::AppNavigator::prepareRequested, &watch,
                         [this, splash, makingMs](const QVariantMap &page) {
                             EXPECT_FALSE(splash->navigated());
                             prepared << page.value("screen").toString();
                             clock.advance(makingMs);
                         });
        run(splash->run());
        EXPECT_TRUE(splash->navigated());
        return clock.elapsedMs() - start;
    }

    QString signedIn(const QString &uid) {
        run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken(uid, auth->signingKey(), clock.now())));
        return uid;
    }

    std::shared_ptr<MemorySecureStore> secure;
    QStringList prepared;
};

} // namespace

TEST_F(SplashTest, AccountStatesLeadToTheirDestinations) {
    struct Case {
        const char *name;
        QVariantMap doc; // empty: no document
        bool ownsAvatar;
        const char *destination;
    };
    const QVariantMap avatar{{"id", "a1"}};
    const QList<Case> cases{
        {"onboarding done", {{"onboardingComplete", true}, {"currentAvatar", avatar}}, false, "DesktopWorkspace"},
        {"no avatar", {{"onboardingComplete", false}}, false, "FirstTimeUserFlow"},
        {"not marked but owns avatars", {{"onboardingComplete", false}}, true, "DesktopWorkspace"},
        {"generation pending",
         {{"onboardingComplete", false}, {"pendingAvatarTask", QVariantMap{{"executionId", "job-1"}}}},
         false,
         "AvatarConfirmationScreen"},
        {"pending task with an empty id",
         {{"pendingAvatarTask", QVariantMap{{"executionId", ""}}}},
         false,
         "FirstTimeUserFlow"},
        {"no document, no avatar", {}, false, "FirstTimeUserFlow"},
        {"no document, owns avatars", {}, true, "DesktopWorkspace"},
        {"currentAvatar held as text",
         {{"onboardingComplete", true}, {"currentAvatar", "a1"}},
         false,
         "DesktopWorkspace"},
        {"onboardingComplete held as text", {{"onboardingComplete", "yes"}}, false, "DesktopWorkspace"},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qm::AppStateService::isColdStart = true;
        const QString uid = signedIn(QStringLiteral("splash-%1").arg(++n));
        if (!c.doc.isEmpty())
            putDoc("users/" + uid, c.doc);
        if (c.ownsAvatar)
            putDoc("users/" + uid + "/avatars/mine", {{"name", "Nova"}});
        const qint64 took = runSplash();
        EXPECT_EQ(currentScreen(), c.destination);
        EXPECT_EQ(qm::AppNavigator::instance().currentPage().value("transition").toString(), "none");
        // The workspace and the first run start their work when made: not made ahead.
        EXPECT_TRUE(prepared.isEmpty()) << prepared.join(", ").toStdString();
        EXPECT_GE(took, SplashController::kColdMinimumMs);
        EXPECT_FALSE(qm::AppStateService::isColdStart);
        EXPECT_TRUE(qm::NotificationService::startupNavigationComplete);
        if (c.doc.isEmpty()) {
            // The missing document was recreated before routing.
            EXPECT_EQ(userDoc(uid).value("onboardingComplete"), QVariant(false));
            EXPECT_TRUE(userDoc(uid).contains("createdAt"));
        }
        if (QString(c.destination) == "AvatarConfirmationScreen") {
            EXPECT_TRUE(qm::FirstTimeFlowController::isRegistered());
        }
        run(auth->signOut());
    }
}

TEST_F(SplashTest, NobodySignedInOpensTheIntroAndMarksTheAppInitialised) {
    auto &prefs = Platform::instance().preferences();
    EXPECT_FALSE(prefs.containsKey("app_initialized"));
    const qint64 took = runSplash();
    EXPECT_EQ(currentScreen(), "OnboardingView");
    // The intro's page was made while the splash waited out its minimum.
    EXPECT_EQ(prepared, QStringList{"OnboardingView"});
    EXPECT_TRUE(prefs.getBool("app_initialized").value_or(false));
    // The account service read its kept session back before the splash began, so there
    // is no sign-in to wait for: only the minimum display time passes.
    EXPECT_GE(took, SplashController::kColdMinimumMs);
    EXPECT_LT(took, SplashController::kAuthRestoreWaitMs);
}

TEST_F(SplashTest, TheTimeTheIntroTakesToMakeCountsInsideTheMinimum) {
    // The intro's page is made while the splash shows; the splash still goes at its
    // minimum time, or as soon as the page is made when that takes longer.
    for (const qint64 making : {qint64(0), qint64(400), SplashController::kColdMinimumMs + 300}) {
        SCOPED_TRACE(making);
        qm::AppStateService::isColdStart = true;
        const qint64 took = runSplash(making);
        EXPECT_EQ(currentScreen(), "OnboardingView");
        EXPECT_EQ(prepared, QStringList{"OnboardingView"});
        EXPECT_EQ(took, std::max(making, SplashController::kColdMinimumMs));
    }
}

TEST_F(SplashTest, AnAccountServiceThatRestoresLaterIsWaitedForUpToThreeSeconds) {
    // A service that brings the kept sign-in back in the background: the splash waits
    // for it, and gives up after 3 s when nobody comes.
    struct Case {
        const char *name;
        qint64 signInAfterMs; // -1: nobody comes back
        const char *destination;
        qint64 atLeastMs;
    };
    for (const Case &c : {Case{"comes back after 1 s", 1000, "DesktopWorkspace", SplashController::kColdMinimumMs},
                          Case{"nobody comes back", -1, "OnboardingView", SplashController::kAuthRestoreWaitMs}}) {
        SCOPED_TRACE(c.name);
        qm::AppStateService::isColdStart = true;
        auto late = std::make_shared<qm::test::JournalTestAuth>();
        ASSERT_FALSE(late->storedSessionRestored());
        Platform::instance().setAuth(late);
        putDoc("users/late", {{"onboardingComplete", true}, {"currentAvatar", QVariantMap{{"id", "a1"}}}});
        QObject context;
        if (c.signInAfterMs >= 0)
            qm::Timer::singleShot(c.signInAfterMs, &context, [late] { late->signIn(QStringLiteral("late")); });
        const qint64 took = runSplash();
        EXPECT_EQ(currentScreen(), c.destination);
        EXPECT_GE(took, c.atLeastMs);
        Platform::instance().setAuth(auth);
    }
}

TEST_F(SplashTest, AnUnverifiedEmailAccountLeftSignedInIsSignedOutAndTheIntroOpens) {
    // The program ended while the registration dialog was up.
    run(auth->createUserWithEmailAndPassword("left@example.com", "long-enough"));
    runSplash();
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_EQ(currentScreen(), "OnboardingView");
}

TEST_F(SplashTest, AStoredDesktopSessionIsRenewedSilently) {
    putDoc("users/renewed", {{"onboardingComplete", true}, {"currentAvatar", QVariantMap{{"id", "a1"}}}});
    secure->values.insert(qm::DesktopSessionStore::kRefreshTokenKey, "stored-refresh");
    server.route("POST", qm::DeviceAuthLoopback::kRefreshPath)
        .json(200, QVariantMap{{"custom_token",
                                EmbeddedAuth::mintCustomToken("renewed", auth->signingKey(), clock.now(), 3600)}});
    runSplash();
    ASSERT_TRUE(auth->currentUser().has_value());
    EXPECT_EQ(auth->currentUser()->uid, "renewed");
    EXPECT_EQ(currentScreen(), "DesktopWorkspace");
    EXPECT_EQ(server.requestsTo(qm::DeviceAuthLoopback::kRefreshPath).value(0).jsonMap().value("refresh_token"),
              QVariant("stored-refresh"));
    // A restore never replaces the stored token.
    EXPECT_EQ(secure->values.value(qm::DesktopSessionStore::kRefreshTokenKey), "stored-refresh");
}

TEST_F(SplashTest, ARefusedDesktopSessionIsForgottenAndAnUnreachableOneKept) {
    struct Case {
        const char *name;
        int status; // 0: nothing listens
        bool kept;
    };
    for (const Case &c : {Case{"refused", 401, false}, Case{"backend down", 503, true}, Case{"unreachable", 0, true}}) {
        SCOPED_TRACE(c.name);
        secure->values.insert(qm::DesktopSessionStore::kRefreshTokenKey, "stored-refresh");
        if (c.status == 0)
            qputenv(qm::ApiClient::kBaseUrlEnvVar, QByteArrayLiteral("http://127.0.0.1:1"));
        else
            server.route("POST", qm::DeviceAuthLoopback::kRefreshPath).json(c.status, QVariantMap{});
        runSplash();
        EXPECT_EQ(currentScreen(), "OnboardingView");
        EXPECT_FALSE(auth->currentUser().has_value());
        EXPECT_EQ(secure->values.contains(qm::DesktopSessionStore::kRefreshTokenKey), c.kept);
    }
}

TEST_F(SplashTest, AUserDocumentThatCannotBeReadSendsTheSignedInPersonHomeAfterFourSeconds) {
    const QString uid = signedIn("slow-store");
    Platform::instance().setDocuments(std::make_shared<SilentUserDocs>(
        std::make_shared<qm::platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs")))));
    const qint64 took = runSplash();
    EXPECT_EQ(currentScreen(), "DesktopWorkspace");
    EXPECT_GE(took, SplashController::kUserDocTimeoutMs);
    EXPECT_TRUE(auth->currentUser().has_value());
    Q_UNUSED(uid);
}

TEST_F(SplashTest, AWarmStartWithASignedInPersonGoesHomeAtOnce) {
    signedIn("warm");
    qm::AppStateService::isColdStart = false;
    const qint64 took = runSplash();
    EXPECT_EQ(currentScreen(), "DesktopWorkspace");
    EXPECT_EQ(took, 0);
}

TEST_F(SplashTest, AWarmStartWithNobodySignedInWaitsHalfASecondAtLeast) {
    qm::AppStateService::isColdStart = false;
    const qint64 took = runSplash();
    EXPECT_EQ(currentScreen(), "OnboardingView");
    EXPECT_GE(took, SplashController::kWarmMinimumMs);
}
