// The data side of journal backup and restore: the local journal read for export,
// the backup file's object, and the restore into the cloud day documents and the
// local copy.
//
// A restore that erases the cloud journal writes the backup's days first and only
// then deletes the day documents the backup does not hold, so a failure midway
// leaves every old day in place.
#include "common/storage_prefs/storage_prefs.h"

#include "common/storage_prefs/encryption_service.h"
#include "common/storage_prefs/storage_prefs_log.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "models/journal_analysis.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"

#include <QHash>
#include <QSet>

#include <map>

namespace qm::StoragePrefs {

using platform::DocumentStore;
using platform::FieldValue;
using platform::SetOptions;

namespace {

constexpr int kDaysPerBatch = 400;
constexpr int kDeletesPerBatch = 450;

QString message(const std::exception &e) { return QString::fromUtf8(e.what()); }

const QString kSignInToExport = QStringLiteral("You must be signed in to export journal data.");

} // namespace

void mergeJournalRestoreExtras(QVariantMap &cloudForm, const QVariantMap &fileEntry) {
    for (auto it = fileEntry.cbegin(); it != fileEntry.cend(); ++it) {
        if (it.key() == QLatin1String("encrypted") || isNull(it.value()) || cloudForm.contains(it.key()))
            continue;
        cloudForm.insert(it.key(), it.value());
    }
}

QCoro::Task<QVariantList> readLocalJournalNormalizedForExport() {
    if (!userId())
        throw JournalBackupError(QString::fromUtf8("state"), kSignInToExport);
    co_await EncryptionService::initialize();
    QVariantList items;
    const auto text = prefs().getString(kEntriesKey);
    if (text && !text->trimmed().isEmpty()) {
        for (const QVariant &v : readJsonListKey(kEntriesKey).value_or(QVariantList()))
            if (isMap(v))
                items.append(v.toMap());
    }
    const QVariantList readable = processEntriesForReading(items);
    QStringList order;
    QHash<QString, QVariantMap> byId;
    for (const QVariant &v : readable) {
        const QVariantMap m = v.toMap();
        const QString id = entryId(m);
        if (id.isEmpty())
            continue;
        if (!byId.contains(id))
            order.append(id);
        byId.insert(id, m);
    }
    QVariantList out;
    for (const QString &id : order)
        out.append(byId.value(id));
    sortNewestFirst(out);
    co_return out;
}

QCoro::Task<QVariantMap> buildJournalBackupEnvelope() {
    const auto uid = userId();
    if (!uid)
        throw JournalBackupError(QString::fromUtf8("state"), kSignInToExport);
    const QVariantList entries = co_await readLocalJournalNormalizedForExport();
    QVariantList safe;
    for (const QVariant &v : entries) {
        const QVariant s = toJsonSafeValue(v);
        if (isMap(s))
            safe.append(s);
    }
    QVariantMap envelope;
    envelope.insert(QString::fromUtf8("schemaVersion"), qint64(1));
    envelope.insert(QString::fromUtf8("exportedAt"), isoDateText(Clock::instance().now().toUTC()));
    envelope.insert(QString::fromUtf8("firebaseUid"), *uid);
    envelope.insert(QString::fromUtf8("entryCount"), qint64(safe.size()));
    envelope.insert(QString::fromUtf8("entries"), safe);
    co_return envelope;
}

QCoro::Task<JournalBackupRestoreSummary> restoreJournalFromBackup(bool eraseFirst, std::optional<QString> fileUid,
                                                                  QVariantList entries) {
    co_await syncLock().acquire();
    SyncLock::Release release(syncLock());

    const auto uid = userId();
    if (!uid)
        throw JournalBackupError(QString::fromUtf8("state"),
                                 QString::fromUtf8("You must be signed in to restore journal data."));
    if (fileUid && *fileUid != *uid)
        throw JournalBackupError(
            QString::fromUtf8("state"),
            QString::fromUtf8("This backup was created for a different account. Sign in with the same account that "
                              "created the file, or do not restore this file."));
    co_await EncryptionService::initialize();

    // Validate in file order.
    JournalBackupRestoreSummary summary;
    struct Valid {
        QVariantMap cloud;
        QVariantMap file;
    };
    QList<Valid> valid;
    for (const QVariant &v : entries) {
        const QVariantMap entry = v.toMap();
        const QString id = entryId(entry);
        const QVariant dateValue = entry.value(QString::fromUtf8("date"));
        const QString dateText = isNull(dateValue) ? QString() : dateValue.toString();
        if (id.isEmpty() || dateText.isEmpty() || !parseIsoDate(dateText)) {
            ++summary.skipped;
            continue;
        }
        if (isDeviceSource(entry)) {
            valid.append({entry, entry});
            continue;
        }
        try {
            QVariantMap cloud = processEntry(Analysis::fromJson(entry).toJson());
            mergeJournalRestoreExtras(cloud, entry);
            valid.append({cloud, entry});
        } catch (const std::exception &e) {
            slog::warning(QString::fromUtf8("restoreJournalFromBackup: skip entry id=%1 %2").arg(id, message(e)));
            ++summary.skipped;
        }
    }
    if (valid.isEmpty())
        co_return summary;

    // Group by day, ascending.
    std::map<QString, QVariantList> days;
    for (const Valid &item : valid) {
        const auto key = dayKeyForText(item.cloud.value(QString::fromUtf8("date")).toString());
        days[*key].append(item.cloud);
    }

    const QString collectionPath = QString::fromUtf8("users/%1/journal_entries").arg(*uid);
    auto batch = documents().batch();
    for (auto &[day, dayEntries] : days) {
        QVariantList list;
        if (eraseFirst) {
            list = dayEntries;
        } else {
            const auto snap = co_await documents().get(DocumentStore::doc(journalDayPath(*uid, day)));
            QStringList order;
            QHash<QString, QVariantMap> byId;
            if (snap.exists) {
                const QVariant existing = snap.data.value(QString::fromUtf8("entries"));
                if (!isNull(existing) && !isList(existing))
                    throw StoragePrefsError(QString::fromUtf8("day %1 holds no entries list").arg(day));
                for (const QVariant &e : existing.toList()) {
                    if (!isMap(e) || entryId(e.toMap()).isEmpty())
                        continue;
                    const QString id = entryId(e.toMap());
                    if (!byId.contains(id))
                        order.append(id);
                    byId.insert(id, e.toMap());
                }
            }
            for (const QVariant &e : dayEntries) {
                const QString id = entryId(e.toMap());
                if (!byId.contains(id))
                    order.append(id);
                byId.insert(id, e.toMap());
            }
            for (const QString &id : order)
                list.append(byId.value(id));
        }
        sortNewestFirst(list);
        QVariantMap data;
        data.insert(QString::fromUtf8("entries"), list);
        data.insert(QString::fromUtf8("last_updated"), FieldValue::serverTimestamp());
        batch.set(DocumentStore::doc(journalDayPath(*uid, day)), data, SetOptions::mergeAll());
        ++summary.days;
        if (batch.size() >= kDaysPerBatch) {
            co_await batch.commit();
            batch = documents().batch();
        }
    }
    if (batch.size() > 0)
        co_await batch.commit();

    // Only now that every day of the backup is written: remove the days it lacks.
    if (eraseFirst) {
        const auto existing = co_await documents().query(DocumentStore::collection(collectionPath));
        auto deletes = documents().batch();
        int cleared = 0;
        for (const auto &doc : existing.documents) {
            if (days.count(doc.id))
                continue;
            deletes.remove(doc.reference());
            ++cleared;
            if (deletes.size() >= kDeletesPerBatch) {
                co_await deletes.commit();
                deletes = documents().batch();
            }
        }
        if (deletes.size() > 0)
            co_await deletes.commit();
        slog::info(QString::fromUtf8("restoreJournalFromBackup: cleared %1").arg(cleared));
    }

    // Local copy: the restored entries (never the refused ones) over the local ones.
    QVariantList localMaps;
    for (const QVariant &v : readJsonListKey(kEntriesKey).value_or(QVariantList())) {
        if (!isMap(v))
            throw StoragePrefsError(QString::fromUtf8("local journal cache holds a non-object"));
        localMaps.append(v.toMap());
    }
    QVariantList fileMaps;
    for (const Valid &item : valid)
        fileMaps.append(item.file);
    QStringList order;
    QHash<QString, QVariantMap> byId;
    auto put = [&](const QVariantList &list) {
        for (const QVariant &v : list) {
            const QString id = entryId(v.toMap());
            if (id.isEmpty())
                continue;
            if (!byId.contains(id))
                order.append(id);
            byId.insert(id, v.toMap());
        }
    };
    put(processEntriesForReading(localMaps));
    put(processEntriesForReading(fileMaps));
    QVariantList merged;
    for (const QString &id : order)
        merged.append(byId.value(id));
    sortNewestFirst(merged);
    writeJsonListKey(kEntriesKey, merged);
    updateLastSyncTime(kJournalCollection);

    summary.imported = static_cast<int>(valid.size());
    slog::info(QString::fromUtf8("restoreJournalFromBackup: imported=%1 skipped=%2 days=%3")
                   .arg(summary.imported)
                   .arg(summary.skipped)
                   .arg(summary.days));
    co_return summary;
}

} // namespace qm::StoragePrefs
