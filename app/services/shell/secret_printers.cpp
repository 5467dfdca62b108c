// Programs that print a secret they keep, and how a command is read to find them.
//
// A secret is read as much by asking the program that keeps it as by opening the file
// that holds it: a key export, a password store or keyring look-up, a login token. Each
// row names a program and the argument forms that make it print a secret; the ordinary
// uses of the same program (listing keys or entries, checking a signature, showing the
// login status) match no row and stay ordinary commands.

#include "services/shell/command_rules.h"

#include "services/device/approvals/ecma_pattern.h"

#include <algorithm>

namespace qm {

namespace {

struct PrinterSource {
    const char *program;   // the file name, as a pattern matched whole, letter case ignored
    const char *arguments; // searched in the arguments, letter case kept
    const char *phrase;    // what the program does with the secret
};

// The rows of the table. An argument pattern sees the words after the program joined by
// single blanks, quotes removed. "^(?:-\S+\s+)*" skips the options before a subcommand;
// "(?:^|\s)word(?=\s|$)" finds a word wherever it stands.
const PrinterSource kPrinters[] = {
    // GnuPG: a secret key export (long options may be shortened: --export-secret-k) and
    // decryption; listing, exporting public keys, signing and verifying print no secret.
    {R"re(gpg2?)re", R"re((?:^|\s)--export-secret-[a-z])re", "prints a private key"},
    {R"re(gpg2?)re", R"re((?:^|\s)(?:--decrypt\S*|-[A-Za-z]*d[A-Za-z]*)(?=\s|$))re",
     "prints what your private key decrypts"},
    // pass: a name alone shows the entry, and so do show, grep, otp, edit and generate;
    // "ls" with a name shows it too when the name is an entry. "pass" and "pass ls" alone
    // list the names, and find, init, insert, rm, mv, cp and git print no password.
    {R"re(pass)re",
     R"re(^(?:-\S+\s+)*(?:(?:show|grep|otp|edit|generate)(?=\s|$)|(?:ls|list)\s+[^\s-]|(?!(?:ls|list|find|search|init|insert|add|rm|remove|delete|mv|rename|cp|copy|git|help|version)(?=\s|$))[^\s-]))re",
     "prints a stored password"},
    // gopass: like pass, but its find shows an entry that is the only match.
    {R"re(gopass)re",
     R"re(^(?:-\S+\s+)*(?!(?:ls|list|init|setup|clone|insert|rm|remove|delete|mv|move|cp|copy|git|sync|version|help|config|mounts|recipients|fsck|audit|completion|update|templates|history)(?=\s|$))[^\s-])re",
     "prints a stored password"},
    // The Secret Service: lookup prints the secret, and search prints each matching
    // item's secret beside its attributes. store and clear print nothing.
    {R"re(secret-tool)re", R"re(^(?:-\S+\s+)*(?:lookup|search)(?=\s|$))re", "prints a password from your keyring"},
    {R"re(keyring)re", R"re((?:^|\s)get(?=\s|$))re", "prints a password from your keyring"},
    {R"re(kwallet-query)re", R"re((?:^|\s)(?:-r|--read-password)(?=\s|$))re", "prints a password from your keyring"},
    // The macOS keychain: -w or -g prints the password; without them only the attributes.
    {R"re(security)re",
     R"re((?:^|\s)find-(?:generic|internet)-password(?=.*\s-[A-Za-z]*[wg][A-Za-z]*(?:\s|$))|(?:^|\s)dump-keychain(?=.*\s-[A-Za-z]*d[A-Za-z]*(?:\s|$))|(?:^|\s)export(?=\s|$))re",
     "prints a password from your keychain"},
    // Cloud command lines: secret keys, session tokens and stored secrets; the region,
    // the key id and the masked "configure list" are not secrets.
    {R"re(aws)re",
     R"re((?:^|\s)configure\s+get\s+(?:\S+\.)?aws_(?:secret_access_key|session_token)(?=\s|$)|(?:^|\s)(?:configure\s+export-credentials|sts\s+(?:get-session-token|get-federation-token|assume-role\S*)|ecr(?:-public)?\s+get-login-password|codeartifact\s+get-authorization-token|secretsmanager\s+get-secret-value|sso\s+get-role-credentials)(?=\s|$)|(?:^|\s)ssm\s+get-parameters?(?:-by-path)?(?=.*\s--with-decryption(?=\s|$)))re",
     "prints a cloud access key or token"},
    {R"re(az)re",
     R"re((?:^|\s)(?:account\s+get-access-token|keyvault\s+secret\s+(?:show|download)|storage\s+account\s+keys\s+list)(?=\s|$)|(?:^|\s)acr\s+login(?=.*\s--expose-token(?=\s|$)))re",
     "prints a cloud access key or token"},
    {R"re(gcloud)re",
     R"re((?:^|\s)auth\s+(?:application-default\s+)?print-(?:access|identity|refresh)-token(?=\s|$)|(?:^|\s)(?:secrets\s+versions\s+access|config\s+config-helper)(?=\s|$))re",
     "prints a cloud access key or token"},
    // GitHub: the token itself, or the status with the token shown.
    {R"re(gh)re", R"re((?:^|\s)auth\s+token(?=\s|$)|(?:^|\s)auth\s+status(?=.*\s(?:--show-token|-t)(?=\s|$)))re",
     "prints your GitHub login token"},
    {R"re(heroku)re", R"re((?:^|\s)auth:token(?=\s|$))re", "prints your Heroku login token"},
    // Kubernetes: the configuration with its keys (--raw; without it they are redacted),
    // a secret's data in a machine format (a plain "get secrets" lists names only) and a
    // new token.
    {R"re(kubectl|oc)re",
     R"re((?:^|\s)config\s+view(?=.*\s--raw(?:=true)?(?=\s|$))|(?:^|\s)get\s+secrets?(?:/\S+)?(?=\s|$)(?=.*\s(?:-o(?:=|\s*)|--output(?:=|\s+))(?:json|ya?ml|jsonpath|go-template|template|custom-columns))|(?:^|\s)create\s+token(?=\s|$))re",
     "prints a cluster password or token"},
    {R"re(oc)re", R"re((?:^|\s)whoami(?=.*\s(?:-t|--show-token)(?=\s|$)))re", "prints a cluster password or token"},
    // Git's credential helpers answer "fill" and "get" with the stored password, and so
    // do Docker's.
    {R"re(git)re", R"re((?:^|\s)(?:credential\s+fill|credential-\S+\s+get)(?=\s|$))re", "prints a stored password"},
    {R"re((?:git|docker)-credential-[\w-]+)re", R"re((?:^|\s)get(?=\s|$))re", "prints a stored password"},
    // Password managers.
    {R"re(op)re", R"re((?:^|\s)(?:read|inject|signin)(?=\s|$)|(?:^|\s)(?:item|document)\s+get(?=\s|$))re",
     "prints a stored password"},
    {R"re(op)re", R"re((?:^|\s)run(?=\s|$))re", "hands stored passwords to the program it starts"},
    {R"re(bw)re", R"re((?:^|\s)(?:get|export|unlock|login)(?=\s|$)|(?:^|\s)list\s+items(?=\s|$))re",
     "prints a stored password"},
    {R"re(lpass)re", R"re((?:^|\s)(?:show|export)(?=\s|$))re", "prints a stored password"},
    {R"re(keepassxc-cli)re", R"re((?:^|\s)(?:show|clip|export|totp|attachment-export)(?=\s|$))re",
     "prints a stored password"},
    {R"re(vault)re", R"re((?:^|\s)(?:kv\s+get|read|login|print\s+token|token\s+create)(?=\s|$))re",
     "prints a stored secret or token"},
};

// Programs that run the command written after them: the secret printer may stand anywhere
// after one of these in the same simple command, and what they are handed in quotes is
// read as a command of its own.
bool runsACommand(const QString &program) {
    static const QStringList wrappers = {
        QStringLiteral("sudo"),    QStringLiteral("doas"),   QStringLiteral("env"),      QStringLiteral("command"),
        QStringLiteral("builtin"), QStringLiteral("exec"),   QStringLiteral("nohup"),    QStringLiteral("time"),
        QStringLiteral("nice"),    QStringLiteral("ionice"), QStringLiteral("xargs"),    QStringLiteral("timeout"),
        QStringLiteral("stdbuf"),  QStringLiteral("setsid"), QStringLiteral("unbuffer"), QStringLiteral("watch"),
        QStringLiteral("eval"),    QStringLiteral("ssh"),    QStringLiteral("su"),       QStringLiteral("runuser"),
        QStringLiteral("sh"),      QStringLiteral("bash"),   QStringLiteral("zsh"),      QStringLiteral("dash"),
        QStringLiteral("ksh"),     QStringLiteral("fish"),   QStringLiteral("pwsh"),     QStringLiteral("powershell"),
        QStringLiteral("cmd"),     QStringLiteral("find"),
    };
    return wrappers.contains(program);
}

struct Word {
    QString text;
    bool quoted = false; // some of it was written in quotes
};
using SimpleCommand = QList<Word>;

// The simple commands of a text: split at unquoted ';', '&', '|', line breaks,
// parentheses, braces and backticks; words split at unquoted blanks, quotes removed.
QList<SimpleCommand> simpleCommands(const QString &text) {
    QList<SimpleCommand> out;
    SimpleCommand current;
    Word word;
    bool inWord = false;
    QChar quote;
    auto endWord = [&] {
        if (inWord)
            current.append(word);
        word = Word();
        inWord = false;
    };
    auto endCommand = [&] {
        endWord();
        if (!current.isEmpty())
            out.append(current);
        current.clear();
    };
    static const QString separators = QStringLiteral(";&|()`{}\n\r");
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word.text += c;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            inWord = true;
            word.quoted = true;
        } else if (separators.contains(c)) {
            endCommand();
        } else if (c.isSpace()) {
            endWord();
        } else {
            word.text += c;
            inWord = true;
        }
    }
    endCommand();
    return out;
}

// The program's file name: no folder, no ".exe", lower case.
QString programName(const QString &word) {
    QString name = word.mid(std::max(word.lastIndexOf(u'/'), word.lastIndexOf(u'\\')) + 1).toLower();
    if (name.endsWith(QStringLiteral(".exe")))
        name.chop(4);
    return name;
}

bool isAssignment(const Word &word) {
    static const QRegularExpression assignment = compileEcma(QStringLiteral(R"re(^[A-Za-z_]\w*=)re"));
    return !word.quoted && assignment.match(word.text).hasMatch();
}

constexpr int kMaxDepth = 4;

std::optional<CommandRules::PrintedSecret> printedIn(const QString &text, int depth);

std::optional<CommandRules::PrintedSecret> printedBy(const SimpleCommand &words, int depth) {
    qsizetype first = 0;
    while (first < words.size() && isAssignment(words.at(first)))
        ++first;
    if (first >= words.size())
        return std::nullopt;
    const bool wrapped = runsACommand(programName(words.at(first).text));
    for (qsizetype at = first; at < words.size(); ++at) {
        if (at > first && !wrapped)
            break;
        const QString name = programName(words.at(at).text);
        QStringList arguments;
        for (qsizetype i = at + 1; i < words.size(); ++i)
            arguments.append(words.at(i).text);
        const QString joined = arguments.join(u' ');
        for (const SecretPrinter &row : CommandRules::secretPrinters()) {
            if (!row.program.match(name).hasMatch() || !row.arguments.match(joined).hasMatch())
                continue;
            return CommandRules::PrintedSecret{joined.isEmpty() ? name : name + u' ' + joined, row.phrase};
        }
    }
    if (wrapped && depth < kMaxDepth) {
        for (qsizetype at = first + 1; at < words.size(); ++at) {
            const Word &w = words.at(at);
            if (!w.quoted)
                continue;
            if (auto found = printedIn(w.text, depth + 1))
                return found;
        }
    }
    return std::nullopt;
}

std::optional<CommandRules::PrintedSecret> printedIn(const QString &text, int depth) {
    for (const SimpleCommand &command : simpleCommands(text)) {
        if (auto found = printedBy(command, depth))
            return found;
    }
    if (depth >= kMaxDepth)
        return std::nullopt;
    // Command substitutions run wherever they are written, in double quotes too.
    static const QRegularExpression substitution =
        compileEcma(QStringLiteral(R"re(\$\(([^()]*)\)|`([^`]*)`)re"), CaseMode::Sensitive);
    for (auto it = substitution.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString inner = m.capturedStart(1) >= 0 ? m.captured(1) : m.captured(2);
        if (auto found = printedIn(inner, depth + 1))
            return found;
    }
    return std::nullopt;
}

} // namespace

const QList<SecretPrinter> &CommandRules::secretPrinters() {
    static const QList<SecretPrinter> rows = [] {
        QList<SecretPrinter> out;
        for (const PrinterSource &row : kPrinters)
            out.append({compileEcma(QStringLiteral("^(?:") + QString::fromUtf8(row.program) + QStringLiteral(")$")),
                        compileEcma(QString::fromUtf8(row.arguments), CaseMode::Sensitive),
                        QString::fromUtf8(row.phrase)});
        return out;
    }();
    return rows;
}

std::optional<CommandRules::PrintedSecret> CommandRules::secretPrintedIn(const QString &text) {
    return printedIn(text, 0);
}

} // namespace qm
