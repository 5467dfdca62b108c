#include "services/local/dictation/desktop_stt_service.h"

#include "services/local/dictation/voice_stt.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/virtual_clock.h"

#include <QJsonObject>
#include <QWebEnginePage>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// A speech bridge page of the test's own, speaking the page's side of the protocol over
// `chrome.webview`. `onStart` and `onStop` are the page's answers to the two messages.
QByteArray bridgePage(const QString &onStart, const QString &onStop, bool defineGlobal = true,
                      const QString &atLoad = {}) {
    return QStringLiteral(R"(<!doctype html><html><body><script>
const post = m => window.chrome.webview.postMessage(m);
window.chrome.webview.addEventListener('message', e => {
  const m = e.data;
  if (m.type === 'start') { %1 }
  if (m.type === 'stop') { %2 }
});
%3
%4
</script></body></html>)")
        .arg(onStart, onStop, defineGlobal ? QStringLiteral("window.quillmereStt = { ready: true };") : QString(),
             atLoad)
        .toUtf8();
}

const QString kSpeaks = QStringLiteral("post({type: 'status', status: 'listening'});"
                                       "post(JSON.stringify({type: 'partial', text: 'hello'}));"
                                       "post({type: 'partial'});"
                                       "post({type: 'partial', text: 'hello world'});");

class DesktopSttTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fake microphone, so the page's microphone request reaches the permission
        // answer of the service and, when allowed, gets a stream.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--use-fake-device-for-media-stream");
        qputenv("QUILLMERE_WEBSITE_URL", server.baseUrl().toUtf8());
        stt().resetForTests();
        QObject::connect(&stt(), &DesktopSttService::posted, &context, [this](const QString &m) { posted << m; });
        QObject::connect(&stt(), &SttBridge::partial, &context, [this](const QString &t) { partials << t; });
        QObject::connect(&stt(), &SttBridge::transcript, &context, [this](const QString &t) { transcripts << t; });
        QObject::connect(&stt(), &SttBridge::statusChanged, &context, [this](const QString &s) { statuses << s; });
    }
    void TearDown() override {
        stt().resetForTests();
        qunsetenv("QUILLMERE_WEBSITE_URL");
    }
    static DesktopSttService &stt() { return DesktopSttService::instance(); }
    void serve(const QByteArray &page) {
        server.route("GET", "/stt-bridge").respond(200, page, {{"Content-Type", "text/html; charset=utf-8"}});
    }
    // Chromium is a peer the test support cannot see: virtual time moves only after
    // idleMs of real quiet.
    template <class T>
    T run(QCoro::Task<T> task, int idleMs = 1500) {
        return test::await(std::move(task), &clock, test::AwaitOptions{60000, 24LL * 3600 * 1000, idleMs});
    }
    bool waitFor(const std::function<bool()> &done) { return test::waitUntil(done, 20000); }

    test::VirtualClock clock;
    ScopedClock useClock{&clock};
    test::FakeHttpServer server;
    QStringList posted, partials, transcripts, statuses;
    QObject context;
};

TEST_F(DesktopSttTest, ARecognitionRunsOverThePagesMessages) {
    serve(bridgePage(kSpeaks, "post({type: 'transcript', text: 'Hello world.'});", true,
                     "post({type: 'ready', cached: true}); post({type: 'live', enabled: true});"));
    ASSERT_TRUE(run(stt().initialize()));
    EXPECT_TRUE(stt().isLoaded());
    ASSERT_TRUE(waitFor([&] { return stt().livePartials(); }));
    EXPECT_EQ(stt().status(), "idle");

    ASSERT_TRUE(run(stt().start()));
    EXPECT_TRUE(stt().isListening());
    EXPECT_TRUE(stt().isActive());
    ASSERT_TRUE(waitFor([&] { return partials.size() == 3; }));
    // A partial without "text" is an empty partial.
    EXPECT_EQ(partials, (QStringList{"hello", "", "hello world"}));
    EXPECT_EQ(stt().status(), "listening");

    // Starting again while listening posts nothing.
    ASSERT_TRUE(run(stt().start()));
    EXPECT_EQ(posted, QStringList{R"({"type":"start"})"});

    EXPECT_EQ(run(stt().stop()), "Hello world.");
    EXPECT_EQ(transcripts, QStringList{"Hello world."});
    EXPECT_FALSE(stt().isListening());
    EXPECT_FALSE(stt().isActive());
    EXPECT_EQ(posted, (QStringList{R"({"type":"start"})", R"({"type":"stop"})"}));
    // The page stays loaded and is served once for every later recognition.
    ASSERT_TRUE(run(stt().start()));
    EXPECT_EQ(run(stt().stop()), "Hello world.");
    EXPECT_EQ(server.requestsTo("/stt-bridge").size(), 1);
}

TEST_F(DesktopSttTest, StoppingWhenNothingRunsPostsNothing) {
    serve(bridgePage(kSpeaks, "post({type: 'transcript', text: 'x'});"));
    EXPECT_EQ(run(stt().stop()), "");
    ASSERT_TRUE(run(stt().initialize()));
    EXPECT_EQ(run(stt().stop()), "");
    EXPECT_TRUE(posted.isEmpty());
}

// A page that finishes on its own (a pause) ends the recognition without a stop; a page
// that never answers a stop gives the last partial as the transcript, once.
TEST_F(DesktopSttTest, TranscriptsWithoutAStopAndAStopWithoutTranscript) {
    // The first recognition ends at a pause of the page's own; the second waits for a stop.
    serve(bridgePage(kSpeaks + "if (!window.paused) { window.paused = true;"
                               " setTimeout(() => post({type: 'transcript', text: 'on its own'}), 50); }",
                     ""));
    ASSERT_TRUE(run(stt().start()));
    ASSERT_TRUE(waitFor([&] { return transcripts.size() == 1; }));
    EXPECT_EQ(transcripts, QStringList{"on its own"});
    EXPECT_FALSE(stt().isListening());
    EXPECT_FALSE(stt().isActive());

    ASSERT_TRUE(run(stt().start()));
    ASSERT_TRUE(waitFor([&] { return stt().lastPartial() == "hello world"; }));
    const qint64 before = clock.elapsedMs();
    EXPECT_EQ(run(stt().stop()), "hello world");
    EXPECT_GE(clock.elapsedMs() - before, DesktopSttService::kStopWaitMs);
    EXPECT_EQ(transcripts, (QStringList{"on its own", "hello world"}));
    EXPECT_FALSE(stt().isListening());
}

TEST_F(DesktopSttTest, ErrorsAndBadMessagesOfThePage) {
    serve(bridgePage("post('not json'); post(42); post({type: 'something else'});"
                     "post({type: 'error', error: 'model failed'});",
                     ""));
    ASSERT_TRUE(run(stt().start()));
    ASSERT_TRUE(waitFor([&] { return stt().status() == "error"; }));
    EXPECT_FALSE(stt().isListening());
    EXPECT_FALSE(stt().isActive());
    EXPECT_TRUE(partials.isEmpty());
    EXPECT_TRUE(transcripts.isEmpty());
    EXPECT_EQ(statuses, QStringList{"error"});
}

// About 75 probes 200 ms apart, then the start gives up.
TEST_F(DesktopSttTest, APageThatNeverBecomesReadyDoesNotStart) {
    serve(bridgePage(kSpeaks, "", false));
    ASSERT_TRUE(run(stt().initialize()));
    const qint64 before = clock.elapsedMs();
    EXPECT_FALSE(run(stt().start(), 150));
    EXPECT_EQ(clock.elapsedMs() - before, DesktopSttService::kReadyProbes * DesktopSttService::kProbeGapMs);
    EXPECT_FALSE(stt().isListening());
    EXPECT_FALSE(stt().isActive());
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(DesktopSttTest, AWebsiteThatCannotBeLoadedMakesTheBridgeUnavailable) {
    server.route("GET", "/stt-bridge").respond(500, "down");
    qputenv("QUILLMERE_WEBSITE_URL", "http://127.0.0.1:9");
    EXPECT_FALSE(run(stt().start()));
    EXPECT_EQ(stt().status(), "unavailable");
    EXPECT_FALSE(stt().isLoaded());
    // A later call tries again from the start.
    qputenv("QUILLMERE_WEBSITE_URL", server.baseUrl().toUtf8());
    serve(bridgePage(kSpeaks, ""));
    EXPECT_TRUE(run(stt().initialize()));
}

// The microphone is the website's alone; the page gets nothing else.
TEST_F(DesktopSttTest, OnlyTheWebsitesMicrophoneRequestIsAllowed) {
    const QUrl site = DesktopSttService::pageUrl();
    struct Case {
        QUrl origin;
        QWebEnginePage::Feature feature;
        bool allowed;
    };
    const Case cases[] = {
        {QUrl(server.baseUrl()), QWebEnginePage::MediaAudioCapture, true},
        {QUrl(server.baseUrl() + "/"), QWebEnginePage::MediaAudioCapture, true},
        {QUrl("http://127.0.0.1:1"), QWebEnginePage::MediaAudioCapture, false},
        {QUrl("https://127.0.0.1:" + QString::number(server.port())), QWebEnginePage::MediaAudioCapture, false},
        {QUrl("http://localhost:" + QString::number(server.port())), QWebEnginePage::MediaAudioCapture, false},
        {QUrl(server.baseUrl()), QWebEnginePage::MediaVideoCapture, false},
        {QUrl(server.baseUrl()), QWebEnginePage::MediaAudioVideoCapture, false},
        {QUrl(server.baseUrl()), QWebEnginePage::Geolocation, false},
        {QUrl(server.baseUrl()), QWebEnginePage::DesktopAudioVideoCapture, false},
        {QUrl(), QWebEnginePage::MediaAudioCapture, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopSttService::allows(c.origin, c.feature), c.allowed) << c.origin.toString().toStdString();

    // The same answers reach the page itself.
    const QString ask = QStringLiteral(
        "const ask = (what, constraints) => navigator.mediaDevices.getUserMedia(constraints)"
        "  .then(() => post({type: 'status', status: what + ':granted'}), e => post({type: 'status', status: what + "
        "':' + e.name}));"
        "ask('mic', {audio: true}).then(() => ask('camera', {video: true}));");
    serve(bridgePage(ask, ""));
    ASSERT_TRUE(run(stt().start()));
    ASSERT_TRUE(waitFor([&] { return statuses.size() == 2; }));
    EXPECT_EQ(statuses, (QStringList{"mic:granted", "camera:NotAllowedError"}));
}

// The speech front over the desktop bridge, as dictation uses it.
TEST_F(DesktopSttTest, TheSpeechFrontHearsThroughThePage) {
    serve(bridgePage(kSpeaks, "post({type: 'transcript', text: 'Hello world.'});"));
    VoiceStt front;
    QList<RecognitionResult> results;
    QStringList frontStatuses;
    front.initialize({}, [&](const QString &s) { frontStatuses << s; });
    run(front.listen([&](const RecognitionResult &r) { results << r; }));
    ASSERT_TRUE(front.isListening());
    ASSERT_TRUE(waitFor([&] { return results.size() == 3; }));
    run(front.stop());
    ASSERT_EQ(results.size(), 4);
    EXPECT_EQ(results.last().words, "Hello world.");
    EXPECT_TRUE(results.last().isFinal);
    EXPECT_FALSE(results.first().isFinal);
    EXPECT_EQ(frontStatuses, QStringList{"listening"});
}

} // namespace
