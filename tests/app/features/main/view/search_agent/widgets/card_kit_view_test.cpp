// The chat cards' kit as the person sees it: a header without a status leaves no gap
// for the pill but keeps its trailing control at the end; buttons without an action
// or while busy are dimmed and ignore taps, and only an enabled primary button casts
// its shadow; the tones keep their colours, the muted grey and the accent follow the
// brightness and the colour theme.

#include "app/features/main/view/search_agent/widgets/media_cards_view_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQmlProperty>
#include <QQuickWindow>

using namespace qm;

namespace {

const QByteArray kKit = R"(
 property int taps: 0
 property bool working: false
 Column {
  x: 16; y: 16; width: 380; spacing: 12
  QmCardPanel {
   width: parent.width; height: 190
   Column {
    x: 14; y: 14; width: parent.width - 28; spacing: 12
    QmCardHeader {
     objectName: "withStatus"; width: parent.width
     icon: "\uf15c"; title: "Morning routine script"; status: "Waiting for approval"; tone: QmTone.waiting
    }
    QmCardHeader {
     objectName: "noStatus"; width: parent.width
     icon: "\uf03e"; title: "A header without a status"
     trailing: Text { objectName: "copyButton"; text: "Copy"; color: QmTone.accent }
    }
    QmFieldPanel { width: parent.width; height: 40 }
    Row {
     spacing: 8
     QmCardButton { objectName: "primaryButton"; label: "Publish"; icon: "\uf135"; primary: true; busy: working; action: function() { taps++ } }
     QmCardButton { objectName: "plainButton"; label: "Save"; icon: "\uf019"; action: function() { taps++ } }
     QmCardButton { objectName: "idleButton"; label: "Edit"; primary: true }
     QmCardButton { objectName: "linkButton"; label: "Open"; link: true; action: function() { taps++ } }
    }
   }
  }
  Row {
   spacing: 6
   Repeater {
    model: ["Edited", "Saved", "Unsaved edits", "Failed", "Draft"]
    QmStatusPill { required property int index; required property string modelData; objectName: "pill_" + index; label: modelData; tone: index }
   }
  }
 }
)";

QColor colorOf(test::QmlHarness &h, const QString &name, const char *property = "color") {
    return QQmlProperty::read(h.find(name), QString::fromLatin1(property)).value<QColor>();
}

} // namespace

class CardKitViewTest : public test::MediaCardsViewTest {};

TEST_F(CardKitViewTest, AHeaderWithoutStatusShowsNoPillAndKeepsItsTrailingControl) {
    auto &h = show(kKit);
    QQuickItem *noStatus = h.find("noStatus");
    QList<QQuickItem *> titles = h.findAll("card_header_title");
    ASSERT_EQ(titles.size(), 2);
    QList<QQuickItem *> pills = h.findAll("card_header_status");
    ASSERT_EQ(pills.size(), 2);
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(pills.at(0)));
    EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(pills.at(1)));
    EXPECT_LE(pills.at(0)->width(), QQmlProperty::read(pills.at(0), "maxWidth").toDouble() + 0.5);
    // No gap for the missing pill: the title runs up to the trailing control, which
    // ends at the header's right edge.
    QQuickItem *copy = h.find("copyButton");
    const QPointF copyEnd = copy->mapToItem(noStatus, QPointF(copy->width(), 0));
    EXPECT_NEAR(copyEnd.x(), noStatus->width(), 1.0);
    const QPointF titleEnd = titles.at(1)->mapToItem(noStatus, QPointF(titles.at(1)->width(), 0));
    const QPointF copyStart = copy->mapToItem(noStatus, QPointF(0, 0));
    EXPECT_NEAR(copyStart.x() - titleEnd.x(), noStatus->property("spacing").toDouble(), 1.0);
    EXPECT_LT(titles.at(0)->width(), titles.at(1)->width() - copy->width());
    shoot("card-kit");
}

TEST_F(CardKitViewTest, ButtonsWithoutActionOrBusyAreDimmedAndIgnoreTaps) {
    auto &h = show(kKit);
    QObject *root = h.rootObject();
    EXPECT_DOUBLE_EQ(h.property("primaryButton", "opacity").toDouble(), 1.0);
    EXPECT_TRUE(h.isVisible("card_button_shadow")); // the first shadow: the enabled primary
    EXPECT_DOUBLE_EQ(h.property("idleButton", "opacity").toDouble(), 0.45);
    h.click("idleButton");
    h.click("plainButton");
    h.click("linkButton");
    EXPECT_EQ(root->property("taps").toInt(), 2);

    root->setProperty("working", true);
    ASSERT_TRUE(h.waitForRendering());
    EXPECT_DOUBLE_EQ(h.property("primaryButton", "opacity").toDouble(), 0.6);
    h.click("primaryButton");
    EXPECT_EQ(root->property("taps").toInt(), 2);
    for (QQuickItem *shadow : h.findAll("card_button_shadow"))
        EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(shadow)); // busy and action-less primaries: none
    EXPECT_TRUE(h.isVisible("card_button_spinner"));
    shoot("card-kit-busy");

    root->setProperty("working", false);
    ASSERT_TRUE(h.waitForRendering());
    h.click("primaryButton");
    EXPECT_EQ(root->property("taps").toInt(), 3);
}

TEST_F(CardKitViewTest, TheKeysAndAScreenReaderReachTheButtonsThatHaveAnAction) {
    auto &h = show(kKit);
    QObject *root = h.rootObject();
    // Tab goes from button to button, past the one without an action; Space and Enter press.
    QStringList reached;
    for (int i = 0; i < 3; ++i) {
        h.pressKey(Qt::Key_Tab);
        QQuickItem *focused = h.window()->activeFocusItem();
        reached << (focused ? focused->objectName() : QString());
    }
    EXPECT_EQ(reached, QStringList({"primaryButton", "plainButton", "linkButton"}));
    int rings = 0;
    for (QQuickItem *ring : h.findAll("card_button_focus_ring"))
        rings += test::QmlHarness::isEffectivelyVisible(ring) ? 1 : 0;
    EXPECT_EQ(rings, 1) << "one ring, on the button the keys are on";
    h.pressKey(Qt::Key_Space);
    h.pressKey(Qt::Key_Return);
    EXPECT_EQ(root->property("taps").toInt(), 2);
    shoot("card-kit-focused");

    // Each is a button named by its label, pressed by the reader's action.
    QAccessibleInterface *save = QAccessible::queryAccessibleInterface(h.find("plainButton"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->role(), QAccessible::Button);
    EXPECT_EQ(save->text(QAccessible::Name), "Save");
    ASSERT_NE(save->actionInterface(), nullptr);
    save->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(root->property("taps").toInt(), 3);
}

TEST_F(CardKitViewTest, TonesKeepTheirColoursAndFollowTheTheme) {
    auto &h = show(kKit);
    auto pillInk = [&](int index) {
        QQuickItem *label = h.find(QString("pill_%1").arg(index))->findChild<QQuickItem *>("status_pill_label");
        return label ? label->property("color").value<QColor>() : QColor();
    };
    EXPECT_EQ(pillInk(1), QColor("#5FD07A"));
    EXPECT_EQ(pillInk(2), QColor("#F4C26B"));
    EXPECT_EQ(pillInk(3), QColor("#FF8A8A"));
    EXPECT_EQ(pillInk(4), QColor("#6B6B6B"));
    EXPECT_EQ(pillInk(0), QColor("#4A9BD9"));
    const QColor lightPanel = colorOf(h, "card_panel", "border.color");

    run(AppThemeService::instance().setColorTheme(AppColorTheme::rosePink));
    ASSERT_TRUE(h.waitForRendering());
    EXPECT_EQ(pillInk(0), QColor("#D4789C"));
    run(AppThemeService::instance().setColorTheme(AppColorTheme::warmAmber));
    ASSERT_TRUE(h.waitForRendering());
    EXPECT_EQ(pillInk(0), QColor("#D4944A"));
    EXPECT_EQ(h.find("primaryButton")->findChild<QQuickItem *>("card_button_face")->property("color").value<QColor>(),
              QColor("#D4944A"));

    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::dark));
    ASSERT_TRUE(h.waitForRendering());
    const QColor darkMuted = pillInk(4);
    EXPECT_EQ(darkMuted.rgb() & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NEAR(darkMuted.alphaF(), 0.7, 0.01);
    EXPECT_NE(colorOf(h, "card_panel", "border.color"), lightPanel);
    run(AppThemeService::instance().setColorTheme(AppColorTheme::oceanBlue));
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
}
