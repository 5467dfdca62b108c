#pragma once
// StoragePrefs: the local and cloud store of the person's journal.
//
// Every journal entry is kept twice: a local copy in the preferences store (the key
// "entries", JSON text of a list of entry maps, so the journal shows at once and
// without the network) and a cloud copy in day documents
// users/{uid}/journal_entries/{dayKey} ("entries" array, "last_updated" server time).
// Entries made on the person's other devices arrive from users/{uid}/device_entries
// and are kept per account under "deviceEntries_<uid>".
//
// StoragePrefs is a namespace of operations over process-wide state; other files of
// this folder (the chat store) add their own operations to the same namespace.
//
// An entry map ("the journal entry record") in its local form is what
// Analysis::toJson writes; its cloud form is made by processEntry (below). Entries
// are written in plain text; entries stored with "encrypted" true are deciphered
// when they are read (decryptEntry).

#include "models/journal/journal_dates.h"
#include "models/journal/stored_journal.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <coroutine>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "foundation/async.h"

namespace qm::platform {
class PreferencesStore;
class DocumentStore;
struct QuerySnapshot;
} // namespace qm::platform

namespace qm {

class Analysis;

// A failed journal store operation; what() is the message shown or logged.
class StoragePrefsError : public std::runtime_error {
public:
    explicit StoragePrefsError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The journal's local copy is sealed and does not open (changed on disk, or sealed
// under a key this account no longer has), or its key cannot be had. The stored value
// is kept as it is.
class LocalCopyError : public StoragePrefsError {
public:
    using StoragePrefsError::StoragePrefsError;
};

// A refused backup or restore: kind "state" (not signed in, another account's file,
// a file without a usable path) or "format" (not a backup, newer schema).
class JournalBackupError : public std::runtime_error {
public:
    JournalBackupError(QString kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(std::move(kind)) {}
    const QString &kind() const { return m_kind; }
    QString code() const { return m_kind; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    QString m_kind;
};

// One lock that runs one holder at a time, in the order they asked. Holders are
// coroutines on the UI thread:
//     co_await lock.acquire();
//     SyncLock::Release release(lock);
class SyncLock {
public:
    QCoro::Task<void> acquire();
    void release();
    bool isHeld() const { return m_held; }
    int waiting() const { return static_cast<int>(m_waiters.size()); }

    class Release {
    public:
        explicit Release(SyncLock &lock) : m_lock(&lock) {}
        ~Release() {
            if (m_lock)
                m_lock->release();
        }
        Release(const Release &) = delete;
        Release &operator=(const Release &) = delete;

    private:
        SyncLock *m_lock;
    };

private:
    bool m_held = false;
    std::deque<Completer<void>> m_waiters;
};

// The summary of a restore.
struct JournalBackupRestoreSummary {
    int imported = 0;
    int skipped = 0;
    int days = 0;
};

namespace StoragePrefs {

// ---- constants -------------------------------------------------------------------

inline const QString kEntriesKey = QStringLiteral("entries");
inline const QString kPendingTitle = QStringLiteral("Analyzing your thoughts....");
inline const QString kJournalCollection = QStringLiteral("journal_entries");
inline const QString kDeviceCollection = QStringLiteral("device_entries");
// Prefix of the per-account local copy of device entries ("deviceEntries_<uid>").
inline const QString kDeviceEntriesKeyPrefix = QStringLiteral("deviceEntries");
// Days a missing watermark reaches back.
inline constexpr qint64 kDeviceWindowSecs = 7776000;
// The listener's watermark lags the newest change it saw by this much.
inline constexpr qint64 kWatermarkLagSecs = 300;

// ---- plain JSON values -------------------------------------------------------------

// Turns a value read from the document store into one that JSON can carry: null
// past depth 40; text, bools and numbers unchanged; a stored timestamp (QDateTime)
// its milliseconds since the epoch; a document reference its path; maps with text
// keys and lists converted element by element; anything else its text form.
QVariant toJsonSafeValue(const QVariant &value, int depth = 0);
QVariantMap toJsonSafeMap(const QVariantMap &map);

// True when a name look-up of a well-known host gives an address within
// kNetworkCheckTimeoutMs.
inline constexpr qint64 kNetworkCheckTimeoutMs = 5'000;
QCoro::Task<bool> isNetworkAvailable();

// ---- shared members ----------------------------------------------------------------

// The one lock of the journal sync: the read by avatar, the device-entry sync and
// the restore hold it for their whole run.
SyncLock &syncLock();
// The signed-in account's id, or nullopt.
std::optional<QString> userId();
platform::PreferencesStore &prefs();
platform::DocumentStore &documents();
// "users/{uid}/journal_entries/{dayKey}".
QString journalDayPath(const QString &uid, const QString &dayKey);

// The cloud form of a local-form entry. Throws StoragePrefsError when "date" is
// present and does not parse.
QVariantMap processEntry(const QVariantMap &localForm);
// 2 analysed, 1 failed, 0 pending or empty.
int entryQuality(const QVariantMap &entry);
// "date" parsed, else the epoch.
QDateTime entryDate(const QVariantMap &entry);
// Whether "source" marks a device or headset entry.
bool isDeviceSource(const QVariantMap &entry);
// The entry's "id" in its text form (qm::scalarText); empty when it has none.
QString entryId(const QVariantMap &entry);

// Readable form of a stored entry (deciphers an entry marked "encrypted" true).
// Throws StoragePrefsError "Cannot decrypt journal entry: ..." for a broken shape.
QVariantMap decryptEntry(const QVariantMap &entry);
// A stored value deciphered when possible, else unchanged (in its text form).
QVariant tryDecryptString(const QVariant &value);
// Readable forms in order; entries whose handling fails are left out.
QVariantList processEntriesForReading(const QVariantList &entries);

// The preferences key of a collection's last-sync stamp.
QString syncTimeKey(const QString &collection);
// Writes the current time (UTC, ISO-8601 with "Z") under the collection's key.
// The device-entry watermark is kept per account (uid given).
void updateLastSyncTime(const QString &collection, const QString &uid = QString());

// The journal's local copies ("entries" and "deviceEntries_<uid>") are kept sealed
// (AES-256-GCM, text "qmj1:<uid>:" + Base64) under a random key of the account held
// in the secure store as "qm_journal_key_v1_<uid>"; a plain list written before
// reads as it is and is sealed on the next write. An empty list is kept as "[]".
// A copy of another account reads as none and is kept aside under "<key>_<uid>" by
// the next write.
inline const QString kSealedPrefix = QStringLiteral("qmj1:");
QString localCopyKeyName(const QString &uid);
// Reads (making on first use) the account's key so the local copies can be read and
// written; the signed-in account when uid is empty, nothing when nobody is. Throws
// LocalCopyError when the secure store cannot give it.
QCoro::Task<void> unlockLocalCopy(QString uid = QString());
// Removes the account's key from the secure store and from memory: what it sealed
// can no longer be read.
QCoro::Task<void> forgetLocalCopyKey(QString uid);

// The text kept under a key, taken on the calling thread with what opens it, so that
// openJsonListText can open and decode it on a worker.
struct StoredListText {
    QString key;
    // The text as kept when it is not sealed.
    QString plain;
    bool sealed = false;
    QByteArray text;
    QByteArray sealKey;
    QByteArray context;
};
// nullopt when the key is missing or holds another account's copy. Throws
// LocalCopyError when the copy is sealed and its key is not unlocked.
std::optional<StoredListText> takeJsonListText(const QString &key);
// Safe on any thread. Throws as readJsonListKey does.
QVariantList openJsonListText(const StoredListText &taken);
// Decodes a JSON list of maps kept under key; nullopt when the key is missing.
// Throws StoragePrefsError when the text does not decode as a list and
// LocalCopyError when a sealed value does not open (or its key is not unlocked).
std::optional<QVariantList> readJsonListKey(const QString &key);
// Throws LocalCopyError when the list cannot be sealed (no key unlocked for it);
// nothing is written then.
void writeJsonListKey(const QString &key, const QVariantList &list);
// The list under key is kept sealed for the account it belongs to (a write would only
// seal it again as it is).
bool jsonListKeptSealed(const QString &key);
// Sorts maps by parsed "date", newest first; missing or unreadable dates compare
// as equal (stable).
void sortNewestFirst(QVariantList &entries);

// ---- current avatar cache ----------------------------------------------------------

QCoro::Task<std::optional<QVariantMap>> getCachedCurrentAvatarMap();
QCoro::Task<void> cacheCurrentAvatarMap(QVariantMap avatar, QString uid);
QCoro::Task<void> cacheCurrentAvatarName(QString name, std::optional<QString> forUid = std::nullopt);
QCoro::Task<std::optional<QString>> getCachedCurrentAvatarName();
QCoro::Task<void> clearCurrentAvatarCache(QString uid);
QCoro::Task<std::optional<QString>> currentAvatarName();

// ---- journal entry operations ------------------------------------------------------

// Syncs the newest of the caller's entries to its day document and merges the whole
// list into the local copy.
QCoro::Task<void> addJournal(QVariantList entries, std::optional<QString> avatarName = std::nullopt);
// Replaces one entry in its day document and then in the local copy. Fills the
// entry's avatar id and name when missing (the caller's object changes).
QCoro::Task<void> updateJournalEntry(Analysis &entry, std::optional<QString> avatarName = std::nullopt);
QCoro::Task<bool> deleteJournalEntry(QString id, QDateTime date, std::optional<QString> publicId);
// Takes entries out of the local copy only (their cloud copies are gone already: deleted
// on another computer); what fails is logged.
QCoro::Task<void> forgetJournalEntries(QSet<QString> ids);
// Reads the newest day documents, merges the avatar's entries into the local copy and
// takes out of it the entries deleted on another computer (noteConfirmedJournalDays);
// the ids in keep (entries this computer still works on) always stay.
QCoro::Task<QVariantList> readJournalByAvatar(std::optional<QString> avatarIdHint = std::nullopt,
                                              QSet<QString> keep = {});
// Keeps, per account and day, which entries the day's confirmed version held (under
// confirmedJournalDaysKey) and gives the ids deleted since: held by an earlier confirmed
// version of their day that this computer saw, not by this one, and by no document of the
// snapshot. A snapshot from the cache and a day holding writes not yet confirmed say
// nothing; a version older than the one kept is passed over.
QSet<QString> noteConfirmedJournalDays(const QString &uid, const platform::QuerySnapshot &snapshot);
QString confirmedJournalDaysKey(const QString &uid);
QCoro::Task<QVariantList> readJournalCacheOnly();
QCoro::Task<QVariantList> readJournalByAvatarCacheOnly(std::optional<QString> avatarIdHint = std::nullopt);
// The same entries held compactly (StoredJournal), opened and decoded off the calling
// thread; what fails reads as none and is logged as above.
QCoro::Task<StoredJournal> readStoredJournalByAvatar(std::optional<QString> avatarIdHint = std::nullopt);
QCoro::Task<std::optional<Analysis>> getEntryByPublicId(QString publicId);
QCoro::Task<void> deleteJournalEmbedding(QString uid, QString id);

// ---- device entries ----------------------------------------------------------------

// The per-account local copy of device entries and its watermark key.
QString deviceEntriesKey(const QString &uid);
QString deviceSyncKey(const QString &uid);
// Starts (or restarts) the device-entry listener for the signed-in account and
// follows sign-in changes: a sign-out stops it, a sign-in starts it for that account.
// Throws StoragePrefsError "Failed to initialize device entries sync".
QCoro::Task<void> initializeSync();
QCoro::Task<QVariantList> readDeviceEntries();
QCoro::Task<QVariantList> readDeviceEntriesCacheOnly();
// Merges incoming entries into the account's local copy. Items that are not maps
// with an id, already-present ids and items with an unreadable date are skipped.
QCoro::Task<void> processDeviceEntries(QVariantList incoming, QString uid);
QCoro::Task<std::optional<QDateTime>> lastSyncTime();
// Handles one listener snapshot for the account the listener serves.
QCoro::Task<void> handleDeviceSnapshot(platform::QuerySnapshot snapshot, QString uid);
// The account the running listener serves, or empty.
QString deviceListenerAccount();
QCoro::Task<void> dispose();

// ---- backup and restore ------------------------------------------------------------

QCoro::Task<QVariantList> readLocalJournalNormalizedForExport();
QCoro::Task<QVariantMap> buildJournalBackupEnvelope();
QCoro::Task<JournalBackupRestoreSummary> restoreJournalFromBackup(bool eraseFirst, std::optional<QString> fileUid,
                                                                  QVariantList entries);
void mergeJournalRestoreExtras(QVariantMap &cloudForm, const QVariantMap &fileEntry);

} // namespace StoragePrefs
} // namespace qm
