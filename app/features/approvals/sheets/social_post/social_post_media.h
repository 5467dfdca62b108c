#pragma once
// Finding a post's media in the documents the backend rewrites while the agent still
// produces it: the event's "widgetConfig", the post draft and a generation process.
// Text values count only when not blank, and are given trimmed. A key read as text or
// as a list that holds another kind (a number for a content type, a map for an image
// list) throws MediaKindError: the document is not what the backend writes.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <stdexcept>

namespace qm {

class MediaKindError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ResolvedMedia {
    QString url;
    QString type; // "video", "music", "image" or empty
    bool operator==(const ResolvedMedia &) const = default;
};

struct DraftMedia {
    QString url;
    QString type;
    QString artwork;
};

class SocialPostMedia {
public:
    SocialPostMedia() = delete;

    // The first of media_url, mediaUrl, video_url, … image_url, imageUrl that holds text.
    static QString primaryMediaUrl(const QVariantMap &document);
    // Artwork anywhere in the document (at most 5 levels deep): a cover, image or
    // thumbnail address that is not audio.
    static QString artworkUrl(const QVariant &document);
    // The media a generation process resolved, for a post of that content type.
    static ResolvedMedia resolvedMedia(const QVariantMap &document, const QString &processId,
                                       const QString &contentType);
    static bool acceptsResolvedMedia(const QString &contentType, const ResolvedMedia &media, const QString &processId);
    // The media a post draft names, with its artwork, for the sheet's content type.
    static DraftMedia draftMedia(const QVariantMap &draft, const QString &sheetContentType,
                                 const QString &resolvedContentType);
    // The first key of the map that holds text.
    static QString firstText(const QVariantMap &map, std::initializer_list<const char *> keys);
    // The texts of a list under snake, else under camel, empty ones dropped.
    static QStringList textList(const QVariantMap &map, const char *snake, const char *camel);
};

} // namespace qm
