#pragma once
// The records of the coding agent's work that several services share: one code
// project folder, the answer to "which project does this name mean", and the report of
// a clean-up of the coding agent's folders and processes.

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qm {

// One code folder the coding agent works in.
struct CodeProject {
    QString name;
    QString path; // folder-key form for a remembered folder
    bool confirmed = false;
    std::optional<QString> codexThreadId;
    std::optional<QDateTime> lastActiveAt;

    // The lower-cased name, its spaced form ("-", "_" and "." runs as one blank) and
    // every piece of it split at those runs and blanks.
    QSet<QString> terms() const;

    bool operator==(const CodeProject &) const = default;
};

// The answer of a project look-up: the project found, or the trimmed query with the
// candidates it could not choose between.
struct ProjectMatch {
    std::optional<CodeProject> project;
    QString query;
    QList<CodeProject> candidates;

    bool ambiguous() const { return candidates.size() >= 2; }
};

// What a clean-up did.
struct CleanupReport {
    int processesStopped = 0;
    qint64 bytesFreed = 0;
    QStringList removed;
    QStringList kept;
    QStringList problems;

    // Something was stopped, freed or removed.
    bool didAnything() const;
    // The bytes freed in megabytes ("0 MB", "0.5 MB", "123 MB") or, from 1,024 MB on,
    // gigabytes with two decimals ("1.50 GB").
    QString freedHuman() const;
    // "Nothing to clean up." or what was done, in lower case, ending with a full stop.
    QString summary() const;
    // "processes_killed", "freed", "bytes_freed", and "removed", "kept" and "problems"
    // when not empty.
    QVariantMap toJson() const;
};

// A byte count in the form of CleanupReport::freedHuman.
QString readableBytes(qint64 bytes);

} // namespace qm
