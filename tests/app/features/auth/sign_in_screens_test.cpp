// The sign-in and first-run screens in the QML harness: what they show, their input
// checks and where their controls lead, with screenshots in light and dark (saved to
// QM_SCREENSHOT_DIR, else the temporary folder).

#include "features/auth/auth_controller.h"
#include "features/onboarding/first_time_flow_controller.h"
#include "foundation/services.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "shell/messages.h"
#include "sign_in_fixture.h"
#include "widgets/toast/qm_toast.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QQuickItem>
#include <QTest>

namespace {

using qm::platform::EmbeddedAuth;

QString shotDir() { return qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/sign-in"; }

class ScreensTest : public qm::test::SignInFixture {
protected:
    ScreensTest() {
        const QStringList families =
            qm::loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        EXPECT_TRUE(families.contains("Urbanist")) << families.join(", ").toStdString();
        // The translation tables, from the application's module (no data folder here).
        qm::Messages::instance().setDataDir(dir.path());
        run(qm::Messages::instance().loadTranslations());
    }

    // A screen inside the dialog layer and the toasts, at a desktop window's size.
    void show(const QString &screen, const QString &arguments = "({})", QSize size = QSize(1100, 760)) {
        h = std::make_unique<qm::test::QmlHarness>();
        h->addImportPath(qm::kQmlImportPath);
        h->setWindowSize(size);
        h->loadInline(QStringLiteral("import QtQuick\nimport Quillmere\n"
                                     "Rectangle { width: %4; height: %5; color: AppTheme.scaffoldBackground\n"
                                     "  DialogLayer { anchors.fill: parent\n"
                                     "    ToastHost { anchors.fill: parent\n"
                                     "      %1 { anchors.fill: parent; page: ({ screen: '%2', arguments: %3 }) } } } }")
                          .arg(screen.section('.', 0, 0), screen, arguments)
                          .arg(size.width())
                          .arg(size.height())
                          .toUtf8());
        h->waitForRendering();
    }
    // Screenshots in light and dark; the screen is shown again for each.
    void shoot(const QString &screen, const QString &name, const QString &arguments = "({})") {
        auto &theme = qm::AppThemeService::instance();
        for (int mode : {1, 0}) {
            theme.setBrightnessMode(mode);
            ASSERT_TRUE(qm::test::waitUntil([&] { return theme.isLightMode() == (mode == 1); }));
            show(screen, arguments);
            qm::test::waitUntil([] { return false; }, 150);
            const QImage shot =
                h->screenshot(QStringLiteral("%1/%2-%3.png").arg(shotDir(), name, mode ? "light" : "dark"));
            ASSERT_FALSE(shot.isNull());
        }
    }

    std::unique_ptr<qm::test::QmlHarness> h;
};

} // namespace

TEST_F(ScreensTest, WelcomeScreen) {
    shoot("WelcomeLoginScreen", "welcome");
    EXPECT_TRUE(h->isVisible("appLogoImage"));
    EXPECT_EQ(h->property("appLogoImage", "status").toInt(), 1); // the logo picture loaded
    EXPECT_EQ(h->text("authTitle"), "Quillmere");
    // The program's own font draws the text.
    EXPECT_EQ(QFontInfo(h->property("authTitle", "font").value<QFont>()).family(), "Urbanist");
    h->click("moreSignInOptions");
    EXPECT_EQ(currentScreen(), "PhoneNumberEnterScreen");
}

// The keyboard reaches both ways in, in their order, each with its ring; Space on "More
// sign in options" opens the phone number screen.
TEST_F(ScreensTest, TheKeyboardReachesBothWaysInWithARing) {
    show("WelcomeLoginScreen");
    const auto ringOf = [&](const char *name) {
        QQuickItem *ring = h->find(name)->findChild<QQuickItem *>("focusRing");
        return ring && ring->isVisible();
    };
    QTest::keyClick(h->window(), Qt::Key_Tab);
    ASSERT_TRUE(h->waitUntil([&] { return h->find("continueInBrowserTap")->hasActiveFocus(); }, 2000));
    EXPECT_TRUE(ringOf("continueInBrowserTap"));
    h->waitForRendering(100);
    h->screenshot(shotDir() + "/welcome-keyboard-continue.png");
    QTest::keyClick(h->window(), Qt::Key_Tab);
    ASSERT_TRUE(h->waitUntil([&] { return h->find("moreSignInOptions")->hasActiveFocus(); }, 2000));
    EXPECT_FALSE(ringOf("continueInBrowserTap"));
    QTest::keyClick(h->window(), Qt::Key_Space);
    EXPECT_EQ(currentScreen(), "PhoneNumberEnterScreen");
    EXPECT_TRUE(h->warnings().isEmpty()) << h->warnings().join("\n").toStdString();
}

// The phone number screen's country code is reached by Tab with its ring; Space opens the
// list on its search, Tab goes on to the countries and Space chooses one.
TEST_F(ScreensTest, TheKeyboardChoosesTheCountryCode) {
    show("PhoneNumberEnterScreen");
    QQuickItem *country = h->find("countryButtonTap");
    for (int tabs = 0; tabs < 8 && !country->hasActiveFocus(); ++tabs)
        QTest::keyClick(h->window(), Qt::Key_Tab);
    ASSERT_TRUE(country->hasActiveFocus()) << "Tab reaches the country code";
    QQuickItem *ring = country->findChild<QQuickItem *>("focusRing");
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isVisible());
    h->waitForRendering(100);
    h->screenshot(shotDir() + "/phone-keyboard-country.png");
    QTest::keyClick(h->window(), Qt::Key_Space);
    ASSERT_TRUE(h->waitUntil([&] { return h->property("countryList", "opened").toBool(); }, 2000));
    ASSERT_TRUE(h->waitUntil([&] { return h->find("countrySearch")->hasActiveFocus(); }, 2000));
    for (const char letter : std::string("France"))
        QTest::keyClick(h->window(), letter);
    QTest::keyClick(h->window(), Qt::Key_Tab);
    ASSERT_TRUE(h->find("country_FR")->hasActiveFocus()) << "Tab goes on to the countries";
    // The list is drawn in the sheet's colours: its search and its rows in the screen's
    // own text colour, not the platform style's dark text on a light field.
    const QColor text = h->property("countryLabel", "color").value<QColor>();
    EXPECT_EQ(h->property("countrySearch", "color").value<QColor>(), text);
    QQuickItem *name = h->find("country_FR")->findChild<QQuickItem *>("countryName");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->property("color").value<QColor>(), text);
    h->waitForRendering(100);
    h->screenshot(shotDir() + "/phone-keyboard-country-list.png");
    QTest::keyClick(h->window(), Qt::Key_Space);
    ASSERT_TRUE(h->waitUntil([&] { return !h->property("countryList", "opened").toBool(); }, 2000));
    EXPECT_EQ(h->text("countryLabel"), "FR  +33");
    EXPECT_TRUE(h->warnings().isEmpty()) << h->warnings().join("\n").toStdString();
}

// Where an item is drawn in the window.
static QRectF welcomeSceneRect(const QQuickItem *item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

TEST_F(ScreensTest, AMessageOnTheWelcomeScreenCoversNoButtonAndStaysInTheWindow) {
    struct Case {
        const char *name;
        const char *bar;
        const char *surface;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"toast", "toastOverlayBar", "toastOverlay",
         [] { qm::QmToast::instance().showInfoToast("Your account has been permanently deleted."); }},
        {"snack bar", "toastHostBar", "toastHost",
         [] { qm::QmToast::instance().showBottomSnackbar("Please try again later.", "Sign-in failed"); }},
    };
    for (const QSize size : {QSize(1100, 760), QSize(1100, 420)}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at height " + std::to_string(size.height()));
            show("WelcomeLoginScreen", "({})", size);
            c.show();
            clock.advance(0); // a snack bar is presented on the next turn
            ASSERT_TRUE(qm::test::waitUntil(
                [&] { return h->isVisible(c.bar) && h->property(c.surface, "progress").toDouble() == 1.0; }, 5000));
            const QRectF bar = welcomeSceneRect(h->find(c.bar));
            ASSERT_GT(bar.height(), 0);
            EXPECT_TRUE(QRectF(0, 0, size.width(), size.height()).contains(bar))
                << bar.y() << " to " << bar.bottom() << " in a window " << size.height() << " high";
            for (const char *button : {"continueInBrowser", "moreSignInOptions"})
                EXPECT_FALSE(bar.intersects(welcomeSceneRect(h->find(button))))
                    << c.name << " covers " << button << ": " << bar.bottom() << " over "
                    << welcomeSceneRect(h->find(button)).y();
            if (size.height() == 760 && QString(c.name) == "toast") {
                h->screenshot(shotDir() + "/welcome-deleted-toast.png");
            }
            EXPECT_TRUE(h->warnings().isEmpty()) << h->warnings().join("\n").toStdString();
            qm::QmToast::resetInstanceForTests();
        }
    }
}

TEST_F(ScreensTest, LoginScreenChecksInputAndFollowsTheAddress) {
    shoot("LoginView", "login");
    EXPECT_FALSE(h->isVisible("loginEmailCheck"));
    h->typeText("appInputFieldInput", " a@b.co");
    EXPECT_FALSE(h->isVisible("loginEmailCheck"));
    h->click("signInButton");
    EXPECT_EQ(toasts.value(0), "Please enter a valid email address");

    auto controller = qm::AuthController::registered();
    controller->setEmail("a@b.co");
    ASSERT_TRUE(h->waitUntil([&] { return h->isVisible("loginEmailCheck"); }));
    controller->setPassword("1234567");
    toasts.clear();
    h->click("signInButton");
    EXPECT_EQ(toasts.value(0), "Your password must have at least 8 characters");
    EXPECT_FALSE(auth->currentUser().has_value());
}

TEST_F(ScreensTest, CreateAccountScreen) {
    shoot("CreateAccountView", "create-account");
    // Opened as the only screen: no back arrow.
    EXPECT_FALSE(h->isVisible("createAccountBack"));
    EXPECT_TRUE(h->isVisible("createAccountButton"));
}

TEST_F(ScreensTest, ForgotPasswordAndResetScreens) {
    shoot("ForgotPasswordView", "forgot-password");
    EXPECT_FALSE(h->isVisible("openResetMail"));
    shoot("ResetPasswordView", "reset-password", "({ code: 'abc' })");
    EXPECT_TRUE(h->isVisible("setNewPassword"));
}

TEST_F(ScreensTest, PhoneScreens) {
    shoot("PhoneNumberEnterScreen", "phone-number");
    EXPECT_FALSE(h->text("countryLabel").isEmpty());
    shoot("PhoneOTPScreen", "phone-code", "({ phoneNumber: '+15551234567', verificationId: 'v' })");
    EXPECT_EQ(h->text("codeSentTo"), "Code sent to +15551234567");
}

TEST_F(ScreensTest, SplashShowsItsPictureOnTheNightColour) {
    qm::AppNavigator::instance().setRoot("/splash", "SplashView");
    shoot("SplashView", "splash");
    // The picture is decoded off the UI thread, so the splash (and its controller) is
    // made without waiting for it; it shows once decoded.
    EXPECT_TRUE(h->property("splashPicture", "asynchronous").toBool());
    EXPECT_TRUE(h->waitUntil([&] { return h->property("splashPicture", "status").toInt() == 1; }));
}

TEST_F(ScreensTest, IntroPagesLeadToTheWelcomeScreen) {
    shoot("OnboardingView", "intro");
    EXPECT_EQ(h->property("introPicture0", "status").toInt(), 1);
    for (int i = 0; i < 5; ++i)
        h->click("introButton");
    ASSERT_TRUE(h->waitUntil([&] { return h->property("introPager", "currentIndex").toInt() == 5; }));
    h->waitForRendering();
    h->screenshot(shotDir() + "/intro-last-dark.png");
    h->click("introButton");
    EXPECT_EQ(currentScreen(), "WelcomeLoginScreen");
}

TEST_F(ScreensTest, TheIntroGoesOnByTheKeysFromItsFirstPage) {
    shoot("OnboardingView", "intro-keys");
    // No Tab first: the button holds the keys' focus from the start, with its ring.
    EXPECT_TRUE(h->property("introButton", "activeFocus").toBool());
    EXPECT_TRUE(h->isVisible("focusRing"));
    h->pressKey(Qt::Key_Return);
    ASSERT_TRUE(h->waitUntil([&] { return h->property("introPager", "currentIndex").toInt() == 1; }));
    h->pressKey(Qt::Key_Space);
    ASSERT_TRUE(h->waitUntil([&] { return h->property("introPager", "currentIndex").toInt() == 2; }));
}

TEST_F(ScreensTest, FirstRunScreens) {
    run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken("screens", auth->signingKey(), clock.now())));
    auto flow = qm::FirstTimeFlowController::registered();
    shoot("FirstTimeUserFlow", "avatar-name");
    EXPECT_EQ(h->text("progressLabel"), "Step 1 of 6");
    EXPECT_EQ(h->property("nameContinue", "active").toBool(), false);
    h->typeText("avatarNameInput", "   ");
    EXPECT_EQ(h->property("nameContinue", "active").toBool(), false);

    flow->setAvatarDescription("Soft studio light");
    flow->setSelectedStyles({"Anime"});
    shoot("AvatarDescriptionScreen", "avatar-description");
    EXPECT_EQ(h->property("descriptionContinue", "active").toBool(), true);

    shoot("OnboardingQuestionScreen.focus", "question-focus");
    EXPECT_EQ(h->text("progressLabel"), "Step 3 of 6");
    EXPECT_EQ(h->property("questionContinue", "active").toBool(), false);
    h->click("chip_Money");
    EXPECT_EQ(h->property("questionContinue", "active").toBool(), true);
    h->waitForRendering();
    h->screenshot(shotDir() + "/question-focus-chosen-dark.png");

    shoot("OnboardingQuestionScreen.direction", "question-direction");
    EXPECT_EQ(h->text("questionContinueLabel"), "Meet my avatar");

    shoot("OnboardingPermissionsScreen", "permissions");
    EXPECT_TRUE(h->isVisible("allowButton"));
}

// The first step's back arrow and picture circle are reached by Tab, each with its ring,
// before the name; Space on the back arrow leaves for the welcome screen.
TEST_F(ScreensTest, TheKeyboardReachesTheFirstStepsBackArrowAndPicture) {
    run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken("screens", auth->signingKey(), clock.now())));
    auto flow = qm::FirstTimeFlowController::registered();
    show("FirstTimeUserFlow");
    ASSERT_TRUE(h->waitUntil([&] { return h->exists("nameBackTap"); }, 3000));
    const QStringList expected{"nameBackTap", "namePictureTap", "avatarNameInput"};
    for (const QString &name : expected) {
        QTest::keyClick(h->window(), Qt::Key_Tab);
        QQuickItem *focused = h->window()->activeFocusItem();
        ASSERT_TRUE(focused);
        EXPECT_EQ(focused->objectName(), name);
        if (QQuickItem *ring = focused->findChild<QQuickItem *>("focusRing")) {
            EXPECT_TRUE(ring->isVisible()) << name.toStdString();
        }
        if (name == "namePictureTap") {
            h->waitForRendering(100);
            h->screenshot(shotDir() + "/first-run-keyboard-picture.png");
        }
    }
    EXPECT_EQ(h->find("namePictureTap")->property("name").toString(), "Add a photo (optional)");
    h->find("nameBackTap")->forceActiveFocus();
    QTest::keyClick(h->window(), Qt::Key_Space);
    EXPECT_EQ(currentScreen(), "WelcomeLoginScreen");
    EXPECT_TRUE(h->warnings().isEmpty()) << h->warnings().join("\n").toStdString();
}

// What stood in a new person's way on the first run: chips that grew when chosen (so
// the next click landed on another chip), the third step's line said twice, and
// drop-down lists that opened as bare system menus.
TEST_F(ScreensTest, FirstRunChipsKeepTheirWidthAndTheLinesShowOnce) {
    run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken("chips", auth->signingKey(), clock.now())));
    auto flow = qm::FirstTimeFlowController::registered();
    // The flow of the process may hold answers of an earlier screen test.
    flow->setAnswer("What is taking up the most room in your head right now?", "");
    show("OnboardingQuestionScreen.focus");
    QQuickItem *money = h->find("chip_Money");
    QQuickItem *family = h->find("chip_Family");
    const qreal moneyWidth = money->width();
    const QPointF familyAt = family->mapToScene(QPointF());
    h->click("chip_Money");
    ASSERT_TRUE(h->waitUntil([&] { return h->property("questionContinue", "active").toBool(); }))
        << money->mapToScene(QPointF()).x() << "," << money->mapToScene(QPointF()).y() << " "
        << flow->answer("What is taking up the most room in your head right now?").toStdString() << " | "
        << h->warnings().join("\n").toStdString();
    h->waitForRendering();
    EXPECT_EQ(money->width(), moneyWidth);
    EXPECT_EQ(family->mapToScene(QPointF()), familyAt);
    // The next chip is still where the person aims.
    h->click("chip_Family");
    EXPECT_EQ(flow->answer("What is taking up the most room in your head right now?"), "Money, Family");
    // The subtitle says it; the question's own shorter line is not said again.
    EXPECT_EQ(h->text("questionSubtitle"),
              "Pick everything that is true. This is what I will be listening for when you write.");
    EXPECT_FALSE(h->isVisible("questionDescription"));
    h->screenshot(shotDir() + "/question-focus-two-chosen-dark.png");
    // A screen whose line is not the subtitle's keeps it.
    show("OnboardingQuestionScreen.life");
    EXPECT_TRUE(h->isVisible("questionDescription"));
    EXPECT_EQ(h->text("questionDescription"), "Pick what fits. Add your own if it is not here.");

    // The age list opens as the program's own card, rows in its font.
    show("FirstTimeUserFlow");
    h->click("ageChoice");
    ASSERT_TRUE(h->waitUntil([&] {
        return h->isVisible("comboPopupCard") && h->findObject("comboPopup")->property("opacity").toDouble() == 1.0;
    }));
    EXPECT_EQ(h->property("comboPopupCard", "color").value<QColor>(), qm::AppThemeService::instance().cardColor());
    QQuickItem *row = h->find("comboRowText");
    EXPECT_EQ(QFontInfo(row->property("font").value<QFont>()).family(), "Urbanist");
    h->waitForRendering();
    h->screenshot(shotDir() + "/age-list-dark.png");
    h->click("comboRow_1");
    EXPECT_EQ(h->property("ageChoice", "displayText").toString(), "18 to 24");
    EXPECT_TRUE(h->warnings().isEmpty()) << h->warnings().join("\n").toStdString();
}

// Every step of the first run opens at its top, with its progress bar where the first
// step has it (under the row that holds the first step's back arrow): no step looks
// scrolled past its head.
TEST_F(ScreensTest, EveryFirstRunStepOpensAtItsTop) {
    run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken("tops", auth->signingKey(), clock.now())));
    auto flow = qm::FirstTimeFlowController::registered();
    show("FirstTimeUserFlow");
    const QPointF back = h->find("nameBack")->mapToScene(QPointF());
    EXPECT_GE(back.y(), 0);
    const qreal firstBar = h->find("onboardingProgress")->mapToScene(QPointF()).y();
    for (const char *screen : {"AvatarDescriptionScreen", "OnboardingQuestionScreen.focus",
                               "OnboardingQuestionScreen.life", "OnboardingQuestionScreen.direction"}) {
        show(screen);
        EXPECT_EQ(h->find("onboardingProgress")->mapToScene(QPointF()).y(), firstBar) << screen;
    }
    h->screenshot(shotDir() + "/question-direction-top-dark.png");
}

TEST_F(ScreensTest, ConfirmationWaitingAndFailed) {
    run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken("confirm", auth->signingKey(), clock.now())));
    auto flow = qm::FirstTimeFlowController::registered();
    flow->setName("Nova");
    flow->setIsGenerating(true);
    shoot("AvatarConfirmationScreen", "confirmation-waiting");
    EXPECT_EQ(h->text("avatarTitle"), "Creating your avatar...");
    EXPECT_FALSE(h->property("enterQuillmere", "active").toBool());

    // A start that the backend refuses shows the failure view with Try Again.
    server.route("POST", "/avatars/start").respond(500, "down");
    run(flow->startAvatarGenerationEarly());
    ASSERT_TRUE(h->waitUntil([&] { return h->isVisible("confirmationFailed"); }));
    h->waitForRendering();
    h->screenshot(shotDir() + "/confirmation-failed-dark.png");
    EXPECT_EQ(h->text("failedTitle"), "Connection Issue");
}

TEST_F(ScreensTest, PreferenceQuestions) {
    run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken("prefscreen", auth->signingKey(), clock.now())));
    putDoc("users/prefscreen", {{"uid", "prefscreen"}});
    shoot("Preferencesscreen", "preferences");
    ASSERT_TRUE(settle([&] { return h->text("preferencesCounter") == "1/5"; }));
    h->click("option_Female");
    EXPECT_TRUE(settle([&] { return !userDoc("prefscreen").value("prefs").toList().isEmpty(); }));
}

// What the first run was told (the gender of its name screen, an answer of its question
// screens) is what Preferences shows afterwards; a question the person never answered
// stays open.
TEST_F(ScreensTest, PreferencesShowTheGenderAndAnswersGivenInTheFirstRun) {
    run(auth->signInWithCustomToken(EmbeddedAuth::mintCustomToken("firstrunprefs", auth->signingKey(), clock.now())));
    putDoc("users/firstrunprefs", {{"uid", "firstrunprefs"}, {"onboardingComplete", false}});
    qm::Services::instance().remove<FirstTimeFlowController>({}, true); // a first run of its own
    const auto flow = FirstTimeFlowController::registered();
    flow->setName("Nova");
    flow->setGender("Female");
    flow->setAnswer("How do you want me to talk to you?", "Warm and gentle");
    run(flow->completeOnboarding());
    shoot("Preferencesscreen", "preferences-after-first-run");
    ASSERT_TRUE(settle([&] { return h->text("preferencesCounter") == "1/5"; }));
    ASSERT_TRUE(settle([&] { return h->property("option_Female", "chosen").toBool(); }));
    EXPECT_FALSE(h->property("option_Male", "chosen").toBool());
    const QVariantList stored = userDoc("firstrunprefs").value("prefs").toList();
    ASSERT_EQ(stored.size(), 5);
    EXPECT_EQ(stored[0].toMap().value("selectedAnswer"), "Female");
    EXPECT_EQ(stored[1].toMap().value("selectedAnswer"), "");
    EXPECT_EQ(stored[4].toMap().value("selectedAnswer"), "Warm and gentle");
}
