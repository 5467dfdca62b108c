#pragma once
// The "Model server" page of Settings: the address of the OpenAI-compatible server the
// agent talks to, its key and the model, as the embedded backend reads them
// (platform::ModelProviderSettings): the address and the model in model.json, the key
// in the secure store. A key found in the file is moved to the secure store on the
// first save, so the file never holds one again. A variable of the environment
// (QUILLMERE_MODEL_BASE_URL, QUILLMERE_MODEL, QUILLMERE_MODEL_API_KEY) still wins
// over what is saved here, and the page says which one does.
//
// The key never leaves this model: the page shows only whether one is saved, and the
// key the person types is handed in for one save or one test. Nothing logs it.
//
// "Test" asks the server's model list (GET <address>/models, 15 s) with the fields as
// they stand and tells in one sentence what answered: nothing, a refusal of the key,
// something that is no model server, or the models it offers (and whether the chosen
// one is among them).

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class ModelServerSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString address READ address NOTIFY loaded)
    Q_PROPERTY(QString model READ model NOTIFY loaded)
    Q_PROPERTY(bool keySaved READ keySaved NOTIFY loaded)
    Q_PROPERTY(QString addressOverride READ addressOverride NOTIFY loaded)
    Q_PROPERTY(QString modelOverride READ modelOverride NOTIFY loaded)
    Q_PROPERTY(QString keyOverride READ keyOverride NOTIFY loaded)
    Q_PROPERTY(QString fileProblem READ fileProblem NOTIFY loaded)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(bool statusGood READ statusGood NOTIFY statusChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QStringList offeredModels READ offeredModels NOTIFY statusChanged)

public:
    // The model list's time limit and the largest answer read.
    static constexpr qint64 kTestTimeoutMs = 15'000;
    static constexpr qsizetype kMaxListBytes = 4 * 1024 * 1024;

    // file: empty means the file the backend reads (ModelProviderSettings::defaultFile).
    explicit ModelServerSettingsModel(QObject *parent = nullptr);
    ~ModelServerSettingsModel() override;
    void setFile(const QString &file) { m_file = file; }

    QString address() const { return m_address; }
    QString model() const { return m_model; }
    bool keySaved() const { return m_keySaved; }
    // "QUILLMERE_MODEL_BASE_URL is set, so Quillmere uses … instead of this address."
    // (empty when no variable overrides the field)
    QString addressOverride() const { return m_addressOverride; }
    QString modelOverride() const { return m_modelOverride; }
    QString keyOverride() const { return m_keyOverride; }
    // Why the saved setting cannot be used as it is (others can change the file, a
    // damaged file); empty when it can.
    QString fileProblem() const { return m_fileProblem; }
    QString status() const { return m_status; }
    bool statusGood() const { return m_statusGood; }
    bool busy() const { return m_busy; }
    QStringList offeredModels() const { return m_offered; }

    Q_INVOKABLE void load();
    // Saves the address and the model; newKey replaces the saved key when not empty.
    Q_INVOKABLE void save(const QString &address, const QString &model, const QString &newKey);
    Q_INVOKABLE void forgetKey();
    // Tests the fields as they stand: newKey when not empty, else the saved key.
    Q_INVOKABLE void test(const QString &address, const QString &model, const QString &newKey);

    QCoro::Task<void> loadNow();
    // The fields as typed, trimmed; false (and the reason on the status line) when the
    // address is no server's, else the page is busy from here.
    bool takeEntered(QString &address, QString &model, QString &newKey);
    QCoro::Task<bool> saveNow(QString address, QString model, QString newKey);
    QCoro::Task<void> forgetKeyNow();
    QCoro::Task<bool> testNow(QString address, QString model, QString newKey);

    // Why address cannot be a model server's address, in words; empty when it can.
    static QString addressProblem(const QString &address);

Q_SIGNALS:
    void loaded();
    void statusChanged();
    void busyChanged();

private:
    QString file() const;
    void setStatus(const QString &status, bool good, QStringList offered = {});
    void setBusy(bool busy);
    QCoro::Task<std::optional<QString>> storedKey();

    QString m_file;
    QString m_address;
    QString m_model;
    bool m_keySaved = false;
    QString m_addressOverride;
    QString m_modelOverride;
    QString m_keyOverride;
    QString m_fileProblem;
    QString m_status;
    bool m_statusGood = false;
    bool m_busy = false;
    QStringList m_offered;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
