#pragma once
// The ground of the device channel tests: a fake backend WebSocket on 127.0.0.1 that
// the channel address points at, a signed-in person on the embedded sign-in, an open
// settings box, a fixed device id, host readings that answer at once, and the
// device policy read from a folder of the test's own.

#include "foundation/async.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/device/approvals/device_policy.h"
#include "services/device/channel/device_facts.h"
#include "services/device/channel/device_tool_service.h"
#include "services/device/device_tools.h"
#include "services/device/presence/device_presence.h"
#include "support/fake_ws_server.h"
#include "support/store_test.h"

#include <QDir>

#include <memory>

namespace qm::test {

// Readings that answer at once with fixed values; power can be switched by the test.
struct FakeHost {
    std::shared_ptr<bool> onBattery = std::make_shared<bool>(false);
    // No supply entry at all: a desktop on mains.
    std::shared_ptr<bool> powerFixed = std::make_shared<bool>(false);
    std::shared_ptr<int> readCount = std::make_shared<int>(0);

    DeviceReadings deviceReadings() const {
        DeviceReadings r;
        auto battery = onBattery;
        auto fixed = powerFixed;
        auto count = readCount;
        r.readHost = [battery, fixed, count](QString,
                                             bool strong) -> QCoro::Task<std::optional<platform::HostReading>> {
            ++*count;
            platform::HostReading h;
            if (strong) {
                h.cores = 8;
                h.installedMiB = 16384;
                h.adapters =
                    QStringList{QStringLiteral("Intel UHD Graphics"), QStringLiteral("NVIDIA GeForce RTX 4070")};
            }
            h.availableMiB = 3583;
            h.onBattery = *battery;
            h.powerFixed = *fixed;
            if (!*fixed)
                h.batteryPct = 57;
            h.diskFreeMiB = 204800;
            h.idleSeconds = 42;
            co_return h;
        };
        r.power = [battery]() -> std::optional<platform::PowerReading> { return platform::PowerReading{*battery, 57}; };
        r.liveTurns = []() -> std::optional<qint64> { return 1; };
        r.exports = []() -> std::optional<qint64> { return 0; };
        r.profilePath = []() { return QDir::homePath(); };
        return r;
    }
};

class DeviceChannelTest : public StoreTest {
protected:
    void SetUp() override {
        qputenv(DeviceToolService::kChannelUrlEnvVar, ws.url(QStringLiteral("/ws/device-channel")).toString().toUtf8());
        QDir(QDir::home().filePath(QStringLiteral(".quillmere"))).removeRecursively();
        DevicePolicy::resetForTests();
        run(platform::Platform::instance().settings().open());
        DevicePresence::setId(QStringLiteral("qmd_test_1"));
        DevicePresence::resetForTests();
        DeviceFacts::instance().setReadings(host.deviceReadings());
        uid = signIn(QStringLiteral("ada@example.com"));
    }
    void TearDown() override {
        if (client)
            client->dispose();
        client.reset();
        DevicePresence::setFrameSender(nullptr);
        DevicePresence::resetForTests();
        DevicePresence::setId(QString());
        DeviceFacts::instance().setReadings(DeviceReadings::platformReadings());
        DevicePolicy::resetForTests();
        qunsetenv(DeviceToolService::kChannelUrlEnvVar);
        signOutIfSignedIn();
        StoreTest::TearDown();
    }

    // A client around a fresh dispatcher, started.
    std::shared_ptr<DeviceToolService> startClient() {
        client = DeviceToolService::create(std::make_shared<DeviceTools>());
        QObject::connect(client.get(), &DeviceToolService::disconnected, [this]() { ++ended; });
        spawn(client->start());
        return client;
    }

    // Starts a client and waits until the backend has its "register" frame.
    void connectAndRegister() {
        startClient();
        ASSERT_TRUE(waitUntil([&] { return client->isRegistered() && !ofType("register").isEmpty(); }));
    }

    QList<QVariantMap> ofType(const QString &type) const {
        QList<QVariantMap> out;
        for (const QVariantMap &frame : ws.jsonFrames()) {
            if (frame.value(QStringLiteral("type")).toString() == type)
                out.append(frame);
        }
        return out;
    }

    // The answers ("tool_response") to one request id.
    QList<QVariantMap> answersTo(const QString &requestId) const {
        QList<QVariantMap> out;
        for (const QVariantMap &frame : ofType(QStringLiteral("tool_response"))) {
            if (frame.value(QStringLiteral("request_id")).toString() == requestId)
                out.append(frame);
        }
        return out;
    }

    // Sends a request the channel answers at once and waits for the answer: every
    // frame sent before it has been handled by then.
    void settle() {
        const QString id = QStringLiteral("settle-") + QString::number(++settles);
        ws.sendJson({{"type", "tool_request"}, {"request_id", id}, {"tool", "no_such_tool"}});
        ASSERT_TRUE(waitUntil([&] { return !answersTo(id).isEmpty(); }));
    }

    FakeWebSocketServer ws;
    FakeHost host;
    std::shared_ptr<DeviceToolService> client;
    QString uid;
    int ended = 0;
    int settles = 0;
};

} // namespace qm::test
