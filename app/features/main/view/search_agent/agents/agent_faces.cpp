#include "agent_faces.h"

#include "services/agent/profiles/agent_profile.h"
#include "services/agent/profiles/agent_registry.h"

#include <algorithm>

namespace qm {

namespace {
QString surfaceKey(const QString &surface) { return surface.trimmed().toLower(); }
} // namespace

std::optional<QColor> AgentSurfaceBadge::tintFor(const QString &surface) {
    const QString key = surfaceKey(surface);
    if (key == QLatin1String("board"))
        return QColor(0xB8, 0xA6, 0xFF);
    if (key == QLatin1String("image"))
        return QColor(0x7E, 0xE2, 0xA8);
    if (key == QLatin1String("music"))
        return QColor(0x7F, 0xB8, 0xFF);
    if (key == QLatin1String("video") || key == QLatin1String("studio"))
        return QColor(0xFF, 0x9E, 0xB5);
    return std::nullopt;
}

QString AgentSurfaceBadge::labelFor(const QString &surface) {
    const QString key = surfaceKey(surface);
    if (key == QLatin1String("board"))
        return QStringLiteral("Board editor");
    if (key == QLatin1String("image"))
        return QStringLiteral("Image editor");
    if (key == QLatin1String("music"))
        return QStringLiteral("Music editor");
    if (key == QLatin1String("video") || key == QLatin1String("studio"))
        return QStringLiteral("Video editor");
    return {};
}

double AgentSurfaceBadge::badgeSizeFor(double faceSize) { return std::clamp(faceSize * 0.42, 11.0, 18.0); }

QString AgentSurfaceBadge::tint(const QString &surface) const {
    const std::optional<QColor> colour = tintFor(surface);
    return colour ? colour->name() : QString();
}

std::optional<AgentProfile> faceProfileOf(const std::optional<AgentProfile> &agent) {
    if (agent && agent->isObjectAgent())
        return AgentRegistry::instance().primaryAgent();
    return agent;
}

AgentFaces::AgentFaces(QObject *parent) : QObject(parent) {
    auto bump = [this] {
        ++m_revision;
        Q_EMIT changed();
    };
    connect(&AgentRegistry::instance(), &AgentRegistry::changed, this, bump);
    connect(&AgentRegistry::instance(), &AgentRegistry::agentsChanged, this, bump);
    connect(&AgentRegistry::instance(), &AgentRegistry::primaryAgentChanged, this, bump);
}

QVariantMap AgentFaces::faceMapOf(const std::optional<AgentProfile> &agent) {
    const std::optional<AgentProfile> face = faceProfileOf(agent);
    if (!agent)
        return {{QStringLiteral("known"), false}, {QStringLiteral("imageUrl"), QString()}};
    return {{QStringLiteral("known"), true},
            {QStringLiteral("imageUrl"), face ? face->imageUrl.value_or(QString()) : QString()},
            {QStringLiteral("name"), agent->name}};
}

QVariantMap AgentFaces::faceOf(const QString &agentId) const {
    return faceMapOf(AgentRegistry::instance().agentForThread(agentId.trimmed()));
}

} // namespace qm
