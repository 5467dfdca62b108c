#pragma once
// Trust in a downloaded routines document ("routines.json": version, source,
// signature). A document is taken only when its source's own version line names the
// same version and its Ed25519 signature verifies with the routines' public key, the
// key of the signed update feed. The signed message is three lines joined by line
// feeds: the fixed format line, the version, and the SHA-256 of the source (64
// lower-case hexadecimal digits).

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace qm {

class SocialRoutinesTrust {
public:
    // The first line of the signed message (28 ASCII characters); the signer uses the
    // same line.
    static constexpr const char *kFormatLine = "quillmere-social-routines-v1";
    // Base64 of the public half of the key that signs the routines and the update feed.
    static constexpr const char *kPublicKey = "5ky0wZFp7yMd4uZfd4wffAWPFPjUM4rsfImfgSHUOQI=";

    static QByteArray signedMessage(qint64 version, const QString &source);
    // The number of the first "const ROUTINES_VERSION = <n>;" in the text; 0 when none.
    static qint64 versionOf(const QString &routines);
    // True only for a well-formed document whose version matches its source's version
    // line and whose signature verifies with publicKeyBase64.
    static bool verify(const QVariantMap &document, const QString &publicKeyBase64 = QString::fromLatin1(kPublicKey));
};

} // namespace qm
