// The planner's month view over a busy month. The activity controller holds 1,000
// cards due across the current month (timed and all-day, some done, some repeating and
// finished), and the month's calendar reads give 250 scheduled posts and 250 content
// plans; the rail (PlannerRail.qml, month view) is drawn offscreen at 820 x 900 with
// the software scene graph.
//
// BM_PlannerMonthFirstFrame: the time from loading the rail to its first drawn frame
// with the month's marks and the focused day's tiles (the month already loaded, so it
// measures the work of the marks, the tiles and the drawing); the first load of the
// process (QML types compiled) apart, the median and worst of the later loads. The aim
// is under 50 ms.
//
// BM_PlannerMonthOneCardChanged: one card's due time moves to another day, 50 times;
// for each change the time from handing the controller its new cards to the drawn
// frame, p50 and p99 (aim under 50 ms). A run fails when the moved card is not on its
// new day.

#include "bench_home.h"

#include "app/features/loops/controller/quiet_sources.h"

#include "core/qml_module.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/time/loop_time.h"
#include "features/loops/planner/planner_controller.h"
#include "features/loops/planner/planner_rail_model.h"
#include "features/loops/planner/workspace_day.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kCards = 1000;
constexpr int kPosts = 250;
constexpr int kPlans = 250;
constexpr int kChanges = 50;
constexpr int kLoads = 7;
const QSize kRail(820, 900);
const QByteArray kRailQml = "import QtQuick\nimport Quillmere\n"
                            "PlannerRail { width: 820; height: 900; controller: board; view: \"month\" }\n";

std::shared_ptr<qm::LoopsController> g_controller;
std::unique_ptr<QQmlEngine> g_engine;
std::function<void(const qm::LoopsView &)> g_deliver;
QList<qm::Loop> g_cards;
QDate g_first;

QString benchId(int i) { return QStringLiteral("lp_%1").arg(i, 32, 10, QLatin1Char('0')); }

qm::LoopTime local(const QDate &day, int hour, int minute) {
    return *qm::LoopTime::fromDateTime(QDateTime(day, QTime(hour, minute)));
}

// Card i: due on day i % days of the month, at a time (two in three) or all day; one
// in ten done that day, one in twenty repeating with a finished occurrence.
qm::Loop benchCard(int i) {
    const QDate day = g_first.addDays(i % g_first.daysInMonth());
    QVariantMap data{{"text", QStringLiteral("Card %1: follow up on the quarterly notes").arg(i)},
                     {"state", "scheduled"},
                     {"due_at", local(day, 6 + i % 16, (i * 7) % 60).text()},
                     {"has_time", i % 3 != 0},
                     {"updated_at", local(day, 5, 0).text()}};
    if (i % 10 == 0) {
        data.insert("state", "done");
        data.insert("closed_at", local(day, 20, 0).text());
    } else if (i % 20 == 5) {
        data.insert("repeat", QVariantMap{{"freq", "daily"}});
        data.insert("last_done_at", local(day, 7, 30).text());
    }
    return qm::Loop::fromFirestore(benchId(i), data);
}

void deliverCards() {
    qm::LoopsView view;
    view.loops = g_cards;
    g_deliver(view);
}

// The quiet sources of the tests, with the month's cards delivered by hand.
qm::LoopsController::Sources benchSources() {
    qm::LoopsController::Sources out = qm::test::quietSources();
    out.cardView = [](qm::StreamHandlers<qm::LoopsView> handlers) {
        g_deliver = handlers.onValue;
        deliverCards();
        return qm::StreamSubscription();
    };
    return out;
}

qm::PlannerController::Fetchers benchFetchers() {
    qm::PlannerController::Fetchers out;
    out.visits = [](QDate, QDate) -> QCoro::Task<QList<qm::PlannerVisit>> { co_return QList<qm::PlannerVisit>(); };
    out.posts = [](QDateTime, QDateTime) -> QCoro::Task<qm::PostCalendar> {
        qm::PostCalendar calendar;
        for (int i = 0; i < kPosts; ++i) {
            const QDate day = g_first.addDays(i % g_first.daysInMonth());
            calendar[day] << qm::ScheduledPost::fromJson(
                {{"draft_id", QStringLiteral("d%1").arg(i)},
                 {"content", QStringLiteral("Post %1 about the spring collection").arg(i)},
                 {"status", i % 4 == 0 ? "posted" : "approved_scheduled"},
                 {"publish_at_utc", local(day, 8 + i % 12, 15).text()}});
        }
        co_return calendar;
    };
    out.plans = [](QString) -> QCoro::Task<qm::PlanCalendar> {
        qm::PlanCalendar calendar;
        for (int i = 0; i < kPlans; ++i) {
            const QDate day = g_first.addDays(i % g_first.daysInMonth());
            QVariantMap row{{"plan_id", QStringLiteral("p%1").arg(i)},
                            {"brief", QStringLiteral("Plan %1: behind the scenes").arg(i)},
                            {"scheduled_date", day.toString(Qt::ISODate)}};
            if (i % 2)
                row.insert("preferred_publish_time", QStringLiteral("%1:30").arg(9 + i % 10));
            calendar[day.toString(Qt::ISODate)] << qm::ContentPlan::fromJson(row);
        }
        co_return calendar;
    };
    out.closed = [](qm::LoopTime, qm::LoopTime) -> QCoro::Task<QList<qm::Loop>> { co_return QList<qm::Loop>(); };
    return out;
}

using qm::bench::turnUntil;

struct Rail : qm::bench::TimedWindow {
    Rail() : TimedWindow(kRail) {}
    std::unique_ptr<QObject> view;
    qint64 createdNs = -1;

    bool open() {
        start();
        QQmlComponent component(g_engine.get());
        component.setData(kRailQml, QUrl::fromLocalFile(QDir::current().filePath(QStringLiteral("PlannerMonth.qml"))));
        auto *item = qobject_cast<QQuickItem *>(component.create());
        createdNs = clock.nsecsElapsed();
        if (!item) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return false;
        }
        view.reset(item);
        return show(item);
    }
    qm::PlannerRailModel *model() const { return view->property("model").value<qm::PlannerRailModel *>(); }
    ~Rail() {
        view.reset();
        window.reset();
    }
};

using qm::bench::percentile;

void BM_PlannerMonthFirstFrame(benchmark::State &state) {
    for (auto _ : state) {
        std::vector<double> loads;
        std::vector<double> made;
        int tiles = 0;
        int marked = 0;
        for (int round = 0; round < kLoads; ++round) {
            Rail rail;
            if (!rail.open()) {
                state.SkipWithError("the month was never drawn");
                return;
            }
            loads.push_back(double(rail.firstFrameNs) / 1e6);
            made.push_back(double(rail.createdNs) / 1e6);
            tiles = static_cast<int>(rail.model()->dayEntries().size());
            marked = 0;
            for (const QVariant &marks : rail.model()->monthMarks())
                marked += marks.toStringList().isEmpty() ? 0 : 1;
            if (tiles == 0 || marked == 0) {
                state.SkipWithError("the month showed no entry");
                return;
            }
        }
        state.counters["first_load_ms"] = loads.front();
        const std::vector<double> later(loads.begin() + 1, loads.end());
        state.counters["median_ms"] = percentile(later, 0.5);
        state.counters["max_ms"] = *std::max_element(later.begin(), later.end());
        state.counters["created_median_ms"] = percentile(std::vector<double>(made.begin() + 1, made.end()), 0.5);
        state.counters["focused_day_tiles"] = tiles;
        state.counters["marked_days"] = marked;
    }
}
BENCHMARK(BM_PlannerMonthFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PlannerMonthOneCardChanged(benchmark::State &state) {
    for (auto _ : state) {
        Rail rail;
        if (!rail.open()) {
            state.SkipWithError("the month was never drawn");
            return;
        }
        turnUntil([] { return false; }, 300);
        QElapsedTimer clock;
        clock.start();
        qint64 arrivedNs = -1;
        qint64 drawnNs = -1;
        const auto frame = QObject::connect(rail.window.get(), &QQuickWindow::frameSwapped, [&] {
            if (arrivedNs >= 0 && drawnNs < 0)
                drawnNs = clock.nsecsElapsed();
        });
        std::vector<double> frameMs;
        for (int change = 0; change < kChanges; ++change) {
            // Card 1 moves to a day of its own each time; with every other card due on
            // each day, the moved card's mark is the commitment mark it already has, so
            // the check reads its entry in the model instead.
            const int index = 1 + change * 13;
            const QDate day = g_first.addDays((change * 5) % g_first.daysInMonth());
            QVariantMap data =
                g_cards[index].toFirestore(qm::LoopTime::fromMilliseconds(qm::Clock::instance().nowMs()));
            data.insert("due_at", local(day, 10, 45).text());
            g_cards[index] = qm::Loop::fromFirestore(g_cards[index].id, data);
            drawnNs = -1;
            arrivedNs = clock.nsecsElapsed();
            deliverCards();
            const bool drawn = turnUntil(
                [&] {
                    if (arrivedNs >= 0 && drawnNs < 0)
                        rail.window->update();
                    return drawnNs >= 0;
                },
                10'000);
            const auto entries = rail.model()->planner()->entriesFor(day);
            const bool moved = std::any_of(entries.cbegin(), entries.cend(), [&](const qm::PlannerEntry &e) {
                return e.loop && e.loop->id == g_cards[index].id;
            });
            if (!drawn || !moved) {
                state.SkipWithError("the moved card never showed on its day");
                break;
            }
            frameMs.push_back(double(drawnNs - arrivedNs) / 1e6);
        }
        QObject::disconnect(frame);
        if (frameMs.empty())
            return;
        state.counters["p50 ms"] = percentile(frameMs, 0.5);
        state.counters["p99 ms"] = percentile(frameMs, 0.99);
    }
}
BENCHMARK(BM_PlannerMonthOneCardChanged)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    qm::bench::prepareSignedInChat();
    qm::test::await(qm::platform::Platform::instance().settings().open());

    // The focused day is the 15th of this month, so the list under the grid is full.
    const QDate today = qm::Clock::instance().now().toLocalTime().date();
    g_first = QDate(today.year(), today.month(), 1);
    qm::WorkspaceDay::to().focus(g_first.addDays(14));
    for (int i = 0; i < kCards; ++i)
        g_cards << benchCard(i);

    g_controller = std::make_shared<qm::LoopsController>(qm::LoopsRepository(), benchSources());
    g_controller->onInit();
    g_controller->retainBoard();
    qm::Services::instance().put<qm::LoopsController>(g_controller, {}, true);
    if (!turnUntil([] { return !g_controller->loading(); }, 60'000) || g_controller->cards().size() != kCards) {
        std::fprintf(stderr, "the controller did not take all %d cards\n", kCards);
        return 1;
    }
    auto planner = std::make_shared<qm::PlannerController>(*g_controller, benchFetchers());
    qm::Services::instance().putOwned<qm::PlannerController>(planner, g_controller.get());
    qm::test::await(planner->ensureMonth(g_first));
    // The month's entries as the rail first asks for them (later asks of the same cards
    // are kept).
    QElapsedTimer reading;
    reading.start();
    planner->entriesBetween(g_first, g_first.addDays(g_first.daysInMonth() - 1));
    std::fprintf(stderr, "the month's entries worked out in %.2f ms\n", double(reading.nsecsElapsed()) / 1e6);
    std::fprintf(
        stderr, "%d cards, %d posts and %d plans in %s; %lld days with entries\n", kCards, kPosts, kPlans,
        qPrintable(qm::PlannerController::monthKey(g_first)),
        static_cast<long long>(planner->entriesBetween(g_first, g_first.addDays(g_first.daysInMonth() - 1)).size()));

    g_engine = std::make_unique<QQmlEngine>();
    g_engine->addImportPath(QString::fromLatin1(qm::kQmlImportPath));
    g_engine->rootContext()->setContextProperty("board", g_controller.get());
    QObject::connect(g_engine.get(), &QQmlEngine::warnings, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            std::fprintf(stderr, "%s\n", qPrintable(warning.toString()));
    });

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    g_engine.reset();
    qm::Services::instance().remove<qm::PlannerController>({}, true);
    planner.reset();
    qm::Services::instance().remove<qm::LoopsController>({}, true);
    g_controller->releaseBoard();
    g_controller->onClose();
    g_controller.reset();
    qm::platform::Platform::instance().reset();
    return 0;
}
