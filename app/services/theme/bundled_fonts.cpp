#include "services/theme/bundled_fonts.h"

#include "foundation/diagnostics.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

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

QStringList cjkFallbackFamilies(const QLocale &locale) {
    const QString japanese = QStringLiteral("Noto Sans CJK JP");
    const QString simplified = QStringLiteral("Noto Sans CJK SC");
    const QString traditional = QStringLiteral("Noto Sans CJK TC");
    const QString korean = QStringLiteral("Noto Sans CJK KR");
    QStringList noto = {japanese, simplified, traditional, korean};
    QString first;
    switch (locale.language()) {
    case QLocale::Japanese:
        first = japanese;
        break;
    case QLocale::Korean:
        first = korean;
        break;
    case QLocale::Chinese: {
        const QLocale::Territory t = locale.territory();
        const bool traditionalScript = locale.script() == QLocale::TraditionalHanScript ||
                                       (locale.script() != QLocale::SimplifiedHanScript &&
                                        (t == QLocale::Taiwan || t == QLocale::HongKong || t == QLocale::Macao));
        first = traditionalScript ? traditional : simplified;
        break;
    }
    default:
        break;
    }
    if (!first.isEmpty()) {
        noto.removeAll(first);
        noto.prepend(first);
    }
    return noto + QStringList{QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei"),
                              QStringLiteral("Droid Sans Fallback")};
}

QStringList emojiFallbackFamilies() { return {QStringLiteral("Noto Color Emoji")}; }

void installTextFallbacks(const QStringList &families, const QLocale &locale) {
    const QStringList fallbacks = emojiFallbackFamilies() + cjkFallbackFamilies(locale);
    QStringList named = families;
    named << QGuiApplication::font().family();
    named.removeDuplicates();
    for (const QString &family : named) {
        if (family.isEmpty() || family.startsWith(QLatin1String("Font Awesome")) || fallbacks.contains(family))
            continue;
        QFont::insertSubstitutions(family, fallbacks);
    }
}

QStringList setUpFonts(const QString &dataDir, const QStringList &extraFamilies, const QLocale &locale) {
    const QStringList bundled = loadBundledFonts(dataDir);
    installTextFallbacks(bundled + extraFamilies, locale);
    return bundled;
}

} // namespace qm
