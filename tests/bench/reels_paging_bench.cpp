// The short-video feed paged through 300 reels, each with its own poster (720 x 1280)
// and its own copy of an H.264 clip (made by ffmpeg at the start) on disk, with the
// pool's players (at most seven warm around the reel on screen). Each reel is reached
// with the feed's own page move; every frame of the move and of the reel's first
// moments is drawn and read back.
// Reports the p50, p99 and worst frame (p99 aim under 16 ms), the most players held
// at once (aim at most 7) and the frames drawn.
//
// The players are scripted (they open, play and pause at once and draw no picture):
// the frames measured are the feed's own work. QM_BENCH_PLAYERS=qt uses the Qt
// Multimedia players instead, decoding and drawing the clips (in Qt Quick's software
// renderer unless QT_QUICK_BACKEND says otherwise).

#include "bench_home.h"

#include "core/api_client.h"
#include "features/reels/qt_reel_player.h"
#include "foundation/services.h"
#include "repositories/reels_repository.h"
#include "services/reels/video_cache_service.h"

#include "app/features/reels/reels_fake_player.h"
#include "support/fake_http_server.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QUrl>

#include <benchmark/benchmark.h>

namespace {

constexpr int kReels = 300;
constexpr qint64 kDwellMs = 340; // the page move (300 ms) and a little more

QByteArray reelsBenchClip(const QString &dir) {
    const QString path = dir + QStringLiteral("/clip.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-loglevel", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=360x640:rate=30", "-t", "3", "-c:v",
                  "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", path});
    ffmpeg.waitForFinished(60'000);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void BM_ReelsPaging(benchmark::State &state) {
    QTemporaryDir work;
    const QByteArray clip = reelsBenchClip(work.path());
    if (clip.isEmpty()) {
        state.SkipWithError("ffmpeg made no clip");
        return;
    }
    // A poster for every reel, as the feed shows while a player warms.
    QStringList posters;
    for (int i = 0; i < kReels; ++i) {
        QImage poster(720, 1280, QImage::Format_RGB32);
        poster.fill(QColor::fromHsv((i * 37) % 360, 150, 190));
        posters << work.path() + QStringLiteral("/poster_%1.jpg").arg(i);
        poster.save(posters.last(), "JPG");
    }
    QStringList files;
    for (int i = 0; i < kReels; ++i) {
        files << work.path() + QStringLiteral("/reel_%1.mp4").arg(i);
        QFile copy(files.last());
        if (!copy.open(QIODevice::WriteOnly) || copy.write(clip) != clip.size()) {
            state.SkipWithError("could not write the clips");
            return;
        }
    }
    // Views are counted by a scripted backend that answers nothing in particular.
    qm::test::FakeHttpServer server;
    qputenv(qm::ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    if (qgetenv("QM_BENCH_PLAYERS") == "qt") {
        qm::reels::QtReelPlayer::install();
    } else {
        qm::ReelsRepository::setPlayerFactory(
            [](const QUrl &source, bool) -> qm::ReelPlayer * { return new qm::test::FakeReelPlayer(source, 3000); });
    }
    auto repository = qm::Services::instance().put(std::make_shared<qm::ReelsRepository>(), {}, true);

    for (auto _ : state) {
        QVariantList reels;
        for (int i = 0; i < kReels; ++i)
            reels << QVariantMap{{"id", QStringLiteral("r%1").arg(i)},
                                 {"video_url", QUrl::fromLocalFile(files.at(i)).toString()},
                                 {"thumbnail_url", QUrl::fromLocalFile(posters.at(i)).toString()},
                                 {"title", QStringLiteral("Loop %1 on the harbour wall").arg(i)},
                                 {"audioUrl", "https://a/1.mp3"},
                                 {"audioTitle", "A soundtrack title long enough to scroll in its chip"},
                                 {"creator", QVariantMap{{"id", "pia"}, {"avatarId", "av-pia"}, {"name", "Pia"}}},
                                 {"engagement", QVariantMap{{"likes", i * 13}, {"comments", i}, {"shares", 0}}}};
        repository->setVideos(reels, 0);
        repository->prewarmControllers();
        qm::test::QmlHarness harness;
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize({480, 900});
        harness.loadInline("import QtQuick\nimport Quillmere\nReelsFeedScreen { width: 480; height: 900; "
                           "options: ({ usePlaylist: true, initialIndex: 0 }) }\n");
        harness.waitForRendering();
        QQuickItem *pages = harness.find(QStringLiteral("reelsPages"));
        qm::bench::turnUntil([&] { return repository->getControllerSync(0) != nullptr; }, 10'000);

        std::vector<double> frames;
        int mostPlayers = 0;
        QElapsedTimer total;
        total.start();
        for (int i = 1; i < kReels; ++i) {
            QMetaObject::invokeMethod(pages, "moveTo", Q_ARG(QVariant, i));
            QElapsedTimer dwell;
            dwell.start();
            while (dwell.elapsed() < kDwellMs) {
                QElapsedTimer frame;
                frame.start();
                QCoreApplication::processEvents();
                harness.grab();
                frames.push_back(frame.nsecsElapsed() / 1e6);
            }
            // One frame kept to look at (QM_BENCH_SHOT=<png>).
            if (i == 10 && !qgetenv("QM_BENCH_SHOT").isEmpty())
                harness.grab().save(QString::fromLocal8Bit(qgetenv("QM_BENCH_SHOT")));
            int held = 0;
            for (int k = 0; k < kReels; ++k)
                held += repository->getControllerSync(k) != nullptr ? 1 : 0;
            mostPlayers = std::max(mostPlayers, held);
        }
        state.counters["reels"] = kReels;
        state.counters["frames"] = static_cast<double>(frames.size());
        state.counters["p50_ms"] = qm::bench::percentile(frames, 0.50);
        state.counters["p99_ms"] = qm::bench::percentile(frames, 0.99);
        state.counters["max_ms"] = *std::max_element(frames.begin(), frames.end());
        state.counters["players_max"] = mostPlayers;
        state.counters["at_reel"] = pages->property("currentIndex").toInt();
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
        for (const QString &warning : harness.warnings())
            fprintf(stderr, "QML: %s\n", qPrintable(warning));
    }
    qm::Services::instance().remove<qm::ReelsRepository>({}, true);
    qunsetenv(qm::ApiClient::kBaseUrlEnvVar);
}
BENCHMARK(BM_ReelsPaging)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    const QByteArray platform = qgetenv("QM_BENCH_PLATFORM");
    qm::bench::useFreshHome(home);
    // QM_BENCH_PLATFORM=xcb draws in a window under Xvfb instead of offscreen.
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    QGuiApplication app(argc, argv);
    qm::bench::prepareSignedInChat();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
