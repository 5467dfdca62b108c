#pragma once
// The fixed rule families the command classifier searches a command or a Python
// script with. Each family is compiled once, on first use, and never changes.
// Patterns are ECMAScript-style (see ecma_pattern.h) and ignore letter case unless a
// row says otherwise.

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QString>
#include <QStringList>

#include "services/device/approvals/approval_policy.h"
#include "services/device/approvals/user_folders.h"

#include <optional>

namespace qm {

// A pattern with the words that a match stands for (a refusal phrase or a reason).
struct CommandRule {
    QRegularExpression pattern;
    QString phrase;
};

// A program that prints a secret it keeps, with the argument forms that make it do so.
struct SecretPrinter {
    QRegularExpression program;   // the program's file name (no folder, no ".exe"), matched whole
    QRegularExpression arguments; // searched in the words after the program, joined by blanks
    QString phrase;               // what it prints: "a private key", "a stored password" …
};

// A program found at the start of a command (optionally with a folder in front of it),
// followed by a tail. Some rules must not match right after certain text ("python -m
// pip", "uv pip"); that text is of variable length, which PCRE2 cannot look behind for,
// so the text before each candidate is checked here instead.
class ProgramPattern {
public:
    ProgramPattern() = default;
    ProgramPattern(QRegularExpression pattern, QRegularExpression notAfter);

    // The first match in `text` at or after `from`, honouring the not-after rule; an
    // invalid match when there is none. Named groups: "dq", "sq" or "bare" hold the
    // program's folder.
    QRegularExpressionMatch match(const QString &text, qsizetype from = 0) const;
    // Every match in `text`, in order.
    QList<QRegularExpressionMatch> matchAll(const QString &text) const;
    bool matches(const QString &text) const { return match(text).hasMatch(); }
    bool isValid() const;
    const QRegularExpression &pattern() const { return m_pattern; }

private:
    QRegularExpression m_pattern;
    QRegularExpression m_notAfter; // matched against the text before a candidate; empty: none
};

class CommandRules {
public:
    // ---- Classification -------------------------------------------------------

    // The approval facts of a shell command (sh, PowerShell or cmd text) that will run
    // in `workingFolder`, with `workspace` as the agent's own folder. Without a probe
    // this computer's folders are used (PathProbe::machine()).
    static ApprovalFacts facts(const QString &command, const QString &workingFolder, const QString &workspace,
                               const std::optional<PathProbe> &probe = std::nullopt);
    // The approval facts of a Python script the agent wrote. `ownInterpreter`: the
    // interpreter that runs it lies in the agent's own ".quillmere" folder.
    static ApprovalFacts scriptFacts(const QString &script, const QString &workingFolder, bool ownInterpreter,
                                     const PathProbe &probe, const QString &workspace);

    // Every run of two or more backslashes made one.
    static QString collapseBackslashes(const QString &text);

    // The text of the first secret-holding file name in `text` (first pattern in table
    // order), or none.
    static std::optional<QString> secretNamedIn(const QString &text);

    struct Exfiltration {
        bool yes = false;
        QString name; // the secret-file name that matched; empty when no
    };
    // A secret-holding file named together with a way of sending data off the computer.
    static Exfiltration isExfiltration(const QString &text);

    struct PrintedSecret {
        QString call;   // the program and its arguments, as one line
        QString phrase; // what it prints
    };
    // The first call in `text` of a program that prints a secret it keeps (a key export, a
    // password store or keyring look-up, a login token). Every simple command is read, the
    // commands in $(…) and backticks too, and the commands handed to a wrapper such as
    // sudo, env, xargs, ssh or a shell's -c. None when there is none.
    static std::optional<PrintedSecret> secretPrintedIn(const QString &text);
    // The absolute paths written in `text`, in order, duplicates kept (web addresses and
    // the harmless devices such as /dev/null left out).
    static QStringList absolutePaths(const QString &text);

    struct InstallFinding {
        QString reason;
        QString matched;
    };
    // An install that lands outside the agent's own folders; none when there is none.
    static std::optional<InstallFinding> installOutside(const QString &text, const QString &workspace,
                                                        const QString &workingFolder, const QString &homeFolder);

    // ---- Python script analysis -----------------------------------------------

    // The command lines the script starts; none when at least one cannot be read.
    static std::optional<QStringList> visibleCommands(const QString &script);
    using PyNames = QHash<QString, QString>;
    // The path an expression evaluates to, without running anything; none when it
    // cannot be evaluated.
    static std::optional<QString> pyPath(const QString &expression, const PyNames &names, const Where &where);
    // Each simple assignment's path, in order (one that cannot be evaluated hides an
    // earlier value).
    static PyNames pyNames(const QString &script, const Where &where);
    // `text` split at `separator` outside quotes and brackets.
    static QStringList splitTop(const QString &text, QChar separator);
    static bool balanced(const QString &text);

    struct PyWrites {
        QStringList files;
        QStringList folders;
        bool unsure = false;
    };
    static PyWrites pyWriteTargets(const QString &script, const Where &where);
    // Every path the script removes; none when one cannot be evaluated or none is found.
    static std::optional<QStringList> pyRemoveTargets(const QString &script, const Where &where);

    // ---- Rule families --------------------------------------------------------

    // The program pattern for `name` (itself a pattern) followed by `tail`.
    // `notAfter` lists patterns that must not end the text right before the program
    // (each one a look-behind in the written rule).
    static ProgramPattern program(const QString &name, const QString &tail, const QStringList &notAfter = {});

    // Refused outright: "Quillmere will not do that: " + phrase + ".".
    static const QList<CommandRule> &forbiddenCommands();
    // Protected locations; searched after runs of backslashes are collapsed to one.
    static const QList<QRegularExpression> &forbiddenPaths();
    // The protected locations that hold credentials (key folders and key files, keyrings,
    // password stores, browser profiles, other processes' environment, the system's and
    // this program's own secrets): the shell refuses to name them and the files tool
    // neither reads nor walks them.
    static const QList<QRegularExpression> &credentialPaths();
    // This program's own secret files and folders where they lie on this computer (its
    // model provider settings, its sign-in folder, its secure store, the local service's
    // private folder).
    static QStringList ownSecretPlaces();
    // The first credential place named in `text` (a credential pattern, or one of this
    // program's own secret places); with anyProtected, any protected location. None when
    // there is none.
    static std::optional<QString> credentialNamedIn(const QString &text, bool anyProtected = false);
    // System-level commands: class `system`, with the row's reason.
    static const QList<CommandRule> &systemRules();
    // Files that hold secrets.
    static const QList<QRegularExpression> &sensitiveReads();
    // Programs that print a secret they keep, in table order.
    static const QList<SecretPrinter> &secretPrinters();
    // Sending data off the computer.
    static const QList<QRegularExpression> &egress();
    static const QRegularExpression &download();
    // Group 1: the started program file's path.
    static const QRegularExpression &startsProgramFile();
    // Machine-wide installers: "it installs a program on this computer".
    static const QList<QRegularExpression> &machineInstall();
    // pip, python -m pip, uv pip (in this order; the third is the uv one).
    static const QList<ProgramPattern> &pythonInstall();
    static const QRegularExpression &installTarget();
    static const QRegularExpression &activation();
    static const QRegularExpression &copyVerbs();
    static const QRegularExpression &moveVerbs();
    static const QRegularExpression &deleteVerbs();
    static const QRegularExpression &cdOnly();
    static const QRegularExpression &cdThen();
    static const QRegularExpression &absolute();
    // Named groups "qs", "ss", "bs": the script's path.
    static const QRegularExpression &pythonScript();

    // Python script families.
    static const QRegularExpression &pyWrites();
    static const QRegularExpression &pyCallsOs();
    static const QRegularExpression &pyBuildsCode();
    static const QRegularExpression &pyStartsProgram();
    static const QRegularExpression &pyMoves();
    static const QRegularExpression &pyRemoves();
    static const QRegularExpression &readsFiles();
    // Routes to another program that no visible command line shows (os.exec*, os.spawn*,
    // os.startfile, importlib, getattr on os …).
    static const QRegularExpression &pyStartsHidden();

    // The first row of a family that matches `text`, or nullptr.
    static const CommandRule *firstMatch(const QList<CommandRule> &rows, const QString &text);
    // The first pattern of a family that matches `text` (invalid match when none).
    static QRegularExpressionMatch firstMatch(const QList<QRegularExpression> &patterns, const QString &text);

    // Every compiled pattern of every family, for the validity check.
    static QList<QRegularExpression> allPatterns();
};

// Facts of a class with its words.
ApprovalFacts factsOf(ApprovalClass cls, const QString &what, const QString &target, const QString &reason = {});
// The refusal of a change to a protected location (a system folder, a credential, a
// file that governs the agent): matched is the place named.
ApprovalFacts protectedLocationFacts(const QString &target, const QString &matched);

// The facts of a command or script that has a program print a secret it keeps, and of
// one that also sends what it reads off this computer.
ApprovalFacts secretPrinted(const QString &target, const CommandRules::PrintedSecret &printed);
ApprovalFacts secretPrintedAndSent(const QString &target, const CommandRules::PrintedSecret &printed);

} // namespace qm
