#pragma once
// The music store's start-up read of the cached track list. The cache belongs to a
// known cache user; until the music store is built no cache user is known, so the
// read finds nothing to load.

#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

namespace qm {

class MusicService {
public:
    static inline QString cacheUser;
    static inline bool cacheLoaded = false;
    static inline QVariantList cachedTracks;

    // Never throws.
    static QCoro::Task<void> loadCachedTracksFromDisk() {
        if (cacheUser.isEmpty() || cacheLoaded)
            co_return;
        cacheLoaded = true;
    }
};

} // namespace qm
