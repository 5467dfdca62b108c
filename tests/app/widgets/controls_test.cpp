#include "core/qml_module.h"
#include "services/theme/app_theme_service.h"
#include "support/qml_harness.h"
#include "widgets/controls/full_bleed_policy.h"

#include <QAccessible>
#include <QDir>
#include <QQmlProperty>
#include <QQuickItem>

#include "support/printed_messages.h"

#include <gtest/gtest.h>

namespace {

QByteArray wrapControls(const QByteArray &body) {
    return "import QtQuick\nimport QtQuick.Controls\nimport Quillmere\nItem { width: 400; height: 300\n" + body + "\n}";
}

struct ControlsHarness : qm::test::QmlHarness {
    ControlsHarness() { addImportPath(qm::kQmlImportPath); }
};

QColor colorOf(const QVariant &v) { return v.value<QColor>(); }

} // namespace

TEST(PlatformLogoTest, BrandColoursAndIconsFollowTheTable) {
    ControlsHarness h;
    h.loadInline(wrapControls("function colorFor(n) { return PlatformBrands.colorFor(n) }\n"
                              "function iconFor(n) { return PlatformBrands.iconFor(n) }"));
    auto call = [&](const char *fn, const QString &name) {
        QVariant out;
        QMetaObject::invokeMethod(h.rootObject(), fn, Q_RETURN_ARG(QVariant, out), Q_ARG(QVariant, name));
        return out;
    };
    auto &theme = qm::AppThemeService::instance();
    struct Case {
        QString name;
        QColor colour;
        QString glyph;
    };
    const QList<Case> cases{
        {" YouTube ", QColor("#FFFF0000"), QString(QChar(0xF167))},
        {"yt", QColor("#FFFF0000"), QString(QChar(0xF167))},
        {"Instagram", QColor("#FFE4405F"), QString(QChar(0xF16D))},
        {"facebook", QColor("#FF0866FF"), QString(QChar(0xF09A))},
        {"linkedin", QColor("#FF0A66C2"), QString(QChar(0xF08C))},
        {"reddit", QColor("#FFFF4500"), QString(QChar(0xF1A1))},
        {"whatsapp", QColor("#FF25D366"), QString(QChar(0xF232))},
        {"twitter", theme.textPrimary(), QString(QChar(0xE61B))},
        {"x", theme.textPrimary(), QString(QChar(0xE61B))},
        {"tiktok", theme.textPrimary(), QString(QChar(0xE07B))},
        {"threads", theme.textPrimary(), QString(QChar(0xE618))},
        {"Mastodon", theme.textSecondary(), QString(QChar(0xF0AC))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(colorOf(call("colorFor", c.name)), c.colour);
        EXPECT_EQ(call("iconFor", c.name).toMap().value("glyph").toString(), c.glyph);
    }
    EXPECT_EQ(colorOf(call("colorFor", "quillmere")), theme.accentColor());
    EXPECT_TRUE(call("iconFor", "Quillmere").isNull());
    EXPECT_FALSE(call("iconFor", "Mastodon").toMap().value("brand").toBool());
}

TEST(PlatformLogoTest, AppLogoFallsBackToAnAccentCircleAndDimmedLogosFade) {
    ControlsHarness h;
    h.loadInline(
        wrapControls("PlatformLogo { objectName: 'app'; platform: 'Quillmere'; logoSource: 'qrc:/missing.png' }\n"
                     "PlatformLogo { objectName: 'yt'; x: 40; platform: 'youtube'; dimmed: true }"));
    EXPECT_TRUE(h.isVisible("platformLogoFallback"));
    EXPECT_FALSE(h.isVisible("platformLogoImage"));
    EXPECT_EQ(colorOf(h.property("platformLogoFallback", "color")), qm::AppThemeService::instance().accentColor());
    EXPECT_DOUBLE_EQ(h.property("platformLogoFallback", "width").toDouble(), 12.6);
    EXPECT_DOUBLE_EQ(h.property("yt", "opacity").toDouble(), 0.4);
    EXPECT_DOUBLE_EQ(h.property("app", "opacity").toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(h.property("yt", "width").toDouble(), 18.0);
}

TEST(SubTextTest, SectionTitlesGetTheUnderlineAndSpreadOrCentre) {
    ControlsHarness h;
    h.loadInline(wrapControls("Column {\n"
                              " SubText { objectName: 'history'; text: 'History'; height: 60; width: 200 }\n"
                              " SubText { objectName: 'general'; text: 'General Chat'; height: 60; width: 200 }\n"
                              " SubText { objectName: 'plain'; text: 'Hello'; width: 200 }\n}"));
    auto *history = h.find("history");
    auto *general = h.find("general");
    auto *plain = h.find("plain");
    EXPECT_TRUE(history->property("hasUnderline").toBool());
    EXPECT_TRUE(history->property("spreads").toBool());
    EXPECT_TRUE(general->property("hasUnderline").toBool());
    EXPECT_FALSE(general->property("spreads").toBool());
    EXPECT_FALSE(plain->property("hasUnderline").toBool());
    // Spread: the text at the top; centred: the text moved down into the middle.
    auto *historyLabel = history->property("label").value<QQuickItem *>();
    auto *generalLabel = general->property("label").value<QQuickItem *>();
    EXPECT_DOUBLE_EQ(historyLabel->y(), 0.0);
    EXPECT_GT(generalLabel->y(), 0.0);
}

TEST(SubTextTest, DefaultsAreOneCentredLineInPrimaryColourAndGivenSizesStay) {
    ControlsHarness h;
    h.loadInline(
        wrapControls("SubText { objectName: 'a'; text: 'A long line that will not fit in the box at all'; width: 60 }\n"
                     "SubText { objectName: 'b'; y: 40; text: 'Big'; fontSize: 32; color: '#FF112233'; maxLines: 2 }"));
    auto label = [&](const char *name) { return h.find(name)->property("label").value<QQuickItem *>(); };
    auto &theme = qm::AppThemeService::instance();
    EXPECT_EQ(colorOf(label("a")->property("color")), theme.textPrimary());
    EXPECT_EQ(label("a")->property("maximumLineCount").toInt(), 1);
    EXPECT_EQ(label("a")->property("horizontalAlignment").toInt(), int(Qt::AlignHCenter));
    EXPECT_EQ(label("a")->property("elide").toInt(), 1 /* ElideRight */);
    EXPECT_TRUE(label("a")->property("truncated").toBool());
    EXPECT_EQ(label("a")->property("font").value<QFont>().family(), theme.fontFamily());
    EXPECT_EQ(QQmlProperty::read(label("b"), "font.pixelSize").toInt(), 32);
    EXPECT_EQ(colorOf(label("b")->property("color")), QColor("#FF112233"));
    EXPECT_EQ(label("b")->property("maximumLineCount").toInt(), 2);
}

TEST(SubTextTest, DecorationUnderlinesOrStrikesOutTheText) {
    struct Case {
        const char *name;
        const char *setting;
        bool underline;
        bool strikeout;
    };
    const QList<Case> cases{
        {"none", "", false, false},
        {"underline", "decoration: SubText.Underline", true, false},
        {"strikeout", "decoration: SubText.StrikeOut", false, true},
        {"styleUnderline", "textStyle: ({ decoration: SubText.Underline })", true, false},
        {"styleWithout", "decoration: SubText.Underline; textStyle: ({})", false, false},
    };
    QByteArray body;
    for (const Case &c : cases)
        body += QByteArray("SubText { objectName: '") + c.name + "'; text: 'Words'; " + c.setting + " }\n";
    ControlsHarness h;
    h.loadInline(wrapControls(body));
    for (const Case &c : cases) {
        auto *label = h.find(c.name)->property("label").value<QQuickItem *>();
        const QFont font = label->property("font").value<QFont>();
        EXPECT_EQ(font.underline(), c.underline) << c.name;
        EXPECT_EQ(font.strikeOut(), c.strikeout) << c.name;
    }
}

TEST(AppButtonTest, ShowsAWhiteLabelAndRunsTheActionOnTap) {
    ControlsHarness h;
    h.loadInline(wrapControls(
        "property int taps: 0\n"
        "AppButton { objectName: 'button'; width: 200; label: 'Continue'; action: function() { taps++ } }\n"
        "AppButton { objectName: 'tinted'; y: 80; width: 200; label: 'Later'; textColor: '#FF000000' }"));
    auto labels = h.findAll("appButtonLabel");
    ASSERT_EQ(labels.size(), 2);
    auto colourOfLabel = [](QQuickItem *subText) {
        return subText->property("label").value<QQuickItem *>()->property("color").value<QColor>();
    };
    EXPECT_EQ(labels[0]->property("text").toString(), "Continue");
    EXPECT_EQ(colourOfLabel(labels[0]), QColor(Qt::white));
    EXPECT_EQ(colourOfLabel(labels[1]), QColor(Qt::black));
    EXPECT_EQ(colorOf(h.findAll("appButtonBox")[0]->property("color")), QColor("#FF8F37FF"));
    h.click("button");
    EXPECT_EQ(h.rootObject()->property("taps").toInt(), 1);
}

TEST(CustomTextFieldTest, ShowsTheHintAndTakesMultiLineText) {
    ControlsHarness h;
    h.loadInline(wrapControls("CustomTextField { objectName: 'field'; width: 360 }"));
    auto *input = h.find("customTextFieldInput");
    EXPECT_EQ(input->property("placeholderText").toString(), "Share your thoughts...");
    auto &theme = qm::AppThemeService::instance();
    EXPECT_EQ(colorOf(input->property("placeholderTextColor")), theme.textHint());
    EXPECT_EQ(colorOf(h.property("field", "color")), theme.cardColor());
    h.typeText("customTextFieldInput", "one");
    h.pressKey(Qt::Key_Return);
    h.typeText("customTextFieldInput", "two");
    EXPECT_EQ(h.property("field", "text").toString(), "one\ntwo");
}

// A screen reader opens a drop-down by its press and chooses a row by the row's press,
// as clicks would: the box then holds that row and says it was activated.
TEST(QmComboBoxTest, AScreenReaderOpensTheListAndChoosesARowByTheirPresses) {
    ControlsHarness h;
    h.loadInline(
        wrapControls("property string picked: \"\"\n"
                     "QmComboBox { objectName: 'box'; width: 200; model: ['13 to 17', '25 to 34', '55+']\n"
                     "  currentIndex: -1; Accessible.name: 'Age'; onActivated: parent.picked = currentText }"));
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(h.find("box"));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->actionInterface(), nullptr);
    ASSERT_TRUE(box->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    box->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(h.waitUntil([&] { return h.exists("comboRow_1") && h.isVisible("comboRow_1"); }));
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(h.find("comboRow_1"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Name), "25 to 34");
    ASSERT_TRUE(row->actionInterface() &&
                row->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(h.waitUntil([&] { return h.property("box", "currentIndex").toInt() == 1; }));
    EXPECT_EQ(h.rootObject()->property("picked").toString(), "25 to 34");
}

TEST(FullBleedPolicyTest, DepthCountsOpenPagesAndNeverGoesBelowZero) {
    auto &policy = qm::FullBleedPolicy::instance();
    while (policy.depth() > 0)
        policy.exit();
    policy.exit();
    EXPECT_EQ(policy.depth(), 0);
    EXPECT_EQ(policy.enter(), 0);
    EXPECT_EQ(policy.enter(), 1);
    EXPECT_EQ(policy.depth(), 2);
    policy.exit();
    policy.exit();
    policy.exit();
    EXPECT_EQ(policy.depth(), 0);
}

TEST(QmPageRouteTest, PushesThePageWithItsArgumentsAndFades) {
    ControlsHarness h;
    h.loadInline(wrapControls(
        "QmStackView { id: stack; objectName: 'stack'; anchors.fill: parent\n"
        "  initialItem: Rectangle { color: 'black' } }\n"
        "Component { id: page; Rectangle { objectName: 'page'; property var routeArguments; color: 'white' } }\n"
        "QmPageRoute { id: route; content: page; arguments: ({ id: 7 }) }\n"
        "function go() { route.pushOn(stack) }"));
    EXPECT_EQ(h.property("stack", "fadeDuration").toInt(), 190);
    QMetaObject::invokeMethod(h.rootObject(), "go");
    ASSERT_TRUE(h.waitUntil([&] { return h.exists("page"); }));
    EXPECT_EQ(h.property("page", "routeArguments").toMap().value("id").toInt(), 7);
    // The page fades in and ends fully opaque where it stands (nothing slides).
    ASSERT_TRUE(h.waitUntil([&] { return h.property("page", "opacity").toDouble() == 1.0; }));
    EXPECT_DOUBLE_EQ(h.property("page", "x").toDouble(), 0.0);
}

TEST(ControlsScreenshotTest, RendersInLightAndDark) {
    auto &theme = qm::AppThemeService::instance();
    for (int mode : {1, 0}) {
        theme.setBrightnessMode(mode);
        ASSERT_TRUE(qm::test::waitUntil([&] { return theme.isLightMode() == (mode == 1); }));
        ControlsHarness h;
        h.loadInline(wrapControls("Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }\n"
                                  "Column { x: 16; y: 16; spacing: 12; width: 360\n"
                                  " CustomTextField { width: 360; height: 90; text: 'Today I walked by the river.' }\n"
                                  " AppButton { width: 360; label: 'Continue' }\n"
                                  " SubText { width: 360; text: 'Settings'; height: 40 }\n"
                                  " Row { spacing: 8\n"
                                  "  Repeater { model: ['youtube','instagram','x','reddit','quillmere','mastodon']\n"
                                  "   PlatformLogo { required property string modelData; platform: modelData } } } }"));
        const QString path = QStringLiteral("%1/controls-%2.png")
                                 .arg(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()))
                                 .arg(theme.isLightMode() ? "light" : "dark");
        const QImage shot = h.screenshot(path);
        ASSERT_FALSE(shot.isNull());
        EXPECT_EQ(shot.pixelColor(2, 2), theme.scaffoldBackground());
    }
}

TEST(ModuleSingletonsTest, ThePalettesLoadAtOnceAndFollowTheTheme) {
    auto &theme = qm::AppThemeService::instance();
    theme.setBrightnessMode(1);
    ASSERT_TRUE(qm::test::waitUntil([&] { return theme.isLightMode(); }));
    test::PrintedMessages printed;
    Harness h;
    h.loadInline(wrap("property color cardAccent: AgentCardColors.accent\n"
                      "property color good: AgentCardColors.statusColor('good')\n"
                      "property color muted: AgentChatPalette.muted\n"
                      "property color brand: PlatformBrands.colorFor('quillmere')\n"
                      "property color wash: AgentCardColors.wash(AgentCardColors.accent, 0.1, 0.2)"));
    QObject *root = h.rootObject();
    EXPECT_EQ(root->property("cardAccent").value<QColor>(), theme.accentColor());
    EXPECT_EQ(root->property("good").value<QColor>(), QColor("#1B873F"));
    EXPECT_EQ(root->property("muted").value<QColor>(), QColor("#FF6B6B6B"));
    EXPECT_NEAR(root->property("wash").value<QColor>().alphaF(), 0.1, 1e-3);
    EXPECT_EQ(root->property("brand").value<QColor>(), theme.accentColor());

    theme.setBrightnessMode(0);
    ASSERT_TRUE(qm::test::waitUntil([&] { return !theme.isLightMode(); }));
    EXPECT_EQ(root->property("good").value<QColor>(), QColor("#4ADE80"));
    EXPECT_EQ(root->property("muted").value<QColor>(), QColor::fromRgbF(1, 1, 1, 0.7));
    theme.setBrightnessMode(1);
    // No singleton waited on itself ("Cyclic dependency", "Component is not ready").
    EXPECT_EQ(printed.lines(), QStringList());
    EXPECT_EQ(h.warnings(), QStringList());
}

// A diagonal fill runs corner to corner: the two corners off its diagonal meet halfway,
// and with a radius its corners are cut away.
TEST(QmDiagonalFillTest, TheGradientRunsFromTopLeftToBottomRight) {
    ControlsHarness h;
    h.setWindowSize(QSize(240, 120));
    h.loadInline(
        "import QtQuick\nimport Quillmere\nRectangle { width: 240; height: 120; color: 'white'\n"
        "QmDiagonalFill { width: 100; height: 100; x: 10; y: 10; from: '#FF0000'; to: '#0000FF' }\n"
        "QmDiagonalFill { width: 100; height: 100; x: 130; y: 10; radius: 50; from: '#FF0000'; to: '#0000FF' }\n"
        "}");
    ASSERT_TRUE(h.waitForRendering());
    const QImage shot = h.grab();
    const qreal dpr = shot.devicePixelRatio();
    auto at = [&](int x, int y) { return shot.pixelColor(int(x * dpr), int(y * dpr)); };
    const QColor topLeft = at(13, 13), bottomRight = at(107, 107), topRight = at(107, 13), bottomLeft = at(13, 107);
    EXPECT_GT(topLeft.red(), 200);
    EXPECT_LT(topLeft.blue(), 50);
    EXPECT_GT(bottomRight.blue(), 200);
    EXPECT_LT(bottomRight.red(), 50);
    EXPECT_NEAR(topRight.red(), bottomLeft.red(), 12) << "halfway along the gradient, both";
    EXPECT_NEAR(topRight.blue(), bottomLeft.blue(), 12);
    EXPECT_NEAR(topRight.red(), 128, 30);
    // The round one: its corner shows the page, its middle the gradient's middle.
    EXPECT_EQ(at(133, 13), QColor(Qt::white));
    const QColor middle = at(180, 60);
    EXPECT_NEAR(middle.red(), 128, 30);
    EXPECT_NEAR(middle.blue(), 128, 30);
}

// A fill that leaves its window (the ground of a closed popup) and comes back, its
// colours changed or not while it was away, paints its colours of now every time.
TEST(QmDiagonalFillTest, AFillThatLeavesItsWindowAndComesBackPaintsItsColoursOfNow) {
    ControlsHarness h;
    h.setWindowSize(QSize(120, 120));
    h.loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 120; height: 120; color: 'white'\n"
                 "Item { objectName: 'holder'; width: 100; height: 100; x: 10; y: 10\n"
                 "  QmDiagonalFill { objectName: 'fill'; anchors.fill: parent; from: '#FF0000'; to: '#FF0000' } }\n"
                 "}");
    QQuickItem *holder = h.find("holder");
    QQuickItem *fill = h.find("fill");
    QQuickItem *page = holder->parentItem();
    ASSERT_TRUE(h.waitForRendering());
    const QList<QColor> colours{QColor("#00C000"), QColor("#00C000"), QColor("#0000FF"), QColor("#FF0000")};
    for (int round = 0; round < 24; ++round) {
        holder->setParentItem(nullptr);
        ASSERT_TRUE(h.waitForRendering());
        const QColor colour = colours.at(round % colours.size());
        fill->setProperty("from", colour);
        fill->setProperty("to", colour);
        holder->setParentItem(page);
        ASSERT_TRUE(h.waitForRendering());
        const QImage shot = h.grab();
        const qreal dpr = shot.devicePixelRatio();
        EXPECT_EQ(shot.pixelColor(int(60 * dpr), int(60 * dpr)), colour) << "round " << round;
    }
}

// A control whose name, or whatever lets Tab reach it, goes while it holds the keys (a
// "Save" button that shows only a spinner while saving, a chip that stops being
// selectable) keeps them without a complaint, and Tab passes it by once they leave.
TEST(TabReachTest, AControlThatStopsBeingReachableWhileItHasTheKeysKeepsThemQuietly) {
    const struct {
        const char *name;
        const char *control;
        const char *change;
        const char *value;
    } cases[] = {
        {"a tap area losing its name", "QmTapArea { objectName: \"c\"; width: 40; height: 40; name: \"Save\" }", "name",
         ""},
        {"a hoverable losing its name",
         "QmHoverable { objectName: \"c\"; width: 40; height: 40; accessibleName: \"Save\" }", "accessibleName", ""},
        {"a chip no longer selectable", "QmChip { objectName: \"c\"; label: \"tag\"; selectable: true }", "selectable",
         "false"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        qm::test::PrintedMessages printed;
        ControlsHarness h;
        h.loadInline(
            wrapControls(QByteArray("Column {\n") + c.control +
                         "\n Rectangle { objectName: \"after\"; width: 20; height: 20; activeFocusOnTab: true } }"));
        QQuickItem *control = h.find("c");
        control->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasActiveFocus());
        QQmlProperty::write(control, QString::fromLatin1(c.change),
                            QLatin1String(c.value) == QLatin1String("false") ? QVariant(false) : QVariant(QString()));
        EXPECT_TRUE(control->hasActiveFocus());
        h.pressKey(Qt::Key_Tab);
        EXPECT_EQ(h.window()->activeFocusItem(), h.find("after"));
        h.pressKey(Qt::Key_Tab);
        EXPECT_FALSE(control->hasActiveFocus());
        for (const QString &line : qm::test::PrintedMessages::lines())
            EXPECT_FALSE(line.contains("activeFocusOnTab")) << line.toStdString();
        EXPECT_TRUE(h.warnings().isEmpty()) << h.warnings().join('\n').toStdString();
    }
}
