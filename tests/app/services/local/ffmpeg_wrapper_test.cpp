#include "services/local/media/ffmpeg_wrapper.h"

#include "support/await.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// An in-process runner of the test's own: notes every argument vector, "writes" the
// output file named last and answers the media information it was given.
class RecordingRunner : public FFmpegRunner {
public:
    void initialise() override {
        if (failInit)
            throw std::runtime_error("libraries missing");
    }
    QCoro::Task<int> run(QStringList arguments) override {
        calls << arguments;
        if (throwOnRun)
            throw std::runtime_error("crashed");
        if (code == 0 && !arguments.isEmpty()) {
            QFile out(arguments.last());
            out.open(QIODevice::WriteOnly);
        }
        co_return code;
    }
    QCoro::Task<std::optional<QVariantMap>> mediaInformation(QString) override { co_return info; }

    bool failInit = false;
    bool throwOnRun = false;
    int code = 0;
    std::optional<QVariantMap> info;
    QList<QStringList> calls;
};

class FFmpegWrapperTest : public ::testing::Test {
protected:
    void TearDown() override { FFmpegWrapper::setRunner(nullptr); }
    std::shared_ptr<RecordingRunner> install() {
        auto runner = std::make_shared<RecordingRunner>();
        FFmpegWrapper::setRunner(runner);
        return runner;
    }
    QTemporaryDir dir;
};

TEST_F(FFmpegWrapperTest, WithoutARunnerEveryCallerFallsBack) {
    FFmpegWrapper::setRunner(nullptr);
    EXPECT_FALSE(FFmpegWrapper::ensureInitialized());
    EXPECT_EQ(test::await(FFmpegWrapper::compressForUpload("/v/clip.mov")), "/v/clip.mov");
    EXPECT_EQ(test::await(FFmpegWrapper::probeDurationMs("/v/clip.mov")), std::nullopt);
    EXPECT_THROW(test::await(FFmpegWrapper::execute({"-version"})), FFmpegNotAvailableException);

    auto runner = install();
    runner->failInit = true;
    EXPECT_FALSE(FFmpegWrapper::ensureInitialized());
    try {
        test::await(FFmpegWrapper::execute({"-version"}));
        ADD_FAILURE();
    } catch (const FFmpegNotAvailableException &e) {
        EXPECT_EQ(e.toString(), "FFmpegNotAvailableException: libraries missing");
    }
    EXPECT_TRUE(runner->calls.isEmpty());
}

TEST_F(FFmpegWrapperTest, CompressionPassesPathsAsSingleArguments) {
    auto runner = install();
    const QString input = dir.filePath("my \"holiday\" clip; rm -rf ~.mov");
    const QString output = test::await(FFmpegWrapper::compressForUpload(input));
    ASSERT_EQ(runner->calls.size(), 1);
    const QStringList args = runner->calls.first();
    EXPECT_EQ(args, FFmpegWrapper::compressArguments(input, output));
    EXPECT_EQ(args[2], input);
    EXPECT_EQ(args.last(), output);
    EXPECT_TRUE(output.contains("/qm_compressed_"));
    EXPECT_TRUE(output.endsWith(".mp4"));
    QFile::remove(output);

    runner->code = 1;
    EXPECT_EQ(test::await(FFmpegWrapper::compressForUpload(input)), input);
}

TEST_F(FFmpegWrapperTest, AThrowingRunnerIsGivenUpForTheProcess) {
    auto runner = install();
    runner->throwOnRun = true;
    EXPECT_EQ(test::await(FFmpegWrapper::compressForUpload("/in.mov")), "/in.mov");
    runner->throwOnRun = false;
    EXPECT_THROW(test::await(FFmpegWrapper::execute({"-version"})), FFmpegNotAvailableException);
    EXPECT_EQ(runner->calls.size(), 1);
}

TEST_F(FFmpegWrapperTest, DurationsInMilliseconds) {
    struct Case {
        std::optional<QVariantMap> info;
        std::optional<qint64> ms;
    };
    const QList<Case> cases{
        {QVariantMap{{"format", QVariantMap{{"duration", "0.2506"}}}}, 251},
        {QVariantMap{{"format", QVariantMap{{"duration", "0"}}}}, std::nullopt},
        {QVariantMap{{"format", QVariantMap{{"duration", "abc"}}}}, std::nullopt},
        {QVariantMap{{"format", QVariantMap{}}}, std::nullopt},
        {QVariantMap{{"streams", QVariantList{}}}, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    auto runner = install();
    for (const Case &c : cases) {
        runner->info = c.info;
        EXPECT_EQ(test::await(FFmpegWrapper::probeDurationMs("/a.m4a")), c.ms);
    }
}

} // namespace
