#include "paths.h"

#include <QDir>

namespace qm::platform {

QString homeDir() {
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}

QString localAppDataDir() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return QString();
    return QDir::cleanPath(home + QStringLiteral("/.local/share"));
}

QString productLocalDir() {
    const QString base = localAppDataDir();
    if (!base.isEmpty())
        return base + QStringLiteral("/Quillmere");
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(home + QStringLiteral("/Quillmere"));
    return QDir::current().absoluteFilePath(QStringLiteral("Quillmere"));
}

} // namespace qm::platform
