// Ads cards and standing permission cards: which tool results wait on the person,
// the gates they make, the card's state, following the card's event and the words the
// agent reads afterwards.

#include "services/requests/ads_cards.h"

#include "foundation/ordered_map.h"
#include "foundation/values.h"
#include "services/requests/standing_permission_cards.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

TEST(AdsCards, CardIdsAreLowerCaseHexOfEightToFortyDigits) {
    struct Case {
        QVariant value;
        bool ok;
    };
    const QList<Case> cases{{QStringLiteral("ads_0123abcd"), true},
                            {QStringLiteral("  ads_0123abcd  "), true},
                            {QStringLiteral("ads_") + QString(40, QLatin1Char('f')), true},
                            {QStringLiteral("ads_") + QString(41, QLatin1Char('f')), false},
                            {QStringLiteral("ads_0123abc"), false},
                            {QStringLiteral("ads_0123ABCD"), false},
                            {QStringLiteral("sp_0123abcd"), false},
                            {QVariant(), false}};
    for (const Case &c : cases)
        EXPECT_EQ(AdsCards::isCardId(c.value), c.ok) << c.value.toString().toStdString();
}

TEST(AdsCards, WaitingResultBecomesAGateWithTheYesLabelAndNotNow) {
    const QVariantMap waiting{{"waiting_for_approval", true},
                              {"card_id", "ads_deadbeef"},
                              {"title", "  Promote your post?  "},
                              {"card", QVariantMap{{"approval", QVariantMap{{"yes", " Boost "}}}}}};
    ASSERT_TRUE(AdsCards::waits(waiting));
    const auto gate = AdsCards::fromToolResult(waiting);
    ASSERT_TRUE(gate);
    EXPECT_TRUE(gate->isPending());
    EXPECT_EQ(gate->approvalId, QStringLiteral("ads_deadbeef"));
    EXPECT_EQ(gate->eventId, QStringLiteral("ads_deadbeef"));
    EXPECT_EQ(gate->title, QStringLiteral("Promote your post?"));
    EXPECT_EQ(gate->options, (QStringList{"Boost", "Not now"}));

    QVariantMap bare = waiting;
    bare.remove("title");
    bare.remove("card");
    EXPECT_EQ(AdsCards::fromToolResult(bare)->title, QStringLiteral("Make this change to your ads?"));
    EXPECT_EQ(AdsCards::fromToolResult(bare)->options.first(), QStringLiteral("Create"));

    QVariantMap notWaiting = waiting;
    notWaiting["waiting_for_approval"] = false;
    EXPECT_FALSE(AdsCards::fromToolResult(notWaiting));
    EXPECT_FALSE(AdsCards::waits(std::nullopt));
}

TEST(AdsCards, StateOfTheCardEvent) {
    struct Case {
        std::optional<QVariantMap> event;
        const char *state;
    };
    const QList<Case> cases{
        {std::nullopt, "waiting"},
        {QVariantMap{{"adsState", " done "}, {"status", "approved"}}, "done"},
        {QVariantMap{{"adsState", "failed"}}, "failed"},
        {QVariantMap{{"status", " Rejected "}}, "declined"},
        {QVariantMap{{"status", "completed"}, {"widgetResponse", QVariantMap{{"value", "no"}}}}, "declined"},
        {QVariantMap{{"status", "approved"}}, "running"},
        {QVariantMap{{"status", "completed"}, {"widget_response", "once"}}, "running"},
        {QVariantMap{{"status", "pending"}}, "waiting"},
        {QVariantMap{}, "waiting"},
        {QVariantMap{{"status", "expired"}}, "lapsed"},
        {QVariantMap{{"adsState", "done"}, {"status", "rejected"}}, "done"},
        {QVariantMap{{"adsState", "failed"}, {"status", "approved"}}, "failed"},
        {QVariantMap{{"adsState", "Done"}}, "waiting"},
        {QVariantMap{{"adsState", ""}, {"status", "approved"}}, "running"},
        {QVariantMap{{"status", "approved"}, {"widgetResponse", "no"}}, "declined"},
        {QVariantMap{{"status", "DECLINED"}}, "declined"},
        {QVariantMap{{"status", "pending"}, {"widgetResponse", QVariantMap{{"value", "once"}}}}, "running"},
        {QVariantMap{{"status", "pending"}, {"widgetResponse", " once "}}, "waiting"},
        {QVariantMap{{"status", "completed"}, {"widgetResponse", QVariantMap{{"selected", "no"}}}}, "lapsed"},
        {QVariantMap{
             {"status", "completed"}, {"widgetResponse", QVariantMap{{"value", "no"}}}, {"widget_response", "once"}},
         "declined"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AdsCards::stateOf(c.event), QString::fromLatin1(c.state))
            << json::encode(c.event.value_or(QVariantMap())).toStdString();
}

TEST(AdsCards, OutcomeTellsTheAgentWhatHappened) {
    const QVariantMap call{{"action", "create"},
                           {"platform", "linkedin"},
                           {"card_id", " ads_deadbeef "},
                           {"card", QVariantMap{{"approval", QVariantMap{{"yes", "Boost"}}}}}};
    const QVariantMap done{{"adsState", "done"},
                           {"adsResult", " Campaign live "},
                           {"adsCard", QVariantMap{{"rows", QVariantList{QVariantMap{{"campaign_id", "c1"},
                                                                                     {"name", " Spring "},
                                                                                     {"status_label", "Live"},
                                                                                     {"budget_display", "$10/day"}},
                                                                         QVariantMap{{"campaign_id", " "}}}}}}};
    const QVariantMap out = AdsCards::outcome(call, done, QString());
    EXPECT_EQ(out["card_id"], "ads_deadbeef");
    EXPECT_EQ(out["platform"], "linkedin");
    EXPECT_FALSE(out.contains("avatar_id"));
    EXPECT_EQ(out["approved_by_card"], "ads_deadbeef");
    EXPECT_EQ(out["campaign_id"], "c1");
    EXPECT_EQ(out["campaigns"].toList().size(), 1);
    EXPECT_EQ(out["campaigns"].toList().first().toMap()["budget"], "$10/day");
    EXPECT_EQ(
        out["message"].toString(),
        QStringLiteral("They tapped \"Boost\" on the card in this chat and it is done: Campaign live Tell them in "
                       "one short line; the card already shows it, so do not repeat its numbers. Do not call the "
                       "same create again. Ids are for your calls only: never show them to the person."));

    QVariantMap notIn = done;
    notIn["adsCard"] =
        QVariantMap{{"rows", QVariantList{QVariantMap{{"campaign_id", "c9"}, {"status_label", "Post not in it yet"}}}}};
    EXPECT_TRUE(AdsCards::outcome(call, notIn, QString())["message"].toString().contains(
        QStringLiteral("confirm_personal_post {\"campaign_id\": \"c9\"} (platform linkedin)")));

    EXPECT_EQ(AdsCards::outcome(call, QVariantMap{{"adsState", "failed"}, {"adsError", " quota "}}, QString())["error"],
              QStringLiteral("They tapped \"Boost\", but it did not go through: quota"));
    EXPECT_EQ(AdsCards::outcome(call, QVariantMap{{"status", "lapsed"}}, QString())["success"], false);
    EXPECT_TRUE(AdsCards::outcome(call, std::nullopt, QStringLiteral("message"))["message"].toString().startsWith(
        "They wrote to you instead of tapping the card"));
    EXPECT_TRUE(AdsCards::outcome(call, std::nullopt, QStringLiteral("timeout"))["message"].toString().startsWith(
        "The card is still waiting in this chat."));
}

TEST(AdsCards, TheAgentReadsTheOutcomeKeysInTheirOrder) {
    const QVariantMap call{
        {"platform", "linkedin"}, {"avatar_id", "av1"}, {"action", "create"}, {"card_id", "ads_deadbeef"}};
    const QVariantMap done{{"adsState", "done"},
                           {"adsResult", "Live"},
                           {"adsNext", "Check it"},
                           {"adsSteps", QVariantMap{{"go", "x"}, {"name", "n"}, {"campaign_id", "s1"}}},
                           {"adsCard", QVariantMap{{"rows", QVariantList{QVariantMap{{"status_label", "Live"},
                                                                                     {"name", "Spring"},
                                                                                     {"budget_display", "$5"},
                                                                                     {"campaign_id", "c1"}}}}}}};
    struct Case {
        std::optional<QVariantMap> event;
        QStringList keys;
    };
    const QStringList common{"action", "avatar_id", "platform", "card_id"};
    const QList<Case> cases{
        {done, common + QStringList{"success", "done", "approved_by_card", "summary", "campaigns", "campaign_id",
                                    "browser_steps", "next_step", "message"}},
        {QVariantMap{{"adsState", "failed"}}, common + QStringList{"success", "approved_by_card", "error"}},
        {QVariantMap{{"status", "approved"}}, common + QStringList{"success", "approved", "running", "message"}},
        {QVariantMap{{"status", "declined"}}, common + QStringList{"success", "declined", "message"}},
        {QVariantMap{{"status", "expired"}}, common + QStringList{"success", "error"}},
        {std::nullopt, common + QStringList{"success", "still_waiting_for_tap", "message"}},
    };
    for (const Case &c : cases) {
        const QVariant ordered = AdsCards::inOutcomeOrder(AdsCards::outcome(call, c.event, QString()));
        EXPECT_EQ(ordered.value<OrderedMap>().keys(), c.keys) << c.keys.join(',').toStdString();
    }
    const QVariant ordered = AdsCards::inOutcomeOrder(AdsCards::outcome(call, done, QString()));
    const QVariant campaign = ordered.value<OrderedMap>().value("campaigns").toList().first();
    EXPECT_EQ(campaign.value<OrderedMap>().keys(), (QStringList{"campaign_id", "name", "status", "budget"}));
    // The browser steps are a copy of the card's, their keys as the card has them.
    EXPECT_EQ(json::encode(ordered.value<OrderedMap>().value("browser_steps")),
              QByteArray(R"({"campaign_id":"s1","go":"x","name":"n"})"));
    // A key the outcome does not name comes after its own keys.
    QVariantMap extra = AdsCards::outcome(call, done, QString());
    extra.insert("_repeat", "again");
    EXPECT_EQ(AdsCards::inOutcomeOrder(extra).value<OrderedMap>().keys().last(), "_repeat");
}

TEST(StandingPermissionCards, PermissionCardOfAToolResultBecomesAGate) {
    const QVariantMap card{{"event_id", " sp_0011aabb "},
                           {"question", " Keep posting daily? "},
                           {"reason", " You asked "},
                           {"options", QVariantList{" Yes ", "No"}}};
    const auto gate = StandingPermissionCards::fromToolResult(QVariantMap{{"permission_card", card}});
    ASSERT_TRUE(gate);
    EXPECT_EQ(gate->approvalId, QStringLiteral("sp_0011aabb"));
    EXPECT_EQ(gate->eventId, QStringLiteral("sp_0011aabb"));
    EXPECT_EQ(gate->title, QStringLiteral("Keep posting daily?"));
    EXPECT_EQ(gate->brief, "You asked");
    EXPECT_EQ(gate->options, (QStringList{"Yes", "No"}));

    // Under data when the result has none of its own; three options or one left give none.
    QVariantMap three = card;
    three["options"] = QVariantList{"a", "b", "c"};
    const auto nested =
        StandingPermissionCards::fromToolResult(QVariantMap{{"data", QVariantMap{{"permission_card", three}}}});
    ASSERT_TRUE(nested);
    EXPECT_TRUE(nested->options.isEmpty());
    QVariantMap one = card;
    one["options"] = QVariantList{"a", "  "};
    EXPECT_TRUE(StandingPermissionCards::fromToolResult(QVariantMap{{"permission_card", one}})->options.isEmpty());

    QVariantMap upper = card;
    upper["event_id"] = "sp_0011AABB";
    EXPECT_FALSE(StandingPermissionCards::fromToolResult(QVariantMap{{"permission_card", upper}}));
    EXPECT_FALSE(StandingPermissionCards::fromToolResult(QVariantMap{{"ok", true}}));
    EXPECT_FALSE(StandingPermissionCards::fromToolResult(std::nullopt));
}

TEST(StandingPermissionCards, AnswerOfAnEvent) {
    struct Case {
        QVariantMap fields;
        const char *status;
    };
    const QList<Case> cases{{{{"status", "approved"}}, "approved"},
                            {{{"status", " Rejected "}}, "denied"},
                            {{{"status", ""}}, "pending"},
                            {{{"status", "completed"}, {"widgetResponse", QVariantMap{{"value", "run"}}}}, "approved"},
                            {{{"status", "completed"}}, "expired"},
                            {{{"status", "done"}, {"widgetResponse", QVariantMap{{"selected", "no"}}}}, "denied"}};
    for (const Case &c : cases)
        EXPECT_EQ(StandingPermissionCards::answerOf("sp_00000000", c.fields)->value("status").toString(),
                  QString::fromLatin1(c.status));

    const auto record = StandingPermissionCards::answerOf(
        "sp_00000000",
        QVariantMap{{"title", " Allow? "},
                    {"body", ""},
                    {"resolvedAt", "2026-01-01T00:00:00Z"},
                    {"widgetConfig", QVariantMap{{"options", QVariantList{QVariantMap{{"label", "Yes"}},
                                                                          QVariantMap{{"label", " No "}}}}}}});
    EXPECT_EQ(record->value("question"), "Allow?");
    EXPECT_FALSE(record->contains("reason"));
    EXPECT_EQ(record->value("options").toStringList(), (QStringList{"Yes", "No"}));
    EXPECT_EQ(record->value("answeredAt"), "2026-01-01T00:00:00Z");
    EXPECT_FALSE(StandingPermissionCards::answerOf("sp_00000000", std::nullopt));
}

namespace {

class AdsCardsWatchTest : public test::StoreTest {
protected:
    // Turns the loop, and the virtual clock's due timers, until pred holds.
    bool delivered(const std::function<bool()> &pred) {
        for (int turn = 0; turn < 200 && !pred(); ++turn) {
            clock.runDue();
            test::settle();
        }
        return pred();
    }
};

} // namespace

TEST_F(AdsCardsWatchTest, TheChatsGateFollowsTheCardsEventAsARecord) {
    const QString uid = signIn("first@example.com");
    auto &store = platform::Platform::instance().documents();
    const platform::DocumentReference ref("users/" + uid + "/action_required_events/ads_00c0ffee");
    QList<std::optional<QVariantMap>> fields;
    platform::ListenerRegistration events = AdsCards::event(
        uid, "ads_00c0ffee", [&fields](const std::optional<QVariantMap> &value) { fields.append(value); });
    QList<std::optional<QVariantMap>> records;
    platform::ListenerRegistration watching = AdsCards::watch(
        " ads_00c0ffee ", [&records](const std::optional<QVariantMap> &value) { records.append(value); });
    ASSERT_TRUE(delivered([&] { return fields.size() == 1 && records.size() == 1; }));
    EXPECT_EQ(fields.last(), std::nullopt);
    EXPECT_EQ(AdsCards::stateOf(fields.last()), "waiting");

    run(store.set(ref, {{"status", "approved"}, {"adsState", "done"}, {"title", "Boost?"}}));
    ASSERT_TRUE(delivered([&] { return fields.size() == 2 && records.size() == 2; }));
    EXPECT_EQ(AdsCards::stateOf(fields.last()), "done");
    EXPECT_EQ(records.last()->value("status"), "approved");
    EXPECT_EQ(records.last()->value("eventId"), "ads_00c0ffee");

    // An id that is no card id, or nobody signed in: one empty value and nothing more.
    int calls = 0;
    EXPECT_FALSE(AdsCards::watch("ads_00C0FFEE", [&](const std::optional<QVariantMap> &v) {
                     ++calls;
                     EXPECT_EQ(v, std::nullopt);
                 }).isActive());
    events.remove();
    watching.remove();
    signOutIfSignedIn();
    EXPECT_FALSE(AdsCards::watch("ads_00c0ffee", [&](const std::optional<QVariantMap> &v) {
                     ++calls;
                     EXPECT_EQ(v, std::nullopt);
                 }).isActive());
    EXPECT_EQ(calls, 2);
}
