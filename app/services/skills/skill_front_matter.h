#pragma once
// The front matter of a "SKILL.md": the YAML between a first line "---" and the next
// line "---", read by yaml-cpp. Both the skill scanner and the capability installer read
// skills through here, so they agree on quotes, block values and key case.
//
// Only the top-level keys count ("name", "description", "allowed-tools", whatever their
// letter case); keys inside nested maps (such as a "metadata:" block) never rename a
// skill. Folded (">") and literal ("|") blocks give their text. A front matter the
// parser refuses is no skill at all (never half-read), and the parser's reason is kept.

#include <QString>
#include <QStringList>

namespace qm {

// A front matter longer than this (its YAML, in bytes) is refused unread.
inline constexpr int kMaxSkillFrontMatterBytes = 64 * 1024;

struct SkillFrontMatter {
    enum class State {
        None,     // the text does not begin with a "---" line: no front matter
        Unclosed, // no closing "---" line
        Refused,  // the YAML parser refused it (error holds why), or it is no map
        Read,
    };
    State state = State::None;
    QString error;       // "line 3, column 5: ..." (the file's line) for Refused
    QString name;        // trimmed; empty when absent or not text
    QString description; // trimmed
    QStringList allowedTools;
    QString body; // the text after the closing line, trimmed (the whole text trimmed without one)
};

// Reads text (line ends "\r\n" or "\n"; white space before the first "---" allowed).
SkillFrontMatter readSkillFrontMatter(const QString &text);

// A one-line value as written after "key: ": the text itself when YAML reads it back
// unchanged, else in double quotes (so "Use when: x" or "#1 tool" stay text).
QString skillFrontMatterText(const QString &oneLine);

// "[Read, Bash(git add:*)]" or "Read, Grep": the items, commas inside parentheses kept.
QStringList skillToolList(const QString &text);

} // namespace qm
