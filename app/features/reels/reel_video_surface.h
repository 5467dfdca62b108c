#pragma once
// Draws a reel's video frames where Qt Quick renders in software (a computer without
// OpenGL): the VideoOutput's picture node needs a graphics device and shows nothing
// there. Frames arrive as from a video sink (setVideoFrame) and are painted to fill the
// item, cropped to keep their shape.

#include <QQuickPaintedItem>
#include <QVideoFrame>
#include <QtQml/qqmlregistration.h>

namespace qm::reels {

class ReelVideoSurface : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasFrame READ hasFrame NOTIFY hasFrameChanged)
public:
    explicit ReelVideoSurface(QQuickItem *parent = nullptr);

    void setVideoFrame(const QVideoFrame &frame);
    bool hasFrame() const { return !m_image.isNull(); }
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void hasFrameChanged();

private:
    QImage m_image;
};

} // namespace qm::reels
