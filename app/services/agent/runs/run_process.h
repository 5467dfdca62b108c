#pragma once
// Which process of which computer wrote a record of a running turn (the live run
// record, a turn's progress in its conversation), so that the next start on the same
// computer knows at once whether that writer still runs: a record whose process is
// gone belongs to a turn that ended with it.
//
// The identity is "<computer>/<boot>/<pid>/<start>": this computer's id
// (/etc/machine-id, else its host name), the id of the current boot, the process id
// and the process's start time in clock ticks since the boot. A pid taken again by
// another program has another start time, and an earlier boot means every process of
// it is gone.

#include <QString>

#include <sys/types.h>

namespace qm::run_process {

// This process's identity (read once).
QString current();
// The identity of a process of this computer now running; empty when it cannot be read.
QString of(pid_t pid);
// True only when the identity names a process of this computer that no longer runs.
// An empty or unreadable identity, another computer's, or a running process: false.
bool goneHere(const QString &identity);

} // namespace qm::run_process
