#pragma once
// Skills on disk: folders holding a "SKILL.md" whose front matter gives the skill's
// name, a one-line description and, optionally, the tools it expects. Two roots are
// searched: the person's other AI tools' ~/.claude/skills (source "claude") and this
// program's own ~/.quillmere/skills (source "quillmere", which wins for a name found in
// both). The front matter is YAML (skill_front_matter.h); a file whose front matter
// the parser refuses, or that names no skill, is no skill and is told as a problem.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qm {

struct Skill {
    QString name;
    QString description;
    QString dir;
    QString source; // "claude" or "quillmere"
    QStringList allowedTools;

    QString skillFile() const;
};

// A "SKILL.md" that gives no skill: where, and why ("line 3, column 1: ...").
struct SkillProblem {
    QString file;
    QString source;
    QString reason;
};

class SkillScanner {
public:
    // "SKILL.md" may lie at most this many parts below a root (seven folders and the file).
    static constexpr int kMaxDepth = 8;
    // A skill's read lists at most this many of its other files.
    static constexpr int kMaxListedFiles = 40;
    // A "SKILL.md" larger than this is not read.
    static constexpr qint64 kMaxFileBytes = 1024 * 1024;

    // (folder, source) in the order they are searched; none without a home folder.
    static QList<QPair<QString, QString>> roots();
    // The skills of every root, one per name, sorted by name (code point order).
    // The files that gave no skill are added to problems when given.
    static QList<Skill> scanAll(QList<SkillProblem> *problems = nullptr);
    static QList<Skill> scan(const QString &root, const QString &source, QList<SkillProblem> *problems = nullptr);
    // None without a front matter, or (with problem set to why) when it is broken or
    // names no skill.
    static std::optional<Skill> parseFile(const QString &file, const QString &source, QString *problem = nullptr);
    static std::optional<Skill> parse(const QString &text, const QString &dir, const QString &source,
                                      QString *problem = nullptr);
    // "[Read, Bash(git add:*)]" or "Read, Grep": the items, commas inside parentheses kept.
    static QStringList inlineList(const QString &text);
    // {"ok": true, "name", "source", "dir", "content", "files" (when any), "allowed_tools"
    // (when any)}, or {"ok": false, "error"}.
    static QVariantMap read(const Skill &skill);
};

} // namespace qm
