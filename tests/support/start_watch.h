#pragma once
// How long after its start a process drew its first frame: the age of this process (from
// the kernel's start time of it, so the loading of the program and its libraries counts)
// when the first QQuickWindow to show swaps its first frame. The scenario program and the
// bare window beside it time their starts the same way.
//
//   qm::test::FirstFrameWatch::install();           // before any window shows
//   ... qm::test::FirstFrameWatch::firstFrameMs()   // -1 until the first frame
//   qm::test::processAgeMs()                        // now

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QQuickWindow>

#include <atomic>
#include <ctime>
#include <unistd.h>

namespace qm::test {

// Milliseconds since this process started, to the kernel's tick (10 ms); -1 when unknown.
inline qint64 processAgeMs() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name may hold spaces and parentheses: the fields start after the last ')'.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // Field 22 of the whole line (starttime) is the 20th after the name.
    if (fields.size() < 20)
        return -1;
    const double startS = fields.at(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64((now.tv_sec + now.tv_nsec / 1e9 - startS) * 1000.0);
}

// Notes the age of the process at the first frame any QQuickWindow of it swaps.
class FirstFrameWatch final : public QObject {
public:
    static void install() {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->installEventFilter(new FirstFrameWatch(app));
    }
    static qint64 firstFrameMs() { return at().load(); }

    bool eventFilter(QObject *watched, QEvent *event) override {
        // A window is shown (and then exposed) before it draws: watch it from there.
        if (event->type() == QEvent::Expose || event->type() == QEvent::Show) {
            if (auto *window = qobject_cast<QQuickWindow *>(watched)) {
                QCoreApplication::instance()->removeEventFilter(this);
                QObject::connect(
                    window, &QQuickWindow::frameSwapped, window,
                    [] {
                        qint64 none = -1;
                        at().compare_exchange_strong(none, processAgeMs());
                    },
                    static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
                deleteLater();
            }
        }
        return false;
    }

private:
    using QObject::QObject;
    static std::atomic<qint64> &at() {
        static std::atomic<qint64> ms{-1};
        return ms;
    }
};

} // namespace qm::test
