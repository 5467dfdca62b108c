#include "platform/secret_environment.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>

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
    const QStringList names = QProcessEnvironment::systemEnvironment().keys();
    Kept &k = kept();
    QMutexLocker lock(&k.mutex);
    for (const QString &name : names) {
        if (!isProgramSecretVariable(name))
            continue;
        const QByteArray local = name.toLocal8Bit();
        k.values.insert(name, qEnvironmentVariable(local.constData()));
        qunsetenv(local.constData());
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
