#pragma once
// A finished video that a tool result delivers to the person: its address on the
// application's own storage, its cover, its project, title and length.

#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

struct VideoDelivery {
    QString videoUrl;
    QString coverUrl;
    QString projectId;
    QString title;
    std::optional<double> durationSec;

    // The delivery a tool result carries (in itself or in its "data" map); none when
    // it carries none, failed ("ok" false) or points outside own storage.
    static std::optional<VideoDelivery> ofToolOutput(const std::optional<QVariantMap> &output);
    // {"delivery": {...}} with "projectId" inside when there is a project id.
    QVariantMap context() const;
};

} // namespace qm
