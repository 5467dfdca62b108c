// The library controller's cover operations: starting a cover job on the backend,
// following and reading its process document, cancelling it, and storing the chosen
// picture as the track's artwork (its day bucket in a transaction, its mirror
// document, the list on screen, and only then the old picture's removal).
#include "features/main/view/music/studio/music_cover_controller.h"

#include "core/api_client.h"
#include "core/failure_words.h"
#include "features/main/controller/home_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/music/music_service.h"
#include "services/music/storage_key.h"
#include "services/requests/review_media.h"
#include "utils/http_fetch.h"
#include "utils/image_utils.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <exception>

namespace qm {

namespace {

void coverLog(const QString &message) { log::devLog(QStringLiteral("music-cover"), message); }

QString trimmedOr(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

QString textOr(const std::optional<QString> &text, const QString &fallback) {
    const QString t = trimmedOr(text);
    return t.isEmpty() ? fallback : t;
}

QString songsPath(const QString &uid) { return QStringLiteral("users/") + uid + QStringLiteral("/music"); }

bool holdsSong(const QVariantMap &data, const QString &musicId) {
    const QVariantList songs = data.value(QStringLiteral("songs")).toList();
    for (const QVariant &row : songs) {
        if (row.toMap().value(QStringLiteral("music_id")).toString().trimmed() == musicId)
            return true;
    }
    return false;
}

QString exceptionText(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

class CoverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit CoverError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

[[noreturn]] void failWith(const QString &text) { throw CoverError(text); }

} // namespace

// ---------------------------------------------------------------- rules

namespace music_cover {

QString mediaKey(const QString &address) {
    const QString trimmed = address.trimmed();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        return trimmed.toLower();
    const QString host = url.host().toLower();
    const QString path = url.path(QUrl::FullyEncoded);
    if (host == QLatin1String(music::kDownloadHost)) {
        static const QRegularExpression objectPath(QStringLiteral("^/v0/b/([^/]+)/o/(.+)$"));
        const QRegularExpressionMatch m = objectPath.match(path);
        if (m.hasMatch())
            return (m.captured(1) + QLatin1Char('/') + QUrl::fromPercentEncoding(m.captured(2).toUtf8())).toLower();
    }
    const QString decoded = QUrl::fromPercentEncoding(path.toUtf8());
    if (host == QLatin1String(music::kStorageApiHost))
        return decoded.mid(decoded.startsWith(QLatin1Char('/')) ? 1 : 0).toLower();
    return (host + decoded).toLower();
}

QStringList cleanContextImages(const QStringList &images, const QString &excluded) {
    QStringList kept;
    if (images.isEmpty())
        return kept;
    QSet<QString> seen;
    if (!excluded.trimmed().isEmpty())
        seen.insert(mediaKey(excluded));
    for (const QString &image : images) {
        const QString address = image.trimmed();
        if (address.isEmpty())
            continue;
        const QString key = mediaKey(address);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept << address;
    }
    return kept;
}

QVariantMap processFrom(const platform::DocumentSnapshot &snapshot) {
    if (!snapshot.exists)
        return {{QStringLiteral("status"), QStringLiteral("not_found")},
                {QStringLiteral("temp_image_url"), QVariant()},
                {QStringLiteral("error"), QStringLiteral("Generation process not found")},
                {QStringLiteral("track_id"), QVariant()}};
    const QVariantMap &d = snapshot.data;
    QVariant image;
    for (const char *key : {"image_url", "temp_image_url", "result_url"}) {
        const QVariant v = d.value(QLatin1String(key));
        if (v.typeId() == QMetaType::QString && !v.toString().isEmpty()) {
            image = v.toString();
            break;
        }
    }
    const QVariant status = d.value(QStringLiteral("status"));
    const QVariant trackId = d.value(QStringLiteral("track_id"));
    return {{QStringLiteral("status"),
             status.isValid() && !status.isNull() ? status.toString() : QStringLiteral("unknown")},
            {QStringLiteral("temp_image_url"), image},
            {QStringLiteral("error"), d.value(QStringLiteral("error"))},
            {QStringLiteral("track_id"),
             trackId.isValid() && !trackId.isNull() ? trackId : d.value(QStringLiteral("music_id"))}};
}

QString shownTitle(const MusicTrack &track) {
    if (track.title && !track.title->isEmpty())
        return *track.title;
    return track.name;
}

QString defaultPrompt(const MusicTrack &track) {
    return QStringLiteral("Album cover for \"") + shownTitle(track) + QStringLiteral("\", style: ") +
           textOr(track.style, QStringLiteral("modern")) + QStringLiteral(", mood: ") +
           textOr(track.mood, QStringLiteral("artistic"));
}

} // namespace music_cover

// ---------------------------------------------------------------- starting

QCoro::Task<std::optional<QString>>
MusicLibraryController::startCoverRegeneration(MusicTrack track, QStringList contextImages,
                                               std::optional<QString> prompt, std::optional<bool> includeAvatarImage) {
    auto refuse = [this](const QString &text) {
        Q_EMIT notice(QStringLiteral("Error"), text, QStringLiteral("error"));
        return std::optional<QString>();
    };
    if (track.isPublished)
        co_return refuse(QStringLiteral("Cannot edit published tracks"));
    if (track.isGenerating())
        co_return refuse(QStringLiteral("Cannot edit while track is generating"));
    if (track.isFailed())
        co_return refuse(QStringLiteral("Cannot edit failed tracks"));
    const QString musicId = trimmedOr(track.musicId);
    if (musicId.isEmpty())
        co_return refuse(QStringLiteral("Track ID not found"));
    const QString uid = MusicService::signedInUid();
    if (uid.isEmpty())
        co_return refuse(QStringLiteral("You must be logged in"));
    const std::shared_ptr<bool> alive = m_alive;

    std::optional<QVariantMap> avatar;
    if (auto home = Services::instance().tryFind<HomeController>()) {
        try {
            auto reading = home->getCurrentAvatar(false);
            avatar = co_await std::move(reading);
        } catch (const std::exception &e) {
            coverLog(QStringLiteral("current avatar not read: ") + QString::fromUtf8(e.what()));
        }
    }
    const QVariantMap a = avatar.value_or(QVariantMap());
    const QString avatarPicture =
        (a.value(QStringLiteral("imageUrl")).toString().isEmpty() ? a.value(QStringLiteral("image_url"))
                                                                  : a.value(QStringLiteral("imageUrl")))
            .toString()
            .trimmed();
    const bool include = !avatarPicture.isEmpty() && includeAvatarImage.value_or(true);
    const QStringList references = music_cover::cleanContextImages(contextImages, avatarPicture);

    QVariantMap body{{QStringLiteral("prompt"), prompt ? *prompt : music_cover::defaultPrompt(track)},
                     {QStringLiteral("music_id"), musicId},
                     {QStringLiteral("user_id"), uid},
                     {QStringLiteral("track_title"), music_cover::shownTitle(track)},
                     {QStringLiteral("track_style"), textOr(track.style, QStringLiteral("Modern"))},
                     {QStringLiteral("track_mood"), textOr(track.mood, QStringLiteral("Artistic"))},
                     {QStringLiteral("avatar_image_url"), include ? avatarPicture : QString()},
                     {QStringLiteral("avatar_name"), a.value(QStringLiteral("name")).toString()},
                     {QStringLiteral("avatar_description"), a.value(QStringLiteral("description")).toString()}};
    if (!references.isEmpty())
        body.insert(QStringLiteral("context_images"), references);

    QString failure;
    std::optional<QString> executionId;
    try {
        auto sending =
            ApiClient::post(QStringLiteral("/api/music/generate-cover"), body, {}, music_cover::kStartTimeoutMs);
        const ApiResponse response = co_await std::move(sending);
        const QVariantMap answer = response.json().value_or(QVariant()).toMap();
        if (response.statusCode == 200) {
            const QVariant id = answer.value(QStringLiteral("execution_id"));
            if (id.typeId() == QMetaType::QString && !id.toString().isEmpty())
                executionId = id.toString();
            else
                failure = QStringLiteral("No execution ID returned");
        } else {
            const QVariant detail = answer.value(QStringLiteral("detail"));
            failure = detail.isValid() && !detail.isNull() && !detail.toString().isEmpty()
                          ? detail.toString()
                          : QStringLiteral("Failed to start cover generation");
        }
    } catch (const ApiError &e) {
        failure = e.kind() == ApiError::Kind::Timeout ? QStringLiteral("Request timed out. Please try again.")
                                                      : QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!executionId) {
        coverLog(QStringLiteral("start failed: ") + failure);
        if (*alive)
            Q_EMIT notice(QStringLiteral("Error"), QStringLiteral("Failed to start cover generation: ") + failure,
                          QStringLiteral("error"));
        co_return std::nullopt;
    }
    co_return executionId;
}

// ---------------------------------------------------------------- following

platform::ListenerRegistration
MusicLibraryController::listenToCoverGeneration(const QString &executionId,
                                                std::function<void(const QVariantMap &)> onUpdate,
                                                std::function<void(const QString &)> onError) {
    return platform::Platform::instance().documents().listen(
        platform::DocumentReference(QStringLiteral("generation_processes/") + executionId),
        [onUpdate](const platform::DocumentSnapshot &snapshot) {
            if (onUpdate)
                onUpdate(music_cover::processFrom(snapshot));
        },
        [onError](const platform::DocumentStoreError &error) {
            if (onError)
                onError(QString::fromUtf8(error.what()));
        });
}

QCoro::Task<std::optional<QVariantMap>> MusicLibraryController::fetchCoverGenerationOnce(QString executionId) {
    try {
        auto reading = platform::Platform::instance().documents().get(
            platform::DocumentReference(QStringLiteral("generation_processes/") + executionId));
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        co_return music_cover::processFrom(snapshot);
    } catch (const std::exception &e) {
        coverLog(QStringLiteral("process not read: ") + QString::fromUtf8(e.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<void> MusicLibraryController::cancelCoverRegeneration(QString executionId) {
    auto &store = platform::Platform::instance().documents();
    try {
        auto querying = store.query(platform::CollectionReference(QStringLiteral("task_id_mappings"))
                                        .where(QStringLiteral("execution_id"), platform::FilterOp::Equal, executionId));
        const platform::QuerySnapshot mappings = co_await std::move(querying);
        for (const platform::DocumentSnapshot &doc : mappings.documents) {
            auto removing = store.remove(doc.reference());
            co_await std::move(removing);
        }
        auto removing =
            store.remove(platform::DocumentReference(QStringLiteral("generation_processes/") + executionId));
        co_await std::move(removing);
    } catch (const std::exception &e) {
        coverLog(QStringLiteral("clean-up ended early: ") + QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- buckets

QCoro::Task<std::optional<QString>> MusicLibraryController::locateSongBucket(QString uid, QString preferredBucketId,
                                                                             QString musicId) {
    const QString id = musicId.trimmed();
    if (id.isEmpty() || uid.isEmpty())
        co_return std::nullopt;
    auto &store = platform::Platform::instance().documents();
    if (!preferredBucketId.trimmed().isEmpty()) {
        auto reading =
            store.get(platform::DocumentReference(songsPath(uid) + QLatin1Char('/') + preferredBucketId.trimmed()));
        const platform::DocumentSnapshot preferred = co_await std::move(reading);
        if (preferred.exists && holdsSong(preferred.data, id))
            co_return preferred.id;
    }
    auto querying = store.query(platform::CollectionReference(songsPath(uid)));
    const platform::QuerySnapshot all = co_await std::move(querying);
    for (const platform::DocumentSnapshot &doc : all.documents) {
        if (holdsSong(doc.data, id))
            co_return doc.id;
    }
    co_return std::nullopt;
}

QCoro::Task<void> MusicLibraryController::writeMirrorDocument(QString uid, QString musicId, QVariantMap fields) {
    const QString id = musicId.trimmed();
    if (uid.isEmpty() || id.isEmpty() || fields.isEmpty())
        co_return;
    try {
        auto merging = platform::Platform::instance().documents().set(
            platform::DocumentReference(QStringLiteral("users/") + uid + QStringLiteral("/music_tracks/") + id), fields,
            platform::SetOptions::mergeAll());
        co_await std::move(merging);
    } catch (const std::exception &e) {
        coverLog(QStringLiteral("mirror not written: ") + QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- confirming

QCoro::Task<bool> MusicLibraryController::confirmCoverImage(MusicTrack track, QString imageUrl, QString executionId) {
    const QString uid = MusicService::signedInUid();
    if (uid.isEmpty()) {
        Q_EMIT notice(QStringLiteral("Error"), QStringLiteral("You must be logged in"), QStringLiteral("error"));
        co_return false;
    }
    const std::shared_ptr<bool> alive = m_alive;
    const QString musicId = trimmedOr(track.musicId);
    std::exception_ptr failure;
    QString newAddress;
    QString oldAddress;
    try {
        // Only a picture on the web or in our own storage is fetched.
        const QUrl source(imageUrl.trimmed());
        const QString scheme = source.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && !isOurStorageUrl(imageUrl))
            failWith(QStringLiteral("Unsupported image address"));
        QByteArray bytes;
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            HttpFetchResult fetched;
            try {
                auto fetching = httpGet(source, music_cover::kDownloadTimeoutMs);
                fetched = co_await std::move(fetching);
            } catch (const HttpFetchError &e) {
                if (e.timedOut())
                    failWith(QStringLiteral("Image download timed out"));
                throw;
            }
            if (fetched.statusCode != 200)
                failWith(QStringLiteral("Failed to download image: ") + QString::number(fetched.statusCode));
            bytes = fetched.body;
        } else {
            auto reading = platform::Platform::instance().storage().getData(ourStoragePath(imageUrl));
            bytes = co_await std::move(reading);
        }
        auto compressing = ImageUtils::compressImageBytes(bytes);
        const QByteArray compressed = co_await std::move(compressing);

        const QString objectPath = QStringLiteral("music_cover_images/") + uid + QStringLiteral("/music_cover_image_") +
                                   executionId + QStringLiteral(".jpg");
        auto &storage = platform::Platform::instance().storage();
        auto upload = storage.putData(objectPath, compressed, QStringLiteral("image/jpeg"));
        auto uploading = upload->result();
        co_await std::move(uploading);
        auto addressing = storage.downloadUrl(objectPath);
        const QUrl address = co_await std::move(addressing);
        newAddress = address.toString();

        QString bucketId = trimmedOr(track.documentId);
        if (bucketId.isEmpty()) {
            if (!track.createdAt)
                failWith(QStringLiteral("Track creation date not found"));
            bucketId = dateDocId(track.createdAt->toLocalTime().date());
        }
        auto locating = locateSongBucket(uid, bucketId, musicId);
        const std::optional<QString> found = co_await std::move(locating);
        if (!found)
            failWith(QStringLiteral("Track document not found: ") + bucketId);

        // The entry is changed on the bucket as it stands when written, so a song the
        // bucket gained or lost meanwhile is kept as it is.
        const platform::DocumentReference ref(songsPath(uid) + QLatin1Char('/') + *found);
        auto previous = std::make_shared<QString>();
        platform::TransactionFunction body = [ref, musicId, newAddress, previous,
                                              bucketId](platform::Transaction &tx) -> QCoro::Task<void> {
            const platform::DocumentSnapshot snapshot = co_await tx.get(ref);
            if (!snapshot.exists)
                failWith(QStringLiteral("Track document not found: ") + bucketId);
            QVariantList songs = snapshot.data.value(QStringLiteral("songs")).toList();
            for (QVariant &row : songs) {
                QVariantMap map = row.toMap();
                if (map.value(QStringLiteral("music_id")).toString().trimmed() != musicId)
                    continue;
                *previous = map.value(QStringLiteral("image_url")).toString();
                map.insert(QStringLiteral("image_url"), newAddress);
                row = map;
                break;
            }
            tx.update(ref, {{QStringLiteral("songs"), songs},
                            {QStringLiteral("updated_at"), platform::FieldValue::serverTimestamp()}});
        };
        auto running = platform::Platform::instance().documents().runTransaction(body);
        co_await std::move(running);
        oldAddress = *previous;

        const QVariantMap mirrored{{QStringLiteral("image_url"), newAddress},
                                   {QStringLiteral("updated_at"), platform::FieldValue::serverTimestamp()}};
        auto mirroring = writeMirrorDocument(uid, musicId, mirrored);
        co_await std::move(mirroring);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text = exceptionText(failure);
        coverLog(QStringLiteral("cover not saved: ") + text);
        if (*alive)
            Q_EMIT notice(
                QStringLiteral("Error"),
                FailureWords::after(QStringLiteral("Failed to save cover art: "), FailureWords::reasonOf(failure)),
                QStringLiteral("error"));
        co_return false;
    }
    if (*alive) {
        for (MusicTrack &t : m_avatarTracks) {
            if (trimmedOr(t.musicId) != musicId)
                continue;
            t.artworkUrl = newAddress;
            t.updatedAt = Clock::instance().now();
            break;
        }
        Q_EMIT libraryChanged();
    }
    // The old picture goes only once the bucket and the mirror name the new one.
    const QString oldPath = ourStoragePath(oldAddress);
    if (!oldPath.isEmpty() && oldAddress.trimmed() != newAddress) {
        try {
            auto removing = platform::Platform::instance().storage().remove(oldPath);
            co_await std::move(removing);
        } catch (const std::exception &e) {
            coverLog(QStringLiteral("old cover not removed: ") + QString::fromUtf8(e.what()));
        }
    }
    co_await cancelCoverRegeneration(executionId);
    if (*alive)
        Q_EMIT notice(QStringLiteral("Success"), QStringLiteral("Cover art updated!"), QStringLiteral("success"));
    co_return true;
}

} // namespace qm
