// Who holds the browser worker's port is read from the kernel's TCP tables, which takes
// milliseconds on a busy machine: the tool's checks, its runs and the device channel's
// list of what this computer offers read them on a worker, never on the window's thread.
// The worker is a scripted server on 127.0.0.1 that this process holds.
#include "app/services/browser/browser_worker_test_support.h"
#include "platform/host/local_peers.h"
#include "services/device/device_tools.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test::browser_worker;

namespace browser_port_reading_test {

class BrowserPortReadingTest : public BrowserUseToolTest {};

TEST_F(BrowserPortReadingTest, ARunAsksWhoHoldsThePortOnAWorker) {
    runStreams(test::ScriptedStream().data(event({{"type", "done"}, {"result", "read it"}})));
    const int before = platform::tableReadsOnAppThread();
    const Outcome outcome = browse({{"task", "read the news"}});
    ASSERT_TRUE(outcome.result.ok) << outcome.result.error.toStdString();
    EXPECT_EQ(outcome.result.result.value("result"), "read it");
    EXPECT_FALSE(worker.requests().isEmpty()) << "the worker this process holds was sent the run";
    EXPECT_EQ(platform::tableReadsOnAppThread(), before);
    // The answer the run's look gave is kept for the checks that answer at once.
    EXPECT_EQ(BrowserRuntime::knownPeer(), BrowserRuntime::Peer::own);
}

TEST_F(BrowserPortReadingTest, TheCheckAnswersAtOnceFromTheLastLookAndLooksTheFirstTime) {
    // No worker program and no address set: whether the tool is offered turns on who
    // holds the default port, and nothing has looked at it yet in this program.
    qunsetenv("BROWSER_WORKER_URL");
    const BrowserRuntime::Peer truth = BrowserRuntime::peerNow();
    const int before = platform::tableReadsOnAppThread();
    EXPECT_FALSE(DeviceTools::worksHere("browser_use")) << "not offered before the first answer is in";
    EXPECT_EQ(platform::tableReadsOnAppThread(), before);

    // That first check started a look on a worker; its answer is then given at once.
    ASSERT_TRUE(test::waitUntil([] { return BrowserRuntime::knownPeer().has_value(); }, 30'000));
    EXPECT_EQ(BrowserRuntime::knownPeer(), truth);
    EXPECT_EQ(DeviceTools::worksHere("browser_use"), truth == BrowserRuntime::Peer::own);
    run(DeviceTools::lookAround());
    EXPECT_EQ(BrowserRuntime::knownPeer(), truth);
    EXPECT_EQ(platform::tableReadsOnAppThread(), before);
}

TEST_F(BrowserPortReadingTest, ALookAroundSeesAPortThatChangedHands) {
    // A listener of this process on a free loopback port, named as the worker's address;
    // then the port freed.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    qputenv("BROWSER_WORKER_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(listener.serverPort()));
    const int before = platform::tableReadsOnAppThread();
    EXPECT_EQ(run(BrowserRuntime::peerSoon()), BrowserRuntime::Peer::own);
    EXPECT_EQ(BrowserRuntime::knownPeer(), BrowserRuntime::Peer::own);
    listener.close();
    EXPECT_EQ(run(BrowserRuntime::peerSoon()), BrowserRuntime::Peer::nobody);
    EXPECT_EQ(BrowserRuntime::knownPeer(), BrowserRuntime::Peer::nobody);
    EXPECT_EQ(platform::tableReadsOnAppThread(), before);
}

} // namespace browser_port_reading_test
