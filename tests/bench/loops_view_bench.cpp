// The card view when one card of 1,000 changes: the newest-first page's snapshot of
// 1,000 cards goes through its card cache (only the changed card is parsed again) and
// the three query lists are merged into the view. Reports the time of one such full
// read of a snapshot; the aim is under 5 ms. A run fails when more than the changed
// card was parsed.

#include "features/loops/model/board/live_merge.h"
#include "features/loops/model/time/loop_time.h"
#include "services/loops/loops_repository.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kCards = 1000;

QVariantMap loopsBenchCard(int i, int version) {
    const qm::LoopTime base = qm::LoopTime::fromMilliseconds(1'780'000'000'000LL);
    return {{"text", QStringLiteral("Card %1 version %2").arg(i).arg(version)},
            {"kind", "reflect"},
            {"note", QStringLiteral("A note of a few words for card %1").arg(i)},
            {"state", i % 3 == 0 ? "scheduled" : "committed"},
            {"origin", "manual"},
            {"due_at", base.addSeconds(i * 60).text()},
            {"next_fire_at", base.addSeconds(i * 60).text()},
            {"has_time", true},
            {"repeat", QVariantMap{{"freq", "weekly"}, {"weekdays", QVariantList{1, 3, 5}}, {"day", QVariant()}}},
            {"created_at", base.text()},
            {"updated_at", base.addSeconds(kCards - i + version).text()},
            {"context", QVariantMap{{"topic", "work"}, {"people", QVariantList{"Ann", "Bob"}}}},
            {"run", QVariantMap{{"status", i % 7 == 0 ? "running" : "done"}, {"updated_at", base.text()}}},
            {"steps", QVariantList{QVariantMap{{"text", "First"}, {"done", true}},
                                   QVariantMap{{"text", "Second"}, {"done", false}}}}};
}

qm::platform::DocumentSnapshot loopsBenchDocument(int i, int version) {
    qm::platform::DocumentSnapshot document;
    document.id = QStringLiteral("lp_%1").arg(i, 32, 10, QLatin1Char('0'));
    document.exists = true;
    document.data = loopsBenchCard(i, version);
    return document;
}

void BM_LoopsViewOneCardChanged(benchmark::State &state) {
    qm::platform::QuerySnapshot snapshot;
    for (int i = 0; i < kCards; ++i) {
        snapshot.documents << loopsBenchDocument(i, 0);
        snapshot.docChanges << qm::platform::DocumentChange{qm::platform::DocumentChange::Type::Added,
                                                            snapshot.documents.last(), -1, i};
    }
    qm::LoopDocCache cache;
    cache.readSnapshot(snapshot);
    int version = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++version;
        const int changed = version % kCards;
        snapshot.documents[changed] = loopsBenchDocument(changed, version);
        snapshot.docChanges = {qm::platform::DocumentChange{qm::platform::DocumentChange::Type::Modified,
                                                            snapshot.documents[changed], changed, changed}};
        state.ResumeTiming();

        const QList<qm::Loop> page = cache.readSnapshot(snapshot);
        const QList<qm::Loop> view = qm::mergeActivitySnapshots({page, {}, {}});
        benchmark::DoNotOptimize(view.size());

        if (cache.parsedLastTime() != 1 || view.size() != kCards) {
            state.SkipWithError("more than the changed card was parsed");
            break;
        }
    }
}
BENCHMARK(BM_LoopsViewOneCardChanged)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
