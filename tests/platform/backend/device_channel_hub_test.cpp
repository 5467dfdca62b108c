// The embedded backend's device channel spoken to by hand over real sockets: the
// upgrade's token check, the registration and the roster, the frames a backend
// accepts, and tool requests sent to a device (answered, reported, unanswered,
// answered by the wrong connection).

#include "backend_test_support.h"

#include <QTcpSocket>
#include <QWebSocket>

using namespace qm::platform;
using qm::test::EmbeddedBackendFixture;
using qm::test::waitUntil;

namespace {

// One device's end of the channel, driven by the test.
class RawDevice {
public:
    RawDevice() {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            frames.append(qm::json::decodeMap(text.toUtf8()).value_or(QVariantMap()));
        });
        QObject::connect(&socket, &QWebSocket::disconnected, [this]() { closed = true; });
    }

    bool open(const QString &url, const QByteArray &authorization) {
        QNetworkRequest request{QUrl(url)};
        if (!authorization.isEmpty())
            request.setRawHeader("Authorization", authorization);
        socket.open(request);
        return waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState || closed; }) &&
               socket.state() == QAbstractSocket::ConnectedState;
    }
    void send(const QVariantMap &frame) { socket.sendTextMessage(QString::fromUtf8(qm::json::encode(frame))); }
    void registerAs(const QString &uid, const QString &id, const QVariantMap &extra = {}) {
        QVariantMap frame{
            {"type", "register"},
            {"uid", uid},
            {"capabilities", QVariantList{"run_command", "notify_user"}},
            {"services", QVariantList{"activity_coordinator",
                                      QVariantMap{{"kind", "desktop.screen"}, {"name", "Studio"}, {"inUse", false}}}},
            {"apps", QVariantList{QVariantMap{{"key", "Notes"}, {"running", true}}}},
            {"skills", QVariantList{QVariantMap{{"name", "a"}}, QVariantMap{{"name", "b"}}}},
            {"device", QVariantMap{{"id", id},
                                   {"name", "Studio " + id},
                                   {"platform", "linux"},
                                   {"form", "desktop"},
                                   {"version", "6.4.141"},
                                   {"machineId", "studio"},
                                   {"facts", QVariantMap{{"cores", 8}}}}}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            frame.insert(it.key(), it.value());
        send(frame);
    }
    QList<QVariantMap> ofType(const QString &type) const {
        QList<QVariantMap> out;
        for (const QVariantMap &frame : frames)
            if (frame.value("type") == type)
                out.append(frame);
        return out;
    }
    // The devices of the last roster frame.
    QVariantList lastRoster() const {
        const auto rosters = ofType("devices");
        return rosters.isEmpty() ? QVariantList() : rosters.last().value("devices").toList();
    }

    QWebSocket socket;
    QList<QVariantMap> frames;
    bool closed = false;
};

QCoro::Task<void> collect(QCoro::Task<DeviceToolAnswer> task, std::shared_ptr<std::optional<DeviceToolAnswer>> out) {
    *out = co_await std::move(task);
}

class DeviceChannelHubTest : public EmbeddedBackendFixture {
protected:
    void SetUp() override {
        EmbeddedBackendFixture::SetUp();
        uid = auth->currentUser()->uid;
        url = QString(backend->baseUrl()).replace("http://", "ws://") + "/ws/device-channel";
    }
    DeviceChannelHub &hub() { return backend->deviceChannel(); }
    QByteArray bearer() const { return "Bearer " + token.toUtf8(); }

    std::shared_ptr<std::optional<DeviceToolAnswer>> ask(const QString &deviceId, DeviceToolCall call) {
        auto out = std::make_shared<std::optional<DeviceToolAnswer>>();
        qm::spawn(collect(hub().requestTool(uid, deviceId, std::move(call)), out));
        return out;
    }

    // The status line the backend answers an upgrade request with.
    QByteArray upgradeStatus(const QByteArray &path, const QByteArray &authorization) {
        QTcpSocket tcp;
        tcp.connectToHost(QHostAddress::LocalHost, backend->port());
        if (!waitUntil([&] { return tcp.state() == QAbstractSocket::ConnectedState; }))
            return "no connection";
        QByteArray head = "GET " + path +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
        if (!authorization.isEmpty())
            head += "Authorization: " + authorization + "\r\n";
        tcp.write(head + "\r\n");
        if (!waitUntil([&] { return tcp.canReadLine(); }))
            return "no answer";
        return tcp.readLine().trimmed();
    }

    QString uid;
    QString url;
};

TEST_F(DeviceChannelHubTest, TheUpgradeNeedsAValidIdTokenOfTheEmbeddedSignIn) {
    const qint64 now = clock.nowMs() / 1000;
    struct Row {
        const char *what;
        QByteArray path;
        QByteArray authorization;
        QByteArray status;
    };
    const QList<Row> rows = {
        {"no token", "/ws/device-channel", "", "HTTP/1.1 401 Unauthorized"},
        {"not a bearer token", "/ws/device-channel", "Basic " + token.toUtf8(), "HTTP/1.1 401 Unauthorized"},
        {"malformed token", "/ws/device-channel", "Bearer not.a-token", "HTTP/1.1 401 Unauthorized"},
        {"another key", "/ws/device-channel", "Bearer " + tokenSignedWith(QByteArray(32, 'k'), now).toUtf8(),
         "HTTP/1.1 401 Unauthorized"},
        {"expired", "/ws/device-channel", "Bearer " + tokenSignedWith(auth->signingKey(), now - 7200).toUtf8(),
         "HTTP/1.1 401 Unauthorized"},
        {"another path", "/ws/other", bearer(), "HTTP/1.1 404 Not Found"},
        {"valid", "/ws/device-channel", bearer(), "HTTP/1.1 101 Switching Protocols"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(upgradeStatus(row.path, row.authorization), row.status) << row.what;

    // Ordinary requests on the same port are served as before.
    EXPECT_EQ(send("GET", "/api/agent/context").status, 200);
}

TEST_F(DeviceChannelHubTest, RegisteringIsAnsweredWithTheRosterHoldingTheDevice) {
    RawDevice device;
    ASSERT_TRUE(device.open(url, bearer()));
    device.registerAs(uid, "qmd_a");
    ASSERT_TRUE(waitUntil([&] { return device.ofType("devices").size() == 1; }));
    const QVariantList roster = device.lastRoster();
    ASSERT_EQ(roster.size(), 1);
    const QVariantMap entry = roster.first().toMap();
    EXPECT_EQ(entry.value("id"), "qmd_a");
    EXPECT_EQ(entry.value("name"), "Studio qmd_a");
    EXPECT_EQ(entry.value("platform"), "linux");
    EXPECT_EQ(entry.value("machineId"), "studio");
    EXPECT_EQ(entry.value("capabilities").toStringList(), QStringList({"run_command", "notify_user"}));
    EXPECT_EQ(entry.value("services").toStringList(), QStringList({"activity_coordinator", "desktop.screen"}));
    EXPECT_EQ(entry.value("apps").toStringList(), QStringList({"Notes"}));
    EXPECT_EQ(entry.value("skills"), 2);
    EXPECT_EQ(entry.value("facts").toMap(), QVariantMap({{"cores", 8}}));
    EXPECT_EQ(entry.value("target"), true);
    EXPECT_EQ(entry.value("best_for").toStringList(), QStringList({"turn", "render"}));
    EXPECT_TRUE(hub().isConnected(uid, "qmd_a"));
}

TEST_F(DeviceChannelHubTest, ARegisterForAnotherPersonOrWithoutADeviceIdClosesTheConnection) {
    struct Row {
        const char *what;
        QString uid;
        QString id;
    };
    const QList<Row> rows = {{"another person", "someone-else", "qmd_a"}, {"no device id", uid, ""}};
    for (const Row &row : rows) {
        RawDevice device;
        ASSERT_TRUE(device.open(url, bearer())) << row.what;
        device.registerAs(row.uid, row.id);
        ASSERT_TRUE(waitUntil([&] { return device.closed; })) << row.what;
        EXPECT_EQ(device.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated) << row.what;
        EXPECT_TRUE(device.ofType("devices").isEmpty()) << row.what;
        EXPECT_TRUE(hub().roster(uid).isEmpty()) << row.what;
        EXPECT_TRUE(hub().roster("someone-else").isEmpty()) << row.what;
    }
}

TEST_F(DeviceChannelHubTest, EachDeviceOfThePersonGetsTheWholeRosterAsItChanges) {
    RawDevice first;
    RawDevice second;
    ASSERT_TRUE(first.open(url, bearer()));
    first.registerAs(uid, "qmd_a");
    ASSERT_TRUE(waitUntil([&] { return first.ofType("devices").size() == 1; }));
    ASSERT_TRUE(second.open(url, bearer()));
    second.registerAs(uid, "qmd_b");
    ASSERT_TRUE(waitUntil([&] { return first.lastRoster().size() == 2 && second.lastRoster().size() == 2; }));
    // The older registration is the target until the person chooses.
    EXPECT_EQ(first.lastRoster().at(0).toMap().value("target"), true);
    EXPECT_EQ(first.lastRoster().at(1).toMap().value("target"), false);

    second.send({{"type", "set_target"}, {"device", "qmd_b"}, {"name", "Studio qmd_b"}});
    ASSERT_TRUE(waitUntil([&] { return first.lastRoster().at(1).toMap().value("target") == true; }));
    EXPECT_EQ(first.lastRoster().at(0).toMap().value("target"), false);

    // A new announcement reaches the roster; an activity report that changes only the
    // idle time does not send it again, one that changes a fact does.
    const int rostersBefore = static_cast<int>(first.ofType("devices").size());
    second.send({{"type", "capabilities_changed"},
                 {"capabilities", QVariantList{"run_command"}},
                 {"services", QVariantList{QVariantMap{{"kind", "desktop.screen"}, {"inUse", true}}}},
                 {"apps", QVariantList()},
                 {"skills", QVariantList()}});
    ASSERT_TRUE(waitUntil([&] { return first.ofType("devices").size() == rostersBefore + 1; }));
    QVariantMap b = first.lastRoster().at(1).toMap();
    EXPECT_EQ(b.value("capabilities").toStringList(), QStringList({"run_command"}));
    EXPECT_EQ(b.value("facts").toMap().value("inUse"), true);

    second.send({{"type", "user_activity"}, {"idle_s", 30}, {"facts", QVariantMap{{"cores", 8}}}});
    second.send({{"type", "user_activity"}, {"idle_s", 90}, {"facts", QVariantMap{{"cores", 8}}}});
    second.send({{"type", "user_activity"}, {"idle_s", 95}, {"facts", QVariantMap{{"cores", 8}, {"turns", 1}}}});
    ASSERT_TRUE(waitUntil([&] { return first.ofType("devices").size() == rostersBefore + 2; }));
    b = first.lastRoster().at(1).toMap();
    EXPECT_EQ(b.value("facts").toMap().value("turns"), 1);
    EXPECT_EQ(b.value("facts").toMap().value("idleS"), 95);

    // A device that leaves leaves the roster of the others.
    second.socket.close();
    ASSERT_TRUE(waitUntil([&] { return first.lastRoster().size() == 1; }));
    EXPECT_EQ(first.lastRoster().first().toMap().value("id"), "qmd_a");
    EXPECT_EQ(first.lastRoster().first().toMap().value("target"), true);
}

TEST_F(DeviceChannelHubTest, ADeviceThatRegistersAgainReplacesItsOlderConnection) {
    RawDevice older;
    RawDevice newer;
    ASSERT_TRUE(older.open(url, bearer()));
    older.registerAs(uid, "qmd_a");
    ASSERT_TRUE(waitUntil([&] { return older.ofType("devices").size() == 1; }));
    ASSERT_TRUE(newer.open(url, bearer()));
    newer.registerAs(uid, "qmd_a");
    ASSERT_TRUE(waitUntil([&] { return older.closed && newer.ofType("devices").size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return hub().connectionCount() == 1; }));
    EXPECT_EQ(hub().roster(uid).size(), 1);
    EXPECT_EQ(older.socket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
}

TEST_F(DeviceChannelHubTest, AToolRequestIsAnsweredByTheDeviceItWentTo) {
    RawDevice device;
    RawDevice other;
    ASSERT_TRUE(device.open(url, bearer()));
    ASSERT_TRUE(other.open(url, bearer()));
    device.registerAs(uid, "qmd_a");
    other.registerAs(uid, "qmd_b");
    ASSERT_TRUE(waitUntil([&] { return hub().roster(uid).size() == 2; }));

    QList<QVariantMap> reports;
    DeviceToolCall call;
    call.tool = "notify_user";
    call.args = {{"title", "Hi"}};
    call.agentId = "agent-7";
    call.onProgress = [&](const QVariantMap &report) { reports.append(report); };
    const auto answer = ask("qmd_a", call);
    ASSERT_TRUE(waitUntil([&] { return device.ofType("tool_request").size() == 1; }));
    const QVariantMap request = device.ofType("tool_request").first();
    EXPECT_EQ(request.value("tool"), "notify_user");
    EXPECT_EQ(request.value("args").toMap(), QVariantMap({{"title", "Hi"}}));
    EXPECT_EQ(request.value("agent_id"), "agent-7");
    const QString id = request.value("request_id").toString();
    EXPECT_FALSE(id.isEmpty());
    EXPECT_TRUE(other.ofType("tool_request").isEmpty());

    // Another connection cannot answer for it; the device's own progress and answer count.
    other.send({{"type", "tool_response"}, {"request_id", id}, {"ok", false}, {"error", "forged"}});
    device.send({{"type", "tool_progress"}, {"request_id", id}, {"summary", "Sending"}, {"status", "running"}});
    device.send({{"type", "tool_response"}, {"request_id", id}, {"ok", true}, {"result", QVariantMap{{"sent", true}}}});
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    EXPECT_TRUE((*answer)->ok);
    EXPECT_EQ((*answer)->result, QVariantMap({{"sent", true}}));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first(), QVariantMap({{"summary", "Sending"}, {"status", "running"}}));
}

TEST_F(DeviceChannelHubTest, AToolRequestWithoutAnAnswerEndsWithTheReason) {
    RawDevice device;
    ASSERT_TRUE(device.open(url, bearer()));
    device.registerAs(uid, "qmd_a");
    ASSERT_TRUE(waitUntil([&] { return hub().isConnected(uid, "qmd_a"); }));

    DeviceToolCall call;
    call.tool = "run_command";
    call.timeoutMs = 30'000;
    const auto notConnected = ask("qmd_zzz", call);
    ASSERT_TRUE(notConnected->has_value());
    EXPECT_FALSE((*notConnected)->ok);
    EXPECT_TRUE((*notConnected)->error.contains("not connected"));

    // No answer in time: the deadline runs on the process clock.
    const auto timedOut = ask("qmd_a", call);
    ASSERT_TRUE(waitUntil([&] { return device.ofType("tool_request").size() == 1; }));
    clock.advance(29'999);
    EXPECT_FALSE(timedOut->has_value());
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return timedOut->has_value(); }));
    EXPECT_EQ((*timedOut)->error, "The device did not answer within 30 s.");

    // The device goes away while the request runs.
    const auto dropped = ask("qmd_a", call);
    ASSERT_TRUE(waitUntil([&] { return device.ofType("tool_request").size() == 2; }));
    device.socket.abort();
    ASSERT_TRUE(waitUntil([&] { return dropped->has_value(); }));
    EXPECT_FALSE((*dropped)->ok);
    EXPECT_TRUE((*dropped)->error.contains("disconnected"));
    EXPECT_TRUE(hub().roster(uid).isEmpty());
}

} // namespace
