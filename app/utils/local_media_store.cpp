#include "utils/local_media_store.h"

#include "foundation/diagnostics.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>

#include <stdexcept>

namespace qm {

namespace {

QHash<QString, QString> &resolved() {
    static QHash<QString, QString> folders;
    return folders;
}

} // namespace

QString LocalMediaStore::dir(const QString &name) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString folder = documents + QLatin1Char('/') + name;
    if (!QDir().mkpath(folder))
        throw std::runtime_error(("could not create " + folder).toStdString());
    resolved().insert(name, folder);
    return folder;
}

void LocalMediaStore::warmUp() {
    for (const QString &name : {QString::fromLatin1(kTeleprompterTakes), QString::fromLatin1(kRecordings)}) {
        if (resolved().contains(name))
            continue;
        try {
            dir(name);
        } catch (const std::exception &e) {
            log::debug(QStringLiteral("[local-media] could not resolve ") + name + QStringLiteral(": ") +
                       QString::fromUtf8(e.what()));
        }
    }
}

QString LocalMediaStore::resolve(const QString &storedPath, const QString &name) {
    const auto folder = resolved().constFind(name);
    if (folder == resolved().constEnd() || storedPath.isEmpty())
        return storedPath;
    const QString last = storedPath.mid(storedPath.lastIndexOf(QLatin1Char('/')) + 1);
    if (last.isEmpty())
        return storedPath;
    return *folder + QLatin1Char('/') + last;
}

std::optional<QString> LocalMediaStore::resolveOrNull(const std::optional<QString> &storedPath) {
    if (!storedPath || storedPath->isEmpty())
        return storedPath;
    return resolve(*storedPath, QString::fromLatin1(kRecordings));
}

void LocalMediaStore::forgetForTests() { resolved().clear(); }

} // namespace qm
