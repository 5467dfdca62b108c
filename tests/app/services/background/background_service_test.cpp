#include "services/background/background_service.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/notification/local_notifications.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using qm::BackgroundService;

namespace {

// A radio whose scans find the listed devices after a pause.
class FakeCentral : public qm::BluetoothCentral {
public:
    QCoro::Task<QStringList> connectedDeviceIds() override {
        ++connectedCalls;
        co_return connected;
    }
    bool isScanning() const override { return scanning; }
    QCoro::Task<void> startScan() override {
        ++scans;
        scanning = true;
        co_return;
    }
    QCoro::Task<void> stopScan() override {
        scanning = false;
        co_return;
    }
    QCoro::Task<QStringList> nextScanBatch(qint64 timeoutMs) override {
        lastTimeoutMs = timeoutMs;
        co_await qm::delay(batchDelayMs);
        co_return found;
    }
    QStringList connected;
    QStringList found;
    qint64 batchDelayMs = 100;
    qint64 lastTimeoutMs = 0;
    bool scanning = false;
    int connectedCalls = 0;
    int scans = 0;
};

class BackgroundServiceTest : public qm::test::StoreTest {
protected:
    BackgroundServiceTest() { awaitOptions = qm::test::AwaitOptions{10000, 3600 * 1000, 0}; }

    void SetUp() override {
        BackgroundService::resetForTests();
        qm::LocalNotifications::instance().resetForTests();
        qm::log::setPrintSink([this](const QString &line) { lines.append(line); });
    }
    void TearDown() override {
        run(BackgroundService::stopService());
        qm::log::setPrintSink(nullptr);
        BackgroundService::resetForTests();
        StoreTest::TearDown();
    }
    qm::platform::PreferencesStore &prefs() { return qm::platform::Platform::instance().preferences(); }

    QStringList lines;
};

TEST_F(BackgroundServiceTest, OnTheDesktopAStartWithoutAChosenDeviceDoesNothingButShowItsNotification) {
    run(BackgroundService::startService());
    EXPECT_TRUE(BackgroundService::isRunning());
    ASSERT_EQ(qm::LocalNotifications::instance().active().size(), 1);
    const auto note = qm::LocalNotifications::instance().active().first();
    EXPECT_EQ(note.id, 888);
    EXPECT_EQ(note.title, QStringLiteral("Quillmere Active Connection"));
    EXPECT_EQ(note.text, QStringLiteral("Maintaining device connection in background"));
    clock.advance(20'000);
    EXPECT_FALSE(prefs().containsKey(QStringLiteral("bg_service_state")));
    EXPECT_TRUE(lines.isEmpty());

    run(BackgroundService::stopService());
    EXPECT_FALSE(BackgroundService::isRunning());
    EXPECT_TRUE(qm::LocalNotifications::instance().active().isEmpty());
}

TEST_F(BackgroundServiceTest, WithoutARadioTheCheckReportsTheScanErrorAndEndsDisconnected) {
    run(BackgroundService::setDeviceToConnect(QStringLiteral("AA:BB"), QStringLiteral("Band")));
    EXPECT_EQ(prefs().getString(QStringLiteral("bg_device_id")), QStringLiteral("AA:BB"));
    EXPECT_EQ(prefs().getString(QStringLiteral("bg_device_name")), QStringLiteral("Band"));
    EXPECT_EQ(prefs().getString(QStringLiteral("bg_service_state")), QStringLiteral("DISCONNECTED"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Starting scan to find device...")));
    ASSERT_FALSE(lines.filter(QStringLiteral("Scan error: ")).isEmpty());
}

TEST_F(BackgroundServiceTest, ChecksEveryFiveSecondsAndNeverTwoAtOnce) {
    auto central = std::make_shared<FakeCentral>();
    central->batchDelayMs = 7'000; // longer than the check interval
    BackgroundService::setBluetooth(central);
    prefs().setString(QStringLiteral("bg_device_id"), QStringLiteral("AA:BB"));
    prefs().setString(QStringLiteral("bg_device_name"), QStringLiteral("Band"));

    auto started = BackgroundService::startService();
    EXPECT_EQ(prefs().getString(QStringLiteral("bg_service_state")), QStringLiteral("Connecting"));
    clock.advance(5'000); // a tick during the running check returns at once
    EXPECT_EQ(central->scans, 1);
    clock.advance(2'000); // the first check ends (batch came after 7 s)
    run(std::move(started));
    EXPECT_EQ(prefs().getString(QStringLiteral("bg_service_state")), QStringLiteral("DISCONNECTED"));
    EXPECT_EQ(central->lastTimeoutMs, 5'000);
    EXPECT_FALSE(central->scanning);

    central->batchDelayMs = 10;
    clock.advance(3'000); // the tick at 10 s runs a second check
    clock.advance(100);
    EXPECT_EQ(central->scans, 2);
}

} // namespace
