#pragma once
// What a window costs while nothing happens: the frames it draws, the processor time
// of the whole process and its wake-ups (each time one of its threads went to sleep
// and was woken again: the voluntary context switches of /proc/self/task/*/status),
// over a window of wall time. The scenario program measures its pages with it and the
// bare window beside it measures itself the same way.
//
//   qm::test::IdleMeter meter(window);   // counts from here
//   ... let the loop run ...
//   const QString line = meter.finish("agent").line();

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace qm::test {

// One thread of this process: its name and how often it slept until woken.
struct TaskSwitches {
    QString name;
    qint64 voluntary = 0;
};

// Every thread of this process now, by thread id.
inline QHash<int, TaskSwitches> readTaskSwitches() {
    QHash<int, TaskSwitches> tasks;
    const QDir folder(QStringLiteral("/proc/self/task"));
    for (const QString &tid : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(folder.filePath(tid + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        TaskSwitches task;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Name:"))
                task.name = QString::fromUtf8(line.mid(5).trimmed());
            else if (line.startsWith("voluntary_ctxt_switches:"))
                task.voluntary = line.mid(24).trimmed().toLongLong();
        }
        tasks.insert(tid.toInt(), task);
    }
    return tasks;
}

// User and system processor time of the whole process, in microseconds.
inline qint64 processCpuUs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1'000'000 + usage.ru_utime.tv_usec +
           usage.ru_stime.tv_usec;
}

struct IdleFigures {
    QString name;
    double seconds = 0;
    int frames = 0;
    double cpuPercent = 0;  // of one core
    qint64 wakeups = 0;     // voluntary switches of the threads that lived through the window
    int threadsStarted = 0; // threads that were not there at the start
    int threadsEnded = 0;
    // The threads that woke most, "name:count" by count.
    QStringList busiest;

    double framesPerSecond() const { return seconds > 0 ? frames / seconds : 0; }
    double wakeupsPerSecond() const { return seconds > 0 ? wakeups / seconds : 0; }
    QString line() const {
        return QStringLiteral("quiet %1 seconds=%2 frames=%3 fps=%4 cpu=%5% wakeups_per_s=%6 threads_started=%7 "
                              "threads_ended=%8 busiest=%9")
            .arg(name)
            .arg(seconds, 0, 'f', 1)
            .arg(frames)
            .arg(framesPerSecond(), 0, 'f', 2)
            .arg(cpuPercent, 0, 'f', 2)
            .arg(wakeupsPerSecond(), 0, 'f', 2)
            .arg(threadsStarted)
            .arg(threadsEnded)
            .arg(busiest.join(QLatin1Char(',')));
    }
};

// Counts from its making until finish().
class IdleMeter {
public:
    explicit IdleMeter(QQuickWindow *window) : m_frames(std::make_shared<std::atomic<int>>(0)) {
        if (window) {
            // Frames are swapped on the render thread.
            auto frames = m_frames;
            m_watch = QObject::connect(
                window, &QQuickWindow::frameSwapped, window, [frames] { ++*frames; }, Qt::DirectConnection);
        }
        m_startTasks = readTaskSwitches();
        m_startCpuUs = processCpuUs();
        m_clock.start();
    }
    ~IdleMeter() { QObject::disconnect(m_watch); }
    IdleMeter(const IdleMeter &) = delete;
    IdleMeter &operator=(const IdleMeter &) = delete;

    IdleFigures finish(const QString &name) {
        IdleFigures out;
        out.name = name;
        out.seconds = m_clock.nsecsElapsed() / 1e9;
        out.cpuPercent = out.seconds > 0 ? (processCpuUs() - m_startCpuUs) / 1e4 / out.seconds : 0;
        out.frames = m_frames->load();
        QObject::disconnect(m_watch);
        const QHash<int, TaskSwitches> end = readTaskSwitches();
        QHash<QString, qint64> byName;
        for (auto it = end.cbegin(); it != end.cend(); ++it) {
            const auto before = m_startTasks.constFind(it.key());
            if (before == m_startTasks.cend()) {
                ++out.threadsStarted;
                continue;
            }
            const qint64 woke = it.value().voluntary - before.value().voluntary;
            out.wakeups += woke;
            if (woke > 0)
                byName[it.value().name] += woke;
        }
        for (auto it = m_startTasks.cbegin(); it != m_startTasks.cend(); ++it)
            out.threadsEnded += end.contains(it.key()) ? 0 : 1;
        std::vector<std::pair<qint64, QString>> ranked;
        for (auto it = byName.cbegin(); it != byName.cend(); ++it)
            ranked.emplace_back(it.value(), it.key());
        std::sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (size_t i = 0; i < std::min<size_t>(4, ranked.size()); ++i)
            out.busiest << QStringLiteral("%1:%2")
                               .arg(QString(ranked[i].second).replace(QLatin1Char(' '), QLatin1Char('_')))
                               .arg(ranked[i].first);
        return out;
    }

private:
    std::shared_ptr<std::atomic<int>> m_frames;
    QMetaObject::Connection m_watch;
    QHash<int, TaskSwitches> m_startTasks;
    qint64 m_startCpuUs = 0;
    QElapsedTimer m_clock;
};

} // namespace qm::test
