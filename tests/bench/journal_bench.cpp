// The desktop journal over a journal of 5,000 entries (the home controller reading them
// from the embedded store, ten to a page), drawn offscreen at 1280 x 820 with the
// software scene graph.
//
// BM_JournalFirstPage: from loading the page to its first drawn frame with the first
// page of rows; aim under 150 ms.
// BM_JournalScroll: 1,000 loaded rows scrolled from top to bottom in steps of 90 px;
// the time per drawn frame, p50 and p99; aim p99 under 16 ms.
// BM_JournalSearch: "river walk" typed into the search one letter at a time over the
// 1,000 loaded rows; the time from each letter to the drawn frame, p50 and p99.
// BM_JournalWaveFrame: one paint of the seven-row energy wave; aim under 4 ms.

#include "bench_home.h"

#include "common/storage_prefs/storage_prefs.h"
#include "features/journal/chakra_wave_plot.h"
#include "features/journal/journal_page_controller.h"
#include "features/main/controller/home_controller.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "models/journal/journal_dates.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSGRendererInterface>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kEntries = 5000;
constexpr int kLoadedRows = 1000;
std::shared_ptr<qm::HomeController> g_home;

QVariantList chakras(int i) {
    static const QStringList names = {"Crown", "Third Eye", "Throat", "Heart", "Solar Plexus", "Sacral", "Root"};
    QVariantList out;
    for (int k = 0; k < 7; ++k)
        out << QVariantMap{{"name", names.at(k)},
                           {"score", ((i * 7 + k * 13) % 21 - 10) / 12.0},
                           {"explanation", "A reading of the day."}};
    return out;
}

QVariantList journal() {
    const QDateTime now = qm::Clock::instance().now().toUTC();
    QVariantList out;
    for (int i = 0; i < kEntries; ++i)
        out << QVariantMap{
            {"id", QStringLiteral("E%1").arg(i, 7, 10, QLatin1Char('0'))},
            {"date", qm::StoragePrefs::isoDateText(now.addSecs(-i * 5400))},
            {"title", i % 9 == 0 ? QStringLiteral("River walk %1").arg(i) : QStringLiteral("Day %1").arg(i)},
            {"entry", QStringLiteral("Walked for a while and thought about the week ahead, entry %1.").arg(i)},
            {"analysis", "A calm day with a little worry underneath."},
            {"keywords", QVariantList{"walk", "week"}},
            {"emotions", QVariantList{"calm"}},
            {"avatar_id", "av1"},
            {"chakras", chakras(i)}};
    return out;
}

struct Page {
    qm::test::QmlHarness harness;
    qm::JournalPageController *controller = nullptr;
    QQuickItem *list = nullptr;
};

std::unique_ptr<Page> openPage(qint64 *firstFrameNs) {
    auto page = std::make_unique<Page>();
    page->harness.addImportPath(qm::kQmlImportPath);
    page->harness.setWindowSize({1280, 820});
    QElapsedTimer timer;
    timer.start();
    page->harness.loadInline("import QtQuick\nimport Quillmere\nDesktopJournalView { width: 1280; height: 820 }\n");
    page->controller = page->harness.rootObject()->property("controller").value<qm::JournalPageController *>();
    page->list = page->harness.tryFind("journalList");
    qm::bench::turnUntil([&] { return page->controller && page->controller->visibleCount() > 0; }, 10'000);
    page->harness.waitForRendering();
    if (firstFrameNs)
        *firstFrameNs = timer.nsecsElapsed();
    return page;
}

// Turns the loop until the window drew a frame; the time it took.
double frameAfter(QQuickWindow *window, const std::function<void()> &change) {
    int frames = 0;
    const auto c = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
    QElapsedTimer timer;
    timer.start();
    change();
    window->update();
    qm::bench::turnUntil([&] { return frames > 0; }, 5000);
    QObject::disconnect(c);
    return double(timer.nsecsElapsed()) / 1e6;
}

void BM_JournalFirstPage(benchmark::State &state) {
    std::vector<double> times;
    for (auto _ : state) {
        for (int i = 0; i < 6; ++i) {
            qint64 ns = 0;
            auto page = openPage(&ns);
            times.push_back(double(ns) / 1e6);
        }
    }
    std::vector<double> later(times.begin() + 1, times.end());
    state.counters["first_ms"] = times.front();
    state.counters["median_ms"] = qm::bench::percentile(later, 0.5);
    state.counters["worst_ms"] = qm::bench::percentile(later, 1.0);
}
BENCHMARK(BM_JournalFirstPage)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_JournalScroll(benchmark::State &state) {
    auto page = openPage(nullptr);
    while (g_home->entries().size() < kLoadedRows && g_home->hasMoreEntries()) {
        const qsizetype before = g_home->entries().size();
        g_home->loadMoreEntries();
        qm::bench::turnUntil([&] { return g_home->entries().size() > before; }, 5000);
    }
    std::vector<double> frames;
    for (auto _ : state) {
        page->list->setProperty("contentY", 0);
        page->harness.waitForRendering();
        const qreal end = page->list->property("contentHeight").toReal();
        for (qreal y = 0; y < end; y += 90)
            frames.push_back(frameAfter(page->harness.window(), [&] { page->list->setProperty("contentY", y); }));
    }
    state.counters["rows"] = double(page->controller->visibleCount());
    state.counters["frames"] = double(frames.size());
    state.counters["p50_ms"] = qm::bench::percentile(frames, 0.5);
    state.counters["p99_ms"] = qm::bench::percentile(frames, 0.99);
}
BENCHMARK(BM_JournalScroll)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_JournalSearch(benchmark::State &state) {
    auto page = openPage(nullptr);
    std::vector<double> frames;
    for (auto _ : state) {
        const QString words = QStringLiteral("river walk");
        for (int i = 1; i <= words.size(); ++i)
            frames.push_back(frameAfter(page->harness.window(), [&] { page->controller->setQuery(words.left(i)); }));
        page->controller->setQuery(QString());
    }
    state.counters["loaded"] = double(g_home->entries().size());
    state.counters["p50_ms"] = qm::bench::percentile(frames, 0.5);
    state.counters["p99_ms"] = qm::bench::percentile(frames, 0.99);
}
BENCHMARK(BM_JournalSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_JournalWaveFrame(benchmark::State &state) {
    qm::ChakraWavePlot plot;
    plot.setWidth(420);
    plot.setChakras(chakras(3));
    plot.setHistory({chakras(4), chakras(5)});
    plot.setAverages({{"heart", 0.1}, {"root", -0.1}, {"mind", 0.2}});
    plot.setCounts({{"heart", 9}, {"root", 9}, {"mind", 9}});
    plot.setHeight(plot.plotHeight());
    QImage image(420, int(plot.plotHeight()), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> frames;
    int step = 0;
    for (auto _ : state) {
        plot.setDrawProgress((step++ % 60) / 59.0);
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&image);
        plot.paint(&painter);
        painter.end();
        frames.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["p50_ms"] = qm::bench::percentile(frames, 0.5);
    state.counters["p99_ms"] = qm::bench::percentile(frames, 0.99);
}
BENCHMARK(BM_JournalWaveFrame)->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    qm::bench::prepareSignedInChat();
    qm::test::await(qm::platform::Platform::instance().settings().open());
    const QString uid = qm::platform::Platform::instance().auth().currentUser()->uid;
    qm::test::await(qm::platform::Platform::instance().documents().set(
        qm::platform::DocumentStore::doc("users/" + uid),
        QVariantMap{{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Ada"}}}}));
    QElapsedTimer storing;
    storing.start();
    qm::platform::Platform::instance().preferences().setString(qm::StoragePrefs::kEntriesKey,
                                                               QString::fromUtf8(qm::json::encode(journal())));
    std::fprintf(stderr, "%d entries stored in %.0f ms\n", kEntries, double(storing.nsecsElapsed()) / 1e6);
    g_home = std::make_shared<qm::HomeController>();
    qm::Services::instance().put<qm::HomeController>(g_home, {}, true);
    qm::bench::turnUntil([] { return g_home->hasCurrentAvatar(); }, 10'000);
    QElapsedTimer reading;
    reading.start();
    qm::test::await(g_home->getAllEntries());
    std::fprintf(stderr, "the first page of %lld entries read in %.1f ms\n",
                 static_cast<long long>(g_home->entries().size()), double(reading.nsecsElapsed()) / 1e6);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    qm::Services::instance().remove<qm::HomeController>({}, true);
    g_home.reset();
    qm::platform::Platform::instance().reset();
    return 0;
}
