#pragma once
// One day of the life map as the backend computes it: stays and trips, the journal
// entries written that day, and one place's detail; with the values the map, the day
// summary and the place detail draw from them (the path, place numbers, revisits and
// the gaps nothing was recorded in). Plain values; reading a reply of the wrong shape
// fails the whole reply (MapFormatError), never a part of it.

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace qm {

class MapFormatError : public std::runtime_error {
public:
    explicit MapFormatError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

struct MapPosition {
    double lat = 0;
    double lng = 0;
    bool operator==(const MapPosition &other) const = default;
};

struct MapPlace {
    QString id;
    QString label;
    QString source;
    MapPosition position;
    qint64 visits = 0;
    qint64 totalMin = 0;

    // None for none, and for a place without a number under "lat" or "lng".
    static std::optional<MapPlace> fromJson(const QVariant &value);
    bool isNamed() const { return !label.trimmed().isEmpty(); }
    bool namedByUser() const { return source == QLatin1String("user"); }
    bool operator==(const MapPlace &other) const = default;
};

struct MapSegment {
    QString kind;
    std::optional<QDateTime> start;
    // The start exactly as received: it names the segment in corrections.
    QString startText;
    std::optional<QDateTime> end;
    qint64 minutes = 0;
    std::optional<MapPlace> place;
    qint64 distanceM = 0;
    QString activity;
    QString activitySource;

    static MapSegment fromJson(const QVariantMap &map);
    bool isStay() const { return kind == QLatin1String("stay"); }
    bool activityFromUser() const { return activitySource == QLatin1String("user"); }
    bool activityStated() const {
        return activitySource == QLatin1String("device") || activitySource == QLatin1String("user");
    }
};

struct MapJournal {
    QString id;
    QString day;
    QString title;
    QString excerpt;
    std::optional<QString> picture;
    std::optional<MapPlace> pin;

    static MapJournal fromJson(const QVariantMap &map);
};

// One place of a day as the map pins it.
struct MapPlaceStays {
    MapPlace place;
    QList<MapSegment> stays;
    int number = 0;
    bool revisited() const { return stays.size() > 1; }
};

struct MapDay {
    QString headline;
    QList<MapSegment> segments;
    QList<MapJournal> journals;
    QList<MapJournal> journalsUnlocated;
    bool tracked = false;
    qint64 distanceM = 0;
    qint64 activeMin = 0;

    static MapDay fromJson(const QVariantMap &map);
    static MapDay empty() { return MapDay(); }

    // Stays that have a place, in day order.
    QList<MapSegment> stays() const;
    // The line drawn: each stay's position, a repeat of the last point left out.
    QList<MapPosition> path() const;
    // The points the camera frames: each position once, first occurrences in order.
    QList<MapPosition> distinctPath() const;
    // Place id to its number on the day's map, from 1, in order of first stay.
    QList<QPair<QString, int>> placeNumbers() const;
    std::optional<int> numberOf(const QString &placeId) const;
    QList<MapPlaceStays> placeStays() const;
    int distinctPlaceCount() const;
    // The minutes between neighbouring segments that count as gaps (over 10 minutes).
    qint64 untrackedMin() const;
    static qint64 gapMinutes(const MapSegment &earlier, const MapSegment &later);
    // A duration as the life map writes it: "45m", "2h", "1h 5m".
    static QString dur(qint64 minutes);
};

struct MapPlaceDetail {
    std::optional<MapPlace> place;
    QList<MapSegment> visits;
    QList<MapJournal> journals;
    bool needsName = false;

    static MapPlaceDetail fromJson(const QVariantMap &map);
};

} // namespace qm
