#include "services/app_links/music_play_link.h"

#include "foundation/diagnostics.h"
#include "services/app_links/link_routing.h"

namespace qm {

std::optional<MusicPlayRequest> MusicPlayLink::parse(const QUrl &link) {
    const QVariantMap map = parseMusicPlayRequest(link);
    if (map.isEmpty())
        return std::nullopt;
    MusicPlayRequest request;
    if (map.contains(QStringLiteral("song")))
        request.song = map.value(QStringLiteral("song")).toString();
    request.mine = map.value(QStringLiteral("mine")).toBool();
    return request;
}

QCoro::Task<bool> MusicPlayLink::start(MusicPlayRequest request) {
    log::print(QString::fromUtf8("[MusicPlayLink] nothing to play for ") +
               request.song.value_or(QString::fromUtf8("(my music)")) +
               QString::fromUtf8(": the music library is not available"));
    co_return false;
}

} // namespace qm
