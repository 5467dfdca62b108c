// The program at idle: frames drawn, processor time and wake-ups while nothing happens,
// on the first run's first step and on every destination of the workspace, beside a
// bare Qt Quick Controls window of the same size with a focused text field (the
// yardstick, qm_bare_window --idle). The real program (qm_scenario_app) runs in a fresh
// home against a model provider played here on loopback, with a scripted person who
// signs up, walks the first run and visits each destination; on each, after a moment
// to settle (long enough for a focused field's cursor to stop blinking), the program counts its own
// frames (QQuickWindow::frameSwapped), processor time and wake-ups (voluntary context
// switches of its threads) over the idle window. The command palette is measured open
// over the last destination, its query field focused.
//
// The start comes first: the bare window's first frame (its process's age when it drew
// it) beside the program's first page in the fresh home (the age at the first frame
// that shows the intro's first words), behind the splash, then the signed-in start in
// the same home (the agent page, the splash skipped). Each start's page is also timed
// when it became usable (enabled, opaque and standing where it stays) and when nothing
// on it moved any more. Aim: the page usable within twice the bare window's first frame
// plus the splash's minimum for that start (1.5 s on the cold first start, none when
// the splash is skipped).
//
//   qm_idle_bench [--seconds S] [--settle MS] [--out DIR] [--start-only] [--pages NAMES]
//   QM_IDLE_SECONDS=S make bench
//
// S is the idle window of each page (30 s by default, and at least that: a shorter
// window misses the bursts a page has every few seconds; 60 s is the aim's own), MS
// the wait after the last input before a page is measured (5.5 s by default: past the
// 5 s after which a cursor stops blinking and decorative motion rests). --start-only
// gives the start's lines alone: the bare window's first frame, the fresh home's and
// the signed-in first page (the sign-up between them still runs, without idle windows).
// NAMES, comma separated, measures only those of the lines' names (bare, first-run,
// first-run-field, agent, agent-field, a destination's key, palette); the script still
// walks through the rest, without their windows.
// Aims: 0 frames a second and under 0.2 % of a core on every page, under 1 wake-up a
// second. Prints one line per page; the program's steps and screenshots stay in DIR.
#include "../scenario/measure_support.h"
#include "../scenario/scenario_script.h"
#include "support/fake_http_server.h"
#include "support/fake_model_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <optional>
#include <vector>

#include <cstdio>

namespace {

using qm::test::FakeHttpServer;
using qm::test::RecordedRequest;
using qm::test::Response;
using qm::test::Script;
using qm::test::ScriptedStream;
namespace provider = qm::test::provider;
using namespace qm::test::measure;

// The rail's destinations in the rail's order, each with the item that opens it.
const std::pair<const char *, const char *> kDestinations[] = {
    {"reminders", nullptr},    {"journal", nullptr},       {"dashboard", nullptr}, {"music", nullptr},
    {"mediaLibrary", nullptr}, {"videos", nullptr},        {"feed", nullptr},      {"meditation", nullptr},
    {"places", nullptr},       {"analytics", nullptr},     {"messages", nullptr},  {"notifications", nullptr},
    {"settings", nullptr},     {"profile", "#accountChip"}};

// The "quiet bare ..." line of the yardstick, or "".
QString bareWindow(const QString &home, int idleMs, int settleMs) {
    QProcess bare;
    bare.setProcessEnvironment(environmentFor(home));
    bare.start(
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qm_bare_window")),
        {QStringLiteral("--idle"), QString::number(idleMs), QStringLiteral("--settle"), QString::number(settleMs)});
    if (!bare.waitForFinished(idleMs + settleMs + 60000)) {
        bare.kill();
        bare.waitForFinished(5000);
        return {};
    }
    return lineOf(QString::fromUtf8(bare.readAllStandardOutput()), QStringLiteral("quiet bare "));
}

// The bare window's first frame, in ms of its process's age; -1 when it failed.
qint64 bareFirstFrame(const QString &home) {
    QProcess bare;
    bare.setProcessEnvironment(environmentFor(home));
    bare.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qm_bare_window")),
               {QStringLiteral("--first-frame")});
    if (!bare.waitForFinished(60000)) {
        bare.kill();
        bare.waitForFinished(5000);
        return -1;
    }
    const QString line = lineOf(QString::fromUtf8(bare.readAllStandardOutput()), QStringLiteral("start bare "));
    bool ok = false;
    const qint64 ms = line.section(QLatin1Char('='), 1).toLongLong(&ok);
    return ok ? ms : -1;
}

// The splash's minimum time on a cold start. A signed-in start of a person whose account
// is set up skips the splash: its minimum is none.
constexpr qint64 kSplashMinimumMs = 1500;

// The "startup <name>" line of steps beside the bare window's first frame and the aim:
// the page shown, and usable (standing still), within twice the bare window's first
// frame plus the splash's minimum for that start.
void printStart(const QString &steps, const QString &name, qint64 bareMs, qint64 splashMs) {
    const QString line = lineOf(steps, QStringLiteral("startup %1 ").arg(name));
    const auto field = [&line](const char *key) {
        return QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(QLatin1String(key)))
            .match(line)
            .captured(1)
            .toLongLong();
    };
    const qint64 firstMs = field("first_frame_ms");
    const qint64 pageMs = field("page_ms");
    const qint64 usableMs = field("usable_ms");
    const qint64 stillMs = field("still_ms");
    const qint64 aimMs = 2 * bareMs + splashMs;
    std::printf("  %s: first frame %lld ms, first page %lld ms, usable %lld ms; aim <= 2 x %lld + %lld = %lld ms: %s; "
                "standing still %lld ms\n",
                qPrintable(name), static_cast<long long>(firstMs), static_cast<long long>(pageMs),
                static_cast<long long>(usableMs), static_cast<long long>(bareMs), static_cast<long long>(splashMs),
                static_cast<long long>(aimMs), bareMs > 0 && usableMs > 0 && usableMs <= aimMs ? "met" : "missed",
                static_cast<long long>(stillMs));
    const QString moved = QRegularExpression(QStringLiteral("moved=(\\S+)")).match(line).captured(1);
    if (!moved.isEmpty() && moved != QLatin1String("-"))
        std::printf("    animating until it stood still: %s\n", qPrintable(moved));
}

void printLine(const QString &line) {
    if (line.isEmpty())
        return;
    // "quiet <name> seconds=.. frames=.. fps=.. cpu=..% wakeups_per_s=.. ..."
    std::printf("  %s\n", qPrintable(line.mid(6)));
}

// The shortest idle window that says anything of a page at rest.
constexpr int kShortestWindowSeconds = 30;

// The companion's first look-in comes a minute after a signed-in start (its tick), and
// is designed work: its bundle, its pulse and a model call. The workspace's first window
// waits until it has ended, or until this long after the start when it never comes.
constexpr int kLookInWaitMs = 120000;

// A look-in that found no usable decision (or failed) is tried again this long after it
// began, at the companion's first tick after that (ticks come a minute apart).
constexpr qint64 kRetryAfterMs = 600000;
constexpr qint64 kTickMs = 60000;

// The companion's look-ins as its log (companion.log in the home's log folder) tells
// them while the program runs: each from its "thinking" line to the line that ends the
// look, in ms since the program started. Before each idle window the script waits for
// that window's gate (a marker file): the first opens once the first look-in has ended
// (or the companion said it is off, or kLookInWaitMs passed); each later one once the
// window before it is over (the steps' log says so) and no look-in runs or is due
// within the window's settling and idle time: a retry that is due waits until it has
// run, or until a tick and a half past its time.
class LookInWatch {
public:
    struct LookIn {
        qint64 beganMs = -1;
        qint64 endedMs = -1;
        bool barren = false;
    };

    LookInWatch(const QString &home, QStringList gates, QString steps, qint64 windowMs)
        : m_gates(std::move(gates)), m_steps(std::move(steps)), m_windowMs(windowMs) {
        const QString state = qEnvironmentVariable("XDG_STATE_HOME");
        const QString folder = !state.isEmpty() && QDir::isAbsolutePath(state)
                                   ? state + QStringLiteral("/quillmere")
                                   : home + QStringLiteral("/.local/state/quillmere");
        m_log = QDir(folder).filePath(QStringLiteral("companion.log"));
        for (const QString &gate : m_gates)
            QFile::remove(gate);
        m_since.start();
        m_poll.setInterval(200);
        QObject::connect(&m_poll, &QTimer::timeout, [this] { check(); });
        m_poll.start();
    }

    const std::vector<LookIn> &lookIns() const { return m_lookIns; }
    bool off() const { return m_off; }
    // When the first gate opened, in ms since the start (-1: never).
    qint64 releasedMs() const { return m_releasedMs; }

private:
    void check() {
        const qint64 now = m_since.elapsed();
        QFile file(m_log);
        if (file.open(QIODevice::ReadOnly) && file.size() > m_read) {
            file.seek(m_read);
            m_pending += QString::fromUtf8(file.read(1 << 20));
            m_read = file.pos();
            qsizetype end = 0;
            while ((end = m_pending.indexOf(QLatin1Char('\n'))) >= 0) {
                line(m_pending.left(end), now);
                m_pending.remove(0, end + 1);
            }
        }
        if (m_opened >= m_gates.size())
            return;
        bool open = false;
        if (m_opened == 0) {
            const bool firstEnded = !m_lookIns.empty() && m_lookIns.front().endedMs >= 0;
            open = firstEnded || m_off || now >= kLookInWaitMs - 10000;
        } else {
            open = windowsDone() >= m_opened && clear(now);
        }
        if (open) {
            QFile made(m_gates.at(m_opened));
            if (made.open(QIODevice::WriteOnly)) {
                if (m_opened == 0)
                    m_releasedMs = now;
                ++m_opened;
            }
        }
    }
    // The idle windows the steps' log holds as done.
    qsizetype windowsDone() const {
        QFile file(m_steps);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return QString::fromUtf8(file.readAll()).count(QStringLiteral("\nquiet "));
    }
    bool clear(qint64 now) const {
        if (m_off || m_lookIns.empty())
            return true;
        const LookIn &last = m_lookIns.back();
        if (last.endedMs < 0)
            return false; // a look-in runs
        if (!last.barren)
            return true;
        const qint64 due = last.beganMs + kRetryAfterMs;
        return now + m_windowMs + 5000 < due || now > due + kTickMs + kTickMs / 2;
    }
    void line(const QString &text, qint64 now) {
        static const QRegularExpression ends(QStringLiteral(
            "no usable decision|chose silence after|spoke after|think failed|think ended early|tick failed|"
            "would have (asked|sent)|asked its agent"));
        static const QRegularExpression barren(
            QStringLiteral("no usable decision|think failed|think ended early|tick failed"));
        if (text.contains(QStringLiteral("disabled \u2014 not claiming the lease"))) {
            m_off = true;
        } else if (text.contains(QStringLiteral("thinking \u2014 "))) {
            m_lookIns.push_back({now, -1, false});
        } else if (!m_lookIns.empty() && m_lookIns.back().endedMs < 0 && ends.match(text).hasMatch()) {
            m_lookIns.back().endedMs = now;
            m_lookIns.back().barren = barren.match(text).hasMatch();
        }
    }

    QStringList m_gates;
    QString m_steps;
    qint64 m_windowMs;
    qsizetype m_opened = 0;
    QString m_log;
    QElapsedTimer m_since;
    QTimer m_poll;
    qint64 m_read = 0;
    QString m_pending;
    std::vector<LookIn> m_lookIns;
    bool m_off = false;
    qint64 m_releasedMs = -1;
};

// The idle windows of the steps' log, by name, as [start, end) in ms of the script's
// time (each step's line ends with its duration).
struct Window {
    QString name;
    qint64 fromMs = 0;
    qint64 toMs = 0;
};

std::vector<Window> windowsOf(const QString &steps) {
    static const QRegularExpression step(QStringLiteral("^ok \\d+ (\\S+)\\t([^\\t]*).*\\((\\d+) ms\\)$"));
    std::vector<Window> windows;
    qint64 at = 0;
    for (const QString &line : steps.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = step.match(line);
        if (!m.hasMatch())
            continue;
        const qint64 took = m.captured(3).toLongLong();
        if (m.captured(1) == QLatin1String("quiet"))
            windows.push_back({m.captured(2), at, at + took});
        at += took;
    }
    return windows;
}

// Where each look-in fell: before, between or inside the idle windows.
void printLookIns(const LookInWatch &watch, const QString &steps) {
    if (watch.off()) {
        std::printf("  the companion is off: no look-in\n");
        return;
    }
    const std::vector<Window> windows = windowsOf(steps);
    if (watch.lookIns().empty())
        std::printf("  the companion's look-ins: none seen (the first window waited %.1f s)\n",
                    watch.releasedMs() / 1000.0);
    for (const LookInWatch::LookIn &look : watch.lookIns()) {
        const qint64 end = look.endedMs >= 0 ? look.endedMs : look.beganMs;
        QString where = QStringLiteral("outside every idle window");
        for (const Window &w : windows) {
            if (look.beganMs < w.toMs && end >= w.fromMs) {
                where = QStringLiteral("inside the window of %1 (%2-%3 s)")
                            .arg(w.name, QString::number(w.fromMs / 1000.0, 'f', 1),
                                 QString::number(w.toMs / 1000.0, 'f', 1));
                break;
            }
        }
        if (!windows.empty() && end < windows.front().fromMs)
            where = QStringLiteral("before the first idle window (%1 s)")
                        .arg(QString::number(windows.front().fromMs / 1000.0, 'f', 1));
        std::printf("  the companion's look-in: %.1f-%.1f s after the start, %s\n", look.beganMs / 1000.0, end / 1000.0,
                    qPrintable(where));
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Each page's line shows as it is measured.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // QM_IDLE_SECONDS sets the window under make bench (QM_IDLE_SECONDS=60 make bench).
    int seconds = qEnvironmentVariableIsSet("QM_IDLE_SECONDS") ? qEnvironmentVariableIntValue("QM_IDLE_SECONDS") : 30;
    // Past the rest that follows the last input (IdleRest, 5 s): a page opened by a click
    // is measured once its cursor, if it has one, stands still.
    int settleMs = 5500;
    QString out = QDir::current().filePath(QStringLiteral("idle-bench"));
    QStringList only;
    QStringList args = app.arguments();
    const bool startOnly = args.removeAll(QStringLiteral("--start-only")) > 0;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--seconds"))
            seconds = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--settle"))
            settleMs = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--out"))
            out = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--pages"))
            only = args.at(i + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
    }
    const auto measured = [&only](const QString &name) { return only.isEmpty() || only.contains(name); };
    if (seconds <= 0 || settleMs < 0) {
        std::fprintf(stderr,
                     "usage: qm_idle_bench [--seconds S] [--settle MS] [--out DIR] [--start-only] [--pages NAMES]\n");
        return 2;
    }
    if (seconds < kShortestWindowSeconds) {
        std::fprintf(stderr,
                     "qm_idle_bench: a page is measured for at least %d s (a shorter window misses the bursts a page "
                     "has every few seconds); measuring for %d s\n",
                     kShortestWindowSeconds, kShortestWindowSeconds);
        seconds = kShortestWindowSeconds;
    }
    const int idleMs = seconds * 1000;

    QTemporaryDir home;
    FakeHttpServer modelProvider;
    modelProvider.route("POST", "/v1/chat/completions").handle([](const RecordedRequest &request) {
        if (!request.jsonMap().value("stream").toBool()) {
            const QVariantMap message{{"role", "assistant"}, {"content", "A short answer."}};
            return Response::json(
                200, QVariantMap{{"id", "short"},
                                 {"object", "chat.completion"},
                                 {"choices", QVariantList{QVariantMap{
                                                 {"index", 0}, {"message", message}, {"finish_reason", "stop"}}}}});
        }
        ScriptedStream stream;
        stream.raw(provider::text("A short answer.")).raw(provider::finish("stop")).raw(provider::done());
        return Response::sse(stream);
    });

    // The start, in this home before the program has ever run in it. The bare window goes
    // first, as any program that ran before on this computer, and leaves the graphics
    // driver's shader cache to both.
    const qint64 bareMs = bareFirstFrame(home.path());
    const QString intro = QStringLiteral("Ready to meet your AI companion?");

    std::printf("start (ms of the process's age):\n  bare window: first frame %lld ms\n",
                static_cast<long long>(bareMs));
    if (!startOnly) {
        std::printf("idle: %d s a page after %d ms to settle (aim: 0 frames/s, cpu < 0.2 %%, < 1 wake-up/s)\n", seconds,
                    settleMs);
        std::printf("yardstick, a bare Qt Quick Controls window of 1440 x 920 with a focused text field:\n");
        if (measured(QStringLiteral("bare")))
            printLine(bareWindow(home.path(), idleMs, settleMs));
    }

    // The first run's first step, with nothing focused and with the name field focused.
    Script start;
    start.startup(QStringLiteral("fresh-home"), intro, 60000);
    const Script signUp = qm::test::signUpAndFirstRun(QStringLiteral("Nova"), [&](Script &s) {
        if (startOnly)
            return;
        s.activate();
        if (measured(QStringLiteral("first-run")))
            s.idle(settleMs).quiet(QStringLiteral("first-run"), idleMs).shot(QStringLiteral("idle-first-run"));
        if (measured(QStringLiteral("first-run-field")))
            s.focus(QStringLiteral("#avatarNameInput")).idle(settleMs).quiet(QStringLiteral("first-run-field"), idleMs);
    });
    const QString firstRun = play(QDir(out).filePath(QStringLiteral("sign-up")), home.path(), modelProvider.baseUrl(),
                                  Script(start).then(signUp).gone("Enter Quillmere"));
    if (firstRun.isEmpty())
        return 1;
    printStart(firstRun, QStringLiteral("fresh-home"), bareMs, kSplashMinimumMs);
    if (startOnly) {
        Script s;
        s.startup(QStringLiteral("signed-in"), QStringLiteral("#composer_field"), 60000);
        const QString steps =
            play(QDir(out).filePath(QStringLiteral("workspace")), home.path(), modelProvider.baseUrl(), s);
        if (steps.isEmpty())
            return 1;
        printStart(steps, QStringLiteral("signed-in"), bareMs, 0);
        return 0;
    }
    std::printf("the program:\n");
    printLine(lineOf(firstRun, QStringLiteral("quiet first-run ")));
    printLine(lineOf(firstRun, QStringLiteral("quiet first-run-field ")));

    // The workspace, signed in: the agent page with nothing focused and with the
    // message box focused, then every destination, each window clear of the companion's
    // look-ins (the first one, a minute after the start, comes before the first window).
    QStringList gates;
    const auto gate = [&gates, &out] {
        gates << QDir(out).filePath(QStringLiteral("companion-clear-%1").arg(gates.size()));
        return gates.last();
    };
    // The first gate waits for the first look-in; a later one at most for a retry due
    // (a tick and a half past its time) and the window before it.
    const int gateWaitMs = kLookInWaitMs + 30000;
    Script s;
    s.startup(QStringLiteral("signed-in"), QStringLiteral("#composer_field"), 60000);
    s.see("#composer_field", 60000).exists(gate(), gateWaitMs).activate();
    bool first = true;
    const auto before = [&](Script &script) -> Script & {
        if (!first)
            script.exists(gate(), gateWaitMs);
        first = false;
        return script;
    };
    if (measured(QStringLiteral("agent")))
        before(s).idle(settleMs).quiet(QStringLiteral("agent"), idleMs);
    if (measured(QStringLiteral("agent-field")))
        before(s.click("#composer_field")).idle(settleMs).quiet(QStringLiteral("agent-field"), idleMs);
    for (const auto &[key, opener] : kDestinations) {
        const QString name = QString::fromLatin1(key);
        const QString what = opener ? QString::fromLatin1(opener) : QStringLiteral("#railItem_%1").arg(name);
        s.see(what, 30000).visit(name, what);
        if (measured(name))
            before(s).idle(settleMs).quiet(name, idleMs).shot(QStringLiteral("idle-%1").arg(name));
    }
    // The command palette over the last page, its query field focused.
    if (measured(QStringLiteral("palette")))
        before(s.click("#searchAffordance").see("#paletteQuery", 10000))
            .idle(settleMs)
            .quiet(QStringLiteral("palette"), idleMs)
            .shot(QStringLiteral("idle-palette"))
            .key(QStringLiteral("Escape"));
    // Every page's settling and idle window, and ten minutes for the rest.
    const int pages = int(std::size(kDestinations)) + 3;
    const QString workspace = QDir(out).filePath(QStringLiteral("workspace"));
    LookInWatch watch(home.path(), gates, QDir(workspace).filePath(QStringLiteral("steps.log")), settleMs + idleMs);
    const QString steps =
        play(workspace, home.path(), modelProvider.baseUrl(), s, pages * (idleMs + settleMs) + 2 * gateWaitMs + 600000);
    if (steps.isEmpty())
        return 1;
    printStart(steps, QStringLiteral("signed-in"), bareMs, 0);
    printLookIns(watch, steps);
    printLine(lineOf(steps, QStringLiteral("quiet agent ")));
    printLine(lineOf(steps, QStringLiteral("quiet agent-field ")));
    for (const auto &[key, opener] : kDestinations)
        printLine(lineOf(steps, QStringLiteral("quiet %1 ").arg(QString::fromLatin1(key))));
    printLine(lineOf(steps, QStringLiteral("quiet palette ")));
    return 0;
}
