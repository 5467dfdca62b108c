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

// The graphics driver's shader cache: Mesa keeps it under the program's cache folder,
// "Quillmere/mesa_shader_cache" in $XDG_CACHE_HOME (else ~/.cache), through
// MESA_SHADER_CACHE_DIR (a folder the person set there is kept). When that disk is
// full or nearly (under minimumFreeBytes free), or the folder cannot be made, the cache
// is turned off for the run (MESA_SHADER_CACHE_DISABLE=true): Mesa writes its cache
// through a mapped file, and a disk that fills under it ends the program with SIGBUS
// in the render thread. A cache the person turned off stays off. The program's folder
// is bounded (MESA_SHADER_CACHE_MAX_SIZE, kShaderCacheMaxSize unless the person set a
// size; a folder of theirs keeps the driver's own bound): the driver drops entries once
// it is full. What is in it is trusted as far as the driver checks it (each entry's key
// and checksum): a damaged entry is passed over and compiled again. Runs before the
// graphics start.
struct ShaderCache {
    QString folder;        // where the cache is kept (empty when none could be told)
    bool disabled = false; // turned off for this run
    qint64 freeBytes = -1; // free bytes on its disk, -1 when unknown
    QString maxSize;       // the bound set or kept ("64M"); empty: the driver's own
    QString reason;        // why it is off, in words
};
inline constexpr qint64 kShaderCacheMinimumFreeBytes = 16LL * 1024 * 1024;
// Every page of the program and a few driver versions' worth: what the sign-up and the
// agent page compile takes about 300 KB.
inline constexpr const char kShaderCacheMaxSize[] = "64M";
ShaderCache configureShaderCache(qint64 minimumFreeBytes = kShaderCacheMinimumFreeBytes);

// The program's arguments after its name, decoded from UTF-8, in order. Taken
// from the raw argument vector before Qt removes the options it understands.
QStringList collectEngineArguments(int argc, const char *const *argv);

} // namespace qm
