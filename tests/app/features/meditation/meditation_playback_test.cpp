// An open meditation: the loopback bridge that serves the audio source to the engine
// (streamed without a length while downloading, by ranges afterwards), a streamed
// meditation played on libmpv (ao=null) from 16 KiB on and moved onto its finished
// file, the end of a session on a scripted engine, and the meditation hours added on
// both documents without losing a concurrent session's time.

#include "features/meditation/meditation_playback.h"

#include "app/services/music/scripted_player.h"
#include "features/main/controller/home_controller.h"
#include "features/meditation/meditation_audio_source.h"
#include "features/meditation/meditation_stream_bridge.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/meditation/meditation_service.h"
#include "services/meditation/meditation_stream.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using test::ScriptedStream;

namespace {

// Seconds of tone as MP3.
QByteArray mp3(int seconds) {
    QTemporaryDir dir;
    const QString out = dir.filePath("tone.mp3");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i",
                            QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-b:a", "64k", "-y", out});
    ffmpeg.waitForFinished(30000);
    QFile file(out);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Fetched {
    int status = 0;
    QByteArray body;
    QByteArray contentRange;
    QByteArray acceptRanges;
    QByteArray contentLength;
};

QCoro::Task<Fetched> fetch(QNetworkAccessManager *network, QString url, QByteArray range) {
    QNetworkRequest request{QUrl(url)};
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    QNetworkReply *reply = network->get(request);
    Completer<void> done;
    QObject::connect(reply, &QNetworkReply::finished, reply, [done]() mutable { done.complete(); });
    co_await done;
    Fetched out;
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.contentRange = reply->rawHeader("Content-Range");
    out.acceptRanges = reply->rawHeader("Accept-Ranges");
    out.contentLength = reply->rawHeader("Content-Length");
    reply->deleteLater();
    co_return out;
}

// libmpv's engine, with the addresses it was asked to open written down.
class WatchedEngine : public PlayerEngine {
public:
    explicit WatchedEngine(QStringList *opened) : m_inner(createAudioEngine()), m_opened(opened) {
        connect(m_inner.get(), &PlayerEngine::stateChanged, this, &PlayerEngine::stateChanged);
        connect(m_inner.get(), &PlayerEngine::positionChanged, this, &PlayerEngine::positionChanged);
        connect(m_inner.get(), &PlayerEngine::durationChanged, this, &PlayerEngine::durationChanged);
    }
    QCoro::Task<void> open(QString url, bool autoplay) override {
        *m_opened << url;
        return m_inner->open(url, autoplay);
    }
    void play() override { m_inner->play(); }
    void pause() override { m_inner->pause(); }
    void seek(qint64 ms) override { m_inner->seek(ms); }
    void stop() override { m_inner->stop(); }
    void setVolume(double v) override { m_inner->setVolume(v); }
    bool playing() const override { return m_inner->playing(); }
    ProcessingState state() const override { return m_inner->state(); }
    qint64 positionMs() const override { return m_inner->positionMs(); }
    std::optional<qint64> durationMs() const override { return m_inner->durationMs(); }

private:
    std::unique_ptr<PlayerEngine> m_inner;
    QStringList *m_opened;
};

class MeditationPlaybackTest : public test::StoreTest {
protected:
    void SetUp() override {
        qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
        Services::instance().remove<MeditationService>({}, true);
        service = MeditationService::ensureRegistered();
        cache = dir.filePath("meditation_m1.mp3");
    }
    void TearDown() override {
        playback.reset();
        MeditationPlayback::setEngineFactory({});
        Services::instance().remove<HomeController>({}, true);
        Services::instance().remove<MeditationService>({}, true);
        service.reset();
        qunsetenv("QUILLMERE_AUDIO_OUTPUT");
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    std::shared_ptr<MeditationStream> open(ScriptedStream stream) {
        server.route("POST", "/meditation/generate_stream").sse(stream, 200, {{"Content-Type", "audio/mpeg"}});
        QNetworkRequest request(server.url("/meditation/generate_stream"));
        return run(MeditationStream::open(request, "POST", "{}", 180'000, "timed out"), 100);
    }
    std::shared_ptr<MeditationAudioSource> makeSource(ScriptedStream stream) {
        return MeditationAudioSource::create(
            open(stream), cache, [] { return true; },
            [this]() -> QCoro::Task<void> {
                if (playback)
                    co_await playback->swapToCachedFile();
            },
            [] {});
    }
    // A session whose audio is the file at path, with two words and a pause.
    MeditationSession session(const QString &path = {}) {
        MeditationSession s;
        s.docId = "m1";
        s.title = "Evening calm";
        if (!path.isEmpty())
            s.audioPath = path;
        s.wordTimestamps = {{"Breathe", 0.0, 0.5}, {"[pause:2]", 0.5, 2.5}, {"in", 2.5, 3.0}};
        return s;
    }
    // A scripted engine in place of libmpv, over a cached file.
    test::ScriptedEngine *scripted() {
        auto made = std::make_shared<std::unique_ptr<test::ScriptedEngine>>(std::make_unique<test::ScriptedEngine>());
        test::ScriptedEngine *engine = made->get();
        MeditationPlayback::setEngineFactory([made]() -> std::unique_ptr<PlayerEngine> { return std::move(*made); });
        QFile file(cache);
        file.open(QIODevice::WriteOnly);
        file.write("ID3 stand-in");
        return engine;
    }
    // The engine plays in real time while the source's polls run on the virtual
    // clock: time moves in 40 ms steps, each after 20 ms of real quiet.
    void until(std::function<bool()> condition, qint64 virtualMs = 20'000) {
        run(
            [](std::function<bool()> done, qint64 limit) -> QCoro::Task<void> {
                for (qint64 waited = 0; !done() && waited < limit; waited += 40)
                    co_await delay(40);
            }(condition, virtualMs),
            20);
        ASSERT_TRUE(condition());
    }

    test::FakeHttpServer server;
    std::shared_ptr<MeditationService> service;
    std::unique_ptr<MeditationPlayback> playback;
    QString cache;
};

TEST_F(MeditationPlaybackTest, TheBridgeStreamsWhileDownloadingThenAnswersRanges) {
    const QByteArray audio = mp3(3);
    ASSERT_GT(audio.size(), 20'000);
    auto source = makeSource(ScriptedStream().raw(audio.left(18'000)).pause(150).raw(audio.mid(18'000)));
    MeditationStreamBridge bridge(source);
    ASSERT_TRUE(bridge.url().startsWith("http://127.0.0.1:"));
    QNetworkAccessManager network;

    const Fetched streamed = run(fetch(&network, bridge.url(), "bytes=0-"));
    EXPECT_EQ(streamed.status, 200);
    EXPECT_TRUE(streamed.contentLength.isEmpty()) << "no length while the audio still downloads";
    EXPECT_TRUE(streamed.acceptRanges.isEmpty()) << "no seeking while the audio still downloads";
    EXPECT_EQ(streamed.body, audio) << "the answer follows the download to its end";

    run(source->downloadDone());
    const Fetched range = run(fetch(&network, bridge.url(), "bytes=100-199"));
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.contentRange, "bytes 100-199/" + QByteArray::number(audio.size()));
    EXPECT_EQ(range.acceptRanges, "bytes");
    EXPECT_EQ(range.body, audio.mid(100, 100));
    const Fetched tail = run(fetch(&network, bridge.url(), "bytes=" + QByteArray::number(audio.size() - 10) + "-"));
    EXPECT_EQ(tail.status, 206);
    EXPECT_EQ(tail.body, audio.right(10));
    const Fetched past = run(fetch(&network, bridge.url(), "bytes=" + QByteArray::number(audio.size()) + "-"));
    EXPECT_EQ(past.status, 416);

    QString other = bridge.url();
    other.replace(other.lastIndexOf('/') + 1, 4, "0000");
    EXPECT_EQ(run(fetch(&network, other, {})).status, 404) << "only the address handed out reads the audio";
}

TEST_F(MeditationPlaybackTest, AStreamedMeditationPlaysOnLibmpvAndMovesOntoItsFile) {
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    const QByteArray audio = mp3(6);
    QStringList opened;
    MeditationPlayback::setEngineFactory(
        [&opened]() -> std::unique_ptr<PlayerEngine> { return std::make_unique<WatchedEngine>(&opened); });
    playback = std::make_unique<MeditationPlayback>(service);
    auto source = makeSource(ScriptedStream()
                                 .raw(audio.left(20'000))
                                 .pause(600)
                                 .raw(audio.mid(20'000, 10'000))
                                 .pause(400)
                                 .raw(audio.mid(30'000)));
    playback->setAwaitingStream(true);
    playback->adoptSource(source);
    run(playback->loadSession(session(), source), 50);
    EXPECT_FALSE(playback->awaitingStream());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].startsWith("http://127.0.0.1:")) << "the stream is played before it has ended";
    EXPECT_TRUE(QUrl(opened[0]).fileName().startsWith("MeditationStream-")) << opened[0].toStdString();
    EXPECT_EQ(playback->sourceTag(), "MeditationStream");
    until([&] { return playback->isPlaying() && playback->positionMs() > 0; });

    run(source->downloadDone(), 50);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(cache).toString());
    EXPECT_EQ(playback->sourceTag(), "") << "the file is no longer the stream";
    QFile file(cache);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), audio);
    until([&] { return playback->isPlaying() && playback->durationMs() > 5'000; });
    EXPECT_GT(playback->positionMs(), 0) << "the file goes on where the stream was";
    EXPECT_TRUE(playback->inSession());
}

TEST_F(MeditationPlaybackTest, AStreamThatNeverStartsTimesOut) {
    scripted();
    playback = std::make_unique<MeditationPlayback>(service);
    QStringList failures;
    QObject::connect(playback.get(), &MeditationPlayback::failed, [&](const QString &m) { failures << m; });
    auto source = makeSource(ScriptedStream().raw("ID3").silence());
    playback->adoptSource(source);
    const qint64 before = clock.elapsedMs();
    run(playback->loadSession(session(), source));
    EXPECT_GE(clock.elapsedMs() - before, MeditationPlayback::kReadyWaitMs);
    EXPECT_EQ(failures, QStringList{"Failed to load audio: Timed out waiting for audio to start"});
    EXPECT_TRUE(playback->inSession()) << "the player view stays; the back arrow ends it";
}

TEST_F(MeditationPlaybackTest, OnlyARealEndAsksToEndTheSession) {
    test::ScriptedEngine *engine = scripted();
    engine->nextDurationMs = 180'000;
    playback = std::make_unique<MeditationPlayback>(service);
    run(playback->loadSession(session(cache)));
    ASSERT_TRUE(engine->playing());
    EXPECT_EQ(playback->statusLine(), "Listen & Breathe...");

    struct Case {
        const char *name;
        qint64 position;
        bool asks;
    };
    for (const Case &c : {Case{"twenty seconds short", 160'000, false}, Case{"at the end", 178'000, true}}) {
        engine->report(c.position);
        engine->finish();
        run(delay(1));
        EXPECT_EQ(playback->endDialogShowing(), c.asks) << c.name;
    }
    EXPECT_FALSE(engine->playing());
    EXPECT_EQ(engine->positionMs(), 180'000) << "the player rests at the end";
    engine->finish();
    run(delay(1));
    playback->answerEndDialog(false);
    EXPECT_FALSE(playback->endDialogShowing());
    EXPECT_TRUE(playback->inSession()) << "Continue keeps the session";
    engine->report(179'000);
    engine->finish();
    run(delay(1));
    EXPECT_TRUE(playback->endDialogShowing()) << "a later end asks again";
}

TEST_F(MeditationPlaybackTest, TheWordFollowsThePositionAndTheSkipsStayInBounds) {
    test::ScriptedEngine *engine = scripted();
    engine->nextDurationMs = 12'000;
    playback = std::make_unique<MeditationPlayback>(service);
    run(playback->loadSession(session(cache)));
    ASSERT_EQ(playback->words().size(), 3);
    EXPECT_TRUE(playback->words()[1].toMap().value("pause").toBool());
    struct Case {
        qint64 position;
        int word;
    };
    for (const Case &c : {Case{200, 0}, Case{2'700, 2}, Case{9'000, 2}}) {
        engine->report(c.position);
        EXPECT_EQ(playback->currentWordIndex(), c.word) << c.position;
    }
    engine->report(4'000);
    playback->skipBack();
    EXPECT_EQ(engine->positionMs(), 0);
    EXPECT_EQ(playback->positionText(), "00:00");
    engine->report(7'000);
    playback->skipForward();
    EXPECT_EQ(engine->positionMs(), 12'000) << "forward stops at the total";
    EXPECT_EQ(MeditationPlayback::formatDuration(75'000), "01:15");
    playback->togglePlay();
    EXPECT_FALSE(engine->playing());
}

class MeditationHoursTest : public MeditationPlaybackTest {
protected:
    void SetUp() override {
        MeditationPlaybackTest::SetUp();
        uid = signIn("hours@example.com");
        auto &documents = platform::Platform::instance().documents();
        const QVariantMap avatar{{"id", "av1"}, {"name", "Ada"}, {"userId", uid}, {"meditation_hours", 1.0}};
        run(documents.set(platform::DocumentStore::doc("avatars/av1"), avatar));
        run(documents.set(platform::DocumentStore::doc("users/" + uid), QVariantMap{{"currentAvatar", avatar}}));
        Services::instance().put(std::make_shared<HomeController>());
        playback = std::make_unique<MeditationPlayback>(service);
    }
    double userHours() {
        const auto doc =
            run(platform::Platform::instance().documents().get(platform::DocumentStore::doc("users/" + uid)));
        return doc.get("currentAvatar.meditation_hours").toDouble();
    }
    double avatarHours() {
        const auto doc =
            run(platform::Platform::instance().documents().get(platform::DocumentStore::doc("avatars/av1")));
        return doc.get("meditation_hours").toDouble();
    }
    QString uid;
};

TEST_F(MeditationHoursTest, EndingAtThreeMinutesAddsAPointZeroFiveHours) {
    scripted();
    int leaves = 0;
    QObject::connect(playback.get(), &MeditationPlayback::leaveAsked, [&] { ++leaves; });
    run(playback->loadSession(session(cache)));
    playback->engine()->seek(180'000);
    playback->requestEnd();
    ASSERT_TRUE(playback->endDialogShowing());
    playback->requestEnd(); // the question already shows: nothing more
    EXPECT_EQ(leaves, 0);
    bool settled = false;
    QObject::connect(playback.get(), &MeditationPlayback::hoursSettled, [&] { settled = true; });
    playback->answerEndDialog(true);
    EXPECT_FALSE(playback->inSession());
    EXPECT_FALSE(service->currentSession().has_value());
    until([&] { return settled; });
    EXPECT_NEAR(userHours(), 1.05, 1e-9);
    EXPECT_NEAR(avatarHours(), 1.05, 1e-9) << "an avatar switch copies this back over the user's copy";
    // A back tap that lands after the session ended leaves the screen and asks nothing.
    playback->requestEnd();
    EXPECT_EQ(leaves, 1);
    EXPECT_FALSE(playback->endDialogShowing());
    EXPECT_NEAR(userHours(), 1.05, 1e-9);
}

TEST_F(MeditationHoursTest, TwoSessionsEndingTogetherBothCount) {
    auto first = playback->updateMeditationHours(180'000);
    auto second = playback->updateMeditationHours(180'000);
    run(std::move(first));
    run(std::move(second));
    EXPECT_NEAR(userHours(), 1.1, 1e-9);
    EXPECT_NEAR(avatarHours(), 1.1, 1e-9);
    run(playback->updateMeditationHours(999));
    EXPECT_NEAR(userHours(), 1.1, 1e-9) << "under a second counts nothing";
}

} // namespace
