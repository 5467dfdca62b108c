#include "features/cloud/screen/remote_video_item.h"

#include "features/cloud/screen/cloud_screen_page.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

namespace qm {

RemoteVideoItem::RemoteVideoItem(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

void RemoteVideoItem::setModel(CloudScreenPageModel *model) {
    if (m_model == model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model)
        connect(m_model, &CloudScreenPageModel::frameArrived, this, &QQuickItem::update);
    Q_EMIT modelChanged();
    update();
}

QSGNode *RemoteVideoItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    auto *node = static_cast<QSGSimpleTextureNode *>(old);
    const QImage image = m_model ? m_model->frame() : QImage();
    if (image.isNull() || width() <= 0 || height() <= 0) {
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new QSGSimpleTextureNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    const quint64 serial = m_model->frameSerial();
    if (serial != m_drawnSerial || !node->texture()) {
        m_drawnSerial = serial;
        node->setTexture(window()->createTextureFromImage(image));
        ++m_framesDrawn;
        QMetaObject::invokeMethod(this, &RemoteVideoItem::framesDrawnChanged, Qt::QueuedConnection);
    }
    node->setRect(boundingRect());
    return node;
}

} // namespace qm
