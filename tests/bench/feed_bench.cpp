// The public feed over the embedded backend and store, drawn offscreen at 780 x 900.
//
// BM_FeedScroll: 1,000 mixed posts (text, one picture, carousels, videos and songs; the
// pictures from a scripted server on 127.0.0.1, the videos an ffmpeg-made clip) paged in
// as the list is scrolled 60 pixels a frame from the top to the last post, with the
// impression counting on. Each frame is the scroll step, the cards that come into view
// (their players made or released), any page that arrived, and the drawing of the
// frame, read back as an image. Reports the p50, p99 and worst frame (p99 aim under
// 16 ms) and the impressions counted.
// BM_PostPageOpen: a post with 500 comments opened on its page: from loading the page to
// its first drawn frame with the comments listed; aim under 100 ms.

#include "bench_home.h"

#include "core/api_client.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/journal_feed_controller.h"
#include "foundation/services.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "repositories/reels_repository.h"
#include "services/feed/feed_impressions.h"
#include "support/fake_http_server.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kPosts = 1000;
constexpr int kComments = 500;
constexpr int kStepPx = 60;

QString g_uid;
QString g_clip;

QByteArray pngOf(int width, int height, const QColor &colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void put(const QString &path, const QVariantMap &data) {
    qm::test::await(qm::platform::Platform::instance().documents().set(qm::platform::DocumentStore::doc(path), data));
}

// Post i of the feed, i minutes old: text, a picture, a carousel, a video or a song in turn.
QVariantMap post(int i, const QString &pictures) {
    const QString n = QString::number(i);
    QVariantMap data{{"userId", i % 4 ? QStringLiteral("author-%1").arg(i % 17) : g_uid},
                     {"avatarId", QStringLiteral("av-%1").arg(i % 17)},
                     {"avatarName", QStringLiteral("Author %1").arg(i % 17)},
                     {"content", QStringLiteral("Post %1: a walk by the harbour, the light on the water and a few "
                                                "words about the day that went by.")
                                     .arg(i)},
                     {"contentType", "text"},
                     {"status", "published"},
                     {"likes", i * 7},
                     {"commentCount", i % 13},
                     {"shareCount", i % 5},
                     {"createdAt", qm::Clock::instance().now().addSecs(-60 * i)}};
    const auto picture = [&](int k) {
        return QVariantMap{{"type", "image"}, {"url", pictures + "/p/" + QString::number(k % 40) + ".png"}};
    };
    switch (i % 5) {
    case 1:
        data.insert("contentType", "mixed");
        data.insert("mediaItems", QVariantList{picture(i)});
        break;
    case 2:
        data.insert("contentType", "carousel");
        data.insert("mediaItems", QVariantList{picture(i), picture(i + 1), picture(i + 2)});
        break;
    case 3:
        data.insert("contentType", "video");
        data.insert("mediaItems",
                    QVariantList{QVariantMap{{"type", "video"},
                                             {"url", QUrl::fromLocalFile(g_clip).toString()},
                                             {"thumbnailUrl", pictures + "/p/" + QString::number(i % 40) + ".png"}}});
        break;
    case 4:
        data.insert("contentType", "music");
        data.insert("sourceType", "music");
        data.insert("title", "Song " + n);
        data.insert("extra", QVariantMap{{"durationMs", 95000}});
        data.insert("mediaItems",
                    QVariantList{picture(i), QVariantMap{{"type", "audio"}, {"url", pictures + "/s/" + n + ".mp3"}}});
        break;
    default:
        break;
    }
    return data;
}

QString makeClip(const QString &folder) {
    const QString out = folder + QStringLiteral("/clip.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc=size=320x180:rate=15:duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p", out});
    ffmpeg.waitForFinished(60000);
    return ffmpeg.exitCode() == 0 ? out : QString();
}

void BM_FeedScroll(benchmark::State &state) {
    qm::test::FakeHttpServer server;
    for (int i = 0; i < 40; ++i)
        server.route("GET", "/p/" + QString::number(i) + ".png")
            .respond(200, pngOf(1200, 900, QColor::fromHsv((i * 37) % 360, 160, 200)), {{"Content-Type", "image/png"}});
    for (int i = 0; i < kPosts; ++i)
        put("quill_feed_posts/post-" + QString::number(i), post(i, server.baseUrl()));
    for (auto _ : state) {
        auto feed = std::make_shared<qm::JournalFeedController>();
        qm::Services::instance().put<qm::JournalFeedController>(feed);
        feed->onInit();
        qm::test::QmlHarness harness;
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize({780, 900});
        harness.loadInline("import QtQuick\nimport Quillmere\nItem { width: 780; height: 900\n"
                           " Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }\n"
                           " JournalFeedView { anchors.fill: parent } }\n");
        qm::bench::turnUntil([&] { return feed->feedEntries()->rowCount() > 0 && !feed->isLoading(); }, 20'000);
        harness.waitForRendering();
        QQuickItem *list = harness.find(QStringLiteral("feedList"));

        std::vector<double> frames;
        // QM_BENCH_SLOW_FRAMES=<ms> lists the frames slower than that, with where the list was.
        const double slowMs = qEnvironmentVariableIntValue("QM_BENCH_SLOW_FRAMES");
        QElapsedTimer total;
        total.start();
        double y = list->property("contentY").toDouble();
        for (int n = 0; n < 200'000; ++n) {
            if (list->property("atYEnd").toBool() && !feed->hasMore() && !feed->isLoading())
                break;
            QElapsedTimer frame;
            frame.start();
            y += kStepPx;
            list->setProperty("contentY", y);
            const qint64 scrolled = frame.nsecsElapsed();
            QCoreApplication::processEvents();
            const qint64 handled = frame.nsecsElapsed();
            harness.grab();
            frames.push_back(frame.nsecsElapsed() / 1e6);
            if (slowMs > 0 && frames.back() > slowMs)
                fprintf(stderr,
                        "slow frame %d: %.1f ms (scroll %.1f, events %.1f, drawing %.1f) at y %.0f, %d posts listed\n",
                        n, frames.back(), scrolled / 1e6, (handled - scrolled) / 1e6, frames.back() - handled / 1e6, y,
                        feed->feedEntries()->rowCount());
            // At the end of what is loaded, the next page is on its way: let it come.
            if (list->property("atYEnd").toBool() && feed->isLoading())
                qm::bench::turnUntil([&] { return !feed->isLoading(); }, 20'000);
            y = std::min(y, list->property("contentHeight").toDouble());
        }
        state.counters["posts"] = feed->feedEntries()->rowCount();
        state.counters["frames"] = static_cast<double>(frames.size());
        state.counters["p50_ms"] = qm::bench::percentile(frames, 0.50);
        state.counters["p99_ms"] = qm::bench::percentile(frames, 0.99);
        state.counters["max_ms"] = *std::max_element(frames.begin(), frames.end());
        int counted = 0;
        for (int i = 0; i < kPosts; ++i)
            counted += qm::FeedImpressions::instance().isCounted("post-" + QString::number(i)) ? 1 : 0;
        state.counters["impressions"] = counted;
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
        for (const QString &warning : harness.warnings())
            fprintf(stderr, "QML: %s\n", qPrintable(warning));
        qm::Services::instance().remove<qm::JournalFeedController>({}, true);
    }
}
BENCHMARK(BM_FeedScroll)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_PostPageOpen(benchmark::State &state) {
    put("quill_feed_posts/talked", post(0, QStringLiteral("http://127.0.0.1:9")));
    const QDateTime now = qm::Clock::instance().now();
    for (int c = 0; c < kComments; ++c)
        put(QStringLiteral("quill_feed_posts/talked/comments/c%1").arg(c, 3, 10, QLatin1Char('0')),
            {{"creatorId", c % 3 ? QStringLiteral("author-%1").arg(c % 11) : g_uid},
             {"creatorName", QStringLiteral("Reader %1").arg(c % 11)},
             {"text", QStringLiteral("Comment %1: the harbour looked just like that on Sunday.").arg(c)},
             {"createdAt", now.addSecs(-kComments + c)}});
    auto feed = std::make_shared<qm::JournalFeedController>();
    qm::Services::instance().put<qm::JournalFeedController>(feed);
    feed->onInit();
    QVariantMap entry = post(0, QStringLiteral("http://127.0.0.1:9"));
    entry.insert("id", "talked");
    std::vector<double> times;
    for (auto _ : state) {
        qm::test::QmlHarness harness;
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize({780, 900});
        harness.setContextProperty("openedPost", QVariant(entry));
        QElapsedTimer clock;
        clock.start();
        harness.loadInline("import QtQuick\nimport Quillmere\nJournalEntryDetailView { width: 780; height: 900; "
                           "entry: openedPost }\n");
        qm::bench::turnUntil([&] { return feed->threadLoaded() && feed->threadComments().size() == kComments; },
                             20'000);
        harness.waitForRendering();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        state.counters["comments"] = double(feed->threadComments().size());
        for (const QString &warning : harness.warnings())
            fprintf(stderr, "QML: %s\n", qPrintable(warning));
    }
    state.counters["p50_ms"] = qm::bench::percentile(times, 0.5);
    qm::Services::instance().remove<qm::JournalFeedController>({}, true);
}
BENCHMARK(BM_PostPageOpen)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
    QGuiApplication app(argc, argv);
    qm::bench::prepareSignedInChat();
    g_uid = qm::platform::Platform::instance().auth().currentUser()->uid;
    g_clip = makeClip(home.path());
    qm::platform::EmbeddedBackend backend;
    qm::ApiClient::setEmbeddedBaseUrl(backend.baseUrl());
    put("users/" + g_uid, {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Nova"}}}});
    auto home_ = std::make_shared<qm::HomeController>();
    qm::Services::instance().put(home_);
    qm::bench::turnUntil([&] { return home_->hasCurrentAvatar(); }, 10'000);
    qm::Services::instance().put(std::make_shared<qm::ReelsRepository>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qm::Services::instance().remove<qm::HomeController>({}, true);
    return 0;
}
