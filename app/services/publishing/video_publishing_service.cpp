#include "services/publishing/video_publishing_service.h"

#include "core/api_client.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/requests/review_media.h"
#include "utils/image_utils.h"

#include <QUrl>
#include <QUrlQuery>

namespace qm {

namespace {

using platform::DocumentStore;

void videoNote(const QString &line) { log::print(line); }

QString videoUid() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    if (!user)
        throw std::runtime_error("User not authenticated");
    return user->uid;
}

QCoro::Task<QString> videoStore(QString objectPath, QString file, QString contentType, QVariantMap metadata,
                                QString failedWith) {
    auto &storage = platform::Platform::instance().storage();
    std::shared_ptr<platform::UploadTask> upload = storage.putFile(objectPath, file, contentType, metadata);
    auto finishing = upload->result();
    co_await std::move(finishing);
    if (upload->state() != platform::UploadTask::State::Success)
        throw std::runtime_error((failedWith + QString::number(static_cast<int>(upload->state()))).toStdString());
    auto addressing = storage.downloadUrl(objectPath);
    const QUrl address = co_await std::move(addressing);
    co_return address.toString();
}

} // namespace

QString VideoPublishingService::failureMessage(const QString &error) {
    if (error.contains(QLatin1String("upload")))
        return QStringLiteral("Upload failed. Please check your internet connection and try again.");
    if (error.contains(QLatin1String("document")))
        return QStringLiteral(
            "Failed to publish loop. The video was uploaded but could not be saved. Please try again.");
    return QStringLiteral("Failed to publish loop: ") + error;
}

QCoro::Task<QString> VideoPublishingService::uploadThumbnailToStorage(QString file) {
    try {
        const QString uid = videoUid();
        auto shrinking = ImageUtils::compressImage(file);
        const QString shrunk = co_await std::move(shrinking);
        const QString path = QStringLiteral("videos/%1/thumbnails/%2.jpg").arg(uid).arg(Clock::instance().nowMs());
        auto storing =
            videoStore(path, shrunk, QStringLiteral("image/jpeg"), {{QStringLiteral("public"), QStringLiteral("true")}},
                       QStringLiteral("Thumbnail upload failed with state: "));
        const QString address = co_await std::move(storing);
        videoNote(QStringLiteral("\U0001F4F8 Thumbnail uploaded with public URL: ") + address);
        co_return address;
    } catch (const std::exception &error) {
        throw std::runtime_error("Failed to upload thumbnail: " + std::string(error.what()));
    }
}

QCoro::Task<QString> VideoPublishingService::uploadVideoToStorage(QString file) {
    try {
        const QString uid = videoUid();
        const QString path = QStringLiteral("videos/%1/%2.mp4").arg(uid).arg(Clock::instance().nowMs());
        auto storing = videoStore(path, file, QString(), {}, QStringLiteral("Upload failed with state: "));
        const QString address = co_await std::move(storing);
        co_return address;
    } catch (const std::exception &error) {
        throw std::runtime_error("Failed to upload video: " + std::string(error.what()));
    }
}

QCoro::Task<QString> VideoPublishingService::createLoopDocument(QString caption, QString sceneText,
                                                                std::optional<QString> thumbnailUrl, QString videoUrl) {
    try {
        const QString uid = videoUid();
        auto &store = platform::Platform::instance().documents();
        QString avatarId;
        QString avatarName;
        try {
            auto reading = store.get(DocumentStore::doc(QStringLiteral("users/") + uid));
            const platform::DocumentSnapshot user = co_await std::move(reading);
            const QVariantMap current = mapOf(user.data.value(QStringLiteral("currentAvatar")));
            avatarId = stringText(current.value(QStringLiteral("id")));
            avatarName = stringText(current.value(QStringLiteral("name")));
            videoNote(QStringLiteral("\U0001F4DD User avatar ID: ") + avatarId + QStringLiteral(", Name: ") +
                      avatarName);
        } catch (const std::exception &error) {
            videoNote(QStringLiteral("Could not fetch user avatar: ") + QString::fromUtf8(error.what()));
        }
        const QVariantMap data{{QStringLiteral("creatorId"), uid},
                               {QStringLiteral("avatarId"), avatarId},
                               {QStringLiteral("avatarName"), avatarName},
                               {QStringLiteral("videoUrl"), videoUrl},
                               {QStringLiteral("thumbnailUrl"), thumbnailUrl.value_or(QString())},
                               {QStringLiteral("sceneText"), sceneText},
                               {QStringLiteral("description"), caption},
                               {QStringLiteral("createdAt"), platform::FieldValue::serverTimestamp()},
                               {QStringLiteral("likeCount"), 0},
                               {QStringLiteral("viewCount"), 0},
                               {QStringLiteral("commentCount"), 0}};
        auto adding = store.add(DocumentStore::collection(QStringLiteral("videos")), data);
        const platform::DocumentReference doc = co_await std::move(adding);
        const QString id = doc.id();
        co_return id;
    } catch (const std::exception &error) {
        throw std::runtime_error("Failed to create loop document: " + std::string(error.what()));
    }
}

QCoro::Task<bool> VideoPublishingService::generateEmbedding(QString creatorId, QString documentId, QString sceneText,
                                                            std::optional<QString> thumbnailUrl, QString videoUrl) {
    videoNote(QStringLiteral("\U0001F9E0 Generating embedding for recommendations..."));
    try {
        const QVariantMap body{{QStringLiteral("video_id"), documentId},
                               {QStringLiteral("loop_id"), documentId},
                               {QStringLiteral("creator_id"), creatorId},
                               {QStringLiteral("scene_text"), sceneText},
                               {QStringLiteral("video_url"), videoUrl},
                               {QStringLiteral("thumbnail_url"), thumbnailUrl.value_or(QString())}};
        auto posting = ApiClient::post(QString::fromLatin1(kEmbeddingPath), body);
        const ApiResponse answer = co_await std::move(posting);
        if (answer.statusCode == 200) {
            videoNote(QStringLiteral("\u2705 Embedding generated successfully"));
            co_return true;
        }
        videoNote(QStringLiteral("Embedding generation failed: %1 - %2").arg(answer.statusCode).arg(answer.text()));
        co_return false;
    } catch (const std::exception &error) {
        videoNote(QStringLiteral("Failed to generate embedding (non-critical): ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

QCoro::Task<QString> VideoPublishingService::publishLoop(QString caption, QString sceneText,
                                                         std::optional<QString> thumbnailFile, QString videoFile) {
    std::optional<QString> thumbnailUrl;
    std::optional<QString> videoUrl;
    QString failure;
    QString uid;
    QString id;
    try {
        uid = videoUid();
        if (thumbnailFile) {
            videoNote(QStringLiteral("Uploading thumbnail to Firebase Storage..."));
            auto uploading = uploadThumbnailToStorage(*thumbnailFile);
            thumbnailUrl = co_await std::move(uploading);
            videoNote(QStringLiteral("\u2705 Thumbnail uploaded successfully: ") + *thumbnailUrl);
        }
        videoNote(QStringLiteral("\U0001F4E4 Uploading video to Firebase Storage..."));
        auto uploading = uploadVideoToStorage(videoFile);
        videoUrl = co_await std::move(uploading);
        videoNote(QStringLiteral("\u2705 Video uploaded successfully: ") + *videoUrl);
        videoNote(QStringLiteral("\U0001F4DD Creating loop document in Firestore..."));
        auto creating = createLoopDocument(caption, sceneText, thumbnailUrl, *videoUrl);
        id = co_await std::move(creating);
        videoNote(QStringLiteral("\u2705 Loop published successfully with ID: ") + id);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure.isEmpty()) {
        // Published: the index is asked for, and its answer does not change that.
        auto indexing = generateEmbedding(uid, id, sceneText, thumbnailUrl, *videoUrl);
        co_await std::move(indexing);
        co_return id;
    }
    if (videoUrl) {
        videoNote(QStringLiteral("Upload succeeded but document creation failed. Cleaning up orphaned video..."));
        auto removing = deleteOrphanedVideo(*videoUrl);
        co_await std::move(removing);
    }
    if (thumbnailUrl) {
        videoNote(QStringLiteral("Cleaning up orphaned thumbnail..."));
        auto removing = deleteOrphanedVideo(*thumbnailUrl);
        co_await std::move(removing);
    }
    throw VideoPublishError(failureMessage(failure));
}

QCoro::Task<void> VideoPublishingService::deleteOrphanedVideo(QString address) {
    try {
        const QString path = ourStoragePath(address);
        if (path.isEmpty())
            throw std::runtime_error("the address is not in our storage");
        auto removing = platform::Platform::instance().storage().remove(path);
        co_await std::move(removing);
        videoNote(QStringLiteral("\u2705 Deleted orphaned video: ") + address);
    } catch (const std::exception &error) {
        videoNote(QStringLiteral("\u274C Failed to delete orphaned video: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> VideoPublishingService::deleteLoop(QString documentId, QString videoUrl, QString thumbnailUrl) {
    QString uid;
    try {
        uid = videoUid();
        if (documentId.isEmpty() || documentId.contains(QLatin1Char('/')))
            throw std::runtime_error("not a video id");
        videoNote(QStringLiteral("Deleting loop ") + documentId + QStringLiteral("..."));
        auto removing = platform::Platform::instance().documents().remove(
            DocumentStore::doc(QStringLiteral("videos/") + documentId));
        co_await std::move(removing);
        videoNote(QStringLiteral("\u2705 Deleted Firestore document"));
    } catch (const std::exception &error) {
        throw VideoPublishError(QStringLiteral("Failed to delete loop: ") + QString::fromUtf8(error.what()));
    }
    const QString files[2] = {videoUrl, thumbnailUrl};
    const QString prefixes[2] = {QStringLiteral("Failed to delete video file (might be already gone): "),
                                 QStringLiteral("Failed to delete thumbnail file (might be already gone): ")};
    for (int i = 0; i < 2; ++i) {
        if (files[i].isEmpty())
            continue;
        QString problem;
        try {
            const QString path = ourStoragePath(files[i]);
            if (path.isEmpty())
                throw std::runtime_error("the address is not in our storage");
            auto removing = platform::Platform::instance().storage().remove(path);
            co_await std::move(removing);
        } catch (const std::exception &error) {
            problem = QString::fromUtf8(error.what());
        }
        if (!problem.isEmpty())
            videoNote(prefixes[i] + problem);
    }
    try {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("creator_id"), uid);
        auto deleting =
            ApiClient::del(QString::fromLatin1(kVideoPrefix) + QString::fromUtf8(QUrl::toPercentEncoding(documentId)) +
                           QLatin1Char('?') + query.toString(QUrl::FullyEncoded));
        const ApiResponse answer = co_await std::move(deleting);
        if (answer.statusCode == 200)
            videoNote(QStringLiteral("\u2705 Deleted embedding from Redis"));
        else
            videoNote(QStringLiteral("Failed to delete embedding: %1 - %2").arg(answer.statusCode).arg(answer.text()));
    } catch (const std::exception &error) {
        videoNote(QStringLiteral("Failed to call delete API: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace qm
