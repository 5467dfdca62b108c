// The embedded backend's companion and night routes over a real socket: the lease by
// HTTP and by the device channel's frame, the bundle with its tag, deliveries (stored
// in the thread and the history, shown as a notification frame, refused as reuse or
// for a host without the lease), pulses and the stored nights.

#include "foundation/values.h"
#include "loop_cards_test_support.h"
#include "platform/backend/life/companion_routes.h"
#include "support/await.h"

#include <QWebSocket>

#include <gtest/gtest.h>

namespace {

using qm::platform::CompanionRoutes;

class ChannelDevice {
public:
    ChannelDevice() {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            frames.append(qm::json::decodeMap(text.toUtf8()).value_or(QVariantMap()));
        });
    }
    bool open(const QString &url, const QByteArray &authorization) {
        QNetworkRequest request{QUrl(url)};
        request.setRawHeader("Authorization", authorization);
        socket.open(request);
        return qm::test::waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    void send(const QVariantMap &frame) { socket.sendTextMessage(QString::fromUtf8(qm::json::encode(frame))); }
    QList<QVariantMap> ofType(const QString &type) const {
        QList<QVariantMap> out;
        for (const QVariantMap &frame : frames)
            if (frame.value("type") == type)
                out.append(frame);
        return out;
    }
    QWebSocket socket;
    QList<QVariantMap> frames;
};

class CompanionRoutesTest : public qm::test::LoopCardsFixture {
protected:
    QString path(const QString &route) const { return QString::fromLatin1(CompanionRoutes::kPrefix) + route; }
    QVariantMap lease(const QString &host) {
        const auto answer = post(path("lease"), {{"host_id", host}});
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        return answer.json();
    }
    qm::test::HttpAnswer deliver(const QString &host, const QString &body, const QVariantMap &extra = {}) {
        QVariantMap request{{"host_id", host}, {"title", "Hello"}, {"body", body}, {"trigger", "quiet"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            request.insert(it.key(), it.value());
        return post(path("deliver"), request);
    }
    QList<QVariantMap> messages() {
        const auto found = run(qm::platform::Platform::instance().documents().query(
            qm::platform::DocumentStore::collection("users/" + uid() +
                                                    "/conversations/c_legacy_chat_companion/messages")
                .orderBy("createdAt")));
        QList<QVariantMap> out;
        for (const auto &doc : found.documents)
            out.append(doc.data);
        return out;
    }
};

TEST_F(CompanionRoutesTest, OneHostHoldsTheLeaseUntilItLetsGoOrStopsRenewing) {
    EXPECT_EQ(lease("linux-a"), (QVariantMap{{"held", true}, {"holder", "linux-a"}}));
    EXPECT_EQ(lease("linux-b"), (QVariantMap{{"held", false}, {"holder", "linux-a"}}));
    clock.advance(10 * 60'000);
    EXPECT_EQ(lease("linux-a").value("held"), QVariant(true)) << "a renewal keeps it";
    clock.advance(10 * 60'000);
    EXPECT_EQ(lease("linux-b").value("held"), QVariant(false)) << "renewed 10 minutes ago: still a's";

    EXPECT_EQ(post(path("lease/release"), {{"host_id", "linux-b"}}).json().value("released"), QVariant(false));
    EXPECT_EQ(post(path("lease/release"), {{"host_id", "linux-a"}}).json().value("released"), QVariant(true));
    EXPECT_EQ(lease("linux-b"), (QVariantMap{{"held", true}, {"holder", "linux-b"}}));

    clock.advance(CompanionRoutes::kLeaseMs + 1000);
    EXPECT_EQ(lease("linux-a").value("held"), QVariant(true)) << "a lease not renewed runs out";
    EXPECT_EQ(post(path("lease"), QVariantMap{}).status, 400);
    EXPECT_EQ(send("GET", path("lease")).status, 405);
}

TEST_F(CompanionRoutesTest, TheChannelsLeaseFrameIsAnsweredOnTheSameConnection) {
    lease("linux-other");
    ChannelDevice device;
    const QString url = QString(backend->baseUrl()).replace("http://", "ws://") + "/ws/device-channel";
    ASSERT_TRUE(device.open(url, "Bearer " + token.toUtf8()));
    device.send({{"type", "register"},
                 {"uid", uid()},
                 {"device", QVariantMap{{"id", "qmd_a"}, {"platform", "linux"}, {"form", "desktop"}}}});
    ASSERT_TRUE(qm::test::waitUntil([&] { return !device.ofType("devices").isEmpty(); }));
    device.send({{"type", "companion_lease"}, {"host_id", "linux-mine"}});
    ASSERT_TRUE(qm::test::waitUntil([&] { return !device.ofType("companion_lease").isEmpty(); }));
    EXPECT_EQ(device.ofType("companion_lease").first(),
              (QVariantMap{{"type", "companion_lease"}, {"held", false}, {"holder", "linux-other"}}));

    clock.advance(CompanionRoutes::kLeaseMs + 1000);
    device.send({{"type", "companion_lease"}, {"host_id", "linux-mine"}});
    ASSERT_TRUE(qm::test::waitUntil([&] { return device.ofType("companion_lease").size() == 2; }));
    EXPECT_EQ(device.ofType("companion_lease").last().value("held"), QVariant(true));
}

TEST_F(CompanionRoutesTest, TheBundleCarriesThePromptTheBudgetAndATagThatAnswersNotModified) {
    writeFile(dir.filePath("context.md"), "I am learning the cello.", kOwnerOnly);
    const auto first = send("GET", path("bundle"));
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    const QVariantMap bundle = first.json();
    EXPECT_TRUE(bundle.value("system").toString().contains("I am learning the cello."));
    EXPECT_TRUE(bundle.value("system").toString().contains("\"should_send\""));
    EXPECT_TRUE(bundle.value("user").toString().contains("first look today"));
    EXPECT_EQ(bundle.value("sent_today"), QVariant(qint64(0)));
    EXPECT_EQ(bundle.value("daily_limit"), QVariant(qint64(1))) << "the preferences' default";

    // The next look is no longer the day's first one; then the same bundle is not sent again.
    const auto second = send("GET", path("bundle"));
    ASSERT_EQ(second.status, 200);
    EXPECT_FALSE(second.json().value("user").toString().contains("first look today"));
    QNetworkRequest tagged(QUrl(backend->baseUrl() + path("bundle")));
    tagged.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = network.get(tagged);
    ASSERT_TRUE(qm::test::waitUntil([&] { return reply->isFinished(); }));
    const QByteArray tag = reply->rawHeader("ETag");
    reply->deleteLater();
    ASSERT_FALSE(tag.isEmpty());
    tagged.setRawHeader("If-None-Match", tag);
    QNetworkReply *again = network.get(tagged);
    ASSERT_TRUE(qm::test::waitUntil([&] { return again->isFinished(); }));
    EXPECT_EQ(again->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 304);
    again->deleteLater();

    // A delivery changes it: the budget is spent.
    lease("linux-a");
    ASSERT_EQ(deliver("linux-a", "Time for the cello?").json().value("reason"), "sent");
    const auto after = send("GET", path("bundle"));
    EXPECT_EQ(after.json().value("sent_today"), QVariant(qint64(1)));
    EXPECT_TRUE(after.json().value("user").toString().contains("Time for the cello?"));
}

TEST_F(CompanionRoutesTest, ADeliveryIsStoredShownOnTheDevicesAndNotRepeatedWithinADay) {
    ChannelDevice device;
    const QString url = QString(backend->baseUrl()).replace("http://", "ws://") + "/ws/device-channel";
    ASSERT_TRUE(device.open(url, "Bearer " + token.toUtf8()));
    device.send({{"type", "register"}, {"uid", uid()}, {"device", QVariantMap{{"id", "qmd_a"}}}});
    ASSERT_TRUE(qm::test::waitUntil([&] { return !device.ofType("devices").isEmpty(); }));

    EXPECT_EQ(deliver("linux-a", "Hi there, how was the walk?").json().value("reason"), "not_lease_holder");
    lease("linux-a");
    EXPECT_EQ(deliver("linux-a", "", {{"ask_agent", "Plan my week"}}).json().value("reason"), "not_served");

    const QVariantList replies{QVariantMap{{"id", "good"}, {"label", "Lovely"}}};
    const auto sent = deliver("linux-a", "Hi there, how was the walk?", {{"replies", replies}});
    ASSERT_EQ(sent.json().value("reason"), "sent") << sent.body.toStdString();
    const QString messageId = sent.json().value("message_id").toString();
    const QString notificationId = sent.json().value("notification_id").toString();

    const QList<QVariantMap> thread = messages();
    ASSERT_EQ(thread.size(), 1);
    EXPECT_EQ(thread.first().value("text"), "Hi there, how was the walk?");
    EXPECT_EQ(thread.first().value("role"), "assistant");
    EXPECT_EQ(doc("users/" + uid() + "/conversations/c_legacy_chat_companion").value("messageCount"),
              QVariant(qint64(1)));
    const QVariantMap history = doc("users/" + uid() + "/notification_history/" + notificationId);
    EXPECT_EQ(history.value("conversation_id"), "c_legacy_chat_companion");
    EXPECT_EQ(history.value("body"), "Hi there, how was the walk?");

    ASSERT_TRUE(qm::test::waitUntil([&] { return !device.ofType("notification").isEmpty(); }));
    const QVariantMap frame = device.ofType("notification").first();
    EXPECT_EQ(frame.value("id"), notificationId);
    EXPECT_EQ(frame.value("title"), "Hello");
    const QVariantMap data = frame.value("data").toMap();
    EXPECT_EQ(data.value("type"), "chat");
    EXPECT_EQ(data.value("conversationId"), "c_legacy_chat_companion");
    EXPECT_EQ(data.value("messageId"), messageId);
    EXPECT_EQ(data.value("replies").toList(), replies);
    // The toast offers a reply field.
    const QVariantList actions = data.value("interactive").toMap().value("actions").toList();
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(actions.first().toMap().value("id"), "reply_input");
    EXPECT_EQ(actions.first().toMap().value("type"), "input");

    clock.advance(3600'000);
    token = run(auth->idToken(true));
    lease("linux-a");
    EXPECT_EQ(deliver("linux-a", "  hi there,   how was the WALK? ").json().value("reason"), "reuse");
    clock.advance(CompanionRoutes::kReuseWindowMs);
    token = run(auth->idToken(true));
    lease("linux-a");
    EXPECT_EQ(deliver("linux-a", "Hi there, how was the walk?").json().value("reason"), "sent") << "a day later";
}

TEST_F(CompanionRoutesTest, APulseToTheThreadIsALineThereAndTheCadenceIsKept) {
    ASSERT_EQ(post(path("pulse"), {{"text", "Looking in"}, {"to_thread", false}, {"to_phone", true}}).status, 200);
    EXPECT_TRUE(messages().isEmpty());
    ASSERT_EQ(post(path("pulse"), {{"text", "Looked in, chose quiet"}, {"to_thread", true}}).status, 200);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages().first().value("text"), "Looked in, chose quiet");
    EXPECT_FALSE(send("GET", path("bundle")).json().value("user").toString().contains("chose quiet"))
        << "pulses are not what the companion said to the person";

    ASSERT_EQ(post(path("cadence"), {{"host_id", "linux-a"}, {"next_check_minutes", 45}, {"next_check_reason", "noon"}})
                  .status,
              200);
    EXPECT_EQ(doc("users/" + uid() + "/companion/state").value("cadence").toMap().value("next_check_minutes"),
              QVariant(qint64(45)));
    EXPECT_EQ(post(path("cadence"), {{"next_check_minutes", 0}}).status, 400);
}

TEST_F(CompanionRoutesTest, TheNightIsHandedOutOnceStoredReadBackAndTakesFeedback) {
    const auto material = send("GET", path("night"));
    ASSERT_EQ(material.status, 200);
    const QString date = material.json().value("date").toString();
    EXPECT_EQ(material.json().value("run"), QVariant(true));
    EXPECT_FALSE(material.json().value("system").toString().isEmpty());
    EXPECT_EQ(send("GET", path("night")).json().value("run"), QVariant(true)) << "asked again until it is stored";

    const QVariantList items{QVariantMap{{"title", "Cello bowing"}, {"line", "A video on bow grip."}},
                             QVariantMap{{"title", "Concert"}, {"line", "Friday at 8."}}};
    ASSERT_EQ(post(path("night"), {{"date", date}, {"items", items}, {"searches", 0}, {"reads", 2}}).status, 200);
    ASSERT_EQ(post(path("night"), {{"date", "2025-12-30"}, {"items", QVariantList()}, {"error", "failed"}}).status,
              200);
    EXPECT_EQ(post(path("night"), {{"date", "../x"}}).status, 400);
    EXPECT_EQ(send("GET", path("night")).json().value("run"), QVariant(false)) << "once per night";
    EXPECT_EQ(send("GET", path("night?force=true")).json().value("run"), QVariant(true));

    const auto history = send("GET", path("night/history?limit=7"));
    const QVariantList nights = history.json().value("nights").toList();
    ASSERT_EQ(nights.size(), 2);
    EXPECT_EQ(nights.first().toMap().value("date"), date) << "newest first";
    EXPECT_EQ(send("GET", path("night/history?limit=1")).json().value("nights").toList().size(), 1);

    ASSERT_EQ(post(path("night/feedback"), {{"date", date}, {"index", 1}, {"value", "useful"}}).status, 200);
    EXPECT_EQ(doc("users/" + uid() + "/companion_nights/" + date).value("items").toList()[1].toMap().value("feedback"),
              "useful");
    ASSERT_EQ(post(path("night/feedback"), {{"date", date}, {"index", 1}, {"value", ""}}).status, 200);
    EXPECT_FALSE(
        doc("users/" + uid() + "/companion_nights/" + date).value("items").toList()[1].toMap().contains("feedback"));
    EXPECT_EQ(post(path("night/feedback"), {{"date", date}, {"index", 5}, {"value", "useful"}}).status, 404);
    EXPECT_EQ(post(path("night/feedback"), {{"date", date}, {"index", 0}, {"value", "great"}}).status, 400);
}

} // namespace
