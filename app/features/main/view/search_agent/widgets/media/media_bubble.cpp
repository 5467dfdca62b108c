#include "features/main/view/search_agent/widgets/media/media_bubble.h"

#include "core/api_client.h"
#include "features/main/view/search_agent/widgets/images/agent_image_card.h"
#include "features/main/view/search_agent/widgets/media/media_address.h"
#include "services/ai/video_delivery.h"
#include "services/local/quillmere_paths.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include <cmath>

namespace qm {

namespace {

std::optional<QString> textOf(const QVariantMap &map, const char *key) {
    const QVariant v = map.value(QLatin1String(key));
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

std::optional<QString> trimmedText(const QVariantMap &map, const char *key) {
    const std::optional<QString> text = textOf(map, key);
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

std::optional<qint64> wholeSeconds(const QVariant &value) {
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    if (!value.isValid() || value.isNull() || !ok || !std::isfinite(seconds))
        return std::nullopt;
    return qint64(std::llround(seconds));
}

std::optional<QVariantMap> contextOf(const QVariantMap &row) {
    const QVariant v = row.value(QStringLiteral("context"));
    if (v.typeId() != QMetaType::QVariantMap || v.toMap().isEmpty())
        return std::nullopt;
    return v.toMap();
}

} // namespace

MediaAttachment mediaAttachmentOfEvent(const QVariantMap &row) {
    MediaAttachment a;
    a.type = row.value(QStringLiteral("kind")).toString();
    a.url = row.value(QStringLiteral("url")).toString();
    a.title = textOf(row, "title");
    a.context = contextOf(row);
    if (a.type == QLatin1String("music")) {
        a.thumbnailUrl = textOf(row, "cover_url");
        a.duration = wholeSeconds(row.value(QStringLiteral("duration")));
        a.executionId = textOf(row, "execution_id");
        if (const auto musicId = trimmedText(row, "music_id"))
            a.metadata = QVariantMap{{QStringLiteral("music_id"), *musicId}};
        if (!a.title || a.title->trimmed().isEmpty())
            a.title = QStringLiteral("Generated Music");
    } else if (a.type == QLatin1String("video")) {
        a.description = textOf(row, "description");
        a.thumbnailUrl = textOf(row, "cover_url");
        a.duration = wholeSeconds(row.value(QStringLiteral("duration")));
        a.executionId = textOf(row, "execution_id");
        a.expired = row.value(QStringLiteral("expired")).toBool();
        a.expiredReason = textOf(row, "expiredReason");
        a.localOnly = row.value(QStringLiteral("local_only")).toBool();
        a.localPath = textOf(row, "local_path");
        QVariantMap metadata;
        if (const auto review = trimmedText(row, "review_id"))
            metadata.insert(QStringLiteral("review_id"), *review);
        if (const auto sceneList = trimmedText(row, "scene_list_id"))
            metadata.insert(QStringLiteral("scene_list_id"), *sceneList);
        for (const char *key : {"width", "height"}) {
            const QVariant v = row.value(QLatin1String(key));
            if (v.isValid() && !v.isNull())
                metadata.insert(QLatin1String(key), v);
        }
        if (!metadata.isEmpty())
            a.metadata = metadata;
    }
    return a;
}

QString mediaCardFor(const MediaAttachment &item) {
    if (item.expired)
        return QStringLiteral("expired");
    if (item.type == QLatin1String("image"))
        return item.context && !item.context->isEmpty() ? QStringLiteral("agentImage") : QStringLiteral("image");
    if (item.type == QLatin1String("music"))
        return QStringLiteral("music");
    if (item.type != QLatin1String("video"))
        return QStringLiteral("other");
    if (VideoDelivery::ofMedia(item.context, item.type, item.url))
        return QStringLiteral("deliveredVideo");
    if (item.localOnly || !item.localPath.value_or(QString()).isEmpty() || isLocalMachineMedia(item.url))
        return QStringLiteral("localVideo");
    return QStringLiteral("chatVideo");
}

QString deliveredVideoProject(const MediaAttachment &item) {
    return VideoDelivery::ofMedia(item.context, item.type, item.url).value_or(QString());
}

QString deliveredVideoTitle(const MediaAttachment &item) {
    const QString title = item.title.value_or(QString()).trimmed();
    return title.isEmpty() ? QStringLiteral("Your video") : title;
}

QString localVideoTitle(const MediaAttachment &item) {
    const QString title = item.title.value_or(QString()).trimmed();
    return title.isEmpty() ? QStringLiteral("Rendered video") : title;
}

QString localVideoSubtitle(const MediaAttachment &item) {
    QStringList parts;
    const QVariantMap metadata = item.metadata.value_or(QVariantMap());
    const QVariant width = metadata.value(QStringLiteral("width"));
    const QVariant height = metadata.value(QStringLiteral("height"));
    const auto whole = [](const QVariant &v) {
        const bool number = v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong ||
                            v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::ULongLong ||
                            (v.typeId() == QMetaType::Double && v.toDouble() == std::floor(v.toDouble()));
        return number;
    };
    if (whole(width) && whole(height))
        parts << QStringLiteral("%1\u00D7%2").arg(width.toLongLong()).arg(height.toLongLong());
    if (item.duration && *item.duration > 0)
        parts << QStringLiteral("%1s").arg(*item.duration);
    parts << QStringLiteral("on your computer");
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString localVideoFile(const QString &localPath) {
    const QString trimmed = localPath.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString full = QFileInfo(trimmed).isAbsolute() ? trimmed : QuillmerePaths::resolve(trimmed);
    const QFileInfo info(full);
    return info.isFile() ? info.absoluteFilePath() : QString();
}

QString MediaBubbles::openImageEditor(const QString &imageUrl) const {
    const QString address = imageEditorAddress(imageUrl);
    if (address.isEmpty() || QDesktopServices::openUrl(QUrl(address)))
        return {};
    return QStringLiteral("Image editing is on the web \u2014 open this chat at ") + EnvConfig::websiteBaseUrl() +
           QStringLiteral(" to edit.");
}

QString expiredMediaHeadline(const MediaAttachment &) { return QStringLiteral("This video is no longer available"); }

std::optional<QString> mediaViewerPrompt(const MediaAttachment &item) {
    static const QStringList generic{QStringLiteral("generated image"), QStringLiteral("image edit"),
                                     QStringLiteral("image")};
    if (!generic.contains(item.title.value_or(QString()).trimmed().toLower()))
        return std::nullopt;
    const QVariant context = item.metadata ? item.metadata->value(QStringLiteral("context")) : QVariant();
    const QVariant prompt = context.toMap().value(QStringLiteral("prompt"));
    if (prompt.typeId() == QMetaType::QString && !prompt.toString().trimmed().isEmpty())
        return prompt.toString();
    if (item.description && !item.description->trimmed().isEmpty())
        return *item.description;
    return QString();
}

QString expiredMediaDetail(const MediaAttachment &item) {
    const QString title = item.title.value_or(QString()).trimmed();
    if (title.isEmpty())
        return QStringLiteral("The link expired before it was saved. Ask again to recreate it.");
    return QStringLiteral("The link expired before it was saved. Ask again to recreate \u201C") + title +
           QStringLiteral("\u201D.");
}

} // namespace qm
