#include "core/sized_pictures.h"

#include <QImageReader>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>

#include <algorithm>
#include <cmath>

namespace qm::sized_pictures {

namespace {

// The path the picture's address names (":/..." for a resource); empty for an address
// this provider does not read.
QString pathOf(const QUrl &url) {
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

    // id is "<width>x<height>/<address, percent-encoded>".
    QImage requestImage(const QString &id, QSize *size, const QSize &) override {
        const qsizetype slash = id.indexOf(QLatin1Char('/'));
        const QStringList sides = id.left(slash).split(QLatin1Char('x'));
        if (slash < 0 || sides.size() != 2)
            return {};
        const QSize box(sides.at(0).toInt(), sides.at(1).toInt());
        const QString path = pathOf(QUrl(QUrl::fromPercentEncoding(id.mid(slash + 1).toUtf8())));
        if (path.isEmpty() || box.isEmpty())
            return {};
        QImage image = decodeCovering(path, box, nullptr);
        if (size)
            *size = image.size();
        return image;
    }
};

} // namespace

void install(QQmlEngine *engine) {
    if (!engine || engine->imageProvider(QString::fromLatin1(kProvider)))
        return;
    engine->addImageProvider(QString::fromLatin1(kProvider), new SizedPictureProvider);
    engine->rootContext()->setContextProperty(QString::fromLatin1(kContextName), QString::fromLatin1(kProvider));
}

QString addressFor(const QUrl &url, int width, int height) {
    if (width <= 0 || height <= 0 || pathOf(url).isEmpty())
        return url.toString();
    // encodeURIComponent in the round picture's QML encodes the same characters.
    return QStringLiteral("image://%1/%2x%3/%4")
        .arg(QString::fromLatin1(kProvider))
        .arg(width)
        .arg(height)
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(url.toString(), "!'()*")));
}

QSize coveringSize(QSize own, QSize box) {
    if (own.isEmpty() || box.isEmpty())
        return own;
    const double scale =
        std::min(1.0, std::max(double(box.width()) / own.width(), double(box.height()) / own.height()));
    return {std::max(1, int(std::ceil(own.width() * scale))), std::max(1, int(std::ceil(own.height() * scale)))};
}

QImage decodeCovering(const QString &path, QSize box, QSize *original) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize own = reader.size();
    // A picture turned by its file's orientation covers the box turned too.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    if (turned)
        own.transpose();
    if (original)
        *original = own;
    if (own.isValid() && !box.isEmpty()) {
        QSize scaled = coveringSize(own, box);
        if (turned)
            scaled.transpose();
        if (scaled != reader.size())
            reader.setScaledSize(scaled);
    }
    return reader.read();
}

} // namespace qm::sized_pictures
