#include "services/ai/video_delivery.h"

#include "foundation/values.h"
#include "services/editor/editor_launcher.h"
#include "services/requests/review_media.h"

#include <QRegularExpression>

#include <cmath>

namespace qm {

std::optional<VideoDelivery> VideoDelivery::ofToolOutput(const std::optional<QVariantMap> &output) {
    if (!output)
        return std::nullopt;
    QVariantMap source = *output;
    const QVariant data = source.value(QStringLiteral("data"));
    if (isMap(data) && !source.contains(QStringLiteral("delivery")))
        source = data.toMap();
    const QVariant ok = source.value(QStringLiteral("ok"));
    if (ok.typeId() == QMetaType::Bool && !ok.toBool())
        return std::nullopt;
    const QVariant deliveryValue = source.value(QStringLiteral("delivery"));
    if (!isMap(deliveryValue))
        return std::nullopt;
    const QVariantMap d = deliveryValue.toMap();
    VideoDelivery out;
    out.videoUrl = readString(d, {"video_url", "videoUrl"}).trimmed();
    if (!isOurStorageUrl(out.videoUrl))
        return std::nullopt;
    const QString cover = readString(d, {"cover_url", "coverUrl"}).trimmed();
    out.coverUrl = isOurStorageUrl(cover) ? cover : QString();
    out.projectId = projectIdOf(readString(d, {"project_id", "projectId"}));
    out.title = readString(d, {"title"}).trimmed().left(120);
    const auto duration = readAny(d, {"duration_sec", "durationSec"});
    if (duration && duration->typeId() != QMetaType::QString) {
        const auto seconds = toDouble(*duration);
        if (seconds && std::isfinite(*seconds) && *seconds >= 0)
            out.durationSec = *seconds;
    }
    return out;
}

QString VideoDelivery::projectIdOf(const QString &text) {
    static const QRegularExpression projectPattern(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    const QString project = text.trimmed().left(128);
    return projectPattern.match(project).hasMatch() ? project : QString();
}

std::optional<QString> VideoDelivery::ofMedia(const std::optional<QVariantMap> &context, const QString &kind,
                                              const QString &url) {
    if (!context || kind != QLatin1String("video") || !isOurStorageUrl(url))
        return std::nullopt;
    const QVariant delivery = context->value(QStringLiteral("delivery"));
    if (!isMap(delivery))
        return std::nullopt;
    const QVariant project = delivery.toMap().value(QStringLiteral("projectId"));
    return project.typeId() == QMetaType::QString ? projectIdOf(project.toString()) : QString();
}

QString VideoDelivery::editorHref(const QString &projectId) {
    return projectId.isEmpty() ? QString() : EditorLauncher::docPath(QStringLiteral("studio"), projectId);
}

QVariantMap VideoDelivery::context() const {
    QVariantMap delivery{{QStringLiteral("videoUrl"), videoUrl}};
    if (!coverUrl.isEmpty())
        delivery.insert(QStringLiteral("coverUrl"), coverUrl);
    if (!projectId.isEmpty())
        delivery.insert(QStringLiteral("projectId"), projectId);
    if (!title.isEmpty())
        delivery.insert(QStringLiteral("title"), title);
    if (durationSec)
        delivery.insert(QStringLiteral("durationSec"), *durationSec);
    return QVariantMap{{QStringLiteral("delivery"), delivery}};
}

} // namespace qm
