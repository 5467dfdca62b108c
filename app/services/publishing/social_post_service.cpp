#include "services/publishing/social_post_service.h"

#include "common/storage_prefs/storage_prefs.h"
#include "core/api_client.h"
#include "core/post_in_order.h"
#include "foundation/diagnostics.h"
#include "foundation/ordered_map.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/avatar/current_avatar_service.h"
#include "services/publishing/music/music_scene_service.h"
#include "services/publishing/n8n_workflow_service.h"

#include <array>
#include <utility>

namespace qm {

namespace {

QString spDetailOf(const ApiResponse &answer) {
    const std::optional<QVariantMap> body = json::decodeMap(answer.body);
    if (!body)
        return {};
    const QVariant detail = body->value(QStringLiteral("detail"));
    return detail.typeId() == QMetaType::QString ? detail.toString() : QString();
}

} // namespace

OrderedMap SocialPostService::journalVideoBody(const QString &userId, const JournalVideoRequest &r,
                                               const QVariantList &entries) {
    // The members go out in this order.
    OrderedMap body{{QStringLiteral("user_id"), userId},
                    {QStringLiteral("custom_context"), r.customContext},
                    {QStringLiteral("number_of_parts"), 1},
                    {QStringLiteral("part_duration_seconds"), r.partDurationSeconds},
                    {QStringLiteral("scenes_per_part"), r.partDurationSeconds / 10},
                    {QStringLiteral("scene_length_seconds"), 10},
                    {QStringLiteral("story_style"), r.storyStyle}};
    if (r.mood && !r.mood->isEmpty())
        body.insert(QStringLiteral("mood"), *r.mood);
    body.insert(QStringLiteral("narration_mode"), r.narrationMode);
    body.insert(QStringLiteral("aspect_ratio"), r.aspectRatio);
    body.insert(QStringLiteral("journal_entries"), entries);
    if (r.avatarData) {
        OrderedMap avatar;
        for (const char *key : {"id", "name", "description", "traits", "goals"})
            avatar.insert(QString::fromLatin1(key), r.avatarData->value(QString::fromLatin1(key)));
        body.insert(QStringLiteral("avatar_data"), QVariant::fromValue(avatar));
    }
    return body;
}

QCoro::Task<QVariantMap> SocialPostService::generateJournalVideoScenes(JournalVideoRequest request) {
    try {
        const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
        if (!user)
            throw SocialPostError(QStringLiteral("User not authenticated"));
        auto combining = getCombinedUserId(user->uid);
        const QString userId = co_await std::move(combining);
        auto reading = MusicSceneService::getRecentJournalEntries(kJournalEntries);
        const QVariantList entries = co_await std::move(reading);
        auto posting = postInOrder(QString::fromLatin1(kJournalVideoPath), journalVideoBody(userId, request, entries));
        const ApiResponse answer = co_await std::move(posting);
        if (!answer.isSuccess()) {
            const QString detail = spDetailOf(answer);
            throw SocialPostError(detail.isEmpty()
                                      ? QStringLiteral("Journal Video Multipart API Error: %1").arg(answer.statusCode)
                                      : detail);
        }
        const std::optional<QVariantMap> reply = json::decodeMap(answer.body);
        if (!reply)
            throw SocialPostError(QStringLiteral("Multipart video generation request was not successful"));
        if (reply->value(QStringLiteral("success")) != QVariant(true)) {
            const QString detail = stringText(reply->value(QStringLiteral("detail")));
            throw SocialPostError(
                detail.isEmpty() ? QStringLiteral("Multipart video generation request was not successful") : detail);
        }
        QVariantMap result{{QStringLiteral("success"), true},
                           {QStringLiteral("stored_scene_list_ids"), readList(*reply, "stored_scene_list_ids")},
                           {QStringLiteral("total_parts"), readInt(*reply, "total_parts", 1)},
                           {QStringLiteral("series_title"), readString(*reply, "series_title")},
                           {QStringLiteral("all_parts"), readList(*reply, "all_parts")},
                           {QStringLiteral("scenes"), readList(*reply, "scenes")}};
        co_return result;
    } catch (const SocialPostError &error) {
        log::print(QStringLiteral("\u274C [JOURNAL VIDEO MULTIPART] Error: ") + error.message());
        throw;
    } catch (const std::exception &error) {
        log::print(QStringLiteral("\u274C [JOURNAL VIDEO MULTIPART] Error: ") + QString::fromUtf8(error.what()));
        throw SocialPostError(QString::fromUtf8(error.what()));
    }
}

QCoro::Task<QString> SocialPostService::generatePostImage(std::optional<QVariantMap> avatarData,
                                                          std::optional<QString> imageDescription,
                                                          std::optional<QString> postListId, int postNumber,
                                                          QString postText, std::optional<QVariantList> referenceImages,
                                                          bool useReferenceImages) {
    log::print(QStringLiteral("[POST IMAGE] Post list: ") + postListId.value_or(QStringLiteral("default")));
    log::print(QStringLiteral("[POST IMAGE] Post number: %1").arg(postNumber));
    log::print(QStringLiteral("[POST IMAGE] Post text: ") + postText.left(100));
    log::print(QStringLiteral("[POST IMAGE] Image description: ") + imageDescription.value_or(QString()).left(100));
    log::print(QStringLiteral("[POST IMAGE] Use reference images: %1, count: %2")
                   .arg(useReferenceImages ? QStringLiteral("true") : QStringLiteral("false"))
                   .arg(referenceImages ? referenceImages->size() : 0));
    PostImageRequest request;
    request.avatarData = avatarData;
    request.imageDescription = imageDescription;
    request.postListId = postListId;
    request.postNumber = postNumber;
    request.postText = postText;
    request.referenceImages = referenceImages;
    request.useReferenceImages = useReferenceImages;
    auto starting = N8nWorkflowService::triggerPostImageWorkflow(request);
    const std::optional<QVariantMap> answer = co_await std::move(starting);
    if (answer && answer->value(QStringLiteral("success")) == QVariant(true)) {
        const QString id = stringText(answer->value(QStringLiteral("execution_id")));
        log::print(QStringLiteral("Workflow started with execution ID: ") + id);
        co_return id;
    }
    const QString message = answer ? stringText(answer->value(QStringLiteral("message"))) : QString();
    const QString why = message.isEmpty() ? QStringLiteral("Failed to start post image generation") : message;
    log::print(QStringLiteral("\u274C [POST IMAGE] Generation error: ") + why);
    throw SocialPostError(why);
}

QString SocialPostService::decodeHtmlEntities(const QString &text) {
    static const std::array<std::pair<QLatin1String, QString>, 13> entities{{
        {QLatin1String("&#x27;"), QStringLiteral("'")},
        {QLatin1String("&#39;"), QStringLiteral("'")},
        {QLatin1String("&apos;"), QStringLiteral("'")},
        {QLatin1String("&quot;"), QStringLiteral("\"")},
        {QLatin1String("&#x22;"), QStringLiteral("\"")},
        {QLatin1String("&amp;"), QStringLiteral("&")},
        {QLatin1String("&lt;"), QStringLiteral("<")},
        {QLatin1String("&gt;"), QStringLiteral(">")},
        {QLatin1String("&#x2F;"), QStringLiteral("/")},
        {QLatin1String("&ndash;"), QString(QChar(0x2013))},
        {QLatin1String("&mdash;"), QString(QChar(0x2014))},
        {QLatin1String("&hellip;"), QString(QChar(0x2026))},
        {QLatin1String("&nbsp;"), QStringLiteral(" ")},
    }};
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == QLatin1Char('&')) {
            bool replaced = false;
            for (const auto &[entity, value] : entities) {
                if (QStringView(text).mid(i).startsWith(entity)) {
                    out += value;
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
            if (replaced)
                continue;
        }
        out += text.at(i);
        ++i;
    }
    return out;
}

QCoro::Task<QString> SocialPostService::getCombinedUserId(QString accountId) {
    std::optional<QString> avatar;
    try {
        auto reading = CurrentAvatarService::readCurrentAvatarId();
        avatar = co_await std::move(reading);
    } catch (const std::exception &error) {
        log::print(QStringLiteral("Error getting combined userId: ") + QString::fromUtf8(error.what()));
        co_return accountId;
    }
    if (!avatar || avatar->isEmpty())
        co_return accountId;
    const QString combined = accountId + QLatin1Char('_') + *avatar;
    co_return combined;
}

QCoro::Task<QString> SocialPostService::regeneratePostText(std::optional<QVariantMap> avatarData,
                                                           QString existingPostText,
                                                           std::optional<QStringList> otherPostTexts, int postNumber) {
    try {
        const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
        if (!user)
            throw SocialPostError(QStringLiteral("User not authenticated"));
        auto combining = getCombinedUserId(user->uid);
        const QString userId = co_await std::move(combining);
        // The members go out in this order.
        OrderedMap body{{QStringLiteral("user_id"), userId},
                        {QStringLiteral("post_number"), postNumber},
                        {QStringLiteral("existing_post_text"), existingPostText}};
        if (otherPostTexts)
            body.insert(QStringLiteral("other_post_texts"), *otherPostTexts);
        if (avatarData)
            body.insert(QStringLiteral("avatar_data"), *avatarData);
        log::print(QStringLiteral("\U0001F50D [REGENERATE POST API] Regenerating post #%1").arg(postNumber));
        auto posting = postInOrder(QString::fromLatin1(kRegeneratePath),
                                   N8nWorkflowService::toJsonSafe(QVariant::fromValue(body)).value<OrderedMap>());
        const ApiResponse answer = co_await std::move(posting);
        if (!answer.isSuccess()) {
            if (answer.statusCode == 502) {
                const QString kept = existingPostText.trimmed();
                if (kept.isEmpty())
                    co_return QStringLiteral("Post draft.");
                co_return kept;
            }
            const QString detail = spDetailOf(answer);
            if (!detail.isEmpty())
                throw SocialPostError(detail);
            throw SocialPostError(QStringLiteral("Regenerate Post API Error: %1").arg(answer.statusCode));
        }
        std::optional<QVariant> decoded = json::decode(answer.body);
        if (decoded && isList(*decoded) && !decoded->toList().isEmpty())
            decoded = decoded->toList().first();
        if (!decoded || !isMap(*decoded))
            throw SocialPostError(QStringLiteral("Unexpected response format from backend"));
        const QVariantMap reply = decoded->toMap();
        if (reply.value(QStringLiteral("success")) != QVariant(true)) {
            const QString detail = stringText(reply.value(QStringLiteral("detail")));
            throw SocialPostError(detail.isEmpty() ? QStringLiteral("Post text regeneration was not successful")
                                                   : detail);
        }
        const QString text =
            decodeHtmlEntities(readString(reply, {"text", "newText", "post_text", "content"}).trimmed());
        if (text.isEmpty())
            throw SocialPostError(QStringLiteral("Backend returned empty regenerated text"));
        co_return text;
    } catch (const SocialPostError &error) {
        log::print(QStringLiteral("\u274C [REGENERATE POST API] Error: ") + error.message());
        throw;
    } catch (const std::exception &error) {
        log::print(QStringLiteral("\u274C [REGENERATE POST API] Error: ") + QString::fromUtf8(error.what()));
        throw SocialPostError(QString::fromUtf8(error.what()));
    }
}

} // namespace qm
