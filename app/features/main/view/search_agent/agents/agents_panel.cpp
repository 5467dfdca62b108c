#include "agents_panel.h"

#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/agent/tools/local_tool_catalogue.h"
#include "services/agent/tools/local_tools.h"
#include "services/mcp/mcp_registry.h"
#include "services/skills/skill_registry.h"
#include "widgets/dialogs/file_chooser.h"
#include "widgets/dialogs/image_popup.h"

#include <algorithm>

namespace qm {

namespace {

const QStringList kScopeRoles{"name", "subline", "selected", "changeable"};

int catalogueSize() { return int(kLocalTools().size()); }

void logFailure(const std::exception &e) {
    log::print(log::tagged(QStringLiteral("agents-panel"), QString::fromUtf8(e.what())));
}

// The non-empty values of one key across status rows.
QSet<QString> namesIn(const QVariantList &rows, const QString &key) {
    QSet<QString> names;
    for (const QVariant &item : rows) {
        const QString name = item.toMap().value(key).toString();
        if (!name.isEmpty())
            names.insert(name);
    }
    return names;
}

QStringList sorted(const QSet<QString> &set) {
    QStringList list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

// ---- the agents panel ---------------------------------------------------------------------------

AgentsPanelModel::AgentsPanelModel(QObject *parent)
    : QObject(parent), m_rows(new VariantListModel(
                           {"id", "name", "imageUrl", "isPrimary", "tagline", "brief", "subline", "busy"}, this)) {
    connect(&AgentRegistry::instance(), &AgentRegistry::agentsChanged, this, &AgentsPanelModel::rebuild);
    spawn(refreshAsync());
}

AgentsPanelModel::~AgentsPanelModel() { *m_alive = false; }

QString AgentsPanelModel::sublineFor(const AgentProfile &agent, int catalogueTools) {
    const QString tagline = agent.tagline.value_or(QString()).trimmed();
    if (!tagline.isEmpty())
        return tagline;
    const QString brief = agent.systemPrompt.value_or(QString()).trimmed();
    if (!brief.isEmpty())
        return brief;
    if (!agent.tools)
        return QStringLiteral("Can use everything on this computer");
    if (agent.tools->size() < catalogueTools)
        return QStringLiteral("Limited to %1 tools · %2 apps · %3 skills")
            .arg(agent.tools->size())
            .arg(agent.mcpApps ? agent.mcpApps->size() : 0)
            .arg(agent.skills ? agent.skills->size() : 0);
    return QStringLiteral("Can use everything currently available");
}

QString AgentsPanelModel::title() const {
    return m_refreshed.size() < 2 ? QStringLiteral("Your agent")
                                  : QStringLiteral("Agents (%1)").arg(m_refreshed.size());
}

void AgentsPanelModel::rebuild() {
    QList<AgentProfile> shown = AgentRegistry::instance().agents();
    if (shown.isEmpty())
        shown = m_refreshed;
    QList<QVariantMap> rows;
    for (const AgentProfile &agent : shown) {
        if (agent.isObjectAgent())
            continue;
        rows.append({{"id", agent.id},
                     {"name", agent.name},
                     {"imageUrl", agent.imageUrl.value_or(QString())},
                     {"isPrimary", agent.isPrimary},
                     {"tagline", agent.tagline.value_or(QString())},
                     {"brief", agent.systemPrompt.value_or(QString())},
                     {"subline", sublineFor(agent, catalogueSize())},
                     {"busy", agent.id == m_busyId}});
    }
    m_rows->setRows(rows);
    Q_EMIT changed();
}

void AgentsPanelModel::refresh() { spawn(refreshAsync()); }

QCoro::Task<void> AgentsPanelModel::refreshAsync() {
    const std::shared_ptr<bool> alive = m_alive;
    m_loading = true;
    Q_EMIT changed();
    QList<AgentProfile> agents;
    try {
        auto listing = AgentRegistry::instance().list();
        agents = co_await std::move(listing);
        auto loading = AgentRegistry::instance().ensureLoadedAsync();
        co_await std::move(loading);
    } catch (const std::exception &e) {
        // A failed read leaves the loading indicator in place.
        logFailure(e);
        co_return;
    }
    if (!*alive)
        co_return;
    agents.erase(std::remove_if(agents.begin(), agents.end(), [](const AgentProfile &a) { return a.isObjectAgent(); }),
                 agents.end());
    m_refreshed = agents;
    m_loading = false;
    rebuild();
}

void AgentsPanelModel::addAgent(const QString &name) { spawn(addAgentAsync(name)); }

// Runs one change of the registry, then reads the panel again; a failed change is
// logged and leaves the panel as it was.
template <class Result>
QCoro::Task<void> AgentsPanelModel::changeThenRefresh(QCoro::Task<Result> change) {
    const std::shared_ptr<bool> alive = m_alive;
    try {
        co_await std::move(change);
    } catch (const std::exception &e) {
        logFailure(e);
        co_return;
    }
    if (!*alive)
        co_return;
    auto refreshing = refreshAsync();
    co_await std::move(refreshing);
}

QCoro::Task<void> AgentsPanelModel::addAgentAsync(QString name) {
    const QString trimmed = name.trimmed().left(kNameLimit);
    if (trimmed.isEmpty())
        co_return;
    auto changing = changeThenRefresh(AgentRegistry::instance().create(trimmed));
    co_await std::move(changing);
}

void AgentsPanelModel::setTagline(const QString &agentId, const QString &text) {
    spawn(updateAsync(agentId, std::nullopt, text.trimmed().left(kTaglineLimit)));
}

void AgentsPanelModel::setBrief(const QString &agentId, const QString &text) {
    spawn(updateAsync(agentId, text.trimmed().left(kBriefLimit), std::nullopt));
}

QCoro::Task<void> AgentsPanelModel::updateAsync(QString agentId, std::optional<QString> brief,
                                                std::optional<QString> tagline) {
    auto changing = changeThenRefresh(AgentRegistry::instance().update(agentId, std::nullopt, brief, tagline));
    co_await std::move(changing);
}

void AgentsPanelModel::remove(const QString &agentId) { spawn(removeAsync(agentId)); }

QCoro::Task<void> AgentsPanelModel::removeAsync(QString agentId) {
    auto changing = changeThenRefresh(AgentRegistry::instance().deleteAgent(agentId));
    co_await std::move(changing);
}

void AgentsPanelModel::changePicture(const QString &agentId, const QString &file) {
    spawn(changePictureAsync(agentId, file));
}

QStringList AgentsPanelModel::pictureNameFilters() { return {QStringLiteral("Image (*.png *.jpg *.jpeg *.webp)")}; }

void AgentsPanelModel::pickPicture(const QString &agentId, QQuickItem *place) {
    spawn(pickPictureAsync(agentId, QPointer<QQuickItem>(place)));
}

QCoro::Task<void> AgentsPanelModel::pickPictureAsync(QString agentId, QPointer<QQuickItem> place) {
    const std::shared_ptr<bool> alive = m_alive;
    FileChoiceRequest request;
    request.kind = FileChoiceRequest::Kind::image;
    request.title = QStringLiteral("Change picture");
    request.nameFilters = pictureNameFilters();
    request.startFolder = picturesFolder();
    request.place = place;
    std::optional<QString> chosen;
    try {
        const std::shared_ptr<FileChooser> chooser = ImagePopup::fileChooser();
        auto choosing = chooser->choose(request);
        chosen = co_await std::move(choosing);
    } catch (const std::exception &e) {
        // A picker that failed gives no file, like a cancelled one.
        logFailure(e);
    }
    if (!*alive || !chosen || chosen->isEmpty())
        co_return;
    auto changing = changePictureAsync(agentId, *chosen);
    co_await std::move(changing);
}

QCoro::Task<void> AgentsPanelModel::changePictureAsync(QString agentId, QString file) {
    const std::shared_ptr<bool> alive = m_alive;
    if (file.isEmpty())
        co_return;
    m_busyId = agentId;
    rebuild();
    auto uploading = AgentRegistry::instance().uploadImage(agentId, file);
    const AgentImageUpload upload = co_await std::move(uploading);
    bool stored = false;
    if (upload.url) {
        try {
            auto updating = AgentRegistry::instance().update(agentId, *upload.url, std::nullopt, std::nullopt);
            co_await std::move(updating);
            stored = true;
        } catch (const std::exception &e) {
            logFailure(e);
        }
    }
    if (!*alive)
        co_return;
    // The first change to finish clears the mark.
    m_busyId.clear();
    rebuild();
    if (!upload.url) {
        const QString error = upload.error.value_or(QString());
        Q_EMIT notice(error.isEmpty() ? QString::fromLatin1(kUploadFailed) : error);
    } else if (stored) {
        auto refreshing = refreshAsync();
        co_await std::move(refreshing);
    }
}

// ---- the scope sheet ------------------------------------------------------------------------------

AgentScopeSheetModel::AgentScopeSheetModel(QObject *parent)
    : QObject(parent), m_toolRows(new VariantListModel(kScopeRoles, this)),
      m_appRows(new VariantListModel(kScopeRoles, this)), m_skillRows(new VariantListModel(kScopeRoles, this)) {}

AgentScopeSheetModel::~AgentScopeSheetModel() { *m_alive = false; }

QString AgentScopeSheetModel::humanLabel(const QString &description) {
    QString line = description.section(QLatin1Char('\n'), 0, 0).trimmed();
    const qsizetype stop = line.indexOf(QStringLiteral(". "));
    if (stop > 0)
        line = line.left(stop + 1);
    if (line.size() > 110) {
        QString cut = line.left(109);
        while (!cut.isEmpty() && cut.back().isSpace())
            cut.chop(1);
        line = cut + QStringLiteral("…");
    }
    return line;
}

bool AgentScopeSheetModel::everyTool() const { return m_tools.size() >= kLocalTools().size(); }

QString AgentScopeSheetModel::toolsTitle() const {
    return QStringLiteral("Tools (%1 of %2)").arg(m_tools.size()).arg(kLocalTools().size());
}

QString AgentScopeSheetModel::appsTitle() const {
    return QStringLiteral("Applications (%1 of %2)").arg(m_apps.size()).arg(m_appStatus.size());
}

QString AgentScopeSheetModel::skillsTitle() const {
    return QStringLiteral("Skills (%1 of %2)").arg(m_skills.size()).arg(m_skillStatus.size());
}

QStringList AgentScopeSheetModel::selectedTools() const { return sorted(m_tools); }
QStringList AgentScopeSheetModel::selectedApps() const { return sorted(m_apps); }
QStringList AgentScopeSheetModel::selectedSkills() const { return sorted(m_skills); }

void AgentScopeSheetModel::openFor(const QString &agentId) {
    if (const std::optional<AgentProfile> agent = AgentRegistry::instance().byId(agentId))
        openForProfile(*agent);
}

void AgentScopeSheetModel::openForProfile(const AgentProfile &agent) {
    m_agent = agent;
    m_restricted = agent.tools || agent.mcpApps || agent.skills;
    m_tools.clear();
    if (agent.tools) {
        m_tools = QSet<QString>(agent.tools->begin(), agent.tools->end());
    } else {
        for (const LocalTool &tool : kLocalTools())
            m_tools.insert(tool.name);
    }
    const QStringList apps = agent.mcpApps.value_or(QStringList());
    const QStringList skills = agent.skills.value_or(QStringList());
    m_apps = QSet<QString>(apps.begin(), apps.end());
    m_skills = QSet<QString>(skills.begin(), skills.end());
    m_loading = true;
    rebuild();
    spawn(loadAsync());
}

QCoro::Task<void> AgentScopeSheetModel::loadAsync() {
    const std::shared_ptr<bool> alive = m_alive;
    auto readingApps = McpRegistry::instance().status();
    const QVariantList apps = co_await std::move(readingApps);
    auto readingSkills = SkillRegistry::instance().status();
    const QVariantList skills = co_await std::move(readingSkills);
    if (!*alive)
        co_return;
    m_appStatus = apps;
    m_skillStatus = skills;
    m_loading = false;
    rebuild();
}

void AgentScopeSheetModel::rebuild() {
    QList<QVariantMap> tools;
    for (const LocalTool &tool : kLocalTools())
        tools.append({{"name", tool.name},
                      {"subline", humanLabel(tool.description)},
                      {"selected", m_tools.contains(tool.name)},
                      {"changeable", true}});
    m_toolRows->setRows(tools);
    QList<QVariantMap> apps;
    for (const QVariant &item : m_appStatus) {
        const QVariantMap row = item.toMap();
        const QString key = row.value("key").toString();
        const bool enabled = row.value("enabled").toBool();
        apps.append({{"name", key},
                     {"subline",
                      enabled ? QString() : QStringLiteral("Off for this computer — turn it on in Applications first")},
                     {"selected", enabled && m_apps.contains(key)},
                     {"changeable", enabled}});
    }
    m_appRows->setRows(apps);
    QList<QVariantMap> skills;
    for (const QVariant &item : m_skillStatus) {
        const QVariantMap row = item.toMap();
        const QString name = row.value("name").toString();
        const bool enabled = row.value("enabled").toBool();
        skills.append(
            {{"name", name},
             {"subline", enabled ? QString() : QStringLiteral("Off for this computer — turn it on in Skills first")},
             {"selected", enabled && m_skills.contains(name)},
             {"changeable", enabled}});
    }
    m_skillRows->setRows(skills);
    Q_EMIT changed();
}

void AgentScopeSheetModel::limit() {
    m_restricted = true;
    m_tools.clear();
    for (const LocalTool &tool : kLocalTools())
        m_tools.insert(tool.name);
    m_apps = namesIn(m_appStatus, QStringLiteral("key"));
    m_skills = namesIn(m_skillStatus, QStringLiteral("name"));
    rebuild();
}

void AgentScopeSheetModel::removeLimits() {
    m_restricted = false;
    rebuild();
}

void AgentScopeSheetModel::setTool(const QString &name, bool on) { choose(m_tools, name, on); }

void AgentScopeSheetModel::setApp(const QString &key, bool on) { choose(m_apps, key, on); }

void AgentScopeSheetModel::setSkill(const QString &name, bool on) { choose(m_skills, name, on); }

void AgentScopeSheetModel::choose(QSet<QString> &set, const QString &name, bool on) {
    if (on)
        set.insert(name);
    else
        set.remove(name);
    rebuild();
}

void AgentScopeSheetModel::save() {
    auto saving = [](AgentScopeSheetModel *self) -> QCoro::Task<void> {
        const std::shared_ptr<bool> alive = self->m_alive;
        auto task = self->saveAsync();
        const bool saved = co_await std::move(task);
        if (*alive && saved)
            Q_EMIT self->closed();
    };
    spawn(saving(this));
}

QCoro::Task<bool> AgentScopeSheetModel::saveAsync() {
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_agent || m_saving)
        co_return false;
    m_saving = true;
    Q_EMIT changed();
    bool saved = false;
    try {
        if (m_restricted) {
            const bool every = everyTool();
            std::optional<QStringList> tools;
            if (!every)
                tools = selectedTools();
            auto writing =
                AgentRegistry::instance().updateScope(m_agent->id, selectedApps(), selectedSkills(), tools, every);
            co_await std::move(writing);
        } else {
            auto clearing = AgentRegistry::instance().clearScope(m_agent->id);
            co_await std::move(clearing);
        }
        saved = true;
    } catch (const std::exception &e) {
        // A failed write leaves the sheet open with the choices in place.
        logFailure(e);
    }
    if (*alive) {
        m_saving = false;
        Q_EMIT changed();
    }
    co_return saved;
}

} // namespace qm
