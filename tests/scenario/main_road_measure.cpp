// The main road's figures, measured by hand (not part of the test run): the real
// program (qm_scenario_app) with a scripted person, in a fresh home, against a model
// provider played here on loopback, and a bare Qt Quick Controls window beside it.
//
//   qm_main_road_measure [--tokens N] [--rate TOKENS_PER_S] [--out DIR]
//   qm_main_road_measure --tour 1 [--turns N] [--out DIR]
//   (QM_MEASURE_WRAP="heaptrack -o FILE" runs the program under a tool; with
//   QM_QML_DEBUG=1 the QML profiler can attach: QM_MEASURE_WRAP="qmlprofiler -o FILE")
//
// A first run creates the account and walks the first run. A second start, signed in,
// waits on the agent page, idles, and writes its resident size (memory); then the
// person asks for a long answer that the provider streams at the given rate (100,000
// tokens at 1,000 a second by default) and the event loop's latency and the time
// between frames are measured early in the answer and late in it (streaming). The
// bare window (qm_bare_window) is started in the same run for the yardstick. Prints
// one line per figure and keeps the artefacts (steps.log, screenshots) in DIR.
//
// The tour instead visits every destination of the rail once, timing each from the
// click to its first drawn frame, goes back to the agent page and writes its resident
// size, then holds a conversation of N short turns (50 by default; 0 leaves it out) and
// writes it again. A screenshot of each page is kept after its visit.
#include "measure_support.h"
#include "memory_tour.h"
#include "scenario_script.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/fake_model_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <utility>

namespace {

using qm::test::FakeHttpServer;
using qm::test::RecordedRequest;
using qm::test::Response;
using qm::test::ScriptedStream;
namespace provider = qm::test::provider;
using qm::test::Script;
using qm::test::signUpAndFirstRun;
using qm::test::provider::lastUserText;
using namespace qm::test::measure;

const QString kClosing = QStringLiteral("That is the whole answer.");

// tokens tokens ("word ", a paragraph every 60) in pieces of one frame's worth (16 ms).
Response longAnswer(int tokens, int rate) {
    const int perPiece = std::max(1, rate * 16 / 1000);
    const int pauseMs = std::max(1, perPiece * 1000 / rate);
    ScriptedStream stream;
    QString piece;
    for (int i = 0; i < tokens; ++i) {
        piece += (i % 60 == 59) ? QStringLiteral("end.\n\n") : QStringLiteral("word ");
        if ((i + 1) % perPiece == 0) {
            stream.raw(provider::text(piece)).pause(pauseMs);
            piece.clear();
        }
    }
    stream.raw(provider::text(piece + kClosing));
    stream.raw(provider::finish("stop")).raw(provider::usage(40, tokens)).raw(provider::done());
    return Response::sse(stream);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int tokens = 100'000;
    int rate = 1'000;
    bool tour = false;
    int turns = 50;
    QString out = QDir::current().filePath(QStringLiteral("main-road-measure"));
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--tokens"))
            tokens = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--rate"))
            rate = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--out"))
            out = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--tour"))
            tour = args.at(i + 1) != QLatin1String("0");
        else if (args.at(i) == QLatin1String("--turns"))
            turns = args.at(i + 1).toInt();
    }
    if (tokens <= 0 || rate <= 0 || turns < 0) {
        std::fprintf(stderr, "usage: qm_main_road_measure [--tokens N] [--rate TOKENS_PER_S] [--out DIR]\n"
                             "       qm_main_road_measure --tour 1 [--turns N] [--out DIR]\n");
        return 2;
    }

    QTemporaryDir home;
    FakeHttpServer modelProvider;
    QElapsedTimer answering;
    modelProvider.route("POST", "/v1/chat/completions").handle([&](const RecordedRequest &request) {
        const bool streamed = request.jsonMap().value("stream").toBool();
        if (streamed && lastUserText(request).contains(QLatin1String("long answer"))) {
            answering.start();
            return longAnswer(tokens, rate);
        }
        // Titles and other side requests get a short answer.
        if (!streamed) {
            const QVariantMap message{{"role", "assistant"}, {"content", "A short answer."}};
            return Response::json(
                200, QVariantMap{{"id", "short"},
                                 {"object", "chat.completion"},
                                 {"choices", QVariantList{QVariantMap{
                                                 {"index", 0}, {"message", message}, {"finish_reason", "stop"}}}}});
        }
        // A turn of the tour's conversation is answered with its own number.
        const QString asked = lastUserText(request);
        const QString answer = asked.startsWith(QLatin1String("Turn "))
                                   ? QStringLiteral("Answer to %1.").arg(asked.mid(5).section(QLatin1Char(' '), 0, 0))
                                   : QStringLiteral("A short answer.");
        ScriptedStream stream;
        stream.raw(provider::text(answer)).raw(provider::finish("stop")).raw(provider::done());
        return Response::sse(stream);
    });

    if (play(QDir(out).filePath(QStringLiteral("sign-up")), home.path(), modelProvider.baseUrl(),
             signUpAndFirstRun().gone("Enter Quillmere"))
            .isEmpty())
        return 1;

    if (tour)
        return measureTour(out, home.path(), modelProvider.baseUrl(), turns);

    // The streaming answer takes tokens / rate seconds; the early window starts a few
    // seconds in, the late one ends a few seconds before the end.
    const int answerMs = int(qint64(tokens) * 1000 / rate);
    const int window = std::clamp(answerMs / 8, 1000, 10000);
    Script s;
    s.see("#composer_field", 60000).idle(3000).rss("workspace").latency("idle", 3000).shot("01-agent-page");
    s.click("Message").type("Please write me a long answer").key("Return").see("word word", 60000);
    s.idle(std::min(3000, answerMs / 10)).latency("stream-early", window).shot("02-streaming-early");
    s.idle(std::max(0, answerMs - 2 * window - std::min(3000, answerMs / 10) - 5000));
    s.latency("stream-late", window).shot("03-streaming-late");
    s.see(kClosing, answerMs + 300000).idle(1000).rss("after-answer").shot("04-answered");
    const QString steps = play(QDir(out).filePath(QStringLiteral("measure")), home.path(), modelProvider.baseUrl(), s);
    if (steps.isEmpty())
        return 1;
    const double streamedS = answering.elapsed() / 1000.0;

    const Memory bare = bareWindowKb(home.path(), QDir(out).filePath(QStringLiteral("measure")));
    std::printf("memory: bare window %lld kB, private %lld kB, PSS %lld kB; workspace on the agent page %s\n",
                static_cast<long long>(bare.resident), static_cast<long long>(bare.own),
                static_cast<long long>(bare.pss),
                qPrintable(besideBare(memoryOf(steps, QStringLiteral("workspace")), bare, "1.3")));
    std::printf("%s\n", qPrintable(lineOf(steps, QStringLiteral("rss after-answer "))));
    std::printf("streaming: %d tokens asked at %d/s, from the request to the program's end %.1f s\n", tokens, rate,
                streamedS);
    for (const char *name : {"latency idle ", "latency stream-early ", "latency stream-late "})
        std::printf("%s\n", qPrintable(lineOf(steps, QString::fromLatin1(name))));
    return 0;
}
