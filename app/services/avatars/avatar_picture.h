#pragma once
// The picture of an avatar as it is stored: turned upright by its orientation tag,
// scaled with its aspect kept so that the longer side is 512 pixels (smaller pictures
// are enlarged), and encoded as JPEG at quality 85 with none of the source file's
// metadata.

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

namespace qm::avatar_picture {

inline constexpr int kSide = 512;
inline constexpr int kQuality = 85;

// The size a picture of that size is scaled to.
QSize scaledSize(QSize source);
// The stored JPEG of the picture bytes; none when they are no picture. Blocking: run
// it on a worker.
std::optional<QByteArray> avatarJpeg(const QByteArray &bytes);

// A picked picture is read whole to be stored, so it is held to 60 MiB, the editor's
// limit; a larger one is refused with kTooLarge.
inline constexpr qint64 kMaxFileBytes = 62'914'560;
inline constexpr const char *kTooLarge = "Image too large. Max 60 MB.";
enum class FileRead { read, tooLarge, unreadable };
// The bytes of the picture file at path, at most kMaxFileBytes of them: a file larger
// than that (or grown past it while it is read) is not read.
FileRead readPictureFile(const QString &path, QByteArray *bytes);

} // namespace qm::avatar_picture
