// The story screen over a long thread: a thread of 150 cached messages opened, then a
// 20,000-character beat streamed at 200 characters a second from a scripted backend
// on 127.0.0.1 (the turn's server-sent events on the virtual clock). Reports the time
// from loading the screen to the first frame that shows the cached thread (aim under
// 100 ms) and, while the beat streams, the p50, p99 and worst frame (one 16 ms step of
// the clock: the events that arrived, the thread's update and the drawing of the
// frame, read back as an image; p99 aim under 16 ms). The same figures in the UI
// thread's processor time (open_cpu_ms, cpu_p99_ms) tell the screen's own cost from
// the time a busy machine takes from it. The screen is opened in one window, once
// before the timed openings (the median of three), which then find its types loaded
// (first_open_ms is that first one); the beat streams into the last of them.

#include "bench_home.h"

#include "core/api_client.h"
#include "features/story/story_controller.h"
#include "features/story/story_records.h"
#include "features/story/story_screen_controller.h"
#include "features/story/story_service.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "support/fake_http_server.h"
#include "support/virtual_clock.h"

#include <QGuiApplication>

#include <cstdio>

#include <time.h>

#include <benchmark/benchmark.h>

namespace {

constexpr int kFrameMs = 16;

// The UI thread's own processor time in milliseconds: what a frame costs without the
// time other programs on a busy machine take from it.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
constexpr int kCached = 150;
constexpr int kBeatChars = 20'000;
// 200 characters a second: 4 characters every 20 ms.
constexpr int kPieceChars = 4;
constexpr int kPieceMs = 20;

using qm::story::StoryMessage;

QList<StoryMessage> cachedThread(const QDateTime &start) {
    QList<StoryMessage> out;
    for (int i = 0; i < kCached; ++i) {
        const bool mine = i % 2 == 1;
        const QString text =
            mine ? QStringLiteral("I step closer and ask what the letter says, line %1.").arg(i)
                 : QStringLiteral("The keeper *turns* the lamp. \"It was written to you,\" she says, and the wind "
                                  "takes the rest of the sentence out over the water. Beat %1.")
                       .arg(i);
        QVariantMap stored{{QStringLiteral("role"), mine ? QStringLiteral("user") : QStringLiteral("assistant")},
                           {QStringLiteral("content"), text},
                           {QStringLiteral("time"), start.addSecs(i * 30).toString(Qt::ISODateWithMs)}};
        if (!mine)
            stored.insert(QStringLiteral("choices"),
                          QVariantList{QVariantMap{{QStringLiteral("energy"), QStringLiteral("heart")},
                                                   {QStringLiteral("text"), QStringLiteral("Take her hand")}},
                                       QVariantMap{{QStringLiteral("energy"), QStringLiteral("mind")},
                                                   {QStringLiteral("text"), QStringLiteral("Read it aloud")}}});
        out << *StoryMessage::fromStored(QStringLiteral("m%1").arg(i), stored);
    }
    return out;
}

QByteArray eventLine(const QVariantMap &event) { return qm::json::encode(event); }

qm::test::ScriptedStream beatStream(const QString &beat, const QDateTime &at) {
    qm::test::ScriptedStream stream;
    stream.data(eventLine({{QStringLiteral("type"), QStringLiteral("start")}}));
    for (int i = 0; i < beat.size(); i += kPieceChars) {
        stream.clockPause(kPieceMs);
        stream.data(eventLine(
            {{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("content"), beat.mid(i, kPieceChars)}}));
    }
    const QVariantList choices{QVariantMap{{QStringLiteral("energy"), QStringLiteral("heart")},
                                           {QStringLiteral("text"), QStringLiteral("Stay")}},
                               QVariantMap{{QStringLiteral("energy"), QStringLiteral("root")},
                                           {QStringLiteral("text"), QStringLiteral("Run")}}};
    stream.data(eventLine({{QStringLiteral("type"), QStringLiteral("choices")}, {QStringLiteral("choices"), choices}}));
    stream.data(eventLine({{QStringLiteral("type"), QStringLiteral("done")},
                           {QStringLiteral("reply"), QVariantMap{{QStringLiteral("id"), QStringLiteral("reply-1")},
                                                                 {QStringLiteral("content"), beat},
                                                                 {QStringLiteral("time"), at.toString(Qt::ISODate)},
                                                                 {QStringLiteral("choices"), choices}}}}));
    return stream;
}

QString longBeat() {
    const QString sentence =
        QStringLiteral("The tide comes in *slowly*, and she says \"not yet\" while the lamp burns. ");
    QString beat;
    // Paragraphs of six sentences, as a storyteller writes them.
    for (int n = 1; beat.size() < kBeatChars; ++n)
        beat += n % 6 == 0 ? sentence.trimmed() + QStringLiteral("\n\n") : sentence;
    beat.truncate(kBeatChars);
    return beat;
}

void BM_StoryThread(benchmark::State &state) {
    for (auto _ : state) {
        qm::test::VirtualClock clock;
        qm::ScopedClock scoped(&clock);
        qm::test::FakeHttpServer backend;
        qputenv(qm::ApiClient::kBaseUrlEnvVar, backend.baseUrl().toUtf8());
        qm::story::StoryController::setAvatarSource(
            []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("av1"); });
        auto &docs = qm::platform::Platform::instance().documents();
        qm::test::await(docs.set(qm::platform::DocumentStore::doc(QStringLiteral("characters/bench-c1")),
                                 {{QStringLiteral("name"), QStringLiteral("Mara")},
                                  {QStringLiteral("tagline"), QStringLiteral("Keeper of letters")}}));
        const QString conversation = QStringLiteral("bench-thread-%1").arg(state.iterations());
        const QDateTime start = clock.now().addDays(-1);
        qm::story::StoryService::writeCache(conversation, cachedThread(start), false);
        const QString beat = longBeat();
        backend.route(QStringLiteral("POST"), QStringLiteral("/story/turn")).sse(beatStream(beat, clock.now()));

        // One window, as in the program: a first screen on another thread loads the
        // screen's types, then the one timed is opened in its place.
        const QString warmConversation = conversation + QStringLiteral("-warm");
        qm::story::StoryService::writeCache(warmConversation, cachedThread(start), false);
        qm::test::QmlHarness harness;
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize({720, 900});
        harness.loadInline(
            "import QtQuick\nimport Quillmere\nItem {\n width: 720; height: 900\n"
            " function open(id) { pages.setSource('qrc:/qt/qml/Quillmere/features/story/view/StoryScreen.qml',\n"
            "   { page: { arguments: { characterId: 'bench-c1', conversationId: id } } }) }\n"
            " function close() { pages.source = '' }\n"
            " property Item screen: pages.item\n"
            " Loader { id: pages; anchors.fill: parent }\n}\n");
        qm::story::StoryScreenController *screen = nullptr;
        double openCpuMs = 0;
        auto open = [&](const QString &id) {
            QElapsedTimer opening;
            opening.start();
            const double cpuStart = threadCpuMs();
            QMetaObject::invokeMethod(harness.rootObject(), "open", Q_ARG(QVariant, id));
            QObject *page = harness.rootObject()->property("screen").value<QObject *>();
            screen = page ? page->property("controller").value<qm::story::StoryScreenController *>() : nullptr;
            // The first frame that shows the cached thread.
            const bool opened = screen && qm::bench::turnUntil(
                                              [&] {
                                                  if (!screen->story() || screen->story()->messages().size() < kCached)
                                                      return false;
                                                  harness.grab();
                                                  return true;
                                              },
                                              10'000);
            openCpuMs = threadCpuMs() - cpuStart;
            return opened ? opening.nsecsElapsed() / 1e6 : -1.0;
        };
        const double firstOpenMs = open(warmConversation);
        // The screen the person leaves is gone before the next one opens.
        auto close = [&] {
            QMetaObject::invokeMethod(harness.rootObject(), "close");
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            qm::bench::turnUntil([] { return false; }, 200);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        // The median of three openings of the thread.
        std::vector<double> opens;
        std::vector<double> openCpu;
        for (int n = 0; n < 3; ++n) {
            close();
            opens.push_back(open(conversation));
            openCpu.push_back(openCpuMs);
        }
        const double openMs = qm::bench::percentile(opens, 0.5);
        openCpuMs = qm::bench::percentile(openCpu, 0.5);
        qm::bench::turnUntil([&] { return screen->story()->canAct(); }, 10'000);

        screen->send(QStringLiteral("Tell me everything."));
        std::vector<double> frames;
        std::vector<double> cpu;
        QElapsedTimer total;
        total.start();
        const int budget = kBeatChars / kPieceChars * kPieceMs / kFrameMs + 2'000;
        for (int n = 0; n < budget && (screen->story()->live() || frames.empty()); ++n) {
            QElapsedTimer frame;
            frame.start();
            const double cpuStart = threadCpuMs();
            clock.advance(kFrameMs);
            // The backend writes, then the screen reads what arrived: both in this frame.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            harness.grab();
            frames.push_back(frame.nsecsElapsed() / 1e6);
            cpu.push_back(threadCpuMs() - cpuStart);
            if (frames.size() % 1000 == 0)
                fprintf(stderr, "%zu frames, %lld characters\n", frames.size(),
                        static_cast<long long>(screen->story()->liveText().size()));
        }
        state.counters["open_ms"] = openMs;
        state.counters["open_cpu_ms"] = openCpuMs;
        state.counters["cpu_p99_ms"] = qm::bench::percentile(cpu, 0.99);
        state.counters["first_open_ms"] = firstOpenMs;
        state.counters["frames"] = static_cast<double>(frames.size());
        state.counters["p50_ms"] = qm::bench::percentile(frames, 0.50);
        state.counters["p99_ms"] = qm::bench::percentile(frames, 0.99);
        state.counters["max_ms"] = *std::max_element(frames.begin(), frames.end());
        state.counters["beat_chars"] = screen->story()->messages().isEmpty()
                                           ? 0.0
                                           : static_cast<double>(screen->story()->messages().last().content.size());
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
        qm::story::StoryController::setAvatarSource({});
    }
}
BENCHMARK(BM_StoryThread)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    QGuiApplication app(argc, argv);
    qm::bench::prepareSignedInChat();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
