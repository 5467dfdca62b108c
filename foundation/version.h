#pragma once
// The program's version: what `quillmere --version` prints, what the updater compares
// with the feed's, and what this computer tells the devices it pairs with. CMake's
// project version is checked against it when the build is configured.

namespace qm {

inline constexpr const char *kProgramVersion = "6.4.141";

} // namespace qm
