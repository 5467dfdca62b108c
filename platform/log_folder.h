#pragma once
// Where the program keeps its logs: the XDG state folder, "$XDG_STATE_HOME/quillmere"
// (by default ~/.local/state/quillmere), owner-only, apart from the person's data.
// Earlier versions kept them in the product folder; the first start that finds them
// there moves them over.

#include <QString>

namespace qm::platform {

// "$XDG_STATE_HOME/quillmere" when XDG_STATE_HOME is an absolute path, else
// "$HOME/.local/state/quillmere"; with no home either, the product folder's "logs".
QString productLogDir();

// The log file name in the log folder (the folder is made, 0700, when missing).
QString productLogPath(const QString &name);

// Moves the logs an earlier version kept in the product folder into the log folder:
// startup.log, notifications.log and music-debug.log with their older generations
// ("<name>.<n>"), and the files of its "logs" folder (the companion, window and mesh
// logs). A log the log folder already holds is kept, and the old one left where it
// was. Gives how many files were moved.
int moveLogsFromDataFolder();

} // namespace qm::platform
