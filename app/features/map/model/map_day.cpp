#include "features/map/model/map_day.h"

#include "foundation/values.h"

#include <QSet>

#include <algorithm>

#include <cmath>

namespace qm {

namespace {

bool absent(const QVariant &value) { return !value.isValid() || isNull(value); }

QString textField(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (absent(value))
        return QString();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (isNumber(value))
        return textOrNumber(value);
    return scalarText(value);
}

qint64 wholeField(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (absent(value))
        return 0;
    const std::optional<qint64> number = truncatedNumber(value);
    if (!number)
        throw MapFormatError(QStringLiteral("\"%1\" is not a number").arg(QString::fromLatin1(key)));
    return *number;
}

bool flagField(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::Bool && value.toBool();
}

std::optional<QDateTime> timeField(const QVariantMap &map, const char *key) {
    const QString text = textField(map, key).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QDate dateOnly = QDate::fromString(text, Qt::ISODate);
    if (dateOnly.isValid() && text.size() <= 10)
        return QDateTime(dateOnly, QTime(0, 0));
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return std::nullopt;
    // With "Z" or an offset: that moment in local time; without one it is local already.
    return time.timeSpec() == Qt::LocalTime ? time : time.toLocalTime();
}

QVariantList listField(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (absent(value))
        return {};
    if (!isList(value))
        throw MapFormatError(QStringLiteral("\"%1\" is not a list").arg(QString::fromLatin1(key)));
    QVariantList objects;
    for (const QVariant &item : value.toList()) {
        if (isMap(item))
            objects << item;
    }
    return objects;
}

QVariant objectField(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (absent(value))
        return QVariant();
    if (!isMap(value))
        throw MapFormatError(QStringLiteral("\"%1\" is not an object").arg(QString::fromLatin1(key)));
    return value;
}

std::optional<double> coordinate(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (absent(value))
        return std::nullopt;
    if (!isNumber(value) || !std::isfinite(value.toDouble()))
        throw MapFormatError(QStringLiteral("\"%1\" is not a number").arg(QString::fromLatin1(key)));
    return value.toDouble();
}

template <class T>
QList<T> readList(const QVariantMap &map, const char *key) {
    QList<T> out;
    for (const QVariant &item : listField(map, key))
        out << T::fromJson(mapOf(item));
    return out;
}

} // namespace

std::optional<MapPlace> MapPlace::fromJson(const QVariant &value) {
    if (absent(value))
        return std::nullopt;
    if (!isMap(value))
        throw MapFormatError(QStringLiteral("a place is not an object"));
    const QVariantMap map = mapOf(value);
    const std::optional<double> lat = coordinate(map, "lat");
    const std::optional<double> lng = coordinate(map, "lng");
    if (!lat || !lng)
        return std::nullopt;
    MapPlace place;
    place.id = textField(map, "id");
    place.label = textField(map, "label");
    place.source = textField(map, "source");
    place.position = MapPosition{*lat, *lng};
    place.visits = wholeField(map, "visits");
    place.totalMin = wholeField(map, "total_min");
    return place;
}

MapSegment MapSegment::fromJson(const QVariantMap &map) {
    MapSegment segment;
    segment.kind = textField(map, "kind");
    segment.start = timeField(map, "start");
    segment.startText = textField(map, "start");
    segment.end = timeField(map, "end");
    segment.minutes = wholeField(map, "minutes");
    segment.place = MapPlace::fromJson(objectField(map, "place"));
    segment.distanceM = wholeField(map, "distance_m");
    segment.activity = textField(map, "activity");
    segment.activitySource = textField(map, "activity_source");
    return segment;
}

MapJournal MapJournal::fromJson(const QVariantMap &map) {
    MapJournal journal;
    journal.id = textField(map, "id");
    journal.day = textField(map, "day");
    journal.title = textField(map, "title");
    journal.excerpt = textField(map, "excerpt");
    const QVariant picture = map.value(QStringLiteral("picture"));
    if (!absent(picture)) {
        if (picture.typeId() != QMetaType::QString)
            throw MapFormatError(QStringLiteral("\"picture\" is not text"));
        if (!picture.toString().trimmed().isEmpty())
            journal.picture = picture.toString();
    }
    journal.pin = MapPlace::fromJson(objectField(map, "pin"));
    return journal;
}

MapDay MapDay::fromJson(const QVariantMap &map) {
    MapDay day;
    day.headline = textField(map, "headline");
    day.segments = readList<MapSegment>(map, "segments");
    day.journals = readList<MapJournal>(map, "journals");
    day.journalsUnlocated = readList<MapJournal>(map, "journals_unlocated");
    day.tracked = flagField(map, "tracked");
    const QVariantMap totals = mapOf(objectField(map, "totals"));
    day.distanceM = wholeField(totals, "distance_m");
    day.activeMin = wholeField(totals, "active_min");
    return day;
}

QList<MapSegment> MapDay::stays() const {
    QList<MapSegment> out;
    for (const MapSegment &segment : segments) {
        if (segment.isStay() && segment.place)
            out << segment;
    }
    return out;
}

QList<MapPosition> MapDay::path() const {
    QList<MapPosition> out;
    for (const MapSegment &stay : stays()) {
        if (out.isEmpty() || !(out.last() == stay.place->position))
            out << stay.place->position;
    }
    return out;
}

QList<MapPosition> MapDay::distinctPath() const {
    QList<MapPosition> out;
    for (const MapPosition &p : path()) {
        if (!out.contains(p))
            out << p;
    }
    return out;
}

QList<QPair<QString, int>> MapDay::placeNumbers() const {
    QList<QPair<QString, int>> out;
    QSet<QString> seen;
    for (const MapSegment &stay : stays()) {
        if (seen.contains(stay.place->id))
            continue;
        seen.insert(stay.place->id);
        out.append({stay.place->id, int(out.size()) + 1});
    }
    return out;
}

std::optional<int> MapDay::numberOf(const QString &placeId) const {
    for (const auto &[id, number] : placeNumbers()) {
        if (id == placeId)
            return number;
    }
    return std::nullopt;
}

QList<MapPlaceStays> MapDay::placeStays() const {
    QList<MapPlaceStays> groups;
    const auto numbers = placeNumbers();
    for (const MapSegment &stay : stays()) {
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const MapPlaceStays &g) { return g.place.id == stay.place->id; });
        if (it == groups.end()) {
            MapPlaceStays group;
            group.place = *stay.place;
            for (const auto &[id, number] : numbers) {
                if (id == stay.place->id)
                    group.number = number;
            }
            group.stays << stay;
            groups << group;
        } else {
            it->stays << stay;
        }
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const MapPlaceStays &a, const MapPlaceStays &b) { return a.number < b.number; });
    return groups;
}

int MapDay::distinctPlaceCount() const { return int(placeNumbers().size()); }

qint64 MapDay::gapMinutes(const MapSegment &earlier, const MapSegment &later) {
    if (!earlier.end || !later.start)
        return 0;
    const qint64 minutes = earlier.end->secsTo(*later.start) / 60;
    return minutes > 10 ? minutes : 0;
}

qint64 MapDay::untrackedMin() const {
    qint64 total = 0;
    for (qsizetype i = 1; i < segments.size(); ++i)
        total += gapMinutes(segments[i - 1], segments[i]);
    return total;
}

MapPlaceDetail MapPlaceDetail::fromJson(const QVariantMap &map) {
    MapPlaceDetail detail;
    detail.place = MapPlace::fromJson(objectField(map, "place"));
    for (const QVariant &item : listField(map, "visits")) {
        QVariantMap visit = mapOf(item);
        visit.insert(QStringLiteral("kind"), QStringLiteral("stay"));
        detail.visits << MapSegment::fromJson(visit);
    }
    detail.journals = readList<MapJournal>(map, "journals");
    detail.needsName = flagField(map, "needs_name");
    return detail;
}

QString MapDay::dur(qint64 minutes) {
    if (minutes < 60)
        return QString::number(minutes) + QLatin1Char('m');
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0)
        return QString::number(hours) + QLatin1Char('h');
    return QStringLiteral("%1h %2m").arg(hours).arg(rest);
}

} // namespace qm
