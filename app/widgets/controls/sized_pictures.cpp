#include "widgets/controls/sized_pictures.h"

#include <QImageReader>
#include <QQmlEngine>
#include <QQuickImageProvider>

#include <algorithm>
#include <cmath>

namespace qm {

namespace {

// The image provider's address: "<width>x<height>/<the picture's address, encoded>".
QString sizedPictureId(const QUrl &url, int width, int height) {
    return QStringLiteral("%1x%2/%3")
        .arg(width)
        .arg(height)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(url.toString())));
}

// The path the picture's address names (":/..." for a resource); empty for an address
// this provider does not read.
QString sizedPicturePath(const QUrl &url) {
    if (url.isLocalFile())
        return url.toLocalFile();
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    return {};
}

class SizedPictureProvider : public QQuickImageProvider {
public:
    // Asked on the picture loader's thread, never on the window's.
    SizedPictureProvider()
        : QQuickImageProvider(QQmlImageProviderBase::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading) {}

    QImage requestImage(const QString &id, QSize *size, const QSize &) override {
        const qsizetype slash = id.indexOf(QLatin1Char('/'));
        const QStringList sides = id.left(slash).split(QLatin1Char('x'));
        if (slash < 0 || sides.size() != 2)
            return {};
        const QSize box(sides.at(0).toInt(), sides.at(1).toInt());
        const QUrl url(QUrl::fromPercentEncoding(id.mid(slash + 1).toLatin1()));
        const QString path = sizedPicturePath(url);
        if (path.isEmpty() || box.isEmpty())
            return {};
        QSize original;
        QImage image = SizedPictures::decodeCovering(path, box, &original);
        if (size)
            *size = image.size();
        return image;
    }
};

} // namespace

SizedPictures *SizedPictures::create(QQmlEngine *engine, QJSEngine *) {
    if (engine && !engine->imageProvider(QString::fromLatin1(kProvider)))
        engine->addImageProvider(QString::fromLatin1(kProvider), new SizedPictureProvider);
    return new SizedPictures;
}

QString SizedPictures::addressFor(const QUrl &url, int width, int height) {
    if (width <= 0 || height <= 0 || sizedPicturePath(url).isEmpty())
        return url.toString();
    return QStringLiteral("image://%1/%2").arg(QString::fromLatin1(kProvider), sizedPictureId(url, width, height));
}

QSize SizedPictures::coveringSize(QSize own, QSize box) {
    if (own.isEmpty() || box.isEmpty())
        return own;
    const double scale =
        std::min(1.0, std::max(double(box.width()) / own.width(), double(box.height()) / own.height()));
    return {std::max(1, int(std::ceil(own.width() * scale))), std::max(1, int(std::ceil(own.height() * scale)))};
}

QImage SizedPictures::decodeCovering(const QString &path, QSize box, QSize *original) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize own = reader.size();
    // A picture turned by its file's orientation covers the box turned too.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        own.transpose();
    if (original)
        *original = own;
    if (own.isValid() && !box.isEmpty()) {
        QSize scaled = coveringSize(own, box);
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            scaled.transpose();
        if (scaled != reader.size())
            reader.setScaledSize(scaled);
    }
    return reader.read();
}

} // namespace qm
