// Journal entry operations: add after an analysis, update, delete, the read of one
// avatar's journal and the local reads.
//
// Each operation rewrites the local copy "entries" as a whole. The read and the
// write of the local copy happen together, with no wait in between, so operations
// that overlap at their waits never lose each other's change.
#include "common/storage_prefs/storage_prefs.h"

#include "common/storage_prefs/encryption_service.h"
#include "common/storage_prefs/local_copy_text.h"
#include "common/storage_prefs/storage_prefs_log.h"
#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "models/journal/journal_analysis.h"
#include "models/journal/stored_journal.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "services/avatar/current_avatar_service.h"

#include <QHash>

#include "foundation/diagnostics.h"

namespace qm::StoragePrefs {

using platform::DocumentReference;
using platform::DocumentStore;
using platform::FieldValue;
using platform::SetOptions;

namespace {

void stampJournalLocal() {
    prefs().setString(syncTimeKey(kJournalCollection),
                      Clock::instance().now().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
}

// The local copy as maps in order, indexed by id (maps without an id dropped).
// Throws when the stored text does not parse.
struct IndexedEntries {
    QStringList order;
    QHash<QString, QVariantMap> byId;

    void put(const QVariantMap &entry) {
        const QString id = entryId(entry);
        if (id.isEmpty())
            return;
        if (!byId.contains(id))
            order.append(id);
        byId.insert(id, entry);
    }
    QVariantList values() const {
        QVariantList out;
        for (const QString &id : order)
            out.append(byId.value(id));
        return out;
    }
};

IndexedEntries indexList(const QVariantList &list) {
    IndexedEntries index;
    for (const QVariant &v : list)
        if (isMap(v))
            index.put(v.toMap());
    return index;
}

QString message(const std::exception &e) { return QString::fromUtf8(e.what()); }

// Serialises the cloud step of updates: one update's read-modify-write of a day
// document runs in a transaction, and updates run one after another.
SyncLock &updateLock() {
    static SyncLock lock;
    return lock;
}

} // namespace

QCoro::Task<void> addJournal(QVariantList entries, std::optional<QString> avatarName) {
    const auto uid = userId();
    if (!uid)
        throw StoragePrefsError(QString::fromUtf8("No user is logged in"));
    try {
        co_await EncryptionService::initialize();
        co_await unlockLocalCopy(*uid);

        // The newest entry by date; at an equal date the earlier element stays.
        int chosen = -1;
        QDateTime latest = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
        for (int i = 0; i < entries.size(); ++i) {
            if (!isMap(entries.at(i)))
                continue;
            const QVariant d = entries.at(i).toMap().value(QString::fromUtf8("date"));
            if (d.typeId() != QMetaType::QString || d.toString().isEmpty())
                continue;
            const auto parsed = parseIsoDate(d.toString());
            if (parsed && *parsed > latest) {
                latest = *parsed;
                chosen = i;
            }
        }
        if (chosen < 0 && !entries.isEmpty() && isMap(entries.first()))
            chosen = 0;

        if (chosen >= 0 && entries.at(chosen).toMap().contains(QString::fromUtf8("id"))) {
            QVariantMap entry = entries.at(chosen).toMap();
            if (readString(entry, "avatar_id").isEmpty())
                throw StoragePrefsError(
                    QString::fromUtf8("This entry has no avatar ID. Refresh the journal before saving."));
            if (!entry.contains(QString::fromUtf8("avatar_name"))) {
                entry.insert(QString::fromUtf8("avatar_name"), avatarName ? QVariant(*avatarName) : QVariant());
                entries[chosen] = entry;
            }
            if (entry.value(QString::fromUtf8("title")).toString() == kPendingTitle) {
                slog::info(
                    QString::fromUtf8("addJournal: Latest entry is still analyzing; skipping Firestore sync for now"));
            } else {
                const QVariantMap cloud = processEntry(Analysis::fromJson(entry).toJson());
                const QString day = dayKeyFor(*parseIsoDate(cloud.value(QString::fromUtf8("date")).toString()));
                QVariantMap data;
                data.insert(QString::fromUtf8("entries"), FieldValue::arrayUnion(QVariantList{cloud}));
                data.insert(QString::fromUtf8("last_updated"), FieldValue::serverTimestamp());
                co_await documents().set(DocumentStore::doc(journalDayPath(*uid, day)), data, SetOptions::mergeAll());
            }
        } else {
            slog::warning(QString::fromUtf8("addJournal: No valid latest entry found to sync"));
        }

        // Local merge: read and write with no wait in between.
        IndexedEntries index;
        try {
            if (auto stored = readJsonListKey(kEntriesKey))
                index = indexList(*stored);
        } catch (const LocalCopyError &) {
            throw;
        } catch (const std::exception &e) {
            slog::warning(QString::fromUtf8("addJournal: could not parse cached entries: ") + message(e));
        }
        for (const QVariant &v : entries)
            if (isMap(v))
                index.put(v.toMap());
        writeJsonListKey(kEntriesKey, index.values());
        stampJournalLocal();
    } catch (const std::exception &e) {
        slog::severe(QString::fromUtf8("Failed to add journal entries: ") + message(e));
        throw StoragePrefsError(QString::fromUtf8("Failed to add journal entries: ") + message(e));
    }
}

QCoro::Task<void> updateJournalEntry(Analysis &entry, std::optional<QString> avatarName) {
    const auto uid = userId();
    if (!uid)
        throw StoragePrefsError(QString::fromUtf8("No user is logged in."));
    try {
        co_await EncryptionService::initialize();
        co_await unlockLocalCopy(*uid);
        // Fails early when the local copy is unreadable.
        (void)readJsonListKey(kEntriesKey);

        if (!entry.avatarId || entry.avatarId->isEmpty())
            entry.avatarId = co_await CurrentAvatarService::currentAvatarId();
        if (!entry.avatarId || entry.avatarId->isEmpty())
            throw StoragePrefsError(QString::fromUtf8("No avatar selected. Please select an avatar first."));
        if (!entry.avatarName) {
            if (avatarName)
                entry.avatarName = avatarName;
            else
                entry.avatarName = co_await currentAvatarName();
        }
        if (!entry.date)
            throw StoragePrefsError(QString::fromUtf8("The entry has no date"));

        const QVariantMap localForm = entry.toJson();
        const QVariantMap cloud = processEntry(localForm);
        const QString id = entry.id.value_or(QString());
        const QString newDay = dayKeyFor(*entry.date);

        // The day the local copy has the entry in, when the date moved since.
        QString oldDay;
        if (auto stored = readJsonListKey(kEntriesKey)) {
            for (const QVariant &v : *stored) {
                const QVariantMap m = v.toMap();
                if (entryId(m) == id) {
                    if (auto d = dayKeyForText(m.value(QString::fromUtf8("date")).toString()))
                        oldDay = *d;
                    break;
                }
            }
        }
        if (oldDay == newDay)
            oldDay.clear();

        // Cloud first, in one transaction: the new day gets the entry, the old day
        // (when the date moved) loses its stale copy.
        co_await updateLock().acquire();
        SyncLock::Release release(updateLock());
        const DocumentReference newRef = DocumentStore::doc(journalDayPath(*uid, newDay));
        const std::optional<DocumentReference> oldRef =
            oldDay.isEmpty() ? std::nullopt
                             : std::optional<DocumentReference>(DocumentStore::doc(journalDayPath(*uid, oldDay)));
        int duplicates = 0;
        auto fn = [&](platform::Transaction &tx) -> QCoro::Task<void> {
            duplicates = 0;
            const auto snap = co_await tx.get(newRef);
            std::optional<platform::DocumentSnapshot> oldSnap;
            if (oldRef)
                oldSnap = co_await tx.get(*oldRef);
            if (!snap.exists) {
                QVariantMap data;
                data.insert(QString::fromUtf8("entries"), QVariantList{cloud});
                data.insert(QString::fromUtf8("last_updated"), FieldValue::serverTimestamp());
                tx.set(newRef, data);
                slog::info(QString::fromUtf8("updateJournalEntry: Created new doc with entry ") + id);
            } else if (isList(snap.data.value(QString::fromUtf8("entries")))) {
                QVariantList next;
                bool replaced = false;
                for (const QVariant &v : snap.data.value(QString::fromUtf8("entries")).toList()) {
                    if (isMap(v) && entryId(v.toMap()) == id) {
                        ++duplicates;
                        if (!replaced) {
                            next.append(cloud);
                            replaced = true;
                        }
                        continue;
                    }
                    next.append(v);
                }
                if (!replaced)
                    next.append(cloud);
                QVariantMap data;
                data.insert(QString::fromUtf8("entries"), next);
                data.insert(QString::fromUtf8("last_updated"), FieldValue::serverTimestamp());
                tx.set(newRef, data, SetOptions::mergeAll());
            }
            if (oldSnap && oldSnap->exists && isList(oldSnap->data.value(QString::fromUtf8("entries")))) {
                QVariantList rest;
                for (const QVariant &v : oldSnap->data.value(QString::fromUtf8("entries")).toList())
                    if (!(isMap(v) && entryId(v.toMap()) == id))
                        rest.append(v);
                QVariantMap data;
                data.insert(QString::fromUtf8("entries"), rest);
                data.insert(QString::fromUtf8("last_updated"), FieldValue::serverTimestamp());
                tx.set(*oldRef, data, SetOptions::mergeAll());
            }
        };
        co_await documents().runTransaction(fn);
        if (duplicates > 1)
            slog::warning(
                QString::fromUtf8("updateJournalEntry: collapsed %1 duplicate copies of %2").arg(duplicates).arg(id));

        // Then the local copy, read and written together.
        QVariantList list = readJsonListKey(kEntriesKey).value_or(QVariantList());
        int position = -1;
        QVariantList rest;
        for (const QVariant &v : list) {
            if (isMap(v) && entryId(v.toMap()) == id) {
                if (position < 0)
                    position = static_cast<int>(rest.size());
                continue;
            }
            rest.append(v);
        }
        if (position < 0)
            rest.prepend(localForm);
        else
            rest.insert(std::min<qsizetype>(position, rest.size()), localForm);
        writeJsonListKey(kEntriesKey, rest);
        stampJournalLocal();
    } catch (const std::exception &e) {
        slog::severe(QString::fromUtf8("Failed to update journal entry: ") + message(e));
        throw StoragePrefsError(QString::fromUtf8("Failed to update journal entry: ") + message(e));
    }
}

QCoro::Task<bool> deleteJournalEntry(QString id, QDateTime date, std::optional<QString> publicId) {
    const auto uid = userId();
    if (!uid)
        co_return false;
    try {
        co_await EncryptionService::initialize();
        co_await unlockLocalCopy(*uid);
        const QString day = dayKeyFor(date);
        auto batch = documents().batch();
        const DocumentReference dayRef = DocumentStore::doc(journalDayPath(*uid, day));
        const auto daySnap = co_await documents().get(dayRef);
        std::optional<QString> pid = publicId;
        if (daySnap.exists) {
            const QVariantList entries = readList(daySnap.data, "entries");
            if (!pid || pid->isEmpty()) {
                for (const QVariant &v : entries) {
                    const QVariantMap m = v.toMap();
                    if (isMap(v) && entryId(m) == id && !isNull(m.value(QString::fromUtf8("publicId")))) {
                        pid = m.value(QString::fromUtf8("publicId")).toString();
                        slog::info(QString::fromUtf8("Found publicId from entry: ") + *pid);
                        break;
                    }
                }
            }
            QVariantList rest;
            for (const QVariant &v : entries)
                if (!(isMap(v) && entryId(v.toMap()) == id))
                    rest.append(v);
            QVariantMap data;
            data.insert(QString::fromUtf8("entries"), rest);
            data.insert(QString::fromUtf8("last_updated"), FieldValue::serverTimestamp());
            batch.set(dayRef, data, SetOptions::mergeAll());
        }
        if (pid && !pid->isEmpty()) {
            slog::info(QString::fromUtf8("Deleting from /journals collection: ") + *pid);
            batch.remove(DocumentStore::doc(QString::fromUtf8("journals/") + *pid));
        }
        const DocumentReference userRef = DocumentStore::doc(QString::fromUtf8("users/") + *uid);
        const auto userSnap = co_await documents().get(userRef);
        if (userSnap.exists) {
            const QVariantMap &u = userSnap.data;
            QVariantMap fields;
            const qint64 prompts = std::max<qint64>(0, readInt(u, "prompts", 0) - 1);
            if (u.value(QString::fromUtf8("journal_entry_migrated")).typeId() == QMetaType::Bool &&
                u.value(QString::fromUtf8("journal_entry_migrated")).toBool()) {
                fields.insert(QString::fromUtf8("journal_entry_total_count"),
                              std::max<qint64>(0, readInt(u, "journal_entry_total_count", 0) - 1));
            } else {
                QVariantList old = readList(u, "journal_entry");
                const QString dateText = isoDateText(date);
                for (int i = 0; i < old.size(); ++i) {
                    if (old.at(i).typeId() == QMetaType::QString && old.at(i).toString() == dateText) {
                        old.removeAt(i);
                        break;
                    }
                }
                fields.insert(QString::fromUtf8("journal_entry"), old);
            }
            fields.insert(QString::fromUtf8("prompts"), prompts);
            batch.update(userRef, fields);
        }
        co_await batch.commit();

        const QString embeddingId = pid && !pid->isEmpty() ? *pid : id;
        co_await deleteJournalEmbedding(*uid, embeddingId);

        if (auto stored = readJsonListKey(kEntriesKey)) {
            QVariantList rest;
            for (const QVariant &v : *stored)
                if (!(isMap(v) && entryId(v.toMap()) == id))
                    rest.append(v);
            writeJsonListKey(kEntriesKey, rest);
            prefs().setString(syncTimeKey(kJournalCollection), isoDateText(Clock::instance().now().toUTC()));
        }
        co_return true;
    } catch (const std::exception &e) {
        slog::severe(QString::fromUtf8("Failed to delete journal entry: ") + message(e));
        co_return false;
    }
}

QCoro::Task<void> forgetJournalEntries(QSet<QString> ids) {
    const auto uid = userId();
    if (!uid || ids.isEmpty())
        co_return;
    try {
        // Under the sync's lock: a sync that read the cloud before the deletion would
        // otherwise merge the entry back over this write.
        co_await syncLock().acquire();
        SyncLock::Release release(syncLock());
        co_await unlockLocalCopy(*uid);
        if (userId() != uid)
            co_return;
        if (auto stored = readJsonListKey(kEntriesKey)) {
            QVariantList rest;
            for (const QVariant &v : *stored)
                if (!(isMap(v) && ids.contains(entryId(v.toMap()))))
                    rest.append(v);
            if (rest.size() != stored->size())
                writeJsonListKey(kEntriesKey, rest);
        }
    } catch (const std::exception &e) {
        slog::severe(QString::fromUtf8("Failed to forget journal entries deleted elsewhere: ") + message(e));
    }
}

QString confirmedJournalDaysKey(const QString &uid) { return QStringLiteral("journal_confirmed_days_") + uid; }

namespace {

// A day's version: its "last_updated" in milliseconds, -1 when it has none.
qint64 dayVersion(const QVariant &value) {
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toMSecsSinceEpoch();
    if (value.typeId() == QMetaType::QString)
        if (const auto parsed = parseIsoDate(value.toString()))
            return parsed->toMSecsSinceEpoch();
    return -1;
}

// The ids deleted since the kept versions of the snapshot's days; with record, the
// snapshot's confirmed versions are kept in their place.
QSet<QString> judgeConfirmedDays(const QString &uid, const platform::QuerySnapshot &snapshot, bool record) {
    QSet<QString> gone;
    // What the cache answers is no word of the engine's.
    if (uid.isEmpty() || snapshot.fromCache())
        return gone;
    const QString key = confirmedJournalDaysKey(uid);
    QVariantMap kept;
    if (const auto text = prefs().getString(key)) {
        const auto value = json::decode(text->toUtf8());
        if (value && isMap(*value))
            kept = value->toMap();
        else
            slog::warning(QString::fromUtf8("The journal's confirmed days do not read: kept again from now on"));
    }
    QSet<QString> held;
    bool changed = false;
    for (const platform::DocumentSnapshot &day : snapshot.documents) {
        QSet<QString> ids;
        for (const QVariant &item : day.data.value(QString::fromUtf8("entries")).toList())
            ids.insert(entryId(item.toMap()));
        ids.remove(QString());
        held.unite(ids);
        // A day waiting for a write of this computer is not the engine's version yet.
        if (day.metadata.hasPendingWrites)
            continue;
        const QString dayKey = day.path.section(QLatin1Char('/'), -1);
        const qint64 version = dayVersion(day.data.value(QString::fromUtf8("last_updated")));
        const auto before = kept.constFind(dayKey);
        QSet<QString> was;
        if (before != kept.cend()) {
            const QVariantMap record = before->toMap();
            // A read that began before a newer version was kept says nothing of it.
            if (version < record.value(QString::fromUtf8("at")).toLongLong())
                continue;
            for (const QVariant &id : record.value(QString::fromUtf8("ids")).toList())
                was.insert(id.toString());
            if (version == record.value(QString::fromUtf8("at")).toLongLong() && was == ids)
                continue;
            gone.unite(QSet<QString>(was).subtract(ids));
        }
        QStringList sorted(ids.cbegin(), ids.cend());
        sorted.sort();
        QVariantList list;
        for (const QString &id : std::as_const(sorted))
            list.append(id);
        kept.insert(dayKey, QVariantMap{{QString::fromUtf8("at"), version}, {QString::fromUtf8("ids"), list}});
        changed = true;
    }
    // An entry moved to another day is held there.
    gone.subtract(held);
    if (changed && record)
        prefs().setString(key, QString::fromUtf8(json::encode(kept)));
    return gone;
}

} // namespace

QSet<QString> noteConfirmedJournalDays(const QString &uid, const platform::QuerySnapshot &snapshot) {
    return judgeConfirmedDays(uid, snapshot, true);
}

QCoro::Task<void> deleteJournalEmbedding(QString uid, QString id) {
    try {
        const QString path = QString::fromUtf8("/journal/embedding/%1/%2").arg(uid, id);
        const auto response = co_await ApiClient::del(path);
        if (response.statusCode != 200)
            slog::warning(QString::fromUtf8("Failed to delete journal embedding: %1 %2")
                              .arg(response.statusCode)
                              .arg(response.text()));
    } catch (const std::exception &e) {
        slog::warning(QString::fromUtf8("Error deleting journal embedding: ") + message(e));
    }
}

namespace {

// The same entries, by id, in the same order (the maps themselves are shared copies).
bool sameEntryOrder(const QVariantList &a, const QVariantList &b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!a.at(i).isValid() || !b.at(i).isValid() || !isMap(a.at(i)) || !isMap(b.at(i)))
            return false;
        if (a.at(i).toMap() != b.at(i).toMap())
            return false;
    }
    return true;
}

// The local copy with the cloud's entries put in (by id) and the ones deleted elsewhere
// taken out, newest first.
QVariantList mergedLocalCopy(const QVariantList &stored, const QVariantList &fromCloud, const QSet<QString> &gone) {
    IndexedEntries local;
    for (const QVariant &v : stored)
        if (isMap(v) && !gone.contains(entryId(v.toMap())))
            local.put(v.toMap());
    for (const QVariant &v : fromCloud)
        local.put(v.toMap());
    QVariantList all = local.values();
    sortNewestFirst(all);
    return all;
}

// Nothing came from the cloud and the kept list is already sealed and in order: writing
// it again would only encode the whole journal once more.
bool needsWriting(const QVariantList &stored, const QVariantList &all, const QVariantList &fromCloud, bool keptSealed) {
    return !fromCloud.isEmpty() || !keptSealed || !sameEntryOrder(stored, all);
}

} // namespace

QCoro::Task<QVariantList> readJournalByAvatar(std::optional<QString> avatarIdHint, QSet<QString> keep) {
    const auto uid = userId();
    if (!uid) {
        slog::warning(QString::fromUtf8("readJournalByAvatar: No user ID found"));
        co_return QVariantList();
    }
    try {
        std::optional<QString> avatarId = avatarIdHint;
        if (!avatarId || avatarId->isEmpty())
            avatarId = co_await CurrentAvatarService::currentAvatarId();
        if (!avatarId || avatarId->isEmpty())
            co_return QVariantList();

        co_await syncLock().acquire();
        SyncLock::Release release(syncLock());
        co_await EncryptionService::initialize();
        co_await unlockLocalCopy(*uid);
        const auto query = DocumentStore::collection(QString::fromUtf8("users/%1/journal_entries").arg(*uid))
                               .orderBy(QString::fromUtf8("last_updated"), true)
                               .limit(100);
        const auto snap = co_await documents().query(query);
        // Entries deleted on another computer since this one last saw their day (while it
        // was closed, or in a day its listener does not follow); the ones this computer
        // still works on stay, and what it never had confirmed is never among them.
        // The versions read are kept once the local copy is written, so a read that stops
        // before leaves the deletions to the next one.
        QSet<QString> gone = judgeConfirmedDays(*uid, snap, false);
        gone.subtract(keep);
        if (!gone.isEmpty())
            slog::info(QString::fromUtf8("readJournalByAvatar: %1 entries deleted elsewhere leave the local copy")
                           .arg(gone.size()));

        IndexedEntries kept;
        for (const auto &doc : snap.documents) {
            const QVariant list = doc.data.value(QString::fromUtf8("entries"));
            if (!isList(list))
                continue;
            for (const QVariant &v : list.toList()) {
                if (!isMap(v))
                    continue;
                const QVariantMap raw = v.toMap();
                if (raw.value(QString::fromUtf8("avatar_id")).toString() != *avatarId ||
                    isNull(raw.value(QString::fromUtf8("avatar_id"))))
                    continue;
                QVariantMap readable;
                try {
                    readable = isDeviceSource(raw) ? raw : decryptEntry(raw);
                } catch (const std::exception &e) {
                    slog::severe(QString::fromUtf8("Failed to process entry %1: %2").arg(entryId(raw), message(e)));
                    continue;
                }
                const QString id = entryId(readable);
                if (id.isEmpty())
                    continue;
                if (!kept.byId.contains(id)) {
                    kept.put(readable);
                    continue;
                }
                const QVariantMap &current = kept.byId[id];
                const int q = entryQuality(readable);
                const int qc = entryQuality(current);
                if (q > qc || (q == qc && entryDate(readable) > entryDate(current)))
                    kept.put(readable);
            }
        }
        QVariantList result = kept.values();
        sortNewestFirst(result);

        // The local copy is opened, merged and sealed again on a worker and written here.
        // A write of it that came in meanwhile (an entry added or updated) would be lost
        // under this one: then the merge is made again here, over what that write left.
        const std::optional<StoredListText> taken = takeJsonListText(kEntriesKey);
        const quint64 writes = jsonListWrites(kEntriesKey);
        const bool keptSealed = jsonListKeptSealed(kEntriesKey);
        const ListSeal seal = takeListSeal(kEntriesKey);
        auto merging = [taken, result, gone, keptSealed, seal]() -> std::optional<QString> {
            const QVariantList stored = taken ? openJsonListText(*taken) : QVariantList();
            const QVariantList all = mergedLocalCopy(stored, result, gone);
            if (!needsWriting(stored, all, result, keptSealed))
                return std::nullopt;
            return sealListText(seal, all);
        };
        const std::optional<QString> text = co_await runOnWorker(std::move(merging));
        if (jsonListWrites(kEntriesKey) == writes && userId() == uid) {
            if (text)
                storeListText(kEntriesKey, seal.owner, *text);
            noteConfirmedJournalDays(*uid, snap);
            co_return result;
        }
        const QVariantList stored = readJsonListKey(kEntriesKey).value_or(QVariantList());
        const QVariantList all = mergedLocalCopy(stored, result, gone);
        if (needsWriting(stored, all, result, jsonListKeptSealed(kEntriesKey)))
            writeJsonListKey(kEntriesKey, all);
        noteConfirmedJournalDays(*uid, snap);
        co_return result;
    } catch (const std::exception &e) {
        slog::severe(QString::fromUtf8("Failed to read journal by avatar: ") + message(e));
        co_return QVariantList();
    }
}

QCoro::Task<QVariantList> readJournalCacheOnly() {
    try {
        co_await unlockLocalCopy();
        const auto stored = readJsonListKey(kEntriesKey);
        if (!stored) {
            slog::info(QString::fromUtf8("readJournalCacheOnly: No cached entries found"));
            co_return QVariantList();
        }
        QVariantList out;
        for (const QVariant &v : *stored)
            out.append(v.toMap());
        co_return out;
    } catch (const std::exception &e) {
        slog::warning(QString::fromUtf8("Failed to read journal cache: ") + message(e));
        co_return QVariantList();
    }
}

namespace {

// The local copy's entries of one avatar, opened, decoded and picked on a worker; pick
// gets each of them in order. An empty hint asks for the current avatar; without one
// nothing is read.
template <class Out>
QCoro::Task<Out> readAvatarEntriesOnWorker(std::optional<QString> avatarIdHint,
                                           std::function<void(Out &, const QVariantMap &)> pick) {
    std::optional<QString> avatarId = avatarIdHint;
    if (!avatarId || avatarId->isEmpty())
        avatarId = co_await CurrentAvatarService::currentAvatarId();
    if (!avatarId || avatarId->isEmpty())
        co_return Out();
    co_await unlockLocalCopy();
    const std::optional<StoredListText> taken = takeJsonListText(kEntriesKey);
    if (!taken)
        co_return Out();
    auto job = [taken = *taken, avatar = *avatarId, pick = std::move(pick)]() {
        Out out;
        const QVariantList stored = openJsonListText(taken);
        for (const QVariant &v : stored) {
            const QVariantMap m = v.toMap();
            if (!isNull(m.value(QString::fromUtf8("avatar_id"))) &&
                m.value(QString::fromUtf8("avatar_id")).toString() == avatar)
                pick(out, m);
        }
        return out;
    };
    co_return co_await runOnWorker(std::move(job));
}

} // namespace

QCoro::Task<QVariantList> readJournalByAvatarCacheOnly(std::optional<QString> avatarIdHint) {
    try {
        auto reading = readAvatarEntriesOnWorker<QVariantList>(
            avatarIdHint, [](QVariantList &out, const QVariantMap &m) { out.append(m); });
        co_return co_await std::move(reading);
    } catch (const std::exception &e) {
        slog::warning(QString::fromUtf8("Error in readJournalByAvatarCacheOnly: ") + message(e));
        co_return QVariantList();
    }
}

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Hands each element of a JSON array's text to take as its own text, without decoding
// the whole; false when the text is not an array whose elements end where they should
// (or take refuses one), and the caller decodes it whole instead, for its error.
bool eachArrayElement(const QByteArray &text, const std::function<bool(const QByteArray &)> &take) {
    const char *p = text.constData();
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skipSpace = [&] {
        while (i < n && isJsonSpace(p[i]))
            ++i;
    };
    skipSpace();
    if (i >= n || p[i] != '[')
        return false;
    ++i;
    skipSpace();
    if (i < n && p[i] == ']') {
        ++i;
        skipSpace();
        return i == n;
    }
    for (;;) {
        const qsizetype start = i;
        int depth = 0;
        bool inString = false;
        for (; i < n; ++i) {
            const char c = p[i];
            if (inString) {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (depth == 0)
                    break;
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        if (i >= n)
            return false;
        qsizetype end = i;
        while (end > start && isJsonSpace(p[end - 1]))
            --end;
        if (end == start || !take(text.mid(start, end - start)))
            return false;
        if (p[i] == ']') {
            ++i;
            skipSpace();
            return i == n;
        }
        ++i;
        skipSpace();
    }
}

bool ofAvatar(const QVariantMap &m, const QString &avatarId) {
    return !isNull(m.value(QString::fromUtf8("avatar_id"))) &&
           m.value(QString::fromUtf8("avatar_id")).toString() == avatarId;
}

// The avatar's entries of the local copy's text, each held as the text it is stored as:
// only one entry is decoded at a time.
StoredJournal storedEntriesOf(const StoredListText &taken, const QString &avatarId) {
    const QByteArray text = openJsonListBytes(taken);
    StoredJournal out;
    if (text.trimmed().isEmpty())
        return out;
    const bool split = eachArrayElement(text, [&](const QByteArray &element) {
        const std::optional<QVariant> value = json::decode(element);
        if (!value)
            return false;
        if (!isMap(*value) || !ofAvatar(value->toMap(), avatarId))
            return true;
        // Compact text never breaks a line (a string's own line breaks are escaped);
        // a copy written out with indents is made compact.
        if (element.contains('\n'))
            out.append(value->toMap());
        else
            out.appendText(element, value->toMap());
        return true;
    });
    if (split)
        return out;
    // What does not split reads as a whole: its error, or its entries.
    out.clear();
    for (const QVariant &v : decodeJsonListBytes(taken, text)) {
        const QVariantMap m = v.toMap();
        if (ofAvatar(m, avatarId))
            out.append(m);
    }
    return out;
}

} // namespace

QCoro::Task<StoredJournal> readStoredJournalByAvatar(std::optional<QString> avatarIdHint) {
    try {
        std::optional<QString> avatarId = avatarIdHint;
        if (!avatarId || avatarId->isEmpty())
            avatarId = co_await CurrentAvatarService::currentAvatarId();
        if (!avatarId || avatarId->isEmpty())
            co_return StoredJournal();
        co_await unlockLocalCopy();
        const std::optional<StoredListText> taken = takeJsonListText(kEntriesKey);
        if (!taken)
            co_return StoredJournal();
        auto job = [taken = *taken, avatar = *avatarId]() { return storedEntriesOf(taken, avatar); };
        co_return co_await runOnWorker(std::move(job));
    } catch (const std::exception &e) {
        slog::warning(QString::fromUtf8("Error in readJournalByAvatarCacheOnly: ") + message(e));
        co_return StoredJournal();
    }
}

QCoro::Task<std::optional<Analysis>> getEntryByPublicId(QString publicId) {
    try {
        co_await unlockLocalCopy();
        for (const QVariant &v : readJsonListKey(kEntriesKey).value_or(QVariantList())) {
            const QVariantMap m = v.toMap();
            if (!isNull(m.value(QString::fromUtf8("publicId"))) &&
                m.value(QString::fromUtf8("publicId")).toString() == publicId)
                co_return Analysis::fromJson(m);
        }
    } catch (const std::exception &e) {
        log::print(QString::fromUtf8("Failed to find entry by public ID: ") + message(e));
    }
    co_return std::nullopt;
}

} // namespace qm::StoragePrefs
