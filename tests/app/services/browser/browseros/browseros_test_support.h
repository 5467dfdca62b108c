#pragma once
// The fixture of the BrowserOS tests: a clean home (no BrowserOS files, no MCP
// configuration), the settings box open, a fresh MCP registry and BrowserOS host, and a
// virtual clock that moves only while the real peers (Chromium, the fake tool server)
// are idle.

#include "services/browser/browseros/browseros_host.h"
#include "services/mcp/mcp_registry.h"

#include "foundation/clock.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "support/await.h"
#include "support/fake_browseros.h"
#include "support/store_test.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace qm::test {

// Writes text to path, making its folder.
inline void writeFile(const QString &path, const QByteArray &text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text);
}

class BrowserOsTest : public PlatformResetTest {
protected:
    void SetUp() override {
        FakeBrowserOs::clearHome();
        await(platform::Platform::instance().settings().open());
        // No app stays switched off from an earlier test.
        platform::Platform::instance().settings().put(QString::fromLatin1(McpRegistry::kDisabledKey), QStringList());
        McpRegistry::instance().reset();
        BrowserOsHost::instance().resetForTests();
    }
    void TearDown() override {
        McpRegistry::instance().reset();
        BrowserOsHost::instance().resetForTests();
        FakeBrowserOs::clearHome();
        PlatformResetTest::TearDown();
    }

    // Runs a task with the virtual clock, moving time only after idleMs of real quiet
    // (Chromium and the fake tool server are peers the test support cannot see, and a
    // busy machine must not see a time-out fire before Chromium had its real turn).
    template <class T>
    T run(QCoro::Task<T> task) {
        return await(std::move(task), &clock, AwaitOptions{180000, 24LL * 3600 * 1000, idleMs});
    }

    // Starts the fake BrowserOS and makes it the enabled app "browseros".
    void startBrowserOs(bool keepAlive = true) {
        ASSERT_TRUE(HeadlessChromium::available()) << "chromium is missing";
        idleMs = kChromiumIdleMs;
        ASSERT_TRUE(browseros.start(keepAlive));
        browseros.configureApp();
        run(McpRegistry::instance().load());
    }

    static constexpr int kChromiumIdleMs = 1000;
    int idleMs = 250;
    VirtualClock clock;
    ScopedClock useClock{&clock};
    FakeBrowserOs browseros;
};

} // namespace qm::test
