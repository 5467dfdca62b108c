#include "services/device/channel/device_facts.h"
#include "services/device/presence/user_activity.h"

#include "foundation/async.h"
#include "foundation/services.h"
#include "foundation/time_limit.h"
#include "services/device/video/video_export_runner.h"
#include "services/loops/loop_runner.h"

#include <QRegularExpression>

#include <cmath>

namespace qm {

namespace {

// Whole MiB to GiB with one decimal, the remainder dropped.
double tenthsOfGiB(qint64 mib) { return static_cast<double>((mib * 10) / 1024) / 10.0; }

QCoro::Task<std::optional<platform::HostReading>> readOnWorker(platform::HostPaths paths, QString diskPath,
                                                               bool strong) {
    auto job = [paths, diskPath, strong]() { return platform::HostReadings::read(paths, diskPath, strong); };
    auto reading = runOnWorker(std::move(job));
    const std::optional<platform::HostReading> out = co_await withinTime(std::move(reading), DeviceFacts::kReadingMs);
    co_return out;
}

QString profileFolder() {
    QString path = qEnvironmentVariable("USERPROFILE");
    if (path.isEmpty())
        path = qEnvironmentVariable("HOME");
    return path;
}

QCoro::Task<QVariantMap> gatherOrEmpty(DeviceFacts *facts) {
    QVariantMap out = co_await facts->current();
    co_return out;
}

} // namespace

DeviceReadings DeviceReadings::platformReadings(platform::HostPaths paths) {
    DeviceReadings r;
    r.readHost = [paths](QString diskPath, bool strong) { return readOnWorker(paths, std::move(diskPath), strong); };
    r.power = [paths]() { return platform::HostReadings::power(paths); };
    r.liveTurns = []() -> std::optional<qint64> { return LoopRunner::instance().unfinishedRuns(); };
    r.exports = []() -> std::optional<qint64> { return VideoExportRunner::instance().activeJobs(); };
    r.profilePath = profileFolder;
    return r;
}

DeviceFacts::DeviceFacts() : m_readings(DeviceReadings::platformReadings()) {}

DeviceFacts &DeviceFacts::instance() {
    return StaticService<DeviceFacts>::instance([] { return new DeviceFacts(); });
}

void DeviceFacts::setReadings(DeviceReadings readings) {
    m_readings = std::move(readings);
    m_strong.reset();
    m_lastPower.reset();
    m_powerFixed = false;
}

QCoro::Task<QVariantMap> DeviceFacts::within() {
    auto gathering = gatherOrEmpty(this);
    const std::optional<QVariantMap> facts = co_await withinTime(std::move(gathering), kWithinMs);
    co_return facts.value_or(QVariantMap());
}

QCoro::Task<QVariantMap> DeviceFacts::current() {
    try {
        QString path;
        try {
            path = m_readings.profilePath ? m_readings.profilePath() : QString();
        } catch (...) {
            path.clear();
        }
        const bool strong = !m_strong.has_value();
        std::optional<platform::HostReading> fresh;
        if (m_readings.readHost) {
            try {
                auto reading = m_readings.readHost(path, strong);
                fresh = co_await std::move(reading);
            } catch (...) {
                fresh.reset();
            }
        }
        if (!m_strong && fresh && strong)
            m_strong = fresh;
        std::optional<qint64> turns;
        std::optional<qint64> exports;
        try {
            turns = m_readings.liveTurns ? m_readings.liveTurns() : std::nullopt;
        } catch (...) {
            turns.reset();
        }
        try {
            exports = m_readings.exports ? m_readings.exports() : std::nullopt;
        } catch (...) {
            exports.reset();
        }
        QVariantMap facts = factsOf(exports, fresh, m_strong, turns);
        const QVariant battery = facts.value(QStringLiteral("onBattery"));
        if (battery.isValid()) {
            m_lastPower = battery.toBool();
            m_powerFixed = fresh && fresh->powerFixed;
        }
        co_return facts;
    } catch (...) {
        co_return QVariantMap();
    }
}

QVariantMap DeviceFacts::factsOf(std::optional<qint64> exports, const std::optional<platform::HostReading> &fresh,
                                 const std::optional<platform::HostReading> &strong, std::optional<qint64> turns) {
    QVariantMap out;
    if (strong && strong->cores && *strong->cores > 0)
        out.insert(QStringLiteral("cores"), static_cast<qint64>(*strong->cores));
    if (strong && strong->installedMiB) {
        const qint64 gb = static_cast<qint64>(std::llround(static_cast<double>(*strong->installedMiB) / 1024.0));
        if (gb > 0)
            out.insert(QStringLiteral("memoryGb"), gb);
    }
    if (fresh && fresh->availableMiB && *fresh->availableMiB >= 0)
        out.insert(QStringLiteral("memoryFreeGb"), tenthsOfGiB(*fresh->availableMiB));
    if (strong && strong->adapters)
        out.insert(QStringLiteral("gpu"), realGpuOf(*strong->adapters));
    if (fresh && fresh->onBattery)
        out.insert(QStringLiteral("onBattery"), *fresh->onBattery);
    if (fresh && fresh->batteryPct && *fresh->batteryPct >= 0 && *fresh->batteryPct <= 100)
        out.insert(QStringLiteral("batteryPct"), static_cast<qint64>(*fresh->batteryPct));
    if (fresh && fresh->diskFreeMiB && *fresh->diskFreeMiB >= 0)
        out.insert(QStringLiteral("diskFreeGb"), tenthsOfGiB(*fresh->diskFreeMiB));
    if (turns && *turns >= 0)
        out.insert(QStringLiteral("turns"), *turns);
    if (exports && *exports >= 0)
        out.insert(QStringLiteral("exports"), *exports);
    if (fresh && fresh->idleSeconds && *fresh->idleSeconds >= 0)
        out.insert(QStringLiteral("idleS"), *fresh->idleSeconds);
    return out;
}

QString DeviceFacts::realGpuOf(const QStringList &adapters) {
    static const QRegularExpression radeon(QStringLiteral("radeon(\\(tm\\))?\\s+(rx|pro|r9|r7|hd)\\b"));
    static const QRegularExpression arc(QStringLiteral("\\barc(\\(tm\\))?\\s+[ab]\\d{3}"));
    for (const QString &name : adapters) {
        const QString lower = name.toLower();
        if (lower.contains(QLatin1String("nvidia")) || radeon.match(lower).hasMatch() || arc.match(lower).hasMatch())
            return name.trimmed();
    }
    return {};
}

bool DeviceFacts::powerSourceChanged() {
    if (!m_lastPower || !m_readings.power)
        return false;
    try {
        const std::optional<platform::PowerReading> now = m_readings.power();
        if (!now || !now->onBattery)
            return false;
        return *now->onBattery != *m_lastPower;
    } catch (...) {
        return false;
    }
}

} // namespace qm
