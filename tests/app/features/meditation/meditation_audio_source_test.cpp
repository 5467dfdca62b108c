// The meditation audio source on a scripted server that streams an MP3 made by ffmpeg
// slowly: the ready signal at 16 KiB, answers while downloading and after, reads that
// wait for bytes or stop at their end, the cache file written under ".part" and kept
// only when whole, a broken stream, and dispose.

#include "features/meditation/meditation_audio_source.h"

#include "services/meditation/meditation_stream.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace qm;
using test::ScriptedStream;

namespace {

// Three seconds of tone as MP3, made once.
QByteArray mp3() {
    static const QByteArray bytes = [] {
        QTemporaryDir dir;
        const QString out = dir.filePath("tone.mp3");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-b:a",
                                "64k", "-y", out});
        ffmpeg.waitForFinished(30000);
        QFile file(out);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return bytes;
}

class MeditationAudioSourceTest : public test::StoreTest {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
            GTEST_SKIP() << "ffmpeg is not installed";
        audio = mp3();
        ASSERT_GT(audio.size(), 20'000);
        cache = dir.filePath("meditation_m1.mp3");
    }
    std::shared_ptr<MeditationStream> open(ScriptedStream stream) {
        server.route("POST", "/meditation/generate_stream").sse(stream, 200, {{"Content-Type", "audio/mpeg"}});
        QNetworkRequest request(server.url("/meditation/generate_stream"));
        // Virtual time moves only after real quiet, so the head is read before any limit.
        return run(MeditationStream::open(request, "POST", "{}", 180'000, "timed out"), 100);
    }
    std::shared_ptr<MeditationAudioSource> make(ScriptedStream stream, QString file = {}) {
        return MeditationAudioSource::create(
            open(stream), file.isNull() ? cache : file, [this] { return generationComplete; },
            [this]() -> QCoro::Task<void> {
                ++downloadCompleteCalls;
                co_return;
            },
            [this] {
                ++readyCalls;
                readyAtBytes = source ? source->bufferedBytes() : -1;
            });
    }
    // Everything a reader gives, chunk by chunk.
    QList<QByteArray> readAll(const std::shared_ptr<MeditationAudioSource::Reader> &reader) {
        QList<QByteArray> chunks;
        while (auto chunk = run(reader->next()))
            chunks << *chunk;
        return chunks;
    }
    test::FakeHttpServer server;
    QByteArray audio;
    QString cache;
    bool generationComplete = true;
    int downloadCompleteCalls = 0;
    int readyCalls = 0;
    qsizetype readyAtBytes = 0;
    std::shared_ptr<MeditationAudioSource> source;
};

TEST_F(MeditationAudioSourceTest, ItIsReadyAt16KiBAndAnswersWithoutLengthUntilTheEnd) {
    const QByteArray head = audio.left(10'000), middle = audio.mid(10'000, 10'000), rest = audio.mid(20'000);
    source = make(ScriptedStream().raw(head).pause(30).raw(middle).pause(300).raw(rest));
    run(source->ready());
    EXPECT_EQ(readyCalls, 1);
    EXPECT_GE(readyAtBytes, MeditationAudioSource::kReadyBytes);
    EXPECT_LT(readyAtBytes, audio.size());
    EXPECT_TRUE(source->isDownloading());
    EXPECT_TRUE(QFileInfo::exists(cache + ".part"));
    EXPECT_FALSE(QFileInfo::exists(cache)) << "a file still downloading is not cached audio";

    const auto early = run(source->request(100, std::nullopt));
    EXPECT_FALSE(early.rangesSupported);
    EXPECT_EQ(early.totalLength, std::nullopt);
    EXPECT_EQ(early.offset, std::nullopt);
    EXPECT_EQ(early.length, -1);
    EXPECT_EQ(early.contentType, "audio/mpeg");
    EXPECT_EQ(readAll(early.stream).join(), audio.mid(100)) << "a read follows the download to its end";

    run(source->downloadDone());
    EXPECT_EQ(downloadCompleteCalls, 1);
    EXPECT_EQ(readyCalls, 1);
    const auto late = run(source->request(100, std::nullopt));
    EXPECT_TRUE(late.rangesSupported);
    EXPECT_EQ(late.totalLength, std::optional<qint64>(audio.size()));
    EXPECT_EQ(late.offset, std::optional<qint64>(100));
    EXPECT_EQ(late.length, audio.size() - 100);

    QFile file(cache);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), audio);
    EXPECT_FALSE(QFileInfo::exists(cache + ".part"));
}

TEST_F(MeditationAudioSourceTest, RangesAnswerTheirBytes) {
    source = make(ScriptedStream().raw(audio.left(5'000)).pause(80).raw(audio.mid(5'000)));
    // A read with an end stops there even while more arrives.
    const auto bounded = run(source->request(1'000, 3'000));
    EXPECT_EQ(readAll(bounded.stream).join(), audio.mid(1'000, 2'000));
    // A start beyond what has arrived waits for those bytes.
    const auto ahead = run(source->request(8'000, 9'000));
    EXPECT_GE(source->bufferedBytes(), 8'000);
    EXPECT_EQ(readAll(ahead.stream).join(), audio.mid(8'000, 1'000));
    run(source->downloadDone());
    // At or past the end of a finished download: nothing.
    const auto past = run(source->request(audio.size() + 10, std::nullopt));
    EXPECT_EQ(past.length, 0);
    EXPECT_TRUE(readAll(past.stream).isEmpty());
    // Chunks handed out are copies: they never change later.
    const auto all = run(source->request(std::nullopt, std::nullopt));
    EXPECT_EQ(readAll(all.stream).join(), audio);
}

TEST_F(MeditationAudioSourceTest, AShortBodyIsReadyOnlyAfterTheCompletionWait) {
    generationComplete = false;
    source = make(ScriptedStream().raw(audio.left(4'000)));
    const qint64 before = clock.elapsedMs();
    run(source->downloadDone());
    EXPECT_GE(clock.elapsedMs() - before, MeditationAudioSource::kCompletionWaitMs);
    EXPECT_LT(clock.elapsedMs() - before, MeditationAudioSource::kCompletionWaitMs + 1'000);
    EXPECT_EQ(readyCalls, 1);
    EXPECT_EQ(readyAtBytes, 4'000);
    EXPECT_EQ(downloadCompleteCalls, 1);
    EXPECT_EQ(QFileInfo(cache).size(), 4'000);
}

TEST_F(MeditationAudioSourceTest, TheCompletionWaitEndsWhenTheBackendSaysSo) {
    generationComplete = false;
    source = make(ScriptedStream().raw(audio));
    QObject context;
    Timer::singleShot(1'000, &context, [this] { generationComplete = true; });
    const qint64 before = clock.elapsedMs();
    run(source->downloadDone());
    EXPECT_LE(clock.elapsedMs() - before, 1'000 + MeditationAudioSource::kCompletionPollMs);
}

TEST_F(MeditationAudioSourceTest, ABrokenStreamFailsEveryWaiterAndCachesNothing) {
    source = make(ScriptedStream().raw(audio.left(20'000)).pause(30).abort());
    const auto reading = run(source->request(0, std::nullopt));
    EXPECT_THROW(run(source->downloadDone()), std::exception);
    EXPECT_TRUE(source->downloadError().has_value());
    EXPECT_FALSE(source->isDownloading());
    EXPECT_EQ(downloadCompleteCalls, 0);
    // The read fails at its next check, after what it may already have given.
    EXPECT_THROW(
        {
            while (run(reading.stream->next())) {
            }
        },
        std::exception);
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_FALSE(QFileInfo::exists(cache + ".part"));
}

TEST_F(MeditationAudioSourceTest, AnEmptyBrokenStreamFailsTheReadySignal) {
    struct Case {
        const char *what;
        ScriptedStream stream;
        const char *error; // the download's error; "" for the connection's own
    };
    const QList<Case> cases{
        // The drop reaches the client as a broken body or as an end without a byte.
        {"dropped before a byte", ScriptedStream().abort(), ""},
        {"ended before a byte", ScriptedStream().end(), MeditationAudioSource::kNoAudioError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        readyCalls = 0;
        downloadCompleteCalls = 0;
        source = make(c.stream);
        // The download's own error, not the test giving up on a ready that never settles.
        try {
            run(source->ready());
            ADD_FAILURE() << "the ready signal came without audio";
        } catch (const test::AwaitTimeout &) {
            ADD_FAILURE() << "the ready signal never settled";
        } catch (const std::exception &e) {
            ASSERT_TRUE(source->downloadError().has_value());
            EXPECT_FALSE(source->downloadError()->isEmpty());
            EXPECT_EQ(QString::fromUtf8(e.what()), *source->downloadError());
            if (*c.error) {
                EXPECT_STREQ(e.what(), c.error);
            }
        }
        EXPECT_THROW(run(source->downloadDone()), std::exception);
        EXPECT_EQ(readyCalls, 0);
        EXPECT_EQ(downloadCompleteCalls, 0);
        EXPECT_FALSE(QFileInfo::exists(cache));
        EXPECT_FALSE(QFileInfo::exists(cache + ".part"));
        run(source->dispose());
    }
}

TEST_F(MeditationAudioSourceTest, DisposingMidDownloadEndsReadsAtTheBufferedBytes) {
    source = make(ScriptedStream().raw(audio.left(6'000)).silence());
    const auto reading = run(source->request(0, std::nullopt));
    const auto first = run(reading.stream->next());
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, audio.left(6'000));
    run(source->dispose());
    EXPECT_EQ(run(reading.stream->next()), std::nullopt);
    run(source->downloadDone());
    EXPECT_EQ(readyCalls, 0) << "a pending ready stays pending";
    EXPECT_EQ(downloadCompleteCalls, 0);
    EXPECT_FALSE(QFileInfo::exists(cache));
    EXPECT_FALSE(QFileInfo::exists(cache + ".part"));
}

TEST_F(MeditationAudioSourceTest, AFileLeftFromAnEarlierAttemptGoesFirst) {
    for (const QString &left : {cache, cache + ".part"}) {
        QFile file(left);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("stale");
    }
    source = make(ScriptedStream().raw(audio.left(2'000)).silence());
    EXPECT_FALSE(QFileInfo::exists(cache));
    run(source->dispose());
    // Without a file name the audio stays in memory only.
    auto memoryOnly = make(ScriptedStream().raw(audio), QString(""));
    run(memoryOnly->downloadDone());
    EXPECT_EQ(memoryOnly->buffer(), audio);
    EXPECT_FALSE(QFileInfo::exists(cache));
}

} // namespace
