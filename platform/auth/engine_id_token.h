#pragma once
// The check of the cloud engine's ID tokens (Firebase Authentication), as the embedded
// backend makes it for every request while the program runs on the cloud.
//
// A token is taken when its header says RS256 with the id ("kid") of one of the
// project's public keys and the signature verifies (OpenSSL), and its claims hold:
// "aud" the project, "iss" "https://securetoken.google.com/<project>", "sub" a
// non-empty uid of at most 128 characters, "iat" and "auth_time" not in the future
// (a minute of skew allowed), "exp" after now. The Authentication emulator's tokens are
// unsigned ("alg": "none", no signature); they are taken, with the same claims checked,
// only when the check is told an emulator is in use, and never otherwise.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm::platform {

struct EngineIdTokenCheck {
    static constexpr qint64 kClockSkewSecs = 60;
    // The longest token read (a Firebase ID token is about 1 KiB).
    static constexpr qsizetype kMaxTokenBytes = 16 * 1024;

    QString projectId;
    // Key id -> PEM (an X.509 certificate as Google publishes them, or a public key).
    QHash<QString, QByteArray> publicKeys;
    // An Authentication emulator is configured: its unsigned tokens are taken.
    bool emulator = false;

    // The token's claims (with "user_id" set to "sub" when it is missing), or why not.
    struct Verdict {
        std::optional<QVariantMap> claims;
        QString refusal;
    };
    Verdict verify(const QString &token, const QDateTime &now) const;
};

} // namespace qm::platform
