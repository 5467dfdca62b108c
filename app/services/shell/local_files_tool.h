#pragma once
// The files tool: reads, lists, searches, inspects, opens and changes files on this
// computer for the agent and the person's other devices. The device tool dispatcher
// asks for the approval facts of a call, puts them through the approval gate, and then
// runs the call; the tool's own path rules hold even for calls the person approved.
//
// Reads work anywhere except credential stores, and a walk (list, search, copy, move)
// leaves out the credential stores and secret files it meets. Writes, moves and deletes stay inside
// the writable roots (the home folder and the drives the person attached under
// /media/<user> or /run/media/<user>), never a drive's root, never system or program
// folders, never the files that govern the agent. A delete outside the product folder
// goes to the Trash; inside it, and for what the agent made in this conversation, it
// is permanent.

#include "services/device/approvals/approval_policy.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class LocalFilesTool {
public:
    static constexpr qint64 kTextLimitBytes = 524'288;
    static constexpr int kBinarySniffBytes = 8'000;
    static constexpr int kListLimit = 200;
    static constexpr int kSearchLimit = 50;
    static constexpr int kMatchedLineChars = 400;

    // The approval facts of one call (the action and its arguments), judged with probe.
    static ApprovalFacts facts(const QString &action, const QVariantMap &args, const PathProbe &probe);
    // Runs one call the gate allowed; the tool's result map. Refusals and bad arguments
    // are raised (ToolArgumentError, ToolStateError); open on a missing folder returns
    // {"ok": false, "error"}.
    QCoro::Task<QVariantMap> execute(QString action, QVariantMap args);

    // The home folder: USERPROFILE, else HOME, else empty.
    static QString home();
    // The product folder "Quillmere" in the home folder ("Quillmere" when home is empty).
    static QString workspace();
    // path (made absolute and normalised) equals folder or lies inside it.
    static bool inside(const QString &path, const QString &folder);
    // The path made absolute and normalised ("." and ".." collapsed).
    static QString normalised(const QString &path);
    // The hidden folder or file of the home folder (".config", ".bash_history") a path lies
    // in, outside the workspace; empty when none. Programs keep their settings, logins and
    // histories there: the agent's processes are never shown them, the files tool asks
    // before it looks inside one, and its walks list them without going in.
    static QString hiddenPlaceOf(const QString &path, const QString &home, const QString &workspace);
    // The writable roots: the home folder, then the attached drives; computed once.
    static QStringList writableRoots();
    // Tests: serve these roots instead (none: compute them again).
    static void overrideRootsForTests(std::optional<QStringList> roots);

    // read: what a read through the path reaches; write: what a write through it changes;
    // entry: the entry itself (a delete, the source of a move, the destination a copy or a
    // move replaces), a link there staying a link.
    enum class Check { read, write, entry };
    // The path rules, judged on the real place (links resolved, see files::realPath) and
    // on the path as written; the real place, which every later step uses, or a raised
    // refusal.
    static QString check(const QString &path, Check mode);

    // Whether a relative path matches a search "name" pattern.
    static bool globMatch(const QString &relative, const QString &pattern);

    // Text split at "\r\n", "\n" or "\r"; a break at the very end starts no further line.
    static QStringList splitLines(const QString &text);
};

// The Trash of the freedesktop desktops: the home trash in the data folder, or the
// trash at the top of the drive the entry lives on. The entry is moved there with its
// ".trashinfo" record, so a file manager can restore it.
class Trash {
public:
    // True when the entry went to the Trash; false on any failure (nothing changed).
    static bool move(const QString &path);
    // The home trash: "Trash" in the local data folder.
    static QString homeTrash();
};

} // namespace qm
