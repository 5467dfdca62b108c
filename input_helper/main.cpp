// quillmere_input_helper: the input helper of remote control (see helper_modes.h).
#include "helper_modes.h"

int main(int argc, char **argv) {
    std::vector<std::string> args(argv, argv + argc);
    return qm::helper::runHelper(args);
}
