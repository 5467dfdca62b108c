#pragma once
// The picture of an avatar as it is stored: turned upright by its orientation tag,
// scaled with its aspect kept so that the longer side is 512 pixels (smaller pictures
// are enlarged), and encoded as JPEG at quality 85 with none of the source file's
// metadata.

#include <QByteArray>
#include <QSize>

#include <optional>

namespace qm::avatar_picture {

inline constexpr int kSide = 512;
inline constexpr int kQuality = 85;

// The size a picture of that size is scaled to.
QSize scaledSize(QSize source);
// The stored JPEG of the picture bytes; none when they are no picture. Blocking: run
// it on a worker.
std::optional<QByteArray> avatarJpeg(const QByteArray &bytes);

} // namespace qm::avatar_picture
