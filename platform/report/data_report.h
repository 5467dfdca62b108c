#pragma once
// What the stores found wrong with the person's files when they opened them, read by
// the shell at start: a file that could not be read is never replaced or reset
// unseen. Each entry says which file, what is wrong with it and where its bytes are
// kept. Essential damage (the documents, the keys that open them, the accounts) stops
// start-up at a screen that lets the person quit or start that part over; the rest is
// told once in the window. Also holds the size of the document store as start-up
// measured it, for the storage card.
//
// Stores report from the UI thread or from workers; signals reach the UI thread.

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

namespace qm::platform {

struct DamagedFile {
    QString kind;    // DataReport::k… below
    QString file;    // the damaged file's path
    QString damage;  // what is wrong, in a person's words ("is not valid JSON at byte 12")
    QString keptAt;  // where its damaged bytes are kept now (the same path when left untouched)
    QString outcome; // what the program did about it ("Your settings were reset.")
    // A file beside it that holds what could not be written to it (empty when none).
    QString unsavedAt;
    bool essential = false;
    // Moved aside (with the time in their names) when the person starts this part over:
    // the damaged file and what can no longer be read without it.
    QStringList setAsideOnStartOver;
    QString startOverLabel; // "Start over with an empty document store"
    // The file could not be opened or read (a folder in its place, no permission, an
    // I/O error, a full disk): nothing is known of its bytes, so the person is never
    // offered to start it over; they quit, mend it and start again.
    bool unreadable = false;
    // Of those, the disk is full: told as a full disk, never as damage.
    bool diskFull = false;
};

// An entry for a file that exists but cannot be opened or read, with the reason in
// words: damage "cannot be opened: permission denied" (or "cannot be read: the disk is
// full"), kept where it is, essential, unreadable.
DamagedFile unreadableFile(const char *kind, const QString &path, const QString &reason, bool diskFull = false,
                           const QString &verb = QStringLiteral("opened"));

class DataReport : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kDocuments = "documents";
    static constexpr const char *kInstallationKey = "installation-key";
    static constexpr const char *kSecrets = "secrets";
    static constexpr const char *kAccounts = "accounts";
    static constexpr const char *kSession = "session";
    static constexpr const char *kSigningKey = "signing-key";
    static constexpr const char *kSettings = "settings";
    static constexpr const char *kPreferences = "preferences";

    static DataReport &instance();

    // Adds an entry; an entry of the same file replaces the older one.
    void report(DamagedFile damaged);
    QList<DamagedFile> files() const;
    QList<DamagedFile> essential() const;
    bool hasEssential() const { return !essential().isEmpty(); }
    // Entries not yet told in the window; each is handed out once. Essential entries
    // stop start-up at the damaged-data screen, so they come only with withEssential:
    // for the window, which asks once start-up has gone past that stop, essential damage
    // it is handed was found while the program runs (a store first opened after start).
    QList<DamagedFile> takeUntold(bool withEssential = false);

    // Moves each path of the entry aside as "<path>.damaged-<yyyyMMdd-HHmmss>" (its
    // -wal and -shm companions with it) and drops the entry. Never deletes anything.
    // Gives the error text, empty on success.
    QString startOver(const QString &file);
    // Where startOver puts path (the name it would get now).
    static QString asideName(const QString &path);

    // The document store's folder size as measured at start, and the size past which
    // the person is told (nothing is removed).
    void setStoreSize(qint64 bytes, qint64 limitBytes);
    qint64 storeBytes() const;
    qint64 storeLimitBytes() const;
    bool storeOverLimit() const { return storeLimitBytes() > 0 && storeBytes() > storeLimitBytes(); }

    // Forgets everything (tests).
    void clear();

Q_SIGNALS:
    void reported();

private:
    mutable QMutex m_lock;
    QList<DamagedFile> m_files;
    QStringList m_told;
    qint64 m_storeBytes = 0;
    qint64 m_storeLimit = 0;
};

} // namespace qm::platform
