#include "features/health/controller/health_controller.h"

#include "foundation/async.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"

#include <QQmlEngine>

#include <cmath>

namespace qm {

namespace {

QVariantMap row(const QString &label, std::optional<double> value, const QString &unit) {
    return {{QStringLiteral("label"), label},
            {QStringLiteral("value"), HealthController::valueText(value, unit)},
            {QStringLiteral("missing"), !value.has_value()}};
}

std::optional<double> percent(std::optional<double> fraction) {
    return fraction ? std::optional<double>(*fraction * 100) : std::nullopt;
}

QString permissionName(HealthPermission permission) {
    switch (permission) {
    case HealthPermission::Granted:
        return QStringLiteral("granted");
    case HealthPermission::Denied:
        return QStringLiteral("denied");
    case HealthPermission::Unavailable:
        break;
    }
    return QStringLiteral("unavailable");
}

} // namespace

HealthController::HealthController(QObject *parent) : QObject(parent) {
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
    connect(this, &HealthController::loadingChanged, this, &HealthController::connectedChanged);
    connect(this, &HealthController::profileChanged, this, &HealthController::connectedChanged);
    onInit();
}

std::shared_ptr<HealthController> HealthController::shared(QObject *owner) {
    auto &services = Services::instance();
    if (auto found = services.tryFind<HealthController>())
        return found;
    auto controller = std::make_shared<HealthController>();
    if (owner)
        return services.putOwned(controller, owner);
    return services.put(controller);
}

void HealthController::onInit() {
    m_profile = HealthService::cached();
    if (isConnected())
        spawn(reload());
}

bool HealthController::isConnected() {
    try {
        return platform::Platform::instance().settings().get(QString::fromLatin1(HealthService::kConnectedKey)) ==
               QVariant(true);
    } catch (...) {
        return false;
    }
}

QString HealthController::valueText(std::optional<double> value, const QString &unit) {
    if (!value)
        return QStringLiteral("—");
    // Whole only when the value itself has no fraction: 61.96 is "62.0", not "62".
    QString text = *value == std::floor(*value) ? QString::number(qint64(*value))
                                                : QString::number(std::round(*value * 10) / 10, 'f', 1);
    if (!unit.isEmpty())
        text += QLatin1Char(' ') + unit;
    return text;
}

QString HealthController::baselineTitle() const {
    return QStringLiteral("Baseline · last %1 days").arg(m_profile ? m_profile->baseline.windowDays : 14);
}

QVariantList HealthController::baselineRows() const {
    if (!m_profile)
        return {};
    const HealthBaseline &b = m_profile->baseline;
    return {row(QStringLiteral("Resting heart rate"), b.restingHr, QStringLiteral("bpm")),
            row(QStringLiteral("HRV (SDNN)"), b.hrvSdnn, QStringLiteral("ms")),
            row(QStringLiteral("Respiratory rate"), b.respRate, QStringLiteral("/min")),
            row(QStringLiteral("Sleep"), b.sleepHours, QStringLiteral("h/night")),
            row(QStringLiteral("Sleep quality"), percent(b.sleepQuality), QStringLiteral("%")),
            row(QStringLiteral("Mindful minutes"), b.weeklyMindfulMin, QStringLiteral("/week"))};
}

QVariantList HealthController::recentRows() const {
    if (!m_profile)
        return {};
    const HealthSnapshot &r = m_profile->recent;
    QVariantList rows = {row(QStringLiteral("Resting heart rate"), r.restingHr, QStringLiteral("bpm")),
                         row(QStringLiteral("HRV (SDNN)"), r.hrvSdnn, QStringLiteral("ms")),
                         row(QStringLiteral("Last sleep"), r.lastSleepHours, QStringLiteral("h")),
                         row(QStringLiteral("Sleep quality"), percent(r.lastSleepQuality), QStringLiteral("%")),
                         row(QStringLiteral("Steps today"), r.steps, QString()),
                         row(QStringLiteral("Active energy"), r.activeKcal, QStringLiteral("kcal")),
                         row(QStringLiteral("Exercise"), r.exerciseMin, QStringLiteral("min"))};
    if (r.lastWorkoutType)
        rows << row(QStringLiteral("Last workout"), r.lastWorkoutMin, QStringLiteral("min · ") + *r.lastWorkoutType);
    return rows;
}

void HealthController::setLoading(bool on) {
    if (m_loading == on)
        return;
    m_loading = on;
    Q_EMIT loadingChanged();
}

void HealthController::refresh() { spawn(reload(true)); }

QCoro::Task<void> HealthController::reload(bool force) {
    const std::weak_ptr<int> alive = m_alive;
    setLoading(true);
    auto refreshing = HealthService::refresh(force);
    const std::optional<HealthProfile> profile = co_await std::move(refreshing);
    if (alive.expired())
        co_return;
    if (profile) {
        m_profile = profile;
        Q_EMIT profileChanged();
    }
    setLoading(false);
}

void HealthController::connectHealth() {
    spawn([](HealthController *self, std::weak_ptr<int> alive) -> QCoro::Task<void> {
        auto connecting = self->connectSource();
        const HealthPermission permission = co_await std::move(connecting);
        if (!alive.expired())
            Q_EMIT self->connected(permissionName(permission));
    }(this, m_alive));
}

QCoro::Task<HealthPermission> HealthController::connectSource() {
    const std::weak_ptr<int> alive = m_alive;
    setLoading(true);
    auto asking = HealthService::requestAuthorization();
    const HealthPermission permission = co_await std::move(asking);
    if (alive.expired())
        co_return permission;
    if (permission != HealthPermission::Unavailable) {
        auto refreshing = HealthService::refresh(true);
        const std::optional<HealthProfile> profile = co_await std::move(refreshing);
        if (alive.expired())
            co_return permission;
        if (profile) {
            m_profile = profile;
            Q_EMIT profileChanged();
        }
    }
    m_lastPermission = permissionName(permission);
    setLoading(false);
    Q_EMIT profileChanged();
    co_return permission;
}

} // namespace qm
