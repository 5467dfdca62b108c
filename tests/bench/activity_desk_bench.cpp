// The activity page's desk over 1,000 cards. The signed-in person has 1,000 cards in the
// embedded store (planned today, later and anytime, waiting on the person with a run
// that asks a question, working, done today, and in two columns of their own), the
// activity controller has read all of them, and the page (TodayScreen.qml) is drawn
// offscreen at 1400 x 900 with the software scene graph.
//
// BM_DeskFirstFrame: the time from loading the page to its first drawn frame (the
// controller's cards already there, so it measures the drawing, not the store); the
// first load of the process (QML types compiled) apart, then the median and worst of
// the later loads, with the task card views made for it and those on screen, and where
// the time goes: the medians of making the page (make_ms), laying it out until the
// scene is synchronised (layout_ms) and rendering the frame (render_ms). The aim is
// under 150 ms. With QM_DESK_TYPES set it prints, after the first load, how many
// objects of each type the drawn page holds (what is made that need not be). With QM_SCREENSHOT_DIR set it then saves
// the desk as drawn in light and in dark there.
//
// BM_DeskOneCardChanged: the title of one card on screen is changed in the store, 50
// times, a card after another. For each change the time from the controller's new
// snapshot to the drawn frame that follows, and how many task card views were made or
// presented their card again (counted over the card models of the object tree and
// their presentation counts). Reports the p50 and p99 frame time (aim under 16 ms) and
// the rebuilt views per change (aim 1). A run fails when the changed title never shows.

#include "bench_home.h"

#include "app/features/loops/controller/quiet_sources.h"

#include "core/qml_module.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/time/loop_time.h"
#include "features/loops/view/card/activity_task_card.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/loops/loops_repository.h"
#include "services/theme/app_theme_service.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kCards = 1000;
constexpr int kChanges = 50;
constexpr int kLoads = 7;
const QSize kDesk(1400, 900);
const QUrl kPage(QStringLiteral("qrc:/qt/qml/Quillmere/features/loops/view/page/TodayScreen.qml"));
const QString kColumnA = QStringLiteral("col_focus");
const QString kColumnB = QStringLiteral("col_errands");

std::shared_ptr<qm::LoopsController> g_controller;
std::unique_ptr<QQmlEngine> g_engine;

QString deskBenchId(int i) { return QStringLiteral("lp_%1").arg(i, 32, 10, QLatin1Char('0')); }

// Card i of the mix, by i % 20: 0-4 planned today (some of them overdue), 5-7 and 19
// later, 8-10 anytime, 11-12 waiting on the person, 13-14 working, 15-16 done today,
// 17 and 18 in the person's two columns. Each older page of the store holds the mix.
QVariantMap deskBenchCard(int i, const QDateTime &now) {
    const qm::LoopTime at = qm::LoopTime::fromMilliseconds(now.toMSecsSinceEpoch());
    const QDateTime startOfDay = now.toLocalTime().date().startOfDay();
    QVariantMap data{{"text", QStringLiteral("Card %1: follow up on the quarterly notes").arg(i)},
                     {"state", "committed"},
                     {"origin", "manual"},
                     {"created_at", at.addSeconds(-86'400 - i * 61).text()},
                     {"updated_at", at.addSeconds(-60 - i * 37).text()}};
    const int kind = i % 20;
    if (kind <= 4) {
        const qm::LoopTime due =
            qm::LoopTime::fromMilliseconds(startOfDay.addSecs(7 * 3600 + (i % 15) * 3600).toMSecsSinceEpoch());
        data.insert("state", "scheduled");
        data.insert("due_at", due.text());
        data.insert("next_fire_at", due.text());
        data.insert("has_time", true);
    } else if (kind <= 7 || kind == 19) {
        const qm::LoopTime due = qm::LoopTime::fromMilliseconds(
            startOfDay.addDays(1 + i % 30).addSecs(9 * 3600 + (i % 8) * 1800).toMSecsSinceEpoch());
        data.insert("state", "scheduled");
        data.insert("due_at", due.text());
        data.insert("next_fire_at", due.text());
        data.insert("has_time", i % 2 == 0);
    } else if (kind <= 10) {
        data.insert("sort_order", i);
    } else if (kind <= 12) {
        data.insert("assignee", "writer");
        data.insert("run", QVariantMap{{"status", "needs_input"},
                                       {"asked_at", at.addSeconds(-300 - i).text()},
                                       {"updated_at", at.addSeconds(-300 - i).text()},
                                       {"question", QStringLiteral("Which of the two drafts should go out?")},
                                       {"conversation_id", "chat_" + QString::number(i % 40)}});
    } else if (kind <= 14) {
        data.insert("assignee", i % 2 ? "writer" : "researcher");
        data.insert("run", QVariantMap{{"status", "running"},
                                       {"updated_at", at.addSeconds(-20).text()},
                                       {"step", QStringLiteral("Reading the sources")},
                                       {"conversation_id", "chat_" + QString::number(i % 40)}});
    } else if (kind <= 16) {
        data.insert("state", "done");
        data.insert("closed_at", at.addSeconds(-60 - i).text());
    } else {
        data.insert("column_id", kind == 17 ? kColumnA : kColumnB);
        data.insert("sort_order", i);
    }
    return data;
}

QCoro::Task<void> seedDesk(QString uid) {
    auto &store = qm::platform::Platform::instance().documents();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int from = 0; from < kCards; from += 250) {
        qm::platform::WriteBatch batch = store.batch();
        for (int i = from; i < std::min(kCards, from + 250); ++i)
            batch.set(qm::platform::DocumentStore::doc(QStringLiteral("users/%1/loops/%2").arg(uid, deskBenchId(i))),
                      deskBenchCard(i, now));
        auto committing = batch.commit();
        co_await std::move(committing);
    }
    QList<qm::BoardColumn> columns = qm::BoardColumn::defaults();
    for (const auto &[id, title] : {std::pair{kColumnA, QStringLiteral("Focus")}, {kColumnB, "Errands"}}) {
        qm::BoardColumn column;
        column.id = id;
        column.title = title;
        columns << column;
    }
    qm::LoopsRepository repository;
    auto saving = repository.saveColumns(columns, QStringLiteral("main"));
    co_await std::move(saving);
}

QCoro::Task<void> renameCard(QString id, QString title) {
    qm::LoopsRepository repository;
    auto patching = repository.patch(id, {{QStringLiteral("text"), title}});
    co_await std::move(patching);
}

using qm::bench::turnUntil;

// The page in a window of its own, drawn offscreen.
struct Desk : qm::bench::TimedWindow {
    Desk() : TimedWindow(kDesk) {
        // Where the first frame's time goes: making the page, then the frame's stages
        // (the views lay out and make their delegates before the scene is synchronised;
        // painted items paint while it is rendered).
        QObject::connect(
            window.get(), &QQuickWindow::beforeSynchronizing, window.get(),
            [this] {
                if (syncNs < 0)
                    syncNs = clock.nsecsElapsed();
            },
            Qt::DirectConnection);
        QObject::connect(
            window.get(), &QQuickWindow::beforeRendering, window.get(),
            [this] {
                if (renderNs < 0)
                    renderNs = clock.nsecsElapsed();
            },
            Qt::DirectConnection);
        QObject::connect(
            window.get(), &QQuickWindow::afterRendering, window.get(),
            [this] {
                if (renderedNs < 0)
                    renderedNs = clock.nsecsElapsed();
            },
            Qt::DirectConnection);
    }
    std::unique_ptr<QObject> page;
    qint64 createdNs = -1;
    qint64 syncNs = -1;
    qint64 renderNs = -1;
    qint64 renderedNs = -1;

    // Loads the page and turns the loop until its first frame is drawn; false when it
    // is not drawn within 10 s.
    bool open() {
        start();
        QQmlComponent component(g_engine.get(), kPage, QQmlComponent::PreferSynchronous);
        auto *item = qobject_cast<QQuickItem *>(component.create());
        if (!item) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return false;
        }
        page.reset(item);
        item->setSize(kDesk);
        createdNs = clock.nsecsElapsed();
        return show(item);
    }
    ~Desk() {
        page.reset();
        window.reset();
        // Views hand their delegates to deferred deletion: delete them now, so that the
        // next load's frame does not pay for this one's teardown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The card models of the page's views.
    // Delegates hang off their views in the visual tree; other objects off their parents.
    QList<qm::ActivityTaskCardModel *> cardModels() const {
        QList<qm::ActivityTaskCardModel *> found;
        QList<QObject *> queue{window->contentItem()};
        QSet<QObject *> seen;
        while (!queue.isEmpty()) {
            QObject *object = queue.takeLast();
            if (!object || seen.contains(object))
                continue;
            seen.insert(object);
            if (auto *model = qobject_cast<qm::ActivityTaskCardModel *>(object))
                found << model;
            if (auto *item = qobject_cast<QQuickItem *>(object))
                for (QQuickItem *child : item->childItems())
                    queue << child;
            for (QObject *child : object->children())
                queue << child;
        }
        return found;
    }
};

// The card ids of the task card views that show a card and are on screen.
QStringList shownCards(const Desk &desk) {
    QStringList ids;
    for (qm::ActivityTaskCardModel *model : desk.cardModels()) {
        auto *view = qobject_cast<QQuickItem *>(model->parent());
        if (!model->found() || !view || !qm::test::QmlHarness::isEffectivelyVisible(view))
            continue;
        const QRectF onScreen = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        if (onScreen.intersects(QRectF(QPointF(0, 0), QSizeF(kDesk))) && !ids.contains(model->cardId()))
            ids << model->cardId();
    }
    return ids;
}

using qm::bench::percentile;

// With QM_SCREENSHOT_DIR set, the desk drawn in light and in dark as
// activity-desk-1000-light.png and -dark.png there.
void shootDesk() {
    const QString folder = qEnvironmentVariable("QM_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    auto &theme = qm::AppThemeService::instance();
    for (const bool light : {true, false}) {
        qm::test::await(theme.setBrightnessMode(light ? qm::AppBrightnessMode::light : qm::AppBrightnessMode::dark));
        Desk desk;
        if (!desk.open())
            return;
        turnUntil([] { return false; }, 300);
        desk.window->grabWindow().save(
            QStringLiteral("%1/activity-desk-1000-%2.png").arg(folder, light ? "light" : "dark"));
    }
    qm::test::await(theme.setBrightnessMode(qm::AppBrightnessMode::light));
}

void BM_DeskFirstFrame(benchmark::State &state) {
    for (auto _ : state) {
        std::vector<double> loads;
        std::vector<double> making, laying, rendering;
        int views = 0;
        int made = 0;
        for (int round = 0; round < kLoads; ++round) {
            Desk desk;
            if (!desk.open()) {
                state.SkipWithError("the desk was never drawn");
                return;
            }
            loads.push_back(double(desk.firstFrameNs) / 1e6);
            if (round > 0) {
                making.push_back(double(desk.createdNs) / 1e6);
                laying.push_back(double(desk.syncNs - desk.createdNs) / 1e6);
                rendering.push_back(double(desk.renderedNs - desk.renderNs) / 1e6);
            }
            if (round == 0 && qEnvironmentVariableIsSet("QM_DESK_TYPES")) {
                QHash<QString, int> types;
                QList<QObject *> queue{desk.window->contentItem()};
                QSet<QObject *> seen;
                while (!queue.isEmpty()) {
                    QObject *object = queue.takeLast();
                    if (!object || seen.contains(object))
                        continue;
                    seen.insert(object);
                    types[QString::fromLatin1(object->metaObject()->className())] += 1;
                    if (auto *item = qobject_cast<QQuickItem *>(object))
                        for (QQuickItem *child : item->childItems())
                            queue << child;
                    for (QObject *child : object->children())
                        queue << child;
                }
                QList<std::pair<int, QString>> sorted;
                for (auto it = types.cbegin(); it != types.cend(); ++it)
                    sorted << std::pair{it.value(), it.key()};
                std::sort(sorted.begin(), sorted.end(), std::greater<>());
                std::fprintf(stderr, "objects %lld\n", static_cast<long long>(seen.size()));
                for (const auto &[count, name] : sorted)
                    std::fprintf(stderr, "%6d %s\n", count, qPrintable(name));
            }
            views = static_cast<int>(shownCards(desk).size());
            made = static_cast<int>(desk.cardModels().size());
            if (views == 0) {
                state.SkipWithError("the first frame showed no card");
                return;
            }
        }
        state.counters["first_load_ms"] = loads.front();
        const std::vector<double> later(loads.begin() + 1, loads.end());
        state.counters["median_ms"] = percentile(later, 0.5);
        state.counters["max_ms"] = *std::max_element(later.begin(), later.end());
        state.counters["make_ms"] = percentile(making, 0.5);
        state.counters["layout_ms"] = percentile(laying, 0.5);
        state.counters["render_ms"] = percentile(rendering, 0.5);
        state.counters["cards_on_screen"] = views;
        state.counters["card_views"] = made;
    }
    shootDesk();
}
BENCHMARK(BM_DeskFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DeskOneCardChanged(benchmark::State &state) {
    for (auto _ : state) {
        Desk desk;
        if (!desk.open()) {
            state.SkipWithError("the desk was never drawn");
            return;
        }
        turnUntil([] { return false; }, 300); // what the first frame started settles

        // The change reaches the page with the controller's snapshot; its frame follows.
        QElapsedTimer clock;
        clock.start();
        qint64 arrivedNs = -1;
        qint64 drawnNs = -1;
        const auto arrival = QObject::connect(g_controller.get(), &qm::LoopsController::cardsChanged, [&] {
            if (arrivedNs < 0)
                arrivedNs = clock.nsecsElapsed();
        });
        const auto frame = QObject::connect(desk.window.get(), &QQuickWindow::frameSwapped, [&] {
            if (arrivedNs >= 0 && drawnNs < 0)
                drawnNs = clock.nsecsElapsed();
        });

        std::vector<double> frameMs;
        int rebuilt = 0;
        int worstRebuilt = 0;
        int made = 0;
        for (int change = 0; change < kChanges; ++change) {
            const QStringList shown = shownCards(desk);
            if (shown.isEmpty()) {
                state.SkipWithError("no card on screen");
                break;
            }
            const QString id = shown.at((change * 7) % shown.size());
            QHash<qm::ActivityTaskCardModel *, std::pair<QPointer<qm::ActivityTaskCardModel>, int>> before;
            for (qm::ActivityTaskCardModel *model : desk.cardModels())
                before.insert(model, {model, model->presentations()});

            const QString title = QStringLiteral("Changed title %1").arg(change);
            arrivedNs = drawnNs = -1;
            qm::test::await(renameCard(id, title));
            const bool drawn = turnUntil(
                [&] {
                    if (arrivedNs >= 0 && drawnNs < 0)
                        desk.window->update();
                    return drawnNs >= 0;
                },
                10'000);
            bool titled = false;
            for (qm::ActivityTaskCardModel *model : desk.cardModels())
                titled = titled || (model->cardId() == id && model->card() && model->card()->text == title);
            if (!drawn || !titled) {
                state.SkipWithError("the changed title never showed");
                break;
            }
            frameMs.push_back(double(drawnNs - arrivedNs) / 1e6);

            int thisChange = 0;
            for (qm::ActivityTaskCardModel *model : desk.cardModels()) {
                const auto found = before.constFind(model);
                if (found == before.cend() || !found->first) {
                    ++thisChange;
                    ++made;
                } else if (model->presentations() != found->second) {
                    ++thisChange;
                }
            }
            rebuilt += thisChange;
            worstRebuilt = std::max(worstRebuilt, thisChange);
        }
        QObject::disconnect(arrival);
        QObject::disconnect(frame);
        if (frameMs.empty())
            return;
        state.counters["p50 ms"] = percentile(frameMs, 0.5);
        state.counters["p99 ms"] = percentile(frameMs, 0.99);
        state.counters["rebuilt views"] = double(rebuilt) / double(frameMs.size());
        state.counters["most rebuilt"] = worstRebuilt;
        state.counters["views made"] = made;
    }
}
BENCHMARK(BM_DeskOneCardChanged)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    // A requested frame is drawn at once rather than after the platform's idle time.
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    qm::bench::prepareSignedInChat();
    qm::test::await(qm::platform::Platform::instance().settings().open());

    const std::optional<QString> uid = qm::LoopsRepository().uid();
    if (!uid) {
        std::fprintf(stderr, "nobody is signed in\n");
        return 1;
    }
    QElapsedTimer seeding;
    seeding.start();
    qm::test::await(seedDesk(*uid), nullptr, 300'000);

    // The controller has read every card before the page is drawn: its live page, then
    // the older pages.
    g_controller = std::make_shared<qm::LoopsController>(qm::LoopsRepository(), qm::test::quietSources());
    g_controller->onInit();
    g_controller->retainBoard();
    qm::Services::instance().put<qm::LoopsController>(g_controller, {}, true);
    const bool loaded = turnUntil([] { return !g_controller->loading(); }, 60'000);
    while (loaded && g_controller->hasMore()) {
        qm::test::await(g_controller->loadOlder(), nullptr, 60'000);
        if (!g_controller->olderError().isEmpty())
            break;
    }
    const auto snapshot = g_controller->snapshot();
    std::fprintf(
        stderr,
        "stored and read %lld cards in %lld ms: waiting %lld, working %lld, today %lld, later %lld, "
        "anytime %lld, done today %lld, own columns %lld\n",
        static_cast<long long>(g_controller->cards().size()), static_cast<long long>(seeding.elapsed()),
        static_cast<long long>(snapshot->waitingOnYou().size()), static_cast<long long>(snapshot->workingNow().size()),
        static_cast<long long>(snapshot->deskToday().size()), static_cast<long long>(snapshot->deskLater().size()),
        static_cast<long long>(snapshot->deskAnytime().size()), static_cast<long long>(snapshot->doneToday().size()),
        static_cast<long long>(snapshot->customColumns().size()));
    if (g_controller->cards().size() != kCards) {
        std::fprintf(stderr, "the controller did not read all %d cards\n", kCards);
        return 1;
    }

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
    qm::Services::instance().remove<qm::LoopsController>({}, true);
    g_controller->releaseBoard();
    g_controller->onClose();
    g_controller.reset();
    qm::platform::Platform::instance().reset();
    return 0;
}
