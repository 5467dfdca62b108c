#include "services/avatars/avatar_picture.h"

#include "services/avatar/studio/avatar_cover.h"

#include <QFile>
#include <QImage>

#include <cmath>

namespace qm::avatar_picture {

QSize scaledSize(QSize source) {
    if (source.width() <= 0 || source.height() <= 0)
        return {};
    if (source.width() > source.height()) {
        const int height = static_cast<int>(std::lround(double(source.height()) * kSide / source.width()));
        return {kSide, std::max(1, height)};
    }
    const int width = static_cast<int>(std::lround(double(source.width()) * kSide / source.height()));
    return {std::max(1, width), kSide};
}

std::optional<QByteArray> avatarJpeg(const QByteArray &bytes) {
    const QImage picture = avatar_cover::readUpright(bytes);
    if (picture.isNull())
        return std::nullopt;
    const QImage scaled = picture.scaled(scaledSize(picture.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return avatar_cover::cleanJpeg(scaled, kQuality);
}

FileRead readPictureFile(const QString &path, QByteArray *bytes) {
    bytes->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileRead::unreadable;
    if (file.size() > kMaxFileBytes)
        return FileRead::tooLarge;
    QByteArray read = file.read(kMaxFileBytes + 1);
    if (read.size() > kMaxFileBytes)
        return FileRead::tooLarge;
    if (file.error() != QFileDevice::NoError)
        return FileRead::unreadable;
    *bytes = std::move(read);
    return FileRead::read;
}

} // namespace qm::avatar_picture
