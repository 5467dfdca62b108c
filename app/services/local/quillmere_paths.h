#pragma once
// Where the program keeps what it makes on this computer: one data folder, "Quillmere"
// in the home folder, shared by the local video tools and the agent, plus a private
// folder for the local helper service's secret. Functions that give a folder create it
// (with its parents) when it is missing.
//
// Secrets (the service's token, the browser worker's shared secret) are files only this
// user can read (0600) in folders only this user can enter (0700).

#include <QDateTime>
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

    // The local helper service's private folder (QUILLMERE_PRIVATE_DIR, else
    // "Quillmere/local-service" in the local application data folder); not created.
    static QString localServicePrivateDir();
    // The service's access token: "token" in the private folder, else in ".local-service"
    // under the root, the first whose trimmed text has at least 32 characters; else empty.
    static QString localServiceToken();
    // ".local-service/endpoint.json" and ".local-service/service.log" (the folder is made).
    static QString localServiceEndpoint();
    static QString localServiceLog();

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
    // ".agent-cache/browser/worker.log" (the folder made).
    static QString browserWorkerLog();
    // The browser worker's shared secret in ".agent-cache/browser/.worker-auth": the
    // stored one when it has at least 32 characters, else 64 new random hexadecimal
    // digits written there (0600). A failed write still gives the new secret.
    static QString browserWorkerAuthToken();
    // Keeps the 20 newest run folders of the browser worker; never throws.
    static void pruneBrowserRuns();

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
