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

qsizetype MusicShelves::readyCount(const QList<MusicTrack> &tracks) {
    return std::count_if(tracks.begin(), tracks.end(), [](const MusicTrack &track) { return track.isReady(); });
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

// The ready tracks in library order, as pointers into tracks (nothing copied), put in
// order only as far as a walk reads them: a shelf takes a dozen tracks off the top of
// thousands, and ordering all of them was most of a shelf's cost. Ties keep the
// library's order, so every prefix is the one a stable sort of the whole gives.
class RankedReady {
public:
    explicit RankedReady(const QList<MusicTrack> &tracks) {
        const qint64 nowMs = Clock::instance().now().toMSecsSinceEpoch();
        m_tracks.reserve(size_t(tracks.size()));
        m_ranks.reserve(size_t(tracks.size()));
        for (const MusicTrack &track : tracks) {
            if (!track.isReady())
                continue;
            m_tracks.push_back(&track);
            m_ranks.push_back(rankAt(track, nowMs));
        }
        m_order.resize(m_tracks.size());
        for (size_t i = 0; i < m_order.size(); ++i)
            m_order[i] = i;
    }

    size_t size() const { return m_order.size(); }

    const MusicTrack &at(size_t i) { return *m_tracks[readyIndexAt(i)]; }

    // The i-th in order, as its place among the ready tracks in the library's order.
    size_t readyIndexAt(size_t i) {
        if (i >= m_sorted) {
            // Each step at least doubles what is in order, so a walk to the end costs
            // about one full sort.
            const size_t end = std::min(m_order.size(), std::max({i + 1, 2 * m_sorted, size_t(32)}));
            const auto before = [this](size_t a, size_t b) {
                const int order = MusicShelves::compareRanks(m_ranks[a], m_ranks[b]);
                return order != 0 ? order < 0 : a < b;
            };
            const auto from = m_order.begin() + std::ptrdiff_t(m_sorted);
            std::partial_sort(from, m_order.begin() + std::ptrdiff_t(end), m_order.end(), before);
            m_sorted = end;
        }
        return m_order[i];
    }

    // The ready tracks in the library's order.
    const MusicTrack &ready(size_t index) const { return *m_tracks[index]; }

private:
    std::vector<const MusicTrack *> m_tracks;
    std::vector<MusicShelves::LibraryRank> m_ranks;
    std::vector<size_t> m_order;
    size_t m_sorted = 0;
};

} // namespace

QList<MusicTrack> MusicShelves::ranked(const QList<MusicTrack> &tracks) {
    RankedReady order(tracks);
    QList<MusicTrack> sorted;
    sorted.reserve(qsizetype(order.size()));
    for (size_t i = 0; i < order.size(); ++i)
        sorted << order.at(i);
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
        size_t at;
    };
    std::vector<Added> keys;
    keys.reserve(size_t(tracks.size()));
    for (const MusicTrack &track : tracks) {
        if (!track.isReady() || (!exclude.isEmpty() && exclude.contains(keyOf(track))))
            continue;
        keys.push_back({&track, msOf(track.createdAt), msOf(track.updatedAt), rankAt(track, nowMs), keys.size()});
    }
    // Only the first `limit` are put in order; ties keep the library's order, as a stable
    // sort of the whole would.
    const size_t count = std::min(size_t(std::max(0, limit)), keys.size());
    std::partial_sort(keys.begin(), keys.begin() + std::ptrdiff_t(count), keys.end(),
                      [](const Added &a, const Added &b) {
                          if (a.created != b.created)
                              return a.created > b.created;
                          if (a.updated != b.updated)
                              return a.updated > b.updated;
                          const int order = compareRanks(a.rank, b.rank);
                          return order != 0 ? order < 0 : a.at < b.at;
                      });
    QList<MusicTrack> kept;
    kept.reserve(qsizetype(count));
    for (size_t i = 0; i < count; ++i)
        kept << *keys[i].track;
    return kept;
}

QList<MusicTrack> MusicShelves::quickPicks(const QList<MusicTrack> &tracks, const QSet<QString> &exclude) {
    RankedReady order(tracks);
    if (order.size() == 0)
        return {};
    QSet<QString> taken = exclude;
    QList<MusicTrack> picks;
    // Each track's mood and style, lowered, as a small number (0 for none): a library has
    // few of them among many tracks, so each stored spelling is lowered once.
    QHash<QString, int> idOfSpelling;
    QHash<QString, int> idOfLowered;
    const auto idOf = [&](const std::optional<QString> &text) {
        const QString raw = text.value_or(QString());
        auto known = idOfSpelling.constFind(raw);
        if (known == idOfSpelling.constEnd()) {
            const QString low = lowered(raw);
            int id = 0;
            if (!low.isEmpty()) {
                auto same = idOfLowered.constFind(low);
                if (same == idOfLowered.constEnd())
                    same = idOfLowered.insert(low, int(idOfLowered.size()) + 1);
                id = *same;
            }
            known = idOfSpelling.insert(raw, id);
        }
        return *known;
    };
    std::vector<int> moodOf(order.size());
    std::vector<int> styleOf(order.size());
    for (size_t r = 0; r < order.size(); ++r) {
        moodOf[r] = idOf(order.ready(r).mood);
        styleOf[r] = idOf(order.ready(r).style);
    }
    // Moods and styles share one numbering; what matters is how many of each there are
    // to take, for once every one is taken no later track brings anything new.
    std::vector<char> isMood(size_t(idOfLowered.size()) + 1, 0);
    std::vector<char> isStyle(isMood.size(), 0);
    for (size_t r = 0; r < order.size(); ++r) {
        isMood[size_t(moodOf[r])] = 1;
        isStyle[size_t(styleOf[r])] = 1;
    }
    qsizetype moodsLeft = std::count(isMood.begin() + 1, isMood.end(), 1);
    qsizetype stylesLeft = std::count(isStyle.begin() + 1, isStyle.end(), 1);
    std::vector<char> moodTaken(isMood.size(), 0);
    std::vector<char> styleTaken(isMood.size(), 0);
    for (size_t i = 0; i < order.size(); ++i) {
        if (picks.size() >= kPickCount || (picks.size() >= 2 && moodsLeft == 0 && stylesLeft == 0))
            break;
        const size_t r = order.readyIndexAt(i);
        const int mood = moodOf[r];
        const int style = styleOf[r];
        const bool fresh =
            picks.size() < 2 || (mood != 0 && !moodTaken[size_t(mood)]) || (style != 0 && !styleTaken[size_t(style)]);
        if (!fresh)
            continue;
        const MusicTrack &track = order.ready(r);
        if (taken.contains(keyOf(track)))
            continue;
        picks << track;
        taken.insert(keyOf(track));
        if (mood != 0 && !moodTaken[size_t(mood)]) {
            moodTaken[size_t(mood)] = 1;
            --moodsLeft;
        }
        if (style != 0 && !styleTaken[size_t(style)]) {
            styleTaken[size_t(style)] = 1;
            --stylesLeft;
        }
    }
    for (size_t i = 0; i < order.size(); ++i) {
        const MusicTrack &track = order.at(i);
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
