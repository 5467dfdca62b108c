#pragma once
// The model provider behind the embedded main backend: any server that speaks the
// OpenAI chat-completions protocol (llama.cpp's server, Ollama's /v1, vLLM, a
// hosted service). Its address, model and key come from, in this order:
//
//   base address  QUILLMERE_MODEL_BASE_URL, else "base_url" in the file
//   model         QUILLMERE_MODEL, else "model" in the file (may stay empty: the
//                 request's own model, or none for servers that serve one model)
//   key           QUILLMERE_MODEL_API_KEY, else "api_key" in the file, else the
//                 secure store entry kSecureStoreKey (may stay empty: local servers)
//
// The file is <config>/quillmere/model.json ($XDG_CONFIG_HOME, else ~/.config):
// {"base_url": "...", "model": "...", "api_key": "..."}. A file that another account
// could change (it or its folder writable by group or others, or owned by another user)
// is not used at all, since it names where the key and the conversations are sent. A
// file that holds a key must be readable by its owner only (mode 0600); a key in a file
// others can read is never used. Either way the setting says why. The key is never
// logged or shown.
//
// The key variable is read once (start-up takes the program's secret variables out of
// the environment, see secret_environment.h) and kept in memory.

#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::platform {

struct ModelProvider {
    QString baseUrl; // without a trailing slash; empty: no provider set
    QString model;
    QString apiKey;
    // Why the setting cannot be used (a damaged file, a key others can read); empty
    // when it can.
    QString problem;

    bool isSet() const { return !baseUrl.isEmpty(); }
    // The base address for messages and logs: any user name and password in it left out.
    QString shownBaseUrl() const;

    // What the person is told when a call to the model gave no usable answer: the
    // reason in their words. The address, the status and the transport's error go to
    // the backend's log, never into the words.
    QString unreachableProblem(const QString &transportError) const;
    QString refusedProblem(int status) const;
    QString tooLargeProblem(qint64 limitBytes) const;
};

// What the file holds.
struct ModelProviderFile {
    bool exists = false;
    QString baseUrl;
    QString model;
    QString apiKey;
    QString problem; // unreadable, others can change it, not a JSON object, or a key others can read
};

class ModelProviderSettings {
public:
    static constexpr const char *kBaseUrlVar = "QUILLMERE_MODEL_BASE_URL";
    static constexpr const char *kModelVar = "QUILLMERE_MODEL";
    static constexpr const char *kApiKeyVar = "QUILLMERE_MODEL_API_KEY";
    static constexpr const char *kSecureStoreKey = "qm_model_api_key";
    // Where the window sets the model server: the messages that send the person there
    // name it, and the chat offers to open it beside them.
    static QString settingsPlace() { return QString::fromUtf8("Settings \u203a Model server"); }

    using StoredKeyReader = std::function<QCoro::Task<std::optional<QString>>()>;

    // file: empty means defaultFile(). readStoredKey: empty means the platform's
    // secure store under kSecureStoreKey.
    explicit ModelProviderSettings(QString file = {}, StoredKeyReader readStoredKey = {});

    // The quillmere folder under the configuration folder.
    static QString configFolder();
    // configFolder() + "/model.json".
    static QString defaultFile();
    const QString &file() const { return m_file; }

    // Reads the file, applying the permission rule to a key in it.
    static ModelProviderFile readFile(const QString &path);

    // The current setting (the file and the variables are read each time; the secure
    // store once, when it is first needed, and again after storedKeyChanged).
    QCoro::Task<ModelProvider> load();

    // What the person must set when no provider is set.
    QString missingProviderMessage() const;

    // The key in the secure store was changed (the model server's settings page saved or
    // removed it): every setting reads it again when next needed.
    static void storedKeyChanged();

private:
    QString m_file;
    StoredKeyReader m_readStoredKey;
    std::optional<std::optional<QString>> m_storedKey;
    quint64 m_storedKeyGeneration = 0;
};

} // namespace qm::platform
