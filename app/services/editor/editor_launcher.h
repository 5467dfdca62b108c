#pragma once
// Opens the website's web editors (board, image editor, video editor of the
// studio): turns an editor link into an address on the website and opens it in
// the agent's own browser (one tab per document, signed in through a one-time
// browser hand-off) or else in the person's default browser. Nothing is reported
// to the person; every failure gives false or none.

#include "services/agent/tools/web_client.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// An editor's document: kind ("board", "image", "studio") and id.
struct EditorDoc {
    QString kind;
    QString id;
    bool operator==(const EditorDoc &other) const = default;
};

class EditorLauncher {
public:
    // Opens an address in the person's default browser; true when that worked.
    using BrowserOpener = std::function<bool(const QUrl &)>;
    // Makes the backend client used for one opening.
    using WebClientFactory = std::function<std::unique_ptr<WebClient>()>;

    // The full address of an editor link: a website path ("/..." but not "//")
    // on the website, an "https://" address as it is, else for an image media
    // address the image editor on it; none otherwise or when it does not parse.
    static std::optional<QUrl> urlFor(const QString &link, const QString &mediaType = {}, const QString &mediaUrl = {});

    // Opens the editor of link, preferably in the agent's browser, else in the
    // default browser; whether it was opened somewhere.
    static QCoro::Task<bool> open(QString link, QString avatarId = {}, QString mediaType = {}, QString mediaUrl = {});

    // The editor document an address shows, none for other addresses.
    static std::optional<EditorDoc> editorDocOf(const QUrl &url);
    // The website path of a document's editor; empty for an unknown kind or an empty id.
    static QString docPath(const QString &kind, const QString &id);
    // The label of the button that opens an editor of kind.
    static QString openLabel(const QString &kind);

    // The address of a content plan on its board; none when either id is empty.
    static std::optional<QUrl> planUrl(const QString &boardId, const QString &planId);
    // Opens planUrl in the default browser; whether that worked.
    static QCoro::Task<bool> openPlan(QString boardId, QString planId);

    // The address opened in the agent's browser: url with its fragment replaced by
    // "qm_auth=<code>&qm_device=<device id>" (form-encoded).
    static QUrl withHandoff(const QUrl &url, const QString &code, const QString &deviceId);
    // The agent-browser tab an address reuses: the document's identity when it
    // has an editor document, else "page:<account>:<path>?<query>".
    static QString tabIdentity(const QUrl &url, const QString &accountId);
    // True when url is on the website's origin (scheme, host and port of
    // EnvConfig::websiteBaseUrl) with the path "/ai" or under "/ai/".
    static bool isStudioAddress(const QUrl &url);
    // True when url has the website's origin: the same scheme, host (without regard
    // to case) and port (the scheme's default when none is named) as
    // EnvConfig::websiteBaseUrl. Only such addresses are opened in the agent's
    // browser: it is signed in as the person and gets a one-time hand-off, so a link
    // from stored events to any other host goes to the default browser instead.
    static bool isWebsiteAddress(const QUrl &url);

    // Seams: nullptr restores the default (the desktop's URL handler, a plain WebClient).
    static void setBrowserOpener(BrowserOpener opener);
    static void setWebClientFactory(WebClientFactory factory);

private:
    static QCoro::Task<bool> openInAgentBrowser(QUrl url, QString avatarId);
    static bool openInDefaultBrowser(const QUrl &url);
};

} // namespace qm
