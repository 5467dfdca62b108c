#pragma once
// What a publishing step would post, shown before the person approves it: the video,
// the caption, where and when. Read from a gate's stored preview, from a server tool's
// arguments or from an action-required event; written back as a map for storage; shown
// as request parts. Media are shown only from the application's own storage.

#include "features/requests/request_model.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace qm {

struct ApprovalPreview {
    QList<ReviewMediaItem> media;
    QString caption;
    QString where; // where it goes, in words
    QString when;  // "now", another time in words, or empty

    static constexpr qsizetype kCaptionMax = 2200;
    static constexpr qsizetype kWhereMax = 160;
    static constexpr qsizetype kWhenMax = 80;

    // The stored form: "media" (maps of "type", "url", and "poster" and "label" when not
    // empty), and "caption", "where" and "when" when not empty. None for none.
    static std::optional<QVariantMap> previewJson(const std::optional<ApprovalPreview> &preview);
    // The preview of a "publish" tool call that publishes a video; none for anything
    // else, and when it has neither a video nor a caption.
    static std::optional<ApprovalPreview> approvalPreviewOf(const QString &tool,
                                                            const std::optional<QVariantMap> &arguments);
    // The preview of a "publish" event: its video (an absent media type counts as a
    // video) and its draft text.
    static std::optional<ApprovalPreview> eventPreviewOf(const QString &draftText,
                                                         const std::optional<QString> &mediaType,
                                                         const QString &mediaUrl, const QString &thumbnailUrl,
                                                         const QString &tool);
    // A stored preview read back (media as review media, so only from own storage;
    // caption, where and when only as texts, trimmed and cut); none unless it is a map
    // with media or a caption.
    static std::optional<ApprovalPreview> cleanPreview(const QVariant &stored);
    // "your Quillmere feed, TikTok and Instagram" of a list or a comma-separated text.
    static QString whereWords(const QVariant &platforms);
    // "Goes to TikTok as soon as you tap Publish." / "Goes to TikTok tomorrow at 9."
    static QString whereWhenLine(const QString &when, const QString &where, const QString &tapWord);

    // The request parts: the media, the caption (read only), the where-and-when note.
    QList<RequestThing> things(const QString &tapWord) const;

    bool operator==(const ApprovalPreview &) const = default;
};

} // namespace qm
