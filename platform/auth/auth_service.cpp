#include "platform/auth/auth_service.h"

#include "core/values.h"

namespace qm::platform {

AuthError::AuthError(QString code, QString message)
    : m_code(std::move(code)), m_message(std::move(message)), m_what((m_code + QStringLiteral(": ") + m_message).toUtf8()) {}

QVariantMap AuthUser::toMap() const {
    return {
        {QStringLiteral("uid"), uid},
        {QStringLiteral("email"), email},
        {QStringLiteral("emailVerified"), emailVerified},
        {QStringLiteral("phoneNumber"), phoneNumber},
        {QStringLiteral("displayName"), displayName},
        {QStringLiteral("photoUrl"), photoUrl},
        {QStringLiteral("creationTime"), creationTime.isValid() ? QVariant(creationTime) : QVariant()},
        {QStringLiteral("lastSignInTime"), lastSignInTime.isValid() ? QVariant(lastSignInTime) : QVariant()},
        {QStringLiteral("providerIds"), providerIds},
    };
}

} // namespace qm::platform
