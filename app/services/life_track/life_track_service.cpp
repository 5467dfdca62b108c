#include "services/life_track/life_track_service.h"

#include "core/api_client.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/time_limit.h"
#include "foundation/values.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"

#include <QtMath>

#include <cmath>

namespace qm {

namespace {

// A whole number from any JSON number (truncated); none for anything else.
std::optional<qint64> wholeOf(const QVariant &value) {
    if (!isNumber(value))
        return std::nullopt;
    const double n = value.toDouble();
    if (!std::isfinite(n))
        return std::nullopt;
    return qint64(std::trunc(n));
}

bool exactlyTrue(const QVariant &value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

struct FixOutcome {
    std::optional<TrackPoint> point;
    QString error;
};

// One reading of the position source, its failure as words.
QCoro::Task<FixOutcome> readFix(std::function<QCoro::Task<std::optional<TrackPoint>>()> current) {
    FixOutcome outcome;
    try {
        auto reading = current();
        outcome.point = co_await std::move(reading);
        if (!outcome.point)
            outcome.error = QStringLiteral("no position");
    } catch (const std::exception &error) {
        outcome.error = QString::fromUtf8(error.what());
    }
    co_return outcome;
}

} // namespace

QVariantMap TrackPoint::toJson() const {
    QVariantMap out{{QStringLiteral("t"), t.toUTC().toString(Qt::ISODateWithMs)},
                    {QStringLiteral("lat"), lat},
                    {QStringLiteral("lng"), lng},
                    {QStringLiteral("acc_m"), accM}};
    if (mocked)
        out.insert(QStringLiteral("mocked"), true);
    return out;
}

std::optional<TrackPoint> TrackPoint::fromJson(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = mapOf(value);
    const QDateTime t = QDateTime::fromString(map.value(QStringLiteral("t")).toString(), Qt::ISODateWithMs);
    const QVariant lat = map.value(QStringLiteral("lat"));
    const QVariant lng = map.value(QStringLiteral("lng"));
    if (!t.isValid() || !isNumber(lat) || !isNumber(lng))
        return std::nullopt;
    const QVariant acc = map.value(QStringLiteral("acc_m"));
    return TrackPoint{t.toUTC(), lat.toDouble(), lng.toDouble(), isNumber(acc) ? acc.toDouble() : 0.0,
                      exactlyTrue(map.value(QStringLiteral("mocked")))};
}

void LifeTrackBuffer::add(const TrackPoint &point) {
    m_points.append(point);
    if (m_points.size() > kMax)
        m_points.remove(0, m_points.size() - kMax);
}

void LifeTrackBuffer::commit(int n) {
    if (n <= 0)
        return;
    m_points.remove(0, std::min<qsizetype>(n, m_points.size()));
}

std::optional<TrackPoint> LifeTrackBuffer::newestOf(const QList<TrackPoint> &points) {
    std::optional<TrackPoint> best;
    for (const TrackPoint &point : points) {
        if (!best || point.t > best->t)
            best = point;
    }
    return best;
}

QByteArray LifeTrackBuffer::encode() const {
    QVariantList list;
    for (const TrackPoint &point : m_points)
        list.append(point.toJson());
    return json::encode(list);
}

LifeTrackBuffer LifeTrackBuffer::decode(const QByteArray &text) {
    LifeTrackBuffer buffer;
    const std::optional<QVariant> decoded = json::decode(text);
    if (!decoded || !isList(*decoded))
        return buffer;
    for (const QVariant &member : listOf(*decoded)) {
        if (const auto point = TrackPoint::fromJson(member))
            buffer.add(*point);
    }
    return buffer;
}

bool LifeTrackBuffer::shouldSample(const LifeTrackSamplingInput &input) {
    if (!input.enabled || !input.intervalS || *input.intervalS <= 0)
        return false;
    if (!input.lastSampleAt)
        return true;
    const qint64 elapsedS = input.lastSampleAt->msecsTo(input.now) / 1000;
    return elapsedS >= *input.intervalS;
}

double LifeTrackBuffer::distanceM(const TrackPoint &a, const TrackPoint &b) {
    const double lat1 = qDegreesToRadians(a.lat);
    const double lat2 = qDegreesToRadians(b.lat);
    const double dLat = qDegreesToRadians(b.lat - a.lat);
    const double dLng = qDegreesToRadians(b.lng - a.lng);
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2) +
                     std::cos(lat1) * std::cos(lat2) * std::sin(dLng / 2) * std::sin(dLng / 2);
    return std::asin(std::sqrt(std::min(1.0, h))) * 1.2742e7;
}

bool LifeTrackBuffer::shouldFlush(qint64 flushEveryS, qint64 minGapS, qint64 moveM,
                                  const std::optional<QDateTime> &lastFlushAt,
                                  const std::optional<TrackPoint> &lastFlushedFix,
                                  const std::optional<TrackPoint> &newest, const QDateTime &now, int count) {
    if (count < 1)
        return false;
    if (count >= kFlushAtCount || !lastFlushAt)
        return true;
    const qint64 elapsedS = lastFlushAt->msecsTo(now) / 1000;
    if (moveM > 0 && lastFlushedFix && newest && elapsedS >= minGapS && distanceM(*lastFlushedFix, *newest) >= moveM)
        return true;
    return elapsedS >= flushEveryS;
}

int clampFenceRadius(std::optional<qint64> metres) {
    if (!metres || *metres < 1)
        return 150;
    return int(std::clamp<qint64>(*metres, 100, 2000));
}

std::optional<LifeTrackHome> LifeTrackHome::fromJson(const QVariant &value) {
    if (!isMap(value))
        return std::nullopt;
    const QVariantMap map = mapOf(value);
    const QVariant lat = map.value(QStringLiteral("lat"));
    const QVariant lng = map.value(QStringLiteral("lng"));
    if (!isNumber(lat) || !isNumber(lng))
        return std::nullopt;
    const double la = lat.toDouble();
    const double lo = lng.toDouble();
    if (std::isnan(la) || std::isnan(lo) || la < -90 || la > 90 || lo < -180 || lo > 180)
        return std::nullopt;
    return LifeTrackHome{la, lo, clampFenceRadius(wholeOf(map.value(QStringLiteral("radius_m"))))};
}

size_t qHash(const LifeTrackHome &home, size_t seed) { return qHashMulti(seed, home.lat, home.lng, home.radiusM); }

LifeTrackPrefs LifeTrackPrefs::fromJson(const QVariantMap &map) {
    LifeTrackPrefs prefs;
    const QVariant clientValue = map.value(QStringLiteral("client"));
    if (!isMap(clientValue))
        return prefs;
    const QVariantMap client = mapOf(clientValue);
    QVariant granularity = map.value(QStringLiteral("effective"));
    if (isNull(granularity))
        granularity = map.value(QStringLiteral("granularity"));
    prefs.granularity = isNull(granularity) ? QStringLiteral("off") : textForm(granularity);
    prefs.collect = exactlyTrue(client.value(QStringLiteral("collect")));
    prefs.sampleIntervalS = wholeOf(client.value(QStringLiteral("sample_interval_s")));
    // The integer must be above 0: a fraction of a second would upload on every tick.
    if (const auto every = wholeOf(client.value(QStringLiteral("flush_every_s"))); every && *every > 0)
        prefs.flushEveryS = *every;
    if (const auto move = wholeOf(client.value(QStringLiteral("flush_move_m"))); move && *move > 0)
        prefs.flushMoveM = *move;
    const QVariant gap = client.value(QStringLiteral("flush_min_gap_s"));
    if (isNumber(gap) && gap.toDouble() >= 0)
        prefs.flushMinGapS = std::max<qint64>(30, wholeOf(gap).value_or(180));
    prefs.events = exactlyTrue(client.value(QStringLiteral("events")));
    prefs.hereRadiusM = clampFenceRadius(wholeOf(client.value(QStringLiteral("here_radius_m"))));
    prefs.home = LifeTrackHome::fromJson(client.value(QStringLiteral("home")));
    return prefs;
}

QString LifeTrackPrefs::text() const {
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return QStringLiteral("LifeTrackPrefs(") + granularity + QStringLiteral(", collect=") + flag(collect) +
           QStringLiteral(", every=") + (sampleIntervalS ? QString::number(*sampleIntervalS) : QStringLiteral("null")) +
           QStringLiteral("s, flush=") + QString::number(flushEveryS) + QStringLiteral("s, events=") + flag(events) +
           QStringLiteral(", move=") + QString::number(flushMoveM) + QStringLiteral("m/") +
           QString::number(flushMinGapS) + QStringLiteral("s, here=") + QString::number(hereRadiusM) +
           QStringLiteral("m, home=") + (home ? QStringLiteral("set") : QStringLiteral("none")) + QLatin1Char(')');
}

QString LocationHealth::name(LocationIssue issue) {
    switch (issue) {
    case LocationIssue::ServiceOff:
        return QStringLiteral("serviceOff");
    case LocationIssue::NotAllowed:
        return QStringLiteral("notAllowed");
    case LocationIssue::NotPrecise:
        return QStringLiteral("notPrecise");
    case LocationIssue::NotAlways:
        return QStringLiteral("notAlways");
    case LocationIssue::None:
        break;
    }
    return QStringLiteral("none");
}

QString LocationHealth::promptText(LocationIssue issue) {
    switch (issue) {
    case LocationIssue::ServiceOff:
        return QStringLiteral("Location is off on this phone. Your companion supports you best with it on.");
    case LocationIssue::NotAllowed:
        return QStringLiteral("Quillmere can't use your location. Your companion supports you best with it on.");
    case LocationIssue::NotPrecise:
        return QStringLiteral("Precise location is off. Your companion supports you best with \"Use precise "
                              "location\" kept on.");
    case LocationIssue::NotAlways:
        return QStringLiteral("Your companion supports you best with location set to \"Allow all the time\", with "
                              "precise location on.");
    case LocationIssue::None:
        break;
    }
    return {};
}

std::function<void(QString, QString, std::function<void()>)> &LocationHealth::toaster() {
    static std::function<void(QString, QString, std::function<void()>)> toast;
    return toast;
}

QCoro::Task<void> LocationHealth::maybePromptOnce(LocationIssue issue, bool canShow) {
    try {
        auto &prefs = platform::Platform::instance().preferences();
        const QString key = QString::fromLatin1(kPromptKey);
        if (issue == LocationIssue::None) {
            if (prefs.containsKey(key))
                prefs.remove(key);
            co_return;
        }
        if (prefs.containsKey(key) || !canShow)
            co_return;
        prefs.setString(key, name(issue));
        if (toaster())
            toaster()(QStringLiteral("Open Settings"), promptText(issue),
                      [issue] { spawn(openSettingsAndForget(issue)); });
    } catch (...) {
    }
}

QCoro::Task<void> LocationHealth::openSettingsAndForget(LocationIssue issue) {
    auto opening = openSettings(issue);
    const bool opened = co_await std::move(opening);
    Q_UNUSED(opened);
}

QCoro::Task<bool> LocationHealth::openSettings(LocationIssue issue) {
    Q_UNUSED(issue);
    co_return false;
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

void LifeTrackService::log(const QString &text) const {
    const QString line = QStringLiteral("[life-track] ") + text;
    if (m_logger)
        m_logger(line);
    log::print(line);
}

void LifeTrackService::didChangeAppLifecycleState(const QString &state) {
    m_lifecycle = state;
    if (state == QLatin1String("resumed"))
        spawn(onResumed());
    else if (state == QLatin1String("paused") || state == QLatin1String("detached"))
        spawn(flush());
}

QCoro::Task<void> LifeTrackService::onResumed() {
    auto refreshing = refreshPrefs();
    co_await std::move(refreshing);
    auto ticking = onTick();
    co_await std::move(ticking);
    auto prompting = promptIfNeeded();
    co_await std::move(prompting);
}

QCoro::Task<void> LifeTrackService::promptIfNeeded() {
    if (!m_prefs.collect || m_prefs.sampleIntervalS.value_or(0) <= 0)
        co_return;
    const bool canShow = m_lifecycle == QLatin1String("resumed") && bool(LocationHealth::toaster());
    auto prompting = LocationHealth::maybePromptOnce(LocationHealth::check(), canShow);
    co_await std::move(prompting);
}

HeaderMap LifeTrackService::appCheckHeaders() const { return HeaderMap(); }

std::optional<bool> LifeTrackService::isPhysicalDevice() const { return std::nullopt; }

QCoro::Task<LifeTrackPrefs> LifeTrackService::refreshPrefs() {
    QString failure;
    try {
        auto asking = ApiClient::get(QString::fromLatin1(kPrefsPath), {}, kPrefsTimeoutMs);
        const ApiResponse response = co_await std::move(asking);
        if (response.statusCode != 200) {
            log(QStringLiteral("prefs refused HTTP ") + QString::number(response.statusCode) +
                QStringLiteral(" — off for now, will retry"));
            m_prefs = LifeTrackPrefs();
            m_prefsFailed = true;
            co_return LifeTrackPrefs();
        }
        const std::optional<QVariant> decoded = response.json();
        if (!decoded)
            throw std::runtime_error("the prefs are not JSON");
        m_prefs = isMap(*decoded) ? LifeTrackPrefs::fromJson(mapOf(*decoded)) : LifeTrackPrefs();
        m_prefsFailed = false;
        co_return LifeTrackPrefs(m_prefs);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    log(QStringLiteral("prefs unavailable, staying off: ") + failure);
    m_prefs = LifeTrackPrefs();
    m_prefsFailed = true;
    co_return LifeTrackPrefs();
}

QCoro::Task<void> LifeTrackService::onTick() {
    auto retrying = maybeRetryPrefs();
    co_await std::move(retrying);
    auto sampling = sampleNow();
    co_await std::move(sampling);
    auto flushing = maybeFlush();
    co_await std::move(flushing);
}

QCoro::Task<void> LifeTrackService::maybeRetryPrefs() {
    if (!m_prefsFailed)
        co_return;
    const QDateTime now = Clock::instance().now();
    if (m_nextPrefsRetryAt && now < *m_nextPrefsRetryAt)
        co_return;
    m_nextPrefsRetryAt = now.addMSecs(kPrefsRetryMs);
    auto refreshing = refreshPrefs();
    co_await std::move(refreshing);
    if (!m_prefsFailed) {
        m_nextPrefsRetryAt.reset();
        log(QStringLiteral("prefs recovered — ") + m_prefs.text());
    }
}

QCoro::Task<void> LifeTrackService::sampleNow() {
    const qint64 interval = m_prefs.sampleIntervalS.value_or(0);
    if (!m_prefs.collect || interval <= 0 || m_lifecycle != QLatin1String("resumed"))
        co_return;
    const QDateTime now = Clock::instance().now();
    if (!LifeTrackBuffer::shouldSample({interval > 0, m_prefs.sampleIntervalS, m_lastSampleAt, now}))
        co_return;
    if (!m_positions.current || !m_positions.servicesOn || !m_positions.servicesOn())
        co_return;
    auto reading = withinTime(readFix(m_positions.current), kFixGiveUpMs);
    const std::optional<FixOutcome> outcome = co_await std::move(reading);
    if (outcome && outcome->point) {
        // The sample's time is when its fix arrived, so the next one waits a whole interval from it.
        m_lastSampleAt = Clock::instance().now();
        m_buffer.add(*outcome->point);
        persist();
        co_return;
    }
    const QString failure = outcome ? outcome->error : QStringLiteral("timed out");
    log(QStringLiteral("no fix: ") + failure);
}

QCoro::Task<void> LifeTrackService::maybeFlush() {
    if (m_flushing)
        co_return;
    if (!LifeTrackBuffer::shouldFlush(m_prefs.flushEveryS, m_prefs.flushMinGapS, m_prefs.flushMoveM, m_lastFlushAt,
                                      m_lastFlushedFix, m_buffer.newest(), Clock::instance().now(), m_buffer.size()))
        co_return;
    auto flushing = flush();
    co_await std::move(flushing);
}

QCoro::Task<void> LifeTrackService::flush() {
    if (m_flushing || m_buffer.size() == 0)
        co_return;
    m_flushing = true;
    const QList<TrackPoint> batch = m_buffer.peekBatch();
    QVariantList points;
    for (const TrackPoint &point : batch)
        points.append(point.toJson());
    const std::optional<bool> physical = isPhysicalDevice();
    const HeaderMap headers = appCheckHeaders();
    QVariantMap body{{QStringLiteral("device_id"), deviceId()},
                     {QStringLiteral("points"), points},
                     {QStringLiteral("platform"), QStringLiteral("linux")}};
    if (physical)
        body.insert(QStringLiteral("physical"), *physical);
    QString failure;
    try {
        auto sending = ApiClient::post(QString::fromLatin1(kPointsPath), body, headers, kPointsTimeoutMs);
        const ApiResponse response = co_await std::move(sending);
        if (response.statusCode == 200) {
            m_buffer.commit(int(batch.size()));
            m_lastFlushAt = Clock::instance().now();
            m_lastFlushedFix = LifeTrackBuffer::newestOf(batch);
            persist();
            log(QStringLiteral("flushed ") + QString::number(batch.size()) + QStringLiteral(", ") +
                QString::number(m_buffer.size()) + QStringLiteral(" left"));
        } else {
            log(QStringLiteral("flush refused HTTP ") + QString::number(response.statusCode) +
                QStringLiteral(" — keeping the buffer"));
        }
        m_flushing = false;
        co_return;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    log(QStringLiteral("flush failed, keeping the buffer: ") + failure);
    m_flushing = false;
}

void LifeTrackService::persist() {
    try {
        auto &prefs = platform::Platform::instance().preferences();
        prefs.setString(QString::fromLatin1(kBufferKey), QString::fromUtf8(m_buffer.encode()));
        if (m_lastFlushAt)
            prefs.setString(QString::fromLatin1(kLastFlushKey),
                            m_lastFlushAt->toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        if (m_lastFlushedFix)
            prefs.setString(QString::fromLatin1(kLastFlushedFixKey),
                            QString::fromUtf8(json::encode(m_lastFlushedFix->toJson())));
    } catch (const std::exception &error) {
        log(QStringLiteral("could not persist the buffer: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace qm
