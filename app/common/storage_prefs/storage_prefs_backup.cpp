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
#include "models/journal/journal_analysis.h"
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

QString backupErrorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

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
    co_await unlockLocalCopy();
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

namespace {

// A backup entry that may be restored: its cloud form.
struct RestoredEntry {
    QVariantMap cloud;
};

// The signed-in person's id, when the backup is theirs to restore.
QString restoringUid(const std::optional<QString> &fileUid) {
    const auto uid = userId();
    if (!uid)
        throw JournalBackupError(QString::fromUtf8("state"),
                                 QString::fromUtf8("You must be signed in to restore journal data."));
    if (fileUid && *fileUid != *uid)
        throw JournalBackupError(
            QString::fromUtf8("state"),
            QString::fromUtf8("This backup was created for a different account. Sign in with the same account that "
                              "created the file, or do not restore this file."));
    return *uid;
}

// The entries that can be restored, in file order; the others (no id, no valid date, or
// not readable as an analysis) are counted as skipped.
QList<RestoredEntry> restorableEntries(const QVariantList &entries, int &skipped) {
    QList<RestoredEntry> valid;
    for (const QVariant &v : entries) {
        const QVariantMap entry = v.toMap();
        const QString id = entryId(entry);
        const QVariant dateValue = entry.value(QString::fromUtf8("date"));
        const QString dateText = isNull(dateValue) ? QString() : dateValue.toString();
        if (id.isEmpty() || dateText.isEmpty() || !parseIsoDate(dateText)) {
            ++skipped;
            continue;
        }
        if (isDeviceSource(entry)) {
            valid.append({entry});
            continue;
        }
        try {
            QVariantMap cloud = processEntry(Analysis::fromJson(entry).toJson());
            mergeJournalRestoreExtras(cloud, entry);
            valid.append({cloud});
        } catch (const std::exception &e) {
            slog::warning(
                QString::fromUtf8("restoreJournalFromBackup: skip entry id=%1 %2").arg(id, backupErrorText(e)));
            ++skipped;
        }
    }
    return valid;
}

// The restored entries' cloud forms by day, days in ascending order.
using DayEntries = std::map<QString, QVariantList>;

DayEntries byDay(const QList<RestoredEntry> &valid) {
    DayEntries days;
    for (const RestoredEntry &item : valid) {
        const auto key = dayKeyForText(item.cloud.value(QString::fromUtf8("date")).toString());
        days[*key].append(item.cloud);
    }
    return days;
}

// Maps with an id, one per id in the order of first appearance, a later map replacing
// an earlier one with the same id.
class EntriesById {
public:
    void put(const QVariantMap &entry) {
        const QString id = entryId(entry);
        if (!m_byId.contains(id))
            m_order.append(id);
        m_byId.insert(id, entry);
    }
    QVariantList list() const {
        QVariantList out;
        for (const QString &id : m_order)
            out.append(m_byId.value(id));
        return out;
    }

private:
    QStringList m_order;
    QHash<QString, QVariantMap> m_byId;
};

// A day's entries after the restore: the backup's alone when the journal is erased
// first, else the stored day's entries with the backup's over them.
QCoro::Task<QVariantList> restoredDay(QString uid, QString day, QVariantList dayEntries, bool eraseFirst) {
    if (eraseFirst)
        co_return dayEntries;
    const auto snap = co_await documents().get(DocumentStore::doc(journalDayPath(uid, day)));
    EntriesById entries;
    if (snap.exists) {
        const QVariant existing = snap.data.value(QString::fromUtf8("entries"));
        if (!isNull(existing) && !isList(existing))
            throw StoragePrefsError(QString::fromUtf8("day %1 holds no entries list").arg(day));
        for (const QVariant &e : existing.toList()) {
            if (!isMap(e) || entryId(e.toMap()).isEmpty())
                continue;
            entries.put(e.toMap());
        }
    }
    for (const QVariant &e : dayEntries)
        entries.put(e.toMap());
    co_return entries.list();
}

// Writes every day of the backup into the cloud day documents, in batches; the number of
// days written.
QCoro::Task<int> writeDays(QString uid, DayEntries days, bool eraseFirst) {
    int written = 0;
    auto batch = documents().batch();
    for (auto &[day, dayEntries] : days) {
        auto merging = restoredDay(uid, day, dayEntries, eraseFirst);
        QVariantList list = co_await merging;
        sortNewestFirst(list);
        QVariantMap data;
        data.insert(QString::fromUtf8("entries"), list);
        data.insert(QString::fromUtf8("last_updated"), FieldValue::serverTimestamp());
        batch.set(DocumentStore::doc(journalDayPath(uid, day)), data, SetOptions::mergeAll());
        ++written;
        if (batch.size() >= kDaysPerBatch) {
            co_await batch.commit();
            batch = documents().batch();
        }
    }
    if (batch.size() > 0)
        co_await batch.commit();
    co_return written;
}

// Deletes the cloud day documents of the days the backup does not hold, in batches.
QCoro::Task<void> removeDaysNotIn(QString uid, DayEntries days) {
    const QString collectionPath = QString::fromUtf8("users/%1/journal_entries").arg(uid);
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

// The local copy: every entry of the file over the local ones, those the cloud refused
// (an unreadable date, say) included, so that nothing of the file is lost on this
// computer; only entries without an id are left out.
void mergeIntoLocalCopy(const QVariantList &fileEntries) {
    QVariantList localMaps;
    for (const QVariant &v : readJsonListKey(kEntriesKey).value_or(QVariantList())) {
        if (!isMap(v))
            throw StoragePrefsError(QString::fromUtf8("local journal cache holds a non-object"));
        localMaps.append(v.toMap());
    }
    QVariantList fileMaps;
    for (const QVariant &v : fileEntries)
        fileMaps.append(v.toMap());
    EntriesById entries;
    auto put = [&entries](const QVariantList &list) {
        for (const QVariant &v : list) {
            if (!entryId(v.toMap()).isEmpty())
                entries.put(v.toMap());
        }
    };
    put(processEntriesForReading(localMaps));
    put(processEntriesForReading(fileMaps));
    QVariantList merged = entries.list();
    sortNewestFirst(merged);
    writeJsonListKey(kEntriesKey, merged);
    updateLastSyncTime(kJournalCollection);
}

} // namespace

QCoro::Task<JournalBackupRestoreSummary> restoreJournalFromBackup(bool eraseFirst, std::optional<QString> fileUid,
                                                                  QVariantList entries) {
    co_await syncLock().acquire();
    SyncLock::Release release(syncLock());
    const QString uid = restoringUid(fileUid);
    co_await EncryptionService::initialize();
    co_await unlockLocalCopy(uid);

    JournalBackupRestoreSummary summary;
    const QList<RestoredEntry> valid = restorableEntries(entries, summary.skipped);
    if (valid.isEmpty())
        co_return summary;
    const DayEntries days = byDay(valid);
    auto writing = writeDays(uid, days, eraseFirst);
    summary.days = co_await writing;
    // Only now that every day of the backup is written: remove the days it lacks.
    if (eraseFirst) {
        auto removing = removeDaysNotIn(uid, days);
        co_await removing;
    }
    mergeIntoLocalCopy(entries);

    summary.imported = static_cast<int>(valid.size());
    slog::info(QString::fromUtf8("restoreJournalFromBackup: imported=%1 skipped=%2 days=%3")
                   .arg(summary.imported)
                   .arg(summary.skipped)
                   .arg(summary.days));
    co_return summary;
}

} // namespace qm::StoragePrefs
