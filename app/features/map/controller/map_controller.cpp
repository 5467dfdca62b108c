#include "features/map/controller/map_controller.h"

#include "core/api_client.h"
#include "features/loops/planner/workspace_day.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"

#include <QLocale>

#include <QUrl>
#include <algorithm>

namespace qm {

namespace {

QDateTime nowLocal() { return Clock::instance().now().toLocalTime(); }

QDateTime midnightOf(const QDate &day) { return QDateTime(day, QTime(0, 0)); }

QString pathSegment(const QString &value) { return QString::fromUtf8(QUrl::toPercentEncoding(value)); }

QVariantMap positionValue(const MapPosition &p) {
    return {{QStringLiteral("lat"), p.lat}, {QStringLiteral("lng"), p.lng}};
}

} // namespace

MapViewController::MapViewController(QObject *parent) : QObject(parent) {
    connect(this, &MapViewController::dayChanged, this, &MapViewController::pinsChanged);
    connect(this, &MapViewController::openPlaceChanged, this, &MapViewController::pinsChanged);
    connect(this, &MapViewController::placeDetailChanged, this, &MapViewController::pinsChanged);
    WorkspaceDay &workspace = WorkspaceDay::to();
    m_date = midnightOf(workspace.day());
    connect(&workspace, &WorkspaceDay::dayChanged, this, [this] {
        const QDateTime focused = midnightOf(WorkspaceDay::to().day());
        if (!WorkspaceDay::sameDay(focused, m_date))
            spawn(loadDay(focused));
    });
    spawn(loadDay(m_date));
}

MapViewController::~MapViewController() = default;

QString MapViewController::fmt(const QDateTime &time) {
    const QDate d = time.toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

bool MapViewController::isToday() const { return dayKey() == fmt(nowLocal()); }

QString MapViewController::dateLabel() const {
    if (isToday())
        return QStringLiteral("Today");
    return QLocale().toString(m_date.toLocalTime().date(), QStringLiteral("ddd d MMM"));
}

bool MapViewController::nothingRecorded() const {
    return m_day.segments.isEmpty() && m_day.journals.isEmpty() && m_day.journalsUnlocated.isEmpty();
}

QString MapViewController::totalsText() const {
    if (!m_day.tracked)
        return QString();
    const double km = double(m_day.distanceM) / 1000.0;
    return QStringLiteral("%1 km · %2 active · %3 places")
        .arg(km, 0, 'f', km < 10 ? 1 : 0)
        .arg(mapdur::text(m_day.activeMin))
        .arg(m_day.distinctPlaceCount());
}

QVariantList MapViewController::pathForView() const {
    QVariantList out;
    for (const MapPosition &p : m_day.path())
        out << positionValue(p);
    return out;
}

QVariantList MapViewController::distinctPathForView() const {
    QVariantList out;
    for (const MapPosition &p : m_day.distinctPath())
        out << positionValue(p);
    return out;
}

QVariantList MapViewController::pinsForView() const {
    QVariantList out;
    for (const MapPlaceStays &group : m_day.placeStays()) {
        const bool journal = std::any_of(m_day.journals.begin(), m_day.journals.end(),
                                         [&](const MapJournal &j) { return j.pin && j.pin->id == group.place.id; });
        out << QVariantMap{{QStringLiteral("id"), group.place.id},
                           {QStringLiteral("number"), group.number},
                           {QStringLiteral("lat"), group.place.position.lat},
                           {QStringLiteral("lng"), group.place.position.lng},
                           {QStringLiteral("named"), group.place.isNamed()},
                           {QStringLiteral("label"), group.place.label.trimmed()},
                           {QStringLiteral("revisits"), group.revisited() ? int(group.stays.size()) : 0},
                           {QStringLiteral("journal"), journal},
                           {QStringLiteral("selected"), group.place.id == m_openPlaceId}};
    }
    return out;
}

QString MapViewController::openPlaceTitle() const {
    if (m_openPlaceId.isEmpty())
        return QString();
    if (m_placeDetail && m_placeDetail->place && m_placeDetail->place->isNamed())
        return m_placeDetail->place->label.trimmed();
    for (const MapPlaceStays &group : m_day.placeStays()) {
        if (group.place.id == m_openPlaceId && group.place.isNamed())
            return group.place.label.trimmed();
    }
    return QStringLiteral("Unnamed place");
}

void MapViewController::openPlaceById(const QString &placeId) { spawn(openPlace(placeId)); }

void MapViewController::setDate(const QDateTime &date) {
    const bool changed = fmt(date) != fmt(m_date);
    m_date = date;
    if (changed)
        Q_EMIT dateChanged();
}

void MapViewController::setDay(const MapDay &day) {
    m_day = day;
    Q_EMIT dayChanged();
}

void MapViewController::setLoading(bool on) {
    if (m_loading == on)
        return;
    m_loading = on;
    Q_EMIT loadingChanged();
}

void MapViewController::setError(const QString &text) {
    if (m_error == text)
        return;
    m_error = text;
    Q_EMIT errorChanged();
}

void MapViewController::setPlaceLoading(bool on) {
    if (m_placeLoading == on)
        return;
    m_placeLoading = on;
    Q_EMIT placeLoadingChanged();
}

void MapViewController::dropCache() {
    m_cache.clear();
    ++m_cacheGeneration;
}

QCoro::Task<void> MapViewController::loadDay(QDateTime date, bool force) {
    setDate(date);
    WorkspaceDay::to().focus(date);
    const QString key = fmt(date);
    if (!force && m_cache.contains(key)) {
        ++m_daySeq; // an older request still under way is no longer the chosen one
        setLoading(false);
        setDay(m_cache.value(key));
        co_return;
    }
    const quint64 seq = ++m_daySeq;
    const quint64 generation = m_cacheGeneration;
    setLoading(true);
    setError(QString());
    const std::weak_ptr<int> alive = m_alive;
    std::optional<MapDay> loaded;
    try {
        auto getting = ApiClient::get(QStringLiteral("/api/v1/life-track/map/day?date=") + key);
        const ApiResponse response = co_await std::move(getting);
        if (response.statusCode == 200) {
            const std::optional<QVariantMap> map = json::decodeMap(response.body);
            if (map)
                loaded = MapDay::fromJson(*map);
        }
    } catch (const std::exception &e) {
        log::devLog(QStringLiteral("MapViewController"),
                    QStringLiteral("Day load failed: ") + QString::fromUtf8(e.what()));
    }
    if (alive.expired())
        co_return;
    if (loaded && generation == m_cacheGeneration)
        m_cache.insert(key, *loaded);
    if (seq != m_daySeq)
        co_return; // another day was chosen meanwhile
    if (loaded) {
        setDay(*loaded);
    } else {
        setError(QString::fromLatin1(kLoadFailed));
        setDay(MapDay::empty());
    }
    setLoading(false);
}

bool MapViewController::stepDay(int days) {
    const QDateTime target = m_date.addDays(days);
    if (target > nowLocal())
        return false;
    spawn(loadDay(target));
    return true;
}

QCoro::Task<void> MapViewController::stepDayAndWait(int days) {
    const QDateTime target = m_date.addDays(days);
    if (target > nowLocal())
        co_return;
    auto loading = loadDay(target);
    co_await std::move(loading);
}

QCoro::Task<void> MapViewController::openPlace(QString placeId) {
    m_openPlaceId = placeId;
    m_placeDetail.reset();
    Q_EMIT openPlaceChanged();
    Q_EMIT placeDetailChanged();
    const quint64 seq = ++m_placeSeq;
    setPlaceLoading(true);
    const std::weak_ptr<int> alive = m_alive;
    std::optional<MapPlaceDetail> detail;
    try {
        auto getting = ApiClient::get(QStringLiteral("/api/v1/life-track/map/place/") + pathSegment(placeId));
        const ApiResponse response = co_await std::move(getting);
        if (response.statusCode == 200) {
            const std::optional<QVariantMap> map = json::decodeMap(response.body);
            if (map)
                detail = MapPlaceDetail::fromJson(*map);
        }
    } catch (const std::exception &e) {
        log::devLog(QStringLiteral("MapViewController"),
                    QStringLiteral("Place load failed: ") + QString::fromUtf8(e.what()));
    }
    if (alive.expired() || seq != m_placeSeq)
        co_return;
    if (detail && m_openPlaceId == placeId) {
        m_placeDetail = detail;
        Q_EMIT placeDetailChanged();
    }
    setPlaceLoading(false);
}

void MapViewController::closePlace() {
    ++m_placeSeq;
    m_openPlaceId.clear();
    m_placeDetail.reset();
    setPlaceLoading(false);
    Q_EMIT openPlaceChanged();
    Q_EMIT placeDetailChanged();
}

QCoro::Task<bool> MapViewController::namePlace(QString placeId, QString label) {
    const QString trimmed = label.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto posting = ApiClient::post(QStringLiteral("/api/v1/life-track/places/") + pathSegment(placeId) +
                                           QStringLiteral("/name"),
                                       {{QStringLiteral("label"), trimmed}});
        const ApiResponse response = co_await std::move(posting);
        if (response.statusCode != 200 || alive.expired())
            co_return false;
    } catch (const std::exception &) {
        co_return false;
    }
    dropCache();
    auto reloading = loadDay(m_date, true);
    co_await std::move(reloading);
    if (alive.expired())
        co_return true;
    auto reopening = openPlace(placeId);
    co_await std::move(reopening);
    co_return true;
}

QCoro::Task<bool> MapViewController::correctActivity(MapSegment segment, QString activity) {
    const QString word = activity.trimmed();
    if (word.isEmpty() || segment.startText.isEmpty())
        co_return false;
    const std::weak_ptr<int> alive = m_alive;
    try {
        auto posting = ApiClient::post(QStringLiteral("/api/v1/life-track/activity/correct"),
                                       {{QStringLiteral("day"), dayKey()},
                                        {QStringLiteral("start"), segment.startText},
                                        {QStringLiteral("activity"), word},
                                        {QStringLiteral("distance_m"), segment.distanceM},
                                        {QStringLiteral("minutes"), segment.minutes}});
        const ApiResponse response = co_await std::move(posting);
        if (response.statusCode != 200 || alive.expired())
            co_return false;
    } catch (const std::exception &) {
        co_return false;
    }
    dropCache();
    auto reloading = loadDay(m_date, true);
    co_await std::move(reloading);
    co_return true;
}

} // namespace qm
