// Desktop texts the person can select and copy look exactly like the plain texts they
// stand in for: each type style, a wrapped headline of fixed line height, and chips,
// also one cut short with "…", drawn side by side and compared pixel by pixel.

#include "app/services/theme/themed_view_test.h"
#include "desktop/tokens/desktop_tokens.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

class SelectableTextTest : public ThemedViewTest {
protected:
    void SetUp() override {
        ThemedViewTest::SetUp();
        QObject::connect(&AppThemeService::instance(), &AppThemeService::themeChanged, &DesktopTokens::instance(),
                         &DesktopTokens::changed);
    }
    // The pixels of the item's box (and one more on each side) in the window's image.
    static QImage under(const QImage &window, const QQuickItem *item) {
        const qreal dpr = window.devicePixelRatio();
        const QRectF box = item->mapRectToScene(QRectF(-1, -1, item->width() + 2, item->height() + 2));
        return window.copy(QRectF(box.topLeft() * dpr, box.size() * dpr).toAlignedRect());
    }
};

// Each pair: the plain text on the left ("plain_<n>"), the selectable one 420 further
// right ("selectable_<n>"), on the page's ground.
const char *kPairs = R"(import QtQuick
import Quillmere
Rectangle {
    width: 900; height: 520
    color: QmDt.contentBg
    readonly property string headline: "Your heart is more open than usual, and your root steadier than it has been all week."
    readonly property string longWord: "a keyword that goes on and on, well past the widest a chip may be drawn"
    component Pair: Item {
        id: pair
        property string name
        property string style
        property string words
        width: 860; height: 26
        QmDtText { objectName: "plain_" + pair.name; textStyle: pair.style; text: pair.words }
        QmDtSelectableText { objectName: "selectable_" + pair.name; x: 420; textStyle: pair.style; text: pair.words }
    }
    Column {
        x: 12; y: 12; spacing: 8
        Pair { name: "label"; style: "label"; words: "Monday 3 March 2025 at 10:00" }
        Pair { name: "accent"; style: "label"; words: "Ada" }
        Pair { name: "caption"; style: "caption"; words: "  ·  edited" }
        Pair { name: "overline"; style: "overline"; words: "YOUR ENTRY" }
        Pair { name: "bodyStrong"; style: "bodyStrong"; words: "Reading your entry" }
        Pair { name: "title"; style: "title"; words: "Walked by the river" }
        Item {
            width: 860; height: 48
            Text {
                objectName: "plain_headline"
                width: 320
                color: QmDt.textPrimary
                font.family: QmDt.fontFamily
                font.pointSize: 13.5 * 0.75
                font.weight: 500
                lineHeightMode: Text.FixedHeight
                lineHeight: 13.5 * 1.45
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
                text: headline
            }
            TextEdit {
                id: headlineEdit
                objectName: "selectable_headline"
                x: 420
                width: 320
                readOnly: true
                color: QmDt.textPrimary
                font.family: QmDt.fontFamily
                font.pointSize: 13.5 * 0.75
                font.weight: 500
                wrapMode: TextEdit.WordWrap
                textFormat: TextEdit.PlainText
                text: headline
                SheetLineSpacing { document: headlineEdit.textDocument; mode: SheetLineSpacing.FixedAtTop; lineHeight: 13.5 * 1.45 }
            }
        }
        Item {
            width: 860; height: 26
            QmChip { objectName: "plain_chip"; label: "calm" }
            QmChip { objectName: "selectable_chip"; x: 420; label: "calm"; selectable: true }
        }
        Item {
            width: 860; height: 26
            QmChip { objectName: "plain_published"; icon: "\uf0ac"; label: "Published" }
            QmChip { objectName: "selectable_published"; x: 420; icon: "\uf0ac"; label: "Published"; selectable: true }
        }
        Item {
            width: 860; height: 26
            QmChip { objectName: "plain_long"; label: longWord }
            QmChip { objectName: "selectable_long"; x: 420; label: longWord; selectable: true }
        }
    }
}
)";

} // namespace

TEST_F(SelectableTextTest, ASelectableTextIsDrawnPixelForPixelAsThePlainOne) {
    harness.setWindowSize({900, 520});
    harness.loadInline(kPairs);
    const QStringList names{"label", "accent",   "caption", "overline",  "bodyStrong",
                            "title", "headline", "chip",    "published", "long"};
    for (bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        await(
            AppThemeService::instance().setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        ASSERT_TRUE(harness.waitForRendering());
        const QImage window = harness.screenshot(
            QString("/tmp/quillmere_shots/desktop/selectable-texts-%1.png").arg(light ? "light" : "dark"));
        for (const QString &name : names) {
            SCOPED_TRACE(name.toStdString());
            QQuickItem *plain = harness.find("plain_" + name);
            QQuickItem *selectable = harness.find("selectable_" + name);
            EXPECT_NEAR(selectable->width(), plain->width(), 0.05);
            EXPECT_NEAR(selectable->height(), plain->height(), 0.05);
            const QImage drawn = under(window, plain);
            EXPECT_EQ(under(window, selectable), drawn);
            // Something was drawn: an empty box would match an empty box.
            EXPECT_NE(drawn.pixelColor(0, 0), QColor()) << "the box lies in the window";
            bool inked = false;
            for (int y = 0; y < drawn.height() && !inked; ++y)
                for (int x = 0; x < drawn.width() && !inked; ++x)
                    inked = drawn.pixelColor(x, y) != drawn.pixelColor(0, 0);
            EXPECT_TRUE(inked);
        }
    }
    // The long chip's words end in "…", and those are the words a selection takes.
    QQuickItem *longChip = harness.find("selectable_long");
    QString cut;
    for (QQuickItem *label : harness.findAll("chipSelectableLabel"))
        if (longChip->isAncestorOf(label))
            cut = label->property("text").toString();
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    EXPECT_TRUE(QString(R"(a keyword that goes on and on, well past the widest a chip may be drawn)")
                    .startsWith(cut.chopped(1)));
    await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}
