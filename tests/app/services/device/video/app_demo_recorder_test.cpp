#include "services/device/video/app_demo_recorder.h"

#include "foundation/services.h"
#include "foundation/values.h"
#include "routine_test_support.h"
#include "services/device/video/demo_session.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

// ---- the rules as tables -----------------------------------------------------------------

TEST(AppDemoRules, OnlyTheWebsitesOriginOpens) {
    const QStringList site{QStringLiteral("https://quillmere.app")};
    const QList<QPair<QString, QString>> cases = {
        {QStringLiteral("/ai/video"), QStringLiteral("https://quillmere.app/ai/video")},
        {QStringLiteral("  /ai/video  "), QStringLiteral("https://quillmere.app/ai/video")},
        {QStringLiteral("https://quillmere.app/studio?x=1#top"),
         QStringLiteral("https://quillmere.app/studio?x=1#top")},
        {QStringLiteral("https://QUILLMERE.app/a"), QStringLiteral("https://quillmere.app/a")},
        {QStringLiteral("//evil.example/x"), QStringLiteral("https://quillmere.app//evil.example/x")},
        {QStringLiteral("http://quillmere.app/a"), {}},
        {QStringLiteral("https://studio.quillmere.app/"), {}},
        {QStringLiteral("https://quillmere.app.evil.example/"), {}},
        {QStringLiteral("https://quillmere.app@evil.example/"), {}},
        {QStringLiteral("https://quillmere.app:8443/"), {}},
        {QStringLiteral("ftp://quillmere.app/"), {}},
        {QStringLiteral("http://localhost:3000/ai"), {}},
        {QStringLiteral("http://127.0.0.1:8080/ai"), {}},
        {QStringLiteral("ai/video"), {}},
        {QString(), {}},
    };
    for (const auto &[text, expected] : cases) {
        const std::optional<QUrl> url = AppDemoRecorder::allowedUrl(text, site);
        EXPECT_EQ(url ? url->toString() : QString(), expected) << text.toStdString();
    }
    // A website served on this computer: its own port only.
    const QStringList local{QStringLiteral("http://127.0.0.1:5555")};
    EXPECT_EQ(AppDemoRecorder::allowedUrl(QStringLiteral("/ai"), local)->toString(),
              QStringLiteral("http://127.0.0.1:5555/ai"));
    EXPECT_FALSE(AppDemoRecorder::allowedUrl(QStringLiteral("http://127.0.0.1:5556/ai"), local));
    EXPECT_FALSE(AppDemoRecorder::allowedUrl(QStringLiteral("http://localhost:5555/ai"), local));
}

TEST(AppDemoRules, FramesByAspectAndScale) {
    struct Case {
        QString aspect;
        QVariant scale;
        int w, h;
        double s;
        int vw, vh;
    };
    const QList<Case> cases = {
        {QStringLiteral("16:9"), {}, 1920, 1080, 1.2, 1600, 900},
        {QStringLiteral("4:3"), {}, 1920, 1080, 1.2, 1600, 900},
        {QStringLiteral("9:16"), {}, 1080, 1920, 2.5, 432, 768},
        {QStringLiteral("1:1"), {}, 1080, 1080, 1.25, 864, 864},
        {QStringLiteral("16:9"), 1, 1920, 1080, 1.0, 1920, 1080},
        {QStringLiteral("16:9"), 0.5, 1920, 1080, 1.0, 1920, 1080},
        {QStringLiteral("16:9"), 5, 1920, 1080, 3.0, 640, 360},
        {QStringLiteral("16:9"), std::nan(""), 1920, 1080, 1.2, 1600, 900},
    };
    for (const Case &c : cases) {
        const DemoFrame f = AppDemoRecorder::frameFor(c.aspect, c.scale);
        EXPECT_EQ(f.width, c.w);
        EXPECT_EQ(f.height, c.h);
        EXPECT_DOUBLE_EQ(f.scale, c.s);
        EXPECT_EQ(f.viewportWidth, c.vw) << c.aspect.toStdString();
        EXPECT_EQ(f.viewportHeight, c.vh) << c.aspect.toStdString();
    }
    EXPECT_THROW(AppDemoRecorder::frameFor(QStringLiteral("16:9"), QStringLiteral("big")), DemoError);
}

TEST(DemoStepRules, RefusedLabelsAreWholeWords) {
    const QList<QPair<QString, bool>> cases = {
        {QStringLiteral("publish"), true},
        {QStringLiteral("Log out"), true},
        {QStringLiteral("logout"), true},
        {QStringLiteral("delete draft"), true},
        {QStringLiteral("Cancel subscription"), true},
        {QStringLiteral("send money now"), true},
        {QStringLiteral("published posts"), false},
        {QStringLiteral("payments"), false},
        {QStringLiteral("create video"), false},
        {QStringLiteral("repost"), false},
    };
    for (const auto &[label, refused] : cases)
        EXPECT_EQ(DemoSteps::refused(label), refused) << label.toStdString();
}

TEST(DemoStepRules, KeysEaseAndRequests) {
    ASSERT_TRUE(DemoSteps::key(QStringLiteral("Space")));
    EXPECT_EQ(DemoSteps::key(QStringLiteral("Space"))->key, QStringLiteral(" "));
    EXPECT_EQ(DemoSteps::key(QStringLiteral("Enter"))->text, QStringLiteral("\r"));
    EXPECT_EQ(DemoSteps::key(QStringLiteral("Tab"))->windowsCode, 9);
    EXPECT_FALSE(DemoSteps::key(QStringLiteral("space")));
    EXPECT_EQ(DemoSteps::unsupportedKeyText(QStringLiteral("space")),
              QStringLiteral("unsupported key \"space\" (Enter, Escape, Tab, Backspace, Delete, Space, ArrowUp, "
                             "ArrowDown, ArrowLeft, ArrowRight)"));
    EXPECT_DOUBLE_EQ(DemoSteps::ease(0), 0);
    EXPECT_DOUBLE_EQ(DemoSteps::ease(0.25), 0.0625);
    EXPECT_DOUBLE_EQ(DemoSteps::ease(0.5), 0.5);
    EXPECT_DOUBLE_EQ(DemoSteps::ease(1), 1);
    const QVariantMap request = DemoSteps::finderRequest({{QStringLiteral("target"), QStringLiteral("Save")},
                                                          {QStringLiteral("nth"), 1},
                                                          {QStringLiteral("exact"), true}},
                                                         true);
    EXPECT_EQ(DemoSteps::requestText(request), QStringLiteral(R"({"text":"Save","nth":1,"exact":true})"));
    EXPECT_EQ(request.value(QStringLiteral("scroll")), true);
    EXPECT_FALSE(DemoSteps::finderRequest({{QStringLiteral("exact"), QStringLiteral("true")}}, false)
                     .contains(QStringLiteral("exact")));
    // "nth" goes to the page as given when it is a number; any other kind fails the step.
    EXPECT_EQ(DemoSteps::finderRequest({{QStringLiteral("nth"), 2.7}}, false).value(QStringLiteral("nth")), 2.7);
    EXPECT_FALSE(DemoSteps::finderRequest({{QStringLiteral("nth"), QVariant::fromValue(nullptr)}}, false)
                     .contains(QStringLiteral("nth")));
    for (const QVariant &bad : {QVariant(QStringLiteral("1")), QVariant(true), QVariant(QVariantList{1})})
        EXPECT_THROW(DemoSteps::finderRequest({{QStringLiteral("nth"), bad}}, false), DemoError) << bad.typeName();
    EXPECT_EQ(DemoSteps::millis({{QStringLiteral("ms"), 2.9}}, QStringLiteral("ms"), 1, 0, 30000), 2);
    EXPECT_EQ(DemoSteps::millis({}, QStringLiteral("ms"), 1000, 0, 30000), 1000);
    EXPECT_EQ(DemoSteps::millis({{QStringLiteral("ms"), 99999}}, QStringLiteral("ms"), 1, 0, 30000), 30000);
    EXPECT_THROW(DemoSteps::millis({{QStringLiteral("ms"), QStringLiteral("9")}}, QStringLiteral("ms"), 1, 0, 9),
                 DemoError);
}

TEST(DemoEncoding, FramesLastUntilTheNextAndLongGapsAreStalls) {
    const QList<DemoFrameFile> frames{{QStringLiteral("/w/f000001.jpg"), 100.0},
                                      {QStringLiteral("/w/f000002.jpg"), 100.0},
                                      {QStringLiteral("/w/f000003.jpg"), 100.5},
                                      {QStringLiteral("/w/f000004.jpg"), 103.5},
                                      {QStringLiteral("/w/f000005.jpg"), 106.501}};
    EXPECT_EQ(DemoSession::concatList(frames, 107.0), QByteArray("ffconcat version 1.0\n"
                                                                 "file 'f000001.jpg'\nduration 0.0010\n"
                                                                 "file 'f000002.jpg'\nduration 0.5000\n"
                                                                 "file 'f000003.jpg'\nduration 3.0000\n"
                                                                 "file 'f000004.jpg'\nduration 3.0010\n"
                                                                 "file 'f000005.jpg'\nduration 0.4990\n"
                                                                 "file 'f000005.jpg'\n"));
    const QVariantList stalls = DemoSession::stallsOf(frames);
    ASSERT_EQ(stalls.size(), 1); // exactly 3.0 s is no stall
    EXPECT_EQ(stalls.first().toMap().value(QStringLiteral("atMs")), 3500);
    EXPECT_EQ(stalls.first().toMap().value(QStringLiteral("gapMs")), 3001);
}

// ---- a recording in headless Chromium ------------------------------------------------------

const QByteArray kPage = R"HTML(<!doctype html>
<html><head><title>Studio</title><style>
  body { font-family: sans-serif; margin: 0; padding: 20px; height: 2400px; }
  button { margin: 6px; padding: 8px 14px; }
</style></head><body>
  <h1>Make a video</h1>
  <button id="create" onclick="document.title='created'">Create video</button>
  <input id="title" placeholder="Title">
  <div class="wrap"><div class="inner"><button id="save"><span>Save draft</span></button></div></div>
  <h2>Save</h2><button id="save2">Save</button><button id="save3">Save</button>
  <button style="width:1px;height:1px;padding:0;border:0">Hidden thing</button>
  <button style="opacity:0.05">Faint thing</button>
  <button id="publish">Publish</button>
  <iframe srcdoc="<button id='inner' onclick='parent.document.title=&quot;framed&quot;'>Inside frame</button>"
          style="width:300px;height:80px;border:4px solid #000"></iframe>
  <p style="margin-top:1600px"><button id="far">Far below</button></p>
</body></html>)HTML";

class AppDemoRecorderTest : public StoreTest {
protected:
    void SetUp() override {
        server.route(QStringLiteral("GET"), QStringLiteral("/ai/video"))
            .respond(200, kPage, {{"content-type", "text/html"}});
        hooks = AppDemoRecorder::defaultHooks();
        hooks.uid = [] { return QStringLiteral("demo-person"); };
        hooks.websites = [this] { return QStringList{server.baseUrl()}; };
        hooks.browserAddress = [this]() -> QCoro::Task<std::optional<QString>> {
            const std::optional<QString> address = browser();
            co_return address;
        };
        recorder().setHooksForTests(hooks);
    }
    void TearDown() override {
        // A polite end lets Chromium take its helper processes down and let go of the profile.
        if (chrome.state() != QProcess::NotRunning) {
            chrome.terminate();
            if (!chrome.waitForFinished(10000)) {
                chrome.kill();
                chrome.waitForFinished(5000);
            }
        }
        StoreTest::TearDown();
    }

    AppDemoRecorder &recorder() { return AppDemoRecorder::instance(); }

    // The test's own headless Chromium on a port it picks, read from its profile.
    std::optional<QString> browser() {
        if (chrome.state() == QProcess::NotRunning) {
            QStringList args{QStringLiteral("--headless=new"),
                             QStringLiteral("--remote-debugging-port=0"),
                             QStringLiteral("--user-data-dir=") + profile.path(),
                             QStringLiteral("--no-first-run"),
                             QStringLiteral("--disable-gpu"),
                             QStringLiteral("about:blank")};
            if (geteuid() == 0)
                args << QStringLiteral("--no-sandbox");
            chrome.start(QStringLiteral("/usr/bin/chromium"), args);
        }
        const QString portFile = profile.filePath(QStringLiteral("DevToolsActivePort"));
        if (!waitUntil([&] { return readAll(portFile).count('\n') >= 1; }, 20000))
            return std::nullopt;
        const QList<QByteArray> lines = readAll(portFile).split('\n');
        return QStringLiteral("ws://127.0.0.1:") + QString::fromLatin1(lines.value(0).trimmed()) +
               QString::fromLatin1(lines.value(1).trimmed());
    }

    QVariantMap record(const QVariantMap &args, std::shared_ptr<QList<QVariantMap>> reports = {}) {
        DeviceToolProgress progress;
        if (reports)
            progress = [reports](const QVariantMap &r) { reports->append(r); };
        // Virtual time moves only while nothing waits on the browser or the encoder.
        Started<QVariantMap> recording(recorder().record(args, progress));
        QDeadlineTimer deadline(120000);
        while (!recording.done() && !deadline.hasExpired()) {
            processEventsFor(5);
            if (DemoSession::outsideWaits() == 0 && clock.msUntilNextTimer() >= 0 && settle(50))
                clock.advance(clock.msUntilNextTimer());
        }
        return recording.wait(1000);
    }

    QVariantMap baseArgs(const QVariantList &steps) {
        return {{QStringLiteral("url"), QStringLiteral("/ai/video")},
                {QStringLiteral("steps"), steps},
                {QStringLiteral("settleMs"), 300},
                {QStringLiteral("leadInMs"), 100},
                {QStringLiteral("tailMs"), 300},
                {QStringLiteral("title"), QStringLiteral("Studio tour")}};
    }

    static QVariantMap step(const QString &action, QVariantMap more = {}) {
        more.insert(QStringLiteral("action"), action);
        if (!more.contains(QStringLiteral("moveMs")))
            more.insert(QStringLiteral("moveMs"), 32);
        if (!more.contains(QStringLiteral("pauseAfterMs")))
            more.insert(QStringLiteral("pauseAfterMs"), 50);
        return more;
    }

    ScopedService<AppDemoRecorder> fresh;
    FakeHttpServer server;
    QTemporaryDir profile;
    QProcess chrome;
    AppDemoRecorder::Hooks hooks;
};

TEST_F(AppDemoRecorderTest, RefusesBeforeAnyBrowserWork) {
    int asked = 0;
    hooks.browserAddress = [&asked]() -> QCoro::Task<std::optional<QString>> {
        ++asked;
        co_return std::nullopt;
    };
    recorder().setHooksForTests(hooks);
    QVariantList many;
    for (int i = 0; i < 61; ++i)
        many << QVariantMap{{QStringLiteral("action"), QStringLiteral("wait")}};
    EXPECT_EQ(record(baseArgs(many)).value(QStringLiteral("error")),
              QStringLiteral("at most 60 steps per recording — split it into shots"));
    EXPECT_EQ(record({{QStringLiteral("url"), QStringLiteral("https://example.com/")}}).value(QStringLiteral("error")),
              QStringLiteral("record_app_demo only opens the Quillmere app (a path like \"/ai/video\" or a 127.0.0.1 "
                             "URL). To browse other sites use browser_use."));
    EXPECT_EQ(asked, 0);
    many.removeLast();
    many << QStringLiteral("not a step");
    EXPECT_EQ(record(baseArgs(many)).value(QStringLiteral("error")),
              QStringLiteral("Chrome could not be started on this computer, so there is nothing to record."));
    EXPECT_EQ(asked, 1);
    hooks.uid = [] { return QString(); };
    recorder().setHooksForTests(hooks);
    EXPECT_EQ(record(baseArgs({})).value(QStringLiteral("error")),
              QStringLiteral("not signed in — cannot file the recording"));
}

TEST_F(AppDemoRecorderTest, OneRecordingAtATime) {
    Completer<std::optional<QString>> gate;
    hooks.browserAddress = [gate]() -> QCoro::Task<std::optional<QString>> {
        const Completer<std::optional<QString>> waiting = gate;
        const std::optional<QString> address = co_await waiting;
        co_return address;
    };
    recorder().setHooksForTests(hooks);
    Started<QVariantMap> first(recorder().record(baseArgs({}), {}));
    EXPECT_TRUE(recorder().busy());
    Started<QVariantMap> second(recorder().record(baseArgs({}), {}));
    EXPECT_EQ(second.wait().value(QStringLiteral("error")),
              QStringLiteral("A recording is already running on this computer. Wait for it to finish."));
    gate.complete(std::nullopt);
    EXPECT_TRUE(first.wait().value(QStringLiteral("error")).toString().startsWith(QStringLiteral("Chrome could not")));
    EXPECT_FALSE(recorder().busy());
}

TEST_F(AppDemoRecorderTest, ScoutListsWhatCanBeClicked) {
    if (!QFileInfo(QStringLiteral("/usr/bin/chromium")).isExecutable())
        GTEST_SKIP() << "Chromium is not installed";
    QVariantMap args = baseArgs({});
    args.insert(QStringLiteral("scout"), true);
    args.insert(
        QStringLiteral("prep"),
        QVariantList{step(QStringLiteral("click"), {{QStringLiteral("target"), QStringLiteral("create video")}})});
    const QVariantMap report = record(args);
    ASSERT_EQ(report.value(QStringLiteral("ok")), true)
        << report.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_EQ(report.value(QStringLiteral("title")), QStringLiteral("created")); // the prep step ran
    QStringList labels;
    QString titleKind;
    for (const QVariant &entry : report.value(QStringLiteral("visible")).toList()) {
        labels << entry.toMap().value(QStringLiteral("label")).toString();
        if (labels.last() == QStringLiteral("title"))
            titleKind = entry.toMap().value(QStringLiteral("kind")).toString();
    }
    EXPECT_TRUE(labels.contains(QStringLiteral("create video")));
    EXPECT_TRUE(labels.contains(QStringLiteral("inside frame")));
    EXPECT_FALSE(labels.contains(QStringLiteral("hidden thing")));
    EXPECT_FALSE(labels.contains(QStringLiteral("faint thing")));
    EXPECT_EQ(titleKind, QStringLiteral("field"));
    EXPECT_EQ(labels.count(QStringLiteral("save")), 1);
}

TEST_F(AppDemoRecorderTest, FilmsTheStepsRefusesPublishAndEncodesWithFfmpeg) {
    if (!QFileInfo(QStringLiteral("/usr/bin/chromium")).isExecutable())
        GTEST_SKIP() << "Chromium is not installed";
    if (hooks.ffmpeg().isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    const QVariantList steps{
        step(QStringLiteral("click"), {{QStringLiteral("target"), QStringLiteral("Create   Video")},
                                       {QStringLiteral("caption"), QStringLiteral("Start here")}}),
        step(QStringLiteral("type"), {{QStringLiteral("target"), QStringLiteral("Title")},
                                      {QStringLiteral("text"), QStringLiteral("Hé 🎬")},
                                      {QStringLiteral("charMs"), 5}}),
        step(QStringLiteral("click"), {{QStringLiteral("target"), QStringLiteral("save")}, {QStringLiteral("nth"), 9}}),
        step(QStringLiteral("click"),
             {{QStringLiteral("target"), QStringLiteral("no such thing")}, {QStringLiteral("optional"), true}}),
        step(QStringLiteral("press"),
             {{QStringLiteral("key"), QStringLiteral("space")}, {QStringLiteral("optional"), true}}),
        step(QStringLiteral("waitFor"), {{QStringLiteral("target"), QStringLiteral("save")},
                                         {QStringLiteral("nth"), QStringLiteral("1")},
                                         {QStringLiteral("optional"), true}}),
        step(QStringLiteral("click"), {{QStringLiteral("target"), QStringLiteral("inside frame")}}),
        step(QStringLiteral("hover"), {{QStringLiteral("target"), QStringLiteral("publish")}}),
        step(QStringLiteral("click"), {{QStringLiteral("target"), QStringLiteral("Publish")}}),
        step(QStringLiteral("wait"), {{QStringLiteral("ms"), 100}}),
    };
    auto reports = std::make_shared<QList<QVariantMap>>();
    const QVariantMap result = record(baseArgs(steps), reports);
    ASSERT_TRUE(result.contains(QStringLiteral("path")))
        << result.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_EQ(result.value(QStringLiteral("ok")), false);
    EXPECT_EQ(result.value(QStringLiteral("error")),
              QStringLiteral("step 9 failed: refused to press \"publish\" — a demo never publishes, deletes or pays in "
                             "the real account — the recording up to that point was kept"));
    const QVariantMap manifest = result.value(QStringLiteral("manifest")).toMap();
    const QVariantList events = manifest.value(QStringLiteral("events")).toList();
    ASSERT_EQ(events.size(), 9); // the wait after the refused step never ran
    for (int i : {0, 1, 2, 6, 7})
        EXPECT_FALSE(events.at(i).toMap().contains(QStringLiteral("error")))
            << i << " " << events.at(i).toMap().value(QStringLiteral("error")).toString().toStdString();
    EXPECT_EQ(events.at(0).toMap().value(QStringLiteral("caption")), QStringLiteral("Start here"));
    const QString miss = events.at(3).toMap().value(QStringLiteral("error")).toString();
    EXPECT_TRUE(miss.startsWith(QStringLiteral("target {\"text\":\"no such thing\"}: not found — visible now: \"")))
        << miss.toStdString();
    EXPECT_TRUE(miss.contains(QStringLiteral("\"create video\"")));
    EXPECT_EQ(events.at(3).toMap().value(QStringLiteral("optional")), true);
    EXPECT_TRUE(events.at(4)
                    .toMap()
                    .value(QStringLiteral("error"))
                    .toString()
                    .startsWith(QStringLiteral("unsupported key \"space\"")));
    // An "nth" given as text fails its step at once, without waiting for the element.
    EXPECT_EQ(events.at(5).toMap().value(QStringLiteral("error")), QStringLiteral("nth must be a number"));
    EXPECT_EQ(events.at(5).toMap().value(QStringLiteral("optional")), true);
    // nth 9 among the equally good "save" buttons is held to the last one.
    const QVariantList saveBox = events.at(2).toMap().value(QStringLiteral("box")).toList();
    EXPECT_EQ(saveBox.size(), 4);
    // The framed button is aimed at inside the frame's box on the page.
    const QVariantMap framed = events.at(6).toMap();
    EXPECT_GT(framed.value(QStringLiteral("y")).toInt(), 0);
    EXPECT_EQ(manifest.value(QStringLiteral("frame")).toMap().value(QStringLiteral("w")), 1920);
    EXPECT_EQ(manifest.value(QStringLiteral("viewport")).toMap().value(QStringLiteral("w")), 1600);
    const QString file = result.value(QStringLiteral("file")).toString();
    EXPECT_GT(QFileInfo(file).size(), 1000);
    QString timeline = file;
    timeline.chop(4);
    const QVariantMap stored =
        json::decodeMap(readAll(timeline + QStringLiteral(".demo.json"))).value_or(QVariantMap());
    EXPECT_EQ(stored.value(QStringLiteral("events")).toList().size(), 9);
    // The encoder's output is a real H.264 MP4 of the frame's size.
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                 QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name,width,height"), QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                 file});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), QStringLiteral("h264,1920,1080"));
    // Its last frame shows the page (dark text on a light page), not an empty picture.
    QProcess still;
    still.start(hooks.ffmpeg(),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-sseof"), QStringLiteral("-0.2"),
                 QStringLiteral("-i"), file, QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-s"),
                 QStringLiteral("192x108"), QStringLiteral("-pix_fmt"), QStringLiteral("gray"), QStringLiteral("-f"),
                 QStringLiteral("rawvideo"), QStringLiteral("-")});
    ASSERT_TRUE(still.waitForFinished(30000));
    const QByteArray gray = still.readAllStandardOutput();
    ASSERT_EQ(gray.size(), 192 * 108);
    int darkest = 255;
    int lightest = 0;
    for (const char pixel : gray) {
        darkest = std::min(darkest, int(quint8(pixel)));
        lightest = std::max(lightest, int(quint8(pixel)));
    }
    EXPECT_GT(lightest, 200);
    EXPECT_LT(darkest, 100);
    QStringList summaries;
    for (const QVariantMap &r : *reports)
        summaries << r.value(QStringLiteral("summary")).toString();
    EXPECT_EQ(summaries.value(0), QStringLiteral("Opening the app"));
    EXPECT_TRUE(summaries.contains(QStringLiteral("Recording")));
    EXPECT_TRUE(summaries.contains(QStringLiteral("Step 9 failed")));
    EXPECT_TRUE(summaries.contains(QStringLiteral("Encoding the recording")));
}

TEST_F(AppDemoRecorderTest, StopsFilmingAtTheTimeLimitAndRunsTheEncoderByArgumentVector) {
    if (!QFileInfo(QStringLiteral("/usr/bin/chromium")).isExecutable())
        GTEST_SKIP() << "Chromium is not installed";
    // A stand-in encoder: records its arguments and writes the output.
    QTemporaryDir bin;
    const QString fake = bin.filePath(QStringLiteral("ffmpeg"));
    writeRoutineFile(fake, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + bin.filePath(QStringLiteral("args")).toUtf8() +
                               "\"\nfor last; do :; done\necho video > \"$last\"\n");
    QFile::setPermissions(fake, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    hooks.ffmpeg = [fake] { return fake; };
    recorder().setHooksForTests(hooks);
    QVariantList steps;
    for (int i = 0; i < 8; ++i)
        steps << step(QStringLiteral("wait"), {{QStringLiteral("ms"), 30000}, {QStringLiteral("pauseAfterMs"), 700}});
    QVariantMap args = baseArgs(steps);
    args.insert(QStringLiteral("aspect"), QStringLiteral("9:16"));
    const QVariantMap result = record(args);
    ASSERT_TRUE(result.contains(QStringLiteral("path")))
        << result.value(QStringLiteral("error")).toString().toStdString();
    const QVariantList events =
        result.value(QStringLiteral("manifest")).toMap().value(QStringLiteral("events")).toList();
    ASSERT_EQ(events.size(), 7);
    EXPECT_EQ(events.last().toMap().value(QStringLiteral("action")), QStringLiteral("stopped"));
    EXPECT_EQ(events.last().toMap().value(QStringLiteral("error")), QStringLiteral("time limit"));
    EXPECT_EQ(result.value(QStringLiteral("error")),
              QStringLiteral("step 7 failed: time limit — the recording up to that point was kept"));
    EXPECT_EQ(result.value(QStringLiteral("width")), 1080);
    const QStringList argv =
        QString::fromUtf8(readAll(bin.filePath(QStringLiteral("args")))).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(argv.size(), 10);
    EXPECT_EQ(argv.mid(0, 8), (QStringList{QStringLiteral("-y"), QStringLiteral("-hide_banner"),
                                           QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                                           QStringLiteral("concat"), QStringLiteral("-safe"), QStringLiteral("0")}));
    EXPECT_TRUE(argv.contains(QStringLiteral("fps=30,scale=1080:1920:flags=lanczos,format=yuv420p")));
    EXPECT_TRUE(argv.last().endsWith(QStringLiteral("/demo.mp4")));
    // The work folder went with the recording.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(argv.last()).absolutePath()));
}

TEST_F(AppDemoRecorderTest, AFrameTheDiskRefusedFilesNothing) {
    if (!QFileInfo(QStringLiteral("/usr/bin/chromium")).isExecutable())
        GTEST_SKIP() << "Chromium is not installed";
    // An encoder that would turn whatever frames it gets into a video.
    QTemporaryDir bin;
    const QString fake = bin.filePath(QStringLiteral("ffmpeg"));
    writeRoutineFile(fake, "#!/bin/sh\nfor last; do :; done\necho video > \"$last\"\n");
    QFile::setPermissions(fake, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    hooks.ffmpeg = [fake] { return fake; };
    recorder().setHooksForTests(hooks);
    ASSERT_TRUE(browser().has_value());
    // From here on a file of this process may not grow past 2 KiB: every frame (a
    // full-size JPEG) is cut short on the disk.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 2048;
    setrlimit(RLIMIT_FSIZE, &small);
    const QVariantMap result = record(baseArgs({step(QStringLiteral("wait"), {{QStringLiteral("ms"), 200}})}));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_FALSE(result.contains(QStringLiteral("path")));
    EXPECT_EQ(result.value(QStringLiteral("ok")), false);
    EXPECT_TRUE(result.value(QStringLiteral("error"))
                    .toString()
                    .startsWith(QStringLiteral("a frame of the recording could not be written to this computer's "
                                               "temporary folder")))
        << result.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_EQ(result.value(QStringLiteral("steps")).toList().size(), 1);
}

} // namespace
