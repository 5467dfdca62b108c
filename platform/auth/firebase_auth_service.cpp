#include "platform/auth/firebase_auth_service.h"

#include "foundation/clock.h"
#include "platform/kv/secure_store.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QUrlQuery>

#include <qcoro/qcoronetworkreply.h>

namespace qm::platform {

namespace {

// The most an answer of the sign-in service may hold.
constexpr qint64 kMaxAnswerBytes = 1 << 20;
// A token is renewed when asked for within this long of its expiry.
constexpr qint64 kRefreshAheadMs = 5 * 60 * 1000;

bool isLoopback(const QString &hostPort) {
    const QString host = hostPort.startsWith(QLatin1Char('[')) ? hostPort.mid(1, hostPort.indexOf(QLatin1Char(']')) - 1)
                                                               : hostPort.section(QLatin1Char(':'), 0, 0);
    if (host == QLatin1String("localhost"))
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

QDateTime fromMillisText(const QJsonValue &value) {
    bool ok = false;
    const qint64 ms = value.toString().toLongLong(&ok);
    return ok ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime();
}

AuthUser userFrom(const QJsonObject &account) {
    AuthUser user;
    user.uid = account.value(QStringLiteral("localId")).toString();
    user.email = account.value(QStringLiteral("email")).toString().toLower();
    user.emailVerified = account.value(QStringLiteral("emailVerified")).toBool();
    user.phoneNumber = account.value(QStringLiteral("phoneNumber")).toString();
    user.displayName = account.value(QStringLiteral("displayName")).toString();
    user.photoUrl = account.value(QStringLiteral("photoUrl")).toString();
    user.creationTime = fromMillisText(account.value(QStringLiteral("createdAt")));
    user.lastSignInTime = fromMillisText(account.value(QStringLiteral("lastLoginAt")));
    for (const QJsonValue &provider : account.value(QStringLiteral("providerUserInfo")).toArray()) {
        const QString id = provider.toObject().value(QStringLiteral("providerId")).toString();
        if (!id.isEmpty() && !user.providerIds.contains(id))
            user.providerIds.append(id);
    }
    return user;
}

} // namespace

std::optional<FirebaseAuthOptions> FirebaseAuthOptions::emulatorFromEnvironment(const QString &projectId) {
    const QString host = qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST").trimmed();
    if (host.isEmpty())
        return std::nullopt;
    FirebaseAuthOptions options;
    options.projectId = projectId;
    options.apiKey = QStringLiteral("emulator-api-key");
    options.emulatorHost = host;
    return options;
}

FirebaseAuthService::FirebaseAuthService(FirebaseAuthOptions options, QObject *parent)
    : AuthService(parent), m_options(std::move(options)), m_network(new QNetworkAccessManager(this)) {
    if (!m_options.emulatorHost.isEmpty() && !isLoopback(m_options.emulatorHost))
        throw AuthError(QString::fromLatin1(auth_errors::kInternalError),
                        QStringLiteral("The Authentication emulator must be on this computer, not '%1'")
                            .arg(m_options.emulatorHost));
}

FirebaseAuthService::~FirebaseAuthService() = default;

AuthError FirebaseAuthService::errorFor(const QString &engineMessage) {
    // "WEAK_PASSWORD : Password should be at least 6 characters": the name, then words.
    const QString name = engineMessage.section(QLatin1Char(':'), 0, 0).trimmed();
    const QString words = engineMessage.section(QLatin1Char(':'), 1).trimmed();
    static const QHash<QString, std::pair<const char *, const char *>> known{
        {QStringLiteral("EMAIL_EXISTS"), {auth_errors::kEmailAlreadyInUse, "The address is used by another account."}},
        {QStringLiteral("EMAIL_NOT_FOUND"), {auth_errors::kUserNotFound, "No account has that address."}},
        {QStringLiteral("USER_NOT_FOUND"), {auth_errors::kUserNotFound, "The account does not exist."}},
        {QStringLiteral("INVALID_PASSWORD"), {auth_errors::kWrongPassword, "The password is wrong."}},
        {QStringLiteral("INVALID_LOGIN_CREDENTIALS"),
         {auth_errors::kWrongPassword, "The address or password is wrong."}},
        {QStringLiteral("MISSING_PASSWORD"), {auth_errors::kWrongPassword, "The password is missing."}},
        {QStringLiteral("WEAK_PASSWORD"), {auth_errors::kWeakPassword, "The password is too short."}},
        {QStringLiteral("INVALID_EMAIL"), {auth_errors::kInvalidEmail, "The address is not valid."}},
        {QStringLiteral("MISSING_EMAIL"), {auth_errors::kInvalidEmail, "The address is missing."}},
        {QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER"),
         {auth_errors::kTooManyRequests, "Too many attempts; try later."}},
        {QStringLiteral("INVALID_OOB_CODE"), {auth_errors::kInvalidActionCode, "The code is not valid."}},
        {QStringLiteral("EXPIRED_OOB_CODE"), {auth_errors::kExpiredActionCode, "The code has expired."}},
        {QStringLiteral("INVALID_CUSTOM_TOKEN"), {auth_errors::kInvalidCustomToken, "The sign-in token is not valid."}},
        {QStringLiteral("CREDENTIAL_MISMATCH"),
         {auth_errors::kInvalidCustomToken, "The sign-in token is for another project."}},
        {QStringLiteral("TOKEN_EXPIRED"), {auth_errors::kUserTokenExpired, "The session has ended; sign in again."}},
        {QStringLiteral("INVALID_REFRESH_TOKEN"),
         {auth_errors::kUserTokenExpired, "The session has ended; sign in again."}},
        {QStringLiteral("USER_DISABLED"), {auth_errors::kUserTokenExpired, "The account is disabled."}},
        {QStringLiteral("INVALID_ID_TOKEN"), {auth_errors::kUserTokenExpired, "The session has ended; sign in again."}},
    };
    const auto it = known.constFind(name);
    if (it == known.constEnd())
        return AuthError(QString::fromLatin1(auth_errors::kInternalError),
                         QStringLiteral("The sign-in service answered: %1").arg(engineMessage));
    return AuthError(QString::fromLatin1(it->first), words.isEmpty() ? QString::fromLatin1(it->second) : words);
}

QString FirebaseAuthService::endpoint(const QString &service, const QString &path) const {
    // service: "identitytoolkit.googleapis.com/v1" or "securetoken.googleapis.com/v1".
    const QString base = m_options.emulatorHost.isEmpty()
                             ? QStringLiteral("https://") + service
                             : QStringLiteral("http://%1/%2").arg(m_options.emulatorHost, service);
    QUrl url(base + path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("key"), m_options.apiKey);
    url.setQuery(query);
    return url.toString();
}

QCoro::Task<QJsonObject> FirebaseAuthService::post(QString url, QJsonObject body, QString contentType) {
    QNetworkRequest request{QUrl(url)};
    QByteArray payload;
    if (contentType.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType.toLatin1());
        QUrlQuery form;
        for (auto it = body.constBegin(); it != body.constEnd(); ++it)
            form.addQueryItem(it.key(), it.value().toString());
        payload = form.toString(QUrl::FullyEncoded).toUtf8();
    }
    QPointer<QNetworkReply> reply = m_network->post(request, payload);
    // Nothing bigger than the limit is read into memory.
    QObject::connect(reply.data(), &QNetworkReply::downloadProgress, reply.data(), [reply](qint64 received, qint64) {
        if (reply && received > kMaxAnswerBytes)
            reply->abort();
    });
    co_await qCoro(reply.data()).waitForFinished();
    if (!reply)
        throw AuthError(QString::fromLatin1(auth_errors::kInternalError), QStringLiteral("The request was dropped"));
    reply->deleteLater();
    const QByteArray answer = reply->read(kMaxAnswerBytes);
    const QJsonObject object = QJsonDocument::fromJson(answer).object();
    if (reply->error() != QNetworkReply::NoError) {
        const QString message =
            object.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
        if (!message.isEmpty())
            throw errorFor(message);
        throw AuthError(QString::fromLatin1(auth_errors::kInternalError),
                        QStringLiteral("The sign-in service cannot be reached: %1").arg(reply->errorString()));
    }
    co_return object;
}

QCoro::Task<QJsonObject> FirebaseAuthService::identity(QString method, QJsonObject body) {
    co_return co_await post(
        endpoint(QStringLiteral("identitytoolkit.googleapis.com/v1"), QStringLiteral("/accounts:") + method),
        std::move(body));
}

QCoro::Task<void> FirebaseAuthService::keepTokens(QString idToken, QString refreshToken, qint64 expiresInSeconds) {
    m_idToken = std::move(idToken);
    const bool newRefresh = !refreshToken.isEmpty() && refreshToken != m_refreshToken;
    if (!refreshToken.isEmpty())
        m_refreshToken = std::move(refreshToken);
    m_expiresAtMs = Clock::instance().nowMs() + std::max<qint64>(60, expiresInSeconds) * 1000;
    if (newRefresh && m_options.secureStore)
        co_await m_options.secureStore->write(QString::fromLatin1(kRefreshTokenKey), m_refreshToken);
}

QCoro::Task<AuthUser> FirebaseAuthService::lookup() {
    const QJsonObject body1{{QStringLiteral("idToken"), m_idToken}};
    const QJsonObject answer = co_await identity(QStringLiteral("lookup"), body1);
    const QJsonArray users = answer.value(QStringLiteral("users")).toArray();
    if (users.isEmpty())
        throw AuthError(QString::fromLatin1(auth_errors::kUserNotFound), QStringLiteral("The account does not exist."));
    co_return userFrom(users.first().toObject());
}

QCoro::Task<AuthResult> FirebaseAuthService::signedIn(QJsonObject answer, QString providerId, bool isNewUser) {
    co_await keepTokens(answer.value(QStringLiteral("idToken")).toString(),
                        answer.value(QStringLiteral("refreshToken")).toString(),
                        answer.value(QStringLiteral("expiresIn")).toString().toLongLong());
    AuthResult result;
    result.user = co_await lookup();
    result.isNewUser = isNewUser || answer.value(QStringLiteral("isNewUser")).toBool();
    result.providerId = providerId;
    m_user = result.user;
    m_restored = true;
    Q_EMIT authStateChanged(m_user);
    Q_EMIT userChanged(m_user);
    co_return result;
}

QCoro::Task<void> FirebaseAuthService::refresh() {
    const QJsonObject form{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                           {QStringLiteral("refresh_token"), m_refreshToken}};
    const QString url = endpoint(QStringLiteral("securetoken.googleapis.com/v1"), QStringLiteral("/token"));
    const QJsonObject answer = co_await post(url, form, QStringLiteral("application/x-www-form-urlencoded"));
    co_await keepTokens(answer.value(QStringLiteral("id_token")).toString(),
                        answer.value(QStringLiteral("refresh_token")).toString(),
                        answer.value(QStringLiteral("expires_in")).toString().toLongLong());
}

QCoro::Task<void> FirebaseAuthService::forgetSession() {
    const bool wasSignedIn = m_user.has_value();
    m_user.reset();
    m_idToken.clear();
    m_refreshToken.clear();
    m_expiresAtMs = 0;
    if (m_options.secureStore)
        co_await m_options.secureStore->remove(QString::fromLatin1(kRefreshTokenKey));
    if (wasSignedIn) {
        Q_EMIT authStateChanged(m_user);
        Q_EMIT userChanged(m_user);
    }
}

void FirebaseAuthService::requireUser() const {
    if (!m_user)
        throw AuthError(QString::fromLatin1(auth_errors::kNoCurrentUser), QStringLiteral("Nobody is signed in."));
}

QCoro::Task<void> FirebaseAuthService::restoreSession() {
    std::optional<QString> kept;
    if (m_options.secureStore)
        kept = co_await m_options.secureStore->read(QString::fromLatin1(kRefreshTokenKey));
    if (!kept || kept->isEmpty()) {
        m_restored = true;
        co_return;
    }
    m_refreshToken = *kept;
    try {
        co_await refresh();
        m_user = co_await lookup();
    } catch (const AuthError &error) {
        if (error.code() != QLatin1String(auth_errors::kUserTokenExpired) &&
            error.code() != QLatin1String(auth_errors::kUserNotFound)) {
            // The service cannot be reached: the kept session stays for the next start.
            m_refreshToken.clear();
            m_restored = true;
            throw;
        }
    }
    if (!m_user)
        co_await forgetSession();
    m_restored = true;
    if (m_user) {
        Q_EMIT authStateChanged(m_user);
        Q_EMIT userChanged(m_user);
    }
}

QCoro::Task<QString> FirebaseAuthService::idToken(bool forceRefresh) {
    if (!m_user)
        co_return QString();
    if (forceRefresh || Clock::instance().nowMs() >= m_expiresAtMs - kRefreshAheadMs) {
        QString ended;
        try {
            co_await refresh();
        } catch (const AuthError &error) {
            if (error.code() != QLatin1String(auth_errors::kUserTokenExpired) &&
                error.code() != QLatin1String(auth_errors::kUserNotFound))
                throw;
            ended = error.message();
        }
        if (!ended.isEmpty()) {
            // The session was revoked or the account removed elsewhere.
            co_await forgetSession();
            throw AuthError(QString::fromLatin1(auth_errors::kUserTokenExpired), ended);
        }
    }
    const QString token = m_idToken;
    co_return token;
}

QCoro::Task<AuthResult> FirebaseAuthService::signInWithEmailAndPassword(QString email, QString password) {
    const QJsonObject body3{{QStringLiteral("email"), email.trimmed()},
                            {QStringLiteral("password"), password},
                            {QStringLiteral("returnSecureToken"), true}};
    const QJsonObject answer = co_await identity(QStringLiteral("signInWithPassword"), body3);
    co_return co_await signedIn(answer, QStringLiteral("password"), false);
}

QCoro::Task<AuthResult> FirebaseAuthService::createUserWithEmailAndPassword(QString email, QString password) {
    const QJsonObject body4{{QStringLiteral("email"), email.trimmed()},
                            {QStringLiteral("password"), password},
                            {QStringLiteral("returnSecureToken"), true}};
    const QJsonObject answer = co_await identity(QStringLiteral("signUp"), body4);
    co_return co_await signedIn(answer, QStringLiteral("password"), true);
}

QCoro::Task<AuthResult> FirebaseAuthService::signInWithCustomToken(QString token) {
    const QJsonObject body5{{QStringLiteral("token"), token}, {QStringLiteral("returnSecureToken"), true}};
    const QJsonObject answer = co_await identity(QStringLiteral("signInWithCustomToken"), body5);
    co_return co_await signedIn(answer, QStringLiteral("custom"), false);
}

QCoro::Task<QString> FirebaseAuthService::verifyPhoneNumber(QString phoneNumber) {
    Q_UNUSED(phoneNumber);
    throw AuthError(QString::fromLatin1(auth_errors::kAppNotAuthorized),
                    QStringLiteral("Phone sign-in is not offered on this computer."));
    co_return QString();
}

QCoro::Task<AuthResult> FirebaseAuthService::signInWithPhoneCredential(QString verificationId, QString smsCode) {
    Q_UNUSED(verificationId);
    Q_UNUSED(smsCode);
    throw AuthError(QString::fromLatin1(auth_errors::kAppNotAuthorized),
                    QStringLiteral("Phone sign-in is not offered on this computer."));
    co_return AuthResult();
}

QCoro::Task<AuthUser> FirebaseAuthService::linkWithEmailAndPassword(QString email, QString password) {
    requireUser();
    const QString token = co_await idToken();
    const QJsonObject body6{{QStringLiteral("idToken"), token},
                            {QStringLiteral("email"), email.trimmed()},
                            {QStringLiteral("password"), password},
                            {QStringLiteral("returnSecureToken"), true}};
    const QJsonObject answer = co_await identity(QStringLiteral("update"), body6);
    co_await keepTokens(answer.value(QStringLiteral("idToken")).toString(),
                        answer.value(QStringLiteral("refreshToken")).toString(),
                        answer.value(QStringLiteral("expiresIn")).toString().toLongLong());
    m_user = co_await lookup();
    Q_EMIT userChanged(m_user);
    const AuthUser user = *m_user;
    co_return user;
}

QCoro::Task<void> FirebaseAuthService::sendEmailVerification() {
    requireUser();
    const QString token = co_await idToken();
    const QJsonObject body7{{QStringLiteral("requestType"), QStringLiteral("VERIFY_EMAIL")},
                            {QStringLiteral("idToken"), token}};
    co_await identity(QStringLiteral("sendOobCode"), body7);
}

QCoro::Task<void> FirebaseAuthService::applyActionCode(QString code) {
    // The whole link is taken too: its oobCode parameter is the code.
    const QUrl link(code);
    const QString oob = QUrlQuery(link).queryItemValue(QStringLiteral("oobCode"));
    const QJsonObject body8{{QStringLiteral("oobCode"), oob.isEmpty() ? code.trimmed() : oob}};
    co_await identity(QStringLiteral("update"), body8);
}

QCoro::Task<void> FirebaseAuthService::sendPasswordResetEmail(QString email) {
    const QJsonObject body9{{QStringLiteral("requestType"), QStringLiteral("PASSWORD_RESET")},
                            {QStringLiteral("email"), email.trimmed()}};
    co_await identity(QStringLiteral("sendOobCode"), body9);
}

QCoro::Task<void> FirebaseAuthService::confirmPasswordReset(QString code, QString newPassword) {
    const QUrl link(code);
    const QString oob = QUrlQuery(link).queryItemValue(QStringLiteral("oobCode"));
    const QJsonObject body10{{QStringLiteral("oobCode"), oob.isEmpty() ? code.trimmed() : oob},
                             {QStringLiteral("newPassword"), newPassword}};
    co_await identity(QStringLiteral("resetPassword"), body10);
}

QCoro::Task<std::optional<AuthUser>> FirebaseAuthService::reload() {
    if (!m_user)
        co_return std::nullopt;
    std::exception_ptr gone;
    try {
        co_await idToken();
        m_user = co_await lookup();
    } catch (const AuthError &error) {
        if (error.code() != QLatin1String(auth_errors::kUserNotFound) &&
            error.code() != QLatin1String(auth_errors::kUserTokenExpired))
            throw;
        gone = std::make_exception_ptr(error);
    }
    if (gone) {
        co_await forgetSession();
        std::rethrow_exception(gone);
    }
    Q_EMIT userChanged(m_user);
    const std::optional<AuthUser> user = m_user;
    co_return user;
}

QCoro::Task<void> FirebaseAuthService::updateDisplayName(QString displayName) {
    requireUser();
    const QString token = co_await idToken();
    const QJsonObject body11{{QStringLiteral("idToken"), token}, {QStringLiteral("displayName"), displayName}};
    co_await identity(QStringLiteral("update"), body11);
    m_user->displayName = displayName;
    Q_EMIT userChanged(m_user);
}

QCoro::Task<void> FirebaseAuthService::updatePhotoUrl(QString photoUrl) {
    requireUser();
    const QString token = co_await idToken();
    const QJsonObject body12{{QStringLiteral("idToken"), token}, {QStringLiteral("photoUrl"), photoUrl}};
    co_await identity(QStringLiteral("update"), body12);
    m_user->photoUrl = photoUrl;
    Q_EMIT userChanged(m_user);
}

QCoro::Task<void> FirebaseAuthService::signOut() {
    if (!m_user && m_refreshToken.isEmpty())
        co_return;
    co_await forgetSession();
}

QCoro::Task<void> FirebaseAuthService::deleteUser() {
    requireUser();
    const QString token = co_await idToken();
    const QJsonObject body13{{QStringLiteral("idToken"), token}};
    co_await identity(QStringLiteral("delete"), body13);
    co_await forgetSession();
}

} // namespace qm::platform
