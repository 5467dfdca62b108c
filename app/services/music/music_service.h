#pragma once
// The person's music library as the player and the device tools read it: the songs of
// the person's stored library documents (users/{uid}/music, each with a "songs" list),
// read from the cloud and kept in memory for 24 hours per account; and the start-up
// read of the cached track list.

#include "models/music_track.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class MusicService {
public:
    static constexpr qint64 kCacheValidMs = 24LL * 60 * 60 * 1000;

    static inline QString cacheUser;
    static inline bool cacheLoaded = false;
    static inline QVariantList cachedTracks;

    // Never throws.
    static QCoro::Task<void> loadCachedTracksFromDisk() {
        if (cacheUser.isEmpty() || cacheLoaded)
            co_return;
        cacheLoaded = true;
    }

    // At most limit tracks of the signed-in person's library, newest first (songs still
    // generating before all others); read from the cloud when forceRefresh or when the
    // memory copy is missing or stale. Empty when nobody is signed in or the signed-in
    // person changed during the read. Never throws: a failed read gives what is held.
    static QCoro::Task<QList<MusicTrack>> listUserMusic(int limit, bool forceRefresh = false);
    // The library as held in memory (empty when nothing is loaded).
    static QList<MusicTrack> mergedLibrarySnapshot();
    // Tests and sign-out: forget the memory copy.
    static void clearCache();

private:
    static inline QList<MusicTrack> s_library;
    static inline std::optional<QDateTime> s_libraryTime;
    static inline QString s_libraryUser;
};

} // namespace qm
