#pragma once
// The fonts shipped with the program (Urbanist, Poppins and Font Awesome), loaded
// from the program's data folder at start; fonts are never fetched at run time.

#include <QString>
#include <QStringList>

namespace qm {

// Adds every font file (.ttf, .otf, .woff, .woff2) in "<dataDir>/fonts" to the
// application's font database and returns the families that became available,
// sorted and without repeats. A missing folder or an unreadable file is written as
// a debug line and skipped.
QStringList loadBundledFonts(const QString &dataDir);

} // namespace qm
