#pragma once
// The export jobs of this computer (video exports of a project). The device channel
// counts them for the "exports" host fact and cancels one when another device stops
// it. Exports run once local video production is built; until then none runs, and a
// stop of a well-formed job id is remembered for 5 minutes so that a job starting
// late is still cancelled.

#include <QHash>
#include <QString>

namespace qm {

class VideoExportRunner {
public:
    static constexpr qint64 kRememberCancelMs = 5 * 60 * 1000;

    static VideoExportRunner &instance();

    // "export_" and 8 to 64 lower-case hex digits.
    static bool isJobId(const QString &text);

    int runningJobs() const { return m_running; }
    int waitingJobs() const { return m_waiting; }
    // Running plus waiting for a slot.
    int activeJobs() const { return m_running + m_waiting; }

    // True when a job with that id exists and was cancelled; false otherwise (a
    // well-formed id is then remembered for 5 minutes).
    bool cancel(const QString &jobId);
    // Whether a job starting now under that id was cancelled before it started.
    bool cancelledBeforeStart(const QString &jobId);

    void resetForTests();

private:
    int m_running = 0;
    int m_waiting = 0;
    QHash<QString, qint64> m_earlyCancels; // job id -> when the stop came (ms)
};

} // namespace qm
