// quillmere: the desktop program. One running copy per session, the main window,
// and the host of the application code.
#include "program.h"

int main(int argc, char **argv) { return qm::runProgram(argc, argv); }
