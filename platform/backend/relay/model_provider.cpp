#include "platform/backend/relay/model_provider.h"

#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/kv/secure_store.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "platform/secret_environment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <atomic>

#include <sys/stat.h>
#include <unistd.h>

namespace qm::platform {

namespace {

constexpr qint64 kMaxFileBytes = 64 * 1024;

QString trimmedUrl(QString url) {
    url = url.trimmed();
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QString octal(QFile::Permissions permissions) {
    int mode = 0;
    const std::pair<QFile::Permission, int> bits[] = {
        {QFile::ReadOwner, 0400}, {QFile::WriteOwner, 0200}, {QFile::ExeOwner, 0100},
        {QFile::ReadGroup, 040},  {QFile::WriteGroup, 020},  {QFile::ExeGroup, 010},
        {QFile::ReadOther, 04},   {QFile::WriteOther, 02},   {QFile::ExeOther, 01},
    };
    for (const auto &[bit, value] : bits)
        if (permissions.testFlag(bit))
            mode |= value;
    return QStringLiteral("0%1").arg(mode, 3, 8, QLatin1Char('0'));
}

QString modeText(mode_t mode) { return QStringLiteral("0%1").arg(mode & 0777, 3, 8, QLatin1Char('0')); }

// Why a setting whose file or folder another account can change is not used (the file
// is already open as file), or "" when only this account can change them.
QString changeableByOthers(const QString &path, const QFile &file) {
    const uid_t me = geteuid();
    struct stat fileStat {};
    if (fstat(file.handle(), &fileStat) != 0)
        return QStringLiteral("%1 cannot be checked; the model setting was not used.").arg(path);
    // The system's own account may own it (a shared setting it keeps); nobody else.
    if (fileStat.st_uid != me && fileStat.st_uid != 0)
        return QStringLiteral("%1 belongs to another user (uid %2), so the model setting in it was not used. Make "
                              "it yours (or write your own) and try again.")
            .arg(path)
            .arg(fileStat.st_uid);
    if ((fileStat.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("Other users can change %1 (mode %2), so the model setting in it was not used: "
                              "they could send your conversations and key elsewhere. Run: chmod go-w %1")
            .arg(path, modeText(fileStat.st_mode));
    // The folders it is found through and the one it really lives in (after links).
    QStringList folders{QFileInfo(path).absolutePath()};
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty() && !folders.contains(QFileInfo(real).absolutePath()))
        folders << QFileInfo(real).absolutePath();
    for (const QString &folder : std::as_const(folders)) {
        struct stat folderStat {};
        if (::stat(QFile::encodeName(folder).constData(), &folderStat) != 0)
            return QStringLiteral("The folder %1 cannot be checked; the model setting was not used.").arg(folder);
        if (folderStat.st_uid != me && folderStat.st_uid != 0)
            return QStringLiteral("The folder %1 belongs to another user (uid %2), so the model setting %3 was not "
                                  "used. Keep it in a folder of your own.")
                .arg(folder)
                .arg(folderStat.st_uid)
                .arg(path);
        if ((folderStat.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return QStringLiteral("Other users can change the folder %1 (mode %2), so the model setting %3 was not "
                                  "used: they could replace it. Run: chmod go-w %1")
                .arg(folder, modeText(folderStat.st_mode), path);
    }
    return {};
}

// Counts the changes of the stored key (storedKeyChanged).
std::atomic<quint64> g_storedKeyGeneration{0};

QCoro::Task<std::optional<QString>> readPlatformStoredKey() {
    auto reading = Platform::instance().secureStore().read(QString::fromLatin1(ModelProviderSettings::kSecureStoreKey));
    std::optional<QString> key = co_await std::move(reading);
    co_return key;
}

} // namespace

QString ModelProvider::shownBaseUrl() const { return QUrl(baseUrl).toString(QUrl::RemoveUserInfo); }

namespace {

void logModelProblem(const QString &what) {
    log::devLog(QStringLiteral("backend"), log::tagged(QStringLiteral("backend"), what));
}

} // namespace

QString ModelProvider::unreachableProblem(const QString &transportError) const {
    logModelProblem(QStringLiteral("the model at %1 could not be reached: %2").arg(shownBaseUrl(), transportError));
    return QStringLiteral("The AI model could not be reached. Check that its server is running, then try again.");
}

QString ModelProvider::refusedProblem(int status) const {
    logModelProblem(QStringLiteral("the model at %1 answered %2").arg(shownBaseUrl()).arg(status));
    if (status == 401 || status == 403)
        return QStringLiteral("The AI model did not accept its key. Check the key in %1.")
            .arg(ModelProviderSettings::settingsPlace());
    if (status == 404)
        return QStringLiteral("The AI model's server does not know this model. Check the model in %1.")
            .arg(ModelProviderSettings::settingsPlace());
    if (status == 429)
        return QStringLiteral("The AI model is busy right now. Try again in a minute.");
    if (status >= 500)
        return QStringLiteral("The AI model had a problem answering. Try again in a moment.");
    if (status >= 300 && status < 400)
        return QStringLiteral("The AI model's server sent the call elsewhere. Check its address in %1.")
            .arg(ModelProviderSettings::settingsPlace());
    return QStringLiteral("The AI model could not take this request. It may be too long for it, or not a kind "
                          "it handles.");
}

QString ModelProvider::tooLargeProblem(qint64 limitBytes) const {
    logModelProblem(QStringLiteral("the model at %1 sent more than %2 bytes").arg(shownBaseUrl()).arg(limitBytes));
    return QStringLiteral("The AI model's answer was too long to take.");
}

ModelProviderSettings::ModelProviderSettings(QString file, StoredKeyReader readStoredKey)
    : m_file(file.isEmpty() ? defaultFile() : std::move(file)), m_readStoredKey(std::move(readStoredKey)) {
    if (!m_readStoredKey)
        m_readStoredKey = &readPlatformStoredKey;
}

QString ModelProviderSettings::configFolder() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME").trimmed();
    if (base.isEmpty())
        base = QDir(homeDir()).filePath(QStringLiteral(".config"));
    return QDir(base).filePath(QStringLiteral("quillmere"));
}

QString ModelProviderSettings::defaultFile() { return QDir(configFolder()).filePath(QStringLiteral("model.json")); }

ModelProviderFile ModelProviderSettings::readFile(const QString &path) {
    ModelProviderFile out;
    QFile file(path);
    if (!file.exists())
        return out;
    out.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        out.problem = QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString());
        return out;
    }
    // The address the key and the conversations go to is as much a secret's guard as the
    // key itself: a file another account can change is not used at all.
    if (const QString unsafe = changeableByOthers(path, file); !unsafe.isEmpty()) {
        out.problem = unsafe;
        return out;
    }
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        out.problem = QStringLiteral("%1 is too large for a model setting").arg(path);
        return out;
    }
    const auto map = json::decodeMap(bytes);
    if (!map) {
        out.problem =
            QStringLiteral("%1 is not a JSON object like {\"base_url\": ..., \"model\": ..., \"api_key\": ...}")
                .arg(path);
        return out;
    }
    out.baseUrl = trimmedUrl(readString(*map, "base_url"));
    out.model = readString(*map, "model").trimmed();
    const QString key = readString(*map, "api_key").trimmed();
    if (key.isEmpty())
        return out;
    // A key is a secret: the file must be the owner's alone.
    const QFile::Permissions permissions = file.permissions();
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    if ((permissions & others) != 0) {
        out.problem = QStringLiteral("%1 holds an API key but other users can read it (mode %2); the key was not "
                                     "used. Run: chmod 600 %1")
                          .arg(path, octal(permissions));
        return out;
    }
    out.apiKey = key;
    return out;
}

QCoro::Task<ModelProvider> ModelProviderSettings::load() {
    const ModelProviderFile file = readFile(m_file);
    ModelProvider provider;
    provider.problem = file.problem;
    const QString envBase = trimmedUrl(qEnvironmentVariable(kBaseUrlVar));
    provider.baseUrl = envBase.isEmpty() ? file.baseUrl : envBase;
    const QString envModel = qEnvironmentVariable(kModelVar).trimmed();
    provider.model = envModel.isEmpty() ? file.model : envModel;
    const QString envKey = programSecret(kApiKeyVar).value_or(QString()).trimmed();
    provider.apiKey = envKey.isEmpty() ? file.apiKey : envKey;
    if (provider.problem.isEmpty() && provider.isSet()) {
        const QUrl url(provider.baseUrl, QUrl::StrictMode);
        const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
        if (!url.isValid() || !web || url.host().isEmpty())
            provider.problem =
                QStringLiteral("The model provider's address \"%1\" (from %2) is not an http:// or "
                               "https:// address like http://127.0.0.1:8080/v1.")
                    .arg(provider.shownBaseUrl(), envBase.isEmpty() ? m_file : QString::fromLatin1(kBaseUrlVar));
    }
    if (!provider.problem.isEmpty() || !provider.isSet() || !provider.apiKey.isEmpty())
        co_return provider;

    if (!m_storedKey || m_storedKeyGeneration != g_storedKeyGeneration) {
        m_storedKeyGeneration = g_storedKeyGeneration;
        std::optional<QString> stored;
        try {
            stored = co_await m_readStoredKey();
        } catch (const std::exception &e) {
            log::devLog(QString::fromUtf8("backend"),
                        QString::fromUtf8("[backend] the secure store could not be read: ") +
                            QString::fromUtf8(e.what()));
        }
        m_storedKey = stored;
    }
    if (*m_storedKey)
        provider.apiKey = (*m_storedKey)->trimmed();
    co_return provider;
}

void ModelProviderSettings::storedKeyChanged() { ++g_storedKeyGeneration; }

QString ModelProviderSettings::missingProviderMessage() const {
    return QStringLiteral(
               "No model is set up on this computer. Point Quillmere at an OpenAI-compatible server in %5, or "
               "write %1 as {\"base_url\": \"http://127.0.0.1:8080/v1\", \"model\": \"...\", \"api_key\": \"...\"} "
               "(mode 0600 when it holds a key; the key is optional for local servers), or set %2 (and %3, %4) "
               "in the environment, then try again.")
        .arg(m_file, QString::fromLatin1(kBaseUrlVar), QString::fromLatin1(kModelVar), QString::fromLatin1(kApiKeyVar),
             settingsPlace());
}

} // namespace qm::platform
