#pragma once
// The code folders the coding agent works in, kept in ".quillmere/code-projects.json"
// under the home folder: it says which project a name or a path means, finds projects
// by walking the usual code folders, marks projects the person confirmed, and keeps
// per project the coding agent's last thread and the time of its last session so that
// work can be resumed.
//
// The file is read once, on the first operation; from then on the list in memory is
// the registry and every change is written through at once (atomically, owner-only).
// A file that exists but cannot be read or decoded is never overwritten blindly: it is
// first copied aside as "code-projects.json.corrupt" (a later one gets a time suffix),
// the registry starts empty, and while such a copy exists the registry counts as
// unreadable, so the housekeeping leaves the coding agent's sessions alone.

#include "models/agent/coding_records.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class ProjectRegistry {
public:
    // The walk of a scan stops after this many projects and never goes this deep.
    static constexpr int kScanLimit = 200;
    static constexpr int kScanDepth = 4;

    static ProjectRegistry &instance();
    // Tests: a fresh registry that reads the file again.
    static void resetInstanceForTests();

    QCoro::Task<QList<CodeProject>> all();
    // The project of folder, added when new; confirmed marks it (never unmarks).
    QCoro::Task<CodeProject> remember(QString folder, bool confirmed = false);
    QCoro::Task<void> confirm(QString folder);
    // The thread (trimmed; blank clears it) and now as the last session of every
    // project of that folder.
    QCoro::Task<void> noteSession(QString folder, QString threadId);
    QCoro::Task<std::optional<CodeProject>> lastActive();
    QCoro::Task<ProjectMatch> resolve(QString query);
    // The projects found under the default roots (a project under two roots twice),
    // each remembered unconfirmed.
    QCoro::Task<QList<CodeProject>> scan();

    // Where a scan looks, in order; drive letters have no place on this platform.
    static QStringList defaultRoots();
    static bool looksAbsolute(const QString &text);
    // A folder's key: trimmed, "\" as "/", trailing separators dropped (a root keeps
    // its own); case kept, compared exactly.
    static QString folderKey(const QString &folder);
    static QString file();
    // Whether the registry file could not be read this run, or a copy kept aside from
    // such a run still waits for the person.
    bool unreadable();

    // Folders a scan never enters (beside every folder whose name begins with ".").
    static const QStringList &skippedFolders();

    // The registry file's text for a list of projects.
    static QByteArray encode(const QList<CodeProject> &projects);
    // The projects of a file's text; none when it is not a registry.
    static std::optional<QList<CodeProject>> decode(const QByteArray &text);

private:
    QList<CodeProject> &loaded();
    void save();
    CodeProject &rememberInMemory(const QString &folder, bool confirmed);

    std::optional<QList<CodeProject>> m_projects;
    bool m_unreadable = false;
};

} // namespace qm
