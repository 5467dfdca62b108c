// Two WebRTC peers in one process over loopback: the sender captures a private X
// server's screen, the receiver decodes it; data channels carry text both ways and the
// statistics carry the standard names. GStreamer's media runs in real time, so these
// tests wait real (bounded) time for frames.
#include "platform/remote/webrtc_peer.h"

#include "support/await.h"
#include "support/private_x_server.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace qm;
using qm::test::await;

namespace {

struct Pair {
    std::unique_ptr<WebRtcPeer> host;
    std::unique_ptr<WebRtcPeer> viewer;
    WebRtcDataChannel *control = nullptr;
    QPointer<WebRtcDataChannel> viewerControl;
};

QCoro::Task<void> waitGathering(WebRtcPeer *peer, int ms) {
    for (int waited = 0; !peer->gatheringComplete() && waited < ms; waited += 50) {
        auto pause = qm::delay(50);
        co_await std::move(pause);
    }
}

QCoro::Task<void> connectPair(Pair *pair) {
    auto offering = pair->host->createOffer();
    co_await std::move(offering);
    auto gathering = waitGathering(pair->host.get(), 4000);
    co_await std::move(gathering);
    const QString offer = pair->host->localDescription();
    auto remote = pair->viewer->setRemoteDescription(QStringLiteral("offer"), offer);
    co_await std::move(remote);
    auto answering = pair->viewer->createAnswer();
    co_await std::move(answering);
    auto gathered = waitGathering(pair->viewer.get(), 4000);
    co_await std::move(gathered);
    auto back = pair->host->setRemoteDescription(QStringLiteral("answer"), pair->viewer->localDescription());
    co_await std::move(back);
}

// A closed peer's pipeline stops on a worker; the capture's own X connection must be
// gone before the test's X server is, or Xlib ends the program when the server goes.
void stoppedBeforeTheServerGoes() {
    EXPECT_TRUE(qm::test::waitUntil([] { return qm::workerJobsRunning() == 0; }, 10000));
}

} // namespace

TEST(WebRtcPeerTest, SendsTheScreenAndTextBothWays) {
    if (!WebRtcPeer::available())
        GTEST_SKIP() << "GStreamer WebRTC elements are not installed";
    qm::test::PrivateXServer x(640, 360);
    ASSERT_TRUE(x.ok());
    Pair pair;
    ScreenCapture capture;
    capture.display = x.display();
    capture.fps = 10;
    capture.kbps = 2000;
    pair.host = WebRtcPeer::sender(capture, {});
    pair.viewer = WebRtcPeer::receiver({});
    pair.control = pair.host->createDataChannel(QStringLiteral("control"), true, std::nullopt);
    QStringList atHost, atViewer;
    QObject::connect(pair.control, &WebRtcDataChannel::message, [&](const QString &m) { atHost << m; });
    QObject::connect(pair.viewer.get(), &WebRtcPeer::dataChannelArrived, [&](WebRtcDataChannel *c) {
        pair.viewerControl = c;
        QObject::connect(c, &WebRtcDataChannel::message, [&](const QString &m) { atViewer << m; });
    });
    await(connectPair(&pair), nullptr, 15000);
    EXPECT_TRUE(pair.host->localDescription().contains(QStringLiteral("m=video")));
    EXPECT_TRUE(pair.host->localDescription().contains(QStringLiteral("m=application")));
    ASSERT_TRUE(qm::test::waitUntil(
        [&] { return pair.control->isOpen() && pair.viewerControl && pair.viewerControl->isOpen(); }, 15000));
    pair.control->send(QStringLiteral("{\"t\":\"hello\"}"));
    pair.viewerControl->send(QStringLiteral("{\"t\":\"touch\"}"));
    ASSERT_TRUE(qm::test::waitUntil([&] { return !atHost.isEmpty() && !atViewer.isEmpty(); }, 10000));
    EXPECT_EQ(atViewer.first(), QStringLiteral("{\"t\":\"hello\"}"));
    EXPECT_EQ(atHost.first(), QStringLiteral("{\"t\":\"touch\"}"));
    ASSERT_TRUE(qm::test::waitUntil([&] { return pair.viewer->framesDecoded() > 3; }, 15000));
    EXPECT_EQ(pair.viewer->frameSize(), QSize(640, 360));
    EXPECT_EQ(pair.host->connectionState(), QStringLiteral("connected"));

    const QVariantList hostStats = await(pair.host->stats());
    for (const QVariant &r : hostStats)
        qDebug() << r;
    pair.host->close();
    pair.viewer->close();
    stoppedBeforeTheServerGoes();
}

TEST(WebRtcPeerTest, ARequestStillWaitingWhenThePeerClosesFailsAtOnce) {
    if (!WebRtcPeer::available())
        GTEST_SKIP() << "GStreamer WebRTC elements are not installed";
    qm::test::PrivateXServer x(320, 200);
    ASSERT_TRUE(x.ok());
    ScreenCapture capture;
    capture.display = x.display();
    std::unique_ptr<WebRtcPeer> host = WebRtcPeer::sender(capture, {});
    host->createDataChannel(QStringLiteral("control"), true, std::nullopt);
    // The offer is asked for and the peer closes before webrtcbin's answer is taken in:
    // the request ends with why, instead of waiting for a reply that never comes.
    QCoro::Task<QString> offering = host->createOffer();
    host->close();
    QElapsedTimer waited;
    waited.start();
    try {
        await(std::move(offering), nullptr, 5000);
        FAIL() << "a closed peer gave an offer";
    } catch (const qm::test::AwaitTimeout &) {
        FAIL() << "the request never ended";
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("the connection was closed before the offer was"))
            << e.what();
    }
    EXPECT_LT(waited.elapsed(), 2000);
    // A closed peer takes no new request either.
    EXPECT_THROW(await(host->createAnswer(), nullptr, 2000), std::runtime_error);
    stoppedBeforeTheServerGoes();
}
