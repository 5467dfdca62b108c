#pragma once
// Preparing the process before the window and the engine exist.

#include <QString>
#include <QStringList>

namespace qm {

// The media engine's folders: "Quillmere/mpv" (with "cache" inside) under the
// local application data folder. Creates the mpv folder with its parents and,
// only when that worked, "cache" (a failure there is ignored), then points
// MPV_HOME of this process at the mpv folder itself; XDG_CACHE_HOME is left as it
// is (the audio engine takes "cache" through its own demuxer-cache-dir). Does
// nothing when the local application data folder cannot be determined or the mpv
// folder cannot be created. Returns the mpv folder when the variables were set,
// else an empty string.
QString configureMpvFolders();

// The program's arguments after its name, decoded from UTF-8, in order. Taken
// from the raw argument vector before Qt removes the options it understands.
QStringList collectEngineArguments(int argc, const char *const *argv);

} // namespace qm
