// Chinese, Japanese and Korean words on screen: the program's own faces have no such
// letters, so each is drawn by a CJK face of the system behind them, never as the
// missing-letter box; and which CJK face comes first follows the person's language.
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

namespace {

using qm::test::QmlHarness;

const char *kCjkWordsView = R"(
import QtQuick
import Quillmere

Rectangle {
    width: 520; height: 260
    color: "white"
    Column {
        x: 16; y: 16
        spacing: 12
        Text { objectName: "japanese"; text: "今日は川沿いを歩いた。ひらがなとカタカナ"; font.family: AppTheme.fontFamily; font.pixelSize: 22 }
        Text { objectName: "chinese"; text: "今天我在河边散步，心里很平静"; font.family: AppTheme.fontFamily; font.pixelSize: 22 }
        Text { objectName: "korean"; text: "오늘 강가를 산책했어요"; font.family: AppTheme.fontFamily; font.pixelSize: 22 }
        Text { objectName: "desktop"; text: "Journal 日記 일기 日记"; font.family: QmDt.fontFamily; font.pixelSize: 18 }
        Text { objectName: "time"; text: "午後 10:36"; font.family: AppTheme.timeFontFamily; font.pixelSize: 18 }
    }
}
)";

TEST(CjkTextViewTest, JapaneseChineseAndKoreanWordsAreDrawnInACjkFaceNotAsBoxes) {
    const QString data = QDir(QCoreApplication::applicationDirPath()).filePath("data");
    if (!QDir(data + "/fonts").exists())
        GTEST_SKIP() << "no bundled fonts in " << data.toStdString() << " (build the qm_fonts target)";
    qm::setUpFonts(data, qm::DesktopTokens::fontFallbacks(), QLocale(QLocale::English, QLocale::UnitedStates));
    QmlHarness harness;
    harness.addImportPath(qm::kQmlImportPath);
    harness.setWindowSize(QSize(520, 260));
    harness.loadInline(kCjkWordsView);
    ASSERT_TRUE(harness.waitForRendering());
    for (const char *name : {"japanese", "chinese", "korean", "desktop", "time"}) {
        SCOPED_TRACE(name);
        QQuickItem *item = harness.find(name);
        const qm::test::DrawnText drawn =
            qm::test::drawnAs(item->property("font").value<QFont>(), item->property("text").toString());
        EXPECT_EQ(drawn.boxes, 0) << "drawn by " << drawn.faces.join(", ").toStdString();
        EXPECT_TRUE(drawn.faces.contains("Noto Sans CJK JP")) << drawn.faces.join(", ").toStdString();
    }
    // The Latin words stay in the program's own face.
    QQuickItem *desktop = harness.find("desktop");
    EXPECT_TRUE(qm::test::drawnAs(desktop->property("font").value<QFont>(), "Journal")
                    .faces.contains(qm::DesktopTokens::fontFamily()));
    harness.screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/cjk-text.png");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

TEST(CjkTextViewTest, TheFaceOfThePersonsLanguageComesFirst) {
    struct Case {
        QLocale locale;
        QString first;
    };
    const QList<Case> cases = {
        {QLocale(QLocale::Japanese, QLocale::Japan), "Noto Sans CJK JP"},
        {QLocale(QLocale::Korean, QLocale::SouthKorea), "Noto Sans CJK KR"},
        {QLocale(QLocale::Chinese, QLocale::China), "Noto Sans CJK SC"},
        {QLocale(QLocale::Chinese, QLocale::Taiwan), "Noto Sans CJK TC"},
        {QLocale(QLocale::Chinese, QLocale::HongKong), "Noto Sans CJK TC"},
        {QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::Singapore), "Noto Sans CJK TC"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "Noto Sans CJK JP"},
    };
    for (const Case &c : cases) {
        const QStringList families = qm::cjkFallbackFamilies(c.locale);
        EXPECT_EQ(families.value(0), c.first) << c.locale.name().toStdString();
        // Every face once, the lighter packages' last.
        EXPECT_EQ(families.size(), QSet<QString>(families.begin(), families.end()).size());
        EXPECT_EQ(families.value(4), "WenQuanYi Micro Hei") << c.locale.name().toStdString();
        for (const char *face : {"Noto Sans CJK JP", "Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK KR"})
            EXPECT_TRUE(families.contains(face));
    }
}

} // namespace
