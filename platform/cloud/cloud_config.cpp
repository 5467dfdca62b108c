#include "platform/cloud/cloud_config.h"

#include "platform/backend/relay/model_provider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace qm::platform {

namespace {

// The whole file when it is at most limit bytes; else an error in words.
std::optional<QByteArray> readBounded(const QString &path, qsizetype limit, QString *error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.read(limit + 1);
    if (bytes.size() > limit) {
        *error = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limit);
        return std::nullopt;
    }
    return bytes;
}

std::optional<QJsonObject> readObject(const QString &path, qsizetype limit, QString *error) {
    const std::optional<QByteArray> bytes = readBounded(path, limit, error);
    if (!bytes)
        return std::nullopt;
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject()) {
        *error = QStringLiteral("%1 is not a JSON object: %2").arg(path, parse.errorString());
        return std::nullopt;
    }
    return document.object();
}

// {"<key id>": "<PEM>"} into keys; false (with error) when a value is not PEM text.
bool takeKeys(const QJsonObject &object, const QString &where, QHash<QString, QByteArray> &keys, QString *error) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString pem = it.value().toString();
        if (it.key().isEmpty() || !pem.startsWith(QLatin1String("-----BEGIN "))) {
            *error = QStringLiteral("%1: the key \"%2\" is not a PEM certificate or public key").arg(where, it.key());
            return false;
        }
        keys.insert(it.key(), pem.toLatin1());
    }
    return true;
}

} // namespace

QString CloudConfig::defaultFile() {
    return QDir(ModelProviderSettings::configFolder()).filePath(QStringLiteral("cloud.json"));
}

CloudConfig::Reading CloudConfig::read(const QString &path) {
    Reading reading;
    const QString file = path.isEmpty() ? defaultFile() : path;
    if (!QFileInfo::exists(file))
        return reading;
    const std::optional<QJsonObject> object = readObject(file, kMaxFileBytes, &reading.error);
    if (!object)
        return reading;
    CloudConfig config;
    config.file = file;
    config.projectId = object->value(QStringLiteral("projectId")).toString().trimmed();
    config.apiKey = object->value(QStringLiteral("apiKey")).toString().trimmed();
    config.firestoreEmulatorHost = qEnvironmentVariable("FIRESTORE_EMULATOR_HOST").trimmed();
    config.authEmulatorHost = qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST").trimmed();
    if (config.projectId.isEmpty()) {
        reading.error = QStringLiteral("%1 names no \"projectId\"").arg(file);
        return reading;
    }
    if (config.apiKey.isEmpty()) {
        reading.error = QStringLiteral("%1 names no \"apiKey\"").arg(file);
        return reading;
    }
    if (!takeKeys(object->value(QStringLiteral("publicKeys")).toObject(), file, config.publicKeys, &reading.error))
        return reading;
    const QString keysFile = object->value(QStringLiteral("publicKeysFile")).toString().trimmed();
    if (!keysFile.isEmpty()) {
        const QString keysPath = QDir(QFileInfo(file).absolutePath()).absoluteFilePath(keysFile);
        const std::optional<QJsonObject> keys = readObject(keysPath, kMaxKeysFileBytes, &reading.error);
        if (!keys || !takeKeys(*keys, keysPath, config.publicKeys, &reading.error)) {
            reading.error = QStringLiteral("%1 names keys that cannot be used: %2").arg(file, reading.error);
            return reading;
        }
    }
    reading.config = std::move(config);
    return reading;
}

} // namespace qm::platform
