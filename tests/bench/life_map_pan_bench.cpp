// The life map over a busy day: 300 stays at places around the city with a trip
// between each two, served by a scripted backend on loopback; the map screen
// (MapScreen.qml: our tile map with its dotted path and 300 numbered pins, the sheet
// with the day's timeline) drawn offscreen at 900 x 820 with the software scene graph,
// without tiles.
//
// BM_LifeMapPan: 240 drags of the map by a few pixels; for each the time from the pan
// to the drawn frame, p50 and p99 (aim under 16 ms). A run fails when the day does not
// arrive whole or a pan is never drawn.

#include "bench_home.h"

#include "core/api_client.h"
#include "features/map/controller/map_controller.h"
#include "platform/kv/settings_box.h"
#include "routes/app_navigator.h"
#include "support/fake_http_server.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QSGRendererInterface>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kStays = 300;
constexpr int kPans = 240;
const QSize kScreen(900, 820);

std::unique_ptr<QQmlEngine> g_engine;

QVariantMap busyDay(const QDate &day) {
    QVariantList segments;
    QDateTime at(day, QTime(0, 10));
    for (int i = 0; i < kStays; ++i) {
        // Places on a spiral around the centre; every fifth stay returns to an earlier one.
        const int place = i % 5 == 4 ? i - 3 : i;
        const double angle = place * 0.37, radius = 0.002 + place * 0.00012;
        const QVariantMap where{{"id", QStringLiteral("p%1").arg(place)},
                                {"lat", 17.385 + radius * std::sin(angle)},
                                {"lng", 78.4867 + radius * std::cos(angle)},
                                {"label", place % 3 == 0 ? QStringLiteral("Place %1").arg(place) : QString()}};
        segments << QVariantMap{{"kind", "stay"},
                                {"start", at.toString(Qt::ISODate)},
                                {"end", at.addSecs(180).toString(Qt::ISODate)},
                                {"minutes", 3},
                                {"place", where}};
        at = at.addSecs(180);
        if (i + 1 < kStays) {
            segments << QVariantMap{{"kind", "move"},
                                    {"start", at.toString(Qt::ISODate)},
                                    {"end", at.addSecs(120).toString(Qt::ISODate)},
                                    {"minutes", 2},
                                    {"distance_m", 300 + i},
                                    {"activity", i % 2 ? "walking" : "in_vehicle"}};
            at = at.addSecs(120);
        }
    }
    return {{"date", day.toString(Qt::ISODate)},
            {"headline", "A long day around town"},
            {"tracked", true},
            {"segments", segments},
            {"totals", QVariantMap{{"distance_m", 120'000}, {"active_min", 600}}}};
}

using qm::bench::percentile;
using qm::bench::turnUntil;

void BM_LifeMapPan(benchmark::State &state) {
    for (auto _ : state) {
        qm::bench::TimedWindow window(kScreen);
        window.start();
        QQmlComponent component(g_engine.get(), QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/") +
                                                     qm::AppNavigator::screenView(QStringLiteral("MapScreen"))));
        std::unique_ptr<QQuickItem> screen(qobject_cast<QQuickItem *>(component.create()));
        if (!screen) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            state.SkipWithError("the map screen did not load");
            return;
        }
        screen->setSize(kScreen);
        if (!window.show(screen.get())) {
            state.SkipWithError("the map was never drawn");
            return;
        }
        auto *controller = screen->property("controller").value<qm::MapViewController *>();
        auto *canvas = screen->property("canvas").value<QQuickItem *>();
        if (!turnUntil([&] { return controller->tracked() && !controller->loading(); }, 30'000) ||
            controller->day().segments.size() != 2 * kStays - 1) {
            state.SkipWithError("the day did not arrive whole");
            return;
        }
        turnUntil([] { return false; }, 400);
        const int pins = controller->pinsForView().size();

        QElapsedTimer clock;
        clock.start();
        qint64 pannedNs = -1, drawnNs = -1;
        const auto frame = QObject::connect(window.window.get(), &QQuickWindow::frameSwapped, [&] {
            if (pannedNs >= 0 && drawnNs < 0)
                drawnNs = clock.nsecsElapsed();
        });
        std::vector<double> frameMs;
        for (int pan = 0; pan < kPans; ++pan) {
            // Back and forth, so the day stays in view.
            const double dx = (pan / 20) % 2 ? -6 : 6, dy = (pan / 10) % 2 ? -3 : 3;
            drawnNs = -1;
            pannedNs = clock.nsecsElapsed();
            QMetaObject::invokeMethod(canvas, "pan", Q_ARG(double, dx), Q_ARG(double, dy));
            if (!turnUntil([&] { return drawnNs >= 0; }, 5'000)) {
                state.SkipWithError("a pan was never drawn");
                break;
            }
            frameMs.push_back(double(drawnNs - pannedNs) / 1e6);
        }
        QObject::disconnect(frame);
        if (frameMs.empty())
            return;
        state.counters["pins"] = pins;
        state.counters["p50 ms"] = percentile(frameMs, 0.5);
        state.counters["p99 ms"] = percentile(frameMs, 0.99);
    }
}
BENCHMARK(BM_LifeMapPan)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    qunsetenv("QUILLMERE_MAP_TILES");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    qm::bench::prepareSignedInChat();
    qm::test::await(qm::platform::Platform::instance().settings().open());
    qm::test::FakeHttpServer server;
    const QDate today = qm::Clock::instance().now().toLocalTime().date();
    server.route("GET", "/api/v1/life-track/map/day").json(200, busyDay(today));
    qunsetenv(qm::ApiClient::kBaseUrlEnvVar);
    qm::ApiClient::setEmbeddedBaseUrl(server.baseUrl());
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
