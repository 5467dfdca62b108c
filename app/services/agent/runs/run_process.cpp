#include "services/agent/runs/run_process.h"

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

struct Stat {
    QString startTicks;
    bool ended = false; // a zombie, or a process being reaped
};

// Field 22 of /proc/<pid>/stat, read after the command name (which may hold spaces
// and parentheses).
std::optional<Stat> statOf(pid_t pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    // fields[0] is the state (field 3), so field 22 is fields[19].
    if (fields.size() < 20)
        return std::nullopt;
    return Stat{QString::fromLatin1(fields.at(19)), fields.at(0) == "Z" || fields.at(0) == "X"};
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
