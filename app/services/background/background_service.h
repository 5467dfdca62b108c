#pragma once
// Keeps a chosen Bluetooth LE device connected while the application runs: a
// persistent notification, a check every 5 s, a scan when the device is not among
// the connected ones. It works from the preferences "bg_device_id" and
// "bg_device_name" and runs only when they are set.
//
// On the desktop nothing sets those preferences and there is no Bluetooth LE
// binding, so the service stays idle: a start finds no device and does nothing.

#include <QString>
#include <QStringList>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

// The Bluetooth LE radio as one seam. The desktop has none (NoBluetoothCentral).
class BluetoothCentral {
public:
    virtual ~BluetoothCentral() = default;
    // Ids of the devices connected now.
    virtual QCoro::Task<QStringList> connectedDeviceIds() = 0;
    virtual bool isScanning() const = 0;
    virtual QCoro::Task<void> startScan() = 0;
    virtual QCoro::Task<void> stopScan() = 0;
    // The first batch of scan results (device ids), or nothing within timeoutMs.
    virtual QCoro::Task<QStringList> nextScanBatch(qint64 timeoutMs) = 0;
};

class BackgroundService {
public:
    static constexpr const char *kDeviceIdKey = "bg_device_id";
    static constexpr const char *kDeviceNameKey = "bg_device_name";
    static constexpr const char *kStateKey = "bg_service_state";
    static constexpr const char *kStateConnecting = "Connecting";
    static constexpr const char *kStateDisconnected = "DISCONNECTED";

    static constexpr int kNotificationId = 888;
    static constexpr const char *kNotificationTitle = "Quillmere Active Connection";
    static constexpr const char *kNotificationText = "Maintaining device connection in background";
    static constexpr const char *kChannelId = "quillmere_device_channel";
    static constexpr const char *kChannelName = "Quillmere Device Service";

    static constexpr qint64 kCheckIntervalMs = 5'000;
    static constexpr qint64 kScanBatchTimeoutMs = 5'000;
    static constexpr qint64 kScanRestartPauseMs = 200;

    static QCoro::Task<void> initialize();
    static QCoro::Task<void> startService();
    static QCoro::Task<void> stopService();
    static QCoro::Task<void> setDeviceToConnect(QString deviceId, QString deviceName);

    static bool isRunning();

    // Replaces the Bluetooth seam (tests); the default is the desktop's "none".
    static void setBluetooth(std::shared_ptr<BluetoothCentral> central);
    static void resetForTests();
};

} // namespace qm
