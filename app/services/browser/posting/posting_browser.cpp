// The posting browser, the avatar's profile in it and its tabs.

#include "services/browser/agent_chrome.h"
#include "services/browser/browseros/browseros_host.h"
#include "services/browser/social_post/posting_flow.h"
#include "services/browser/social_post_browser.h"
#include "services/mcp/mcp_registry.h"

#include "foundation/services.h"
#include "foundation/values.h"
#include "utils/http_fetch.h"

#include <QRegularExpression>
#include <QUrl>

namespace qm {

SocialPostBrowser &SocialPostBrowser::instance() {
    return StaticService<SocialPostBrowser>::instance([] { return new SocialPostBrowser(); });
}

void SocialPostBrowser::resetForTests() {
    m_tail = std::make_shared<Completer<void>>();
    m_tail->complete();
    m_routines = std::make_shared<PostingRoutines>();
    m_agentSites.clear();
    m_currentProfile.clear();
    m_leftOpen.reset();
    m_runtime.reset();
    m_openDefault = nullptr;
    m_close = nullptr;
    m_agentBrowser.reset();
}

QString SocialPostBrowser::avatarOf(const QVariantMap &args) {
    const QVariant isolated = args.value(QStringLiteral("isolated"));
    if (isolated.typeId() == QMetaType::Bool && isolated.toBool())
        return {};
    return scalarText(args.value(QStringLiteral("avatar"))).trimmed();
}

QString SocialPostBrowser::avatarIdOf(const QVariantMap &args) {
    if (avatarOf(args).isEmpty())
        return {};
    return scalarText(args.value(QStringLiteral("avatar_id"))).trimmed();
}

QString SocialPostBrowser::laneOf(const QString &profile) {
    return profile.isEmpty() ? QStringLiteral("post") : QStringLiteral("post:") + profile;
}

bool SocialPostBrowser::chromeForced() { return qEnvironmentVariable(kForceEnvVar) == QLatin1String("chrome"); }

QCoro::Task<std::optional<QString>> SocialPostBrowser::browserOsKey() {
    if (chromeForced())
        co_return std::nullopt;
    try {
        auto loading = McpRegistry::instance().ensureLoaded();
        co_await std::move(loading);
        auto listing = McpRegistry::instance().advertisedApps();
        const QVariantList apps = co_await std::move(listing);
        co_return preferredBrowserApp(apps);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<PostingBackend>> SocialPostBrowser::backend() {
    auto finding = browserOsKey();
    const std::optional<QString> key = co_await std::move(finding);
    if (key)
        co_return PostingBackend{key, {}, QStringLiteral("BrowserOS")};
    if (!chromeForced() && BrowserOsHost::isInstalled())
        co_return std::nullopt;
    if (m_agentBrowser) {
        // A copy: co_return of the member itself would move it away.
        const PostingBackend agent = *m_agentBrowser;
        co_return agent;
    }
    auto starting = AgentChrome::instance().ensureRunning();
    const std::optional<QString> address = co_await std::move(starting);
    if (!address)
        co_return std::nullopt;
    co_return PostingBackend{std::nullopt, *address,
                             AgentChrome::instance().browserName().value_or(QStringLiteral("Chrome"))};
}

QCoro::Task<std::optional<PostingBrowserKind>> SocialPostBrowser::postingBrowser() {
    auto finding = browserOsKey();
    const std::optional<QString> key = co_await std::move(finding);
    if (key)
        co_return PostingBrowserKind{QStringLiteral("browseros"), QStringLiteral("BrowserOS")};
    if (!chromeForced() && BrowserOsHost::isInstalled())
        co_return PostingBrowserKind{QStringLiteral("browseros-off"), QStringLiteral("BrowserOS")};
    if (m_agentBrowser)
        co_return PostingBrowserKind{QStringLiteral("chrome"), m_agentBrowser->name};
    if (const std::optional<QString> name = AgentChrome::instance().browserName())
        co_return PostingBrowserKind{QStringLiteral("chrome"), *name};
    co_return std::nullopt;
}

QString SocialPostBrowser::noBrowserReason() {
    if (BrowserOsHost::isInstalled())
        return QString::fromUtf8(
            "BrowserOS is installed but turned off for Quillmere. Open Settings \u2192 "
            "Connections \u2192 \"Posting browser\", press \"Turn on BrowserOS\", then try again.");
    return QString::fromUtf8("There is no browser to post from on this computer. Open Settings \u2192 Connections "
                             "\u2192 \"Posting browser\" and press \"Get BrowserOS\" (or install Google Chrome or "
                             "Microsoft Edge), sign in to the accounts there once, and try again.");
}

SocialPostBrowser::ProfileChoice SocialPostBrowser::postingProfile(const QString &avatar,
                                                                   const std::optional<QStringList> &profileNames,
                                                                   const QString &avatarId,
                                                                   const QStringList &otherAvatarNames) {
    const QString name = avatar.trimmed();
    if (name.isEmpty())
        return {std::nullopt, std::nullopt};
    if (!profileNames)
        return {std::nullopt, QStringLiteral("BrowserOS did not say which profiles it has, so this post for ") + name +
                                  QStringLiteral(" was not sent from another profile. Check BrowserOS is open, then "
                                                 "try again.")};
    const BrowserOsHost::ProfileMatch match =
        BrowserOsHost::matchProfile(name, *profileNames, avatarId, otherAvatarNames);
    if (!match.clash.isEmpty())
        return {std::nullopt, BrowserOsHost::profileClashMessage(name, match.clash)};
    return {match.name, std::nullopt};
}

QCoro::Task<std::optional<QString>> SocialPostBrowser::useProfile(QString appKey, QString avatar, QString avatarId) {
    const QString name = avatar.trimmed();
    const QString lane = laneOf(name);
    std::optional<QString> profile;
    if (!name.isEmpty()) {
        auto naming = BrowserOsHost::instance().profileNameFor(name, avatarId);
        const BrowserOsHost::ProfileName found = co_await std::move(naming);
        if (!found.known)
            co_return postingProfile(name, std::nullopt, avatarId, {}).refusal;
        if (!found.clash.isEmpty())
            co_return BrowserOsHost::profileClashMessage(name, found.clash);
        profile = found.name;
    }
    BrowserOsHost &host = BrowserOsHost::instance();
    if (!profile) {
        auto clearing = host.callTool(appKey, QStringLiteral("browser_target"),
                                      QVariantMap{{QStringLiteral("action"), QStringLiteral("clear")}}, lane);
        co_await std::move(clearing);
        co_return std::nullopt;
    }
    auto targeting = host.callTool(
        appKey, QStringLiteral("browser_target"),
        QVariantMap{{QStringLiteral("action"), QStringLiteral("set")}, {QStringLiteral("name"), *profile}}, lane);
    const QVariantMap target = co_await std::move(targeting);
    if (!readBool(target, "ok"))
        co_return QStringLiteral("BrowserOS would not switch to the profile \"") + *profile +
            QStringLiteral("\", so this post for ") + name +
            QStringLiteral(" was not sent from another profile. Open BrowserOS, then try again.");
    auto loading = host.callTool(appKey, QStringLiteral("browser_profiles"),
                                 QVariantMap{{QStringLiteral("action"), QStringLiteral("load")}}, lane);
    co_await std::move(loading);
    auto listing = host.callTool(appKey, QStringLiteral("windows"),
                                 QVariantMap{{QStringLiteral("action"), QStringLiteral("list")}}, lane);
    const QVariantMap windows = co_await std::move(listing);
    if (!BrowserOsHost::listsAWindow(windows.value(QStringLiteral("result")))) {
        auto creating = host.callTool(appKey, QStringLiteral("windows"),
                                      QVariantMap{{QStringLiteral("action"), QStringLiteral("create")}}, lane);
        co_await std::move(creating);
    }
    co_return std::nullopt;
}

namespace {

// The HTTP base of the agent's browser: the test's stand-in's, else the endpoint of the
// browser this program started (its relay, under its token).
QCoro::Task<std::optional<QString>> agentBase(std::optional<PostingBackend> standIn) {
    if (standIn) {
        const QString base = AgentChrome::httpBaseOf(standIn->devtools);
        if (base.isEmpty())
            co_return std::nullopt;
        co_return base;
    }
    auto looking = AgentChrome::endpointSoon();
    const std::optional<AgentChrome::Endpoint> own = co_await std::move(looking);
    if (!own)
        co_return std::nullopt;
    co_return own->httpBase();
}

} // namespace

QCoro::Task<QList<PostingPage>> SocialPostBrowser::chromePages() {
    QList<PostingPage> pages;
    try {
        auto basing = agentBase(m_agentBrowser);
        const std::optional<QString> base = co_await std::move(basing);
        if (!base)
            co_return pages;
        auto getting = httpGet(QUrl(*base + QStringLiteral("/json/list")), kTabListTimeoutMs);
        const HttpFetchResult answer = co_await std::move(getting);
        if (answer.statusCode != 200)
            co_return pages;
        const std::optional<QVariant> list = json::decode(answer.body);
        if (!list || !isList(*list))
            co_return pages;
        for (const QVariant &item : list->toList()) {
            const QVariantMap target = item.toMap();
            if (stringText(target.value(QStringLiteral("type"))) != QLatin1String("page"))
                continue;
            const QString id = scalarText(target.value(QStringLiteral("id")));
            if (id.size() < 8)
                continue;
            bool ok = false;
            const qint64 number = id.left(8).toLongLong(&ok, 16);
            static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{8}$"));
            if (!ok || !hex.match(id.left(8)).hasMatch())
                continue;
            pages << PostingPage{number, id, scalarText(target.value(QStringLiteral("url")))};
        }
    } catch (const std::exception &) {
        pages.clear();
    }
    co_return pages;
}

QCoro::Task<QHash<qint64, PostingTab>> SocialPostBrowser::tabs(std::optional<QString> avatar, QString avatarId) {
    QHash<qint64, PostingTab> out;
    try {
        auto finding = browserOsKey();
        const std::optional<QString> key = co_await std::move(finding);
        if (!key) {
            auto listing = chromePages();
            const QList<PostingPage> pages = co_await std::move(listing);
            for (const PostingPage &page : pages)
                out.insert(page.id, PostingTab{true, page.url, int(out.size())});
            co_return out;
        }
        if (avatar) {
            auto switching = useProfile(*key, *avatar, avatarId);
            co_await std::move(switching);
        }
        const QString lane = laneOf(avatar ? avatar->trimmed() : m_currentProfile);
        auto listing = BrowserOsHost::instance().callTool(
            *key, QStringLiteral("tabs"), QVariantMap{{QStringLiteral("action"), QStringLiteral("list")}}, lane);
        const QVariantMap answer = co_await std::move(listing);
        QStringList texts;
        const QVariant result = answer.value(QStringLiteral("result"));
        if (isMap(result) && isList(result.toMap().value(QStringLiteral("content")))) {
            for (const QVariant &part : result.toMap().value(QStringLiteral("content")).toList())
                if (isMap(part))
                    texts << scalarText(part.toMap().value(QStringLiteral("text")));
        }
        static const QRegularExpression heading(QStringLiteral("^[A-Z][^\\[]*tabs:$"));
        static const QRegularExpression tabLine(QStringLiteral("^\\[(\\d+)\\]\\s+(\\S+)"));
        QString section = QStringLiteral("none");
        for (const QString &raw : texts.join(QLatin1Char('\n')).split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (heading.match(line).hasMatch()) {
                if (line.startsWith(QLatin1String("Your")))
                    section = QStringLiteral("mine");
                else if (line.startsWith(QLatin1String("User")))
                    section = QStringLiteral("user");
                else
                    section = QStringLiteral("none");
                continue;
            }
            const QRegularExpressionMatch tab = tabLine.match(line);
            if (!tab.hasMatch() || section == QLatin1String("none"))
                continue;
            const qint64 id = tab.captured(1).toLongLong();
            const int position = out.contains(id) ? out.value(id).position : int(out.size());
            out.insert(id, PostingTab{section == QLatin1String("mine"), tab.captured(2), position});
        }
    } catch (const std::exception &) {
        out.clear();
    }
    co_return out;
}

QCoro::Task<QSet<qint64>> SocialPostBrowser::openTabIds(QString avatar, QString avatarId) {
    auto listing = tabs(avatar, avatarId);
    const QHash<qint64, PostingTab> open = co_await std::move(listing);
    QSet<qint64> ids;
    for (auto it = open.cbegin(); it != open.cend(); ++it)
        ids.insert(it.key());
    co_return ids;
}

QString SocialPostBrowser::site(const QString &address) {
    const QUrl url(address);
    const QString host = url.isValid() ? url.host() : QString();
    if (host.isEmpty())
        return {};
    const QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() >= 2)
        return labels.at(labels.size() - 2) + QLatin1Char('.') + labels.last();
    return host;
}

bool SocialPostBrowser::socialTab(const QString &address) {
    static const QRegularExpression social(
        QStringLiteral("^(about:blank$|https://([a-z0-9-]+\\.)*(x\\.com|twitter\\.com|instagram\\.com|facebook\\.com|"
                       "youtube\\.com|linkedin\\.com|reddit\\.com)([/?#:]|$))"));
    return social.match(address).hasMatch();
}

QCoro::Task<int> SocialPostBrowser::closeTabsOpenedSince(QSet<qint64> snapshot, QString avatar, QString avatarId) {
    int closed = 0;
    try {
        auto finding = browserOsKey();
        const std::optional<QString> key = co_await std::move(finding);
        if (!key) {
            auto basing = agentBase(m_agentBrowser);
            const std::optional<QString> base = co_await std::move(basing);
            auto listing = chromePages();
            const QList<PostingPage> pages = co_await std::move(listing);
            for (const PostingPage &page : pages) {
                if (snapshot.contains(page.id) || !socialTab(page.url) || !base)
                    continue;
                try {
                    auto closing =
                        httpGet(QUrl(*base + QStringLiteral("/json/close/") + page.targetId), kTabListTimeoutMs);
                    const HttpFetchResult answer = co_await std::move(closing);
                    if (answer.statusCode == 200)
                        ++closed;
                } catch (const std::exception &) {
                }
            }
            co_return closed;
        }
        auto listing = tabs(avatar, avatarId);
        const QHash<qint64, PostingTab> open = co_await std::move(listing);
        QList<qint64> fresh;
        for (auto it = open.cbegin(); it != open.cend(); ++it)
            if (!snapshot.contains(it.key()) && socialTab(it.value().url))
                fresh << it.key();
        // In the order the browser lists them.
        std::sort(fresh.begin(), fresh.end(),
                  [&open](qint64 a, qint64 b) { return open.value(a).position < open.value(b).position; });
        QSet<QString> clean = m_agentSites;
        for (const qint64 id : fresh)
            if (open.value(id).mine)
                clean.insert(site(open.value(id).url));
        const QString lane = laneOf(avatar.trimmed());
        for (const qint64 id : fresh) {
            const PostingTab tab = open.value(id);
            if (!tab.mine && !clean.contains(site(tab.url)))
                continue;
            auto closing = BrowserOsHost::instance().callTool(
                *key, QStringLiteral("tabs"),
                QVariantMap{{QStringLiteral("action"), QStringLiteral("close")}, {QStringLiteral("page"), id}}, lane);
            const QVariantMap answer = co_await std::move(closing);
            const QVariant ok = answer.value(QStringLiteral("ok"));
            if (!(ok.typeId() == QMetaType::Bool && !ok.toBool()))
                ++closed;
        }
    } catch (const std::exception &) {
    }
    co_return closed;
}

QCoro::Task<void> SocialPostBrowser::noteAgentSites() {
    auto listing = tabs();
    const QHash<qint64, PostingTab> open = co_await std::move(listing);
    for (auto it = open.cbegin(); it != open.cend(); ++it) {
        const QString url = it.value().url;
        if (it.value().mine && socialTab(url) && !url.startsWith(QLatin1String("about:")))
            m_agentSites.insert(site(url));
    }
}

void SocialPostBrowser::noteLeftOpen(std::function<QCoro::Task<void>()> close, QString lane) {
    m_close = std::move(close);
    m_lane = std::move(lane);
}

QCoro::Task<bool> SocialPostBrowser::canPost(QStringList platformIds) {
    auto asking = PostingFlow::instance().canPost(std::move(platformIds));
    const bool can = co_await std::move(asking);
    co_return can;
}

} // namespace qm
