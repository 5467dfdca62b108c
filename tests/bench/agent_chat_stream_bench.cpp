// Streaming into the agent chat screen: a 100,000-token answer at 1,000 tokens per
// second, through the chat controller (its 80 ms text flush) into the thread drawn
// offscreen. The stream runs on a virtual clock, one frame (16 ms, 16 tokens) at a
// time; each frame's real time on the UI thread (the stream's events, the thread's
// update and the drawing of the frame, read back as an image) is one event-loop
// latency. Reports the p50, p99 and worst frame in milliseconds, and the p99 of the
// events alone (without the drawing); p99 must stay under 16 ms. The frames in which
// the chat's flush changed the answer's text are the flushes: their mean processor time
// on the UI thread (the flush taken in, the thread updated, the frame drawn) is reported
// for the whole answer and for its first and last tenth, for answers of 1,000, 10,000
// and 100,000 tokens: a flush must cost the same at both ends. The flushes' processor
// time without the drawing (the events alone) is reported beside it. The servers the
// chat screen asks on its way (the approvals queue among them) are a scripted server on
// loopback that answers nothing in particular, so nothing leaves the computer.

#include "bench_home.h"
#include "core/api_client.h"
#include "features/main/controller/search_agent_controller.h"

#include "app/services/agent/turn/scripted_turn_loop.h"
#include "core/qml_module.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/platform.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/turn/desktop_agent_service.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/virtual_clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

#include <time.h>

namespace {

constexpr int kFrameMs = 16;

// The UI thread's own processor time in milliseconds: what a frame costs without the
// time other programs on a busy machine take from it.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void BM_AgentChatStream(benchmark::State &state) {
    const int tokens = static_cast<int>(state.range(0));
    for (auto _ : state) {
        qm::test::VirtualClock clock;
        qm::ScopedClock scoped(&clock);
        auto loop = std::make_shared<qm::test::ScriptedLoop>();
        // One token a millisecond; a paragraph ends every 60 tokens.
        loop->script = [tokens](qm::TurnLoopDriver::Run run,
                                std::function<void(const qm::AgentEvent &)> onEvent) -> QCoro::Task<void> {
            QString all;
            for (int i = 0; i < tokens; ++i) {
                const QString token = (i % 60 == 59) ? QStringLiteral("end.\n\n") : QStringLiteral("word ");
                run.sinks.text->add(token);
                all += token;
                co_await qm::delay(1);
            }
            onEvent(qm::AgentEvent::done(all));
        };
        auto service = std::make_shared<qm::DesktopAgentService>(loop, std::make_shared<qm::test::NoTypedAnswers>());
        auto controller = std::make_unique<qm::SearchAgentController>();
        controller->setDesktopAgent(service);

        qm::test::QmlHarness harness;
        qm::bench::showChat(harness, controller.get());

        qm::spawn(controller->submitQuery(QStringLiteral("Write me a very long answer")));
        std::vector<double> frames;
        std::vector<double> events;
        std::vector<double> cpu;
        std::vector<double> flushCpu;
        std::vector<double> flushEventsCpu;
        frames.reserve(tokens / kFrameMs + 64);
        events.reserve(tokens / kFrameMs + 64);
        QElapsedTimer total;
        total.start();
        int guard = 0;
        while ((controller->isLoading() || controller->isStreaming()) && guard++ < tokens / kFrameMs + 2000) {
            QElapsedTimer frame;
            frame.start();
            const double cpuStart = threadCpuMs();
            const qsizetype before = controller->responseText().size();
            clock.advance(kFrameMs);
            QCoreApplication::processEvents();
            events.push_back(frame.nsecsElapsed() / 1e6);
            const double eventsCpu = threadCpuMs() - cpuStart;
            harness.grab();
            frames.push_back(frame.nsecsElapsed() / 1e6);
            cpu.push_back(threadCpuMs() - cpuStart);
            if (controller->responseText().size() != before) {
                flushCpu.push_back(cpu.back());
                flushEventsCpu.push_back(eventsCpu);
            }
        }
        const auto mean = [](const std::vector<double> &v, size_t from, size_t to) {
            double sum = 0;
            for (size_t i = from; i < to; ++i)
                sum += v[i];
            return to > from ? sum / double(to - from) : 0.0;
        };
        const size_t flushTenth = std::max<size_t>(1, flushCpu.size() / 10);
        state.counters["flushes"] = static_cast<double>(flushCpu.size());
        state.counters["flush_cpu_ms"] = mean(flushCpu, 0, flushCpu.size());
        state.counters["flush_cpu_first_tenth_ms"] = mean(flushCpu, 0, std::min(flushTenth, flushCpu.size()));
        state.counters["flush_cpu_last_tenth_ms"] =
            mean(flushCpu, flushCpu.size() - std::min(flushTenth, flushCpu.size()), flushCpu.size());
        // The same flushes without the drawing: the text taken in and the thread updated.
        state.counters["flush_events_cpu_first_tenth_ms"] =
            mean(flushEventsCpu, 0, std::min(flushTenth, flushEventsCpu.size()));
        state.counters["flush_events_cpu_last_tenth_ms"] = mean(
            flushEventsCpu, flushEventsCpu.size() - std::min(flushTenth, flushEventsCpu.size()), flushEventsCpu.size());
        // Their medians, which the closing flush (the answer saved) does not move.
        const auto median = [](const std::vector<double> &v, size_t from, size_t to) {
            std::vector<double> part(v.begin() + from, v.begin() + to);
            std::sort(part.begin(), part.end());
            return part.empty() ? 0.0 : part[part.size() / 2];
        };
        state.counters["flush_events_cpu_first_tenth_median_ms"] =
            median(flushEventsCpu, 0, std::min(flushTenth, flushEventsCpu.size()));
        state.counters["flush_events_cpu_last_tenth_median_ms"] = median(
            flushEventsCpu, flushEventsCpu.size() - std::min(flushTenth, flushEventsCpu.size()), flushEventsCpu.size());
        // The frames of the answer's first and last tenth: a frame must not cost more as
        // the answer grows.
        const auto tenth = [](std::vector<double> v, bool last) {
            const size_t n = std::max<size_t>(1, v.size() / 10);
            std::vector<double> part = last ? std::vector<double>(v.end() - std::min(n, v.size()), v.end())
                                            : std::vector<double>(v.begin(), v.begin() + std::min(n, v.size()));
            std::sort(part.begin(), part.end());
            return part.empty() ? 0.0 : part[std::min(part.size() - 1, static_cast<size_t>(0.99 * part.size()))];
        };
        state.counters["first_tenth_cpu_p99_ms"] = tenth(cpu, false);
        state.counters["last_tenth_cpu_p99_ms"] = tenth(cpu, true);
        std::sort(frames.begin(), frames.end());
        std::sort(events.begin(), events.end());
        std::sort(cpu.begin(), cpu.end());
        const auto quantile = [](const std::vector<double> &v, double q) {
            return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
        };
        const auto at = [&](double q) { return quantile(frames, q); };
        // The same frames without the drawing: the stream's events and the thread's update alone.
        state.counters["events_p99_ms"] = quantile(events, 0.99);
        // The same frames in the UI thread's processor time.
        state.counters["cpu_p99_ms"] = quantile(cpu, 0.99);
        state.counters["frames"] = static_cast<double>(frames.size());
        state.counters["p50_ms"] = at(0.50);
        state.counters["p99_ms"] = at(0.99);
        state.counters["max_ms"] = frames.empty() ? 0.0 : frames.back();
        state.counters["answer_chars"] = static_cast<double>(controller->responseText().size());
        state.SetIterationTime(total.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_AgentChatStream)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    QGuiApplication app(argc, argv);
    qm::test::FakeHttpServer backend;
    qm::ApiClient::setEmbeddedBaseUrl(backend.baseUrl());
    qm::bench::prepareSignedInChat();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
