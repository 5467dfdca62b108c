// The home controller's journal: the current avatar's entries a page at a time, and the
// analysis of a new entry from pending to analysed or failed.

#include "features/main/controller/home_controller.h"

#include "common/storage_prefs/storage_prefs.h"
#include "core/account_scope.h"
#include "core/api_client.h"
#include "core/screen_requests.h"
#include "features/main/controller/collection_changes.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "models/journal/journal_dates.h"
#include "platform/platform.h"
#include "services/journal/journal_migration_service.h"
#include "services/journal/quillmere_api_service.h"
#include "services/privacy/journal_privacy_service.h"
#include "services/storage/disk_space_watch.h"
#include "services/usage/user_activity_service.h"
#include "utils/code_points.h"

#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>

namespace qm {

namespace {

const QString kJournalTag = QStringLiteral("HomeController");

void journalLog(const QString &m) { log::print(log::tagged(kJournalTag, m)); }

QString withoutBackslashes(QString text) { return text.remove(QLatin1Char('\\')); }

QString languageCode() {
    const QString name = QLocale().name();
    const QString code = name.section(QLatin1Char('_'), 0, 0);
    return code.isEmpty() || code == QLatin1String("C") ? QStringLiteral("en") : code;
}

QVariantMap shownMap(const Analysis &entry, const QStringList &wrong, const QString &notSaved) {
    QVariantMap map = entry.toJson();
    map.insert(QStringLiteral("displayTitle"), entry.displayTitle());
    map.insert(QStringLiteral("isPending"), entry.isAnalysisPending());
    map.insert(QStringLiteral("isWrong"), entry.isError || wrong.contains(entry.id.value_or(QString())));
    map.insert(QStringLiteral("notSaved"), notSaved);
    return map;
}

// The local time of a context line: "2025-03-01 14:05:09.123", microseconds never held.
QString contextTime(const QDateTime &date) {
    return date.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// The avatar's journal after a sync: the local copy's entries (the cloud's when the
// local copy holds none) with the device's entries of the avatar, one entry per id
// where it first came and as it last came, newest first. A map without a date counts as
// now; one whose date does not read is left out and named in undated.
struct MergedJournal {
    StoredJournal entries;
    QStringList undated;
};

MergedJournal mergedJournal(const StoredJournal &local, const QVariantList &cloud, const QVariantList &device,
                            const std::optional<QString> &avatarId, qint64 now) {
    const StoredJournal journal = local.isEmpty() ? StoredJournal::fromMaps(cloud) : local;
    StoredJournal own;
    if (avatarId) {
        for (const QVariant &v : device) {
            const QVariantMap m = v.toMap();
            if (m.value(QStringLiteral("avatar_id")).toString() == *avatarId)
                own.append(m);
        }
    }
    struct Ref {
        const StoredJournal *from = nullptr;
        qsizetype index = 0;
    };
    QStringList order;
    QHash<QString, Ref> byId;
    const StoredJournal *const sources[] = {&journal, &own};
    for (const StoredJournal *from : sources) {
        for (qsizetype i = 0; i < from->size(); ++i) {
            const QString id = from->idAt(i);
            if (id.isEmpty())
                continue;
            if (!byId.contains(id))
                order.append(id);
            byId.insert(id, Ref{from, i});
        }
    }
    MergedJournal merged;
    QList<std::pair<qint64, Ref>> dated;
    dated.reserve(order.size());
    for (const QString &id : std::as_const(order)) {
        const Ref ref = byId.value(id);
        const QVariant date = ref.from->at(ref.index).value(QStringLiteral("date"));
        qint64 at = now;
        if (!isNull(date)) {
            const auto parsed = StoragePrefs::parseIsoDate(date.toString());
            if (!parsed) {
                merged.undated.append(id);
                continue;
            }
            at = parsed->toMSecsSinceEpoch();
        }
        dated.append({at, ref});
    }
    std::stable_sort(dated.begin(), dated.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &d : std::as_const(dated))
        merged.entries.appendFrom(*d.second.from, d.second.index);
    return merged;
}

// The shown entries of the avatar that are sent for analysis: a read of the store that
// began before such an entry was stored does not hold it, and one of a failed entry sent
// again holds it as it failed. The page read again from it keeps them as they were
// shown: in the place of their stored copy, else on top.
QList<Analysis> entriesInFlight(const QList<Analysis> &shown, const QHash<QString, QDateTime> &inFlight,
                                const std::optional<QString> &avatarId) {
    QList<Analysis> out;
    for (const Analysis &e : shown) {
        if (e.id && inFlight.contains(*e.id) && e.avatarId == avatarId)
            out.append(e);
    }
    return out;
}

void keepEntriesInFlight(QList<Analysis> &shown, const QList<Analysis> &kept) {
    for (qsizetype i = kept.size() - 1; i >= 0; --i) {
        const auto stored =
            std::find_if(shown.begin(), shown.end(), [&](const Analysis &e) { return e.id == kept.at(i).id; });
        if (stored != shown.end())
            *stored = kept.at(i);
        else
            shown.prepend(kept.at(i));
    }
}

} // namespace

// ---- records the screens read ----

QList<Analysis> HomeController::filteredEntries() const {
    const auto privacy = JournalPrivacyService::registered();
    if (!privacy || privacy->revealHidden() || privacy->hiddenIds().isEmpty())
        return m_entries;
    QList<Analysis> out;
    for (const Analysis &e : m_entries) {
        if (!privacy->hiddenIds().contains(e.id.value_or(QString())))
            out.append(e);
    }
    return out;
}

QVariantList HomeController::filteredEntryMaps() const {
    const auto privacy = JournalPrivacyService::registered();
    if (!privacy || privacy->revealHidden() || privacy->hiddenIds().isEmpty())
        return m_entryMaps;
    QVariantList out;
    for (const QVariant &m : m_entryMaps) {
        if (!privacy->hiddenIds().contains(m.toMap().value(QStringLiteral("id")).toString()))
            out.append(m);
    }
    return out;
}

void HomeController::notifyEntries() {
    m_entryMaps.clear();
    m_entryMaps.reserve(m_entries.size());
    for (const Analysis &e : m_entries) {
        const auto unsaved = m_unsaved.constFind(e.id.value_or(QString()));
        m_entryMaps.append(shownMap(e, m_wrongIndex, unsaved == m_unsaved.cend() ? QString() : unsaved->reason));
    }
    Q_EMIT entriesChanged();
}

qsizetype HomeController::indexOfEntry(const QString &id) const {
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).id == id)
            return i;
    }
    return -1;
}

void HomeController::removeEntry(const QString &id) {
    m_entries.removeIf([&](const Analysis &e) { return e.id == id; });
}

void HomeController::adoptEditedEntry(const Analysis &entry) {
    const QString id = entry.id.value_or(QString());
    if (id.isEmpty())
        return;
    const qsizetype at = indexOfEntry(id);
    if (at >= 0)
        m_entries[at] = entry;
    m_storedEntries.edit(id, [&](QVariantMap &map) {
        map.insert(QStringLiteral("entry"), entry.entry.value_or(QString()));
        map.insert(QStringLiteral("isEdited"), true);
        if (entry.editedAt)
            map.insert(QStringLiteral("edited_at"), entry.editedAt->toUTC().toString(Qt::ISODateWithMs));
    });
    notifyEntries();
    notifyListeners();
}

void HomeController::forgetEntry(const QString &id) {
    if (id.isEmpty())
        return;
    removeEntry(id);
    notifyEntries();
    notifyListeners();
}

// ---- pages ----

bool HomeController::isCurrentLoad(const LoadRun &run) const {
    if (!*m_alive)
        return false;
    if (run.uid.isEmpty() || run.uid != currentAccountId())
        return false;
    if (m_loadGeneration != run.generation)
        return false;
    if (!run.avatarId)
        return true;
    return currentAvatarIdSync() == run.avatarId;
}

QCoro::Task<void> HomeController::getAllEntries() {
    const std::shared_ptr<bool> alive = m_alive;
    // Counted while this read runs; the count lives in the controller, so a read that
    // outlives it leaves it alone.
    struct Reading {
        HomeController *home;
        std::shared_ptr<bool> alive;
        explicit Reading(HomeController *h, std::shared_ptr<bool> a) : home(h), alive(std::move(a)) {
            ++home->m_entryReads;
        }
        ~Reading() {
            if (*alive)
                --home->m_entryReads;
        }
    } reading(this, alive);
    // From the first load on, the journal follows the store.
    if (!m_journalChanges || !m_journalChanges->watching())
        watchJournal();
    LoadRun run;
    run.generation = ++m_loadGeneration;
    run.uid = currentAccountId();
    run.avatarId = currentAvatarIdSync();
    if (!isCurrentLoad(run))
        co_return;
    run.pageBefore = m_currentPage;
    run.shownBefore = !m_entries.isEmpty();
    m_currentPage = 0;
    m_hasMoreEntries = true;

    auto readingCached = StoragePrefs::getCachedCurrentAvatarMap();
    const std::optional<QVariantMap> cached = co_await std::move(readingCached);
    if (!*alive || !isCurrentLoad(run))
        co_return;
    std::optional<QVariantMap> avatar = m_currentAvatar;
    if (!avatar)
        avatar = cached;
    if (!avatar) {
        auto loading = getCurrentAvatar();
        avatar = co_await std::move(loading);
        if (!*alive)
            co_return;
    }
    QString name;
    if (avatar) {
        const QVariant id = avatar->value(QStringLiteral("id"));
        if (!isNull(id) && id.typeId() != QMetaType::QString)
            throw std::runtime_error("The current avatar's id is not text");
        if (!isNull(id))
            run.avatarId = id.toString().trimmed();
        name = avatar->value(QStringLiteral("name")).toString().trimmed();
    }
    if (!isCurrentLoad(run))
        co_return;
    if (!name.isEmpty()) {
        auto caching = StoragePrefs::cacheCurrentAvatarName(name, run.uid);
        co_await std::move(caching);
        if (!*alive || !isCurrentLoad(run))
            co_return;
    }
    const bool changed =
        m_lastLoadedAvatarId && run.avatarId && !run.avatarId->isEmpty() && *m_lastLoadedAvatarId != *run.avatarId;
    if (changed) {
        m_storedEntries.clear();
        m_entries.clear();
        m_isLoadingEntries = true;
        notifyEntries();
    } else if (run.shownBefore) {
        m_isLoadingEntries = false;
    } else {
        m_isLoadingEntries = true;
        notifyEntries();
    }
    auto readingLocal = StoragePrefs::readStoredJournalByAvatar(run.avatarId);
    StoredJournal local = co_await std::move(readingLocal);
    if (!*alive || !isCurrentLoad(run))
        co_return;
    m_storedEntries = std::move(local);
    adoptLegacyHiddenEntries(m_storedEntries);
    if (run.avatarId)
        m_lastLoadedAvatarId = run.avatarId;
    if (!m_storedEntries.isEmpty() || changed || !run.shownBefore) {
        // Entries under analysis, and entries the store refused (kept from memory), stay as
        // shown whatever the store holds.
        QHash<QString, QDateTime> kept = m_analysesInFlight;
        for (auto it = m_unsaved.cbegin(); it != m_unsaved.cend(); ++it)
            kept.insert(it.key(), QDateTime());
        QList<Analysis> inFlight = entriesInFlight(m_entries, kept, run.avatarId);
        for (auto it = m_unsaved.cbegin(); it != m_unsaved.cend(); ++it) {
            const bool shown = std::any_of(inFlight.cbegin(), inFlight.cend(),
                                           [&](const Analysis &e) { return e.id == it->entry.id; });
            if (!shown && it->entry.avatarId == run.avatarId)
                inFlight.prepend(it->entry);
        }
        m_entries.clear();
        loadPage(0);
        keepEntriesInFlight(m_entries, inFlight);
    }
    m_isLoadingEntries = false;
    notifyEntries();

    Completer<void> synced;
    m_backgroundSync = synced;
    const QPointer<HomeController> self(this);
    Clock::instance().schedule(0, [self, run, synced]() mutable {
        if (!self) {
            synced.complete();
            return;
        }
        auto syncing = [](QPointer<HomeController> self, LoadRun run, Completer<void> synced) -> QCoro::Task<void> {
            try {
                auto task = self->backgroundSync(run);
                co_await std::move(task);
            } catch (const std::exception &e) {
                journalLog(QStringLiteral("Background sync failed: ") + QString::fromUtf8(e.what()));
            }
            synced.complete();
        };
        spawn(syncing(self, run, synced));
    });
}

QCoro::Task<void> HomeController::backgroundSync(LoadRun run) {
    const std::shared_ptr<bool> alive = m_alive;
    // An entry under analysis here, or one the store refused, stays whatever the cloud holds.
    QSet<QString> working;
    for (auto it = m_analysesInFlight.cbegin(); it != m_analysesInFlight.cend(); ++it)
        working.insert(it.key());
    for (auto it = m_unsaved.cbegin(); it != m_unsaved.cend(); ++it)
        working.insert(it.key());
    auto readingCloud = StoragePrefs::readJournalByAvatar(run.avatarId, std::move(working));
    auto readingDevice = StoragePrefs::readDeviceEntriesCacheOnly();
    const QVariantList cloud = co_await std::move(readingCloud);
    const QVariantList device = co_await std::move(readingDevice);
    // The cloud's entries are merged into the local store; an entry kept only here (one
    // left pending, whose placeholder never goes to the cloud, or one whose cloud write
    // failed) stays in the list, so the sweep can send it again.
    auto readingMerged = StoragePrefs::readStoredJournalByAvatar(run.avatarId);
    StoredJournal journal = co_await std::move(readingMerged);
    if (!*alive || !isCurrentLoad(run))
        co_return;
    auto merging = [journal = std::move(journal), cloud, device, avatarId = run.avatarId,
                    now = Clock::instance().nowMs()]() { return mergedJournal(journal, cloud, device, avatarId, now); };
    MergedJournal merged = co_await runOnWorker(std::move(merging));
    if (!*alive || !isCurrentLoad(run))
        co_return;
    for (const QString &id : std::as_const(merged.undated))
        journalLog(QStringLiteral("skipped the stored entry %1: its date does not read").arg(id));
    m_storedEntries = std::move(merged.entries);
    adoptLegacyHiddenEntries(m_storedEntries);
    const QList<Analysis> inFlight = entriesInFlight(m_entries, m_analysesInFlight, run.avatarId);
    m_entries.clear();
    m_currentPage = 0;
    loadPage(0);
    for (int page = 1; page <= run.pageBefore && m_hasMoreEntries; ++page)
        loadPage(page);
    keepEntriesInFlight(m_entries, inFlight);
    notifyEntries();
    spawn(sweepUnfinishedAnalyses());
    auto deviceSync = []() -> QCoro::Task<void> {
        auto reading = StoragePrefs::readDeviceEntries();
        co_await std::move(reading);
    };
    spawn(deviceSync());
}

// ---- entries written elsewhere ----

namespace {

// The fields a change of an entry elsewhere shows in (its words, its analysis, its state).
bool sameShownEntry(const QVariantMap &stored, const QVariantMap &cloud) {
    for (const char *key : {"title", "entry", "analysis", "isError", "isEdited"}) {
        const QString k = QString::fromLatin1(key);
        if (stored.value(k) != cloud.value(k) && !(isNull(stored.value(k)) && isNull(cloud.value(k))))
            return false;
    }
    return true;
}

} // namespace

void HomeController::watchJournal() {
    if (m_uid.isEmpty())
        return;
    if (!m_journalChanges)
        m_journalChanges = new CollectionChanges(this);
    // The journal's ten newest day documents: every write of a day stamps it
    // "last_updated", so the day written (here or elsewhere) comes into them, and the
    // store reads ten documents again per write, not the whole journal.
    const platform::Query days =
        platform::DocumentStore::collection(QStringLiteral("users/%1/journal_entries").arg(m_uid))
            .orderBy(QStringLiteral("last_updated"), true)
            .limit(kWatchedJournalDays);
    const QPointer<HomeController> self(this);
    m_journalChanges->setOnSnapshot([self](const platform::QuerySnapshot &snapshot) {
        if (self)
            self->journalSnapshot(snapshot);
    });
    m_journalChanges->watch(platform::Platform::instance().documents(), days,
                            [self](const QList<platform::DocumentChange> &changes) {
                                if (self)
                                    self->journalChanged(changes);
                            });
}

void HomeController::journalSnapshot(const platform::QuerySnapshot &snapshot) {
    // An entry is not sent yet when its day document holds a write the store has not
    // confirmed and the day's confirmed version does not hold it.
    QHash<QString, QSet<QString>> confirmed;
    QSet<QString> unsent;
    // An entry is deleted elsewhere when a day's confirmed version held it and the next
    // confirmed version of that day does not, and no document of the snapshot holds it
    // (a day still waiting for a write of this computer is no word of the engine's; a
    // day that left the query, newer days pushing it out, says nothing either).
    QSet<QString> held;
    QSet<QString> gone;
    for (const platform::DocumentSnapshot &day : snapshot.documents) {
        QSet<QString> ids;
        for (const QVariant &item : day.data.value(QStringLiteral("entries")).toList())
            ids.insert(StoragePrefs::entryId(item.toMap()));
        ids.remove(QString());
        held.unite(ids);
        const auto before = m_confirmedDays.constFind(day.path);
        if (!day.metadata.hasPendingWrites) {
            if (before != m_confirmedDays.cend())
                gone.unite(QSet<QString>(*before).subtract(ids));
            confirmed.insert(day.path, ids);
            continue;
        }
        const QSet<QString> was = before != m_confirmedDays.cend() ? *before : QSet<QString>();
        confirmed.insert(day.path, was);
        unsent.unite(ids.subtract(was));
    }
    m_confirmedDays = std::move(confirmed);
    // The versions this computer saw before it started (kept with the local copy) tell
    // the deletions made while it was closed, in the first snapshot already.
    if (isOpenFor(m_uid))
        gone.unite(StoragePrefs::noteConfirmedJournalDays(m_uid, snapshot));
    // What this computer has not sent, or sends now, stays whatever the engine says.
    gone.subtract(held);
    gone.subtract(unsent);
    for (auto it = m_unsaved.cbegin(); it != m_unsaved.cend(); ++it)
        gone.remove(it.key());
    for (auto it = m_analysesInFlight.cbegin(); it != m_analysesInFlight.cend(); ++it)
        gone.remove(it.key());
    if (!gone.isEmpty() && isOpenFor(m_uid)) {
        journalLog(QStringLiteral("%1 entries deleted elsewhere: taken out").arg(gone.size()));
        spawn(dropEntriesDeletedElsewhere(gone));
    }
    if (unsent == m_unsentIds)
        return;
    m_unsentIds = std::move(unsent);
    notifyEntries();
}

QCoro::Task<void> HomeController::dropEntriesDeletedElsewhere(QSet<QString> ids) {
    const std::shared_ptr<bool> alive = m_alive;
    dropShownEntries(ids);
    auto forgetting = StoragePrefs::forgetJournalEntries(ids);
    co_await std::move(forgetting);
    // A sync that read the local copy before it changed may have shown them again.
    if (*alive)
        dropShownEntries(ids);
}

void HomeController::dropShownEntries(const QSet<QString> &ids) {
    StoredJournal rest;
    for (qsizetype i = 0; i < m_storedEntries.size(); ++i)
        if (!ids.contains(m_storedEntries.idAt(i)))
            rest.appendFrom(m_storedEntries, i);
    const bool storedChanged = rest.size() != m_storedEntries.size();
    m_storedEntries = std::move(rest);
    const qsizetype shown = m_entries.size();
    m_entries.removeIf([&](const Analysis &e) { return e.id && ids.contains(*e.id); });
    if (!storedChanged && m_entries.size() == shown)
        return;
    // As an entry deleted here (forgetEntry): the list and what is counted from it.
    notifyEntries();
    notifyListeners();
}

void HomeController::journalChanged(const QList<platform::DocumentChange> &changes) {
    if (!isOpenFor(m_uid))
        return;
    const std::optional<QString> avatarId = currentAvatarIdSync();
    // What this controller shows or keeps of each entry: its shown records first (an
    // entry being saved is there before the stored list has it), then the stored list.
    QHash<QString, QVariantMap> shownEntries;
    for (const Analysis &e : std::as_const(m_entries))
        if (e.id)
            shownEntries.insert(*e.id, e.toJson());
    QHash<QString, qsizetype> stored;
    for (qsizetype i = 0; i < m_storedEntries.size(); ++i)
        stored.insert(m_storedEntries.idAt(i), i);
    auto known = [&](const QString &id, const QVariantMap &cloud) {
        const auto shown = shownEntries.constFind(id);
        if (shown != shownEntries.cend() && sameShownEntry(*shown, cloud))
            return true;
        const auto at = stored.constFind(id);
        return at != stored.cend() && sameShownEntry(m_storedEntries.at(*at), cloud);
    };
    // A day's document may hold an entry more than once (its waiting copy, then its
    // analysed one): the best copy stands for it, as the sync reads it.
    QHash<QString, QVariantMap> changed;
    for (const platform::DocumentChange &change : changes) {
        if (change.type == platform::DocumentChange::Type::Removed)
            continue;
        for (const QVariant &item : change.document.data.value(QStringLiteral("entries")).toList()) {
            const QVariantMap cloud = item.toMap();
            if (avatarId && cloud.value(QStringLiteral("avatar_id")).toString() != *avatarId)
                continue;
            const QString id = StoragePrefs::entryId(cloud);
            if (id.isEmpty())
                continue;
            const auto kept = changed.constFind(id);
            if (kept == changed.cend() || StoragePrefs::entryQuality(cloud) > StoragePrefs::entryQuality(*kept))
                changed.insert(id, cloud);
        }
    }
    bool news = false;
    for (auto it = changed.cbegin(); it != changed.cend() && !news; ++it)
        news = !known(it.key(), it.value());
    if (!news)
        return;
    journalLog(QStringLiteral("the journal changed elsewhere: syncing"));
    spawn(syncChangedJournal());
}

QCoro::Task<void> HomeController::syncChangedJournal() {
    const std::shared_ptr<bool> alive = m_alive;
    // A load under way syncs with the store when it ends, after this change.
    if (readingEntries())
        co_return;
    if (m_journalSyncing) {
        // The sync under way may have read the store already: one more after it.
        m_journalSyncAgain = true;
        co_return;
    }
    m_journalSyncing = true;
    do {
        m_journalSyncAgain = false;
        if (syncingEntries()) {
            // A load's sync may have read the store before this change.
            const Completer<void> loading = *m_backgroundSync;
            co_await loading;
            if (!*alive)
                co_return;
        }
        LoadRun run;
        run.generation = m_loadGeneration;
        run.uid = currentAccountId();
        run.avatarId = currentAvatarIdSync();
        run.pageBefore = m_currentPage;
        run.shownBefore = !m_entries.isEmpty();
        if (!isCurrentLoad(run))
            break;
        try {
            auto syncing = backgroundSync(run);
            co_await std::move(syncing);
        } catch (const std::exception &e) {
            journalLog(QStringLiteral("Syncing a change made elsewhere failed: ") + QString::fromUtf8(e.what()));
        }
        if (!*alive)
            co_return;
    } while (m_journalSyncAgain);
    m_journalSyncing = false;
}

void HomeController::loadPage(int page) {
    const qsizetype start = qsizetype(page) * kPageSize;
    if (start >= m_storedEntries.size()) {
        m_hasMoreEntries = false;
        notifyEntries();
        return;
    }
    const qsizetype end = std::min<qsizetype>(start + kPageSize, m_storedEntries.size());
    QList<Analysis> records;
    for (qsizetype i = start; i < end; ++i) {
        // One stored entry that does not read is left out (and logged), never the page.
        try {
            records.append(Analysis::fromJson(m_storedEntries.at(i)));
        } catch (const AnalysisFormatError &e) {
            journalLog(QStringLiteral("skipped a stored entry that does not read: ") + QString::fromUtf8(e.what()));
        }
    }
    if (page == 0)
        m_entries = records;
    else
        m_entries.append(records);
    m_hasMoreEntries = end < m_storedEntries.size();
    m_currentPage = page;
    notifyEntries();
    if (page == 0 && !m_entries.isEmpty()) {
        const QPointer<HomeController> self(this);
        Clock::instance().schedule(kStatisticsDelayMs, [self]() {
            if (self)
                self->processEntriesInBackground();
        });
    }
}

void HomeController::processEntriesInBackground() {
    if (m_entries.isEmpty())
        return;
    m_allKeywords.clear();
    m_keywordCounts.clear();
    for (const Analysis &e : m_entries)
        m_allKeywords.append(e.keywords.value_or(QStringList()));
    getTopThreeKeyWords();
    getHeatMapData();
    m_chakraData = aggregateChakraData();
    formatDataForEcharts(m_chakraData);
    m_keywordOccurrences = getKeywordOccurrences(m_entries);
    m_chakraOccurrences = getChakraOccurrences(m_entries);
}

void HomeController::loadMoreEntries() {
    if (m_isLoadingMore || !m_hasMoreEntries)
        return;
    m_isLoadingMore = true;
    notifyEntries();
    const QPointer<HomeController> self(this);
    Clock::instance().schedule(kMoreDelayMs, [self]() {
        if (!self)
            return;
        self->loadPage(self->m_currentPage + 1);
        self->m_isLoadingMore = false;
        self->notifyEntries();
    });
}

QCoro::Task<void> HomeController::refreshEntries() {
    const std::shared_ptr<bool> alive = m_alive;
    auto loading = getAllEntries();
    co_await std::move(loading);
    if (!*alive || !m_backgroundSync)
        co_return;
    const Completer<void> synced = *m_backgroundSync;
    co_await synced;
}

void HomeController::refresh() { spawn(refreshEntries()); }

void HomeController::adoptLegacyHiddenEntries(const StoredJournal &stored) {
    const QStringList ids = stored.legacyHiddenIds();
    if (ids.isEmpty())
        return;
    if (const auto privacy = JournalPrivacyService::registered())
        privacy->adoptLegacyHidden(ids);
}

// ---- analysis ----

QString HomeController::generateId() {
    static const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString id;
    for (int i = 0; i < 8; ++i)
        id.append(alphabet.at(int(QRandomGenerator::global()->bounded(alphabet.size()))));
    return id;
}

std::optional<QString> HomeController::contextLine(const Analysis &entry) {
    if (!entry.id || !entry.date || !entry.entry)
        return std::nullopt;
    QString line = *entry.entry + QStringLiteral(" - ") + contextTime(*entry.date);
    const QString analysis = entry.analysis.value_or(QString());
    if (!analysis.isEmpty()) {
        line += QStringLiteral(" [Past Analysis: ") + analysis + QLatin1Char(']');
        line += entry.pastMovesMarker();
        QStringList parts;
        for (const Chakra &c : entry.chakras.value_or(QList<Chakra>())) {
            if (!c.name || *c.name == QLatin1String("Loading"))
                continue;
            QString part = *c.name + QStringLiteral(": ") + QString::number(c.score.value_or(0.0), 'f', 2);
            const QString explanation = c.explanation.value_or(QString());
            if (!explanation.isEmpty()) {
                part += QStringLiteral(" - ") + (codePointCount(explanation) > 100
                                                     ? firstCodePoints(explanation, 100) + QStringLiteral("...")
                                                     : explanation);
            }
            parts.append(part);
        }
        if (!parts.isEmpty())
            line += QStringLiteral(" [Chakras: ") + parts.join(QStringLiteral(" | ")) + QLatin1Char(']');
    }
    return line;
}

QStringList HomeController::pastEntriesContext(const QList<Analysis> &entries, int limit) {
    QStringList out;
    for (qsizetype i = 0; i < entries.size() && i < limit; ++i) {
        if (auto line = contextLine(entries.at(i)))
            out.append(*line);
    }
    return out;
}

Analysis HomeController::errorItemFor(const Analysis &entry, const QString &text) {
    Analysis e;
    e.id = entry.id;
    e.date = entry.date;
    e.transcript = entry.transcript;
    e.audio = entry.audio;
    e.video = entry.video;
    e.picture = entry.picture;
    e.avatarName = entry.avatarName;
    e.avatarId = entry.avatarId;
    e.chakras = entry.chakras;
    e.source = entry.source.value_or(QStringLiteral("MOBILE"));
    e.title = QString::fromLatin1(kErrorTitle);
    e.entry = text;
    e.analysis = QString::fromLatin1(kErrorAnalysis);
    e.character_suggestions = QList<CharacterSuggestion>();
    e.scenario_suggestions = QList<ScenarioSuggestion>();
    e.isError = true;
    return e;
}

namespace {

Analysis pendingItem(const QString &id, const QDateTime &date, const QString &text,
                     const std::optional<QString> &picture, const std::optional<QString> &video,
                     const std::optional<QString> &avatarId) {
    Analysis p;
    p.id = id;
    p.date = date;
    p.title = QString::fromLatin1(Analysis::kPendingTitle);
    p.entry = text;
    p.analysis = QString::fromLatin1(HomeController::kPendingAnalysis);
    Chakra loading;
    loading.name = QStringLiteral("Loading");
    loading.attributes = QStringList{QStringLiteral("Loading")};
    loading.score = 0.0;
    loading.explanation = QStringLiteral("Loading");
    p.chakras = QList<Chakra>{loading};
    p.character_suggestions = QList<CharacterSuggestion>();
    p.scenario_suggestions = QList<ScenarioSuggestion>();
    p.source = QStringLiteral("MOBILE");
    p.picture = picture;
    p.video = video;
    p.avatarId = avatarId;
    return p;
}

} // namespace

QCoro::Task<void> HomeController::processPromptAsync(QString text, std::optional<QString> imageUrl,
                                                     std::optional<QString> videoUrl) {
    const QDateTime now = Clock::instance().now().toUTC();
    const qint64 windowStart = now.toMSecsSinceEpoch() - kDuplicateWindowMs;
    QSet<QString> ids;
    for (const Analysis &e : m_entries) {
        if (e.date && e.date->toMSecsSinceEpoch() > windowStart && e.entry == text)
            co_return;
        if (e.id)
            ids.insert(*e.id);
    }
    QString id = generateId();
    while (ids.contains(id))
        id = generateId();
    const QString cleaned = withoutBackslashes(text);
    Analysis pending = pendingItem(id, now, cleaned, imageUrl, videoUrl, currentAvatarIdSync());
    m_entries.prepend(pending);
    // In flight from the moment it shows: a retry pressed while its answers are still read
    // would otherwise send the same entry twice.
    m_analysesInFlight.insert(id, now);
    notifyEntries();
    notifyListeners();
    // The entry is stored at once, waiting for its analysis: a program that ends before
    // the analysis is back loses nothing, and its next start analyses the entry again.
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<QString> refused;
    try {
        Analysis kept = pending;
        auto keeping = StoragePrefs::updateJournalEntry(kept);
        co_await std::move(keeping);
    } catch (const std::exception &e) {
        journalLog(
            QStringLiteral("the entry %1 waits for its analysis unsaved: %2").arg(id, QString::fromUtf8(e.what())));
        refused = QString::fromUtf8(e.what());
    }
    if (!*alive)
        co_return;
    noteEntryWrite(pending, refused);
    auto sending = sendForAnalysis(pending, text, false);
    co_await std::move(sending);
}

QCoro::Task<void> HomeController::sendForAnalysis(Analysis pending, QString text, bool retry) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString id = *pending.id;
    // The past entries, newest first, taken before anything is waited for: the entries
    // other than this one (its own row is no past entry of it), for a retry only those of
    // the entry's avatar.
    QList<Analysis> others;
    for (const Analysis &e : std::as_const(m_entries)) {
        if (e.id != id && (!retry || e.avatarId == pending.avatarId))
            others.append(e);
    }
    const QStringList context = pastEntriesContext(others);
    m_analysesInFlight.insert(id, retry ? pending.date.value_or(QDateTime()) : Clock::instance().now().toUTC());
    bool failed = false;
    QString reason;
    try {
        QuillmereApiService::JournalRequest request;
        {
            auto answering = filterAndFormatQuestions();
            const QVariantList answers = co_await std::move(answering);
            if (!*alive)
                co_return;
            request.preferences = preferencesMap(answers);
        }
        request.language = languageCode();
        if (!retry)
            UserActivityService::trackJournalEntryMade(id);
        request.accountId = currentAccountId();
        if (!request.accountId.isEmpty()) {
            try {
                auto reading = getCurrentAvatar();
                const std::optional<QVariantMap> avatar = co_await std::move(reading);
                if (!*alive)
                    co_return;
                if (avatar && avatar->value(QStringLiteral("name")).typeId() == QMetaType::QString)
                    request.avatarName = avatar->value(QStringLiteral("name")).toString();
            } catch (const std::exception &e) {
                journalLog(QStringLiteral("the avatar name could not be read: ") + QString::fromUtf8(e.what()));
            }
        }
        if (request.accountId.isEmpty())
            request.accountId = QStringLiteral("unknown_user");
        request.avatarId = pending.avatarId;
        request.entryId = id;
        request.entryText = withoutBackslashes(text);
        for (const QString &line : context)
            request.pastEntries.append(line);
        request.imageUrl = pending.picture;
        if (!retry)
            request.videoUrl = pending.video;
        QuillmereApiService api;
        auto asking = api.processJournal(request);
        const QVariantMap reply = co_await std::move(asking);
        if (!*alive)
            co_return;
        if (!reply.contains(QStringLiteral("analysis"))) {
            failed = true;
            reason = QStringLiteral("The answer held no analysis.");
        } else {
            QVariantMap map = reply.value(QStringLiteral("analysis")).toMap();
            map.insert(QStringLiteral("id"), id);
            map.insert(QStringLiteral("date"), StoragePrefs::isoDateText(retry ? pending.date.value_or(QDateTime())
                                                                               : Clock::instance().now().toUTC()));
            Analysis analysed = Analysis::fromJson(map);
            analysed.avatarId = pending.avatarId;
            if (!retry) {
                if (!analysed.picture)
                    analysed.picture = pending.picture;
                if (!analysed.video)
                    analysed.video = pending.video;
            }
            removeEntry(id);
            m_entries.prepend(analysed);
            auto migrating = JournalMigrationService::ensureCurrentUserMigrated();
            co_await std::move(migrating);
            if (!*alive)
                co_return;
            // The analysis is shown whatever the store says; a refused write is told on
            // the entry and kept for a later write, not taken for a failed analysis.
            std::optional<QString> refused;
            try {
                if (retry) {
                    auto saving = StoragePrefs::updateJournalEntry(analysed, request.avatarName);
                    co_await std::move(saving);
                } else {
                    QVariantList all;
                    for (const Analysis &e : m_entries)
                        all.append(e.toJson());
                    auto saving = StoragePrefs::addJournal(all, request.avatarName);
                    co_await std::move(saving);
                }
            } catch (const std::exception &e) {
                journalLog(QStringLiteral("the analysis of %1 was not saved: %2").arg(id, QString::fromUtf8(e.what())));
                refused = QString::fromUtf8(e.what());
            }
            if (!*alive)
                co_return;
            if (retry) {
                // The save fills in the avatar's name; the shown entry takes it as well.
                const qsizetype at = indexOfEntry(id);
                if (at >= 0 && !m_entries.at(at).avatarName && analysed.avatarName)
                    m_entries[at].avatarName = analysed.avatarName;
            }
            if (const qsizetype at = indexOfEntry(id); at >= 0)
                noteEntryWrite(m_entries.at(at), refused);
            m_keywordOccurrences = getKeywordOccurrences(m_entries);
            m_chakraOccurrences = getChakraOccurrences(m_entries);
            m_wrongIndex.removeAll(id);
            m_failureReasons.remove(id);
            notifyEntries();
            notifyListeners();
        }
    } catch (const std::exception &e) {
        journalLog(QStringLiteral("the analysis of %1 failed: %2").arg(id, QString::fromUtf8(e.what())));
        failed = true;
        reason = QString::fromUtf8(e.what());
    }
    if (!*alive)
        co_return;
    if (failed) {
        // The reason is kept beside the error item; an analysis that is already shown
        // (its save failed) stays as it is and keeps none.
        m_failureReasons.insert(id, reason);
        auto handling = handleAsyncProcessingError(id, text);
        co_await std::move(handling);
        if (!*alive)
            co_return;
        const qsizetype at = indexOfEntry(id);
        if (at >= 0 && m_entries.at(at).isError) {
            // A retry that fails again at once would look as if it did nothing: say so.
            if (retry)
                screens::showErrorToast(QStringLiteral("The entry could not be analysed this time either.") +
                                        (reason.isEmpty() ? QString() : QLatin1Char(' ') + reason));
        } else {
            m_failureReasons.remove(id);
        }
    }
    m_analysesInFlight.remove(id);
}

QCoro::Task<void> HomeController::handleAsyncProcessingError(QString id, QString text) {
    const std::shared_ptr<bool> alive = m_alive;
    const qsizetype at = indexOfEntry(id);
    if (at < 0)
        co_return;
    const Analysis current = m_entries.at(at);
    if (!current.isError && current.title != QString::fromLatin1(Analysis::kPendingTitle) &&
        !current.analysis.value_or(QString()).trimmed().isEmpty()) {
        m_wrongIndex.removeAll(id);
        // The analysis already in the list (its save may have failed) is shown as it is.
        notifyEntries();
        notifyListeners();
        co_return;
    }
    Analysis error = errorItemFor(current, text);
    m_entries[at] = error;
    if (!m_wrongIndex.contains(id))
        m_wrongIndex.append(id);
    std::optional<QString> refused;
    try {
        auto migrating = JournalMigrationService::ensureCurrentUserMigrated();
        co_await std::move(migrating);
        auto saving = StoragePrefs::updateJournalEntry(error);
        co_await std::move(saving);
    } catch (const std::exception &e) {
        journalLog(QStringLiteral("the error item of %1 was not saved: %2").arg(id, QString::fromUtf8(e.what())));
        refused = QString::fromUtf8(e.what());
    }
    if (!*alive)
        co_return;
    noteEntryWrite(error, refused);
    notifyEntries();
    notifyListeners();
}

QCoro::Task<bool> HomeController::retryPrompt(QString id, QString text, QDateTime date,
                                              std::optional<QString> picture) {
    if (m_analysesInFlight.contains(id)) {
        screens::showErrorToast(QString::fromLatin1(kAlreadyAnalysing));
        co_return false;
    }
    m_wrongIndex.removeAll(id);
    const qsizetype at = indexOfEntry(id);
    if (at < 0)
        co_return false;
    const std::optional<QString> avatarId = m_entries.at(at).avatarId;
    removeEntry(id);
    m_entries.prepend(pendingItem(id, date, text, picture, std::nullopt, avatarId));
    // In flight from now, so a second retry before the request starts is refused too.
    m_analysesInFlight.insert(id, date);
    notifyEntries();
    notifyListeners();
    spawn(retryAsyncProcessing(id, text, date, avatarId, picture));
    co_return true;
}

QCoro::Task<void> HomeController::retryAsyncProcessing(QString id, QString text, QDateTime date,
                                                       std::optional<QString> avatarId,
                                                       std::optional<QString> picture) {
    auto sending = sendForAnalysis(pendingItem(id, date, text, picture, std::nullopt, avatarId), text, true);
    co_await std::move(sending);
}

Analysis HomeController::timeoutItemFor(const Analysis &stuck, const QString &text,
                                        const std::optional<QString> &picture) {
    Analysis e;
    e.id = stuck.id;
    e.date = stuck.date;
    e.title = QString::fromLatin1(kErrorTitle);
    e.entry = text;
    e.analysis = QString::fromLatin1(kTimeoutAnalysis);
    e.chakras = stuck.chakras;
    e.character_suggestions = QList<CharacterSuggestion>();
    e.scenario_suggestions = QList<ScenarioSuggestion>();
    e.source = stuck.source.value_or(QStringLiteral("MOBILE"));
    e.isError = true;
    e.picture = stuck.picture ? stuck.picture : picture;
    return e;
}

bool HomeController::timeOutStuckEntry(const QString &id, const QString &text, const std::optional<QString> &picture) {
    if (m_analysesInFlight.contains(id))
        return false;
    const qsizetype at = indexOfEntry(id);
    if (at < 0)
        return false;
    m_entries[at] = timeoutItemFor(m_entries.at(at), text, picture);
    markEntryFailed(id);
    notifyEntries();
    return true;
}

void HomeController::markEntryFailed(const QString &id) {
    if (!m_wrongIndex.contains(id))
        m_wrongIndex.append(id);
}

Analysis HomeController::withRestoredPicture(const Analysis &entry, const QString &url) {
    Analysis e;
    e.id = entry.id;
    e.date = entry.date;
    e.title = entry.title;
    e.entry = entry.entry;
    e.analysis = entry.analysis;
    e.chakras = entry.chakras;
    e.character_suggestions = entry.character_suggestions;
    e.scenario_suggestions = entry.scenario_suggestions;
    e.source = entry.source;
    e.isError = entry.isError;
    e.picture = url;
    return e;
}

bool HomeController::restoreEntryPicture(const QString &id, const QString &url) {
    const qsizetype at = indexOfEntry(id);
    if (at < 0)
        return false;
    m_entries[at] = withRestoredPicture(m_entries.at(at), url);
    notifyEntries();
    return true;
}

QCoro::Task<void> HomeController::sweepUnfinishedAnalyses() {
    if (m_sweepDone)
        co_return;
    m_sweepDone = true;
    // Each stored entry is decoded on its own and only what the sweep acts on is kept:
    // the pending ones to send again and the ids of the failed ones.
    struct Unfinished {
        QString id;
        bool pending = false;
        QString text;
        QDateTime date;
        std::optional<QString> picture;
    };
    QList<Unfinished> unfinished;
    for (qsizetype i = 0; i < m_storedEntries.size(); ++i) {
        std::optional<Analysis> e;
        try {
            e = Analysis::fromJson(m_storedEntries.at(i));
        } catch (const AnalysisFormatError &) {
            continue;
        }
        const QString id = e->id.value_or(QString());
        if (id.isEmpty())
            continue;
        if (e->title == QString::fromLatin1(Analysis::kPendingTitle))
            unfinished.append({id, true, e->entry.value_or(QString()), e->date.value_or(QDateTime()), e->picture});
        else if (e->isError)
            unfinished.append({id, false, QString(), QDateTime(), std::nullopt});
    }
    m_wrongIndex.clear();
    for (const Unfinished &u : std::as_const(unfinished)) {
        // One sent since the store was read (a retry tapped meanwhile) is under way as shown.
        if (m_analysesInFlight.contains(u.id))
            continue;
        if (u.pending) {
            auto retrying = retryPrompt(u.id, u.text, u.date, u.picture);
            co_await std::move(retrying);
        } else if (!m_wrongIndex.contains(u.id)) {
            m_wrongIndex.append(u.id);
        }
    }
    notifyEntries();
}

QCoro::Task<void> HomeController::createJournalEntryFromText(QString text) {
    if (text.trimmed().isEmpty())
        co_return;
    auto sending = processPromptAsync(text);
    co_await std::move(sending);
}

bool HomeController::isRecentDuplicate(const QString &text) const {
    const qint64 windowStart = Clock::instance().nowMs() - kDuplicateWindowMs;
    for (const Analysis &e : m_entries) {
        if (e.date && e.date->toMSecsSinceEpoch() > windowStart && e.entry == text)
            return true;
    }
    return false;
}

bool HomeController::submitEntry(const QString &text, const QString &imageUrl, const QString &videoUrl) {
    if (text.trimmed().isEmpty() || isRecentDuplicate(text))
        return false;
    spawn(processPromptAsync(text, imageUrl.isEmpty() ? std::nullopt : std::optional<QString>(imageUrl),
                             videoUrl.isEmpty() ? std::nullopt : std::optional<QString>(videoUrl)));
    return true;
}

void HomeController::retryEntry(const QString &id) {
    const qsizetype at = indexOfEntry(id);
    if (at < 0)
        return;
    const Analysis &e = m_entries.at(at);
    spawn([](QPointer<HomeController> self, QString id, QString text, QDateTime date,
             std::optional<QString> picture) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto retrying = self->retryPrompt(id, text, date, picture);
        co_await std::move(retrying);
    }(this, id, e.entry.value_or(QString()), e.date.value_or(Clock::instance().now().toUTC()), e.picture));
}

} // namespace qm

namespace qm {

// ---- next moves ----

bool HomeController::isDueTimePassed(const QDateTime &due, const QDateTime &now) {
    return due.toMSecsSinceEpoch() <= now.toMSecsSinceEpoch() + 60'000;
}

bool HomeController::changeMove(const QString &entryId, const QString &moveId,
                                const std::function<void(NextMoveOption &)> &edit) {
    const qsizetype at = indexOfEntry(entryId);
    if (at < 0)
        return false;
    Analysis &entry = m_entries[at];
    QList<NextMoveOption> moves = entry.movesMenu();
    bool found = false;
    bool statusChanged = false;
    for (NextMoveOption &m : moves) {
        if (m.id == moveId) {
            const QString was = m.status;
            edit(m);
            found = true;
            statusChanged = m.status != was;
        }
    }
    if (!found)
        return false;
    if (statusChanged)
        syncLegacyMirror(entry, moves, moveId);
    if (entry.nextMoves && !entry.nextMoves->isEmpty())
        entry.nextMoves = moves;
    notifyEntries();
    return true;
}

void HomeController::syncLegacyMirror(Analysis &entry, const QList<NextMoveOption> &moves, const QString &moveId) {
    // Whether the entry holds a list of moves or only the single older one (which
    // keeps no other field).
    if (!moves.isEmpty() && moves.first().id == moveId)
        entry.nextMoveStatus = moves.first().status;
}

void HomeController::revertMove(const QString &entryId, const QString &moveId, const QString &moveBefore,
                                const std::optional<QString> &statusBefore) {
    const qsizetype at = indexOfEntry(entryId);
    if (at < 0)
        return;
    changeMove(entryId, moveId, [&](NextMoveOption &m) { m.status = moveBefore; });
    m_entries[at].nextMoveStatus = statusBefore;
    notifyEntries();
    const auto kept = m_unstoredMoves.constFind(entryId);
    if (kept != m_unstoredMoves.cend() && kept->contains(moveId) && kept->value(moveId).status == moveBefore &&
        kept->value(moveId).mirror == statusBefore)
        forgetUnstored(entryId, moveId);
}

QCoro::Task<HomeController::MoveAnswer> HomeController::setMoveStatus(QString entryId, QString moveId, QString status,
                                                                      std::function<bool()> shown, QString source) {
    const std::shared_ptr<bool> alive = m_alive;
    MoveAnswer answer;
    const qsizetype at = indexOfEntry(entryId);
    if (at < 0) {
        answer.detail = QStringLiteral("There is no such entry.");
        co_return answer;
    }
    // What a refusal puts back: this move's status and the mirrored single status.
    const std::optional<QString> statusBefore = m_entries.at(at).nextMoveStatus;
    QString moveBefore;
    if (!changeMove(entryId, moveId, [&](NextMoveOption &m) {
            moveBefore = m.status;
            m.status = status;
        })) {
        answer.detail = QStringLiteral("There is no such move.");
        co_return answer;
    }
    // Until the backend takes it, what another move's accepted change stores of this one
    // is its status from before (unless an earlier untaken status already holds it).
    QHash<QString, StoredMoveStatus> &unstored = m_unstoredMoves[entryId];
    if (!unstored.contains(moveId))
        unstored.insert(moveId, StoredMoveStatus{moveBefore, statusBefore});
    ApiResponse response;
    try {
        const QVariantMap body{{QStringLiteral("status"), status},
                               {QStringLiteral("source"), source},
                               {QStringLiteral("move_id"), moveId}};
        auto posting = ApiClient::post(QStringLiteral("/journal/move/") + entryId, body);
        response = co_await std::move(posting);
    } catch (const std::exception &e) {
        response.statusCode = 0;
        answer.detail = QString::fromUtf8(e.what());
    }
    if (!*alive)
        co_return answer;
    const qsizetype now = indexOfEntry(entryId);
    if (!isSuccess(response.statusCode)) {
        // Refused: while the screen that asked is shown, the move is put back as it was.
        if (now >= 0 && (!shown || shown()))
            revertMove(entryId, moveId, moveBefore, statusBefore);
        if (answer.detail.isEmpty())
            answer.detail = QStringLiteral("The move could not be saved (%1).").arg(response.statusCode);
        co_return answer;
    }
    answer.accepted = true;
    if (const auto map = json::decodeMap(response.body)) {
        answer.newlyDone = map->value(QStringLiteral("move_newly_done")) == QVariant(true);
        answer.newlyCompleted = map->value(QStringLiteral("newly_completed")) == QVariant(true);
    }
    forgetUnstored(entryId, moveId);
    if (now >= 0) {
        Analysis stored = storedCopyOf(m_entries.at(now), moveId);
        try {
            auto saving = StoragePrefs::updateJournalEntry(stored);
            co_await std::move(saving);
        } catch (const std::exception &e) {
            journalLog(QStringLiteral("the move of %1 was not stored: %2").arg(entryId, QString::fromUtf8(e.what())));
        }
    }
    co_return answer;
}

QCoro::Task<HomeController::MoveAnswer> HomeController::addMoveToList(QString entryId, QString moveId, QDateTime due,
                                                                      bool hasTime) {
    const std::shared_ptr<bool> alive = m_alive;
    MoveAnswer answer;
    const qsizetype at = indexOfEntry(entryId);
    if (at < 0) {
        answer.detail = QStringLiteral("There is no such entry.");
        co_return answer;
    }
    bool known = false;
    for (const NextMoveOption &m : m_entries.at(at).movesMenu())
        known = known || m.id == moveId;
    if (!known) {
        answer.detail = QStringLiteral("There is no such move.");
        co_return answer;
    }
    const QString dueText = StoragePrefs::isoDateText(due.toUTC());
    ApiResponse response;
    try {
        const QVariantMap body{{QStringLiteral("move_id"), moveId},
                               {QStringLiteral("due_at"), dueText},
                               {QStringLiteral("has_time"), hasTime}};
        auto posting = ApiClient::post(QStringLiteral("/journal/move/") + entryId + QStringLiteral("/list"), body);
        response = co_await std::move(posting);
    } catch (const std::exception &e) {
        // No answer (network, time-out): the person gets the plain retry line.
        journalLog(QStringLiteral("the move of %1 was not listed: %2").arg(entryId, QString::fromUtf8(e.what())));
        answer.detail = QString::fromUtf8(kListFallback);
        co_return answer;
    }
    if (!*alive)
        co_return answer;
    if (!isSuccess(response.statusCode)) {
        answer.detail = serverReason(response.body);
        co_return answer;
    }
    answer.accepted = true;
    // The move's timing hint stays the backend's; only the listed mark changes.
    if (changeMove(entryId, moveId, [&](NextMoveOption &m) { m.listed = true; })) {
        Analysis stored = storedCopyOf(m_entries.at(indexOfEntry(entryId)), QString());
        try {
            auto saving = StoragePrefs::updateJournalEntry(stored);
            co_await std::move(saving);
        } catch (const std::exception &e) {
            journalLog(
                QStringLiteral("the listed move of %1 was not stored: %2").arg(entryId, QString::fromUtf8(e.what())));
        }
    }
    co_return answer;
}

QString HomeController::serverReason(const QByteArray &body) {
    if (const auto map = json::decodeMap(body)) {
        const QVariant detail = map->value(QStringLiteral("detail"));
        if (detail.typeId() == QMetaType::QString && !detail.toString().trimmed().isEmpty())
            return detail.toString().trimmed();
    }
    return QString::fromUtf8(kListFallback);
}

void HomeController::markMove(const QString &entryId, const QString &moveId, const QString &status) {
    auto marking = [](QPointer<HomeController> self, QString e, QString m, QString s) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto setting = self->setMoveStatus(e, m, s);
        co_await std::move(setting);
    };
    spawn(marking(this, entryId, moveId, status));
}

Analysis HomeController::storedCopyOf(const Analysis &entry, const QString &except) const {
    Analysis stored = entry;
    const auto unstored = m_unstoredMoves.constFind(entry.id.value_or(QString()));
    if (unstored == m_unstoredMoves.cend() || !stored.nextMoves || stored.nextMoves->isEmpty())
        return stored;
    for (qsizetype i = 0; i < stored.nextMoves->size(); ++i) {
        NextMoveOption &move = (*stored.nextMoves)[i];
        if (move.id == except || !unstored->contains(move.id))
            continue;
        const StoredMoveStatus was = unstored->value(move.id);
        move.status = was.status;
        if (i == 0)
            stored.nextMoveStatus = was.mirror;
    }
    return stored;
}

void HomeController::forgetUnstored(const QString &entryId, const QString &moveId) {
    const auto found = m_unstoredMoves.find(entryId);
    if (found == m_unstoredMoves.end())
        return;
    found->remove(moveId);
    if (found->isEmpty())
        m_unstoredMoves.erase(found);
}

void HomeController::clearEntries() {
    m_storedEntries.clear();
    m_entries.clear();
    m_unstoredMoves.clear();
    notifyEntries();
}

void HomeController::forgetProfile() {
    m_profile.clear();
    Q_EMIT profileChanged();
}

// ---- writes the store refused ----

QHash<QString, QString> HomeController::unsavedReasons() const {
    QHash<QString, QString> out;
    for (auto it = m_unsaved.cbegin(); it != m_unsaved.cend(); ++it)
        out.insert(it.key(), it->reason);
    return out;
}

void HomeController::noteEntryWrite(const Analysis &entry, const std::optional<QString> &error) {
    const QString id = entry.id.value_or(QString());
    if (id.isEmpty())
        return;
    if (!error) {
        if (m_unsaved.remove(id) > 0) {
            DiskSpaceWatch::instance().noteSavedAgain();
            notifyEntries();
            notifyListeners();
        }
        return;
    }
    m_unsaved.insert(id, Unsaved{entry, DiskSpaceWatch::notSavedText(*error)});
    if (DiskSpaceWatch::saysDiskFull(*error))
        DiskSpaceWatch::instance().noteRefusedWrite();
    if (!m_watchingRoom) {
        m_watchingRoom = true;
        connect(&DiskSpaceWatch::instance(), &DiskSpaceWatch::roomReturned, this, [this] { saveAllAgain(); });
    }
    notifyEntries();
    notifyListeners();
}

QCoro::Task<bool> HomeController::saveAgain(QString id) {
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_unsaved.contains(id))
        co_return true;
    // The entry as it is shown now (an analysis that came meanwhile included).
    const qsizetype at = indexOfEntry(id);
    Analysis entry = at >= 0 ? m_entries.at(at) : m_unsaved.value(id).entry;
    std::optional<QString> refused;
    try {
        auto saving = StoragePrefs::updateJournalEntry(entry);
        co_await std::move(saving);
    } catch (const std::exception &e) {
        refused = QString::fromUtf8(e.what());
    }
    if (!*alive)
        co_return false;
    noteEntryWrite(entry, refused);
    co_return !refused;
}

void HomeController::retrySave(const QString &id) {
    auto saving = [](QPointer<HomeController> self, QString id) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto again = self->saveAgain(id);
        const bool saved = co_await std::move(again);
        if (self && !saved)
            screens::showErrorToast(self->m_unsaved.value(id).reason.isEmpty()
                                        ? QStringLiteral("The entry could not be saved.")
                                        : self->m_unsaved.value(id).reason + QLatin1Char('.'));
    };
    spawn(saving(this, id));
}

void HomeController::saveAllAgain() {
    auto saving = [](QPointer<HomeController> self, QStringList ids) -> QCoro::Task<void> {
        for (const QString &id : ids) {
            if (!self)
                co_return;
            auto again = self->saveAgain(id);
            const bool saved = co_await std::move(again);
            if (!saved)
                co_return; // still refused: the next room coming back tries again
        }
    };
    spawn(saving(this, m_unsaved.keys()));
}

} // namespace qm
