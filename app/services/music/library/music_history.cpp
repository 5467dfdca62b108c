#include "services/music/library/music_history.h"

#include "foundation/clock.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/music/library/playlist_service.h"
#include "services/music/music_service.h"

namespace qm {

namespace {

QString signedInUid() { return MusicService::signedInUid(); }

QString collectionPath(const QString &uid) { return QStringLiteral("users/") + uid + QStringLiteral("/music_history"); }

QString web(const std::optional<QString> &text) {
    const QString trimmed = text.value_or(QString()).trimmed();
    return trimmed.startsWith(QLatin1String("https://")) || trimmed.startsWith(QLatin1String("http://")) ? trimmed
                                                                                                         : QString();
}

} // namespace

MusicHistoryEntry MusicHistoryEntry::fromTrack(const QString &id, const MusicTrack &track, const QDateTime &time) {
    MusicHistoryEntry entry;
    entry.id = id;
    const QString title = track.title.value_or(QString()).trimmed();
    entry.title = title.isEmpty() ? track.name : title;
    entry.artist = track.artist().value_or(QString()).trimmed();
    entry.artworkUrl = web(track.artworkUrl);
    entry.musicUrl = web(track.url);
    entry.durationMs = track.durationMs;
    entry.playedAt = time;
    return entry;
}

MusicHistoryEntry MusicHistoryEntry::fromDoc(const platform::DocumentSnapshot &document) {
    MusicHistoryEntry entry;
    entry.id = document.id;
    const auto textOf = [&document](const char *key) {
        return scalarText(document.data.value(QString::fromLatin1(key))).trimmed();
    };
    entry.title = textOf("title");
    entry.artist = textOf("artist");
    entry.artworkUrl = textOf("artwork_url");
    entry.musicUrl = textOf("music_url");
    entry.durationMs = truncatedNumber(document.data.value(QStringLiteral("duration_ms")));
    const QVariant played = document.data.value(QStringLiteral("played_at"));
    entry.playedAt = played.typeId() == QMetaType::QDateTime ? played.toDateTime() : Clock::instance().now();
    return entry;
}

QVariantMap MusicHistoryEntry::toFirestore() const {
    QVariantMap data{{QStringLiteral("title"), title},
                     {QStringLiteral("artist"), artist},
                     {QStringLiteral("artwork_url"), artworkUrl},
                     {QStringLiteral("music_url"), musicUrl},
                     {QStringLiteral("played_at"), platform::FieldValue::serverTimestamp()}};
    if (durationMs)
        data.insert(QStringLiteral("duration_ms"), *durationMs);
    return data;
}

MusicTrack MusicHistoryEntry::toTrack() const {
    MusicTrack track;
    track.name = title.isEmpty() ? QStringLiteral("Untitled") : title;
    track.url = musicUrl;
    track.path = musicUrl.isEmpty() ? id : musicUrl;
    if (!artworkUrl.isEmpty())
        track.artworkUrl = artworkUrl;
    if (!title.isEmpty())
        track.title = title;
    if (!artist.isEmpty())
        track.storedArtist = artist;
    track.durationMs = durationMs;
    track.musicId = id;
    track.status = QStringLiteral("completed");
    return track;
}

MusicHistory &MusicHistory::instance() { return StaticService<MusicHistory>::instance(); }

std::optional<QString> MusicHistory::idFor(const MusicTrack &track) {
    for (const MusicTrack::Text *candidate : {&track.musicId, &track.globalMusicId}) {
        const QString id = candidate->value_or(QString()).trimmed();
        if (!id.isEmpty() && !id.contains(QLatin1Char('/')))
            return id;
    }
    return std::nullopt;
}

void MusicHistory::putFirst(const MusicHistoryEntry &entry) {
    m_entries.removeIf([&entry](const MusicHistoryEntry &other) { return other.id == entry.id; });
    m_entries.prepend(entry);
    Q_EMIT changed();
}

QCoro::Task<void> MusicHistory::record(MusicTrack track) {
    const QString uid = signedInUid();
    const std::optional<QString> id = idFor(track);
    if (uid.isEmpty() || !id)
        co_return;
    const MusicHistoryEntry entry = MusicHistoryEntry::fromTrack(*id, track, Clock::instance().now());
    if (m_uid == uid)
        putFirst(entry);
    PlaylistService playlists;
    auto reading = playlists.recentlyPlayedIds();
    const std::optional<QStringList> current = co_await std::move(reading);
    platform::WriteBatch batch = platform::Platform::instance().documents().batch();
    PlaylistService::putRecentlyPlayed(batch, uid, current, *id);
    batch.set(platform::DocumentReference(collectionPath(uid) + QLatin1Char('/') + *id), entry.toFirestore());
    auto committing = batch.commit();
    co_await std::move(committing);
}

void MusicHistory::reset(const std::optional<QString> &uid) {
    m_uid = uid;
    m_cursor.reset();
    m_inFlight.reset();
    m_frontFetch.reset();
    m_entries.clear();
    m_hasMore = true;
    m_loading = false;
    Q_EMIT changed();
}

QCoro::Task<void> MusicHistory::page(QString uid, bool replace) {
    m_loading = true;
    Completer<void> done;
    m_inFlight = done;
    Q_EMIT changed();
    try {
        platform::Query query = platform::CollectionReference(collectionPath(uid))
                                    .orderBy(QStringLiteral("played_at"), true)
                                    .limit(kPageSize);
        if (!replace && m_cursor)
            query = query.startAfter(*m_cursor);
        auto reading = platform::Platform::instance().documents().query(query);
        const platform::QuerySnapshot snapshot = co_await std::move(reading);
        if (m_uid == uid) {
            if (!snapshot.empty())
                m_cursor = snapshot.documents.last();
            QList<MusicHistoryEntry> read;
            for (const platform::DocumentSnapshot &document : snapshot.documents)
                read << MusicHistoryEntry::fromDoc(document);
            if (replace) {
                m_entries = read;
            } else {
                for (const MusicHistoryEntry &entry : std::as_const(read)) {
                    const bool shown = std::any_of(m_entries.begin(), m_entries.end(),
                                                   [&entry](const MusicHistoryEntry &e) { return e.id == entry.id; });
                    if (!shown)
                        m_entries << entry;
                }
            }
            m_hasMore = snapshot.size() == kPageSize;
        }
    } catch (const std::exception &) {
        // A failed page leaves the list as it was.
    }
    if (m_uid == uid) {
        m_loading = false;
        m_inFlight.reset();
        Q_EMIT changed();
    }
    done.complete();
}

QCoro::Task<void> MusicHistory::loadFirst(bool force) {
    const QString uid = signedInUid();
    if (uid.isEmpty()) {
        reset(std::nullopt);
        co_return;
    }
    if (m_uid == uid && m_inFlight) {
        const Completer<void> running = *m_inFlight;
        co_await running;
        co_return;
    }
    if (!force && m_uid == uid && (!m_entries.isEmpty() || !m_hasMore))
        co_return;
    if (m_uid == uid && !m_entries.isEmpty()) {
        auto reading = page(uid, true);
        co_await std::move(reading);
        co_return;
    }
    reset(uid);
    auto reading = page(uid, false);
    co_await std::move(reading);
}

QCoro::Task<void> MusicHistory::loadMore() {
    if (m_inFlight) {
        const Completer<void> running = *m_inFlight;
        co_await running;
        co_return;
    }
    if (!m_uid || !m_hasMore)
        co_return;
    auto reading = page(*m_uid, false);
    co_await std::move(reading);
}

QCoro::Task<void> MusicHistory::fetchFront(QString uid, QString id) {
    try {
        auto reading = platform::Platform::instance().documents().get(
            platform::DocumentReference(collectionPath(uid) + QLatin1Char('/') + id));
        const platform::DocumentSnapshot snapshot = co_await std::move(reading);
        if (m_uid == uid && snapshot.exists)
            putFirst(MusicHistoryEntry::fromDoc(snapshot));
    } catch (const std::exception &) {
    }
    if (m_frontFetch == id)
        m_frontFetch.reset();
}

void MusicHistory::noteFront(const std::optional<QString> &id) {
    if (!m_uid || !id || id->isEmpty() || id->contains(QLatin1Char('/')))
        return;
    if (!m_entries.isEmpty() && m_entries.first().id == *id)
        return;
    if (m_frontFetch == *id)
        return;
    m_frontFetch = *id;
    spawn(fetchFront(*m_uid, *id));
}

void MusicHistory::resetForTests() { reset(std::nullopt); }

} // namespace qm
