#pragma once
// Where the program keeps its files on this platform.

#include <QString>

namespace qm::platform {

// The per-user local application data folder ($XDG_DATA_HOME, else ~/.local/share);
// the Linux counterpart of LOCALAPPDATA. Empty when neither can be determined.
QString localAppDataDir();

// The product folder "Quillmere" under the local application data folder.
// Falls back to $HOME/Quillmere, then to the current folder's "Quillmere".
QString productLocalDir();

// The person's home folder.
QString homeDir();

} // namespace qm::platform
