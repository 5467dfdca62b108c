// Benchmark of the model stream path: server-sent event lines from the backend
// through the inference client's line splitting, UTF-8 check, JSON decoding and
// dispatch to the text listener. Reports lines per second, and beside it the rate at
// which the same lines' JSON alone decodes, measured in the same run: the stream
// path's share of that rate is what the client's own work costs.

#include "bench_home.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/agent/model/inference_client.h"
#include "support/await.h"
#include "support/fake_http_server.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace {

// The JSON of each text line of a stream, in order.
QList<QByteArray> textLines(int lines) {
    QList<QByteArray> out;
    for (int i = 0; i < lines; ++i)
        out.append("{\"type\":\"text\",\"content\":\"piece " + QByteArray::number(i) + " of the answer \"}");
    return out;
}

QByteArray streamOf(int lines) {
    QByteArray body;
    for (const QByteArray &json : textLines(lines))
        body += "data: " + json + "\n\n";
    body += "data: {\"type\":\"done\",\"usage\":{\"input_tokens\":10}}\n\n";
    return body;
}

void BM_InferenceStreamLines(benchmark::State &state) {
    const int lines = static_cast<int>(state.range(0));
    qm::test::FakeHttpServer server;
    const QByteArray body = streamOf(lines);
    qm::InferenceClient client(server.baseUrl());
    qint64 pieces = 0;
    for (auto _ : state) {
        server.route("POST", qm::InferenceClient::kPath).sse(qm::test::ScriptedStream().raw(body));
        qm::InferenceRequest request;
        request.messages = QVariantList{QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                                                    {QStringLiteral("content"), QStringLiteral("hi")}}};
        request.onText = [&pieces](const QString &) { ++pieces; };
        const qm::InferenceResult result = qm::test::await(client.complete(request));
        benchmark::DoNotOptimize(result.text.size());
    }
    if (pieces != static_cast<qint64>(lines) * state.iterations())
        state.SkipWithError("not every line reached the listener");
    state.SetItemsProcessed(static_cast<int64_t>(lines) * state.iterations());
}
BENCHMARK(BM_InferenceStreamLines)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same lines' JSON decoded by the same decoder, nothing else.
void BM_RawJsonParseLines(benchmark::State &state) {
    const int lines = static_cast<int>(state.range(0));
    const QList<QByteArray> json = textLines(lines);
    qint64 decoded = 0;
    for (auto _ : state) {
        for (const QByteArray &line : json) {
            const auto map = qm::json::decodeMap(line);
            decoded += map ? 1 : 0;
            benchmark::DoNotOptimize(map);
        }
    }
    if (decoded != static_cast<qint64>(lines) * state.iterations())
        state.SkipWithError("a line did not decode");
    state.SetItemsProcessed(static_cast<int64_t>(lines) * state.iterations());
}
BENCHMARK(BM_RawJsonParseLines)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The console table, then for each line count the stream rate beside the raw parse
// rate of the same run.
class ComparingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            const auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end())
                m_rates[run.benchmark_name()] = rate->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto &[name, streamRate] : m_rates) {
            const std::string prefix = "BM_InferenceStreamLines/";
            if (name.rfind(prefix, 0) != 0)
                continue;
            const std::string lines = name.substr(prefix.size());
            const auto raw = m_rates.find("BM_RawJsonParseLines/" + lines);
            if (raw == m_rates.end() || raw->second <= 0)
                continue;
            GetOutputStream() << "stream of " << lines << " lines: " << static_cast<qint64>(streamRate)
                              << " lines/s through the inference client, " << static_cast<qint64>(raw->second)
                              << " lines/s raw JSON parse (" << static_cast<int>(100.0 * streamRate / raw->second)
                              << "% of it)\n";
        }
    }

private:
    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    QGuiApplication app(argc, argv);
    qm::test::await(qm::bench::signIn());
    benchmark::Initialize(&argc, argv);
    ComparingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
