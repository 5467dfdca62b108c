#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The build copies the fonts next to the program, into data/fonts.
QString dataDir() { return QDir(QCoreApplication::applicationDirPath()).filePath("data"); }

TEST(BundledFontsTest, LoadsTheThemeFamiliesFromTheDataFolder) {
    if (!QDir(dataDir() + "/fonts").exists())
        GTEST_SKIP() << "no bundled fonts in " << dataDir().toStdString() << " (build the qm_fonts target)";
    const QStringList families = qm::loadBundledFonts(dataDir());
    for (const QString &family : {qm::AppThemeService::fontFamily(), qm::AppThemeService::timeFontFamily(),
                                  qm::AppThemeService::iconFontFamily(), qm::AppThemeService::brandIconFontFamily()}) {
        EXPECT_TRUE(families.contains(family))
            << family.toStdString() << " not in " << families.join(", ").toStdString();
    }
    // The toast kind icons exist in the solid and the regular style.
    QFont solid(qm::AppThemeService::iconFontFamily());
    solid.setWeight(QFont::Black);
    QFont regular(qm::AppThemeService::iconFontFamily());
    regular.setWeight(QFont::Normal);
    for (char16_t code : {u'\xF058', u'\xF057'})
        EXPECT_TRUE(QFontMetrics(regular).inFont(QChar(code)));
    for (char16_t code : {u'\xF05A', u'\xF071', u'\xF043', u'\xF004', u'\xF185'})
        EXPECT_TRUE(QFontMetrics(solid).inFont(QChar(code)));
    QFont urbanist(qm::AppThemeService::fontFamily());
    EXPECT_EQ(QFontInfo(urbanist).family(), "Urbanist");
    // Drawn with its own outlines, not a substitute.
    urbanist.setPixelSize(20);
    QFont fallback(QStringLiteral("DejaVu Sans"));
    fallback.setPixelSize(20);
    EXPECT_NE(QFontMetrics(urbanist).horizontalAdvance("Your entry is saved"),
              QFontMetrics(fallback).horizontalAdvance("Your entry is saved"));
}

TEST(BundledFontsTest, AMissingFolderLoadsNothing) {
    QTemporaryDir empty;
    EXPECT_TRUE(qm::loadBundledFonts(empty.path()).isEmpty());
}

} // namespace
