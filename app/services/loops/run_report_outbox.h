#pragma once
// The run-report outbox: the reports of card runs that the main backend has not
// answered for good yet, kept on disk so that they survive a lost network, a quit and
// a crash.
//
// One file per account in the product folder, "quillmere_run_reports_<account>.json"
// (the account id percent-encoded), holding one compact JSON array of entries in the
// order they were added:
//   {"loop_id": card id, "body": the report body as sent, "account_id": the account,
//    "report_id": "<microseconds since the epoch>_<sequence number>"}
// Elements that are not objects are ignored; a missing file reads as an empty list.
// The older shared file "quillmere_run_reports.json" (entries of every account, at
// least "loop_id" and "body") is read only to move its entries into the account files.
//
// Every step that reads or writes any of these files runs through one process-wide
// chain, one step after another: the step starts when everything queued before it has
// finished, its result or error goes to its caller, and a failed step does not break
// the chain. The file work itself runs on a worker. A file is written whole: to
// "<name>.tmp" with mode 0600, flushed to the disk, then renamed over the file, so a
// reader sees either the old or the new content. A file that cannot be read or does
// not hold a JSON array is moved aside as "<name>.corrupt" and the outbox starts anew,
// so one damaged file never blocks every later report.

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class RunReportOutbox {
public:
    static constexpr qint64 kSettleLimitMs = 2000;

    // "quillmere_run_reports_<account, percent-encoded>.json".
    static QString fileName(const QString &accountId);
    static QString legacyFileName() { return QStringLiteral("quillmere_run_reports.json"); }
    // The files in the product folder.
    static QString pathFor(const QString &accountId);
    static QString legacyPath();

    // A new report id: the current time in microseconds, "_" and a process-wide
    // sequence number.
    static QString mintReportId();

    // Adds a report of the card to the account's file, replacing an older report of
    // the same card and the same claim; the entry is on disk when this completes.
    // Gives the report id.
    static QCoro::Task<QString> enqueue(QString accountId, QString cardId, QVariantMap body);
    // Removes the entry; deletes the file when nothing is left.
    static QCoro::Task<void> acknowledge(QString accountId, QString reportId);
    // The account's entries (objects only), in file order.
    static QCoro::Task<QVariantList> entries(QString accountId);
    // Removes the entries with these report ids and writes the file back, an empty
    // array when nothing is left. Entries added meanwhile stay.
    static QCoro::Task<void> removeSettled(QString accountId, QStringList reportIds);
    // The legacy file's entries (objects only).
    static QCoro::Task<QVariantList> legacyEntries();
    // Moves the collected legacy entries into the account's file: each that the file
    // does not hold yet (same card, same claim) is added with the account and a new
    // report id; then the collected entries leave the legacy file. Gives how many
    // were added.
    static QCoro::Task<int> adoptLegacy(QString accountId, QVariantList collected);

    // Completes when every outbox step queued so far has finished, or after limitMs,
    // whichever comes first; never fails. The quit waits on it.
    static QCoro::Task<void> settle(qint64 limitMs = kSettleLimitMs);

    // Runs step as the next link of the chain, on a worker; its error goes to the
    // caller alone.
    static QCoro::Task<void> withOutbox(std::function<void()> step);

    // The file steps themselves (any thread). readFile: a missing file is empty; one
    // that cannot be read or is not a JSON array is moved aside as "<name>.corrupt"
    // and read as empty; throws std::runtime_error when it cannot even be moved.
    static QVariantList readFile(const QString &path);
    // Writes entries to "<path>.tmp" (0600), syncs it to the disk and renames it over
    // path; throws std::runtime_error on failure (the old file stays).
    static void writeFile(const QString &path, const QVariantList &entries);
};

} // namespace qm
