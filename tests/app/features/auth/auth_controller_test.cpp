// The e-mail roads of the sign-in controller against the embedded auth and document
// store: registration with its verification mail, verification through the
// program's own link, sign-in (refused while unverified), password reset, linking an
// address, and the routing after sign-in.

#include "core/log_redaction.h"
#include "features/auth/auth_action_links.h"
#include "features/auth/auth_controller.h"
#include "features/auth/sign_in_routing.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/preferences_store.h"
#include "services/storage/disk_space_watch.h"
#include "sign_in_fixture.h"
#include "support/forwarding_document_store.h"
#include "support/full_disk_document_store.h"
#include "support/small_filesystem.h"

#include <QUrlQuery>

namespace {

using qm::AuthController;
using qm::platform::Platform;

class AuthControllerTest : public qm::test::SignInFixture {
protected:
    std::shared_ptr<AuthController> controller = AuthController::registered();
};

} // namespace

TEST_F(AuthControllerTest, RegistrationSendsTheProgramsOwnLinkWritesTheDocumentAndEndsSignedOut) {
    bool wentBack = false;
    QObject::connect(controller.get(), &AuthController::registrationDone, [&] { wentBack = true; });
    auto registering = controller->registerAccount(place(), "new@example.com", "long-enough");
    ASSERT_TRUE(settle([&] { return dialogTitle() == "Verify Your Email"; }));
    // Still signed in while the dialog is up; the document has the registration fields.
    ASSERT_TRUE(auth->currentUser().has_value());
    const QString uid = auth->currentUser()->uid;
    const QVariantMap doc = userDoc(uid);
    EXPECT_EQ(doc.value("email").toString(), "new@example.com");
    EXPECT_EQ(doc.value("emailVerified"), QVariant(false));
    EXPECT_FALSE(doc.contains("onboardingComplete"));
    EXPECT_FALSE(doc.contains("createdAt"));
    EXPECT_EQ(doc.value("role").toString(), "user");
    // The mail carries a link of the program's own scheme, and the dialog offers it.
    const auto mail = auth->lastMessageTo("new@example.com", "verifyEmail");
    ASSERT_TRUE(mail.has_value());
    EXPECT_TRUE(mail->link.startsWith("quillmere://auth/action?mode=verifyEmail&oobCode="));
    EXPECT_EQ(dialogExtra(), "open_verification_mail"); // the key itself: no tables are loaded here
    // No mail left this computer, and the dialog says so and where the link is.
    EXPECT_FALSE(dialogMessage().contains("has been sent")) << dialogMessage().toStdString();
    EXPECT_FALSE(dialogMessage().contains("inbox")) << dialogMessage().toStdString();
    EXPECT_EQ(dialogMessage(), "No mail leaves this computer: the verification link for new@example.com is kept here. "
                               "Choose \u201copen_verification_mail\u201d to open it, then sign in.");

    press("primary");
    run(std::move(registering));
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_TRUE(wentBack);
}

TEST_F(AuthControllerTest, RegistrationFailuresAreToldAndLeaveNobodySignedIn) {
    struct Case {
        const char *email;
        const char *password;
        const char *message;
    };
    verifiedAccount("taken@example.com");
    const Case cases[] = {
        {"taken@example.com", "long-enough", "This email is already in use"},
        {"weak@example.com", "12345", "The password provided is too weak."},
    };
    for (const Case &c : cases) {
        toasts.clear();
        run(controller->registerAccount(place(), c.email, c.password));
        EXPECT_EQ(toasts, QStringList{c.message}) << c.email;
        EXPECT_FALSE(auth->currentUser().has_value());
        EXPECT_FALSE(dialogOpen());
    }
}

TEST_F(AuthControllerTest, ARegistrationWhoseDocumentWriteFailsSignsTheNewAccountOut) {
    auto store = std::make_shared<qm::test::FailingUserDocs>(
        std::make_shared<qm::platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs"))));
    store->failWrites = true;
    Platform::instance().setDocuments(store);
    run(controller->registerAccount(place(), "broken@example.com", "long-enough"));
    EXPECT_EQ(toasts, QStringList{"An unexpected error occurred"});
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_FALSE(dialogOpen());
}

// The new account's document refused by a full disk: told as the account steps are
// told, with Retry, signed out meanwhile; once there is room Retry signs in again,
// writes the document and shows the verification dialog.
TEST_F(AuthControllerTest, OnAFullDiskTheNewAccountsDocumentIsToldAndWrittenByRetry) {
    struct Forget {
        ~Forget() { qm::DiskSpaceWatch::instance().resetForTests(); }
    } forget;
    qm::DiskSpaceWatch::instance().useForTests(dir.path(), [](const QString &) { return std::optional<qint64>(); });
    auto disk = std::make_shared<qm::test::FullDiskDocumentStore>(
        std::make_shared<qm::platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs-on-a-small-disk"))));
    Platform::instance().setDocuments(disk);
    disk->full = true;
    toasts.clear();
    run(controller->registerAccount(place(), "cy@example.com", "long-enough"));
    EXPECT_EQ(toasts, QStringList{qm::DiskSpaceWatch::refusedStepText("Your account is not set up yet.")});
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_FALSE(dialogOpen());
    const QVariantMap entry = scene.property("toastHost", "entry").toMap();
    ASSERT_EQ(entry.value("actionLabel").toString(), "Retry");

    disk->full = false;
    qm::QmToast::instance().triggerAction(entry.value("id").toInt());
    ASSERT_TRUE(settle([&] { return dialogTitle() == "Verify Your Email"; }));
    ASSERT_TRUE(auth->currentUser().has_value());
    EXPECT_EQ(auth->currentUser()->email, "cy@example.com");
    const QVariantMap doc = userDoc(auth->currentUser()->uid);
    EXPECT_EQ(doc.value("email").toString(), "cy@example.com");
    EXPECT_EQ(doc.value("emailVerified"), QVariant(false));
    press("primary");
    ASSERT_TRUE(settle([&] { return !auth->currentUser().has_value(); }));
}

TEST_F(AuthControllerTest, AnUnverifiedSignInIsRefusedAndEndsSignedOutWithoutReadingTheDocument) {
    run(auth->createUserWithEmailAndPassword("late@example.com", "long-enough"));
    run(auth->signOut());
    auto signingIn = controller->loginUser(place(), "late@example.com", "long-enough");
    ASSERT_TRUE(settle([&] { return dialogTitle() == "Email Verification Required"; }));
    // No mail was sent yet, so there is none to open here.
    EXPECT_EQ(dialogExtra(), "");
    press("secondary");
    run(std::move(signingIn));
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_EQ(currentScreen(), "WelcomeLoginScreen");
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(AuthControllerTest, ResendFromTheRefusalSendsAMailAndStillSignsOut) {
    run(auth->createUserWithEmailAndPassword("resend@example.com", "long-enough"));
    run(auth->signOut());
    auto signingIn = controller->loginUser(place(), "resend@example.com", "long-enough");
    ASSERT_TRUE(settle([&] { return dialogTitle() == "Email Verification Required"; }));
    press("primary");
    run(std::move(signingIn));
    EXPECT_TRUE(auth->lastMessageTo("resend@example.com", "verifyEmail").has_value());
    EXPECT_EQ(toasts.value(0), "Verification email sent to resend@example.com. Open the link, then sign in again.");
    EXPECT_FALSE(auth->currentUser().has_value());
}

TEST_F(AuthControllerTest, TheVerificationLinkOpensInTheProgramAndTheNextSignInGoesToTheFirstRun) {
    const QString uid = run(auth->createUserWithEmailAndPassword("link@example.com", "long-enough")).user.uid;
    run(auth->sendEmailVerification());
    run(auth->signOut());
    // The link reaches the program as an app link (a later start hands it over).
    const QUrl link(auth->lastMessageTo("link@example.com", "verifyEmail")->link);
    qm::AppLinkService::instance().receive(link);
    ASSERT_TRUE(settle([&] { return toasts.contains("Your email address is verified. You can sign in now."); }));

    run(controller->loginUser(place(), "link@example.com", "long-enough"));
    ASSERT_TRUE(auth->currentUser().has_value());
    EXPECT_TRUE(auth->currentUser()->emailVerified);
    EXPECT_EQ(currentScreen(), "FirstTimeUserFlow");
    EXPECT_TRUE(qm::FirstTimeFlowController::isRegistered());
    EXPECT_FALSE(dialogOpen());
    // The one-time code never reaches the log form of the link.
    EXPECT_FALSE(qm::addressForLog(link).contains(qm::AuthActionLinks::actionCode(link)));
    EXPECT_TRUE(userDocExists(uid));
}

TEST_F(AuthControllerTest, OpeningTheKeptMailFromTheRefusalVerifiesAndSignsIn) {
    run(auth->createUserWithEmailAndPassword("here@example.com", "long-enough"));
    run(auth->sendEmailVerification());
    run(auth->signOut());
    auto signingIn = controller->loginUser(place(), "here@example.com", "long-enough");
    ASSERT_TRUE(settle([&] { return dialogTitle() == "Email Verification Required"; }));
    ASSERT_FALSE(dialogExtra().isEmpty());
    press("extra");
    run(std::move(signingIn));
    ASSERT_TRUE(auth->currentUser().has_value());
    EXPECT_TRUE(auth->currentUser()->emailVerified);
    EXPECT_EQ(currentScreen(), "FirstTimeUserFlow");
}

TEST_F(AuthControllerTest, RoutingAfterSignInFollowsTheDocument) {
    struct Case {
        const char *name;
        QVariantMap doc;
        bool ownsAvatar;
        const char *screen;
        bool firstLoginMark;
    };
    const QVariantMap complete{{"onboardingComplete", true}, {"currentAvatar", QVariantMap{{"id", "a1"}}}};
    const QList<Case> cases{
        {"complete", complete, false, "DesktopWorkspace", true},
        {"not onboarded, owns avatars", {{"onboardingComplete", false}}, true, "DesktopWorkspace", true},
        {"not onboarded, no avatar", {{"onboardingComplete", false}}, false, "FirstTimeUserFlow", false},
        {"no document", {}, false, "FirstTimeUserFlow", false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto &prefs = Platform::instance().preferences();
        prefs.remove("firstLoginAfterOnboarding");
        const QString email = QStringLiteral("route%1@example.com").arg(++n);
        const QString uid = verifiedAccount(email);
        if (!c.doc.isEmpty())
            putDoc("users/" + uid, c.doc);
        if (c.ownsAvatar)
            putDoc("users/" + uid + "/avatars/mine", {{"name", "Nova"}});
        run(controller->loginUser(place(), email, "long-enough"));
        EXPECT_EQ(currentScreen(), c.screen);
        EXPECT_EQ(prefs.getBool("firstLoginAfterOnboarding").value_or(false), c.firstLoginMark);
        EXPECT_FALSE(dialogOpen());
        if (c.doc.isEmpty()) {
            // The missing document is recreated with the sign-up fields.
            const QVariantMap doc = userDoc(uid);
            EXPECT_EQ(doc.value("onboardingComplete"), QVariant(false));
            EXPECT_EQ(doc.value("email").toString(), email);
            EXPECT_FALSE(doc.contains("emailVerified"));
        }
        run(auth->signOut());
    }
}

TEST_F(AuthControllerTest, AFailedDocumentReadAfterSignInClosesTheDialogTellsAndSignsOut) {
    verifiedAccount("offline@example.com");
    auto store = std::make_shared<qm::test::FailingUserDocs>(
        std::make_shared<qm::platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("docs"))));
    store->failReads = true;
    Platform::instance().setDocuments(store);
    run(controller->loginUser(place(), "offline@example.com", "long-enough"));
    EXPECT_FALSE(dialogOpen());
    EXPECT_EQ(toasts, QStringList{"Could not load your account. Please try again."});
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_EQ(currentScreen(), "WelcomeLoginScreen");
}

TEST_F(AuthControllerTest, WrongPasswordAndUnknownAddressAreToldAsTheyAre) {
    verifiedAccount("known@example.com");
    run(controller->loginUser(place(), "known@example.com", "not-the-one"));
    run(controller->loginUser(place(), "nobody@example.com", "long-enough"));
    EXPECT_EQ(toasts, (QStringList{"Wrong password provided for that user.", "No user found for that email."}));
    EXPECT_FALSE(auth->currentUser().has_value());
}

TEST_F(AuthControllerTest, PasswordResetThroughTheProgramsOwnLink) {
    verifiedAccount("forgot@example.com");
    run(controller->sendPasswordResetLinkTask("forgot@example.com"));
    EXPECT_EQ(toasts, QStringList{"Password reset link is sent to your email"});
    controller->setEmail("forgot@example.com");
    ASSERT_TRUE(controller->hasNewestMail("resetPassword"));

    // The reset link opens the screen that sets a new password.
    ASSERT_TRUE(controller->openNewestMail("resetPassword"));
    ASSERT_EQ(currentScreen(), "ResetPasswordView");
    const QString code = qm::AppNavigator::instance().currentArguments().value("code").toString();
    ASSERT_FALSE(code.isEmpty());
    ASSERT_TRUE(run(controller->confirmPasswordReset(place(), code, "a-new-password")));
    EXPECT_EQ(toasts.last(), "Your password is changed. Sign in with the new one.");
    // The code works once; the new password signs in.
    EXPECT_FALSE(run(controller->confirmPasswordReset(place(), code, "another-password")));
    EXPECT_EQ(toasts.last(), "This reset link is no longer valid. Ask for a new one.");
    run(controller->loginUser(place(), "forgot@example.com", "a-new-password"));
    EXPECT_TRUE(auth->currentUser().has_value());

    toasts.clear();
    run(controller->sendPasswordResetLinkTask("unknown@example.com"));
    EXPECT_EQ(toasts, QStringList{"Something went wrong"});
}

TEST_F(AuthControllerTest, LinkingAnAddressToAPhoneAccountAndCheckingItLater) {
    EXPECT_FALSE(run(controller->linkEmailToAccount(place(), "x@example.com", "long-enough")));
    EXPECT_EQ(controller->linkEmailError(), "No user signed in");

    const QString id = run(auth->verifyPhoneNumber("+15551230000"));
    const QString sms = auth->lastMessageTo("+15551230000", "sms")->code;
    const QString uid = run(auth->signInWithPhoneCredential(id, sms)).user.uid;
    putDoc("users/" + uid, {{"uid", uid}});
    putDoc("course_enrollments/e1", {{"userId", uid}, {"userEmail", ""}});
    putDoc("course_enrollments/e2", {{"userId", "someone-else"}, {"userEmail", "other@example.com"}});

    EXPECT_FALSE(run(controller->linkEmailToAccount(place(), "bad address", "long-enough")));
    EXPECT_EQ(controller->linkEmailError(), "Please enter a valid email address");
    ASSERT_TRUE(run(controller->linkEmailToAccount(place(), "phone@example.com", "long-enough")));
    EXPECT_FALSE(controller->isLinkingEmail());
    EXPECT_EQ(controller->linkEmailError(), "");
    QVariantMap doc = userDoc(uid);
    EXPECT_EQ(doc.value("email").toString(), "phone@example.com");
    EXPECT_EQ(doc.value("emailVerified"), QVariant(false));
    EXPECT_TRUE(doc.contains("emailLinkedAt"));
    const auto enrolment = [&](const char *id) {
        return run(Platform::instance().documents().get(
                       qm::platform::DocumentStore::doc(QStringLiteral("course_enrollments/") + id)))
            .data.value("userEmail")
            .toString();
    };
    EXPECT_EQ(enrolment("e1"), "phone@example.com");
    EXPECT_EQ(enrolment("e2"), "other@example.com");

    EXPECT_FALSE(run(controller->checkLinkedEmailVerification(place())));
    run(auth->applyActionCode(auth->lastMessageTo("phone@example.com", "verifyEmail")->code));
    EXPECT_TRUE(run(controller->checkLinkedEmailVerification(place())));
    EXPECT_EQ(userDoc(uid).value("emailVerified"), QVariant(true));
    EXPECT_EQ(toasts.last(), "Email verified successfully!");
}

TEST_F(AuthControllerTest, CreationSignsOutAnUnverifiedEmailAccountAndRecordsAVerifiedOne) {
    qm::AuthController::removeRegistered();
    run(auth->createUserWithEmailAndPassword("quiet@example.com", "long-enough"));
    auto fresh = AuthController::registered();
    ASSERT_TRUE(settle([&] { return !auth->currentUser().has_value(); }));

    const QString uid = verifiedAccount("loud@example.com");
    putDoc("users/" + uid, {{"emailVerified", false}});
    run(auth->signInWithEmailAndPassword("loud@example.com", "long-enough"));
    qm::AuthController::removeRegistered();
    auto again = AuthController::registered();
    ASSERT_TRUE(settle([&] { return userDoc(uid).value("emailVerified") == QVariant(true); }));
    EXPECT_TRUE(auth->currentUser().has_value());
}

TEST(AuthInputTest, AddressesPasswordsNumbersAndCountries) {
    struct EmailCase {
        const char *text;
        bool valid;
    };
    for (const EmailCase &c : {EmailCase{"a@b.co", true}, EmailCase{" a@b.co", false}, EmailCase{"a@b.co ", false},
                               EmailCase{"", false}, EmailCase{"a@b", false}, EmailCase{"a.b@mail.example.org", true}})
        EXPECT_EQ(AuthController::isValidEmail(c.text), c.valid) << c.text;
    EXPECT_FALSE(AuthController::isLongEnoughPassword("1234567"));
    EXPECT_TRUE(AuthController::isLongEnoughPassword("12345678"));
    EXPECT_EQ(AuthController::normalizePhone("+1 (555) 123-4567"), "+15551234567");
    EXPECT_EQ(AuthController::normalizePhone("++44 20"), "+4420");
    EXPECT_EQ(AuthController::detectInitialCountry("en_GB"), "GB");
    EXPECT_EQ(AuthController::detectInitialCountry("en_us"), "US");
    EXPECT_EQ(AuthController::detectInitialCountry("en-GB"), "US");
    EXPECT_EQ(AuthController::detectInitialCountry("de"), "US");
}

// Every line the auth paths print (the plain log and the debug log, both switched on)
// while a person registers, verifies through the program's own link, signs in, resets
// the password and signs out again: none carries the account's id, address,
// password, a token, the mail's one-time code or its link.
TEST_F(AuthControllerTest, TheLogNamesNoAccountAddressPasswordCodeOrLink) {
    QStringList lines;
    qm::log::setPrintSink([&](const QString &line) { lines << line; });
    struct Restore {
        bool debugWasOn = qm::log::debugEnabled();
        ~Restore() {
            qm::log::setDebugEnabled(debugWasOn);
            qm::log::setPrintSink({});
        }
    } restore;
    qm::log::setDebugEnabled(true);

    auto registering = controller->registerAccount(place(), "private@example.com", "secret-pass-1");
    ASSERT_TRUE(settle([&] { return dialogTitle() == "Verify Your Email"; }));
    const QString uid = auth->currentUser()->uid;
    const QString idToken = run(auth->idToken(false));
    press("primary");
    run(std::move(registering));
    const auto verifyMail = auth->lastMessageTo("private@example.com", "verifyEmail");
    ASSERT_TRUE(verifyMail.has_value());
    qm::AppLinkService::instance().receive(QUrl(verifyMail->link));
    ASSERT_TRUE(settle([&] { return toasts.contains("Your email address is verified. You can sign in now."); }));
    run(controller->loginUser(place(), "private@example.com", "secret-pass-1"));
    ASSERT_TRUE(auth->currentUser().has_value());
    run(auth->signOut());
    run(controller->sendPasswordResetLinkTask("private@example.com"));
    const auto resetMail = auth->lastMessageTo("private@example.com", "resetPassword");
    ASSERT_TRUE(resetMail.has_value());
    qm::AppLinkService::instance().receive(QUrl(resetMail->link));
    ASSERT_TRUE(run(controller->confirmPasswordReset(place(), resetMail->code, "secret-pass-2")));
    run(controller->loginUser(place(), "private@example.com", "secret-pass-2"));
    ASSERT_TRUE(auth->currentUser().has_value());
    run(auth->signOut());

    ASSERT_FALSE(lines.isEmpty());
    const QStringList secrets{uid,
                              "private@example.com",
                              "secret-pass-1",
                              "secret-pass-2",
                              idToken,
                              verifyMail->code,
                              resetMail->code,
                              verifyMail->link,
                              resetMail->link};
    for (const QString &line : lines)
        for (const QString &secret : secrets)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

// The account's files on a full disk (the auth's folder on a small tmpfs of the test's
// own, root only): a sign-up, a sign-in and a new password are each refused whole, the
// files as they were, told "Not saved: the disk is full. ..." with Retry and nothing
// else (no verification dialog, nobody signed in, no "password changed"); once there is
// room, the toast's Retry does the same step and it goes through.
TEST_F(AuthControllerTest, OnAFullDiskEachAccountStepIsRefusedWholeToldAndDoneByRetryOnceThereIsRoom) {
    struct Forget {
        ~Forget() { qm::DiskSpaceWatch::instance().resetForTests(); }
    } forget;
    qm::test::SmallFilesystem disk(QStringLiteral("4m"));
    if (!disk.usable())
        GTEST_SKIP() << disk.reason().toStdString();
    qm::platform::EmbeddedAuthOptions options;
    options.folder = disk.path(QStringLiteral("auth"));
    options.passwordIterations = 1000;
    options.signingKey = QByteArray(32, 's');
    auth = std::make_shared<qm::platform::EmbeddedAuth>(options);
    Platform::instance().setAuth(auth);
    verifiedAccount("ada@example.com", "the-old-one");
    run(controller->sendPasswordResetLinkTask("ada@example.com"));
    const QString code = auth->lastMessageTo("ada@example.com", "resetPassword")->code;
    auto filesNow = [&] {
        QMap<QString, QByteArray> files;
        for (const QString &name : QDir(options.folder).entryList(QDir::Files | QDir::Hidden)) {
            QFile f(QDir(options.folder).filePath(name));
            files.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("unreadable"));
        }
        return files;
    };
    const QMap<QString, QByteArray> before = filesNow();
    ASSERT_TRUE(before.contains("accounts.json"));
    auto retry = [&] {
        const QVariantMap entry = scene.property("toastHost", "entry").toMap();
        ASSERT_EQ(entry.value("actionLabel").toString(), "Retry");
        qm::QmToast::instance().triggerAction(entry.value("id").toInt());
    };
    auto notSaved = [](const char *notDone) { return qm::DiskSpaceWatch::refusedStepText(notDone); };

    // Sign-up.
    disk.fill();
    toasts.clear();
    run(controller->registerAccount(place(), "bob@example.com", "long-enough"));
    EXPECT_EQ(toasts, QStringList{notSaved("Your account is not created yet.")});
    EXPECT_FALSE(dialogOpen());
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_EQ(filesNow(), before);
    disk.release();
    retry();
    ASSERT_TRUE(settle([&] { return dialogTitle() == "Verify Your Email"; }));
    EXPECT_EQ(auth->currentUser()->email, "bob@example.com");
    press("primary");
    ASSERT_TRUE(settle([&] { return !auth->currentUser().has_value(); }));

    // Sign-in.
    const QMap<QString, QByteArray> signedUp = filesNow();
    disk.fill();
    toasts.clear();
    run(controller->loginUser(place(), "ada@example.com", "the-old-one"));
    EXPECT_EQ(toasts, QStringList{notSaved("You are not signed in.")});
    EXPECT_FALSE(auth->currentUser().has_value());
    EXPECT_EQ(filesNow(), signedUp);
    disk.release();
    retry();
    ASSERT_TRUE(settle([&] { return auth->currentUser().has_value(); }));
    run(auth->signOut());

    // A new password.
    const QMap<QString, QByteArray> signedIn = filesNow();
    disk.fill();
    toasts.clear();
    EXPECT_FALSE(run(controller->confirmPasswordReset(place(), code, "the-new-one")));
    EXPECT_EQ(toasts, QStringList{notSaved("Your password is not changed.")});
    EXPECT_EQ(filesNow(), signedIn);
    disk.release();
    retry();
    ASSERT_TRUE(settle([&] { return toasts.last() == "Your password is changed. Sign in with the new one."; }));
    EXPECT_TRUE(run(auth->checkPassword("ada@example.com", "the-new-one")).has_value());
}
