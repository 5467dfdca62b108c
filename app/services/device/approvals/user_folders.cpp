#include "services/device/approvals/user_folders.h"

#include "services/device/approvals/ecma_pattern.h"
#include "services/device/approvals/protected_places.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtGlobal>

namespace qm {

namespace {

QString trimmedEnv(const char *name) { return qEnvironmentVariable(name).trimmed(); }

// The XDG folder of `location` when it is set to something other than home.
QString xdgFolder(QStandardPaths::StandardLocation location, const QString &home, const char *fallbackName) {
    if (home.isEmpty())
        return {};
    const QString xdg = QStandardPaths::writableLocation(location);
    if (!xdg.isEmpty() && Where::key(xdg) != Where::key(home))
        return QDir::cleanPath(xdg);
    return Where::join(home, QString::fromUtf8(fallbackName));
}

bool isSeparator(QChar c) { return c == u'/' || c == u'\\'; }

bool hasDrive(const QString &path) {
    return path.size() >= 2 && path.at(1) == u':' && path.at(0).isLetter() && path.at(0).unicode() < 128;
}

// A path written the Windows way: with a drive, a network share, or backslashes only.
bool windowsStyle(const QString &path) {
    if (hasDrive(path) || path.startsWith(QStringLiteral("\\\\")))
        return true;
    return path.contains(u'\\') && !path.contains(u'/');
}

QChar separatorOf(const QString &path) { return windowsStyle(path) ? u'\\' : u'/'; }

// Replaces each match of `re` in `text` by group `keep` (when > 0) followed by
// `literal`, inserting the literal text as it is (no back-reference expansion).
QString replaceLiteral(const QString &text, const QRegularExpression &re, const QString &literal, int keep = 0) {
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        if (keep > 0)
            out += m.captured(keep);
        out += literal;
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

const QRegularExpression &quotesAtEnds() {
    static const QRegularExpression re = compileEcma(QStringLiteral(R"re(^["']+|["']+$)re"), CaseMode::Sensitive);
    return re;
}

QString stripQuotes(const QString &text) {
    QString out = text;
    out.remove(quotesAtEnds());
    return out;
}

// Special files that writing to changes nothing on disk.
bool isHarmlessDevice(const QString &path) {
    static const QRegularExpression re = compileEcma(
        QStringLiteral(R"re(^/dev/(null|zero|u?random|stdout|stderr|stdin|tty|fd/\d+)$)re"), CaseMode::Sensitive);
    return re.match(path).hasMatch();
}

// Quote-aware tokens of a command's arguments: text and whether it was bare.
struct Token {
    QString text;
    bool bare = true;
};

QList<Token> tokens(const QString &args) {
    static const QRegularExpression re =
        compileEcma(QStringLiteral(R"re("([^"]*)"|'([^']*)'|(\S+))re"), CaseMode::Sensitive);
    QList<Token> out;
    auto it = re.globalMatch(args);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart(1) >= 0)
            out.append({m.captured(1), false});
        else if (m.capturedStart(2) >= 0)
            out.append({m.captured(2), false});
        else
            out.append({m.captured(3), true});
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------
// UserFolders

UserFolders UserFolders::forHome(const QString &home) {
    UserFolders f;
    f.home = home;
    if (!home.isEmpty()) {
        f.documents = Where::join(home, QStringLiteral("Documents"));
        f.desktop = Where::join(home, QStringLiteral("Desktop"));
        f.downloads = Where::join(home, QStringLiteral("Downloads"));
    }
    return f;
}

const UserFolders &UserFolders::current() {
    static const UserFolders folders = [] {
        UserFolders f;
        f.home = trimmedEnv("USERPROFILE");
        if (f.home.isEmpty())
            f.home = trimmedEnv("HOME");
        f.documents = xdgFolder(QStandardPaths::DocumentsLocation, f.home, "Documents");
        f.desktop = xdgFolder(QStandardPaths::DesktopLocation, f.home, "Desktop");
        f.downloads = xdgFolder(QStandardPaths::DownloadLocation, f.home, "Downloads");
        return f;
    }();
    return folders;
}

// ---------------------------------------------------------------------------------
// Where: path texts

Where::Where(const QString &workspace, const QString &workingFolder, const PathProbe &probe)
    : m_probe(probe), m_workspace(workspace), m_workspaceKey(key(workspace)), m_homeKey(key(probe.home)) {
    const QString wf = workingFolder.trimmed();
    m_workingFolder = wf.isEmpty() ? workspace : wf;
}

QString Where::key(const QString &path) {
    QString k = stripQuotes(path.trimmed());
    // Drive and network-share paths name places on a file system that ignores
    // letter case, so their keys are lower case. POSIX paths keep their case: on a
    // case-sensitive file system ~/documents and ~/Documents are different folders,
    // and a folder the agent made must never vouch for the person's own.
    const bool caseBlind = hasDrive(k) || k.startsWith(QStringLiteral("\\\\"));
    k.replace(u'\\', u'/');
    if (caseBlind)
        k = k.toLower();
    while (k.size() >= 2 && k.endsWith(u'/'))
        k.chop(1);
    return k;
}

bool Where::within(const QString &pathKey, const QString &folderKey) {
    if (folderKey.isEmpty())
        return false;
    if (pathKey == folderKey)
        return true;
    // The root "/" is a prefix of every absolute key.
    if (folderKey == u'/')
        return pathKey.startsWith(u'/');
    return pathKey.startsWith(folderKey) && pathKey.size() > folderKey.size() && pathKey.at(folderKey.size()) == u'/';
}

bool Where::isAbsolute(const QString &path) {
    if (path.isEmpty())
        return false;
    if (isSeparator(path.at(0)))
        return true;
    return hasDrive(path) && path.size() >= 3 && isSeparator(path.at(2));
}

QString Where::join(const QString &base, const QString &path) {
    if (isAbsolute(path) || base.isEmpty())
        return path;
    if (path.isEmpty())
        return base;
    if (isSeparator(base.back()))
        return base + path;
    return base + separatorOf(base) + path;
}

QString Where::normalise(const QString &path) {
    if (path.isEmpty())
        return path;
    const QChar sep = separatorOf(path);
    QString prefix;
    bool rooted = false;
    qsizetype start = 0;
    if (hasDrive(path)) {
        prefix = path.left(2);
        start = 2;
        if (path.size() > 2 && isSeparator(path.at(2))) {
            rooted = true;
            start = 3;
        }
    } else if (path.startsWith(QStringLiteral("\\\\"))) {
        prefix = QStringLiteral("\\\\");
        start = 2;
    } else if (isSeparator(path.at(0))) {
        rooted = true;
        start = 1;
    }

    QStringList parts;
    const QStringList pieces =
        path.mid(start).split(QRegularExpression(QStringLiteral("[\\\\/]+")), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        if (piece == u'.')
            continue;
        if (piece == QStringLiteral("..")) {
            if (!parts.isEmpty() && parts.last() != QStringLiteral(".."))
                parts.removeLast();
            else if (!rooted && prefix.isEmpty())
                parts.append(piece);
            continue;
        }
        parts.append(piece);
    }
    QString out = prefix;
    if (rooted)
        out += sep;
    out += parts.join(sep);
    if (out.isEmpty())
        out = QStringLiteral(".");
    return out;
}

QString Where::dirname(const QString &path) {
    QString t = path;
    auto isRoot = [](const QString &p) {
        return (p.size() == 1 && isSeparator(p.at(0))) || (p.size() == 3 && hasDrive(p) && isSeparator(p.at(2)));
    };
    while (t.size() > 1 && isSeparator(t.back()) && !isRoot(t))
        t.chop(1);
    if (isRoot(t))
        return t;
    qsizetype idx = -1;
    for (qsizetype i = t.size() - 1; i >= 0; --i) {
        if (isSeparator(t.at(i))) {
            idx = i;
            break;
        }
    }
    if (idx < 0)
        return hasDrive(t) ? t.left(2) : QString();
    if (idx == 0)
        return t.left(1);
    if (idx == 2 && hasDrive(t))
        return t.left(3);
    return t.left(idx);
}

// ---------------------------------------------------------------------------------
// Where: questions about a command

const QStringList &Where::skillFolders() { return protected_places::skillFolders(); }

namespace {

using protected_places::governingPlaces;

} // namespace

bool Where::governs(const QString &path) const {
    if (m_homeKey.isEmpty())
        return false;
    const QString k = key(normalise(path));
    for (const QString &place : governingPlaces()) {
        if (within(k, m_homeKey + u'/' + place))
            return true;
    }
    return false;
}

bool Where::holdsGoverningFiles(const QString &path) const {
    if (m_homeKey.isEmpty())
        return false;
    if (governs(path))
        return true;
    // A folder between the home folder and a governing place.
    const QString k = key(normalise(path));
    if (!within(k, m_homeKey) || k == m_homeKey)
        return false;
    for (const QString &place : governingPlaces()) {
        if (within(m_homeKey + u'/' + place, k))
            return true;
    }
    return false;
}

bool Where::ours(const QString &path) const {
    if (holdsGoverningFiles(path))
        return false;
    const QString k = key(path);
    if (within(k, m_workspaceKey))
        return true;
    return !m_homeKey.isEmpty() && within(k, m_homeKey + QStringLiteral("/.quillmere"));
}

QString Where::resolve(const QString &path) const {
    if (isAbsolute(path))
        return path;
    return normalise(join(m_workingFolder, path));
}

QString Where::expand(const QString &text) const {
    const QString home = m_probe.home;
    if (home.isEmpty())
        return text;
    static const QRegularExpression envProfile =
        compileEcma(QStringLiteral(R"re(\$\{?env:USERPROFILE\}?)re"), CaseMode::Insensitive);
    static const QRegularExpression cmdProfile =
        compileEcma(QStringLiteral(R"re(%USERPROFILE%)re"), CaseMode::Insensitive);
    static const QRegularExpression homeVar =
        compileEcma(QStringLiteral(R"re(\$\{?HOME\}?(?![\w]))re"), CaseMode::Sensitive);
    static const QRegularExpression tilde =
        compileEcma(QStringLiteral(R"re((^|[\s"'=(])~(?=[\\/]|[\s"')]|$))re"), CaseMode::Sensitive);
    QString out = replaceLiteral(text, envProfile, home);
    out = replaceLiteral(out, cmdProfile, home);
    out = replaceLiteral(out, homeVar, home);
    out = replaceLiteral(out, tilde, home, 1);
    return out;
}

std::optional<QString> Where::wholeFolder(const QStringList &paths, const QString &text) const {
    QHash<QString, QString> table;
    for (const QString &folder : m_probe.personalFolders)
        table.insert(key(folder), folder);
    if (!m_workspaceKey.isEmpty())
        table.insert(m_workspaceKey, m_workspace);

    static const QRegularExpression allInside = compileEcma(QStringLiteral(R"re(/\*(\.\*)?$)re"), CaseMode::Sensitive);
    static const QRegularExpression drive = compileEcma(QStringLiteral(R"re(^[a-z]:$)re"), CaseMode::Sensitive);
    for (const QString &path : paths) {
        QString k = key(isAbsolute(stripQuotes(path.trimmed())) ? normalise(stripQuotes(path.trimmed())) : path);
        k.remove(allInside);
        if (table.contains(k))
            return table.value(k);
        if (drive.match(k).hasMatch())
            return k.toUpper() + u'\\';
    }

    const QString wk = key(m_workingFolder);
    const bool wkDrive = drive.match(wk).hasMatch();
    if (!table.contains(wk) && !wkDrive)
        return std::nullopt;
    static const QRegularExpression everything = compileEcma(
        QStringLiteral(R"re(\b(?:Remove-Item|rm|del|erase|rd|rmdir)\b[^;|\n]*?\s(?:\*|\.[\\/]\*|\.)(?:\s|$))re"));
    if (!everything.match(text).hasMatch())
        return std::nullopt;
    if (table.contains(wk))
        return table.value(wk);
    return wk.toUpper() + u'\\';
}

QStringList Where::relativeTargets(const QString &text) const {
    // Every delete or move in the text counts (a later one in a chain deletes too); the
    // arguments end at a separator, including sh's "&&".
    static const QRegularExpression verb =
        compileEcma(QStringLiteral(R"re(\b(?:Remove-Item|rm|del|erase|rd|rmdir|Move-Item|mv|move)\b([^;|&\n]*))re"));
    static const QRegularExpression piecePattern =
        compileEcma(QStringLiteral(R"re("([^"]*)"|'([^']*)'|([^\s,]+))re"), CaseMode::Sensitive);
    static const QRegularExpression cmdSwitch = compileEcma(QStringLiteral(R"re(^/[a-zA-Z]$)re"), CaseMode::Sensitive);
    QStringList out;
    auto verbs = verb.globalMatch(text);
    while (verbs.hasNext()) {
        const QRegularExpressionMatch vm = verbs.next();
        auto pieces = piecePattern.globalMatch(vm.captured(1));
        while (pieces.hasNext()) {
            const QRegularExpressionMatch pm = pieces.next();
            const QString piece = stripQuotes(pm.captured(0));
            if (piece.isEmpty() || piece.startsWith(u'-') || cmdSwitch.match(piece).hasMatch())
                continue;
            if (piece.contains(u'*') || piece.contains(u'?') || piece.contains(u'$'))
                return {};
            out.append(resolve(piece));
        }
    }
    return out;
}

QStringList Where::redirectTargets(const QString &text) const {
    static const QRegularExpression re =
        compileEcma(QStringLiteral(R"re((?<![0-9*&])>>?\s*(["']?)([^\s"';|&<>]+)\1)re"), CaseMode::Sensitive);
    QStringList out;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString target = m.captured(2);
        if (target.startsWith(u'$') || isHarmlessDevice(target))
            continue;
        out.append(resolve(target));
    }
    return out;
}

QStringList Where::relativeWriteTargets(const QString &text) const {
    static const QRegularExpression writeVerb = compileEcma(QStringLiteral(
        R"re((?<![\w\-\\/.:])(set-content|add-content|out-file|tee-object|export-csv|export-clixml|new-item|copy-item|ni|sc|ac|tee|touch|cpi|cp|copy|ln|rsync|truncate|sed|dd)(?![\w\-\\/.:])([^;|&<>\n{}()]*))re"));
    static const QRegularExpression makesFolder = compileEcma(QStringLiteral(R"re(-(itemtype|type)\s+directory)re"));
    static const QRegularExpression inPlace =
        compileEcma(QStringLiteral(R"re((?:^|\s)(?:-[a-zA-Z]*i\S*|--in-place\S*)(?=\s|$))re"), CaseMode::Sensitive);
    static const QStringList noValue = {QStringLiteral("-force"),
                                        QStringLiteral("-nonewline"),
                                        QStringLiteral("-append"),
                                        QStringLiteral("-noclobber"),
                                        QStringLiteral("-passthru"),
                                        QStringLiteral("-recurse"),
                                        QStringLiteral("-notypeinformation"),
                                        QStringLiteral("-confirm"),
                                        QStringLiteral("-whatif"),
                                        QStringLiteral("-verbose"),
                                        QStringLiteral("-r"),
                                        QStringLiteral("-f"),
                                        QStringLiteral("-a")};
    static const QStringList copies = {QStringLiteral("copy-item"), QStringLiteral("cpi"), QStringLiteral("cp"),
                                       QStringLiteral("copy"),      QStringLiteral("ln"),  QStringLiteral("rsync")};
    static const QStringList targetParams = {QStringLiteral("-path"), QStringLiteral("-filepath"),
                                             QStringLiteral("-literalpath"), QStringLiteral("-destination")};
    // POSIX commands: their options are flags except these, which take the next word.
    static const QHash<QString, QStringList> posixValueOptions = {
        {QStringLiteral("cp"),
         {QStringLiteral("-t"), QStringLiteral("--target-directory"), QStringLiteral("-S"),
          QStringLiteral("--suffix")}},
        {QStringLiteral("ln"),
         {QStringLiteral("-t"), QStringLiteral("--target-directory"), QStringLiteral("-S"),
          QStringLiteral("--suffix")}},
        {QStringLiteral("touch"),
         {QStringLiteral("-d"), QStringLiteral("-t"), QStringLiteral("--date"), QStringLiteral("--reference")}},
        {QStringLiteral("tee"), {}},
        {QStringLiteral("truncate"), {QStringLiteral("-s"), QStringLiteral("--size"), QStringLiteral("--reference")}},
        {QStringLiteral("rsync"),
         {QStringLiteral("-e"), QStringLiteral("--rsh"), QStringLiteral("--exclude"), QStringLiteral("--include"),
          QStringLiteral("--filter"), QStringLiteral("--exclude-from"), QStringLiteral("--include-from"),
          QStringLiteral("--files-from"), QStringLiteral("--temp-dir"), QStringLiteral("--log-file"),
          QStringLiteral("--chmod"), QStringLiteral("--chown")}},
        {QStringLiteral("sed"),
         {QStringLiteral("-e"), QStringLiteral("-f"), QStringLiteral("--expression"), QStringLiteral("--file")}},
    };

    QStringList out;
    auto addTarget = [&](const QString &target) {
        if (target.contains(u'$') || target.contains(u'*') || target.contains(u'?')) {
            out.append(m_workingFolder);
            return;
        }
        if (isAbsolute(target))
            return; // absolute paths are collected from the whole command
        out.append(resolve(target));
    };

    auto verbs = writeVerb.globalMatch(text);
    while (verbs.hasNext()) {
        const QRegularExpressionMatch vm = verbs.next();
        const QString word = vm.captured(1).toLower();
        const QString args = vm.captured(2);
        const QList<Token> toks = tokens(args);

        if (word == QStringLiteral("dd")) {
            for (const Token &t : toks) {
                if (t.bare && t.text.startsWith(QStringLiteral("of=")))
                    addTarget(stripQuotes(t.text.mid(3)));
            }
            continue;
        }
        if ((word == QStringLiteral("new-item") || word == QStringLiteral("ni")) && makesFolder.match(args).hasMatch())
            continue;
        if (word == QStringLiteral("sed") && !inPlace.match(args).hasMatch())
            continue; // sed without in-place editing only prints

        const bool isCopy = copies.contains(word);
        const bool posix = posixValueOptions.contains(word);
        std::optional<QString> paramTarget;
        QStringList positional;
        bool scriptGiven = false;
        for (qsizetype i = 0; i < toks.size(); ++i) {
            const Token &t = toks.at(i);
            if (t.bare && t.text.size() >= 2 && t.text.startsWith(u'-')) {
                const QString p = t.text.toLower();
                if (noValue.contains(p) || p.contains(u':'))
                    continue;
                if (posix && p.startsWith(QStringLiteral("--target-directory="))) {
                    paramTarget = t.text.mid(int(qstrlen("--target-directory=")));
                    continue;
                }
                if (posix && (p.contains(u'=') ||
                              (!targetParams.contains(p) && !posixValueOptions.value(word).contains(t.text) &&
                               !posixValueOptions.value(word).contains(p))))
                    continue; // a flag
                if (i + 1 >= toks.size())
                    continue;
                const QString value = toks.at(i + 1).text;
                ++i;
                if (word == QStringLiteral("sed") &&
                    (p == QStringLiteral("-e") || p == QStringLiteral("-f") || p == QStringLiteral("--expression") ||
                     p == QStringLiteral("--file")))
                    scriptGiven = true;
                const bool copyTarget =
                    isCopy &&
                    (p == QStringLiteral("-destination") ||
                     (posix && (t.text == QStringLiteral("-t") || p == QStringLiteral("--target-directory"))));
                const bool otherTarget = !isCopy && (p == QStringLiteral("-path") || p == QStringLiteral("-filepath") ||
                                                     p == QStringLiteral("-literalpath"));
                if (copyTarget || otherTarget)
                    paramTarget = value;
                continue;
            }
            positional.append(t.text);
        }

        if (word == QStringLiteral("sed")) {
            // Every file after the editing script is changed in place.
            for (qsizetype i = scriptGiven ? 0 : 1; i < positional.size(); ++i)
                addTarget(positional.at(i));
            continue;
        }
        QString target;
        if (paramTarget)
            target = *paramTarget;
        else if (positional.isEmpty())
            continue;
        else
            target = isCopy ? positional.last() : positional.first();
        addTarget(target);
    }
    return out;
}

bool Where::isDownloaded(const QString &path) const {
    const QString k = key(expand(path));
    const QString downloadsKey = key(m_probe.downloads);
    if (!downloadsKey.isEmpty() && within(k, downloadsKey))
        return true;
    static const QRegularExpression temp =
        compileEcma(QStringLiteral(R"re((^|/)(temp|tmp)(/|$))re"), CaseMode::Sensitive);
    return temp.match(k).hasMatch();
}

std::optional<QString> Where::otherPersonsHome(const QString &expandedText) const {
    static const QRegularExpression homes = compileEcma(
        QStringLiteral(
            R"re((?:^|[\s"'=(>])((?:/home|/Users)/(?!Shared(?:[/\s"']|$))[^/\s"'`;|&<>()]+|/root|~[a-z_][\w.-]*)(?=[/\s"'`;|&<>()]|$))re"),
        CaseMode::Sensitive);
    auto it = homes.globalMatch(expandedText);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString place = m.captured(1);
        if (place.startsWith(u'~')) {
            // ~name is that person's home; this person's own name is fine.
            const QString own = m_homeKey.section(u'/', -1);
            if (!own.isEmpty() && place.mid(1).toLower() == own)
                continue;
            return place;
        }
        const QString k = key(place);
        if (!m_homeKey.isEmpty() && (within(m_homeKey, k) || within(k, m_homeKey)))
            continue; // this person's home, or a folder above it
        return place;
    }
    return std::nullopt;
}

bool Where::isSystemFolder(const QString &path) const {
    const QString k = key(path);
    if (!k.startsWith(u'/'))
        return false;
    if (!m_homeKey.isEmpty() && within(k, m_homeKey))
        return false;
    static const QRegularExpression system = compileEcma(
        QStringLiteral(R"re(^/(etc|usr|boot|proc|sys|var(?!/tmp(/|$))|lib\w*|bin|sbin|opt|srv|root)(/|$))re"),
        CaseMode::Sensitive);
    return system.match(k).hasMatch();
}

} // namespace qm
