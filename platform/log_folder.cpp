#include "platform/log_folder.h"

#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qm::platform {

namespace {

// A move that crosses file systems is a copy and a removal.
bool moveFile(const QString &from, const QString &to) {
    if (QFileInfo::exists(to))
        return false;
    if (QFile::rename(from, to))
        return true;
    if (!QFile::copy(from, to))
        return false;
    narrowToOwner(to);
    QFile::remove(from);
    return true;
}

} // namespace

QString productLogDir() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return QDir::cleanPath(state + QStringLiteral("/quillmere"));
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(home + QStringLiteral("/.local/state/quillmere"));
    return productLocalDir() + QStringLiteral("/logs");
}

QString productLogPath(const QString &name) {
    const QString folder = productLogDir();
    makePrivateFolder(folder);
    return folder + QLatin1Char('/') + name;
}

int moveLogsFromDataFolder() {
    const QString data = productLocalDir();
    const QString logs = productLogDir();
    if (QDir::cleanPath(logs).startsWith(QDir::cleanPath(data) + QLatin1Char('/')))
        return 0; // no home: the logs stay in the product folder
    QStringList found;
    const QDir top(data);
    for (const char *name : {"startup.log", "notifications.log", "music-debug.log"}) {
        const QString log = QString::fromLatin1(name);
        for (const QString &entry : top.entryList({log, log + QStringLiteral(".*")}, QDir::Files | QDir::Hidden))
            found << top.filePath(entry);
    }
    const QDir old(top.filePath(QStringLiteral("logs")));
    for (const QString &entry : old.entryList(QDir::Files | QDir::Hidden))
        found << old.filePath(entry);
    if (found.isEmpty() || !makePrivateFolder(logs))
        return 0;
    int moved = 0;
    for (const QString &from : found) {
        if (moveFile(from, QDir(logs).filePath(QFileInfo(from).fileName())))
            ++moved;
    }
    old.rmdir(old.path()); // only when it is empty now
    return moved;
}

} // namespace qm::platform
