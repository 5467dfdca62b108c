// The posting calendar over a busy month. A scripted main backend on 127.0.0.1 answers
// the month's calendar reads with 3,000 scheduled posts and 300 content plans; today
// holds 90 posts and 10 plans, so the day under the grid shows 100 cards. The screen
// (ScheduledPostsScreen.qml) is drawn offscreen at 480 x 1100 with the software scene
// graph.
//
// BM_SchedulerMonthFirstFrame: from creating the screen to the first drawn frame that
// holds the month's markers and the day's list of 100 cards (the cards in and near
// view made): the two requests over loopback, reading their answers, the grid, the
// markers and the cards. The first open of the
// process (QML types compiled) apart, the median and worst of the later opens; also
// the part from the month's answer applied to the drawn frame. Aim: under 150 ms.
//
// BM_SchedulerMonthFilterSwitch: the filter chips switched round ("planned",
// "failed", all) 30 times; for each switch the time to the drawn frame, p50 and p99.

#include "bench_home.h"

#include "core/api_client.h"
#include "core/qml_module.h"
#include "features/scheduler/scheduled_posts_controller.h"
#include "foundation/clock.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/publishing/scheduled_posts_service.h"
#include "support/await.h"
#include "support/fake_http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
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

constexpr int kPosts = 3000;
constexpr int kPlans = 300;
constexpr int kTodayPosts = 90;
constexpr int kTodayPlans = 10;
constexpr int kOpens = 7;
constexpr int kSwitches = 30;
const QSize kScreen(480, 1100);
const QByteArray kScreenQml = "import QtQuick\nimport Quillmere\n"
                              "ScheduledPostsScreen { width: 480; height: 1100 }\n";

std::unique_ptr<QQmlEngine> g_engine;
std::unique_ptr<qm::test::FakeHttpServer> g_server;
QDate g_today;

const char *const kStatuses[] = {"approved_scheduled", "approved_scheduled", "posted", "error",
                                 "failed_permanent",   "cancelled"};
const char *const kPlatforms[] = {"instagram", "tiktok", "youtube", "quillmere", "x"};

QVariantMap benchPost(int i, const QDate &day) {
    QVariantList platforms;
    for (int p = 0; p <= i % 3; ++p)
        platforms << QString::fromLatin1(kPlatforms[(i + p) % 5]);
    QVariantMap row{{"draft_id", QStringLiteral("draft_%1").arg(i)},
                    {"status", QString::fromLatin1(kStatuses[i % 6])},
                    {"avatar_name", QStringLiteral("Mira")},
                    {"content", QStringLiteral("Post %1: the spring collection, behind the scenes of the shoot and "
                                               "what we learned on the way #spring #studio")
                                    .arg(i)},
                    {"platforms", platforms},
                    {"publish_at_utc", QDateTime(day, QTime(6 + i % 15, (i * 7) % 60), Qt::UTC).toString(Qt::ISODate)}};
    if (i % 6 == 3)
        row.insert("last_error", QStringLiteral("Token expired for this account"));
    if (i % 6 == 2)
        row.insert("published_urls", QVariantMap{{"instagram", QStringLiteral("https://instagram.com/p/%1").arg(i)}});
    return row;
}

QVariantMap benchPlan(int i, const QDate &day) {
    QVariantMap row{{"plan_id", i},
                    {"scheduled_date", day.toString(Qt::ISODate)},
                    {"brief", QStringLiteral("Plan %1: a reel about the studio's week").arg(i)},
                    {"content_type", i % 2 ? "video" : "image"},
                    {"platforms", QVariantList{"instagram", "tiktok"}},
                    {"tags", QVariantList{"studio", "week"}}};
    if (i % 2)
        row.insert("preferred_publish_time", QStringLiteral("%1:30").arg(9 + i % 10));
    return row;
}

// The month's answers: today first gets its share, the rest spread over the other days.
void scriptMonth() {
    const QDate first(g_today.year(), g_today.month(), 1);
    const int days = first.daysInMonth();
    QVariantMap posts;
    QVariantMap plans;
    auto dayFor = [&](int i) {
        QDate day = first.addDays(i % (days - 1));
        if (day >= g_today)
            day = day.addDays(1);
        return day;
    };
    for (int i = 0; i < kPosts; ++i) {
        const QDate day = i < kTodayPosts ? g_today : dayFor(i);
        QVariantList list = posts.value(day.toString(Qt::ISODate)).toList();
        list << benchPost(i, day);
        posts.insert(day.toString(Qt::ISODate), list);
    }
    for (int i = 0; i < kPlans; ++i) {
        const QDate day = i < kTodayPlans ? g_today : dayFor(i);
        QVariantList list = plans.value(day.toString(Qt::ISODate)).toList();
        list << benchPlan(i, day);
        plans.insert(day.toString(Qt::ISODate), list);
    }
    // Encoded once here, so the server only writes the bytes while the screen loads.
    const qm::test::HeaderList json{{"Content-Type", "application/json"}};
    g_server->route("GET", qm::ScheduledPostsService::kPostsCalendarPath)
        .respond(200, QJsonDocument::fromVariant(QVariantMap{{"calendar", posts}}).toJson(QJsonDocument::Compact),
                 json);
    g_server->route("GET", qm::ScheduledPostsService::kPlansCalendarPath)
        .respond(200, QJsonDocument::fromVariant(QVariantMap{{"calendar", plans}}).toJson(QJsonDocument::Compact),
                 json);
}

using qm::bench::percentile;
using qm::bench::turnUntil;

struct Screen : qm::bench::TimedWindow {
    Screen() : TimedWindow(kScreen) {}
    std::unique_ptr<QObject> view;
    qint64 appliedNs = -1;
    qint64 drawnNs = -1;
    int made = 0;

    qm::ScheduledPostsController *controller() const {
        return view->property("controller").value<qm::ScheduledPostsController *>();
    }
    // The day's places in the list, and the cards made in them (those in and near view).
    int slotsShown() const { return count(qobject_cast<QQuickItem *>(view.get()), {"schedulerCardSlot"}); }
    int cardsMade() const {
        return count(qobject_cast<QQuickItem *>(view.get()), {"scheduledPostCard", "contentPlanCard"});
    }
    static int count(QQuickItem *item, const QStringList &names) {
        if (!item || !item->isVisible())
            return 0;
        if (names.contains(item->objectName()))
            return 1;
        int found = 0;
        for (QQuickItem *child : item->childItems())
            found += count(child, names);
        return found;
    }
    // Creates the screen and turns the loop until a frame with the day's cards is
    // drawn; false when none is within 20 s.
    bool open(int cards) {
        start();
        QQmlComponent component(g_engine.get());
        component.setData(kScreenQml, QUrl::fromLocalFile(QDir::current().filePath(QStringLiteral("Sched.qml"))));
        auto *item = qobject_cast<QQuickItem *>(component.create());
        if (!item) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return false;
        }
        view.reset(item);
        qm::ScheduledPostsController *ctl = controller();
        bool applied = false;
        QObject::connect(ctl, &qm::ScheduledPostsController::dayListsChanged, window.get(), [&] {
            if (!ctl->selectedDayPostList().isEmpty()) {
                applied = true;
                appliedNs = clock.nsecsElapsed();
            }
        });
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] {
            if (applied && drawnNs < 0 && cardsMade() > 0)
                drawnNs = clock.nsecsElapsed();
        });
        item->setParentItem(window->contentItem());
        window->show();
        if (!turnUntil([&] { return drawnNs >= 0; }, 20'000)) {
            std::fprintf(stderr, "no frame with the day's cards (posts %lld)\n",
                         static_cast<long long>(ctl->selectedDayPostList().size()));
            return false;
        }
        const int shown = slotsShown();
        made = cardsMade();
        if (shown != cards || made == 0)
            std::fprintf(stderr, "%d of %d cards listed, %d made (%lld posts, %lld plans held for the day)\n", shown,
                         cards, made, static_cast<long long>(ctl->selectedDayPostList().size()),
                         static_cast<long long>(ctl->selectedDayPlanList().size()));
        return shown == cards && made > 0;
    }
    ~Screen() {
        view.reset();
        window.reset();
    }
};

void BM_SchedulerMonthFirstFrame(benchmark::State &state) {
    for (auto _ : state) {
        std::vector<double> opens;
        std::vector<double> fromApplied;
        std::vector<double> applied;
        int markedDays = 0;
        int made = 0;
        for (int round = 0; round < kOpens; ++round) {
            Screen screen;
            if (!screen.open(kTodayPosts + kTodayPlans)) {
                state.SkipWithError("the day's 100 cards were never drawn");
                return;
            }
            opens.push_back(double(screen.drawnNs) / 1e6);
            fromApplied.push_back(double(screen.drawnNs - screen.appliedNs) / 1e6);
            applied.push_back(double(screen.appliedNs) / 1e6);
            made = screen.made;
            markedDays = 0;
            for (const QVariant &cell : screen.controller()->monthCells())
                markedDays += cell.toMap().value(QStringLiteral("markers")).toList().isEmpty() ? 0 : 1;
            if (markedDays < g_today.daysInMonth()) {
                state.SkipWithError("a day of the month showed no marker");
                return;
            }
        }
        state.counters["first_open_ms"] = opens.front();
        const std::vector<double> later(opens.begin() + 1, opens.end());
        state.counters["median_ms"] = percentile(later, 0.5);
        state.counters["max_ms"] = *std::max_element(later.begin(), later.end());
        state.counters["answers_applied_median_ms"] =
            percentile(std::vector<double>(applied.begin() + 1, applied.end()), 0.5);
        state.counters["applied_to_drawn_median_ms"] =
            percentile(std::vector<double>(fromApplied.begin() + 1, fromApplied.end()), 0.5);
        state.counters["marked_days"] = markedDays;
        state.counters["cards_listed"] = kTodayPosts + kTodayPlans;
        state.counters["cards_made"] = made;
    }
}
BENCHMARK(BM_SchedulerMonthFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SchedulerMonthFilterSwitch(benchmark::State &state) {
    for (auto _ : state) {
        Screen screen;
        if (!screen.open(kTodayPosts + kTodayPlans)) {
            state.SkipWithError("the day's 100 cards were never drawn");
            return;
        }
        turnUntil([] { return false; }, 300);
        qm::ScheduledPostsController *ctl = screen.controller();
        QElapsedTimer clock;
        clock.start();
        qint64 askedNs = -1;
        qint64 drawnNs = -1;
        const auto frame = QObject::connect(screen.window.get(), &QQuickWindow::frameSwapped, [&] {
            if (askedNs >= 0 && drawnNs < 0)
                drawnNs = clock.nsecsElapsed();
        });
        const QStringList filters = {QStringLiteral("planned"), QStringLiteral("failed"), QString()};
        std::vector<double> frameMs;
        for (int i = 0; i < kSwitches; ++i) {
            drawnNs = -1;
            askedNs = clock.nsecsElapsed();
            ctl->chooseFilter(filters[i % filters.size()]);
            if (!turnUntil([&] { return drawnNs >= 0; }, 10'000)) {
                state.SkipWithError("a filter switch was never drawn");
                break;
            }
            frameMs.push_back(double(drawnNs - askedNs) / 1e6);
        }
        QObject::disconnect(frame);
        if (frameMs.empty())
            return;
        state.counters["p50 ms"] = percentile(frameMs, 0.5);
        state.counters["p99 ms"] = percentile(frameMs, 0.99);
    }
}
BENCHMARK(BM_SchedulerMonthFilterSwitch)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    qm::bench::prepareSignedInChat();
    qm::test::await(qm::platform::Platform::instance().settings().open());

    g_server = std::make_unique<qm::test::FakeHttpServer>();
    qputenv(qm::ApiClient::kBaseUrlEnvVar, g_server->baseUrl().toUtf8());
    qm::ApiClient::setEmbeddedBaseUrl(g_server->baseUrl());
    g_today = qm::Clock::instance().now().toLocalTime().date();
    QElapsedTimer scripting;
    scripting.start();
    scriptMonth();
    std::fprintf(stderr, "%d posts and %d plans scripted for %s in %.1f ms\n", kPosts, kPlans,
                 qPrintable(g_today.toString(QStringLiteral("yyyy-MM"))), double(scripting.nsecsElapsed()) / 1e6);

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
    g_server.reset();
    qm::platform::Platform::instance().reset();
    return 0;
}
