#pragma once
// Where the program keeps what it makes on this computer: one data folder, "Quillmere"
// in the home folder (the person's workspace), shared by the local video tools and the
// agent, plus the private data folder (platform::productLocalDir, ~/.local/share/Quillmere)
// for everything the program trusts. Functions that give a folder create it (with its
// parents) when it is missing.
//
// The workspace is the agent's to read and write: its tools, the shell and Python work
// there. So nothing the program believes or runs lives in it: the agent browser's profile
// with its DevTools port file, the local helper service's endpoint, token and key, the
// browser worker's secret, the posting sessions, ledger and runtime, the editor window
// memory and the homes of the program's own helpers are in the private data folder, which
// the agent's sandbox hides. moveTrustedFilesOutOfWorkspace moves what an older version
// left in the workspace once, at the first start of this version, and only what it can
// check.
//
// Secrets (the service's token and key, the browser worker's shared secret) are files
// only this user can read (0600) in folders only this user can enter (0700).

#include <QDateTime>
#include <QList>
#include <QString>

namespace qm {

class QuillmerePaths {
public:
    // The data folder; created with its README the first time, then remembered.
    static QString root();
    // Tests: forget the remembered root (the home folder changed).
    static void forgetRoot();

    // A path relative to the root ("a/b") as an absolute path.
    static QString resolve(const QString &relative);

    // Whether path is a regular file (not a link) of this user that gives group and
    // others no access: the condition for trusting what the local service wrote.
    static bool isOwnerOnly(const QString &path);

    // The private data folder (platform::productLocalDir), made 0700.
    static QString privateRoot();
    // A path relative to the private data folder, its folder made 0700.
    static QString privatePath(const QString &relative);

    // The local helper service's private folder (QUILLMERE_PRIVATE_DIR, else
    // "local-service" in the private data folder); not created.
    static QString localServicePrivateDir();
    // The service's access token: the trimmed text of "token" in its private folder when
    // it is owner-only and has at least 32 characters; else empty.
    static QString localServiceToken();
    // "endpoint.json", "service.log" and "service.key" in the service's private folder
    // (made 0700).
    static QString localServiceEndpoint();
    static QString localServiceLog();
    static QString localServiceKeyFile();
    // The key the service proves itself with (see LocalService): 32 random bytes, kept as
    // 64 hexadecimal digits in localServiceKeyFile (0600); a missing or short one is made
    // anew. Empty when it can neither be read nor written.
    static QByteArray localServiceKey();

    struct Moved {
        QString from;
        QString to;
        bool done = false;
        QString why; // when not done
    };
    // Moves what an older version kept in the workspace into the private data folder:
    // ".browser" to "browser", ".local-service"'s endpoint, token and log to the service's
    // private folder, the browser worker's ".worker-auth" and "worker.log" to
    // "browser-worker", "account-sessions", "social-post" and "editor-windows.json" as
    // they are, and the helpers' homes ".export" and ".video-driver" to "homes/export"
    // and "homes/video-driver". It runs once: afterwards (workspaceMoveMarker exists) it
    // moves nothing, since what is found in the workspace then may be the agent's. A
    // place that is not there is skipped; a link, what is not plainly this account's
    // (another owner, a link, a second name or a mode others may write anywhere in it)
    // or does not hold what the program writes (a JSON file that is no object, a secret
    // that is no one-line key), a place whose new one exists already, ".browser" while a
    // browser runs from it, or a move that fails is left where it is, said in the log and
    // in the result. Nothing is deleted. Blocking; start-up runs it on a worker.
    static QList<Moved> moveTrustedFilesOutOfWorkspace();
    // The note in the private data folder that the move has run.
    static QString workspaceMoveMarker();

    // "quillmere-projects/<uid>/agent" (made).
    static QString agentProjectRoot(const QString &accountId);
    // The kind's folder of one project (made); throws std::invalid_argument for a kind
    // outside the table ("unknown media kind: <kind>").
    static QString projectMediaDir(const QString &kind, const QString &project, const QString &accountId);
    // The folder name of a media kind; empty for an unknown kind.
    static QString kindFolder(const QString &kind);

    // Lower case; runs of characters other than a-z, 0-9, ".", "_" and "-" become one
    // "-"; no dash at either end; at most 64 characters.
    static QString safeSlug(const QString &text);
    // Runs of characters other than A-Z, a-z, 0-9, "_" and "-" become one "-".
    static QString safeUidSegment(const QString &text);
    // "2025-03-07-0905" from the value's own fields.
    static QString renderStamp(const QDateTime &time);

    // ".agent-cache/browser/<run>" (made, the browser folder 0700).
    static QString browserRun(const QString &runId);
    // ".agent-cache/browser/<run>/step_NN.png", relative to the root.
    static QString browserShotRelative(const QString &runId, int step);
    // "browser-worker/worker.log" in the private data folder (the folder made).
    static QString browserWorkerLog();
    // The browser worker's shared secret in "browser-worker/.worker-auth" in the private
    // data folder: the stored one when it has at least 32 characters, else 64 new random
    // hexadecimal digits written there (0600). A failed write still gives the new secret.
    static QString browserWorkerAuthToken();
    // Keeps the 20 newest run folders of the browser worker; never throws.
    static void pruneBrowserRuns();

    // The homes of the program's own helper programs: "homes/<name>" in the private
    // data folder (made).
    static QString helperHome(const QString &name);

    // ".hyperframes" with ".hyperframes/.runs" (made).
    static QString hyperframesProject();
    static QString hyperframesRuns();
    // Keeps the 10 newest scratch files directly in ".hyperframes/.runs"; subfolders stay.
    static void pruneHyperframesRuns();
    // ".hyperframes/blocks/user" for "user", else ".hyperframes/blocks/starter" (made).
    static QString blocksDir(const QString &which);
    // The block's folder in blocksDir (not made); throws std::invalid_argument "block
    // name is empty after slugging".
    static QString blockDir(const QString &which, const QString &blockName);
};

} // namespace qm
