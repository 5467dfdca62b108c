#include "preferences_store.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "json_store_file.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>

#include <atomic>
#include <cmath>
#include <stdexcept>

namespace qm::platform {

namespace {

const QString kString = QStringLiteral("string");
const QString kInt = QStringLiteral("int");
const QString kDouble = QStringLiteral("double");
const QString kBool = QStringLiteral("bool");
const QString kStrings = QStringLiteral("strings");

void requireKey(const QString &key) {
    if (key.isEmpty())
        throw std::invalid_argument("preferences store: the key is empty");
}

bool sameValue(const QVariant &a, const QVariant &b) {
    return a.isValid() == b.isValid() && a.typeId() == b.typeId() && a == b;
}

// Decimals that JSON cannot hold are written as text.
QJsonValue encodeDouble(double d) {
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return d;
}

std::optional<double> decodeDouble(const QJsonValue &v) {
    if (v.isDouble())
        return v.toDouble();
    const QString s = v.toString();
    if (s == QLatin1String("nan"))
        return std::nan("");
    if (s == QLatin1String("inf"))
        return HUGE_VAL;
    if (s == QLatin1String("-inf"))
        return -HUGE_VAL;
    return std::nullopt;
}

QJsonObject encodeEntry(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return {{kString, value.toString()}};
    case QMetaType::LongLong:
        return {{kInt, QJsonValue(value.toLongLong())}};
    case QMetaType::Double:
        return {{kDouble, encodeDouble(value.toDouble())}};
    case QMetaType::Bool:
        return {{kBool, value.toBool()}};
    case QMetaType::QStringList:
        return {{kStrings, QJsonArray::fromStringList(value.toStringList())}};
    default:
        return {};
    }
}

// nullopt for an entry whose shape is not one of the five kinds.
std::optional<QVariant> decodeEntry(const QJsonValue &entry) {
    if (!entry.isObject() || entry.toObject().size() != 1)
        return std::nullopt;
    const QJsonObject obj = entry.toObject();
    const QString kind = obj.begin().key();
    const QJsonValue v = obj.begin().value();
    if (kind == kString && v.isString())
        return QVariant(v.toString());
    if (kind == kInt && v.isDouble()) {
        // Whole numbers are written as JSON integers and read back exactly.
        const qint64 i = v.toInteger();
        if (static_cast<double>(i) != v.toDouble())
            return std::nullopt;
        return QVariant::fromValue<qint64>(i);
    }
    if (kind == kDouble) {
        if (auto d = decodeDouble(v))
            return QVariant(*d);
        return std::nullopt;
    }
    if (kind == kBool && v.isBool())
        return QVariant(v.toBool());
    if (kind == kStrings && v.isArray()) {
        QStringList list;
        for (const QJsonValue &item : v.toArray()) {
            if (!item.isString())
                return std::nullopt;
            list << item.toString();
        }
        return QVariant(list);
    }
    return std::nullopt;
}

QByteArray encodeFile(const QVariantMap &values) {
    QJsonObject entries;
    for (auto it = values.begin(); it != values.end(); ++it)
        entries.insert(it.key(), encodeEntry(it.value()));
    return kv::JsonStoreFile::encode(entries);
}

template <class T>
std::optional<T> typed(const QVariant &v, QMetaType::Type type) {
    if (!v.isValid() || v.typeId() != type)
        return std::nullopt;
    return v.value<T>();
}

} // namespace

namespace kv {
// Shared by a store and its background writes: one write of the file at a time, and
// the newest state on disk, so that a slower, older write never lands over a newer one.
struct FileWriteGate {
    QString path;
    QMutex lock;                      // held for the whole of each write
    std::atomic<quint64> written{0};  // the newest state on disk
    std::atomic<bool> keepOff{false}; // the file could not be opened: never written over

    // Writes the values of state version unless a newer one is on disk. Returns the
    // outcome (ok on success, or when there was nothing to do).
    FileOutcome write(quint64 version, const QVariantMap &values) {
        const QMutexLocker held(&lock);
        if (version <= written)
            return {};
        if (keepOff)
            return JsonStoreFile::unreadableRefusal();
        const FileOutcome outcome = writeFileDurably(path, encodeFile(values));
        if (outcome.ok())
            written = version;
        return outcome;
    }

    quint64 onDisk() const { return written.load(); }
};
} // namespace kv

namespace {
// The background writer of one store: hands the newest values to a worker until the
// store's state is on disk. A failed write ends the run; the next change or flush()
// tries again. The store may go while a write runs; the write then ends alone.
struct BackgroundRun {
    QPointer<FilePreferencesStore> store;
    std::shared_ptr<kv::FileWriteGate> gate;
    std::function<quint64()> version;              // the store's state now
    std::function<QVariantMap()> values;           // its values now (a shared copy)
    std::function<void(const FileOutcome &)> note; // the outcome of each write
    std::function<void()> ended;
};

QCoro::Task<void> writeInBackground(BackgroundRun run) {
    while (run.store && run.gate->onDisk() < run.version()) {
        auto job = [gate = run.gate, next = run.version(), snapshot = run.values()]() {
            return gate->write(next, snapshot);
        };
        const FileOutcome outcome = co_await runOnWorker(std::move(job));
        if (!run.store)
            co_return;
        run.note(outcome);
        if (!outcome.ok())
            break;
    }
    if (run.store)
        run.ended();
}
} // namespace

// ---- PreferencesStore ------------------------------------------------------------

std::optional<QString> PreferencesStore::getString(const QString &key) const {
    return typed<QString>(get(key), QMetaType::QString);
}
std::optional<qint64> PreferencesStore::getInt(const QString &key) const {
    return typed<qint64>(get(key), QMetaType::LongLong);
}
std::optional<double> PreferencesStore::getDouble(const QString &key) const {
    return typed<double>(get(key), QMetaType::Double);
}
std::optional<bool> PreferencesStore::getBool(const QString &key) const {
    return typed<bool>(get(key), QMetaType::Bool);
}
std::optional<QStringList> PreferencesStore::getStringList(const QString &key) const {
    return typed<QStringList>(get(key), QMetaType::QStringList);
}

void PreferencesStore::setString(const QString &key, const QString &value) {
    requireKey(key);
    put(key, QVariant(value));
}
void PreferencesStore::setInt(const QString &key, qint64 value) {
    requireKey(key);
    put(key, QVariant::fromValue<qint64>(value));
}
void PreferencesStore::setDouble(const QString &key, double value) {
    requireKey(key);
    put(key, QVariant(value));
}
void PreferencesStore::setBool(const QString &key, bool value) {
    requireKey(key);
    put(key, QVariant(value));
}
void PreferencesStore::setStringList(const QString &key, const QStringList &value) {
    requireKey(key);
    put(key, QVariant(value));
}

int PreferencesStore::removeWithSuffix(const QString &suffix) {
    if (suffix.isEmpty())
        throw std::invalid_argument("preferences store: removeWithSuffix needs a non-empty suffix");
    int removed = 0;
    for (const QString &key : keys()) {
        if (key.endsWith(suffix)) {
            remove(key);
            ++removed;
        }
    }
    return removed;
}

// ---- FilePreferencesStore --------------------------------------------------------

FilePreferencesStore::FilePreferencesStore(const QString &folder, const QString &name, QObject *parent)
    : PreferencesStore(parent) {
    const QString dir = folder.isEmpty() ? QDir(productLocalDir()).filePath(QStringLiteral("prefs")) : folder;
    m_file = std::make_unique<kv::JsonStoreFile>(dir, name + QStringLiteral(".json"), QStringLiteral("prefs"));
    m_gate = std::make_shared<kv::FileWriteGate>();
    m_gate->path = m_file->path();
    m_turn = new qm::Timer(this);
    connect(m_turn, &qm::Timer::timeout, this, &FilePreferencesStore::startWriter);
    if (auto *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
    load();
}

FilePreferencesStore::~FilePreferencesStore() { flush(); }

QString FilePreferencesStore::filePath() const { return m_file->path(); }

void FilePreferencesStore::load() {
    const QJsonObject entries = m_file->load();
    m_gate->keepOff = m_file->unreadable();
    QStringList unusable;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (auto value = decodeEntry(it.value()); value && !it.key().isEmpty())
            m_values.insert(it.key(), *value);
        else
            unusable << it.key();
    }
    if (!unusable.isEmpty())
        m_file->copyAside(QStringLiteral("had ") + QString::number(unusable.size()) +
                          QStringLiteral(" unusable entries, which were skipped"));
}

void FilePreferencesStore::markDirty() {
    ++m_version;
    if (!m_turn->isActive())
        m_turn->start(0);
}

void FilePreferencesStore::startWriter() {
    if (m_writerRunning || isWritten())
        return;
    m_writerRunning = true;
    BackgroundRun run{this,
                      m_gate,
                      [this] { return m_version; },
                      [this] { return m_values; },
                      [this](const FileOutcome &outcome) { noteWrite(outcome); },
                      [this] { m_writerRunning = false; }};
    spawn(writeInBackground(std::move(run)));
}

bool FilePreferencesStore::writeUnderWay() const { return m_writerRunning || m_turn->isActive(); }

bool FilePreferencesStore::isWritten() const { return m_gate->onDisk() >= m_version; }

bool FilePreferencesStore::flush() {
    m_turn->stop();
    // Waits for a background write under way, then writes the newest state here
    // unless that write already did.
    const FileOutcome outcome = m_gate->write(m_version, m_values);
    noteWrite(outcome);
    return outcome.ok();
}

void FilePreferencesStore::noteWrite(const FileOutcome &outcome) {
    const QString before = m_file->lastWrite().reason;
    m_file->noteWrite(outcome);
    if (outcome.reason != before)
        Q_EMIT writeFailureChanged();
}

QString FilePreferencesStore::writeFailure() const { return m_file->lastWrite().reason; }

bool FilePreferencesStore::writeFailedForFullDisk() const { return m_file->lastWrite().diskFull(); }

QVariant FilePreferencesStore::get(const QString &key) const { return m_values.value(key); }

bool FilePreferencesStore::containsKey(const QString &key) const { return m_values.contains(key); }

QStringList FilePreferencesStore::keys() const { return m_values.keys(); }

void FilePreferencesStore::put(const QString &key, const QVariant &value) {
    auto it = m_values.find(key);
    if (it != m_values.end() && sameValue(it.value(), value))
        return;
    m_values.insert(key, value);
    markDirty();
    Q_EMIT changed(key);
}

void FilePreferencesStore::remove(const QString &key) {
    if (m_values.remove(key) == 0)
        return;
    markDirty();
    Q_EMIT changed(key);
}

int FilePreferencesStore::removeWithSuffix(const QString &suffix) {
    if (suffix.isEmpty())
        throw std::invalid_argument("preferences store: removeWithSuffix needs a non-empty suffix");
    QStringList gone;
    for (auto it = m_values.begin(); it != m_values.end();) {
        if (it.key().endsWith(suffix)) {
            gone << it.key();
            it = m_values.erase(it);
        } else {
            ++it;
        }
    }
    if (gone.isEmpty())
        return 0;
    markDirty();
    for (const QString &key : gone)
        Q_EMIT changed(key);
    return static_cast<int>(gone.size());
}

void FilePreferencesStore::clear() {
    if (m_values.isEmpty())
        return;
    const QStringList gone = m_values.keys();
    m_values.clear();
    markDirty();
    for (const QString &key : gone)
        Q_EMIT changed(key);
}

} // namespace qm::platform
