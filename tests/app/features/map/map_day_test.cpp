// The life map's day records read from the backend's replies, and what the map draws
// from them: the path, the numbers of places, revisits, unrecorded gaps and durations.

#include "features/map/model/map_day.h"

#include "foundation/values.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

QVariantMap decode(const char *json) { return json::decodeMap(QByteArray(json)).value(); }

QVariantMap place(const QString &id, double lat, double lng) { return {{"id", id}, {"lat", lat}, {"lng", lng}}; }

QVariantMap stay(const QVariantMap &at, const QString &start = {}, const QString &end = {}) {
    QVariantMap segment{{"kind", "stay"}, {"place", at}};
    if (!start.isEmpty())
        segment.insert("start", start);
    if (!end.isEmpty())
        segment.insert("end", end);
    return segment;
}

TEST(MapDurationTest, MinutesAreWrittenShort) {
    struct Case {
        qint64 minutes;
        const char *text;
    };
    for (const Case &c : {Case{0, "0m"}, Case{45, "45m"}, Case{59, "59m"}, Case{60, "1h"}, Case{61, "1h 1m"},
                          Case{65, "1h 5m"}, Case{120, "2h"}, Case{125, "2h 5m"}, Case{-5, "-5m"}, Case{1440, "24h"}})
        EXPECT_EQ(MapDay::dur(c.minutes), c.text) << c.minutes;
}

TEST(MapDayTest, AReplyWithoutKeysIsTheEmptyDay) {
    const MapDay day = MapDay::fromJson({});
    EXPECT_EQ(day.headline, "");
    EXPECT_TRUE(day.segments.isEmpty());
    EXPECT_TRUE(day.journals.isEmpty());
    EXPECT_TRUE(day.journalsUnlocated.isEmpty());
    EXPECT_FALSE(day.tracked);
    EXPECT_EQ(day.distanceM, 0);
    EXPECT_EQ(day.activeMin, 0);
    EXPECT_TRUE(day.path().isEmpty());
    EXPECT_EQ(day.untrackedMin(), 0);
}

TEST(MapDayTest, FieldsAreReadByTheirKindsAndAWrongKindFailsTheDay) {
    const MapDay day = MapDay::fromJson(decode(R"({"headline": 12, "tracked": "true",
        "totals": {"distance_m": 1234.9, "active_min": 42},
        "segments": [1, "x", {"kind": "stay"}, {"kind": "move", "minutes": 12.9, "distance_m": 800,
                     "activity": "walking", "activity_source": "device", "start": "2026-12-28T09:00:00"}]})"));
    EXPECT_EQ(day.headline, "12");
    EXPECT_FALSE(day.tracked);
    EXPECT_EQ(day.distanceM, 1234);
    EXPECT_EQ(day.activeMin, 42);
    ASSERT_EQ(day.segments.size(), 2);
    EXPECT_TRUE(day.segments[0].isStay());
    EXPECT_EQ(day.segments[0].place, std::nullopt);
    EXPECT_EQ(day.segments[0].start, std::nullopt);
    EXPECT_EQ(day.segments[1].minutes, 12);
    EXPECT_FALSE(day.segments[1].isStay());
    EXPECT_TRUE(day.segments[1].activityStated());
    EXPECT_FALSE(day.segments[1].activityFromUser());
    EXPECT_EQ(day.segments[1].startText, "2026-12-28T09:00:00");
    EXPECT_EQ(day.segments[1].start, QDateTime(QDate(2026, 12, 28), QTime(9, 0)));

    for (const char *bad : {R"({"segments": {}})", R"({"segments": [{"minutes": "12"}]})", R"({"totals": []})",
                            R"({"segments": [{"place": {"lat": "1", "lng": 2}}]})", R"({"journals": [{"picture": 3}]})",
                            R"({"segments": [{"place": 5}]})"})
        EXPECT_THROW(MapDay::fromJson(decode(bad)), MapFormatError) << bad;
}

TEST(MapDayTest, TimesAreLocal) {
    const test::ScopedTimeZone zone("Asia/Kolkata");
    const MapDay day = MapDay::fromJson(decode(R"({"segments": [
        {"start": "2026-12-28T03:30:00Z", "end": "2026-12-28"}, {"start": "soon"}, {"start": ""}]})"));
    EXPECT_EQ(day.segments[0].start, QDateTime(QDate(2026, 12, 28), QTime(9, 0)));
    EXPECT_EQ(day.segments[0].end, QDateTime(QDate(2026, 12, 28), QTime(0, 0)));
    EXPECT_EQ(day.segments[1].start, std::nullopt);
    EXPECT_EQ(day.segments[1].startText, "soon");
    EXPECT_EQ(day.segments[2].start, std::nullopt);
}

TEST(MapDayTest, PathNumbersAndRevisitsFollowTheStays) {
    const QVariantMap p7 = place("7", 17.38, 78.48), p9 = place("9", 17.40, 78.50);
    QVariantMap renamed = p7;
    renamed.insert("label", "Home");
    QVariantMap noLng{{"id", "x"}, {"lat", 17.0}};
    const MapDay day = MapDay::fromJson({{"segments", QVariantList{stay(p7), QVariantMap{{"kind", "move"}},
                                                                   stay(renamed), stay(p9), stay(noLng), stay(p7)}}});
    EXPECT_EQ(day.stays().size(), 4);
    EXPECT_EQ(day.path(), (QList<MapPosition>{{17.38, 78.48}, {17.40, 78.50}, {17.38, 78.48}}));
    EXPECT_EQ(day.distinctPath(), (QList<MapPosition>{{17.38, 78.48}, {17.40, 78.50}}));
    EXPECT_EQ(day.placeNumbers(), (QList<QPair<QString, int>>{{"7", 1}, {"9", 2}}));
    EXPECT_EQ(day.distinctPlaceCount(), 2);
    const auto groups = day.placeStays();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[0].number, 1);
    EXPECT_EQ(groups[0].stays.size(), 3);
    EXPECT_TRUE(groups[0].revisited());
    EXPECT_EQ(groups[0].place.label, "") << "the first stay's record wins";
    EXPECT_EQ(groups[1].number, 2);
    EXPECT_FALSE(groups[1].revisited());
}

TEST(MapDayTest, OnlyGapsOverTenMinutesCount) {
    struct Case {
        const char *end;
        const char *nextStart;
        qint64 gap;
    };
    const QList<Case> cases = {
        {"2026-12-28T09:00:00", "2026-12-28T09:10:00", 0},
        {"2026-12-28T09:00:00", "2026-12-28T09:11:00", 11},
        {"2026-12-28T09:00:00", "2026-12-28T09:11:59", 11},
        {"2026-12-28T09:00:00", "2026-12-28T08:00:00", 0},
        {"", "2026-12-28T10:00:00", 0},
        {"2026-12-28T09:00:00", "", 0},
        {"2026-12-28T09:00:00", "2026-12-28T11:00:00", 120},
    };
    for (const Case &c : cases) {
        const MapDay day = MapDay::fromJson(
            {{"segments", QVariantList{QVariantMap{{"end", c.end}}, QVariantMap{{"start", c.nextStart}}}}});
        EXPECT_EQ(day.untrackedMin(), c.gap) << c.end << " -> " << c.nextStart;
    }
    // A stay without a place still takes part in the gaps.
    const MapDay unpinned = MapDay::fromJson(decode(R"({"segments": [
        {"kind": "stay", "place": {"id": "x", "lat": 1}, "end": "2026-12-28T09:00:00"},
        {"kind": "stay", "start": "2026-12-28T09:30:00", "end": "2026-12-28T10:00:00"},
        {"kind": "move", "start": "2026-12-28T10:20:00"}]})"));
    EXPECT_EQ(unpinned.untrackedMin(), 50);
    EXPECT_TRUE(unpinned.path().isEmpty());
}

TEST(MapDayTest, JournalsAndPlaceDetail) {
    const MapDay day = MapDay::fromJson(decode(R"({"journals": [
        {"id": "j1", "title": "Walk", "picture": "   ", "pin": {"id": "7", "lat": 1, "lng": 2}, "emotions": ["calm"]},
        {"id": "j2", "picture": " https://x/p.jpg"}], "journals_unlocated": [{"id": "j3"}]})"));
    ASSERT_EQ(day.journals.size(), 2);
    EXPECT_EQ(day.journals[0].picture, std::nullopt);
    ASSERT_TRUE(day.journals[0].pin);
    EXPECT_EQ(day.journals[0].pin->position, (MapPosition{1, 2}));
    EXPECT_EQ(day.journals[1].picture, std::optional<QString>(" https://x/p.jpg"));
    EXPECT_EQ(day.journalsUnlocated.size(), 1);

    const MapPlaceDetail detail = MapPlaceDetail::fromJson(decode(R"({"place": {"id": "7", "label": " Cafe ",
        "source": "user", "lat": 1, "lng": 2, "visits": 3, "total_min": 95},
        "visits": [{"kind": "move", "minutes": 30}], "needs_name": true})"));
    ASSERT_TRUE(detail.place);
    EXPECT_TRUE(detail.place->isNamed());
    EXPECT_TRUE(detail.place->namedByUser());
    EXPECT_EQ(detail.place->visits, 3);
    EXPECT_EQ(detail.place->totalMin, 95);
    ASSERT_EQ(detail.visits.size(), 1);
    EXPECT_TRUE(detail.visits[0].isStay());
    EXPECT_TRUE(detail.needsName);
    EXPECT_FALSE(MapPlace{.label = "  "}.isNamed());
}

} // namespace
