#include "services/ai/video_delivery.h"

#include "foundation/values.h"
#include "services/editor/editor_launcher.h"
#include "services/requests/review_media.h"

#include <QRegularExpression>

#include <cmath>

namespace qm {

namespace {

// A text field of the delivery: only a text counts (a number or a flag gives ""),
// trimmed and cut to its limit.
QString textOf(const QVariantMap &map, KeyNames keys, qsizetype limit = 2000) {
    const auto value = readAny(map, keys);
    if (!value || value->typeId() != QMetaType::QString)
        return {};
    return value->toString().trimmed().left(limit);
}

} // namespace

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
    out.videoUrl = textOf(d, {"video_url", "videoUrl"});
    if (!isOurStorageUrl(out.videoUrl))
        return std::nullopt;
    const QString cover = textOf(d, {"cover_url", "coverUrl"});
    out.coverUrl = isOurStorageUrl(cover) ? cover : QString();
    out.projectId = projectIdOf(textOf(d, {"project_id", "projectId"}));
    out.title = textOf(d, {"title"}, 120);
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
    // The media item keeps its own address, cover, title and length; the delivery
    // only adds the project the editor link opens.
    QVariantMap delivery;
    if (!projectId.isEmpty())
        delivery.insert(QStringLiteral("projectId"), projectId);
    return QVariantMap{{QStringLiteral("delivery"), delivery}};
}

} // namespace qm
