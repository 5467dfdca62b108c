// The chat's media cards scrolled: a list of 200 cards (pictures with takes, videos and
// songs, one after another) whose pictures come from a scripted server on 127.0.0.1,
// scrolled from top to bottom and back 60 pixels a frame. Each frame is the scroll step,
// the cards that come into view and the drawing of the frame, read back as an image.
// Reports the p50, p99 and worst frame (p99 aim under 16 ms), the UI thread's processor
// time per frame (cpu_p99_ms) and the resident memory before and after the cards were
// made and scrolled (rss_mb, rss_growth_mb).

#include "bench_home.h"

#include "support/fake_http_server.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>

#include <time.h>

#include <benchmark/benchmark.h>

namespace {

constexpr int kCards = 200;
constexpr int kStepPx = 60;

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

QByteArray pngOf(int width, int height, const QColor &colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QVariantList rows(const QString &base) {
    QVariantList out;
    for (int i = 0; i < kCards; ++i) {
        const QString n = QString::number(i);
        switch (i % 3) {
        case 0:
            out << QVariantMap{{"kind", "image"},
                               {"url", base + "/p/" + n + ".png"},
                               {"title", "Picture " + n},
                               {"context", QVariantMap{{"takes", QVariantList{base + "/p/" + n + ".png"}},
                                                       {"prompt", "a lighthouse, take " + n},
                                                       {"aspectRatio", "4:3"}}}};
            break;
        case 1:
            out << QVariantMap{{"kind", "video"},
                               {"url", base + "/v/" + n + ".mp4"},
                               {"title", "Video " + n},
                               {"duration", 14},
                               {"thumbnail_url", base + "/p/" + n + ".png"}};
            break;
        default:
            out << QVariantMap{{"kind", "music"},
                               {"url", base + "/s/" + n + ".mp3"},
                               {"title", "Song " + n},
                               {"duration", 95},
                               {"thumbnail_url", base + "/p/" + n + ".png"}};
        }
    }
    return out;
}

void BM_MediaCardsScroll(benchmark::State &state) {
    qm::test::FakeHttpServer server;
    for (int i = 0; i < kCards; ++i)
        server.route("GET", "/p/" + QString::number(i) + ".png")
            .respond(200, pngOf(1200, 900, QColor::fromHsv((i * 37) % 360, 160, 200)), {{"Content-Type", "image/png"}});
    for (auto _ : state) {
        const double rssStart = residentMb();
        qm::test::QmlHarness harness;
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize({900, 760});
        const QByteArray model = QJsonDocument::fromVariant(rows(server.baseUrl())).toJson(QJsonDocument::Compact);
        harness.loadInline("import QtQuick\nimport Quillmere\nItem { width: 900; height: 760\n"
                           " Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }\n"
                           " ListView { objectName: 'list'; anchors.fill: parent; anchors.margins: 16; spacing: 12\n"
                           "  cacheBuffer: 400; model: " +
                           model +
                           "\n  delegate: MediaBubble { required property var modelData; width: 420; media: modelData }"
                           " } }\n");
        harness.waitForRendering();
        QQuickItem *list = harness.find(QStringLiteral("list"));

        std::vector<double> frames;
        std::vector<double> cpu;
        QElapsedTimer total;
        total.start();
        const auto stepOnce = [&](double y) {
            QElapsedTimer frame;
            frame.start();
            const double cpuStart = threadCpuMs();
            list->setProperty("contentY", y);
            QCoreApplication::processEvents();
            harness.grab();
            frames.push_back(frame.nsecsElapsed() / 1e6);
            cpu.push_back(threadCpuMs() - cpuStart);
        };
        // Down to the end and back up; the list's length grows as cards are laid out.
        double y = 0;
        for (int n = 0; n < 20'000; ++n) {
            const bool atEnd = list->property("atYEnd").toBool();
            if (atEnd && n > 10)
                break;
            y += kStepPx;
            stepOnce(y);
        }
        for (; y > 0; y -= kStepPx)
            stepOnce(y);
        const double rssEnd = residentMb();
        state.counters["cards"] = kCards;
        state.counters["frames"] = static_cast<double>(frames.size());
        state.counters["p50_ms"] = qm::bench::percentile(frames, 0.50);
        state.counters["p99_ms"] = qm::bench::percentile(frames, 0.99);
        state.counters["max_ms"] = *std::max_element(frames.begin(), frames.end());
        state.counters["cpu_p99_ms"] = qm::bench::percentile(cpu, 0.99);
        state.counters["rss_mb"] = rssEnd;
        state.counters["rss_growth_mb"] = rssEnd - rssStart;
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
        for (const QString &warning : harness.warnings())
            fprintf(stderr, "QML: %s\n", qPrintable(warning));
    }
}
BENCHMARK(BM_MediaCardsScroll)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    QGuiApplication app(argc, argv);
    qm::bench::prepareSignedInChat();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
