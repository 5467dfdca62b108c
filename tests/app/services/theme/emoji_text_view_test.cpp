// Emoji in words on screen (the reminders' alarm clock in the notification history, what
// the model writes): the program's own faces have none, so each is drawn by the system's
// colour emoji face behind them, never as the missing-letter box.
#include "core/qml_module.h"
#include "desktop/tokens/desktop_tokens.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/drawn_text.h"
#include "support/qml_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

// Its own namespace: the test files build as one unit.
namespace emoji_text_view_test {

using qm::test::QmlHarness;

// The pixels of a rectangle of the picture that are neither the ground nor grey: an
// emoji is drawn in colour, the box and the words in one grey ink.
int colouredPixels(const QImage &image, const QRect &area) {
    int coloured = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            coloured += c.hsvSaturation() > 80 && c.value() > 60 ? 1 : 0;
        }
    return coloured;
}

// Each line: an emoji in one of the program's faces; the last, a letter no face has,
// drawn as the box, for comparison.
const char *kEmojiView = R"(
import QtQuick
import Quillmere

Rectangle {
    width: 420; height: 300
    color: "#101418"
    Column {
        x: 16; y: 16
        spacing: 14
        Text { objectName: "reminder"; text: "⏰"; font.family: AppTheme.fontFamily; font.pixelSize: 28; color: "#d0d0d0" }
        Text { objectName: "desktop"; text: "🎉"; font.family: QmDt.fontFamily; font.pixelSize: 28; color: "#d0d0d0" }
        Text { objectName: "time"; text: "🌊"; font.family: AppTheme.timeFontFamily; font.pixelSize: 28; color: "#d0d0d0" }
        // The CJK faces hold a few emoji too, as plain black symbols.
        Text { objectName: "sun"; text: "☀"; font.family: AppTheme.fontFamily; font.pixelSize: 28; color: "#d0d0d0" }
        Text { objectName: "box"; text: "\u{10FFFD}"; font.family: AppTheme.fontFamily; font.pixelSize: 28; color: "#d0d0d0" }
    }
}
)";

TEST(EmojiTextViewTest, AnEmojiIsDrawnInColourByTheEmojiFaceNotAsTheMissingLetterBox) {
    const QString data = QDir(QCoreApplication::applicationDirPath()).filePath("data");
    if (!QDir(data + "/fonts").exists())
        GTEST_SKIP() << "no bundled fonts in " << data.toStdString() << " (build the qm_fonts target)";
    qm::setUpFonts(data, qm::DesktopTokens::fontFallbacks(), QLocale(QLocale::English, QLocale::UnitedStates));
    QmlHarness harness;
    harness.addImportPath(qm::kQmlImportPath);
    harness.setWindowSize(QSize(420, 300));
    harness.loadInline(kEmojiView);
    ASSERT_TRUE(harness.waitForRendering());
    const QImage shot =
        harness.screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/emoji-text.png");
    ASSERT_FALSE(shot.isNull());
    const auto area = [&](const char *name) {
        QQuickItem *item = harness.find(name);
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect() & shot.rect();
    };
    // The box: one grey letter, no colour.
    const qm::test::DrawnText box =
        qm::test::drawnAs(harness.find("box")->property("font").value<QFont>(), "\U0010FFFD");
    ASSERT_EQ(box.boxes, 1) << "the comparison letter is drawn by " << box.faces.join(", ").toStdString();
    EXPECT_EQ(colouredPixels(shot, area("box")), 0);
    for (const char *name : {"reminder", "desktop", "time", "sun"}) {
        SCOPED_TRACE(name);
        QQuickItem *item = harness.find(name);
        const qm::test::DrawnText drawn =
            qm::test::drawnAs(item->property("font").value<QFont>(), item->property("text").toString());
        EXPECT_EQ(drawn.boxes, 0) << "drawn by " << drawn.faces.join(", ").toStdString();
        EXPECT_TRUE(drawn.faces.contains("Noto Color Emoji")) << drawn.faces.join(", ").toStdString();
        // On screen: in colour, where the box was grey.
        EXPECT_GT(colouredPixels(shot, area(name)), 60);
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

} // namespace emoji_text_view_test
