#include "services/skills/skill_registry.h"

#include "core/settings_lists.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/file_write.h"
#include "platform/kv/settings_box.h"
#include "platform/paths.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace qm {

const QStringList &SkillRegistry::shippedSkills() {
    static const QStringList names{QStringLiteral("avatar-production"), QStringLiteral("video-production"),
                                   QStringLiteral("motion-graphics-video"), QStringLiteral("carousel-design"),
                                   QStringLiteral("life-operations")};
    return names;
}

SkillRegistry &SkillRegistry::instance() { return StaticService<SkillRegistry>::instance(); }

void SkillRegistry::stageShipped() {
    const QString home = platform::homeDir();
    if (home.isEmpty())
        return;
    for (const QString &name : shippedSkills()) {
        QFile asset(QStringLiteral(":/qt/qml/Quillmere/assets/skills/") + name + QStringLiteral("/SKILL.md"));
        if (!asset.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = asset.readAll();
        const QString folder = QDir(home).filePath(QStringLiteral(".quillmere/skills/") + name);
        const QString target = QDir(folder).filePath(QStringLiteral("SKILL.md"));
        QFile current(target);
        if (current.open(QIODevice::ReadOnly) && current.readAll() == text)
            continue;
        current.close();
        if (!QDir().mkpath(folder))
            continue;
        // The shipped copy is staged again at every start: one that cannot be written
        // now (a full disk) keeps the copy there and is tried at the next start.
        const platform::FileOutcome staged = platform::writeFileDurably(
            target, text,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        if (!staged.ok())
            log::debug(QStringLiteral("skills"), QStringLiteral("%1 not staged: %2").arg(name, staged.reason));
    }
}

QCoro::Task<void> SkillRegistry::load() {
    auto scanning = runOnWorker([] {
        stageShipped();
        QList<SkillProblem> problems;
        QList<Skill> skills = SkillScanner::scanAll(&problems);
        return std::make_pair(std::move(skills), std::move(problems));
    });
    std::pair<QList<Skill>, QList<SkillProblem>> scanned = co_await std::move(scanning);
    m_skills = std::move(scanned.first);
    m_problems = std::move(scanned.second);
    applyFirstRunDefaults();
    m_loaded = true;
    Q_EMIT changed();
}

namespace {

using settings::storedList;
using settings::storeList;

bool isOwnSource(const QString &source) { return source == QLatin1String("quillmere"); }

} // namespace

void SkillRegistry::applyFirstRunDefaults() {
    QStringList seen = storedList(kSeenKey, m_seenFallback);
    QStringList off = disabled();
    bool changedAny = false;
    for (const Skill &skill : std::as_const(m_skills)) {
        if (isOwnSource(skill.source) || seen.contains(skill.name))
            continue;
        // A name seen once is never switched off here again: the person's switch holds.
        seen << skill.name;
        changedAny = true;
        if (!off.contains(skill.name))
            off << skill.name;
    }
    if (changedAny) {
        storeList(kSeenKey, seen, m_seenFallback);
        storeList(kDisabledKey, off, m_disabledFallback);
    }
}

std::optional<QString> SkillRegistry::defaultOffReason(const QString &name) const {
    for (const Skill &skill : m_skills) {
        if (skill.name == name && !isOwnSource(skill.source))
            return QStringLiteral("Found in ") + QDir::toNativeSeparators(skill.dir) +
                   QStringLiteral(", the skills of another program. Quillmere offers it to the agent only after you "
                                  "switch it on.");
    }
    return std::nullopt;
}

QCoro::Task<void> SkillRegistry::ensureLoaded() {
    if (m_loaded)
        co_return;
    auto loading = load();
    co_await std::move(loading);
}

void SkillRegistry::setSkills(QList<Skill> skills) {
    std::stable_sort(skills.begin(), skills.end(), [](const Skill &a, const Skill &b) { return a.name < b.name; });
    m_skills = std::move(skills);
    m_loaded = true;
    Q_EMIT changed();
}

QStringList SkillRegistry::disabled() const { return storedList(kDisabledKey, m_disabledFallback); }

bool SkillRegistry::isEnabled(const QString &name) const { return !disabled().contains(name); }

void SkillRegistry::setEnabled(const QString &name, bool enabled) {
    QStringList names = disabled();
    names.removeAll(name);
    if (!enabled)
        names.append(name);
    storeList(kDisabledKey, names, m_disabledFallback);
    Q_EMIT changed();
}

QCoro::Task<QVariantList> SkillRegistry::advertisedSkills() {
    auto loading = ensureLoaded();
    co_await std::move(loading);
    QVariantList out;
    for (const Skill &skill : std::as_const(m_skills)) {
        if (!isEnabled(skill.name))
            continue;
        QString description = skill.description;
        if (description.size() > 300)
            description = description.left(300) + QString::fromUtf8("\u2026");
        out.append(QVariantMap{{QStringLiteral("name"), skill.name}, {QStringLiteral("description"), description}});
    }
    co_return out;
}

QCoro::Task<QVariantMap> SkillRegistry::readSkill(QString name) {
    auto loading = ensureLoaded();
    co_await std::move(loading);
    for (const Skill &skill : std::as_const(m_skills)) {
        if (skill.name != name || !isEnabled(skill.name))
            continue;
        const Skill found = skill;
        auto reading = runOnWorker([found] { return SkillScanner::read(found); });
        QVariantMap read = co_await std::move(reading);
        co_return read;
    }
    QStringList enabled;
    for (const Skill &skill : std::as_const(m_skills)) {
        if (isEnabled(skill.name))
            enabled << skill.name;
    }
    const QString listed = enabled.isEmpty() ? QStringLiteral("none") : enabled.join(QStringLiteral(", "));
    co_return QVariantMap{
        {QStringLiteral("ok"), false},
        {QStringLiteral("error"), QStringLiteral("No skill called \"") + name +
                                      QStringLiteral("\" is installed and enabled. Installed skills: ") + listed +
                                      QStringLiteral(". Apps such as BrowserOS are not skills: `plugins` lists them, "
                                                     "then `mcp_tools` with the app name.")}};
}

QCoro::Task<QVariantList> SkillRegistry::status() {
    auto loading = ensureLoaded();
    co_await std::move(loading);
    QVariantList out;
    for (const Skill &skill : std::as_const(m_skills)) {
        QVariantMap row{{QStringLiteral("name"), skill.name},
                        {QStringLiteral("description"), skill.description},
                        {QStringLiteral("source"), skill.source},
                        {QStringLiteral("dir"), skill.dir},
                        {QStringLiteral("enabled"), isEnabled(skill.name)},
                        {QStringLiteral("allowedTools"), skill.allowedTools}};
        if (const std::optional<QString> reason = defaultOffReason(skill.name))
            row.insert(QStringLiteral("offReason"), *reason);
        out.append(row);
    }
    for (const SkillProblem &problem : std::as_const(m_problems)) {
        const QFileInfo file(problem.file);
        out.append(QVariantMap{{QStringLiteral("name"), file.absoluteDir().dirName()},
                               {QStringLiteral("description"), QString()},
                               {QStringLiteral("source"), problem.source},
                               {QStringLiteral("dir"), file.absolutePath()},
                               {QStringLiteral("enabled"), false},
                               {QStringLiteral("broken"), true},
                               {QStringLiteral("allowedTools"), QStringList()},
                               {QStringLiteral("offReason"), QStringLiteral("Not read: ") + problem.reason}});
    }
    co_return out;
}

void SkillRegistry::resetForTests() {
    m_skills.clear();
    m_problems.clear();
    m_loaded = false;
    m_disabledFallback.clear();
    m_seenFallback.clear();
}

} // namespace qm
