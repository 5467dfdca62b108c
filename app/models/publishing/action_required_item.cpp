#include "models/publishing/action_required_item.h"

#include "foundation/values.h"
#include "platform/platform.h"
#include "platform/storage/embedded_object_storage.h"

#include <QFileInfo>
#include <QUrl>

namespace qm {

namespace {

[[noreturn]] void actionItemFail(const QString &message) { throw ActionRequiredFormatError(message.toStdString()); }

// The text form of the first present value of the keys.
std::optional<QString> actionItemText(const QVariantMap &map, KeyNames keys) {
    const std::optional<QVariant> value = readAny(map, keys);
    return value ? std::optional<QString>(textForm(*value)) : std::nullopt;
}

// The first present value of the keys, only when it is a text.
std::optional<QString> actionItemTextOnly(const QVariantMap &map, KeyNames keys) {
    const std::optional<QVariant> value = readAny(map, keys);
    if (!value || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

// A number truncated to a whole number, else the text form read as a decimal integer.
std::optional<qint64> actionItemInteger(const QVariantMap &map, KeyNames keys) {
    const std::optional<QVariant> value = readAny(map, keys);
    if (!value)
        return std::nullopt;
    if (const std::optional<qint64> number = truncatedNumber(*value))
        return number;
    bool ok = false;
    const qint64 parsed = textForm(*value).trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// A maximum: a whole number when present, anything else is malformed.
qint64 actionItemMaximum(const QVariantMap &map, KeyNames keys, qint64 fallback, const char *name) {
    const std::optional<QVariant> value = readAny(map, keys);
    if (!value)
        return fallback;
    if (!isWholeNumber(*value))
        actionItemFail(QStringLiteral("%1 is not a whole number").arg(QLatin1String(name)));
    return value->toLongLong();
}

// A list of texts: each element's text form (none as empty), empty ones dropped.
QStringList actionItemTexts(const QVariantMap &map, KeyNames keys, const char *name) {
    const std::optional<QVariant> value = readAny(map, keys);
    if (!value)
        return {};
    if (!isList(*value))
        actionItemFail(QStringLiteral("%1 is not a list").arg(QLatin1String(name)));
    QStringList out;
    for (const QVariant &element : listOf(*value)) {
        const QString text = textForm(element);
        if (!text.isEmpty())
            out.append(text);
    }
    return out;
}

bool actionItemIsTrue(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QLatin1String(key));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// A date and time, milliseconds since the epoch (local time) or ISO-8601 text.
std::optional<QDateTime> parseCreatedAt(const std::optional<QVariant> &value) {
    if (!value)
        return std::nullopt;
    QDateTime time;
    if (value->typeId() == QMetaType::QDateTime)
        time = value->toDateTime();
    else if (isWholeNumber(*value))
        time = QDateTime::fromMSecsSinceEpoch(value->toLongLong());
    else if (value->typeId() == QMetaType::QString && !value->toString().isEmpty())
        time = QDateTime::fromString(value->toString(), Qt::ISODateWithMs);
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

// Whether a local file lies inside the objects of the program's own storage, judged
// after links are resolved (a missing file is not).
bool actionItemInOwnStorage(const QString &file) {
    const auto *storage =
        dynamic_cast<const platform::EmbeddedObjectStorage *>(&platform::Platform::instance().storage());
    if (!storage)
        return false;
    const QString root = QFileInfo(storage->folder() + QStringLiteral("/objects")).canonicalFilePath();
    const QString real = QFileInfo(file).canonicalFilePath();
    return !root.isEmpty() && !real.isEmpty() && real.startsWith(root + QLatin1Char('/'));
}

std::optional<QString> actionItemThumbnailWalk(const QVariant &value, int depth) {
    if (isNull(value) || depth >= 6)
        return std::nullopt;
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        if (depth >= 1 && isPictureAddress(text))
            return text;
        return std::nullopt;
    }
    if (isMap(value)) {
        const QVariantMap map = mapOf(value);
        static const char *const direct[] = {
            "image_url",         "cover_url",      "artwork_url",   "thumbnail_url", "image",
            "imageUrl",          "coverUrl",       "artworkUrl",    "thumbnailUrl",  "generated_image_url",
            "generatedImageUrl", "temp_image_url", "album_art_url", "albumArtUrl"};
        for (const char *key : direct) {
            const QVariant found = map.value(QLatin1String(key));
            if (found.typeId() != QMetaType::QString)
                continue;
            const QString text = found.toString().trimmed();
            if (isPictureAddress(text))
                return text;
        }
        static const char *const wrappers[] = {"media",       "result",     "output",  "final_output", "finalOutput",
                                               "tool_result", "toolResult", "payload", "widgetConfig", "widget_config"};
        static const char *const collections[] = {"media_items", "mediaItems", "songs", "tracks", "outputs"};
        for (const char *key : wrappers) {
            if (auto found = actionItemThumbnailWalk(map.value(QLatin1String(key)), depth + 1))
                return found;
        }
        for (const char *key : collections) {
            if (auto found = actionItemThumbnailWalk(map.value(QLatin1String(key)), depth + 1))
                return found;
        }
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (auto found = actionItemThumbnailWalk(it.value(), depth + 1))
                return found;
        }
        return std::nullopt;
    }
    if (isList(value)) {
        for (const QVariant &element : listOf(value)) {
            if (auto found = actionItemThumbnailWalk(element, depth + 1))
                return found;
        }
    }
    return std::nullopt;
}

void actionItemCollectIds(const QVariant &value, int depth, QStringList &out) {
    if (isNull(value) || depth >= 6)
        return;
    const auto add = [&out](const QString &id) {
        if (!id.isEmpty() && !out.contains(id))
            out.append(id);
    };
    if (isMap(value)) {
        const QVariantMap map = mapOf(value);
        static const char *const keys[] = {"pending_execution_ids", "pendingExecutionIds", "execution_ids",
                                           "executionIds",          "execution_id",        "executionId"};
        for (const char *key : keys) {
            const QVariant ids = map.value(QLatin1String(key));
            if (isList(ids)) {
                for (const QVariant &id : listOf(ids))
                    add(textForm(id).trimmed());
            } else if (ids.typeId() == QMetaType::QString) {
                add(ids.toString().trimmed());
            }
        }
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            actionItemCollectIds(it.value(), depth + 1, out);
    } else if (isList(value)) {
        for (const QVariant &element : listOf(value))
            actionItemCollectIds(element, depth + 1, out);
    }
}

} // namespace

ActionWidgetType parseWidgetType(const std::optional<QString> &text) {
    if (!text)
        return ActionWidgetType::approval;
    const QString type = text->toLower();
    if (type == QLatin1String("content_suggestion") || type == QLatin1String("contentsuggestion"))
        return ActionWidgetType::contentSuggestion;
    if (type == QLatin1String("buttons"))
        return ActionWidgetType::buttons;
    if (type == QLatin1String("mcq"))
        return ActionWidgetType::mcq;
    if (type == QLatin1String("text_input") || type == QLatin1String("textinput"))
        return ActionWidgetType::textInput;
    if (type == QLatin1String("rating"))
        return ActionWidgetType::rating;
    if (type == QLatin1String("media_preview") || type == QLatin1String("mediapreview"))
        return ActionWidgetType::mediaPreview;
    if (type == QLatin1String("info"))
        return ActionWidgetType::info;
    if (type == QLatin1String("interaction_approval") || type == QLatin1String("interactionapproval"))
        return ActionWidgetType::interactionApproval;
    return ActionWidgetType::approval;
}

bool isPictureAddress(const QString &address) {
    const QString text = address.trimmed();
    if (text.isEmpty())
        return false;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return !url.host().isEmpty();
    if (url.scheme() == QLatin1String("file") && url.host().isEmpty())
        return actionItemInOwnStorage(url.toLocalFile());
    return false;
}

QString sanitizeText(const QString &text) {
    if (text.isEmpty())
        return text;
    QString out = text;
    out.replace(QString::fromUcs4(U"\U0001D54F"), QStringLiteral("X"));
    static const std::pair<char16_t, char16_t> misread[] = {
        {0x94, 0x2014}, {0x93, 0x2013}, {0x99, 0x2019}, {0x98, 0x2018},
        {0x9C, 0x201C}, {0x9D, 0x201D}, {0xA6, 0x2026}, {0xA2, 0x2022},
    };
    const QString lead = QStringLiteral("\u00e2\u0080");
    for (const auto &[third, mark] : misread)
        out.replace(lead + QChar(third), QString(QChar(mark)));
    out.remove(QChar(0xFFFD));
    out.replace(QChar(0x2018), QLatin1Char('\''));
    out.replace(QChar(0x2019), QLatin1Char('\''));
    out.replace(QChar(0x201C), QLatin1Char('"'));
    out.replace(QChar(0x201D), QLatin1Char('"'));
    out.replace(QChar(0x2026), QStringLiteral("..."));
    out.removeIf([](QChar c) { return c.unicode() >= 0x80 && c.unicode() <= 0x9F; });
    return out;
}

ActionWidgetOption ActionWidgetOption::fromJson(const QVariantMap &map) {
    return {textForm(map.value(QStringLiteral("label"))), textForm(map.value(QStringLiteral("value")))};
}

std::optional<QString> ActionWidgetConfig::extractThumbnailUrlFromAny(const QVariant &value) {
    return actionItemThumbnailWalk(value, 0);
}

QStringList ActionWidgetConfig::extractPendingExecutionIdsFromAny(const QVariant &value) {
    QStringList out;
    actionItemCollectIds(value, 0, out);
    return out;
}

ActionWidgetConfig ActionWidgetConfig::fromJson(const QVariant &value) {
    ActionWidgetConfig c;
    if (isNull(value))
        return c;
    if (!isMap(value))
        actionItemFail(QStringLiteral("widgetConfig is not a map"));
    const QVariantMap map = mapOf(value);

    if (const auto options = readAny(map, {"options"})) {
        if (!isList(*options))
            actionItemFail(QStringLiteral("options is not a list"));
        for (const QVariant &option : listOf(*options)) {
            if (isMap(option))
                c.options.append(ActionWidgetOption::fromJson(mapOf(option)));
        }
    }
    c.allowMultiple = actionItemIsTrue(map, "allow_multiple") || actionItemIsTrue(map, "allowMultiple");
    c.placeholder = actionItemText(map, {"placeholder"});
    c.maxLength = actionItemMaximum(map, {"max_length", "maxLength"}, 500, "maxLength");
    c.maxRating = actionItemMaximum(map, {"max_rating", "maxRating"}, 5, "maxRating");
    c.mediaUrl = actionItemText(map, {"media_url", "mediaUrl", "video_url", "videoUrl", "audio_url", "audioUrl",
                                      "music_url", "musicUrl", "image_url", "imageUrl"});
    c.mediaType = actionItemText(map, {"media_type", "mediaType"});
    c.mediaUrls = actionItemTexts(map, {"media_urls", "mediaUrls", "image_urls", "imageUrls"}, "mediaUrls");
    c.contentType = actionItemText(map, {"content_type", "contentType"});
    c.thumbnailUrl = extractThumbnailUrlFromAny(map);
    c.interactionType = actionItemText(map, {"interaction_type", "interactionType"});
    c.interactionPlatform = actionItemText(map, {"platform", "interactionPlatform"});
    c.targetAvatarId = actionItemText(map, {"target_avatar_id", "targetAvatarId"});
    c.targetAvatarName = actionItemText(map, {"target_avatar_name", "targetAvatarName"});
    c.postId = actionItemText(map, {"post_id", "postId"});
    c.postContentPreview = actionItemText(map, {"post_content_preview", "postContentPreview"});
    c.targetPostUrl = actionItemText(map, {"target_post_url", "targetPostUrl", "post_url", "postUrl"});
    c.interactionConversationId = actionItemText(map, {"conversation_id", "conversationId"});
    c.interactionReason = actionItemText(map, {"reason", "interactionReason"});
    c.format = actionItemText(map, {"format"});
    c.hook = actionItemText(map, {"hook"});
    c.angle = actionItemText(map, {"angle"});
    c.caption = actionItemText(map, {"caption"});
    c.hashtags = actionItemTexts(map, {"hashtags"}, "hashtags");
    for (const QString &platform : actionItemTexts(map, {"platforms"}, "platforms"))
        c.platforms.append(platform.toLower());
    c.slides = actionItemInteger(map, {"slides"});
    c.stage = actionItemText(map, {"stage"});
    c.lastError = actionItemText(map, {"lastError"});
    c.trackTitle = actionItemText(map, {"track_title"});
    c.coverUrl = actionItemText(map, {"cover_url"});
    c.regenSlot = actionItemInteger(map, {"regenSlot"});
    c.userNotes = actionItemText(map, {"userNotes"});
    c.referenceImages = actionItemTexts(map, {"referenceImages"}, "referenceImages");
    c.contentTitle = actionItemText(map, {"contentTitle"});
    c.script = actionItemText(map, {"script"});
    c.durationSeconds = actionItemInteger(map, {"durationSeconds"});
    c.slideScripts = actionItemTexts(map, {"slideScripts"}, "slideScripts");
    c.lyricsSample = actionItemText(map, {"lyricsSample"});
    c.musicStyle = actionItemText(map, {"musicStyle"});
    c.instrumental = actionItemIsTrue(map, "instrumental");
    c.projectId = actionItemText(map, {"projectId"});
    c.editorUrl = actionItemText(map, {"editorUrl"});
    c.conversationId = actionItemText(map, {"conversationId"});
    c.agentId = actionItemText(map, {"agentId"});
    c.approvalKind = actionItemText(map, {"approval_kind"});
    c.text = actionItemTextOnly(map, {"text"});
    c.tool = actionItemTextOnly(map, {"tool"});
    c.draftText = actionItemTextOnly(map, {"draft_text"});
    c.pendingExecutionIds = extractPendingExecutionIdsFromAny(map);
    return c;
}

QString ActionRequiredItem::mediaUrl() const {
    return readString(widgetConfig, {"media_url", "mediaUrl", "video_url", "videoUrl", "audio_url", "audioUrl",
                                     "music_url", "musicUrl", "image_url", "imageUrl"})
        .trimmed();
}

QString ActionRequiredItem::thumbnailUrl() const {
    return ActionWidgetConfig::extractThumbnailUrlFromAny(widgetConfig).value_or(QString());
}

QStringList ActionRequiredItem::pendingExecutionIds() const {
    return ActionWidgetConfig::extractPendingExecutionIdsFromAny(widgetConfig);
}

bool ActionRequiredItem::isAgentDecision() const {
    if (reviewId.toLower().startsWith(QLatin1String("gate-")) || config.approvalKind)
        return true;
    switch (widgetType) {
    case ActionWidgetType::buttons:
    case ActionWidgetType::mcq:
    case ActionWidgetType::textInput:
    case ActionWidgetType::rating:
    case ActionWidgetType::info:
        return true;
    default:
        return false;
    }
}

std::optional<ActionRequiredItem> ActionRequiredItem::fromJson(const QVariantMap &map) {
    ActionRequiredItem item;
    item.eventId = actionItemText(map, {"eventId"}).value_or(QString());
    item.sourceAgent = actionItemText(map, {"sourceAgent"}).value_or(QString());
    item.reviewId = actionItemText(map, {"reviewId"}).value_or(QString());
    item.avatarId = actionItemText(map, {"avatarId"}).value_or(QString());
    item.avatarName = actionItemText(map, {"avatarName"}).value_or(QString());
    if (const auto title = actionItemText(map, {"title"}))
        item.title = sanitizeText(*title);
    item.body = sanitizeText(actionItemText(map, {"body"}).value_or(QString()));
    item.description = sanitizeText(actionItemText(map, {"description"}).value_or(QString()));
    if (const auto platforms = readAny(map, {"selectedPlatforms"})) {
        if (!isList(*platforms))
            actionItemFail(QStringLiteral("selectedPlatforms is not a list"));
        // Kept in order, each as its text form; an element without value reads "null".
        for (const QVariant &platform : listOf(*platforms))
            item.selectedPlatforms.append(isNull(platform) ? QStringLiteral("null") : textForm(platform));
    }
    item.status = actionItemText(map, {"status"}).value_or(QStringLiteral("pending"));
    item.createdAt = parseCreatedAt(readAny(map, {"createdAt"}));
    item.widgetType = parseWidgetType(actionItemText(map, {"widgetType"}));
    item.lastError = sanitizeText(actionItemText(map, {"lastError"}).value_or(QString()));

    // The configuration is a map; anything else present (a text, a number, a list) is malformed.
    const std::optional<QVariant> config = readAny(map, {"widgetConfig"});
    if (config && !isMap(*config))
        actionItemFail(QStringLiteral("widgetConfig is not a map"));
    item.config = ActionWidgetConfig::fromJson(config.value_or(QVariant()));
    if (config)
        item.widgetConfig = mapOf(*config);
    // Media named on the event itself counts as the configuration's for the card.
    for (const char *key : {"media_url", "mediaUrl", "thumbnail_url", "thumbnailUrl"}) {
        const QString k = QString::fromLatin1(key);
        if (!item.widgetConfig.contains(k) && !readString(map, k).trimmed().isEmpty())
            item.widgetConfig.insert(k, readString(map, k));
    }
    item.raw = map;
    return item;
}

QVariantMap ActionRequiredItem::toJson() const {
    QVariantMap out = raw;
    out.insert(QStringLiteral("eventId"), eventId);
    out.insert(QStringLiteral("title"), title);
    out.insert(QStringLiteral("body"), body);
    out.insert(QStringLiteral("status"), status);
    if (!reviewId.isEmpty())
        out.insert(QStringLiteral("reviewId"), reviewId);
    if (!description.isEmpty())
        out.insert(QStringLiteral("description"), description);
    if (!selectedPlatforms.isEmpty())
        out.insert(QStringLiteral("selectedPlatforms"), selectedPlatforms);
    if (createdAt)
        out.insert(QStringLiteral("createdAt"), isoString(*createdAt));
    else
        out.remove(QStringLiteral("createdAt"));
    out.insert(QStringLiteral("widgetConfig"), widgetConfig);
    return out;
}

QVariantMap ActionRequiredItem::toRow() const {
    return {{QStringLiteral("id"), eventId},
            {QStringLiteral("title"), title},
            {QStringLiteral("body"), body},
            {QStringLiteral("status"), status},
            {QStringLiteral("media_url"), mediaUrl()},
            {QStringLiteral("thumbnail_url"), thumbnailUrl()},
            {QStringLiteral("created_at"), createdAt ? QVariant(*createdAt) : QVariant()},
            {QStringLiteral("review_id"), reviewId}};
}

} // namespace qm
