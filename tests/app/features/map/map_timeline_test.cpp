// What the day summary and the trip picker write: distances, trip lines and
// descriptions, the picker's choices and the timeline's rows.

#include "features/map/model/map_timeline.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

MapSegment trip(qint64 metres, qint64 minutes, const QString &activity = {}, const QString &source = {}) {
    MapSegment s;
    s.kind = "move";
    s.distanceM = metres;
    s.minutes = minutes;
    s.activity = activity;
    s.activitySource = source;
    return s;
}

MapSegment stay(const QString &placeId, QTime from, QTime to, const QString &label = {}) {
    MapSegment s;
    s.kind = "stay";
    s.start = QDateTime(QDate(2026, 12, 27), from);
    s.end = QDateTime(QDate(2026, 12, 27), to);
    s.minutes = s.start->secsTo(*s.end) / 60;
    if (!placeId.isEmpty()) {
        MapPlace place;
        place.id = placeId;
        place.label = label;
        s.place = place;
    }
    return s;
}

TEST(MapTextTest, DistancesTripLinesAndSpeeds) {
    EXPECT_EQ(maptext::distance(999), "999 m");
    EXPECT_EQ(maptext::distance(1000), "1.0 km");
    struct Case {
        qint64 metres, minutes;
        const char *line;
    };
    for (const Case &c : {Case{800, 10, "800 m in 10m · 4.8 km/h"}, Case{2500, 30, "2.5 km in 30m · 5.0 km/h"},
                          Case{1200, 0, "1.2 km in 0m"}, Case{0, 25, "0 m in 25m"}})
        EXPECT_EQ(maptext::tripLine(trip(c.metres, c.minutes)), c.line) << c.line;
}

TEST(MapTextTest, ATripSaysHowItWasMade) {
    struct Case {
        const char *activity, *source, *text;
    };
    for (const Case &c :
         {Case{"walking", "device", "Walked 2.3 km"}, Case{"walking", "", "2.3 km, probably walked"},
          Case{"on_bicycle", "user", "Cycled 2.3 km"}, Case{"in_vehicle", "model", "2.3 km, probably drove"},
          Case{"city_bus", "user", "2.3 km by city bus"}, Case{"tram", "", "2.3 km, probably by tram"}})
        EXPECT_EQ(maptext::moveDescription(trip(2300, 20, c.activity, c.source)), c.text) << c.text;
    EXPECT_EQ(maptext::activityGlyph("on_bicycle"), maptext::activityGlyph("cycling"));
    EXPECT_NE(maptext::activityGlyph("city_bus"), maptext::activityGlyph("walking"));
}

TEST(MapTextTest, ThePickerOffersFourActivitiesAndSomethingElse) {
    QStringList labels;
    for (const QVariant &choice : maptext::activityChoices("running"))
        labels << choice.toMap().value("label").toString() + (choice.toMap().value("selected").toBool() ? "*" : "");
    EXPECT_EQ(labels, (QStringList{"Walked", "Cycled", "Drove", "Ran*", "Something else"}));
    for (const char *current : {"on_bicycle", "bus"}) {
        for (const QVariant &choice : maptext::activityChoices(current))
            EXPECT_FALSE(choice.toMap().value("selected").toBool()) << current;
    }
}

TEST(MapTextTest, TheTimelineHasStaysTripsAndGapsOverTenMinutes) {
    MapDay day;
    day.tracked = true;
    MapSegment toCafe = trip(800, 10, "walking", "device");
    toCafe.start = QDateTime(QDate(2026, 12, 27), QTime(9, 0));
    toCafe.end = QDateTime(QDate(2026, 12, 27), QTime(9, 10));
    MapSegment home = stay("home", QTime(8, 0), QTime(9, 0), "Home");
    MapSegment cafe = stay("cafe", QTime(9, 20), QTime(10, 0));  // 10 minutes after the trip: no gap
    MapSegment nowhere = stay({}, QTime(10, 11), QTime(10, 30)); // 11 minutes after the café
    MapSegment homeAgain = stay("home", QTime(10, 30), QTime(11, 0), "Home");
    MapSegment last = trip(400, 5);
    day.segments = {home, toCafe, cafe, nowhere, homeAgain, last};
    MapJournal written;
    written.title = "Home notes";
    written.pin = home.place;
    day.journals = {written};

    const QVariantList rows = maptext::timelineRows(day);
    QStringList kinds;
    for (const QVariant &row : rows)
        kinds << row.toMap().value("type").toString();
    EXPECT_EQ(kinds, (QStringList{"stay", "move", "stay", "gap", "stay", "move"}));
    const QVariantMap first = rows[0].toMap(), again = rows[4].toMap();
    EXPECT_EQ(first.value("number"), 1);
    EXPECT_EQ(again.value("number"), 1) << "a place stayed at twice keeps its number";
    EXPECT_EQ(first.value("journals").toList().size(), 1);
    EXPECT_EQ(again.value("journals").toList().size(), 1);
    EXPECT_EQ(first.value("time"), "08:00 – 09:00");
    EXPECT_EQ(rows[2].toMap().value("named"), false);
    EXPECT_EQ(rows[3].toMap().value("text"), "Not recorded · 11m");
    EXPECT_EQ(again.value("last"), false) << "the day ends with a trip";
    EXPECT_EQ(rows[5].toMap().value("description"), "400 m") << "nothing known of how it was made";
    EXPECT_EQ(day.untrackedMin(), 11);
}

} // namespace
