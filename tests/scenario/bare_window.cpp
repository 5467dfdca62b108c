// A bare Qt Quick Controls window, the yardstick for the program's own memory: it
// shows one label, waits until two seconds after its first frame, then prints its
// resident, private and proportional size ("rss bare <kB> private <kB> pss <kB> written <kB>"; by mapping in
// rss-bare.txt of QM_SCENARIO_OUT) and ends. It opens at the program's own first size (DesktopWindowService's normal
// size, 1440 x 920), so both keep buffers of the same number of pixels.
//
// With "--idle <ms>" it is instead the yardstick of the program at idle: the label and a
// text field with the keyboard focus; once its cursor has been still for the settling
// time ("--settle <ms>", 6 s by default), it counts the frames, processor time and
// wake-ups of ms and prints the "quiet bare ..." line (support/idle_meter.h).
//
// With "--first-frame" it is the yardstick of the program's start: it prints the
// process's age at its first frame ("start bare first_frame_ms=<ms>") and ends.
#include "support/idle_meter.h"
#include "support/resident_memory.h"
#include "support/start_watch.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

int measureIdle(QGuiApplication &app, int idleMs, int settleMs) {
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQuick\nimport QtQuick.Controls\n"
                                      "ApplicationWindow { visible: true; width: 1440; height: 920\n"
                                      "  Column { anchors.centerIn: parent; spacing: 12\n"
                                      "    Label { text: \"Hello\" }\n"
                                      "    TextField { width: 400; focus: true; placeholderText: \"Message\" } } }"));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    // In front with the keyboard focus, as the program is measured.
    window->requestActivate();
    std::unique_ptr<qm::test::IdleMeter> meter;
    QTimer::singleShot(settleMs, &app, [&] {
        meter = std::make_unique<qm::test::IdleMeter>(window);
        QTimer::singleShot(idleMs, &app, [&] {
            std::printf("%s\n", qPrintable(meter->finish(QStringLiteral("bare")).line()));
            QCoreApplication::quit();
        });
    });
    return QGuiApplication::exec();
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    qm::test::FirstFrameWatch::install();
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--idle")); at > 0) {
        const qsizetype settle = args.indexOf(QStringLiteral("--settle"));
        return measureIdle(app, args.value(at + 1).toInt(), settle > 0 ? args.value(settle + 1).toInt() : 6000);
    }
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQuick\nimport QtQuick.Controls\n"
                                      "ApplicationWindow { visible: true; width: 1440; height: 920\n"
                                      "  Label { anchors.centerIn: parent; text: \"Hello\" } }"));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (args.contains(QStringLiteral("--first-frame"))) {
        QObject::connect(
            window, &QQuickWindow::frameSwapped, &app,
            [] {
                std::printf("start bare first_frame_ms=%lld\n",
                            static_cast<long long>(qm::test::FirstFrameWatch::firstFrameMs()));
                QCoreApplication::quit();
            },
            Qt::SingleShotConnection);
        return QGuiApplication::exec();
    }
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [] {
            QTimer::singleShot(2000, [] {
                std::printf("rss bare %lld private %lld pss %lld written %lld\n",
                            static_cast<long long>(qm::test::residentKb()),
                            static_cast<long long>(qm::test::privateKb()), static_cast<long long>(qm::test::pssKb()),
                            static_cast<long long>(qm::test::writtenKb()));
                // Where the memory goes, beside the program's own breakdown.
                const QString out = qEnvironmentVariable("QM_SCENARIO_OUT");
                QFile breakdown(QDir(out).filePath(QStringLiteral("rss-bare.txt")));
                if (!out.isEmpty() && breakdown.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    breakdown.write(qm::test::residentByMapping().toUtf8());
                if (!out.isEmpty())
                    qm::test::copySmaps(QDir(out).filePath(QStringLiteral("rss-bare-smaps.txt")));
                QCoreApplication::quit();
            });
        },
        Qt::SingleShotConnection);
    return QGuiApplication::exec();
}
