#include "services/music/music_shelves.h"

#include "foundation/clock.h"

#include <algorithm>

namespace qm {

namespace {

const QDateTime &epoch() {
    static const QDateTime start(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
    return start;
}

qint64 plays(const MusicTrack &track) { return track.playCount.value_or(0); }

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
    qint64 score = 100 * plays(track);
    const qint64 days = activityDateOf(track).msecsTo(now) / 86'400'000;
    if (days <= 1)
        score += 80;
    else if (days <= 7)
        score += 40;
    else if (days <= 30)
        score += 15;
    score += track.hasLyrics ? 14 : 6;
    if (!track.videoUrl.value_or(QString()).trimmed().isEmpty())
        score += 10;
    if (track.isPublished)
        score += 6;
    return score;
}

int MusicShelves::compareByLibraryScore(const MusicTrack &a, const MusicTrack &b, const QDateTime &now) {
    if (a.isGenerating() != b.isGenerating())
        return a.isGenerating() ? -1 : 1;
    const qint64 scoreA = libraryScoreOf(a, now);
    const qint64 scoreB = libraryScoreOf(b, now);
    if (scoreA != scoreB)
        return scoreA > scoreB ? -1 : 1;
    if (plays(a) != plays(b))
        return plays(a) > plays(b) ? -1 : 1;
    const QDateTime activityA = activityDateOf(a);
    const QDateTime activityB = activityDateOf(b);
    if (activityA != activityB)
        return activityA > activityB ? -1 : 1;
    const QDateTime createdA = a.createdAt.value_or(epoch());
    const QDateTime createdB = b.createdAt.value_or(epoch());
    if (createdA != createdB)
        return createdA > createdB ? -1 : 1;
    return 0;
}

QList<MusicTrack> MusicShelves::ranked(const QList<MusicTrack> &tracks) {
    QList<MusicTrack> list = ready(tracks);
    const QDateTime now = Clock::instance().now();
    std::stable_sort(list.begin(), list.end(),
                     [&now](const MusicTrack &a, const MusicTrack &b) { return compareByLibraryScore(a, b, now) < 0; });
    return list;
}

QList<MusicTrack> MusicShelves::recentlyPlayed(const QList<MusicTrack> &tracks, const QStringList &ids,
                                               std::optional<int> limit) {
    if (ids.isEmpty())
        return {};
    QHash<QString, const MusicTrack *> byMusicId;
    QHash<QString, const MusicTrack *> byGlobalId;
    for (const MusicTrack &track : tracks) {
        if (track.musicId && !track.musicId->isEmpty() && !byMusicId.contains(*track.musicId))
            byMusicId.insert(*track.musicId, &track);
        if (track.globalMusicId && !track.globalMusicId->isEmpty() && !byGlobalId.contains(*track.globalMusicId))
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
    QList<MusicTrack> list = ready(tracks);
    const QDateTime now = Clock::instance().now();
    std::stable_sort(list.begin(), list.end(), [&now](const MusicTrack &a, const MusicTrack &b) {
        const QDateTime createdA = a.createdAt.value_or(epoch());
        const QDateTime createdB = b.createdAt.value_or(epoch());
        if (createdA != createdB)
            return createdA > createdB;
        const QDateTime updatedA = a.updatedAt.value_or(epoch());
        const QDateTime updatedB = b.updatedAt.value_or(epoch());
        if (updatedA != updatedB)
            return updatedA > updatedB;
        return compareByLibraryScore(a, b, now) < 0;
    });
    if (!exclude.isEmpty())
        list.removeIf([&exclude](const MusicTrack &track) { return exclude.contains(keyOf(track)); });
    return list.mid(0, std::max(0, limit));
}

QList<MusicTrack> MusicShelves::quickPicks(const QList<MusicTrack> &tracks, const QSet<QString> &exclude) {
    const QList<MusicTrack> order = ranked(tracks);
    if (order.isEmpty())
        return {};
    QSet<QString> taken = exclude;
    QSet<QString> moods;
    QSet<QString> styles;
    QList<MusicTrack> picks;
    for (const MusicTrack &track : order) {
        if (picks.size() >= kPickCount)
            break;
        if (taken.contains(keyOf(track)))
            continue;
        const QString mood = lowered(track.mood);
        const QString style = lowered(track.style);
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
    for (const MusicTrack &track : order) {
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
    QList<MusicTrack> kept;
    for (const MusicTrack &track : tracks) {
        if (track.avatarId == avatarId)
            kept << track;
    }
    return kept;
}

} // namespace qm
