#pragma once
// One browser sign-in hand-off minted by the backend: a one-time code that the editor
// address carries in its fragment ("qm_auth"), and the nonce and name of the cookie
// that binds the hand-off to the browser that opens it. The code and the nonce are
// credentials: never logged, never shown.

#include <QString>
#include <QVariant>

#include <optional>

namespace qm {

// Whether name is the name of a hand-off cookie: "__Host-qm_hb_" and 8 to 32
// lower-case hexadecimal digits, nothing after them (case-sensitive).
bool isHandoffCookieName(const QString &name);

struct BrowserHandoff {
    QString code;   // never empty
    QString nonce;  // may be empty
    QString cookie; // may be empty

    // From the decoded reply of the hand-off endpoint: none unless it is a map with a
    // non-empty "code"; "code", "nonce" and "cookie" are trimmed texts (missing: empty).
    static std::optional<BrowserHandoff> fromResponse(const QVariant &reply);

    // Whether the hand-off carries a cookie that binds it to the browser: a nonce and a
    // hand-off cookie name.
    bool bindsBrowser() const;
};

} // namespace qm
