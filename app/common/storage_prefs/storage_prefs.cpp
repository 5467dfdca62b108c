// The journal store's basics: dates and day keys, the cloud form and ranking of
// entries, plain JSON values, the sync lock, deciphering on reading and the
// last-sync stamps.
#include "common/storage_prefs/storage_prefs.h"

#include "common/storage_prefs/encryption_service.h"
#include "common/storage_prefs/local_copy_text.h"
#include "common/storage_prefs/storage_prefs_log.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/sealed_value.h"
#include "platform/kv/secure_store.h"
#include "platform/platform.h"
#include "services/chat/host_lookup.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <optional>
#include <vector>

namespace qm {

// ---- the lock ----------------------------------------------------------------------

QCoro::Task<void> SyncLock::acquire() {
    if (!m_held) {
        m_held = true;
        co_return;
    }
    Completer<void> turn;
    m_waiters.push_back(turn);
    co_await turn;
}

void SyncLock::release() {
    if (m_waiters.empty()) {
        m_held = false;
        return;
    }
    // The lock passes straight to the next waiter; it resumes on the next loop turn,
    // not inside the releasing holder.
    Completer<void> next = m_waiters.front();
    m_waiters.pop_front();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next]() mutable { next.complete(); }, Qt::QueuedConnection);
}

namespace StoragePrefs {

namespace slog {
void info(const QString &message) { log::devLog(QStringLiteral("StoragePrefs"), message); }
void warning(const QString &message) {
    log::devLog(QStringLiteral("StoragePrefs"), QStringLiteral("WARNING ") + message);
}
void severe(const QString &message) { log::print(log::tagged(QStringLiteral("StoragePrefs"), message)); }
} // namespace slog

// ---- plain JSON values -------------------------------------------------------------

QVariant toJsonSafeValue(const QVariant &value, int depth) {
    if (depth > 40 || isNull(value))
        return QVariant();
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value;
    case QMetaType::QDateTime:
        // A stored timestamp: milliseconds since the epoch.
        return QVariant(static_cast<qint64>(value.toDateTime().toMSecsSinceEpoch()));
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const QVariantMap in = value.toMap();
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            out.insert(it.key(), toJsonSafeValue(it.value(), depth + 1));
        return out;
    }
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantHash in = value.toHash();
        for (auto it = in.cbegin(); it != in.cend(); ++it)
            out.insert(it.key(), toJsonSafeValue(it.value(), depth + 1));
        return out;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList out;
        for (const QVariant &v : value.toList())
            out.append(toJsonSafeValue(v, depth + 1));
        return out;
    }
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray().toBase64());
    default:
        break;
    }
    if (value.canConvert<platform::DocumentReference>() &&
        value.metaType() == QMetaType::fromType<platform::DocumentReference>())
        return value.value<platform::DocumentReference>().path();
    return value.toString();
}

QVariantMap toJsonSafeMap(const QVariantMap &map) { return toJsonSafeValue(QVariant(map), 0).toMap(); }

QCoro::Task<bool> isNetworkAvailable() {
    // One bounded look-up, shared with the backend reachability probe.
    auto lookup = HostLookup::resolves(QString::fromUtf8("dns.google"), kNetworkCheckTimeoutMs);
    co_return co_await std::move(lookup);
}

// ---- shared members ------------------------------------------------------------------

SyncLock &syncLock() {
    static SyncLock lock;
    return lock;
}

std::optional<QString> userId() {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user || user->uid.isEmpty())
        return std::nullopt;
    return user->uid;
}

platform::PreferencesStore &prefs() { return platform::Platform::instance().preferences(); }
platform::DocumentStore &documents() { return platform::Platform::instance().documents(); }

QString journalDayPath(const QString &uid, const QString &dayKey) {
    return QStringLiteral("users/%1/journal_entries/%2").arg(uid, dayKey);
}

bool isDeviceSource(const QVariantMap &entry) {
    const QVariant s = entry.value(QStringLiteral("source"));
    return s.typeId() == QMetaType::QString &&
           (s.toString() == QLatin1String("DEVICE") || s.toString() == QLatin1String("VR"));
}

QString entryId(const QVariantMap &entry) { return scalarText(entry.value(QStringLiteral("id"))); }

QVariantMap processEntry(const QVariantMap &localForm) {
    QVariantMap out = localForm;
    if (out.value(QStringLiteral("title")).toString() == kPendingTitle &&
        out.value(QStringLiteral("title")).typeId() == QMetaType::QString)
        return out;
    const QVariant date = out.value(QStringLiteral("date"));
    if (!isNull(date)) {
        std::optional<QDateTime> parsed;
        if (date.typeId() == QMetaType::QDateTime)
            parsed = date.toDateTime();
        else if (date.typeId() == QMetaType::QString)
            parsed = parseIsoDate(date.toString());
        if (!parsed)
            throw StoragePrefsError(QStringLiteral("Invalid date format: ") + date.toString());
        out.insert(QStringLiteral("date"), isoDateText(normalizeDate(*parsed)));
    }
    if (isDeviceSource(out))
        return out;
    out.insert(QStringLiteral("score"), QVariant());
    out.insert(QStringLiteral("encrypted"), false);
    return out;
}

int entryQuality(const QVariantMap &entry) {
    const QVariant isError = entry.value(QStringLiteral("isError"));
    const bool error = isError.typeId() == QMetaType::Bool && isError.toBool();
    const QVariant analysis = entry.value(QStringLiteral("analysis"));
    const QVariant title = entry.value(QStringLiteral("title"));
    if (!error && analysis.typeId() == QMetaType::QString && !analysis.toString().trimmed().isEmpty() &&
        !(title.typeId() == QMetaType::QString && title.toString() == kPendingTitle))
        return 2;
    return error ? 1 : 0;
}

QDateTime entryDate(const QVariantMap &entry) {
    const QVariant d = entry.value(QStringLiteral("date"));
    if (d.typeId() == QMetaType::QString && !d.toString().isEmpty()) {
        if (auto parsed = parseIsoDate(d.toString()))
            return *parsed;
    }
    return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

// ---- deciphering on reading ------------------------------------------------------------

QVariant tryDecryptString(const QVariant &value) {
    if (isNull(value))
        return QVariant();
    const QString text = value.typeId() == QMetaType::QString ? value.toString() : value.toString();
    if (text.trimmed().isEmpty())
        return text;
    try {
        return EncryptionService::decryptData(text);
    } catch (const std::exception &) {
        return text;
    }
}

QVariantMap decryptEntry(const QVariantMap &entry) {
    QVariantMap out = entry;
    const QVariant flag = entry.value(QStringLiteral("encrypted"));
    const bool encrypted = flag.typeId() == QMetaType::Bool && flag.toBool();
    slog::info(QStringLiteral("Attempting to decrypt entry %1 (encrypted: %2)")
                   .arg(entry.value(QStringLiteral("id")).toString(), encrypted ? "true" : "false"));
    if (!encrypted)
        return out;
    try {
        for (const char *key : {"title", "entry", "analysis", "replacement", "reasoning_for_thought_transform"}) {
            const QString k = QString::fromLatin1(key);
            if (!isNull(out.value(k)))
                out.insert(k, tryDecryptString(out.value(k)));
        }
        const QVariant chakras = out.value(QStringLiteral("chakras"));
        if (!isNull(chakras)) {
            if (!isList(chakras))
                throw StoragePrefsError(QStringLiteral("\"chakras\" is not a list"));
            QVariantList items;
            for (const QVariant &item : chakras.toList()) {
                if (!isMap(item))
                    throw StoragePrefsError(QStringLiteral("a \"chakras\" item is not a map"));
                QVariantMap c = item.toMap();
                for (const char *key : {"name", "explanation"}) {
                    const QString k = QString::fromLatin1(key);
                    if (!isNull(c.value(k)))
                        c.insert(k, tryDecryptString(c.value(k)));
                }
                const QVariant attributes = c.value(QStringLiteral("attributes"));
                if (!isNull(attributes)) {
                    if (!isList(attributes))
                        throw StoragePrefsError(QStringLiteral("\"attributes\" is not a list"));
                    QVariantList plain;
                    for (const QVariant &a : attributes.toList())
                        plain.append(tryDecryptString(a));
                    c.insert(QStringLiteral("attributes"), plain);
                }
                items.append(c);
            }
            out.insert(QStringLiteral("chakras"), items);
        }
        for (const char *key : {"affirmations", "keywords"}) {
            const QString k = QString::fromLatin1(key);
            const QVariant list = out.value(k);
            if (isNull(list))
                continue;
            if (!isList(list))
                throw StoragePrefsError(QStringLiteral("\"%1\" is not a list").arg(k));
            QVariantList plain;
            for (const QVariant &v : list.toList())
                plain.append(tryDecryptString(v));
            out.insert(k, plain);
        }
        out.insert(QStringLiteral("encrypted"), false);
        return out;
    } catch (const std::exception &e) {
        slog::severe(QStringLiteral("Failed to decrypt entry: ") + QString::fromUtf8(e.what()));
        throw StoragePrefsError(QStringLiteral("Cannot decrypt journal entry: ") + QString::fromUtf8(e.what()));
    }
}

QVariantList processEntriesForReading(const QVariantList &entries) {
    QVariantList out;
    for (int i = 0; i < entries.size(); ++i) {
        const QVariantMap entry = entries.at(i).toMap();
        try {
            out.append(isDeviceSource(entry) ? entry : decryptEntry(entry));
        } catch (const std::exception &e) {
            slog::severe(QStringLiteral("Failed to process entry %1 (%2): %3")
                             .arg(i)
                             .arg(entry.value(QStringLiteral("id")).toString(), QString::fromUtf8(e.what())));
        }
    }
    return out;
}

// ---- last-sync stamps and the local lists -----------------------------------------------

QString syncTimeKey(const QString &collection) {
    static const QHash<QString, QString> table = {
        {QStringLiteral("journal_entries"), QStringLiteral("last_sync_journal")},
        {QStringLiteral("device_entries"), QStringLiteral("last_sync_device")},
        {QStringLiteral("vr_entries"), QStringLiteral("last_sync_vr")},
        {QStringLiteral("analysis_chat_history"), QStringLiteral("last_sync_analysis_chat")},
        {QStringLiteral("general_chat_history"), QStringLiteral("last_sync_general_chat")},
    };
    return table.value(collection, QStringLiteral("last_sync_") + collection);
}

void updateLastSyncTime(const QString &collection, const QString &uid) {
    try {
        const QString key = uid.isEmpty() ? syncTimeKey(collection) : syncTimeKey(collection) + QLatin1Char('_') + uid;
        const QString now = isoDateText(Clock::instance().now().toUTC());
        prefs().setString(key, now);
        slog::info(QStringLiteral("Updated sync time for %1: %2").arg(collection, now));
    } catch (const std::exception &e) {
        slog::warning(QStringLiteral("Failed to update sync time: ") + QString::fromUtf8(e.what()));
    }
}

// ---- the sealed local copies ---------------------------------------------------------

namespace {

const QByteArray kSealMagic = QByteArrayLiteral("QMJ1");

// The keys unlocked in this process, by account.
QHash<QString, QByteArray> &unlockedKeys() {
    static QHash<QString, QByteArray> keys;
    return keys;
}

// The account whose key seals the value under a preferences key.
QString accountOfKey(const QString &key) {
    const QString devicePrefix = kDeviceEntriesKeyPrefix + QLatin1Char('_');
    if (key.startsWith(devicePrefix))
        return key.mid(devicePrefix.size());
    return userId().value_or(QString());
}

QByteArray keyFor(const QString &prefsKey) {
    const QString uid = accountOfKey(prefsKey);
    if (uid.isEmpty())
        throw LocalCopyError(QStringLiteral("The journal's local copy is locked: nobody is signed in"));
    const auto found = unlockedKeys().constFind(uid);
    if (found == unlockedKeys().constEnd())
        throw LocalCopyError(QStringLiteral("The journal's local copy is locked for this account"));
    return *found;
}

} // namespace

QString localCopyKeyName(const QString &uid) { return QStringLiteral("qm_journal_key_v1_") + uid; }

QCoro::Task<void> unlockLocalCopy(QString uid) {
    if (uid.isEmpty())
        uid = userId().value_or(QString());
    if (uid.isEmpty())
        co_return;
    QString failure;
    try {
        // Read each time: a key removed meanwhile (sign-out, account deletion) is not
        // used again from memory.
        auto loading =
            platform::sealing::loadOrCreateKey(platform::Platform::instance().secureStore(), localCopyKeyName(uid));
        const QByteArray key = co_await std::move(loading);
        unlockedKeys().insert(uid, key);
        co_return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    unlockedKeys().remove(uid);
    slog::severe(QStringLiteral("The journal's key could not be read: ") + failure);
    throw LocalCopyError(QStringLiteral("The journal's key could not be read: ") + failure);
}

QCoro::Task<void> forgetLocalCopyKey(QString uid) {
    unlockedKeys().remove(uid);
    auto removing = platform::Platform::instance().secureStore().remove(localCopyKeyName(uid));
    co_await std::move(removing);
}

namespace {

// A sealed copy: "qmj1:" + the account it belongs to + ":" + Base64.
struct SealedText {
    QString owner;
    QByteArray sealed;
};

std::optional<SealedText> parseSealed(const QString &text) {
    if (!text.startsWith(kSealedPrefix))
        return std::nullopt;
    const QString rest = text.mid(kSealedPrefix.size());
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return SealedText{QString(), QByteArray()};
    return SealedText{rest.left(colon), QByteArray::fromBase64(rest.mid(colon + 1).toLatin1())};
}

QByteArray sealContext(const QString &key, const QString &owner) { return key.toUtf8() + '\0' + owner.toUtf8(); }

} // namespace

std::optional<StoredListText> takeJsonListText(const QString &key) {
    const auto text = prefs().getString(key);
    if (!text)
        return std::nullopt;
    StoredListText taken;
    taken.key = key;
    if (const auto sealed = parseSealed(*text)) {
        // The journal's copy another account left on this computer is not this
        // account's: it reads as none (and is kept aside on the next write).
        if (!sealed->owner.isEmpty() && sealed->owner != accountOfKey(key))
            return std::nullopt;
        taken.sealed = true;
        taken.text = sealed->sealed;
        if (!sealed->owner.isEmpty()) {
            taken.sealKey = keyFor(key);
            taken.context = sealContext(key, sealed->owner);
        }
        return taken;
    }
    taken.plain = *text;
    return taken;
}

QByteArray openJsonListBytes(const StoredListText &taken) {
    if (!taken.sealed)
        return taken.plain.toUtf8();
    const auto plain = taken.sealKey.isEmpty()
                           ? std::nullopt
                           : platform::sealing::open(taken.sealKey, taken.text, kSealMagic, taken.context);
    if (!plain)
        throw LocalCopyError(
            QStringLiteral("The journal's local copy under \"%1\" does not open; it is kept as it is").arg(taken.key));
    return *plain;
}

QVariantList decodeJsonListBytes(const StoredListText &taken, const QByteArray &text) {
    if (text.trimmed().isEmpty())
        return QVariantList();
    json::DecodeError error;
    const auto decoded = json::decode(text, &error);
    if (!decoded || !isList(*decoded))
        throw StoragePrefsError(
            QStringLiteral("stored list under \"%1\" does not decode: %2").arg(taken.key, error.message));
    return decoded->toList();
}

QVariantList openJsonListText(const StoredListText &taken) {
    return decodeJsonListBytes(taken, openJsonListBytes(taken));
}

std::optional<QVariantList> readJsonListKey(const QString &key) {
    const auto taken = takeJsonListText(key);
    if (!taken)
        return std::nullopt;
    return openJsonListText(*taken);
}

bool jsonListKeptSealed(const QString &key) {
    const auto text = prefs().getString(key);
    if (!text)
        return false;
    const auto sealed = parseSealed(*text);
    return sealed && !sealed->owner.isEmpty() && sealed->owner == accountOfKey(key);
}

namespace {

// Writes of the local lists in this process, by key.
QHash<QString, quint64> &listWrites() {
    static QHash<QString, quint64> writes;
    return writes;
}

} // namespace

ListSeal takeListSeal(const QString &key) {
    ListSeal seal;
    seal.key = key;
    seal.owner = accountOfKey(key);
    seal.sealKey = keyFor(key);
    seal.context = sealContext(key, seal.owner);
    return seal;
}

QString sealListText(const ListSeal &seal, const QVariantList &list) {
    if (list.isEmpty())
        return QStringLiteral("[]");
    QByteArray plain = json::encode(QVariant(list));
    QByteArray sealed;
    try {
        sealed = platform::sealing::seal(seal.sealKey, plain, kSealMagic, seal.context);
    } catch (const std::exception &e) {
        throw LocalCopyError(QStringLiteral("The journal's local copy could not be sealed: ") +
                             QString::fromUtf8(e.what()));
    }
    plain.fill('\0');
    return kSealedPrefix + seal.owner + QLatin1Char(':') + QString::fromLatin1(sealed.toBase64());
}

quint64 jsonListWrites(const QString &key) { return listWrites().value(key); }

void writeJsonListKey(const QString &key, const QVariantList &list) {
    const QString owner = accountOfKey(key);
    QString text = QStringLiteral("[]");
    if (!list.isEmpty())
        text = sealListText(takeListSeal(key), list);
    storeListText(key, owner, text);
}

void storeListText(const QString &key, const QString &owner, const QString &text) {
    ++listWrites()[key];
    // Another account's copy is kept aside under its own suffix (and goes with that
    // account's keys), never written over.
    if (const auto old = prefs().getString(key)) {
        const auto sealed = parseSealed(*old);
        if (sealed && !sealed->owner.isEmpty() && sealed->owner != owner) {
            prefs().setString(key + QLatin1Char('_') + sealed->owner, *old);
            slog::info(QStringLiteral("The journal's local copy of another account is kept aside"));
        }
    }
    prefs().setString(key, text);
}

void sortNewestFirst(QVariantList &entries) {
    // Each date is read once, not once per comparison: the sort makes n log n of those,
    // and a journal of years would spend its read in them. A pair with an unreadable date
    // compares as equal, as before (the order comes out the same).
    struct Keyed {
        std::optional<qint64> at;
        qsizetype index;
    };
    std::vector<Keyed> keys;
    keys.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto date = parseIsoDate(entries.at(i).toMap().value(QStringLiteral("date")).toString());
        keys.push_back({date ? std::optional<qint64>(date->toMSecsSinceEpoch()) : std::nullopt, i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed &a, const Keyed &b) {
        if (!a.at || !b.at)
            return false;
        return *a.at > *b.at;
    });
    QVariantList sorted;
    sorted.reserve(entries.size());
    for (const Keyed &k : keys)
        sorted.append(std::move(entries[k.index]));
    entries = std::move(sorted);
}

} // namespace StoragePrefs
} // namespace qm
