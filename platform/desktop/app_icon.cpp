#include "platform/desktop/app_icon.h"

#include "platform/file_write.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qm::platform {

QString appIconPath() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data) + QStringLiteral("/icons/hicolor/scalable/apps/") + QString::fromLatin1(kAppIconName) +
           QStringLiteral(".svg");
}

bool installAppIcon(const QByteArray &svg, QString *error) {
    const QString path = appIconPath();
    if (svg.isEmpty()) {
        if (error)
            *error = QStringLiteral("no icon to install");
        return false;
    }
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == svg)
        return true;
    existing.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder of ") + path;
        return false;
    }
    const FileOutcome written = writeFileDurably(
        path, svg, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    if (!written.ok()) {
        if (error)
            *error = path + QStringLiteral(" ") + written.text();
        return false;
    }
    return true;
}

} // namespace qm::platform
