#include "services/app_links/item_link_router.h"

#include "core/log_redaction.h"
#include "foundation/diagnostics.h"
#include "services/app_links/app_link_service.h"
#include "services/app_links/link_routing.h"
#include "services/editor/editor_launcher.h"

#include <QDesktopServices>
#include <QUrlQuery>

namespace qm {

namespace {

bool launch(const QUrl &link) {
    try {
        auto *navigator = AppLinkService::instance().navigator();
        const bool opened = navigator ? navigator->openExternal(link) : QDesktopServices::openUrl(link);
        if (!opened)
            log::print(QStringLiteral("ItemLinkRouter: could not open ") + addressForLog(link) +
                       QStringLiteral(" (external): the browser refused it"));
        return opened;
    } catch (const std::exception &error) {
        log::print(QStringLiteral("ItemLinkRouter: could not open ") + addressForLog(link) +
                   QStringLiteral(" (external): ") + QString::fromUtf8(error.what()));
        return false;
    }
}

std::optional<QUrl> parseLink(const QString &text) {
    const QUrl link(text.trimmed(), QUrl::StrictMode);
    if (!link.isValid() || link.scheme().isEmpty())
        return std::nullopt;
    return link;
}

} // namespace

bool ItemLinkRouter::isOwn(const QUrl &link) { return isOwnWebLink(link); }

std::optional<QString> ItemLinkRouter::kindOf(const QString &text) {
    const auto link = parseLink(text);
    if (!link || !isOwn(*link))
        return std::nullopt;
    const QString path = link->path();
    const QUrlQuery query(*link);
    if (path == QLatin1String("/ai/board"))
        return query.hasQueryItem(QStringLiteral("open")) ? QStringLiteral("doc") : QStringLiteral("board");
    if (path == QLatin1String("/ai/image"))
        return QStringLiteral("image");
    if (path == QLatin1String("/ai") && query.hasQueryItem(QStringLiteral("fromSceneList")))
        return QStringLiteral("video");
    if (path == QLatin1String("/ai") && query.hasQueryItem(QStringLiteral("resume")))
        return QStringLiteral("chat");
    if (path == QLatin1String("/today"))
        return QStringLiteral("activity");
    if (path.startsWith(QLatin1String("/video/")))
        return QStringLiteral("video");
    if (path.startsWith(QLatin1String("/music")))
        return QStringLiteral("music");
    if (path.startsWith(QLatin1String("/project/")))
        return QStringLiteral("board");
    if (path == QLatin1String("/ai/library"))
        return QStringLiteral("file");
    return std::nullopt;
}

QCoro::Task<void> ItemLinkRouter::open(QString text) {
    const auto link = parseLink(text);
    if (!link)
        co_return;
    if (!isOwn(*link)) {
        launch(*link);
        co_return;
    }
    static const QStringList inApp = {
        QString::fromUtf8("video"),    QString::fromUtf8("music"),   QString::fromUtf8("character"),
        QString::fromUtf8("scenario"), QString::fromUtf8("journal"), QString::fromUtf8("p"),
        QString::fromUtf8("feed"),     QString::fromUtf8("post"),    QString::fromUtf8("profile"),
    };
    const QStringList segments = linkPathSegments(*link);
    if (segments.size() >= 2 && inApp.contains(segments[0])) {
        AppLinkService::instance().openFromApp(*link);
        co_return;
    }
    const bool opened = co_await EditorLauncher::open(text.trimmed());
    if (!opened)
        launch(*link);
}

} // namespace qm
