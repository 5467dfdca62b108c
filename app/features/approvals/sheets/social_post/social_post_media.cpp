#include "features/approvals/sheets/social_post/social_post_media.h"

#include "features/approvals/sheets/social_post/social_post_rules.h"

namespace qm {

namespace {

constexpr int kArtworkDepth = 5;

const char *const kArtworkKeys[] = {
    "image_url",         "cover_url",      "artwork_url",   "thumbnail_url", "image",
    "imageUrl",          "coverUrl",       "artworkUrl",    "thumbnailUrl",  "generated_image_url",
    "generatedImageUrl", "temp_image_url", "album_art_url", "albumArtUrl"};
const char *const kArtworkContainers[] = {"media",       "result",     "output",  "final_output", "finalOutput",
                                          "tool_result", "toolResult", "payload", "widgetConfig", "widget_config"};
const char *const kArtworkLists[] = {"media_items", "mediaItems", "songs", "tracks", "outputs"};

// A value met while searching for artwork: text, else nothing.
QString mediaText(const QVariant &value) {
    if (value.typeId() != QMetaType::QString)
        return {};
    return value.toString().trimmed();
}

// A key read as text: missing or null is empty; any other kind is a fault of the document.
QString keyText(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() != QMetaType::QString)
        throw MediaKindError(QStringLiteral("\"%1\" holds %2, not text")
                                 .arg(QString::fromLatin1(key), QString::fromLatin1(value.typeName()))
                                 .toStdString());
    return value.toString().trimmed();
}

QString walkArtwork(const QVariant &node, int depth) {
    if (depth > kArtworkDepth)
        return {};
    if (node.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = node.toMap();
        for (const char *key : kArtworkKeys) {
            const QString text = mediaText(map.value(QString::fromLatin1(key)));
            if (!text.isEmpty() && !SocialPostRules::isAudioUrl(text))
                return text;
        }
        for (const char *key : kArtworkContainers) {
            const QString found = walkArtwork(map.value(QString::fromLatin1(key)), depth + 1);
            if (!found.isEmpty())
                return found;
        }
        for (const char *key : kArtworkLists) {
            const QString found = walkArtwork(map.value(QString::fromLatin1(key)), depth + 1);
            if (!found.isEmpty())
                return found;
        }
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QString found = walkArtwork(it.value(), depth + 1);
            if (!found.isEmpty())
                return found;
        }
        return {};
    }
    if (node.typeId() == QMetaType::QVariantList) {
        for (const QVariant &element : node.toList()) {
            const QString found = walkArtwork(element, depth + 1);
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

// A key group read on the document, else in its result containers.
QString mediaGroup(const QVariantMap &document, std::initializer_list<const char *> keys) {
    const QString direct = SocialPostMedia::firstText(document, keys);
    if (!direct.isEmpty())
        return direct;
    for (const char *container : {"result", "final_output", "output", "media"}) {
        const QVariant inner = document.value(QString::fromLatin1(container));
        if (inner.typeId() != QMetaType::QVariantMap)
            continue;
        const QString found = SocialPostMedia::firstText(inner.toMap(), keys);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace

QString SocialPostMedia::firstText(const QVariantMap &map, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const QString text = keyText(map, key);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QStringList SocialPostMedia::textList(const QVariantMap &map, const char *snake, const char *camel) {
    const char *key = snake;
    QVariant value = map.value(QString::fromLatin1(snake));
    if (!value.isValid() || value.isNull()) {
        key = camel;
        value = map.value(QString::fromLatin1(camel));
    }
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList)
        throw MediaKindError(QStringLiteral("\"%1\" holds %2, not a list")
                                 .arg(QString::fromLatin1(key), QString::fromLatin1(value.typeName()))
                                 .toStdString());
    QStringList out;
    for (const QVariant &element : value.toList()) {
        const QString text = element.isNull() ? QString() : element.toString();
        if (!text.isEmpty())
            out.append(text);
    }
    return out;
}

QString SocialPostMedia::primaryMediaUrl(const QVariantMap &document) {
    return firstText(document, {"media_url", "mediaUrl", "video_url", "videoUrl", "audio_url", "audioUrl", "music_url",
                                "musicUrl", "image_url", "imageUrl"});
}

QString SocialPostMedia::artworkUrl(const QVariant &document) { return walkArtwork(document, 0); }

ResolvedMedia SocialPostMedia::resolvedMedia(const QVariantMap &document, const QString &processId,
                                             const QString &contentType) {
    const QString video = mediaGroup(document, {"video_url", "generated_video_url"});
    const QString audio = mediaGroup(document, {"audio_url", "music_url", "track_url", "file_url"});
    const QString image = mediaGroup(document, {"image_url", "generated_image_url"});
    const QString generic = mediaGroup(document, {"result_url", "media_url", "url"});
    const auto musicOrVideo = [](const QString &url) {
        return SocialPostRules::isAudioUrl(url) ? QStringLiteral("music") : QStringLiteral("video");
    };
    if (contentType == QLatin1String("video")) {
        const QString url = video.isEmpty() ? generic : video;
        if (!url.isEmpty() && !SocialPostRules::isAudioUrl(url))
            return {url, QStringLiteral("video")};
    }
    if (contentType == QLatin1String("music")) {
        const QString url = audio.isEmpty() ? generic : audio;
        if (!url.isEmpty())
            return {url, musicOrVideo(url)};
    }
    if (!video.isEmpty())
        return {video, QStringLiteral("video")};
    if (!audio.isEmpty())
        return {audio, musicOrVideo(audio)};
    if (!image.isEmpty())
        return {image, QStringLiteral("image")};
    if (!generic.isEmpty()) {
        const QString lower = generic.toLower();
        if (SocialPostRules::isAudioUrl(generic))
            return {generic, QStringLiteral("music")};
        if (lower.contains(QLatin1String(".mp4")) || lower.contains(QLatin1String("/video/")) ||
            processId.startsWith(QLatin1String("agent_video_")))
            return {generic, QStringLiteral("video")};
        if (processId.startsWith(QLatin1String("agent_music_")))
            return {generic, QStringLiteral("music")};
        return {generic, QStringLiteral("image")};
    }
    return {};
}

bool SocialPostMedia::acceptsResolvedMedia(const QString &contentType, const ResolvedMedia &media,
                                           const QString &processId) {
    if (contentType == QLatin1String("video"))
        return media.type == QLatin1String("video") ||
               (processId.startsWith(QLatin1String("agent_video_")) && !SocialPostRules::isAudioUrl(media.url));
    if (contentType == QLatin1String("music"))
        return media.type == QLatin1String("music") ||
               (processId.startsWith(QLatin1String("agent_music_")) && SocialPostRules::isAudioUrl(media.url));
    if (contentType == QLatin1String("image"))
        return media.type == QLatin1String("image");
    return true;
}

DraftMedia SocialPostMedia::draftMedia(const QVariantMap &draft, const QString &sheetContentType,
                                       const QString &resolvedContentType) {
    const QString draftType = firstText(draft, {"content_type"});
    const QString video = firstText(draft, {"video_url", "videoUrl"});
    const QString audio = firstText(draft, {"audio_url", "audioUrl", "music_url", "musicUrl"});
    const QString image = firstText(draft, {"image_url", "imageUrl"});
    DraftMedia out;
    const bool music = draftType == QLatin1String("music") || resolvedContentType == QLatin1String("music") ||
                       sheetContentType == QLatin1String("music");
    if (music && !image.isEmpty() && !SocialPostRules::isAudioUrl(image))
        out.artwork = image;
    else
        out.artwork = artworkUrl(draft);
    if (!audio.isEmpty() && (draftType == QLatin1String("music") || SocialPostRules::isAudioUrl(audio))) {
        out.type = QStringLiteral("music");
        out.url = audio;
    } else if (!video.isEmpty()) {
        out.type = SocialPostRules::isAudioUrl(video) ? QStringLiteral("music") : QStringLiteral("video");
        out.url = video;
    } else if (!audio.isEmpty()) {
        out.type = QStringLiteral("music");
        out.url = audio;
    } else if (!image.isEmpty() && draftType != QLatin1String("music")) {
        out.type = QStringLiteral("image");
        out.url = image;
    }
    return out;
}

} // namespace qm
