// The approval facts of a files tool call: what it would do, in the approval engine's
// terms, judged before it runs. The tool's own path rules still apply when it runs.

#include "services/device/approvals/user_folders.h"
#include "services/shell/command_rules.h"
#include "services/shell/local_files_steps.h"
#include "services/shell/local_files_tool.h"

#include <QDir>
#include <QFileInfo>

namespace qm {

namespace {

ApprovalFacts filesFacts(ApprovalClass cls, const QString &what, const QString &target, const QString &reason = {}) {
    return factsOf(cls, what, target, reason);
}

QString prepared(const QVariantMap &args, const char *key) {
    const QString text = args.value(QString::fromLatin1(key)).toString().trimmed();
    return text.isEmpty() ? QString() : LocalFilesTool::normalised(text);
}

// Where a call really lands: every link resolved, the last one too unless the call takes
// the entry itself (a delete, a move's source, the destination of a copy or move).
QString realPlace(const QString &path, bool followLast) {
    return path.isEmpty() ? QString() : files::realPath(path, followLast);
}

// The secret-holding file a read reaches, named as written or at its real place.
std::optional<QString> secretRead(const QString &written, const QString &real) {
    if (const std::optional<QString> secret = CommandRules::secretNamedIn(real))
        return secret;
    return CommandRules::secretNamedIn(written);
}

ApprovalFacts readsSecret(const QString &what, const QString &target, const QString &secret) {
    return factsOf(ApprovalClass::secretRead, what, target,
                   QStringLiteral("it reads ") + secret + QStringLiteral(", which usually holds a password or key"));
}

QString parentOf(const QString &path) { return path.isEmpty() ? QString() : QFileInfo(path).absolutePath(); }

bool says(const PathTest &test, const QString &path) { return !path.isEmpty() && test && test(path); }

// The shell's rows for places that start programs on their own (autostart, shell
// profiles, git hooks, user services); a file made there runs later without asking.
const CommandRule *startsPrograms(const QString &path) {
    static const QList<CommandRule> rows = [] {
        QList<CommandRule> picked;
        for (const CommandRule &row : CommandRules::systemRules()) {
            for (const char *word : {"autostart", "Startup folder", "starts with Windows", "shell profile", "git hook",
                                     "starts on its own"}) {
                if (row.phrase.contains(QLatin1String(word))) {
                    picked << row;
                    break;
                }
            }
        }
        return picked;
    }();
    if (path.isEmpty())
        return nullptr;
    return CommandRules::firstMatch(rows, path);
}

// A place the shell refuses to change outright, or one of the files that govern the
// agent: the same refusal as for a command that writes there.
std::optional<ApprovalFacts> protectedWrite(const QString &path, const QString &target, const Where &where) {
    if (path.isEmpty())
        return std::nullopt;
    const bool governs = where.holdsGoverningFiles(path);
    if (!governs && !CommandRules::firstMatch(CommandRules::forbiddenPaths(), path).hasMatch())
        return std::nullopt;
    return protectedLocationFacts(target, path);
}

// The facts of a change that lands somewhere that starts programs: asked as a
// system-level change, whatever the folder.
ApprovalFacts startingPrograms(ApprovalFacts facts, const CommandRule &row) {
    facts.approvalClass = ApprovalClass::system;
    facts.reason = row.phrase;
    facts.rememberNote.reset();
    return facts;
}

bool isWholeFolderOrDrive(const QString &path, const PathProbe &probe) {
    if (path == QLatin1String("/"))
        return true;
    const QString key = Where::key(path);
    for (const QString &folder : probe.personalFolders) {
        if (!folder.isEmpty() && Where::key(LocalFilesTool::normalised(folder)) == key)
            return true;
    }
    const QString home = LocalFilesTool::home();
    for (const QString &root : LocalFilesTool::writableRoots()) {
        if (Where::key(root) == key && Where::key(home) != key)
            return true;
    }
    return false;
}

ApprovalFacts readsHiddenPlace(const QString &what, const QString &target, const QString &place) {
    return factsOf(ApprovalClass::secretRead, what, target,
                   QStringLiteral("it is in ") + place +
                       QStringLiteral(", a hidden place of your home folder where programs keep their settings, "
                                      "logins and histories"));
}

ApprovalFacts judge(const QString &action, const QString &p, const QString &t, const QString &written,
                    const PathProbe &probe, const Where &where) {
    const auto ours = [&where](const QString &path) { return !path.isEmpty() && where.ours(path); };
    const QString arrow = p + QStringLiteral(" \u2192 ") + t;
    // As written and where it really lands.
    const QString home = probe.home.isEmpty() ? LocalFilesTool::home() : probe.home;
    QString hidden = LocalFilesTool::hiddenPlaceOf(p, home, LocalFilesTool::workspace());
    if (hidden.isEmpty())
        hidden = LocalFilesTool::hiddenPlaceOf(written, home, LocalFilesTool::workspace());
    // A place that holds credentials is refused when the call runs, whatever the person
    // would answer: there is nothing to ask.
    if (!hidden.isEmpty() && (CommandRules::credentialNamedIn(p) || CommandRules::credentialNamedIn(written)))
        hidden.clear();

    if (action == QLatin1String("read")) {
        if (const std::optional<QString> secret = secretRead(written, p))
            return readsSecret(QStringLiteral("Read a file that usually holds a password or key"), p, *secret);
        if (!hidden.isEmpty())
            return readsHiddenPlace(QStringLiteral("Read a hidden file"), p, hidden);
        return filesFacts(ApprovalClass::read, QStringLiteral("Read a file"), p);
    }
    if (action == QLatin1String("search")) {
        if (const std::optional<QString> secret = secretRead(written, p))
            return readsSecret(QStringLiteral("Search a file that usually holds a password or key"), p, *secret);
    }
    if (action == QLatin1String("list") || action == QLatin1String("search") || action == QLatin1String("info") ||
        action == QLatin1String("open")) {
        if (!hidden.isEmpty())
            return readsHiddenPlace(QStringLiteral("Look at hidden files"), p, hidden);
        return filesFacts(ApprovalClass::read, QStringLiteral("Look at files"), p);
    }
    if (action == QLatin1String("mkdir")) {
        ApprovalFacts f = filesFacts(ApprovalClass::createNew, QStringLiteral("Make a folder"), p);
        f.creates << p;
        return f;
    }
    if (action == QLatin1String("write") || action == QLatin1String("edit")) {
        const bool existing = says(probe.exists, p) && !says(probe.madeHere, p);
        if (existing && !ours(p)) {
            ApprovalFacts f = filesFacts(ApprovalClass::editOutside, QStringLiteral("Change a file"), p,
                                         QStringLiteral("it is outside your Quillmere folder and is already there"));
            f.rememberNote = parentOf(p);
            return f;
        }
        if (existing)
            return filesFacts(ApprovalClass::changeInside, QStringLiteral("Change a file in your Quillmere folder"), p);
        ApprovalFacts f = filesFacts(ApprovalClass::createNew, QStringLiteral("Create a file"), p);
        f.creates << p;
        return f;
    }
    const bool targetNew = !says(probe.exists, t) || says(probe.madeHere, t);
    if (action == QLatin1String("copy")) {
        // A copy reads its source: a secret copied elsewhere is a secret read.
        if (const std::optional<QString> secret = secretRead(written, p))
            return readsSecret(QStringLiteral("Copy a file that usually holds a password or key"), arrow, *secret);
        if (!hidden.isEmpty())
            return readsHiddenPlace(QStringLiteral("Copy a hidden file"), arrow, hidden);
        if (targetNew) {
            ApprovalFacts f = filesFacts(ApprovalClass::createNew, QStringLiteral("Copy a file"), arrow);
            f.creates << t;
            return f;
        }
        if (ours(t))
            return filesFacts(ApprovalClass::changeInside, QStringLiteral("Replace a file in your Quillmere folder"),
                              arrow);
        ApprovalFacts f = filesFacts(ApprovalClass::editOutside, QStringLiteral("Replace a file"), arrow,
                                     QStringLiteral("it replaces ") + t + QStringLiteral(", which is already there"));
        f.rememberNote = parentOf(t);
        return f;
    }
    if (action == QLatin1String("move")) {
        const bool sourceOurs = ours(p) || says(probe.madeHere, p);
        if (sourceOurs && targetNew) {
            ApprovalFacts f = filesFacts(ours(t) ? ApprovalClass::changeInside : ApprovalClass::createNew,
                                         QStringLiteral("Move a file"), arrow);
            f.creates << t;
            return f;
        }
        if (sourceOurs && ours(t))
            return filesFacts(ApprovalClass::changeInside, QStringLiteral("Move a file in your Quillmere folder"),
                              arrow);
        if (!sourceOurs) {
            ApprovalFacts f =
                filesFacts(ApprovalClass::removeOutside, QStringLiteral("Move a file"), arrow,
                           QStringLiteral("it is outside your Quillmere folder, and moving it takes it from "
                                          "where it is"));
            f.rememberNote = parentOf(p);
            if (targetNew)
                f.creates << t;
            return f;
        }
        ApprovalFacts f = filesFacts(ApprovalClass::editOutside, QStringLiteral("Replace a file"), arrow,
                                     QStringLiteral("it replaces ") + t + QStringLiteral(", which is already there"));
        f.rememberNote = parentOf(t);
        return f;
    }
    if (action == QLatin1String("delete")) {
        const bool folder = QFileInfo(p).isDir();
        if (!p.isEmpty() && isWholeFolderOrDrive(p, probe)) {
            ApprovalFacts f =
                filesFacts(ApprovalClass::wipe, QStringLiteral("Delete everything in ") + p, p,
                           QStringLiteral("it removes a whole personal folder or drive; it goes to the Trash, "
                                          "so it can be undone"));
            f.removes << p;
            return f;
        }
        if (ours(p))
            return filesFacts(ApprovalClass::changeInside,
                              folder ? QStringLiteral("Delete a folder in your Quillmere folder")
                                     : QStringLiteral("Delete a file in your Quillmere folder"),
                              p);
        if (says(probe.madeHere, p))
            return filesFacts(ApprovalClass::createNew, QStringLiteral("Remove a file made in this conversation"), p);
        if (probe.addsUpToWipe && !p.isEmpty() && probe.addsUpToWipe({p})) {
            QString what = QStringLiteral("Delete most of ") + parentOf(p);
            if (probe.wipeTally) {
                if (const std::optional<WipeTally> tally = probe.wipeTally({p}))
                    what = QStringLiteral("Delete ") + QString::number(tally->gone) + QStringLiteral(" of the ") +
                           QString::number(tally->total) + QStringLiteral(" things in ") + parentOf(p);
            }
            ApprovalFacts f =
                filesFacts(ApprovalClass::wipe, what, p,
                           QStringLiteral("with the other deletes of this step and what this run has already "
                                          "deleted, it removes at least half of that folder; it goes to the "
                                          "Trash, so it can be undone"));
            f.removes << p;
            return f;
        }
        ApprovalFacts f =
            filesFacts(ApprovalClass::removeOutside,
                       folder ? QStringLiteral("Delete a folder") : QStringLiteral("Delete a file"), p,
                       QStringLiteral("it is outside your Quillmere folder; it goes to the Trash, so it can be "
                                      "undone"));
        f.rememberNote = parentOf(p);
        f.removes << p;
        return f;
    }
    return filesFacts(ApprovalClass::ordinary, QStringLiteral("Use the file tool"), p);
}

} // namespace

ApprovalFacts LocalFilesTool::facts(const QString &action, const QVariantMap &args, const PathProbe &probe) {
    // Judged where the call really lands, as the tool's own path rules are.
    const QString writtenP = prepared(args, "path");
    const QString writtenT = prepared(args, "to");
    const bool takesEntry = action == QLatin1String("delete") || action == QLatin1String("move");
    const QString p = realPlace(writtenP, !takesEntry);
    const QString t = realPlace(writtenT, false);
    PathProbe own = probe;
    if (own.home.isEmpty())
        own.home = home();
    const Where where(workspace(), workspace(), own);
    ApprovalFacts facts = judge(action, p, t, writtenP, probe, where);

    // Where a change lands, as written and really: a place that is off limits, or one
    // that starts programs.
    QStringList changed;
    if (action == QLatin1String("mkdir") || action == QLatin1String("write") || action == QLatin1String("edit") ||
        action == QLatin1String("delete"))
        changed << p << writtenP;
    else if (action == QLatin1String("copy"))
        changed << t << writtenT;
    else if (action == QLatin1String("move"))
        changed << p << writtenP << t << writtenT;
    for (const QString &path : changed) {
        if (std::optional<ApprovalFacts> refused = protectedWrite(path, facts.target, where))
            return *refused;
    }
    for (const QString &path : changed) {
        if (const CommandRule *row = startsPrograms(path))
            return startingPrograms(facts, *row);
    }
    return facts;
}

} // namespace qm
