#include "models/agent/media_attachment.h"

namespace qm {

namespace {

void putText(QVariantMap &map, const char *key, const std::optional<QString> &value) {
    if (value)
        map.insert(QLatin1String(key), *value);
}

std::optional<QString> textAt(const QVariantMap &map, const char *key) {
    const QVariant v = map.value(QLatin1String(key));
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

std::optional<QVariantMap> mapAt(const QVariantMap &map, const char *key) {
    const QVariant v = map.value(QLatin1String(key));
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return v.toMap();
}

} // namespace

QVariantMap MediaAttachment::toJson() const {
    QVariantMap map{{QStringLiteral("type"), type}, {QStringLiteral("url"), url}};
    putText(map, "title", title);
    putText(map, "description", description);
    putText(map, "thumbnail_url", thumbnailUrl);
    if (duration)
        map.insert(QStringLiteral("duration"), *duration);
    putText(map, "execution_id", executionId);
    if (metadata)
        map.insert(QStringLiteral("metadata"), *metadata);
    putText(map, "local_path", localPath);
    if (localOnly)
        map.insert(QStringLiteral("local_only"), true);
    if (expired)
        map.insert(QStringLiteral("expired"), true);
    putText(map, "expiredReason", expiredReason);
    if (context)
        map.insert(QStringLiteral("context"), *context);
    return map;
}

MediaAttachment MediaAttachment::fromJson(const QVariantMap &map) {
    MediaAttachment a;
    a.type = map.value(QStringLiteral("type")).toString();
    a.url = map.value(QStringLiteral("url")).toString();
    a.title = textAt(map, "title");
    a.description = textAt(map, "description");
    a.thumbnailUrl = textAt(map, "thumbnail_url");
    bool ok = false;
    const QVariant d = map.value(QStringLiteral("duration"));
    const double seconds = d.toDouble(&ok);
    if (d.isValid() && !d.isNull() && ok)
        a.duration = qRound64(seconds);
    a.executionId = textAt(map, "execution_id");
    a.metadata = mapAt(map, "metadata");
    a.localPath = textAt(map, "local_path");
    a.localOnly = map.value(QStringLiteral("local_only")).toBool();
    a.expired = map.value(QStringLiteral("expired")).toBool();
    a.expiredReason = textAt(map, "expiredReason");
    a.context = mapAt(map, "context");
    return a;
}

} // namespace qm
