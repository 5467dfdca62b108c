#pragma once
// The host facts this computer reports on the device channel: processor cores,
// installed and free memory, the discrete graphics adapter, battery and power source,
// free disk space, the card runs and export jobs busy here and how long the person
// has been idle. The backend picks computers for agent turns and long work from them
// and the agent's devices line describes each computer with them.
//
// The object, keys in this order, each present only when read: "cores", "memoryGb",
// "memoryFreeGb", "gpu", "onBattery", "batteryPct", "diskFreeGb", "turns",
// "exports", "idleS".
//
// The readings behind it come from the platform (platform/host/) and run on a
// short-lived worker, bounded to 3 s; gathering is bounded to 4 s. Processors,
// installed memory and adapters are read once per process (the strong reading).

#include "platform/host/host_readings.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

// The reading functions behind the facts; DeviceReadings::platformReadings() reads
// this computer, tests give their own.
struct DeviceReadings {
    // The host reading (strong or light) of the folder's volume; none on failure.
    std::function<QCoro::Task<std::optional<platform::HostReading>>(QString diskPath, bool strong)> readHost;
    // The power source, read directly (cheap).
    std::function<std::optional<platform::PowerReading>()> power;
    std::function<std::optional<qint64>()> liveTurns;
    std::function<std::optional<qint64>()> exports;
    // The person's profile folder (whose volume's free space is reported).
    std::function<QString()> profilePath;

    static DeviceReadings platformReadings(platform::HostPaths paths = {});
};

class DeviceFacts {
public:
    static constexpr qint64 kWithinMs = 4000;
    static constexpr qint64 kReadingMs = 3000;

    static DeviceFacts &instance();

    // Replaces the readings and forgets the cached strong reading and the recorded
    // power source (tests).
    void setReadings(DeviceReadings readings);

    // The facts object within 4 s; empty on failure or time-out.
    QCoro::Task<QVariantMap> within();
    // The facts object without a time limit; empty on failure.
    QCoro::Task<QVariantMap> current();

    static QVariantMap factsOf(std::optional<qint64> exports, const std::optional<platform::HostReading> &fresh,
                               const std::optional<platform::HostReading> &strong, std::optional<qint64> turns);
    // The first discrete adapter (NVIDIA, AMD Radeon RX/Pro/R9/R7/HD, Intel Arc A/B)
    // among the names, trimmed; empty when none qualifies.
    static QString realGpuOf(const QStringList &adapters);

    // Whether the power source differs from the one the last gathering recorded.
    // False before any gathering recorded one and when it cannot be read now. It does
    // not record: a change is reported until the next gathering.
    bool powerSourceChanged();
    // Whether the last gathering recorded a power source that can switch (a computer
    // with a mains or battery entry): only then is there a change to look for.
    bool powerCanSwitch() const { return m_lastPower.has_value() && !m_powerFixed; }

private:
    DeviceFacts();

    DeviceReadings m_readings;
    std::optional<platform::HostReading> m_strong;
    std::optional<bool> m_lastPower;
    bool m_powerFixed = false;
};

} // namespace qm
