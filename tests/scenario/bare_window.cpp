// A bare Qt Quick Controls window, the yardstick for the program's own memory: it
// shows one label, waits until two seconds after its first frame, then prints its
// resident size ("rss bare <kB>"; by mapping in rss-bare.txt of QM_SCENARIO_OUT) and ends.
// It opens at the program's own first size (DesktopWindowService's normal size, 1440 x
// 920), so both keep buffers of the same number of pixels.
#include "support/resident_memory.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQuick\nimport QtQuick.Controls\n"
                                      "ApplicationWindow { visible: true; width: 1440; height: 920\n"
                                      "  Label { anchors.centerIn: parent; text: \"Hello\" } }"));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &app,
        [] {
            QTimer::singleShot(2000, [] {
                std::printf("rss bare %lld\n", static_cast<long long>(qm::test::residentKb()));
                // Where the memory goes, beside the program's own breakdown.
                const QString out = qEnvironmentVariable("QM_SCENARIO_OUT");
                QFile breakdown(QDir(out).filePath(QStringLiteral("rss-bare.txt")));
                if (!out.isEmpty() && breakdown.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    breakdown.write(qm::test::residentByMapping().toUtf8());
                QCoreApplication::quit();
            });
        },
        Qt::SingleShotConnection);
    return QGuiApplication::exec();
}
