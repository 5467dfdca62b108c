#include "settings_box.h"

#include "foundation/async.h"
#include "foundation/values.h"
#include "json_store_file.h"
#include "platform/paths.h"

#include <QDir>
#include <QJsonDocument>
#include <QPointer>

#include <cmath>
#include <limits>

namespace qm::platform {

namespace {

// Whether value (and everything inside it) has a JSON form that reads back.
bool hasJsonForm(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return true;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
    case QMetaType::QJsonValue:
    case QMetaType::QJsonObject:
    case QMetaType::QJsonArray:
        return true;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return value.toULongLong() <= static_cast<quint64>(std::numeric_limits<qint64>::max());
    case QMetaType::Double:
    case QMetaType::Float:
        return std::isfinite(value.toDouble());
    case QMetaType::QDateTime:
        return value.toDateTime().isValid();
    case QMetaType::QVariantList:
        for (const QVariant &item : value.toList())
            if (!hasJsonForm(item))
                return false;
        return true;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            if (!hasJsonForm(it.value()))
                return false;
        return true;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash map = value.toHash();
        for (auto it = map.begin(); it != map.end(); ++it)
            if (!hasJsonForm(it.value()))
                return false;
        return true;
    }
    default:
        return false;
    }
}

// The value as it reads back from the file.
QVariant jsonForm(const QVariant &value) { return qm::json::decode(qm::json::encode(value)).value_or(QVariant()); }

bool sameSetting(const QVariant &a, const QVariant &b) {
    return a.isValid() == b.isValid() && a.typeId() == b.typeId() && a == b;
}

} // namespace

struct FileSettingsBox::Opening {
    qm::Completer<void> done;
};

FileSettingsBox::FileSettingsBox(const QString &folder, const QString &name, QObject *parent) : SettingsBox(parent) {
    const QString dir = folder.isEmpty() ? QDir(productLocalDir()).filePath(QStringLiteral("settings")) : folder;
    m_file = std::make_unique<kv::JsonStoreFile>(dir, name + QStringLiteral(".json"), QStringLiteral("settings"));
    m_pending = new kv::PendingWrite([this] { return write(); }, this);
}

FileSettingsBox::~FileSettingsBox() {
    m_pending->flush();
    if (m_opening)
        m_opening->done.completeError(SettingsBoxNotOpenError());
}

QString FileSettingsBox::filePath() const { return m_file->path(); }

QCoro::Task<void> FileSettingsBox::open() {
    if (m_open)
        co_return;
    if (m_opening) {
        const auto opening = m_opening;
        co_await opening->done;
        co_return;
    }
    const auto opening = std::make_shared<Opening>();
    m_opening = opening;
    QPointer<FileSettingsBox> self(this);
    const QString path = m_file->path();

    // The file is read off the UI thread; parsing and any keeping aside happen here.
    kv::JsonStoreFile::Raw raw;
    try {
        // The job is a named lambda moved in, not a temporary: GCC 12 destroys a
        // temporary argument of a coroutine twice (a double free of the captured path).
        auto job = [path] { return kv::JsonStoreFile::readRaw(path); };
        raw = co_await qm::runOnWorker(std::move(job));
    } catch (...) {
        if (self)
            m_opening.reset();
        opening->done.completeError(std::current_exception());
        throw;
    }
    if (!self) {
        // Destroyed while reading; the destructor has released other waiters.
        throw SettingsBoxNotOpenError();
    }
    const QJsonObject entries = m_file->parse(raw);
    for (auto it = entries.begin(); it != entries.end(); ++it)
        m_values.insert(it.key(), qm::json::fromJsonValue(it.value()));
    m_open = true;
    m_opening.reset();
    opening->done.complete();
}

void FileSettingsBox::requireOpen() const {
    if (!m_open)
        throw SettingsBoxNotOpenError();
}

bool FileSettingsBox::write() {
    QJsonObject entries;
    for (auto it = m_values.begin(); it != m_values.end(); ++it)
        entries.insert(it.key(), qm::json::toJsonValue(it.value()));
    const QString before = m_file->lastWrite().reason;
    const bool written = m_file->save(entries);
    if (m_file->lastWrite().reason != before)
        Q_EMIT writeFailureChanged();
    return written;
}

QString FileSettingsBox::writeFailure() const { return m_file->lastWrite().reason; }

bool FileSettingsBox::writeFailedForFullDisk() const { return m_file->lastWrite().diskFull(); }

QVariant FileSettingsBox::get(const QString &key, const QVariant &fallback) const {
    requireOpen();
    auto it = m_values.constFind(key);
    return it == m_values.constEnd() ? fallback : it.value();
}

bool FileSettingsBox::containsKey(const QString &key) const {
    requireOpen();
    return m_values.contains(key);
}

QStringList FileSettingsBox::keys() const {
    requireOpen();
    return m_values.keys();
}

void FileSettingsBox::put(const QString &key, const QVariant &value) {
    requireOpen();
    if (key.isEmpty())
        throw std::invalid_argument("settings box: the key is empty");
    if (!hasJsonForm(value))
        throw std::invalid_argument(QStringLiteral("settings box: the value for \"%1\" (%2) has no JSON form")
                                        .arg(key, QString::fromLatin1(value.typeName()))
                                        .toStdString());
    const QVariant stored = jsonForm(value);
    auto it = m_values.find(key);
    if (it != m_values.end() && sameSetting(it.value(), stored))
        return;
    m_values.insert(key, stored);
    m_pending->markDirty();
    Q_EMIT changed(key);
}

void FileSettingsBox::remove(const QString &key) {
    requireOpen();
    if (m_values.remove(key) == 0)
        return;
    m_pending->markDirty();
    Q_EMIT changed(key);
}

void FileSettingsBox::clear() {
    requireOpen();
    if (m_values.isEmpty())
        return;
    const QStringList gone = m_values.keys();
    m_values.clear();
    m_pending->markDirty();
    for (const QString &key : gone)
        Q_EMIT changed(key);
}

bool FileSettingsBox::flush() { return m_pending->flush(); }

} // namespace qm::platform
