#include "startup.h"

#include "platform/paths.h"

#include <QDir>

namespace qm {

QString configureMpvFolders() {
    const QString base = platform::localAppDataDir();
    if (base.isEmpty())
        return QString();
    const QString mpv = QDir::cleanPath(base + QStringLiteral("/Quillmere/mpv"));
    if (!QDir().mkpath(mpv))
        return QString();
    QDir(mpv).mkdir(QStringLiteral("cache")); // the media engine copes without it
    const QByteArray value = QFile::encodeName(QDir::toNativeSeparators(mpv));
    // Only the media engine's own variable: the caches of the program and its children
    // (the QML disk cache, the graphics driver's shader cache) stay where the person's
    // system keeps them, so they are warm from one start to the next. The engine is
    // given its cache folder by its own setting.
    qputenv("MPV_HOME", value);
    return mpv;
}

QStringList collectEngineArguments(int argc, const char *const *argv) {
    QStringList arguments;
    if (!argv)
        return arguments;
    for (int i = 1; i < argc; ++i) {
        if (argv[i])
            arguments << QString::fromUtf8(argv[i]);
    }
    return arguments;
}

} // namespace qm
