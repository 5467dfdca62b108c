#include "preferences_store.h"

#include "json_store_file.h"
#include "platform/paths.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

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

template <class T>
std::optional<T> typed(const QVariant &v, QMetaType::Type type) {
    if (!v.isValid() || v.typeId() != type)
        return std::nullopt;
    return v.value<T>();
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
    m_pending = new kv::PendingWrite([this] { return write(); }, this);
    load();
}

FilePreferencesStore::~FilePreferencesStore() { m_pending->flush(); }

QString FilePreferencesStore::filePath() const { return m_file->path(); }

void FilePreferencesStore::load() {
    const QJsonObject entries = m_file->load();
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

bool FilePreferencesStore::write() {
    QJsonObject entries;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        entries.insert(it.key(), encodeEntry(it.value()));
    return m_file->save(entries);
}

QVariant FilePreferencesStore::get(const QString &key) const { return m_values.value(key); }

bool FilePreferencesStore::containsKey(const QString &key) const { return m_values.contains(key); }

QStringList FilePreferencesStore::keys() const { return m_values.keys(); }

void FilePreferencesStore::put(const QString &key, const QVariant &value) {
    auto it = m_values.find(key);
    if (it != m_values.end() && sameValue(it.value(), value))
        return;
    m_values.insert(key, value);
    m_pending->markDirty();
    Q_EMIT changed(key);
}

void FilePreferencesStore::remove(const QString &key) {
    if (m_values.remove(key) == 0)
        return;
    m_pending->markDirty();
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
    m_pending->markDirty();
    for (const QString &key : gone)
        Q_EMIT changed(key);
    return static_cast<int>(gone.size());
}

void FilePreferencesStore::clear() {
    if (m_values.isEmpty())
        return;
    const QStringList gone = m_values.keys();
    m_values.clear();
    m_pending->markDirty();
    for (const QString &key : gone)
        Q_EMIT changed(key);
}

bool FilePreferencesStore::flush() { return m_pending->flush(); }

} // namespace qm::platform
