#include "services/music/library/music_play_link.h"

#include "core/api_client.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "services/music/music_service.h"
#include "services/music/player/background_music_service.h"

#include <QUrlQuery>

#include <algorithm>

namespace qm {

namespace {

// Without the library screen: note the play on a copy and play it through the player.
QCoro::Task<void> playDirectly(MusicTrack track, bool skipPlaylistUpdate) {
    if (track.isGenerating() || !track.isReady())
        co_return;
    const MusicTrack played =
        track.copyWith({.lastPlayed = Clock::instance().now(), .playCount = track.playCount.value_or(0) + 1});
    BackgroundMusicService &player = BackgroundMusicService::instance();
    QList<MusicTrack> queue = player.playlist();
    bool present = false;
    for (MusicTrack &queued : queue) {
        if (queued.path == played.path) {
            queued = played;
            present = true;
        }
    }
    if (!skipPlaylistUpdate && !present)
        queue << played;
    player.setPlaylistTracks(queue);
    spawn(player.playTrack(played));
}

} // namespace

MusicOutput &MusicOutput::instance() { return StaticService<MusicOutput>::instance(); }

QString MusicPlayRequest::toString() const {
    return QStringLiteral("MusicPlayRequest(song: ") + song.value_or(QStringLiteral("null")) +
           QStringLiteral(", mine: ") + (mine ? QStringLiteral("true") : QStringLiteral("false")) + QLatin1Char(')');
}

std::optional<MusicPlayRequest> MusicPlayLink::parse(const QUrl &address) {
    const QString scheme = address.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https");
    QStringList segments;
    if (!web && !address.host().isEmpty())
        segments << address.host();
    for (const QString &segment : address.path().split(QLatin1Char('/'), Qt::SkipEmptyParts))
        segments << segment;
    if (segments.size() < 2 || segments.at(0) != QLatin1String("music") || segments.at(1) != QLatin1String("play"))
        return std::nullopt;
    if (web) {
        // The website's host, bare or with "www.".
        const QString host = address.host().toLower();
        const QString own = QUrl(EnvConfig::publicWebsiteUrl()).host().toLower();
        if (own.isEmpty() || (host != own && host != QStringLiteral("www.") + own))
            return std::nullopt;
    }
    const QUrlQuery query(address);
    const QString song = query.queryItemValue(QStringLiteral("song"), QUrl::FullyDecoded).trimmed();
    const bool mine = query.queryItemValue(QStringLiteral("mine")) == QLatin1String("1");
    if (song.isEmpty() && !mine)
        return std::nullopt;
    return MusicPlayRequest{song.isEmpty() ? std::nullopt : std::optional<QString>(song), mine};
}

bool MusicPlayLink::sameSong(const MusicTrack &track, const QString &songId) {
    return track.musicId == songId || track.globalMusicId == songId;
}

QList<MusicTrack> MusicPlayLink::queueFor(const QList<MusicTrack> &tracks, const std::optional<MusicTrack> &track) {
    QList<MusicTrack> readyTracks;
    for (const MusicTrack &candidate : tracks) {
        if (candidate.isReady())
            readyTracks << candidate;
    }
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0);
    std::stable_sort(readyTracks.begin(), readyTracks.end(), [&epoch](const MusicTrack &a, const MusicTrack &b) {
        return a.createdAt.value_or(epoch) > b.createdAt.value_or(epoch);
    });
    if (!track || !track->isReady())
        return readyTracks;
    const std::optional<QString> id = track->musicId ? track->musicId : track->globalMusicId;
    QList<MusicTrack> queue{*track};
    for (const MusicTrack &other : std::as_const(readyTracks)) {
        const bool same = id ? sameSong(other, *id) : other.path == track->path;
        if (!same)
            queue << other;
    }
    return queue;
}

QCoro::Task<bool> MusicPlayLink::start(MusicPlayRequest request) {
    try {
        const std::shared_ptr<MusicLibraryPlayback> library = Services::instance().tryFind<MusicLibraryPlayback>();
        QList<MusicTrack> tracks = library ? library->loadedTracks() : QList<MusicTrack>();
        if (tracks.isEmpty()) {
            auto listing = MusicService::listUserMusic(20);
            tracks = co_await std::move(listing);
        }
        std::optional<MusicTrack> track;
        if (request.song) {
            for (const MusicTrack &candidate : std::as_const(tracks)) {
                if (sameSong(candidate, *request.song)) {
                    track = candidate;
                    break;
                }
            }
            if (!track) {
                auto looking = MusicService::getTrackByMusicId(*request.song);
                track = co_await std::move(looking);
            }
            if (!track) {
                auto looking = MusicService::getPublishedTrackById(*request.song);
                track = co_await std::move(looking);
            }
        }
        const QList<MusicTrack> queue = queueFor(tracks, track);
        if (queue.isEmpty()) {
            log::debug(QStringLiteral("[music]"), QStringLiteral("\U0001F3B5 Play link: nothing of theirs to play (") +
                                                      request.toString() + QLatin1Char(')'));
            co_return false;
        }
        BackgroundMusicService::instance().setPlaylistTracks(queue);
        if (library) {
            auto playing = library->play(queue.first(), true);
            co_await std::move(playing);
        } else {
            auto playing = playDirectly(queue.first(), true);
            co_await std::move(playing);
        }
        co_return true;
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[music]"), QStringLiteral("\U0001F3B5 Play link failed (") + request.toString() +
                                                  QStringLiteral("): ") + QString::fromUtf8(error.what()));
    }
    co_return false;
}

} // namespace qm
