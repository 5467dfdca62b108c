#include "services/background/background_service.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/notification/local_notifications.h"

#include <stdexcept>

namespace qm {

namespace {

// The desktop has no Bluetooth LE radio binding: nothing is connected and a scan
// cannot start.
class NoBluetoothCentral final : public BluetoothCentral {
public:
    QCoro::Task<QStringList> connectedDeviceIds() override { co_return QStringList(); }
    bool isScanning() const override { return false; }
    QCoro::Task<void> startScan() override {
        throw std::runtime_error("Bluetooth LE is not available on this computer");
        co_return;
    }
    QCoro::Task<void> stopScan() override { co_return; }
    QCoro::Task<QStringList> nextScanBatch(qint64) override { co_return QStringList(); }
};

struct BackgroundState {
    std::shared_ptr<BluetoothCentral> bluetooth = std::make_shared<NoBluetoothCentral>();
    bool notificationsReady = false;
    bool running = false;
    bool checking = false;
    std::unique_ptr<Timer> timer;
};

BackgroundState &state() {
    static BackgroundState s;
    return s;
}

platform::PreferencesStore &prefs() { return platform::Platform::instance().preferences(); }

QString key(const char *name) { return QString::fromUtf8(name); }

QString storedDeviceId() { return prefs().getString(key(BackgroundService::kDeviceIdKey)).value_or(QString()); }

void storeState(const char *value) { prefs().setString(key(BackgroundService::kStateKey), QString::fromUtf8(value)); }

QCoro::Task<void> check() {
    auto &s = state();
    if (!s.running || s.checking)
        co_return;
    const QString deviceId = storedDeviceId();
    if (deviceId.isEmpty())
        co_return;
    s.checking = true;
    try {
        storeState(BackgroundService::kStateConnecting);
        auto bluetooth = s.bluetooth;
        const QStringList connected = co_await bluetooth->connectedDeviceIds();
        bool found = connected.contains(deviceId);
        if (!found) {
            try {
                if (bluetooth->isScanning()) {
                    co_await bluetooth->stopScan();
                    co_await delay(BackgroundService::kScanRestartPauseMs);
                }
                log::print(QString::fromUtf8("Starting scan to find device..."));
                co_await bluetooth->startScan();
                QStringList batch;
                try {
                    batch = co_await bluetooth->nextScanBatch(BackgroundService::kScanBatchTimeoutMs);
                } catch (...) {
                    log::print(QString::fromUtf8("Scan result error: ") + log::describeCurrent());
                }
                found = batch.contains(deviceId);
            } catch (...) {
                log::print(QString::fromUtf8("Scan error: ") + log::describeCurrent());
            }
            if (bluetooth->isScanning()) {
                try {
                    co_await bluetooth->stopScan();
                } catch (...) {
                    log::print(QString::fromUtf8("Error stopping scan: ") + log::describeCurrent());
                }
            }
        }
        // Keeping a found device connected belongs to builds with a Bluetooth LE
        // binding; this check only reports the state.
        storeState(BackgroundService::kStateDisconnected);
    } catch (...) {
        log::print(QString::fromUtf8("Background service error: ") + log::describeCurrent());
        storeState(BackgroundService::kStateDisconnected);
    }
    s.checking = false;
}

QCoro::Task<void> disconnect() {
    try {
        if (prefs().containsKey(key(BackgroundService::kDeviceIdKey))) {
            // Without a held connection there is nothing to drop once the device is
            // found among the connected ones.
            auto bluetooth = state().bluetooth;
            co_await bluetooth->connectedDeviceIds();
            storeState(BackgroundService::kStateDisconnected);
        }
    } catch (...) {
        log::print(QString::fromUtf8("Error disconnecting: ") + log::describeCurrent());
    }
}

} // namespace

QCoro::Task<void> BackgroundService::initialize() {
    LocalNotifications::instance().initialize();
    state().notificationsReady = true;
    co_return;
}

bool BackgroundService::isRunning() { return state().running; }

void BackgroundService::setBluetooth(std::shared_ptr<BluetoothCentral> central) {
    state().bluetooth = central ? std::move(central) : std::make_shared<NoBluetoothCentral>();
}

void BackgroundService::resetForTests() {
    state().timer.reset();
    state() = BackgroundState{};
}

QCoro::Task<void> BackgroundService::startService() {
    auto &s = state();
    if (s.running)
        co_return;
    if (!s.notificationsReady)
        co_await initialize();
    s.running = true;
    LocalNotification notification;
    notification.id = kNotificationId;
    notification.title = QString::fromUtf8(kNotificationTitle);
    notification.text = QString::fromUtf8(kNotificationText);
    notification.channelId = QString::fromUtf8(kChannelId);
    notification.channelName = QString::fromUtf8(kChannelName);
    notification.ongoing = true;
    LocalNotifications::instance().show(notification);
    s.timer = std::make_unique<Timer>();
    QObject::connect(s.timer.get(), &Timer::timeout, [] { spawn(check()); });
    s.timer->startPeriodic(kCheckIntervalMs);
    co_await check();
}

QCoro::Task<void> BackgroundService::stopService() {
    auto &s = state();
    s.running = false;
    s.timer.reset();
    co_await disconnect();
    LocalNotifications::instance().cancel(kNotificationId);
}

QCoro::Task<void> BackgroundService::setDeviceToConnect(QString deviceId, QString deviceName) {
    prefs().setString(key(kDeviceIdKey), deviceId);
    prefs().setString(key(kDeviceNameKey), deviceName);
    if (state().running) {
        co_await disconnect();
        co_await check();
    } else {
        co_await startService();
    }
}

} // namespace qm
