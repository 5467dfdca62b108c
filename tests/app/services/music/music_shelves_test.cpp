#include "services/music/library/music_play_link.h"
#include "services/music/music_shelves.h"

#include "support/virtual_clock.h"

#include <QSet>

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

using namespace qm;

namespace {

const QDateTime kNow(QDate(2026, 5, 1), QTime(12, 0), Qt::LocalTime);

MusicTrack made(const QString &id, int daysAgo, qint64 plays = 0) {
    MusicTrack track;
    track.name = id;
    track.title = id;
    track.musicId = id;
    track.url = "https://cdn.example/" + id + ".mp3";
    track.path = track.url;
    track.createdAt = kNow.addDays(-daysAgo);
    track.playCount = plays;
    return track;
}

QStringList ids(const QList<MusicTrack> &tracks) {
    QStringList list;
    for (const MusicTrack &track : tracks)
        list << track.musicId.value_or(track.path);
    return list;
}

class ShelvesTest : public ::testing::Test {
protected:
    test::VirtualClock clock{kNow.toUTC()};
    ScopedClock useClock{&clock};
};

} // namespace

TEST_F(ShelvesTest, TheLibraryScoreAddsPlaysRecencyAndQualities) {
    MusicTrack rich = made("rich", 40, 3);
    rich.lastPlayed = kNow.addDays(-2);
    rich.hasLyrics = true;
    rich.videoUrl = " https://v ";
    rich.isPublished = true;
    EXPECT_EQ(MusicShelves::libraryScoreOf(rich, kNow), 370);
    EXPECT_EQ(MusicShelves::libraryScoreOf(made("bare", 40), kNow), 6);
    MusicTrack recent = made("r", 0);
    recent.lastPlayed = kNow.addSecs(-36 * 3600);
    EXPECT_EQ(MusicShelves::libraryScoreOf(recent, kNow), 86);
    recent.lastPlayed = kNow.addDays(-8);
    EXPECT_EQ(MusicShelves::libraryScoreOf(recent, kNow), 21);
    recent.lastPlayed = kNow.addDays(1); // a date in the future counts as today
    EXPECT_EQ(MusicShelves::libraryScoreOf(recent, kNow), 86);
}

TEST_F(ShelvesTest, RankingPutsGenerationsFirstThenScoreThenDates) {
    MusicTrack generating = made("gen", 100);
    generating.status = "generating";
    const MusicTrack popular = made("pop", 50, 9);
    MusicTrack older = made("older", 60);
    MusicTrack newer = made("newer", 59);
    EXPECT_LT(MusicShelves::compareByLibraryScore(generating, popular, kNow), 0);
    EXPECT_LT(MusicShelves::compareByLibraryScore(popular, newer, kNow), 0);
    EXPECT_LT(MusicShelves::compareByLibraryScore(newer, older, kNow), 0);
    EXPECT_EQ(MusicShelves::compareByLibraryScore(older, older, kNow), 0);
    // Ranked keeps only ready tracks.
    EXPECT_EQ(ids(MusicShelves::ranked({older, generating, popular, newer})), (QStringList{"pop", "newer", "older"}));
}

TEST_F(ShelvesTest, QuickPicksFavourVarietyThenFillUp) {
    QList<MusicTrack> same;
    for (int i = 0; i < 30; ++i) {
        MusicTrack track = made(QString("t%1").arg(i, 2, 10, QLatin1Char('0')), 40, 30 - i);
        track.mood = "Calm";
        track.style = "lofi";
        same << track;
    }
    const QList<MusicTrack> picks = MusicShelves::quickPicks(same, {"t05"});
    ASSERT_EQ(picks.size(), 12);
    EXPECT_EQ(ids(picks).mid(0, 3), (QStringList{"t00", "t01", "t02"}));
    EXPECT_FALSE(ids(picks).contains("t05"));
    MusicTrack varied = made("varied", 40, 0);
    varied.mood = "angry";
    QList<MusicTrack> mixed = same;
    mixed << varied;
    EXPECT_EQ(ids(MusicShelves::quickPicks(mixed, {})).at(2), "varied");
}

TEST_F(ShelvesTest, ShelvesRecentlyPlayedAddedAndSpeedDial) {
    MusicTrack published = made("own", 3);
    published.globalMusicId = "pub-1";
    const QList<MusicTrack> library{made("a", 1), made("b", 2), published, made("c", 4, 5)};
    EXPECT_EQ(ids(MusicShelves::recentlyPlayed(library, {"c", "pub-1", "nope", "c", "a"})),
              (QStringList{"c", "own", "a"}));
    EXPECT_EQ(ids(MusicShelves::recentlyPlayed(library, {"c", "a"}, 1)), QStringList{"c"});
    EXPECT_TRUE(MusicShelves::recentlyPlayed(library, {}).isEmpty());
    EXPECT_EQ(ids(MusicShelves::recentlyAdded(library, {"a"}, 2)), (QStringList{"b", "own"}));
    EXPECT_EQ(ids(MusicShelves::speedDial(library, {"pub-1"})).mid(0, 2), (QStringList{"own", "c"}));
    EXPECT_EQ(ids(MusicShelves::speedDial(library, {})).first(), "c");
    EXPECT_TRUE(MusicShelves::isLiked(published, {"pub-1"}));
    EXPECT_FALSE(MusicShelves::isLiked(published, {}));

    MusicTrack rain = made("r1", 1);
    rain.title = "Rain";
    MusicTrack rainAgain = made("r2", 1);
    rainAgain.title = "rain ";
    MusicTrack failed = made("f", 1);
    failed.status = "failed";
    EXPECT_EQ(ids(MusicShelves::shelf({rain, rainAgain, failed})), QStringList{"r1"});
    EXPECT_FALSE(MusicShelves::filterForAvatar(library, QString()).has_value());
    EXPECT_TRUE(MusicShelves::filterForAvatar(library, QString("av"))->isEmpty());
}

TEST(MusicPlayLinkTest, LinksAreReadFromTheWebsiteTheAppAndBarePaths) {
    struct Case {
        QString address;
        std::optional<MusicPlayRequest> request;
    };
    const QList<Case> cases{
        {"https://quillmere.app/music/play?song=%20abc%20", MusicPlayRequest{QString("abc"), false}},
        {"https://www.quillmere.app/music/play/extra?mine=1", MusicPlayRequest{std::nullopt, true}},
        {"https://quillmere.app/music/play", std::nullopt},
        {"https://example.com/music/play?song=abc", std::nullopt},
        {"https://quillmere.app/songs/play?song=abc", std::nullopt},
        {"quillmere://music/play?song=x&mine=yes", MusicPlayRequest{QString("x"), false}},
        {"music/play?mine=1", MusicPlayRequest{std::nullopt, true}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MusicPlayLink::parse(QUrl(c.address)), c.request) << c.address.toStdString();
    const MusicPlayRequest a{QString("s"), true};
    EXPECT_EQ(qHash(a), qHash(MusicPlayRequest{QString("s"), true}));
    EXPECT_EQ(a.toString(), "MusicPlayRequest(song: s, mine: true)");
    EXPECT_FALSE(MusicOutput::instance().isRemote());
}

TEST(MusicPlayLinkTest, TheQueuePutsTheLinkedSongFirst) {
    const QList<MusicTrack> library{made("old", 9), made("new", 1), made("mid", 5)};
    MusicTrack linked = made("mid", 5);
    EXPECT_EQ(ids(MusicPlayLink::queueFor(library, linked)), (QStringList{"mid", "new", "old"}));
    MusicTrack generating = made("gen", 0);
    generating.status = "generating";
    EXPECT_EQ(ids(MusicPlayLink::queueFor(library, generating)), (QStringList{"new", "mid", "old"}));
    EXPECT_EQ(ids(MusicPlayLink::queueFor(library, std::nullopt)), (QStringList{"new", "mid", "old"}));
}

namespace {

QStringList names(const QList<MusicTrack> &tracks) {
    QStringList list;
    for (const MusicTrack &track : tracks)
        list << track.name;
    return list;
}

// The whole library in order, every track compared as a stable sort does.
QList<MusicTrack> fullyRanked(const QList<MusicTrack> &tracks) {
    QList<MusicTrack> list = MusicShelves::ready(tracks);
    std::stable_sort(list.begin(), list.end(), [](const MusicTrack &a, const MusicTrack &b) {
        return MusicShelves::compareByLibraryScore(a, b, kNow) < 0;
    });
    return list;
}

// Quick picks walked over the fully ordered library: first the tracks that bring a mood
// or style not yet picked, then the best of the rest.
QList<MusicTrack> quickPicksOverTheWhole(const QList<MusicTrack> &tracks, const QSet<QString> &exclude) {
    const QList<MusicTrack> order = fullyRanked(tracks);
    QSet<QString> taken = exclude;
    QSet<QString> moods;
    QSet<QString> styles;
    QList<MusicTrack> picks;
    for (const MusicTrack &track : order) {
        if (picks.size() >= MusicShelves::kPickCount)
            break;
        if (taken.contains(MusicShelves::keyOf(track)))
            continue;
        const QString mood = track.mood.value_or(QString()).trimmed().toLower();
        const QString style = track.style.value_or(QString()).trimmed().toLower();
        if (picks.size() >= 2 && (mood.isEmpty() || moods.contains(mood)) &&
            (style.isEmpty() || styles.contains(style)))
            continue;
        picks << track;
        taken.insert(MusicShelves::keyOf(track));
        if (!mood.isEmpty())
            moods.insert(mood);
        if (!style.isEmpty())
            styles.insert(style);
    }
    for (const MusicTrack &track : order) {
        if (picks.size() >= MusicShelves::kPickCount)
            break;
        if (taken.contains(MusicShelves::keyOf(track)))
            continue;
        taken.insert(MusicShelves::keyOf(track));
        picks << track;
    }
    return picks;
}

QList<MusicTrack> recentlyAddedOverTheWhole(const QList<MusicTrack> &tracks, const QSet<QString> &exclude, int limit) {
    QList<MusicTrack> list;
    for (const MusicTrack &track : MusicShelves::ready(tracks)) {
        if (!exclude.contains(MusicShelves::keyOf(track)))
            list << track;
    }
    const QDateTime epoch(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
    std::stable_sort(list.begin(), list.end(), [&](const MusicTrack &a, const MusicTrack &b) {
        const QDateTime createdA = a.createdAt.value_or(epoch);
        const QDateTime createdB = b.createdAt.value_or(epoch);
        if (createdA != createdB)
            return createdA > createdB;
        const QDateTime updatedA = a.updatedAt.value_or(epoch);
        const QDateTime updatedB = b.updatedAt.value_or(epoch);
        if (updatedA != updatedB)
            return updatedA > updatedB;
        return MusicShelves::compareByLibraryScore(a, b, kNow) < 0;
    });
    return list.mid(0, limit);
}

// A library with many ties: few distinct days and play counts, repeated ids, moods and
// styles in a few spellings, songs still generating or failed, missing dates.
QList<MusicTrack> tiedLibrary(int count, unsigned seed, int moodsKinds) {
    std::mt19937 random(seed);
    const QStringList moods{"Calm", " calm", "Happy", "", "SAD"};
    const QStringList styles{"lofi", "Lofi ", "rock", ""};
    QList<MusicTrack> tracks;
    for (int i = 0; i < count; ++i) {
        MusicTrack track = made(QString("s%1").arg(i), int(random() % 6), qint64(random() % 3));
        track.name = QString("n%1").arg(i);
        if (random() % 7 == 0)
            track.musicId = QString("s%1").arg(i / 2); // the same library id twice
        if (random() % 9 == 0)
            track.createdAt.reset();
        if (random() % 5 == 0)
            track.updatedAt = kNow.addDays(-int(random() % 4));
        if (random() % 6 == 0)
            track.lastPlayed = kNow.addDays(-int(random() % 10));
        if (random() % 11 == 0)
            track.status = random() % 2 ? "generating" : "failed";
        track.hasLyrics = random() % 2;
        track.mood = moods.at(int(random() % std::min<qsizetype>(moodsKinds, moods.size())));
        track.style = styles.at(int(random() % std::min<qsizetype>(moodsKinds, styles.size())));
        tracks << track;
    }
    return tracks;
}

} // namespace

TEST_F(ShelvesTest, ShelvesTakenOffTheTopAreThoseOfTheWholeLibraryInOrder) {
    struct Case {
        const char *name;
        QList<MusicTrack> tracks;
        QSet<QString> exclude;
        int limit;
    };
    const QList<MusicTrack> one = tiedLibrary(1, 1, 5);
    QList<MusicTrack> sameEverything;
    for (int i = 0; i < 40; ++i) {
        MusicTrack track = made("same", 3, 1);
        track.name = QString("n%1").arg(i);
        track.mood = "Calm";
        sameEverything << track;
    }
    const Case cases[] = {
        {"ties of every kind", tiedLibrary(400, 3, 5), {}, 20},
        {"one mood and style: the walk reads to the end", tiedLibrary(300, 5, 1), {}, 20},
        {"few moods, some excluded", tiedLibrary(250, 11, 2), {"s1", "s2", "s40", "s77"}, 30},
        {"more asked than there are", tiedLibrary(30, 13, 5), {}, 100},
        {"a big library", tiedLibrary(1500, 17, 5), {"s9"}, 20},
        {"every key the same", sameEverything, {}, 20},
        {"one track", one, {}, 20},
        {"nothing", {}, {}, 20},
        {"nothing asked", tiedLibrary(50, 19, 5), {}, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(names(MusicShelves::quickPicks(c.tracks, c.exclude)),
                  names(quickPicksOverTheWhole(c.tracks, c.exclude)))
            << c.name;
        EXPECT_EQ(names(MusicShelves::recentlyAdded(c.tracks, c.exclude, c.limit)),
                  names(recentlyAddedOverTheWhole(c.tracks, c.exclude, c.limit)))
            << c.name;
        EXPECT_EQ(names(MusicShelves::ranked(c.tracks)), names(fullyRanked(c.tracks))) << c.name;
        EXPECT_EQ(MusicShelves::readyCount(c.tracks), MusicShelves::ready(c.tracks).size()) << c.name;
    }
}
