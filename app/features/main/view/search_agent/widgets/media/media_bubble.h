#pragma once
// Which card shows one media item of an agent turn (QML singleton MediaBubbles), and
// the item record a turn's media event makes: a picture (its address, title and
// take context), a song (cover, length in whole seconds, its music id) or a video
// (description, length, job, expiry, size, computer-only path, review and scene list
// ids, poster).

#include "models/agent/media_attachment.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace qm {

// The item of a turn's media row: the media event's map with its normalised "kind"
// ("image", "music", "video", or another kind kept as it is).
MediaAttachment mediaAttachmentOfEvent(const QVariantMap &row);

// The card for an item, first match wins: "expired" (any expired item), "agentImage"
// (a picture with a take context), "image", "music", "deliveredVideo" (a video whose
// context carries a delivery of its own address), "localVideo" (computer-only, a
// local path, or an address that is a path), "chatVideo", else "other".
QString mediaCardFor(const MediaAttachment &item);

// The delivered video's project id ("" for none) and its title ("Your video" when blank).
QString deliveredVideoProject(const MediaAttachment &item);
QString deliveredVideoTitle(const MediaAttachment &item);
// The local video card's title ("Rendered video" when blank) and subtitle:
// "<width>×<height>" (whole numbers), "<duration>s" (above 0), "on your computer".
QString localVideoTitle(const MediaAttachment &item);
QString localVideoSubtitle(const MediaAttachment &item);
// The full path of a video rendered on this computer (relative paths are inside the
// product folder), or "" when no such file is here.
QString localVideoFile(const QString &localPath);

// The prompt the full-screen viewer of an item carries: only for an item whose title
// (trimmed, any case) is "generated image", "image edit" or "image": the metadata's
// context prompt, else the description, else ""; none for any other title.
std::optional<QString> mediaViewerPrompt(const MediaAttachment &item);

// The expired notice's two lines.
QString expiredMediaHeadline(const MediaAttachment &item);
QString expiredMediaDetail(const MediaAttachment &item);

class MediaBubbles : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QVariantMap attachmentOf(const QVariantMap &row) const { return mediaAttachmentOfEvent(row).toJson(); }
    Q_INVOKABLE QString cardFor(const QVariantMap &attachment) const {
        return mediaCardFor(MediaAttachment::fromJson(attachment));
    }
    Q_INVOKABLE QString deliveredProject(const QVariantMap &attachment) const {
        return deliveredVideoProject(MediaAttachment::fromJson(attachment));
    }
    Q_INVOKABLE QString deliveredTitle(const QVariantMap &attachment) const {
        return deliveredVideoTitle(MediaAttachment::fromJson(attachment));
    }
    Q_INVOKABLE QString localTitle(const QVariantMap &attachment) const {
        return localVideoTitle(MediaAttachment::fromJson(attachment));
    }
    Q_INVOKABLE QString localSubtitle(const QVariantMap &attachment) const {
        return localVideoSubtitle(MediaAttachment::fromJson(attachment));
    }
    Q_INVOKABLE QString localFile(const QString &localPath) const { return localVideoFile(localPath); }
    // Opens the picture in the website's image editor; "" when it opened (or there is
    // no address), else the sentence that says where the editor is.
    Q_INVOKABLE QString openImageEditor(const QString &imageUrl) const;
    // The viewer's prompt ("" for none).
    Q_INVOKABLE QString viewerPrompt(const QVariantMap &attachment) const {
        return mediaViewerPrompt(MediaAttachment::fromJson(attachment)).value_or(QString());
    }
    Q_INVOKABLE QString expiredHeadline(const QVariantMap &attachment) const {
        return expiredMediaHeadline(MediaAttachment::fromJson(attachment));
    }
    Q_INVOKABLE QString expiredDetail(const QVariantMap &attachment) const {
        return expiredMediaDetail(MediaAttachment::fromJson(attachment));
    }
};

} // namespace qm
