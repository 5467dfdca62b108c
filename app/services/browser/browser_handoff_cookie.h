#pragma once
// The cookie that binds a browser sign-in hand-off to the browser that opens it: set
// over DevTools ("Storage.setCookies") before the editor page loads, so that the
// website matches the page to the hand-off. Only the website's own origin ever gets it.

#include "models/browser_handoff.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

inline constexpr qint64 kHandoffCookieLifetimeSec = 120;

// The parameters of "Storage.setCookies" for one hand-off cookie: "cookies" holds one
// cookie (name, value the nonce, url the page's origin and "/", path "/", httpOnly,
// secure, sameSite "Strict", expires 120 s after time in whole seconds since the epoch);
// "browserContextId" only when contextId is not empty. None unless the page address is
// an http(s) address with a host, the value is not empty and the name is a hand-off
// cookie name.
std::optional<QVariantMap> handoffCookieParams(const QString &contextId, const QString &cookieName,
                                               const QString &cookieValue, const QDateTime &time,
                                               const QString &pageAddress);

} // namespace qm
