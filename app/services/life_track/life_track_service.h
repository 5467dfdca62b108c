#pragma once
// The life track: sampled positions buffered and uploaded to the main backend's life
// log. This desktop has no location source, so the service is never started: start()
// does nothing, no prefs or points are asked for or sent, and LocationHealth::check
// answers none. What does run here is the installation's device id, which the context
// events carry, and the buffer's rules.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct TrackPoint {
    QDateTime t;
    double lat = 0;
    double lng = 0;
    double accM = 0;
    bool mocked = false;

    // {"t": UTC ISO-8601, "lat", "lng", "acc_m", "mocked": true only when mocked}
    QVariantMap toJson() const;
    bool operator==(const TrackPoint &) const = default;
};

// The points waiting for upload, oldest first, at most kMax.
class TrackBuffer {
public:
    static constexpr int kMax = 5000;
    static constexpr int kBatch = 500;

    void add(const TrackPoint &point);
    QList<TrackPoint> peekBatch() const { return m_points.mid(0, kBatch); }
    void commit(int n);
    int size() const { return int(m_points.size()); }
    static std::optional<TrackPoint> newestOf(const QList<TrackPoint> &points);
    std::optional<TrackPoint> newest() const { return newestOf(m_points); }

private:
    QList<TrackPoint> m_points;
};

enum class LocationIssue { None, ServicesOff, PermissionDenied, PermissionBlocked };

class LocationHealth {
public:
    // What keeps the track from sampling; none here, where it never samples.
    static LocationIssue check() { return LocationIssue::None; }
};

class LifeTrackService {
public:
    static constexpr const char *kDeviceIdKey = "life_track_device_id";

    static LifeTrackService &instance();
    // Does nothing on this desktop.
    QCoro::Task<void> start() { co_return; }
    bool isStarted() const { return false; }
    // This installation's id: "linux-" and the time in microseconds in base 36, made
    // once and kept in the preferences ("linux" when they cannot be written).
    QString deviceId();
    TrackBuffer &buffer() { return m_buffer; }

private:
    QString m_deviceId;
    TrackBuffer m_buffer;
};

} // namespace qm
