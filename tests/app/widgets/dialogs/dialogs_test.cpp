#include "core/qml_module.h"
#include "services/theme/app_theme_service.h"
#include "support/await.h"
#include "support/qml_harness.h"
#include "support/reader_buttons.h"
#include "widgets/dialogs/custom_dialogs.h"
#include "widgets/dialogs/dialog_host.h"

#include <QAccessible>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kShots = QStringLiteral("/tmp/quillmere_shots/dialogs/");

// A window of the given size with the root's dialog layer in it.
struct Screen : qm::test::QmlHarness {
    explicit Screen(int width = 1280, int height = 720, bool withLayer = true) {
        qm::DialogHost::resetInstanceForTests();
        addImportPath(qm::kQmlImportPath);
        const QByteArray body =
            withLayer ? "DialogLayer { objectName: 'layer'; anchors.fill: parent\n"
                        " Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }\n"
                        " Text { x: 20; y: 20; text: 'Sign in'; color: AppTheme.textPrimary; font.pixelSize: 28 } }"
                      : "Item { objectName: 'page'; anchors.fill: parent }";
        loadInline("import QtQuick\nimport Quillmere\nItem { width: " + QByteArray::number(width) +
                   "; height: " + QByteArray::number(height) + "\n" + body + "\n}");
    }
    explicit Screen(const QByteArray &qml) {
        qm::DialogHost::resetInstanceForTests();
        addImportPath(qm::kQmlImportPath);
        loadInline(qml);
    }
    ~Screen() { qm::DialogHost::resetInstanceForTests(); }
    QQuickItem *place() const { return tryFind("layer") ? find("layer") : find("page"); }
};

} // namespace

TEST(VerificationDialogTest, ShowsItsTextsAndTheButtonsCloseWithTrueOrFalse) {
    Screen s;
    auto task = qm::CustomDialogs::showVerificationDialog(
        s.place(), "Please verify your email address before logging in. Check your inbox for a verification link.",
        "Resend Verification", "Cancel", "Email Verification Required");
    ASSERT_TRUE(s.isVisible("verificationDialog"));
    EXPECT_EQ(s.find("verificationDialogTitle")->property("text").toString(), "Email Verification Required");
    EXPECT_EQ(s.text("verificationDialogMessage"),
              "Please verify your email address before logging in. Check your inbox for a verification link.");
    EXPECT_EQ(s.find("appButtonLabel")->property("text").toString(), "Resend Verification");
    EXPECT_EQ(s.text("verificationDialogSecondaryLabel"), "Cancel");
    EXPECT_EQ(s.property("verificationDialogSecondaryLabel", "color").value<QColor>(), QColor("#FF5212D1"));
    EXPECT_EQ(s.property("verificationDialogMessage", "color").value<QColor>(), QColor("#FF9B9B9B"));
    EXPECT_EQ(s.property("verificationDialogCard", "color").value<QColor>(),
              qm::AppThemeService::instance().scaffoldBackground());
    s.screenshot(kShots + "verification_dialog.png");

    // A tap on the veil does nothing.
    QQuickItem *veil = s.find("verificationDialogVeil");
    QTest::mouseClick(s.window(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(veil->isVisible());
    EXPECT_EQ(qm::DialogHost::instance().routeCount(), 1);

    s.click("appButtonArea");
    EXPECT_EQ(qm::test::await(std::move(task)), std::optional<bool>(true));
    EXPECT_FALSE(s.exists("verificationDialog") && s.isVisible("verificationDialog"));
    EXPECT_EQ(qm::DialogHost::instance().routeCount(), 0);

    auto second = qm::CustomDialogs::showVerificationDialog(s.place(), "Check your inbox.", "OK", "Resend Email",
                                                            "Verify Your Email");
    s.click("verificationDialogSecondary");
    EXPECT_EQ(qm::test::await(std::move(second)), std::optional<bool>(false));
}

TEST(VerificationDialogTest, WidthFollowsTheWindowAndALongMessageScrolls) {
    struct Case {
        int width;
        int height;
        double cardWidth;
    };
    for (const Case c : {Case{1280, 720, 400.0}, Case{600, 700, 400.0}, Case{500, 600, 425.0}}) {
        SCOPED_TRACE(c.width);
        Screen s(c.width, c.height);
        QString longMessage;
        for (int i = 0; i < 60; ++i)
            longMessage += "We sent a verification link to your inbox. ";
        qm::CustomDialogs::openVerificationDialog(s.place(), longMessage, "OK", "Cancel", "Verify Your Email");
        EXPECT_DOUBLE_EQ(s.property("verificationDialogCard", "width").toDouble(), c.cardWidth);
        EXPECT_LE(s.property("verificationDialogCard", "height").toDouble(), c.height * 0.8 + 0.5);
        EXPECT_TRUE(s.property("verificationDialogBody", "interactive").toBool());
        // The buttons stay inside the card.
        QQuickItem *card = s.find("verificationDialogCard");
        QQuickItem *secondary = s.find("verificationDialogSecondary");
        const QPointF bottom = secondary->mapToItem(card, QPointF(0, secondary->height()));
        EXPECT_LE(bottom.y(), card->height());
        if (c.width == 500)
            s.screenshot(kShots + "verification_dialog_narrow_long.png");
    }
}

TEST(VerificationDialogTest, GivenActionsReplaceTheClosingUntilTheyCloseTheRoute) {
    Screen s;
    int primaryPresses = 0;
    int secondaryPresses = 0;
    qm::DialogRoute *seen = nullptr;
    qm::VerificationActions actions;
    actions.onPrimaryButtonPressed = [&](qm::DialogRoute *route) {
        ++primaryPresses;
        seen = route;
    };
    actions.onSecondaryButtonPressed = [&](qm::DialogRoute *) { ++secondaryPresses; };
    auto task = qm::CustomDialogs::showVerificationDialog(s.place(), "Check your inbox.", "OK", "Resend Email",
                                                          "Verify Your Email", std::move(actions));
    s.click("appButtonArea");
    s.click("verificationDialogSecondary");
    s.click("verificationDialogSecondary");
    EXPECT_EQ(primaryPresses, 1);
    EXPECT_EQ(secondaryPresses, 2);
    EXPECT_TRUE(s.isVisible("verificationDialog"));
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(seen->isOpen());
    seen->close(true);
    EXPECT_EQ(qm::test::await(std::move(task)), std::optional<bool>(true));
}

// A screen reader meets the dialog by its title and message and presses each of its
// three choices through their actions (the link under the buttons was a bare text once,
// out of a reader's and the keys' reach); Tab reaches each of them.
TEST(VerificationDialogTest, AScreenReaderReadsItAndPressesEveryChoice) {
    Screen s;
    QStringList pressed;
    qm::VerificationActions actions;
    actions.onPrimaryButtonPressed = [&](qm::DialogRoute *) { pressed << "primary"; };
    actions.onSecondaryButtonPressed = [&](qm::DialogRoute *) { pressed << "secondary"; };
    actions.extraLabel = "Open the verification mail";
    actions.onExtraButtonPressed = [&](qm::DialogRoute *) { pressed << "extra"; };
    auto task = qm::CustomDialogs::showVerificationDialog(s.place(), "The link for ana@example.org is kept here.", "OK",
                                                          "Resend Email", "Verify Your Email", std::move(actions));
    ASSERT_TRUE(s.isVisible("verificationDialog"));

    QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(s.find("verificationDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->role(), QAccessible::Dialog);
    EXPECT_EQ(dialog->text(QAccessible::Name), "Verify Your Email");
    EXPECT_EQ(dialog->text(QAccessible::Description), "The link for ana@example.org is kept here.");

    const QHash<QString, QAccessibleInterface *> buttons = qm::test::readerButtons(s.window());
    ASSERT_TRUE(buttons.contains("OK") && buttons.contains("Resend Email")) << buttons.keys().join(", ").toStdString();
    QAccessibleInterface *link = QAccessible::queryAccessibleInterface(s.find("verificationDialogExtraLink"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), "Open the verification mail");
    for (QAccessibleInterface *node : {buttons.value("OK"), buttons.value("Resend Email"), link})
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed, (QStringList{"primary", "secondary", "extra"}));

    // Tab goes from the first choice to the next two.
    s.find("appButtonArea")->parentItem()->forceActiveFocus();
    QTest::keyClick(s.window(), Qt::Key_Tab);
    EXPECT_TRUE(s.find("verificationDialogSecondaryButton")->hasActiveFocus());
    QTest::keyClick(s.window(), Qt::Key_Tab);
    EXPECT_TRUE(s.find("verificationDialogExtraLink")->hasActiveFocus());
    QTest::keyClick(s.window(), Qt::Key_Return);
    EXPECT_EQ(pressed.last(), "extra");
    s.screenshot(kShots + "verification_dialog_extra_focused.png");
    qm::DialogHost::instance().closeTopRoute(QVariant());
    (void)qm::test::await(std::move(task));
}

TEST(VerificationDialogTest, EscapeOrClosingTheTopRouteYieldsNothing) {
    Screen s;
    auto task = qm::CustomDialogs::showVerificationDialog(s.place(), "m", "OK", "Cancel", "t");
    s.pressKey(Qt::Key_Escape);
    EXPECT_EQ(qm::test::await(std::move(task)), std::nullopt);

    auto again = qm::CustomDialogs::showVerificationDialog(s.place(), "m", "OK", "Cancel", "t");
    EXPECT_TRUE(qm::DialogHost::instance().closeTopRoute());
    EXPECT_EQ(qm::test::await(std::move(again)), std::nullopt);
    EXPECT_FALSE(qm::DialogHost::instance().closeTopRoute());
}

// The keys start on the first button and Tab or Shift+Tab go round the dialog's three
// choices, never to the page's own button under the veil; Enter presses the one that
// has them.
TEST(VerificationDialogTest, TheKeysStayInTheDialogAndGoRoundItsChoices) {
    Screen s("import QtQuick\nimport Quillmere\nItem { width: 1280; height: 720\n"
             " DialogLayer { objectName: 'layer'; anchors.fill: parent\n"
             "  QmTapArea { objectName: 'pageBack'; x: 20; y: 20; width: 40; height: 40; name: 'Back' } } }");
    qm::VerificationActions actions;
    actions.extraLabel = "Open the verification mail";
    auto task = qm::CustomDialogs::showVerificationDialog(s.place(), "Check your inbox.", "OK", "Resend Email",
                                                          "Verify Your Email", std::move(actions));
    ASSERT_TRUE(s.isVisible("verificationDialog"));
    QQuickItem *primary = s.find("verificationDialogPrimary");
    QQuickItem *secondary = s.find("verificationDialogSecondaryButton");
    QQuickItem *extra = s.find("verificationDialogExtraLink");
    ASSERT_TRUE(s.waitUntil([&] { return primary->hasActiveFocus(); }, 2000)) << "the keys start on the first button";
    s.waitForRendering(100);
    s.screenshot(kShots + "verification_dialog_keys.png");
    const QList<QQuickItem *> round{secondary, extra, primary, secondary};
    for (QQuickItem *next : round) {
        QTest::keyClick(s.window(), Qt::Key_Tab);
        EXPECT_TRUE(next->hasActiveFocus()) << next->objectName().toStdString();
        EXPECT_FALSE(s.find("pageBack")->hasActiveFocus()) << "Tab left the dialog for the page under it";
    }
    QTest::keyClick(s.window(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(primary->hasActiveFocus());
    QTest::keyClick(s.window(), Qt::Key_Return);
    EXPECT_EQ(qm::test::await(std::move(task)), std::optional<bool>(true));
    EXPECT_TRUE(s.warnings().isEmpty()) << s.warnings().join("\n").toStdString();
}

TEST(VerificationDialogTest, QmlCallersGetTheOutcomeInACallback) {
    Screen s(QByteArray("import QtQuick\nimport Quillmere\nItem { width: 800; height: 600\n"
                        " property var outcome: 'none'\n property int primaryPresses: 0\n"
                        " DialogLayer { id: layer; objectName: 'layer'; anchors.fill: parent }\n"
                        " function open() { CustomDialogs.showVerificationDialog(layer, 'Check your inbox.', 'OK',\n"
                        "   'Resend Email', 'Verify Your Email', { onPrimaryButtonPressed: function(route) {\n"
                        "     primaryPresses++; route.close(true) }, onClosed: function(r) { outcome = r } }) }\n}"));
    QMetaObject::invokeMethod(s.rootObject(), "open");
    s.click("appButtonArea");
    EXPECT_EQ(s.rootObject()->property("primaryPresses").toInt(), 1);
    EXPECT_EQ(s.rootObject()->property("outcome"), QVariant(true));
}

TEST(DialogPlacesTest, WithoutAPlaceNothingIsShown) {
    qm::DialogHost::resetInstanceForTests();
    EXPECT_EQ(qm::test::await(qm::CustomDialogs::showVerificationDialog(nullptr, "m", "OK", "Cancel", "t")),
              std::nullopt);
    EXPECT_FALSE(qm::test::await(qm::showBackgroundLocationDisclosure(nullptr)));
    EXPECT_EQ(qm::CircleLoader::showLoaderDialog(), nullptr);
    EXPECT_EQ(qm::DialogHost::instance().routeCount(), 0);

    // A page outside any dialog layer: the loader has no navigator place either.
    Screen s(800, 600, false);
    EXPECT_EQ(qm::CircleLoader::showLoaderDialog(), nullptr);
    // The verification dialog given a place shows over it.
    EXPECT_NE(qm::CustomDialogs::openVerificationDialog(s.place(), "m", "OK", "Cancel", "t"), nullptr);
    EXPECT_TRUE(s.isVisible("verificationDialog"));
}

TEST(LoaderDialogTest, ShowsASpinnerUntilTheCallerClosesTheTopRoute) {
    Screen s;
    qm::DialogRoute *route = qm::CircleLoader::showLoaderDialog();
    ASSERT_NE(route, nullptr);
    ASSERT_TRUE(s.isVisible("loaderDialogSpinner"));
    EXPECT_EQ(s.find("loaderDialogSpinner")->property("color").value<QColor>(),
              qm::AppThemeService::instance().textPrimary());
    // Neither a tap outside nor Escape removes it.
    QTest::mouseClick(s.window(), Qt::LeftButton, {}, QPoint(5, 5));
    s.pressKey(Qt::Key_Escape);
    EXPECT_TRUE(s.isVisible("loaderDialog"));
    s.screenshot(kShots + "loader_dialog.png");
    EXPECT_TRUE(qm::DialogHost::instance().closeTopRoute());
    EXPECT_FALSE(route->isOpen());
    EXPECT_FALSE(s.isVisible("loaderDialog"));
    EXPECT_EQ(qm::DialogHost::instance().routeCount(), 0);
}

TEST(LocationDisclosureTest, ShowsTheNoticeAndOnlyContinueYieldsTrue) {
    Screen s(1280, 720);
    auto task = qm::showBackgroundLocationDisclosure(s.place());
    ASSERT_TRUE(s.isVisible("locationDisclosureDialog"));
    EXPECT_EQ(s.text("locationDisclosureTitle"), "Use your location in the background");
    const QStringList paragraphs = s.text("locationDisclosureText").split("\n\n");
    ASSERT_EQ(paragraphs.size(), 3);
    EXPECT_EQ(paragraphs[0], "Your companion supports you best with precise location kept on. Quillmere collects "
                             "your location, even when the app is closed or not in use, so your companion knows "
                             "when you leave a place, arrive somewhere and come home.");
    EXPECT_EQ(paragraphs[1], "It is used to build your life map and to confirm you are a real person. It is never "
                             "shown to anyone. You can turn it off, or delete your location history, at any time "
                             "in the app.");
    EXPECT_EQ(paragraphs[2],
              "On the next screen, choose \"Allow all the time\", and keep \"Use precise location\" on.");
    EXPECT_EQ(s.property("locationDisclosureCard", "color").value<QColor>(),
              qm::AppThemeService::instance().sheetBackground());
    EXPECT_EQ(s.property("locationDisclosureText", "color").value<QColor>().rgba(),
              qm::AppThemeService::instance().textSecondary().rgba());
    // "Not now" comes before "Continue".
    EXPECT_LT(s.find("locationDisclosure_notNow")->x(), s.find("locationDisclosure_continue")->x());
    s.screenshot(kShots + "location_disclosure.png");
    s.click("locationDisclosure_notNow");
    EXPECT_FALSE(qm::test::await(std::move(task)));

    auto accepted = qm::showBackgroundLocationDisclosure(s.place());
    QTest::mouseClick(s.window(), Qt::LeftButton, {}, QPoint(3, 3)); // outside: stays
    EXPECT_TRUE(s.isVisible("locationDisclosureDialog"));
    s.click("locationDisclosure_continue");
    EXPECT_TRUE(qm::test::await(std::move(accepted)));

    auto escaped = qm::showBackgroundLocationDisclosure(s.place());
    s.pressKey(Qt::Key_Escape);
    EXPECT_FALSE(qm::test::await(std::move(escaped)));
}

// By the keys: they start on "Continue" with its ring, Tab and Shift+Tab go between the
// two choices only, and Enter or Space presses the one that has them.
TEST(LocationDisclosureTest, TheKeysGoBetweenTheChoicesAndPressThem) {
    Screen s("import QtQuick\nimport Quillmere\nItem { width: 1280; height: 720\n"
             " DialogLayer { objectName: 'layer'; anchors.fill: parent\n"
             "  QmTapArea { objectName: 'pageBack'; x: 20; y: 20; width: 40; height: 40; name: 'Back' } } }");
    auto task = qm::showBackgroundLocationDisclosure(s.place());
    ASSERT_TRUE(s.isVisible("locationDisclosureDialog"));
    QQuickItem *proceed = s.find("locationDisclosureTap_continue");
    QQuickItem *notNow = s.find("locationDisclosureTap_notNow");
    ASSERT_TRUE(s.waitUntil([&] { return proceed->hasActiveFocus(); }, 2000));
    QQuickItem *ring = proceed->findChild<QQuickItem *>("focusRing");
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isVisible());
    s.waitForRendering(100);
    s.screenshot(kShots + "location_disclosure_keys.png");
    for (QQuickItem *next : {notNow, proceed, notNow}) {
        QTest::keyClick(s.window(), Qt::Key_Tab);
        EXPECT_TRUE(next->hasActiveFocus()) << next->objectName().toStdString();
        EXPECT_FALSE(s.find("pageBack")->hasActiveFocus()) << "Tab left the dialog for the page under it";
    }
    QTest::keyClick(s.window(), Qt::Key_Space);
    EXPECT_FALSE(qm::test::await(std::move(task)));

    auto accepted = qm::showBackgroundLocationDisclosure(s.place());
    ASSERT_TRUE(s.waitUntil([&] { return s.find("locationDisclosureTap_continue")->hasActiveFocus(); }, 2000));
    QTest::keyClick(s.window(), Qt::Key_Return);
    EXPECT_TRUE(qm::test::await(std::move(accepted)));
    EXPECT_TRUE(s.warnings().isEmpty()) << s.warnings().join("\n").toStdString();
}
