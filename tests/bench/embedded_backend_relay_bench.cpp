// Benchmarks of the embedded backend's model relay, each next to the same stream
// served straight to the inference client:
//  - deltas per second: 10,000 deltas from a fake provider through the backend into
//    InferenceClient, and 10,000 inference events from the fake itself;
//  - first-delta latency: from the provider writing its first delta to the client's
//    onText, through the backend and straight from the provider.
//
//   build-release/bin/qm_embedded_backend_relay_bench

#include "bench_home.h"
#include "platform/auth/auth_service.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/platform.h"
#include "services/agent/model/inference_client.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/fake_model_provider.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

QTemporaryDir *g_dir = nullptr;
qm::platform::EmbeddedBackend *g_backend = nullptr;

QString modelFile() { return g_dir->filePath(QStringLiteral("model.json")); }

void pointBackendAt(const QString &providerBase) {
    QFile file(modelFile());
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(qm::json::encode(QVariantMap{{QStringLiteral("base_url"), providerBase},
                                            {QStringLiteral("model"), QStringLiteral("bench-model")}}));
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

qm::InferenceRequest benchRequest() {
    qm::InferenceRequest request;
    request.messages = QVariantList{QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                                                {QStringLiteral("content"), QStringLiteral("hi")}}};
    return request;
}

QString piece(int i) { return QStringLiteral("piece %1 of the answer ").arg(i); }

// ---- Deltas per second -----------------------------------------------------------------

void runStream(benchmark::State &state, qm::test::FakeHttpServer &server, const QString &path, const QByteArray &body,
               const QString &clientBase) {
    const int deltas = static_cast<int>(state.range(0));
    qm::InferenceClient client(clientBase);
    qint64 pieces = 0;
    for (auto _ : state) {
        server.route(QStringLiteral("POST"), path).sse(qm::test::ScriptedStream().raw(body));
        qm::InferenceRequest request = benchRequest();
        request.onText = [&pieces](const QString &) { ++pieces; };
        const qm::InferenceResult result = qm::test::await(client.complete(request), nullptr, 60000);
        if (result.failed())
            state.SkipWithError(result.message->toStdString().c_str());
        benchmark::DoNotOptimize(result.text.size());
    }
    if (pieces != static_cast<qint64>(deltas) * state.iterations())
        state.SkipWithError("not every delta reached the listener");
    state.SetItemsProcessed(static_cast<int64_t>(deltas) * state.iterations());
}

void BM_DeltasDirect(benchmark::State &state) {
    qm::test::FakeHttpServer server;
    QByteArray body;
    for (int i = 0; i < state.range(0); ++i)
        body += "data: {\"type\":\"text\",\"content\":\"" + piece(i).toUtf8() + "\"}\n\n";
    body += "data: {\"type\":\"done\",\"usage\":{\"prompt_tokens\":10}}\n\n";
    runStream(state, server, QString::fromLatin1(qm::InferenceClient::kPath), body, server.baseUrl());
}
BENCHMARK(BM_DeltasDirect)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DeltasThroughEmbeddedBackend(benchmark::State &state) {
    qm::test::FakeHttpServer server;
    pointBackendAt(server.baseUrl() + QStringLiteral("/v1"));
    QByteArray body;
    for (int i = 0; i < state.range(0); ++i)
        body += qm::test::provider::text(piece(i));
    body += qm::test::provider::finish(QStringLiteral("stop")) + qm::test::provider::usage(10, 10000) +
            qm::test::provider::done();
    runStream(state, server, QStringLiteral("/v1/chat/completions"), body, g_backend->baseUrl());
}
BENCHMARK(BM_DeltasThroughEmbeddedBackend)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- First-delta latency ------------------------------------------------------------------

// A provider on a raw socket that notes the moment it writes its first delta: it
// answers each request with the stream's head, waits a few milliseconds so that the
// head has gone all the way through, then writes one delta and the end.
class TimedProvider : public QObject {
public:
    TimedProvider(QByteArray delta, QByteArray end) : m_delta(std::move(delta)), m_end(std::move(end)) {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onRead(socket); });
            }
        });
        m_clock.start();
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    qint64 writtenAtNs() const { return m_writtenAtNs; }
    qint64 nowNs() const { return m_clock.nsecsElapsed(); }

private:
    void onRead(QTcpSocket *socket) {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const qsizetype at = buffer.toLower().indexOf("content-length:");
        const qsizetype length =
            at < 0 ? 0 : buffer.mid(at + 15, buffer.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        if (buffer.size() < headEnd + 4 + length)
            return;
        buffer.remove(0, headEnd + 4 + length);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
        socket->flush();
        QTimer::singleShot(5, socket, [this, socket] {
            m_writtenAtNs = m_clock.nsecsElapsed();
            socket->write(QByteArray::number(m_delta.size(), 16) + "\r\n" + m_delta + "\r\n");
            socket->flush();
            socket->write(QByteArray::number(m_end.size(), 16) + "\r\n" + m_end + "\r\n0\r\n\r\n");
            socket->flush();
        });
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QByteArray m_delta;
    QByteArray m_end;
    QElapsedTimer m_clock;
    qint64 m_writtenAtNs = 0;
};

void runLatency(benchmark::State &state, TimedProvider &provider, const QString &clientBase) {
    qm::InferenceClient client(clientBase);
    std::vector<qint64> latencies;
    for (auto _ : state) {
        qint64 firstTextNs = 0;
        qm::InferenceRequest request = benchRequest();
        request.onText = [&](const QString &) {
            if (firstTextNs == 0)
                firstTextNs = provider.nowNs();
        };
        const qm::InferenceResult result = qm::test::await(client.complete(request), nullptr, 10000);
        if (result.failed() || firstTextNs == 0) {
            state.SkipWithError("the delta did not arrive");
            break;
        }
        const qint64 latencyNs = firstTextNs - provider.writtenAtNs();
        latencies.push_back(latencyNs);
        state.SetIterationTime(static_cast<double>(latencyNs) / 1e9);
    }
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&latencies](double p) {
        const auto at = static_cast<size_t>(p * static_cast<double>(latencies.size() - 1));
        return static_cast<double>(latencies[at]) / 1000.0;
    };
    state.counters["p50_us"] = percentile(0.5);
    state.counters["p95_us"] = percentile(0.95);
    state.counters["worst_us"] = percentile(1.0);
}

void BM_FirstDeltaLatencyDirect(benchmark::State &state) {
    TimedProvider provider("data: {\"type\":\"text\",\"content\":\"Hello\"}\n\n", "data: {\"type\":\"done\"}\n\n");
    runLatency(state, provider, provider.baseUrl());
}
BENCHMARK(BM_FirstDeltaLatencyDirect)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_FirstDeltaLatencyThroughEmbeddedBackend(benchmark::State &state) {
    TimedProvider provider(qm::test::provider::text(QStringLiteral("Hello")),
                           qm::test::provider::finish(QStringLiteral("stop")) + qm::test::provider::done());
    pointBackendAt(provider.baseUrl() + QStringLiteral("/v1"));
    runLatency(state, provider, g_backend->baseUrl());
}
BENCHMARK(BM_FirstDeltaLatencyThroughEmbeddedBackend)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    qm::test::await(qm::bench::signIn());
    qm::platform::EmbeddedBackendOptions options;
    options.modelFile = modelFile();
    options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    auto backend = std::make_unique<qm::platform::EmbeddedBackend>(options);
    g_backend = backend.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    backend.reset();
    qm::platform::Platform::instance().reset();
    return 0;
}
