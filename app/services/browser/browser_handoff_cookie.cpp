#include "services/browser/browser_handoff_cookie.h"

#include <QUrl>
#include <QVariantList>

namespace qm {

std::optional<QVariantMap> handoffCookieParams(const QString &contextId, const QString &cookieName,
                                               const QString &cookieValue, const QDateTime &time,
                                               const QString &pageAddress) {
    const QUrl page(pageAddress.trimmed(), QUrl::StrictMode);
    const QString scheme = page.scheme().toLower();
    if (!page.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        page.host().isEmpty() || cookieValue.isEmpty() || !isHandoffCookieName(cookieName) || !time.isValid())
        return std::nullopt;
    // The page's origin only: no path, query or fragment of the address travels.
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(page.host());
    // The scheme's own port is no part of the origin's text.
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    if (page.port() != defaultPort)
        origin.setPort(page.port());
    const QVariantMap cookie{
        {QStringLiteral("name"), cookieName},
        {QStringLiteral("value"), cookieValue},
        {QStringLiteral("url"), origin.toString(QUrl::FullyEncoded) + QLatin1Char('/')},
        {QStringLiteral("path"), QStringLiteral("/")},
        {QStringLiteral("httpOnly"), true},
        {QStringLiteral("secure"), true},
        {QStringLiteral("sameSite"), QStringLiteral("Strict")},
        {QStringLiteral("expires"), time.toSecsSinceEpoch() + kHandoffCookieLifetimeSec},
    };
    QVariantMap params{{QStringLiteral("cookies"), QVariantList{cookie}}};
    if (!contextId.isEmpty())
        params.insert(QStringLiteral("browserContextId"), contextId);
    return params;
}

} // namespace qm
