// What a crash loses, measured by hand (not part of the test run): the real program
// (qm_scenario_app) in a fresh home against a model provider played here on loopback,
// killed with SIGKILL at random moments, then started again and read from the screen.
//
//   qm_crash_measure [--rounds N] [--only answer|turn|journal|card] [--seed S] [--out DIR]
//
// After one sign-up, each situation runs N rounds (20 by default) of: start the program,
// do one thing, kill it at a random moment of that thing, start it again and look.
// - answer: a question is sent and its answer streams in ("a1 a2 … a60", 150 ms a word);
//   the kill falls while it streams. Kept: the question, and every word the provider had
//   sent more than half a second before the kill (what the person could have seen).
//   Never: a turn still shown as running (the composer's stop button, or the answer
//   going on without a provider to stream it).
// - turn: a short turn is answered in full; the kill falls up to a second after the
//   answer is on the screen. Kept: the question and the whole answer.
// - journal: an entry is written and sent; the kill falls up to 2.5 s after it (the
//   analysis takes 1.5 s). Kept: the entry, analysed after the restart or waiting for it.
// - card: the person hands a task to the agent in the chat; the card's run on this
//   computer (started by the scheduler's next sweep) notes its progress on the card,
//   works for about 3 s, completes the card and reports through the outbox. The kill
//   falls up to 9 s after the run's first model call. Kept: the card; done when the
//   run had completed it before the kill. Never: the card shown under "Working now"
//   after the restart while no run of it goes on.
// Prints, per situation, the rounds whose restart showed everything kept, and the lost
// ones with what was missing; the artefacts of every round stay in DIR.
#include "measure_support.h"
#include "provider_turns.h"
#include "scenario_script.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/fake_model_provider.h"

#include "foundation/values.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

namespace {

using qm::test::FakeHttpServer;
using qm::test::RecordedRequest;
using qm::test::Response;
using qm::test::Script;
using qm::test::ScriptedStream;
using qm::test::signUpAndFirstRun;
using qm::test::waitUntil;
using qm::test::scenario::lastToolReply;
using qm::test::scenario::runCardOf;
using qm::test::scenario::streamedAnswer;
using qm::test::scenario::toolCallAnswer;
namespace provider = qm::test::provider;
using namespace qm::test::measure;

constexpr int kAnswerWords = 60;
constexpr int kWordMs = 150;
constexpr int kCardWorkWords = 20;

// The words between a "dumpIn" step's "---- in #name ----" and "---- end ----".
QString wordsIn(const QString &steps, const QString &name) {
    const QString head = QStringLiteral("---- in %1 ----\n").arg(name);
    const int at = steps.lastIndexOf(head);
    if (at < 0)
        return {};
    const QString rest = steps.mid(at + head.size());
    const int end = rest.indexOf(QStringLiteral("---- end ----"));
    return end < 0 ? rest : rest.left(end);
}

// The words on the screen that the restart's "dump" wrote (empty when it wrote none).
QString screenOf(const QString &steps) {
    const int at = steps.indexOf(QStringLiteral("---- on the screen ----\n"));
    if (at < 0)
        return {};
    QString rest = steps.mid(at + 24);
    const int end = rest.indexOf(QRegularExpression(QStringLiteral("\n(ok|names|FAIL|end)\\b")));
    return end < 0 ? rest : rest.left(end);
}

// The highest n of the words "<prefix>n" on the screen (0 when none).
int lastWord(const QString &screen, const QString &prefix) {
    int last = 0;
    const QRegularExpression word(QStringLiteral("\\b%1(\\d+)\\b").arg(prefix));
    for (auto it = word.globalMatch(screen); it.hasNext();)
        last = std::max(last, it.next().captured(1).toInt());
    return last;
}

struct Tally {
    int kept = 0;
    QStringList lost;
};

class Measure {
public:
    Measure(QString out, QString home, quint32 seed) : m_out(std::move(out)), m_home(std::move(home)), m_random(seed) {
        m_provider.route("POST", "/v1/chat/completions").handle([this](const RecordedRequest &r) { return answer(r); });
    }

    bool signUp() {
        return !play(dir(QStringLiteral("sign-up")), m_home, m_provider.baseUrl(),
                     signUpAndFirstRun().gone("Enter Quillmere"))
                    .isEmpty();
    }

    Tally answers(int rounds) {
        Tally tally;
        for (int round = 1; round <= rounds; ++round) {
            const QString question = QStringLiteral("Crash question %1 please").arg(round);
            const QString name = QStringLiteral("answer-%1").arg(round, 2, 10, QLatin1Char('0'));
            m_streamRound = round;
            m_streamStarted.invalidate();
            Script s;
            s.see("#composer_field", 60000).click("#composer_field").type(question).key("Return");
            s.see(QStringLiteral("r%1a1").arg(round), 30000).idle(60000);
            auto program = launch(dir(name), m_home, m_provider.baseUrl(), s);
            if (!program || !waitUntil([&] { return m_streamStarted.isValid(); }, 90000)) {
                tally.lost << name + QStringLiteral(": the answer never started");
                continue;
            }
            const int killAt = 300 + int(m_random.bounded(kAnswerWords * kWordMs - 600));
            waitUntil([&] { return m_streamStarted.elapsed() >= killAt; }, killAt + 5000);
            const qint64 killedAfter = m_streamStarted.elapsed();
            kill(*program);
            // Words sent more than half a second before the kill were on the screen.
            const int seen = std::clamp(int((killedAfter - 500) / kWordMs), 0, kAnswerWords);

            const QString screen = restartAndLook(name, newestConversation());
            QStringList missing;
            if (!screen.contains(question))
                missing << QStringLiteral("the question");
            const int shown = lastWord(screen, QStringLiteral("r%1a").arg(round));
            if (shown < seen)
                missing << QStringLiteral("words %1-%2 of the answer").arg(shown + 1).arg(seen);
            if (m_lastNames.contains(QLatin1String("composer_stop_button")))
                missing << QStringLiteral("(the turn is still shown as running)");
            record(tally, name, missing, QStringLiteral("killed %1 ms into the answer").arg(killedAfter));
        }
        return tally;
    }

    Tally turns(int rounds) {
        Tally tally;
        for (int round = 1; round <= rounds; ++round) {
            const QString question = QStringLiteral("Short turn %1 please").arg(round);
            const QString reply = QStringLiteral("Short answer %1 is here.").arg(round);
            const QString name = QStringLiteral("turn-%1").arg(round, 2, 10, QLatin1Char('0'));
            Script s;
            s.see("#composer_field", 60000).click("#composer_field").type(question).key("Return");
            s.see(reply, 30000).idle(60000);
            auto program = launch(dir(name), m_home, m_provider.baseUrl(), s);
            const QString steps = QDir(dir(name)).filePath(QStringLiteral("steps.log"));
            if (!program || !waitUntil([&] { return readText(steps).contains(reply + QLatin1Char('\t')); }, 90000)) {
                tally.lost << name + QStringLiteral(": the answer never showed");
                if (program)
                    kill(*program);
                continue;
            }
            const int killAt = int(m_random.bounded(1000));
            QElapsedTimer since;
            since.start();
            waitUntil([&] { return since.elapsed() >= killAt; }, killAt + 5000);
            kill(*program);

            const QString screen = restartAndLook(name, newestConversation());
            QStringList missing;
            if (!screen.contains(question))
                missing << QStringLiteral("the question");
            if (!screen.contains(reply))
                missing << QStringLiteral("the answer");
            record(tally, name, missing, QStringLiteral("killed %1 ms after the answer showed").arg(killAt));
        }
        return tally;
    }

    Tally journal(int rounds) {
        Tally tally;
        for (int round = 1; round <= rounds; ++round) {
            const QString entry = QStringLiteral("Crash entry %1 by the river").arg(round);
            const QString title = QStringLiteral("Crash title %1").arg(round);
            const QString name = QStringLiteral("journal-%1").arg(round, 2, 10, QLatin1Char('0'));
            Script s;
            s.see("#railItem_journal", 60000).click("#railItem_journal").see("#journalComposer");
            s.click("#composerField").type(entry).key("Ctrl+Return").idle(60000);
            auto program = launch(dir(name), m_home, m_provider.baseUrl(), s);
            const QString steps = QDir(dir(name)).filePath(QStringLiteral("steps.log"));
            if (!program || !waitUntil([&] { return readText(steps).contains(QLatin1String("Ctrl+Return")); }, 90000)) {
                tally.lost << name + QStringLiteral(": the entry was never sent");
                if (program)
                    kill(*program);
                continue;
            }
            const int killAt = int(m_random.bounded(2500));
            QElapsedTimer since;
            since.start();
            waitUntil([&] { return since.elapsed() >= killAt; }, killAt + 5000);
            kill(*program);

            Script look;
            look.see("#railItem_journal", 60000).click("#railItem_journal").see("#journalList").idle(8000);
            const QString screen = restartAndLook(name, look);
            QStringList missing;
            const bool analysed = screen.contains(title);
            const bool waiting = screen.contains(QStringLiteral("Analysing your thoughts")) ||
                                 screen.contains(QStringLiteral("Unable to analyze entry"));
            if (!analysed && !waiting)
                missing << QStringLiteral("the entry");
            record(tally, name, missing,
                   QStringLiteral("killed %1 ms after it was sent%2")
                       .arg(killAt)
                       .arg(analysed ? QString() : QStringLiteral(", not analysed after the restart")));
        }
        return tally;
    }

    Tally cards(int rounds) {
        Tally tally;
        for (int round = 1; round <= rounds; ++round) {
            const QString title = QStringLiteral("Crash card %1").arg(round);
            const QString name = QStringLiteral("card-%1").arg(round, 2, 10, QLatin1Char('0'));
            m_cardRound = round;
            m_cardRunStarted.invalidate();
            m_cardCompleted = false;
            m_cardCallsAfterRestart = 0;
            // The program opens on the page it was left on: the board, after a round.
            Script s;
            s.see("#railItem_agent", 60000).click("#railItem_agent").see("#composer_field", 30000);
            s.click("#composer_field").type(QStringLiteral("Please do crash card %1 for me").arg(round)).key("Return");
            s.see("It is on your Activity board", 30000).click("#railItem_reminders").see(title, 30000).idle(120000);
            auto program = launch(dir(name), m_home, m_provider.baseUrl(), s);
            // The run starts on the scheduler's next sweep, every 30 s.
            if (!program || !waitUntil([&] { return m_cardRunStarted.isValid(); }, 120000)) {
                tally.lost << name + QStringLiteral(": the card's run never started");
                if (program)
                    kill(*program);
                continue;
            }
            const int killAt = int(m_random.bounded(9000));
            waitUntil([&] { return m_cardRunStarted.elapsed() >= killAt; }, killAt + 5000);
            const bool completed = m_cardCompleted;
            kill(*program);
            m_restarted = true;

            Script look;
            // A done card is counted on the folded "Done today" rail; any other shows its title.
            look.see("#railItem_reminders", 60000).click("#railItem_reminders").see("#desk_working", 30000).idle(15000);
            look.dumpIn("#desk_working").shot("board");
            const QString steps = play(dir(name + QStringLiteral("-after")), m_home, m_provider.baseUrl(), look.dump());
            m_restarted = false;
            const QString screen = screenOf(steps);
            const QString working = wordsIn(steps, QStringLiteral("#desk_working"));
            QStringList missing;
            // Every card completed so far is done today, this one too.
            m_cardsDone += completed ? 1 : 0;
            const bool doneCounted = screen.contains(QStringLiteral("Done today · %1").arg(m_cardsDone));
            if (completed && !doneCounted)
                missing << QStringLiteral("the card's completion");
            // Killed after the card was completed but before the run heard so: done all the same.
            if (!completed && screen.contains(QStringLiteral("Done today · %1").arg(m_cardsDone + 1)))
                ++m_cardsDone;
            else if (!completed && !screen.contains(title))
                missing << QStringLiteral("the card");
            if (working.contains(title) && m_cardCallsAfterRestart == 0)
                missing << QStringLiteral("(the card is shown as working with no run of it going on)");
            record(tally, name, missing,
                   QStringLiteral("killed %1 ms into the run%2")
                       .arg(killAt)
                       .arg(completed ? QStringLiteral(", after it completed the card") : QString()));
        }
        return tally;
    }

private:
    Response answer(const RecordedRequest &request) {
        const QVariantMap body = request.jsonMap();
        const QVariantList messages = body.value(QStringLiteral("messages")).toList();
        const QString system =
            messages.isEmpty() ? QString() : messages.first().toMap().value(QStringLiteral("content")).toString();
        // The embedded backend's journal analysis: the entry's number in its title.
        if (system.startsWith(QLatin1String("You read one journal entry"))) {
            const QString entry = messages.value(1).toMap().value(QStringLiteral("content")).toString();
            const QString number = QRegularExpression(QStringLiteral("Crash entry (\\d+)")).match(entry).captured(1);
            const QVariantMap analysis{{"title", QStringLiteral("Crash title %1").arg(number)},
                                       {"analysis", "A calm entry."},
                                       {"chakras", QVariantList()},
                                       {"next_moves", QVariantList()},
                                       {"keywords", QVariantList{"river"}},
                                       {"emotions", QVariantList{"calm"}}};
            Response r = Response::json(
                200,
                QVariantMap{{"choices",
                             QVariantList{QVariantMap{
                                 {"index", 0},
                                 {"message", QVariantMap{{"role", "assistant"},
                                                         {"content", QString::fromUtf8(qm::json::encode(analysis))}}},
                                 {"finish_reason", "stop"}}}}});
            r.delayMs = 1500;
            return r;
        }
        const QString card = runCardOf(request);
        if (!card.isEmpty())
            return cardRunAnswer(request, card);
        if (provider::lastUserText(request).startsWith(QLatin1String("Please do crash card "))) {
            const std::optional<qm::test::scenario::ToolReply> reply = lastToolReply(request);
            if (reply && reply->callId == QLatin1String("call_card"))
                return streamedAnswer({"It is on your Activity board."});
            const QString number = provider::lastUserText(request).section(QLatin1Char(' '), 4, 4);
            return toolCallAnswer(
                "call_card", "loops",
                {{"action", "create"}, {"text", QStringLiteral("Crash card %1").arg(number)}, {"for_agent", true}});
        }
        if (!body.value(QStringLiteral("stream")).toBool()) {
            const QVariantMap message{{"role", "assistant"}, {"content", "A short answer."}};
            return Response::json(
                200, QVariantMap{{"choices", QVariantList{QVariantMap{
                                                 {"index", 0}, {"message", message}, {"finish_reason", "stop"}}}}});
        }
        const QString asked = provider::lastUserText(request);
        ScriptedStream stream;
        if (asked.startsWith(QLatin1String("Crash question "))) {
            m_streamStarted.start();
            for (int i = 1; i <= kAnswerWords; ++i)
                stream.raw(provider::text(QStringLiteral("r%1a%2 ").arg(m_streamRound).arg(i))).pause(kWordMs);
        } else if (asked.startsWith(QLatin1String("Short turn "))) {
            stream.raw(
                provider::text(QStringLiteral("Short answer %1 is here.").arg(asked.section(QLatin1Char(' '), 2, 2))));
        } else {
            stream.raw(provider::text(QStringLiteral("A short answer.")));
        }
        stream.raw(provider::finish("stop")).raw(provider::done());
        return Response::sse(stream);
    }

    // A card's run: a progress note, about 3 s of work, the card completed, a last word.
    Response cardRunAnswer(const RecordedRequest &request, const QString &card) {
        if (m_restarted)
            ++m_cardCallsAfterRestart;
        const std::optional<qm::test::scenario::ToolReply> reply = lastToolReply(request);
        if (!reply) {
            m_cardRunStarted.start();
            return toolCallAnswer(
                "call_step", "activity_run",
                {{"action", "update"},
                 {"activity_id", card},
                 {"detail", QStringLiteral("Crash card %1: the first half is done").arg(m_cardRound)}});
        }
        if (reply->callId == QLatin1String("call_step")) {
            ScriptedStream stream;
            for (int i = 1; i <= kCardWorkWords; ++i)
                stream.raw(provider::text(QStringLiteral("w%1 ").arg(i))).pause(kWordMs);
            const QVariantMap complete{{"action", "complete"},
                                       {"activity_id", card},
                                       {"detail", QStringLiteral("Crash card %1 is done.").arg(m_cardRound)}};
            stream
                .raw(provider::toolCall(0, "call_complete", "activity_run",
                                        QString::fromUtf8(qm::json::encode(complete))))
                .raw(provider::finish("tool_calls"))
                .raw(provider::done());
            return Response::sse(stream);
        }
        if (reply->callId == QLatin1String("call_complete"))
            m_cardCompleted = !reply->content.contains(QLatin1String("\"success\":false"));
        return streamedAnswer({"The card ", "is done."});
    }

    QString dir(const QString &name) const { return QDir(m_out).filePath(name); }

    // A start that opens the newest conversation of the agent page's list (each round's
    // start opens a new chat, so the round's turn is the newest).
    static Script newestConversation() {
        Script s;
        s.see("#composer_field", 60000).see("#conversationRow_0", 30000).click("#conversationRow_0").idle(3000);
        return s;
    }

    static void kill(QProcess &program) {
        // A program that already ended has no id (0), and kill(0) would end this whole
        // process group, the measure with it.
        const qint64 pid = program.processId();
        if (program.state() != QProcess::NotRunning && pid > 0)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        program.waitForFinished(10000);
    }

    // Starts the program again on look, then writes the screen's words and the names of
    // what shows a running turn; returns the words.
    QString restartAndLook(const QString &name, Script look) {
        look.dump().names(QStringLiteral("composer_stop"));
        const QString steps = play(dir(name + QStringLiteral("-after")), m_home, m_provider.baseUrl(), look);
        m_lastNames = lineOf(steps, QStringLiteral("names composer_stop: "));
        return screenOf(steps);
    }

    static void record(Tally &tally, const QString &name, const QStringList &missing, const QString &when) {
        if (missing.isEmpty()) {
            ++tally.kept;
            return;
        }
        tally.lost << QStringLiteral("%1 (%2): %3").arg(name, when, missing.join(QStringLiteral(", ")));
    }

    QString m_out;
    QString m_home;
    QRandomGenerator m_random;
    FakeHttpServer m_provider;
    QElapsedTimer m_streamStarted;
    int m_streamRound = 0;
    QString m_lastNames;
    int m_cardRound = 0;
    QElapsedTimer m_cardRunStarted;
    bool m_cardCompleted = false;
    bool m_restarted = false;
    int m_cardCallsAfterRestart = 0;
    int m_cardsDone = 0;
};

void report(const char *situation, int rounds, const Tally &tally) {
    std::printf("%s: %d of %d rounds kept everything\n", situation, tally.kept, rounds);
    for (const QString &line : tally.lost)
        std::printf("  lost %s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int rounds = 20;
    QString only;
    quint32 seed = QRandomGenerator::global()->generate();
    QString out = QDir::current().filePath(QStringLiteral("crash-measure"));
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--rounds"))
            rounds = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--only"))
            only = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--seed"))
            seed = args.at(i + 1).toUInt();
        else if (args.at(i) == QLatin1String("--out"))
            out = args.at(i + 1);
    }
    if (rounds <= 0 || !(only.isEmpty() || only == "answer" || only == "turn" || only == "journal" || only == "card")) {
        std::fprintf(stderr, "usage: qm_crash_measure [--rounds N] [--only answer|turn|journal|card] [--seed S] "
                             "[--out DIR]\n");
        return 2;
    }
    std::printf("seed %u\n", seed);
    QTemporaryDir home;
    Measure measure(out, home.path(), seed);
    if (!measure.signUp())
        return 1;
    if (only.isEmpty() || only == "answer")
        report("a streamed answer", rounds, measure.answers(rounds));
    if (only.isEmpty() || only == "turn")
        report("a conversation write", rounds, measure.turns(rounds));
    if (only.isEmpty() || only == "journal")
        report("a journal save", rounds, measure.journal(rounds));
    if (only.isEmpty() || only == "card")
        report("a card run with its report outbox", rounds, measure.cards(rounds));
    return 0;
}
