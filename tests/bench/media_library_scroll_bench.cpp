// The desktop media library over 10,000 assets. A scripted local helper service on
// 127.0.0.1 (on a thread of its own; its endpoint file and token where the client looks
// for them) answers the library's totals and its search 80 assets at a time, and one
// thumbnail per picture or video; the page (MediaLibraryScreen.qml) is shown at
// 1280 x 800 in a window on an X server of the benchmark's own, drawn the way the
// program draws it there: the platform's default scene graph (OpenGL through Mesa on
// Xvfb) and its render loop.
//
// BM_MediaLibraryScroll: the grid scrolled from the top to its last row 90 pixels a
// frame, the pages asked for as the end comes near, then back up. A frame is the time
// from the scroll step to the swap of the first frame that shows it: the tiles that
// come into view, the scene's synchronisation and its drawing. Nothing is read back
// while scrolling (only one picture at the end, to check that tiles were drawn).
// Reports p50, p99 and the worst frame (p99 aim under 16 ms), the interface thread's
// processor time per frame, the pages asked for and the assets held at the end (a run
// that never reaches all 10,000 fails), and the renderer in its label.
//
// QM_BENCH_SOFTWARE=1 draws offscreen with the software scene graph instead (what the
// tests use), for comparison.

#include "bench_home.h"

#include "app/services/local/fake_local_service.h"
#include "desktop/views/media_library/media_library_page.h"
#include "foundation/values.h"
#include "services/local/media/library_location_service.h"
#include "services/local/quillmere_paths.h"
#include "support/fake_http_server.h"
#include "support/private_x_server.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSGRendererInterface>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kAssets = 10'000;
constexpr int kStepPx = 90;

const char *const kKinds[] = {"visual-image", "visual-video", "audio-sfx", "audio-music", "visual-image", "template"};

QByteArray thumbnail(int i) {
    QImage image(360, 300, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 360, 300);
    g.setColorAt(0, QColor::fromHsv((i * 37) % 360, 140, 120));
    g.setColorAt(1, QColor::fromHsv((i * 37 + 90) % 360, 160, 220));
    p.fillRect(image.rect(), g);
    p.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return jpeg;
}

QVariantMap asset(int i) {
    const QString kind = QString::fromLatin1(kKinds[i % 6]);
    QVariantMap tech;
    if (kind.startsWith(QLatin1String("audio")) || kind == QLatin1String("visual-video"))
        tech.insert(QStringLiteral("durationSec"), 3.5 + i % 90);
    else
        tech = {{"width", 4032}, {"height", 3024}};
    return {{"id", QStringLiteral("a%1").arg(i)},
            {"kind", kind},
            {"name", QStringLiteral("Asset %1 — harbour at dusk.jpg").arg(i)},
            {"bytes", 120'000 + (i * 7919) % 90'000'000},
            {"tags", QVariantList{"harbour", "evening"}},
            {"tech", tech}};
}

// The service's files where the client looks for them, owner-only.
bool publishService(qm::test::FakeHttpServer &service) {
    const QString folder = qm::test::localServiceFolder();
    QDir().mkpath(folder);
    const QList<std::pair<QString, QByteArray>> files = {
        {QStringLiteral("endpoint.json"),
         qm::json::encode(QVariantMap{{"port", service.port()}, {"pid", QCoreApplication::applicationPid()}})},
        {QStringLiteral("token"), QByteArray(40, 't')}};
    for (const auto &[name, bytes] : files) {
        QFile file(QDir(folder).filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(bytes);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    qm::test::answerHealth(service);
    return true;
}

std::atomic<int> g_pages{0};

// The frames of a window as its render loop draws them, on whichever thread it draws.
// A frame is numbered when the scene is synchronised (the interface thread waits
// meanwhile, so a frame numbered after a change shows it); its swap is timed there.
class FrameClock {
public:
    explicit FrameClock(QQuickWindow *window) : m_window(window) {
        m_clock.start();
        QObject::connect(
            window, &QQuickWindow::beforeSynchronizing, window, [this] { ++m_synced; }, Qt::DirectConnection);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                m_swappedNs.store(m_clock.nsecsElapsed());
                m_swapped.store(m_synced.load());
            },
            Qt::DirectConnection);
    }
    // The milliseconds from change() to the swap of the first frame that shows it; -1
    // when none is drawn within 5 s.
    double frameAfter(const std::function<void()> &change) {
        const int before = m_synced.load();
        const qint64 start = m_clock.nsecsElapsed();
        change();
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        const auto woken = QObject::connect(m_window, &QQuickWindow::frameSwapped, &loop, [&] {
            if (m_swapped.load() > before)
                loop.quit();
        });
        if (m_swapped.load() <= before)
            loop.exec();
        QObject::disconnect(woken);
        if (m_swapped.load() <= before)
            return -1;
        return double(m_swappedNs.load() - start) / 1e6;
    }

private:
    QQuickWindow *m_window;
    QElapsedTimer m_clock;
    std::atomic<int> m_synced{0};
    std::atomic<int> m_swapped{0};
    std::atomic<qint64> m_swappedNs{0};
};

// The scene graph the window draws with, as a label: "software", or "opengl" and the
// GL renderer.
QString rendererOf(QQuickWindow *window) {
    QSGRendererInterface *ri = window->rendererInterface();
    if (!ri || ri->graphicsApi() == QSGRendererInterface::Software)
        return QStringLiteral("software");
    if (ri->graphicsApi() != QSGRendererInterface::OpenGL)
        return QStringLiteral("api %1").arg(int(ri->graphicsApi()));
    return QStringLiteral("opengl");
}

void scriptService(qm::test::FakeHttpServer &service) {
    QList<QByteArray> thumbs;
    for (int i = 0; i < 24; ++i)
        thumbs << thumbnail(i);
    service.route("GET", "/media/thumb").handle([thumbs](const qm::test::RecordedRequest &request) {
        const int n = request.queryValue(QStringLiteral("id")).mid(1).toInt();
        return qm::test::Response{200, thumbs[n % thumbs.size()], {{"content-type", "image/jpeg"}}};
    });
    service.route("POST", "/rpc").handle([](const qm::test::RecordedRequest &request) {
        const QVariantMap call = request.jsonMap();
        const QString method = call.value("method").toString();
        const QVariantMap params = call.value("params").toMap();
        QVariantMap result;
        if (method == QLatin1String("library.stats")) {
            result = {{"total", kAssets}, {"bytes", 412'000'000'000LL}, {"searchable", QVariantMap{{"percent", 100}}}};
        } else if (method == QLatin1String("media.search")) {
            ++g_pages;
            const int offset = params.value("offset").toInt();
            const int limit = params.value("limit").toInt();
            QVariantList items;
            for (int i = offset; i < std::min(kAssets, offset + limit); ++i)
                items << asset(i);
            result = {{"items", items}, {"total", kAssets}, {"vector", QVariantMap{{"active", false}}}};
        } else if (method == QLatin1String("library.types")) {
            result = {{"types", QVariantList{}}};
        } else if (method == QLatin1String("library.sources")) {
            result = {{"sources", QVariantList{}}};
        }
        return qm::test::Response::json(200, QVariantMap{{"ok", true}, {"result", result}});
    });
}

// The scripted service on a thread of its own, as the real one is a program of its
// own: the interface thread's frames hold only the page's work.
class ServiceThread {
public:
    ServiceThread() {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                m_service = std::make_unique<qm::test::FakeHttpServer>();
                m_published = publishService(*m_service);
                scriptService(*m_service);
            },
            Qt::BlockingQueuedConnection);
    }
    ~ServiceThread() {
        QMetaObject::invokeMethod(
            &m_context, [this] { m_service.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    bool published() const { return m_published; }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<qm::test::FakeHttpServer> m_service;
    bool m_published = false;
};

void BM_MediaLibraryScroll(benchmark::State &state) {
    ServiceThread service;
    if (!service.published()) {
        state.SkipWithError("the service's files could not be written");
        return;
    }
    for (auto _ : state) {
        g_pages = 0;
        qm::test::QmlHarness harness;
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize({1280, 800});
        harness.loadInline("import QtQuick\nimport Quillmere\nItem { width: 1280; height: 800\n"
                           " MediaLibraryScreen { anchors.fill: parent } }");
        harness.waitForRendering();
        auto *page =
            harness.find(QStringLiteral("mediaLibraryScreen"))->property("library").value<qm::MediaLibraryPage *>();
        if (!page || !qm::bench::turnUntil([&] { return page->answered() && page->count() > 0; }, 20'000)) {
            state.SkipWithError("the library's first page never came");
            return;
        }
        QQuickItem *grid = harness.find(QStringLiteral("mediaLibraryGrid"));

        FrameClock clock(harness.window());
        std::vector<double> frames;
        QElapsedTimer total;
        total.start();
        // The interface thread's own processor time per frame too: on a loaded machine the
        // wall time also holds the waits for a core.
        std::vector<double> cpuFrames;
        const auto threadCpuMs = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
        };
        bool drawn = true;
        const auto stepOnce = [&](double y) {
            const double cpuStart = threadCpuMs();
            const double ms = clock.frameAfter([&] { grid->setProperty("contentY", y); });
            drawn = drawn && ms >= 0;
            frames.push_back(ms);
            cpuFrames.push_back(threadCpuMs() - cpuStart);
        };
        // Down until every asset is held and the last row is reached, then back up.
        double y = 0;
        double longestWaitMs = 0;
        for (;;) {
            if (page->count() >= kAssets && grid->property("atYEnd").toBool())
                break;
            if (grid->property("atYEnd").toBool()) {
                // At the end of what is held: the next page is on its way (10 s at most).
                const int before = page->count();
                QElapsedTimer waited;
                waited.start();
                if (!qm::bench::turnUntil([&] { return page->count() > before || !grid->property("atYEnd").toBool(); },
                                          10'000))
                    break;
                longestWaitMs = std::max(longestWaitMs, waited.nsecsElapsed() / 1e6);
                y = grid->property("contentY").toDouble();
                continue;
            }
            y += kStepPx;
            stepOnce(y);
        }
        const int held = page->count();
        for (y -= kStepPx; y > 0; y -= kStepPx)
            stepOnce(y);
        stepOnce(0);
        if (!drawn) {
            state.SkipWithError("a scroll step was never drawn");
            return;
        }
        // One picture at the end, back at the top: the first tile's panel is drawn over
        // the page's background.
        const QImage shot = harness.grab();
        QQuickItem *first = harness.tryFind(QStringLiteral("mediaTile_a0"));
        const QPoint inTile = first ? first->mapToScene({8, first->height() - 6}).toPoint() : QPoint();
        if (!first || shot.isNull() || shot.pixelColor(inTile) == shot.pixelColor(2, shot.height() - 2)) {
            state.SkipWithError("the first tile is not drawn after scrolling back");
            return;
        }
        if (held < kAssets) {
            std::fprintf(stderr, "held %d of %d after %zu frames (%d pages asked)\n", held, kAssets, frames.size(),
                         g_pages.load());
            state.SkipWithError("the grid never held every asset");
            return;
        }
        state.SetLabel(rendererOf(harness.window()).toStdString());
        state.counters["assets"] = held;
        state.counters["pages"] = g_pages.load();
        state.counters["longest_wait_ms"] = longestWaitMs;
        state.counters["frames"] = static_cast<double>(frames.size());
        state.counters["p50_ms"] = qm::bench::percentile(frames, 0.50);
        state.counters["p99_ms"] = qm::bench::percentile(frames, 0.99);
        state.counters["cpu_p50_ms"] = qm::bench::percentile(cpuFrames, 0.50);
        state.counters["cpu_p99_ms"] = qm::bench::percentile(cpuFrames, 0.99);
        state.counters["max_ms"] = *std::max_element(frames.begin(), frames.end());
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
        for (const QString &warning : harness.warnings())
            std::fprintf(stderr, "QML: %s\n", qPrintable(warning));
    }
}
BENCHMARK(BM_MediaLibraryScroll)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    const bool software = qEnvironmentVariable("QM_BENCH_SOFTWARE") == QLatin1String("1");
    // The window on an X server of its own, drawn as the program draws it there (the
    // tests' harness picks the software scene graph unless QT_QUICK_BACKEND names one;
    // "rhi" is the platform's default).
    std::unique_ptr<qm::test::PrivateXServer> x;
    if (!software) {
        x = std::make_unique<qm::test::PrivateXServer>(1920, 1080);
        if (!x->ok()) {
            std::fprintf(stderr, "no X server (Xvfb) could be started\n");
            return 1;
        }
        qputenv("DISPLAY", x->display().toUtf8());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_QUICK_BACKEND", "rhi");
    }
    QGuiApplication app(argc, argv);
    qm::bench::prepareSignedInChat();
    qputenv("QUILLMERE_PRIVATE_DIR", (home.path() + QStringLiteral("/private")).toUtf8());
    qputenv("QUILLMERE_LOCAL_SERVICE", "off");
    const QString library = home.path() + QStringLiteral("/library");
    QDir().mkpath(library + QStringLiteral("/_index"));
    QFile catalog(library + QStringLiteral("/_index/catalog.jsonl"));
    if (catalog.open(QIODevice::WriteOnly))
        catalog.write("{}\n");
    catalog.close();
    qputenv(qm::LibraryLocationService::kEnvVar, library.toUtf8());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
