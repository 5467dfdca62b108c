#include "features/reels/reel_video_surface.h"

#include <QPainter>

namespace qm::reels {

ReelVideoSurface::ReelVideoSurface(QQuickItem *parent) : QQuickPaintedItem(parent) { setOpaquePainting(false); }

void ReelVideoSurface::setVideoFrame(const QVideoFrame &frame) {
    const bool had = hasFrame();
    QImage image = frame.isValid() ? frame.toImage() : QImage();
    if (image.isNull() && !had)
        return;
    m_image = std::move(image);
    update();
    if (had != hasFrame())
        Q_EMIT hasFrameChanged();
}

void ReelVideoSurface::paint(QPainter *painter) {
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    // Cropped to fill: the picture's middle at the item's shape.
    const QSizeF box = size();
    const QSizeF picture = m_image.size();
    const qreal scale = std::max(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF seen(box.width() / scale, box.height() / scale);
    const QRectF source(QPointF((picture.width() - seen.width()) / 2, (picture.height() - seen.height()) / 2), seen);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(QPointF(0, 0), box), m_image, source);
}

} // namespace qm::reels
