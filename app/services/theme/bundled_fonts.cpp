#include "services/theme/bundled_fonts.h"

#include "foundation/diagnostics.h"

#include <QDir>
#include <QFontDatabase>

namespace qm {

QStringList loadBundledFonts(const QString &dataDir) {
    const QDir folder(QDir(dataDir).filePath(QStringLiteral("fonts")));
    if (!folder.exists()) {
        log::debug(QStringLiteral("fonts"), QStringLiteral("no bundled fonts in ") + folder.path());
        return {};
    }
    const QStringList files = folder.entryList(
        {QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.woff"), QStringLiteral("*.woff2")},
        QDir::Files, QDir::Name);
    QStringList families;
    for (const QString &file : files) {
        const int id = QFontDatabase::addApplicationFont(folder.filePath(file));
        if (id < 0) {
            log::debug(QStringLiteral("fonts"), QStringLiteral("could not load ") + file);
            continue;
        }
        families += QFontDatabase::applicationFontFamilies(id);
    }
    families.removeDuplicates();
    families.sort();
    return families;
}

} // namespace qm
