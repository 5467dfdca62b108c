#pragma once
// Parts of the program that bring large libraries with them (the speech page's web
// engine, the audio player's media stack) are built as libraries of their own, next to
// the application library, and loaded the first time they are needed: a session that
// never dictates or plays music never maps them.
//
// A module exports one C function that hands out what it provides; loadModuleEntry
// finds "lib<module>.so" in the application library's own folder, loads it once for the
// process (it is never unloaded) and returns that function, or the reason it cannot (a
// module that cannot be loaded is tried once per process).

#include <QString>

#include <variant>

namespace qm {

using ModuleEntry = void *(*)();

// The entry function named entry of module ("qm_speech_bridge" for
// "libqm_speech_bridge.so"), or the reason it could not be loaded.
std::variant<ModuleEntry, QString> loadModuleEntry(const QString &module, const char *entry);

// The folder the application library was loaded from.
QString applicationLibraryFolder();

} // namespace qm
