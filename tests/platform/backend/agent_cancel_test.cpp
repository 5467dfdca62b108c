// The embedded backend's stop of a live agent turn, over real sockets: the person's
// live run record is found by run id or by chat, marked stopping, and the device that
// runs it gets an agent_control stop on its device channel; a turn that is not live
// answers not_running.

#include "backend_test_support.h"
#include "foundation/values.h"
#include "platform/backend/device/device_channel_hub.h"
#include "platform/backend/relay/agent_cancel.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <QNetworkRequest>
#include <QWebSocket>

#include <gtest/gtest.h>

using namespace qm;
using qm::test::waitUntil;

namespace {

class AgentCancelTest : public qm::test::EmbeddedBackendFixture {
protected:
    void SetUp() override {
        EmbeddedBackendFixture::SetUp();
        uid = auth->currentUser()->uid;
        QObject::connect(&device, &QWebSocket::textMessageReceived, [this](const QString &text) {
            frames.append(json::decodeMap(text.toUtf8()).value_or(QVariantMap()));
        });
    }
    // This test's device on the channel, registered as "qmd_desk" on the machine "studio".
    void connectDevice() {
        QNetworkRequest request{QUrl(QString(backend->baseUrl()).replace("http://", "ws://") + "/ws/device-channel")};
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        device.open(request);
        ASSERT_TRUE(waitUntil([&] { return device.state() == QAbstractSocket::ConnectedState; }));
        device.sendTextMessage(QString::fromUtf8(json::encode(
            QVariantMap{{"type", "register"},
                        {"uid", uid},
                        {"device", QVariantMap{{"id", "qmd_desk"}, {"name", "Desk"}, {"machineId", "studio"}}}})));
        ASSERT_TRUE(waitUntil([&] { return backend->deviceChannel().isConnected(uid, "qmd_desk"); }));
    }
    void putRun(const QString &id, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc("users/" + uid + "/agent_runs/" + id), data));
    }
    QVariantMap storedRun(const QString &id) {
        return run(platform::Platform::instance().documents().get(
                       platform::DocumentStore::doc("users/" + uid + "/agent_runs/" + id)))
            .data;
    }
    QList<QVariantMap> controls() const {
        QList<QVariantMap> out;
        for (const QVariantMap &frame : frames)
            if (frame.value("type") == "agent_control")
                out.append(frame);
        return out;
    }

    QString uid;
    QWebSocket device;
    QList<QVariantMap> frames;
};

TEST_F(AgentCancelTest, ALiveTurnIsMarkedStoppingAndItsDeviceGetsTheStop) {
    connectDevice();
    putRun("run_1", {{"runId", "run_1"},
                     {"conversationId", "chat_5"},
                     {"state", "running"},
                     {"phase", "running"},
                     {"device", "Studio.local"},
                     {"heartbeatAt", clock.now()}});
    putRun("run_other", {{"runId", "run_other"}, {"conversationId", "chat_6"}, {"heartbeatAt", clock.now()}});
    const auto answer = post("/api/agent/cancel",
                             {{"conversation_id", "c_legacy_chat_5"}, {"scope", "turn"}, {"stop_delegated", true}});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(json::decodeMap(answer.body).value_or(QVariantMap()),
              (QVariantMap{{"state", "stopping"}, {"device", "qmd_desk"}}));
    ASSERT_TRUE(waitUntil([&] { return controls().size() == 1; }));
    const QVariantMap stop = controls().first();
    EXPECT_EQ(stop.value("action"), "stop");
    EXPECT_EQ(stop.value("run_id"), "run_1");
    EXPECT_EQ(stop.value("conversation_id"), "chat_5");
    EXPECT_EQ(stop.value("scope"), "turn");
    EXPECT_TRUE(stop.value("request_id").toString().startsWith("srv_"));
    EXPECT_EQ(storedRun("run_1").value("phase"), "stopping");
    EXPECT_TRUE(storedRun("run_1").contains("stopRequestedAt"));
    EXPECT_EQ(storedRun("run_other").value("phase"), QVariant()) << "another chat's turn is left alone";
}

TEST_F(AgentCancelTest, ATurnThatIsNotLiveIsNotRunning) {
    connectDevice();
    struct Case {
        const char *name;
        QVariantMap record;
        QVariantMap body;
    };
    const QList<Case> cases{
        {"no record", {}, {{"run_id", "run_9"}}},
        {"finished", {{"runId", "run_9"}, {"state", "done"}, {"heartbeatAt", clock.now()}}, {{"run_id", "run_9"}}},
        {"its beat is over 20 s old",
         {{"runId", "run_9"}, {"device", "studio"}, {"heartbeatAt", clock.now().addSecs(-21)}},
         {{"run_id", "run_9"}}},
        {"another run of the chat is asked for",
         {{"runId", "run_9"}, {"conversationId", "chat_7"}, {"heartbeatAt", clock.now()}},
         {{"conversation_id", "chat_7"}, {"run_id", "run_8"}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        if (!k.record.isEmpty())
            putRun("run_9", k.record);
        const auto answer = post("/api/agent/cancel", k.body);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(json::decodeMap(answer.body).value_or(QVariantMap()), (QVariantMap{{"state", "not_running"}}));
    }
    EXPECT_TRUE(controls().isEmpty());
    EXPECT_EQ(post("/api/agent/cancel", {{"scope", "turn"}}).status, 400);
}

TEST(AgentCancelRules, ARunRecordNamesTheDeviceByIdNameOrMachine) {
    const QVariantMap entry{{"id", "qmd_a"}, {"name", "Desk"}, {"machineId", "studio"}};
    EXPECT_TRUE(platform::AgentCancel::runsOn(entry, "Studio.local"));
    EXPECT_TRUE(platform::AgentCancel::runsOn(entry, " desk "));
    EXPECT_TRUE(platform::AgentCancel::runsOn(entry, "qmd_a"));
    EXPECT_FALSE(platform::AgentCancel::runsOn(entry, "laptop"));
    EXPECT_FALSE(platform::AgentCancel::runsOn(entry, ""));
}

} // namespace
