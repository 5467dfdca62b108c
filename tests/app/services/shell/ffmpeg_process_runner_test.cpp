// The program's ffmpeg runner against the system's ffmpeg: a journal video compressed
// to the upload size, its length read by ffprobe, a network address refused, and a run
// past its time limit stopped while the interface thread goes on.

#include "services/local/media/ffmpeg_wrapper.h"
#include "services/shell/ffmpeg_process_runner.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "support/await.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class FFmpegProcessRunnerTest : public ::testing::Test {
protected:
    void TearDown() override { FFmpegWrapper::setRunner(nullptr); }
    QTemporaryDir dir;
};

// The first video stream's width and height.
QSize frameOf(const QVariantMap &info) {
    for (const QVariant &stream : info.value("streams").toList()) {
        const QVariantMap s = stream.toMap();
        if (s.value("codec_type") == "video")
            return {s.value("width").toInt(), s.value("height").toInt()};
    }
    return {};
}

TEST_F(FFmpegProcessRunnerTest, AJournalVideoIsCompressedToTheUploadSizeByTheSystemsFfmpeg) {
    FFmpegProcessRunner::install();
    ASSERT_TRUE(FFmpegWrapper::ensureInitialized()) << "ffmpeg is installed by scripts/install-deps";
    const QString clip = dir.filePath("river walk.mkv"); // a space stays inside one argument
    const FFmpegResult made =
        test::await(FFmpegWrapper::execute({"-y", "-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=10:duration=2",
                                            "-c:v", "libx264", "-preset", "ultrafast", clip}));
    ASSERT_TRUE(made.success);
    ASSERT_TRUE(QFileInfo::exists(clip));

    const QString compressed = test::await(FFmpegWrapper::compressForUpload(clip));
    ASSERT_NE(compressed, clip);
    ASSERT_TRUE(QFileInfo(compressed).size() > 0);
    EXPECT_TRUE(compressed.endsWith(".mp4"));
    FFmpegProcessRunner prober;
    prober.initialise();
    const std::optional<QVariantMap> info = test::await(prober.mediaInformation(compressed));
    ASSERT_TRUE(info);
    EXPECT_EQ(frameOf(*info), QSize(1280, 720));
    const std::optional<qint64> length = test::await(FFmpegWrapper::probeDurationMs(compressed));
    ASSERT_TRUE(length);
    EXPECT_NEAR(double(*length), 2000.0, 250.0);
    QFile::remove(compressed);

    // Only local files are opened: an address gives the path back, and nothing is left.
    const QString address = "http://127.0.0.1:9/clip.mp4";
    EXPECT_EQ(test::await(FFmpegWrapper::compressForUpload(address)), address);
    EXPECT_EQ(test::await(prober.mediaInformation(address)), std::nullopt);
    // Not a video at all: the file as it was.
    const QString notes = dir.filePath("notes.mp4");
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a video");
    file.close();
    EXPECT_EQ(test::await(FFmpegWrapper::compressForUpload(notes)), notes);
}

TEST_F(FFmpegProcessRunnerTest, ARunPastItsTimeLimitIsStoppedWhileTheInterfaceThreadGoesOn) {
    FFmpegProcessRunner runner({}, {}, 400);
    runner.initialise();
    int ticks = 0;
    bool ended = false;
    auto ticking = [](int &count, bool &stop) -> QCoro::Task<void> {
        while (!stop) {
            co_await qm::delay(20);
            ++count;
        }
    };
    spawn(ticking(ticks, ended));
    QElapsedTimer took;
    took.start();
    // Read at its own pace, the source would take 30 s.
    const int code = test::await(runner.run({"-re", "-f", "lavfi", "-i", "testsrc=duration=30", "-f", "null", "-"}));
    ended = true;
    EXPECT_EQ(code, -1);
    EXPECT_LT(took.elapsed(), 10'000);
    EXPECT_GE(ticks, 5) << "the interface thread was not held";
    test::await(qm::delay(40)); // the ticker sees the stop
}

TEST(FFmpegProcessRunnerRules, WithoutAnFfmpegTheRunnerCannotStart) {
    FFmpegProcessRunner missing("/nonexistent/ffmpeg");
    EXPECT_THROW(missing.initialise(), std::runtime_error);
    FFmpegWrapper::setRunner(std::make_shared<FFmpegProcessRunner>("/nonexistent/ffmpeg"));
    EXPECT_FALSE(FFmpegWrapper::ensureInitialized());
    EXPECT_EQ(test::await(FFmpegWrapper::compressForUpload("/v/clip.mov")), "/v/clip.mov");
    FFmpegWrapper::setRunner(nullptr);
    const QStringList lead = FFmpegProcessRunner::leadingArguments();
    EXPECT_TRUE(lead.contains("-nostdin"));
    EXPECT_EQ(lead.at(lead.indexOf("-protocol_whitelist") + 1), "file");
}

} // namespace
