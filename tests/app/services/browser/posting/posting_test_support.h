#pragma once
// What the posting tests share: an Ed25519 key of the test's own that signs routines
// documents.

#include "services/browser/posting/social_routines_trust.h"

#include "foundation/values.h"
#include "support/test_ed25519_key.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace qm::test {

class TestSigningKey : public TestEd25519Key {
public:
    QByteArray sign(const QByteArray &message) const { return signRaw(message); }
    // A routines document for version and source, signed over signedSource.
    QVariantMap document(qint64 version, const QString &source, const QString &signedSource = {}) const {
        const QString over = signedSource.isEmpty() ? source : signedSource;
        return {{QStringLiteral("version"), version},
                {QStringLiteral("source"), source},
                {QStringLiteral("signature"),
                 QString::fromLatin1(sign(SocialRoutinesTrust::signedMessage(version, over)).toBase64())}};
    }
};

inline QString routinesOfVersion(int version, const QString &body = QStringLiteral("const ROUTINES = {};")) {
    return QStringLiteral("const ROUTINES_VERSION = %1;\n").arg(version) + body;
}

} // namespace qm::test
