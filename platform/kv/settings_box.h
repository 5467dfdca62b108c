#pragma once
// The settings box: any JSON value (decoded maps, lists and scalars) under text
// keys. It is opened once, explicitly, at a fixed point of start-up; after that
// reads are synchronous and writes are persisted promptly.
//
// Values are kept in their JSON form: what put() stores is what get() gives back,
// before and after a restart. So a QDateTime reads back as its ISO-8601 text, a
// QByteArray as Base64 text, and a decimal without a fraction (1.0) as the whole
// number 1.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm::platform {

namespace kv {
class JsonStoreFile;
class PendingWrite;
} // namespace kv

// Reading or writing a settings box before open() has completed.
class SettingsBoxNotOpenError : public std::logic_error {
public:
    SettingsBoxNotOpenError() : std::logic_error("the settings box is not open") {}
};

class SettingsBox : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SettingsBox() override = default;

    // Loads the stored values. Opening an open box does nothing; concurrent callers
    // all resume when the one load is done. A corrupt file is kept aside and the box
    // opens empty.
    virtual QCoro::Task<void> open() = 0;
    virtual bool isOpen() const = 0;

    // The value under key, or fallback when there is none. Throws
    // SettingsBoxNotOpenError before open().
    virtual QVariant get(const QString &key, const QVariant &fallback = {}) const = 0;
    virtual bool containsKey(const QString &key) const = 0;
    // Every key, sorted.
    virtual QStringList keys() const = 0;
    // Stores value (null included). Throws std::invalid_argument for an empty key or
    // a value that has no JSON form (nothing is changed then), and
    // SettingsBoxNotOpenError before open().
    virtual void put(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    virtual void clear() = 0;
    // Writes pending changes now; false when they could not be written.
    virtual bool flush() = 0;
    // Why the changes made are not on disk, in words ("the disk is full"): the reason
    // the last write failed, empty once a write succeeds (or for a box in memory).
    virtual QString writeFailure() const { return {}; }
    virtual bool writeFailedForFullDisk() const { return false; }

Q_SIGNALS:
    // A key's value changed: put with a different value, removed or cleared.
    void changed(const QString &key);
    // writeFailure() changed: a write failed, or one succeeded after a failure.
    void writeFailureChanged();
};

// The settings box kept in one JSON file, "<folder>/<name>.json". Changes are
// written on the next turn of the event loop, on flush() and on destruction.
class FileSettingsBox final : public SettingsBox {
    Q_OBJECT
public:
    // An empty folder means productLocalDir()/"settings".
    explicit FileSettingsBox(const QString &folder = {}, const QString &name = QStringLiteral("settings"),
                             QObject *parent = nullptr);
    ~FileSettingsBox() override;

    QString filePath() const;

    QCoro::Task<void> open() override;
    bool isOpen() const override { return m_open; }
    QVariant get(const QString &key, const QVariant &fallback = {}) const override;
    bool containsKey(const QString &key) const override;
    QStringList keys() const override;
    void put(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    void clear() override;
    bool flush() override;
    QString writeFailure() const override;
    bool writeFailedForFullDisk() const override;

private:
    void requireOpen() const;
    bool write();

    QVariantMap m_values;
    std::unique_ptr<kv::JsonStoreFile> m_file;
    kv::PendingWrite *m_pending = nullptr;
    bool m_open = false;
    struct Opening;
    std::shared_ptr<Opening> m_opening;
};

} // namespace qm::platform
