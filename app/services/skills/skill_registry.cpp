#include "services/skills/skill_registry.h"

#include "foundation/services.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QVariantMap>

#include <algorithm>

namespace qm {

SkillRegistry &SkillRegistry::instance() { return StaticService<SkillRegistry>::instance(); }

void SkillRegistry::setSkills(QList<Skill> skills) {
    std::stable_sort(skills.begin(), skills.end(), [](const Skill &a, const Skill &b) { return a.name < b.name; });
    m_skills = std::move(skills);
    Q_EMIT changed();
}

void SkillRegistry::setEnabled(const QString &name, bool enabled) {
    m_disabled.removeAll(name);
    if (!enabled)
        m_disabled.append(name);
    Q_EMIT changed();
}

QCoro::Task<QVariantList> SkillRegistry::advertisedSkills() {
    QVariantList out;
    for (const Skill &skill : m_skills) {
        if (!isEnabled(skill.name))
            continue;
        QString description = skill.description;
        if (description.size() > 300)
            description = description.left(300) + QString::fromUtf8("\u2026");
        out.append(
            QVariantMap{{QString::fromUtf8("name"), skill.name}, {QString::fromUtf8("description"), description}});
    }
    co_return out;
}

QCoro::Task<QVariantMap> SkillRegistry::readSkill(QString name) {
    for (const Skill &skill : std::as_const(m_skills)) {
        if (skill.name != name || !isEnabled(skill.name))
            continue;
        QFile file(QDir(skill.dir).filePath(QStringLiteral("SKILL.md")));
        if (!file.open(QIODevice::ReadOnly)) {
            co_return QVariantMap{
                {QStringLiteral("ok"), false},
                {QStringLiteral("error"), QStringLiteral("Could not read it: ") + file.errorString()}};
        }
        QVariantMap out{{QStringLiteral("ok"), true},
                        {QStringLiteral("name"), skill.name},
                        {QStringLiteral("source"), skill.source},
                        {QStringLiteral("dir"), skill.dir},
                        {QStringLiteral("content"), QString::fromUtf8(file.readAll())}};
        QStringList files;
        QDirIterator it(skill.dir, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        const QDir root(skill.dir);
        while (it.hasNext() && files.size() < 40) {
            const QString path = it.next();
            if (it.fileName() != QLatin1String("SKILL.md"))
                files << root.relativeFilePath(path);
        }
        if (!files.isEmpty())
            out.insert(QStringLiteral("files"), files);
        if (!skill.allowedTools.isEmpty())
            out.insert(QStringLiteral("allowed_tools"), skill.allowedTools);
        co_return out;
    }
    QStringList enabled;
    for (const Skill &skill : std::as_const(m_skills)) {
        if (isEnabled(skill.name))
            enabled << skill.name;
    }
    co_return QVariantMap{{QStringLiteral("ok"), false},
                          {QStringLiteral("error"),
                           QStringLiteral("No skill called \"") + name +
                               QStringLiteral("\" is installed and enabled. Installed skills: ") +
                               (enabled.isEmpty() ? QStringLiteral("none") : enabled.join(QStringLiteral(", "))) +
                               QStringLiteral(". Apps such as BrowserOS are not skills: `plugins` lists them, "
                                              "then `mcp_tools` with the app name.")}};
}

} // namespace qm
