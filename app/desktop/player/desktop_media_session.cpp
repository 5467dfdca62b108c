#include "desktop/player/desktop_media_session.h"

#include "desktop/player/mpris_adaptors.h"
#include "desktop/player/now_playing_controller.h"
#include "foundation/async.h"
#include "foundation/diagnostics.h"
#include "services/avatar/live_avatar_names.h"
#include "services/music/player/background_music_service.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <exception>
#include <stdexcept>

namespace qm {

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

BackgroundMusicService &player() { return BackgroundMusicService::instance(); }

QString statusText(DesktopMediaSession::Status status) {
    switch (status) {
    case DesktopMediaSession::Status::playing:
        return QStringLiteral("Playing");
    case DesktopMediaSession::Status::paused:
        return QStringLiteral("Paused");
    case DesktopMediaSession::Status::closed:
        break;
    }
    return QStringLiteral("Stopped");
}

} // namespace

// ---- the bus object ----

MprisPlayerObject::MprisPlayerObject(DesktopMediaSession *session) : QObject(session), m_session(session) {
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
}

MprisRootAdaptor::MprisRootAdaptor(MprisPlayerObject *parent) : QDBusAbstractAdaptor(parent) {}

void MprisRootAdaptor::Raise() {
    NowPlayingController::ensureRegistered();
    spawn(NowPlayingController::to().expandFromPill());
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisPlayerObject *parent) : QDBusAbstractAdaptor(parent) {}

DesktopMediaSession *MprisPlayerAdaptor::session() const {
    return static_cast<MprisPlayerObject *>(parent())->session();
}

QString MprisPlayerAdaptor::playbackStatus() const { return statusText(session()->m_status); }

QVariantMap MprisPlayerAdaptor::metadata() const { return session()->busMetadata(); }

qlonglong MprisPlayerAdaptor::position() const { return session()->m_positionMs * 1000; }

double MprisPlayerAdaptor::volume() const { return player().volume(); }

void MprisPlayerAdaptor::Next() { spawn(session()->onButton(DesktopMediaSession::Button::next)); }
void MprisPlayerAdaptor::Previous() { spawn(session()->onButton(DesktopMediaSession::Button::previous)); }
void MprisPlayerAdaptor::Pause() { spawn(session()->onButton(DesktopMediaSession::Button::pause)); }
void MprisPlayerAdaptor::Play() { spawn(session()->onButton(DesktopMediaSession::Button::play)); }
void MprisPlayerAdaptor::Stop() { spawn(session()->onButton(DesktopMediaSession::Button::stop)); }

void MprisPlayerAdaptor::PlayPause() {
    spawn(session()->onButton(player().isPlaying() ? DesktopMediaSession::Button::pause
                                                   : DesktopMediaSession::Button::play));
}

void MprisPlayerAdaptor::Seek(qlonglong offsetUs) {
    if (!player().currentTrack())
        return;
    player().seek(qMax<qint64>(0, player().positionMs() + offsetUs / 1000));
    Q_EMIT Seeked(player().positionMs() * 1000);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &trackId, qlonglong positionUs) {
    const QString current = QStringLiteral("/org/quillmere/track/%1").arg(session()->m_trackNumber);
    if (!player().currentTrack() || trackId.path() != current || positionUs < 0)
        return;
    player().seek(positionUs / 1000);
    Q_EMIT Seeked(positionUs);
}

// ---- the session ----

QVariantMap DesktopMediaSession::busMetadata() const {
    QVariantMap map;
    const auto &sent = m_metadata;
    if (!sent)
        return map;
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/quillmere/track/%1").arg(m_trackNumber))));
    if (m_endMs > 0)
        map.insert(QStringLiteral("mpris:length"), qlonglong(m_endMs * 1000));
    if (!sent->title.isEmpty())
        map.insert(QStringLiteral("xesam:title"), sent->title);
    if (!sent->artist.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList{sent->artist});
    if (!sent->album.isEmpty())
        map.insert(QStringLiteral("xesam:album"), sent->album);
    if (!sent->albumArtist.isEmpty())
        map.insert(QStringLiteral("xesam:albumArtist"), QStringList{sent->albumArtist});
    if (!sent->thumbnail.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), sent->thumbnail);
    return map;
}

DesktopMediaSession &DesktopMediaSession::instance() {
    return StaticService<DesktopMediaSession>::instance([] { return deletedLater(new DesktopMediaSession()); });
}

DesktopMediaSession::DesktopMediaSession() = default;

DesktopMediaSession::~DesktopMediaSession() { resetForTests(); }

void DesktopMediaSession::setBus(const QDBusConnection &bus) { m_bus = bus; }

void DesktopMediaSession::log(const QString &text) const { log::print(QStringLiteral("[smtc] ") + text); }

QCoro::Task<void> DesktopMediaSession::initialize() {
    if (m_started || m_starting)
        co_return;
    m_starting = true;
    std::exception_ptr error;
    try {
        if (!m_bus)
            m_bus = QDBusConnection::sessionBus();
        if (!m_bus->isConnected())
            throw std::runtime_error("no session bus");
        m_object = new MprisPlayerObject(this);
        if (!m_bus->registerObject(QString::fromLatin1(kObjectPath), m_object, QDBusConnection::ExportAdaptors))
            throw std::runtime_error("the media player object cannot be published");
        QString name = QString::fromLatin1(kBusName);
        if (!m_bus->registerService(name)) {
            // Another copy of the program holds the plain name: take a name of our own.
            name += QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid());
            if (!m_bus->registerService(name))
                throw std::runtime_error(m_bus->lastError().message().toStdString());
        }
        m_ownedName = name;
        m_lastTrack = player().currentTrack();
        m_lastPlaying = player().isPlaying();
        m_lastDuration = player().durationMs();
        m_playerWatch = connect(&player(), &BackgroundMusicService::changed, this, [this] { onPlayerChanged(); });
        m_timer = new Timer(this);
        connect(m_timer, &Timer::timeout, this, [this] { spawn(syncTimeline()); });
        m_started = true;
        followTimeline();
        if (player().currentTrack())
            spawn(onTrackChanged(player().currentTrack()));
        log(QStringLiteral("media session ready"));
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        log(QStringLiteral("initialize failed (media keys unavailable): ") + qm::log::describe(error));
        resetForTests();
    }
    m_starting = false;
}

void DesktopMediaSession::onPlayerChanged() {
    const std::optional<MusicTrack> track = player().currentTrack();
    const bool playing = player().isPlaying();
    const std::optional<qint64> duration = player().durationMs();
    if (track != m_lastTrack) {
        m_lastTrack = track;
        spawn(onTrackChanged(track));
    }
    if (playing != m_lastPlaying) {
        m_lastPlaying = playing;
        spawn(syncStatus());
        followTimeline();
        // Where a pause left the position.
        if (!playing)
            spawn(syncTimeline());
    } else if (!playing && track) {
        // While nothing plays the position moves only when told to (a seek).
        spawn(syncTimeline());
    }
    if (duration != m_lastDuration) {
        m_lastDuration = duration;
        spawn(syncTimeline());
    }
}

void DesktopMediaSession::followTimeline() {
    if (!m_timer)
        return;
    // The position is sent once a second only while it moves: nothing wakes while
    // nothing plays.
    const bool wanted = m_started && player().isPlaying();
    if (wanted && !m_timer->isActive())
        m_timer->startPeriodic(kTimelineMs);
    else if (!wanted && m_timer->isActive())
        m_timer->stop();
}

DesktopMediaSession::Metadata DesktopMediaSession::metadataFor(const MusicTrack &track) {
    Metadata sent;
    sent.title = track.title.value_or(QString()).isEmpty() ? track.name : *track.title;
    const QString liveName = track.avatarId ? LiveAvatarNames::name(*track.avatarId).value_or(QString()) : QString();
    const QString storedName = track.storedAvatarName.value_or(QString());
    const QString avatar = liveName.isEmpty() ? storedName : liveName;
    sent.artist = track.artist().value_or(QString());
    if (sent.artist.isEmpty())
        sent.artist = avatar.isEmpty() ? QStringLiteral("Quillmere") : avatar;
    sent.album = track.style.value_or(QString()).isEmpty() ? track.genre.value_or(QString()) : *track.style;
    sent.albumArtist = avatar;
    sent.thumbnail = track.artworkUrl.value_or(QString());
    return sent;
}

QCoro::Task<void> DesktopMediaSession::onTrackChanged(std::optional<MusicTrack> track) {
    if (!m_started)
        co_return;
    std::exception_ptr error;
    try {
        if (!track) {
            m_metadata.reset();
            m_status = Status::closed;
            publishChanged({{QStringLiteral("Metadata"), QVariantMap()},
                            {QStringLiteral("PlaybackStatus"), statusText(m_status)}});
            co_return;
        }
        ++m_trackNumber;
        m_metadata = metadataFor(*track);
        co_await syncTimeline();
        co_await syncStatus();
        publishChanged({{QStringLiteral("Metadata"), busMetadata()}});
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        log(QStringLiteral("metadata update failed: ") + qm::log::describe(error));
}

QCoro::Task<void> DesktopMediaSession::syncStatus() {
    if (!m_started)
        co_return;
    const Status status = !player().currentTrack() ? Status::closed
                          : player().isPlaying()   ? Status::playing
                                                   : Status::paused;
    if (status != m_status) {
        m_status = status;
        publishChanged({{QStringLiteral("PlaybackStatus"), statusText(m_status)}});
    }
    co_return;
}

QCoro::Task<void> DesktopMediaSession::syncTimeline() {
    if (!m_started || !player().currentTrack())
        co_return;
    const qint64 end = player().durationMs().value_or(0);
    const qint64 position = qBound<qint64>(0, player().positionMs(), end);
    const bool lengthChanged = end != m_endMs;
    m_endMs = end;
    m_positionMs = position;
    if (lengthChanged && m_metadata)
        publishChanged({{QStringLiteral("Metadata"), busMetadata()}});
    co_return;
}

void DesktopMediaSession::publishChanged(const QVariantMap &changed) {
    if (!m_bus || !m_started)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                   QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    if (!m_bus->send(signal))
        log(QStringLiteral("status update failed: ") + m_bus->lastError().message());
}

QCoro::Task<void> DesktopMediaSession::onButton(Button button) {
    std::exception_ptr error;
    try {
        switch (button) {
        case Button::play:
            if (!player().isPlaying())
                co_await player().togglePlayPause();
            break;
        case Button::pause:
            if (player().isPlaying())
                co_await player().togglePlayPause();
            break;
        case Button::next:
            co_await player().playNext(false);
            break;
        case Button::previous:
            co_await player().playPrevious();
            break;
        case Button::fastForward:
            player().seek(player().positionMs() + kSkipMs);
            break;
        case Button::rewind:
            player().seek(qMax<qint64>(0, player().positionMs() - kSkipMs));
            break;
        case Button::stop:
            co_await player().stopAndClear();
            break;
        case Button::record:
        case Button::channelUp:
        case Button::channelDown:
            break;
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        log(QStringLiteral("button \"") + buttonName(button) + QStringLiteral("\" failed: ") +
            qm::log::describe(error));
}

QString DesktopMediaSession::buttonName(Button button) {
    static const char *names[] = {"play",   "pause", "next",   "previous",  "fastForward",
                                  "rewind", "stop",  "record", "channelUp", "channelDown"};
    return QString::fromLatin1(names[int(button)]);
}

void DesktopMediaSession::resetForTests() {
    disconnect(m_playerWatch);
    if (m_bus && m_bus->isConnected()) {
        if (m_object)
            m_bus->unregisterObject(QString::fromLatin1(kObjectPath));
        if (!m_ownedName.isEmpty())
            m_bus->unregisterService(m_ownedName);
    }
    delete m_timer;
    m_timer = nullptr;
    delete m_object;
    m_object = nullptr;
    m_ownedName.clear();
    m_started = false;
    m_metadata.reset();
    m_status = Status::closed;
    m_endMs = 0;
    m_positionMs = 0;
}

} // namespace qm
