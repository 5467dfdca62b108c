#include "services/shell/read_only_command.h"

#include "services/device/approvals/ecma_pattern.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace qm {

namespace {

constexpr CaseMode kReadCS = CaseMode::Sensitive;
constexpr CaseMode kReadCI = CaseMode::Insensitive;

const QSet<QString> &readOnlyWords() {
    static const QSet<QString> words = [] {
        const char *list[] = {"test-path",
                              "get-childitem",
                              "get-content",
                              "get-item",
                              "get-itemproperty",
                              "get-itempropertyvalue",
                              "get-location",
                              "get-filehash",
                              "resolve-path",
                              "split-path",
                              "join-path",
                              "convert-path",
                              "select-string",
                              "get-psdrive",
                              "select-object",
                              "sort-object",
                              "where-object",
                              "foreach-object",
                              "measure-object",
                              "group-object",
                              "compare-object",
                              "get-unique",
                              "get-member",
                              "format-list",
                              "format-table",
                              "format-wide",
                              "out-string",
                              "out-null",
                              "out-host",
                              "write-output",
                              "write-host",
                              "convertto-json",
                              "convertfrom-json",
                              "convertto-csv",
                              "convertfrom-csv",
                              "import-csv",
                              "get-date",
                              "get-command",
                              "gci",
                              "dir",
                              "ls",
                              "gc",
                              "cat",
                              "type",
                              "gi",
                              "gp",
                              "gl",
                              "pwd",
                              "gcm",
                              "sls",
                              "select",
                              "sort",
                              "where",
                              "?",
                              "foreach",
                              "%",
                              "measure",
                              "group",
                              "compare",
                              "diff",
                              "fl",
                              "ft",
                              "fw",
                              "echo",
                              "write",
                              "rvpa",
                              "gm",
                              "findstr",
                              "tree",
                              "hostname",
                              "whoami",
                              "head",
                              "tail",
                              "wc",
                              "grep",
                              "egrep",
                              "fgrep",
                              "stat",
                              "file",
                              "du",
                              "df",
                              "which",
                              "uname",
                              "basename",
                              "dirname",
                              "realpath",
                              "readlink",
                              "cmp",
                              "md5sum",
                              "sha1sum",
                              "sha256sum",
                              "find",
                              "test",
                              "true",
                              "false",
                              "printf"};
        QSet<QString> s;
        for (const char *w : list)
            s.insert(QString::fromUtf8(w));
        return s;
    }();
    return words;
}

const QSet<QString> &keywords() {
    static const QSet<QString> words = [] {
        const char *list[] = {"if",    "elseif",   "else", "for",   "while",   "do",   "switch", "default", "return",
                              "break", "continue", "try",  "catch", "finally", "then", "fi",     "done"};
        QSet<QString> s;
        for (const char *w : list)
            s.insert(QString::fromUtf8(w));
        return s;
    }();
    return words;
}

const QSet<QString> &harmlessMethods() {
    static const QSet<QString> words = [] {
        const char *list[] = {
            "trim",     "trimstart", "trimend",     "tolower",  "toupper",    "tolowerinvariant", "toupperinvariant",
            "tostring", "substring", "split",       "contains", "startswith", "endswith",         "padleft",
            "padright", "indexof",   "lastindexof", "equals",   "compareto",  "gettype",          "tochararray"};
        QSet<QString> s;
        for (const char *w : list)
            s.insert(QString::fromUtf8(w));
        return s;
    }();
    return words;
}

struct Patterns {
    QRegularExpression bareWord =
        compileEcma(QStringLiteral(R"re(^([A-Za-z_][\w.-]*|[?%])(?=$|\s)([\s\S]*)$)re"), kReadCS);
    QRegularExpression propertyChain =
        compileEcma(QStringLiteral(R"re(^\.[A-Za-z_]\w*(?:\.[A-Za-z_]\w*)*(?=$|[\s\[,.]))re"), kReadCS);
    QRegularExpression assignment =
        compileEcma(QStringLiteral(R"re(^\$[A-Za-z_][\w:]*(?:\[[^\]]*\])?\s*[-+*/]?=([\s\S]*)$)re"), kReadCS);
    QRegularExpression propertyEntry = compileEcma(
        QStringLiteral(
            R"re(^(?:n|name|l|label|e|expression|w|width|a|align|alignment|f|formatstring|ascending|descending)\s*=([\s\S]*)$)re"),
        kReadCI);
    QRegularExpression textReplace = compileEcma(
        QStringLiteral(
            R"re((\.(?:fullname|name|basename|extension|directoryname|line|path|filename)\s*)\.\s*replace\s*\()re"),
        kReadCI);
    QRegularExpression pureStatic = compileEcma(
        QStringLiteral(
            R"re(\[(?:system\.)?(?:math\]::[A-Za-z_]\w*|string\]::(?:format|join|concat|isnullorempty|isnullorwhitespace)\b|datetime\]::(?:now|utcnow|today|parse|parseexact)\b|(?:int|int32|int64|long|double|decimal|single)\]::(?:parse|maxvalue|minvalue)\b|convert\]::to\w*|timespan\]::from\w*))re"),
        kReadCI);
    QRegularExpression escapes = compileEcma(QStringLiteral("`[tnr0]"), kReadCS);
    QRegularExpression nullRedirect = compileEcma(QStringLiteral(R"re([0-9*]?>\s*\$null\b)re"), kReadCI);
    QRegularExpression mergeRedirect = compileEcma(QStringLiteral(R"re([0-9*]>&1)re"), kReadCS);
    // sh: output thrown away, or one output stream joined to the other.
    QRegularExpression devNullRedirect =
        compileEcma(QStringLiteral(R"re([0-9*&]?>>?\s*/dev/null(?![\w/.-]))re"), kReadCS);
    QRegularExpression shMergeRedirect = compileEcma(QStringLiteral(R"re([0-9]?>&[12](?![0-9]))re"), kReadCS);
    QRegularExpression methodCall = compileEcma(QStringLiteral(R"re(\.\s*([A-Za-z_]\w*)\s*\()re"), kReadCS);
    QRegularExpression splitters = QRegularExpression(QStringLiteral("[;\\n\\r|{}()]"));
    QRegularExpression foreachSwitches =
        compileEcma(QStringLiteral(R"re((?<![\w-])-(?:process|begin|end)(?![\w-]))re"), kReadCI);
    QRegularExpression findActions =
        compileEcma(QStringLiteral(R"re((?:^|\s)-(?:delete|exec|execdir|ok|okdir|fprint\w*|fls)(?![\w-]))re"), kReadCS);
    QRegularExpression sortOutput = compileEcma(QStringLiteral(R"re((?:^|\s)(?:-o(?![\w-])|--output))re"), kReadCS);
    QRegularExpression newItemDirectory =
        compileEcma(QStringLiteral(R"re((?<![\w-])-(?:itemtype|type)\s+directory(?![\w-]))re"), kReadCI);
    QRegularExpression valueOption = compileEcma(QStringLiteral(R"re((?<![\w-])-value(?![\w-]))re"), kReadCI);
};

const Patterns &patterns() {
    static const Patterns p;
    return p;
}

bool isExpressionStart(QChar c) {
    return c == u'$' || c == u'-' || c == u'[' || c == u'@' || c == u',' || c == u'+' || c == u'*' ||
           c == QChar(ReadOnlyCommand::kPlaceholder) || c.isDigit();
}

} // namespace

qsizetype ReadOnlyCommand::closingParen(const QString &text, qsizetype open) {
    int depth = 0;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            if (depth == 1)
                return i;
            --depth;
        } else if (c == u'\'' || c == u'"') {
            const qsizetype next = text.indexOf(c, i + 1);
            if (next < 0)
                return -1;
            i = next;
        }
    }
    return -1;
}

std::optional<QString> ReadOnlyCommand::skeleton(const QString &text) {
    const QString placeholder = QStringLiteral(" ") + QChar(kPlaceholder) + QStringLiteral(" ");
    QString out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'\'') {
            qsizetype j = i + 1;
            qsizetype end = -1;
            while (true) {
                const qsizetype k = text.indexOf(u'\'', j);
                if (k < 0)
                    return std::nullopt;
                if (k + 1 < n && text.at(k + 1) == u'\'') {
                    j = k + 2;
                    continue;
                }
                end = k;
                break;
            }
            out += placeholder;
            i = end + 1;
            continue;
        }
        if (c == u'"') {
            out += placeholder;
            qsizetype j = i + 1;
            while (true) {
                if (j >= n)
                    return std::nullopt;
                const QChar ch = text.at(j);
                if (ch == u'"') {
                    if (j + 1 < n && text.at(j + 1) == u'"') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                if (ch == u'$' && j + 1 < n && text.at(j + 1) == u'(') {
                    const qsizetype close = closingParen(text, j + 1);
                    if (close < 0)
                        return std::nullopt;
                    const std::optional<QString> inner = skeleton(text.mid(j + 2, close - j - 2));
                    if (!inner)
                        return std::nullopt;
                    out += QStringLiteral(" ; ( ") + *inner + QStringLiteral(" ) ; ");
                    j = close + 1;
                    continue;
                }
                ++j;
            }
            i = j + 1;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

bool ReadOnlyCommand::segmentReads(const QString &segment, bool inHashtable) {
    const Patterns &p = patterns();
    if (segment.isEmpty())
        return true;
    if (inHashtable) {
        const QRegularExpressionMatch m = p.propertyEntry.match(segment);
        if (m.hasMatch())
            return segmentReads(m.captured(1).trimmed(), inHashtable);
    }
    const QRegularExpressionMatch assign = p.assignment.match(segment);
    if (assign.hasMatch())
        return segmentReads(assign.captured(1).trimmed(), inHashtable);

    const QChar first = segment.at(0);
    if (isExpressionStart(first))
        return !segment.contains(u'=');
    if (first == u'.')
        return p.propertyChain.match(segment).hasMatch() && !segment.contains(u'=');

    const QRegularExpressionMatch bare = p.bareWord.match(segment);
    if (!bare.hasMatch())
        return false;
    const QString word = bare.captured(1).toLower();
    const QString rest = bare.captured(2).trimmed();
    if (keywords().contains(word))
        return segmentReads(rest, inHashtable);
    if (!readOnlyWords().contains(word))
        return false;
    if (word == QStringLiteral("foreach-object") || word == QStringLiteral("foreach") || word == QStringLiteral("%")) {
        QString r = rest;
        r.remove(p.foreachSwitches);
        return r.trimmed().isEmpty();
    }
    if (word == QStringLiteral("find"))
        return !p.findActions.match(rest).hasMatch();
    if (word == QStringLiteral("sort"))
        return !p.sortOutput.match(rest).hasMatch();
    return true;
}

bool ReadOnlyCommand::makesAFolder(const QString &segment) {
    const Patterns &p = patterns();
    const QRegularExpressionMatch bare = p.bareWord.match(segment);
    if (!bare.hasMatch())
        return false;
    const QString rest = bare.captured(2);
    if (rest.contains(u'='))
        return false;
    const QString word = bare.captured(1).toLower();
    if (word == QStringLiteral("mkdir") || word == QStringLiteral("md"))
        return true;
    if (word == QStringLiteral("new-item"))
        return p.newItemDirectory.match(rest).hasMatch() && !p.valueOption.match(rest).hasMatch();
    return false;
}

bool ReadOnlyCommand::check(const QString &command, bool orMakesFolders) {
    const Patterns &p = patterns();
    QString text = command.trimmed();
    if (text.isEmpty())
        return false;

    text.replace(p.escapes, QStringLiteral(" "));
    if (text.contains(u'`') || text.contains(QStringLiteral("@'")) || text.contains(QStringLiteral("@\"")))
        return false;

    const std::optional<QString> skel = skeleton(text);
    if (!skel)
        return false;
    text = *skel;

    text.replace(p.nullRedirect, QStringLiteral(" "));
    text.replace(p.mergeRedirect, QStringLiteral(" "));
    text.replace(p.devNullRedirect, QStringLiteral(" "));
    text.replace(p.shMergeRedirect, QStringLiteral(" "));
    // sh runs the next command after "&&" as after ";".
    text.replace(QStringLiteral("&&"), QStringLiteral(";"));
    if (text.contains(u'>') || text.contains(u'<') || text.contains(u'&'))
        return false;

    text.replace(p.pureStatic, QStringLiteral(" 0 "));
    text.replace(p.textReplace, QStringLiteral("\\1.ToString("));

    if (text.contains(QStringLiteral("::")) || text.contains(u'#'))
        return false;

    auto calls = p.methodCall.globalMatch(text);
    while (calls.hasNext()) {
        if (!harmlessMethods().contains(calls.next().captured(1).toLower()))
            return false;
    }

    const bool inHashtable = text.contains(QStringLiteral("@{"));
    const QStringList pieces = text.split(p.splitters);
    for (const QString &raw : pieces) {
        const QString piece = raw.trimmed();
        if (orMakesFolders && makesAFolder(piece))
            continue;
        if (!segmentReads(piece, inHashtable))
            return false;
    }
    return true;
}

} // namespace qm
