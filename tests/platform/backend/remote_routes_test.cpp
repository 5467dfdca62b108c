// The embedded backend's remote-screen and connections routes over real sockets: the
// screen-sharing devices of the person's roster, the screen tools relayed to the
// device named and its answers and refusals, no TURN servers, no connectors, and the
// connector and e-mail calls that are not served here.

#include "backend_test_support.h"
#include "foundation/values.h"
#include "platform/backend/device/device_channel_hub.h"
#include "platform/backend/device/remote_routes.h"
#include "platform/backend/server/embedded_backend.h"

#include <QNetworkRequest>
#include <QWebSocket>

#include <gtest/gtest.h>

using namespace qm;
using qm::platform::RemoteRoutes;
using qm::test::waitUntil;

namespace {

class RemoteRoutesTest : public qm::test::EmbeddedBackendFixture {
protected:
    void SetUp() override {
        EmbeddedBackendFixture::SetUp();
        uid = auth->currentUser()->uid;
    }
    // A device on the channel; with a screen when it lists "desktop.screen".
    void connectDevice(QWebSocket &socket, const QString &id, const QString &name, bool screen, bool answers = true) {
        QNetworkRequest request{QUrl(QString(backend->baseUrl()).replace("http://", "ws://") + "/ws/device-channel")};
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        socket.open(request);
        ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
        if (answers) {
            QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this, &socket](const QString &text) {
                const QVariantMap frame = json::decodeMap(text.toUtf8()).value_or(QVariantMap());
                if (frame.value("type") != "tool_request")
                    return;
                requests << frame;
                const QString tool = frame.value("tool").toString();
                QVariantMap reply{{"type", "tool_response"}, {"request_id", frame.value("request_id")}};
                if (tool == "android_screen_answer" && frame.value("args").toMap().value("sessionId") == "gone") {
                    reply.insert("ok", false);
                    reply.insert("error", "There is no screen session gone.");
                } else if (tool == "android_screen_open") {
                    reply.insert("ok", true);
                    reply.insert("result", QVariantMap{{"sessionId", "ss_1"}, {"offer", "v=0"}, {"width", 1024}});
                } else {
                    reply.insert("ok", true);
                    reply.insert("result", QVariantMap{{"ok", true}});
                }
                socket.sendTextMessage(QString::fromUtf8(json::encode(reply)));
            });
        }
        QVariantList services{"calendar"};
        if (screen)
            services << QVariantMap{{"kind", "desktop.screen"}, {"name", name}, {"inUse", id == "qmd_busy"}};
        socket.sendTextMessage(
            QString::fromUtf8(json::encode(QVariantMap{{"type", "register"},
                                                       {"uid", uid},
                                                       {"device", QVariantMap{{"id", id}, {"name", name}}},
                                                       {"services", services}})));
        ASSERT_TRUE(waitUntil([&] { return backend->deviceChannel().isConnected(uid, id); }));
    }
    QVariantMap answerOf(const qm::test::HttpAnswer &answer) {
        return json::decodeMap(answer.body).value_or(QVariantMap());
    }

    QString uid;
    QList<QVariantMap> requests;
};

} // namespace

TEST_F(RemoteRoutesTest, TheDevicesThatShareAScreenAreListedAsRunning) {
    QWebSocket desk, busy, phone;
    connectDevice(desk, "qmd_desk", "Desk", true);
    connectDevice(busy, "qmd_busy", "Studio", true);
    connectDevice(phone, "qmd_phone", "Phone", false);
    const auto answer = post("/api/agent/tools/list_devices/execute", {{"arguments", QVariantMap()}});
    ASSERT_EQ(answer.status, 200);
    const QVariantMap body = answerOf(answer);
    EXPECT_EQ(body.value("success"), true);
    const QVariantList devices = body.value("result").toMap().value("devices").toList();
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(
        devices[0].toMap(),
        (QVariantMap{
            {"id", "qmd_desk"},
            {"name", "Desk"},
            {"can", QVariantList{QVariantMap{
                        {"kind", "desktop.screen"}, {"name", "Desk"}, {"state", "running"}, {"inUse", false}}}}}));
    EXPECT_EQ(devices[1].toMap().value("can").toList()[0].toMap().value("inUse"), true);
}

TEST_F(RemoteRoutesTest, ScreenToolsAreRelayedToTheDeviceNamed) {
    QWebSocket desk;
    connectDevice(desk, "qmd_desk", "Desk", true);
    struct Case {
        const char *tool;
        const char *device;
        QVariantMap arguments;
        QVariantMap answer;
    };
    const QList<Case> cases = {
        {"android_screen_open",
         "qmd_desk",
         {{"name", "Desk"}, {"maxSize", 1920}},
         {{"success", true}, {"result", QVariantMap{{"sessionId", "ss_1"}, {"offer", "v=0"}, {"width", 1024}}}}},
        {"android_screen_sources",
         "desk",
         {{"name", "Desk"}},
         {{"success", true}, {"result", QVariantMap{{"ok", true}}}}},
        {"android_screen_answer",
         "Desk",
         {{"sessionId", "gone"}, {"answer", "v=0"}},
         {{"success", false}, {"result", QVariantMap{{"error", "There is no screen session gone."}}}}},
        {"android_screen_close",
         "qmd_desk",
         {{"sessionId", "ss_1"}},
         {{"success", true}, {"result", QVariantMap{{"ok", true}}}}},
        {"android_screen_open",
         "qmd_nowhere",
         {},
         {{"success", false}, {"result", QVariantMap{{"error", "The computer qmd_nowhere is not connected."}}}}},
        {"android_screen_open",
         "",
         {},
         {{"success", false}, {"result", QVariantMap{{"error", "Name the computer whose screen to use."}}}}},
    };
    int relayed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " on " + c.device);
        const auto answer = post(QString("/api/agent/tools/%1/execute").arg(c.tool),
                                 {{"device", c.device}, {"arguments", c.arguments}});
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answerOf(answer), c.answer);
        if (QString(c.device).isEmpty() || QString(c.device) == "qmd_nowhere")
            continue;
        ++relayed;
        ASSERT_EQ(requests.size(), relayed);
        EXPECT_EQ(requests.last().value("tool"), c.tool);
        EXPECT_EQ(requests.last().value("args").toMap(), c.arguments);
    }
    EXPECT_EQ(send("POST", "/api/agent/tools/android_screen_open/execute", "not json").status, 400);
}

TEST_F(RemoteRoutesTest, NoTurnServersNoConnectorsAndTheRestIsNotServedHere) {
    const auto turn = send("GET", RemoteRoutes::kTurnCredentialsPath);
    EXPECT_EQ(turn.status, 200);
    EXPECT_EQ(answerOf(turn), (QVariantMap{{"iceServers", QVariantList()}}));
    const auto connectors = send("GET", "/api/v1/connectors");
    EXPECT_EQ(connectors.status, 200);
    EXPECT_EQ(answerOf(connectors), (QVariantMap{{"connectors", QVariantList()}}));
    EXPECT_EQ(send("POST", "/api/v1/connectors").status, 405);
    struct Case {
        const char *method;
        const char *path;
        const char *message;
    };
    const Case cases[] = {
        {"GET", "/api/v1/connectors/calendar/connect", RemoteRoutes::kConnectorsNotServed},
        {"DELETE", "/api/v1/connectors/mail", RemoteRoutes::kConnectorsNotServed},
        {"GET", "/api/v1/asks/email/status", RemoteRoutes::kEmailNotServed},
        {"POST", "/api/v1/asks/email/address", RemoteRoutes::kEmailNotServed},
        {"POST", "/api/v1/asks/email/address/rotate", RemoteRoutes::kEmailNotServed},
        {"DELETE", "/api/v1/asks/email/address", RemoteRoutes::kEmailNotServed},
        {"POST", "/api/v1/asks/email/block-sender", RemoteRoutes::kEmailNotServed},
    };
    for (const Case &c : cases) {
        const auto answer = send(c.method, c.path, "{}");
        EXPECT_EQ(answer.status, 404) << c.path;
        EXPECT_EQ(answerOf(answer), (QVariantMap{{"statusMessage", QString::fromUtf8(c.message)}})) << c.path;
    }
    // Signed out: refused before anything is looked at.
    EXPECT_EQ(send("GET", "/api/v1/connectors", {}, QByteArray()).status, 401);
}
