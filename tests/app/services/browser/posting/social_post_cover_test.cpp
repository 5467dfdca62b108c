#include "services/browser/posting/social_post_cover.h"

#include "support/await.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

QList<double> rounded(const QList<double> &moments) {
    QList<double> out;
    for (const double m : moments)
        out << std::round(m * 1000) / 1000;
    return out;
}

bool haveFfmpeg() { return SocialPostCover::exe(QStringLiteral("ffmpeg")) != QLatin1String("ffmpeg"); }

// A test video from one of ffmpeg's own sources.
QString makeVideo(const QTemporaryDir &dir, const QString &name, const QString &source, bool sound = false) {
    const QString out = dir.filePath(name);
    QStringList args{
        QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
        QStringLiteral("-f"),           QStringLiteral("lavfi"),     QStringLiteral("-i"),    source};
    if (sound)
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:duration=3") << QStringLiteral("-shortest");
    args << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p") << out;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    ffmpeg.waitForFinished(60000);
    return ffmpeg.exitCode() == 0 ? out : QString();
}

} // namespace

TEST(CoverMoments, CandidatesAreClampedAndKeptApart) {
    EXPECT_EQ(rounded(SocialPostCover::candidateMoments(1.5)), (QList<double>{0.5, 1.4, 0.75, 1.0}));
    EXPECT_EQ(rounded(SocialPostCover::candidateMoments(9)),
              (QList<double>{3.0, 2.0, 4.5, 2.25, 6.0, 1.0, 6.75, 0.5, 5.0}));
    EXPECT_EQ(SocialPostCover::candidateMoments(0), (QList<double>{2.0, 1.0, 3.0, 5.0, 0.5, 8.0}));
    // Shorter than 0.2 s: every moment is the one possible, 0.1 s.
    EXPECT_EQ(rounded(SocialPostCover::candidateMoments(0.15)), (QList<double>{0.1}));
}

TEST(CoverMoments, AFrameIsUsableFromMean32AndRange48) {
    const auto measure = [](const char *text) { return SocialPostCover::measureOf(QString::fromLatin1(text), true); };
    EXPECT_FALSE(measure("lavfi.signalstats.YAVG=31.9\nlavfi.signalstats.YMAX=200\nlavfi.signalstats.YMIN=0").usable());
    EXPECT_TRUE(measure("lavfi.signalstats.YAVG=32\nlavfi.signalstats.YMAX=64\nlavfi.signalstats.YMIN=16").usable());
    EXPECT_FALSE(
        measure("lavfi.signalstats.YAVG=200\nlavfi.signalstats.YMAX=223\nlavfi.signalstats.YMIN=176").usable());
    EXPECT_EQ(measure("lavfi.signalstats.YAVG=90\nlavfi.signalstats.YMAX=100").range, 100);
    EXPECT_EQ(SocialPostCover::measureOf(QStringLiteral("lavfi.signalstats.YAVG=90"), false).mean, -1);
    EXPECT_EQ(measure("nothing printed").mean, -1);
    EXPECT_EQ(SocialPostCover::ext(QStringLiteral("C:\\clips\\Take.MP4")), QStringLiteral(".mp4"));
    EXPECT_EQ(SocialPostCover::ext(QStringLiteral("/tmp/noext")), QString());
}

TEST(CoverFrames, AnAllBlackVideoIsRefusedListingEveryTryAndLeavesNoCover) {
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is missing";
    QTemporaryDir dir;
    const QString video = makeVideo(dir, QStringLiteral("black.mp4"), QStringLiteral("color=c=black:s=160x90:d=3"));
    ASSERT_FALSE(video.isEmpty());
    const QString covers = dir.filePath(QStringLiteral("covers"));
    const CoverResult result =
        await(SocialPostCover::ensure(video, std::nullopt, covers), nullptr, AwaitOptions{120000, 0, 50});
    ASSERT_TRUE(result.error);
    EXPECT_FALSE(result.path);
    EXPECT_TRUE(result.error->startsWith(QStringLiteral("No usable cover frame in this video: every frame tried is "
                                                        "near black or blank (1.0s=")))
        << result.error->toStdString();
    // 3 s: 1.0, 2.0, 1.5, 0.75, 2.25, 0.5 and 2.9 s (the rest lie within 0.2 s of them).
    EXPECT_EQ(result.error->count(QStringLiteral("s=16")), 7) << result.error->toStdString();
    EXPECT_TRUE(result.error->contains(QStringLiteral("(1.0s=16, 2.0s=16, 1.5s=16, ")));
    EXPECT_TRUE(result.error->endsWith(QStringLiteral("Pass a cover image (cover_path) that shows the hook.")));
    EXPECT_TRUE(QDir(covers).entryList(QDir::Files).isEmpty());
}

TEST(CoverFrames, AColourBarVideoGivesAFrameAndABlackCoverPictureIsRefused) {
    if (!haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is missing";
    QTemporaryDir dir;
    const QString video = makeVideo(dir, QStringLiteral("bars.mp4"), QStringLiteral("smptebars=s=320x180:d=3"), true);
    ASSERT_FALSE(video.isEmpty());
    const QString covers = dir.filePath(QStringLiteral("covers"));
    const CoverResult result =
        await(SocialPostCover::ensure(video, std::nullopt, covers), nullptr, AwaitOptions{120000, 0, 50});
    ASSERT_TRUE(result.path) << result.error.value_or(QString()).toStdString();
    EXPECT_TRUE(QFileInfo(*result.path).fileName().startsWith(QStringLiteral("cover-")));
    EXPECT_GT(result.bytes, 0);
    EXPECT_TRUE(await(SocialPostCover::isVideo(video), nullptr, AwaitOptions{60000, 0, 50}));

    // The cover leads a video with sound: one second more, sound kept.
    const std::optional<QString> led =
        await(SocialPostCover::leadWithCover(video, *result.path, dir.filePath(QStringLiteral("led"))), nullptr,
              AwaitOptions{300000, 0, 50});
    ASSERT_TRUE(led);
    const double length = await(SocialPostCover::duration(*led), nullptr, AwaitOptions{60000, 0, 50});
    EXPECT_NEAR(length, 4.0, 0.3);

    // A black picture given as the cover is refused with its brightness.
    const QString black = makeVideo(dir, QStringLiteral("black.mp4"), QStringLiteral("color=c=black:s=160x90:d=1"));
    const QString still = dir.filePath(QStringLiteral("black.jpg"));
    QProcess::execute(QStringLiteral("ffmpeg"),
                      {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-i"),
                       black, QStringLiteral("-frames:v"), QStringLiteral("1"), still});
    const CoverResult refused =
        await(SocialPostCover::ensure(video, still, covers), nullptr, AwaitOptions{60000, 0, 50});
    ASSERT_TRUE(refused.error);
    EXPECT_TRUE(refused.error->startsWith(QStringLiteral("The cover image ") + still +
                                          QStringLiteral(" is almost black or blank (brightness ")));
    const CoverResult missing = await(SocialPostCover::ensure(video, dir.filePath(QStringLiteral("none.jpg")), covers));
    EXPECT_EQ(missing.error, QStringLiteral("The cover image ") + dir.filePath(QStringLiteral("none.jpg")) +
                                 QStringLiteral(" does not exist."));
}
