#include "models/action_required_item.h"

#include "foundation/values.h"

namespace qm {

namespace {

// Looks for a thumbnail address anywhere in a decoded value.
QString findThumbnail(const QVariant &value, int depth) {
    if (depth > 6)
        return {};
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        const QString direct = readString(map, {"thumbnail_url", "thumbnailUrl", "thumbnail"}).trimmed();
        if (!direct.isEmpty())
            return direct;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QString inner = findThumbnail(it.value(), depth + 1);
            if (!inner.isEmpty())
                return inner;
        }
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &v : value.toList()) {
            const QString inner = findThumbnail(v, depth + 1);
            if (!inner.isEmpty())
                return inner;
        }
    }
    return {};
}

void collectExecutionIds(const QVariant &value, int depth, QStringList &out) {
    if (depth > 6 || value.typeId() != QMetaType::QVariantMap) {
        if (depth <= 6 && value.typeId() == QMetaType::QVariantList) {
            for (const QVariant &v : value.toList())
                collectExecutionIds(v, depth + 1, out);
        }
        return;
    }
    const QVariantMap map = value.toMap();
    static const char *const keys[] = {"pending_execution_ids", "pendingExecutionIds", "execution_ids",
                                       "executionIds",          "execution_id",        "executionId"};
    for (const char *key : keys) {
        const QVariant v = map.value(QString::fromLatin1(key));
        QStringList ids;
        if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList) {
            for (const QVariant &e : v.toList()) {
                if (e.typeId() == QMetaType::QString)
                    ids.append(e.toString().trimmed());
            }
        } else if (v.typeId() == QMetaType::QString) {
            ids.append(v.toString().trimmed());
        }
        for (const QString &id : ids) {
            if (!id.isEmpty() && !out.contains(id))
                out.append(id);
        }
    }
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QVariantMap || it.value().typeId() == QMetaType::QVariantList)
            collectExecutionIds(it.value(), depth + 1, out);
    }
}

} // namespace

QString ActionRequiredItem::mediaUrl() const {
    return readString(widgetConfig, {"media_url", "mediaUrl", "video_url", "videoUrl", "audio_url", "audioUrl",
                                     "music_url", "musicUrl", "image_url", "imageUrl"})
        .trimmed();
}

QString ActionRequiredItem::thumbnailUrl() const { return findThumbnail(widgetConfig, 0); }

QStringList ActionRequiredItem::pendingExecutionIds() const {
    QStringList out;
    collectExecutionIds(widgetConfig, 1, out);
    return out;
}

std::optional<ActionRequiredItem> ActionRequiredItem::fromJson(const QVariantMap &map) {
    ActionRequiredItem item;
    item.id = readString(map, {"eventId", "event_id", "id"}).trimmed();
    if (item.id.isEmpty())
        return std::nullopt;
    item.reviewId = readString(map, {"reviewId", "review_id"}).trimmed();
    const QString title = readString(map, {"title"}).trimmed();
    if (!title.isEmpty())
        item.title = title;
    item.body = readString(map, {"body", "message"});
    item.description = readString(map, {"description"});
    item.selectedPlatforms = readStringList(map, {"selectedPlatforms", "selected_platforms"});
    item.createdAt = readDateTime(map, {"createdAt", "created_at"});
    item.status = readString(map, {"status"});
    // The configuration is a map, or its JSON text.
    const QVariant config = map.value(QStringLiteral("widgetConfig"), map.value(QStringLiteral("widget_config")));
    if (config.typeId() == QMetaType::QVariantMap)
        item.widgetConfig = config.toMap();
    else if (config.typeId() == QMetaType::QString)
        item.widgetConfig = json::decodeMap(config.toString().toUtf8()).value_or(QVariantMap());
    // Media named on the event itself counts as the configuration's.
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
    out.insert(QStringLiteral("eventId"), id);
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
    return {{QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("body"), body},
            {QStringLiteral("status"), status},
            {QStringLiteral("media_url"), mediaUrl()},
            {QStringLiteral("thumbnail_url"), thumbnailUrl()},
            {QStringLiteral("created_at"), createdAt ? QVariant(*createdAt) : QVariant()},
            {QStringLiteral("review_id"), reviewId}};
}

} // namespace qm
