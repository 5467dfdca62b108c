#pragma once
// The system media controls: the app-wide player published as an MPRIS2 media player
// ("org.mpris.MediaPlayer2.quillmere" on the session bus), so media keys, the
// desktop's media overlay and the lock screen show the current track with its cover,
// follow play and pause and the position, and their buttons drive the player.
//
// initialize() starts the session once (a call while one starts, or after one
// started, does nothing); without a session bus, or when the name cannot be had, it
// logs "[smtc] initialize failed (media keys unavailable): ..." and the program runs
// without media keys (a later initialize() may try again). Once started, it follows
// the player's track (metadata), playing flag (status) and duration, and sends the
// position once a second. Lines are printed as "[smtc] " and the text, in every build.

#include "foundation/clock.h"
#include "foundation/services.h"
#include "models/music_track.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class MprisPlayerObject;

class DesktopMediaSession : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kBusName = "org.mpris.MediaPlayer2.quillmere";
    static constexpr const char *kObjectPath = "/org/mpris/MediaPlayer2";
    static constexpr qint64 kTimelineMs = 1'000;
    static constexpr qint64 kSkipMs = 10'000;

    enum class Status { closed, playing, paused };
    enum class Button { play, pause, next, previous, fastForward, rewind, stop, record, channelUp, channelDown };

    // What the session last sent (also what the bus is told).
    struct Metadata {
        QString title;
        QString artist;
        QString album;
        QString albumArtist;
        QString thumbnail;
        bool operator==(const Metadata &) const = default;
    };

    static DesktopMediaSession &instance();
    ~DesktopMediaSession() override;

    // The bus to publish on: the session bus unless a test gives another.
    void setBus(const QDBusConnection &bus);

    QCoro::Task<void> initialize();
    bool isInitialized() const { return m_started; }

    // What the player's buttons do (the bus's methods land here).
    QCoro::Task<void> onButton(Button button);

    std::optional<Metadata> metadata() const { return m_metadata; }
    Status status() const { return m_status; }
    qint64 endMs() const { return m_endMs; }
    qint64 positionMs() const { return m_positionMs; }
    // Whether the position is being sent once a second (only while something plays).
    bool followsPosition() const { return m_timer && m_timer->isActive(); }

    static Metadata metadataFor(const MusicTrack &track);
    static QString buttonName(Button button);

    void resetForTests();

private:
    DesktopMediaSession();
    QCoro::Task<void> onTrackChanged(std::optional<MusicTrack> track);
    QCoro::Task<void> syncStatus();
    QCoro::Task<void> syncTimeline();
    void onPlayerChanged();
    void followTimeline();
    void log(const QString &text) const;
    void publishChanged(const QVariantMap &changed);
    QVariantMap busMetadata() const;

    std::optional<QDBusConnection> m_bus;
    bool m_starting = false;
    bool m_started = false;
    QString m_ownedName;
    MprisPlayerObject *m_object = nullptr;
    Timer *m_timer = nullptr;
    QMetaObject::Connection m_playerWatch;
    std::optional<MusicTrack> m_lastTrack;
    bool m_lastPlaying = false;
    std::optional<qint64> m_lastDuration;

    std::optional<Metadata> m_metadata;
    Status m_status = Status::closed;
    qint64 m_endMs = 0;
    qint64 m_positionMs = 0;
    quint64 m_trackNumber = 0;

    friend class MprisPlayerObject;
    friend class MprisRootAdaptor;
    friend class MprisPlayerAdaptor;
};

} // namespace qm
