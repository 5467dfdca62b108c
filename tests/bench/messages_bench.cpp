// Messages over a local store of 300 chats of 100 messages each ("local_chats_<uid>"),
// drawn offscreen at 560 x 760 with the software scene graph.
//
// BM_MessagesOpen: from loading the screen to its first drawn frame with the rows of
// the stored list (a fresh sync stamp, so nothing is pulled); aim under 150 ms.
// BM_MessagesParse: the controller alone, from its start to the rows in place.
// BM_LocalSave: one message added to one chat of that store through the account's
// serialised writer, on the UI thread; aim under 20 ms.

#include "bench_home.h"

#include "common/storage_prefs/chat_store.h"
#include "features/main/view/Journal/log_view/log_view_controller.h"
#include "foundation/clock.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"

#include <QGuiApplication>
#include <QSGRendererInterface>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kChats = 300;
constexpr int kMessages = 100;
QString g_uid;

QVariantMap storedChats() {
    const QDateTime now = qm::Clock::instance().now().toUTC();
    QVariantMap chats;
    for (int c = 0; c < kChats; ++c) {
        QVariantList messages;
        for (int m = 0; m < kMessages; ++m)
            messages << QVariantMap{
                {"content", QStringLiteral("Message %1 of chat %2, a line of ordinary length.").arg(m).arg(c)},
                {"role", m % 2 ? "assistant" : "user"},
                {"time", now.addSecs(-c * 3600 - (kMessages - m) * 60).toLocalTime().toString(Qt::ISODateWithMs)},
                {"senderId", m % 2 ? QStringLiteral("ch%1").arg(c) : g_uid}};
        QVariantMap chat{{"messages", messages}, {"lastUpdated", now.addSecs(-c * 3600).toString(Qt::ISODateWithMs)}};
        if (c % 3 == 0) {
            chat.insert("type", "avatar");
            chat.insert("user1Id", g_uid);
            chat.insert("user2Id", QStringLiteral("u%1").arg(c));
            chat.insert("avatar1Name", "Ada");
            chat.insert("avatar2Name", QStringLiteral("Friend %1").arg(c));
        } else {
            chat.insert("characterId", QStringLiteral("ch%1").arg(c));
            chat.insert("characterName", QStringLiteral("Character %1").arg(c));
        }
        chats.insert(QStringLiteral("chat_%1").arg(c, 3, 10, QLatin1Char('0')), chat);
    }
    return chats;
}

void freshStamp() {
    qm::platform::Platform::instance().preferences().setString(qm::StoragePrefs::chatSyncKey(g_uid),
                                                               qm::Clock::instance().now().toString(Qt::ISODateWithMs));
}

void BM_MessagesOpen(benchmark::State &state) {
    std::vector<double> times;
    for (auto _ : state) {
        freshStamp();
        qm::test::QmlHarness harness;
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize({560, 760});
        QElapsedTimer clock;
        clock.start();
        harness.load(QUrl("qrc:/qt/qml/Quillmere/features/main/view/Journal/log_view/LogView.qml"));
        auto *list =
            qobject_cast<qm::LogViewController *>(harness.rootObject()->property("controller").value<QObject *>());
        qm::bench::turnUntil([&] { return list && list->hasHistory() && !list->isLoading(); }, 10'000);
        harness.waitForRendering();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
        state.counters["rows"] = double(list ? list->rows().size() : 0);
    }
    state.counters["median_ms"] = qm::bench::percentile(times, 0.5);
    state.counters["worst_ms"] = qm::bench::percentile(times, 1.0);
}
BENCHMARK(BM_MessagesOpen)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MessagesParse(benchmark::State &state) {
    for (auto _ : state) {
        freshStamp();
        qm::LogViewController list;
        qm::test::await(list.initializeDataLoading());
        benchmark::DoNotOptimize(list.chatHistory().size());
        state.counters["listed"] = double(list.chatHistory().size());
    }
}
BENCHMARK(BM_MessagesParse)->Iterations(10)->Unit(benchmark::kMillisecond);

// The part of the open that is the store's: reading and decoding the whole value.
void BM_StoreRead(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(qm::StoragePrefs::readAllConversationsLocal(g_uid).size());
}
BENCHMARK(BM_StoreRead)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_LocalSave(benchmark::State &state) {
    int n = 0;
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qm::test::await(qm::StoragePrefs::updateAllConversationsLocal(g_uid, [&](QVariantMap &all) {
            QVariantMap chat = all.value("chat_000").toMap();
            QVariantList messages = chat.value("messages").toList();
            messages << QVariantMap{{"content", QStringLiteral("one more %1").arg(++n)},
                                    {"role", "user"},
                                    {"time", qm::Clock::instance().now().toString(Qt::ISODateWithMs)}};
            chat.insert("messages", messages);
            all.insert("chat_000", chat);
        }));
        times.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["median_ms"] = qm::bench::percentile(times, 0.5);
    state.counters["worst_ms"] = qm::bench::percentile(times, 1.0);
}
BENCHMARK(BM_LocalSave)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    qm::bench::prepareSignedInChat();
    qm::test::await(qm::platform::Platform::instance().settings().open());
    g_uid = qm::platform::Platform::instance().auth().currentUser()->uid;
    // No look-up of the network: the stamp is fresh, so nothing would be pulled anyway.
    qm::LogViewController::setNetworkCheck([]() -> QCoro::Task<bool> { co_return false; });
    QElapsedTimer storing;
    storing.start();
    qm::StoragePrefs::saveAllConversationsLocal(storedChats(), g_uid);
    std::fprintf(stderr, "%d chats of %d messages stored in %.0f ms\n", kChats, kMessages,
                 double(storing.nsecsElapsed()) / 1e6);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    qm::platform::Platform::instance().reset();
    return 0;
}
