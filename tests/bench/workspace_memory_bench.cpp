// The workspace's memory as a person's session grows, beside a bare Qt Quick Controls
// window (qm_bare_window): the real program (qm_scenario_app) signs up in a fresh home
// against a model provider played here on loopback, then, signed in, rests on the agent
// page, visits every destination of the rail once, comes back to the agent page and
// holds a conversation of short turns. At each point it prints the program's resident,
// private and proportional size (PSS) beside the bare window's, with the aim on the
// private memory: 1.3 x on the agent page, 2 x after every page and after the turns.
//
//   qm_workspace_memory_bench [--turns N] [--out DIR]
//
// N is 50 by default. Runs under an X server (scripts/run-benchmarks starts Xvfb when
// there is none); the program's steps, screenshots and memory breakdowns (rss-*.txt by
// mapping, rss-*-malloc.xml the allocator's arenas) stay in DIR.
#include "../scenario/measure_support.h"
#include "../scenario/memory_tour.h"
#include "../scenario/scenario_script.h"
#include "support/fake_http_server.h"
#include "support/fake_model_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using qm::test::FakeHttpServer;
using qm::test::RecordedRequest;
using qm::test::Response;
using qm::test::ScriptedStream;
namespace provider = qm::test::provider;
using namespace qm::test::measure;

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int turns = 50;
    QString out = QDir::current().filePath(QStringLiteral("workspace-memory-bench"));
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--turns"))
            turns = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--out"))
            out = args.at(i + 1);
    }
    if (turns < 0) {
        std::fprintf(stderr, "usage: qm_workspace_memory_bench [--turns N] [--out DIR]\n");
        return 2;
    }
    QTemporaryDir home;
    FakeHttpServer modelProvider;
    modelProvider.route("POST", "/v1/chat/completions").handle([](const RecordedRequest &request) {
        if (!request.jsonMap().value("stream").toBool()) {
            // Titles and other side requests get a short answer.
            const QVariantMap message{{"role", "assistant"}, {"content", "A short answer."}};
            return Response::json(
                200, QVariantMap{{"id", "short"},
                                 {"object", "chat.completion"},
                                 {"choices", QVariantList{QVariantMap{
                                                 {"index", 0}, {"message", message}, {"finish_reason", "stop"}}}}});
        }
        // A turn of the conversation is answered with its own number.
        const QString asked = provider::lastUserText(request);
        const QString answer = asked.startsWith(QLatin1String("Turn "))
                                   ? QStringLiteral("Answer to %1.").arg(asked.mid(5).section(QLatin1Char(' '), 0, 0))
                                   : QStringLiteral("A short answer.");
        ScriptedStream stream;
        stream.raw(provider::text(answer)).raw(provider::finish("stop")).raw(provider::done());
        return Response::sse(stream);
    });
    if (play(QDir(out).filePath(QStringLiteral("sign-up")), home.path(), modelProvider.baseUrl(),
             qm::test::signUpAndFirstRun().gone("Enter Quillmere"))
            .isEmpty())
        return 1;
    return measureTour(out, home.path(), modelProvider.baseUrl(), turns);
}
