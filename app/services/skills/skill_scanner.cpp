#include "services/skills/skill_scanner.h"

#include "platform/paths.h"
#include "services/device/approvals/user_folders.h"
#include "services/skills/skill_front_matter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <algorithm>

namespace qm {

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

QList<Skill> SkillScanner::scanAll(QList<SkillProblem> *problems) {
    QMap<QString, Skill> byName;
    for (const auto &[root, source] : roots()) {
        for (const Skill &skill : scan(root, source, problems))
            byName.insert(skill.name, skill);
    }
    QList<Skill> skills = byName.values();
    std::stable_sort(skills.begin(), skills.end(), [](const Skill &a, const Skill &b) { return a.name < b.name; });
    return skills;
}

QList<Skill> SkillScanner::scan(const QString &root, const QString &source, QList<SkillProblem> *problems) {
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
        QString problem;
        if (const std::optional<Skill> skill = parseFile(path, source, &problem))
            skills << *skill;
        else if (problems && !problem.isEmpty())
            problems->append(SkillProblem{path, source, problem});
    }
    return skills;
}

std::optional<Skill> SkillScanner::parseFile(const QString &file, const QString &source, QString *problem) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    if (in.size() > kMaxFileBytes) {
        if (problem)
            *problem = QStringLiteral("it is larger than 1 MiB");
        return std::nullopt;
    }
    return parse(QString::fromUtf8(in.readAll()), QFileInfo(file).absolutePath(), source, problem);
}

std::optional<Skill> SkillScanner::parse(const QString &text, const QString &dir, const QString &source,
                                         QString *problem) {
    const SkillFrontMatter front = readSkillFrontMatter(text);
    switch (front.state) {
    case SkillFrontMatter::State::None:
        return std::nullopt;
    case SkillFrontMatter::State::Unclosed:
        if (problem)
            *problem = QStringLiteral("its front matter has no closing \"---\" line");
        return std::nullopt;
    case SkillFrontMatter::State::Refused:
        if (problem)
            *problem = front.error;
        return std::nullopt;
    case SkillFrontMatter::State::Read:
        break;
    }
    if (front.name.isEmpty() || front.description.isEmpty()) {
        if (problem)
            *problem = front.name.isEmpty() ? QStringLiteral("its front matter gives no name")
                                            : QStringLiteral("its front matter gives no description");
        return std::nullopt;
    }
    return Skill{front.name, front.description, dir, source, front.allowedTools};
}

QStringList SkillScanner::inlineList(const QString &text) { return skillToolList(text); }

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
