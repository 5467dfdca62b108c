#pragma once
// What the device presence pill and its roster show, read from the device channel's
// presence (DevicePresence: the roster of the person's online devices and whether this
// computer is connected), the open web editors (EditorPresence) and the cloud
// computers (CloudComputers). The only things it changes are the computer that runs
// the agent's tasks (chooseTarget) and its one hold on editor presence while a roster
// is open. At most one roster is open in the process, whichever pill opened it.

#include "services/device/channel/editor_presence.h"
#include "services/device/presence/qm_device.h"
#include "services/local/computers/cloud_computers.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

namespace qm {

struct CloudComputer;

class DevicePresenceBar : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY changed)
    Q_PROPERTY(QColor dotColor READ dotColor NOTIFY changed)
    Q_PROPERTY(bool dotIsTertiary READ dotIsTertiary NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool showChevron READ showChevron NOTIFY changed)
    Q_PROPERTY(bool clickable READ clickable NOTIFY changed)
    Q_PROPERTY(bool rosterOpen READ rosterOpen NOTIFY rosterChanged)
    // {"name", "detail", "glyph", "target", "clickable", "device"} per device, last first.
    Q_PROPERTY(QVariantList deviceRows READ deviceRows NOTIFY rosterChanged)
    // {"display", "surface"} for the first six open editors.
    Q_PROPERTY(QVariantList editorRows READ editorRows NOTIFY rosterChanged)
    // {"name", "detail", "running"} for the first six cloud computers.
    Q_PROPERTY(QVariantList computerRows READ computerRows NOTIFY rosterChanged)
    Q_PROPERTY(QString footer READ footer NOTIFY rosterChanged)

public:
    static constexpr int kMaxRows = 6;
    static constexpr QRgb kOnline = 0xFF30A46C;
    static constexpr QRgb kConnecting = 0xFFE2A03F;

    explicit DevicePresenceBar(QObject *parent = nullptr);
    ~DevicePresenceBar() override;

    bool compact() const { return m_compact; }
    void setCompact(bool compact);
    QColor dotColor() const;
    bool dotIsTertiary() const;
    QString label() const;
    QString summary() const;
    bool showChevron() const;
    bool clickable() const;
    bool rosterOpen() const { return s_open == this; }
    QVariantList deviceRows() const;
    QVariantList editorRows() const;
    QVariantList computerRows() const;
    QString footer() const;

    // A click on the pill: closes the roster that is open (from any pill), else opens
    // this one when there are devices: refreshes the cloud computers at once and holds
    // editor presence until it closes.
    Q_INVOKABLE void toggleRoster();
    Q_INVOKABLE void closeRoster();
    // Makes the device of that row the computer that runs the agent's tasks.
    Q_INVOKABLE void chooseTarget(int row);
    // "Watch" on a running computer: closes the roster and asks for its screen.
    Q_INVOKABLE void watch(int row);
    // Opens the remote screen page of a computer; completes when the page has closed.
    static QCoro::Task<void> openScreen(CloudComputer computer);
    // {"left", "maxHeight", "width"} of the roster under a pill.
    Q_INVOKABLE static QVariantMap placement(double overlayWidth, double overlayHeight, double pillLeft,
                                             double pillWidth, double top);

    // The text of an open editor session: "Board", "Image", "Studio" (video), "Chat",
    // or the surface itself, then " · " and the trimmed title when there is one.
    static QString editorDisplay(const QmEditorSession &session);
    // The detail line of a device row.
    static QString deviceDetail(const QmDevice &device);
    // The primary device: the first target of the roster, else its last device.
    static const QmDevice *primaryDevice(const QList<QmDevice> &roster);

Q_SIGNALS:
    void changed();
    void rosterChanged();
    // A running cloud computer's screen was asked for (the remote screen page opens it).
    void watchRequested(const QString &computerName, const QString &deviceSelector);

private:
    QList<QmDevice> shownDevices() const;

    bool m_compact = false;
    QList<QmDevice> m_pillDevices;
    static inline QPointer<DevicePresenceBar> s_open;
};

} // namespace qm
