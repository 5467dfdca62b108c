#pragma once
// An avatar's cover picture: the saved address, the fields that save or clear it and
// the picture made ready for upload.
//
// A cover goes into a public document, so every picture is decoded, turned upright by
// its orientation tag, narrowed to 1920 pixels wide when wider and encoded again as
// JPEG at quality 92: nothing of the file's own metadata (a location, the camera) is
// uploaded, whatever its format or size.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace qm {

struct CoverUpload {
    QByteArray bytes;
    QString contentType; // "image/jpeg"
    QString extension;   // "jpg"
};

namespace avatar_cover {

inline constexpr int kMaxWidth = 1920;
inline constexpr int kJpegQuality = 92;

// The stored cover address from the copies in order of preference (a null pointer is
// skipped). In each copy: a "coverImageUrl" text is the answer when not blank, and a
// blank one ends the search with none (the cover was removed); otherwise a non-blank
// "cover_image_url" is the answer. Trimmed.
std::optional<QString> savedCoverUrl(const QVariantMap *first, const QVariantMap *second = nullptr);

// A new address: {"coverImageUrl": address, "coverPosition": null}. No address and
// removed: "coverImageUrl" "", "cover_image_url" deleted, "coverPosition" null.
// Otherwise no fields.
QVariantMap coverSaveFields(bool removed, const std::optional<QString> &newUrl);

// The picture ready for upload (see above); none when the bytes are no picture.
// Blocking: run it on a worker.
std::optional<CoverUpload> prepareCoverUpload(const QByteArray &bytes);

// The picture of the bytes turned upright by its orientation tag; null when the
// bytes are no picture.
QImage readUpright(const QByteArray &bytes);
// The picture's pixels alone as JPEG at the quality (no text or metadata of the
// source); none when it cannot be encoded.
std::optional<QByteArray> cleanJpeg(const QImage &picture, int quality);

} // namespace avatar_cover
} // namespace qm
