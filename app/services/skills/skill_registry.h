#pragma once
// The skills this computer offers the agent: written methods in skill folders
// (SkillScanner). The registry stages the skills shipped with the program into its own
// skill folder, keeps the list (sorted by name), the person's switches
// ("qm_skills_disabled" in the settings box), and answers the agent's reads. The list
// is loaded on first use and again whenever load() runs: after installing, staging or
// removing a skill, and when the skills settings page refreshes.
//
// A skill found in another program's skill folder is switched off the first time it is
// seen ("qm_skills_seen" remembers which): like a tool server from another program's
// settings, it reaches the agent only after the person switches it on.

#include "services/skills/skill_scanner.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class SkillRegistry : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kDisabledKey = "qm_skills_disabled";
    static constexpr const char *kSeenKey = "qm_skills_seen";
    // The skills that come with the program, in the order they are staged.
    static const QStringList &shippedSkills();

    static SkillRegistry &instance();

    // Stages the shipped skills, scans the skill folders (on a worker) and announces
    // the change.
    QCoro::Task<void> load();
    QCoro::Task<void> ensureLoaded();
    bool isLoaded() const { return m_loaded; }

    QList<Skill> skills() const { return m_skills; }
    // The skill files of the last load that gave no skill, and why.
    QList<SkillProblem> problems() const { return m_problems; }
    // Replaces the list (sorted by name), marks it loaded and announces the change.
    void setSkills(QList<Skill> skills);
    // True unless the person switched the skill off.
    bool isEnabled(const QString &name) const;
    void setEnabled(const QString &name, bool enabled);

    // One map per enabled skill in registry order with "name" and "description" (cut
    // to 300 characters and "…" when longer).
    QCoro::Task<QVariantList> advertisedSkills();
    // The enabled skill of exactly that name (SkillScanner::read); else "ok" false and
    // an "error" that lists the enabled skills.
    QCoro::Task<QVariantMap> readSkill(QString name);
    // Why a skill is off until the person switches it on; none for the program's own.
    std::optional<QString> defaultOffReason(const QString &name) const;
    // One map per skill: "name", "description", "source", "dir", "enabled", "allowedTools",
    // and "offReason" for a skill from another program's folder; then one map per file
    // that gave no skill: its folder's name, "dir", "source", "enabled" false, "broken"
    // true and "offReason" "Not read: " with the reason.
    QCoro::Task<QVariantList> status();

    // Copies each shipped skill into ~/.quillmere/skills/<name>/SKILL.md unless the file
    // already holds exactly that text (an edited or deleted one is restored).
    static void stageShipped();

    // Tests: an empty, unloaded registry.
    void resetForTests();

Q_SIGNALS:
    void changed();

private:
    QStringList disabled() const;
    // Switches off the skills of other programs' folders seen for the first time.
    void applyFirstRunDefaults();

    QList<Skill> m_skills;
    QList<SkillProblem> m_problems;
    bool m_loaded = false;
    // The switches while the settings box is not open.
    QStringList m_disabledFallback;
    QStringList m_seenFallback;
};

} // namespace qm
