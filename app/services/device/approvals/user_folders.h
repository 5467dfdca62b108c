#pragma once
// The person's own folders, and the folder resolver of one command classification.
//
// `UserFolders` is resolved once from the environment and then kept. `Where` answers
// the folder questions the command rules ask about a command: whether a path is the
// agent's own, how a relative path resolves, which home-folder variables it uses,
// whether a delete covers a whole personal folder or drive, which paths a delete, a
// move, a redirection or a write command names, and whether a program file was
// downloaded.
//
// Paths are compared by a normalised key (trimmed, outer quotes removed, "/" for "\",
// no trailing separator; lower case only for drive and network-share paths, since
// POSIX file names are case-sensitive), so slash direction, quotes and trailing
// slashes do not matter. Both path forms are understood: POSIX paths
// ("/home/ann/x", "~/x") and drive paths ("C:\Users\ann\x"); a relative path is joined
// to its base with the separator that base already uses ("/" for a POSIX base).

#include "services/device/approvals/approval_policy.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qm {

struct UserFolders {
    QString home;
    QString documents;
    QString desktop;
    QString downloads;

    // The person's folders: home is USERPROFILE, else HOME, else empty; documents,
    // desktop and downloads are the XDG user folders when they are set to something
    // other than home, else home joined with "Documents", "Desktop" and "Downloads"
    // (empty when home is empty). Resolved on first use and then kept.
    static const UserFolders &current();
    // The folders of a home folder with the default names (tests, other users).
    static UserFolders forHome(const QString &home);
};

class Where {
public:
    Where(const QString &workspace, const QString &workingFolder, const PathProbe &probe);

    // Normalised comparison key of a path (case kept for POSIX paths).
    static QString key(const QString &path);
    // True when `pathKey` equals `folderKey` or lies inside it; no for an empty folder key.
    static bool within(const QString &pathKey, const QString &folderKey);
    // Absolute: begins with a slash or backslash, or with a drive letter, a colon and a
    // slash or backslash ("C:x" is relative).
    static bool isAbsolute(const QString &path);
    // `path` appended to `base` (an absolute path is returned unchanged), not normalised.
    static QString join(const QString &base, const QString &path);
    // "." and ".." elements and repeated separators collapsed.
    static QString normalise(const QString &path);
    // The path without its last element; a root is its own parent.
    static QString dirname(const QString &path);

    // The skill folders the program loads, relative to the home folder, in the order they
    // are searched: the person's other AI tools' folder, then the program's own.
    static const QStringList &skillFolders();

    // The agent's own: within the workspace, or within the home folder's ".quillmere"
    // folder except the files that govern the agent (its device policy, tool-server
    // list and skills), which only the program's own code writes.
    bool ours(const QString &path) const;
    // True when the path is one of the files that govern the agent (or inside one of the
    // skill folders it loads).
    bool governs(const QString &path) const;
    // The same, or a folder in the home folder that holds them (the agent's settings
    // folder, the other AI tools' folder): deleting or moving it removes them.
    bool holdsGoverningFiles(const QString &path) const;
    // An absolute path unchanged, else the working folder joined with it and normalised.
    QString resolve(const QString &path) const;
    // $env:USERPROFILE, %USERPROFILE%, $HOME / ${HOME} and a standalone "~" replaced by
    // the home folder (nothing changes when the home folder is not known).
    QString expand(const QString &text) const;
    // The personal folder, workspace or drive that a delete of `paths` (or of everything
    // in the working folder, as written in `text`) would empty; none otherwise.
    std::optional<QString> wholeFolder(const QStringList &paths, const QString &text) const;
    // The resolved relative targets of the delete and move commands in `text`; empty
    // when a target uses a wildcard or a variable.
    QStringList relativeTargets(const QString &text) const;
    // The resolved files that output redirections in `text` write.
    QStringList redirectTargets(const QString &text) const;
    // The resolved targets of the write commands in `text` (PowerShell and POSIX ones).
    QStringList relativeWriteTargets(const QString &text) const;
    // The program lies in the downloads folder or under a temp folder.
    bool isDownloaded(const QString &path) const;

    // The first place in `expandedText` that lies in another person's home folder
    // (/home/<name>, /Users/<name>, /root, ~<name>) and not in this person's; none
    // when there is no such place.
    std::optional<QString> otherPersonsHome(const QString &expandedText) const;
    // A system folder of this computer (/etc, /usr, /boot, /proc, /sys, /var except
    // /var/tmp, /lib…, /bin, /sbin, /opt, /srv, /root), outside the home folder.
    bool isSystemFolder(const QString &path) const;

    const QString &workspace() const { return m_workspace; }
    const QString &workspaceKey() const { return m_workspaceKey; }
    const QString &homeKey() const { return m_homeKey; }
    const QString &workingFolder() const { return m_workingFolder; }
    const PathProbe &probe() const { return m_probe; }

private:
    PathProbe m_probe;
    QString m_workspace;
    QString m_workspaceKey;
    QString m_homeKey;
    QString m_workingFolder;
};

} // namespace qm
