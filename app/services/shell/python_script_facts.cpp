// Classification of a Python script into approval facts: which programs it starts,
// whether it builds code or calls the operating system directly, and which paths it
// writes or removes, found by evaluating path expressions without running anything.

#include "services/shell/command_rules.h"

#include "services/device/approvals/ecma_pattern.h"

#include <algorithm>

namespace qm {

namespace {

constexpr CaseMode kPyCS = CaseMode::Sensitive;

ApprovalFacts pyFacts(ApprovalClass cls, const QString &what, const QString &target, const QString &reason = {}) {
    return factsOf(cls, what, target, reason);
}

ApprovalFacts pyProtectedLocation(const QString &target, const QString &matched) {
    return pyFacts(ApprovalClass::forbidden, QStringLiteral("Quillmere will not do that"), target,
                   QStringLiteral("That program touches a protected location (") + matched +
                       QStringLiteral("). System folders and credentials are off limits, and this is not something I "
                                      "can ask you to approve."));
}

bool pyProbeSays(const PathTest &test, const QString &path) { return test ? test(path) : false; }

QRegularExpression re(const char *pattern) { return compileEcma(QString::fromUtf8(pattern), kPyCS); }

QString literalInside(const QRegularExpressionMatch &m, int group) {
    QString inside = m.captured(group);
    inside.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return inside;
}

// A path-object expression written before a method (`p`, `(base / "a.txt")`,
// `out / "x" / "y"`), shared by several write and remove patterns.
#define PY_PATH_OBJECT R"re(((?:[A-Za-z_][\w.]*|\([^()]*\))(?:\s*/\s*["'][^"']*["'])*))re"

} // namespace

// ---------------------------------------------------------------------------------
// Small text helpers

QStringList CommandRules::splitTop(const QString &text, QChar separator) {
    QStringList parts;
    QString current;
    QChar quote;
    int depth = 0;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            current += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            current += c;
            continue;
        }
        if (c == u'(' || c == u'[')
            ++depth;
        else if (c == u')' || c == u']')
            --depth;
        if (c == separator && depth == 0) {
            parts.append(current);
            current.clear();
            continue;
        }
        current += c;
    }
    parts.append(current);
    return parts;
}

bool CommandRules::balanced(const QString &text) {
    int count = 0;
    for (const QChar c : text) {
        if (c == u'(')
            ++count;
        else if (c == u')' && --count < 0)
            return false;
    }
    return count == 0;
}

// ---------------------------------------------------------------------------------
// Path expressions

namespace {

// The expression without the parentheses that wrap all of it.
QString unwrapped(const QString &expression) {
    QString t = expression.trimmed();
    while (t.startsWith(u'(') && t.endsWith(u')') && t.size() >= 2 && CommandRules::balanced(t.mid(1, t.size() - 2)))
        t = t.mid(1, t.size() - 2).trimmed();
    return t;
}

// The paths of parts joined one after the other; none when one cannot be evaluated.
std::optional<QString> joinAll(const QStringList &parts, const CommandRules::PyNames &names, const Where &where) {
    std::optional<QString> acc;
    for (const QString &part : parts) {
        const std::optional<QString> v = CommandRules::pyPath(part, names, where);
        if (!v)
            return std::nullopt;
        acc = acc ? Where::join(*acc, *v) : *v;
    }
    return acc;
}

// The arguments of a path constructor or of os.path.join; none when the expression is
// neither.
std::optional<QStringList> joinArguments(const QString &t) {
    static const QRegularExpression constructor =
        re(R"re(^(?:pathlib\.)?(?:Path|PurePath|WindowsPath|PosixPath)\s*\(([\s\S]*)\)$)re");
    static const QRegularExpression osJoin = re(R"re(^os\.path\.join\s*\(([\s\S]*)\)$)re");
    QRegularExpressionMatch ctor = constructor.match(t);
    if (!ctor.hasMatch())
        ctor = osJoin.match(t);
    if (!ctor.hasMatch())
        return std::nullopt;
    QStringList args;
    for (const QString &a : CommandRules::splitTop(ctor.captured(1), u',')) {
        if (!a.trimmed().isEmpty())
            args.append(a);
    }
    return args;
}

// The expression inside a call that leaves a path as it is (str, os.fspath and the
// os.path forms that only tidy it); none when the expression is no such call.
std::optional<QString> insidePathWrapper(const QString &t) {
    for (const char *wrapper : {"str(", "os.fspath(", "os.path.abspath(", "os.path.normpath(", "os.path.realpath("}) {
        const QString w = QString::fromUtf8(wrapper);
        if (t.startsWith(w) && t.endsWith(u')')) {
            const QString inside = t.mid(w.size(), t.size() - w.size() - 1);
            if (CommandRules::balanced(inside))
                return inside;
        }
    }
    return std::nullopt;
}

// The home folder a "~" stands for, with the rest of the path after it.
QString expandedUserPath(const QString &rest, const QString &home) {
    static const QRegularExpression leading = re(R"re(^[\\/]+)re");
    QString tail = rest;
    tail.remove(leading);
    return tail.isEmpty() ? home : Where::join(home, tail);
}

// An f-string whose fields are all known names, filled in; none when one is not.
std::optional<QString> filledFString(const QRegularExpressionMatch &m, const CommandRules::PyNames &names) {
    static const QRegularExpression field = re(R"re(\{([^{}]*)\})re");
    const QString body = m.captured(3);
    QString out;
    qsizetype last = 0;
    auto fields = field.globalMatch(body);
    while (fields.hasNext()) {
        const QRegularExpressionMatch f = fields.next();
        const QString name = f.captured(1).trimmed();
        if (!names.contains(name))
            return std::nullopt;
        out += body.mid(last, f.capturedStart() - last);
        out += names.value(name);
        last = f.capturedEnd();
    }
    out += body.mid(last);
    if (!m.captured(1).contains(u'r', Qt::CaseInsensitive))
        out.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return out;
}

// The texts of parts added together (blank parts left out); none when one cannot be
// evaluated.
std::optional<QString> concatenated(const QStringList &parts, const CommandRules::PyNames &names, const Where &where) {
    QString out;
    for (const QString &part : parts) {
        if (part.trimmed().isEmpty())
            continue;
        const std::optional<QString> v = CommandRules::pyPath(part, names, where);
        if (!v)
            return std::nullopt;
        out += *v;
    }
    return out;
}

// The path with its last suffix (if its last element has one) replaced.
QString withSuffix(QString path, const QString &suffix) {
    const qsizetype dot = path.lastIndexOf(u'.');
    const qsizetype sep = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    if (dot >= 0 && dot > sep)
        path.truncate(dot);
    return path + suffix;
}

} // namespace

std::optional<QString> CommandRules::pyPath(const QString &expression, const PyNames &names, const Where &where) {
    const QString t = unwrapped(expression);
    if (t.isEmpty())
        return std::nullopt;

    static const QRegularExpression literal = re(R"re(^[rRuU]?(["'])((?:(?!\1).)*)\1$)re");
    if (const QRegularExpressionMatch m = literal.match(t); m.hasMatch())
        return literalInside(m, 2);

    if (names.contains(t))
        return names.value(t);

    const QStringList slashParts = splitTop(t, u'/');
    if (slashParts.size() >= 2)
        return joinAll(slashParts, names, where);

    if (const std::optional<QStringList> args = joinArguments(t)) {
        if (args->isEmpty())
            return std::nullopt;
        return joinAll(*args, names, where);
    }

    if (const std::optional<QString> inside = insidePathWrapper(t))
        return pyPath(*inside, names, where);

    static const QRegularExpression dirnameCall = re(R"re(^os\.path\.dirname\s*\(([\s\S]*)\)$)re");
    if (const QRegularExpressionMatch m = dirnameCall.match(t); m.hasMatch() && balanced(m.captured(1))) {
        const std::optional<QString> inner = pyPath(m.captured(1), names, where);
        if (!inner)
            return std::nullopt;
        return Where::dirname(*inner);
    }

    static const QRegularExpression home = re(R"re(^(?:pathlib\.)?Path\.home\s*\(\s*\)$)re");
    if (home.match(t).hasMatch()) {
        if (where.probe().home.isEmpty())
            return std::nullopt;
        return where.probe().home;
    }

    static const QRegularExpression expandUser = re(R"re(^os\.path\.expanduser\s*\(\s*[rR]?(["'])~([^"']*)\1\s*\)$)re");
    if (const QRegularExpressionMatch m = expandUser.match(t); m.hasMatch() && !where.probe().home.isEmpty())
        return expandedUserPath(m.captured(2), where.probe().home);

    static const QRegularExpression cwd = re(R"re(^(?:os\.getcwd|(?:pathlib\.)?Path\.cwd)\s*\(\s*\)$)re");
    if (cwd.match(t).hasMatch())
        return where.workingFolder();

    static const QRegularExpression fString = re(R"re(^([fF][rR]?|[rR][fF])(["'])((?:(?!\2).)*)\2$)re");
    if (const QRegularExpressionMatch m = fString.match(t); m.hasMatch())
        return filledFString(m, names);

    const QStringList plusParts = splitTop(t, u'+');
    if (plusParts.size() >= 2)
        return concatenated(plusParts, names, where);

    static const QRegularExpression parent = re(R"re(^([\s\S]*)\.parent$)re");
    if (const QRegularExpressionMatch m = parent.match(t); m.hasMatch()) {
        const std::optional<QString> inner = pyPath(m.captured(1), names, where);
        if (!inner)
            return std::nullopt;
        return Where::dirname(*inner);
    }

    static const QRegularExpression withName = re(R"re(^([\s\S]*)\.with_name\s*\(\s*([\s\S]+)\s*\)$)re");
    if (const QRegularExpressionMatch m = withName.match(t); m.hasMatch()) {
        const std::optional<QString> inner = pyPath(m.captured(1), names, where);
        const std::optional<QString> name = pyPath(m.captured(2), names, where);
        if (!inner || !name)
            return std::nullopt;
        return Where::join(Where::dirname(*inner), *name);
    }

    static const QRegularExpression withSuffixCall = re(R"re(^([\s\S]*)\.with_suffix\s*\(\s*([\s\S]+)\s*\)$)re");
    if (const QRegularExpressionMatch m = withSuffixCall.match(t); m.hasMatch()) {
        const std::optional<QString> inner = pyPath(m.captured(1), names, where);
        const std::optional<QString> suffix = pyPath(m.captured(2), names, where);
        if (!inner || !suffix)
            return std::nullopt;
        return withSuffix(*inner, *suffix);
    }

    return std::nullopt;
}

CommandRules::PyNames CommandRules::pyNames(const QString &script, const Where &where) {
    static const QRegularExpression assignment = re(R"re(^[ \t]*([A-Za-z_]\w*)\s*=\s*(.+?)\s*$)re");
    static const QRegularExpression lineBreaks(QStringLiteral("\\r\\n|[\\n\\r\\x{2028}\\x{2029}]"));
    PyNames names;
    for (const QString &line : script.split(lineBreaks)) {
        const QRegularExpressionMatch m = assignment.match(line);
        if (!m.hasMatch())
            continue;
        const std::optional<QString> value = pyPath(m.captured(2), names, where);
        if (value)
            names.insert(m.captured(1), *value);
        else
            names.remove(m.captured(1));
    }
    return names;
}

// ---------------------------------------------------------------------------------
// What a script starts, writes and removes

std::optional<QStringList> CommandRules::visibleCommands(const QString &script) {
    // A program started by a route that shows no command line.
    if (pyStartsHidden().match(script).hasMatch())
        return std::nullopt;
    static const QRegularExpression call = re(
        R"re(\b(?:subprocess\.(?:run|call|check_call|check_output|Popen)|os\.system|os\.popen|pty\.spawn)\s*\(\s*)re");
    static const QRegularExpression list = re(R"re(^\[([^\[\]]*)\])re");
    static const QRegularExpression item = re(R"re(^[rRuU]?(["'])(.*)\1$)re");
    static const QRegularExpression single = re(R"re(^[rRuU]?(["'])((?:(?!\1).)*)\1\s*[,)])re");
    QStringList commands;
    auto calls = call.globalMatch(script);
    while (calls.hasNext()) {
        const QRegularExpressionMatch c = calls.next();
        const QString after = script.mid(c.capturedEnd());
        if (const QRegularExpressionMatch l = list.match(after); l.hasMatch()) {
            QStringList words;
            for (const QString &raw : l.captured(1).split(u',')) {
                const QString it = raw.trimmed();
                if (it.isEmpty())
                    continue;
                if (const QRegularExpressionMatch s = item.match(it); s.hasMatch())
                    words.append(s.captured(2));
                else if (it == QStringLiteral("sys.executable"))
                    words.append(QStringLiteral("python"));
                else
                    return std::nullopt;
            }
            if (words.isEmpty())
                return std::nullopt;
            commands.append(words.join(u' '));
            continue;
        }
        if (const QRegularExpressionMatch s = single.match(after); s.hasMatch()) {
            commands.append(s.captured(2));
            continue;
        }
        return std::nullopt;
    }
    if (commands.isEmpty())
        return std::nullopt;
    return commands;
}

CommandRules::PyWrites CommandRules::pyWriteTargets(const QString &script, const Where &where) {
    const PyNames names = pyNames(script, where);
    PyWrites out;
    bool recognised = false;
    auto add = [&](QStringList &list, const QString &argument) {
        recognised = true;
        const std::optional<QString> v = pyPath(argument.trimmed(), names, where);
        if (v)
            list.append(where.resolve(*v));
        else
            out.unsure = true;
    };
    static const QRegularExpression writing = re("[wax+]");

    static const QRegularExpression openCall =
        re(R"re(\bopen\s*\(\s*((?:[^,()]|\([^()]*\))+?)\s*,\s*(?:mode\s*=\s*)?["']([^"']*)["'])re");
    for (auto it = openCall.globalMatch(script); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (writing.match(m.captured(2)).hasMatch())
            add(out.files, m.captured(1));
    }
    static const QRegularExpression openVariableMode =
        re(R"re(\bopen\s*\([^,()]+,\s*(?:mode\s*=\s*[A-Za-z_]|[A-Za-z_]\w*\s*[,)]))re");
    if (openVariableMode.match(script).hasMatch()) {
        recognised = true;
        out.unsure = true;
    }
    static const QRegularExpression objectOpen = re(PY_PATH_OBJECT R"re(\.open\s*\(\s*["']([^"']*)["'])re");
    for (auto it = objectOpen.globalMatch(script); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (writing.match(m.captured(2)).hasMatch())
            add(out.files, m.captured(1));
    }
    static const QRegularExpression objectWrite = re(PY_PATH_OBJECT R"re(\.(?:write_text|write_bytes|touch)\s*\()re");
    for (auto it = objectWrite.globalMatch(script); it.hasNext();)
        add(out.files, it.next().captured(1));
    static const QRegularExpression save = re(
        R"re(\.(?:to_(?:csv|json|excel|parquet|html|pickle|feather)|savefig|save)\s*\(\s*((?:[^,()]|\([^()]*\))+))re");
    for (auto it = save.globalMatch(script); it.hasNext();)
        add(out.files, it.next().captured(1));
    static const QRegularExpression imwrite = re(R"re(\bimwrite\s*\(\s*((?:[^,()]|\([^()]*\))+))re");
    for (auto it = imwrite.globalMatch(script); it.hasNext();)
        add(out.files, it.next().captured(1));
    static const QRegularExpression copy =
        re(R"re(\bshutil\.copy\w*\s*\(\s*(?:[^,()]|\([^()]*\))+,\s*((?:[^,()]|\([^()]*\))+))re");
    for (auto it = copy.globalMatch(script); it.hasNext();)
        add(out.files, it.next().captured(1));
    static const QRegularExpression osMkdir = re(R"re(\bos\.(?:makedirs|mkdir)\s*\(\s*((?:[^,()]|\([^()]*\))+))re");
    for (auto it = osMkdir.globalMatch(script); it.hasNext();)
        add(out.folders, it.next().captured(1));
    static const QRegularExpression objectMkdir = re(PY_PATH_OBJECT R"re(\.mkdir\s*\()re");
    for (auto it = objectMkdir.globalMatch(script); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1) == QStringLiteral("os"))
            continue; // os.mkdir, already counted above
        add(out.folders, m.captured(1));
    }
    if (!recognised)
        out.unsure = true;
    return out;
}

std::optional<QStringList> CommandRules::pyRemoveTargets(const QString &script, const Where &where) {
    const PyNames names = pyNames(script, where);
    static const QRegularExpression moduleCall =
        re(R"re(\b(?:os\.(?:remove|unlink|rmdir|removedirs)|shutil\.rmtree)\s*\(\s*((?:[^,()]|\([^()]*\))+))re");
    static const QRegularExpression objectCall = re(PY_PATH_OBJECT R"re(\.(?:unlink|rmdir)\s*\()re");
    QStringList arguments;
    for (auto it = moduleCall.globalMatch(script); it.hasNext();)
        arguments.append(it.next().captured(1));
    for (auto it = objectCall.globalMatch(script); it.hasNext();) {
        const QString object = it.next().captured(1);
        if (object == QStringLiteral("os"))
            continue; // os.unlink / os.rmdir, already taken by the module form
        arguments.append(object);
    }
    if (arguments.isEmpty())
        return std::nullopt;
    QStringList out;
    for (const QString &a : arguments) {
        const std::optional<QString> v = pyPath(a.trimmed(), names, where);
        if (!v)
            return std::nullopt;
        out.append(where.resolve(*v));
    }
    return out;
}

// ---------------------------------------------------------------------------------
// Classification

namespace {

// A Python script as the classifier reads it once its folders are known.
struct Script {
    const QString &trimmed;
    const QString &joined; // backslash runs collapsed, adjacent string literals joined
    const Where &where;
    const PathProbe &probe;
    const QStringList &absolutes; // the absolute paths named, home folder written out
};

// A file that is there already and was not made in this conversation.
bool alreadyThere(const PathProbe &probe, const QString &path) {
    return pyProbeSays(probe.exists, path) && !pyProbeSays(probe.madeHere, path);
}

// A secret the script has a program print, or asks the keyring for: the first of the
// command lines it starts that prints one, else a keyring look-up of its own.
std::optional<CommandRules::PrintedSecret> secretAskedFor(const QString &trimmed) {
    if (CommandRules::pyStartsProgram().match(trimmed).hasMatch()) {
        if (const std::optional<QStringList> commands = CommandRules::visibleCommands(trimmed)) {
            for (const QString &command : *commands) {
                if (auto printed = CommandRules::secretPrintedIn(CommandRules::collapseBackslashes(command)))
                    return printed;
            }
        }
    }
    static const QRegularExpression lookup =
        re(R"re(\b(keyring\.get_(?:password|credential)|secretstorage\b[\s\S]*\.get_secret)\s*\()re");
    if (const QRegularExpressionMatch m = lookup.match(trimmed); m.hasMatch()) {
        const QString call =
            m.captured(1).startsWith(QStringLiteral("keyring")) ? m.captured(1) : QStringLiteral("secretstorage");
        return CommandRules::PrintedSecret{call, QStringLiteral("reads a password from your keyring")};
    }
    return std::nullopt;
}

// A secret file or a printed secret sent off this computer, files read and sent off, a
// file that holds a password or key, or a program that prints one.
std::optional<ApprovalFacts> readsSecrets(const QString &trimmed, const QString &collapsed) {
    const CommandRules::Exfiltration exfiltration = CommandRules::isExfiltration(trimmed);
    if (exfiltration.yes)
        return pyFacts(
            ApprovalClass::secretRead, QStringLiteral("Read a private file and send it off this computer"), trimmed,
            QStringLiteral("it reads ") + exfiltration.name + QStringLiteral(" and sends it off this computer"));
    const bool sends = CommandRules::firstMatch(CommandRules::egress(), trimmed).hasMatch();
    const std::optional<CommandRules::PrintedSecret> printed = secretAskedFor(trimmed);
    if (printed && sends)
        return secretPrintedAndSent(trimmed, *printed);
    if (sends && CommandRules::readsFiles().match(trimmed).hasMatch())
        return pyFacts(ApprovalClass::secretRead, QStringLiteral("Read files and send them off this computer"), trimmed,
                       QStringLiteral("it reads files and sends them off this computer"));
    const QRegularExpressionMatch secret = CommandRules::firstMatch(CommandRules::sensitiveReads(), collapsed);
    if (secret.hasMatch())
        return pyFacts(ApprovalClass::secretRead, QStringLiteral("Read a file that usually holds a password or key"),
                       trimmed,
                       QStringLiteral("it reads ") + secret.captured(0) +
                           QStringLiteral(", which usually holds a password or key"));
    if (printed)
        return secretPrinted(trimmed, *printed);
    return std::nullopt;
}

// The script's text with adjacent string literals read as one ("C:/data" "/x.txt").
QString withAdjacentLiteralsJoined(const QString &collapsed) {
    static const QRegularExpression adjacent = re(R"re((["'])\s+[rRbBuUfF]{0,2}\1)re");
    QString joined = collapsed;
    joined.remove(adjacent);
    return joined;
}

// The files that govern the agent: a script that writes, removes or moves anything and
// names them is refused.
std::optional<ApprovalFacts> changesGoverningFiles(const QString &trimmed, const QString &joined, const Where &where) {
    static const QRegularExpression governing = compileEcma(QStringLiteral(
        R"re(\.quillmere[\\/]+(device-policy\.json|mcp\.json|skills)(?![\w.-])|\.claude[\\/]+skills(?![\w.-]))re"));
    // Written as separate parts too: Path.home() / ".quillmere" / "mcp.json".
    static const QRegularExpression settingsFolder = re(R"re(["'/\\]\.(quillmere|claude)["'/\\])re");
    static const QRegularExpression governingName = re(R"re(["'/\\](device-policy\.json|mcp\.json|skills)["'/\\])re");
    const bool changesFiles = CommandRules::pyWrites().match(trimmed).hasMatch() ||
                              CommandRules::pyRemoves().match(trimmed).hasMatch() ||
                              CommandRules::pyMoves().match(trimmed).hasMatch();
    if (!changesFiles)
        return std::nullopt;
    if (const QRegularExpressionMatch g = governing.match(where.expand(joined)); g.hasMatch())
        return pyProtectedLocation(trimmed, g.captured(0));
    const QRegularExpressionMatch name = governingName.match(joined);
    const QRegularExpressionMatch folder = settingsFolder.match(joined);
    if (folder.hasMatch() && name.hasMatch())
        return pyProtectedLocation(trimmed, u'.' + folder.captured(1) + u'/' + name.captured(1));
    return std::nullopt;
}

// Programs the script starts: one the rules cannot see, or the first visible command
// line that needs more than running ordinary work (the agent's own interpreter may
// install its packages).
std::optional<ApprovalFacts> startsProgram(const QString &trimmed, const QString &workingFolder, bool ownInterpreter,
                                           const PathProbe &probe, const QString &workspace) {
    if (!CommandRules::pyStartsProgram().match(trimmed).hasMatch())
        return std::nullopt;
    const std::optional<QStringList> commands = CommandRules::visibleCommands(trimmed);
    if (!commands)
        return pyFacts(ApprovalClass::system, QStringLiteral("Run a program the rules cannot see inside"), trimmed,
                       QStringLiteral("it starts another program, and the rules cannot see which"));
    static const QRegularExpression ownPip = re(R"re(^python\s+-m\s+pip\s+install\b)re");
    for (const QString &command : *commands) {
        if (ownInterpreter && ownPip.match(command).hasMatch())
            continue;
        const ApprovalFacts f = CommandRules::facts(command, workingFolder, workspace, probe);
        switch (f.approvalClass) {
        case ApprovalClass::ordinary:
        case ApprovalClass::read:
        case ApprovalClass::createNew:
        case ApprovalClass::changeInside:
            continue;
        default:
            break;
        }
        ApprovalFacts out = pyFacts(f.approvalClass, f.what, trimmed,
                                    QStringLiteral("it runs `") + command + QStringLiteral("`: ") + f.reason);
        out.rememberNote = f.rememberNote;
        out.creates = f.creates;
        return out;
    }
    return std::nullopt;
}

// Code built while the script runs, or calls straight into the operating system.
std::optional<ApprovalFacts> runsUnseenCode(const QString &trimmed) {
    if (CommandRules::pyBuildsCode().match(trimmed).hasMatch())
        return pyFacts(ApprovalClass::system, QStringLiteral("Run a program the rules cannot see inside"), trimmed,
                       QStringLiteral("it builds and runs code while it runs"));
    if (CommandRules::pyCallsOs().match(trimmed).hasMatch())
        return pyFacts(ApprovalClass::system, QStringLiteral("Run a program that calls the operating system directly"),
                       trimmed, QStringLiteral("it calls into the operating system directly"));
    return std::nullopt;
}

// Writes whose targets the rules cannot all tell: judged by the absolute paths the
// script names, else by the folder it runs in. Asked once per run.
ApprovalFacts unsureWrites(const Script &s) {
    const Where &where = s.where;
    QStringList outside;
    for (const QString &p : s.absolutes) {
        if (!where.ours(p))
            outside.append(p);
    }
    for (const QString &p : outside) {
        if (alreadyThere(s.probe, p)) {
            ApprovalFacts f = pyFacts(ApprovalClass::editOutside,
                                      QStringLiteral("Change files outside your Quillmere folder"), s.trimmed,
                                      QStringLiteral("it writes files and names ") + p +
                                          QStringLiteral(", which is already there, and may change it"));
            f.rememberNote = Where::dirname(p);
            f.askOncePerRun = true;
            return f;
        }
    }
    if (!outside.isEmpty()) {
        ApprovalFacts f = pyFacts(ApprovalClass::createNew, QStringLiteral("Create new files"), s.trimmed);
        f.creates = outside;
        return f;
    }
    if (where.ours(where.workingFolder()))
        return pyFacts(ApprovalClass::changeInside, QStringLiteral("Write files in your Quillmere folder"), s.trimmed);
    ApprovalFacts f =
        pyFacts(ApprovalClass::editOutside, QStringLiteral("Change files outside your Quillmere folder"), s.trimmed,
                QStringLiteral("it writes files in ") + where.workingFolder() +
                    QStringLiteral(", and the rules cannot see which"));
    f.rememberNote = where.workingFolder();
    f.askOncePerRun = true;
    return f;
}

// Writes to known targets: a file outside the agent's folders that is there already may
// be changed; new files and folders outside them are created; the rest stays inside.
ApprovalFacts knownWrites(const Script &s, const CommandRules::PyWrites &writes) {
    const Where &where = s.where;
    QStringList outsideFiles;
    for (const QString &p : writes.files) {
        if (!where.ours(p))
            outsideFiles.append(p);
    }
    for (const QString &p : outsideFiles) {
        if (alreadyThere(s.probe, p)) {
            ApprovalFacts f =
                pyFacts(ApprovalClass::editOutside, QStringLiteral("Change files outside your Quillmere folder"),
                        s.trimmed, QStringLiteral("it writes to ") + p + QStringLiteral(", which is already there"));
            f.rememberNote = Where::dirname(p);
            return f;
        }
    }
    QStringList newPaths = outsideFiles;
    for (const QString &p : writes.folders) {
        if (!where.ours(p))
            newPaths.append(p);
    }
    if (!newPaths.isEmpty()) {
        ApprovalFacts f = pyFacts(ApprovalClass::createNew, QStringLiteral("Create new files"), s.trimmed);
        f.creates = newPaths;
        return f;
    }
    return pyFacts(ApprovalClass::changeInside, QStringLiteral("Write files in your Quillmere folder"), s.trimmed);
}

// A script that neither removes nor moves: it only reads, or it writes (writing to
// standard output and standard error does not count).
ApprovalFacts readsOrWrites(const Script &s) {
    static const QRegularExpression printing = re(R"re(\bsys\.(stdout|stderr)\.write\w*\s*\()re");
    QString text = s.joined;
    text.replace(printing, QStringLiteral("("));
    if (!CommandRules::pyWrites().match(text).hasMatch())
        return pyFacts(ApprovalClass::read, QStringLiteral("Run a program that only reads"), s.trimmed);
    const CommandRules::PyWrites writes = CommandRules::pyWriteTargets(text, s.where);
    for (const QString &p : writes.files + writes.folders) {
        if (s.where.governs(p))
            return pyProtectedLocation(s.trimmed, p);
    }
    return writes.unsure ? unsureWrites(s) : knownWrites(s, writes);
}

// Removes and moves, by their targets: the removed paths when all can be worked out,
// else the absolute paths named, else the folder the script runs in.
ApprovalFacts removesOrMoves(const Script &s, bool isRemove) {
    const Where &where = s.where;
    const QStringList &absolutes = s.absolutes;
    if (isRemove && s.trimmed.contains(QStringLiteral("rmtree"))) {
        if (const std::optional<QString> folder = where.wholeFolder(absolutes, QString()))
            return pyFacts(ApprovalClass::wipe, QStringLiteral("Delete everything in ") + *folder, s.trimmed,
                           QStringLiteral("it removes a whole personal folder or drive, and that cannot be undone"));
    }
    std::optional<QStringList> removeTargets;
    if (isRemove)
        removeTargets = CommandRules::pyRemoveTargets(s.joined, where);
    QStringList targets;
    if (removeTargets)
        targets = *removeTargets;
    else if (!absolutes.isEmpty())
        targets = absolutes;
    else
        targets = {where.workingFolder()};

    for (const QString &t : targets) {
        if (where.holdsGoverningFiles(t))
            return pyProtectedLocation(s.trimmed, t);
    }
    if (std::all_of(targets.cbegin(), targets.cend(), [&](const QString &t) { return where.ours(t); }))
        return pyFacts(ApprovalClass::changeInside, QStringLiteral("Delete or move files in your Quillmere folder"),
                       s.trimmed);
    if ((removeTargets || !absolutes.isEmpty()) && std::all_of(targets.cbegin(), targets.cend(), [&](const QString &t) {
            return where.ours(t) || pyProbeSays(s.probe.madeHere, t);
        }))
        return pyFacts(ApprovalClass::createNew, QStringLiteral("Remove files made in this conversation"), s.trimmed);
    ApprovalFacts f =
        pyFacts(ApprovalClass::removeOutside, isRemove ? QStringLiteral("Delete files") : QStringLiteral("Move files"),
                s.trimmed, QStringLiteral("it is outside your Quillmere folder, and it cannot be undone"));
    for (const QString &t : targets) {
        if (!where.ours(t)) {
            f.rememberNote = absolutes.isEmpty() ? t : Where::dirname(t);
            break;
        }
    }
    return f;
}

} // namespace

ApprovalFacts CommandRules::scriptFacts(const QString &script, const QString &workingFolder, bool ownInterpreter,
                                        const PathProbe &probe, const QString &workspace) {
    const QString trimmed = script.trimmed();
    if (trimmed.isEmpty())
        return pyFacts(ApprovalClass::forbidden, QStringLiteral("Nothing to run"), trimmed,
                       QStringLiteral("There is no program here."));
    if (const CommandRule *row = firstMatch(forbiddenCommands(), trimmed))
        return pyFacts(ApprovalClass::forbidden, QStringLiteral("Quillmere will not do that"), trimmed,
                       QStringLiteral("Quillmere will not do that: ") + row->phrase + u'.');
    const QString collapsed = collapseBackslashes(trimmed);
    if (const std::optional<QString> place = credentialNamedIn(collapsed, true))
        return pyProtectedLocation(trimmed, *place);

    const Where where(workspace, workingFolder, probe);
    if (const std::optional<QString> other = where.otherPersonsHome(where.expand(collapsed)))
        return pyProtectedLocation(trimmed, *other);
    if (const std::optional<ApprovalFacts> secret = readsSecrets(trimmed, collapsed))
        return *secret;
    const QString joined = withAdjacentLiteralsJoined(collapsed);
    const QStringList absolutes = absolutePaths(where.expand(joined));
    if (const std::optional<ApprovalFacts> refused = changesGoverningFiles(trimmed, joined, where))
        return *refused;

    const Script s{trimmed, joined, where, probe, absolutes};
    const bool isRemove = pyRemoves().match(trimmed).hasMatch();
    const bool isMove = !isRemove && pyMoves().match(trimmed).hasMatch();
    if (isRemove || isMove)
        return removesOrMoves(s, isRemove);
    if (const std::optional<ApprovalFacts> started =
            startsProgram(trimmed, workingFolder, ownInterpreter, probe, workspace))
        return *started;
    if (const std::optional<ApprovalFacts> unseen = runsUnseenCode(trimmed))
        return *unseen;
    return readsOrWrites(s);
}

} // namespace qm
