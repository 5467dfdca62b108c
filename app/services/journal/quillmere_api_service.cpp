#include "services/journal/quillmere_api_service.h"

#include "core/api_client.h"
#include "core/failure_words.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "models/journal/journal_dates.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/avatar/current_avatar_service.h"

#include <QUrl>

namespace qm {

namespace {

const QString kApiTag = QStringLiteral("QuillmereApiService");

void logFailure(const QString &m) { log::print(log::tagged(kApiTag, m)); }

std::optional<QString> detailOf(const QByteArray &body) {
    const auto map = json::decodeMap(body);
    if (!map)
        return std::nullopt;
    const QVariant detail = map->value(QStringLiteral("detail"));
    if (detail.typeId() != QMetaType::QString)
        return std::nullopt;
    return detail.toString();
}

QString kindOf(const QVariant &v) {
    if (isList(v))
        return QStringLiteral("List");
    if (v.typeId() == QMetaType::QString)
        return QStringLiteral("String");
    if (v.typeId() == QMetaType::Bool)
        return QStringLiteral("bool");
    if (isNumber(v))
        return QStringLiteral("num");
    if (isNull(v))
        return QStringLiteral("Null");
    return QString::fromLatin1(v.typeName());
}

} // namespace

QVariantMap QuillmereApiService::journalBody(const JournalRequest &r, const QString &combinedUserId,
                                             const QDateTime &sentAt) {
    QVariantMap body{{QStringLiteral("user_id"), combinedUserId},
                     {QStringLiteral("journal_entry"), r.entryText},
                     {QStringLiteral("user_preferences"), r.preferences},
                     {QStringLiteral("past_entries"), r.pastEntries},
                     {QStringLiteral("entry_id"), r.entryId},
                     {QStringLiteral("language"), r.language},
                     {QStringLiteral("entry_date"), StoragePrefs::isoDateText(sentAt.toUTC())}};
    if (r.avatarName && !r.avatarName->isEmpty())
        body.insert(QStringLiteral("avatar_name"), *r.avatarName);
    if (r.location)
        body.insert(QStringLiteral("user_location"), *r.location);
    if (r.imageUrl)
        body.insert(QStringLiteral("image_url"), *r.imageUrl);
    if (r.videoUrl && !r.videoUrl->isEmpty())
        body.insert(QStringLiteral("video_url"), *r.videoUrl);
    return body;
}

QVariantMap QuillmereApiService::journalReply(int status, const QByteArray &body) {
    if (status < 200 || status > 299) {
        if (const auto detail = detailOf(body))
            throw JournalApiError(*detail);
        throw JournalApiError(QStringLiteral("Journal API Error: %1").arg(status));
    }
    const auto decoded = json::decode(body);
    if (!decoded)
        throw JournalApiError(QStringLiteral("Journal API Error: the reply is not JSON"));
    if (isMap(*decoded))
        return decoded->toMap();
    if (isList(*decoded)) {
        const QVariantList list = decoded->toList();
        if (list.isEmpty() || !isMap(list.first()))
            throw JournalApiError(QStringLiteral("Journal API Error: Server returned empty or invalid array response"));
        return QVariantMap{{QStringLiteral("analysis"), list.first().toMap()}};
    }
    throw JournalApiError(
        QStringLiteral("Journal API Error: Unexpected response type: expected Map<String, dynamic>, got ") +
        kindOf(*decoded));
}

QCoro::Task<QString> QuillmereApiService::combinedUserId(QString accountId) {
    try {
        auto reading = platform::Platform::instance().documents().get(
            platform::DocumentStore::doc(QStringLiteral("users/") + accountId));
        const platform::DocumentSnapshot doc = co_await std::move(reading);
        const QVariant pointer = doc.data.value(QStringLiteral("currentAvatar"));
        if (doc.exists && !isNull(pointer)) {
            // A pointer or an id of another shape is a damaged pointer: said, and no avatar.
            if (!isMap(pointer))
                throw std::runtime_error("its \"currentAvatar\" is not a map");
            const QVariant id = pointer.toMap().value(QStringLiteral("id"));
            if (!isNull(id) && id.typeId() != QMetaType::QString)
                throw std::runtime_error("its \"currentAvatar\" id is not text");
            if (!id.toString().trimmed().isEmpty())
                co_return accountId + QLatin1Char('_') + id.toString().trimmed();
        }
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("the current avatar could not be read: ") + QString::fromUtf8(e.what()));
    }
    co_return accountId + QStringLiteral("_noavatar");
}

QCoro::Task<QVariantMap> QuillmereApiService::processJournal(JournalRequest request) {
    QString combined;
    if (request.avatarId && !request.avatarId->isEmpty()) {
        combined = request.accountId + QLatin1Char('_') + *request.avatarId;
    } else {
        auto asking = combinedUserId(request.accountId);
        combined = co_await std::move(asking);
    }
    const QVariantMap body = journalBody(request, combined, Clock::instance().now());
    ApiResponse response;
    try {
        auto posting = ApiClient::post(QStringLiteral("/journal"), body, {}, kJournalTimeoutMs);
        response = co_await std::move(posting);
    } catch (const ApiError &e) {
        const QString message = e.kind() == ApiError::Kind::Timeout ? QString::fromUtf8(kTimedOut) : e.message();
        logFailure(QStringLiteral("processJournal failed: ") + message);
        throw JournalApiError(message);
    }
    try {
        co_return journalReply(response.statusCode, response.body);
    } catch (const JournalApiError &e) {
        logFailure(QStringLiteral("processJournal failed: ") + e.message());
        throw;
    }
}

QCoro::Task<std::optional<QVariantMap>> QuillmereApiService::getConsciousnessState(QString avatarId,
                                                                                   QString accountId) {
    if (avatarId.isEmpty() || accountId.isEmpty())
        co_return std::nullopt;
    try {
        const QString path = QStringLiteral("/api/consciousness/soul/%1/%2")
                                 .arg(QString::fromUtf8(QUrl::toPercentEncoding(accountId)),
                                      QString::fromUtf8(QUrl::toPercentEncoding(avatarId)));
        auto reading = ApiClient::get(path, {}, kSoulTimeoutMs);
        const ApiResponse response = co_await std::move(reading);
        if (response.statusCode < 200 || response.statusCode > 299)
            co_return std::nullopt;
        if (auto map = json::decodeMap(response.body))
            co_return map;
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

namespace {
// After a write of the pointer the avatar services refresh the backend's copy through this client.
const bool kCacheRefreshInstalled = [] {
    CurrentAvatarService::installCacheRefresh([](QString avatarId, QString accountId) -> QCoro::Task<void> {
        QuillmereApiService api;
        auto updating = api.updateCurrentAvatarCache(avatarId, accountId);
        co_await std::move(updating);
    });
    return true;
}();
} // namespace

QCoro::Task<void> QuillmereApiService::updateCurrentAvatarCache(QString avatarId, QString accountId) {
    try {
        const QVariantMap body{{QStringLiteral("user_id"), accountId}, {QStringLiteral("avatar_id"), avatarId}};
        auto posting = ApiClient::post(QStringLiteral("/users/cache/avatar"), body);
        const ApiResponse response = co_await std::move(posting);
        if (response.statusCode < 200 || response.statusCode > 299)
            logFailure(QStringLiteral("the avatar cache refresh answered %1").arg(response.statusCode));
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("the avatar cache refresh failed: ") + QString::fromUtf8(e.what()));
    }
}

QVariantMap QuillmereApiService::topicsBody(const QString &combinedUserId, const QVariantList &entries,
                                            const QString &preferences, const std::optional<QString> &selectedTopic) {
    QVariantMap body{{QStringLiteral("user_id"), combinedUserId},
                     {QStringLiteral("journal_entries"), entries.mid(0, kJournalItemsSent)},
                     {QStringLiteral("entry_count"), kJournalItemsSent}};
    if (selectedTopic)
        body.insert(QStringLiteral("selected_topic"), *selectedTopic);
    if (!preferences.isEmpty())
        body.insert(QStringLiteral("user_preferences"), preferences);
    return body;
}

namespace {

QString topicsFallback(const QString &kind) {
    return kind == QLatin1String("scenario") ? QStringLiteral("Scenario Topics API Error: ")
                                             : QStringLiteral("Character Topics API Error: ");
}

QString descriptionFallback(const QString &kind) {
    return kind == QLatin1String("scenario") ? QStringLiteral("Scenario Description API Error: ")
                                             : QStringLiteral("Character Description API Error: ");
}

// The topic and description calls log each failure and pass it on.
QCoro::Task<QVariantMap> postLogged(QString path, QVariantMap body, qint64 timeoutMs, QString fallback);

QCoro::Task<QVariantMap> postForObject(QString path, QVariantMap body, qint64 timeoutMs, QString fallback) {
    ApiResponse response;
    try {
        auto posting = ApiClient::post(path, body, {}, timeoutMs);
        response = co_await std::move(posting);
    } catch (const ApiError &e) {
        throw JournalApiError(e.message());
    }
    if (response.statusCode < 200 || response.statusCode > 299) {
        if (const auto detail = detailOf(response.body))
            throw JournalApiError(*detail);
        throw JournalApiError(fallback + QString::number(response.statusCode));
    }
    const auto map = json::decodeMap(response.body);
    if (!map)
        throw JournalApiError(QStringLiteral("The reply is not a JSON object"));
    co_return *map;
}

QCoro::Task<QVariantMap> postLogged(QString path, QVariantMap body, qint64 timeoutMs, QString fallback) {
    std::exception_ptr failure;
    try {
        auto posting = postForObject(path, std::move(body), timeoutMs, fallback);
        QVariantMap reply = co_await std::move(posting);
        co_return reply;
    } catch (...) {
        failure = std::current_exception();
    }
    log::print(QStringLiteral("Error calling ") + path + QStringLiteral(": ") + log::describe(failure));
    std::rethrow_exception(failure);
}

} // namespace

QCoro::Task<QVariantMap> QuillmereApiService::generateTopicsFromJournal(QString kind, QVariantList entries,
                                                                        QString accountId, QString preferences) {
    auto asking = combinedUserId(accountId);
    const QString combined = co_await std::move(asking);
    auto posting = postLogged(QLatin1Char('/') + kind + QStringLiteral("/generate_topics"),
                              topicsBody(combined, entries, preferences), kGenerationTimeoutMs, topicsFallback(kind));
    QVariantMap reply = co_await std::move(posting);
    co_return reply;
}

QCoro::Task<QVariantMap>
QuillmereApiService::generateCharacterTopicsFromJournal(QVariantList entries, QString accountId, QString preferences) {
    return generateTopicsFromJournal(QStringLiteral("character"), std::move(entries), std::move(accountId),
                                     std::move(preferences));
}

QCoro::Task<QVariantMap> QuillmereApiService::generateScenarioTopicsFromJournal(QVariantList entries, QString accountId,
                                                                                QString preferences) {
    return generateTopicsFromJournal(QStringLiteral("scenario"), std::move(entries), std::move(accountId),
                                     std::move(preferences));
}

QCoro::Task<QVariantMap> QuillmereApiService::generateFromJournalAndTopic(QString kind, QVariantList entries,
                                                                          QString topic, QString accountId,
                                                                          QString preferences) {
    auto asking = combinedUserId(accountId);
    const QString combined = co_await std::move(asking);
    auto posting =
        postLogged(QLatin1Char('/') + kind + QStringLiteral("/generate_description"),
                   topicsBody(combined, entries, preferences, topic), kGenerationTimeoutMs, descriptionFallback(kind));
    QVariantMap reply = co_await std::move(posting);
    co_return reply;
}

QCoro::Task<QVariantMap> QuillmereApiService::generateCharacterFromJournalAndTopic(QVariantList entries, QString topic,
                                                                                   QString accountId,
                                                                                   QString preferences) {
    return generateFromJournalAndTopic(QStringLiteral("character"), std::move(entries), std::move(topic),
                                       std::move(accountId), std::move(preferences));
}

QCoro::Task<QVariantMap> QuillmereApiService::generateScenarioFromJournalAndTopic(QVariantList entries, QString topic,
                                                                                  QString accountId,
                                                                                  QString preferences) {
    return generateFromJournalAndTopic(QStringLiteral("scenario"), std::move(entries), std::move(topic),
                                       std::move(accountId), std::move(preferences));
}

QCoro::Task<QVariantMap> QuillmereApiService::createStory(QString kind, QString creatorId, QString description,
                                                          std::optional<QString> pictureUrl) {
    QVariantMap body{{QStringLiteral("description"), description},
                     {QStringLiteral("creator_id"), creatorId},
                     {QStringLiteral("isPublic"), false}};
    if (pictureUrl)
        body.insert(QStringLiteral("picture_url"), *pictureUrl);
    auto posting = postForObject(QLatin1Char('/') + kind + QStringLiteral("/create"), body, kGenerationTimeoutMs,
                                 QStringLiteral("API Error: "));
    QVariantMap reply = co_await std::move(posting);
    co_return reply;
}

QCoro::Task<QVariantMap> QuillmereApiService::createCharacter(QString creatorId, QString description,
                                                              std::optional<QString> pictureUrl) {
    return createStory(QStringLiteral("character"), std::move(creatorId), std::move(description),
                       std::move(pictureUrl));
}

QCoro::Task<QVariantMap> QuillmereApiService::createScenario(QString creatorId, QString description,
                                                             std::optional<QString> pictureUrl) {
    return createStory(QStringLiteral("scenario"), std::move(creatorId), std::move(description), std::move(pictureUrl));
}

QVariantMap QuillmereApiService::avatarImageRequestBody(const QString &avatarName, const QString &description,
                                                        const QString &referenceImageUrl, const QString &accountId,
                                                        const std::optional<QString> &requestedStyle) {
    QVariantMap body{{QStringLiteral("user_id"), accountId},
                     {QStringLiteral("avatar_name"), avatarName},
                     {QStringLiteral("description"), description},
                     {QStringLiteral("reference_image_url"), referenceImageUrl}};
    if (requestedStyle && !requestedStyle->trimmed().isEmpty())
        body.insert(QStringLiteral("requested_style"), requestedStyle->trimmed());
    return body;
}

QCoro::Task<QVariantMap> QuillmereApiService::generateAvatarImage(QString avatarName, QString description,
                                                                  QString referenceImageUrl, QString accountId,
                                                                  std::optional<QString> requestedStyle) {
    const QVariantMap body =
        avatarImageRequestBody(avatarName, description, referenceImageUrl, accountId, requestedStyle);
    try {
        auto posting = ApiClient::post(QStringLiteral("/avatars/generate-image"), body, {}, 30'000);
        const ApiResponse response = co_await std::move(posting);
        if (response.statusCode < 200 || response.statusCode > 299) {
            // The status is for the log; the person reads what it means.
            log::devLog(QStringLiteral("avatars"),
                        QStringLiteral("image generation refused: HTTP %1").arg(response.statusCode));
            co_return QVariantMap{{QStringLiteral("success"), false},
                                  {QStringLiteral("error"), FailureWords::ofImageService(response.statusCode)}};
        }
        const auto map = json::decodeMap(response.body);
        if (!map)
            throw std::runtime_error("the reply is not a JSON object");
        co_return *map;
    } catch (const std::exception &e) {
        co_return QVariantMap{{QStringLiteral("success"), false},
                              {QStringLiteral("error"), QStringLiteral("Error starting avatar image generation: ") +
                                                            QString::fromUtf8(e.what())}};
    }
}

QCoro::Task<QVariantMap> QuillmereApiService::deleteAvatar(QString avatarId, QString accountId) {
    try {
        auto posting =
            ApiClient::post(QStringLiteral("/avatars/delete"),
                            {{QStringLiteral("user_id"), accountId}, {QStringLiteral("avatar_id"), avatarId}}, {},
                            kGenerationTimeoutMs);
        const ApiResponse response = co_await std::move(posting);
        if (response.statusCode >= 200 && response.statusCode <= 299)
            co_return QVariantMap{{QStringLiteral("success"), true}};
        const auto map = json::decodeMap(response.body);
        if (!map)
            throw std::runtime_error("the reply is not a JSON object");
        const QVariant detail = map->value(QStringLiteral("detail"));
        QString error = QStringLiteral("Failed to delete avatar");
        if (detail.isValid() && !isNull(detail))
            error = textForm(detail);
        co_return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("error"), error}};
    } catch (const std::exception &e) {
        co_return QVariantMap{
            {QStringLiteral("success"), false},
            {QStringLiteral("error"), QStringLiteral("Error deleting avatar: ") + QString::fromUtf8(e.what())}};
    }
}

} // namespace qm
