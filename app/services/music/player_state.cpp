// The player's saved state (queue, current track, index, repeat and shuffle) in the
// preferences store, the addresses of queued tracks resolved ahead of time, and the
// lyrics of a loaded track fetched a little later.

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/music/library/lyrics.h"
#include "services/music/music_service.h"
#include "services/music/player/background_music_service.h"

namespace qm {

namespace {

void note(const QString &message) { log::print(QStringLiteral("\U0001F3B5 BMS: ") + message); }

const QString kCurrentTrack = QStringLiteral("current_track");
const QString kPlaylist = QStringLiteral("playlist");
const QString kCurrentIndex = QStringLiteral("current_index");
const QString kRepeatMode = QStringLiteral("repeat_mode");
const QString kShuffle = QStringLiteral("shuffle_enabled");

QVariant orNull(const std::optional<QString> &value) { return value ? QVariant(*value) : QVariant(); }
QVariant orNull(const std::optional<qint64> &value) { return value ? QVariant(*value) : QVariant(); }

QVariantMap savedTrack(const MusicTrack &track) {
    return {{QStringLiteral("name"), track.name},
            {QStringLiteral("url"), track.url},
            {QStringLiteral("path"), track.path},
            {QStringLiteral("title"), orNull(track.title)},
            {QStringLiteral("artist"), orNull(track.artist())},
            {QStringLiteral("mood"), orNull(track.mood)},
            {QStringLiteral("style"), orNull(track.style)},
            {QStringLiteral("durationMs"), orNull(track.durationMs)},
            {QStringLiteral("executionId"), orNull(track.executionId)},
            {QStringLiteral("trackIndex"), orNull(track.trackIndex)},
            {QStringLiteral("type"), orNull(track.type)},
            {QStringLiteral("musicId"), orNull(track.musicId)},
            {QStringLiteral("globalMusicId"), orNull(track.globalMusicId)},
            {QStringLiteral("documentId"), orNull(track.documentId)},
            {QStringLiteral("avatarId"), orNull(track.avatarId)},
            {QStringLiteral("avatarName"), orNull(track.avatarName())},
            {QStringLiteral("isPublished"), track.isPublished},
            {QStringLiteral("artworkUrl"), orNull(track.artworkUrl)},
            {QStringLiteral("playCount"), orNull(track.playCount)}};
}

std::optional<QString> savedText(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.typeId() != QMetaType::QString)
        throw std::invalid_argument(std::string(key) + " must be text");
    return value.toString();
}

std::optional<qint64> savedInt(const QVariantMap &map, const char *key) {
    const QVariant value = map.value(QString::fromLatin1(key));
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (!isWholeNumber(value))
        throw std::invalid_argument(std::string(key) + " must be a whole number");
    return value.toLongLong();
}

// A saved track map read back as it was written, without the text clean-up.
MusicTrack trackFromSaved(const QVariantMap &map) {
    MusicTrack track;
    track.name = savedText(map, "name").value_or(QString());
    track.url = savedText(map, "url").value_or(QString());
    track.path = savedText(map, "path").value_or(QString());
    track.title = savedText(map, "title");
    track.storedArtist = savedText(map, "artist");
    track.mood = savedText(map, "mood");
    track.style = savedText(map, "style");
    track.executionId = savedText(map, "executionId");
    track.type = savedText(map, "type");
    track.musicId = savedText(map, "musicId");
    track.globalMusicId = savedText(map, "globalMusicId");
    track.documentId = savedText(map, "documentId");
    track.avatarId = savedText(map, "avatarId");
    track.storedAvatarName = savedText(map, "avatarName");
    track.artworkUrl = savedText(map, "artworkUrl");
    track.durationMs = savedInt(map, "durationMs");
    track.trackIndex = savedInt(map, "trackIndex");
    track.playCount = savedInt(map, "playCount");
    track.isPublished = map.value(QStringLiteral("isPublished")) == QVariant(true);
    return track;
}

} // namespace

void BackgroundMusicService::scheduleSaveState() {
    if (m_saveTimerActive)
        Clock::instance().cancel(m_saveTimer);
    m_saveTimerActive = true;
    m_saveTimer = Clock::instance().schedule(kSaveDelayMs, [this] {
        m_saveTimerActive = false;
        spawn(saveState());
    });
}

QCoro::Task<void> BackgroundMusicService::saveState() {
    try {
        platform::PreferencesStore &prefs = platform::Platform::instance().preferences();
        if (m_current)
            prefs.setString(kCurrentTrack, QString::fromUtf8(json::encode(savedTrack(*m_current))));
        else
            prefs.remove(kCurrentTrack); // an emptied player starts empty next time
        if (m_playlistDirty) {
            m_playlistDirty = false;
            QVariantList queue;
            for (const MusicTrack &track : std::as_const(m_playlist))
                queue << savedTrack(track);
            prefs.setString(kPlaylist, QString::fromUtf8(json::encode(queue)));
        }
        prefs.setInt(kCurrentIndex, m_index);
        prefs.setInt(kRepeatMode, static_cast<qint64>(m_repeat));
        prefs.setBool(kShuffle, m_shuffle);
        note(QStringLiteral("State saved successfully"));
    } catch (const std::exception &error) {
        note(QStringLiteral("Error saving state: ") + QString::fromUtf8(error.what()));
    }
    co_return;
}

void BackgroundMusicService::restoreState() {
    try {
        platform::PreferencesStore &prefs = platform::Platform::instance().preferences();
        const QString current = prefs.getString(kCurrentTrack).value_or(QString());
        if (!current.isEmpty()) {
            try {
                const std::optional<QVariantMap> map = json::decodeMap(current.toUtf8());
                if (map)
                    setCurrent(trackFromSaved(*map));
            } catch (const std::exception &error) {
                note(QStringLiteral("Error parsing current track: ") + QString::fromUtf8(error.what()));
            }
        }
        const QString queue = prefs.getString(kPlaylist).value_or(QString());
        if (!queue.isEmpty()) {
            try {
                const std::optional<QVariant> decoded = json::decode(queue.toUtf8());
                if (!decoded)
                    throw std::invalid_argument("the saved queue is not JSON");
                if (isList(*decoded)) {
                    QList<MusicTrack> tracks;
                    for (const QVariant &entry : decoded->toList()) {
                        if (isMap(entry))
                            tracks << trackFromSaved(mapOf(entry));
                    }
                    m_playlist = tracks;
                }
            } catch (const std::exception &error) {
                note(QStringLiteral("Error parsing playlist: ") + QString::fromUtf8(error.what()));
            }
        }
        m_index = static_cast<int>(prefs.getInt(kCurrentIndex).value_or(0));
        m_repeat = static_cast<RepeatMode>(std::clamp<qint64>(prefs.getInt(kRepeatMode).value_or(0), 0, 2));
        m_shuffle = prefs.getBool(kShuffle).value_or(false);
        note(QStringLiteral("State restored successfully"));
        if (!m_playlist.isEmpty()) {
            note(QStringLiteral("\U0001F504 Pre-resolving ") + QString::number(m_playlist.size()) +
                 QStringLiteral(" playlist URLs on startup..."));
            spawn(prefetchPlaylistUrlsOnStartup());
        }
        note(QStringLiteral("State restored - user must tap play to start playback"));
        Q_EMIT changed();
    } catch (const std::exception &error) {
        note(QStringLiteral("Error restoring state: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> BackgroundMusicService::prefetchPlaylistUrlsOnStartup() {
    const QList<MusicTrack> priority = m_playlist.mid(0, 5);
    for (const MusicTrack &track : priority) {
        auto resolving = resolveAhead(track);
        const bool resolved = co_await std::move(resolving);
        if (resolved)
            note(QStringLiteral("\U0001F517 Prefetched URL: ") + track.name);
    }
    note(QStringLiteral("\u2705 Priority tracks prefetched (") + QString::number(priority.size()) + QLatin1Char(')'));
    const qsizetype length = m_playlist.size();
    for (qsizetype i = 5; i < m_playlist.size(); ++i) {
        if (m_playlist.size() != length)
            co_return;
        const MusicTrack track = m_playlist.at(i);
        if (m_addressCache.contains(track.url))
            continue;
        auto waiting = delay(100);
        co_await std::move(waiting);
        auto resolving = resolveAhead(track);
        co_await std::move(resolving);
    }
    note(QStringLiteral("\u2705 All playlist URLs prefetched (") + QString::number(m_playlist.size()) +
         QStringLiteral(" total)"));
}

void BackgroundMusicService::preResolvePlaylistUrls(int startIndex) {
    if (m_playlist.isEmpty())
        return;
    const int count = static_cast<int>(m_playlist.size());
    QList<MusicTrack> ahead;
    for (int i = 0; i < std::min(8, count); ++i)
        ahead << m_playlist.at((startIndex + i) % count);
    spawn(resolveInOrder(ahead));
}

QCoro::Task<void> BackgroundMusicService::resolveInOrder(QList<MusicTrack> tracks) {
    for (const MusicTrack &track : tracks) {
        auto resolving = resolveAhead(track);
        co_await std::move(resolving);
    }
}

// Resolves a track's address into the address cache unless it is there; the lookup
// never fails (an unresolved address comes back as it was).
QCoro::Task<bool> BackgroundMusicService::resolveAhead(MusicTrack track) {
    if (m_addressCache.contains(track.url))
        co_return false;
    auto resolving = MusicService::ensurePlayableUrl(track.url);
    const QString address = co_await std::move(resolving);
    m_addressCache.insert(track.url, address);
    co_return true;
}

QCoro::Task<void> BackgroundMusicService::prefetchLyrics(QString address) {
    if (address.isEmpty())
        co_return;
    try {
        auto waiting = delay(kLyricsDelayMs);
        co_await std::move(waiting);
        if (!m_current || m_current->url != address) {
            note(QStringLiteral("Skipping lyrics pre-fetch: track changed before fetch"));
            co_return;
        }
        note(QStringLiteral("Pre-fetching lyrics for: ") + address);
        auto extracting = LyricsExtractor::extractLyrics(address);
        const LyricsData lyrics = co_await std::move(extracting);
        note(QStringLiteral("Lyrics pre-fetch completed: ") + QString::number(lyrics.lines.size()) +
             QStringLiteral(" lines"));
        if (!m_current || m_current->url != address || !lyrics.hasLyrics())
            co_return;
        note(QStringLiteral("Updating track with extracted lyrics"));
        const bool timed = std::any_of(lyrics.lines.begin(), lyrics.lines.end(),
                                       [](const LyricsLine &line) { return line.timestampMs > 0; });
        MusicTrackChanges changes;
        changes.hasLyrics = true;
        if (timed)
            changes.lyricsLrc = lyrics.lrcText();
        else
            changes.lyricsPlain = lyrics.plainText();
        setCurrent(m_current->copyWith(changes));
        Q_EMIT changed();
    } catch (const std::exception &error) {
        note(QStringLiteral("Lyrics pre-fetch failed (non-critical): ") + QString::fromUtf8(error.what()));
    }
}

} // namespace qm
