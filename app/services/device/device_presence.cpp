#include "services/device/device_presence.h"

#include <QFile>
#include <QSysInfo>

#include <optional>

namespace qm {

namespace {

QString &currentId() {
    static QString id;
    return id;
}

struct Names {
    std::optional<QString> name;
    std::optional<QString> displayName;
    bool resolved = false;
    QString machineInfoPath;
};

Names &names() {
    static Names n;
    return n;
}

QString shortId() {
    const QString id = currentId();
    return id.size() < 5 ? id : id.right(4);
}

// PRETTY_HOSTNAME of a machine-info file (shell-style, optionally quoted), or "".
QString prettyHostName(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
            continue;
        QString value = line.mid(16).trimmed();
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        value.replace(QLatin1String("\\\""), QLatin1String("\""));
        return value.trimmed();
    }
    return {};
}

} // namespace

QString DevicePresence::id() { return currentId(); }

void DevicePresence::setId(const QString &id) { currentId() = id.trimmed(); }

QString DevicePresence::name() {
    Names &n = names();
    if (!n.name) {
        const QString host = QSysInfo::machineHostName().trimmed();
        n.name = host.isEmpty() ? QStringLiteral("This computer \u00B7 ") + shortId() : host;
    }
    return *n.name;
}

QString DevicePresence::displayName() {
    const Names &n = names();
    return n.displayName ? *n.displayName : name();
}

QCoro::Task<void> DevicePresence::resolveName() {
    Names &n = names();
    if (n.resolved)
        co_return;
    n.resolved = true; // before the lookup: a failed or blank lookup is not retried
    const QString path = n.machineInfoPath.isEmpty() ? QStringLiteral("/etc/machine-info") : n.machineInfoPath;
    try {
        // A few bytes from a local file and a system call: read in place, so no worker
        // thread is left running when the program ends right after start-up.
        const QString pretty = prettyHostName(path);
        const QString found = pretty.isEmpty() ? QSysInfo::machineHostName().trimmed() : pretty;
        if (!found.isEmpty()) {
            names().name = found;
            names().displayName = found;
        }
    } catch (...) {
        // The name stays as it was.
    }
}

void DevicePresence::setMachineInfoPath(const QString &path) { names().machineInfoPath = path; }

void DevicePresence::resetNamesForTests() {
    const QString path = names().machineInfoPath;
    names() = Names{};
    names().machineInfoPath = path;
}

} // namespace qm
