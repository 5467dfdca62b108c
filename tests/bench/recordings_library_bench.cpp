// The recordings screen over a library of 2,000 recordings of three segments each on
// the embedded store (RecordingsScreen.qml drawn offscreen at 720 x 900 with the
// software scene graph).
//
// BM_RecordingsFirstPage: from creating the screen to the first frame that shows the
// first page of recordings (aim under 150 ms).
// BM_RecordingsPageToEnd: the audio list scrolled by 240 pixels a step until every
// recording is listed and the list's end is reached, older pages fetched as it nears
// the end and every listed recording's segments followed; for each step the time to
// its drawn frame, counted from the frame before (so work done between frames counts),
// p50 and p99 (aim under 16 ms). A run fails when a page never comes
// or a step is never drawn.

#include "bench_home.h"

#include "features/recordings/controller/recordings_screen_model.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "routes/app_navigator.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QSGRendererInterface>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kRecordings = 2000;
constexpr int kSegments = 3;
const QSize kScreen(720, 900);

std::unique_ptr<QQmlEngine> g_engine;

using qm::bench::percentile;
using qm::bench::turnUntil;

QCoro::Task<void> seedLibrary() {
    auto &store = qm::platform::Platform::instance().documents();
    const QString uid = qm::platform::Platform::instance().auth().currentUser()->uid;
    const QString base = QStringLiteral("users/") + uid + QStringLiteral("/recordings/");
    const QDateTime newest = qm::Clock::instance().now();
    auto batch = store.batch();
    for (int i = 0; i < kRecordings; ++i) {
        qm::RecordingSession r;
        r.id = QStringLiteral("rec%1").arg(i, 4, 10, QLatin1Char('0'));
        r.title = QStringLiteral("Conversation %1").arg(i);
        // About six recordings a day, newest first.
        r.createdAt = newest.addSecs(-qint64(i) * 4 * 3600);
        r.durationMs = 15 * 60'000;
        r.audioUrl = QStringLiteral("https://storage.example/") + r.id + QStringLiteral(".aac");
        batch.set(qm::platform::DocumentReference(base + r.id), r.toFirestore());
        for (int s = 0; s < kSegments; ++s) {
            qm::RecordingSegment segment;
            segment.id = QStringLiteral("s%1").arg(s);
            segment.recordingId = r.id;
            segment.index = s;
            segment.startMs = s * 300'000;
            segment.endMs = (s + 1) * 300'000;
            segment.transcriptStatus = s == 0 ? qm::TranscriptStatus::done : qm::TranscriptStatus::none;
            batch.set(qm::platform::DocumentReference(base + r.id + QStringLiteral("/segments/") + segment.id),
                      segment.toFirestore());
        }
        if (batch.size() >= 400) {
            auto committing = batch.commit();
            co_await std::move(committing);
            batch = store.batch();
        }
    }
    if (batch.size() > 0) {
        auto committing = batch.commit();
        co_await std::move(committing);
    }
}

struct Screen {
    qm::bench::TimedWindow window{kScreen};
    std::unique_ptr<QQuickItem> item;
    qm::RecordingsScreenModel *model = nullptr;
    QQuickItem *list = nullptr;
};

bool open(Screen &screen, benchmark::State &state) {
    screen.window.start();
    QQmlComponent component(g_engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/") +
                                                 qm::AppNavigator::screenView(QStringLiteral("RecordingsScreen"))));
    screen.item.reset(qobject_cast<QQuickItem *>(component.create()));
    if (!screen.item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        state.SkipWithError("the recordings screen did not load");
        return false;
    }
    screen.item->setSize(kScreen);
    if (!screen.window.show(screen.item.get())) {
        state.SkipWithError("the screen was never drawn");
        return false;
    }
    screen.model = screen.item->property("library").value<qm::RecordingsScreenModel *>();
    screen.list = screen.item->findChild<QQuickItem *>(QStringLiteral("recordingsList"));
    return screen.model && screen.list;
}

void close(Screen &screen) {
    screen.item.reset();
    qm::Services::instance().remove<qm::RecordingsController>({}, true);
    qm::Services::instance().remove<qm::VideoLibraryController>({}, true);
    turnUntil([] { return false; }, 100);
}

void BM_RecordingsFirstPage(benchmark::State &state) {
    for (auto _ : state) {
        Screen screen;
        if (!open(screen, state))
            return;
        // The first frame drawn once the first page is in the list.
        qint64 shownNs = -1;
        const auto frame = QObject::connect(screen.window.window.get(), &QQuickWindow::frameSwapped, [&] {
            if (shownNs < 0 && !screen.model->loading() && screen.list->isVisible())
                shownNs = screen.window.clock.nsecsElapsed();
        });
        if (!turnUntil([&] { return shownNs >= 0; }, 10'000)) {
            state.SkipWithError("the first page never came");
            return;
        }
        QObject::disconnect(frame);
        state.counters["rows"] = screen.list->property("count").toInt();
        state.counters["first page ms"] = double(shownNs) / 1e6;
        close(screen);
    }
}
BENCHMARK(BM_RecordingsFirstPage)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RecordingsPageToEnd(benchmark::State &state) {
    for (auto _ : state) {
        Screen screen;
        if (!open(screen, state) || !turnUntil([&] { return !screen.model->loading(); }, 10'000)) {
            state.SkipWithError("the first page never came");
            return;
        }
        turnUntil([] { return false; }, 300);
        QElapsedTimer clock;
        clock.start();
        qint64 movedNs = -1, drawnNs = -1;
        const auto frame = QObject::connect(screen.window.window.get(), &QQuickWindow::frameSwapped, [&] {
            if (movedNs >= 0 && drawnNs < 0)
                drawnNs = clock.nsecsElapsed();
        });
        std::vector<double> frameMs;
        int slowWithPage = 0, slowWithout = 0;
        qint64 lastDrawnNs = -1;
        QElapsedTimer total;
        total.start();
        while (true) {
            const bool atEnd = screen.list->property("atYEnd").toBool();
            if (atEnd && !screen.model->hasMore() && !screen.model->loadingMore())
                break;
            if (total.elapsed() > 120'000) {
                state.SkipWithError("the end was never reached");
                break;
            }
            if (atEnd) {
                // At the end while a page is on its way: wait for it like a person would.
                turnUntil([&] { return !screen.model->loadingMore(); }, 5'000);
                lastDrawnNs = -1;
                continue;
            }
            const int listedBefore = screen.model->audioCount();
            const double y = screen.list->property("contentY").toDouble();
            drawnNs = -1;
            movedNs = clock.nsecsElapsed();
            const double height = screen.list->property("contentHeight").toDouble();
            const double originY = screen.list->property("originY").toDouble();
            const double end = originY + height - screen.list->height();
            screen.list->setProperty("contentY", std::min(y + 240, end));
            if (!turnUntil([&] { return drawnNs >= 0; }, 5'000)) {
                state.SkipWithError("a step was never drawn");
                break;
            }
            // From the frame before when the step followed it at once, so work done
            // after a frame (a page shown, segments read) counts against the next one.
            frameMs.push_back(double(drawnNs - (lastDrawnNs >= 0 ? lastDrawnNs : movedNs)) / 1e6);
            lastDrawnNs = drawnNs;
            if (frameMs.back() > 16)
                (screen.model->audioCount() != listedBefore ? slowWithPage : slowWithout) += 1;
        }
        QObject::disconnect(frame);
        state.counters["listed"] = screen.model->audioCount();
        state.counters["steps"] = double(frameMs.size());
        state.counters["slow with a page"] = slowWithPage;
        state.counters["slow without"] = slowWithout;
        if (!frameMs.empty()) {
            state.counters["p50 ms"] = percentile(frameMs, 0.5);
            state.counters["p99 ms"] = percentile(frameMs, 0.99);
            state.counters["max ms"] = percentile(frameMs, 1.0);
        }
        close(screen);
    }
}
BENCHMARK(BM_RecordingsPageToEnd)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    qm::bench::prepareSignedInChat();
    qm::test::await(qm::platform::Platform::instance().settings().open());
    qm::test::await(seedLibrary());
    g_engine = std::make_unique<QQmlEngine>();
    g_engine->addImportPath(QString::fromLatin1(qm::kQmlImportPath));
    QObject::connect(g_engine.get(), &QQmlEngine::warnings, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            std::fprintf(stderr, "%s\n", qPrintable(warning.toString()));
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_engine.reset();
    return 0;
}
