#pragma once
// One ledger of the poster: a JSON object in a file of the "social-post" folder, read and
// changed whole. Every change is one read-modify-write with no wait inside it, under an
// advisory lock of the file's companion ".lock", so two records at the same moment (in
// this process or another copy of the program) never lose each other. The new content
// goes to a temporary file that is synced to disk and then renamed over the ledger: a
// crash mid-write leaves the old ledger or the new one, never half of either.
//
// A ledger that does not read as a JSON object is not taken as empty: it is moved aside
// ("<name>.damaged-<ms since the epoch>") and the keys still legible in it are handed to
// the owner (`onDamaged`), which decides what they mean and what the ledger holds from
// then on (the poster counts their posts as unclear, so a lost record cannot let a post
// go out twice).

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

namespace qm {

class LedgerFile {
public:
    // Called inside the lock when a damaged ledger was moved aside: the keys read from
    // it and where it now lies. What it gives is the ledger's new content (written at
    // once when not empty).
    using DamagedHandler = std::function<QVariantMap(const QStringList &keys, const QString &asidePath)>;

    explicit LedgerFile(QString path, DamagedHandler onDamaged = {});

    QString path() const { return m_path; }

    // The ledger's object; empty when the file is missing (or was damaged, see above).
    QVariantMap read() const;
    // Reads, lets change edit the object and, when it says so (true), writes it back.
    // Throws std::runtime_error when the file cannot be written; the ledger is then
    // unchanged on disk.
    void change(const std::function<bool(QVariantMap &entries)> &change) const;

    // The keys of object entries ("key": {) still legible in damaged text.
    static QStringList legibleKeys(const QByteArray &text);

private:
    QVariantMap readLocked() const;
    void writeLocked(const QVariantMap &entries) const;

    QString m_path;
    DamagedHandler m_onDamaged;
};

} // namespace qm
