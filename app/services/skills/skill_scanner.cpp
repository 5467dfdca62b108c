#include "services/skills/skill_scanner.h"

#include "platform/paths.h"
#include "services/device/approvals/user_folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <algorithm>

namespace qm {

namespace {

QString withoutTrailingSpace(const QString &text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

QString withoutLeadingSpace(const QString &text) {
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return text.mid(start);
}

QString unquoted(const QString &value) {
    if (value.size() >= 2) {
        for (const QChar quote : {QLatin1Char('"'), QLatin1Char('\'')}) {
            if (value.startsWith(quote) && value.endsWith(quote))
                return value.mid(1, value.size() - 2);
        }
    }
    return value;
}

} // namespace

QString Skill::skillFile() const { return QDir(dir).filePath(QStringLiteral("SKILL.md")); }

QList<QPair<QString, QString>> SkillScanner::roots() {
    const QString home = platform::homeDir();
    if (home.isEmpty())
        return {};
    // The folders come from the approval engine's list, which keeps every skill folder
    // the program loads from being changed without the person.
    const QDir dir(home);
    const QStringList &folders = Where::skillFolders();
    return {{dir.filePath(folders.at(0)), QStringLiteral("claude")},
            {dir.filePath(folders.at(1)), QStringLiteral("quillmere")}};
}

QList<Skill> SkillScanner::scanAll() {
    QMap<QString, Skill> byName;
    for (const auto &[root, source] : roots()) {
        for (const Skill &skill : scan(root, source))
            byName.insert(skill.name, skill);
    }
    QList<Skill> skills = byName.values();
    std::stable_sort(skills.begin(), skills.end(), [](const Skill &a, const Skill &b) { return a.name < b.name; });
    return skills;
}

QList<Skill> SkillScanner::scan(const QString &root, const QString &source) {
    QList<Skill> skills;
    if (!QFileInfo(root).isDir())
        return skills;
    const QDir base(root);
    const bool otherTools = source == QLatin1String("claude");
    QDirIterator it(root, {QStringLiteral("SKILL.md")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The name filter ignores letter case on some systems: the name must match exactly.
        if (it.fileName() != QLatin1String("SKILL.md"))
            continue;
        const QStringList parts = base.relativeFilePath(path).split(QLatin1Char('/'));
        if (parts.size() > kMaxDepth)
            continue;
        // The other tools keep copies synced from elsewhere in "synced".
        if (otherTools && parts.first() == QLatin1String("synced"))
            continue;
        if (const std::optional<Skill> skill = parseFile(path, source))
            skills << *skill;
    }
    return skills;
}

std::optional<Skill> SkillScanner::parseFile(const QString &file, const QString &source) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    return parse(QString::fromUtf8(in.readAll()), QFileInfo(file).absolutePath(), source);
}

std::optional<Skill> SkillScanner::parse(const QString &raw, const QString &dir, const QString &source) {
    const QString text = withoutLeadingSpace(raw);
    if (!text.startsWith(QLatin1String("---")))
        return std::nullopt;
    const qsizetype close = text.indexOf(QLatin1String("\n---"), 3);
    if (close < 0)
        return std::nullopt;
    const QString front = text.mid(3, close - 3);

    QString name;
    QString description;
    QStringList tools;
    QString lastKey;
    for (const QString &rawLine : front.split(QLatin1Char('\n'))) {
        const QString line = withoutTrailingSpace(rawLine);
        if (line.trimmed().isEmpty())
            continue;
        const QString bare = withoutLeadingSpace(line);
        if (bare.startsWith(QLatin1String("- ")) && lastKey == QLatin1String("allowed-tools")) {
            tools << bare.mid(2).trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 1)
            continue; // continuation lines and block values are not read
        const QString key = line.left(colon).trimmed().toLower();
        lastKey = key;
        const QString value = unquoted(line.mid(colon + 1).trimmed());
        if (key == QLatin1String("name"))
            name = value;
        else if (key == QLatin1String("description"))
            description = value;
        else if (key == QLatin1String("allowed-tools"))
            tools << inlineList(value);
    }
    if (name.isEmpty() || description.isEmpty())
        return std::nullopt;
    tools.removeAll(QString());
    return Skill{name, description, dir, source, tools};
}

QStringList SkillScanner::inlineList(const QString &raw) {
    QString text = raw.trimmed();
    if (text.isEmpty())
        return {};
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    QStringList items;
    QString current;
    int level = 0;
    for (const QChar c : std::as_const(text)) {
        if (c == QLatin1Char('('))
            ++level;
        else if (c == QLatin1Char(')'))
            level = std::max(0, level - 1);
        if (c == QLatin1Char(',') && level == 0) {
            items << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    items << current.trimmed();
    items.removeAll(QString());
    return items;
}

QVariantMap SkillScanner::read(const Skill &skill) {
    QFile in(skill.skillFile());
    if (!in.open(QIODevice::ReadOnly))
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("error"), QStringLiteral("Could not read it: ") + in.errorString()}};
    QVariantMap out{{QStringLiteral("ok"), true},
                    {QStringLiteral("name"), skill.name},
                    {QStringLiteral("source"), skill.source},
                    {QStringLiteral("dir"), skill.dir},
                    {QStringLiteral("content"), QString::fromUtf8(in.readAll())}};
    QStringList files;
    const QDir root(skill.dir);
    QDirIterator it(skill.dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext() && files.size() < kMaxListedFiles) {
        const QString path = it.next();
        if (it.fileName() != QLatin1String("SKILL.md"))
            files << root.relativeFilePath(path);
    }
    if (!files.isEmpty())
        out.insert(QStringLiteral("files"), files);
    if (!skill.allowedTools.isEmpty())
        out.insert(QStringLiteral("allowed_tools"), skill.allowedTools);
    return out;
}

} // namespace qm
