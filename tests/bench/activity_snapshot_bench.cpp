// The activity page's snapshot of 1,000 cards of every kind (working, queued for a
// computer, asking the person, failed, planned, done, suggested, filed, delegated steps,
// the person's own columns), built and read in full: every group, the board, the desk
// lists, the open counts of four who-filters, the waiting requests and the chats. Reports
// the time of one build and full read; the aim is under 5 ms. A run fails when the
// snapshot misses cards. A second benchmark gives the open count of one avatar's filter.

#include "features/loops/model/activity_snapshot.h"
#include "features/loops/model/board/assignees.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kCards = 1000;
// Every eighth card is a working step delegated by the card four before it: folded away.
constexpr int kVisible = kCards - kCards / 8;

const qm::LoopTime kBenchNow = *qm::LoopTime::parse(u"2026-05-01T12:00:00.000Z");

QString snapshotBenchAgo(qint64 seconds) { return kBenchNow.addSeconds(-seconds).text(); }

QString snapshotBenchId(int i) { return QStringLiteral("lp_%1").arg(i, 32, 10, QLatin1Char('0')); }

QVariantMap snapshotBenchRun(int i) {
    switch (i % 8) {
    case 0:
        return {{"status", "running"},
                {"updated_at", snapshotBenchAgo(20)},
                {"conversation_id", "chat_" + QString::number(i % 40)}};
    case 1:
        return {{"status", "queued"},
                {"executor_device", i % 2 ? "dev_desk" : "dev_away"},
                {"updated_at", snapshotBenchAgo(30)}};
    case 2:
        return {{"status", "needs_input"},
                {"asked_at", snapshotBenchAgo(i * 600)},
                {"needs_event_id", "ev_" + QString::number(i % 50)},
                {"conversation_id", "chat_" + QString::number(i % 40)}};
    case 3:
        return {{"status", "failed"}, {"finished_at", snapshotBenchAgo(3600)}};
    case 4:
        return {
            {"status", "running"}, {"updated_at", snapshotBenchAgo(400)}, {"parent_run_id", snapshotBenchId(i - 4)}};
    default:
        return {};
    }
}

qm::Loop snapshotBenchCard(int i) {
    static const QStringList states{"committed", "scheduled", "proposed", "done", "committed"};
    static const QStringList assignees{"", "writer", "Studio", "av_anna", "", "researcher"};
    QVariantMap data{{"text", QStringLiteral("Card %1").arg(i)},
                     {"state", states.at(i % states.size())},
                     {"created_at", snapshotBenchAgo(i * 97)},
                     {"assignee", assignees.at(i % assignees.size())}};
    const QVariantMap run = snapshotBenchRun(i);
    if (!run.isEmpty())
        data.insert("run", run);
    if (i % 3 == 0) {
        data.insert("due_at", snapshotBenchAgo(86'400 - i * 173));
        data.insert("has_time", i % 2 == 0);
    }
    if (i % 11 == 0)
        data.insert("column_id", "mine");
    if (i % 13 == 0)
        data.insert("filed", true);
    if (i % 5 == 3)
        data.insert("closed_at", snapshotBenchAgo(i * 61));
    if (i % 17 == 0)
        data.insert("sort_order", i);
    if (i % 19 == 0)
        data.insert("source_ref", "gate:ev_" + QString::number(i % 50));
    return qm::Loop::fromFirestore(snapshotBenchId(i), data);
}

qm::BoardColumn snapshotBenchColumn(const QString &id, const QString &rule) {
    qm::BoardColumn column;
    column.id = id;
    column.rule = rule;
    return column;
}

QList<qm::Loop> snapshotBenchCards() {
    QList<qm::Loop> cards;
    for (int i = 0; i < kCards; ++i)
        cards << snapshotBenchCard(i);
    return cards;
}

QList<qm::BoardColumn> snapshotBenchColumns() {
    QList<qm::BoardColumn> columns;
    for (const char *rule :
         {"waiting", "working", "suggested", "now", "today", "anytime", "later", "custom", "done", "archived"})
        columns << snapshotBenchColumn(rule == QLatin1String("custom") ? "mine" : rule, rule);
    return columns;
}

void BM_ActivitySnapshotReadInFull(benchmark::State &state) {
    const QList<qm::Loop> cards = snapshotBenchCards();
    const QList<qm::BoardColumn> columns = snapshotBenchColumns();
    const QList<qm::RunDevice> online{{"dev_desk", "Desk"}, {"dev_laptop", "Laptop"}};
    const QList<qm::BoardFilter> filters{qm::BoardFilter::everyone(), qm::BoardFilter::mine(),
                                         qm::BoardFilter::forAgent("writer"), qm::BoardFilter::forAgent("video")};
    const qm::IsAvatarId isAvatar = [](const QString &id) { return id.startsWith(QLatin1String("av_")); };

    for (auto _ : state) {
        const qm::ActivitySnapshot snapshot(&qm::AssigneeDirectory::canonicalAgentId, cards, columns,
                                            qm::BoardFilter::everyone(), isAvatar, kBenchNow, {}, online);
        qsizetype read = snapshot.archived().size() + snapshot.unarchived().size();
        for (const qm::ActivitySnapshot::Cards *group :
             {&snapshot.workingNow(), &snapshot.paused(), &snapshot.waitingOnYou(), &snapshot.upNextAll(),
              &snapshot.done(), &snapshot.doneToday(), &snapshot.proposals(), &snapshot.deskSuggested(),
              &snapshot.deskPaused(), &snapshot.deskToday(), &snapshot.deskLater(), &snapshot.deskAnytime()})
            read += group->size();
        read += snapshot.customColumns().size() + snapshot.board().size() + snapshot.agentsWithWork().size() +
                snapshot.waitingCount() + snapshot.chats().size();
        for (const qm::BoardFilter &filter : filters)
            read += snapshot.countFor(filter);
        benchmark::DoNotOptimize(read);

        if (snapshot.visible().size() != kVisible || snapshot.board().size() != columns.size() ||
            snapshot.workingNow().isEmpty() || snapshot.waitingCount() == 0) {
            state.SkipWithError("the snapshot missed cards");
            break;
        }
    }
}
BENCHMARK(BM_ActivitySnapshotReadInFull)->Unit(benchmark::kMillisecond);

// The open count of one avatar's filter over the same cards: the filter reads each card's
// display context to find the avatars it concerns.
void BM_ActivitySnapshotAvatarCount(benchmark::State &state) {
    const QList<qm::Loop> cards = snapshotBenchCards();
    const QList<qm::BoardColumn> columns = snapshotBenchColumns();
    const qm::IsAvatarId isAvatar = [](const QString &id) { return id.startsWith(QLatin1String("av_")); };
    const qm::ActivitySnapshot snapshot(&qm::AssigneeDirectory::canonicalAgentId, cards, columns,
                                        qm::BoardFilter::everyone(), isAvatar, kBenchNow);
    snapshot.countFor(qm::BoardFilter::everyone()); // the board's homes, read once
    int avatar = 0;
    for (auto _ : state) {
        // A filter key of its own each time, so that no kept count answers.
        const int count = snapshot.countFor(qm::BoardFilter::forAvatar(QStringLiteral("av_%1").arg(avatar++)));
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_ActivitySnapshotAvatarCount)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
