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
    ApprovalFacts f;
    f.approvalClass = cls;
    f.what = what;
    f.target = target;
    f.reason = reason;
    return f;
}

ApprovalFacts refuseCommand(const QString &target, const QString &phrase) {
    return make(ApprovalClass::forbidden, QStringLiteral("Quillmere will not do that"), target,
                QStringLiteral("Quillmere will not do that: ") + phrase + u'.');
}

ApprovalFacts protectedLocation(const QString &target, const QString &matched) {
    return make(ApprovalClass::forbidden, QStringLiteral("Quillmere will not do that"), target,
                QStringLiteral("That touches a protected location (") + matched + kProtectedTail);
}

bool probeSays(const PathTest &test, const QString &path) { return test ? test(path) : false; }

} // namespace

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
    static const QRegularExpression named =
        compileEcma(QStringLiteral(R"re(\.quillmere[\\/]+(device-policy\.json|mcp\.json|skills)(?![\w.-]))re"), CI);
    static const QRegularExpression bare =
        compileEcma(QStringLiteral(R"re((?<![\w.-])(device-policy\.json|mcp\.json|skills)(?![\w.-]))re"), CI);
    const QRegularExpressionMatch m = named.match(expanded);
    if (m.hasMatch())
        return m.captured(0);
    const QString own = where.homeKey() + QStringLiteral("/.quillmere");
    if (!where.homeKey().isEmpty() && Where::within(Where::key(where.workingFolder()), own)) {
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

ApprovalFacts classify(const QString &command, const QString &workingFolder, const QString &workspace,
                       const PathProbe &probe) {
    const QString trimmed = command.trimmed();

    // 1. Nothing to run.
    if (trimmed.isEmpty())
        return make(ApprovalClass::forbidden, QStringLiteral("Nothing to run"), trimmed,
                    QStringLiteral("There is no command here."));

    // 2. Forbidden commands.
    if (const CommandRule *row = CommandRules::firstMatch(CommandRules::forbiddenCommands(), trimmed))
        return refuseCommand(trimmed, row->phrase);

    // 3. Protected locations, after runs of backslashes are collapsed.
    const QString collapsed = CommandRules::collapseBackslashes(trimmed);
    const QRegularExpressionMatch protectedPath = CommandRules::firstMatch(CommandRules::forbiddenPaths(), collapsed);
    if (protectedPath.hasMatch())
        return protectedLocation(trimmed, protectedPath.captured(0));

    // 4. The folder resolver and the text with the home folder written out.
    const Where where(workspace, workingFolder, probe);
    const QString expanded = where.expand(collapsed);

    // Other people's home folders are protected locations.
    if (const std::optional<QString> other = where.otherPersonsHome(expanded))
        return protectedLocation(trimmed, *other);
    // The files that govern the agent are written only by the program itself.
    if (const std::optional<QString> governing = governingFileNamed(expanded, where)) {
        if (!isReadOnlyCommand(collapsed))
            return protectedLocation(trimmed, *governing);
    }

    // 5. A lone change of folder.
    if (CommandRules::cdOnly().match(expanded).hasMatch())
        return make(ApprovalClass::read, QStringLiteral("Go to a folder"), trimmed);

    // 6. A change of folder followed by a command: classify the rest there.
    const QRegularExpressionMatch cd = CommandRules::cdThen().match(expanded);
    if (cd.hasMatch()) {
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
    }

    // 7. Absolute paths; is it a delete or a move?
    const QStringList absolutes = CommandRules::absolutePaths(expanded);
    const bool isDelete = CommandRules::deleteVerbs().match(trimmed).hasMatch();
    const bool isMove = !isDelete && CommandRules::moveVerbs().match(trimmed).hasMatch();

    // 8. A whole personal folder or drive.
    if (isDelete) {
        // Relative targets count too: "cd ~/work && rm -rf ../Documents" empties Documents.
        if (const std::optional<QString> folder =
                where.wholeFolder(absolutes + where.relativeTargets(expanded), expanded))
            return make(
                ApprovalClass::wipe, QStringLiteral("Delete everything in ") + *folder, trimmed,
                QStringLiteral("it removes a whole personal folder or drive, and a shell delete cannot be undone"));
    }

    // 9. A secret file sent off this computer.
    const CommandRules::Exfiltration exfiltration = CommandRules::isExfiltration(trimmed);
    if (exfiltration.yes)
        return make(
            ApprovalClass::secretRead, QStringLiteral("Read a private file and send it off this computer"), trimmed,
            QStringLiteral("it reads ") + exfiltration.name + QStringLiteral(" and sends it off this computer"));

    // 10. A file that holds a password or key.
    const QRegularExpressionMatch secret = CommandRules::firstMatch(CommandRules::sensitiveReads(), collapsed);
    if (secret.hasMatch())
        return make(ApprovalClass::secretRead, QStringLiteral("Read a file that usually holds a password or key"),
                    trimmed,
                    QStringLiteral("it reads ") + secret.captured(0) +
                        QStringLiteral(", which usually holds a password or key"));

    // 11. Only reads.
    if (isReadOnlyCommand(collapsed))
        return make(ApprovalClass::read, QStringLiteral("Read files"), trimmed);

    // 12. Only reads and makes folders.
    if (isReadOnlyCommand(collapsed, true)) {
        ApprovalFacts f = make(ApprovalClass::createNew, QStringLiteral("Make a folder"), trimmed);
        for (const QString &p : absolutes) {
            if (!where.ours(p) && !probeSays(probe.exists, p))
                f.creates.append(p);
        }
        return f;
    }

    // 13. System-level commands.
    if (const CommandRule *row = CommandRules::firstMatch(CommandRules::systemRules(), trimmed))
        return make(ApprovalClass::system, QStringLiteral("Run a system-level command"), trimmed, row->phrase);
    if (changesPermissionsOutsideHome(expanded, where))
        return make(ApprovalClass::system, QStringLiteral("Run a system-level command"), trimmed,
                    QStringLiteral("it changes permissions outside your home folder"));
    if (where.isSystemFolder(where.workingFolder()))
        return make(ApprovalClass::system, QStringLiteral("Run a system-level command"), trimmed,
                    QStringLiteral("it works on system files outside your home folder"));

    // 14. A downloaded program.
    const QRegularExpressionMatch program = CommandRules::startsProgramFile().match(expanded);
    if ((program.hasMatch() &&
         (CommandRules::download().match(trimmed).hasMatch() || where.isDownloaded(program.captured(1)))) ||
        startsDownloadedPath(expanded, where))
        return make(ApprovalClass::system, QStringLiteral("Run a downloaded program"), trimmed,
                    QStringLiteral("it starts a program that was downloaded, not one you installed"));

    // 15. Installs outside the agent's own folders.
    // Searched with the home folder written out, so "~/.quillmere/…/pip" is seen as the
    // agent's own; the command runs in the resolver's working folder (the workspace
    // when none was given).
    if (const auto install = CommandRules::installOutside(expanded, workspace, where.workingFolder(), probe.home))
        return make(ApprovalClass::install, QStringLiteral("Install software"), trimmed, install->reason);

    // 16. Deletes and moves.
    if (isDelete || isMove) {
        QStringList targets = absolutes;
        bool named = true;
        if (targets.isEmpty())
            targets = where.relativeTargets(expanded);
        if (targets.isEmpty()) {
            targets = {where.workingFolder()};
            named = false;
        }
        for (const QString &t : targets) {
            if (where.holdsGoverningFiles(t))
                return protectedLocation(trimmed, t);
        }
        const bool allOurs =
            std::all_of(targets.cbegin(), targets.cend(), [&](const QString &t) { return where.ours(t); });
        if (allOurs)
            return make(ApprovalClass::changeInside,
                        isDelete ? QStringLiteral("Delete files in your Quillmere folder")
                                 : QStringLiteral("Move files in your Quillmere folder"),
                        trimmed);
        const bool allMade = std::all_of(targets.cbegin(), targets.cend(), [&](const QString &t) {
            return where.ours(t) || probeSays(probe.madeHere, t);
        });
        if (named && allMade)
            return make(ApprovalClass::createNew, QStringLiteral("Remove files made in this conversation"), trimmed);
        if (isDelete && named && probe.addsUpToWipe && probe.addsUpToWipe(targets))
            return make(
                ApprovalClass::wipe, QStringLiteral("Delete most of a personal folder"), trimmed,
                QStringLiteral("with what this run has already deleted, it removes at least half of that folder, "
                               "and a shell delete cannot be undone"));
        ApprovalFacts f = make(ApprovalClass::removeOutside,
                               isDelete ? QStringLiteral("Delete files") : QStringLiteral("Move files"), trimmed,
                               QStringLiteral("it is outside your Quillmere folder, and a shell ") +
                                   (isDelete ? QStringLiteral("delete") : QStringLiteral("move")) +
                                   QStringLiteral(" cannot be undone"));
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

    // 17. Writes.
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
    QStringList writes;
    for (const QString &p : absolutes) {
        if (!where.ours(p) && !hasProgramExtension(p) && !scriptKeys.contains(Where::key(p)))
            writes.append(p);
    }
    if (CommandRules::copyVerbs().match(trimmed).hasMatch() && writes.size() >= 2)
        writes = QStringList{writes.last()};
    if (!where.ours(where.workingFolder())) {
        writes += where.redirectTargets(expanded);
        writes += where.relativeWriteTargets(expanded);
    }
    for (const QString &w : writes) {
        if (where.governs(w))
            return protectedLocation(trimmed, w);
    }
    if (!writes.isEmpty()) {
        for (const QString &w : writes) {
            if (probeSays(probe.exists, w) && !probeSays(probe.madeHere, w)) {
                ApprovalFacts f = make(
                    ApprovalClass::editOutside, QStringLiteral("Change files outside your Quillmere folder"), trimmed,
                    QStringLiteral("it names ") + w + QStringLiteral(", which is already there, and may change it"));
                f.rememberNote = Where::dirname(w);
                return f;
            }
        }
        ApprovalFacts f = make(ApprovalClass::createNew, QStringLiteral("Create new files"), trimmed);
        f.creates = writes;
        return f;
    }

    // 18. Anything else.
    return make(ApprovalClass::ordinary, QStringLiteral("Run a command"), trimmed);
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
