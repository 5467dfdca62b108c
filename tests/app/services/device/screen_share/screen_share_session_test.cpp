// Whole shares of an X server of the test's own, viewed by a second WebRTC peer in
// this process: the offer, the handshake, statistics, a pointer move that lands on the
// screen, closing; and the two start-up self-tests. GStreamer's media runs in real
// time, so these tests wait real (bounded) time.
#include "services/device/input/remote_input.h"
#include "services/device/screen_share/screen_share_service.h"

#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/remote/webrtc_peer.h"
#include "support/await.h"
#include "support/private_x_server.h"

#include <gtest/gtest.h>

using namespace qm;
using qm::test::await;

namespace {

class ShareSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!WebRtcPeer::available())
            GTEST_SKIP() << "the GStreamer WebRTC elements are not installed";
        ASSERT_TRUE(x.ok());
        DesktopDisplays::setDisplayName(x.display());
        // No backend in these tests: no STUN either, loopback candidates suffice.
        ScreenShareService::instance().seedIceServers({});
        log::setPrintSink([this](const QString &line) { lines << line; });
    }
    void TearDown() override {
        log::setPrintSink({});
        await(ScreenShareService::instance().closeAll(), nullptr, 10000);
        DesktopDisplays::setDisplayName({});
    }
    QStringList linesWith(const QString &prefix) const {
        QStringList out;
        for (const QString &l : lines) {
            if (l.startsWith(prefix))
                out << l.mid(prefix.size());
        }
        return out;
    }

    // One X server for the whole program: connections to it (capture, injection) live
    // as long as the process.
    static qm::test::PrivateXServer &server() {
        static qm::test::PrivateXServer *x = new qm::test::PrivateXServer(1024, 640);
        return *x;
    }
    qm::test::PrivateXServer &x = server();
    QStringList lines;
};

QCoro::Task<QString> viewerAnswer(WebRtcPeer *viewer, QString offer) {
    auto setting = viewer->setRemoteDescription(QStringLiteral("offer"), offer);
    co_await std::move(setting);
    auto answering = viewer->createAnswer();
    const QString created = co_await std::move(answering);
    for (int waited = 0; !viewer->gatheringComplete() && waited < 4000; waited += 50) {
        auto pause = qm::delay(50);
        co_await std::move(pause);
    }
    const QString local = viewer->localDescription();
    co_return local.isEmpty() ? created : local;
}

} // namespace

TEST_F(ShareSessionTest, AViewerConnectsSeesTheScreenAndMovesThePointer) {
    const QVariantMap opened = await(ScreenShareService::open(10, std::nullopt, 1280), nullptr, 20000);
    const QString offer = opened.value("offer").toString();
    EXPECT_TRUE(offer.contains("m=video"));
    EXPECT_TRUE(offer.contains("m=application"));
    EXPECT_EQ(opened.value("width").toInt(), 1024);
    EXPECT_EQ(opened.value("height").toInt(), 640);
    EXPECT_EQ(opened.value("iceTransportPolicy"), QStringLiteral("all"));
    EXPECT_EQ(opened.value("source").toMap().value("id"), QStringLiteral("0"));
    ASSERT_TRUE(ScreenShareService::hasCurrentShare());
    const QString id = opened.value("sessionId").toString();
    EXPECT_EQ(ScreenShareService::instance().current()->id, id);

    std::unique_ptr<WebRtcPeer> viewer = WebRtcPeer::receiver({});
    QPointer<WebRtcDataChannel> control;
    QList<QVariantMap> received;
    QObject::connect(viewer.get(), &WebRtcPeer::dataChannelArrived, viewer.get(), [&](WebRtcDataChannel *c) {
        control = c;
        QObject::connect(c, &WebRtcDataChannel::message, c,
                         [&](const QString &t) { received << json::decodeMap(t.toUtf8()).value_or(QVariantMap()); });
    });
    const QString answer = await(viewerAnswer(viewer.get(), offer), nullptr, 15000);
    await(ScreenShareService::answer(id, answer), nullptr, 10000);
    ASSERT_TRUE(qm::test::waitUntil([&] { return control && control->isOpen() && !received.isEmpty(); }, 20000));
    EXPECT_EQ(received.first().value("t"), QStringLiteral("hello"));
    control->send(R"({"t":"hello","v":2,"caps":["stats","motion"]})");
    ASSERT_TRUE(qm::test::waitUntil(
        [&] {
            return std::any_of(received.cbegin(), received.cend(),
                               [](const QVariantMap &m) { return m.value("t") == QLatin1String("stats"); });
        },
        10000));
    QVariantMap stats;
    for (const QVariantMap &m : std::as_const(received)) {
        if (m.value("t") == QLatin1String("stats"))
            stats = m;
    }
    EXPECT_EQ(stats.value("path"), QStringLiteral("direct"));
    EXPECT_EQ(stats.value("cap").toInt(), 8000) << "a direct path lifts the cap";
    EXPECT_EQ(stats.value("w").toInt(), 1024);
    EXPECT_TRUE(qm::test::waitUntil([&] { return viewer->framesDecoded() > 2; }, 10000));

    control->send(R"({"t":"touch","a":2,"x":0.25,"y":0.75})");
    EXPECT_TRUE(qm::test::waitUntil([] { return DesktopDisplays::cursorPos() == QPoint(256, 480); }, 5000));

    await(ScreenShareService::close(id), nullptr, 10000);
    EXPECT_FALSE(ScreenShareService::hasCurrentShare());
    EXPECT_THROW(await(ScreenShareService::answer(id, answer), nullptr, 5000), std::exception);
    viewer->close();
}

TEST_F(ShareSessionTest, AShareReplacedWhileItsOfferIsMadeAnswersWhyAndTheNewOneIsCurrent) {
    // The second open closes the first while the first still waits for its offer: the
    // first answers why, the second is the one share, and nothing hangs.
    std::optional<QVariantMap> first;
    QString firstError;
    bool firstDone = false;
    auto opening = [&]() -> QCoro::Task<void> {
        try {
            auto open = ScreenShareService::open(10, std::nullopt, 1280);
            first = co_await std::move(open);
        } catch (const std::exception &e) {
            firstError = QString::fromUtf8(e.what());
        }
        firstDone = true;
    };
    auto firstTask = opening();
    spawn(std::move(firstTask));
    const QVariantMap second = await(ScreenShareService::open(10, std::nullopt, 1280), nullptr, 20000);
    ASSERT_TRUE(qm::test::waitUntil([&] { return firstDone; }, 15000)) << "the replaced open never answered";
    EXPECT_FALSE(first.has_value());
    EXPECT_TRUE(firstError == QStringLiteral("the share was closed before its offer was ready") ||
                firstError.startsWith(QStringLiteral("the connection was closed before the offer was")))
        << firstError.toStdString();
    EXPECT_TRUE(second.value("offer").toString().contains("m=video"));
    ASSERT_TRUE(ScreenShareService::hasCurrentShare());
    EXPECT_EQ(ScreenShareService::instance().current()->id, second.value("sessionId").toString());
    EXPECT_EQ(ScreenShareService::instance().sessionIds(), QStringList{second.value("sessionId").toString()});
}

TEST_F(ShareSessionTest, UnknownSourcesAreRefused) {
    try {
        await(ScreenShareService::open(10, QStringLiteral("424242"), 1280), nullptr, 10000);
        FAIL() << "opened a source that does not exist";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "no such screen or window");
    }
    const QVariantList sources = await(ScreenShareService::sources());
    ASSERT_FALSE(sources.isEmpty());
    const QVariantMap screen = sources.first().toMap();
    EXPECT_EQ(screen.value("type"), QStringLiteral("screen"));
    EXPECT_TRUE(screen.value("label").toString().endsWith(QString::fromUtf8(" \u00b7 1024\u00d7640 \u00b7 Primary")))
        << screen.value("label").toString().toStdString();
}

TEST_F(ShareSessionTest, TheGeometrySelfTestPasses) {
    await(ScreenShareService::selfTest(), nullptr, 30000);
    const QStringList out = linesWith(QStringLiteral("[screenshare-selftest] "));
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.last(), QStringLiteral("PASS")) << out.join('\n').toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("virtual desktop 1024x640 @0,0")));
    EXPECT_TRUE(std::any_of(out.cbegin(), out.cend(), [](const QString &l) {
        return l.contains(QStringLiteral(": centre -> 512,320 INSIDE (off by 0,0)"));
    })) << out.join('\n').toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("closed; activeSession=false")));
}

TEST_F(ShareSessionTest, TheLoopbackSelfTestSeesFramesAndLandsThePointer) {
    await(ScreenShareLoopbackTest::run(), nullptr, 60000);
    const QStringList out = linesWith(QStringLiteral("[loopback-selftest] "));
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.last(), QStringLiteral("ALL SCREENS PASS")) << out.join('\n').toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("aspect asked=1.600 got=1.600 MATCH"))) << out.join('\n').toStdString();
}
