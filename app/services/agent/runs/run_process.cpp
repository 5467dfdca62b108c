#include "services/agent/runs/run_process.h"

#include "platform/host/local_peers.h"

#include <QFile>
#include <QStringList>
#include <QSysInfo>

#include <optional>

#include <unistd.h>

namespace qm::run_process {

namespace {

QString firstLine(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readLine(256)).trimmed();
}

// Ids hold no '/', so that an identity splits into its four parts.
QString part(QString text) { return text.replace(QLatin1Char('/'), QLatin1Char('_')); }

const QString &computerId() {
    static const QString id = [] {
        for (const char *path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            const QString read = firstLine(QString::fromLatin1(path));
            if (!read.isEmpty())
                return part(read);
        }
        return part(QSysInfo::machineHostName());
    }();
    return id;
}

const QString &bootId() {
    static const QString id = part(firstLine(QStringLiteral("/proc/sys/kernel/random/boot_id")));
    return id;
}

// The process's start and whether it has ended, from the platform's reading.
struct Stat {
    QString startTicks;
    bool ended = false;
};
std::optional<Stat> statOf(pid_t pid) {
    const std::optional<platform::ProcessStat> stat = platform::processStat(pid);
    if (!stat)
        return std::nullopt;
    return Stat{stat->startTicks, stat->ended()};
}

} // namespace

QString of(pid_t pid) {
    const auto stat = statOf(pid);
    if (!stat || stat->ended || computerId().isEmpty() || bootId().isEmpty())
        return {};
    return QStringList{computerId(), bootId(), QString::number(pid), stat->startTicks}.join(QLatin1Char('/'));
}

QString current() {
    static const QString identity = of(::getpid());
    return identity;
}

bool goneHere(const QString &identity) {
    const QStringList parts = identity.trimmed().split(QLatin1Char('/'));
    if (parts.size() != 4 || computerId().isEmpty() || parts.at(0) != computerId())
        return false;
    // Every process of an earlier boot of this computer has ended.
    if (parts.at(1) != bootId())
        return !bootId().isEmpty();
    bool number = false;
    const qint64 pid = parts.at(2).toLongLong(&number);
    if (!number || pid <= 0)
        return false;
    const auto stat = statOf(static_cast<pid_t>(pid));
    return !stat || stat->ended || stat->startTicks != parts.at(3);
}

} // namespace qm::run_process
