#include "services/browser/posting/social_routines_trust.h"

#include "foundation/values.h"
#include "utils/ed25519.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace qm {

QByteArray SocialRoutinesTrust::signedMessage(qint64 version, const QString &source) {
    const QByteArray digest = QCryptographicHash::hash(source.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QByteArray(kFormatLine) + '\n' + QByteArray::number(version) + '\n' + digest;
}

qint64 SocialRoutinesTrust::versionOf(const QString &routines) {
    static const QRegularExpression line(QStringLiteral("const ROUTINES_VERSION = (\\d+);"));
    const QRegularExpressionMatch match = line.match(routines);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const qint64 version = match.captured(1).toLongLong(&ok);
    return ok ? version : 0;
}

bool SocialRoutinesTrust::verify(const QVariantMap &document, const QString &publicKeyBase64) {
    const QVariant source = document.value(QStringLiteral("source"));
    const QVariant version = document.value(QStringLiteral("version"));
    const QVariant signature = document.value(QStringLiteral("signature"));
    if (source.typeId() != QMetaType::QString || !isNumber(version) || signature.typeId() != QMetaType::QString)
        return false;
    const std::optional<qint64> number = truncatedNumber(version);
    if (!number || versionOf(source.toString()) != *number)
        return false;
    const auto decoded =
        QByteArray::fromBase64Encoding(signature.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 64)
        return false;
    const QByteArray key = QByteArray::fromBase64(publicKeyBase64.toLatin1());
    if (key.size() != 32)
        return false;
    return ed25519Verifies(key, signedMessage(*number, source.toString()), decoded.decoded);
}

} // namespace qm
