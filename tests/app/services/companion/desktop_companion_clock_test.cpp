// When the companion thinks: the reasons of the clock on the virtual clock, the reason
// in the person's words, the next opportunity, and the decision read out of a reply.

#include "services/companion/desktop_companion.h"

#include "foundation/clock.h"
#include "support/scoped_time_zone.h"
#include "support/virtual_clock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// 2026-03-10, a Tuesday, in UTC (the test's local zone).
QDateTime clockAt(int hour, int minute = 0, int dayOffset = 0) {
    return QDateTime(QDate(2026, 3, 10).addDays(dayOffset), QTime(hour, minute), Qt::UTC);
}

class CompanionClockTest : public ::testing::Test {
protected:
    void SetUp() override { DesktopCompanion::resetForTests(); }
    void TearDown() override { DesktopCompanion::resetForTests(); }
    DesktopCompanion &companion() { return DesktopCompanion::instance(); }

    test::ScopedTimeZone zone{"UTC"};
    test::VirtualClock clock{clockAt(9)};
    ScopedClock useClock{&clock};
};

std::optional<QDateTime> clockMinutesBefore(const QDateTime &t, int minutes) { return t.addSecs(-60LL * minutes); }

TEST_F(CompanionClockTest, WhyThinkNowFollowsItsOrderOfReasons) {
    using State = DesktopCompanion::ClockState;
    struct Row {
        const char *what;
        QDateTime t;
        State state;
        std::optional<QString> reason;
    };
    const QDateTime nine = clockAt(9, 30);
    const std::optional<QDateTime> lookedThisMorning = clockAt(7, 30);
    const QList<Row> rows{
        {"nothing has run yet today: the morning boundary", nine, State{}, QStringLiteral("boundary:7h")},
        {"a turn 4 minutes ago holds everything", nine,
         State{clockMinutesBefore(nine, 4), {}, {}, {}, {}, true, "reply"}, std::nullopt},
        {"a reply waits", nine, State{clockMinutesBefore(nine, 6), {}, {}, {}, {}, true, "reply"},
         QStringLiteral("sense:reply")},
        {"a place event 2 minutes old in a young burst waits; the boundary does not", nine,
         State{lookedThisMorning,
               {},
               {},
               {},
               {},
               true,
               "arrival",
               clockMinutesBefore(nine, 2),
               clockMinutesBefore(nine, 3)},
         std::nullopt},
        {"the same place event in a burst of 20 minutes is a reason at once", nine,
         State{lookedThisMorning,
               {},
               {},
               {},
               {},
               true,
               "arrival",
               clockMinutesBefore(nine, 2),
               clockMinutesBefore(nine, 20)},
         QStringLiteral("sense:arrival")},
        {"a place that settled 4 minutes ago", nine,
         State{lookedThisMorning,
               {},
               {},
               {},
               {},
               true,
               "location_change",
               clockMinutesBefore(nine, 4),
               clockMinutesBefore(nine, 4)},
         QStringLiteral("sense:location_change")},
        {"a retry 10 minutes after the turn began", nine,
         State{clockMinutesBefore(nine, 10), {}, {}, clockMinutesBefore(nine, 10)}, QStringLiteral("retry")},
        {"a retry 9 minutes after is not yet", nine,
         State{clockMinutesBefore(nine, 9), {}, {}, clockMinutesBefore(nine, 9)}, std::nullopt},
        {"at 19:00 with the last look the evening before: the 7 o'clock boundary", clockAt(19),
         State{clockAt(20, 0, -1)}, QStringLiteral("boundary:7h")},
        {"after the evening look no boundary is left", clockAt(19, 30), State{clockAt(19)}, std::nullopt},
        {"noon after a morning look", clockAt(12, 10), State{clockAt(8)}, QStringLiteral("boundary:12h")},
        {"an unchanged look counts as a look", clockAt(12, 10), State{clockAt(8), clockAt(12, 5)}, std::nullopt},
        {"four quiet hours in the day", clockAt(16, 30), State{clockAt(12, 30)}, QStringLiteral("quiet")},
        {"quiet is never a reason at 23:00", clockAt(23), State{clockAt(18, 30)}, std::nullopt},
        {"nor at 06:30", clockAt(6, 30), State{clockAt(18, 30, -1)}, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        companion().setClockState(row.state);
        EXPECT_EQ(companion().whyThinkNow(row.t), row.reason);
    }
}

TEST_F(CompanionClockTest, AHeldReasonComesBackOnceTheGatesWaitAndFiveMinutesHavePassed) {
    using State = DesktopCompanion::ClockState;
    struct Row {
        const char *what;
        State state;
        std::optional<QString> reason;
    };
    const QDateTime t = clockAt(10);
    const QList<Row> rows{
        {"nothing held", State{clockMinutesBefore(t, 30)}, std::nullopt},
        {"held, the wait is over", State{clockMinutesBefore(t, 30), {}, clockMinutesBefore(t, 1), {}, "held:quiet"},
         QStringLiteral("held:quiet")},
        {"held, the wait ends now", State{clockMinutesBefore(t, 30), {}, t, {}, "held:quiet"},
         QStringLiteral("held:quiet")},
        {"held, still waiting", State{clockMinutesBefore(t, 30), {}, t.addSecs(60), {}, "held:quiet"}, std::nullopt},
        {"held, a turn 4 minutes ago", State{clockMinutesBefore(t, 4), {}, {}, {}, "held:sense:reply"}, std::nullopt},
        {"held, no turn yet and no wait", State{{}, {}, {}, {}, "held:boundary:7h"},
         QStringLiteral("held:boundary:7h")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        companion().setClockState(row.state);
        EXPECT_EQ(companion().heldDue(t), row.reason);
    }
}

TEST_F(CompanionClockTest, ReasonsInThePersonsWords) {
    const QList<std::pair<QString, QString>> rows{
        {"held:sense:arrival", "you got somewhere"},
        {"sense:location_change", "you moved"},
        {"sense:body", "your body said something"},
        {"sense:reply", "you answered"},
        {"sense:needs_input", "a task of mine needs you"},
        {"sense:done", "a task of mine finished"},
        {"sense:message", "something happened"},
        {"boundary:7h", "morning"},
        {"boundary:12h", "midday"},
        {"boundary:18h", "evening"},
        {"boundary:9h", "a new part of the day"},
        {"quiet", "it's been quiet a while"},
        {"retry", "it's been quiet a while"},
        {"held:retry", "it's been quiet a while"},
    };
    for (const auto &[reason, words] : rows)
        EXPECT_EQ(DesktopCompanion::whyInWords(reason), words) << reason.toStdString();
}

TEST_F(CompanionClockTest, TheNextOpportunityIsTheNextBoundaryWithinFiveToTwoHundredFortyMinutes) {
    const QList<std::pair<QDateTime, int>> rows{{clockAt(6, 58), 5},  {clockAt(6, 30), 30}, {clockAt(13), 240},
                                                {clockAt(11, 0), 60}, {clockAt(17, 59), 5}, {clockAt(23), 240}};
    for (const auto &[t, minutes] : rows) {
        clock.setNow(t);
        EXPECT_EQ(companion().minutesToNextOpportunity(), minutes) << t.toString().toStdString();
    }
}

TEST_F(CompanionClockTest, TheDecisionIsReadOutOfTheReply) {
    struct Row {
        const char *what;
        QString reply;
        std::optional<QVariantMap> decision;
    };
    const QList<Row> rows{
        {"empty", "  ", std::nullopt},
        {"a fenced json block with words around it",
         "Here you go:\n```json\n{\"should_send\": true, \"body\": \"Hi\"}\n```\nThat is all.",
         QVariantMap{{"should_send", true}, {"body", "Hi"}}},
        {"a silent decision", "{\"should_send\": false, \"reason\": \"busy\"}",
         QVariantMap{{"should_send", false}, {"reason", "busy"}}},
        {"only a reason is no decision", "{\"reason\": \"busy\"}", std::nullopt},
        {"a nine-character message is recovered", "{\"message\": \"  Hello you  \"}",
         QVariantMap{{"message", "  Hello you  "},
                     {"should_send", true},
                     {"body", "Hello you"},
                     {"reason", "recovered from a reply that carried a message but no verdict"}}},
        {"an eight-character one is not", "{\"message\": \"Hello yo\"}", std::nullopt},
        {"a recovered body keeps its reason", "{\"text\": \"Drink some water\", \"reason\": \"hot day\"}",
         QVariantMap{
             {"text", "Drink some water"}, {"should_send", true}, {"body", "Drink some water"}, {"reason", "hot day"}}},
        {"not JSON", "{should_send: yes}", std::nullopt},
        {"braces the wrong way round", "} {", std::nullopt},
        {"an object inside a list is read", "[{\"should_send\": true}]", QVariantMap{{"should_send", true}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(DesktopCompanion::parseDecision(row.reply), row.decision);
    }
}

TEST_F(CompanionClockTest, TheDecisionsPartsAreCleanedBeforeTheyAreSent) {
    const QVariantMap decision{
        {"replies", QVariantList{QVariantMap{{"label", "Yes"}}, "no", QVariantMap{{"label", "Later"}}}},
        {"place_name", QVariantMap{{"id", " p1 "}, {"guess", " "}}},
        {"trip_check", QVariantMap{{"id", " t9 "}}},
        {"workout", "dancing"}};
    EXPECT_EQ(DesktopCompanion::replies(decision),
              (QVariantList{QVariantMap{{"label", "Yes"}}, QVariantMap{{"label", "Later"}}}));
    EXPECT_EQ(DesktopCompanion::placeName(decision), std::nullopt) << "an empty guess is dropped";
    EXPECT_EQ(DesktopCompanion::placeName({{"place_name", QVariantMap{{"id", " p1 "}, {"guess", " Gym "}}}}),
              (QVariantMap{{"id", "p1"}, {"guess", "Gym"}}));
    EXPECT_EQ(DesktopCompanion::tripCheck(decision), (QVariantMap{{"id", "t9"}}));
    EXPECT_EQ(DesktopCompanion::workout(decision), "") << "outside the seven words";
    EXPECT_EQ(DesktopCompanion::workout({{"workout", "yoga"}}), "yoga");

    companion().setHostIdForTests("linux-1");
    DesktopCompanion::Delivery d;
    d.body = "Hi";
    d.minutes = 30;
    d.nextReason = "noon";
    d.nameMe = "  ";
    d.workout = "yoga";
    const OrderedMap body = companion().deliveryBody(d);
    EXPECT_EQ(body.toMap(), (QVariantMap{{"host_id", "linux-1"},
                                         {"title", ""},
                                         {"body", "Hi"},
                                         {"subject", ""},
                                         {"trigger", ""},
                                         {"next_check_minutes", 30},
                                         {"next_check_reason", "noon"},
                                         {"workout", "yoga"}}));
    EXPECT_EQ(body.keys(), QStringList({"host_id", "title", "body", "subject", "trigger", "next_check_minutes",
                                        "next_check_reason", "workout"}));
}

// Every key a delivery can carry, in the body's order, with the place and the trip as
// {"id", "guess"} and {"id"}.
TEST_F(CompanionClockTest, TheDeliveryBodyKeepsItsKeysInOrder) {
    companion().setHostIdForTests("linux-1");
    DesktopCompanion::Delivery d;
    d.title = "Tea?";
    d.body = "A cup now?";
    d.subject = "tea";
    d.replies = {QVariantMap{{"label", "Yes"}}};
    d.musicPrompt = "calm";
    d.placeName = QVariantMap{{"id", "p1"}, {"guess", "Gym"}};
    d.tripCheck = QVariantMap{{"id", "t9"}};
    d.minutes = 45;
    d.nextReason = "evening";
    d.askAgent = "look it up";
    d.workout = "yoga";
    d.action = "open";
    d.actionLabel = "Open";
    d.composeReason = "quiet";
    d.composeMind = "tired";
    d.composeMove = "walk";
    d.nameMe = " Nell ";
    d.noticed = "rain";
    const QByteArray text = json::encode(QVariant::fromValue(companion().deliveryBody(d)));
    const std::optional<OrderedMap> sent = json::decodeOrdered(text);
    ASSERT_TRUE(sent) << text.toStdString();
    EXPECT_EQ(sent->keys(),
              QStringList({"host_id",           "title",        "body",         "subject",    "trigger",
                           "replies",           "music_prompt", "place_name",   "trip_check", "next_check_minutes",
                           "next_check_reason", "ask_agent",    "workout",      "action",     "action_label",
                           "compose_reason",    "compose_mind", "compose_move", "name_me",    "noticed"}));
    EXPECT_EQ(sent->value("place_name").value<OrderedMap>().keys(), QStringList({"id", "guess"}));
    EXPECT_EQ(sent->value("trip_check").toMap(), (QVariantMap{{"id", "t9"}}));
    EXPECT_EQ(sent->value("name_me"), "Nell");
}

} // namespace
