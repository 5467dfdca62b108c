#pragma once
// Skills on disk: folders holding a "SKILL.md" whose front matter gives the skill's
// name, a one-line description and, optionally, the tools it expects. Two roots are
// searched: the person's other AI tools' ~/.claude/skills (source "claude") and this
// program's own ~/.quillmere/skills (source "quillmere", which wins for a name found in
// both). Only single-line front matter values are read.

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

class SkillScanner {
public:
    // "SKILL.md" may lie at most this many parts below a root (seven folders and the file).
    static constexpr int kMaxDepth = 8;
    // A skill's read lists at most this many of its other files.
    static constexpr int kMaxListedFiles = 40;

    // (folder, source) in the order they are searched; none without a home folder.
    static QList<QPair<QString, QString>> roots();
    // The skills of every root, one per name, sorted by name (code point order).
    static QList<Skill> scanAll();
    static QList<Skill> scan(const QString &root, const QString &source);
    static std::optional<Skill> parseFile(const QString &file, const QString &source);
    static std::optional<Skill> parse(const QString &text, const QString &dir, const QString &source);
    // "[Read, Bash(git add:*)]" or "Read, Grep": the items, commas inside parentheses kept.
    static QStringList inlineList(const QString &text);
    // {"ok": true, "name", "source", "dir", "content", "files" (when any), "allowed_tools"
    // (when any)}, or {"ok": false, "error"}.
    static QVariantMap read(const Skill &skill);
};

} // namespace qm
