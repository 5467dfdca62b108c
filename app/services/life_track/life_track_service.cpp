#include "services/life_track/life_track_service.h"

#include "foundation/clock.h"
#include "foundation/services.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"

namespace qm {

QVariantMap TrackPoint::toJson() const {
    QVariantMap out{{QStringLiteral("t"), t.toUTC().toString(Qt::ISODateWithMs)},
                    {QStringLiteral("lat"), lat},
                    {QStringLiteral("lng"), lng},
                    {QStringLiteral("acc_m"), accM}};
    if (mocked)
        out.insert(QStringLiteral("mocked"), true);
    return out;
}

void TrackBuffer::add(const TrackPoint &point) {
    m_points.append(point);
    if (m_points.size() > kMax)
        m_points.remove(0, m_points.size() - kMax);
}

void TrackBuffer::commit(int n) {
    if (n <= 0)
        return;
    m_points.remove(0, std::min<qsizetype>(n, m_points.size()));
}

std::optional<TrackPoint> TrackBuffer::newestOf(const QList<TrackPoint> &points) {
    std::optional<TrackPoint> best;
    for (const TrackPoint &point : points) {
        if (!best || point.t > best->t)
            best = point;
    }
    return best;
}

LifeTrackService &LifeTrackService::instance() { return StaticService<LifeTrackService>::instance(); }

QString LifeTrackService::deviceId() {
    if (!m_deviceId.isEmpty())
        return m_deviceId;
    try {
        auto &prefs = platform::Platform::instance().preferences();
        QString id = prefs.getString(QLatin1String(kDeviceIdKey)).value_or(QString());
        if (id.isEmpty()) {
            id = QStringLiteral("linux-") + QString::number(quint64(Clock::instance().nowUs()), 36);
            prefs.setString(QLatin1String(kDeviceIdKey), id);
        }
        m_deviceId = id;
    } catch (...) {
        m_deviceId = QStringLiteral("linux");
    }
    return m_deviceId;
}

} // namespace qm
