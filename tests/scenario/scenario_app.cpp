// The desktop program with a scripted person at the keyboard: the real program
// (qm::runProgram with the application library beside it) and, once the application
// object exists, a driver that reads a script of steps from the file named by
// QM_SCENARIO_SCRIPT and carries them out on the main window as a person would. It
// waits for words to show, clicks where they are, types, presses keys, and saves
// screenshots into QM_SCENARIO_OUT. Each step is written to QM_SCENARIO_OUT/steps.log
// as "ok <line> <step> (<ms it took>)" or "FAIL <line> <step>: <why>"; a failure also saves
// "failure.png" and the words on the screen ("failure.txt"), then ends the program
// with exit code 3. The end of the script closes the window (exit code 0), unless the
// program printed a QML warning on the way: then the end fails with those warnings.
// QM_SCENARIO_AHEAD_MS, when set, puts the program's clock that many milliseconds ahead
// of the computer's from its start (a phase played on a later day). QM_SCENARIO_PACE,
// when above 1, runs the program's clock that many times faster than the computer's
// (a road that waits minutes for the program's own intervals); the script's waits stay
// in the computer's time. QM_SCENARIO_PAGE_PORTS, a list of ports split by commas, lets
// the agent's page fetch read pages of the test's own on 127.0.0.1 at those ports (the
// program fetches public addresses only, and the machines the scenarios run on reach
// none); every other loopback or private address is refused as ever.
//
// One step per line, fields separated by tabs; "#" starts a comment line:
//   see      <words> [ms]     wait until words show in a visible text (default 20 s)
//   gone     <words> [ms]     wait until no visible text holds the words
//   click    <words|#name>    click the middle of the visible text (exact words first)
//                             or of the visible item with that object name
//   hold     <words|#name>    press and hold the middle of it for a second (a long press)
//   drag     <words|#name> <words|#name>
//                             press on the first, move to the second and let go
//   within   <#name> <words> [ms]
//                             wait until words show in a visible text inside the
//                             visible item with that object name
//   order    <words|#name> <words|#name>...
//                             wait (up to 10 s) until each shows below the one before
//   watch    <words> [#name]  from now on, look for the words on every frame (what shows
//                             only for a moment, such as a state while an answer travels),
//                             only inside the visible item named name when one is given
//   watched  <words> [ms] [#name]
//                             the watched words showed on a frame since the watch began,
//                             or show within ms
//   type     <text>           type the text into whatever has the keyboard focus
//   key      <name>           press a key: Return, Tab, Escape, Backspace, Down, Up, End, a
//                             letter A to Z or a digit; "Ctrl+" before it holds Control down
//   shot     <name>           save the window as <name>.png
//   grows    <words> [ms]     the visible text holding the words is seen at three or
//                             more different lengths over the frames before it stops
//                             growing (text that streams in, not all at the end)
//   exists   <path> [ms]      a file is there, or appears within ms ("~" is this program's home)
//   missing  <path> [ms]      a file is not there, or goes within ms
//   proc     <words> [ms]     wait until a process whose command line holds the words runs
//   noproc   <words> [ms]     wait until no process's command line holds the words
//   idle     <ms>             let the program run for a while
//   rss      <name>           write "rss <name> <kB> private <kB> pss <kB>": the program's
//                             resident, private and proportional size now (by mapping in rss-<name>.txt, the
//                             allocator's arenas in rss-<name>-malloc.xml)
//   quiet    <name> <ms>      for ms with nothing happening, count the frames drawn, the
//                             process's processor time and its threads' wake-ups; write
//                             "quiet <name> seconds=.. frames=.. fps=.. cpu=..% wakeups_per_s=.. ..."
//   startup  <name> <words> [ms]
//                             wait until the words show (the first page of the start),
//                             then write "startup <name> first_frame_ms=.. page_ms=..": the
//                             process's age at its first frame and at the first frame that
//                             showed the words; usable_ms=..: since when what showed them
//                             was enabled, opaque and standing where it stays (the first of
//                             two looks that found it so; no page stack between pages);
//                             still_ms=.. moved=..: when no animation ran any more (-1 when
//                             one still ran 10 s later) and what moved; objects=.. made=..
//                             items=..: the objects alive and made since the process began
//                             and the items in the window when the page became usable, then
//                             "startup-items <name>: <type> <n> ...", the window's items by
//                             type, most first
//   focus    <#name>          give the keyboard focus to the named item (a field)
//   tabto    <#name> [most]   press Tab (at most 30 times unless told) until the keyboard
//                             focus is on the named item or inside it
//   keys     <#name> [ms]     wait until the keyboard focus is on the named item or inside it;
//                             "keys ?" writes where the focus is
//   activate                  bring the main window to the front with the keyboard focus, as
//                             a click on it would (an X server without a window manager
//                             leaves a new window inactive), and wait until it is active
//   latency  <name> <ms>      for ms, measure how late a 5 ms timer fires (the event
//                             loop's latency) and the time between frames; write
//                             "latency <name> p50=.. p99=.. max=.. frames=.. frame_p50=.. frame_p95=.." (ms)
//   answer   <name> <words> [ms]
//                             press Return (the question typed before) and measure the
//                             answer until its text ends with the words: write "answer
//                             <name> seconds=.. frames=.. flushes=.. cpu_ms=.. ui_cpu_ms=..
//                             flush_ui_ms_first=.. flush_ui_ms_last=.. input_late_p99_ms=..
//                             input_late_max_ms=.. text_chars=.. threads_ms=.."
//                             (QM_ANSWER_ANIMATIONS=1 adds the animations that ran and the
//                             frames after each flush)
//   dump                      write the visible words to the log
//   names    <prefix>         write "names <prefix>: <name> ...": the object names of the
//                             visible items that begin with prefix, in paint order (an
//                             item named after its record shows which record it is)
//   opaque   <words|#name>    it and every item around it are drawn at full opacity
//   count    <words> <n> [ms] for ms (default 2 s), no frame shows the exact words in more
//                             than n visible texts, and at the end n show them
//   peer     <words>          a second person (an account of their own with the avatar
//                             "Bo") writes the words to the current avatar through the
//                             embedded backend, as their own program would
//   pick     <path>           the next time the program asks for a file, the person picks
//                             this one ("~" is this program's home); asked with none
//                             given, the person cancels the picker
//   open     <screen> [json]  the root navigator opens the screen on top, with the
//                             arguments given as a JSON object, as an opener elsewhere
//                             in the program (a settings row, a menu) asks it to
//   story    <name> <words>   the signed-in person plays one turn (the words) of a story
//                             with a published character of that name (stored once)
//                             through the embedded backend's story route, as the story
//                             screen sends it; the scenario's model provider tells it.
//                             The thread then goes into the person's local chats as
//                             Messages' pull puts it there on a connected computer
//                             (the machines the scenarios run on resolve no outside
//                             names, so the program itself never pulls here)
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/embedded_auth.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/backend/server/main_backend.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "program.h"
#include "support/idle_meter.h"
#include "support/resident_memory.h"
#include "support/start_watch.h"
#include "support/thread_cpu.h"
#include "widgets/dialogs/file_chooser.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QMap>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlDebuggingEnabler>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <QUuid>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <unordered_set>

#if defined(__GLIBC__)
#include <malloc.h>
#include <optional>
#endif

#include <unistd.h>

// Qt's hooks for tools that follow objects (the ones a debugger's object inspector uses):
// called when any QObject is made and when it goes.
extern quintptr qtHookData[];

namespace {

// Every QObject made since the program began and those alive now, kept by the hooks.
struct ObjectCensus {
    std::mutex lock;
    std::unordered_set<QObject *> alive;
    std::atomic<qint64> made{0};
};
ObjectCensus &objectCensus() {
    static ObjectCensus census;
    return census;
}
void censusAdd(QObject *object) {
    ObjectCensus &census = objectCensus();
    census.made.fetch_add(1, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> hold(census.lock);
    census.alive.insert(object);
}
void censusRemove(QObject *object) {
    ObjectCensus &census = objectCensus();
    const std::lock_guard<std::mutex> hold(census.lock);
    census.alive.erase(object);
}
// The hooks' places in qtHookData: its version, its size, the Qt version, then the two
// hooks.
constexpr int kHookSize = 1;
constexpr int kHookQtVersion = 2;
constexpr int kHookAddObject = 3;
constexpr int kHookRemoveObject = 4;
void installObjectCensus() {
    if (qtHookData[kHookSize] <= kHookRemoveObject || qtHookData[kHookQtVersion] != QT_VERSION)
        return;
    objectCensus();
    qtHookData[kHookAddObject] = reinterpret_cast<quintptr>(&censusAdd);
    qtHookData[kHookRemoveObject] = reinterpret_cast<quintptr>(&censusRemove);
}
// The items of a window by type ("QQuickText 120 SearchAgentInput_QMLTYPE_5 1 ..."),
// most first, and how many there are.
std::pair<QString, int> itemsByType(QQuickWindow *window) {
    QHash<QString, int> counts;
    int total = 0;
    QList<QQuickItem *> open{window->contentItem()};
    while (!open.isEmpty()) {
        QQuickItem *item = open.takeLast();
        ++total;
        ++counts[QString::fromLatin1(item->metaObject()->className()).section(QStringLiteral("_QML"), 0, 0)];
        open.append(item->childItems());
    }
    QList<std::pair<QString, int>> sorted(counts.keyValueBegin(), counts.keyValueEnd());
    std::sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    QStringList words;
    for (const auto &[type, n] : sorted)
        words << QStringLiteral("%1 %2").arg(type).arg(n);
    return {words.join(QLatin1Char(' ')), total};
}

using namespace std::chrono_literals;

// The processor time of each thread of this process, in ms, by "name/tid".
QHash<QString, double> threadTimesMs() {
    QHash<QString, double> out;
    const QDir folder(QStringLiteral("/proc/self/task"));
    const double tick = double(sysconf(_SC_CLK_TCK));
    for (const QString &tid : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(folder.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        // After the name: state is field 3, utime 14 and stime 15 (from 1).
        if (fields.size() < 13)
            continue;
        const double ms = (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / tick;
        out.insert(QString::fromUtf8(line.mid(open + 1, close - open - 1)) + QLatin1Char('/') + tid, ms);
    }
    return out;
}

// Calls onSignal for each emission of the signal it is connected to by index (a
// signal known only by its name, on an object of the application library).
class SignalCounter : public QObject {
    Q_OBJECT

public:
    std::function<void()> onSignal;

public Q_SLOTS:
    void fire() {
        if (onSignal)
            onSignal();
    }
};

struct Seen {
    QQuickItem *item = nullptr;
    QString text;
    QRectF rect; // in the window
};

QString outDir() { return qEnvironmentVariable("QM_SCENARIO_OUT"); }

// ---- QML warnings: the program prints none --------------------------------------------

QtMessageHandler g_previousHandler = nullptr;

// Messages come from any thread.
QMutex g_warningsLock;

QStringList &qmlWarnings() {
    static QStringList seen;
    return seen;
}

// A warning of the QML engine, of a view's script or component, of a connection the
// views make, or of an item told to leave the Tab chain while it holds the keys.
bool isQmlWarning(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtDebugMsg || type == QtInfoMsg)
        return false;
    const QString category = QString::fromUtf8(context.category ? context.category : "");
    const QString file = QString::fromUtf8(context.file ? context.file : "");
    return category == QLatin1String("qml") || category == QLatin1String("js") ||
           category.startsWith(QLatin1String("qt.qml")) || file.endsWith(QLatin1String(".qml")) ||
           file.endsWith(QLatin1String(".js")) || message.contains(QLatin1String("QQmlComponent")) ||
           message.contains(QLatin1String("qrc:/")) || message.contains(QLatin1String(".qml:")) ||
           message.startsWith(QLatin1String("QObject::connect")) ||
           message.startsWith(QLatin1String("QQuickItem: Cannot set activeFocusOnTab"));
}

void noteQmlWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (isQmlWarning(type, context, message)) {
        const QMutexLocker locked(&g_warningsLock);
        qmlWarnings().append(message);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

void writeLine(const QString &line) {
    QFile file(QDir(outDir()).filePath(QStringLiteral("steps.log")));
    if (file.open(QIODevice::Append | QIODevice::Text))
        file.write(line.toUtf8() + '\n');
    std::fprintf(stderr, "[scenario] %s\n", qPrintable(line));
}

QQuickWindow *mainWindow() {
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (quick && quick->isVisible())
            return quick;
    }
    return nullptr;
}

// The visible items under item, in paint order, with the part of each the person can
// see (clipped by every clipping parent and the window).
void collect(QQuickItem *item, QRectF clip, QList<Seen> &out) {
    if (!item->isVisible() || item->opacity() <= 0.01)
        return;
    const QRectF rect = item->mapRectToScene(item->boundingRect()).intersected(clip);
    if (item->clip())
        clip = rect;
    if (!rect.isEmpty() || !item->clip()) {
        const QVariant text = item->property("text");
        out.append({item, text.typeId() == QMetaType::QString ? text.toString() : QString(), rect});
        // An item that draws its own words says which and where.
        for (const QVariant &drawn : item->property("drawnTexts").toList()) {
            const QVariantMap entry = drawn.toMap();
            const QRectF at = item->mapRectToScene(entry.value(QStringLiteral("rect")).toRectF()).intersected(clip);
            if (!at.isEmpty())
                out.append({item, entry.value(QStringLiteral("text")).toString(), at});
        }
    }
    QList<QQuickItem *> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
    for (QQuickItem *child : children)
        collect(child, clip, out);
}

QList<Seen> visible() {
    QList<Seen> out;
    QQuickWindow *window = mainWindow();
    if (!window)
        return out;
    collect(window->contentItem(), QRectF(QPointF(0, 0), window->size()), out);
    // Popups and dialogs live in the overlay, which paints last.
    return out;
}

// The animations running in the window, each by the path of named objects to it, those
// under a hidden item marked "hidden:" (they still keep the shared animation loop and
// its frames going): what draws frames while nothing else changes.
QStringList runningAnimations(QQuickWindow *window) {
    QStringList out;
    if (!window)
        return out;
    QList<std::pair<QObject *, bool>> pending{{window->contentItem(), false}};
    QSet<QObject *> seen;
    while (!pending.isEmpty()) {
        auto [object, hidden] = pending.takeLast();
        if (!object || seen.contains(object))
            continue;
        seen.insert(object);
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            hidden = hidden || !item->isVisible();
            for (QQuickItem *child : item->childItems())
                pending.append({child, hidden});
        }
        for (QObject *child : object->children())
            pending.append({child, hidden});
        const bool animation = object->inherits("QQuickAbstractAnimation") || object->inherits("qm::GatedLoop") ||
                               object->inherits("QQuickAnimatedSprite");
        if (!animation || !object->property("running").toBool())
            continue;
        QStringList path;
        for (QObject *up = object; up; up = up->parent())
            if (!up->objectName().isEmpty() || up == object)
                path.prepend(up->objectName().isEmpty() ? QString::fromLatin1(up->metaObject()->className())
                                                        : up->objectName());
        out << (hidden ? QStringLiteral("hidden:") : QString()) + path.join(QLatin1Char('/'));
    }
    return out;
}

// The items with contents drawn over more than 20,000 pixels of the window, each cut
// to the clips above it: "  area <pixels> <w>x<h> op=.. color=.. radius=.. aa=.. <path>".
void logDrawnAreas(QQuickWindow *window) {
    QList<std::pair<QQuickItem *, QRectF>> pending{{window->contentItem(), QRectF(QPointF(0, 0), window->size())}};
    while (!pending.isEmpty()) {
        auto [item, clip] = pending.takeLast();
        if (!item->isVisible() || item->opacity() == 0)
            continue;
        const QRectF drawn = item->mapRectToScene(item->boundingRect()).intersected(clip);
        if (drawn.isEmpty() && item->clip())
            continue;
        for (QQuickItem *child : item->childItems())
            pending.append({child, item->clip() ? drawn : clip});
        if (!item->flags().testFlag(QQuickItem::ItemHasContents) || drawn.width() * drawn.height() < 20000)
            continue;
        QStringList path;
        for (QQuickItem *up = item; up; up = up->parentItem())
            if (!up->objectName().isEmpty() || up == item)
                path.prepend(up->objectName().isEmpty() ? QString::fromLatin1(up->metaObject()->className())
                                                        : up->objectName());
        const QVariant color = item->property("color");
        writeLine(QStringLiteral("  area %1 %2x%3 op=%4 color=%5 radius=%6 aa=%7 %8")
                      .arg(qint64(drawn.width() * drawn.height()))
                      .arg(int(drawn.width()))
                      .arg(int(drawn.height()))
                      .arg(item->opacity())
                      .arg(color.isValid() ? color.value<QColor>().name(QColor::HexArgb) : QString())
                      .arg(item->property("radius").toDouble())
                      .arg(item->antialiasing())
                      .arg(path.mid(std::max<qsizetype>(0, path.size() - 4)).join(QLatin1Char('/'))));
    }
}

// Whether a page stack of the window is between pages. A stack view takes no clicks
// while its transition runs (on a busy machine its fade lasts much longer than its
// nominal time), so a person's click waits for the page to settle.
bool pageStackBusy(QQuickItem *item) {
    if (!item->isVisible())
        return false;
    if (item->inherits("QQuickStackView") && item->property("busy").toBool())
        return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(), [](QQuickItem *child) { return pageStackBusy(child); });
}

std::optional<Seen> findText(const QString &words) {
    std::optional<Seen> exact;
    std::optional<Seen> partial;
    for (const Seen &seen : visible()) {
        if (seen.rect.isEmpty())
            continue;
        if (words.startsWith(QLatin1Char('#'))) {
            if (seen.item->objectName() == words.mid(1))
                exact = seen;
            continue;
        }
        if (seen.text.trimmed() == words)
            exact = seen;
        else if (seen.text.contains(words))
            partial = seen;
    }
    return exact ? exact : partial;
}

// Whether a visible text holding words lies inside a visible item named name.
bool textWithin(const QString &name, const QString &words) {
    const QList<Seen> seen = visible();
    for (const Seen &outer : seen) {
        if (outer.rect.isEmpty() || outer.item->objectName() != name)
            continue;
        for (const Seen &inner : seen) {
            if (!inner.rect.isEmpty() && inner.text.contains(words) && outer.item->isAncestorOf(inner.item))
                return true;
        }
    }
    return false;
}

// Whether each of the things shows, each one lower on the screen than the one before.
bool topToBottom(const QStringList &things) {
    qreal last = -1;
    for (const QString &thing : things) {
        const std::optional<Seen> seen = findText(thing);
        if (!seen || seen->rect.center().y() <= last)
            return false;
        last = seen->rect.center().y();
    }
    return true;
}

// The words on the screen, or only those inside the items named inside ("" for all).
QString visibleWords(const QString &inside = {}) {
    const QList<Seen> seen = visible();
    QList<const QQuickItem *> outers;
    for (const Seen &outer : seen) {
        if (!inside.isEmpty() && !outer.rect.isEmpty() && outer.item->objectName() == inside)
            outers.append(outer.item);
    }
    QStringList lines;
    for (const Seen &one : seen) {
        if (one.text.trimmed().isEmpty() || one.rect.isEmpty())
            continue;
        if (!inside.isEmpty() &&
            std::none_of(outers.begin(), outers.end(), [&](const QQuickItem *o) { return o->isAncestorOf(one.item); }))
            continue;
        lines.append(one.text.simplified().left(300));
    }
    return lines.join(QLatin1Char('\n'));
}

QString expandHome(QString path) {
    if (path.startsWith(QLatin1Char('~')))
        path = QDir::homePath() + path.mid(1);
    return path;
}

void saveShot(const QString &name) {
    if (QQuickWindow *window = mainWindow())
        window->grabWindow().save(QDir(outDir()).filePath(name + QStringLiteral(".png")));
}

// Whether a live process (not a zombie) has words in its command line.
bool processRunning(const QString &words) {
    const QByteArray needle = words.toUtf8();
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        pid.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z "))
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().replace('\0', ' ').contains(needle))
            return true;
    }
    return false;
}

Qt::Key keyNamed(const QString &name) {
    static const QHash<QString, Qt::Key> keys{
        {QStringLiteral("Return"), Qt::Key_Return}, {QStringLiteral("Tab"), Qt::Key_Tab},
        {QStringLiteral("Escape"), Qt::Key_Escape}, {QStringLiteral("Backspace"), Qt::Key_Backspace},
        {QStringLiteral("Down"), Qt::Key_Down},     {QStringLiteral("Up"), Qt::Key_Up},
        {QStringLiteral("End"), Qt::Key_End}};
    // A letter by itself (Ctrl+K: the palette).
    if (name.size() == 1 && name.at(0) >= QLatin1Char('A') && name.at(0) <= QLatin1Char('Z'))
        return Qt::Key(Qt::Key_A + (name.at(0).unicode() - 'A'));
    // A digit by itself (Ctrl+3: the third page of the rail).
    if (name.size() == 1 && name.at(0).isDigit())
        return Qt::Key(Qt::Key_0 + (name.at(0).unicode() - '0'));
    return keys.value(name, Qt::Key_unknown);
}

// The system's file picker as the scripted person answers it: with the files the
// script gave ("pick"), one per question, in order; with none left, a cancel.
class PickedFiles : public qm::FileChooser {
public:
    QStringList given;
    QCoro::Task<std::optional<QString>> choose(qm::FileChoiceRequest request) override {
        if (given.isEmpty()) {
            writeLine(QStringLiteral("the file picker (\"%1\") was cancelled: no file given").arg(request.title));
            co_return std::nullopt;
        }
        const QString path = given.takeFirst();
        co_return path;
    }
};

std::shared_ptr<PickedFiles> &pickedFiles() {
    static std::shared_ptr<PickedFiles> files;
    return files;
}

// The root navigator the screens' QML knows as Navigator.
// The first item of that name under root, depth first.
QQuickItem *itemNamed(QQuickItem *root, const QString &name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = itemNamed(child, name))
            return found;
    return nullptr;
}

QObject *rootNavigator() {
    QQuickWindow *window = mainWindow();
    if (!window)
        return nullptr;
    for (QQuickItem *item : window->contentItem()->childItems()) {
        if (QQmlEngine *engine = qmlEngine(item)) {
            const int type = qmlTypeId("Quillmere", 1, 0, "Navigator");
            return type < 0 ? nullptr : engine->singletonInstance<QObject *>(type);
        }
    }
    return nullptr;
}

class Driver : public QObject {
public:
    using QObject::QObject;

    // The watched words, and whether a frame showed them yet.
    QHash<QString, bool> watched;

    // Looks for the watched words not yet seen (before each frame and on the steps' polls).
    // A watch inside an item is kept as "#name" TAB words.
    void lookForWatched() {
        for (auto it = watched.begin(); it != watched.end(); ++it) {
            if (it.value())
                continue;
            const qsizetype tab = it.key().indexOf(QLatin1Char('\t'));
            it.value() =
                tab < 0 ? findText(it.key()).has_value() : textWithin(it.key().left(tab).mid(1), it.key().mid(tab + 1));
        }
    }
    static QString watchKey(const QString &words, const QString &inside) {
        return inside.isEmpty() ? words : inside + QLatin1Char('\t') + words;
    }

    QCoro::Task<void> run() {
        QFile file(qEnvironmentVariable("QM_SCENARIO_SCRIPT"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            fail(0, QStringLiteral("script"), QStringLiteral("the script cannot be read"));
            co_return;
        }
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            const QString line = lines.at(i);
            if (line.trimmed().isEmpty() || line.trimmed().startsWith(QLatin1Char('#')))
                continue;
            QElapsedTimer took;
            took.start();
            auto stepping = step(line.split(QLatin1Char('\t')));
            const QString why = co_await std::move(stepping);
            if (!why.isEmpty()) {
                fail(i + 1, line, why + QStringLiteral(" (after %1 ms)").arg(took.elapsed()));
                co_return;
            }
            writeLine(QStringLiteral("ok %1 %2\t(%3 ms)").arg(i + 1).arg(line).arg(took.elapsed()));
        }
        QStringList warnings;
        {
            const QMutexLocker locked(&g_warningsLock);
            warnings = qmlWarnings();
        }
        if (!warnings.isEmpty()) {
            fail(int(lines.size()), QStringLiteral("the program prints no QML warning"),
                 QStringLiteral("%1 printed:\n").arg(warnings.size()) + warnings.mid(0, 20).join(QLatin1Char('\n')));
            co_return;
        }
        writeLine(QStringLiteral("end"));
        if (QQuickWindow *window = mainWindow())
            window->close();
        QCoreApplication::exit(0);
    }

private:
    static void fail(int line, const QString &step, const QString &why) {
        writeLine(QStringLiteral("FAIL %1 %2: %3").arg(line).arg(step, why));
        QFile words(QDir(outDir()).filePath(QStringLiteral("failure.txt")));
        if (words.open(QIODevice::WriteOnly | QIODevice::Text))
            words.write(visibleWords().toUtf8());
        words.close();
        saveShot(QStringLiteral("failure"));
        // The program's own exit code says nothing of the script: leave at once.
        std::fflush(stderr);
        std::_Exit(3);
    }

    static int timeoutOf(const QStringList &fields, int index, int fallback) {
        bool ok = false;
        const int ms = fields.value(index).toInt(&ok);
        return ok ? ms : fallback;
    }

    // A moment for what moves to come to rest, and for a page change to finish.
    static QCoro::Task<void> settle() {
        co_await QCoro::sleepFor(300ms);
        const auto until = std::chrono::steady_clock::now() + 10s;
        for (QQuickWindow *window = mainWindow();
             window && pageStackBusy(window->contentItem()) && std::chrono::steady_clock::now() < until;
             window = mainWindow()) {
            co_await QCoro::sleepFor(20ms);
        }
    }

    // "" when the step was carried out, else why not.
    QCoro::Task<QString> step(QStringList fields) {
        const QString verb = fields.value(0);
        const QString arg = fields.value(1);
        if (verb == QLatin1String("see") || verb == QLatin1String("gone")) {
            const bool want = verb == QLatin1String("see");
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutOf(fields, 2, 20000));
            while (findText(arg).has_value() != want) {
                if (std::chrono::steady_clock::now() > until)
                    co_return want ? QStringLiteral("not seen") : QStringLiteral("still seen");
                co_await QCoro::sleepFor(50ms);
            }
            co_return QString();
        }
        if (verb == QLatin1String("within")) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutOf(fields, 3, 20000));
            while (!textWithin(arg.mid(1), fields.value(2))) {
                if (std::chrono::steady_clock::now() > until)
                    co_return QStringLiteral("not seen there");
                co_await QCoro::sleepFor(50ms);
            }
            co_return QString();
        }
        if (verb == QLatin1String("order")) {
            const QStringList things = fields.mid(1);
            const auto until = std::chrono::steady_clock::now() + 10s;
            while (!topToBottom(things)) {
                if (std::chrono::steady_clock::now() > until)
                    co_return QStringLiteral("not seen in that order");
                co_await QCoro::sleepFor(50ms);
            }
            co_return QString();
        }
        if (verb == QLatin1String("watch")) {
            QQuickWindow *window = mainWindow();
            if (!window)
                co_return QStringLiteral("no window");
            if (watched.isEmpty())
                QObject::connect(window, &QQuickWindow::afterAnimating, this, &Driver::lookForWatched);
            watched.insert(watchKey(arg, fields.value(2)), false);
            lookForWatched();
            co_return QString();
        }
        if (verb == QLatin1String("watched")) {
            const QString key = watchKey(arg, fields.value(3));
            if (!watched.contains(key))
                co_return QStringLiteral("not watched");
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutOf(fields, 2, 0));
            for (;;) {
                lookForWatched();
                if (watched.value(key))
                    co_return QString();
                if (std::chrono::steady_clock::now() > until)
                    co_return QStringLiteral("never seen");
                co_await QCoro::sleepFor(16ms);
            }
        }
        if (verb == QLatin1String("click")) {
            // A moment for the item to settle where it will be (animations); a list that
            // is still opening may show its entry a few frames later.
            co_await settle();
            std::optional<Seen> seen = findText(arg);
            if (!seen) {
                const auto until = std::chrono::steady_clock::now() + 3s;
                while (!seen && std::chrono::steady_clock::now() < until) {
                    co_await QCoro::sleepFor(50ms);
                    seen = findText(arg);
                }
                // Found as it came: its list may not have laid it out yet (a row made
                // but not yet placed), so it settles before its place is taken.
                if (seen) {
                    co_await settle();
                    seen = findText(arg);
                }
            }
            QQuickWindow *window = mainWindow();
            if (!seen || !window)
                co_return QStringLiteral("nothing to click");
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, seen->rect.center().toPoint());
            m_lastClick = arg;
            co_await QCoro::sleepFor(100ms);
            co_return QString();
        }
        if (verb == QLatin1String("visit")) {
            // A destination's first visit: from the click on its rail item (the fourth
            // field) to the first frame drawn after its page was built ("visit <key> <ms> built <ms>"
            // in the log, the second figure when the page was built).
            co_await settle();
            const std::optional<Seen> seen = findText(fields.value(3));
            QQuickWindow *window = mainWindow();
            if (!seen || !window)
                co_return QStringLiteral("nothing to click for ") + arg;
            QObject *loader = itemNamed(window->contentItem(), QStringLiteral("destinationLoader_") + arg);
            if (!loader)
                co_return QStringLiteral("no page slot for ") + arg;
            // Frames are swapped on the render thread.
            std::atomic<bool> drawn = false;
            std::atomic<bool> built = false;
            QElapsedTimer clock;
            const QMetaObject::Connection frames = QObject::connect(
                window, &QQuickWindow::frameSwapped, window,
                [&] {
                    if (built)
                        drawn = true;
                },
                Qt::DirectConnection);
            clock.start();
            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, seen->rect.center().toPoint());
            const qint64 giveUp = timeoutOf(fields, 2, 10000);
            qint64 builtMs = -1;
            while (!drawn && clock.elapsed() < giveUp) {
                // Loader.Ready is 1.
                if (!built && loader->property("status").toInt() == 1) {
                    built = true;
                    builtMs = clock.elapsed();
                }
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            }
            const qint64 ms = clock.elapsed();
            QObject::disconnect(frames);
            if (!drawn)
                co_return QStringLiteral("the page was not drawn");
            // How much of it went to building the page (the rest is its first frame).
            writeLine(QStringLiteral("visit %1 %2 built %3").arg(arg).arg(ms).arg(builtMs));
            co_return QString();
        }
        if (verb == QLatin1String("hold")) {
            // A long press: down, a second without moving, up.
            co_await settle();
            const std::optional<Seen> seen = findText(arg);
            QQuickWindow *window = mainWindow();
            if (!seen || !window)
                co_return QStringLiteral("nothing to press");
            const QPoint at = seen->rect.center().toPoint();
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
            co_await QCoro::sleepFor(1000ms);
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);
            co_await QCoro::sleepFor(100ms);
            co_return QString();
        }
        if (verb == QLatin1String("drag")) {
            // Press on the first, move there in small steps as a hand would, let go.
            co_await settle();
            const std::optional<Seen> from = findText(arg);
            QQuickWindow *window = mainWindow();
            if (!from || !window)
                co_return QStringLiteral("nothing to drag");
            const QPoint start = from->rect.center().toPoint();
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
            // A short pull first: what opens while dragging may move the target.
            for (int i = 1; i <= 4; ++i) {
                QTest::mouseMove(window, start + QPoint(0, 5 * i));
                co_await QCoro::sleepFor(16ms);
            }
            co_await QCoro::sleepFor(200ms);
            const std::optional<Seen> to = findText(fields.value(2));
            if (!to) {
                QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, start);
                co_return QStringLiteral("nowhere to drop");
            }
            const QPoint pulled = start + QPoint(0, 20);
            const QPoint end = to->rect.center().toPoint();
            constexpr int kSteps = 24;
            for (int i = 1; i <= kSteps; ++i) {
                QTest::mouseMove(window, pulled + (end - pulled) * i / kSteps);
                co_await QCoro::sleepFor(16ms);
            }
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, end);
            co_await QCoro::sleepFor(100ms);
            co_return QString();
        }
        if (verb == QLatin1String("type")) {
            QQuickWindow *window = mainWindow();
            if (!window)
                co_return QStringLiteral("no window");
            // A field just clicked takes the keys only once it has the focus, which on a
            // busy machine can come after the click's own pause: wait for a text field to
            // hold it (at most 3 s; keys for something else are typed after that).
            const auto textFocused = [window] {
                const QQuickItem *focus = window->activeFocusItem();
                return focus && (focus->flags() & QQuickItem::ItemAcceptsInputMethod);
            };
            for (int waited = 0; waited < 3000 && !textFocused(); waited += 50) {
                // A click given while its page still slid in can miss the field: after
                // 1.5 s without the focus the person clicks the same words once more.
                // Only a click on a field (its words or its placeholder) is given again.
                if (waited == 1500 && !m_lastClick.isEmpty()) {
                    co_await settle();
                    const std::optional<Seen> again = findText(m_lastClick);
                    bool onAField = false;
                    for (QQuickItem *item = again ? again->item : nullptr; item && !onAField; item = item->parentItem())
                        onAField = item->flags() & QQuickItem::ItemAcceptsInputMethod;
                    if (onAField)
                        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, again->rect.center().toPoint());
                }
                co_await QCoro::sleepFor(50ms);
            }
            for (const QChar c : arg)
                QTest::keyClick(window, c.toLatin1());
            co_await QCoro::sleepFor(100ms);
            co_return QString();
        }
        if (verb == QLatin1String("key")) {
            QQuickWindow *window = mainWindow();
            // "Ctrl+" before a name holds Control down (Ctrl+End: the end of a text).
            const bool control = arg.startsWith(QLatin1String("Ctrl+"));
            const Qt::Key key = keyNamed(control ? arg.mid(5) : arg);
            if (!window || key == Qt::Key_unknown)
                co_return QStringLiteral("no such key or no window");
            QTest::keyClick(window, key, control ? Qt::ControlModifier : Qt::NoModifier);
            co_await QCoro::sleepFor(100ms);
            co_return QString();
        }
        if (verb == QLatin1String("tabto")) {
            // Tab, one press at a time, until the keys are on the named item or inside it.
            const int most = fields.size() > 2 ? fields.at(2).toInt() : 30;
            auto focusedWithin = [&] {
                QQuickWindow *window = mainWindow();
                for (QQuickItem *item = window ? window->activeFocusItem() : nullptr; item; item = item->parentItem())
                    if (item->objectName() == arg.mid(1))
                        return true;
                return false;
            };
            for (int press = 0; press < most && !focusedWithin(); ++press) {
                QQuickWindow *window = mainWindow();
                if (!window)
                    co_return QStringLiteral("no window");
                QTest::keyClick(window, Qt::Key_Tab);
                co_await QCoro::sleepFor(60ms);
            }
            co_return focusedWithin() ? QString() : QStringLiteral("Tab never reached it");
        }
        if (verb == QLatin1String("shot")) {
            saveShot(arg);
            co_return QString();
        }
        if (verb == QLatin1String("grows")) {
            auto watching = watchGrowth(arg, timeoutOf(fields, 2, 30000));
            co_return co_await std::move(watching);
        }
        if (verb == QLatin1String("exists") || verb == QLatin1String("missing")) {
            const bool want = verb == QLatin1String("exists");
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutOf(fields, 2, 0));
            bool there = QFileInfo::exists(expandHome(arg));
            while (there != want && std::chrono::steady_clock::now() < until) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(100));
                there = QFileInfo::exists(expandHome(arg));
            }
            if (there == want)
                co_return QString();
            co_return there ? QStringLiteral("the file is there") : QStringLiteral("the file is not there");
        }
        if (verb == QLatin1String("proc") || verb == QLatin1String("noproc")) {
            const bool want = verb == QLatin1String("proc");
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutOf(fields, 2, 10000));
            while (processRunning(arg) != want) {
                if (std::chrono::steady_clock::now() > until)
                    co_return want ? QStringLiteral("no such process") : QStringLiteral("the process still runs");
                co_await QCoro::sleepFor(50ms);
            }
            co_return QString();
        }
        if (verb == QLatin1String("opaque")) {
            // Drawn in full: neither the item nor anything around it is left part faded.
            co_await settle();
            const std::optional<Seen> seen = findText(arg);
            if (!seen)
                co_return QStringLiteral("not seen");
            for (QQuickItem *item = seen->item; item; item = item->parentItem())
                if (item->opacity() < 0.99)
                    co_return QStringLiteral("%1 \"%2\" is drawn at opacity %3")
                        .arg(QString::fromLatin1(item->metaObject()->className()), item->objectName())
                        .arg(item->opacity());
            co_return QString();
        }
        if (verb == QLatin1String("count")) {
            const int want = fields.value(2).toInt();
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutOf(fields, 3, 2000));
            const auto shown = [&arg] {
                const QList<Seen> seen = visible();
                return int(std::count_if(seen.begin(), seen.end(), [&arg](const Seen &one) {
                    return !one.rect.isEmpty() && one.text.trimmed() == arg;
                }));
            };
            int now = shown();
            while (std::chrono::steady_clock::now() < until) {
                if (now > want)
                    co_return QStringLiteral("shown %1 times").arg(now);
                co_await QCoro::sleepFor(20ms);
                now = shown();
            }
            if (now != want)
                co_return QStringLiteral("shown %1 times at the end").arg(now);
            co_return QString();
        }
        if (verb == QLatin1String("peer")) {
            auto writing = peerWrites(arg);
            co_return co_await std::move(writing);
        }
        if (verb == QLatin1String("pick")) {
            pickedFiles()->given.append(expandHome(arg));
            co_return QString();
        }
        if (verb == QLatin1String("open")) {
            QObject *navigator = rootNavigator();
            if (!navigator)
                co_return QStringLiteral("no root navigator");
            const std::optional<QVariantMap> arguments = fields.value(2).isEmpty()
                                                             ? std::optional<QVariantMap>(QVariantMap())
                                                             : qm::json::decodeMap(fields.value(2).toUtf8());
            if (!arguments)
                co_return QStringLiteral("the arguments are not a JSON object");
            QMetaObject::invokeMethod(navigator, "push", Q_ARG(QString, arg), Q_ARG(QVariantMap, *arguments),
                                      Q_ARG(bool, true));
            co_return QString();
        }
        if (verb == QLatin1String("story")) {
            auto playing = storyTurn(arg, fields.value(2));
            co_return co_await std::move(playing);
        }
        if (verb == QLatin1String("idle")) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(timeoutOf(fields, 1, 1000)));
            co_return QString();
        }
        if (verb == QLatin1String("rss")) {
            writeLine(QStringLiteral("rss %1 %2 private %3 pss %4 written %5")
                          .arg(arg)
                          .arg(qm::test::residentKb())
                          .arg(qm::test::privateKb())
                          .arg(qm::test::pssKb())
                          .arg(qm::test::writtenKb()));
            QFile breakdown(QDir(outDir()).filePath(QStringLiteral("rss-%1.txt").arg(arg)));
            if (breakdown.open(QIODevice::WriteOnly | QIODevice::Truncate))
                breakdown.write(qm::test::residentByMapping().toUtf8());
            // Which pages of our own libraries are resident, to see what of their code
            // and data the program has touched.
            QFile pages(QDir(outDir()).filePath(QStringLiteral("rss-%1-pages.txt").arg(arg)));
            if (pages.open(QIODevice::WriteOnly | QIODevice::Truncate))
                pages.write(qm::test::residentPagesOf({QStringLiteral("/libapp.so"),
                                                       QStringLiteral("/libquillmere_platform.so"),
                                                       QStringLiteral("/libqm_foundation.so")})
                                .toUtf8());
            qm::test::copySmaps(QDir(outDir()).filePath(QStringLiteral("rss-%1-smaps.txt").arg(arg)));
            // The objects the window holds, counted by type (items and their QObject
            // children), to see which views a long session keeps.
            if (QQuickWindow *window = mainWindow()) {
                QHash<QString, int> counts;
                QSet<QObject *> seen;
                // The shown items that draw through a shader effect or into a layer of
                // their own, with the path that leads to them: each costs the render
                // thread a texture and, for the first of its kind, a shader compile.
                QStringList effects;
                QList<std::pair<qint64, QString>> pictures;
                QMap<QString, int> faces;
                QList<QObject *> pending{window->contentItem()};
                while (!pending.isEmpty()) {
                    QObject *object = pending.takeLast();
                    if (!object || seen.contains(object))
                        continue;
                    seen.insert(object);
                    counts[QString::fromLatin1(object->metaObject()->className())] += 1;
                    pending.append(object->children());
                    if (auto *item = qobject_cast<QQuickItem *>(object)) {
                        for (QQuickItem *child : item->childItems())
                            pending.append(child);
                        // (An item's layer draws through a ShaderEffectSource of its own,
                        // so it is counted among those.)
                        const bool effect =
                            item->inherits("QQuickShaderEffect") || item->inherits("QQuickShaderEffectSource");
                        // The pictures with an address: their decoded size beside the size
                        // they are drawn at, to see pictures decoded larger than shown.
                        if (item->inherits("QQuickImageBase")) {
                            const QUrl source = item->property("source").toUrl();
                            if (!source.isEmpty())
                                pictures.append({qint64(item->implicitWidth()) * qint64(item->implicitHeight()) * 4,
                                                 QStringLiteral("%1x%2 drawn %3x%4%5 %6 %7")
                                                     .arg(item->implicitWidth())
                                                     .arg(item->implicitHeight())
                                                     .arg(item->width())
                                                     .arg(item->height())
                                                     .arg(item->isVisible() ? QString() : QStringLiteral(" hidden"))
                                                     .arg(item->objectName(), source.toString())});
                        }
                        // The faces the text items draw with (each face and weight drawn
                        // as distance fields has a glyph sheet of its own).
                        if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit") ||
                            item->inherits("QQuickTextInput")) {
                            const QFont font = item->property("font").value<QFont>();
                            const QFontInfo used(font);
                            // (The weight asked: faces and weights drawn from one file
                            // still have a sheet each.)
                            faces[QStringLiteral("%1 %2 %3%4%5")
                                      .arg(used.family())
                                      .arg(font.weight())
                                      .arg(used.style() == QFont::StyleNormal ? QString() : QStringLiteral("italic "))
                                      .arg(item->property("renderType").toInt() == 1 ? QStringLiteral("native")
                                                                                     : QStringLiteral("fields"))
                                      .arg(item->isVisible() ? QString() : QStringLiteral(" (hidden)"))] += 1;
                        }
                        if (effect && item->isVisible() && item->width() > 0 && item->height() > 0) {
                            QStringList path;
                            for (QQuickItem *up = item; up; up = up->parentItem())
                                if (!up->objectName().isEmpty() || up == item)
                                    path.prepend(up->objectName().isEmpty()
                                                     ? QString::fromLatin1(up->metaObject()->className())
                                                     : up->objectName());
                            effects.append(QStringLiteral("%1 %2x%3 %4")
                                               .arg(QString::fromLatin1(item->metaObject()->className()))
                                               .arg(item->width())
                                               .arg(item->height())
                                               .arg(path.join(QLatin1Char('/'))));
                        }
                    }
                }
                QList<std::pair<int, QString>> sorted;
                for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                    sorted.append({it.value(), it.key()});
                std::sort(sorted.begin(), sorted.end(), std::greater<>());
                QFile census(QDir(outDir()).filePath(QStringLiteral("rss-%1-objects.txt").arg(arg)));
                if (census.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                    census.write(QStringLiteral("%1 objects\n").arg(seen.size()).toUtf8());
                    for (const auto &[count, type] : sorted)
                        census.write(QStringLiteral("%1 %2\n").arg(count, 7).arg(type).toUtf8());
                    census.write(QStringLiteral("%1 shown effects and layers\n").arg(effects.size()).toUtf8());
                    for (const QString &effect : std::as_const(effects))
                        census.write(QStringLiteral("  %1\n").arg(effect).toUtf8());
                    census.write(QStringLiteral("%1 text faces\n").arg(faces.size()).toUtf8());
                    for (auto it = faces.cbegin(); it != faces.cend(); ++it)
                        census.write(QStringLiteral("  %1 %2\n").arg(it.value(), 5).arg(it.key()).toUtf8());
                    // Largest first, with the bytes their decoded pixels take.
                    std::sort(pictures.begin(), pictures.end(), std::greater<>());
                    census.write(QStringLiteral("%1 pictures\n").arg(pictures.size()).toUtf8());
                    for (const auto &[bytes, picture] : std::as_const(pictures))
                        census.write(QStringLiteral("  %1 kB %2\n").arg(bytes / 1024, 6).arg(picture).toUtf8());
                }
            }
            // Every object alive in the process by type (controllers and models that no
            // window item holds among them), most first.
            {
                QHash<QString, int> alive;
                {
                    ObjectCensus &census = objectCensus();
                    const std::lock_guard<std::mutex> hold(census.lock);
                    for (QObject *object : census.alive)
                        alive[QString::fromLatin1(object->metaObject()->className())] += 1;
                }
                QList<std::pair<int, QString>> sorted;
                for (auto it = alive.cbegin(); it != alive.cend(); ++it)
                    sorted.append({it.value(), it.key()});
                std::sort(sorted.begin(), sorted.end(), std::greater<>());
                QFile everyObject(QDir(outDir()).filePath(QStringLiteral("rss-%1-alive.txt").arg(arg)));
                if (everyObject.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    for (const auto &[count, type] : sorted)
                        everyObject.write(QStringLiteral("%1 %2\n").arg(count, 7).arg(type).toUtf8());
            }
#if defined(__GLIBC__)
            // The allocator's own account, arena by arena (glibc's malloc_info).
            const QByteArray allocatorPath =
                QFile::encodeName(QDir(outDir()).filePath(QStringLiteral("rss-%1-malloc.xml").arg(arg)));
            if (FILE *allocator = std::fopen(allocatorPath.constData(), "w")) {
                malloc_info(0, allocator);
                std::fclose(allocator);
            }
#endif
            co_return QString();
        }
        if (verb == QLatin1String("quiet")) {
            qm::test::IdleMeter meter(mainWindow());
            co_await QCoro::sleepFor(std::chrono::milliseconds(timeoutOf(fields, 2, 10000)));
            writeLine(meter.finish(arg).line());
            co_return QString();
        }
        if (verb == QLatin1String("startup")) {
            QQuickWindow *window = mainWindow();
            if (!window)
                co_return QStringLiteral("no window");
            // Looked for after each frame: the age when the page first stood on one. Words
            // already there count now once the window has drawn a frame (a window shown
            // with its page draws it before the script starts); before any frame they are
            // timed at the first one (asked for).
            qint64 pageMs = -1;
            QObject watching;
            const QString words = fields.value(2);
            if (findText(words).has_value()) {
                if (qm::test::FirstFrameWatch::firstFrameMs() >= 0)
                    pageMs = qm::test::processAgeMs();
                else
                    window->update();
            }
            QObject::connect(window, &QQuickWindow::frameSwapped, &watching, [&pageMs, words] {
                if (pageMs < 0 && findText(words).has_value())
                    pageMs = qm::test::processAgeMs();
            });
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutOf(fields, 3, 30000));
            while (pageMs < 0) {
                if (std::chrono::steady_clock::now() > until)
                    co_return QStringLiteral("not seen");
                co_await QCoro::sleepFor(5ms);
            }
            // Then the page usable: what was looked for enabled, opaque and where it stays
            // (at the same place on two looks in a row, no page stack between pages), so a
            // click or a key reaches it; and the page still: no animation running in the
            // window's shown items. Looked at after each frame and every 20 ms; what moved
            // until the page stood still is named (-1: it still moved 10 s later). The page
            // counts as usable from the first of the two looks: the second only shows it
            // had not moved, and a click at the first would have reached it.
            qint64 usableMs = -1;
            qint64 stillMs = -1;
            // The objects and items when the page became usable.
            struct {
                qint64 alive = -1;
                qint64 made = -1;
                int items = -1;
                QString byType;
            } usableCensus;
            std::optional<QPointF> lastPlace;
            // Since when what was looked for has been ready (enabled, opaque, no page stack)
            // at lastPlace, or -1.
            qint64 readySinceMs = -1;
            QSet<QString> moved;
            // What the page was last waited for before it was usable.
            QString waitedFor = QStringLiteral("-");
            int frames = 0;
            QObject::connect(window, &QQuickWindow::frameSwapped, &watching, [&frames] { ++frames; });
            const auto look = [&] {
                if (stillMs >= 0)
                    return;
                const QStringList running = runningAnimations(window);
                for (const QString &path : running)
                    moved.insert(path);
                const std::optional<Seen> seen = findText(words);
                if (usableMs < 0) {
                    double opacity = 1.0;
                    bool enabled = seen.has_value();
                    for (QQuickItem *up = seen ? seen->item : nullptr; up; up = up->parentItem()) {
                        opacity *= up->opacity();
                        enabled = enabled && up->isEnabled();
                    }
                    const std::optional<QPointF> place =
                        seen ? std::optional<QPointF>(seen->rect.topLeft()) : std::nullopt;
                    const bool busy = pageStackBusy(window->contentItem());
                    const bool ready = enabled && opacity > 0.99 && place && !busy;
                    const qint64 now = qm::test::processAgeMs();
                    if (ready && lastPlace == place && readySinceMs >= 0) {
                        usableMs = readySinceMs;
                        ObjectCensus &census = objectCensus();
                        {
                            const std::lock_guard<std::mutex> hold(census.lock);
                            usableCensus.alive = static_cast<qint64>(census.alive.size());
                        }
                        usableCensus.made = census.made.load();
                        std::tie(usableCensus.byType, usableCensus.items) = itemsByType(window);
                    } else
                        waitedFor = !enabled          ? QStringLiteral("disabled")
                                    : opacity <= 0.99 ? QStringLiteral("opacity:%1").arg(opacity, 0, 'f', 2)
                                    : busy            ? QStringLiteral("page-stack")
                                                      : QStringLiteral("moving");
                    readySinceMs = !ready ? -1 : lastPlace == place && readySinceMs >= 0 ? readySinceMs : now;
                    lastPlace = place;
                }
                if (usableMs >= 0 && running.isEmpty() && seen.has_value())
                    stillMs = qm::test::processAgeMs();
            };
            QObject::connect(window, &QQuickWindow::frameSwapped, &watching, look);
            const auto standStill = std::chrono::steady_clock::now() + 10s;
            for (look(); stillMs < 0 && std::chrono::steady_clock::now() < standStill; look())
                co_await QCoro::sleepFor(20ms);
            QStringList movedNames = moved.values();
            movedNames.sort();
            writeLine(QStringLiteral("startup %1 first_frame_ms=%2 page_ms=%3 usable_ms=%4 still_ms=%5 moved=%6 "
                                     "waited_for=%7 frames_after_page=%8 objects=%9 made=%10 items=%11")
                          .arg(arg)
                          .arg(qm::test::FirstFrameWatch::firstFrameMs())
                          .arg(pageMs)
                          .arg(usableMs)
                          .arg(stillMs)
                          .arg(movedNames.isEmpty() ? QStringLiteral("-") : movedNames.join(QLatin1Char(',')))
                          .arg(waitedFor)
                          .arg(frames)
                          .arg(usableCensus.alive)
                          .arg(usableCensus.made)
                          .arg(usableCensus.items));
            writeLine(QStringLiteral("startup-items %1: %2").arg(arg, usableCensus.byType));
            co_return QString();
        }
        if (verb == QLatin1String("activate")) {
            QQuickWindow *window = mainWindow();
            if (!window)
                co_return QStringLiteral("no window");
            window->requestActivate();
            const auto until = std::chrono::steady_clock::now() + 5s;
            while (QGuiApplication::applicationState() != Qt::ApplicationActive) {
                if (std::chrono::steady_clock::now() > until)
                    co_return QStringLiteral("the window did not become active");
                co_await QCoro::sleepFor(50ms);
            }
            co_return QString();
        }
        if (verb == QLatin1String("focus")) {
            QQuickWindow *window = mainWindow();
            QQuickItem *item = window ? itemNamed(window->contentItem(), arg.mid(1)) : nullptr;
            if (!item)
                co_return QStringLiteral("no such item");
            item->forceActiveFocus();
            co_return item->hasActiveFocus() ? QString() : QStringLiteral("it did not take the focus");
        }
        if (verb == QLatin1String("keys")) {
            // "keys ?": where the keys are, written to the log.
            const bool asked = arg == QLatin1String("?");
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutOf(fields, 2, 10000));
            QString last;
            while (std::chrono::steady_clock::now() <= until) {
                QQuickWindow *window = mainWindow();
                QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
                QStringList chain;
                for (QQuickItem *item = focused; item; item = item->parentItem()) {
                    if (!asked && item->objectName() == arg.mid(1))
                        co_return QString();
                    if (!item->objectName().isEmpty() && chain.size() < 6)
                        chain << item->objectName();
                }
                last = focused ? QStringLiteral("%1 in %2")
                                     .arg(QString::fromLatin1(focused->metaObject()->className()),
                                          chain.join(QStringLiteral(" < ")))
                               : QStringLiteral("nothing");
                if (asked) {
                    writeLine(QStringLiteral("keys on ") + last);
                    co_return QString();
                }
                co_await QCoro::sleepFor(50ms);
            }
            co_return QStringLiteral("the keys are elsewhere (on %1)").arg(last);
        }
        if (verb == QLatin1String("latency")) {
            auto measuring = measureLatency(arg, timeoutOf(fields, 2, 10000));
            co_await std::move(measuring);
            co_return QString();
        }
        if (verb == QLatin1String("answer")) {
            auto measuring = measureAnswer(arg, fields.value(2), timeoutOf(fields, 3, 300000));
            co_return co_await std::move(measuring);
        }
        if (verb == QLatin1String("names")) {
            QStringList names;
            for (const Seen &seen : visible()) {
                const QString name = seen.item->objectName();
                if (!seen.rect.isEmpty() && name.startsWith(arg) && !names.contains(name))
                    names << name;
            }
            writeLine(QStringLiteral("names %1: %2").arg(arg, names.join(QLatin1Char(' '))));
            co_return QString();
        }
        if (verb == QLatin1String("dump")) {
            if (arg.startsWith(QLatin1Char('#')))
                writeLine(QStringLiteral("---- in %1 ----\n").arg(arg) + visibleWords(arg.mid(1)) +
                          QStringLiteral("\n---- end ----"));
            else
                writeLine(QStringLiteral("---- on the screen ----\n") + visibleWords());
            co_return QString();
        }
        co_return QStringLiteral("unknown step");
    }

    QCoro::Task<void> measureLatency(QString name, int ms) {
        QList<double> late;
        QList<double> frames;
        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = clock.nsecsElapsed();
        qint64 lastFrame = -1;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
            const qint64 now = clock.nsecsElapsed();
            late.append(std::max(0.0, (now - lastTick) / 1e6 - 5.0));
            lastTick = now;
        });
        QMetaObject::Connection frameWatch;
        if (QQuickWindow *window = mainWindow()) {
            frameWatch = QObject::connect(
                window, &QQuickWindow::frameSwapped, &tick,
                [&] {
                    const qint64 now = clock.nsecsElapsed();
                    if (lastFrame >= 0)
                        frames.append((now - lastFrame) / 1e6);
                    lastFrame = now;
                },
                Qt::DirectConnection);
        }
        tick.start();
        co_await QCoro::sleepFor(std::chrono::milliseconds(ms));
        tick.stop();
        QObject::disconnect(frameWatch);
        const auto at = [](QList<double> values, double q) {
            if (values.isEmpty())
                return 0.0;
            std::sort(values.begin(), values.end());
            return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(q * values.size())));
        };
        writeLine(QStringLiteral("latency %1 p50=%2 p99=%3 max=%4 frames=%5 frame_p50=%6 frame_p95=%7")
                      .arg(name)
                      .arg(at(late, 0.5), 0, 'f', 2)
                      .arg(at(late, 0.99), 0, 'f', 2)
                      .arg(at(late, 1.0), 0, 'f', 2)
                      .arg(frames.size())
                      .arg(at(frames, 0.5), 0, 'f', 2)
                      .arg(at(frames, 0.95), 0, 'f', 2));
    }

    // One answer as the person sees it come: presses Return in the composer (the question
    // typed before), then counts until the chat's turn has ended with the words at the
    // end of its text and a second more has passed (a long answer is read from its top:
    // the thread does not follow its end, so the words need not show): the frames
    // drawn, the text changes (the chat's flushes: its liveTextChanged), the processor
    // time of the process and of this (the UI) thread, the UI thread's time per flush in
    // the answer's first and last tenth (from one flush to the next: the flush taken in,
    // the thread updated, its frames prepared), and how late a 5 ms tick of the event
    // loop ran (what input waits for). Logs "answer <name> seconds=.. frames=..
    // flushes=.. cpu_ms=.. ui_cpu_ms=.. flush_ui_ms_first=.. flush_ui_ms_last=..
    // input_late_p99_ms=.. input_late_max_ms=.. text_chars=..".
    QCoro::Task<QString> measureAnswer(QString name, QString words, int ms) {
        QQuickWindow *window = mainWindow();
        QObject *chat = nullptr;
        if (window) {
            QList<QQuickItem *> pending{window->contentItem()};
            while (!pending.isEmpty() && !chat) {
                QQuickItem *item = pending.takeLast();
                if (item->isVisible() && item->metaObject()->indexOfProperty("chatController") >= 0)
                    chat = item->property("chatController").value<QObject *>();
                pending.append(item->childItems());
            }
        }
        const int flushSignal = chat ? chat->metaObject()->indexOfSignal("liveTextChanged()") : -1;
        if (!chat || flushSignal < 0)
            co_return QStringLiteral("no chat on the screen");
        auto frames = std::make_shared<std::atomic<int>>(0);
        const QMetaObject::Connection frameWatch = QObject::connect(
            window, &QQuickWindow::frameSwapped, window, [frames] { ++*frames; }, Qt::DirectConnection);
        QList<qint64> flushAt; // the UI thread's processor time at each flush, in us
        SignalCounter counter;
        QList<int> framesAt; // the frames drawn so far at each flush
        counter.onSignal = [&flushAt, &framesAt, frames] {
            flushAt.append(qm::test::threadCpuUs());
            framesAt.append(frames->load());
        };
        QMetaObject::connect(chat, flushSignal, &counter, counter.metaObject()->indexOfSlot("fire()"));
        QList<double> late;
        // The ticks more than 50 ms late: when the wait began (ms after the Return) and how long.
        QList<std::pair<qint64, double>> longWaits;
        QElapsedTimer clock;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(5);
        qint64 lastTick = 0;
        QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
            const qint64 now = clock.nsecsElapsed();
            const double ms = std::max(0.0, (now - lastTick) / 1e6 - 5.0);
            late.append(ms);
            if (ms > 50.0)
                longWaits.append({lastTick / 1'000'000, ms});
            lastTick = now;
        });
        // QM_ANSWER_ANIMATIONS=1: every 50 ms, the animations running in the window, by
        // the path of named items to them, written after the figures (to find what draws).
        QHash<QString, int> animating;
        QTimer census;
        census.setInterval(50);
        QObject::connect(&census, &QTimer::timeout, &census, [&] {
            for (const QString &path : runningAnimations(window))
                animating[path] += 1;
        });
        if (qEnvironmentVariableIntValue("QM_ANSWER_ANIMATIONS") == 1)
            census.start();
        const QHash<QString, double> threadsAtStart = threadTimesMs();
        const qint64 cpuStart = qm::test::processCpuUs();
        const qint64 uiStart = qm::test::threadCpuUs();
        clock.start();
        tick.start();
        QTest::keyClick(window, Qt::Key_Return);
        const auto ended = [&] {
            return !chat->property("isLoading").toBool() && !chat->property("isStreaming").toBool() &&
                   !flushAt.isEmpty();
        };
        bool done = false;
        while (clock.elapsed() < ms) {
            co_await QCoro::sleepFor(50ms);
            if (ended() && chat->property("responseText").toString().trimmed().endsWith(words)) {
                done = true;
                break;
            }
        }
        const qint64 endMs = clock.elapsed();
        // QM_ANSWER_AREAS=1: at the answer's end, each item drawn over more than 20,000
        // pixels of the window (cut to the clips above it), with its colour, radius and
        // antialiasing: a software rasteriser pays for each per pixel every frame (to
        // find what is drawn unseen).
        if (qEnvironmentVariableIntValue("QM_ANSWER_AREAS") == 1)
            logDrawnAreas(window);
        co_await QCoro::sleepFor(1000ms);
        tick.stop();
        QObject::disconnect(frameWatch);
        chat->disconnect(&counter);
        const qint64 cpuUs = qm::test::processCpuUs() - cpuStart;
        // The threads that took most of it (the render thread rasterises each frame).
        QList<std::pair<double, QString>> byThread;
        const QHash<QString, double> threadsAtEnd = threadTimesMs();
        for (auto it = threadsAtEnd.cbegin(); it != threadsAtEnd.cend(); ++it)
            byThread.append({it.value() - threadsAtStart.value(it.key()), it.key().section(QLatin1Char('/'), 0, 0)});
        std::sort(byThread.begin(), byThread.end(), std::greater<>());
        QStringList busiest;
        for (qsizetype i = 0; i < std::min<qsizetype>(4, byThread.size()); ++i)
            busiest << QStringLiteral("%1:%2")
                           .arg(byThread.at(i).second.simplified().replace(QLatin1Char(' '), QLatin1Char('_')))
                           .arg(byThread.at(i).first, 0, 'f', 0);
        const qint64 uiUs = qm::test::threadCpuUs() - uiStart;
        const double seconds = clock.nsecsElapsed() / 1e9;
        const QString text = chat->property("responseText").toString();
        if (!done)
            co_return QStringLiteral("the answer did not end in %1 ms (%2 flushes, %3 characters)")
                .arg(endMs)
                .arg(flushAt.size())
                .arg(text.size());
        // The UI thread's time from each flush to the next, over the first and last tenth.
        const auto perFlush = [&flushAt](bool last) {
            const qsizetype spans = flushAt.size() - 1;
            if (spans < 1)
                return 0.0;
            const qsizetype n = std::max<qsizetype>(1, spans / 10);
            const qsizetype from = last ? spans - n : 0;
            return (flushAt.at(from + n) - flushAt.at(from)) / 1000.0 / double(n);
        };
        std::sort(late.begin(), late.end());
        const auto at = [&late](double q) {
            return late.isEmpty() ? 0.0 : late.at(std::min<qsizetype>(late.size() - 1, qsizetype(q * late.size())));
        };
        writeLine(QStringLiteral("answer %1 seconds=%2 frames=%3 flushes=%4 cpu_ms=%5 ui_cpu_ms=%6 "
                                 "flush_ui_ms_first=%7 flush_ui_ms_last=%8 input_late_p99_ms=%9 "
                                 "input_late_max_ms=%10 text_chars=%11 threads_ms=%12")
                      .arg(name)
                      .arg(seconds, 0, 'f', 2)
                      .arg(frames->load())
                      .arg(flushAt.size())
                      .arg(cpuUs / 1000.0, 0, 'f', 1)
                      .arg(uiUs / 1000.0, 0, 'f', 1)
                      .arg(perFlush(false), 0, 'f', 2)
                      .arg(perFlush(true), 0, 'f', 2)
                      .arg(at(0.99), 0, 'f', 1)
                      .arg(at(1.0), 0, 'f', 1)
                      .arg(text.size())
                      .arg(busiest.join(QLatin1Char(','))));
        // When the event loop waited longest, beside the answer's end (ms after the Return).
        QStringList waits;
        for (const auto &[atMs, waitMs] : longWaits)
            waits << QStringLiteral("%1:%2").arg(atMs).arg(waitMs, 0, 'f', 0);
        writeLine(QStringLiteral("  waits over 50 ms (ms after the Return:ms) %1; the answer ended by %2 ms")
                      .arg(waits.isEmpty() ? QStringLiteral("none") : waits.join(QLatin1Char(' ')))
                      .arg(endMs));
        census.stop();
        // How many frames each flush was followed by (before the next), for the search
        // of what draws.
        if (qEnvironmentVariableIntValue("QM_ANSWER_ANIMATIONS") == 1) {
            QMap<int, int> spread;
            for (qsizetype i = 1; i < framesAt.size(); ++i)
                spread[std::min(framesAt.at(i) - framesAt.at(i - 1), 9)] += 1;
            QStringList parts;
            for (auto it = spread.cbegin(); it != spread.cend(); ++it)
                parts << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
            writeLine(QStringLiteral("  frames after a flush (frames:flushes) ") + parts.join(QLatin1Char(' ')));
            QString sequence;
            for (qsizetype i = 1; i < framesAt.size(); ++i)
                sequence += QString::number(std::min(framesAt.at(i) - framesAt.at(i - 1), 9));
            writeLine(QStringLiteral("  in order: before the first %1, then %2, after the last %3")
                          .arg(framesAt.value(0))
                          .arg(sequence)
                          .arg(frames->load() - framesAt.value(framesAt.size() - 1)));
        }
        QList<std::pair<int, QString>> byCount;
        for (auto it = animating.cbegin(); it != animating.cend(); ++it)
            byCount.append({it.value(), it.key()});
        std::sort(byCount.begin(), byCount.end(), std::greater<>());
        for (const auto &[count, path] : byCount)
            writeLine(QStringLiteral("  animating %1 x50ms %2").arg(count).arg(path));
        co_return QString();
    }

    // Samples the length of the text holding words at every frame until it has not
    // changed for a second.
    // One POST to the embedded backend with the token: the answer's JSON, or the error.
    QCoro::Task<std::optional<QVariantMap>> postAs(QString token, QString path, QVariantMap body, QString *error) {
        QNetworkRequest request(QUrl(qm::platform::Platform::instance().mainBackend().baseUrl() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        QNetworkReply *reply = m_network.post(request, qm::json::encode(body));
        co_await qCoro(reply, &QNetworkReply::finished);
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->readAll();
        if (status < 200 || status >= 300) {
            *error = QStringLiteral("%1 answered %2: %3").arg(path).arg(status).arg(QString::fromUtf8(answer));
            co_return std::nullopt;
        }
        co_return qm::json::decodeMap(answer).value_or(QVariantMap());
    }

    // The second person: made once, with their avatar, then a chat with the current
    // avatar and a message in it.
    QCoro::Task<QString> peerWrites(QString words) {
        using qm::platform::DocumentStore;
        auto &platform = qm::platform::Platform::instance();
        const std::optional<qm::platform::AuthUser> me = platform.auth().currentUser();
        if (!me)
            co_return QStringLiteral("nobody is signed in");
        auto readingMe = platform.documents().get(DocumentStore::doc(QStringLiteral("users/") + me->uid));
        const auto mine = co_await std::move(readingMe);
        const QString myAvatar =
            mine.data.value(QStringLiteral("currentAvatar")).toMap().value(QStringLiteral("id")).toString();
        if (myAvatar.isEmpty())
            co_return QStringLiteral("the signed-in person has no current avatar");
        try {
            if (!m_peer) {
                qm::platform::EmbeddedAuthOptions options;
                options.sessionName = QStringLiteral("scenario-peer");
                options.passwordIterations = 1000;
                m_peer = std::make_unique<qm::platform::EmbeddedAuth>(options);
                auto creating = m_peer->createUserWithEmailAndPassword(QStringLiteral("bo@example.org"),
                                                                       QStringLiteral("another-horse-7"));
                const auto created = co_await std::move(creating);
                m_peerUid = created.user.uid;
                const QVariantMap avatar{{QStringLiteral("name"), QStringLiteral("Bo")},
                                         {QStringLiteral("userId"), m_peerUid},
                                         {QStringLiteral("isPublic"), true}};
                auto publicCopy =
                    platform.documents().set(DocumentStore::doc(QStringLiteral("avatars/bo-avatar")), avatar);
                co_await std::move(publicCopy);
                auto ownCopy = platform.documents().set(
                    DocumentStore::doc(QStringLiteral("users/") + m_peerUid + QStringLiteral("/avatars/bo-avatar")),
                    avatar);
                co_await std::move(ownCopy);
                auto user = platform.documents().set(
                    DocumentStore::doc(QStringLiteral("users/") + m_peerUid),
                    QVariantMap{{QStringLiteral("currentAvatar"),
                                 QVariantMap{{QStringLiteral("id"), QStringLiteral("bo-avatar")},
                                             {QStringLiteral("name"), QStringLiteral("Bo")}}}});
                co_await std::move(user);
            }
            auto tokening = m_peer->idToken();
            const QString token = co_await std::move(tokening);
            QString error;
            auto opening = postAs(token, QStringLiteral("/api/v1/avatar/conversations/get-or-create"),
                                  QVariantMap{{QStringLiteral("userId"), m_peerUid},
                                              {QStringLiteral("avatarId"), QStringLiteral("bo-avatar")},
                                              {QStringLiteral("targetAvatarId"), myAvatar}},
                                  &error);
            const std::optional<QVariantMap> chat = co_await std::move(opening);
            if (!chat)
                co_return error;
            const QString id = chat->value(QStringLiteral("conversationId")).toString();
            auto sending = postAs(
                token, QStringLiteral("/api/v1/avatar/conversations/") + id + QStringLiteral("/messages"),
                QVariantMap{{QStringLiteral("userId"), m_peerUid},
                            {QStringLiteral("avatarId"), QStringLiteral("bo-avatar")},
                            {QStringLiteral("clientMessageId"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                            {QStringLiteral("text"), words}},
                &error);
            const std::optional<QVariantMap> sent = co_await std::move(sending);
            if (!sent)
                co_return error;
        } catch (const std::exception &failure) {
            co_return QStringLiteral("the second person could not write: ") + QString::fromUtf8(failure.what());
        }
        co_return QString();
    }

    // One story turn as the signed-in person with a published character named name.
    QCoro::Task<QString> storyTurn(QString name, QString words) {
        using qm::platform::DocumentStore;
        auto &platform = qm::platform::Platform::instance();
        const std::optional<qm::platform::AuthUser> me = platform.auth().currentUser();
        if (!me)
            co_return QStringLiteral("nobody is signed in");
        auto readingMe = platform.documents().get(DocumentStore::doc(QStringLiteral("users/") + me->uid));
        const auto mine = co_await std::move(readingMe);
        const QString myAvatar =
            mine.data.value(QStringLiteral("currentAvatar")).toMap().value(QStringLiteral("id")).toString();
        const QString card =
            QStringLiteral("scn-") +
            QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(12));
        auto storing = platform.documents().set(
            DocumentStore::doc(QStringLiteral("characters/") + card),
            QVariantMap{{QStringLiteral("name"), name},
                        {QStringLiteral("description"), QStringLiteral("A character someone published.")},
                        {QStringLiteral("isPublic"), true},
                        {QStringLiteral("creator_id"), QStringLiteral("scenario-author_author-avatar")},
                        {QStringLiteral("created_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
        co_await std::move(storing);
        auto tokening = platform.auth().idToken();
        const QString token = co_await std::move(tokening);
        QNetworkRequest request(QUrl(platform.mainBackend().baseUrl() + QStringLiteral("/story/turn")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        const QString thread = QUuid::createUuid().toString(QUuid::Id128);
        const QVariantMap body{{QStringLiteral("conversation_id"), thread},
                               {QStringLiteral("kind"), QStringLiteral("character")},
                               {QStringLiteral("entity_id"), card},
                               {QStringLiteral("avatar_id"), myAvatar},
                               {QStringLiteral("message"), words},
                               {QStringLiteral("message_id"), QUuid::createUuid().toString(QUuid::Id128)}};
        QNetworkReply *reply = m_network.post(request, qm::json::encode(body));
        co_await qCoro(reply, &QNetworkReply::finished);
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray answer = reply->readAll();
        if (status != 200 || !answer.contains("\"type\":\"done\""))
            co_return QStringLiteral("/story/turn answered %1: %2").arg(status).arg(QString::fromUtf8(answer));

        // The pull's local form of a story thread: its fields with times as local
        // text, no messages, stamped now.
        auto readingThread = platform.documents().get(
            DocumentStore::doc(QStringLiteral("users/%1/Conversations/%2").arg(me->uid, thread)));
        const auto stored = co_await std::move(readingThread);
        if (!stored.exists)
            co_return QStringLiteral("the story turn stored no thread");
        const auto localText = [](const QDateTime &time) {
            return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        };
        QVariantMap entry;
        for (auto it = stored.data.cbegin(); it != stored.data.cend(); ++it)
            entry.insert(it.key(), it.value().typeId() == QMetaType::QDateTime
                                       ? QVariant(localText(it.value().toDateTime()))
                                       : it.value());
        const QString now = localText(QDateTime::currentDateTime());
        entry.insert(QStringLiteral("messages"), QVariantList());
        entry.insert(QStringLiteral("updated_at"), now);
        entry.insert(QStringLiteral("lastUpdated"), now);
        const QString key = QStringLiteral("local_chats_") + me->uid;
        auto &prefs = platform.preferences();
        QVariantMap chats =
            qm::json::decodeMap(prefs.getString(key).value_or(QString()).toUtf8()).value_or(QVariantMap());
        chats.insert(thread, entry);
        prefs.setString(key, QString::fromUtf8(qm::json::encode(chats)));
        co_return QString();
    }

    QNetworkAccessManager m_network;
    std::unique_ptr<qm::platform::EmbeddedAuth> m_peer;
    QString m_peerUid;
    // What the last "click" step clicked (a "type" step may click it again).
    QString m_lastClick;

    QCoro::Task<QString> watchGrowth(QString words, int timeoutMs) {
        QQuickWindow *window = mainWindow();
        if (!window)
            co_return QStringLiteral("no window");
        QSet<qsizetype> lengths;
        auto lastChange = std::chrono::steady_clock::now();
        const auto until = lastChange + std::chrono::milliseconds(timeoutMs);
        qsizetype last = -1;
        while (std::chrono::steady_clock::now() < until) {
            const std::optional<Seen> seen = findText(words);
            const qsizetype length = seen ? seen->text.size() : -1;
            if (length != last) {
                last = length;
                lastChange = std::chrono::steady_clock::now();
                if (length >= 0)
                    lengths.insert(length);
            } else if (length >= 0 && std::chrono::steady_clock::now() - lastChange > 1s) {
                break;
            }
            auto tick = QCoro::sleepFor(16ms);
            co_await std::move(tick);
        }
        if (lengths.size() >= 3)
            co_return QString();
        co_return QStringLiteral("seen at %1 lengths only").arg(lengths.size());
    }
};

// The computer's clock, a fixed time ahead: timers and intervals run as they do.
class AheadClock final : public qm::Clock {
public:
    AheadClock(qm::Clock &real, qint64 aheadMs) : m_real(real), m_aheadMs(aheadMs) {}
    QDateTime now() const override { return m_real.now().addMSecs(m_aheadMs); }
    qint64 nowUs() const override { return m_real.nowUs() + m_aheadMs * 1000; }
    qint64 elapsedMs() const override { return m_real.elapsedMs(); }
    TimerId schedule(qint64 delayMs, std::function<void()> fn) override {
        return m_real.schedule(delayMs, std::move(fn));
    }
    void cancel(TimerId id) override { m_real.cancel(id); }

private:
    qm::Clock &m_real;
    qint64 m_aheadMs;
};

// The computer's clock run `pace` times faster from the program's start: each delay
// takes a pace-th of its time and "now" moves on as much faster.
class PacedClock final : public qm::Clock {
public:
    PacedClock(qm::Clock &real, int pace)
        : m_real(real), m_pace(pace), m_startMs(real.nowMs()), m_startElapsedMs(real.elapsedMs()) {}
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(nowUs() / 1000, Qt::UTC); }
    qint64 nowUs() const override { return m_startMs * 1000 + (m_real.nowUs() - m_startMs * 1000) * m_pace; }
    qint64 elapsedMs() const override { return m_startElapsedMs + (m_real.elapsedMs() - m_startElapsedMs) * m_pace; }
    TimerId schedule(qint64 delayMs, std::function<void()> fn) override {
        return m_real.schedule(delayMs <= 0 ? delayMs : (delayMs + m_pace - 1) / m_pace, std::move(fn));
    }
    void cancel(TimerId id) override { m_real.cancel(id); }

private:
    qm::Clock &m_real;
    qint64 m_pace;
    qint64 m_startMs;
    qint64 m_startElapsedMs;
};

// The embedded backend with its page fetch also reading the test's own pages (see
// QM_SCENARIO_PAGE_PORTS above), made before the application code asks for it.
void allowTheTestsPages() {
    QList<quint16> ports;
    for (const QString &port :
         qEnvironmentVariable("QM_SCENARIO_PAGE_PORTS").split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const uint number = port.trimmed().toUInt(); number > 0 && number < 65536)
            ports.append(quint16(number));
    if (ports.isEmpty())
        return;
    qm::platform::EmbeddedBackend::Options options;
    options.web.allowForTests = [ports](const QHostAddress &address, quint16 port) {
        return address.isLoopback() && ports.contains(port);
    };
    qm::StaticService<qm::platform::MainBackend>::install(
        std::make_shared<qm::platform::EmbeddedBackend>(std::move(options)));
}

// Runs then once a Qt Quick window has been shown (its show event), and then no more.
class WindowShown final : public QObject {
public:
    WindowShown(QObject *parent, std::function<void()> then) : QObject(parent), m_then(std::move(then)) {}

    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show && qobject_cast<QQuickWindow *>(watched)) {
            QCoreApplication::instance()->removeEventFilter(this);
            // After the show has been dealt with, so that the window counts as visible.
            QMetaObject::invokeMethod(this, m_then, Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

void startDriver() {
    if (qEnvironmentVariable("QM_SCENARIO_SCRIPT").isEmpty())
        return;
    allowTheTestsPages();
    // Before the application code runs, so everything reads the same time.
    bool ahead = false;
    const qint64 aheadMs = qEnvironmentVariable("QM_SCENARIO_AHEAD_MS").toLongLong(&ahead);
    if (ahead && aheadMs != 0)
        qm::Clock::install(new AheadClock(qm::Clock::instance(), aheadMs));
    const int pace = qEnvironmentVariable("QM_SCENARIO_PACE").toInt();
    if (pace > 1)
        qm::Clock::install(new PacedClock(qm::Clock::instance(), pace));
    g_previousHandler = qInstallMessageHandler(noteQmlWarnings);
    qm::test::FirstFrameWatch::install();
    // The person answers the program's file picker (see "pick").
    pickedFiles() = std::make_shared<PickedFiles>();
    qm::StaticService<qm::FileChooser>::install(pickedFiles());
    // The script starts once the window shows (before the first frame of the application),
    // told by the window's show event; a look every 100 ms backs that up.
    auto *driver = new Driver(QCoreApplication::instance());
    auto *poll = new QTimer(driver);
    poll->setInterval(100);
    const auto begin = [driver, poll] {
        if (!poll->isActive() || !mainWindow())
            return;
        poll->stop();
        qm::spawn(driver->run());
    };
    QObject::connect(poll, &QTimer::timeout, driver, begin);
    QCoreApplication::instance()->installEventFilter(new WindowShown(driver, begin));
    poll->start();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)

int main(int argc, char **argv) {
    installObjectCensus();
    // QM_QML_DEBUG=1 lets the QML profiler attach (qmlprofiler through QM_MEASURE_WRAP).
    if (qEnvironmentVariableIsSet("QM_QML_DEBUG"))
        QQmlDebuggingEnabler::enableDebugging(false);
    return qm::runProgram(argc, argv);
}

#include "scenario_app.moc"
