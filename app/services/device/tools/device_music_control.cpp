#include "services/device/tools/device_music_control.h"

#include "core/api_client.h"
#include "core/screen_requests.h"
#include "foundation/values.h"
#include "services/music/music_service.h"
#include "services/music/player/background_music_service.h"
#include "services/requests/review_media.h"

#include <QHash>
#include <QSet>

#include <stdexcept>

namespace qm {

namespace {

QString idOf(const MusicTrack &track) {
    if (track.musicId && !track.musicId->isEmpty())
        return *track.musicId;
    if (track.globalMusicId && !track.globalMusicId->isEmpty())
        return *track.globalMusicId;
    return track.path;
}

QString textArgument(const QVariantMap &args, const QString &key) {
    const QVariant value = args.value(key);
    if (value.isNull() || !value.isValid())
        return {};
    if (value.typeId() != QMetaType::QString)
        throw std::invalid_argument((key + QStringLiteral(" must be text")).toStdString());
    return value.toString();
}

void openPlayer() {
    try {
        screens::openNowPlaying();
    } catch (...) {
        // The view is a courtesy; the player plays either way.
    }
}

QVariantMap state(const QString &action, bool ok = true) {
    BackgroundMusicService &player = BackgroundMusicService::instance();
    QVariantMap answer{{QStringLiteral("ok"), ok},
                       {QStringLiteral("action"), action},
                       {QStringLiteral("isPlaying"), player.isPlaying()},
                       {QStringLiteral("shuffle"), player.shuffleEnabled()},
                       {QStringLiteral("repeat"), repeatModeName(player.repeatMode())}};
    if (const std::optional<MusicTrack> track = player.currentTrack()) {
        answer.insert(QStringLiteral("trackId"), idOf(*track));
        const QString title = track->title.value_or(QString()).trimmed();
        answer.insert(QStringLiteral("title"), title.isEmpty() ? track->name : title);
        const QString artist = track->artist().value_or(QString()).trimmed();
        if (!artist.isEmpty())
            answer.insert(QStringLiteral("artist"), artist);
        const QString artwork = track->artworkUrl.value_or(QString()).trimmed();
        if (!artwork.isEmpty())
            answer.insert(QStringLiteral("artworkUrl"), artwork);
        answer.insert(QStringLiteral("positionMs"), player.positionMs());
        if (const std::optional<qint64> duration = player.durationMs())
            answer.insert(QStringLiteral("durationMs"), *duration);
    }
    return answer;
}

QVariantMap failure(const QString &error) { return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}}; }

void applyModes(const QVariantMap &args) {
    BackgroundMusicService &player = BackgroundMusicService::instance();
    const QVariant shuffle = args.value(QStringLiteral("shuffle"));
    if (shuffle.typeId() == QMetaType::Bool && shuffle.toBool() != player.shuffleEnabled())
        player.toggleShuffle();
    const QVariant repeat = args.value(QStringLiteral("repeat"));
    if (repeat.typeId() != QMetaType::QString)
        return;
    const QString wanted = repeat.toString();
    if (wanted != QLatin1String("none") && wanted != QLatin1String("single") && wanted != QLatin1String("all"))
        return;
    for (int i = 0; i < 3 && repeatModeName(player.repeatMode()) != wanted; ++i)
        player.toggleRepeatMode();
}

// The person's ready tracks, and the player's queue entries the library does not hold.
QCoro::Task<QList<MusicTrack>> library(bool forceRefresh) {
    QList<MusicTrack> tracks;
    if (!forceRefresh)
        tracks = MusicService::mergedLibrarySnapshot();
    if (tracks.isEmpty() || forceRefresh) {
        auto listing = MusicService::listUserMusic(100, forceRefresh);
        tracks = co_await std::move(listing);
    }
    QList<MusicTrack> ready;
    QSet<QString> ids;
    for (const MusicTrack &track : std::as_const(tracks)) {
        if (track.isReady()) {
            ready << track;
            ids.insert(idOf(track));
        }
    }
    for (const MusicTrack &queued : BackgroundMusicService::instance().playlist()) {
        if (!ids.contains(idOf(queued)))
            ready << queued;
    }
    co_return ready;
}

std::optional<MusicTrack> findIn(const QList<MusicTrack> &tracks, const QString &id) {
    for (const MusicTrack &track : tracks) {
        if (idOf(track) == id)
            return track;
    }
    return std::nullopt;
}

std::optional<MusicTrack> trackFromArgs(const QVariantMap &args, const QString &id) {
    const QUrl url(args.value(QStringLiteral("url")).toString().trimmed(), QUrl::StrictMode);
    if (!url.isValid() || !DeviceMusicControl::isQuillmereAudio(url))
        return std::nullopt;
    auto optionalText = [&args](const char *key) -> std::optional<QString> {
        const QString value = args.value(QString::fromLatin1(key)).toString().trimmed();
        return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
    };
    MusicTrack track;
    track.title = optionalText("title");
    track.name = track.title.value_or(QStringLiteral("Untitled"));
    track.url = url.toString();
    track.path = track.url;
    track.artworkUrl = optionalText("artworkUrl");
    track.storedArtist = optionalText("artist");
    track.musicId = id;
    track.status = QStringLiteral("completed");
    return track;
}

QList<MusicTrack> queueFor(const QVariantMap &args, const QList<MusicTrack> &tracks, const MusicTrack &chosen) {
    const QVariant ids = args.value(QStringLiteral("ids"));
    if (ids.typeId() == QMetaType::QVariantList && !ids.toList().isEmpty()) {
        QHash<QString, MusicTrack> index;
        for (const MusicTrack &track : tracks)
            index.insert(idOf(track), track);
        index.insert(idOf(chosen), chosen);
        QList<MusicTrack> queue;
        QSet<QString> taken;
        for (const QVariant &entry : ids.toList().mid(0, 200)) {
            const QString id = entry.typeId() == QMetaType::QString ? entry.toString() : textForm(entry);
            if (index.contains(id) && !taken.contains(id)) {
                taken.insert(id);
                queue << index.value(id);
            }
        }
        if (!taken.contains(idOf(chosen)))
            queue.prepend(chosen);
        return queue;
    }
    if (findIn(tracks, idOf(chosen)))
        return tracks;
    return {chosen};
}

QCoro::Task<QVariantMap> playAction(QString trackId, QVariantMap args) {
    BackgroundMusicService &player = BackgroundMusicService::instance();
    qint64 position = 0;
    if (args.contains(QStringLiteral("positionMs"))) {
        const QVariant value = args.value(QStringLiteral("positionMs"));
        if (!isNumber(value))
            throw std::invalid_argument("positionMs must be a number");
        position = std::max<qint64>(0, truncatedNumber(value).value_or(0));
    }
    if (trackId.isEmpty()) {
        if (!player.currentTrack())
            co_return failure(
                QStringLiteral("Nothing is loaded to play. Name a track from the library (trackId) to start one."));
        auto starting = player.setPlaying(true);
        co_await std::move(starting);
        openPlayer();
        co_return state(QStringLiteral("play"));
    }
    const std::optional<MusicTrack> loaded = player.currentTrack();
    if (args.contains(QStringLiteral("positionMs")) && loaded && idOf(*loaded) == trackId &&
        player.processingState() != ProcessingState::idle) {
        player.seek(position);
        auto starting = player.setPlaying(true);
        co_await std::move(starting);
        openPlayer();
        co_return state(QStringLiteral("play"));
    }
    auto reading = library(false);
    QList<MusicTrack> tracks = co_await std::move(reading);
    std::optional<MusicTrack> track = findIn(tracks, trackId);
    if (!track)
        track = trackFromArgs(args, trackId);
    if (!track) {
        auto refreshing = library(true);
        tracks = co_await std::move(refreshing);
        track = findIn(tracks, trackId);
    }
    if (!track) {
        QVariantMap answer = failure(QStringLiteral(
            "That track is not in this computer's library yet. It may still be syncing \u2014 try again shortly."));
        answer.insert(QStringLiteral("trackId"), trackId);
        co_return answer;
    }
    const QList<MusicTrack> queue = queueFor(args, tracks, *track);
    int start = 0;
    for (int i = 0; i < queue.size(); ++i) {
        if (idOf(queue.at(i)) == idOf(*track)) {
            start = i;
            break;
        }
    }
    const MusicTrack chosen = *track;
    std::function<QCoro::Task<void>()> load = [queue, start, chosen]() -> QCoro::Task<void> {
        BackgroundMusicService &p = BackgroundMusicService::instance();
        bool queued = true;
        try {
            auto setting = p.setPlaylist(queue, start);
            co_await std::move(setting);
        } catch (const std::exception &) {
            queued = false;
        }
        // Without the queue the track alone is played.
        if (!queued) {
            auto single = p.playTrack(chosen);
            co_await std::move(single);
        }
    };
    auto loading = player.loadThenSeek(chosen, position, load);
    co_await std::move(loading);
    openPlayer();
    co_return state(QStringLiteral("play"));
}

} // namespace

bool DeviceMusicControl::isQuillmereAudio(const QUrl &url) {
    if (url.scheme().toLower() != QLatin1String("https") || !url.userInfo().isEmpty())
        return false;
    if (isOurStorageUrl(url.toString()))
        return true;
    const QString host = url.host().toLower();
    if (host == QLatin1String("googleapis.com") || host.endsWith(QLatin1String(".googleapis.com")))
        return false;
    for (const QString &own : {QUrl(QString::fromLatin1(EnvConfig::kDefaultWebsiteUrl)).host(),
                               QUrl(QString::fromLatin1(ApiClient::kDefaultBaseUrl)).host()}) {
        if (host == own || host.endsWith(QLatin1Char('.') + own))
            return true;
    }
    return false;
}

QCoro::Task<QVariantMap> DeviceMusicControl::execute(QVariantMap args) {
    const QString action = textArgument(args, QStringLiteral("action")).trimmed().toLower();
    QString trackId = textArgument(args, QStringLiteral("trackId"));
    if (!args.contains(QStringLiteral("trackId")) || args.value(QStringLiteral("trackId")).isNull())
        trackId = textArgument(args, QStringLiteral("track_id"));
    trackId = trackId.trimmed();
    BackgroundMusicService &player = BackgroundMusicService::instance();
    try {
        if (action == QLatin1String("play")) {
            applyModes(args);
            auto playing = playAction(trackId, args);
            QVariantMap answer = co_await std::move(playing);
            co_return answer;
        }
        if (action == QLatin1String("mode")) {
            applyModes(args);
            co_return state(QStringLiteral("mode"));
        }
        if (action == QLatin1String("seek")) {
            const QVariant value = args.value(QStringLiteral("positionMs"));
            if (!isNumber(value) || truncatedNumber(value).value_or(-1) < 0 || !player.currentTrack())
                co_return state(QStringLiteral("seek"), false);
            player.seek(truncatedNumber(value).value_or(0));
            co_return state(QStringLiteral("seek"));
        }
        if (action == QLatin1String("toggle")) {
            auto toggling = player.togglePlayPause();
            co_await std::move(toggling);
            if (player.isPlaying())
                openPlayer();
            co_return state(QStringLiteral("toggle"));
        }
        if (action == QLatin1String("pause")) {
            auto pausing = player.setPlaying(false);
            co_await std::move(pausing);
            co_return state(QStringLiteral("pause"));
        }
        if (action == QLatin1String("resume")) {
            auto resuming = player.setPlaying(true);
            co_await std::move(resuming);
            openPlayer();
            co_return state(QStringLiteral("resume"));
        }
        if (action == QLatin1String("next") || action == QLatin1String("prev") || action == QLatin1String("previous")) {
            const bool next = action == QLatin1String("next");
            auto moving = next ? player.playNext() : player.playPrevious();
            co_await std::move(moving);
            openPlayer();
            co_return state(next ? QStringLiteral("next") : QStringLiteral("prev"));
        }
        if (action == QLatin1String("status"))
            co_return state(QStringLiteral("status"));
    } catch (const std::exception &error) {
        co_return failure(QString::fromUtf8(error.what()));
    }
    co_return failure(QStringLiteral("Unknown music action \"") + action +
                      QStringLiteral("\". Use play, pause, resume, toggle, next, prev, seek, mode or status."));
}

} // namespace qm
