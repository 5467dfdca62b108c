#include "platform/secret_environment.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cstring>

#include <string.h>

extern char **environ;

namespace qm::platform {

namespace {

struct Kept {
    QMutex mutex;
    QHash<QString, QString> values;
};

Kept &kept() {
    static Kept instance;
    return instance;
}

// The memory the kernel shows as /proc/self/environ: the strings of the environment the
// program was started with, on its initial stack (fields 50 and 51 of /proc/self/stat).
// {0, 0} when it cannot be read.
std::pair<quintptr, quintptr> startupEnvironmentBlock() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return {0, 0};
    const QByteArray text = stat.read(4096);
    // The command name (field 2) is in parentheses and may hold spaces of its own.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return {0, 0};
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    // fields[0] is field 3 (the state).
    constexpr int kEnvStart = 50 - 3;
    constexpr int kEnvEnd = 51 - 3;
    if (fields.size() <= kEnvEnd)
        return {0, 0};
    bool startOk = false;
    bool endOk = false;
    const quintptr start = fields.at(kEnvStart).toULongLong(&startOk);
    const quintptr end = fields.at(kEnvEnd).toULongLong(&endOk);
    if (!startOk || !endOk || end <= start)
        return {0, 0};
    return {start, end};
}

} // namespace

bool isProgramSecretVariable(QStringView name) {
    static const QLatin1String prefix("QUILLMERE_");
    if (!name.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    static const QStringList secretParts = {QStringLiteral("KEY"),        QStringLiteral("APIKEY"),
                                            QStringLiteral("TOKEN"),      QStringLiteral("SECRET"),
                                            QStringLiteral("SECRETS"),    QStringLiteral("PASSWORD"),
                                            QStringLiteral("PASSWD"),     QStringLiteral("PASSPHRASE"),
                                            QStringLiteral("CREDENTIAL"), QStringLiteral("CREDENTIALS")};
    const auto parts = name.mid(prefix.size()).split(u'_', Qt::SkipEmptyParts);
    return std::any_of(parts.begin(), parts.end(),
                       [](QStringView part) { return secretParts.contains(part.toString(), Qt::CaseInsensitive); });
}

void takeProgramSecrets() {
    Kept &k = kept();
    QMutexLocker lock(&k.mutex);
    QList<QByteArray> names;
    QList<char *> entries;
    for (char **entry = environ; entry && *entry; ++entry) {
        const char *equals = std::strchr(*entry, '=');
        if (!equals)
            continue;
        const QByteArray name(*entry, equals - *entry);
        if (!isProgramSecretVariable(QString::fromLocal8Bit(name)))
            continue;
        // A later entry of the same name is the one getenv would not give; the first wins.
        if (!names.contains(name)) {
            k.values.insert(QString::fromLocal8Bit(name), QString::fromLocal8Bit(equals + 1));
            names.append(name);
        }
        entries.append(*entry);
    }
    for (const QByteArray &name : names)
        qunsetenv(name.constData());
    // Taking a variable out of the environment leaves its text where the kernel keeps
    // showing it to anyone who may read /proc/<pid>/environ (a child of ours, for one).
    // The texts that lie in the start-up block are overwritten in place; nothing points
    // to them any more. Texts set since start live elsewhere and are not shown there.
    const auto [start, end] = startupEnvironmentBlock();
    for (char *entry : entries) {
        const auto at = reinterpret_cast<quintptr>(entry);
        if (at < start || at >= end)
            continue;
        const std::size_t length = std::min<std::size_t>(std::strlen(entry), end - at);
        explicit_bzero(entry, length);
    }
}

std::optional<QString> programSecret(const char *name) {
    takeProgramSecrets();
    Kept &k = kept();
    QMutexLocker lock(&k.mutex);
    const auto it = k.values.constFind(QString::fromLatin1(name));
    if (it == k.values.constEnd())
        return std::nullopt;
    return *it;
}

QProcessEnvironment childEnvironment(QProcessEnvironment base) {
    for (const QString &name : base.keys()) {
        if (isProgramSecretVariable(name))
            base.remove(name);
    }
    return base;
}

void forgetProgramSecretsForTests() {
    Kept &k = kept();
    QMutexLocker lock(&k.mutex);
    k.values.clear();
}

} // namespace qm::platform
