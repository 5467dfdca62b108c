// The music library over 5,000 tracks of one avatar (50 library documents of 100
// songs in the embedded store, followed live by the library's controller).
//
// BM_MusicSearchKeystroke: "love song" typed one letter at a time; the time for each
// letter to re-rank the library and give the page its body, counts and table rows,
// p50 and p99; aim under 8 ms.
// BM_MusicShelves: the home's shelves (recently played, trending, made for the avatar,
// recently added; trending from a scripted backend on loopback) computed once; aim under
// 20 ms.
// BM_MusicTableScroll: the Music page drawn offscreen with all 5,000 tracks in its
// table, scrolled four rows a frame over the first 2,000 rows; the time per drawn
// frame, p50 and p99; aim p99 under 16 ms.

#include "bench_home.h"

#include "core/api_client.h"
#include "desktop/views/music/desktop_music_page.h"
#include "features/main/controller/home_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "support/fake_http_server.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSGRendererInterface>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kDocuments = 50;
constexpr int kPerDocument = 100;
std::unique_ptr<qm::DesktopMusicPage> g_page;

QVariantList songs(int doc) {
    static const QStringList moods = {"Calm", "Bright", "Dark", "Dreamy", "Energetic", "Melancholy"};
    static const QStringList words = {"Love", "Song", "River", "Night", "City", "Rain", "Gold", "Echo", "Tide"};
    QVariantList out;
    for (int i = 0; i < kPerDocument; ++i) {
        const int n = doc * kPerDocument + i;
        out << QVariantMap{
            {"music_url", QStringLiteral("music/bench/%1.mp3").arg(n)},
            {"title",
             words.at(n % words.size()) + "-" + words.at((n / 7) % words.size()) + QStringLiteral(" %1").arg(n)},
            {"music_id", QStringLiteral("m%1").arg(n)},
            {"status", "completed"},
            {"avatarId", "av1"},
            {"avatar_name", "Ada"},
            {"mood", moods.at(n % moods.size())},
            {"style", "lofi"},
            {"tags", QVariantList{"chill", "night"}},
            {"lyrics", QStringLiteral("a line about the river and the city lights %1 ").arg(n).repeated(6)},
            {"play_count", n % 40},
            {"created_at",
             QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(n) * 3600).toString(Qt::ISODate)}};
    }
    return out;
}

void BM_MusicSearchKeystroke(benchmark::State &state) {
    const QString query = QStringLiteral("love song");
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 1; i <= query.size(); ++i) {
            QElapsedTimer t;
            t.start();
            g_page->setSearchText(query.left(i));
            // What the page reads after a keystroke: the body, the counts and the rows a
            // window of the table draws.
            benchmark::DoNotOptimize(g_page->body());
            benchmark::DoNotOptimize(g_page->countsLine());
            auto *rows = static_cast<QAbstractItemModel *>(g_page->rowsModel());
            const int drawn = std::min(rows->rowCount(), 20);
            for (int r = 0; r < drawn; ++r)
                benchmark::DoNotOptimize(rows->data(rows->index(r, 0), Qt::UserRole));
            ms.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        g_page->clearSearch();
    }
    state.counters["p50_ms"] = qm::bench::percentile(ms, 0.5);
    state.counters["p99_ms"] = qm::bench::percentile(ms, 0.99);
}
BENCHMARK(BM_MusicSearchKeystroke)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_MusicShelves(benchmark::State &state) {
    for (auto _ : state) {
        const QVariantList shelves = g_page->shelves();
        benchmark::DoNotOptimize(shelves.size());
    }
}
BENCHMARK(BM_MusicShelves)->Iterations(20)->Unit(benchmark::kMillisecond);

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

void BM_MusicTableScroll(benchmark::State &state) {
    qm::test::QmlHarness harness;
    harness.addImportPath(qm::kQmlImportPath);
    harness.setWindowSize({1280, 820});
    harness.loadInline("import QtQuick\nimport Quillmere\nDesktopMusicView { width: 1280; height: 820 }\n");
    auto *page = qobject_cast<qm::DesktopMusicPage *>(harness.rootObject()->property("music").value<QObject *>());
    page->select(qm::MusicLibraryController::kAllTracks);
    QQuickItem *list = nullptr;
    qm::bench::turnUntil(
        [&] {
            list = harness.tryFind("musicTableRows");
            return list && list->property("count").toInt() == kDocuments * kPerDocument;
        },
        10'000);
    harness.waitForRendering();
    std::vector<double> frames;
    for (auto _ : state) {
        list->setProperty("contentY", 0);
        harness.waitForRendering();
        for (qreal y = 0; y < 2000 * 46; y += 4 * 46)
            frames.push_back(frameAfter(harness.window(), [&] { list->setProperty("contentY", y); }));
    }
    state.counters["rows"] = list->property("count").toDouble();
    state.counters["frames"] = double(frames.size());
    state.counters["p50_ms"] = qm::bench::percentile(frames, 0.5);
    state.counters["p99_ms"] = qm::bench::percentile(frames, 0.99);
    page->select(QString());
}
BENCHMARK(BM_MusicTableScroll)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    // Trending comes from a scripted backend on loopback: a full shelf of 12, and no
    // request leaves the computer.
    qm::test::FakeHttpServer backend;
    QVariantList trending;
    for (int i = 0; i < 12; ++i)
        trending << QVariantMap{{"music_id", QStringLiteral("t%1").arg(i)},
                                {"music_title", QStringLiteral("Trending %1").arg(i)},
                                {"music_url", QStringLiteral("https://cdn.example/t%1.mp3").arg(i)}};
    backend.routePrefix("GET", "/api/music/recommendations/")
        .json(200, QVariantMap{{"recommendation_type", "trending"}, {"music", trending}});
    qputenv(qm::ServerAddresses::kMainEnvVar, backend.baseUrl().toUtf8());
    qm::bench::prepareSignedInChat();
    qm::test::await(qm::platform::Platform::instance().settings().open());
    auto &documents = qm::platform::Platform::instance().documents();
    const QString uid = qm::platform::Platform::instance().auth().currentUser()->uid;
    qm::test::await(documents.set(qm::platform::DocumentStore::doc("users/" + uid),
                                  QVariantMap{{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Ada"}}}}));
    for (int doc = 0; doc < kDocuments; ++doc)
        qm::test::await(
            documents.set(qm::platform::DocumentStore::doc(
                              QStringLiteral("users/%1/music/2025-%2").arg(uid).arg(doc, 3, 10, QLatin1Char('0'))),
                          QVariantMap{{"songs", songs(doc)}}));
    QVariantList recent;
    for (int i = 0; i < 50; ++i)
        recent << QStringLiteral("m%1").arg(i * 97);
    qm::test::await(documents.set(qm::platform::DocumentStore::doc("users/" + uid + "/playlists/recently_played"),
                                  QVariantMap{{"name", "Recently played"}, {"track_ids", recent}}));
    qm::Services::instance().put(std::make_shared<qm::HomeController>(), {}, true);
    g_page = std::make_unique<qm::DesktopMusicPage>();
    const bool loaded = qm::bench::turnUntil(
        [] {
            return g_page->controller().avatarTracks().size() == kDocuments * kPerDocument &&
                   g_page->controller().recentlyPlayedPlaylist().has_value() &&
                   !g_page->controller().trendingMusic().isEmpty();
        },
        60'000);
    std::fprintf(stderr, "%lld tracks followed live (%s)\n",
                 static_cast<long long>(g_page->controller().avatarTracks().size()), loaded ? "ready" : "timed out");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    g_page.reset();
    qm::Services::instance().remove<qm::MusicLibraryController>({}, true);
    qm::Services::instance().remove<qm::HomeController>({}, true);
    qm::platform::Platform::instance().reset();
    return loaded ? 0 : 1;
}
