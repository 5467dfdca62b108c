// Benchmark of the model stream path: server-sent event lines from the backend
// through the inference client's line splitting, UTF-8 check, JSON decoding and
// dispatch to the text listener. Reports lines per second.

#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/agent/model/inference_client.h"
#include "support/await.h"
#include "support/fake_http_server.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QByteArray streamOf(int lines) {
    QByteArray body;
    for (int i = 0; i < lines; ++i)
        body += "data: {\"type\":\"text\",\"content\":\"piece " + QByteArray::number(i) + " of the answer \"}\n\n";
    body += "data: {\"type\":\"done\",\"usage\":{\"input_tokens\":10}}\n\n";
    return body;
}

void signIn() {
    auto &auth = qm::platform::Platform::instance().auth();
    auto creating =
        auth.createUserWithEmailAndPassword(QStringLiteral("bench@example.com"), QStringLiteral("secret-pass"));
    qm::test::await(std::move(creating));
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

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    signIn();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
