#include "services/avatar/api_service.h"

#include "core/api_client.h"
#include "core/post_in_order.h"
#include "foundation/values.h"

#include <QUrl>

namespace qm {

namespace {

QVariant orNull(const std::optional<QString> &value) { return value ? QVariant(*value) : QVariant::fromValue(nullptr); }

// The reply's body as a JSON object; a body that is not one fails.
QVariantMap decodeResponse(const ApiResponse &response) {
    json::DecodeError error;
    const std::optional<QVariantMap> map = json::decodeMap(response.body, &error);
    if (!map)
        throw ApiServiceError(QStringLiteral("The reply is not a JSON object: ") + error.message);
    return *map;
}

ApiServiceError failure(const char *what, const ApiResponse &response) {
    return ApiServiceError(QString::fromUtf8(what) + QStringLiteral(" - ") + QString::number(response.statusCode) +
                           QStringLiteral(": ") + response.text());
}

} // namespace

OrderedMap AvatarCreationRequest::toJson() const {
    return OrderedMap{
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("username"), orNull(userName)},
        {QStringLiteral("is_username_provided"), isUsernameProvided},
        {QStringLiteral("age"), orNull(age)},
        {QStringLiteral("gender"), orNull(gender)},
        {QStringLiteral("bio"), orNull(bio)},
        {QStringLiteral("avatar_description"), orNull(avatarDescription)},
        {QStringLiteral("reference_image_url"), orNull(referenceImageUrl)},
        {QStringLiteral("requested_style"), orNull(requestedStyle)},
        {QStringLiteral("skip_image_generation"), skipImageGeneration},
    };
}

QCoro::Task<QVariantMap> ApiService::startAvatarCreation(AvatarCreationRequest request) {
    auto headers = co_await ApiClient::getAuthHeaders();
    auto sending = postInOrder(QString::fromLatin1(kStartPath), request.toJson(), headers);
    const ApiResponse response = co_await std::move(sending);
    if (response.statusCode != 200)
        throw failure("Failed to start avatar creation", response);
    co_return decodeResponse(response);
}

QCoro::Task<QVariantMap> ApiService::getAvatarJobStatus(QString jobId) {
    auto headers = co_await ApiClient::getAuthHeaders();
    const QString path = QString::fromLatin1(kJobStatusPath) + QString::fromUtf8(QUrl::toPercentEncoding(jobId));
    auto sending = ApiClient::get(path, headers);
    const ApiResponse response = co_await std::move(sending);
    if (response.statusCode != 200)
        throw failure("Failed to get avatar job status", response);
    co_return decodeResponse(response);
}

QCoro::Task<QVariantMap> ApiService::finalizeAvatar(QString jobId, QString imageUrl) {
    auto headers = co_await ApiClient::getAuthHeaders();
    const QVariantMap body{{QStringLiteral("execution_id"), jobId}, {QStringLiteral("image_url"), imageUrl}};
    auto sending = ApiClient::post(QString::fromLatin1(kFinalizePath), body, headers);
    const ApiResponse response = co_await std::move(sending);
    if (response.statusCode != 200)
        throw failure("Failed to finalize avatar", response);
    co_return decodeResponse(response);
}

QCoro::Task<QVariantMap> ApiService::validateAvatarName(QString name) {
    auto headers = co_await ApiClient::getAuthHeaders();
    const QString path = QString::fromLatin1(kCheckAvailabilityPath) + QString::fromUtf8(QUrl::toPercentEncoding(name));
    auto sending = ApiClient::get(path, headers);
    const ApiResponse response = co_await std::move(sending);
    if (response.statusCode != 200)
        throw ApiServiceError(QStringLiteral("Unable to validate display name"));
    co_return decodeResponse(response);
}

QCoro::Task<QVariantMap> ApiService::seedLifeContext(QString avatarId, QString userId) {
    QString error;
    try {
        auto headers = co_await ApiClient::getAuthHeaders();
        const QVariantMap body{{QStringLiteral("user_id"), userId}, {QStringLiteral("avatar_id"), avatarId}};
        auto sending = ApiClient::post(QString::fromLatin1(kSeedLifeContextPath), body, headers);
        const ApiResponse response = co_await std::move(sending);
        if (response.statusCode == 200)
            co_return decodeResponse(response);
        co_return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("status"), response.statusCode}};
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    co_return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("error"), error}};
}

QCoro::Task<QVariantMap> ApiService::deleteAccount(QString userId) {
    auto headers = co_await ApiClient::getAuthHeaders();
    auto sending = ApiClient::delWithBody(QString::fromLatin1(kDeleteAccountPath),
                                          QVariantMap{{QStringLiteral("user_id"), userId}}, headers);
    const ApiResponse response = co_await std::move(sending);
    if (response.statusCode != 200)
        throw std::runtime_error(QStringLiteral("Failed to delete account - %1: %2")
                                     .arg(response.statusCode)
                                     .arg(QString::fromUtf8(response.body))
                                     .toStdString());
    const QVariantMap reply = decodeResponse(response);
    if (reply.value(QStringLiteral("success")) != QVariant(true))
        throw std::runtime_error("Account cleanup is incomplete. Please retry.");
    co_return reply;
}

} // namespace qm
