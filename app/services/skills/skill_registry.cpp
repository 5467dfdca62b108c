#include "services/skills/skill_registry.h"

#include "foundation/services.h"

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

} // namespace qm
