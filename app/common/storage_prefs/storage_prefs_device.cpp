// Entries made on the person's other devices: users/{uid}/device_entries/{dayKey}.
//
// The local copy and its watermark are kept per account ("deviceEntries_<uid>",
// "last_sync_device_<uid>"), and the live listener serves exactly one account: it
// stops when that account signs out and starts again for the next one that signs
// in, so one account's entries never land in another's copy.
#include "common/storage_prefs/storage_prefs.h"

#include "common/storage_prefs/storage_prefs_log.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace qm::StoragePrefs {

using platform::DocumentStore;
using platform::FilterOp;
using platform::QuerySnapshot;

namespace {

QString deviceErrorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

struct DeviceListener {
    platform::ListenerRegistration registration;
    QString uid;
    // Whether initializeSync ran, so sign-ins start the listener.
    bool enabled = false;
    platform::AuthStateFollower signIns;
};

DeviceListener &listener() {
    static DeviceListener l;
    return l;
}

bool hasId(const QVariantList &list, const QString &id) {
    for (const QVariant &v : list)
        if (entryId(v.toMap()) == id)
            return true;
    return false;
}

// An incoming item that can be kept: a map with a non-null id whose "date", when
// present, is parseable text.
std::optional<QVariantMap> acceptable(const QVariant &item, QString *reason) {
    if (!isMap(item)) {
        *reason = QStringLiteral("not a map");
        return std::nullopt;
    }
    const QVariantMap m = item.toMap();
    if (isNull(m.value(QStringLiteral("id")))) {
        *reason = QStringLiteral("no id");
        return std::nullopt;
    }
    const QVariant date = m.value(QStringLiteral("date"));
    if (!isNull(date) && (date.typeId() != QMetaType::QString || !parseIsoDate(date.toString()))) {
        *reason = QStringLiteral("unreadable date");
        return std::nullopt;
    }
    return m;
}

// Newest first; a missing date counts as now.
void sortDeviceEntries(QVariantList &list) {
    const QDateTime now = Clock::instance().now();
    auto dateOf = [&](const QVariant &v) {
        const QVariant d = v.toMap().value(QStringLiteral("date"));
        if (isNull(d))
            return now;
        return parseIsoDate(d.toString()).value_or(now);
    };
    std::stable_sort(list.begin(), list.end(),
                     [&](const QVariant &a, const QVariant &b) { return dateOf(a) > dateOf(b); });
}

std::optional<QDateTime> lastUpdatedOf(const QVariant &value) {
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toUTC();
    if (value.typeId() == QMetaType::QString)
        return parseIsoDate(value.toString());
    return std::nullopt;
}

void stopListener() {
    DeviceListener &l = listener();
    l.registration.remove();
    l.uid.clear();
}

void startListenerFor(const QString &uid);

void onAuthChanged(const std::optional<platform::AuthUser> &user) {
    DeviceListener &l = listener();
    const QString next = user ? user->uid : QString();
    if (next == l.uid)
        return;
    stopListener();
    if (!next.isEmpty() && l.enabled) {
        try {
            startListenerFor(next);
        } catch (const std::exception &e) {
            slog::severe(QStringLiteral("Failed to initialize device entries sync: ") + deviceErrorText(e));
        }
    }
}

void followSignIns() {
    DeviceListener &l = listener();
    l.signIns.follow(platform::Platform::instance().auth(), nullptr,
                     [](const std::optional<platform::AuthUser> &user) { onAuthChanged(user); });
}

void startListenerFor(const QString &uid) {
    QDateTime watermark;
    const auto stored = prefs().getString(deviceSyncKey(uid));
    if (!stored) {
        watermark = Clock::instance().now().addSecs(-kDeviceWindowSecs);
    } else {
        const auto parsed = parseIsoDate(*stored);
        if (!parsed)
            throw StoragePrefsError(QStringLiteral("stored watermark does not parse: ") + *stored);
        watermark = *parsed;
    }
    const auto query = DocumentStore::collection(QStringLiteral("users/%1/device_entries").arg(uid))
                           .where(QStringLiteral("last_updated"), FilterOp::GreaterThan, watermark.toUTC())
                           .orderBy(QStringLiteral("last_updated"), true);
    DeviceListener &l = listener();
    l.uid = uid;
    l.registration = documents().listen(
        query,
        [uid](const QuerySnapshot &snapshot) {
            if (listener().uid != uid)
                return;
            spawn(handleDeviceSnapshot(snapshot, uid));
        },
        [](const platform::DocumentStoreError &error) {
            slog::severe(QStringLiteral("Device entries sync stream error: ") + QString::fromUtf8(error.what()));
        });
}

} // namespace

QString deviceEntriesKey(const QString &uid) { return kDeviceEntriesKeyPrefix + QLatin1Char('_') + uid; }
QString deviceSyncKey(const QString &uid) { return syncTimeKey(kDeviceCollection) + QLatin1Char('_') + uid; }
QString deviceListenerAccount() { return listener().registration.isActive() ? listener().uid : QString(); }

QCoro::Task<void> initializeSync() {
    const auto uid = userId();
    DeviceListener &l = listener();
    l.enabled = true;
    followSignIns();
    if (!uid) {
        slog::warning(QString::fromUtf8("No user logged in for sync initialization"));
        co_return;
    }
    try {
        stopListener();
        startListenerFor(*uid);
    } catch (const std::exception &e) {
        slog::severe(QString::fromUtf8("Failed to initialize device entries sync: ") + deviceErrorText(e));
        throw StoragePrefsError(QString::fromUtf8("Failed to initialize device entries sync"));
    }
}

QCoro::Task<void> handleDeviceSnapshot(platform::QuerySnapshot snapshot, QString uid) {
    if (snapshot.fromCache())
        co_return;
    co_await syncLock().acquire();
    SyncLock::Release release(syncLock());
    // The account may have signed out while this snapshot waited for the lock.
    if (userId() != std::optional<QString>(uid))
        co_return;
    try {
        for (const auto &change : snapshot.docChanges) {
            const QVariant entries = change.document.data.value(QString::fromUtf8("entries"));
            if (isNull(entries))
                continue;
            co_await processDeviceEntries(entries.toList(), uid);
        }
        std::optional<QDateTime> newest;
        for (const auto &doc : snapshot.documents) {
            const auto t = lastUpdatedOf(doc.data.value(QString::fromUtf8("last_updated")));
            if (t && (!newest || *t > *newest))
                newest = t;
        }
        if (!newest)
            co_return;
        const QDateTime candidate = newest->toUTC().addSecs(-kWatermarkLagSecs);
        const auto stored = prefs().getString(deviceSyncKey(uid));
        if (stored) {
            const auto current = parseIsoDate(*stored);
            if (current && candidate <= *current)
                co_return;
        }
        prefs().setString(deviceSyncKey(uid), isoDateText(candidate));
    } catch (const std::exception &e) {
        slog::severe(QString::fromUtf8("Error processing device entries: ") + deviceErrorText(e));
    }
}

QCoro::Task<void> processDeviceEntries(QVariantList incoming, QString uid) {
    try {
        co_await unlockLocalCopy(uid);
        const QString key = deviceEntriesKey(uid);
        QVariantList list = readJsonListKey(key).value_or(QVariantList());
        slog::info(QString::fromUtf8("Device entries before merge: %1").arg(list.size()));
        for (const QVariant &item : incoming) {
            QString reason;
            const auto entry = acceptable(item, &reason);
            if (!entry) {
                slog::warning(QString::fromUtf8("Skipping device entry (%1)").arg(reason));
                continue;
            }
            const QString id = entryId(*entry);
            if (hasId(list, id))
                continue;
            list.append(*entry);
        }
        sortDeviceEntries(list);
        writeJsonListKey(key, list);
        slog::info(QString::fromUtf8("Device entries after merge: %1").arg(list.size()));
    } catch (const std::exception &e) {
        slog::severe(QString::fromUtf8("Error processing device entries batch: ") + deviceErrorText(e));
        throw StoragePrefsError(QString::fromUtf8("Failed to process device entries"));
    }
    co_return;
}

QCoro::Task<std::optional<QDateTime>> lastSyncTime() {
    const auto uid = userId();
    if (!uid)
        co_return std::nullopt;
    const auto stored = prefs().getString(deviceSyncKey(*uid));
    if (!stored)
        co_return std::nullopt;
    const auto parsed = parseIsoDate(*stored);
    if (!parsed)
        slog::warning(QString::fromUtf8("Failed to get last sync time: ") + *stored);
    co_return parsed;
}

QCoro::Task<QVariantList> readDeviceEntries() {
    const auto uid = userId();
    if (!uid)
        co_return QVariantList();
    try {
        co_await syncLock().acquire();
        SyncLock::Release release(syncLock());
        co_await unlockLocalCopy(*uid);
        const QString key = deviceEntriesKey(*uid);
        QVariantList list = readJsonListKey(key).value_or(QVariantList());
        const auto last = co_await lastSyncTime();
        const QDateTime now = Clock::instance().now();
        const QDateTime start = last ? *last : now.toLocalTime().addSecs(-kDeviceWindowSecs);
        const QString first = dayKeyFor(start);
        const QString lastDay = dayKeyFor(now.toLocalTime());
        const auto query = DocumentStore::collection(QString::fromUtf8("users/%1/device_entries").arg(*uid))
                               .where(platform::kDocumentIdField, FilterOp::GreaterThanOrEqual, first)
                               .where(platform::kDocumentIdField, FilterOp::LessThanOrEqual, lastDay);
        const auto snap = co_await documents().query(query);
        bool added = false;
        for (const auto &doc : snap.documents) {
            const QVariant entries = doc.data.value(QString::fromUtf8("entries"));
            if (isNull(entries))
                continue;
            for (const QVariant &item : entries.toList()) {
                QString reason;
                const auto entry = acceptable(item, &reason);
                if (!entry)
                    continue;
                const QString id = entryId(*entry);
                if (hasId(list, id))
                    continue;
                list.append(*entry);
                added = true;
            }
        }
        if (added) {
            sortDeviceEntries(list);
            writeJsonListKey(key, list);
            updateLastSyncTime(kDeviceCollection, *uid);
            slog::info(QString::fromUtf8("Device entries total: %1").arg(list.size()));
        } else {
            slog::info(QString::fromUtf8("No new device entries found"));
        }
        co_return list;
    } catch (const std::exception &e) {
        slog::severe(QString::fromUtf8("Failed to read device entries: ") + deviceErrorText(e));
        co_return QVariantList();
    }
}

QCoro::Task<QVariantList> readDeviceEntriesCacheOnly() {
    const auto uid = userId();
    if (!uid)
        co_return QVariantList();
    try {
        co_await unlockLocalCopy(*uid);
        const auto stored = readJsonListKey(deviceEntriesKey(*uid));
        if (!stored) {
            slog::info(QString::fromUtf8("readDeviceEntriesCacheOnly: No cached entries found"));
            co_return QVariantList();
        }
        QVariantList out;
        for (const QVariant &v : *stored)
            if (isMap(v))
                out.append(v.toMap());
        co_return out;
    } catch (const std::exception &e) {
        slog::warning(QString::fromUtf8("Failed to read device entries cache: ") + deviceErrorText(e));
        co_return QVariantList();
    }
}

QCoro::Task<void> dispose() {
    try {
        DeviceListener &l = listener();
        stopListener();
        l.enabled = false;
        l.signIns.stop();
        slog::info(QString::fromUtf8("StoragePrefs disposed successfully"));
    } catch (const std::exception &e) {
        slog::warning(QString::fromUtf8("Failed to dispose StoragePrefs: ") + deviceErrorText(e));
    }
    co_return;
}

} // namespace qm::StoragePrefs
