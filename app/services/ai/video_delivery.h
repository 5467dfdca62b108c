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
    // What the media item stores of the delivery: {"delivery": {"projectId": ...}},
    // the inner map empty when there is no project id.
    QVariantMap context() const;

    // The project id of a media item that is a delivered video (its context holds a
    // "delivery" map, its kind is "video" and its address is in own storage; "" when
    // the delivery names no valid project), else none.
    static std::optional<QString> ofMedia(const std::optional<QVariantMap> &context, const QString &kind,
                                          const QString &url);
    // The web studio's path of the project ("" for an empty id).
    static QString editorHref(const QString &projectId);
    // A project id as read: trimmed, cut to 128 characters, "" unless only letters,
    // digits, "_" and "-".
    static QString projectIdOf(const QString &text);
};

} // namespace qm
