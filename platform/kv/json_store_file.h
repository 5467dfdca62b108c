#pragma once
// The one JSON file behind a local key-value store: read at load, written whole and
// atomically (temporary file, then rename) with owner-only permissions. A file that
// is not a store file is kept aside as "<name>.corrupt" (an older copy is kept too, as
// "<name>.corrupt-<n>") before the store starts afresh, and the damage goes to the data
// report, so the window tells it: a damaged store never crashes the program and is
// never reset unseen. A file that cannot be opened at all stays where it is and is
// never written over (the start stops at the damaged-data screen).
//
// File form: {"version": 1, "entries": {<key>: <stored form>, ...}}

#include "foundation/clock.h"
#include "platform/file_write.h"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

namespace qm::platform::kv {

class JsonStoreFile {
public:
    // folder/fileName; logTag names the store in log lines ("[prefs] ...").
    JsonStoreFile(QString folder, QString fileName, QString logTag);

    const QString &path() const { return m_path; }
    const QString &folder() const { return m_folder; }
    QString corruptPath() const { return m_path + QStringLiteral(".corrupt"); }

    // Reads the file's raw bytes. A missing file gives exists == false; a file that
    // exists but cannot be read gives an error text. Safe on any thread.
    struct Raw {
        bool exists = false;
        QByteArray bytes;
        QString readError; // the reason in words: "permission denied", "it is a folder"
        bool diskFull = false;
    };
    static Raw readRaw(const QString &path);

    // Parses raw bytes into the entries object. A file that is not a store file is
    // moved aside (logged once) and the result is empty. A file that exists but cannot
    // be opened (a folder, no permission, an I/O error) is kept where it is, told as
    // essential and unreadable, and unreadable() is true from then on: save() refuses.
    QJsonObject parse(const Raw &raw);
    bool unreadable() const { return m_unreadable; }
    // What a write to a file that could not be opened answers.
    static FileOutcome unreadableRefusal();
    // readRaw + parse.
    QJsonObject load();

    // Copies the current file aside as "<name>.corrupt" (replacing an older copy)
    // and logs why; for files whose frame is fine but some entries were unusable.
    void copyAside(const QString &reason);

    // Writes the entries atomically. Returns false (and logs the first failure of a
    // run of failures) when the file could not be written; the old file is then kept as
    // it was.
    bool save(const QJsonObject &entries);

    // The file's bytes for entries. Safe on any thread.
    static QByteArray encode(const QJsonObject &entries);
    // Records the outcome of a write made elsewhere: logs the first failure of a run of
    // failures. Returns whether the write succeeded.
    bool noteWrite(const FileOutcome &outcome);
    // The last write's outcome (ok before any write).
    const FileOutcome &lastWrite() const { return m_lastWrite; }

    void log(const QString &message) const;

private:
    void moveAside(const QString &reason);
    // corruptPath(), or "<name>.corrupt-<n>" when an older copy is already there.
    QString freeAsidePath() const;
    // Puts the damage in the data report, so the window tells it.
    void tell(const QString &reason, const QString &keptAt, const QString &outcome) const;

    QString m_folder;
    QString m_path;
    QString m_tag;
    bool m_failing = false;
    bool m_unreadable = false;
    FileOutcome m_lastWrite;
};

// Coalesces the writes of a store: changes mark it dirty, and one write happens on
// the next turn of the event loop (on the process clock), so a burst of changes costs
// one write. flush() writes at once; the owner calls it when it goes away, and
// pending changes are also written when the application is about to quit.
class PendingWrite : public QObject {
    Q_OBJECT
public:
    // write() persists the current state and returns whether it succeeded.
    explicit PendingWrite(std::function<bool()> write, QObject *parent = nullptr);

    void markDirty();
    bool isDirty() const { return m_dirty; }
    // Writes now when there are unwritten changes. True when nothing is left unwritten.
    bool flush();

private:
    std::function<bool()> m_write;
    qm::Timer m_timer;
    bool m_dirty = false;
};

// Writes bytes to path atomically with owner-only (0600) permissions, creating the
// folder (0700) when needed (platform::writeFileDurably: written, synced and closed
// before the rename; the old file is kept on any failure). Returns the reason in words
// ("the disk is full"), or an empty text on success.
QString writeFileAtomically(const QString &path, const QByteArray &bytes);

// Makes folder (and its parents) with owner-only permissions on the last one.
bool makePrivateFolder(const QString &folder);

} // namespace qm::platform::kv
