// A year of data: the activity page over 1,000 and 10,000 cards, the Music page over
// 1,000 and 10,000 tracks (library documents of 100 songs) and the journal over 1,000 and
// 10,000 entries, each seeded into the embedded store of a fresh home of its own.
//
// Every case runs in a process of its own (this program started again with
// "--case <cards|tracks|journal> <count>"), so that what one case leaves behind in the
// heap does not count for the next. A case signs in, seeds the store, makes a QML
// engine with an empty window (what every page shares), then returns freed memory to
// the system and notes the heap in use, the resident and the private memory. Then it
// makes what the workspace holds before a page is visited and lets it read, then loads
// the page and turns the loop until it has drawn a frame showing its first rows.
//
//   read_ms     the workspace's own read before any page is visited: the activity
//               controller's live views, the home controller's first journal page;
//   held_kb     heap in use that read holds;
//   open_ms     from loading the page to that frame (aim under 300 ms); the Music page
//               makes its library controller itself, so its read is in here;
//   reopen_ms   the page closed and opened again over the same controller;
//   heap_kb     heap in use added by the open page, two seconds after its first
//               frame (malloc's own count);
//   rss_kb      resident memory added;   priv_kb   private memory added;
//   shown       rows the page holds as views (what is made for the screen).
//
// The closing table puts 10,000 beside its 1,000 yardstick: the time should stay under
// 300 ms and the memory should not grow with what is stored.

#include "bench_home.h"

#include "app/features/loops/controller/quiet_sources.h"

#include "common/storage_prefs/storage_prefs.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "desktop/views/music/desktop_music_page.h"
#include "features/journal/journal_page_controller.h"
#include "features/loops/controller/loops_controller.h"
#include "features/loops/model/time/loop_time.h"
#include "features/main/controller/home_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "models/journal/journal_dates.h"
#include "platform/documents/document_store.h"
#include "platform/kv/preferences_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/loops/loops_repository.h"
#include "support/fake_http_server.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

const QSize kWindow(1440, 920);

struct Memory {
    qint64 heapKb = 0;
    qint64 rssKb = 0;
    qint64 privateKb = 0;
};

// Freed memory goes back to the system first, so that the figures are what is held.
Memory memoryNow() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
    Memory m;
    const struct mallinfo2 info = mallinfo2();
    m.heapKb = qint64(info.uordblks + info.hblkhd) / 1024;
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    if (rollup.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2)
                continue;
            if (parts[0] == "Rss:")
                m.rssKb = parts[1].toLongLong();
            else if (parts[0] == "Private_Clean:" || parts[0] == "Private_Dirty:")
                m.privateKb += parts[1].toLongLong();
        }
    }
    return m;
}

// ---- seeding -------------------------------------------------------------------------

QString uidNow() { return qm::platform::Platform::instance().auth().currentUser()->uid; }

QCoro::Task<void> setAvatar() {
    auto setting = qm::platform::Platform::instance().documents().set(
        qm::platform::DocumentStore::doc("users/" + uidNow()),
        QVariantMap{{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Ada"}}}});
    co_await std::move(setting);
}

// Card i of a year: most closed long ago, the rest spread over the desk's columns.
QVariantMap card(int i, const QDateTime &now) {
    const qm::LoopTime at = qm::LoopTime::fromMilliseconds(now.toMSecsSinceEpoch());
    QVariantMap data{{"text", QStringLiteral("Card %1: follow up on the quarterly notes").arg(i)},
                     {"state", "committed"},
                     {"origin", "manual"},
                     {"note", QStringLiteral("A few lines of notes about card %1 and what it needs.").arg(i)},
                     {"created_at", at.addSeconds(-3000 - qint64(i) * 3100).text()},
                     {"updated_at", at.addSeconds(-60 - qint64(i) * 3100).text()}};
    switch (i % 10) {
    case 0:
    case 1: {
        const QDateTime startOfDay = now.toLocalTime().date().startOfDay();
        const qm::LoopTime due = qm::LoopTime::fromMilliseconds(
            startOfDay.addDays(i % 40).addSecs(9 * 3600 + (i % 8) * 1800).toMSecsSinceEpoch());
        data.insert("state", "scheduled");
        data.insert("due_at", due.text());
        data.insert("next_fire_at", due.text());
        data.insert("has_time", true);
        break;
    }
    case 2:
        data.insert("sort_order", i);
        break;
    default:
        data.insert("state", "done");
        data.insert("closed_at", at.addSeconds(-120 - qint64(i) * 3100).text());
    }
    return data;
}

QCoro::Task<void> seedCards(int count) {
    auto &store = qm::platform::Platform::instance().documents();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString uid = uidNow();
    for (int from = 0; from < count; from += 500) {
        qm::platform::WriteBatch batch = store.batch();
        for (int i = from; i < std::min(count, from + 500); ++i)
            batch.set(qm::platform::DocumentStore::doc(
                          QStringLiteral("users/%1/loops/lp_%2").arg(uid).arg(i, 32, 10, QLatin1Char('0'))),
                      card(i, now));
        auto committing = batch.commit();
        co_await std::move(committing);
    }
}

QCoro::Task<void> seedTracks(int count) {
    static const QStringList moods = {"Calm", "Bright", "Dark", "Dreamy", "Energetic", "Melancholy"};
    static const QStringList words = {"Love", "Song", "River", "Night", "City", "Rain", "Gold", "Echo", "Tide"};
    auto &store = qm::platform::Platform::instance().documents();
    const QString uid = uidNow();
    for (int doc = 0; doc * 100 < count; ++doc) {
        QVariantList songs;
        for (int n = doc * 100; n < std::min(count, doc * 100 + 100); ++n)
            songs << QVariantMap{
                {"music_url", QStringLiteral("music/bench/%1.mp3").arg(n)},
                {"title",
                 words.at(n % words.size()) + "-" + words.at((n / 7) % words.size()) + QStringLiteral(" %1").arg(n)},
                {"music_id", QStringLiteral("m%1").arg(n)},
                {"status", "completed"},
                {"avatarId", "av1"},
                {"avatar_name", "Ada"},
                {"mood", moods.at(n % moods.size())},
                {"style", "lofi"},
                {"tags", QVariantList{"chill", "night"}},
                {"lyrics", QStringLiteral("a line about the river and the city lights %1 ").arg(n).repeated(6)},
                {"play_count", n % 40},
                {"created_at",
                 QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(n) * 3000).toString(Qt::ISODate)}};
        auto setting =
            store.set(qm::platform::DocumentStore::doc(
                          QStringLiteral("users/%1/music/2025-%2").arg(uid).arg(doc, 4, 10, QLatin1Char('0'))),
                      QVariantMap{{"songs", songs}});
        co_await std::move(setting);
    }
}

void seedJournal(int count) {
    static const QStringList names = {"Crown", "Third Eye", "Throat", "Heart", "Solar Plexus", "Sacral", "Root"};
    const QDateTime now = qm::Clock::instance().now().toUTC();
    QVariantList out;
    for (int i = 0; i < count; ++i) {
        QVariantList chakras;
        for (int k = 0; k < 7; ++k)
            chakras << QVariantMap{{"name", names.at(k)},
                                   {"score", ((i * 7 + k * 13) % 21 - 10) / 12.0},
                                   {"explanation", "A reading of the day."}};
        out << QVariantMap{
            {"id", QStringLiteral("E%1").arg(i, 7, 10, QLatin1Char('0'))},
            {"date", qm::StoragePrefs::isoDateText(now.addSecs(-qint64(i) * 3100))},
            {"title", QStringLiteral("Day %1").arg(i)},
            {"entry", QStringLiteral("Walked for a while and thought about the week ahead, entry %1.").arg(i)},
            {"analysis", "A calm day with a little worry underneath."},
            {"keywords", QVariantList{"walk", "week"}},
            {"emotions", QVariantList{"calm"}},
            {"avatar_id", "av1"},
            {"chakras", chakras}};
    }
    qm::platform::Platform::instance().preferences().setString(qm::StoragePrefs::kEntriesKey,
                                                               QString::fromUtf8(qm::json::encode(out)));
}

// ---- one case ------------------------------------------------------------------------

using qm::bench::turnUntil;

// A page drawn in a window of its own, offscreen.
struct Window {
    Window() : window(std::make_unique<QQuickWindow>()) {
        window->resize(kWindow);
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [this] { ++frames; });
        window->show();
    }
    // Turns the loop until a frame is drawn after ready() holds.
    bool drawnWhen(const std::function<bool()> &ready) {
        if (!turnUntil(ready, 60'000))
            return false;
        const int before = frames;
        window->update();
        return turnUntil([&] { return frames > before; }, 10'000);
    }
    std::unique_ptr<QQuickWindow> window;
    int frames = 0;
};

QQuickItem *load(QQmlEngine &engine, Window &window, const QByteArray &source) {
    QQmlComponent component(&engine);
    component.setData(source, QUrl(QStringLiteral("qrc:/year_of_data_page.qml")));
    auto *item = qobject_cast<QQuickItem *>(component.create());
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return nullptr;
    }
    item->setSize(kWindow);
    item->setParentItem(window.window->contentItem());
    return item;
}

// Views made under item: the delegates of its lists and grids, counted as the objects
// whose type name says they are a row, card or tile.
int shownRows(QQuickItem *root) {
    int count = 0;
    QList<QQuickItem *> queue{root};
    while (!queue.isEmpty()) {
        QQuickItem *item = queue.takeLast();
        const QByteArray type = item->metaObject()->className();
        if (type.contains("Row") || type.contains("Card") || type.contains("Tile"))
            ++count;
        queue << item->childItems();
    }
    return count;
}

struct Result {
    double readMs = -1;
    Memory held;
    double openMs = -1;
    double reopenMs = -1;
    Memory added;
    int shown = 0;
};

QByteArray pageSource(const QString &kind) {
    if (kind == "cards")
        return "import QtQuick\nimport Quillmere\nTodayScreen {}\n";
    if (kind == "tracks")
        return "import QtQuick\nimport Quillmere\nDesktopMusicView {}\n";
    return "import QtQuick\nimport Quillmere\nDesktopJournalView {}\n";
}

int runCase(const QString &kind, int count) {
    qm::bench::prepareSignedInChat();
    qm::test::await(qm::platform::Platform::instance().settings().open());
    qm::test::await(setAvatar());
    QElapsedTimer seeding;
    seeding.start();
    if (kind == "cards")
        qm::test::await(seedCards(count), nullptr, 300'000);
    else if (kind == "tracks")
        qm::test::await(seedTracks(count), nullptr, 300'000);
    else
        seedJournal(count);
    std::fprintf(stderr, "%s: %d stored in %lld ms\n", qPrintable(kind), count,
                 static_cast<long long>(seeding.elapsed()));

    QQmlEngine engine;
    engine.addImportPath(QString::fromLatin1(qm::kQmlImportPath));
    QObject::connect(&engine, &QQmlEngine::warnings, [](const QList<QQmlError> &warnings) {
        for (const QQmlError &warning : warnings)
            std::fprintf(stderr, "%s\n", qPrintable(warning.toString()));
    });
    Window window;
    window.drawnWhen([] { return true; });
    const Memory before = memoryNow();

    Result result;
    std::shared_ptr<qm::LoopsController> loops;
    std::shared_ptr<qm::HomeController> home;
    QQuickItem *page = nullptr;
    std::function<bool()> ready;
    // What the workspace holds before any page is visited: the activity controller with
    // its live views, or the home controller with the journal's first page. The Music
    // page makes its library controller itself.
    QElapsedTimer timer;
    timer.start();
    if (kind == "cards") {
        loops = std::make_shared<qm::LoopsController>(qm::LoopsRepository(), qm::test::quietSources());
        loops->onInit();
        loops->retainBoard();
        qm::Services::instance().put<qm::LoopsController>(loops, {}, true);
        turnUntil([&] { return !loops->loading() && !loops->cards().isEmpty(); }, 60'000);
    } else {
        // As the workspace makes it: started on its first use.
        home = std::make_shared<qm::HomeController>();
        home->onInit();
        qm::Services::instance().put<qm::HomeController>(home, {}, true);
        if (kind == "journal")
            turnUntil([&] { return !home->entries().isEmpty() && !home->readingEntries(); }, 60'000);
        else
            turnUntil([&] { return home->hasCurrentAvatar(); }, 60'000);
    }
    result.readMs = double(timer.nsecsElapsed()) / 1e6;
    // What is held is read once the journal's background sync (the cloud's entries merged
    // in on a worker) has ended: while it runs, its working copies are still alive.
    if (kind == "journal")
        turnUntil([&] { return !home->syncingEntries(); }, 60'000);
    turnUntil([] { return false; }, 2000);
    const Memory read = memoryNow();
    result.held = {read.heapKb - before.heapKb, read.rssKb - before.rssKb, read.privateKb - before.privateKb};

    timer.restart();
    page = load(engine, window, pageSource(kind));
    if (kind == "cards") {
        ready = [&] { return !loops->loading() && !loops->cards().isEmpty(); };
    } else if (kind == "tracks") {
        ready = [&] {
            auto *music = page ? page->property("music").value<qm::DesktopMusicPage *>() : nullptr;
            if (qEnvironmentVariableIsSet("QM_YEAR_TRACE") && music)
                std::fprintf(stderr, "%lld ms: %lld tracks, body %s\n", static_cast<long long>(timer.elapsed()),
                             static_cast<long long>(music->controller().avatarTracks().size()),
                             qPrintable(music->body()));
            return music && !music->controller().avatarTracks().isEmpty() && music->body() != "loading";
        };
    } else {
        ready = [&] {
            auto *controller = page ? page->property("controller").value<qm::JournalPageController *>() : nullptr;
            return controller && controller->visibleCount() > 0;
        };
    }
    if (!page || !window.drawnWhen(ready)) {
        std::fprintf(stderr, "%s: the page did not show its rows\n", qPrintable(kind));
        return 1;
    }
    result.openMs = double(timer.nsecsElapsed()) / 1e6;
    // Whatever the page starts after its first frame (background reads, cache writes on
    // workers) settles for two seconds before memory is read: what is left is held.
    turnUntil([] { return false; }, 2000);
    result.shown = shownRows(page);
    const Memory after = memoryNow();
    result.added = {after.heapKb - read.heapKb, after.rssKb - read.rssKb, after.privateKb - read.privateKb};

    delete page;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    timer.restart();
    page = load(engine, window, pageSource(kind));
    if (page && window.drawnWhen(ready))
        result.reopenMs = double(timer.nsecsElapsed()) / 1e6;
    // QM_YEAR_SHOT=<file.png>: the tracks page again on "All tracks", its table scrolled to
    // the middle of what it holds, drawn to a picture for a person to look at.
    const QString shot = qEnvironmentVariable("QM_YEAR_SHOT");
    if (page && kind == "tracks" && !shot.isEmpty()) {
        auto *music = page->property("music").value<qm::DesktopMusicPage *>();
        music->select(qm::MusicLibraryController::kAllTracks);
        QQuickItem *rows = nullptr;
        turnUntil(
            [&] {
                rows = page->findChild<QQuickItem *>(QStringLiteral("musicTableRows"));
                return rows && rows->property("count").toInt() > 0;
            },
            10'000);
        if (rows) {
            const double middle = (rows->property("contentHeight").toDouble() - rows->height()) / 2;
            rows->setProperty("contentY", middle);
            std::fprintf(stderr, "%d rows, scrolled to %.0f px\n", rows->property("count").toInt(), middle);
        }
        turnUntil([] { return false; }, 500);
        window.drawnWhen([] { return true; });
        window.window->grabWindow().save(shot);
    }
    delete page;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    std::printf("RESULT %s %d %.1f %.1f %lld %.1f %lld %lld %lld %d\n", qPrintable(kind), count, result.readMs,
                result.openMs, static_cast<long long>(result.held.heapKb), result.reopenMs,
                static_cast<long long>(result.added.heapKb), static_cast<long long>(result.added.rssKb),
                static_cast<long long>(result.added.privateKb), result.shown);
    std::fflush(stdout);
    if (loops) {
        qm::Services::instance().remove<qm::LoopsController>({}, true);
        loops->releaseBoard();
        loops->onClose();
    }
    if (home)
        qm::Services::instance().remove<qm::HomeController>({}, true);
    // The process ends here: what the pages hold is the system's to take back, and its
    // home goes with it.
    QDir(QString::fromLocal8Bit(qgetenv("HOME"))).removeRecursively();
    std::_Exit(0);
}

// ---- the table -----------------------------------------------------------------------

int runAll(const QString &program) {
    struct Row {
        QString kind;
        int count;
        QList<QByteArray> fields;
    };
    QList<Row> rows;
    bool failed = false;
    for (const QString kind : {"cards", "tracks", "journal"}) {
        for (const int count : {1000, 10000}) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(program, {QStringLiteral("--case"), kind, QString::number(count)});
            if (!child.waitForFinished(300'000)) {
                child.kill();
                child.waitForFinished();
            }
            QList<QByteArray> fields;
            for (const QByteArray &line : child.readAllStandardOutput().split('\n'))
                if (line.startsWith("RESULT "))
                    fields = line.split(' ');
            if (fields.size() != 11) {
                std::fprintf(stderr, "%s over %d: no result\n", qPrintable(kind), count);
                failed = true;
                continue;
            }
            rows << Row{kind, count, fields};
        }
    }
    // RESULT kind count read_ms open_ms held_kb reopen_ms heap_kb rss_kb priv_kb shown
    std::printf("%-8s %6s %8s %8s %8s %9s %8s %8s %8s %6s\n", "page", "count", "read_ms", "open_ms", "held_kb",
                "reopen_ms", "heap_kb", "rss_kb", "priv_kb", "shown");
    for (const Row &row : rows) {
        std::printf("%-8s %6d", qPrintable(row.kind), row.count);
        for (int f = 3; f <= 10; ++f)
            std::printf(" %*s", f == 6 ? 9 : (f == 10 ? 6 : 8), row.fields[f].constData());
        std::printf("\n");
    }
    std::printf("10,000 beside 1,000 (aim: open under 300 ms, memory not growing with what is stored):\n");
    for (int i = 0; i + 1 < rows.size(); ++i) {
        if (rows[i].kind != rows[i + 1].kind || rows[i].count != 1000 || rows[i + 1].count != 10000)
            continue;
        const auto &a = rows[i].fields, &b = rows[i + 1].fields;
        std::printf("  %-8s read %.0f ms (x%.2f), open %.0f ms (x%.2f), held %+.0f KB and page %+.0f KB over "
                    "1,000's\n",
                    qPrintable(rows[i].kind), b[3].toDouble(), b[3].toDouble() / std::max(1.0, a[3].toDouble()),
                    b[4].toDouble(), b[4].toDouble() / std::max(1.0, a[4].toDouble()),
                    b[5].toDouble() - a[5].toDouble(), b[7].toDouble() - a[7].toDouble());
    }
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4 && QByteArray(argv[1]) == "--case") {
        QTemporaryDir home;
        home.setAutoRemove(false);
        qm::bench::useFreshHome(home);
        qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QGuiApplication app(argc, argv);
        // Every backend the pages ask (trending music, block lists) is a scripted one on
        // loopback: no request leaves the computer.
        qm::test::FakeHttpServer backend;
        for (const char *server : {qm::ServerAddresses::kMainEnvVar, qm::ServerAddresses::kSecondEnvVar,
                                   qm::ServerAddresses::kWebsiteEnvVar, qm::ServerAddresses::kAutomationEnvVar})
            qputenv(server, backend.baseUrl().toUtf8());
        return runCase(QString::fromLatin1(argv[2]), QByteArray(argv[3]).toInt());
    }
    QCoreApplication app(argc, argv);
    return runAll(QCoreApplication::applicationFilePath());
}
