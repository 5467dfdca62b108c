// The activity surfaces' buttons: the four looks by kind and height, drawn offscreen
// against the real theme, what a person sees (fills, half-opacity when disabled, the
// focus border) and the press.

#include "features/requests/activity_buttons.h"

#include "app/services/theme/themed_view_test.h"
#include "services/theme/app_theme_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const char *kButtonsPage = R"(
import QtQuick
import Quillmere

Rectangle {
    width: 520; height: 200
    color: AppTheme.cardColor
    property int presses: 0
    Column {
        x: 10; y: 10
        spacing: 10
        Row {
            spacing: 10
            ActivityButton { objectName: "approve"; kind: "primary"; label: "Approve"; action: function() { presses++ } }
            ActivityButton { objectName: "later"; kind: "secondary"; label: "Later"; action: function() {} }
            ActivityButton { objectName: "open"; kind: "text"; label: "Open"; buttonHeight: 30; action: function() {} }
            ActivityButton { objectName: "stop"; kind: "destructive"; label: "Stop"; action: function() {} }
        }
        Row {
            spacing: 10
            ActivityButton { objectName: "off"; kind: "primary"; label: "Not yet" }
            ActivityButton { objectName: "tall"; kind: "text"; label: "Open"; action: function() {} }
            ActivityButton { objectName: "long"; kind: "secondary"; width: 120
                             label: "A label far too long to fit on this button"; action: function() {} }
        }
    }
}
)";

int buttonsColourDistance(const QColor &a, const QColor &b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

class ActivityButtonsTest : public test::ThemedViewTest {
protected:
    ActivityButtonsTest() : ThemedViewTest(true) {}
    void SetUp() override {
        ThemedViewTest::SetUp();
        test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    }

    // The colour a person sees a few pixels inside the item's top-left corner.
    QColor seenInside(const QString &name) {
        QQuickItem *item = harness.find(name);
        const QImage shot = harness.grab();
        return shot.pixelColor(item->mapToScene(QPointF(item->width() / 2, 3)).toPoint());
    }

    qreal borderWidth(const QString &name) { return QQmlProperty::read(harness.find(name), "border.width").toReal(); }
};

} // namespace

TEST_F(ActivityButtonsTest, EachKindHasItsLook) {
    const AppThemeService &theme = AppThemeService::instance();
    struct Case {
        ActivityButtonKind kind;
        qreal height;
        QColor fill;
        QColor label;
        qreal minWidth;
        qreal fontSize;
        qreal sideInset;
        qreal borderWidth;
    };
    const QList<Case> cases{
        {ActivityButtonKind::primary, 44, theme.accentColor(), Qt::white, 64, 15, 16, 0},
        {ActivityButtonKind::secondary, 44, theme.cardColorElevated(), theme.textPrimary(), 64, 15, 16, 1},
        {ActivityButtonKind::text, 30, Qt::transparent, theme.accentInk(), 0, 14, 8, 0},
        {ActivityButtonKind::text, 44, Qt::transparent, theme.accentInk(), 0, 15, 8, 0},
        {ActivityButtonKind::destructive, 36, Qt::transparent, theme.dangerColor(), 0, 14, 8, 0},
    };
    for (const Case &c : cases) {
        const ActivityButtonStyle style = ActivityButtons::style(c.kind, c.height);
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(style.fill, c.fill);
        EXPECT_EQ(style.label, c.label);
        EXPECT_EQ(style.minWidth, c.minWidth);
        EXPECT_EQ(style.fontSize, c.fontSize);
        EXPECT_EQ(style.sideInset, c.sideInset);
        EXPECT_EQ(style.borderWidth, c.borderWidth);
        EXPECT_EQ(style.radius, 12);
        EXPECT_EQ(style.height, c.height);
        EXPECT_EQ(style.borderColor, theme.cardBorderColor());
        EXPECT_EQ(style.overlay.rgb(), c.label.rgb());
        EXPECT_NEAR(style.overlay.alphaF(), c.label.alphaF() * 0.08, 0.01);
        // A focused button of any kind gains a 2-pixel border that shows against its
        // fill: the accent, and the text colour on the accent-filled primary button.
        const ActivityButtonStyle focused = ActivityButtons::style(c.kind, c.height, true);
        EXPECT_EQ(focused.borderWidth, 2);
        EXPECT_EQ(focused.borderColor,
                  c.kind == ActivityButtonKind::primary ? theme.textPrimary() : theme.accentColor());
        EXPECT_NE(focused.borderColor.rgb(), focused.fill.rgb()) << "the ring shows against the fill";
    }
    EXPECT_EQ(ActivityButtons::kindOf("primary"), ActivityButtonKind::primary);
    EXPECT_EQ(ActivityButtons::kindOf("bogus"), ActivityButtonKind::secondary);
}

TEST_F(ActivityButtonsTest, ThePageShowsTheLooksAndPresses) {
    harness.loadInline(kButtonsPage);
    ASSERT_TRUE(harness.waitForRendering());
    const AppThemeService &theme = AppThemeService::instance();

    QQuickItem *approve = harness.find("approve");
    EXPECT_EQ(approve->height(), 44);
    EXPECT_GE(approve->width(), 64);
    EXPECT_EQ(harness.find("open")->height(), 30);
    EXPECT_EQ(harness.property("open_label", "font").value<QFont>().pixelSize(), 14);
    EXPECT_EQ(harness.property("tall_label", "font").value<QFont>().pixelSize(), 15);
    EXPECT_LT(harness.find("open")->width(), 64) << "a text button has no minimum width";
    EXPECT_LE(buttonsColourDistance(seenInside("approve"), theme.accentColor()), 12)
        << seenInside("approve").name().toStdString();
    EXPECT_LE(buttonsColourDistance(seenInside("later"), theme.cardColorElevated()), 12);

    // Disabled: the accent fill at half opacity over the card colour.
    const QColor off = seenInside("off");
    const QColor accent = theme.accentColor();
    const QColor card = theme.cardColor();
    const QColor half((accent.red() + card.red()) / 2, (accent.green() + card.green()) / 2,
                      (accent.blue() + card.blue()) / 2);
    EXPECT_LE(buttonsColourDistance(off, half), 16) << off.name().toStdString() << " " << half.name().toStdString();
    EXPECT_EQ(harness.property("off_box", "opacity").toReal(), 0.5);
    EXPECT_EQ(harness.property("off_label", "color").value<QColor>(), QColor(Qt::white));

    // Labels that fit are shown whole, and buttons side by side never overlap.
    for (const char *name : {"approve_label", "later_label", "open_label", "stop_label", "off_label"})
        EXPECT_FALSE(harness.property(name, "truncated").toBool()) << name;
    for (const auto &[left, right] : {std::pair{"approve", "later"}, {"later", "open"}, {"open", "stop"}}) {
        const QQuickItem *a = harness.find(left);
        EXPECT_LE(a->x() + a->width(), harness.find(right)->x()) << left;
    }
    EXPECT_EQ(harness.find("long")->width(), 120);

    // The long label is cut with an ellipsis on one line.
    EXPECT_TRUE(harness.property("long_label", "truncated").toBool());
    EXPECT_EQ(harness.property("long_label", "lineCount").toInt(), 1);

    harness.click("approve");
    harness.click("off");
    EXPECT_EQ(harness.rootObject()->property("presses").toInt(), 1);
    harness.pressKey("approve", Qt::Key_Space);
    EXPECT_EQ(harness.rootObject()->property("presses").toInt(), 2);

    // A focused text button gains the accent border it has none of otherwise.
    EXPECT_EQ(borderWidth("stop_box"), 0);
    harness.find("stop")->forceActiveFocus();
    ASSERT_TRUE(harness.waitUntil([&] { return borderWidth("stop_box") == 2; }));
    harness.screenshot(QDir::temp().filePath("activity_buttons_light.png"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// The page's panel toggles ("More", the panels' icons) are reached by Tab with a ring
// and pressed by Enter or Space.
TEST_F(ActivityButtonsTest, APanelToggleIsReachedByTabWithARingAndPressedByTheKeys) {
    harness.loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 200; height: 80\n"
                       " property int presses: 0\n"
                       " ActivityPanelToggle { objectName: 'toggle'; x: 20; y: 20; tip: 'More'\n"
                       "  onClicked: parent.presses += 1 } }");
    ASSERT_TRUE(harness.waitForRendering());
    QQuickItem *toggle = harness.find("toggle");
    QTest::keyClick(harness.window(), Qt::Key_Tab);
    ASSERT_TRUE(toggle->hasActiveFocus()) << "Tab reaches it";
    auto *ring = toggle->property("background").value<QQuickItem *>();
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->property("border").value<QObject *>()->property("width").toInt(), 2);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    QTest::keyClick(harness.window(), Qt::Key_Space);
    EXPECT_EQ(harness.rootObject()->property("presses").toInt(), 2);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(ActivityButtonsTest, ANewColourThemeShowsAtTheNextRedraw) {
    harness.loadInline(kButtonsPage);
    ASSERT_TRUE(harness.waitForRendering());
    const QColor before = harness.property("approve_box", "color").value<QColor>();
    test::await(AppThemeService::instance().setColorTheme(AppColorTheme::warmAmber));
    test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::dark));
    ASSERT_TRUE(harness.waitForRendering());
    const QColor after = harness.property("approve_box", "color").value<QColor>();
    EXPECT_NE(before, after);
    EXPECT_EQ(after, AppThemeService::instance().accentColor());
    EXPECT_LE(buttonsColourDistance(seenInside("approve"), AppThemeService::instance().accentColor()), 12);
    EXPECT_EQ(harness.property("later_label", "color").value<QColor>(), AppThemeService::instance().textPrimary());
    harness.screenshot(QDir::temp().filePath("activity_buttons_dark.png"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}
