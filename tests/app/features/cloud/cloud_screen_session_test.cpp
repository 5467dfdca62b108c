// The remote screen page's session on the virtual clock, against a scripted host: the
// signalling calls and a peer connection whose states, channels and statistics the
// test plays. The hello, "bye" reasons, the control channel closing live or not,
// automatic retries and their limits, the grace while disconnected, pauses (idle and
// hidden), closing while the offer travels, ICE gathering cut at 6 s, the shown limit,
// stalls, notices, the clipboard, the send path (numbering, the motion channel,
// holding during a paste, pacing pictures) and pointer, wheel and touch input.

#include "features/cloud/screen/cloud_screen_page.h"

#include "app/features/cloud/scripted_screen_host.h"
#include "core/screen_requests.h"
#include "desktop/core/device_presence_bar.h"
#include "features/cloud/screen/cloud_screen_pages.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "routes/app_navigator.h"
#include "support/await.h"
#include "support/virtual_clock.h"
#include "widgets/controls/full_bleed_policy.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace qm;
using qm::test::VirtualClock;
using namespace qm::test;

namespace {

class CloudScreenSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::setPrintSink([this](const QString &line) { lines << line; });
    }
    void TearDown() override {
        page.reset();
        qm::test::settle();
        log::setPrintSink({});
    }
    void openPage() {
        page = std::make_unique<CloudScreenPageModel>(studio(), script.hooks());
        page->start();
        settle();
    }
    void settle() {
        clock.runDue();
        qm::test::settle();
        clock.runDue();
    }
    // The host opens "control", connects and says hello.
    ScriptedChannel *
    goLive(const QString &hello =
               R"({"t":"hello","v":2,"caps":["clip","wheel","motion","mods","clipimg"],"os":"linux"})") {
        ScriptedPeer *peer = script.peer();
        EXPECT_NE(peer, nullptr);
        ScriptedChannel *control = peer->openChannel("control");
        peer->setState("connected");
        if (!hello.isEmpty())
            control->hostSays(hello);
        settle();
        return control;
    }
    void advance(qint64 ms) {
        clock.advance(ms);
        qm::test::settle();
        clock.runDue();
    }

    VirtualClock clock;
    ScopedClock useClock{&clock};
    Script script;
    QStringList lines;
    std::unique_ptr<CloudScreenPageModel> page;
};

QString compact(const QVariantMap &m) {
    return QString::fromUtf8(QJsonDocument::fromVariant(m).toJson(QJsonDocument::Compact));
}

} // namespace

TEST_F(CloudScreenSessionTest, ConnectingAnswersTheOfferAndGreetsTheHost) {
    openPage();
    ASSERT_EQ(script.opened, 1);
    ASSERT_NE(script.peer(), nullptr);
    EXPECT_TRUE(script.peer()->remoteOffer.contains("max 1920")) << "a desktop screen asks for 1920";
    ASSERT_EQ(script.answers.size(), 1);
    EXPECT_EQ(script.answers[0], "s1:v=0\r\na=fmtp:102 profile-level-id=42e033\r\n") << "level 3.1 goes out as 5.1";
    EXPECT_EQ(page->status(), "Waiting for video…");
    EXPECT_FALSE(page->live());
    EXPECT_EQ(page->frameWidth(), 1920);
    EXPECT_EQ(page->panelTitle(), "Opening studio (mine)");

    ScriptedChannel *control = goLive(R"({"t":"hello","v":2,"caps":["clip","stats"],"os":"macos"})");
    EXPECT_TRUE(page->live());
    EXPECT_EQ(page->status(), "");
    EXPECT_TRUE(page->hostIsMac());
    EXPECT_EQ(page->caps(), (QSet<QString>{"clip", "stats"}));
    ASSERT_EQ(control->sent.size(), 1);
    EXPECT_EQ(control->sent[0], R"({"caps":["clip","wheel","motion","stats","clipimg","mods"],"t":"hello","v":2})");
    const QVariantMap hello = control->messages()[0];
    EXPECT_EQ(hello.value("caps").toStringList(), (QStringList{"clip", "wheel", "motion", "stats", "clipimg", "mods"}));
    EXPECT_TRUE(lines.contains(R"([cloud-screen] control channel "control" open)"));

    // With "motion" the hello is numbered like every other message.
    control->hostSays(R"({"t":"hello","caps":["motion"]})");
    EXPECT_EQ(control->messages().last().value("n").toInt(), 1);
}

TEST_F(CloudScreenSessionTest, ThePageHoldsOneFullBleedLevelFromStartToClose) {
    const int before = FullBleedPolicy::instance().depth();
    page = std::make_unique<CloudScreenPageModel>(studio(), script.hooks());
    EXPECT_EQ(FullBleedPolicy::instance().depth(), before) << "not before it is shown";
    page->start();
    page->start();
    settle();
    EXPECT_EQ(FullBleedPolicy::instance().depth(), before + 1);
    page->dispose();
    EXPECT_EQ(FullBleedPolicy::instance().depth(), before);
    page.reset();
    EXPECT_EQ(FullBleedPolicy::instance().depth(), before) << "a closed page leaves once";
}

TEST_F(CloudScreenSessionTest, AnAndroidInstanceAsksForASmallerFrame) {
    CloudComputer phone = studio();
    phone.kind = "android.instance";
    page = std::make_unique<CloudScreenPageModel>(phone, script.hooks());
    page->start();
    settle();
    ASSERT_NE(script.peer(), nullptr);
    EXPECT_TRUE(script.peer()->remoteOffer.contains("max 1280"));
}

TEST_F(CloudScreenSessionTest, GatheringThatNeverCompletesIsCutAtSixSeconds) {
    script.gatherAtOnce = false;
    openPage();
    EXPECT_TRUE(script.answers.isEmpty());
    advance(5999);
    EXPECT_TRUE(script.answers.isEmpty());
    advance(1);
    ASSERT_EQ(script.answers.size(), 1) << "the answer goes with what was gathered";
    EXPECT_EQ(page->status(), "Waiting for video…");
}

TEST_F(CloudScreenSessionTest, AnAnswerWithoutALocalDescriptionIsNeverSentAndFails) {
    script.keepsLocalDescription = false;
    openPage();
    EXPECT_TRUE(script.answers.isEmpty()) << "the ungathered answer is not sent in its place";
    EXPECT_TRUE(page->failed());
    EXPECT_EQ(page->status(), "Could not open the screen: no local description");
    advance(5000);
    EXPECT_EQ(script.opened, 1) << "no automatic retry";
}

TEST_F(CloudScreenSessionTest, ARefusalShowsTheHostsTextAndIsNotRetried) {
    script.refuse = "the node refused";
    openPage();
    EXPECT_TRUE(page->failed());
    EXPECT_EQ(page->status(), "Could not open the screen: the node refused");
    EXPECT_EQ(page->panelTitle(), "Could not open the screen: the node refused");
    advance(5000);
    EXPECT_EQ(script.opened, 1);
    script.refuse.reset();
    page->reconnect();
    settle();
    EXPECT_EQ(script.opened, 2);
    EXPECT_EQ(page->status(), "Waiting for video…");
}

// The page is opened as "Watch" opens it: its model goes with the page. Closing the
// page while the offer travels deletes the model, and the offer that arrives then still
// closes the host's session.
TEST_F(CloudScreenSessionTest, ClosingWhileTheOfferTravelsClosesTheHostsSessionAndMakesNoPeer) {
    script.openDelayMs = 1000;
    CloudScreenPageModel::setDefaultHooksForTests(script.hooks());
    AppNavigator &navigator = AppNavigator::instance();
    navigator.setRoot("/home", "DesktopWorkspace");
    bool returned = false;
    spawn([](bool *done) -> QCoro::Task<void> {
        auto opening = DevicePresenceBar::openScreen(studio());
        co_await std::move(opening);
        *done = true;
    }(&returned));
    ASSERT_EQ(navigator.depth(), 2);
    QPointer<CloudScreenPageModel> model =
        CloudScreenPages::instance().model(navigator.currentArguments().value("key").toString());
    ASSERT_TRUE(model);
    model->start(); // the page is shown
    settle();
    ASSERT_EQ(script.opened, 1);

    navigator.back();
    EXPECT_FALSE(model) << "the model went with its page";
    EXPECT_TRUE(script.closedSessions.isEmpty()) << "no session yet";
    advance(1000);
    EXPECT_EQ(script.closedSessions, QStringList{"s1"}) << "closed as soon as the offer arrived";
    EXPECT_TRUE(script.peers.isEmpty());
    EXPECT_TRUE(returned) << "the opener is done once the page has closed";
    CloudScreenPageModel::setDefaultHooksForTests(std::nullopt);
    navigator.setRoot("/home", "DesktopWorkspace");
}

// A page that is closing but still held closes the session the same way.
TEST_F(CloudScreenSessionTest, APageClosingWhileTheOfferTravelsClosesTheHostsSessionToo) {
    script.openDelayMs = 1000;
    openPage();
    page->dispose();
    advance(1000);
    EXPECT_EQ(script.closedSessions, QStringList{"s1"});
    EXPECT_TRUE(script.peers.isEmpty());
}

TEST_F(CloudScreenSessionTest, TheHostsGoodbyeEndsTheSessionWithItsReason) {
    struct Case {
        const char *bye;
        const char *status;
    };
    const Case cases[] = {{R"({"t":"bye","reason":"replaced"})", "Opened on another device"},
                          {R"({"t":"bye","reason":"idle"})", "Paused to save data. Reconnect when you need it."},
                          {R"({"t":"bye","reason":"owner"})", "The session was ended on studio (mine)"},
                          {R"({"t":"bye"})", "The session was ended on studio (mine)"}};
    for (const Case &c : cases) {
        script = Script();
        openPage();
        ScriptedChannel *control = goLive();
        control->hostSays(c.bye);
        settle();
        EXPECT_TRUE(page->ended()) << c.bye;
        EXPECT_TRUE(page->failed());
        EXPECT_FALSE(page->live());
        EXPECT_EQ(page->status(), QString::fromUtf8(c.status)) << c.bye;
        EXPECT_EQ(page->panelSubtitle(), "The session ended. You can pick it up where you left off.");
        // No automatic retry, even when the connection then drops.
        script.peer()->setState("failed");
        advance(3000);
        EXPECT_EQ(script.opened, 1) << c.bye;
        EXPECT_EQ(page->sessionId(), std::optional<QString>("s1")) << "the ended session keeps its id";
        page.reset();
        EXPECT_EQ(script.closedSessions, QStringList{"s1"});
    }
}

TEST_F(CloudScreenSessionTest, TheControlChannelClosingEndsALiveSessionAndLosesAnother) {
    openPage();
    ScriptedChannel *control = goLive();
    control->setState("closed");
    settle();
    EXPECT_TRUE(page->ended());
    EXPECT_EQ(page->status(), "The session was ended on studio (mine)");
    advance(3000);
    EXPECT_EQ(script.opened, 1);

    page.reset();
    script = Script();
    openPage();
    ScriptedChannel *early = script.peer()->openChannel("control");
    early->setState("closed"); // before the connection came up
    settle();
    EXPECT_FALSE(page->ended());
    EXPECT_EQ(page->status(), "Connection lost");
    advance(700);
    EXPECT_EQ(script.opened, 2) << "lost, so retried";
}

TEST_F(CloudScreenSessionTest, DropsAreRetriedTwiceAfterAShortWaitThenThePersonDecides) {
    openPage();
    goLive();
    script.peer()->setState("failed");
    settle();
    EXPECT_EQ(page->status(), "Connection lost");
    EXPECT_TRUE(page->failed());
    advance(699);
    EXPECT_EQ(script.opened, 1);
    advance(1);
    EXPECT_EQ(script.opened, 2) << "first retry after 0.7 s";
    EXPECT_EQ(script.closedSessions, QStringList{"s1"}) << "the old session is closed before reconnecting";
    EXPECT_FALSE(page->retrying());

    script.peer()->setState("failed");
    settle();
    advance(1399);
    EXPECT_EQ(script.opened, 2);
    advance(1);
    EXPECT_EQ(script.opened, 3) << "second retry after 1.4 s";

    script.peer()->setState("failed");
    settle();
    advance(10'000);
    EXPECT_EQ(script.opened, 3) << "no third automatic retry";
    EXPECT_EQ(page->status(), "Connection lost");
    EXPECT_EQ(page->autoRetries(), 2);

    page->reconnect();
    settle();
    EXPECT_EQ(script.opened, 4);
    goLive();
    EXPECT_EQ(page->autoRetries(), 0) << "a connection resets the count";
}

TEST_F(CloudScreenSessionTest, ADisconnectIsHeldForEightSecondsBeforeItCountsAsLost) {
    openPage();
    goLive();
    script.peer()->statsFail = true; // no stall texts in the way
    script.peer()->setState("disconnected");
    settle();
    EXPECT_EQ(page->status(), "Connection unstable, holding on…");
    EXPECT_TRUE(page->live());
    advance(7999);
    EXPECT_TRUE(page->live());
    script.peer()->setState("connected");
    settle();
    advance(5000);
    EXPECT_TRUE(page->live());
    EXPECT_EQ(page->status(), "") << "connected again within the grace";

    script.peer()->setState("disconnected");
    settle();
    advance(8000);
    EXPECT_FALSE(page->live());
    EXPECT_EQ(page->status(), "Connection lost");
}

TEST_F(CloudScreenSessionTest, TwentyMinutesWithoutInputPausesAndClosesTheHostsSession) {
    openPage();
    ScriptedChannel *control = goLive();
    advance(19 * 60'000);
    control->hostSays(R"({"t":"notice","s":"hi"})"); // the host speaking is not input
    page->send({{"t", "text"}, {"s", "x"}});         // input at 19 min
    advance(20 * 60'000 - 1);
    EXPECT_TRUE(page->live()) << "20 minutes since the last input have not passed yet";
    advance(2 * 60'000);
    EXPECT_FALSE(page->live());
    EXPECT_TRUE(page->ended());
    EXPECT_EQ(page->status(), "Paused to save data. Reconnect when you need it.");
    EXPECT_EQ(script.closedSessions, QStringList{"s1"});
    EXPECT_FALSE(page->hasPeer());
    EXPECT_FALSE(page->sessionId());
}

TEST_F(CloudScreenSessionTest, SixtySecondsHiddenPausesAndTheReturnReconnects) {
    openPage();
    ScriptedChannel *control = goLive();
    script.clipboard = "from here";
    page->onLifecycle("hidden");
    advance(59'000);
    page->onLifecycle("resumed");
    settle();
    EXPECT_TRUE(page->live()) << "less than 60 s hidden changes nothing";
    EXPECT_EQ(compact(control->messages().last()), R"({"n":2,"s":"from here","t":"clip"})")
        << "the clipboard is offered on the return";

    page->onLifecycle("hidden");
    advance(60'000);
    EXPECT_FALSE(page->live());
    EXPECT_EQ(page->status(), "Paused to save data. Reconnect when you need it.");
    EXPECT_EQ(script.closedSessions, QStringList{"s1"});
    page->onLifecycle("resumed");
    settle();
    EXPECT_EQ(script.opened, 2) << "back in the foreground it reconnects by itself";
    EXPECT_FALSE(page->ended());
}

TEST_F(CloudScreenSessionTest, ClosingThePageReleasesEverythingAndClosesTheSession) {
    openPage();
    goLive();
    ScriptedPeer *peer = script.peer();
    page->dispose();
    settle();
    EXPECT_EQ(script.closedSessions, QStringList{"s1"});
    EXPECT_FALSE(page->hasPeer());
    EXPECT_TRUE(script.peers.isEmpty() || peer->closed);
    peer = nullptr;
    page->send({{"t", "text"}, {"s", "late"}});
    EXPECT_EQ(page->droppedInputs(), 1);
}

TEST_F(CloudScreenSessionTest, TheShownLimitChangesAfterTwoHostStatisticsInARow) {
    openPage();
    ScriptedChannel *control = goLive();
    const QString cpu = R"({"t":"stats","lim":"cpu","path":"direct","w":1920,"h":1080,"fps":30,"cap":8000,"rtt":3})";
    control->hostSays(cpu);
    EXPECT_EQ(page->hostLimit(), "");
    control->hostSays(cpu);
    EXPECT_EQ(page->hostLimit(), "cpu");
    EXPECT_TRUE(page->statusLine().endsWith("computer busy"));
    control->hostSays(R"({"t":"stats","path":"direct","w":1920,"h":1080,"fps":30,"cap":8000,"rtt":3})");
    EXPECT_EQ(page->hostLimit(), "cpu") << "one message without it does not clear it";
    control->hostSays(R"({"t":"stats","lim":"other","path":"direct","cap":8000})");
    EXPECT_EQ(page->hostLimit(), "") << "an unknown limit counts as none, twice in a row";
    EXPECT_EQ(lines.count("[cloud-screen] host: direct 1920x1080 30 fps limit=cpu cap=8000 rtt=3ms"), 1);
    EXPECT_TRUE(lines.contains("[cloud-screen] host: direct 1920x1080 30 fps limit=none cap=8000 rtt=3ms"));
}

TEST_F(CloudScreenSessionTest, StallsAreToldAfterTenSecondsAndClearedByTheNextFrame) {
    struct Case {
        qint64 bytesPerSample;
        const char *status;
    };
    const Case cases[] = {{0, "Connected, but no video is arriving"},
                          {10'000, "Receiving video this device cannot decode"},
                          {1'000, ""}}; // a still screen: a trickle of bytes, no frames
    for (const Case &c : cases) {
        script = Script();
        openPage();
        goLive();
        qint64 bytes = 0;
        for (int sample = 0; sample < 5; ++sample) {
            bytes += c.bytesPerSample;
            script.peer()->inbound(bytes, 0);
            advance(2000);
        }
        EXPECT_EQ(page->status(), QString::fromUtf8(c.status)) << c.bytesPerSample;
        script.peer()->inbound(bytes + 5000, 1);
        advance(2000);
        EXPECT_EQ(page->status(), "") << "a decoded frame clears it";
        page.reset();
    }
}

TEST_F(CloudScreenSessionTest, TheProbeMeasuresTheIncomingVideo) {
    openPage();
    goLive();
    script.peer()->inbound(100'000, 10, 1280, 720, 24.4);
    advance(2000);
    script.peer()->inbound(350'000, 60, 1280, 720, 24.6);
    advance(2000);
    EXPECT_EQ(page->liveDetail(), "Live  ·  1280×720  ·  25 fps  ·  1.0 Mbps  ·  studio-pc");
    script.peer()->statsFail = true;
    advance(2000);
    EXPECT_TRUE(page->live()) << "a failed sample is skipped";
}

TEST_F(CloudScreenSessionTest, NoticesAreShownOnceInFifteenSeconds) {
    openPage();
    ScriptedChannel *control = goLive();
    control->hostSays(R"({"t":"notice","s":"  Screen locked  "})");
    control->hostSays(R"({"t":"notice","s":"Screen locked"})");
    advance(14'999);
    control->hostSays(R"({"t":"notice","s":"Screen locked"})");
    EXPECT_EQ(script.toasts, QStringList{"Screen locked/5"});
    advance(1);
    control->hostSays(R"({"t":"notice","s":"Screen locked"})");
    control->hostSays(R"({"t":"notice","s":"  "})");
    EXPECT_EQ(script.toasts, (QStringList{"Screen locked/5", "Screen locked/5"}));
    control->hostSays("not json");
    control->hostSays(R"(["t","bye"])");
    control->hostSays(R"({"t":"ime","on":true})");
    EXPECT_TRUE(page->live()) << "junk and ime change nothing";
}

TEST_F(CloudScreenSessionTest, TheHostsClipboardIsKeptAndNotOfferedBack) {
    openPage();
    ScriptedChannel *control = goLive();
    control->hostSays(R"({"t":"clip","s":"copied there"})");
    EXPECT_EQ(script.writtenClipboard, QStringList{"copied there"});
    EXPECT_TRUE(lines.contains("[cloud-screen] clipboard from the computer: 12 chars"));
    script.clipboard = "copied there";
    const int before = int(control->sent.size());
    page->onLifecycle("resumed");
    EXPECT_EQ(control->sent.size(), before) << "the host's own text is not sent back";
    script.clipboard = QString(70'000, 'x');
    page->onLifecycle("resumed");
    ASSERT_EQ(control->sent.size(), before + 1);
    EXPECT_EQ(control->messages().last().value("s").toString().size(), 60'000);
}

TEST_F(CloudScreenSessionTest, MessagesAreNumberedAndMovesTakeTheMotionChannel) {
    openPage();
    ScriptedChannel *control = goLive();
    ScriptedChannel *motion = script.peer()->openChannel("motion");
    settle();
    page->pointer("hover", 100, 100, 0, 7, 0, 1920, 1080);
    page->pointer("hover", 200, 100, 0, 7, 0, 1920, 1080); // within 16 ms: waits, the newest wins
    page->pointer("hover", 960, 540, 0, 7, 0, 1920, 1080);
    EXPECT_EQ(motion->sent.size(), 1);
    advance(16);
    ASSERT_EQ(motion->sent.size(), 2);
    EXPECT_EQ(compact(motion->messages()[1]), R"({"a":2,"b":0,"id":7,"n":3,"t":"touch","x":0.5,"y":0.5})");
    EXPECT_EQ(lines.count("[cloud-screen] pointer moves now travel on the motion channel"), 1);

    // A press drops the waiting move: a move to its point goes at once, then the press
    // on "control".
    page->pointer("hover", 0, 0, 0, 7, 0, 1920, 1080); // waits
    page->pointer("press", 1920, 1080, Qt::LeftButton, 7, 0, 1920, 1080);
    page->pointer("release", 1920, 1080, 0, 7, 0, 1920, 1080);
    advance(50);
    QStringList controlTail, motionTail;
    for (const QVariantMap &m : control->messages().mid(1))
        controlTail << compact(m);
    for (const QVariantMap &m : motion->messages().mid(2))
        motionTail << compact(m);
    EXPECT_EQ(controlTail, (QStringList{R"({"a":0,"b":1,"id":7,"n":5,"t":"touch","x":1,"y":1})",
                                        R"({"a":1,"b":1,"id":7,"n":7,"t":"touch","x":1,"y":1})"}));
    EXPECT_EQ(motionTail, (QStringList{R"({"a":2,"b":0,"id":7,"n":4,"t":"touch","x":1,"y":1})",
                                       R"({"a":2,"b":0,"id":7,"n":6,"t":"touch","x":1,"y":1})"}))
        << "the stale move to (0, 0) never went";
}

TEST_F(CloudScreenSessionTest, ButtonsAndModifiersOfTheMouse) {
    openPage();
    ScriptedChannel *control = goLive();
    auto presses = [&] {
        QStringList out;
        for (const QVariantMap &m : control->messages().mid(1)) {
            if (m.value("t") == "touch" && m.value("a").toInt() != 2)
                out << QStringLiteral("%1:%2%3")
                           .arg(m.value("a").toInt())
                           .arg(m.value("b").toInt())
                           .arg(m.contains("m") ? "+" + m.value("m").toStringList().join(",") : QString());
        }
        control->sent = control->sent.mid(0, 1);
        return out;
    };
    const int left = Qt::LeftButton, right = Qt::RightButton;
    page->pointer("press", 10, 10, left, 1, Qt::ControlModifier, 1920, 1080);
    page->pointer("release", 10, 10, 0, 1, Qt::ControlModifier, 1920, 1080);
    EXPECT_EQ(presses(), (QStringList{"0:1+ctrl", "1:1"}));
    page->pointer("press", 10, 10, left, 1, 0, 1920, 1080);
    page->pointer("press", 10, 10, left | right, 1, 0, 1920, 1080);
    page->pointer("release", 10, 10, 0, 1, 0, 1920, 1080);
    EXPECT_EQ(presses(), (QStringList{"0:1", "0:3", "1:1", "1:3"}));
    // One button let go while another is held: Qt reports that release with the buttons
    // still down, and only that button goes up.
    page->pointer("press", 10, 10, left, 1, 0, 1920, 1080);
    page->pointer("press", 10, 10, left | right, 1, 0, 1920, 1080);
    page->pointer("release", 10, 10, left, 1, 0, 1920, 1080);
    page->pointer("release", 10, 10, 0, 1, 0, 1920, 1080);
    EXPECT_EQ(presses(), (QStringList{"0:1", "0:3", "1:3", "1:1"}));
    page->pointer("press", 1, 1, Qt::MiddleButton, 1,
                  Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier, 1920, 1080);
    page->pointer("release", 1, 1, 0, 1, 0, 1920, 1080);
    page->pointer("press", 1, 1, Qt::BackButton, 1, 0, 1920, 1080);
    page->pointer("release", 1, 1, 0, 1, 0, 1920, 1080);
    page->pointer("press", 1, 1, Qt::ForwardButton, 1, 0, 1920, 1080);
    page->pointer("cancel", 1, 1, Qt::ForwardButton, 1, 0, 1920, 1080);
    EXPECT_EQ(presses(), (QStringList{"0:2+shift,ctrl,alt", "1:2", "0:8", "1:8", "0:9", "1:9"}));

    // A host without "mods" gets no "m".
    control->hostSays(R"({"t":"hello","caps":["clip"]})");
    control->sent = control->sent.mid(0, 1);
    page->pointer("press", 10, 10, left, 1, Qt::ControlModifier, 1920, 1080);
    page->pointer("release", 10, 10, 0, 1, 0, 1920, 1080);
    EXPECT_EQ(presses(), (QStringList{"0:1", "1:1"}));
}

TEST_F(CloudScreenSessionTest, TheWheelGoesInTwelfthsOrAsNotches) {
    openPage();
    ScriptedChannel *control = goLive();
    auto wheels = [&] {
        QStringList out;
        for (const QVariantMap &m : control->messages().mid(1))
            out << m.value("t").toString() + ":" + m.value("dx").toString() + "," + m.value("dy").toString();
        control->sent = control->sent.mid(0, 1);
        return out;
    };
    // 100 px a notch (three lines, or no setting at all).
    page->scrollPixels(960, 540, 0, 100, 0, 1920, 1080);
    advance(16);
    EXPECT_EQ(wheels(), QStringList{"wheel:0,-120"});
    page->scrollPixels(960, 540, 0, 50, 0, 1920, 1080);
    advance(16);
    EXPECT_EQ(wheels(), QStringList{"wheel:0,-60"});
    page->scrollPixels(960, 540, 0, 1, 0, 1920, 1080);
    advance(16);
    EXPECT_EQ(wheels(), QStringList{"wheel:0,-1"}) << "1.2 twelfths: 1 goes, 0.2 stays";
    page->scrollPixels(960, 540, 0, 100, Qt::ShiftModifier, 1920, 1080);
    advance(16);
    EXPECT_EQ(wheels(), QStringList{"wheel:120,0"}) << "Shift scrolls sideways";
    page->scrollPixels(960, 540, -50, 100, Qt::ShiftModifier, 1920, 1080);
    advance(16);
    EXPECT_EQ(wheels(), QStringList{"wheel:-60,-120"}) << "a sideways amount is not swapped";
    page->wheel(960, 540, 0, 120, 0, 0, 0, 1920, 1080); // one notch up
    advance(16);
    EXPECT_EQ(wheels(), QStringList{"wheel:0,119"}) << "the 0.2 kept from before goes with it";

    control->hostSays(R"({"t":"hello","caps":["clip"]})");
    control->sent = control->sent.mid(0, 1);
    page->scrollNotches(0.5, 0.5, 0, 3);
    EXPECT_EQ(wheels(), (QStringList{"scroll:0,-1", "scroll:0,-1", "scroll:0,-1"}));
    page->scrollNotches(0.5, 0.5, 0, -8);
    EXPECT_EQ(wheels(), QStringList(5, "scroll:0,1")) << "more than five at once send five";
    page->scrollNotches(0.5, 0.5, 0, 0.6);
    EXPECT_TRUE(wheels().isEmpty());
    page->scrollNotches(0.5, 0.5, 0, 0.6);
    EXPECT_EQ(wheels(), QStringList{"scroll:0,-1"}) << "fractions add up";
}

TEST_F(CloudScreenSessionTest, KeysTypedDuringAPasteArriveAfterIt) {
    openPage();
    ScriptedChannel *control = goLive();
    // A picture of three parts, read from the clipboard in 50 ms.
    script.png = QByteArray(100'000, 'q');
    script.pngDelayMs = 50;
    page->key(Qt::Key_V, "\x16", Qt::ControlModifier, false);
    page->key(Qt::Key_A, "a", 0, false);
    page->pointer("hover", 5, 5, 0, 1, 0, 1920, 1080); // moves are never held
    EXPECT_EQ(page->heldCount(), 1);
    advance(50);
    page->key(Qt::Key_B, "b", 0, false);
    QStringList types;
    for (const QVariantMap &m : control->messages().mid(1))
        types << m.value("t").toString() + ":" + m.value("n").toString() +
                     (m.contains("paste") ? "+" + m.value("paste").toString() : QString());
    EXPECT_EQ(types, (QStringList{"touch:2", "clipimg:3", "clipimg:3", "clipimg:3+ctrl+v", "text:3", "text:4"}))
        << "picture parts keep their count and do not take a number";
    EXPECT_EQ(compact(control->messages()[5]), R"({"n":3,"s":"a","t":"text"})");
    EXPECT_EQ(page->heldCount(), 0);

    // Text longer than the wire takes is cut, and the person is told.
    script.clipboard = QString(60'001, 'p');
    qm::test::await(page->pasteFromHere("ctrl+v"), &clock);
    EXPECT_EQ(control->messages().last().value("s").toString().size(), 60'000);
    EXPECT_EQ(control->messages().last().value("paste"), "ctrl+v");
    EXPECT_TRUE(script.toasts.contains("Pasted the first 60,000 characters/3"));

    // Too big a picture is refused.
    script.clipboard.reset();
    script.png = QByteArray(10 * 1024 * 1024 + 1, 'q');
    const qsizetype before = control->sent.size();
    qm::test::await(page->pasteFromHere("ctrl+v"), &clock);
    EXPECT_EQ(control->sent.size(), before);
    EXPECT_TRUE(script.toasts.contains("That picture is too big to paste (over 10 MB)/3"));
    script.png.reset();

    // Nothing on the clipboard: the remote pastes its own.
    script.clipboard.reset();
    qm::test::await(page->pasteFromHere("shift+Insert"), &clock);
    EXPECT_EQ(control->messages().last().value("t"), "combo");
    EXPECT_EQ(control->messages().last().value("s"), "shift+Insert");

    // Asked not to leave an empty paste to the remote, the page tells the person instead.
    const qsizetype sentBefore = control->sent.size();
    qm::test::await(page->pasteFromHere("ctrl+v", false), &clock);
    EXPECT_EQ(control->sent.size(), sentBefore);
    EXPECT_TRUE(script.toasts.contains("Nothing to paste on this device/3"));
    EXPECT_EQ(page->heldCount(), 0);
}

TEST_F(CloudScreenSessionTest, WithoutAnOpenChannelInputIsDroppedAndCounted) {
    openPage();
    for (int i = 0; i < 51; ++i)
        page->send({{"t", "text"}, {"s", "x"}});
    EXPECT_EQ(page->droppedInputs(), 51);
    EXPECT_EQ(lines.count("[cloud-screen] input DROPPED x1: no control channel"), 1);
    EXPECT_EQ(lines.count("[cloud-screen] input DROPPED x51: no control channel"), 1);
    EXPECT_EQ(lines.filter("DROPPED").size(), 2);
}

TEST_F(CloudScreenSessionTest, TouchGesturesBecomeClicksDragsScrollsAndZoom) {
    struct Step {
        char kind; // d down, m move, u up, w wait
        int id;
        double x, y;
    };
    struct Case {
        const char *what;
        QList<Step> steps;
        QStringList sent; // touch presses/releases and scrolls, after the hello
        double zoom;
    };
    const QList<Case> cases = {
        {"a tap waits for a second one",
         {{'d', 1, 100, 100}, {'w', 0, 50, 0}, {'u', 1, 0, 0}, {'w', 0, 200, 0}},
         {},
         1},
        {"a tap, waited out", {{'d', 1, 100, 100}, {'u', 1, 0, 0}, {'w', 0, 220, 0}}, {"0:1", "1:1"}, 1},
        {"a double tap gives two clicks at once",
         {{'d', 1, 100, 100}, {'u', 1, 0, 0}, {'w', 0, 200, 0}, {'d', 1, 100, 100}, {'u', 1, 0, 0}},
         {"0:1", "1:1", "0:1", "1:1"},
         1},
        {"a second tap after 250 ms is its own click",
         {{'d', 1, 100, 100}, {'u', 1, 0, 0}, {'w', 0, 250, 0}, {'d', 1, 100, 100}, {'u', 1, 0, 0}, {'w', 0, 220, 0}},
         {"0:1", "1:1", "0:1", "1:1"},
         1},
        {"10 px of travel still clicks",
         {{'d', 1, 100, 100}, {'m', 1, 110, 100}, {'u', 1, 0, 0}, {'w', 0, 300, 0}},
         {"0:1", "1:1"},
         1},
        {"15 px moves the cursor and does not click",
         {{'d', 1, 100, 100}, {'m', 1, 115, 100}, {'u', 1, 0, 0}, {'w', 0, 300, 0}},
         {},
         1},
        {"held 480 ms drags", {{'d', 1, 100, 100}, {'w', 0, 480, 0}, {'u', 1, 0, 0}}, {"0:1", "1:1"}, 1},
        {"a tap then a moving touch drags",
         {{'d', 1, 100, 100},
          {'u', 1, 0, 0},
          {'w', 0, 100, 0},
          {'d', 1, 100, 100},
          {'m', 1, 120, 100},
          {'u', 1, 0, 0},
          {'w', 0, 300, 0}},
         {"0:1", "1:1"},
         1},
        {"a two-finger tap is a right click",
         {{'d', 1, 100, 100}, {'d', 2, 200, 100}, {'u', 1, 0, 0}, {'u', 2, 0, 0}},
         {"0:3", "1:3"},
         1},
        {"a two-finger touch that travels 40 px does not click",
         {{'d', 1, 100, 100},
          {'d', 2, 200, 100},
          {'m', 1, 100, 105},
          {'m', 2, 200, 105},
          {'m', 1, 100, 110},
          {'m', 2, 200, 110},
          {'m', 1, 100, 100},
          {'m', 2, 200, 100},
          {'u', 1, 0, 0},
          {'u', 2, 0, 0}},
         {},
         1},
        {"spreading 100 to 111 px pinches",
         {{'d', 1, 100, 100}, {'d', 2, 200, 100}, {'m', 2, 211, 100}, {'u', 1, 0, 0}, {'u', 2, 0, 0}},
         {},
         1.11},
        {"spreading 100 to 109 px then moving 13 px scrolls instead",
         {{'d', 1, 100, 100},
          {'d', 2, 200, 100},
          {'m', 2, 209, 100},
          {'m', 1, 100, 87},
          {'m', 2, 209, 87},
          {'m', 1, 100, 74},
          {'m', 2, 209, 74},
          {'u', 1, 0, 0},
          {'u', 2, 0, 0}},
         {"wheel:0,-45", "wheel:0,-46"},
         1},
        {"34 px up scrolls one notch down",
         {{'d', 1, 100, 134},
          {'d', 2, 200, 134},
          {'m', 1, 100, 100},
          {'m', 2, 200, 100},
          {'u', 1, 0, 0},
          {'u', 2, 0, 0}},
         {"wheel:0,-60", "wheel:0,-60"},
         1},
    };
    for (const Case &c : cases) {
        script = Script();
        openPage();
        ScriptedChannel *control = goLive();
        for (const Step &s : c.steps) {
            switch (s.kind) {
            case 'd':
                page->touch("down", s.id, s.x, s.y, 1920, 1080);
                break;
            case 'm':
                page->touch("move", s.id, s.x, s.y, 1920, 1080);
                break;
            case 'u':
                page->touch("up", s.id, 0, 0, 1920, 1080);
                break;
            case 'w':
                advance(qint64(s.x));
                break;
            }
        }
        advance(16);
        QStringList sent;
        for (const QVariantMap &m : control->messages().mid(1)) {
            if (m.value("t") == "touch" && m.value("a").toInt() != 2)
                sent << QStringLiteral("%1:%2").arg(m.value("a").toInt()).arg(m.value("b").toInt());
            else if (m.value("t") == "wheel")
                sent << QStringLiteral("wheel:%1,%2").arg(m.value("dx").toInt()).arg(m.value("dy").toInt());
            if (m.value("t") == "touch") {
                EXPECT_FALSE(m.contains("m")) << c.what << ": finger presses carry no modifiers";
            }
        }
        EXPECT_EQ(sent, c.sent) << c.what;
        EXPECT_NEAR(page->zoom(), c.zoom, 1e-9) << c.what;
        page.reset();
    }
}

TEST_F(CloudScreenSessionTest, TheTouchCursorMovesByWhatTheFingerMovesAndZoomIsHeld) {
    openPage();
    ScriptedChannel *control = goLive();
    page->cursorBy({192, 0}, {1920, 1080});
    advance(16);
    EXPECT_DOUBLE_EQ(page->cursorX(), 0.6);
    page->pinch(2);
    page->cursorBy({192, 0}, {1920, 1080});
    EXPECT_DOUBLE_EQ(page->cursorX(), 0.65) << "zoomed in, a finger moves the cursor less";
    page->cursorBy({100000, -100000}, {1920, 1080});
    EXPECT_EQ(page->cursorX(), 1.0);
    EXPECT_EQ(page->cursorY(), 0.0);
    page->cursorBy({5, 5}, {0, 1080});
    EXPECT_EQ(page->cursorX(), 1.0);
    page->pinch(3);
    EXPECT_EQ(page->zoom(), 4.0);
    page->pinch(0.01);
    EXPECT_EQ(page->zoom(), 1.0);
    page->pinch(1.0005);
    EXPECT_EQ(page->zoom(), 1.0) << "steps below 0.001 are not stored";
    control->sent = control->sent.mid(0, 1);
    page->clickRemote(1);
    QStringList sent;
    for (const QVariantMap &m : control->messages().mid(1))
        sent << compact(m);
    EXPECT_EQ(sent, (QStringList{R"({"a":2,"b":0,"id":0,"n":4,"t":"touch","x":1,"y":0})",
                                 R"({"a":0,"b":1,"id":0,"n":5,"t":"touch","x":1,"y":0})",
                                 R"({"a":1,"b":1,"id":0,"n":6,"t":"touch","x":1,"y":0})"}))
        << "a move, a press and a release at the cursor";
}

TEST_F(CloudScreenSessionTest, TheFrameShapeFollowsTheRenderer) {
    openPage();
    EXPECT_EQ(page->frameWidth(), 1920);
    page->adoptFrameShape(1921, 1080);
    EXPECT_EQ(page->frameWidth(), 1920) << "an aspect change below 0.01 is ignored";
    page->adoptFrameShape(1080, 1920);
    EXPECT_EQ(page->frameWidth(), 1080);
    page->adoptFrameShape(1080, 1920, 90);
    EXPECT_EQ(page->frameWidth(), 1920) << "a rotated frame swaps its sides";
    page->adoptFrameShape(0, 1920);
    EXPECT_EQ(page->frameWidth(), 1920);
}

TEST_F(CloudScreenSessionTest, SourcesAreLoadedAndChoosingAnotherReconnects) {
    ScreenSource a, b;
    a.id = "0";
    a.label = "Screen 1 · DP-1";
    a.width = 1920;
    a.height = 1080;
    b.id = "1";
    b.label = "Screen 2";
    b.primary = true;
    b.left = 1920;
    b.width = 1280;
    b.height = 1024;
    script.sources = {a, b};
    openPage();
    EXPECT_TRUE(page->canChooseSource());
    EXPECT_EQ(page->sourceId(), "1") << "the primary one is marked as shown";
    goLive();
    page->chooseSource("1");
    settle();
    EXPECT_EQ(script.opened, 1) << "choosing the one shown changes nothing";
    page->chooseSource("0");
    settle();
    EXPECT_EQ(script.opened, 2);
    EXPECT_TRUE(script.peer()->remoteOffer.endsWith("source 0"));
    EXPECT_EQ(script.closedSessions, QStringList{"s1"});
}

TEST_F(CloudScreenSessionTest, PicturePartsWaitWhileTheChannelHoldsAMegabyte) {
    openPage();
    ScriptedChannel *control = goLive();
    script.png = QByteArray(500'000, 'z'); // 11 parts
    control->buffered = 2 * 1024 * 1024;
    auto pasting = page->pasteFromHere("ctrl+v");
    auto parts = [&] { return control->messages().mid(1).size(); };
    settle();
    EXPECT_EQ(parts(), 8) << "after every eighth part the buffer is checked";
    advance(15 * 10);
    EXPECT_EQ(parts(), 8);
    control->buffered = 1024 * 1024 - 1;
    advance(15);
    EXPECT_EQ(parts(), 11);
    qm::test::await(std::move(pasting), &clock);
    EXPECT_EQ(control->messages().last().value("paste"), "ctrl+v");
    EXPECT_EQ(control->messages().last().value("i").toInt(), 10);
    EXPECT_TRUE(lines.contains("[cloud-screen] pasted a picture, 500000 bytes (ctrl+v)"));
}

TEST(CloudScreenHooksTest, ThePagesToastIsASnackBarForItsSeconds) {
    QStringList shown;
    screens::NoticeHandlers handlers;
    handlers.info = [&](const QString &message) { shown << "info:" + message; };
    handlers.timedSnackbar = [&](const QString &message, const QString &title, const QColor &, int durationMs) {
        shown << QString("snack:%1:%2:%3").arg(message, title).arg(durationMs);
    };
    screens::installNotices(handlers);
    const CloudScreenHooks hooks = CloudScreenHooks::defaults();
    hooks.toast("Screen locked", 5);
    hooks.toast("Pasted", 3);
    screens::installNotices({});
    EXPECT_EQ(shown, (QStringList{"snack:Screen locked::5000", "snack:Pasted::3000"}));
}
