#pragma once
// The profile screen's music-tab caches, kept for the whole process by avatar id: the
// tracks loaded so far, the paging cursor and whether more can be loaded. The
// profile's music tab fills and reads them; the account deletion empties them.

#include "platform/documents/document_store.h"

#include <QList>
#include <QString>

#include <optional>

namespace qm {

namespace profile {

// The tab's results kept for the whole process by avatar id.
struct MusicTabMemory {
    QList<platform::DocumentSnapshot> docs;
    std::optional<platform::DocumentSnapshot> lastDoc;
    bool hasMore = true;
};
std::optional<MusicTabMemory> rememberedMusic(const QString &avatarId);
void rememberMusic(const QString &avatarId, const MusicTabMemory &memory);
void forgetMusic(const QString &avatarId);
void clearMusicMemory();

} // namespace profile

// The caches as a whole. The tracks, the paging cursor and the more-to-load flag of an
// avatar are kept together, one `profile::MusicTabMemory` per avatar id.
class ProfileScreenCache {
public:
    // Empties them and notes it in the log.
    static void clearAll();
};

} // namespace qm
