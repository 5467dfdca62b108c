#include "services/agent/profiles/agent_profile.h"

#include "foundation/values.h"

#include <algorithm>

namespace qm {

namespace {

const QString kNameKey = QStringLiteral("name");
const QString kImageUrlKey = QStringLiteral("imageUrl");
const QString kIsPrimaryKey = QStringLiteral("isPrimary");
const QString kKindKey = QStringLiteral("kind");
const QString kToolsKey = QStringLiteral("tools");
const QString kMcpAppsKey = QStringLiteral("mcpApps");
const QString kSkillsKey = QStringLiteral("skills");
const QString kSystemPromptKey = QStringLiteral("systemPrompt");
const QString kTaglineKey = QStringLiteral("tagline");

// The text under key: none when absent or null; a value of another type is an error.
std::optional<QString> textField(const QString &documentId, const QVariantMap &data, const QString &key) {
    const auto it = data.constFind(key);
    if (it == data.cend() || isNull(*it))
        return std::nullopt;
    if (it->typeId() != QMetaType::QString)
        throw AgentProfileError(documentId, QStringLiteral("the field \"%1\" holds a %2 where text belongs")
                                                .arg(key, QString::fromLatin1(it->typeName())));
    return it->toString();
}

// Trimmed text; blank reads as none.
std::optional<QString> trimmedOrNone(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// A scope list: every element as text; a missing or non-list value reads as none.
std::optional<QStringList> scopeField(const QVariantMap &data, const QString &key) {
    const auto it = data.constFind(key);
    if (it == data.cend() || !isList(*it))
        return std::nullopt;
    QStringList names;
    for (const QVariant &element : it->toList())
        names << textOrJson(element);
    return names;
}

QVariantList toVariantList(const QStringList &names) {
    QVariantList out;
    out.reserve(names.size());
    for (const QString &name : names)
        out << name;
    return out;
}

bool listAllows(const std::optional<QStringList> &list, const QString &name) { return !list || list->contains(name); }

AgentProfile objectAgent(const char *id, const char *name) {
    AgentProfile profile;
    profile.id = QString::fromLatin1(id);
    profile.name = QString::fromLatin1(name);
    profile.kind = QString::fromLatin1(AgentProfile::kObject);
    return profile;
}

} // namespace

AgentProfileError::AgentProfileError(const QString &documentId, const QString &message)
    : std::runtime_error(QStringLiteral("agent \"%1\" cannot be read: %2").arg(documentId, message).toStdString()),
      m_documentId(documentId), m_message(message) {}

QString AgentProfile::readName(const QString &stored) {
    const QString trimmed = stored.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("Your AI Assistant"))
        return QString::fromLatin1(kDefaultName);
    return trimmed;
}

AgentProfile AgentProfile::fromDoc(const QString &documentId, const QVariantMap &data) {
    // Read every text field first so that a bad document fails as a whole.
    const std::optional<QString> name = textField(documentId, data, kNameKey);
    const std::optional<QString> imageUrl = textField(documentId, data, kImageUrlKey);
    const std::optional<QString> kind = textField(documentId, data, kKindKey);
    const std::optional<QString> systemPrompt = textField(documentId, data, kSystemPromptKey);
    const std::optional<QString> tagline = textField(documentId, data, kTaglineKey);

    AgentProfile profile;
    profile.id = documentId;
    profile.name = readName(name.value_or(QString()));
    profile.imageUrl = trimmedOrNone(imageUrl);
    const QVariant primary = data.value(kIsPrimaryKey);
    profile.isPrimary = primary.typeId() == QMetaType::Bool && primary.toBool();
    profile.kind = QString::fromLatin1(kind && kind->trimmed() == QLatin1String(kObject) ? kObject : kPersonal);
    profile.tools = scopeField(data, kToolsKey);
    profile.mcpApps = scopeField(data, kMcpAppsKey);
    profile.skills = scopeField(data, kSkillsKey);
    profile.systemPrompt = trimmedOrNone(systemPrompt);
    profile.tagline = trimmedOrNone(tagline);
    return profile;
}

QVariantMap AgentProfile::toMap() const {
    QVariantMap map;
    map.insert(kNameKey, name);
    map.insert(kImageUrlKey, imageUrl ? QVariant(*imageUrl) : QVariant());
    map.insert(kIsPrimaryKey, isPrimary);
    map.insert(kKindKey, kind);
    if (tools)
        map.insert(kToolsKey, toVariantList(*tools));
    if (mcpApps)
        map.insert(kMcpAppsKey, toVariantList(*mcpApps));
    if (skills)
        map.insert(kSkillsKey, toVariantList(*skills));
    if (systemPrompt)
        map.insert(kSystemPromptKey, *systemPrompt);
    if (tagline)
        map.insert(kTaglineKey, *tagline);
    return map;
}

bool AgentProfile::allows(const QString &toolName) const { return listAllows(tools, toolName); }
bool AgentProfile::allowsMcpApp(const QString &appName) const { return listAllows(mcpApps, appName); }
bool AgentProfile::allowsSkill(const QString &skillName) const { return listAllows(skills, skillName); }

AgentProfile AgentProfile::defaultPrimary() {
    AgentProfile profile;
    profile.id = QString::fromLatin1(kPrimaryId);
    profile.name = QString::fromLatin1(kDefaultName);
    profile.isPrimary = true;
    return profile;
}

const QList<AgentProfile> &AgentProfile::objectAgents() {
    static const QList<AgentProfile> agents{objectAgent("video", "Video agent"), objectAgent("music", "Music agent"),
                                            objectAgent("board", "Board agent"), objectAgent("image", "Image agent")};
    return agents;
}

void AgentProfile::sortForDisplay(QList<AgentProfile> &profiles) {
    std::stable_sort(profiles.begin(), profiles.end(), [](const AgentProfile &a, const AgentProfile &b) {
        if (a.isPrimary != b.isPrimary)
            return a.isPrimary;
        return QString::compare(a.name.toLower(), b.name.toLower(), Qt::CaseSensitive) < 0;
    });
}

} // namespace qm
