#pragma once
// The rules of a track's cover regeneration that the library controller's cover
// operations (music_cover_controller.cpp) and the cover dialogs share: the media key
// that names one stored picture whatever its download token, the cleaning of the
// reference pictures, the reading of a job's process document and the prompt made
// for a track when the person gives none.

#include "models/music_track.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace qm::platform {
struct DocumentSnapshot;
}

namespace qm::music_cover {

inline constexpr qint64 kStartTimeoutMs = 30'000;
inline constexpr qint64 kDownloadTimeoutMs = 30'000;

// One key for every address of the same stored object: the download host's
// "/v0/b/<bucket>/o/<path>" as bucket + "/" + the decoded path, the storage host's
// path without its first "/", any other host as host + decoded path; all lower case.
// An address that does not parse is its own trimmed, lower-cased key.
QString mediaKey(const QString &address);

// The addresses trimmed, empty ones dropped, and each stored object once; an address
// naming the same object as excluded (the avatar's picture) is dropped too.
QStringList cleanContextImages(const QStringList &images, const QString &excluded);

// A process document as the dialogs read it: "status", "temp_image_url" (the first
// non-empty of "image_url", "temp_image_url", "result_url", else null), "error" and
// "track_id" ("track_id", else "music_id"). A missing document reads as "not_found".
QVariantMap processFrom(const platform::DocumentSnapshot &snapshot);

// "Album cover for "<title>", style: <style or modern>, mood: <mood or artistic>".
QString defaultPrompt(const MusicTrack &track);

// The title shown for a track: its title, else its file name.
QString shownTitle(const MusicTrack &track);

} // namespace qm::music_cover
