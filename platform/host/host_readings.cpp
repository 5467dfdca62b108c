#include "platform/host/host_readings.h"

#include "platform/host/x_screen_saver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStorageInfo>

namespace qm::platform {

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr int kBusTimeoutMs = 500;

// The whole of a small text file, trimmed; none when it cannot be read.
std::optional<QString> readSmall(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.read(64 * 1024)).trimmed();
}

// The lines of a /proc file. Such files report no size, so they are read to their end
// rather than line by line up to a size.
std::optional<QList<QByteArray>> procLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll().split('\n');
}

std::optional<qint64> meminfoKiB(const HostPaths &paths, QLatin1String key) {
    const auto lines = procLines(QDir(paths.proc).filePath(QStringLiteral("meminfo")));
    if (!lines)
        return std::nullopt;
    for (const QByteArray &raw : *lines) {
        const QString line = QString::fromLatin1(raw);
        if (!line.startsWith(key) || line.mid(key.size(), 1) != QLatin1String(":"))
            continue;
        const QStringList parts = line.mid(key.size() + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.isEmpty())
            return std::nullopt;
        bool ok = false;
        const qint64 value = parts.first().toLongLong(&ok);
        return ok && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
    }
    return std::nullopt;
}

QString vendorLabel(const QString &vendorId) {
    static const QHash<QString, QString> labels{
        {QStringLiteral("10de"), QStringLiteral("NVIDIA")}, {QStringLiteral("1002"), QStringLiteral("AMD")},
        {QStringLiteral("8086"), QStringLiteral("Intel")},  {QStringLiteral("1af4"), QStringLiteral("Virtio")},
        {QStringLiteral("15ad"), QStringLiteral("VMware")}, {QStringLiteral("1234"), QStringLiteral("QEMU")}};
    return labels.value(vendorId, QStringLiteral("PCI"));
}

// "vendor device" names from the PCI name database for the wanted (vendor, device)
// pairs. The file lists a vendor line ("10de  NVIDIA Corporation") and below it its
// devices, each indented by one tab ("\t2684  AD102 [GeForce RTX 4090]").
QHash<QString, QString> pciNames(const QStringList &files, const QList<QPair<QString, QString>> &wanted) {
    QHash<QString, QString> out;
    if (wanted.isEmpty())
        return out;
    QSet<QString> vendors;
    for (const auto &w : wanted)
        vendors.insert(w.first);
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QString vendor;
        QString vendorName;
        while (!file.atEnd()) {
            QByteArray raw = file.readLine();
            if (raw.endsWith('\n'))
                raw.chop(1);
            if (raw.isEmpty() || raw.startsWith('#'))
                continue;
            if (raw.startsWith("C ")) // device classes follow; no more vendors
                break;
            if (raw.at(0) != '\t') {
                const QString text = QString::fromUtf8(raw);
                vendor = text.left(4).toLower();
                vendorName = text.mid(4).trimmed();
                continue;
            }
            if (raw.size() > 1 && raw.at(1) == '\t')
                continue; // a subsystem line
            if (!vendors.contains(vendor))
                continue;
            const QString text = QString::fromUtf8(raw.mid(1));
            const QString device = text.left(4).toLower();
            for (const auto &w : wanted) {
                if (w.first == vendor && w.second == device)
                    out.insert(vendor + QLatin1Char(':') + device,
                               vendorName + QLatin1Char(' ') + text.mid(4).trimmed());
            }
        }
        return out;
    }
    return out;
}

std::optional<qint64> busIdleMs(QDBusConnection bus, const QString &service, const QString &path,
                                const QString &interface, const QString &method, qint64 unitMs) {
    if (!bus.isConnected() || !bus.interface())
        return std::nullopt;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(service);
    if (!registered.isValid() || !registered.value())
        return std::nullopt;
    const QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 value = reply.arguments().first().toLongLong(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value * unitMs;
}

} // namespace

std::optional<PowerReading> HostReadings::power(const HostPaths &paths) {
    const QDir folder(QDir(paths.sys).filePath(QStringLiteral("class/power_supply")));
    const QStringList entries = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    bool sawMains = false;
    bool mainsOnline = false;
    bool sawBattery = false;
    std::optional<bool> dischargingBattery;
    std::optional<int> percent;
    for (const QString &name : entries) {
        const QString base = folder.filePath(name) + QLatin1Char('/');
        const QString type = readSmall(base + QStringLiteral("type")).value_or(QString());
        if (type == QLatin1String("Mains") || type == QLatin1String("USB")) {
            const std::optional<QString> online = readSmall(base + QStringLiteral("online"));
            if (!online)
                continue;
            sawMains = true;
            mainsOnline = mainsOnline || *online == QLatin1String("1");
        } else if (type == QLatin1String("Battery")) {
            // Batteries of attached devices say "Device"; the computer's own say
            // "System" or nothing.
            if (readSmall(base + QStringLiteral("scope")).value_or(QString()) == QLatin1String("Device"))
                continue;
            sawBattery = true;
            const QString status = readSmall(base + QStringLiteral("status")).value_or(QString());
            if (status == QLatin1String("Discharging"))
                dischargingBattery = true;
            else if (!status.isEmpty() && status != QLatin1String("Unknown") && !dischargingBattery)
                dischargingBattery = false;
            if (!percent) {
                bool ok = false;
                const int value = readSmall(base + QStringLiteral("capacity")).value_or(QString()).toInt(&ok);
                if (ok && value >= 0 && value <= 100)
                    percent = value;
            }
        }
    }
    PowerReading out;
    out.batteryPct = percent;
    if (sawMains)
        out.onBattery = !mainsOnline;
    else if (sawBattery)
        out.onBattery = dischargingBattery;
    else
        out.onBattery = false; // no battery and no supply entry: a computer on mains
    out.fixed = !sawMains && !sawBattery;
    if (!out.onBattery && !out.batteryPct)
        return std::nullopt;
    return out;
}

std::optional<int> HostReadings::cores(const HostPaths &paths) {
    const auto lines = procLines(QDir(paths.proc).filePath(QStringLiteral("cpuinfo")));
    if (!lines)
        return std::nullopt;
    int count = 0;
    for (const QByteArray &line : *lines) {
        if (line.startsWith("processor") && line.contains(':'))
            ++count;
    }
    return count > 0 ? std::optional<int>(count) : std::nullopt;
}

std::optional<qint64> HostReadings::installedMiB(const HostPaths &paths) {
    const auto kib = meminfoKiB(paths, QLatin1String("MemTotal"));
    return kib ? std::optional<qint64>(*kib / 1024) : std::nullopt;
}

std::optional<qint64> HostReadings::availableMiB(const HostPaths &paths) {
    const auto kib = meminfoKiB(paths, QLatin1String("MemAvailable"));
    return kib ? std::optional<qint64>(*kib / 1024) : std::nullopt;
}

std::optional<QStringList> HostReadings::graphicsAdapters(const HostPaths &paths) {
    const QDir folder(QDir(paths.sys).filePath(QStringLiteral("bus/pci/devices")));
    if (!folder.exists())
        return std::nullopt;
    const QStringList entries = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    QList<QPair<QString, QString>> ids;
    for (const QString &name : entries) {
        const QString base = folder.filePath(name) + QLatin1Char('/');
        // PCI class 0x03xxxx: display controllers (VGA, 3D, other).
        const QString cls = readSmall(base + QStringLiteral("class")).value_or(QString()).toLower();
        if (!cls.startsWith(QLatin1String("0x03")))
            continue;
        const QString vendor =
            readSmall(base + QStringLiteral("vendor")).value_or(QString()).toLower().remove(QLatin1String("0x"));
        const QString device =
            readSmall(base + QStringLiteral("device")).value_or(QString()).toLower().remove(QLatin1String("0x"));
        if (vendor.isEmpty() || device.isEmpty())
            continue;
        ids.append({vendor, device});
    }
    const QHash<QString, QString> names = pciNames(paths.pciIds, ids);
    QStringList out;
    for (const auto &id : ids) {
        const QString key = id.first + QLatin1Char(':') + id.second;
        QString name = names.value(key).trimmed();
        if (name.isEmpty())
            name = vendorLabel(id.first) + QStringLiteral(" [") + key + QLatin1Char(']');
        if (!out.contains(name))
            out.append(name);
    }
    return out;
}

std::optional<qint64> HostReadings::diskFreeMiB(const QString &path) {
    if (path.trimmed().isEmpty())
        return std::nullopt;
    const QStorageInfo volume(path);
    if (!volume.isValid() || !volume.isReady())
        return std::nullopt;
    const qint64 bytes = volume.bytesAvailable();
    return bytes >= 0 ? std::optional<qint64>(bytes / kMiB) : std::nullopt;
}

std::optional<qint64> HostReadings::idleSeconds(const HostPaths &paths) {
    std::optional<qint64> ms;
    if (paths.askSessionBus) {
        // A connection of this call's own when an address is given (this runs on a
        // worker thread, and a named connection is let go at the end).
        const QString name = QStringLiteral("quillmere-idle-%1").arg(reinterpret_cast<quintptr>(&paths));
        const bool own = !paths.busAddress.isEmpty();
        const QDBusConnection bus =
            own ? QDBusConnection::connectToBus(paths.busAddress, name) : QDBusConnection::sessionBus();
        // Mutter answers in milliseconds, the freedesktop screen saver in seconds.
        ms = busIdleMs(bus, QStringLiteral("org.gnome.Mutter.IdleMonitor"),
                       QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core"),
                       QStringLiteral("org.gnome.Mutter.IdleMonitor"), QStringLiteral("GetIdletime"), 1);
        if (!ms)
            ms = busIdleMs(bus, QStringLiteral("org.freedesktop.ScreenSaver"),
                           QStringLiteral("/org/freedesktop/ScreenSaver"),
                           QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("GetSessionIdleTime"), 1000);
        if (own)
            QDBusConnection::disconnectFromBus(name);
    }
    if (!ms && paths.askXServer)
        ms = xServerIdleMs(paths.display);
    return ms ? std::optional<qint64>(*ms / 1000) : std::nullopt;
}

HostReading HostReadings::read(const HostPaths &paths, const QString &diskPath, bool strong) {
    HostReading out;
    if (const auto p = power(paths)) {
        out.onBattery = p->onBattery;
        out.batteryPct = p->batteryPct;
        out.powerFixed = p->fixed;
    }
    if (strong) {
        out.cores = cores(paths);
        out.installedMiB = installedMiB(paths);
        out.adapters = graphicsAdapters(paths);
    }
    out.availableMiB = availableMiB(paths);
    out.diskFreeMiB = diskFreeMiB(diskPath);
    out.idleSeconds = idleSeconds(paths);
    return out;
}

} // namespace qm::platform
