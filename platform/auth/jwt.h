#pragma once
// Compact JSON Web Tokens signed with HMAC-SHA256 ("HS256"): the ID tokens and the
// custom tokens of the embedded authentication.

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm::platform::jwt {

// Base64url without padding, as JWTs use it.
QByteArray base64UrlEncode(const QByteArray &data);
std::optional<QByteArray> base64UrlDecode(const QByteArray &text);

// "<header>.<claims>.<signature>" with the header {"alg":"HS256","typ":"JWT"}.
QString signHs256(const QVariantMap &claims, const QByteArray &key);

// The claims of a token whose header says HS256 and whose signature matches key
// (compared in constant time); nullopt for anything else. Times are not checked here.
std::optional<QVariantMap> verifyHs256(const QString &token, const QByteArray &key);

} // namespace qm::platform::jwt
