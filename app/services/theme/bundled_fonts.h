#pragma once
// The fonts shipped with the program (Urbanist, Poppins and Font Awesome), loaded
// from the program's data folder at start; fonts are never fetched at run time.
//
// None of them has Chinese, Japanese or Korean letters. The system's CJK faces (Noto
// Sans CJK from fonts-noto-cjk, else WenQuanYi Micro Hei or Droid Sans Fallback) are
// put behind every family the program names, so such text is drawn in them wherever a
// chosen face has no letter for it. Han letters are shared by the three languages but
// drawn a little differently in each: the face of the person's own language comes first.
// Nor has any of them emoji: the system's colour emoji face (Noto Color Emoji from
// fonts-noto-color-emoji) is put behind them too, before the CJK faces, which hold a few
// emoji (a sun, a warning sign) as plain black symbols.

#include <QLocale>
#include <QString>
#include <QStringList>

namespace qm {

// Adds every font file (.ttf, .otf, .woff, .woff2) in "<dataDir>/fonts" to the
// application's font database and returns the families that became available,
// sorted and without repeats. A missing folder or an unreadable file is written as
// a debug line and skipped.
QStringList loadBundledFonts(const QString &dataDir);

// The families that draw CJK text, in the order they are tried for a person whose
// language is the locale's: Japanese first for Japanese, Korean for Korean, Traditional
// Chinese for Taiwan, Hong Kong and Macau and for the Traditional script, Simplified
// Chinese for other Chinese, and otherwise Japanese, Simplified Chinese, Traditional
// Chinese, Korean; then the lighter faces of other packages.
QStringList cjkFallbackFamilies(const QLocale &locale);

// The colour emoji faces, in the order they are tried.
QStringList emojiFallbackFamilies();

// Puts emojiFallbackFamilies() and then cjkFallbackFamilies(locale) behind each family
// (the icon fonts are left alone: their letters are pictures) and behind the
// application's default family.
void installTextFallbacks(const QStringList &families, const QLocale &locale);

// What start-up does: the bundled fonts, then the emoji and CJK faces behind them and
// behind the desktop's own families (extraFamilies). Returns the bundled families.
QStringList setUpFonts(const QString &dataDir, const QStringList &extraFamilies, const QLocale &locale);

} // namespace qm
