// Classification of a shell command into approval facts.

#include "services/shell/command_rules.h"

#include "services/device/approvals/ecma_pattern.h"
#include "services/shell/read_only_command.h"

#include <QSet>

namespace qm {

namespace {

constexpr CaseMode CS = CaseMode::Sensitive;
constexpr CaseMode CI = CaseMode::Insensitive;

const QString kProtectedTail = QStringLiteral(
    "). System folders and credentials are off limits, and this is not something I can ask you to approve.");

ApprovalFacts make(ApprovalClass cls, const QString &what, const QString &target, const QString &reason = {}) {
    return factsOf(cls, what, target, reason);
}

ApprovalFacts refuseCommand(const QString &target, const QString &phrase) {
    return make(ApprovalClass::forbidden, QStringLiteral("Quillmere will not do that"), target,
                QStringLiteral("Quillmere will not do that: ") + phrase + u'.');
}

ApprovalFacts protectedLocation(const QString &target, const QString &matched) {
    return protectedLocationFacts(target, matched);
}

bool probeSays(const PathTest &test, const QString &path) { return test ? test(path) : false; }

} // namespace

ApprovalFacts factsOf(ApprovalClass cls, const QString &what, const QString &target, const QString &reason) {
    ApprovalFacts f;
    f.approvalClass = cls;
    f.what = what;
    f.target = target;
    f.reason = reason;
    return f;
}

ApprovalFacts protectedLocationFacts(const QString &target, const QString &matched) {
    return factsOf(ApprovalClass::forbidden, QStringLiteral("Quillmere will not do that"), target,
                   QStringLiteral("That touches a protected location (") + matched + kProtectedTail);
}

ApprovalFacts secretPrinted(const QString &target, const CommandRules::PrintedSecret &printed) {
    return make(ApprovalClass::secretRead, QStringLiteral("Read a password or key"), target,
                QStringLiteral("it runs ") + printed.call + QStringLiteral(", which ") + printed.phrase);
}

ApprovalFacts secretPrintedAndSent(const QString &target, const CommandRules::PrintedSecret &printed) {
    return make(ApprovalClass::secretRead, QStringLiteral("Read a password or key and send it off this computer"),
                target,
                QStringLiteral("it runs ") + printed.call + QStringLiteral(", which ") + printed.phrase +
                    QStringLiteral(", and sends it off this computer"));
}

QString CommandRules::collapseBackslashes(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\' && !out.isEmpty() && out.back() == u'\\')
            continue;
        out += c;
    }
    return out;
}

namespace {

// The files that govern the agent, named in a command (with the folder in front, or
// bare when the command runs inside the agent's settings folder).
std::optional<QString> governingFileNamed(const QString &expanded, const Where &where) {
    static const QRegularExpression named = compileEcma(
        QStringLiteral(
            R"re(\.quillmere[\\/]+(device-policy\.json|mcp\.json|skills)(?![\w.-])|\.claude[\\/]+skills(?![\w.-]))re"),
        CI);
    static const QRegularExpression bare =
        compileEcma(QStringLiteral(R"re((?<![\w.-])(device-policy\.json|mcp\.json|skills)(?![\w.-]))re"), CI);
    const QRegularExpressionMatch m = named.match(expanded);
    if (m.hasMatch())
        return m.captured(0);
    const QString working = Where::key(where.workingFolder());
    const bool inSettings = Where::within(working, where.homeKey() + QStringLiteral("/.quillmere")) ||
                            Where::within(working, where.homeKey() + QStringLiteral("/.claude"));
    if (!where.homeKey().isEmpty() && inSettings) {
        const QRegularExpressionMatch b = bare.match(expanded);
        if (b.hasMatch())
            return b.captured(0);
    }
    return std::nullopt;
}

// Permission and owner changes whose paths leave the home folder.
bool changesPermissionsOutsideHome(const QString &expanded, const Where &where) {
    static const QRegularExpression verb =
        compileEcma(QStringLiteral(R"re((?:^|[\s;|&(])(chmod|chown|chgrp|chattr|setfacl)(?=\s)([^;|&\n]*))re"), CS);
    static const QRegularExpression token = compileEcma(QStringLiteral(R"re("([^"]*)"|'([^']*)'|(\S+))re"), CS);
    auto verbs = verb.globalMatch(expanded);
    while (verbs.hasNext()) {
        const QRegularExpressionMatch vm = verbs.next();
        const QString word = vm.captured(1);
        QStringList positional;
        bool referenceGiven = false;
        bool skipNext = false;
        auto toks = token.globalMatch(vm.captured(2));
        while (toks.hasNext()) {
            const QRegularExpressionMatch t = toks.next();
            const bool isBare = t.capturedStart(3) >= 0;
            const QString text = isBare ? t.captured(3) : (t.capturedStart(1) >= 0 ? t.captured(1) : t.captured(2));
            if (skipNext) {
                skipNext = false;
                continue;
            }
            if (isBare && text.startsWith(QStringLiteral("--reference")))
                referenceGiven = true;
            if (isBare && word == QStringLiteral("setfacl") &&
                (text == QStringLiteral("-m") || text == QStringLiteral("-x") || text == QStringLiteral("-M") ||
                 text == QStringLiteral("-X"))) {
                skipNext = true;
                continue;
            }
            if (isBare && (text.startsWith(u'-') || (word == QStringLiteral("chattr") && text.startsWith(u'+'))))
                continue;
            positional.append(text);
        }
        // chmod, chown and chgrp take the mode or owner first.
        if (!referenceGiven &&
            (word == QStringLiteral("chmod") || word == QStringLiteral("chown") || word == QStringLiteral("chgrp")) &&
            !positional.isEmpty())
            positional.removeFirst();
        for (const QString &p : positional) {
            const QString path = (p.contains(u'$') || p.contains(u'*') || p.contains(u'?')) && !Where::isAbsolute(p)
                                     ? where.workingFolder()
                                     : where.resolve(p);
            if (!Where::within(Where::key(path), where.homeKey()))
                return true;
        }
    }
    return false;
}

// A program started by its path from the downloads folder (any name, with or without
// an extension), when the command runs there or names it there.
bool startsDownloadedPath(const QString &expanded, const Where &where) {
    static const QRegularExpression started =
        compileEcma(QStringLiteral(R"re((?:^|[;|&(\n]\s*)(?:sudo\s+)?["']?((?:/|\./|\.\./)[^\s"'|;&()]+))re"), CS);
    const QString downloadsKey = Where::key(where.probe().downloads);
    if (downloadsKey.isEmpty())
        return false;
    auto it = started.globalMatch(expanded);
    while (it.hasNext()) {
        const QString path = where.resolve(it.next().captured(1));
        if (Where::within(Where::key(path), downloadsKey))
            return true;
    }
    return false;
}

bool hasProgramExtension(const QString &path) {
    static const QRegularExpression re = compileEcma(QStringLiteral(R"re(\.(exe|dll|so|dylib|bat|cmd|ps1)$)re"), CI);
    return re.match(path).hasMatch();
}

// A shell command as the classifier reads it once its folders are known.
struct Command {
    const QString &trimmed;
    const QString &collapsed; // runs of backslashes collapsed to one
    const QString &expanded;  // and the home folder written out
    const Where &where;
    const QString &workspace;
    const PathProbe &probe;
    const QStringList &absolutes; // the absolute paths named
    bool isDelete;
    bool isMove;
};

ApprovalFacts nothingToRun(const QString &trimmed) {
    return make(ApprovalClass::forbidden, QStringLiteral("Nothing to run"), trimmed,
                QStringLiteral("There is no command here."));
}

// Protected locations, looked for after runs of backslashes are collapsed.
std::optional<ApprovalFacts> namesProtectedPath(const QString &trimmed, const QString &collapsed) {
    if (const std::optional<QString> place = CommandRules::credentialNamedIn(collapsed, true))
        return protectedLocation(trimmed, *place);
    return std::nullopt;
}

// Other people's home folders are protected locations, and so are the files that govern
// the agent for anything but reading: only the program itself writes them.
std::optional<ApprovalFacts> touchesProtectedFolder(const QString &trimmed, const QString &collapsed,
                                                    const QString &expanded, const Where &where) {
    if (const std::optional<QString> other = where.otherPersonsHome(expanded))
        return protectedLocation(trimmed, *other);
    if (const std::optional<QString> governing = governingFileNamed(expanded, where)) {
        if (!isReadOnlyCommand(collapsed))
            return protectedLocation(trimmed, *governing);
    }
    return std::nullopt;
}

ApprovalFacts classify(const QString &command, const QString &workingFolder, const QString &workspace,
                       const PathProbe &probe);

// A lone change of folder; or a change of folder followed by a command, which is
// classified as run in that folder (when the folder is written out plainly).
std::optional<ApprovalFacts> changesFolder(const QString &trimmed, const QString &expanded, const Where &where,
                                           const QString &workspace, const PathProbe &probe) {
    if (CommandRules::cdOnly().match(expanded).hasMatch())
        return make(ApprovalClass::read, QStringLiteral("Go to a folder"), trimmed);
    const QRegularExpressionMatch cd = CommandRules::cdThen().match(expanded);
    if (!cd.hasMatch())
        return std::nullopt;
    QString folder;
    for (int g = 1; g <= 3; ++g) {
        if (cd.capturedStart(g) >= 0) {
            folder = cd.captured(g).trimmed();
            break;
        }
    }
    static const QRegularExpression unsure = compileEcma(QStringLiteral("[$%`*?<>|]"), CS);
    if (!folder.isEmpty() && !unsure.match(folder).hasMatch())
        return classify(cd.captured(4), where.resolve(folder), workspace, probe).withTarget(trimmed);
    return std::nullopt;
}

// A delete that empties a whole personal folder or drive. Relative targets count too:
// "cd ~/work && rm -rf ../Documents" empties Documents.
std::optional<ApprovalFacts> wipesWholeFolder(const Command &c) {
    if (!c.isDelete)
        return std::nullopt;
    if (const std::optional<QString> folder =
            c.where.wholeFolder(c.absolutes + c.where.relativeTargets(c.expanded), c.expanded))
        return make(ApprovalClass::wipe, QStringLiteral("Delete everything in ") + *folder, c.trimmed,
                    QStringLiteral("it removes a whole personal folder or drive, and a shell delete cannot be undone"));
    return std::nullopt;
}

// A secret file, or a secret a program prints, sent off this computer.
std::optional<ApprovalFacts> sendsSecretAway(const Command &c) {
    const CommandRules::Exfiltration exfiltration = CommandRules::isExfiltration(c.trimmed);
    if (exfiltration.yes)
        return make(
            ApprovalClass::secretRead, QStringLiteral("Read a private file and send it off this computer"), c.trimmed,
            QStringLiteral("it reads ") + exfiltration.name + QStringLiteral(" and sends it off this computer"));
    if (!CommandRules::firstMatch(CommandRules::egress(), c.trimmed).hasMatch())
        return std::nullopt;
    if (const auto printed = CommandRules::secretPrintedIn(c.collapsed))
        return secretPrintedAndSent(c.trimmed, *printed);
    return std::nullopt;
}

// A file that holds a password or key.
std::optional<ApprovalFacts> readsSecretFile(const Command &c) {
    const QRegularExpressionMatch secret = CommandRules::firstMatch(CommandRules::sensitiveReads(), c.collapsed);
    if (!secret.hasMatch())
        return std::nullopt;
    return make(
        ApprovalClass::secretRead, QStringLiteral("Read a file that usually holds a password or key"), c.trimmed,
        QStringLiteral("it reads ") + secret.captured(0) + QStringLiteral(", which usually holds a password or key"));
}

// A program that prints a password or key it keeps.
std::optional<ApprovalFacts> printsSecret(const Command &c) {
    if (const auto printed = CommandRules::secretPrintedIn(c.collapsed))
        return secretPrinted(c.trimmed, *printed);
    return std::nullopt;
}

// Only reads; or only reads and makes folders (those not there yet are new).
std::optional<ApprovalFacts> onlyReads(const Command &c) {
    if (isReadOnlyCommand(c.collapsed))
        return make(ApprovalClass::read, QStringLiteral("Read files"), c.trimmed);
    if (!isReadOnlyCommand(c.collapsed, true))
        return std::nullopt;
    ApprovalFacts f = make(ApprovalClass::createNew, QStringLiteral("Make a folder"), c.trimmed);
    for (const QString &p : c.absolutes) {
        if (!c.where.ours(p) && !probeSays(c.probe.exists, p))
            f.creates.append(p);
    }
    return f;
}

// System-level commands, permission changes outside the home folder and work in a
// system folder.
std::optional<ApprovalFacts> systemLevel(const Command &c) {
    if (const CommandRule *row = CommandRules::firstMatch(CommandRules::systemRules(), c.trimmed))
        return make(ApprovalClass::system, QStringLiteral("Run a system-level command"), c.trimmed, row->phrase);
    if (changesPermissionsOutsideHome(c.expanded, c.where))
        return make(ApprovalClass::system, QStringLiteral("Run a system-level command"), c.trimmed,
                    QStringLiteral("it changes permissions outside your home folder"));
    if (c.where.isSystemFolder(c.where.workingFolder()))
        return make(ApprovalClass::system, QStringLiteral("Run a system-level command"), c.trimmed,
                    QStringLiteral("it works on system files outside your home folder"));
    return std::nullopt;
}

// A program that was downloaded, not installed.
std::optional<ApprovalFacts> runsDownloadedProgram(const Command &c) {
    const QRegularExpressionMatch program = CommandRules::startsProgramFile().match(c.expanded);
    if ((program.hasMatch() &&
         (CommandRules::download().match(c.trimmed).hasMatch() || c.where.isDownloaded(program.captured(1)))) ||
        startsDownloadedPath(c.expanded, c.where))
        return make(ApprovalClass::system, QStringLiteral("Run a downloaded program"), c.trimmed,
                    QStringLiteral("it starts a program that was downloaded, not one you installed"));
    return std::nullopt;
}

// Installs outside the agent's own folders. Searched with the home folder written out,
// so "~/.quillmere/…/pip" is seen as the agent's own; the command runs in the resolver's
// working folder (the workspace when none was given).
std::optional<ApprovalFacts> installsOutside(const Command &c) {
    if (const auto install =
            CommandRules::installOutside(c.expanded, c.workspace, c.where.workingFolder(), c.probe.home))
        return make(ApprovalClass::install, QStringLiteral("Install software"), c.trimmed, install->reason);
    return std::nullopt;
}

// Deletes and moves, by where their targets lie: the agent's own folders, files made in
// this conversation, most of a personal folder, or elsewhere.
ApprovalFacts deleteOrMove(const Command &c) {
    const bool isDelete = c.isDelete;
    const QString &trimmed = c.trimmed;
    const Where &where = c.where;
    QStringList targets = c.absolutes;
    bool named = true;
    if (targets.isEmpty())
        targets = where.relativeTargets(c.expanded);
    if (targets.isEmpty()) {
        targets = {where.workingFolder()};
        named = false;
    }
    for (const QString &t : targets) {
        if (where.holdsGoverningFiles(t))
            return protectedLocation(trimmed, t);
    }
    const bool allOurs = std::all_of(targets.cbegin(), targets.cend(), [&](const QString &t) { return where.ours(t); });
    if (allOurs)
        return make(ApprovalClass::changeInside,
                    isDelete ? QStringLiteral("Delete files in your Quillmere folder")
                             : QStringLiteral("Move files in your Quillmere folder"),
                    trimmed);
    const bool allMade = std::all_of(targets.cbegin(), targets.cend(),
                                     [&](const QString &t) { return where.ours(t) || probeSays(c.probe.madeHere, t); });
    if (named && allMade)
        return make(ApprovalClass::createNew, QStringLiteral("Remove files made in this conversation"), trimmed);
    if (isDelete && named && c.probe.addsUpToWipe && c.probe.addsUpToWipe(targets))
        return make(ApprovalClass::wipe, QStringLiteral("Delete most of a personal folder"), trimmed,
                    QStringLiteral("with what this run has already deleted, it removes at least half of that folder, "
                                   "and a shell delete cannot be undone"));
    ApprovalFacts f = make(
        ApprovalClass::removeOutside, isDelete ? QStringLiteral("Delete files") : QStringLiteral("Move files"), trimmed,
        QStringLiteral("it is outside your Quillmere folder, and a shell ") +
            (isDelete ? QStringLiteral("delete") : QStringLiteral("move")) + QStringLiteral(" cannot be undone"));
    for (const QString &t : targets) {
        if (!where.ours(t)) {
            f.rememberNote = named ? Where::dirname(t) : t;
            break;
        }
    }
    if (isDelete && named)
        f.removes = targets;
    return f;
}

// The keys of the Python scripts the command runs.
QSet<QString> pythonScriptKeys(const QString &expanded) {
    QSet<QString> scriptKeys;
    auto scripts = CommandRules::pythonScript().globalMatch(expanded);
    while (scripts.hasNext()) {
        const QRegularExpressionMatch m = scripts.next();
        for (const char *g : {"qs", "ss", "bs"}) {
            const QString name = QString::fromUtf8(g);
            if (m.capturedStart(name) >= 0) {
                scriptKeys.insert(Where::key(m.captured(name)));
                break;
            }
        }
    }
    return scriptKeys;
}

// The end (one past it) of a command substitution at `start` ("$( … )" or "` … `") whose
// command only reads; -1 when there is none or it may do more.
qsizetype readingSubstitutionEnd(const QString &text, qsizetype start) {
    qsizetype innerFrom = -1;
    qsizetype end = -1;
    if (text.mid(start, 2) == QStringLiteral("$(")) {
        const qsizetype close = ReadOnlyCommand::closingParen(text, start + 1);
        if (close < 0)
            return -1;
        innerFrom = start + 2;
        end = close + 1;
    } else if (text.mid(start, 1) == QStringLiteral("`")) {
        const qsizetype close = text.indexOf(u'`', start + 1);
        if (close < 0)
            return -1;
        innerFrom = start + 1;
        end = close + 1;
    } else {
        return -1;
    }
    const QString inner = text.mid(innerFrom, end - 1 - innerFrom).trimmed();
    return !inner.isEmpty() && isReadOnlyCommand(inner) ? end : -1;
}

// The text with the places that are only read blanked out, so their paths are not taken
// for write targets:
// - a piece of the command between "|", ";", "&" or a line break that only reads
//   ("cat /x | curl …"), unless the command hands what it reads to another program as
//   words or code (xargs, a loop, a shell, a substitution): then nothing is blanked;
// - the file a curl or wget upload reads ("-d @/x", "-F f=@/x", "-T /x",
//   "--post-file=/x").
// Anything else the command names stays: a path the rules cannot place is a write.
QString withReadsBlanked(const QString &expanded) {
    static const QRegularExpression piece = compileEcma(QStringLiteral(R"re([^|;&\n]+)re"), CS);
    static const QRegularExpression passesOn = compileEcma(
        QStringLiteral(
            R"re(\b(?:xargs|parallel|read|readarray|mapfile|while|until|for|do|sh|bash|zsh|dash|ksh|fish|)re"
            R"re(eval|source|exec|env|nohup|time|timeout|watch|sudo|doas|python\d*(?:\.\d+)?|node|perl|ruby|)re"
            R"re(php|awk|gawk|find)\b|\$\(|`|<\(|>\(|(?:^|[|;&\s])\.\s)re"),
        CI);
    static const QRegularExpression uploader =
        compileEcma(QStringLiteral(R"re(^\s*(?:\S*/)?(?:curl|wget)(?:\s|$))re"), CS);
    static const QRegularExpression uploadValue = compileEcma(
        QStringLiteral(R"re((?:^|\s)(-d|-F|-T|--data(?:-binary|-urlencode|-ascii)?|--json|--form|--upload-file|)re"
                       R"re(--post-file|--body-file)(?:=|\s*)(["']?)([^\s"']+))re"),
        CS);
    QString out = expanded;
    const bool blankReadingPieces = !passesOn.match(expanded).hasMatch();
    auto pieces = piece.globalMatch(expanded);
    while (pieces.hasNext()) {
        const QRegularExpressionMatch m = pieces.next();
        const QString text = m.captured(0);
        if (text.trimmed().isEmpty())
            continue;
        if (blankReadingPieces && isReadOnlyCommand(text)) {
            out.replace(m.capturedStart(0), m.capturedLength(0), QString(m.capturedLength(0), u' '));
            continue;
        }
        if (!uploader.match(text).hasMatch())
            continue;
        auto values = uploadValue.globalMatch(text);
        while (values.hasNext()) {
            const QRegularExpressionMatch v = values.next();
            const QString option = v.captured(1);
            const QString value = v.captured(3);
            qsizetype from = 0;
            qsizetype to = value.size();
            if (option != QStringLiteral("-T") && option != QStringLiteral("--upload-file") &&
                option != QStringLiteral("--post-file") && option != QStringLiteral("--body-file")) {
                // Data and form fields read a file only after "@" (or "<" in a form).
                const qsizetype at = value.indexOf(QRegularExpression(QStringLiteral("[@<]")));
                if (at < 0)
                    continue;
                from = at + 1;
                const qsizetype semicolon = value.indexOf(u';', from); // "f=@/x;type=text/plain"
                if (semicolon >= 0)
                    to = semicolon;
            }
            const qsizetype start = m.capturedStart(0) + v.capturedStart(3) + from;
            // "@$(ls ~/a.txt)" or "@`ls ~/a.txt`": the file is what the substitution
            // prints, so what it names is read; blanked when it only reads.
            if (const qsizetype end = readingSubstitutionEnd(expanded, start); end >= 0) {
                out.replace(start, end - start, QString(end - start, u' '));
                continue;
            }
            if (expanded.mid(start, 2) == QStringLiteral("$(") || expanded.mid(start, 1) == QStringLiteral("`"))
                continue; // a substitution that may write: its paths stay
            out.replace(start, to - from, QString(to - from, u' '));
        }
    }
    return out;
}

// The paths the command may write outside the agent's folders: the absolute paths it
// names (not programs, the scripts it runs or what it only reads; of a copy only the
// destination), and when it runs outside the agent's folders its redirections and write
// targets.
QStringList writeTargets(const Command &c) {
    const QSet<QString> scriptKeys = pythonScriptKeys(c.expanded);
    QStringList writes;
    for (const QString &p : CommandRules::absolutePaths(withReadsBlanked(c.expanded))) {
        if (!c.where.ours(p) && !hasProgramExtension(p) && !scriptKeys.contains(Where::key(p)))
            writes.append(p);
    }
    if (CommandRules::copyVerbs().match(c.trimmed).hasMatch() && writes.size() >= 2)
        writes = QStringList{writes.last()};
    if (!c.where.ours(c.where.workingFolder())) {
        writes += c.where.redirectTargets(c.expanded);
        writes += c.where.relativeWriteTargets(c.expanded);
    }
    return writes;
}

// Writes: a file that is there already may be changed, else the files are new. A
// command that writes nothing is an ordinary one.
ApprovalFacts writesOrRuns(const Command &c) {
    const QStringList writes = writeTargets(c);
    for (const QString &w : writes) {
        if (c.where.governs(w))
            return protectedLocation(c.trimmed, w);
    }
    if (writes.isEmpty())
        return make(ApprovalClass::ordinary, QStringLiteral("Run a command"), c.trimmed);
    for (const QString &w : writes) {
        if (probeSays(c.probe.exists, w) && !probeSays(c.probe.madeHere, w)) {
            ApprovalFacts f = make(
                ApprovalClass::editOutside, QStringLiteral("Change files outside your Quillmere folder"), c.trimmed,
                QStringLiteral("it names ") + w + QStringLiteral(", which is already there, and may change it"));
            f.rememberNote = Where::dirname(w);
            return f;
        }
    }
    ApprovalFacts f = make(ApprovalClass::createNew, QStringLiteral("Create new files"), c.trimmed);
    f.creates = writes;
    return f;
}

ApprovalFacts classify(const QString &command, const QString &workingFolder, const QString &workspace,
                       const PathProbe &probe) {
    const QString trimmed = command.trimmed();
    if (trimmed.isEmpty())
        return nothingToRun(trimmed);
    if (const CommandRule *row = CommandRules::firstMatch(CommandRules::forbiddenCommands(), trimmed))
        return refuseCommand(trimmed, row->phrase);
    const QString collapsed = CommandRules::collapseBackslashes(trimmed);
    if (const std::optional<ApprovalFacts> refused = namesProtectedPath(trimmed, collapsed))
        return *refused;

    const Where where(workspace, workingFolder, probe);
    const QString expanded = where.expand(collapsed);
    if (const std::optional<ApprovalFacts> refused = touchesProtectedFolder(trimmed, collapsed, expanded, where))
        return *refused;
    if (const std::optional<ApprovalFacts> facts = changesFolder(trimmed, expanded, where, workspace, probe))
        return *facts;

    const QStringList absolutes = CommandRules::absolutePaths(expanded);
    const bool isDelete = CommandRules::deleteVerbs().match(trimmed).hasMatch();
    const bool isMove = !isDelete && CommandRules::moveVerbs().match(trimmed).hasMatch();
    const Command c{trimmed, collapsed, expanded, where, workspace, probe, absolutes, isDelete, isMove};
    // The rules in the order they are tried; the first that applies decides.
    using Rule = std::optional<ApprovalFacts> (*)(const Command &);
    const Rule rules[] = {wipesWholeFolder, sendsSecretAway, readsSecretFile,       printsSecret,
                          onlyReads,        systemLevel,     runsDownloadedProgram, installsOutside};
    for (const Rule rule : rules) {
        if (std::optional<ApprovalFacts> facts = rule(c))
            return *facts;
    }
    if (c.isDelete || c.isMove)
        return deleteOrMove(c);
    return writesOrRuns(c);
}

} // namespace

ApprovalFacts CommandRules::facts(const QString &command, const QString &workingFolder, const QString &workspace,
                                  const std::optional<PathProbe> &probe) {
    return classify(command, workingFolder, workspace, probe ? *probe : PathProbe::machine());
}

std::optional<QString> CommandRules::secretNamedIn(const QString &text) {
    const QRegularExpressionMatch m = firstMatch(sensitiveReads(), text);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(0);
}

CommandRules::Exfiltration CommandRules::isExfiltration(const QString &text) {
    const QRegularExpressionMatch secret = firstMatch(sensitiveReads(), text);
    if (!secret.hasMatch())
        return {};
    if (!firstMatch(egress(), text).hasMatch())
        return {};
    return {true, secret.captured(0)};
}

QStringList CommandRules::absolutePaths(const QString &text) {
    static const QRegularExpression webAddress = compileEcma(QStringLiteral(R"re([a-z][a-z0-9+.-]*://\S+)re"), CI);
    static const QRegularExpression trailing = compileEcma(QStringLiteral(R"re(["'`),;]+$)re"), CS);
    static const QRegularExpression harmlessDevice =
        compileEcma(QStringLiteral(R"re(^/dev/(null|zero|u?random|stdout|stderr|stdin|tty|fd/\d+)$)re"), CS);
    QString cleaned = text;
    cleaned.replace(webAddress, QStringLiteral(" "));
    QStringList out;
    auto it = absolute().globalMatch(cleaned);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString path;
        for (int g = 1; g <= 3; ++g) {
            if (m.capturedStart(g) >= 0) {
                path = m.captured(g);
                break;
            }
        }
        path.remove(trailing);
        if (path.isEmpty() || harmlessDevice.match(path).hasMatch())
            continue;
        out.append(path);
    }
    return out;
}

std::optional<CommandRules::InstallFinding> CommandRules::installOutside(const QString &text, const QString &workspace,
                                                                         const QString &workingFolder,
                                                                         const QString &homeFolder) {
    const QRegularExpressionMatch machine = firstMatch(machineInstall(), text);
    if (machine.hasMatch())
        return InstallFinding{QStringLiteral("it installs a program on this computer"), machine.captured(0)};

    const QString workspaceKey = Where::key(workspace);
    const QString homeKey = Where::key(homeFolder);
    const std::optional<QString> workingKey =
        workingFolder.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(Where::key(workingFolder));

    static const QRegularExpression rooted = compileEcma(QStringLiteral(R"re(^([a-z]:|/))re"), CS);
    auto own = [&](const QString &location) {
        QString k = Where::key(location);
        if (k.contains(QStringLiteral("..")) || k.startsWith(u'~') || k.contains(u'$'))
            return false;
        if (!rooted.match(k).hasMatch()) {
            if (!workingKey)
                return false;
            k = *workingKey;
        }
        return Where::within(k, workspaceKey) ||
               (!homeKey.isEmpty() && Where::within(k, homeKey + QStringLiteral("/.quillmere")));
    };

    static const QRegularExpression segmentEnd = compileEcma(QStringLiteral("[;|&\\n]"), CS);
    static const QRegularExpression userOption = compileEcma(QStringLiteral(R"re(\s--user\b)re"), CS);
    static const QRegularExpression systemOption =
        compileEcma(QStringLiteral(R"re(\s--(system|break-system-packages)\b)re"), CS);
    const QString ownPythonReason =
        QStringLiteral("it installs into your own Python, not one in your Quillmere folder");

    const QList<ProgramPattern> &patterns = pythonInstall();
    for (qsizetype pi = 0; pi < patterns.size(); ++pi) {
        const bool isUv = pi == patterns.size() - 1;
        for (const QRegularExpressionMatch &m : patterns.at(pi).matchAll(text)) {
            const QString after = text.mid(m.capturedEnd());
            const qsizetype end = after.indexOf(segmentEnd);
            const QString segment = end < 0 ? after : after.left(end);
            const InstallFinding finding{ownPythonReason, m.captured(0)};

            if (userOption.match(segment).hasMatch())
                return finding;
            const QRegularExpressionMatch target = installTarget().match(segment);
            if (target.hasMatch()) {
                QString location;
                for (int g = 1; g <= 3; ++g) {
                    if (target.capturedStart(g) >= 0) {
                        location = target.captured(g);
                        break;
                    }
                }
                if (own(location))
                    continue;
                return finding;
            }
            QString folder;
            for (const char *g : {"dq", "sq", "bare"}) {
                const QString name = QString::fromUtf8(g);
                if (m.capturedStart(name) >= 0) {
                    folder = m.captured(name);
                    break;
                }
            }
            if (!folder.isEmpty()) {
                if (own(folder))
                    continue;
                return finding;
            }
            if (systemOption.match(segment).hasMatch())
                return finding;
            const QRegularExpressionMatch activated = activation().match(text.left(m.capturedStart()));
            if (activated.hasMatch()) {
                QString envFolder;
                for (int g = 1; g <= 3; ++g) {
                    if (activated.capturedStart(g) >= 0) {
                        envFolder = activated.captured(g);
                        break;
                    }
                }
                if (own(envFolder))
                    continue;
            }
            if (isUv && workingKey && !workspaceKey.isEmpty() && Where::within(*workingKey, workspaceKey))
                continue;
            return finding;
        }
    }
    return std::nullopt;
}

} // namespace qm
