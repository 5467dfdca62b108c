#include "features/map/controller/map_controller.h"

#include "features/map/model/map_timeline.h"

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

QVariantList MapViewController::timeline() const { return maptext::timelineRows(m_day); }

QVariantList MapViewController::stats() const {
    const auto stat = [](const QString &value, const char *caption) {
        return QVariantMap{{QStringLiteral("value"), value}, {QStringLiteral("caption"), QString::fromLatin1(caption)}};
    };
    return {stat(QString::number(m_day.distinctPlaceCount()), "places"),
            stat(QString::number(double(m_day.distanceM) / 1000.0, 'f', 1), "km"),
            stat(QString::number(m_day.activeMin), "min active"),
            stat(QString::number(m_day.journals.size() + m_day.journalsUnlocated.size()), "written")};
}

QString MapViewController::untrackedText() const {
    const qint64 minutes = m_day.untrackedMin();
    return minutes > 0 ? MapDay::dur(minutes) + QStringLiteral(" not recorded") : QString();
}

QVariantList MapViewController::unlocatedJournals() const {
    QVariantList cards;
    for (const MapJournal &journal : m_day.journalsUnlocated)
        cards << maptext::journalCard(journal);
    return cards;
}

QString MapViewController::emptyMessage() const {
    return isToday() ? QStringLiteral("Once you move around today, your places will appear.")
                     : QStringLiteral("No movement was recorded on this day.");
}

QString MapViewController::pickerLine() const {
    if (m_pickerIndex < 0 || m_pickerIndex >= m_day.segments.size())
        return QString();
    return maptext::tripLine(m_day.segments[m_pickerIndex]);
}

QVariantList MapViewController::pickerChoices() const {
    if (m_pickerIndex < 0 || m_pickerIndex >= m_day.segments.size())
        return {};
    return maptext::activityChoices(m_day.segments[m_pickerIndex].activity);
}

void MapViewController::openPicker(int segmentIndex) {
    if (segmentIndex < 0 || segmentIndex >= m_day.segments.size() || m_day.segments[segmentIndex].isStay())
        return;
    m_pickerIndex = segmentIndex;
    Q_EMIT pickerChanged();
}

void MapViewController::dismissPicker() {
    if (m_pickerIndex < 0)
        return;
    m_pickerIndex = -1;
    Q_EMIT pickerChanged();
}

bool MapViewController::answerPicker(const QString &activity) {
    if (activity.trimmed().isEmpty() || m_pickerIndex < 0)
        return false;
    spawn(answerPickerAndWait(activity));
    return true;
}

QCoro::Task<bool> MapViewController::answerPickerAndWait(QString activity) {
    const QString word = activity.trimmed();
    if (word.isEmpty() || m_pickerIndex < 0 || m_pickerIndex >= m_day.segments.size())
        co_return false;
    const MapSegment trip = m_day.segments[m_pickerIndex];
    m_pickerIndex = -1;
    Q_EMIT pickerChanged();
    auto correcting = correctActivity(trip, word);
    const bool taken = co_await std::move(correcting);
    co_return taken;
}

QString MapViewController::totalsText() const {
    if (!m_day.tracked)
        return QString();
    const double km = double(m_day.distanceM) / 1000.0;
    return QStringLiteral("%1 km · %2 active · %3 places")
        .arg(km, 0, 'f', km < 10 ? 1 : 0)
        .arg(MapDay::dur(m_day.activeMin))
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
                           {QStringLiteral("name"), maptext::pinName(group)},
                           {QStringLiteral("revisits"), group.revisited() ? int(group.stays.size()) : 0},
                           {QStringLiteral("journal"), journal},
                           {QStringLiteral("selected"), group.place.id == m_openPlaceId}};
    }
    return out;
}

QString MapViewController::openPlaceTitle() const {
    if (m_openPlaceId.isEmpty())
        return QString();
    // Only a loaded detail names the place: while it is fetched (or after a failed
    // fetch) the header reads "Unnamed place".
    if (m_placeDetail && m_placeDetail->place && m_placeDetail->place->isNamed())
        return m_placeDetail->place->label;
    return QStringLiteral("Unnamed place");
}

void MapViewController::openPlaceById(const QString &placeId) { spawn(openPlace(placeId)); }

QString MapViewController::placeVisitsLine() const {
    if (!m_placeDetail || !m_placeDetail->place)
        return QString();
    const MapPlace &place = *m_placeDetail->place;
    QString line = QString::number(place.visits) + QStringLiteral(" visit") +
                   (place.visits == 1 ? QString() : QStringLiteral("s"));
    if (place.totalMin >= 60)
        line +=
            QStringLiteral(" · ") + QString::number(double(place.totalMin) / 60.0, 'f', 1) + QStringLiteral("h here");
    return line;
}

QString MapViewController::placeNaming() const {
    if (!m_placeDetail)
        return QString();
    if (m_placeDetail->needsName)
        return QStringLiteral("name");
    if (m_placeDetail->place && !m_placeDetail->place->namedByUser())
        return QStringLiteral("rename");
    return QString();
}

QString MapViewController::placeLabel() const {
    return m_placeDetail && m_placeDetail->place ? m_placeDetail->place->label : QString();
}

QVariantList MapViewController::placeJournals() const {
    QVariantList out;
    if (!m_placeDetail)
        return out;
    const QLocale locale;
    for (const MapJournal &journal : m_placeDetail->journals) {
        QDate day = QDate::fromString(journal.day.left(10), Qt::ISODate);
        if (!day.isValid())
            day = Clock::instance().now().toLocalTime().date();
        out << QVariantMap{{QStringLiteral("dateText"), locale.toString(day, QStringLiteral("d MMM"))},
                           {QStringLiteral("card"), maptext::journalCard(journal)}};
    }
    return out;
}

QVariantList MapViewController::placeVisits() const {
    QVariantList out;
    if (!m_placeDetail)
        return out;
    const QLocale locale;
    for (const MapSegment &visit : m_placeDetail->visits) {
        if (out.size() == 20)
            break;
        const QString when = visit.start ? locale.toString(visit.start->toLocalTime(), QStringLiteral("ddd d MMM"))
                                         : QStringLiteral("—");
        const QString length = visit.minutes < 60
                                   ? QString::number(visit.minutes) + QLatin1Char('m')
                                   : QString::number(double(visit.minutes) / 60.0, 'f', 1) + QLatin1Char('h');
        out << QVariantMap{{QStringLiteral("dateText"), when}, {QStringLiteral("duration"), length}};
    }
    return out;
}

void MapViewController::saveOpenPlaceName(const QString &label) {
    if (m_namingBusy || label.trimmed().isEmpty() || m_openPlaceId.isEmpty())
        return;
    m_namingBusy = true;
    Q_EMIT namingBusyChanged();
    const std::weak_ptr<int> alive = m_alive;
    auto naming = namePlace(m_openPlaceId, label);
    spawn([](QCoro::Task<bool> task, std::weak_ptr<int> alive, MapViewController *self) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (const std::exception &) {
        }
        if (alive.expired())
            co_return;
        self->m_namingBusy = false;
        Q_EMIT self->namingBusyChanged();
    }(std::move(naming), alive, this));
}

void MapViewController::renameOpenPlace(const QString &label) {
    if (label.trimmed().isEmpty() || m_openPlaceId.isEmpty())
        return;
    spawn(namePlace(m_openPlaceId, label));
}

void MapViewController::setDate(const QDateTime &date) {
    const bool changed = fmt(date) != fmt(m_date);
    m_date = date;
    if (changed)
        Q_EMIT dateChanged();
}

void MapViewController::setDay(const MapDay &day) {
    m_day = day;
    if (m_pickerIndex >= 0) {
        m_pickerIndex = -1;
        Q_EMIT pickerChanged();
    }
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

QString MapViewController::pickerFirstDay() const { return fmt(nowLocal().addSecs(-31536000)); }

QString MapViewController::pickerLastDay() const { return fmt(nowLocal()); }

bool MapViewController::pickDay(const QString &day) {
    const QDate date = QDate::fromString(day, Qt::ISODate);
    if (!date.isValid() || day < pickerFirstDay() || day > pickerLastDay())
        return false;
    const QDateTime now = nowLocal();
    const QDateTime target = std::min(QDateTime(date, m_date.isValid() ? m_date.time() : now.time()), now);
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
