#pragma once
// The preferences store: small typed values under text keys, read synchronously on
// the UI thread from memory and persisted promptly in the background.
//
// Each key holds one of five kinds of value: text, whole number (qint64), decimal
// (double), yes/no (bool) or a list of texts. Reading a key as another kind gives
// nothing, as if the key were absent (a whole number is not a decimal and the other
// way round). Many keys end in "_<uid>"; removeWithSuffix() drops one account's keys.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace qm {
class Timer;
}

namespace qm::platform {

struct FileOutcome;

namespace kv {
class JsonStoreFile;
struct FileWriteGate;
} // namespace kv

class PreferencesStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PreferencesStore() override = default;

    // Typed reads: nullopt when the key is absent or holds another kind of value.
    std::optional<QString> getString(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;

    // Typed writes. The value replaces whatever the key held, of any kind. An empty
    // key throws std::invalid_argument.
    void setString(const QString &key, const QString &value);
    void setInt(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setBool(const QString &key, bool value);
    void setStringList(const QString &key, const QStringList &value);

    // The stored value as it is (QString, qint64, double, bool or QStringList);
    // an invalid QVariant when the key is absent.
    virtual QVariant get(const QString &key) const = 0;
    virtual bool containsKey(const QString &key) const = 0;
    // Every key, sorted.
    virtual QStringList keys() const = 0;
    virtual void remove(const QString &key) = 0;
    // Removes every key ending in suffix (for example "_" + uid at sign-out) and
    // returns how many went. An empty suffix throws std::invalid_argument rather
    // than removing everything.
    virtual int removeWithSuffix(const QString &suffix);
    virtual void clear() = 0;
    // Writes pending changes now; false when they could not be written (they stay
    // pending and are tried again).
    virtual bool flush() = 0;
    // Why the changes made are not on disk, in words ("the disk is full"): the reason
    // the last write failed, empty once a write succeeds (or for a store in memory).
    virtual QString writeFailure() const { return {}; }
    // Whether that failure is a full disk (the changes are kept and written again with
    // the next change or flush).
    virtual bool writeFailedForFullDisk() const { return false; }

Q_SIGNALS:
    // A key's value changed: set to a different value, removed or cleared.
    void changed(const QString &key);
    // writeFailure() changed: a write failed, or one succeeded after a failure.
    void writeFailureChanged();

protected:
    // Stores value (already one of the five kinds) under a non-empty key.
    virtual void put(const QString &key, const QVariant &value) = 0;
};

// The preferences store kept in one JSON file, "<folder>/<name>.json". Each entry
// records its kind ({"int": 5}, {"double": 1.0}, ...) so kinds survive a reload.
// The file is read once at construction; reads are answered from memory.
//
// Changes are written on a worker thread, starting on the next turn of the event loop
// (one write for a burst of changes): the values are handed over as they stand (a
// shared copy), encoded and written there, so a large value never holds up the UI
// thread. Writes of the file are serialised and never go back in time: a write that
// finds a newer state already on disk is dropped, so the newest state wins. Each write
// goes to a temporary file that replaces the old one only when complete, so a crash
// mid-write leaves the earlier file whole. flush() (also run when the application is
// about to quit and on destruction) waits for the write under way and writes what is
// left on the calling thread.
class FilePreferencesStore final : public PreferencesStore {
    Q_OBJECT
public:
    // An empty folder means productLocalDir()/"prefs".
    explicit FilePreferencesStore(const QString &folder = {}, const QString &name = QStringLiteral("preferences"),
                                  QObject *parent = nullptr);
    ~FilePreferencesStore() override;

    QString filePath() const;

    QVariant get(const QString &key) const override;
    bool containsKey(const QString &key) const override;
    QStringList keys() const override;
    void remove(const QString &key) override;
    int removeWithSuffix(const QString &suffix) override;
    void clear() override;
    bool flush() override;
    QString writeFailure() const override;
    bool writeFailedForFullDisk() const override;

    // A background write is under way or due on the next turn.
    bool writeUnderWay() const;
    // Every change made so far is on disk.
    bool isWritten() const;

protected:
    void put(const QString &key, const QVariant &value) override;

private:
    void load();
    void markDirty();
    void startWriter();
    void noteWrite(const FileOutcome &outcome);

    QVariantMap m_values;
    std::unique_ptr<kv::JsonStoreFile> m_file;
    std::shared_ptr<kv::FileWriteGate> m_gate;
    qm::Timer *m_turn = nullptr; // starts the next background write
    quint64 m_version = 0;       // counts changes; the gate knows which one is on disk
    bool m_writerRunning = false;
};

} // namespace qm::platform
