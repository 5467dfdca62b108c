// The sign-in roads that need outside services: the browser (Google) sign-in against
// a fake main backend that hands out custom tokens, and phone sign-in against an
// auth that delivers SMS codes. Against this computer's own default (no backend
// endpoint, no SMS service) both end with their own failure messages.

#include "features/auth/auth_controller.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/secure_store.h"
#include "services/auth/device_auth_loopback.h"
#include "sign_in_fixture.h"
#include "support/memory_secure_store.h"

#include <QMap>

namespace {

using qm::AuthController;
using qm::DesktopGoogleSignIn;
using qm::DeviceAuthLoopback;
using qm::platform::EmbeddedAuth;
using qm::platform::Platform;

using qm::test::MemorySecureStore;

class GoogleRoadTest : public qm::test::SignInFixture {
protected:
    GoogleRoadTest() {
        store = std::make_shared<MemorySecureStore>();
        Platform::instance().setSecureStore(store);
        qputenv(qm::EnvConfig::kWebsiteUrlEnvVar, QByteArrayLiteral("https://web.example"));
        DesktopGoogleSignIn::setBrowserOpener([this](const QUrl &url) { opened << url; });
    }
    void TearDown() override {
        DesktopGoogleSignIn::setBrowserOpener(nullptr);
        qunsetenv(qm::EnvConfig::kWebsiteUrlEnvVar);
        SignInFixture::TearDown();
    }
    // The backend's device sign-in that authorises uid on the second poll.
    void backendSignsIn(const QString &uid, const QVariantMap &claims = {}) {
        const QString token = EmbeddedAuth::mintCustomToken(uid, auth->signingKey(), clock.now(), 3600, claims);
        server.route("POST", DeviceAuthLoopback::kStartPath)
            .json(200, QVariantMap{{"device_code", "secret-device-code"}, {"user_code", "QM-4821"}});
        server.route("POST", DeviceAuthLoopback::kPollPath)
            .json(200, QVariantMap{{"status", "pending"}})
            .json(200,
                  QVariantMap{
                      {"status", "authorized"}, {"custom_token", token}, {"uid", uid}, {"refresh_token", "refresh-1"}});
    }

    std::shared_ptr<AuthController> controller = AuthController::registered();
    std::shared_ptr<MemorySecureStore> store;
    QList<QUrl> opened;
};

} // namespace

TEST_F(GoogleRoadTest, ANewAccountGetsItsDocumentTheStoredSessionAndTheFirstRun) {
    backendSignsIn("google-new", {{"email", "g@example.com"}, {"provider", "google.com"}});
    const auto result = run(controller->signInWithGoogle(place()));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->isNewUser);
    EXPECT_EQ(currentScreen(), "FirstTimeUserFlow");
    EXPECT_FALSE(dialogOpen());
    // The browser saw the short user code only; the polling secret stayed in the polls.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), "https://web.example/cli-auth?code=QM-4821");
    EXPECT_EQ(store->values.value("qm_desktop_refresh_token"), "refresh-1");
    const QVariantMap doc = userDoc("google-new");
    EXPECT_EQ(doc.value("email").toString(), "g@example.com");
    EXPECT_FALSE(doc.contains("onboardingComplete"));
    EXPECT_FALSE(doc.contains("emailVerified"));
}

TEST_F(GoogleRoadTest, AReturningAccountWithAnAvatarGoesHome) {
    run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken("google-old", auth->signingKey(), clock.now())));
    run(auth->signOut());
    putDoc("users/google-old", {{"onboardingComplete", true}, {"currentAvatar", QVariantMap{{"id", "a1"}}}});
    backendSignsIn("google-old");
    run(controller->signInWithGoogle(place()));
    EXPECT_EQ(currentScreen(), "DesktopWorkspace");
    EXPECT_TRUE(Platform::instance().preferences().getBool("firstLoginAfterOnboarding").value_or(false));
}

TEST_F(GoogleRoadTest, AReturningAccountWithoutItsDocumentIsRepairedAndStartsTheFirstRun) {
    run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken("google-gone", auth->signingKey(), clock.now())));
    run(auth->signOut());
    backendSignsIn("google-gone");
    run(controller->signInWithGoogle(place()));
    EXPECT_EQ(currentScreen(), "FirstTimeUserFlow");
    EXPECT_EQ(userDoc("google-gone").value("onboardingComplete"), QVariant(false));
}

TEST_F(GoogleRoadTest, AFailedDocumentReadAfterTheBrowserSignInTellsAndSignsOut) {
    run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken("google-off", auth->signingKey(), clock.now())));
    run(auth->signOut());
    auto store = std::make_shared<qm::test::FailingUserDocs>(
        std::make_shared<qm::platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs"))));
    store->failReads = true;
    Platform::instance().setDocuments(store);
    backendSignsIn("google-off");
    EXPECT_FALSE(run(controller->signInWithGoogle(place())).has_value());
    EXPECT_FALSE(dialogOpen());
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_TRUE(toasts[0].contains("the store is offline"));
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_EQ(currentScreen(), "WelcomeLoginScreen");
}

TEST_F(GoogleRoadTest, NoGrantOrAnUnreachableBackendEndsWithSignInCancelledAtOnce) {
    struct Case {
        const char *name;
        std::function<void()> arrange;
    };
    const QList<Case> cases{
        {"the backend has no device sign-in",
         [&] { server.route("POST", DeviceAuthLoopback::kStartPath).respond(404); }},
        {"a grant without a user code",
         [&] {
             server.route("POST", DeviceAuthLoopback::kStartPath).json(200, QVariantMap{{"device_code", "x"}});
         }},
        {"nothing listens", [&] { qputenv(qm::ApiClient::kBaseUrlEnvVar, QByteArrayLiteral("http://127.0.0.1:1")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        toasts.clear();
        c.arrange();
        const qint64 before = clock.elapsedMs();
        EXPECT_FALSE(run(controller->signInWithGoogle(place())).has_value());
        EXPECT_EQ(toasts, QStringList{"Sign-in cancelled"});
        EXPECT_LT(clock.elapsedMs() - before, DeviceAuthLoopback::kRequestTimeoutMs);
        EXPECT_FALSE(dialogOpen());
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_FALSE(auth->currentUser().has_value());
    }
}

TEST_F(GoogleRoadTest, PollingThatNeverAuthorisesGivesUpAfterFourMinutes) {
    server.route("POST", DeviceAuthLoopback::kStartPath)
        .json(200, QVariantMap{{"device_code", "d"}, {"user_code", "U-1"}});
    server.route("POST", DeviceAuthLoopback::kPollPath).json(200, QVariantMap{{"status", "pending"}});
    // A poll every 2 s for 240 s: virtual time moves on soon after each answer. The
    // loader's spinner (a 33 ms animation on the virtual clock) is left out here.
    qm::DialogHost::instance().clearNavigatorPlace(scene.find("dialogLayer"));
    EXPECT_FALSE(run(controller->signInWithGoogle(place()), 10).has_value());
    EXPECT_EQ(toasts, QStringList{"Sign-in cancelled"});
    EXPECT_GE(clock.elapsedMs(), DeviceAuthLoopback::kPollWindowMs);
    EXPECT_FALSE(dialogOpen());
}

namespace {

class PhoneRoadTest : public qm::test::SignInFixture {
protected:
    std::shared_ptr<AuthController> controller = AuthController::registered();
};

class PhoneWithoutSmsTest : public qm::test::SignInFixture {
protected:
    PhoneWithoutSmsTest() : SignInFixture(false) {}
    std::shared_ptr<AuthController> controller = AuthController::registered();
};

} // namespace

TEST_F(PhoneRoadTest, ANewNumberGetsItsDocumentAndTheFirstRun) {
    QString verificationId;
    QObject::connect(controller.get(), &AuthController::codeSent,
                     [&](const QString &, const QString &id) { verificationId = id; });
    controller->setPhoneText("+15557654321");
    controller->sendOtp(place());
    ASSERT_TRUE(settle([&] { return !verificationId.isEmpty(); }));
    EXPECT_FALSE(controller->isLoading());

    controller->setOtpText("000000");
    run(controller->enterOTPforPhoneLogin(place(), verificationId));
    EXPECT_EQ(toasts.last(), "Please enter a valid OTP");

    controller->setOtpText(auth->lastMessageTo("+15557654321", "sms")->code);
    run(controller->enterOTPforPhoneLogin(place(), verificationId));
    EXPECT_EQ(currentScreen(), "FirstTimeUserFlow");
    const QVariantMap doc = userDoc(auth->currentUser()->uid);
    EXPECT_EQ(doc.value("mobileNo").toString(), "+15557654321");
    EXPECT_EQ(doc.value("onboardingComplete"), QVariant(false));
    EXPECT_FALSE(controller->isLoading());
}

TEST_F(PhoneRoadTest, NumbersOutsideSevenToFifteenDigitsAreRefusedBeforeAnythingIsSent) {
    for (const char *text : {"", "+123456", "+1234567890123456"}) {
        toasts.clear();
        controller->setPhoneText(text);
        controller->sendOtp(place());
        EXPECT_EQ(toasts, QStringList{"please_enter_a_valid_number"}) << text;
        EXPECT_FALSE(controller->isLoading());
    }
    EXPECT_TRUE(auth->outbox().isEmpty());
}

TEST_F(PhoneRoadTest, AnExistingDocumentWithoutTheOnboardingMarkGetsItAndNothingElse) {
    const QString id = run(auth->verifyPhoneNumber("+15550001111"));
    const QString uid =
        run(auth->signInWithPhoneCredential(id, auth->lastMessageTo("+15550001111", "sms")->code)).user.uid;
    putDoc("users/" + uid, {{"uid", uid}, {"mobileNo", "+15550001111"}, {"Stage", 3}});
    run(controller->storeDataInMobileLogin("+15550001111", uid));
    const QVariantMap doc = userDoc(uid);
    EXPECT_EQ(doc.value("onboardingComplete"), QVariant(false));
    EXPECT_EQ(doc.value("Stage").toInt(), 3);
    EXPECT_EQ(doc.size(), 4);
}

TEST_F(PhoneWithoutSmsTest, OnThisComputerPhoneSignInEndsWithItsOwnMessage) {
    bool sent = false;
    QObject::connect(controller.get(), &AuthController::codeSent, [&] { sent = true; });
    controller->setPhoneText("+15551112222");
    controller->sendOtp(place());
    ASSERT_TRUE(settle([&] { return !controller->isLoading(); }));
    EXPECT_FALSE(sent);
    EXPECT_EQ(toasts, QStringList{"This app is not authorized for phone auth. Contact support."});
}
