#pragma once
// What the day summary and the trip picker write about a day: distances, a trip's
// line and description, the activity words and icons, the stay times, and the rows of
// the timeline (stays with their place numbers and entries, trips, unrecorded gaps).

#include "features/map/model/map_day.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace qm::maptext {

// "1.0 km" from 1000 metres up, else "999 m".
QString distance(qint64 metres);
// Kilometres per hour from the unrounded kilometres; 0 below a minute or a metre.
double speedKmh(const MapSegment &trip);
// "800 m in 10m · 4.8 km/h"; without a speed, no speed part.
QString tripLine(const MapSegment &trip);
// "Walked", "Ran", "Cycled" (also for "on_bicycle"), "Drove"; none for other texts.
std::optional<QString> activityLabel(const QString &activity);
// The icon of an activity: a Font Awesome glyph (a route mark for other texts).
QString activityGlyph(const QString &activity);
// "Walked 2.3 km", "2.3 km, probably walked", "12.0 km by bus", "12.0 km, probably by bus";
// the distance alone when the activity is blank.
QString moveDescription(const MapSegment &trip);
// "08:05 – 09:40" in local time; "" when a time is missing.
QString stayTime(const MapSegment &stay);
// What a screen reader says of a place's pin on the map: the place (or "Unnamed
// place") and the times of its stays that day, "Home, 08:00 – 09:00 and 10:30 – 12:00".
QString pinName(const MapPlaceStays &group);

// The picker's choices in order: {"value", "label", "glyph", "selected"}; the last
// ("Something else") has an empty value and is never selected here.
QVariantList activityChoices(const QString &current);

// The timeline in order. Each row is a map with "type": "gap" {"minutes", "text"};
// "stay" {"index", "number", "label", "named", "duration", "time", "last",
// "journals": [{"title", "excerpt", "picture"}]}; "move" {"index", "glyph",
// "fromUser", "stated", "description", "duration"}. "index" is the segment's.
QVariantList timelineRows(const MapDay &day);
// A journal entry as the cards draw it.
QVariantMap journalCard(const MapJournal &journal);

} // namespace qm::maptext
