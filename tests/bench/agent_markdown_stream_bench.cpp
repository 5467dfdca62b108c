// Benchmark of a streaming answer on screen: a 100,000-token answer in the agent's
// markdown (paragraphs, lists, code, tables) arrives at 1,000 tokens per second in
// the chat's 80 ms flushes, and each flush is handed to an AgentMarkdown view in an
// offscreen window and drawn. Reports, per flush, the time from the new text to the
// drawn frame (p50, p99, max): what the event loop spends on one piece of text.

#include "core/qml_module.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

// About `tokens` tokens of answer text (a token taken as four characters).
QString answerOf(int tokens) {
    const QStringList parts = {
        QStringLiteral("## Step %1\n\n"),
        QStringLiteral("This paragraph explains **part %1** of the work with a link https://example.org/docs/%1 "
                       "and some `inline code`, then goes on for a while so that it wraps over a few lines.\n\n"),
        QStringLiteral("- first point of %1\n- second point with *emphasis*\n- third point\n\n"),
        QStringLiteral("```cpp\nint step%1() {\n    return %1;\n}\n```\n\n"),
        QStringLiteral("| name | value |\n|---|---|\n| row %1 | %1 |\n| other | 2 |\n\n"),
    };
    QString out;
    for (int i = 0; out.size() < tokens * 4; ++i)
        out += parts.at(i % parts.size()).arg(i);
    return out.left(tokens * 4);
}

void BM_MarkdownStreamFlushes(benchmark::State &state) {
    const int tokens = static_cast<int>(state.range(0));
    const int perFlush = 80; // 1,000 tokens per second, flushed every 80 ms
    const QString answer = answerOf(tokens);
    std::vector<double> latencies;
    for (auto _ : state) {
        qm::test::QmlHarness harness;
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize(QSize(820, 900));
        harness.loadInline(R"(
import QtQuick
import Quillmere
Flickable {
    width: 820; height: 900
    contentHeight: md.height
    AgentMarkdown { id: md; objectName: "md"; width: 800; live: true }
    onContentHeightChanged: contentY = Math.max(0, contentHeight - height)
}
)");
        QQuickItem *md = harness.find(QStringLiteral("md"));
        latencies.clear();
        for (qsizetype end = perFlush * 4; end < answer.size() + perFlush * 4; end += perFlush * 4) {
            QElapsedTimer timer;
            timer.start();
            md->setProperty("text", answer.left(std::min(end, answer.size())));
            harness.waitForRendering();
            latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        benchmark::DoNotOptimize(md->property("blockCount"));
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies.at(std::min(latencies.size() - 1, size_t(q * latencies.size())));
    };
    state.counters["flushes"] = double(latencies.size());
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = latencies.back();
}

BENCHMARK(BM_MarkdownStreamFlushes)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/.cache")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qm::loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
