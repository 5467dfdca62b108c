#pragma once
// Whether a command line can only read: list, show, search, measure, format and
// print, with nothing written, started, redirected or evaluated that the check cannot
// see. The check is narrow: anything it does not recognise answers false, and the
// command goes on to the stricter rules. Pure text work; it never looks at the disk.
//
// It understands PowerShell (quotes, $( ) inside strings, pipelines, script blocks,
// a few harmless static members and methods) and the plain sh forms of the same
// commands (`&&` between commands, output thrown into /dev/null).

#include <QString>

#include <optional>

namespace qm {

class ReadOnlyCommand {
public:
    // True when `command` only reads; with `orMakesFolders`, making folders is also
    // accepted (mkdir, md, New-Item -ItemType Directory without -Value).
    static bool check(const QString &command, bool orMakesFolders = false);

    // The text with every quoted string replaced by a placeholder and the code inside
    // $( … ) of double-quoted strings lifted out; none for an unclosed quote or
    // subexpression.
    static std::optional<QString> skeleton(const QString &text);
    // Whether one piece of a command reads (expressions allowed).
    static bool segmentReads(const QString &segment, bool inHashtable = false);
    // Whether one piece of a command makes a folder.
    static bool makesAFolder(const QString &segment);
    // The index of the parenthesis that closes the one at `open`; -1 when none.
    static qsizetype closingParen(const QString &text, qsizetype open);

    // The placeholder a quoted string leaves in the skeleton.
    static constexpr char16_t kPlaceholder = u'\x01';
};

inline bool isReadOnlyCommand(const QString &command, bool orMakesFolders = false) {
    return ReadOnlyCommand::check(command, orMakesFolders);
}

} // namespace qm
