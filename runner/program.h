#pragma once
// The desktop program from start to exit.

namespace qm {

// The guard name of the one running copy per user session.
inline constexpr const char *kSingletonName = "Local\\Quillmere.Desktop.Singleton.v1";

// Runs the program and returns its exit code: 0 after a normal end and after a
// later start that handed over to the running copy; 1 when the window, the
// engine or the application code cannot be set up.
int runProgram(int argc, char **argv);

} // namespace qm
