#include "models/generation_process.h"

#include "foundation/values.h"
#include "models/nested_lookup.h"

namespace qm {

QString GenerationProcess::pathFor(const QString &executionId) {
    return QString::fromLatin1(kCollection) + QLatin1Char('/') + executionId;
}

GenerationProcess GenerationProcess::fromFirestore(const QString &id, const QVariantMap &data) {
    GenerationProcess process;
    process.executionId = id;
    process.status = stringText(data.value(QStringLiteral("status"))).trimmed();
    process.data = data;
    return process;
}

QVariantMap GenerationProcess::extractMediaFromGenerationDoc(const QVariantMap &data) {
    QString url;
    QString type;
    url = lookup::findFirstStringByKeys(data, {QStringLiteral("video_url"), QStringLiteral("generated_video_url"),
                                               QStringLiteral("rendered_video_url")});
    if (!url.isEmpty()) {
        type = QStringLiteral("video");
    } else if (url = lookup::findFirstStringByKeys(
                   data, {QStringLiteral("audio_url"), QStringLiteral("music_url"), QStringLiteral("track_url")});
               !url.isEmpty()) {
        type = QStringLiteral("music");
    } else if (url = lookup::findFirstStringByKeys(data, {QStringLiteral("result_url"), QStringLiteral("media_url"),
                                                          QStringLiteral("file_url"), QStringLiteral("url")});
               !url.isEmpty()) {
        const QString lower = url.toLower();
        if (lower.contains(QLatin1String(".mp4")) || lower.contains(QLatin1String(".mov")))
            type = QStringLiteral("video");
        else if (lower.contains(QLatin1String(".mp3")) || lower.contains(QLatin1String(".wav")) ||
                 lower.contains(QLatin1String(".m4a")))
            type = QStringLiteral("music");
        else
            type = QStringLiteral("image");
    } else if (url = lookup::findFirstStringByKeys(
                   data, {QStringLiteral("image_url"), QStringLiteral("generated_image_url")});
               !url.isEmpty()) {
        type = QStringLiteral("image");
    } else {
        return {};
    }
    QVariantMap media{{QStringLiteral("media_url"), url}, {QStringLiteral("media_type"), type}};
    const QString thumbnail =
        lookup::pickString(data, {QStringLiteral("thumbnail_url"), QStringLiteral("cover_url"),
                                  QStringLiteral("image_url"), QStringLiteral("generated_image_url")});
    if (!thumbnail.isEmpty())
        media.insert(QStringLiteral("thumbnail_url"), thumbnail);
    return media;
}

} // namespace qm
