// The embedded backend's life log and meditation stand-ins over a real socket: an
// untracked day, the places it does not keep, transcription and meditation failing at
// once with their reasons, an empty history, and the paths left to the 404 of what is
// not served.

#include "backend_test_support.h"
#include "platform/backend/life/life_routes.h"

#include <gtest/gtest.h>

using namespace qm;
using qm::platform::LifeRoutes;

namespace {

class LifeRoutesTest : public qm::test::EmbeddedBackendFixture {};

TEST_F(LifeRoutesTest, ADayIsUntrackedWithEmptyListsAndZeroTotals) {
    const auto answer = send("GET", "/api/v1/life-track/map/day?date=2026-12-28");
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    const QVariantMap day = answer.json();
    EXPECT_EQ(day.value("date"), "2026-12-28");
    EXPECT_EQ(day.value("headline"), "");
    EXPECT_EQ(day.value("tracked"), false);
    for (const char *list : {"segments", "journals", "journals_unlocated"}) {
        EXPECT_TRUE(day.value(list).canConvert<QVariantList>()) << list;
        EXPECT_TRUE(day.value(list).toList().isEmpty()) << list;
    }
    EXPECT_EQ(day.value("totals").toMap(), (QVariantMap{{"distance_m", 0}, {"active_min", 0}}));
}

TEST_F(LifeRoutesTest, EachPathAnswersWithItsOwnStatusAndReason) {
    struct Case {
        QByteArray method;
        QString path;
        int status;
        QString reason; // the "error" or "message" of a JSON answer, or the text of a plain one
    };
    const QString unserved = " is not served by Quillmere on this computer";
    const QList<Case> cases = {
        {"GET", "/api/v1/life-track/map/day", 400, "A day is asked for as date=YYYY-MM-DD."},
        {"GET", "/api/v1/life-track/map/day?date=2026-02-30", 400, "A day is asked for as date=YYYY-MM-DD."},
        {"GET", "/api/v1/life-track/map/day?date=28.12.2026", 400, "A day is asked for as date=YYYY-MM-DD."},
        {"POST", "/api/v1/life-track/map/day?date=2026-12-28", 405, "Use GET for /api/v1/life-track/map/day."},
        {"GET", "/api/v1/life-track/map/place/p1", 404, "/api/v1/life-track/map/place/p1" + unserved},
        {"POST", "/api/v1/life-track/places/p1/name", 404, "/api/v1/life-track/places/p1/name" + unserved},
        {"POST", "/api/v1/life-track/activity/correct", 404, "/api/v1/life-track/activity/correct" + unserved},
        {"POST", "/api/v1/recordings/r1/segments/s1/transcribe", 503, LifeRoutes::kTranscriptionUnavailable},
        {"POST", "/api/v1/recordings/r1/segments/s1/transcripts/t1/tag-turn", 503,
         LifeRoutes::kTranscriptionUnavailable},
        {"GET", "/api/v1/recordings/r1/segments/s1/transcribe", 405,
         "Use POST for /api/v1/recordings/r1/segments/s1/transcribe."},
    };
    for (const Case &c : cases) {
        const auto answer = send(c.method, c.path, c.method == "POST" ? QByteArray("{}") : QByteArray());
        EXPECT_EQ(answer.status, c.status) << c.method.constData() << " " << c.path.toStdString();
        const QVariantMap map = answer.json();
        const QString reason = map.isEmpty() ? QString::fromUtf8(answer.body)
                                             : map.value(map.contains("message") ? "message" : "error").toString();
        EXPECT_EQ(reason, c.reason) << c.path.toStdString();
    }
}

TEST_F(LifeRoutesTest, TheVisitsStayWithTheCalendar) {
    EXPECT_EQ(send("GET", "/api/v1/life-track/visits").status, 200);
    EXPECT_EQ(send("POST", "/api/v1/life-track/start").status, 501);
}

} // namespace
