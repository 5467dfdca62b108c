#include "features/cloud/input/remote_pointer_source.h"

#include <QEvent>
#include <QEventPoint>
#include <QPointingDevice>

#include <limits>

namespace qm {

RemotePointerSource::RemotePointerSource(QObject *parent)
    : QObject(parent), m_deviceId(idOf(QPointingDevice::primaryPointingDevice())) {}

int RemotePointerSource::idOf(const QPointingDevice *device) {
    if (!device)
        return 1;
    const qint64 id = device->systemId();
    if (id <= 0 || id > std::numeric_limits<int>::max())
        return 1;
    return int(id);
}

void RemotePointerSource::setTarget(QQuickItem *target) {
    if (m_target == target)
        return;
    if (m_target)
        m_target->removeEventFilter(this);
    m_target = target;
    if (m_target)
        m_target->installEventFilter(this);
    Q_EMIT targetChanged();
}

bool RemotePointerSource::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_target && event->isPointerEvent()) {
        const QEvent::Type type = event->type();
        const bool watchedKind = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
                                 type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove ||
                                 type == QEvent::HoverEnter || type == QEvent::HoverMove ||
                                 type == QEvent::HoverLeave || type == QEvent::TabletPress ||
                                 type == QEvent::TabletMove || type == QEvent::TabletRelease || type == QEvent::Wheel;
        if (watchedKind) {
            const int id = idOf(static_cast<QPointerEvent *>(event)->pointingDevice());
            if (id != m_deviceId) {
                m_deviceId = id;
                Q_EMIT deviceIdChanged();
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace qm
