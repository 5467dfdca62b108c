#pragma once
// One outside program run to its end: started directly (never through a shell) in a
// process group of its own, its output collected, and the whole group killed when it
// outlasts its time limit on the process clock.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::coding {

struct ProgramRun {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1; // -1 unless it exited normally
    QByteArray out;
    QByteArray err;

    bool succeeded() const { return started && !timedOut && exitCode == 0; }
};

QCoro::Task<ProgramRun> runProgram(QString program, QStringList arguments, qint64 limitMs,
                                   std::optional<QProcessEnvironment> environment = std::nullopt);

} // namespace qm::coding
