#include "features/main/view/settings/model_server_settings.h"

#include "core/network_reply.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/backend/relay/model_list.h"
#include "platform/backend/relay/model_provider.h"
#include "platform/file_write.h"
#include "platform/kv/secure_store.h"
#include "platform/platform.h"
#include "platform/secret_environment.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace qm {

namespace {

using platform::ModelProviderSettings;

constexpr qint64 kMaxFileBytes = 64 * 1024;

void settingsNote(const QString &line) { log::devLog(QStringLiteral("ModelServerSettings"), line); }

QString trimmedAddress(QString address) {
    address = address.trimmed();
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}

QString hostAndPort(const QUrl &url) {
    return url.port() > 0 ? url.host() + QLatin1Char(':') + QString::number(url.port()) : url.host();
}

QString overrideText(const char *variable, const QString &value, const QString &field) {
    if (value.isEmpty())
        return {};
    return QStringLiteral("%1 is set in the environment, so Quillmere uses %2 instead of this %3.")
        .arg(QString::fromLatin1(variable), value, field);
}

// The models a list answer names ({"data": [{"id": ...}, ...]}), read as the backend's
// model catalogue reads them; nullopt when the answer is not such a list.
std::optional<QStringList> listedModels(const QByteArray &bytes) {
    const std::optional<QVariantList> entries = platform::ModelListRoutes::entriesOf(bytes);
    if (!entries)
        return std::nullopt;
    QStringList ids;
    for (const QVariant &entry : *entries)
        ids << entry.toMap().value(QStringLiteral("id")).toString();
    return ids;
}

QString listed(const QStringList &models) {
    constexpr int kShown = 5;
    QString text = models.mid(0, kShown).join(QStringLiteral(", "));
    if (models.size() > kShown)
        text += QStringLiteral(" and %1 more").arg(models.size() - kShown);
    return text;
}

} // namespace

ModelServerSettingsModel::ModelServerSettingsModel(QObject *parent) : QObject(parent) {}

ModelServerSettingsModel::~ModelServerSettingsModel() { *m_alive = false; }

QString ModelServerSettingsModel::file() const {
    return m_file.isEmpty() ? ModelProviderSettings::defaultFile() : m_file;
}

void ModelServerSettingsModel::setStatus(const QString &status, bool good, QStringList offered) {
    m_status = status;
    m_statusGood = good;
    m_offered = std::move(offered);
    Q_EMIT statusChanged();
}

void ModelServerSettingsModel::setBusy(bool busy) {
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

QString ModelServerSettingsModel::addressProblem(const QString &address) {
    const QString trimmed = trimmedAddress(address);
    if (trimmed.isEmpty())
        return QStringLiteral("Enter the model server's address, like http://127.0.0.1:8080/v1.");
    const QUrl url(trimmed, QUrl::StrictMode);
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (!url.isValid() || !web || url.host().isEmpty())
        return QStringLiteral("\"%1\" is not an http:// or https:// address like http://127.0.0.1:8080/v1.")
            .arg(url.toString(QUrl::RemoveUserInfo).isEmpty() ? trimmed : url.toString(QUrl::RemoveUserInfo));
    return {};
}

QCoro::Task<std::optional<QString>> ModelServerSettingsModel::storedKey() {
    try {
        auto reading = platform::Platform::instance().secureStore().read(
            QString::fromLatin1(ModelProviderSettings::kSecureStoreKey));
        std::optional<QString> key = co_await std::move(reading);
        co_return key;
    } catch (const std::exception &e) {
        settingsNote(QStringLiteral("the secure store could not be read: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

void ModelServerSettingsModel::load() { spawn(loadNow()); }

void ModelServerSettingsModel::save(const QString &address, const QString &model, const QString &newKey) {
    spawn(saveNow(address, model, newKey));
}

void ModelServerSettingsModel::forgetKey() { spawn(forgetKeyNow()); }

void ModelServerSettingsModel::test(const QString &address, const QString &model, const QString &newKey) {
    spawn(testNow(address, model, newKey));
}

QCoro::Task<void> ModelServerSettingsModel::loadNow() {
    const std::shared_ptr<bool> alive = m_alive;
    const platform::ModelProviderFile saved = ModelProviderSettings::readFile(file());
    auto reading = storedKey();
    const std::optional<QString> stored = co_await std::move(reading);
    if (!*alive)
        co_return;
    m_address = saved.baseUrl;
    m_model = saved.model;
    m_keySaved = (stored && !stored->trimmed().isEmpty()) || !saved.apiKey.isEmpty();
    m_fileProblem = saved.problem;
    m_addressOverride = overrideText(
        ModelProviderSettings::kBaseUrlVar,
        QUrl(trimmedAddress(qEnvironmentVariable(ModelProviderSettings::kBaseUrlVar))).toString(QUrl::RemoveUserInfo),
        QStringLiteral("address"));
    m_modelOverride =
        overrideText(ModelProviderSettings::kModelVar, qEnvironmentVariable(ModelProviderSettings::kModelVar).trimmed(),
                     QStringLiteral("model"));
    m_keyOverride =
        platform::programSecret(ModelProviderSettings::kApiKeyVar).value_or(QString()).trimmed().isEmpty()
            ? QString()
            : QStringLiteral("%1 is set in the environment, so Quillmere uses that key instead of the saved one.")
                  .arg(QString::fromLatin1(ModelProviderSettings::kApiKeyVar));
    Q_EMIT loaded();
}

bool ModelServerSettingsModel::takeEntered(QString &address, QString &model, QString &newKey) {
    address = trimmedAddress(address);
    model = model.trimmed();
    newKey = newKey.trimmed();
    if (const QString problem = addressProblem(address); !problem.isEmpty()) {
        setStatus(problem, false);
        return false;
    }
    setBusy(true);
    return true;
}

QCoro::Task<bool> ModelServerSettingsModel::saveNow(QString address, QString model, QString newKey) {
    const std::shared_ptr<bool> alive = m_alive;
    if (!takeEntered(address, model, newKey))
        co_return false;
    // What else the file holds is kept; a key in it moves to the secure store.
    // A file that is no JSON object is kept beside it, not lost.
    const platform::FileRead before = platform::readDataFile(file(), kMaxFileBytes);
    QString failure;
    QString keptAside;
    std::optional<QVariantMap> decoded = before.exists ? json::decodeMap(before.bytes) : QVariantMap();
    if (before.exists && !before.outcome.ok()) {
        failure = QStringLiteral("The setting could not be saved: %1 %2.").arg(file(), before.outcome.text());
    } else if (!decoded) {
        keptAside = file() + QStringLiteral(".unreadable");
        if (!platform::writeFileDurably(keptAside, before.bytes).ok())
            failure = QStringLiteral("The setting could not be saved: %1 is not a setting Quillmere can read, and "
                                     "no copy of it could be kept.")
                          .arg(file());
    }
    QVariantMap content = decoded.value_or(QVariantMap());
    const QString keyInFile = readString(content, "api_key").trimmed();
    const QString key = newKey.isEmpty() ? keyInFile : newKey;
    if (failure.isEmpty() && !key.isEmpty()) {
        try {
            auto writing = platform::Platform::instance().secureStore().write(
                QString::fromLatin1(ModelProviderSettings::kSecureStoreKey), key);
            co_await std::move(writing);
            ModelProviderSettings::storedKeyChanged();
        } catch (const std::exception &e) {
            settingsNote(QStringLiteral("the key could not be saved: ") + QString::fromUtf8(e.what()));
            failure = QStringLiteral("The key could not be saved: your keyring did not take it. Nothing was changed.");
        }
    }
    if (!*alive)
        co_return false;
    if (failure.isEmpty()) {
        content.remove(QStringLiteral("api_key"));
        content.insert(QStringLiteral("base_url"), address);
        if (model.isEmpty())
            content.remove(QStringLiteral("model"));
        else
            content.insert(QStringLiteral("model"), model);
        const platform::FileOutcome written = platform::writeFileDurably(file(), json::encode(content));
        if (!written.ok())
            failure = QStringLiteral("The setting could not be saved: %1 %2.").arg(file(), written.text());
    }
    setBusy(false);
    if (!failure.isEmpty()) {
        setStatus(failure, false);
        co_return false;
    }
    settingsNote(QStringLiteral("saved the model server %1").arg(QUrl(address).toString(QUrl::RemoveUserInfo)));
    auto reloading = loadNow();
    co_await std::move(reloading);
    if (!*alive)
        co_return false;
    setStatus(keptAside.isEmpty()
                  ? QStringLiteral("Saved. The next message to the AI model uses it.")
                  : QStringLiteral("Saved. The file Quillmere could not read is kept as %1.").arg(keptAside),
              true);
    co_return true;
}

QCoro::Task<void> ModelServerSettingsModel::forgetKeyNow() {
    const std::shared_ptr<bool> alive = m_alive;
    setBusy(true);
    QString failure;
    try {
        auto removing = platform::Platform::instance().secureStore().remove(
            QString::fromLatin1(ModelProviderSettings::kSecureStoreKey));
        co_await std::move(removing);
        ModelProviderSettings::storedKeyChanged();
    } catch (const std::exception &e) {
        settingsNote(QStringLiteral("the key could not be removed: ") + QString::fromUtf8(e.what()));
        failure = QStringLiteral("The key could not be removed: your keyring did not answer.");
    }
    if (!*alive)
        co_return;
    setBusy(false);
    auto reloading = loadNow();
    co_await std::move(reloading);
    if (!*alive)
        co_return;
    if (m_keySaved && failure.isEmpty())
        failure = QStringLiteral("The key is still in %1. Remove its \"api_key\" there.").arg(file());
    setStatus(failure.isEmpty() ? QStringLiteral("The key was removed.") : failure, failure.isEmpty());
}

QCoro::Task<bool> ModelServerSettingsModel::testNow(QString address, QString model, QString newKey) {
    const std::shared_ptr<bool> alive = m_alive;
    if (!takeEntered(address, model, newKey))
        co_return false;
    setStatus(QStringLiteral("Asking the server…"), false);
    QString key = newKey;
    if (key.isEmpty()) {
        auto reading = storedKey();
        const std::optional<QString> stored = co_await std::move(reading);
        key = stored.value_or(QString()).trimmed();
        if (!*alive)
            co_return false;
        if (key.isEmpty())
            key = ModelProviderSettings::readFile(file()).apiKey;
    }
    const QUrl url(address + QStringLiteral("/models"));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!key.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    net::ReplyWait wait(net::manager().get(request));
    wait.setMaxBodyBytes(kMaxListBytes);
    auto waiting = wait.wait(kTestTimeoutMs);
    const net::WaitEnd end = co_await std::move(waiting);
    if (!*alive)
        co_return false;
    setBusy(false);
    const QString where = hostAndPort(url);
    QNetworkReply *reply = wait.reply();
    if (end == net::WaitEnd::TimedOut) {
        setStatus(QStringLiteral("The server at %1 did not answer within %2 seconds. Check that it is running and not "
                                 "busy, then try again.")
                      .arg(where)
                      .arg(kTestTimeoutMs / 1000),
                  false);
        co_return false;
    }
    if (wait.bodyTooLarge()) {
        setStatus(QStringLiteral("Something answers at %1, but not as an OpenAI-compatible model server (its answer "
                                 "was far too long).")
                      .arg(where),
                  false);
        co_return false;
    }
    if (end != net::WaitEnd::Finished || !reply) {
        setStatus(QStringLiteral("The test was stopped before the server answered."), false);
        co_return false;
    }
    if (!net::answeredWithStatus(*reply)) {
        const QNetworkReply::NetworkError error = reply->error();
        settingsNote(
            QStringLiteral("the model server at %1 could not be reached: %2").arg(where, reply->errorString()));
        QString sentence;
        if (error == QNetworkReply::ConnectionRefusedError)
            sentence = QStringLiteral("Nothing answers at %1. Check that the model server is running and that the "
                                      "address and port are right.")
                           .arg(where);
        else if (error == QNetworkReply::HostNotFoundError)
            sentence = QStringLiteral("No computer called \"%1\" was found. Check the address.").arg(url.host());
        else if (error == QNetworkReply::SslHandshakeFailedError)
            sentence = QStringLiteral("The secure connection to %1 failed: its certificate was not accepted. Check "
                                      "the address (http:// or https://).")
                           .arg(where);
        else
            sentence = QStringLiteral("The connection to %1 broke before it answered. Check the address and that "
                                      "the server is running.")
                           .arg(where);
        setStatus(sentence, false);
        co_return false;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    settingsNote(QStringLiteral("the model server at %1 answered %2").arg(where).arg(status));
    if (status == 401 || status == 403) {
        setStatus(key.isEmpty()
                      ? QStringLiteral("The server at %1 wants a key. Enter its key and test again.").arg(where)
                      : QStringLiteral("The server at %1 refused the key. Check the key and test again.").arg(where),
                  false);
        co_return false;
    }
    if (status == 404) {
        setStatus(QStringLiteral("Something answers at %1, but it has no model list at this address. An "
                                 "OpenAI-compatible address usually ends in /v1.")
                      .arg(where),
                  false);
        co_return false;
    }
    if (status >= 300 && status < 400) {
        setStatus(QStringLiteral("The server at %1 sends the call to another address. Enter the address it sends to.")
                      .arg(where),
                  false);
        co_return false;
    }
    if (status < 200 || status >= 300) {
        setStatus(QStringLiteral("The server at %1 answered with an error (status %2). Try again, or look at its log.")
                      .arg(where)
                      .arg(status),
                  false);
        co_return false;
    }
    const std::optional<QStringList> models = listedModels(reply->readAll());
    if (!models) {
        setStatus(QStringLiteral("Something answers at %1, but not as an OpenAI-compatible model server.").arg(where),
                  false);
        co_return false;
    }
    if (!model.isEmpty() && !models->isEmpty() && !models->contains(model)) {
        setStatus(QStringLiteral("The server at %1 answers, but does not offer the model \"%2\". It offers: %3.")
                      .arg(where, model, listed(*models)),
                  false, *models);
        co_return false;
    }
    if (models->isEmpty()) {
        setStatus(QStringLiteral("The server at %1 answers, but names no models.").arg(where), model.isEmpty() == false,
                  *models);
        co_return !model.isEmpty();
    }
    const QString sentence =
        model.isEmpty()
            ? QStringLiteral("The server at %1 answers and offers %2 %3: %4. Choose one, or leave the model empty "
                             "for the server's own.")
                  .arg(where)
                  .arg(models->size())
                  .arg(models->size() == 1 ? QStringLiteral("model") : QStringLiteral("models"), listed(*models))
            : QStringLiteral("The server at %1 answers and offers \"%2\".").arg(where, model);
    setStatus(sentence, true, *models);
    co_return true;
}

} // namespace qm
