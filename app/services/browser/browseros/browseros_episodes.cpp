#include "services/browser/browseros/browseros_episodes.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/browser/browseros/browseros_devtools.h"
#include "services/browser/browseros/browseros_host.h"

#include <QUrl>

namespace qm {

namespace {

QString beforeFragment(const QString &address) { return address.section(QLatin1Char('#'), 0, 0); }

// The label of a new editor tab: its group id, or none (no title, or labelling failed).
QCoro::Task<std::optional<QString>> labelled(int port, QString targetId, QString title, QString groupId) {
    if (title.isEmpty())
        co_return std::nullopt;
    // The tab's address now, as the page list shows it.
    std::function<QCoro::Task<std::optional<QString>>()> currentUrl =
        [port, targetId]() -> QCoro::Task<std::optional<QString>> {
        auto listing = BrowserOsEpisodes::pageList(port);
        const std::optional<QVariantList> pages = co_await std::move(listing);
        for (const QVariant &page : pages.value_or(QVariantList())) {
            const QVariantMap map = mapOf(page);
            if (readString(map, "id") == targetId)
                co_return readString(map, "url");
        }
        co_return std::nullopt;
    };
    auto labelling = BrowserOsHost::instance().label(targetId, title, currentUrl, groupId);
    const std::optional<QString> group = co_await std::move(labelling);
    co_return group;
}

QVariantMap newTab(const QString &id, const QString &address, const QString &title,
                   const std::optional<QString> &groupId) {
    QVariantMap tab{{QStringLiteral("id"), id}, {QStringLiteral("url"), address}};
    if (!title.isEmpty())
        tab.insert(QStringLiteral("group"), title);
    if (groupId && !groupId->isEmpty())
        tab.insert(QStringLiteral("groupId"), *groupId);
    return tab;
}

} // namespace

QCoro::Task<std::optional<QVariantList>> BrowserOsEpisodes::pageList(int port) {
    auto listing = browseros::getJson(port, QStringLiteral("/json/list"), 5000);
    const std::optional<QVariant> pages = co_await std::move(listing);
    if (!pages || !isList(*pages))
        co_return std::nullopt;
    QVariantList out;
    for (const QVariant &page : listOf(*pages)) {
        const QVariantMap map = mapOf(page);
        if (readString(map, "type", QStringLiteral("page")) == QLatin1String("page"))
            out << QVariant(map);
    }
    co_return out;
}

QCoro::Task<QHash<QString, QString>> BrowserOsEpisodes::_pageContexts(int port) {
    QHash<QString, QString> out;
    try {
        auto asking = BrowserOsHost::_cdp(port, QStringLiteral("Target.getTargets"));
        const QVariantMap targets = co_await std::move(asking);
        for (const QVariant &info : listOf(targets.value(QStringLiteral("targetInfos")))) {
            const QVariantMap map = mapOf(info);
            out.insert(readString(map, "targetId"), readString(map, "browserContextId"));
        }
    } catch (const std::exception &e) {
        log::debug(browseros::logTag(),
                   QStringLiteral("could not read the page contexts: ") + QString::fromUtf8(e.what()));
    }
    co_return out;
}

QCoro::Task<void> BrowserOsEpisodes::_activate(int port, QString targetId) {
    try {
        auto activating = BrowserOsHost::_cdp(port, QStringLiteral("Target.activateTarget"),
                                              QVariantMap{{QStringLiteral("targetId"), targetId}});
        co_await std::move(activating);
    } catch (const std::exception &e) {
        log::debug(browseros::logTag(),
                   QStringLiteral("could not bring the editor forward: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<QString> BrowserOsEpisodes::_openOutOfSight(int port, QString address, QString profileContext) {
    QVariantMap params{{QStringLiteral("url"), address},
                       {QStringLiteral("newWindow"), true},
                       {QStringLiteral("background"), true},
                       {QStringLiteral("left"), -30000},
                       {QStringLiteral("top"), -30000}};
    if (!profileContext.isEmpty())
        params.insert(QStringLiteral("browserContextId"), profileContext);
    auto creating = BrowserOsHost::_cdp(port, QStringLiteral("Target.createTarget"), params);
    const QVariantMap created = co_await std::move(creating);
    co_return textOrNumber(created.value(QStringLiteral("targetId")));
}

QCoro::Task<std::optional<QString>> BrowserOsEpisodes::_openBeside(int port, QString anchorId, QString address,
                                                                   QSet<QString> pagesBefore) {
    auto listing = pageList(port);
    const std::optional<QVariantList> pages = co_await std::move(listing);
    QString socket;
    for (const QVariant &page : pages.value_or(QVariantList())) {
        const QVariantMap map = mapOf(page);
        if (readString(map, "id") == anchorId) {
            socket = readString(map, "webSocketDebuggerUrl");
            break;
        }
    }
    if (socket.isEmpty())
        co_return std::nullopt;
    // The page opens the address itself, as a click on a link would: a new tab of its own
    // window. The call's value is discarded so that nothing comes back.
    const QString expression = QStringLiteral("void window.open(") + QString::fromUtf8(json::encode(address)) +
                               QStringLiteral(", \"_blank\")");
    const QVariantMap message{{QStringLiteral("id"), 1},
                              {QStringLiteral("method"), QStringLiteral("Runtime.evaluate")},
                              {QStringLiteral("params"), QVariantMap{{QStringLiteral("expression"), expression},
                                                                     {QStringLiteral("userGesture"), true}}}};
    auto sending = browseros::exchange(socket, message, 5000, 5000);
    co_await std::move(sending);
    const QString base = beforeFragment(address);
    for (int look = 0; look < 25; ++look) {
        auto waiting = delay(200);
        co_await std::move(waiting);
        auto relisting = pageList(port);
        const std::optional<QVariantList> now = co_await std::move(relisting);
        for (const QVariant &page : now.value_or(QVariantList())) {
            const QVariantMap map = mapOf(page);
            const QString id = readString(map, "id");
            if (!pagesBefore.contains(id) && beforeFragment(readString(map, "url")) == base)
                co_return id;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<QVariantMap> BrowserOsEpisodes::_openInEpisodeWindow(int port, QString profileContext, QString address,
                                                                 QString groupTitle, QVariantList memory) {
    const QString title = groupTitle.trimmed();
    auto listing = pageList(port);
    const std::optional<QVariantList> listed = co_await std::move(listing);
    const QVariantList pages = listed.value_or(QVariantList());
    QSet<QString> ids;
    for (const QVariant &page : pages)
        ids.insert(readString(mapOf(page), "id"));
    QHash<QString, QString> contexts;
    if (!profileContext.isEmpty()) {
        auto reading = _pageContexts(port);
        contexts = co_await std::move(reading);
    }

    std::optional<QString> anchor;
    std::optional<QString> anchorGroup;
    for (const QVariant &entry : memory) {
        if (!isMap(entry) || title.isEmpty())
            continue;
        const QVariantMap map = mapOf(entry);
        const QString id = textOrNumber(map.value(QStringLiteral("id")));
        if (readString(map, "group") != title || !ids.contains(id))
            continue;
        if (!profileContext.isEmpty() && contexts.value(id) != profileContext)
            continue;
        anchor = id;
        const QString group = readString(map, "groupId");
        if (!group.isEmpty())
            anchorGroup = group;
        break;
    }
    if (!anchor && !profileContext.isEmpty()) {
        const QString websiteHost = QUrl(EnvConfig::websiteBaseUrl()).host();
        std::optional<QString> first;
        for (const QVariant &page : pages) {
            const QVariantMap map = mapOf(page);
            const QString id = readString(map, "id");
            const QString url = readString(map, "url");
            if (contexts.value(id) != profileContext || !url.startsWith(QLatin1String("http")))
                continue;
            if (!first)
                first = id;
            if (!websiteHost.isEmpty() && QUrl(url).host() == websiteHost) {
                anchor = id;
                break;
            }
        }
        if (!anchor)
            anchor = first;
    }

    if (anchor) {
        auto opening = _openBeside(port, *anchor, address, ids);
        const std::optional<QString> opened = co_await std::move(opening);
        if (opened) {
            auto labelling = labelled(port, *opened, title, anchorGroup.value_or(QString()));
            const std::optional<QString> group = co_await std::move(labelling);
            auto activating = _activate(port, *opened);
            co_await std::move(activating);
            co_return newTab(*opened, address, title, group);
        }
    }
    auto opening = _openOutOfSight(port, address, profileContext);
    const QString opened = co_await std::move(opening);
    if (opened.isEmpty())
        throw BrowserOsError(QString::fromLatin1(kRefused));
    auto labelling = labelled(port, opened, title, QString());
    const std::optional<QString> group = co_await std::move(labelling);
    co_return newTab(opened, address, title, group);
}

} // namespace qm
