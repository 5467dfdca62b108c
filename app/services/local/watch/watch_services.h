#pragma once
// The watch services: adding the watch face, the link with a paired watch and the
// music bridge to it. A watch is reached through native code this desktop program does
// not have: the face request goes to the method channel "quillmere/watch_face", which
// has no handler here, and the link and the bridge start without effect.

#include "foundation/services.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

namespace qm {

class Messenger;

struct WatchRing {
    qint64 count = 0;
    qint64 total = 0;
    // "WatchRing(3 of 10)"
    QString toString() const {
        return QStringLiteral("WatchRing(") + QString::number(count) + QStringLiteral(" of ") + QString::number(total) +
               QLatin1Char(')');
    }
    bool operator==(const WatchRing &) const = default;
};

inline size_t qHash(const WatchRing &ring, size_t seed = 0) { return qHashMulti(seed, ring.count, ring.total); }

class WatchFaceService {
public:
    static constexpr const char *kChannel = "quillmere/watch_face";
    // None when the watch platform added the face, else the words to show.
    static std::optional<QString> addFace(Messenger *messenger);
};

class WatchLinkService {
public:
    static WatchLinkService &instance() { return StaticService<WatchLinkService>::instance(); }
    // Without effect on the desktop; once.
    void start() { m_started = true; }
    bool isStarted() const { return m_started; }
    WatchRing ring() const { return m_ring; }

private:
    WatchRing m_ring;
    bool m_started = false;
};

class WatchMusicBridge {
public:
    static WatchMusicBridge &instance() { return StaticService<WatchMusicBridge>::instance(); }
    // Without effect on the desktop; once.
    void start() { m_started = true; }
    bool isStarted() const { return m_started; }

private:
    bool m_started = false;
};

} // namespace qm
