#include "services/avatars/avatar_calls.h"

#include "core/api_client.h"
#include "core/failure_words.h"
#include "core/network_reply.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/avatars/avatar_documents.h"

#include <QFile>
#include <QNetworkRequest>
#include <QUrl>

namespace qm::avatar_calls {

namespace {

std::optional<QString> avatarCallDetailOf(const QByteArray &body) {
    const auto map = json::decodeMap(body);
    if (!map)
        return std::nullopt;
    const QVariant detail = map->value(QStringLiteral("detail"));
    if (detail.typeId() == QMetaType::QString && !detail.toString().isEmpty())
        return detail.toString();
    return std::nullopt;
}

} // namespace

QVariantMap avatarImageRequestBody(const QString &name, const QString &description,
                                   const std::optional<QString> &referenceUrl,
                                   const std::optional<QString> &requestedStyle, const QString &userId) {
    QVariantMap body{
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("avatar_name"), name},
        {QStringLiteral("description"), description},
        {QStringLiteral("reference_image_url"), referenceUrl ? QVariant(*referenceUrl) : QVariant::fromValue(nullptr)}};
    if (requestedStyle && !requestedStyle->trimmed().isEmpty())
        body.insert(QStringLiteral("requested_style"), requestedStyle->trimmed());
    return body;
}

QCoro::Task<QVariantMap> generateAvatarImage(QString name, QString description, std::optional<QString> referenceUrl,
                                             QString userId, std::optional<QString> requestedStyle) {
    QString why;
    try {
        const QVariantMap body = avatarImageRequestBody(name, description, referenceUrl, requestedStyle, userId);
        auto sending = ApiClient::post(QString::fromLatin1(kGenerateImagePath), body, {}, kGenerateImageTimeoutMs);
        const ApiResponse response = co_await std::move(sending);
        if (response.statusCode >= 200 && response.statusCode < 300)
            co_return json::decodeMap(response.body).value_or(QVariantMap());
        // The status is for the log; the person reads what it means.
        log::devLog(QStringLiteral("avatars"),
                    QStringLiteral("image generation refused: HTTP %1").arg(response.statusCode));
        co_return QVariantMap{{QStringLiteral("success"), false},
                              {QStringLiteral("error"), FailureWords::ofImageService(response.statusCode)}};
    } catch (const std::exception &e) {
        why = QString::fromUtf8(e.what());
    }
    co_return QVariantMap{{QStringLiteral("success"), false},
                          {QStringLiteral("error"), QStringLiteral("Error starting avatar image generation: ") + why}};
}

QCoro::Task<QVariantMap> deleteAvatar(QString avatarId, QString userId) {
    QString why;
    try {
        const QVariantMap body{{QStringLiteral("user_id"), userId}, {QStringLiteral("avatar_id"), avatarId}};
        auto sending = ApiClient::post(QString::fromLatin1(kDeletePath), body);
        const ApiResponse response = co_await std::move(sending);
        if (response.statusCode >= 200 && response.statusCode < 300)
            co_return QVariantMap{{QStringLiteral("success"), true}};
        const QString error = avatarCallDetailOf(response.body).value_or(QStringLiteral("Failed to delete avatar"));
        co_return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("error"), error}};
    } catch (const std::exception &e) {
        why = QString::fromUtf8(e.what());
    }
    co_return QVariantMap{{QStringLiteral("success"), false},
                          {QStringLiteral("error"), QStringLiteral("Error deleting avatar: ") + why}};
}

QCoro::Task<QString> renameAvatar(QString avatarId, QString name) {
    const QVariantMap body{{QStringLiteral("avatar_id"), avatarId}, {QStringLiteral("name"), name}};
    auto sending = ApiClient::post(QString::fromLatin1(kRenamePath), body);
    const ApiResponse response = co_await std::move(sending);
    if (response.statusCode != 200) {
        // A refusal that is not JSON is told by what the reader found (never the body's
        // own text); one without a "detail" by the screen's own words.
        json::DecodeError unreadable;
        if (!json::decode(response.body, &unreadable))
            throw std::runtime_error(QStringLiteral("The answer is not JSON: %1 (at character %2)")
                                         .arg(unreadable.message)
                                         .arg(std::max(0, unreadable.offset) + 1)
                                         .toStdString());
        throw AvatarFailure::exception(
            avatarCallDetailOf(response.body).value_or(QStringLiteral("Could not update display name")));
    }
    const auto answer = json::decodeMap(response.body).value_or(QVariantMap());
    const QVariant stored = answer.value(QStringLiteral("avatar")).toMap().value(QStringLiteral("name"));
    co_return stored.typeId() == QMetaType::QString ? stored.toString() : name;
}

QString signedInUid() {
    const auto user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

QCoro::Task<QString> uploadObject(QString path, QByteArray bytes, QString contentType) {
    platform::ObjectStorage &storage = platform::Platform::instance().storage();
    const std::shared_ptr<platform::UploadTask> upload = storage.putData(path, bytes, contentType);
    co_await upload->result();
    const QUrl url = co_await storage.downloadUrl(path);
    co_return url.toString();
}

QCoro::Task<QByteArray> fetchPicture(QString url) {
    const QUrl address(url);
    if (address.isLocalFile()) {
        QFile file(address.toLocalFile());
        if (!file.open(QIODevice::ReadOnly))
            throw AvatarFailure::exception(QStringLiteral("Failed to download image: HTTP 404"));
        co_return file.readAll();
    }
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    auto wait = std::make_shared<net::ReplyWait>(net::manager().get(request));
    auto waiting = wait->wait(kFetchPictureTimeoutMs);
    const net::WaitEnd end = co_await std::move(waiting);
    QNetworkReply *reply = wait->reply();
    if (end != net::WaitEnd::Finished || !reply)
        throw AvatarFailure::exception(QStringLiteral("Failed to download image: the address did not answer"));
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        throw AvatarFailure::exception(QStringLiteral("Failed to download image: HTTP ") + QString::number(status));
    co_return reply->readAll();
}

} // namespace qm::avatar_calls
