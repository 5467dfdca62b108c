#include "services/music/music_shelves.h"

#include "foundation/clock.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace qm {

namespace {

const QDateTime &epoch() {
    static const QDateTime start(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
    return start;
}

// The missing time's milliseconds, worked out once: reading a local time's
// milliseconds asks the time zone each time, which over a whole library adds up.
qint64 epochMs() {
    static const qint64 ms = epoch().toMSecsSinceEpoch();
    return ms;
}

qint64 msOf(const std::optional<QDateTime> &time) { return time ? time->toMSecsSinceEpoch() : epochMs(); }

qint64 activityMsOf(const MusicTrack &track) {
    if (track.lastPlayed)
        return track.lastPlayed->toMSecsSinceEpoch();
    if (track.updatedAt)
        return track.updatedAt->toMSecsSinceEpoch();
    return msOf(track.createdAt);
}

qint64 plays(const MusicTrack &track) { return track.playCount.value_or(0); }

qint64 scoreAt(const MusicTrack &track, qint64 activityMs, qint64 nowMs) {
    qint64 score = 100 * plays(track);
    const qint64 days = (nowMs - activityMs) / 86'400'000;
    if (days <= 1)
        score += 80;
    else if (days <= 7)
        score += 40;
    else if (days <= 30)
        score += 15;
    score += track.hasLyrics ? 14 : 6;
    if (track.videoUrl && !track.videoUrl->trimmed().isEmpty())
        score += 10;
    if (track.isPublished)
        score += 6;
    return score;
}

MusicShelves::LibraryRank rankAt(const MusicTrack &track, qint64 nowMs) {
    MusicShelves::LibraryRank rank;
    rank.generating = track.isGenerating();
    rank.activityMs = activityMsOf(track);
    rank.score = scoreAt(track, rank.activityMs, nowMs);
    rank.plays = plays(track);
    rank.createdMs = msOf(track.createdAt);
    return rank;
}

QString lowered(const std::optional<QString> &text) { return text.value_or(QString()).trimmed().toLower(); }

} // namespace

QList<MusicTrack> MusicShelves::ready(const QList<MusicTrack> &tracks) {
    QList<MusicTrack> kept;
    for (const MusicTrack &track : tracks) {
        if (track.isReady())
            kept << track;
    }
    return kept;
}

QString MusicShelves::keyOf(const MusicTrack &track) { return track.musicId ? *track.musicId : track.path; }

QDateTime MusicShelves::activityDateOf(const MusicTrack &track) {
    if (track.lastPlayed)
        return *track.lastPlayed;
    if (track.updatedAt)
        return *track.updatedAt;
    if (track.createdAt)
        return *track.createdAt;
    return epoch();
}

qint64 MusicShelves::libraryScoreOf(const MusicTrack &track, const QDateTime &now) {
    return scoreAt(track, activityMsOf(track), now.toMSecsSinceEpoch());
}

MusicShelves::LibraryRank MusicShelves::libraryRankOf(const MusicTrack &track, const QDateTime &now) {
    return rankAt(track, now.toMSecsSinceEpoch());
}

int MusicShelves::compareRanks(const LibraryRank &a, const LibraryRank &b) {
    if (a.generating != b.generating)
        return a.generating ? -1 : 1;
    if (a.score != b.score)
        return a.score > b.score ? -1 : 1;
    if (a.plays != b.plays)
        return a.plays > b.plays ? -1 : 1;
    if (a.activityMs != b.activityMs)
        return a.activityMs > b.activityMs ? -1 : 1;
    if (a.createdMs != b.createdMs)
        return a.createdMs > b.createdMs ? -1 : 1;
    return 0;
}

int MusicShelves::compareByLibraryScore(const MusicTrack &a, const MusicTrack &b, const QDateTime &now) {
    return compareRanks(libraryRankOf(a, now), libraryRankOf(b, now));
}

namespace {

// The ready tracks in library order, as pointers into tracks (nothing copied).
std::vector<const MusicTrack *> rankedReady(const QList<MusicTrack> &tracks) {
    const qint64 nowMs = Clock::instance().now().toMSecsSinceEpoch();
    std::vector<const MusicTrack *> list;
    std::vector<MusicShelves::LibraryRank> ranks;
    list.reserve(tracks.size());
    ranks.reserve(tracks.size());
    for (const MusicTrack &track : tracks) {
        if (!track.isReady())
            continue;
        list.push_back(&track);
        ranks.push_back(rankAt(track, nowMs));
    }
    std::vector<size_t> order(list.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&ranks](size_t a, size_t b) { return MusicShelves::compareRanks(ranks[a], ranks[b]) < 0; });
    std::vector<const MusicTrack *> sorted;
    sorted.reserve(order.size());
    for (size_t i : order)
        sorted.push_back(list[i]);
    return sorted;
}

} // namespace

QList<MusicTrack> MusicShelves::ranked(const QList<MusicTrack> &tracks) {
    QList<MusicTrack> sorted;
    for (const MusicTrack *track : rankedReady(tracks))
        sorted << *track;
    return sorted;
}

QList<MusicTrack> MusicShelves::recentlyPlayed(const QList<MusicTrack> &tracks, const QStringList &ids,
                                               std::optional<int> limit) {
    if (ids.isEmpty())
        return {};
    // One pass over the library for the few ids asked for: the first track with each
    // library id, and the first with each public id.
    const QSet<QString> wanted(ids.begin(), ids.end());
    QHash<QString, const MusicTrack *> byMusicId;
    QHash<QString, const MusicTrack *> byGlobalId;
    for (const MusicTrack &track : tracks) {
        if (track.musicId && !track.musicId->isEmpty() && wanted.contains(*track.musicId) &&
            !byMusicId.contains(*track.musicId))
            byMusicId.insert(*track.musicId, &track);
        if (track.globalMusicId && !track.globalMusicId->isEmpty() && wanted.contains(*track.globalMusicId) &&
            !byGlobalId.contains(*track.globalMusicId))
            byGlobalId.insert(*track.globalMusicId, &track);
    }
    QList<MusicTrack> shelfTracks;
    QSet<QString> taken;
    for (const QString &id : ids) {
        const MusicTrack *found = byMusicId.value(id, byGlobalId.value(id, nullptr));
        if (!found || taken.contains(keyOf(*found)))
            continue;
        taken.insert(keyOf(*found));
        shelfTracks << *found;
        if (limit && shelfTracks.size() >= *limit)
            break;
    }
    return shelfTracks;
}

QList<MusicTrack> MusicShelves::recentlyAdded(const QList<MusicTrack> &tracks, const QSet<QString> &exclude,
                                              int limit) {
    const qint64 nowMs = Clock::instance().now().toMSecsSinceEpoch();
    struct Added {
        const MusicTrack *track;
        qint64 created;
        qint64 updated;
        LibraryRank rank;
    };
    std::vector<Added> keys;
    keys.reserve(tracks.size());
    for (const MusicTrack &track : tracks) {
        if (!track.isReady() || (!exclude.isEmpty() && exclude.contains(keyOf(track))))
            continue;
        keys.push_back({&track, msOf(track.createdAt), msOf(track.updatedAt), rankAt(track, nowMs)});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Added &a, const Added &b) {
        if (a.created != b.created)
            return a.created > b.created;
        if (a.updated != b.updated)
            return a.updated > b.updated;
        return compareRanks(a.rank, b.rank) < 0;
    });
    QList<MusicTrack> kept;
    const size_t count = std::min(size_t(std::max(0, limit)), keys.size());
    for (size_t i = 0; i < count; ++i)
        kept << *keys[i].track;
    return kept;
}

QList<MusicTrack> MusicShelves::quickPicks(const QList<MusicTrack> &tracks, const QSet<QString> &exclude) {
    const std::vector<const MusicTrack *> order = rankedReady(tracks);
    if (order.empty())
        return {};
    QSet<QString> taken = exclude;
    QSet<QString> moods;
    QSet<QString> styles;
    QList<MusicTrack> picks;
    // A library has few moods and styles among many tracks: each stored spelling is
    // lowered once, not once per track the walk passes.
    QHash<QString, QString> loweredTexts;
    const auto lowerOnce = [&loweredTexts](const std::optional<QString> &text) {
        const QString raw = text.value_or(QString());
        auto known = loweredTexts.constFind(raw);
        if (known == loweredTexts.constEnd())
            known = loweredTexts.insert(raw, lowered(raw));
        return *known;
    };
    for (const MusicTrack *pointer : order) {
        const MusicTrack &track = *pointer;
        if (picks.size() >= kPickCount)
            break;
        if (taken.contains(keyOf(track)))
            continue;
        const QString mood = lowerOnce(track.mood);
        const QString style = lowerOnce(track.style);
        const bool fresh = picks.size() < 2 || (!mood.isEmpty() && !moods.contains(mood)) ||
                           (!style.isEmpty() && !styles.contains(style));
        if (!fresh)
            continue;
        picks << track;
        taken.insert(keyOf(track));
        if (!mood.isEmpty())
            moods.insert(mood);
        if (!style.isEmpty())
            styles.insert(style);
    }
    for (const MusicTrack *pointer : order) {
        const MusicTrack &track = *pointer;
        if (picks.size() >= kPickCount)
            break;
        if (taken.contains(keyOf(track)))
            continue;
        taken.insert(keyOf(track));
        picks << track;
    }
    return picks;
}

bool MusicShelves::isLiked(const MusicTrack &track, const QSet<QString> &likedIds) {
    if (likedIds.isEmpty())
        return false;
    const QString global = track.globalMusicId.value_or(QString()).trimmed();
    if (!global.isEmpty() && likedIds.contains(global))
        return true;
    const QString own = track.musicId.value_or(QString()).trimmed();
    return !own.isEmpty() && likedIds.contains(own);
}

QList<MusicTrack> MusicShelves::speedDial(const QList<MusicTrack> &tracks, const QSet<QString> &likedIds) {
    QList<MusicTrack> list = ready(tracks);
    if (list.isEmpty())
        return {};
    std::stable_sort(list.begin(), list.end(), [&likedIds](const MusicTrack &a, const MusicTrack &b) {
        const bool likedA = isLiked(a, likedIds);
        const bool likedB = isLiked(b, likedIds);
        if (likedA != likedB)
            return likedA;
        if (plays(a) != plays(b))
            return plays(a) > plays(b);
        return activityDateOf(a) > activityDateOf(b);
    });
    QList<MusicTrack> dial;
    QSet<QString> taken;
    for (const MusicTrack &track : std::as_const(list)) {
        if (dial.size() >= kPickCount)
            break;
        if (taken.contains(keyOf(track)))
            continue;
        taken.insert(keyOf(track));
        dial << track;
    }
    return dial;
}

QList<MusicTrack> MusicShelves::shelf(const QList<MusicTrack> &tracks) {
    QList<MusicTrack> kept;
    QSet<QString> seen;
    for (const MusicTrack &track : tracks) {
        if (kept.size() >= kShelfCount)
            break;
        if (!track.isReady())
            continue;
        QString identity = lowered(track.title);
        if (identity.isEmpty())
            identity = keyOf(track);
        if (identity.isEmpty() || seen.contains(identity))
            continue;
        seen.insert(identity);
        kept << track;
    }
    return kept;
}

std::optional<QList<MusicTrack>> MusicShelves::filterForAvatar(const QList<MusicTrack> &tracks,
                                                               const std::optional<QString> &avatarId) {
    if (!avatarId || avatarId->isEmpty())
        return std::nullopt;
    // A library that is all the avatar's is handed back as it is: the list is shared, not
    // copied track by track.
    if (std::all_of(tracks.begin(), tracks.end(), [&](const MusicTrack &track) { return track.avatarId == avatarId; }))
        return tracks;
    QList<MusicTrack> kept;
    for (const MusicTrack &track : tracks) {
        if (track.avatarId == avatarId)
            kept << track;
    }
    return kept;
}

} // namespace qm
