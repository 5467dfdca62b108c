// The embedded backend's notification, context and day endpoints over a real socket:
// reports mark the history and thread a typed reply (with a "reply" sense event for the
// companion's thread), the preferences round-trip, the history feed and the status of
// the companion, context events, day actions on the card, the refusals for another
// person and the endpoints that fail at once.

#include "foundation/values.h"
#include "loop_cards_test_support.h"
#include "platform/backend/life/notification_routes.h"

#include <QWebSocket>

#include <gtest/gtest.h>

using namespace qm;
using qm::test::waitUntil;

namespace {

class NotificationRoutesTest : public qm::test::LoopCardsFixture {
protected:
    void SetUp() override {
        LoopCardsFixture::SetUp();
        QObject::connect(&device, &QWebSocket::textMessageReceived, [this](const QString &text) {
            frames.append(json::decodeMap(text.toUtf8()).value_or(QVariantMap()));
        });
    }
    void connectDevice() {
        QNetworkRequest request{QUrl(QString(backend->baseUrl()).replace("http://", "ws://") + "/ws/device-channel")};
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        device.open(request);
        ASSERT_TRUE(waitUntil([&] { return device.state() == QAbstractSocket::ConnectedState; }));
        device.sendTextMessage(QString::fromUtf8(json::encode(
            QVariantMap{{"type", "register"},
                        {"uid", uid()},
                        {"device", QVariantMap{{"id", "qmd_desk"}, {"name", "Desk"}, {"machineId", "studio"}}}})));
        ASSERT_TRUE(waitUntil([&] { return backend->deviceChannel().isConnected(uid(), "qmd_desk"); }));
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
    QList<QVariantMap> framesOf(const QString &type) const {
        QList<QVariantMap> out;
        for (const QVariantMap &frame : frames)
            if (frame.value("type") == type)
                out.append(frame);
        return out;
    }
    QList<QVariantMap> collection(const QString &name) {
        QList<QVariantMap> out;
        const auto found = run(platform::Platform::instance().documents().query(
            platform::DocumentStore::collection("users/" + uid() + "/" + name)));
        for (const auto &doc : found.documents)
            out.append(doc.data);
        return out;
    }
    QString historyPath(const QString &id) const { return "users/" + uid() + "/notification_history/" + id; }

    QWebSocket device;
    QList<QVariantMap> frames;
};

TEST_F(NotificationRoutesTest, ACompanionReplyBecomesThePersonsMessageAndWakesTheCompanion) {
    connectDevice();
    put(historyPath("cmp_1"), {{"title", "Companion"},
                               {"body", "How did the run go?"},
                               {"conversationId", "c_legacy_chat_companion"},
                               {"created_at_ms", qint64(1)}});
    const auto answer = post("/api/v1/notifications/action", {{"notification_id", "cmp_1"},
                                                              {"action_id", "reply_input"},
                                                              {"user_id", uid()},
                                                              {"input_text", "Great, 5 km"}});
    ASSERT_EQ(answer.status, 200) << answer.body.toStdString();
    EXPECT_EQ(answer.json().value("threaded"), QVariant(true));

    const QVariantMap entry = doc(historyPath("cmp_1"));
    // Marked the way the history screen reads it: an action taken, named by its id.
    EXPECT_EQ(entry.value("status"), "action_taken");
    EXPECT_EQ(entry.value("action_id"), "reply_input");
    EXPECT_FALSE(entry.value("answered_at").toString().isEmpty());
    EXPECT_EQ(entry.value("answer_text"), "Great, 5 km");

    const QString thread = "users/" + uid() + "/conversations/c_legacy_chat_companion";
    EXPECT_EQ(doc(thread).value("messageCount").toLongLong(), 1);
    const QVariantMap message = doc(thread + "/messages/m000000");
    EXPECT_EQ(message.value("role"), "user");
    EXPECT_EQ(message.value("text"), "Great, 5 km");

    ASSERT_TRUE(waitUntil([&] { return !framesOf("sense_event").isEmpty(); }));
    const QVariantMap sense = framesOf("sense_event").first();
    EXPECT_EQ(sense.value("kind"), "reply");
    EXPECT_EQ(sense.value("detail"), "Great, 5 km");

    const QList<QVariantMap> recorded = collection("notification_actions");
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded.first().value("input_text"), "Great, 5 km");
}

TEST_F(NotificationRoutesTest, OpenedAndDismissedAreNeverAnswersAndOtherThreadsGetNoSenseEvent) {
    connectDevice();
    put(historyPath("n_1"), {{"title", "A"}, {"conversationId", "chat_9"}, {"created_at_ms", qint64(1)}});
    put(historyPath("n_2"), {{"title", "B"}, {"created_at_ms", qint64(2)}});
    EXPECT_EQ(post("/api/v1/notifications/action", {{"notification_id", "n_1"}, {"action_id", "opened"}}).status, 200);
    EXPECT_EQ(doc(historyPath("n_1")).value("status"), "clicked");
    EXPECT_EQ(post("/api/v1/notifications/action", {{"notification_id", "n_2"}, {"action_id", "dismiss"}}).status, 200);
    EXPECT_EQ(doc(historyPath("n_2")).value("status"), "dismissed");
    // A reply in another conversation lands there, without waking the companion.
    EXPECT_EQ(post("/api/v1/notifications/action",
                   {{"notification_id", "n_1"}, {"action_id", "reply_input"}, {"input_text", "ok"}})
                  .status,
              200);
    EXPECT_EQ(doc("users/" + uid() + "/conversations/c_legacy_chat_9/messages/m000000").value("text"), "ok");
    clock.advance(50);
    EXPECT_TRUE(framesOf("sense_event").isEmpty());
}

TEST_F(NotificationRoutesTest, RequestsForAnotherPersonOrWithoutIdsAreRefused) {
    struct Case {
        QByteArray method;
        QString path;
        QVariantMap body;
        int status;
    };
    const QList<Case> cases{
        {"POST",
         "/api/v1/notifications/action",
         {{"notification_id", "n"}, {"action_id", "x"}, {"user_id", "other"}},
         403},
        {"POST", "/api/v1/notifications/action", {{"action_id", "x"}}, 400},
        {"POST", "/api/v1/notifications/action", {{"notification_id", "a/b"}, {"action_id", "x"}}, 400},
        {"GET", "/api/v1/notifications/action", {}, 405},
        {"POST", "/api/v1/notifications/track-click", {{"notification_id", "n"}, {"user_id", "other"}}, 403},
        {"GET", "/api/v1/notifications/history-feed/other", {}, 403},
        {"GET", "/api/v1/notifications/agent-status/other", {}, 403},
        {"GET", "/api/v1/notifications/preferences/other", {}, 403},
        {"POST",
         "/api/v1/notifications/preferences",
         {{"user_id", "other"}, {"daily_limit", 2}, {"custom_prompt", ""}, {"check_in_preference", "often"}},
         403},
        {"POST", "/api/v1/context-signals/event", {{"latitude", 1.0}}, 400},
        {"POST", "/api/ai-agent/background-task", {{"prompt", "x"}}, 501},
        {"POST", "/api/v1/life-track/start", {}, 501},
        {"POST", "/api/v1/day/act?a=do&ref=lp_abcdef&m=morning", {}, 501},
    };
    for (const Case &c : cases) {
        const auto answer = send(c.method, c.path, c.body.isEmpty() ? QByteArray() : json::encode(c.body));
        EXPECT_EQ(answer.status, c.status)
            << c.method.constData() << " " << c.path.toStdString() << " " << answer.body.toStdString();
    }
    EXPECT_TRUE(collection("notification_actions").isEmpty());
    EXPECT_EQ(send("GET", "/api/v1/life-track/visits").status, 200) << "the visits stay with the calendar stand-in";
}

TEST_F(NotificationRoutesTest, PreferencesRoundTripAndBadValuesAreRefused) {
    auto read = send("GET", "/api/v1/notifications/preferences/" + uid());
    ASSERT_EQ(read.status, 200);
    EXPECT_EQ(read.json().value("preferences").toMap().value("daily_limit").toLongLong(), 1);
    EXPECT_EQ(read.json().value("preferences").toMap().value("check_in_preference"), "sometimes");

    const auto saved =
        post("/api/v1/notifications/preferences",
             {{"user_id", uid()}, {"daily_limit", 3}, {"custom_prompt", "Be brief"}, {"check_in_preference", "Often"}});
    ASSERT_EQ(saved.status, 200) << saved.body.toStdString();
    EXPECT_EQ(saved.json().value("success"), QVariant(true));
    read = send("GET", "/api/v1/notifications/preferences/" + uid());
    const QVariantMap prefs = read.json().value("preferences").toMap();
    EXPECT_EQ(prefs.value("daily_limit").toLongLong(), 3);
    EXPECT_EQ(prefs.value("custom_prompt"), "Be brief");
    EXPECT_EQ(prefs.value("check_in_preference"), "often");
    EXPECT_FALSE(prefs.value("updated_at").toString().isEmpty());

    for (const QVariantMap &bad :
         {QVariantMap{{"daily_limit", "3"}, {"custom_prompt", ""}, {"check_in_preference", "often"}},
          QVariantMap{{"daily_limit", -1}, {"custom_prompt", ""}, {"check_in_preference", "often"}},
          QVariantMap{{"daily_limit", 1}, {"custom_prompt", 5}, {"check_in_preference", "often"}},
          QVariantMap{{"daily_limit", 1}, {"custom_prompt", QString(2001, 'a')}, {"check_in_preference", "often"}},
          QVariantMap{{"daily_limit", 1}, {"custom_prompt", ""}, {"check_in_preference", "always"}}})
        EXPECT_EQ(post("/api/v1/notifications/preferences", bad).status, 400) << json::encode(bad).toStdString();
    EXPECT_EQ(doc("users/" + uid() + "/settings/notification_preferences").value("daily_limit").toLongLong(), 3);
}

TEST_F(NotificationRoutesTest, TheHistoryFeedIsNewestFirstAndTheStatusFollowsTheLease) {
    for (int i = 1; i <= 3; ++i)
        put(historyPath(QString("n_%1").arg(i)), {{"title", QString("T%1").arg(i)},
                                                  {"created_at_ms", qint64(i)},
                                                  {"created_at", "2026-01-0" + QString::number(i)}});
    const auto feed = send("GET", "/api/v1/notifications/history-feed/" + uid() + "?limit=2");
    ASSERT_EQ(feed.status, 200);
    const QVariantList entries = feed.json().value("notifications").toList();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].toMap().value("notification_id"), "n_3");
    EXPECT_EQ(entries[0].toMap().value("status"), "sent");
    EXPECT_EQ(entries[1].toMap().value("notification_id"), "n_2");
    EXPECT_EQ(post("/api/v1/notifications/track-click", {{"notification_id", "n_3"}}).status, 200);
    EXPECT_FALSE(doc(historyPath("n_3")).value("clicked_at").toString().isEmpty());

    auto status = send("GET", "/api/v1/notifications/agent-status/" + uid());
    ASSERT_EQ(status.status, 200);
    EXPECT_EQ(status.json().value("state"), "resting");
    put("users/" + uid() + "/companion/lease", {{"host_id", "linux-desk"}, {"expires_at_ms", clock.nowMs() + 300'000}});
    put("users/" + uid() + "/companion/state",
        {{"cadence",
          QVariantMap{{"next_check_minutes", 10}, {"at_ms", clock.nowMs()}, {"next_check_reason", "quiet"}}}});
    status = send("GET", "/api/v1/notifications/agent-status/" + uid());
    const QVariantMap shown = status.json();
    EXPECT_NE(shown.value("state"), "resting");
    EXPECT_EQ(shown.value("reason"), "quiet");
    EXPECT_EQ(shown.value("next_check_seconds").toLongLong(), 600);
    // The holder is named in the person's words, not by its device id.
    EXPECT_EQ(shown.value("detail"), "Looking in from this computer");
}

TEST_F(NotificationRoutesTest, ContextEventsAreKeptForThePerson) {
    const auto answer =
        post("/api/v1/context-signals/event", {{"type", "app_open"}, {"first_of_day", true}, {"device_id", "linux-1"}});
    ASSERT_EQ(answer.status, 200);
    const QList<QVariantMap> events = collection("context_events");
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().value("type"), "app_open");
    EXPECT_EQ(events.first().value("first_of_day"), QVariant(true));
    EXPECT_FALSE(events.first().value("created_at").toString().isEmpty());
}

TEST_F(NotificationRoutesTest, DayActionsChangeTheRefCardAndEveryAnswerIsKept) {
    putCard("lp_water01", {{"text", "Water the plants"}, {"state", "committed"}});
    putCard("lp_call0001", {{"text", "Call mum"}, {"state", "committed"}});
    putCard("lp_tidy0001", {{"text", "Tidy up"}, {"state", "committed"}});
    EXPECT_EQ(send("POST", "/api/v1/day/act?m=due&ref=lp_water01&a=done", json::encode(QVariantMap{})).status, 200);
    EXPECT_EQ(card("lp_water01").value("state"), "done");
    EXPECT_EQ(send("POST", "/api/v1/day/act?m=due&ref=lp_call0001&a=tomorrow").status, 200);
    const QDateTime due = QDateTime::fromString(card("lp_call0001").value("due_at").toString(), Qt::ISODateWithMs);
    EXPECT_EQ(clock.now().secsTo(due), 24 * 3600);
    EXPECT_EQ(send("POST", "/api/v1/day/act?m=due&ref=lp_tidy0001&a=drop").status, 200);
    EXPECT_EQ(card("lp_tidy0001").value("state"), "dropped");
    EXPECT_EQ(send("POST", "/api/v1/day/act?m=morning&ref=lp_tidy0001&a=not_useful").status, 200);
    EXPECT_EQ(send("POST", "/api/v1/day/act?m=due&ref=lp_none0001&a=done").status, 404);
    const QList<QVariantMap> feedback = collection("moment_feedback");
    EXPECT_EQ(feedback.size(), 4);
}

} // namespace
