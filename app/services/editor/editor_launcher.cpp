#include "services/editor/editor_launcher.h"

#include "core/api_client.h"
#include "foundation/diagnostics.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/browser/agent_chrome.h"
#include "services/device/presence/device_presence.h"

#include <QDesktopServices>
#include <QUrlQuery>

namespace qm {

namespace {

EditorLauncher::BrowserOpener &opener() {
    static EditorLauncher::BrowserOpener value;
    return value;
}

EditorLauncher::WebClientFactory &webClientFactory() {
    static EditorLauncher::WebClientFactory value;
    return value;
}

// Percent-encoding of a URI component: everything but A-Z a-z 0-9 - _ . ! ~ * ' ( ).
QString encodeComponent(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text, "!~*'()")); }

// Form encoding of one value: as a URI component, spaces as "+".
QString encodeFormValue(const QString &text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text, " *").replace(' ', '+'));
}

std::optional<QUrl> parsed(const QString &address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString accountId() {
    try {
        const auto user = platform::Platform::instance().auth().currentUser();
        return user ? user->uid : QString();
    } catch (const std::exception &) {
        return QString();
    }
}

} // namespace

std::optional<QUrl> EditorLauncher::urlFor(const QString &link, const QString &mediaType, const QString &mediaUrl) {
    const QString text = link.trimmed();
    if (text.startsWith(QLatin1Char('/')) && !text.startsWith(QLatin1String("//")))
        return parsed(EnvConfig::websiteBaseUrl() + text);
    if (text.startsWith(QLatin1String("https://")))
        return parsed(text);
    const QString media = mediaUrl.trimmed();
    if (!media.isEmpty() && mediaType.trimmed().toLower() == QLatin1String("image"))
        return parsed(EnvConfig::websiteBaseUrl() + QLatin1String("/ai/image?src=") + encodeComponent(media));
    return std::nullopt;
}

std::optional<EditorDoc> EditorLauncher::editorDocOf(const QUrl &url) {
    const QString path = url.path();
    QString key;
    QString kind;
    if (path == QLatin1String("/ai/board")) {
        key = QStringLiteral("board");
        kind = QStringLiteral("board");
    } else if (path == QLatin1String("/ai/image")) {
        key = QStringLiteral("project");
        kind = QStringLiteral("image");
    } else if (path == QLatin1String("/ai") || path == QLatin1String("/ai/")) {
        key = QStringLiteral("fromSceneList");
        kind = QStringLiteral("studio");
    } else {
        return std::nullopt;
    }
    const QString id = QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded).trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return EditorDoc{kind, id};
}

QString EditorLauncher::docPath(const QString &kind, const QString &id) {
    const QString trimmedId = id.trimmed();
    if (trimmedId.isEmpty())
        return QString();
    const QString k = kind.trimmed().toLower();
    const QString encoded = encodeComponent(trimmedId);
    const QString focus = QStringLiteral("&focus=split");
    if (k == QLatin1String("studio") || k == QLatin1String("video") || k == QLatin1String("music"))
        return QStringLiteral("/ai?fromSceneList=") + encoded + focus;
    if (k == QLatin1String("board"))
        return QStringLiteral("/ai/board?board=") + encoded + focus;
    if (k == QLatin1String("image"))
        return QStringLiteral("/ai/image?project=") + encoded + focus;
    return QString();
}

QString EditorLauncher::openLabel(const QString &kind) {
    const QString k = kind.trimmed().toLower();
    if (k == QLatin1String("board"))
        return QStringLiteral("Open the board");
    if (k == QLatin1String("studio") || k == QLatin1String("video"))
        return QStringLiteral("Open the video editor");
    if (k == QLatin1String("image"))
        return QStringLiteral("Open the image editor");
    if (k == QLatin1String("music"))
        return QStringLiteral("Open the music editor");
    return QStringLiteral("Open the editor");
}

std::optional<QUrl> EditorLauncher::planUrl(const QString &boardId, const QString &planId) {
    const QString board = boardId.trimmed();
    const QString plan = planId.trimmed();
    if (board.isEmpty() || plan.isEmpty())
        return std::nullopt;
    return parsed(EnvConfig::websiteBaseUrl() + QLatin1String("/ai/board?board=") + encodeComponent(board) +
                  QLatin1String("&open=") + encodeComponent(plan));
}

QCoro::Task<bool> EditorLauncher::openPlan(QString boardId, QString planId) {
    const auto url = planUrl(boardId, planId);
    if (!url)
        co_return false;
    co_return openInDefaultBrowser(*url);
}

QUrl EditorLauncher::withHandoff(const QUrl &url, const QString &code, const QString &deviceId) {
    QUrl target = url;
    target.setFragment(QLatin1String("qm_auth=") + encodeFormValue(code) + QLatin1String("&qm_device=") +
                           encodeFormValue(deviceId),
                       QUrl::TolerantMode);
    return target;
}

QString EditorLauncher::tabIdentity(const QUrl &url, const QString &account) {
    if (const auto doc = editorDocOf(url))
        return editorWindowIdentity(doc->kind, doc->id, account);
    return QLatin1String("page:") + account + QLatin1Char(':') + url.path(QUrl::FullyEncoded) + QLatin1Char('?') +
           url.query(QUrl::FullyEncoded);
}

bool EditorLauncher::isWebsiteAddress(const QUrl &url) {
    const QUrl website(EnvConfig::websiteBaseUrl(), QUrl::StrictMode);
    if (!url.isValid() || !website.isValid() || website.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http"))
        return false;
    if (scheme != website.scheme().toLower() || url.host().compare(website.host(), Qt::CaseInsensitive) != 0)
        return false;
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return url.port(defaultPort) == website.port(defaultPort) && url.userInfo().isEmpty();
}

bool EditorLauncher::isStudioAddress(const QUrl &url) {
    if (!isWebsiteAddress(url))
        return false;
    const QString path = url.path();
    return path == QLatin1String("/ai") || path.startsWith(QLatin1String("/ai/"));
}

QCoro::Task<bool> EditorLauncher::open(QString link, QString avatarId, QString mediaType, QString mediaUrl) {
    const auto url = urlFor(link, mediaType, mediaUrl);
    if (!url)
        co_return false;
    const QUrl address = *url;
    auto inAgent = openInAgentBrowser(address, avatarId);
    const bool shown = co_await std::move(inAgent);
    if (shown)
        co_return true;
    co_return openInDefaultBrowser(address);
}

QCoro::Task<bool> EditorLauncher::openInAgentBrowser(QUrl url, QString avatarId) {
    try {
        // The agent's browser is signed in as the person and the address gets a one-time
        // hand-off: only the website's own addresses go there, whatever path they name.
        if (!isWebsiteAddress(url))
            co_return false;
        const auto doc = editorDocOf(url);
        const QString account = accountId();
        if (account.isEmpty() || (!doc && !isStudioAddress(url)))
            co_return false;

        std::unique_ptr<WebClient> client = webClientFactory() ? webClientFactory()() : std::make_unique<WebClient>();
        std::optional<BrowserHandoff> handoff;
        if (client) {
            auto asking = client->createBrowserHandoff();
            handoff = co_await std::move(asking);
            client.reset();
        }
        const QUrl target = handoff ? withHandoff(url, handoff->code, DevicePresence::id()) : url;

        const QString identity = tabIdentity(url, account);
        QVariantMap avatar;
        avatar.insert(QString::fromUtf8("avatar_id"), avatarId.trimmed());
        auto naming = editorAvatarName(avatar);
        const QString avatarName = co_await std::move(naming);

        auto ensuring = AgentChrome::instance().ensureEditorTab(target.toString(QUrl::FullyEncoded), avatarName,
                                                                handoff, identity, true);
        const QVariantMap answer = co_await std::move(ensuring);
        co_return answer.value(QString::fromUtf8("ok")).toBool();
    } catch (const std::exception &e) {
        log::debug(QString::fromUtf8("editor"),
                   QString::fromUtf8("agent browser failed: ") + QString::fromUtf8(e.what()));
    }
    co_return false;
}

bool EditorLauncher::openInDefaultBrowser(const QUrl &url) {
    try {
        if (opener())
            return opener()(url);
        return QDesktopServices::openUrl(url);
    } catch (const std::exception &) {
        return false;
    }
}

void EditorLauncher::setBrowserOpener(BrowserOpener value) { opener() = std::move(value); }

void EditorLauncher::setWebClientFactory(WebClientFactory factory) { webClientFactory() = std::move(factory); }

} // namespace qm
