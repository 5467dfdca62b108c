#pragma once
// Links that ask to play music: ".../music/play?song=<id>&mine=1".
//
// parse() reads the request; start() plays it. The music library and the app-wide
// player are not part of this build yet, so start() finds nothing to play and says
// so (false, logged).

#include <QString>
#include <QUrl>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct MusicPlayRequest {
    std::optional<QString> song;
    bool mine = false;
    bool operator==(const MusicPlayRequest &) const = default;
};

class MusicPlayLink {
public:
    static std::optional<MusicPlayRequest> parse(const QUrl &link);
    static QCoro::Task<bool> start(MusicPlayRequest request);
};

} // namespace qm
