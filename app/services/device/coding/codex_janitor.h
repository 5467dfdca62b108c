#pragma once
// Keeps the coding agent's folders and processes tidy: removes old installs of the
// runtime, interrupted downloads, session logs that no project refers to any more (two
// weeks after their last change), temporary files and, in a thorough sweep, oversized
// log databases; and stops coding-agent processes started from this program's runtime
// folder that were left running. The file work runs on a worker thread.

#include "models/agent/coding_records.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

class CodexJanitor {
public:
    static constexpr qint64 kSessionKeepMs = 14LL * 24 * 3600 * 1000;
    static constexpr qint64 kSmallLogDbBytes = 8LL * 1024 * 1024;

    static CodexJanitor &instance();

    QCoro::Task<CleanupReport> sweep(bool aggressive = false);
    // The number of process trees stopped.
    QCoro::Task<int> reapOrphans();
    // The ids of running programs named "codex" whose executable lies in the runtime
    // folder (read from /proc).
    QCoro::Task<QList<qint64>> findOurProcesses();

    // What a sweep needs to know, gathered on the UI thread before the file work.
    struct SweepInput {
        QString runtimeRoot;
        QString codexHome;
        QString keptVersion;
        QSet<QString> threadIds;
        bool projectsUnreadable = false;
        bool aggressive = false;
        qint64 nowMs = 0;
        // One removal; the default deletes a file or a whole folder.
        std::function<bool(const QString &)> remove;
    };
    // The sweep itself (throws when a folder it must list cannot be listed).
    static CleanupReport sweepFolders(const SweepInput &input);

    // The bytes of a file, or of every file below a folder (links not followed; what
    // cannot be measured counts 0).
    static qint64 sizeOf(const QString &path);
    // Deletes a file, or a folder with everything in it (a link itself, never its target).
    static bool removeEntry(const QString &path);

    // Tests: how an entry is removed (a failure the file system would not give here).
    void setRemover(std::function<bool(const QString &)> remove) { m_remove = std::move(remove); }

private:
    std::function<bool(const QString &)> m_remove;
};

} // namespace qm
