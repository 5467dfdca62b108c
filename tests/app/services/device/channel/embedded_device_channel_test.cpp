// The device channel client as the program runs it on a computer without a remote
// backend: the channel's address follows the embedded backend's, and the client and
// the embedded backend talk over loopback: the token check, the registration and the
// roster, a tool request the backend sends, and the end of the channel at sign-out.

#include "device_channel_test_support.h"

#include "core/api_client.h"
#include "platform/backend/server/embedded_backend.h"
#include "services/device/channel/device_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qm;
using namespace qm::test;

namespace {

QCoro::Task<void> collect(QCoro::Task<platform::DeviceToolAnswer> task,
                          std::shared_ptr<std::optional<platform::DeviceToolAnswer>> out) {
    *out = co_await std::move(task);
}

// The device channel's ground, with the address left to follow the backend's.
class EmbeddedDeviceChannelTest : public DeviceChannelTest {
protected:
    void SetUp() override {
        DeviceChannelTest::SetUp();
        qunsetenv(DeviceToolService::kChannelUrlEnvVar);
        qunsetenv(ApiClient::kBaseUrlEnvVar);
    }
    void TearDown() override {
        DeviceRuntime::instance().resetForTests();
        backend.reset();
        ApiClient::setEmbeddedBaseUrl(QString());
        DeviceChannelTest::TearDown();
    }

    // The embedded backend as start-up starts it: named to the API client, which the
    // channel's address follows. By default it checks tokens with the sign-in's key.
    void startBackend(platform::EmbeddedBackendOptions options = {}) {
        backend = std::make_unique<platform::EmbeddedBackend>(std::move(options));
        ApiClient::setEmbeddedBaseUrl(backend->baseUrl());
        QObject::connect(&backend->deviceChannel(), &platform::DeviceChannelHub::frameReceived,
                         [this](const QString &, const QString &, const QVariantMap &frame) { frames.append(frame); });
    }
    platform::DeviceChannelHub &hub() { return backend->deviceChannel(); }

    // Starts following the sign-ins, as start-up does, and waits for the backend's
    // roster to arrive.
    void startAndRegister() {
        DeviceRuntime::instance().start();
        ASSERT_NE(DeviceRuntime::instance().client(), nullptr);
        ASSERT_TRUE(waitUntil([&] {
            const auto devices = DevicePresence::instance().devices();
            return devices.size() == 1 && !devices.first().capabilities.isEmpty();
        }));
    }

    std::shared_ptr<std::optional<platform::DeviceToolAnswer>> ask(const QString &tool) {
        auto out = std::make_shared<std::optional<platform::DeviceToolAnswer>>();
        platform::DeviceToolCall call;
        call.tool = tool;
        spawn(collect(hub().requestTool(uid, QStringLiteral("qmd_test_1"), call), out));
        return out;
    }

    int responses() const {
        return static_cast<int>(std::count_if(frames.begin(), frames.end(), [](const QVariantMap &f) {
            return f.value(QStringLiteral("type")) == QLatin1String("tool_response");
        }));
    }

    std::unique_ptr<platform::EmbeddedBackend> backend;
    QList<QVariantMap> frames;
};

TEST_F(EmbeddedDeviceChannelTest, ThisComputerRegistersAndTheRosterHoldsIt) {
    startBackend();
    startAndRegister();
    DeviceToolService *client = DeviceRuntime::instance().client();
    EXPECT_EQ(client->channelUrl(), QStringLiteral("ws://127.0.0.1:%1/ws/device-channel").arg(backend->port()));
    EXPECT_TRUE(client->isRegistered());

    // The roster the backend sent, not this computer's own seed: it carries what the
    // computer announced, and marks it as the target for turns and renders.
    const QmDevice self = DevicePresence::instance().devices().first();
    EXPECT_TRUE(self.isSelf);
    EXPECT_EQ(self.id, "qmd_test_1");
    EXPECT_TRUE(self.target);
    EXPECT_EQ(self.kinds, QStringList({"turn", "render"}));
    EXPECT_TRUE(self.capabilities.contains("run_command"));
    EXPECT_TRUE(self.services.contains("desktop.screen"));
    EXPECT_EQ(self.facts.value("cores"), 8);
    EXPECT_TRUE(DevicePresence::instance().isOnline());

    const QVariantList roster = hub().roster(uid);
    ASSERT_EQ(roster.size(), 1);
    EXPECT_EQ(roster.first().toMap().value("id"), "qmd_test_1");
    EXPECT_EQ(hub().connectionCount(), 1);

    // The activity report and later announcements are taken without a word.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(frames.begin(), frames.end(),
                           [](const QVariantMap &f) { return f.value("type") == QLatin1String("user_activity"); });
    }));
    EXPECT_EQ(hub().connectionCount(), 1);
    EXPECT_TRUE(client->isRegistered());
}

TEST_F(EmbeddedDeviceChannelTest, ATokenTheBackendCannotCheckIsRefusedAndTriedAgainLater) {
    platform::EmbeddedBackendOptions options;
    options.signingKey = [] { return QByteArray(32, 'x'); };
    startBackend(options);
    DeviceRuntime::instance().start();
    DeviceToolService *client = DeviceRuntime::instance().client();
    ASSERT_NE(client, nullptr);
    QObject::connect(client, &DeviceToolService::disconnected, [&]() { ++ended; });
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }));
    EXPECT_FALSE(client->isRegistered());
    EXPECT_FALSE(DevicePresence::instance().isOnline());
    EXPECT_EQ(hub().connectionCount(), 0);
    EXPECT_TRUE(hub().roster(uid).isEmpty());
    // The next attempt follows the back-off, and is refused in turn.
    clock.advance(1000);
    ASSERT_TRUE(waitUntil([&] { return ended == 2; }));
    EXPECT_EQ(hub().connectionCount(), 0);
}

TEST_F(EmbeddedDeviceChannelTest, AToolRequestOfTheBackendIsAnsweredOnceByTheDispatcher) {
    startBackend();
    startAndRegister();

    // A server read runs through the dispatcher and the API client back to the
    // embedded backend, which does not serve it: the tool says so in its result.
    const auto read = ask(QStringLiteral("sense_now"));
    ASSERT_TRUE(waitUntil([&] { return read->has_value(); }));
    ASSERT_TRUE((*read)->ok) << (*read)->error.toStdString();
    EXPECT_EQ((*read)->result.value("ok"), false);
    EXPECT_EQ((*read)->result.value("error"), "server returned 404");

    const auto unknown = ask(QStringLiteral("no_such_tool"));
    ASSERT_TRUE(waitUntil([&] { return unknown->has_value(); }));
    EXPECT_FALSE((*unknown)->ok);
    EXPECT_EQ((*unknown)->error, "unknown device tool: no_such_tool");

    ASSERT_TRUE(qm::test::settle());
    EXPECT_EQ(responses(), 2);
}

TEST_F(EmbeddedDeviceChannelTest, SigningOutClosesTheChannel) {
    startBackend();
    startAndRegister();
    QStringList left;
    QObject::connect(&hub(), &platform::DeviceChannelHub::deviceLeft,
                     [&](const QString &, const QString &deviceId) { left.append(deviceId); });
    run(platform::Platform::instance().auth().signOut());
    ASSERT_TRUE(waitUntil([&] { return hub().connectionCount() == 0; }));
    EXPECT_EQ(left, QStringList({"qmd_test_1"}));
    EXPECT_TRUE(hub().roster(uid).isEmpty());
    EXPECT_EQ(DeviceRuntime::instance().client(), nullptr);
    EXPECT_FALSE(DevicePresence::instance().isOnline());

    // Signing in again opens one new channel, which registers anew.
    signIn(QStringLiteral("ada@example.com"));
    ASSERT_TRUE(waitUntil([&] { return hub().roster(uid).size() == 1; }));
    EXPECT_EQ(hub().connectionCount(), 1);
}

} // namespace
