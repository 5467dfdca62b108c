#pragma once
// Where a link that opens the application leads: pure decisions, no side effects.
//
// Two tables decide:
//  - the service table (AppLinkService): path segments only, for every scheme (the
//    host is never a segment); knows web-only pages ("ref", feed compose/trending,
//    anything else on the web) and sends them to a browser;
//  - the handler table (AppLinkHandler): for "http"/"https" the path segments, for
//    the application's own scheme the host followed by the path segments; knows the
//    assistant, the journal home, the companion's night report and delivers items
//    to the dashboard.
// Both give a LinkAction; AppLinkService::receive picks the one table that routes a
// received link.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

namespace qm {

// The application's own link scheme (quillmere://...).
inline constexpr const char *kAppLinkScheme = "quillmere";

enum class LinkActionKind {
    None,            // routes nowhere
    Unknown,         // logged as an unknown path, nothing else
    NamedRoute,      // push the named route `route` with `arguments`
    Reels,           // short-video feed at `id` (private series first); `arguments` for the feed
    Music,           // music `id` (private series first, then "/music-library")
    PlayMusic,       // play a music request (`arguments`: "song", "mine")
    JournalPost,     // open the feed post or journal entry `id`
    Profile,         // profile screen of `id`
    CharacterDrawer, // fetch character `id`, deliver it to the dashboard
    ScenarioDrawer,  // fetch scenario `id`, deliver it to the dashboard
    Dashboard,       // deliver `arguments` to the dashboard
    Assistant,       // focus the journal tab and open the agent chat drawer
    JournalHome,     // focus the journal tab (or replace the stack with the journal)
    NightReport,     // the companion's night report for `arguments`["date"] (may be absent)
    ExternalBrowser, // open the whole link in the external browser
    InAppBrowser,    // open the whole link in an in-app browser view
};

struct LinkAction {
    LinkActionKind kind = LinkActionKind::None;
    QString route;         // NamedRoute
    QString id;            // the item id (decoded)
    QVariantMap arguments; // route or screen arguments
    QString segment;       // the first segment (for log lines)

    // Whether the table has a real route for the link (not None/Unknown).
    bool routes() const { return kind != LinkActionKind::None && kind != LinkActionKind::Unknown; }
};

const char *linkActionKindName(LinkActionKind kind);

// The link's path segments (empty segments dropped), not decoded.
QStringList linkPathSegments(const QUrl &link);
// Path segments, preceded by the host for schemes other than "http"/"https".
QStringList linkRouteSegments(const QUrl &link);

// The website's host name (from EnvConfig::publicWebsiteUrl()).
QString websiteHost();
// True for "http"/"https" links on the website host or its "www." subdomain.
bool isOwnWebLink(const QUrl &link);

// A music play request ("music/play?song=...&mine=1"): {"song": text or absent,
// "mine": bool}; empty when the link is not one.
QVariantMap parseMusicPlayRequest(const QUrl &link);

LinkAction decideByServiceTable(const QUrl &link);
LinkAction decideByHandlerTable(const QUrl &link);

// Percent-decodes an id once.
QString decodeLinkId(const QString &raw);
// URI component encoding of an id (as in route names and share links).
QString encodeLinkComponent(const QString &id);

} // namespace qm
