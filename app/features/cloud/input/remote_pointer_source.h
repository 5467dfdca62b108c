#pragma once
// Which pointing device the events over an item come from: the mouse, a pen or a
// touchpad, each named by the id the windowing system gives it (on X11 the input
// device's id). Qt numbers every mouse event's point 0, so the device is what tells one
// pointer from another; the remote screen page sends it as the pointer's id.

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QPointingDevice;

namespace qm {

class RemotePointerSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The item whose mouse, hover and tablet events are watched (they are not taken).
    Q_PROPERTY(QQuickItem *target READ target WRITE setTarget NOTIFY targetChanged)
    // The device of the newest event seen; before any, the system's primary pointer.
    Q_PROPERTY(int deviceId READ deviceId NOTIFY deviceIdChanged)

public:
    explicit RemotePointerSource(QObject *parent = nullptr);

    QQuickItem *target() const { return m_target; }
    void setTarget(QQuickItem *target);
    int deviceId() const { return m_deviceId; }

    // The id a device goes by on the wire: the system's id, 1 when it gives none.
    static int idOf(const QPointingDevice *device);

Q_SIGNALS:
    void targetChanged();
    void deviceIdChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QQuickItem> m_target;
    int m_deviceId;
};

} // namespace qm
