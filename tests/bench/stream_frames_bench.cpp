// A streamed answer on the real road, drawn in the real window: the program
// (qm_scenario_app) in a fresh home, signed in, on the agent page, asks a model provider
// played here on loopback for a long markdown answer (headings, bold, inline code,
// bullet and numbered lists, a python block and a table, repeated), which comes over the
// embedded backend's relay, the model client and the chat controller into the window at
// a given rate. The same program then asks for the same text sent in one piece (the
// answer shown at once), the yardstick. For each answer the scripted person counts, from
// the Return that sends the question to a second after the answer is on screen: the
// frames drawn (QQuickWindow::frameSwapped), the text changes (the chat's flushes), the
// processor time of the process and of its UI thread, the UI thread's time per flush in
// the answer's first and last tenth, how late the event loop ran (what an input event
// waits for), and what each answer added to the resident size beside the text's size.
//
//   qm_stream_frames_bench [--tokens N] [--rate TOKENS_PER_S] [--out DIR]
//
// N is 20,000 tokens by default at 1,000 a second (a 20 s stream). Aims (ratios in one
// run, the thing and its yardstick back to back, so a busy machine weighs on both):
// frames <= 1.2 x flushes while the answer streams; the streamed answer's processor time
// <= 3 x the same text shown at once; the UI thread's time per flush the same in the
// last tenth as in the first. Runs under an X server (scripts/run-benchmarks starts Xvfb
// when there is none). The program's steps and screenshots stay in DIR.
#include "../scenario/measure_support.h"
#include "../scenario/scenario_script.h"
#include "support/fake_http_server.h"
#include "support/fake_model_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using qm::test::FakeHttpServer;
using qm::test::RecordedRequest;
using qm::test::Response;
using qm::test::Script;
using qm::test::ScriptedStream;
namespace provider = qm::test::provider;
using namespace qm::test::measure;

const QString kClosing = QStringLiteral("That is the whole answer.");

// One section of the answer, as a model writes one: every block kind the chat draws.
QString section(int n) {
    return QStringLiteral("## Part %1: reading the logs\n\n"
                          "The service writes **one line per request** to `access.log`, and the rotation keeps "
                          "*seven days* of them. A line holds the time, the address, the path and the status, "
                          "separated by spaces, so a short script can count what matters.\n\n"
                          "- Open the newest file first, then the older ones in order.\n"
                          "- Skip lines that do not start with a timestamp.\n"
                          "- Count the statuses by their **first digit** (`2xx`, `4xx`, `5xx`).\n\n"
                          "1. Read the file line by line.\n"
                          "2. Split each line at the spaces.\n"
                          "3. Add one to the count of its status class.\n\n"
                          "```python\n"
                          "from collections import Counter\n\n"
                          "def count_statuses(path):\n"
                          "    counts = Counter()\n"
                          "    with open(path) as log:\n"
                          "        for line in log:\n"
                          "            fields = line.split()\n"
                          "            if len(fields) > 3:\n"
                          "                counts[fields[3][0] + \"xx\"] += 1\n"
                          "    return counts\n"
                          "```\n\n"
                          "| Status | Meaning | Share |\n"
                          "|---|---|---|\n"
                          "| 2xx | answered | 91 % |\n"
                          "| 4xx | refused | 8 % |\n"
                          "| 5xx | failed | 1 % |\n\n"
                          "With these counts a rise in `5xx` shows at once, and the table above is the usual shape "
                          "of a quiet day.\n\n")
        .arg(n);
}

// The answer's tokens: pieces of the repeated sections cut after each space or line end
// (a word with what follows it), about tokens of them. The answer ends where a markdown
// block ends (a heading, a paragraph, a list, a code block, a table), the last to end
// within that many tokens (the first, if none does), without its last line end: the
// closing words then follow a blank line, as a model sends them, and never land inside
// a code block left open.
QStringList answerTokens(int tokens) {
    QStringList out;
    out.reserve(tokens + 64);
    qsizetype wholeBlocks = 0; // the tokens up to the end of the last whole block
    bool inCode = false;
    for (int n = 1; out.size() < tokens || wholeBlocks == 0; ++n) {
        const QString text = section(n);
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size() && (out.size() < tokens || wholeBlocks == 0); ++i) {
            if (text.at(i) != QLatin1Char(' ') && text.at(i) != QLatin1Char('\n'))
                continue;
            const QString token = text.mid(start, i + 1 - start);
            start = i + 1;
            if (token.startsWith(QLatin1String("```")))
                inCode = !inCode;
            // A blank line outside a code block ends the block before it.
            if (!inCode && token == QLatin1String("\n") && !out.isEmpty() && out.last().endsWith(QLatin1Char('\n')))
                wholeBlocks = out.size();
            out.append(token);
        }
    }
    out.resize(wholeBlocks);
    out.last().chop(1);
    return out;
}

// The answer streamed at rate tokens a second, in pieces of one frame's worth (16 ms),
// or sent in one piece.
Response markdownAnswer(const QStringList &tokens, int rate, bool atOnce) {
    ScriptedStream stream;
    if (atOnce) {
        // In one event, or back to back in events of 8 MiB for an answer longer than
        // the 16 MiB one event of the provider's stream may hold.
        const QString whole = tokens.join(QString()) + QStringLiteral("\n\n") + kClosing;
        constexpr qsizetype kEventChars = 8 * 1024 * 1024;
        for (qsizetype from = 0; from < whole.size(); from += kEventChars)
            stream.raw(provider::text(whole.mid(from, kEventChars)));
    } else {
        const int perPiece = std::max(1, rate * 16 / 1000);
        const int pauseMs = std::max(1, perPiece * 1000 / rate);
        QString piece;
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            piece += tokens.at(i);
            if ((i + 1) % perPiece == 0) {
                stream.raw(provider::text(piece)).pause(pauseMs);
                piece.clear();
            }
        }
        stream.raw(provider::text(piece + QStringLiteral("\n\n") + kClosing));
    }
    stream.raw(provider::finish("stop")).raw(provider::usage(40, tokens.size())).raw(provider::done());
    return Response::sse(stream);
}

// The figure named key=value of an "answer" line (-1 when it is not there).
double figure(const QString &line, const QString &key) {
    const auto m = QRegularExpression(QStringLiteral("\\b%1=([-0-9.]+)").arg(key)).match(line);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int tokens = 20'000;
    int rate = 1'000;
    QString out = QDir::current().filePath(QStringLiteral("stream-frames-bench"));
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--tokens"))
            tokens = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--rate"))
            rate = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--out"))
            out = args.at(i + 1);
    }
    if (tokens <= 0 || rate <= 0) {
        std::fprintf(stderr, "usage: qm_stream_frames_bench [--tokens N] [--rate TOKENS_PER_S] [--out DIR]\n");
        return 2;
    }
    const QStringList answer = answerTokens(tokens);

    QTemporaryDir home;
    FakeHttpServer modelProvider;
    modelProvider.route("POST", "/v1/chat/completions").handle([&](const RecordedRequest &request) {
        const bool streamed = request.jsonMap().value("stream").toBool();
        const QString asked = provider::lastUserText(request);
        if (streamed && asked.contains(QLatin1String("markdown answer")))
            return markdownAnswer(answer, rate, asked.contains(QLatin1String("at once")));
        if (!streamed) {
            // Titles and other side requests get a short answer.
            const QVariantMap message{{"role", "assistant"}, {"content", "A short answer."}};
            return Response::json(
                200, QVariantMap{{"id", "short"},
                                 {"object", "chat.completion"},
                                 {"choices", QVariantList{QVariantMap{
                                                 {"index", 0}, {"message", message}, {"finish_reason", "stop"}}}}});
        }
        ScriptedStream stream;
        stream.raw(provider::text(QStringLiteral("A short answer.")))
            .raw(provider::finish("stop"))
            .raw(provider::done());
        return Response::sse(stream);
    });

    if (play(QDir(out).filePath(QStringLiteral("sign-up")), home.path(), modelProvider.baseUrl(),
             qm::test::signUpAndFirstRun().gone("Enter Quillmere"))
            .isEmpty())
        return 1;

    // The answer shown at once first, then streamed, each in a new chat: the streamed
    // one is what the person waits through, the other its yardstick.
    const int answerMs = int(qint64(tokens) * 1000 / rate);
    Script s;
    // (The note that the keys are kept in a file, shown on a desktop without a keyring,
    // is a chip in the title bar that covers nothing: it stays.)
    s.see("#composer_field", 60000).idle(4000).rss("before");
    s.click("#composer_field").type("Please show me the markdown answer at once");
    s.answer("at-once", kClosing, 120000).shot("01-at-once").rss("after-at-once");
    s.click("#newChatButton").see("#composer_field", 30000).idle(2000);
    s.click("#composer_field").type("Please stream me the markdown answer");
    s.answer("streamed", kClosing, answerMs + 300000).shot("02-streamed").rss("after-streamed");
    // A short question after it in the same chat: its request carries the long answer
    // back to the model (a request body as large as the answer).
    s.click("#composer_field").type("And now a short one");
    s.answer("follow-up", QStringLiteral("A short answer."), 300000).shot("03-follow-up");
    const QString steps = play(QDir(out).filePath(QStringLiteral("measure")), home.path(), modelProvider.baseUrl(), s);
    if (steps.isEmpty())
        return 1;
    const QString atOnce = lineOf(steps, QStringLiteral("answer at-once "));
    const QString streamed = lineOf(steps, QStringLiteral("answer streamed "));
    const QString followUp = lineOf(steps, QStringLiteral("answer follow-up "));
    std::printf("%s\n%s\n%s\n", qPrintable(atOnce), qPrintable(streamed), qPrintable(followUp));
    const double frames = figure(streamed, QStringLiteral("frames"));
    const double flushes = figure(streamed, QStringLiteral("flushes"));
    const double cpu = figure(streamed, QStringLiteral("cpu_ms"));
    const double cpuAtOnce = figure(atOnce, QStringLiteral("cpu_ms"));
    std::printf("stream of %d tokens at %d/s, %lld characters of markdown\n", tokens, rate,
                static_cast<long long>(answer.join(QString()).size()));
    std::printf("frames while streaming: %.0f for %.0f flushes = %.2f x (aim <= 1.2)\n", frames, flushes,
                flushes > 0 ? frames / flushes : 0.0);
    std::printf("processor time: streamed %.0f ms, shown at once %.0f ms = %.2f x (aim <= 3)\n", cpu, cpuAtOnce,
                cpuAtOnce > 0 ? cpu / cpuAtOnce : 0.0);
    const auto threads = [](const QString &line) {
        const auto m = QRegularExpression(QStringLiteral("threads_ms=(\\S*)")).match(line);
        return m.hasMatch() ? m.captured(1) : QString();
    };
    std::printf("busiest threads (ms): streamed %s; shown at once %s\n", qPrintable(threads(streamed)),
                qPrintable(threads(atOnce)));
    std::printf("UI thread per flush: first tenth %.2f ms, last tenth %.2f ms = %.2f x (aim: flat, <= 4 ms)\n",
                figure(streamed, QStringLiteral("flush_ui_ms_first")),
                figure(streamed, QStringLiteral("flush_ui_ms_last")),
                figure(streamed, QStringLiteral("flush_ui_ms_first")) > 0
                    ? figure(streamed, QStringLiteral("flush_ui_ms_last")) /
                          figure(streamed, QStringLiteral("flush_ui_ms_first"))
                    : 0.0);
    // What each answer added to the resident size ("rss <name> <kB> private <kB>"), beside
    // the text's own size.
    const auto residentKb = [&steps](const char *name) {
        return lineOf(steps, QStringLiteral("rss %1 ").arg(QString::fromLatin1(name)))
            .section(QLatin1Char(' '), 2, 2)
            .toLongLong();
    };
    const double textKb = answer.join(QString()).toUtf8().size() / 1024.0;
    const qint64 before = residentKb("before");
    const qint64 afterAtOnce = residentKb("after-at-once");
    const qint64 afterStreamed = residentKb("after-streamed");
    std::printf("memory: resident %lld kB before; the answer shown at once added %lld kB, the streamed one %lld kB, "
                "for %.0f kB of text = %.2f x and %.2f x (aim <= 3)\n",
                static_cast<long long>(before), static_cast<long long>(afterAtOnce - before),
                static_cast<long long>(afterStreamed - afterAtOnce), textKb, (afterAtOnce - before) / textKb,
                (afterStreamed - afterAtOnce) / textKb);
    std::printf("event loop late while streaming: p99 %.1f ms, worst %.1f ms (aim < 100)\n",
                figure(streamed, QStringLiteral("input_late_p99_ms")),
                figure(streamed, QStringLiteral("input_late_max_ms")));
    std::printf("event loop late during the question after it (its request carries the answer): worst %.1f ms, "
                "UI thread %.0f ms (aim < 100)\n",
                figure(followUp, QStringLiteral("input_late_max_ms")), figure(followUp, QStringLiteral("ui_cpu_ms")));
    return 0;
}
