#include "common/profile_cache/profile_screen_cache.h"

#include "foundation/diagnostics.h"

#include <QHash>

namespace qm {

namespace profile {

namespace {

QHash<QString, MusicTabMemory> &musicMemory() {
    static QHash<QString, MusicTabMemory> memory;
    return memory;
}

} // namespace

std::optional<MusicTabMemory> rememberedMusic(const QString &avatarId) {
    const auto it = musicMemory().constFind(avatarId);
    if (it == musicMemory().cend())
        return std::nullopt;
    return *it;
}

void rememberMusic(const QString &avatarId, const MusicTabMemory &memory) { musicMemory().insert(avatarId, memory); }
void forgetMusic(const QString &avatarId) { musicMemory().remove(avatarId); }
void clearMusicMemory() { musicMemory().clear(); }

} // namespace profile

void ProfileScreenCache::clearAll() {
    profile::clearMusicMemory();
    log::print(QString::fromUtf8("\U0001F9F9 ProfileScreenCache: All caches cleared"));
}

} // namespace qm
