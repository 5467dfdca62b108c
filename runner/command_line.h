#pragma once
// What the program answers from its command line alone, before anything starts (and
// whether or not a copy already runs in this session): --help and --version.

#include <optional>

namespace qm {

// Prints the help (-h, --help, --help-all) or the version (-v, --version:
// "quillmere <version>") on standard output and gives the exit code 0; nullopt when
// the command line asks for neither, and the program starts.
std::optional<int> answerCommandLine(int argc, char **argv);

} // namespace qm
