#pragma once
// Readings of this computer's hardware and state, as the kernel and the desktop
// session give them on Linux: processors and memory from /proc, graphics adapters,
// batteries and mains power from /sys, free disk space through QStorageInfo and the
// person's idle time from the session's idle monitor over D-Bus.
//
// Every reading fails soft: what cannot be read is left as none. The full reading
// reads files and may ask the session bus, so it is meant for a worker thread; the
// power reading only reads a few small sysfs files and may run anywhere.

#include <QString>
#include <QStringList>

#include <optional>

namespace qm::platform {

// Where the readings come from. Tests point the roots at a made-up tree.
struct HostPaths {
    QString proc = QStringLiteral("/proc");
    QString sys = QStringLiteral("/sys");
    // The PCI name database (pciutils or hwdata); the first that exists is used.
    QStringList pciIds = {QStringLiteral("/usr/share/misc/pci.ids"), QStringLiteral("/usr/share/hwdata/pci.ids")};
    // Ask the session's idle monitor (off in tests that must not touch a real bus).
    bool askSessionBus = true;
    // The bus that has the idle monitor: empty for the session's own bus, else a D-Bus
    // address (tests run a private bus).
    QString busAddress;
    // Without an idle monitor on the bus (bare X, Xvfb), the X server's screen-saver
    // extension is asked: the display named here, or $DISPLAY when empty. Off when
    // askXServer is false.
    bool askXServer = true;
    QString display;
};

struct PowerReading {
    // None when the power source cannot be told.
    std::optional<bool> onBattery;
    // The system battery's charge, 0 to 100; none without a system battery.
    std::optional<int> batteryPct;
    // No mains or system battery entry at all: a computer on mains whose power source
    // never switches.
    bool fixed = false;
};

// One reading of the host. A strong reading fills every field it can; a light one
// leaves cores, installed memory and adapters as none.
struct HostReading {
    std::optional<int> cores;
    std::optional<qint64> installedMiB;
    std::optional<qint64> availableMiB;
    std::optional<QStringList> adapters;
    std::optional<bool> onBattery;
    std::optional<int> batteryPct;
    // As PowerReading::fixed.
    bool powerFixed = false;
    std::optional<qint64> diskFreeMiB;
    std::optional<qint64> idleSeconds;
};

class HostReadings {
public:
    // The whole reading (blocking: run it on a worker). diskPath is the folder whose
    // volume's free space is read (nothing is read for a blank path).
    static HostReading read(const HostPaths &paths, const QString &diskPath, bool strong);

    // Mains and system batteries from /sys/class/power_supply. A computer with no
    // power supply entries at all runs on mains (a desktop): on battery false. Batteries
    // of attached devices (a mouse, a phone) do not count. None when the entries exist
    // but say nothing either way.
    static std::optional<PowerReading> power(const HostPaths &paths);

    // Logical processors: the "processor" entries of /proc/cpuinfo; none when unreadable.
    static std::optional<int> cores(const HostPaths &paths);
    // MemTotal and MemAvailable of /proc/meminfo, in MiB.
    static std::optional<qint64> installedMiB(const HostPaths &paths);
    static std::optional<qint64> availableMiB(const HostPaths &paths);
    // The names of the display controllers on the PCI bus, in bus order, from the PCI
    // name database when it knows them, else the vendor's name and the ids
    // ("NVIDIA [10de:2684]"); blank and repeated names dropped.
    static std::optional<QStringList> graphicsAdapters(const HostPaths &paths);
    // Free space for this user on the volume that holds path, in MiB.
    static std::optional<qint64> diskFreeMiB(const QString &path);
    // Seconds since the person last used keyboard or mouse, from the session's idle
    // monitor (GNOME's Mutter idle monitor, else the freedesktop screen saver); none
    // when no session bus or no monitor answers within half a second.
    static std::optional<qint64> idleSeconds(const HostPaths &paths);
};

} // namespace qm::platform
