#include "services/app_links/link_routing.h"

#include "core/api_client.h"
#include "services/music/library/music_play_link.h"

#include <QUrlQuery>

namespace qm {

namespace {

bool isWebScheme(const QUrl &link) {
    const QString scheme = link.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

LinkAction action(LinkActionKind kind, const QString &segment) {
    LinkAction a;
    a.kind = kind;
    a.segment = segment;
    return a;
}

// The last row of the service table: web pages go to a browser view, anything else
// is only logged.
LinkAction unknownForService(const QUrl &link, const QString &segment) {
    return action(isWebScheme(link) ? LinkActionKind::InAppBrowser : LinkActionKind::Unknown, segment);
}

} // namespace

const char *linkActionKindName(LinkActionKind kind) {
    switch (kind) {
    case LinkActionKind::None:
        return "none";
    case LinkActionKind::Unknown:
        return "unknown";
    case LinkActionKind::NamedRoute:
        return "route";
    case LinkActionKind::Reels:
        return "reels";
    case LinkActionKind::Music:
        return "music";
    case LinkActionKind::PlayMusic:
        return "play-music";
    case LinkActionKind::JournalPost:
        return "journal-post";
    case LinkActionKind::Profile:
        return "profile";
    case LinkActionKind::CharacterDrawer:
        return "character-drawer";
    case LinkActionKind::ScenarioDrawer:
        return "scenario-drawer";
    case LinkActionKind::Dashboard:
        return "dashboard";
    case LinkActionKind::Assistant:
        return "assistant";
    case LinkActionKind::JournalHome:
        return "journal-home";
    case LinkActionKind::NightReport:
        return "night-report";
    case LinkActionKind::ExternalBrowser:
        return "external-browser";
    case LinkActionKind::InAppBrowser:
        return "in-app-browser";
    }
    return "none";
}

QString decodeLinkId(const QString &raw) { return QUrl::fromPercentEncoding(raw.toUtf8()); }

QString encodeLinkComponent(const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); }

QStringList linkPathSegments(const QUrl &link) {
    // Segments as the link carries them, each decoded once.
    const QStringList raw = link.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList segments;
    segments.reserve(raw.size());
    for (const QString &segment : raw)
        segments.append(decodeLinkId(segment));
    return segments;
}

QStringList linkRouteSegments(const QUrl &link) {
    QStringList segments = linkPathSegments(link);
    if (!isWebScheme(link) && !link.host().isEmpty())
        segments.prepend(link.host());
    return segments;
}

QString websiteHost() { return QUrl(EnvConfig::publicWebsiteUrl()).host().toLower(); }

bool isOwnWebLink(const QUrl &link) {
    if (!link.isValid() || !isWebScheme(link))
        return false;
    const QString host = link.host().toLower();
    const QString own = websiteHost();
    return !own.isEmpty() && (host == own || host == QLatin1String("www.") + own);
}

QVariantMap parseMusicPlayRequest(const QUrl &link) {
    const std::optional<MusicPlayRequest> parsed = MusicPlayLink::parse(link);
    if (!parsed)
        return {};
    QVariantMap request;
    if (parsed->song)
        request.insert(QStringLiteral("song"), *parsed->song);
    request.insert(QStringLiteral("mine"), parsed->mine);
    return request;
}

LinkAction decideByServiceTable(const QUrl &link) {
    const QStringList segments = linkPathSegments(link);
    if (segments.isEmpty())
        return {};
    const QString first = segments[0];
    const bool hasId = segments.size() >= 2;
    const QString id = hasId ? segments[1] : QString();

    if (first == QLatin1String("ref"))
        return action(LinkActionKind::ExternalBrowser, first);

    if (first == QLatin1String("music")) {
        const QVariantMap request = parseMusicPlayRequest(link);
        if (!request.isEmpty()) {
            LinkAction a = action(LinkActionKind::PlayMusic, first);
            a.arguments = request;
            return a;
        }
    }

    static const QStringList known = {
        QStringLiteral("video"),    QStringLiteral("music"),   QStringLiteral("character"),
        QStringLiteral("scenario"), QStringLiteral("journal"), QStringLiteral("p"),
        QStringLiteral("feed"),     QStringLiteral("post"),    QStringLiteral("profile"),
    };
    if (!known.contains(first))
        return unknownForService(link, first);
    if (!hasId)
        return action(LinkActionKind::None, first);

    LinkAction a = action(LinkActionKind::None, first);
    a.id = id;
    if (first == QLatin1String("video")) {
        a.kind = LinkActionKind::Reels;
        a.route = QStringLiteral("ReelsFeedScreen");
        a.arguments = {{QStringLiteral("videoId"), id}};
    } else if (first == QLatin1String("music")) {
        a.kind = LinkActionKind::Music;
        a.route = QStringLiteral("/music-library");
        a.arguments = {{QStringLiteral("openMusicPlayer"), true},
                       {QStringLiteral("musicId"), id},
                       {QStringLiteral("globalMusicId"), id}};
    } else if (first == QLatin1String("character") || first == QLatin1String("scenario")) {
        a.kind = LinkActionKind::NamedRoute;
        a.route = QLatin1Char('/') + first + QLatin1Char('/') + encodeLinkComponent(id);
    } else if (first == QLatin1String("profile")) {
        a.kind = LinkActionKind::Profile;
        a.route = QStringLiteral("ProfileScreen");
        a.arguments = {{QStringLiteral("id"), id}};
    } else {
        // "journal", "p", "feed", "post": feed pages without a screen go to a browser.
        if (first == QLatin1String("feed") && (id == QLatin1String("compose") || id == QLatin1String("trending")))
            return unknownForService(link, first);
        a.kind = LinkActionKind::JournalPost;
    }
    return a;
}

LinkAction decideByHandlerTable(const QUrl &link) {
    const QStringList segments = linkRouteSegments(link);
    if (segments.isEmpty())
        return {};
    const QString first = segments[0];
    const bool hasId = segments.size() >= 2;
    const QString id = hasId ? segments[1] : QString();

    if (first == QLatin1String("assistant") || first == QLatin1String("chat"))
        return action(LinkActionKind::Assistant, first);

    if (first == QLatin1String("journal")) {
        if (!hasId)
            return action(LinkActionKind::JournalHome, first);
        LinkAction a = action(LinkActionKind::JournalPost, first);
        a.id = id;
        return a;
    }

    if (first == QLatin1String("music")) {
        const QVariantMap request = parseMusicPlayRequest(link);
        if (!request.isEmpty()) {
            LinkAction a = action(LinkActionKind::PlayMusic, first);
            a.arguments = request;
            return a;
        }
        if (!hasId)
            return action(LinkActionKind::None, first);
        LinkAction a = action(LinkActionKind::Dashboard, first);
        a.id = id;
        a.route = QStringLiteral("/dashboard");
        a.arguments = {{QStringLiteral("autoplayMusicId"), id}, {QStringLiteral("openFullScreenPlayer"), true}};
        return a;
    }

    static const QStringList idRows = {QStringLiteral("video"), QStringLiteral("character"), QStringLiteral("scenario"),
                                       QStringLiteral("companion"), QStringLiteral("profile")};
    if (!idRows.contains(first))
        return action(LinkActionKind::Unknown, first);
    if (!hasId)
        return action(LinkActionKind::None, first);

    LinkAction a = action(LinkActionKind::None, first);
    if (first == QLatin1String("video")) {
        a.kind = LinkActionKind::Reels;
        a.id = decodeLinkId(id);
        a.route = QStringLiteral("ReelsFeedScreen");
        a.arguments = {{QStringLiteral("loopId"), a.id}};
    } else if (first == QLatin1String("profile")) {
        a.kind = LinkActionKind::Profile;
        a.id = decodeLinkId(id);
        a.route = QStringLiteral("ProfileScreen");
        a.arguments = {{QStringLiteral("id"), a.id}};
    } else if (first == QLatin1String("character")) {
        a.kind = LinkActionKind::CharacterDrawer;
        a.id = id;
        a.route = QStringLiteral("/dashboard");
    } else if (first == QLatin1String("scenario")) {
        a.kind = LinkActionKind::ScenarioDrawer;
        a.id = id;
        a.route = QStringLiteral("/dashboard");
    } else if (first == QLatin1String("companion")) {
        if (id != QLatin1String("night"))
            return action(LinkActionKind::None, first);
        a.kind = LinkActionKind::NightReport;
        a.route = QStringLiteral("WhileYouSleptScreen");
        const QUrlQuery query(link);
        if (query.hasQueryItem(QStringLiteral("date")))
            a.arguments = {{QStringLiteral("date"), query.queryItemValue(QStringLiteral("date"), QUrl::FullyDecoded)}};
    }
    return a;
}

} // namespace qm
