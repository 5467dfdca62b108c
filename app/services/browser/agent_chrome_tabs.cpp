// The editor tabs of the agent's browser and of BrowserOS: one queue, a tab reused per
// document, and the memory of which tab serves which request.
#include "services/browser/agent_chrome.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/file_write.h"
#include "platform/paths.h"
#include "services/browser/devtools_wire.h"
#include "services/local/quillmere_paths.h"
#include "utils/http_fetch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <stdexcept>

namespace qm {

struct AgentChrome::Turn {
    Completer<void> done;
};

namespace {

// A failure this layer names: reported as "Bad state: " and the message.
class BadState : public std::runtime_error {
public:
    explicit BadState(const QString &message) : std::runtime_error(message.toStdString()) {}
};

QString describeFailure() {
    try {
        throw;
    } catch (const DevToolsWireError &e) {
        return QString::fromUtf8(e.what());
    } catch (const HttpFetchError &e) {
        return QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        return QStringLiteral("Bad state: ") + QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Bad state: unknown failure");
    }
}

QVariantMap failedWith(const QString &error) {
    return QVariantMap{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

QString textOf(const QVariantMap &map, const char *key) { return scalarText(map.value(QString::fromLatin1(key))); }

// scheme://host[:port] of an address.
QString originOf(const QString &address) {
    const QUrl url(address.trimmed());
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded);
}

// Whether the address carries a sign-in hand-off in its fragment.
bool carriesHandoff(const QString &address) {
    const QString fragment = QUrl(address.trimmed()).fragment(QUrl::FullyDecoded);
    return fragment.contains(QLatin1String("qm_auth="));
}

// The target address with the fragment of the editor address (a hand-off reaches the
// document's page too); the target unchanged when the editor address has none.
QString withFragmentOf(const QString &target, const QString &editorAddress) {
    const QUrl editor(editorAddress.trimmed());
    if (!editor.hasFragment() || editor.fragment().isEmpty())
        return target;
    QUrl out(target.trimmed());
    out.setFragment(editor.fragment(QUrl::FullyEncoded), QUrl::TolerantMode);
    return out.toString(QUrl::FullyEncoded);
}

void writeMemory(const QString &file, const QVariantMap &memory) {
    const platform::FileOutcome written = platform::writeFileDurably(file, json::encode(memory));
    if (!written.ok())
        throw BadState(QStringLiteral("Could not write the editor tab memory: ") + written.reason);
}

// GET on the host's endpoint; the status, or a failure.
QCoro::Task<int> endpointStatus(QString base, QString path) {
    auto asking = httpGet(QUrl(base + path), AgentChrome::kTabRequestTimeoutMs);
    const HttpFetchResult answer = co_await std::move(asking);
    co_return answer.statusCode;
}

QString idPath(const char *prefix, const QString &id) {
    return QString::fromLatin1(prefix) + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// The website answers at the address's origin (path "/", query kept, no fragment).
QCoro::Task<bool> originReachable(QString address) {
    QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.authority().isEmpty())
        co_return false;
    url.setPath(QStringLiteral("/"));
    url.setFragment(QString());
    url = url.adjusted(QUrl::RemoveFragment);
    try {
        auto asking = httpGet(url, AgentChrome::kTabRequestTimeoutMs);
        const HttpFetchResult answer = co_await std::move(asking);
        co_return answer.statusCode >= 200 && answer.statusCode <= 399;
    } catch (const std::exception &) {
    }
    co_return false;
}

const char *kSharedWindowWarning =
    "This editor shares a window with other tabs and stops rendering whenever it is not the tab in front.";
const char *kOldLaunchWarning = "The agent browser was started by an older version without its keep-running flags; "
                                "close it once when no editor is working and it restarts correctly.";
const char *kMinimizedWarning = "This editor window is minimized and stops rendering until someone restores it.";

} // namespace

// ---- the memory --------------------------------------------------------------------

QString AgentChrome::memoryFile(const EditorHost &host) {
    if (host.onBrowserOs()) {
        const QString folder = QDir(QuillmerePaths::privateRoot()).filePath(QStringLiteral("browser"));
        platform::makePrivateFolder(folder);
        return QDir(folder).filePath(QString::fromLatin1(kBrowserOsTabMemory));
    }
    prepareProfileFolder();
    return QDir(profileFolder()).filePath(QString::fromLatin1(kTabMemory));
}

QVariantMap AgentChrome::readMemory(const QString &file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QVariantMap();
    const std::optional<QVariantMap> decoded = json::decodeMap(in.readAll());
    if (!decoded)
        return QVariantMap();
    QVariantMap memory;
    for (auto it = decoded->begin(); it != decoded->end(); ++it) {
        if (isMap(it.value()))
            memory.insert(it.key(), it.value());
    }
    return memory;
}

// ---- choosing the host -------------------------------------------------------------

QCoro::Task<EditorHost> AgentChrome::editorHostFor(QString address) {
    auto asking = browserOsReadyPort();
    const std::optional<quint16> browserOs = co_await std::move(asking);
    if (!browserOs)
        co_return EditorHost();
    // A document already open in the agent's browser stays there.
    auto listing = pages(EditorHost());
    const std::optional<QVariantList> agentPages = co_await std::move(listing);
    const QString wanted = clearedEditorAddress(address);
    for (const QVariant &page : agentPages.value_or(QVariantList())) {
        const QString url = textOf(page.toMap(), "url");
        if (isEditorWorkUrl(url) && sameEditorDocument(wanted, url))
            co_return EditorHost();
    }
    EditorHost host;
    host.browserOsPort = browserOs;
    co_return host;
}

// ---- ensureEditorTab ---------------------------------------------------------------

QCoro::Task<QVariantMap> AgentChrome::ensureEditorTab(QString url, QString avatarName,
                                                      std::optional<BrowserHandoff> handoff, QString identity,
                                                      bool activate) {
    EditorTabOptions options;
    options.activate = activate;
    auto ensuring = ensureEditorTab(url, avatarName, handoff, identity, options);
    const QVariantMap answer = co_await std::move(ensuring);
    co_return answer;
}

QCoro::Task<QVariantMap> AgentChrome::ensureEditorTab(QString url, QString avatarName,
                                                      std::optional<BrowserHandoff> handoff, QString identity,
                                                      EditorTabOptions options) {
    const std::shared_ptr<Turn> before = m_tabTail;
    const std::shared_ptr<Turn> mine = std::make_shared<Turn>();
    m_tabTail = mine;
    if (before) {
        auto waiting = before->done.future();
        co_await std::move(waiting);
    }
    QVariantMap answer;
    try {
        auto working = ensureEditorTabNow(url, avatarName, handoff, identity, options);
        answer = co_await std::move(working);
    } catch (...) {
        answer = failedWith(describeFailure());
    }
    mine->done.complete();
    if (m_tabTail == mine)
        m_tabTail.reset();
    co_return answer;
}

QCoro::Task<QVariantMap> AgentChrome::ensureEditorTabNow(QString url, QString avatarName,
                                                         std::optional<BrowserHandoff> handoff, QString identity,
                                                         EditorTabOptions options) {
    // A sign-in hand-off goes to the website's own pages only, never to an address that
    // came from elsewhere.
    if ((handoff || carriesHandoff(url)) && !isOnWebsiteOrigin(url))
        throw BadState(QStringLiteral("A sign-in hand-off goes only to the website's own pages"));

    auto choosing = editorHostFor(url);
    EditorHost host = co_await std::move(choosing);
    if (host.onBrowserOs()) {
        auto profiling = browserOsProfileContext(avatarName);
        host.profileContext = co_await std::move(profiling);
        auto reaching = cdpUrl(host);
        const std::optional<QString> endpoint = co_await std::move(reaching);
        if (!endpoint)
            throw BadState(QStringLiteral("BrowserOS is unavailable"));
    } else {
        auto starting = ensureRunning();
        const std::optional<QString> endpoint = co_await std::move(starting);
        if (!endpoint)
            throw BadState(QStringLiteral("Chrome is unavailable"));
    }
    auto basing = baseOf(host);
    const std::optional<QString> base = co_await std::move(basing);
    if (!base)
        throw BadState(host.onBrowserOs() ? QStringLiteral("BrowserOS is unavailable")
                                          : QStringLiteral("Chrome is unavailable"));

    if (handoff) {
        auto cookie = setHandoffCookie(host, url, *handoff, QString());
        co_await std::move(cookie);
    }

    const QString memoryPath = memoryFile(host);
    QVariantMap memory = readMemory(memoryPath);
    const QString key = editorRequestKey(url, identity);
    const QVariantMap remembered = memory.value(key).toMap();
    const QString rememberedUrl = textOf(remembered, "url");
    const QString rememberedId = textOf(remembered, "id");
    const QString target = rememberedUrl.isEmpty() ? url : rememberedUrl;

    // The host's tabs.
    QVariantList candidates;
    {
        std::optional<HttpFetchResult> listed;
        try {
            auto asking = httpGet(QUrl(*base + QStringLiteral("/json/list")), kTabRequestTimeoutMs);
            listed = co_await std::move(asking);
        } catch (const std::exception &) {
            listed.reset();
        }
        if (!listed || listed->statusCode != 200)
            throw BadState(QStringLiteral("Cannot inspect existing editor tabs"));
        const std::optional<QVariant> targets = json::decode(listed->body);
        QStringList own;
        if (host.onBrowserOs()) {
            for (const QVariant &entry : memory)
                own.append(textOf(entry.toMap(), "id"));
        }
        for (const QVariant &item : targets.value_or(QVariant()).toList()) {
            const QVariantMap page = item.toMap();
            if (textOf(page, "type") != QLatin1String("page"))
                continue;
            // On BrowserOS only the tabs this application opened are its own.
            if (host.onBrowserOs() && !own.contains(textOf(page, "id")))
                continue;
            candidates.append(page);
        }
    }

    const bool documentKnown = namesEditorDocument(target);
    const auto matches = [&](const QVariantMap &page) {
        if (options.newDocument && !rememberedId.isEmpty() && textOf(page, "id") == rememberedId)
            return true;
        if (options.newDocument && !documentKnown)
            return false;
        return sameEditorDocument(target, textOf(page, "url"));
    };
    std::optional<QVariantMap> chosen;
    for (const QVariant &item : candidates) {
        const QVariantMap page = item.toMap();
        if (!rememberedId.isEmpty() && textOf(page, "id") == rememberedId && matches(page)) {
            chosen = page;
            break;
        }
    }
    if (!chosen) {
        for (const QVariant &item : candidates) {
            if (matches(item.toMap())) {
                chosen = item.toMap();
                break;
            }
        }
    }

    QVariantMap tab;
    bool reused = false;
    if (chosen) {
        reused = true;
        tab = *chosen;
        const QString tabId = textOf(tab, "id");
        const bool isRemembered = !rememberedId.isEmpty() && tabId == rememberedId;
        if (options.refreshExisting && !(options.newDocument && isRemembered)) {
            auto checking = originReachable(target);
            const bool reachable = co_await std::move(checking);
            if (!reachable)
                throw BadState(QStringLiteral("The Quillmere web app is unavailable at ") + originOf(target) +
                               QStringLiteral("."));
            if (handoff) {
                auto cookie = handoffCookieForTab(host, url, *handoff, tabId);
                co_await std::move(cookie);
            }
            auto navigating = navigateTarget(tab, url);
            co_await std::move(navigating);
        }
        if (textOf(tab, "title").startsWith(QLatin1String("Error Page"))) {
            auto checking = originReachable(target);
            const bool reachable = co_await std::move(checking);
            if (!reachable)
                throw BadState(QStringLiteral("The Quillmere web app is unavailable at ") + originOf(target) +
                               QStringLiteral(". The failed editor tab was kept for diagnosis; start the web app "
                                              "and retry."));
            if (handoff) {
                auto cookie = handoffCookieForTab(host, url, *handoff, tabId);
                co_await std::move(cookie);
            }
            auto navigating = navigateTarget(tab, url);
            co_await std::move(navigating);
        }
        if (host.onBrowserOs()) {
            auto fronting = activate(host, tabId);
            co_await std::move(fronting);
        } else if (options.activate) {
            try {
                auto fronting = endpointStatus(*base, idPath("/json/activate/", tabId));
                co_await std::move(fronting);
            } catch (const std::exception &e) {
                log::debug(QStringLiteral("agent-chrome"),
                           QStringLiteral("could not bring a tab up: ") + QString::fromUtf8(e.what()));
            }
        }
    } else {
        auto checking = originReachable(target);
        const bool reachable = co_await std::move(checking);
        if (!reachable)
            throw BadState(QStringLiteral("The Quillmere web app is unavailable at ") + originOf(target) +
                           QStringLiteral(". Start it before opening an editor."));
        // The remembered document's address, with the hand-off the request brought (only
        // ever to the website's own pages).
        QString opening = target;
        if (isOnWebsiteOrigin(target))
            opening = withFragmentOf(target, url);
        if (host.onBrowserOs()) {
            auto episode = openInEpisodeWindow(host, opening, options.groupTitle, memory);
            tab = co_await std::move(episode);
            if (textOf(tab, "id").isEmpty())
                throw BadState(QStringLiteral("BrowserOS refused to open the editor"));
        } else {
            auto creating = createEditorTarget(host, opening, !options.activate);
            tab = co_await std::move(creating);
        }
    }

    // Remember the tab for the request. Addresses are stored cleared: a hand-off in a
    // fragment is a credential and never reaches the disk.
    const QString tabId = textOf(tab, "id");
    QString tabUrl = textOf(tab, "url");
    if (tabUrl.isEmpty())
        tabUrl = target;
    QVariantMap entry = remembered;
    entry.insert(QStringLiteral("id"), tabId);
    entry.insert(QStringLiteral("url"), clearedEditorAddress(options.refreshExisting ? url : tabUrl));
    for (const char *copied : {"group", "groupId"}) {
        const QString value = textOf(tab, copied);
        if (!value.isEmpty())
            entry.insert(QString::fromLatin1(copied), value);
    }
    memory.insert(key, entry);
    writeMemory(memoryPath, memory);

    auto learning = windowFacts(host, tabId);
    const std::optional<QVariantMap> facts = co_await std::move(learning);

    QVariantMap answer{{QStringLiteral("ok"), true},
                       {QStringLiteral("browser_tab_id"), tabId},
                       {QStringLiteral("url"), entry.value(QStringLiteral("url"))},
                       {QStringLiteral("reused"), reused},
                       {QStringLiteral("browser"), host.browserKey()}};
    QStringList warnings;
    if (host.onBrowserOs()) {
        answer.insert(QStringLiteral("keep_alive"), true);
    } else if (m_keepAlive) {
        answer.insert(QStringLiteral("keep_alive"), *m_keepAlive);
        if (!*m_keepAlive)
            warnings.append(QString::fromUtf8(kOldLaunchWarning));
    }
    if (facts) {
        answer.insert(QStringLiteral("own_window"), facts->value(QStringLiteral("own_window")));
        answer.insert(QStringLiteral("window_state"), facts->value(QStringLiteral("window_state")));
        if (!facts->value(QStringLiteral("own_window")).toBool())
            warnings.append(QString::fromUtf8(kSharedWindowWarning));
        if (facts->value(QStringLiteral("window_state")).toString() == QLatin1String("minimized"))
            warnings.append(QString::fromUtf8(kMinimizedWarning));
    }
    if (!warnings.isEmpty())
        answer.insert(QStringLiteral("browser_warning"), warnings.join(QLatin1Char(' ')));
    co_return answer;
}

QCoro::Task<QVariantMap> AgentChrome::createEditorTarget(EditorHost host, QString address, bool outOfSight) {
    auto home = ensureHomeWindow(host);
    co_await std::move(home);
    QString id;
    if (outOfSight) {
        auto opening = openOutOfSight(host, address);
        id = co_await std::move(opening);
    } else {
        QVariantMap params{{QStringLiteral("url"), address},
                           {QStringLiteral("background"), false},
                           {QStringLiteral("newWindow"), true}};
        const QVariantMap profile = host.inProfile();
        for (auto it = profile.begin(); it != profile.end(); ++it)
            params.insert(it.key(), it.value());
        auto creating = browserCommand(host, QStringLiteral("Target.createTarget"), params);
        const QVariantMap created = co_await std::move(creating);
        id = scalarText(created.value(QStringLiteral("targetId")));
    }
    if (id.isEmpty())
        throw BadState(QStringLiteral("Chrome refused to open the editor"));
    co_return QVariantMap{{QStringLiteral("id"), id}, {QStringLiteral("url"), address}};
}

QCoro::Task<void> AgentChrome::navigateTarget(QVariantMap tab, QString address) {
    const QString socket = textOf(tab, "webSocketDebuggerUrl");
    if (socket.isEmpty())
        throw BadState(QStringLiteral("Chrome did not expose the editor target"));
    // The document shown now is marked, so that the new one can be told from it.
    try {
        auto marking = devtoolsExchange(
            socket, QStringLiteral("Runtime.evaluate"),
            QVariantMap{{QStringLiteral("expression"), QStringLiteral("window.__quillmereRefreshed = true")}},
            kSocketOpenTimeoutMs, kNavigateReplyTimeoutMs);
        co_await std::move(marking);
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("agent-chrome"),
                   QStringLiteral("could not mark the editor before a refresh: ") + QString::fromUtf8(e.what()));
    }
    auto exchanging =
        devtoolsExchange(socket, QStringLiteral("Page.navigate"), QVariantMap{{QStringLiteral("url"), address}},
                         kSocketOpenTimeoutMs, kNavigateReplyTimeoutMs);
    const QVariantMap reply = co_await std::move(exchanging);
    if (reply.contains(QStringLiteral("error")))
        throw BadState(QStringLiteral("Chrome could not refresh the editor"));
    // An address that differs only in its fragment (a fresh hand-off) is a same-document
    // navigation (no new loader): the page is loaded again so that it reads the hand-off.
    if (!readMap(reply, "result").contains(QStringLiteral("loaderId"))) {
        auto reloading = devtoolsExchange(socket, QStringLiteral("Page.reload"), QVariantMap(), kSocketOpenTimeoutMs,
                                          kNavigateReplyTimeoutMs);
        const QVariantMap reloaded = co_await std::move(reloading);
        if (reloaded.contains(QStringLiteral("error")))
            throw BadState(QStringLiteral("Chrome could not refresh the editor"));
    }
    // Answered only once the new document has loaded: until then the tab is between two
    // documents, and the next request for it must find it as it will be.
    const qint64 until = Clock::instance().elapsedMs() + kRefreshSettleMs;
    while (Clock::instance().elapsedMs() < until) {
        try {
            auto asking = devtoolsExchange(socket, QStringLiteral("Runtime.evaluate"),
                                           QVariantMap{{QStringLiteral("expression"),
                                                        QStringLiteral("window.__quillmereRefreshed === true ? 'old' : "
                                                                       "document.readyState")},
                                                       {QStringLiteral("returnByValue"), true}},
                                           kSocketOpenTimeoutMs, kNavigateReplyTimeoutMs);
            const QVariantMap answer = co_await std::move(asking);
            const QString state = textOf(readMap(readMap(answer, "result"), "result"), "value");
            if (state == QLatin1String("complete"))
                co_return;
        } catch (const std::exception &) {
            // The socket breaks while the documents change over.
        }
        auto waiting = delay(kRefreshPollMs);
        co_await std::move(waiting);
    }
    log::debug(QStringLiteral("agent-chrome"), QStringLiteral("the refreshed editor had not loaded in time"));
}

QCoro::Task<void> AgentChrome::setHandoffCookie(EditorHost host, QString address, BrowserHandoff handoff,
                                                QString contextId) {
    // The cookie is the website's: it binds the hand-off only on the website's origin.
    if (!handoff.bindsBrowser() || !isOnWebsiteOrigin(address))
        co_return;
    const QString context = contextId.isEmpty() ? host.profileContext : contextId;
    const std::optional<QVariantMap> params =
        handoffCookieParams(context, handoff.cookie, handoff.nonce, Clock::instance().now(), address);
    if (!params)
        co_return;
    try {
        auto sending = browserCommand(host, QStringLiteral("Storage.setCookies"), *params);
        co_await std::move(sending);
    } catch (const std::exception &e) {
        // The website then asks for sign-in itself.
        log::debug(QStringLiteral("agent-chrome"),
                   QStringLiteral("the hand-off cookie was not set: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> AgentChrome::handoffCookieForTab(EditorHost host, QString address, BrowserHandoff handoff,
                                                   QString tabId) {
    if (!host.onBrowserOs())
        co_return;
    auto reading = pageContexts(host);
    const QVariantMap contexts = co_await std::move(reading);
    const QString context = scalarText(contexts.value(tabId));
    if (context.isEmpty() || context == host.profileContext)
        co_return;
    // A tab that lives in another profile receives the cookie too.
    auto cookie = setHandoffCookie(host, address, handoff, context);
    co_await std::move(cookie);
}

QCoro::Task<std::optional<QVariantMap>> AgentChrome::windowFacts(EditorHost host, QString targetId) {
    try {
        auto listing = pages(host);
        const std::optional<QVariantList> list = co_await std::move(listing);
        if (!list)
            co_return std::nullopt;
        auto locating = browserCommand(host, QStringLiteral("Browser.getWindowForTarget"),
                                       QVariantMap{{QStringLiteral("targetId"), targetId}});
        const QVariantMap window = co_await std::move(locating);
        const QVariant windowId = window.value(QStringLiteral("windowId"));
        if (isNull(windowId) || !windowId.isValid())
            co_return std::nullopt;
        int sharing = 0;
        for (const QVariant &item : *list) {
            const QString id = textOf(item.toMap(), "id");
            if (id == targetId)
                continue;
            auto asking = browserCommand(host, QStringLiteral("Browser.getWindowForTarget"),
                                         QVariantMap{{QStringLiteral("targetId"), id}});
            const QVariantMap other = co_await std::move(asking);
            if (other.value(QStringLiteral("windowId")).toLongLong() == windowId.toLongLong())
                ++sharing;
        }
        QString state = textOf(readMap(window, "bounds"), "windowState");
        if (state.isEmpty())
            state = QStringLiteral("normal");
        co_return QVariantMap{{QStringLiteral("own_window"), sharing == 0}, {QStringLiteral("window_state"), state}};
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

// ---- bindEditorDocument ------------------------------------------------------------

QCoro::Task<void> AgentChrome::bindEditorDocument(QString browser, QString targetId, QString documentAddress,
                                                  QString identity, QString requestAddress) {
    const std::shared_ptr<Turn> before = m_tabTail;
    const std::shared_ptr<Turn> mine = std::make_shared<Turn>();
    m_tabTail = mine;
    if (before) {
        auto waiting = before->done.future();
        co_await std::move(waiting);
    }
    std::exception_ptr failure;
    try {
        auto working = bindEditorDocumentNow(browser, targetId, documentAddress, identity, requestAddress);
        co_await std::move(working);
    } catch (...) {
        failure = std::current_exception();
    }
    mine->done.complete();
    if (m_tabTail == mine)
        m_tabTail.reset();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> AgentChrome::bindEditorDocumentNow(QString browser, QString targetId, QString documentAddress,
                                                     QString identity, QString requestAddress) {
    auto choosing = hostFor(browser);
    const EditorHost host = co_await std::move(choosing);
    const QString memoryPath = memoryFile(host);
    QVariantMap memory = readMemory(memoryPath);
    const QString key = editorRequestKey(requestAddress, identity);
    QVariantMap entry = memory.value(key).toMap();
    const QString id = targetId.trimmed();
    if (!id.isEmpty())
        entry.insert(QStringLiteral("id"), id);
    entry.insert(QStringLiteral("url"), clearedEditorAddress(documentAddress));
    memory.insert(key, entry);
    writeMemory(memoryPath, memory);
}

// ---- describing, closing, bringing forward -----------------------------------------

QCoro::Task<std::optional<QVariantMap>> AgentChrome::describeTarget(QString targetId, QString browser) {
    EditorHost host;
    if (!browser.isEmpty()) {
        auto choosing = hostFor(browser);
        host = co_await std::move(choosing);
    }
    if (targetId.isEmpty())
        co_return std::nullopt;
    auto listing = pages(host);
    const std::optional<QVariantList> list = co_await std::move(listing);
    for (const QVariant &item : list.value_or(QVariantList())) {
        const QVariantMap page = item.toMap();
        if (textOf(page, "id") == targetId)
            co_return QVariantMap{{QStringLiteral("url"), textOf(page, "url")},
                                  {QStringLiteral("title"), textOf(page, "title")}};
    }
    co_return std::nullopt;
}

QCoro::Task<QVariantMap> AgentChrome::closeManagedEditorTabs(QString address) {
    try {
        auto probing = isRunning();
        const bool running = co_await std::move(probing);
        auto basing = baseOf(EditorHost());
        const std::optional<QString> base = co_await std::move(basing);
        if (!running || !base)
            co_return QVariantMap{{QStringLiteral("ok"), true},
                                  {QStringLiteral("closed"), 0},
                                  {QStringLiteral("browser_running"), false}};
        auto asking = httpGet(QUrl(*base + QStringLiteral("/json/list")), kTabRequestTimeoutMs);
        const HttpFetchResult listed = co_await std::move(asking);
        if (listed.statusCode != 200)
            throw BadState(QStringLiteral("Cannot inspect existing editor tabs"));
        QStringList closing;
        for (const QVariant &item : json::decode(listed.body).value_or(QVariant()).toList()) {
            const QVariantMap page = item.toMap();
            const QString url = textOf(page, "url");
            if (textOf(page, "type") == QLatin1String("page") && isEditorWorkUrl(url) &&
                sameEditorDocument(address, url))
                closing.append(textOf(page, "id"));
        }
        for (const QString &id : closing) {
            auto shutting = endpointStatus(*base, idPath("/json/close/", id));
            co_await std::move(shutting);
        }
        co_return QVariantMap{{QStringLiteral("ok"), true}, {QStringLiteral("closed"), closing.size()}};
    } catch (...) {
        co_return failedWith(describeFailure());
    }
}

QCoro::Task<QVariantMap> AgentChrome::closeOwnBrowserOsEditors(EditorHost host, QString address) {
    try {
        const QVariantMap memory = readMemory(memoryFile(host));
        QStringList own;
        for (const QVariant &entry : memory)
            own.append(textOf(entry.toMap(), "id"));
        auto listing = pages(host);
        const std::optional<QVariantList> list = co_await std::move(listing);
        auto basing = baseOf(host);
        const std::optional<QString> base = co_await std::move(basing);
        int closed = 0;
        for (const QVariant &item : list.value_or(QVariantList())) {
            const QVariantMap page = item.toMap();
            const QString id = textOf(page, "id");
            const QString url = textOf(page, "url");
            if (!base || id.isEmpty() || !own.contains(id) || !isEditorWorkUrl(url) ||
                !sameEditorDocument(address, url))
                continue;
            auto shutting = endpointStatus(*base, idPath("/json/close/", id));
            co_await std::move(shutting);
            ++closed;
        }
        co_return QVariantMap{{QStringLiteral("ok"), true}, {QStringLiteral("closed"), closed}};
    } catch (...) {
        co_return failedWith(describeFailure());
    }
}

QCoro::Task<QVariantMap> AgentChrome::closeEditorTabs(QString editorAddress) {
    auto closingOwn = closeManagedEditorTabs(editorAddress);
    const QVariantMap chrome = co_await std::move(closingOwn);
    QVariantMap browserOs{{QStringLiteral("ok"), true}, {QStringLiteral("closed"), 0}};
    auto choosing = hostFor(QStringLiteral("browseros"));
    const EditorHost host = co_await std::move(choosing);
    if (host.onBrowserOs()) {
        auto closingThere = closeOwnBrowserOsEditors(host, editorAddress);
        browserOs = co_await std::move(closingThere);
    }
    QVariantMap answer{{QStringLiteral("ok"),
                        chrome.value(QStringLiteral("ok")).toBool() && browserOs.value(QStringLiteral("ok")).toBool()},
                       {QStringLiteral("closed"), chrome.value(QStringLiteral("closed")).toLongLong() +
                                                      browserOs.value(QStringLiteral("closed")).toLongLong()}};
    if (chrome.contains(QStringLiteral("error")))
        answer.insert(QStringLiteral("error"), chrome.value(QStringLiteral("error")));
    if (browserOs.contains(QStringLiteral("error")))
        answer.insert(QStringLiteral("browseros_error"), browserOs.value(QStringLiteral("error")));
    co_return answer;
}

QCoro::Task<void> AgentChrome::bringToFront(QString documentId, QString editor) {
    const QString document = documentId.trimmed();
    if (document.isEmpty())
        co_return;
    try {
        auto choosing = hostFor(QStringLiteral("browseros"));
        const EditorHost host = co_await std::move(choosing);
        // Tabs of the agent's own browser are never brought forward this way.
        if (!host.onBrowserOs())
            co_return;
        const QString file = memoryFile(host);
        if (!QFileInfo::exists(file))
            co_return;
        const QVariantMap memory = readMemory(file);
        auto listing = pages(host);
        const std::optional<QVariantList> list = co_await std::move(listing);
        QStringList open;
        for (const QVariant &item : list.value_or(QVariantList()))
            open.append(textOf(item.toMap(), "id"));
        const QString marker = QStringLiteral(":doc:") + editor + QLatin1Char(':') + document;
        for (auto it = memory.begin(); it != memory.end(); ++it) {
            const QVariantMap entry = it.value().toMap();
            if (!it.key().contains(marker) && !textOf(entry, "url").contains(document))
                continue;
            const QString id = textOf(entry, "id");
            if (!open.contains(id))
                continue;
            auto fronting = activate(host, id);
            co_await std::move(fronting);
            co_return;
        }
    } catch (const std::exception &e) {
        log::debug(QStringLiteral("agent-chrome"),
                   QStringLiteral("could not bring an editor forward: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace qm
