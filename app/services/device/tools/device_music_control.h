#pragma once
// The device tool music_control: the agent here, or another of the person's devices,
// drives the app-wide music player: play a track of the person's library (with a queue
// and a start position), pause, resume, toggle, skip, seek, set shuffle and repeat, and
// read the player's state.

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qm {

class DeviceMusicControl {
public:
    // The answer map; a failure of the player or the library is an "ok" false answer.
    // An "action", "trackId" or "track_id" that is present but not text raises.
    static QCoro::Task<QVariantMap> execute(QVariantMap args);

    // Whether an address is the product's own audio: https without user information, in
    // the product's own storage or on one of its web domains.
    static bool isQuillmereAudio(const QUrl &url);
};

} // namespace qm
