#include "platform/auth/auth_service.h"

#include "foundation/values.h"

namespace qm::platform {

AuthError::AuthError(QString code, QString message)
    : m_code(std::move(code)), m_message(std::move(message)),
      m_what((m_code + QStringLiteral(": ") + m_message).toUtf8()) {}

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

void AuthStateFollower::follow(AuthService &auth, QObject *context, Handler handler) {
    if (m_source == &auth && m_connection)
        return;
    stop();
    m_source = &auth;
    m_connection =
        QObject::connect(&auth, &AuthService::authStateChanged, context ? context : &auth, std::move(handler));
}

void AuthStateFollower::stop() {
    QObject::disconnect(m_connection);
    m_connection = {};
    m_source.clear();
}

} // namespace qm::platform
