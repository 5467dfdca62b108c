// The avatar profile over a large account, drawn offscreen at 760 x 1000 on the embedded
// store.
//
// BM_ProfileOpen: the person's own avatar with 2,000 published posts, 500 published
// tracks and 500 published videos. Each iteration opens the profile screen from
// nothing (the engagement totals and the tabs' memories forgotten first) and measures
// from loading the view to the first drawn frame that shows the header with its name
// and counts and the first page of posts; aim under 300 ms. Before the first open the
// Qt modules the workspace's pages import are loaded, as the workspace has done when a
// person opens a profile (QM_BENCH_COLD=1: the profile is the process's first view).
// Reports the first open, p50 and the worst later open, and the UI thread's own time
// for the first and the median open (the machine's load aside).

#include "bench_home.h"

#include "core/api_client.h"
#include "features/main/controller/journal_feed_controller.h"
#include "features/profile/profile_music.h"
#include "features/profile/profile_values.h"
#include "foundation/services.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kPosts = 2000;
constexpr int kTracks = 500;
constexpr int kVideos = 500;

QString g_uid;

void put(const QString &path, const QVariantMap &data) {
    qm::test::await(qm::platform::Platform::instance().documents().set(qm::platform::DocumentStore::doc(path), data));
}

void seed() {
    const QDateTime now = qm::Clock::instance().now();
    put("users/" + g_uid, {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Nova Lake"}}}});
    put("avatars/av1", {{"name", "Nova Lake"},
                        {"userId", g_uid},
                        {"description", "Songs for slow evenings, written after work and recorded in one take."},
                        {"followersCount", 1234}});
    for (int i = 0; i < kPosts; ++i)
        put(QStringLiteral("quill_feed_posts/p%1").arg(i, 4, 10, QLatin1Char('0')),
            {{"avatarId", "av1"},
             {"userId", g_uid},
             {"avatarName", "Nova Lake"},
             {"status", "published"},
             {"contentType", "text"},
             {"content", QStringLiteral("Evening note %1: the harbour, the light on the water and a few words "
                                        "about the day that went by.")
                             .arg(i)},
             {"likes", i % 40},
             {"createdAt", now.addSecs(-60 * i)}});
    for (int i = 0; i < kTracks; ++i)
        put(QStringLiteral("music/t%1").arg(i, 3, 10, QLatin1Char('0')), {{"avatarId", "av1"},
                                                                          {"title", QStringLiteral("Tide %1").arg(i)},
                                                                          {"artist", "Nova Lake"},
                                                                          {"musicUrl", "https://x/t.mp3"},
                                                                          {"viewCount", 1200 + i},
                                                                          {"likeCount", 30},
                                                                          {"createdAt", now.addSecs(-90 * i)}});
    for (int i = 0; i < kVideos; ++i)
        put(QStringLiteral("videos/v%1").arg(i, 3, 10, QLatin1Char('0')), {{"avatarId", "av1"},
                                                                           {"videoUrl", "https://x/v.mp4"},
                                                                           {"viewCount", 15'000},
                                                                           {"likeCount", 12},
                                                                           {"createdAt", now.addSecs(-120 * i)}});
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// What the workspace has loaded before anyone opens a profile: the program's module
// and the Qt modules its pages import (their plugins load once per process). With
// QM_BENCH_COLD=1 the profile is the process's first view instead.
double warmLikeTheWorkspace() {
    if (qgetenv("QM_BENCH_COLD") == "1")
        return 0;
    QElapsedTimer clock;
    clock.start();
    qm::test::QmlHarness harness;
    harness.addImportPath(qm::kQmlImportPath);
    harness.setWindowSize({200, 200});
    harness.loadInline("import QtQuick\nimport QtQuick.Controls\nimport QtMultimedia\nimport Quillmere\n"
                       "Item { width: 200; height: 200; Button { text: AppTheme.fontFamily } }\n");
    harness.waitForRendering();
    return double(clock.nsecsElapsed()) / 1e6;
}

void BM_ProfileOpen(benchmark::State &state) {
    std::vector<double> times;
    std::vector<double> cpu; // the UI thread's own time: what the open costs without the machine's load
    const double workspaceMs = warmLikeTheWorkspace();
    state.counters["workspace_ms"] = workspaceMs;
    for (auto _ : state) {
        qm::profile::forgetEngagementForTests();
        qm::profile::clearMusicMemory();
        qm::Services::instance().remove<qm::JournalFeedController>({}, true);
        qm::test::QmlHarness harness;
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize({760, 1000});
        QElapsedTimer clock;
        clock.start();
        const double cpuAtStart = threadCpuMs();
        harness.loadInline("import QtQuick\nimport Quillmere\nProfileScreen { width: 760; height: 1000 }\n");
        QObject *root = harness.rootObject();
        QObject *controller = root ? root->property("controller").value<QObject *>() : nullptr;
        const double loadedMs = double(clock.nsecsElapsed()) / 1e6;
        double headerMs = -1;
        double postsMs = -1;
        const bool shown = qm::bench::turnUntil(
            [&] {
                const bool header = controller && !controller->property("isLoading").toBool() &&
                                    controller->property("avatarName").toString() == QLatin1String("Nova Lake");
                const bool posts = harness.isVisible("profilePost_p0006");
                if (header && headerMs < 0)
                    headerMs = double(clock.nsecsElapsed()) / 1e6;
                if (posts && postsMs < 0)
                    postsMs = double(clock.nsecsElapsed()) / 1e6;
                return header && posts;
            },
            20'000);
        harness.waitForRendering();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (!shown)
            state.SkipWithError("the profile did not show its first page");
        times.push_back(ms);
        cpu.push_back(threadCpuMs() - cpuAtStart);
        fprintf(stderr,
                "profile open: view loaded %.1f ms, header %.1f ms, first posts %.1f ms, drawn %.1f ms (UI thread's "
                "CPU %.1f ms)\n",
                loadedMs, headerMs, postsMs, ms, cpu.back());
        state.SetIterationTime(ms / 1000);
        state.counters["songs"] = controller ? controller->property("totalSongs").toDouble() : 0;
        for (const QString &warning : harness.warnings())
            fprintf(stderr, "QML: %s\n", qPrintable(warning));
    }
    // The first open also pays for what a process draws first of the profile's kinds
    // (its types, the post card's); the others show what the profile itself costs.
    state.counters["first_ms"] = times.front();
    state.counters["first_cpu_ms"] = cpu.front();
    state.counters["p50_cpu_ms"] = qm::bench::percentile(cpu, 0.5);
    state.counters["p50_ms"] = qm::bench::percentile(times, 0.5);
    state.counters["worst_later_ms"] = qm::bench::percentile(std::vector<double>(times.begin() + 1, times.end()), 1.0);
    qm::Services::instance().remove<qm::JournalFeedController>({}, true);
}
BENCHMARK(BM_ProfileOpen)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    qputenv("QUILLMERE_AUDIO_OUTPUT", "null");
    QGuiApplication app(argc, argv);
    qm::bench::prepareSignedInChat();
    g_uid = qm::platform::Platform::instance().auth().currentUser()->uid;
    qm::platform::EmbeddedBackend backend;
    qm::ApiClient::setEmbeddedBaseUrl(backend.baseUrl());
    seed();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
