// Host readings from a made-up /proc and /sys tree, the PCI name database, a private
// message bus with an idle monitor on it, and this machine itself.
#include "platform/host/host_readings.h"

#include "support/fake_idle_monitor.h"
#include "support/private_bus.h"
#include "support/private_x_server.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using qm::platform::HostPaths;
using qm::platform::HostReadings;

namespace {

class HostTree : public ::testing::Test {
protected:
    void SetUp() override {
        paths.proc = dir.filePath("proc");
        paths.sys = dir.filePath("sys");
        paths.pciIds = {dir.filePath("pci.ids")};
        paths.askSessionBus = false;
    }
    void write(const QString &relative, const QByteArray &text) {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    void supply(const QString &name, const QMap<QString, QByteArray> &files) {
        for (auto it = files.constBegin(); it != files.constEnd(); ++it)
            write("sys/class/power_supply/" + name + "/" + it.key(), it.value() + "\n");
    }
    void pci(const QString &slot, const QByteArray &cls, const QByteArray &vendor, const QByteArray &device) {
        write("sys/bus/pci/devices/" + slot + "/class", cls + "\n");
        write("sys/bus/pci/devices/" + slot + "/vendor", vendor + "\n");
        write("sys/bus/pci/devices/" + slot + "/device", device + "\n");
    }

    QTemporaryDir dir;
    HostPaths paths;
};

TEST_F(HostTree, PowerFromMainsAndTheSystemBattery) {
    struct Case {
        const char *name;
        QMap<QString, QMap<QString, QByteArray>> supplies;
        std::optional<bool> onBattery;
        std::optional<int> percent;
        // No entry that could switch: a computer on mains for good.
        bool fixed;
        bool none;
    };
    const Case cases[] = {
        {"laptop unplugged",
         {{"AC", {{"type", "Mains"}, {"online", "0"}}},
          {"BAT0", {{"type", "Battery"}, {"capacity", "57"}, {"status", "Discharging"}}}},
         true,
         57,
         false,
         false},
        {"laptop plugged in",
         {{"ADP1", {{"type", "Mains"}, {"online", "1"}}},
          {"BAT0", {{"type", "Battery"}, {"capacity", "100"}, {"status", "Full"}}}},
         false,
         100,
         false,
         false},
        {"a desktop without any supply entry", {}, false, std::nullopt, true, false},
        {"a desktop whose only battery is the mouse's",
         {{"hidpp_battery_0",
           {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "30"}, {"status", "Discharging"}}}},
         false,
         std::nullopt,
         true,
         false},
        {"a battery without a mains entry, discharging",
         {{"BAT1", {{"type", "Battery"}, {"capacity", "12"}, {"status", "Discharging"}}}},
         true,
         12,
         false,
         false},
        {"a battery that says nothing",
         {{"BAT1", {{"type", "Battery"}, {"capacity", "150"}, {"status", "Unknown"}}}},
         std::nullopt,
         std::nullopt,
         false,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(dir.filePath("sys")).removeRecursively();
        for (auto it = c.supplies.constBegin(); it != c.supplies.constEnd(); ++it)
            supply(it.key(), it.value());
        const auto power = HostReadings::power(paths);
        if (c.none) {
            EXPECT_FALSE(power.has_value());
            continue;
        }
        ASSERT_TRUE(power.has_value());
        EXPECT_EQ(power->onBattery, c.onBattery);
        EXPECT_EQ(power->batteryPct, c.percent);
        EXPECT_EQ(power->fixed, c.fixed);
    }
}

TEST_F(HostTree, ProcessorsAndMemoryFromProc) {
    write("proc/cpuinfo", "processor\t: 0\nmodel name\t: X\n\nprocessor\t: 1\n\nprocessor\t: 2\n\nprocessor\t: 3\n");
    write("proc/meminfo", "MemTotal:       16252928 kB\nMemFree:         1000 kB\nMemAvailable:    3668992 kB\n");
    EXPECT_EQ(HostReadings::cores(paths), 4);
    EXPECT_EQ(HostReadings::installedMiB(paths), 15872);
    EXPECT_EQ(HostReadings::availableMiB(paths), 3583);
    write("proc/meminfo", "MemTotal: lots\n");
    EXPECT_EQ(HostReadings::installedMiB(paths), std::nullopt);
    EXPECT_EQ(HostReadings::availableMiB(paths), std::nullopt);
    QDir(dir.filePath("proc")).removeRecursively();
    EXPECT_EQ(HostReadings::cores(paths), std::nullopt);
}

TEST_F(HostTree, GraphicsAdaptersByNameFromThePciDatabaseElseByVendor) {
    pci("0000:00:02.0", "0x030000", "0x8086", "0x9a49");
    pci("0000:01:00.0", "0x030000", "0x10de", "0x2786");
    pci("0000:02:00.0", "0x020000", "0x8086", "0x15f3"); // a network card
    pci("0000:03:00.0", "0x038000", "0x1002", "0x7480");
    write("pci.ids", "# comment\n"
                     "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
                     "\t7480  Navi 33 [Radeon RX 7600/7600 XT]\n"
                     "\t\t1002 0e0d  Subsystem line\n"
                     "10de  NVIDIA Corporation\n"
                     "\t2786  AD104 [GeForce RTX 4070]\n"
                     "8086  Intel Corporation\n"
                     "C 03  Display controller\n"
                     "\t00  VGA compatible controller\n");
    const auto adapters = HostReadings::graphicsAdapters(paths);
    ASSERT_TRUE(adapters.has_value());
    EXPECT_EQ(*adapters, QStringList({"Intel [8086:9a49]", "NVIDIA Corporation AD104 [GeForce RTX 4070]",
                                      "Advanced Micro Devices, Inc. [AMD/ATI] Navi 33 [Radeon RX 7600/7600 XT]"}));
    QFile::remove(dir.filePath("pci.ids"));
    EXPECT_EQ(HostReadings::graphicsAdapters(paths)->at(1), "NVIDIA [10de:2786]");
}

TEST_F(HostTree, ALightReadingLeavesTheStrongFieldsOut) {
    write("proc/cpuinfo", "processor\t: 0\n");
    write("proc/meminfo", "MemTotal: 2097152 kB\nMemAvailable: 1048576 kB\n");
    const auto light = HostReadings::read(paths, dir.path(), false);
    EXPECT_FALSE(light.cores.has_value());
    EXPECT_FALSE(light.installedMiB.has_value());
    EXPECT_FALSE(light.adapters.has_value());
    EXPECT_EQ(light.availableMiB, 1024);
    EXPECT_TRUE(light.diskFreeMiB.has_value());
    EXPECT_EQ(light.onBattery, false);
    EXPECT_TRUE(light.powerFixed); // no supply entry in this tree
    const auto strong = HostReadings::read(paths, QString(), true);
    EXPECT_EQ(strong.cores, 1);
    EXPECT_EQ(strong.installedMiB, 2048);
    EXPECT_FALSE(strong.diskFreeMiB.has_value()); // no folder, no disk reading
}

TEST(HostReadingsOfThisMachine, ReadWhatTheKernelGives) {
    HostPaths paths;
    paths.askSessionBus = false;
    const auto reading = HostReadings::read(paths, QDir::homePath(), true);
    ASSERT_TRUE(reading.cores.has_value());
    EXPECT_GT(*reading.cores, 0);
    ASSERT_TRUE(reading.installedMiB.has_value());
    EXPECT_GT(*reading.installedMiB, 0);
    ASSERT_TRUE(reading.availableMiB.has_value());
    EXPECT_LE(*reading.availableMiB, *reading.installedMiB);
    ASSERT_TRUE(reading.diskFreeMiB.has_value());
    EXPECT_GE(*reading.diskFreeMiB, 0);
    EXPECT_TRUE(reading.adapters.has_value());
}

// The reading blocks on the bus, and the fake monitors answer on this thread: the
// reading runs on a thread of its own, as it does in the program.
std::optional<qint64> idleOnWorker(const HostPaths &paths) {
    std::optional<qint64> out;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        out = HostReadings::idleSeconds(paths);
        done = true;
    });
    qm::test::waitUntil([&] { return done.load(); });
    worker.join();
    return out;
}

TEST(HostIdleTime, ComesFromTheSessionsIdleMonitor) {
    if (!qm::test::PrivateBus::available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    HostPaths paths;
    paths.askXServer = false;
    {
        qm::test::PrivateBus bus;
        ASSERT_TRUE(bus.isUp());
        paths.busAddress = bus.address();
        EXPECT_EQ(idleOnWorker(paths), std::nullopt); // nobody answers

        QDBusConnection server = bus.connect("screensaver");
        qm::test::FakeIdleMonitor saver(server, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                        "org.freedesktop.ScreenSaver", "GetSessionIdleTime", 75);
        ASSERT_TRUE(saver.publish());
        EXPECT_EQ(idleOnWorker(paths), 75);

        QDBusConnection gnome = bus.connect("mutter");
        qm::test::FakeIdleMonitor mutter(gnome, "org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core",
                                         "org.gnome.Mutter.IdleMonitor", "GetIdletime", 121'999);
        ASSERT_TRUE(mutter.publish());
        EXPECT_EQ(idleOnWorker(paths), 121); // GNOME's monitor first, in milliseconds
        paths.askSessionBus = false;
        EXPECT_EQ(idleOnWorker(paths), std::nullopt);
    }
}

// Bare X and Xvfb have no idle monitor on the bus: the X server's own count is read.
TEST(HostIdleTime, WithoutAnIdleMonitorTheXServerTells) {
    qm::test::PrivateXServer x;
    ASSERT_TRUE(x.ok());
    HostPaths paths;
    paths.askSessionBus = false;
    paths.display = x.display();
    const auto fresh = HostReadings::idleSeconds(paths);
    ASSERT_TRUE(fresh.has_value());
    EXPECT_GE(*fresh, 0);
    EXPECT_LE(*fresh, 60); // the server has just started
    paths.askXServer = false;
    EXPECT_EQ(HostReadings::idleSeconds(paths), std::nullopt);
    // No X server at that name: unreadable, which callers count as away.
    paths.askXServer = true;
    paths.display = QStringLiteral(":4242");
    EXPECT_EQ(HostReadings::idleSeconds(paths), std::nullopt);
}

} // namespace
