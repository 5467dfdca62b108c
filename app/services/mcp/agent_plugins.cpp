#include "services/mcp/agent_plugins.h"

#include "services/mcp/mcp_registry.h"
#include "services/skills/skill_registry.h"

#include <QVariantList>

namespace qm {

namespace {

// The members of an entry in the order the agent reads them.
QVariantMap entry(const QString &id, const QString &name, const QString &kind, const QString &status, bool explicitOnly,
                  const QString &entrypoint) {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("kind"), kind},
            {QStringLiteral("enabled"), true},
            {QStringLiteral("status"), status},
            {QStringLiteral("explicitOnly"), explicitOnly},
            {QStringLiteral("entrypoint"), entrypoint}};
}

} // namespace

QCoro::Task<QVariantMap> discoverAgentPlugins() {
    auto listingApps = McpRegistry::instance().advertisedApps();
    const QVariantList apps = co_await std::move(listingApps);
    const std::optional<QString> browser = preferredBrowserApp(apps);
    auto listingSkills = SkillRegistry::instance().advertisedSkills();
    const QVariantList skills = co_await std::move(listingSkills);

    QVariantList plugins;
    for (const char *editor : {"board", "image", "studio", "music"}) {
        const QString name = QString::fromLatin1(editor);
        plugins << entry(QStringLiteral("editor:") + name, name, QStringLiteral("editor"), QStringLiteral("available"),
                         false, QStringLiteral("ask_editor"));
    }
    for (const QVariant &item : apps) {
        const QVariantMap app = item.toMap();
        const QString key = app.value(QStringLiteral("key")).toString();
        const bool preferred = browser && *browser == key;
        QVariantMap plugin = entry(QStringLiteral("mcp:") + key, key, QStringLiteral("mcp"),
                                   app.value(QStringLiteral("running")).toBool() ? QStringLiteral("running")
                                                                                 : QStringLiteral("available"),
                                   !preferred, QStringLiteral("mcp_tools"));
        if (preferred)
            plugin.insert(QStringLiteral("defaultFor"), QStringLiteral("browser"));
        if (app.contains(QStringLiteral("toolCount")))
            plugin.insert(QStringLiteral("capabilityCount"), app.value(QStringLiteral("toolCount")));
        plugins << plugin;
    }
    for (const QVariant &item : skills) {
        const QVariantMap skill = item.toMap();
        const QString name = skill.value(QStringLiteral("name")).toString();
        QVariantMap plugin = entry(QStringLiteral("skill:") + name, name, QStringLiteral("skill"),
                                   QStringLiteral("available"), false, QStringLiteral("read_skill"));
        plugin.insert(QStringLiteral("summary"), skill.value(QStringLiteral("description")));
        plugins << plugin;
    }

    QVariantMap answer{
        {QStringLiteral("success"), true},
        {QStringLiteral("protocol_version"), 2},
        {QStringLiteral("plugins"), plugins},
        {QStringLiteral("mcp"), apps},
        {QStringLiteral("skills"), skills},
        {QStringLiteral("next"),
         QStringLiteral("For a requested integration, use mcp_tools with its exact app name, then mcp_call. Read a "
                        "relevant method with read_skill. Local creative applications are opt-in: use them only when "
                        "the user explicitly requests that application. Ordinary content creation uses Quillmere "
                        "board, image, studio and music editors.")}};
    if (browser)
        answer.insert(QStringLiteral("preferred_browser"),
                      QVariantMap{{QStringLiteral("app"), *browser}, {QStringLiteral("guidance"), browserGuidance()}});
    co_return answer;
}

const QStringList &agentPluginsKeyOrder() {
    static const QStringList order{
        // the answer
        QStringLiteral("success"), QStringLiteral("protocol_version"), QStringLiteral("plugins"), QStringLiteral("mcp"),
        QStringLiteral("preferred_browser"), QStringLiteral("skills"), QStringLiteral("next"),
        // a plugin entry
        QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("kind"), QStringLiteral("enabled"),
        QStringLiteral("status"), QStringLiteral("explicitOnly"), QStringLiteral("defaultFor"),
        QStringLiteral("capabilityCount"), QStringLiteral("summary"), QStringLiteral("entrypoint"),
        // an app, a skill (after its name), the preferred browser
        QStringLiteral("key"), QStringLiteral("running"), QStringLiteral("toolCount"), QStringLiteral("description"),
        QStringLiteral("app"), QStringLiteral("guidance")};
    return order;
}

} // namespace qm
