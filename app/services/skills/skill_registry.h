#pragma once
// The skills this computer offers the agent: written methods in skill folders. The
// registry holds the loaded list; the agent's context reads the advertised names and
// descriptions of the enabled skills. Until skills are scanned the list is empty.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qm {

struct Skill {
    QString name;
    QString description;
    QString dir;
    QString source;
    QStringList allowedTools;
};

class SkillRegistry : public QObject {
    Q_OBJECT
public:
    static SkillRegistry &instance();

    QList<Skill> skills() const { return m_skills; }
    // Replaces the list (sorted by name) and announces the change.
    void setSkills(QList<Skill> skills);
    // True unless the person switched the skill off.
    bool isEnabled(const QString &name) const { return !m_disabled.contains(name); }
    void setEnabled(const QString &name, bool enabled);

    // One map per enabled skill in registry order with "name" and "description" (cut
    // to 300 characters and "…" when longer).
    QCoro::Task<QVariantList> advertisedSkills();

    // The enabled skill of exactly that name for the agent: "ok" true, "name", "source",
    // "dir", "content" (its SKILL.md), "files" (up to 40 other files of its folder, when
    // any) and "allowed_tools" (when any); else "ok" false and an "error" that lists the
    // enabled skills.
    QCoro::Task<QVariantMap> readSkill(QString name);

Q_SIGNALS:
    void changed();

private:
    QList<Skill> m_skills;
    QStringList m_disabled;
};

} // namespace qm
