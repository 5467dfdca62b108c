#pragma once
// The life track: positions sampled while the window is in front, buffered (also in
// the preferences) and uploaded in batches to the main backend's life log, as the
// backend's per-person settings say. This desktop has no location source, so the
// service is never started: start() does nothing, no lifecycle report reaches it, no
// prefs or points are asked for or sent, and LocationHealth::check answers none. What
// does run here is the installation's device id, which the context events carry.
//
// The rest is whole and tested, so a platform with positions only has to give one
// (`PositionSource`) and start the service: the prefs reading and its clamps, when to
// sample (`shouldSample`) and to upload (`shouldFlush`), the buffer, the upload and
// what is kept of it.

#include "core/api_client.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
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
    // None unless "t" reads as a time and "lat", "lng" are numbers.
    static std::optional<TrackPoint> fromJson(const QVariant &value);
    bool operator==(const TrackPoint &) const = default;
};

// When to take a position: enabled, an interval above 0, and no sample yet or at least
// the interval (whole seconds) since the last one.
struct LifeTrackSamplingInput {
    bool enabled = false;
    std::optional<qint64> intervalS;
    std::optional<QDateTime> lastSampleAt;
    QDateTime now;
};

// The points waiting for upload, oldest first, at most kMax.
class LifeTrackBuffer {
public:
    static constexpr int kMax = 5000;
    static constexpr int kBatch = 500;
    static constexpr int kFlushAtCount = 200;

    void add(const TrackPoint &point);
    QList<TrackPoint> peekBatch() const { return m_points.mid(0, kBatch); }
    void commit(int n);
    int size() const { return int(m_points.size()); }
    const QList<TrackPoint> &points() const { return m_points; }
    static std::optional<TrackPoint> newestOf(const QList<TrackPoint> &points);
    std::optional<TrackPoint> newest() const { return newestOf(m_points); }
    // The JSON text of the points; decode reads it back (unreadable points skipped).
    QByteArray encode() const;
    static LifeTrackBuffer decode(const QByteArray &text);

    static bool shouldSample(const LifeTrackSamplingInput &input);
    static bool shouldFlush(qint64 flushEveryS, qint64 minGapS, qint64 moveM,
                            const std::optional<QDateTime> &lastFlushAt,
                            const std::optional<TrackPoint> &lastFlushedFix, const std::optional<TrackPoint> &newest,
                            const QDateTime &now, int count);
    // The great-circle distance in metres (haversine over the earth's mean diameter).
    static double distanceM(const TrackPoint &a, const TrackPoint &b);

private:
    QList<TrackPoint> m_points;
};

// No value or below 1: 150 m; else within 100..2000 m.
int clampFenceRadius(std::optional<qint64> metres);

struct LifeTrackHome {
    double lat = 0;
    double lng = 0;
    int radiusM = 150;

    // None unless a map whose "lat" and "lng" are numbers within -90..90 and
    // -180..180; "radius_m" through the fence radius clamp.
    static std::optional<LifeTrackHome> fromJson(const QVariant &value);
    bool operator==(const LifeTrackHome &) const = default;
};
size_t qHash(const LifeTrackHome &home, size_t seed = 0);

// The backend's settings of the person's life track.
struct LifeTrackPrefs {
    QString granularity = QStringLiteral("off");
    bool collect = false;
    std::optional<qint64> sampleIntervalS;
    qint64 flushEveryS = 900;
    qint64 flushMoveM = 0;
    qint64 flushMinGapS = 180;
    bool events = false;
    int hereRadiusM = 150;
    std::optional<LifeTrackHome> home;

    // The prefs answer: "effective" (else "granularity") and its "client" map; the
    // defaults when "client" is no map.
    static LifeTrackPrefs fromJson(const QVariantMap &map);
    // "LifeTrackPrefs(balanced, collect=true, every=60s, ...)", for the log.
    QString text() const;
    bool operator==(const LifeTrackPrefs &) const = default;
};

enum class LocationIssue { None, ServiceOff, NotAllowed, NotPrecise, NotAlways };

class LocationHealth {
public:
    static constexpr const char *kPromptKey = "life_track_location_prompt_v1";
    static constexpr qint64 kToastMs = 8'000;

    // What keeps the track from working; none here, where it never samples.
    static LocationIssue check() { return LocationIssue::None; }
    static QString name(LocationIssue issue);
    // The toast's words for an issue (empty for none).
    static QString promptText(LocationIssue issue);
    // Tells the person once per issue (a toast with "Open Settings"); a check that
    // finds nothing forgets the last prompt, so a later problem is told again.
    // canShow: whether the window is in front with a place for toasts.
    static QCoro::Task<void> maybePromptOnce(LocationIssue issue, bool canShow);
    // The action toast: label, words, its action (the program's toast, set by tests).
    static std::function<void(QString label, QString text, std::function<void()> action)> &toaster();
    // Opens this program's location settings: there are none on this desktop.
    static QCoro::Task<bool> openSettings(LocationIssue issue);

private:
    static QCoro::Task<void> openSettingsAndForget(LocationIssue issue);
};

class LifeTrackService {
public:
    static constexpr const char *kDeviceIdKey = "life_track_device_id";
    static constexpr const char *kBufferKey = "life_track_buffer_v1";
    static constexpr const char *kLastFlushKey = "life_track_last_flush";
    static constexpr const char *kLastFlushedFixKey = "life_track_last_flushed_fix_v1";
    static constexpr const char *kPrefsPath = "/api/v1/life-track/prefs";
    static constexpr const char *kPointsPath = "/api/v1/life-track/points";
    static constexpr qint64 kPrefsTimeoutMs = 12'000;
    static constexpr qint64 kPointsTimeoutMs = 25'000;
    static constexpr qint64 kPrefsRetryMs = 120'000;
    static constexpr qint64 kFixTimeoutMs = 25'000;
    static constexpr qint64 kFixGiveUpMs = 30'000;

    // One position as the platform reads it (none: no fix).
    struct PositionSource {
        std::function<bool()> servicesOn;
        std::function<QCoro::Task<std::optional<TrackPoint>>()> current;
    };

    static LifeTrackService &instance();
    // Does nothing on this desktop: no lifecycle report reaches the service.
    QCoro::Task<void> start() { co_return; }
    bool isStarted() const { return false; }
    // This installation's id: "linux-" and the time in microseconds in base 36, made
    // once and kept in the preferences ("linux" when they cannot be written).
    QString deviceId();

    // The lifecycle entry of a platform that starts the service: "resumed" refreshes
    // the prefs, ticks and prompts (in that order, not waited for); "paused" and
    // "detached" upload.
    void didChangeAppLifecycleState(const QString &state);
    QCoro::Task<void> onResumed();
    // Never fails: a refusal or an error gives the defaults (nothing collected) and
    // retries from the next ticks, at most every 120 s.
    QCoro::Task<LifeTrackPrefs> refreshPrefs();
    QCoro::Task<void> onTick();
    QCoro::Task<void> maybeRetryPrefs();
    QCoro::Task<void> sampleNow();
    QCoro::Task<void> maybeFlush();
    // Uploads the oldest 500 points; only a 200 removes them. Never fails.
    QCoro::Task<void> flush();
    void persist();

    LifeTrackBuffer &buffer() { return m_buffer; }
    const LifeTrackPrefs &prefs() const { return m_prefs; }
    bool prefsFailed() const { return m_prefsFailed; }
    std::optional<QDateTime> lastSampleAt() const { return m_lastSampleAt; }
    std::optional<QDateTime> lastFlushAt() const { return m_lastFlushAt; }
    std::optional<TrackPoint> lastFlushedFix() const { return m_lastFlushedFix; }
    // Tests and a platform with positions.
    void setPositionSource(PositionSource source) { m_positions = std::move(source); }
    void setLifecycleState(const QString &state) { m_lifecycle = state; }
    void setLogger(std::function<void(const QString &)> logger) { m_logger = std::move(logger); }

private:
    // The location prompt, once, while collecting with a sample interval.
    QCoro::Task<void> promptIfNeeded();
    // No app-check service on this desktop: no extra headers.
    HeaderMap appCheckHeaders() const;
    // Whether this is a physical device; never known on this desktop, so "physical" is not sent.
    std::optional<bool> isPhysicalDevice() const;
    void log(const QString &text) const;

    QString m_deviceId;
    LifeTrackBuffer m_buffer;
    LifeTrackPrefs m_prefs;
    std::optional<QDateTime> m_lastSampleAt;
    std::optional<QDateTime> m_lastFlushAt;
    std::optional<TrackPoint> m_lastFlushedFix;
    bool m_flushing = false;
    bool m_prefsFailed = false;
    std::optional<QDateTime> m_nextPrefsRetryAt;
    QString m_lifecycle;
    PositionSource m_positions;
    std::function<void(const QString &)> m_logger;
};

} // namespace qm
