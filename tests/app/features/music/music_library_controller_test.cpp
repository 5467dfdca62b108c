// The music library's controller: the search ranking, the list order, the signature
// that drops unchanged library lists, the rules of incoming links; then the controller
// over the embedded document store (the live library, the current avatar, paging,
// playlists and their labels, the shelves) and playing through the real player with
// audio output "null" on generated songs.
#include "features/main/view/music/music_library_controller.h"

#include "app/features/music/music_library_fixture.h"
#include "app/services/music/audio_fixtures.h"
#include "core/api_client.h"
#include "features/main/controller/home_controller.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/documents/sqlite_document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/app_links/app_link_service.h"
#include "services/app_links/link_navigator.h"
#include "services/music/library/music_history.h"
#include "services/music/library/playlist_service.h"
#include "services/music/music_recommendations.h"
#include "services/music/music_service.h"
#include "services/music/music_shelves.h"
#include "services/music/player/background_music_service.h"
#include "support/fake_http_server.h"
#include "support/forwarding_document_store.h"
#include "support/scoped_time_zone.h"
#include "support/store_test.h"
#include "support/test_accounts.h"

#include <QCryptographicHash>
#include <QDir>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <functional>

#include <gtest/gtest.h>

using namespace qm;

namespace {

MusicTrack libraryTrack(const QString &id, const QString &title, std::optional<qint64> plays = std::nullopt) {
    MusicTrack t;
    t.name = title;
    t.title = title;
    t.url = "music/u/" + id + ".mp3";
    t.path = t.url;
    t.musicId = id;
    t.status = QStringLiteral("completed");
    t.playCount = plays;
    return t;
}

int scoreFor(const MusicTrack &track, const QString &query) {
    const QString normalized = MusicLibraryController::normalizeForSearch(query);
    return MusicLibraryController::searchScore(track, normalized, normalized.split(' ', Qt::SkipEmptyParts));
}

QStringList idsOf(const QList<MusicTrack> &tracks) {
    QStringList ids;
    for (const MusicTrack &t : tracks)
        ids << t.musicId.value_or(t.name);
    return ids;
}

} // namespace

TEST(MusicSearchRulesTest, ScoresFollowTheFieldTable) {
    MusicTrack loveSong = libraryTrack("a", "Love-Song");
    MusicTrack chill = libraryTrack("b", "Evening");
    chill.tags = {"chill"};
    MusicTrack twenty = libraryTrack("c", "Rain", 20);
    MusicTrack fifty = libraryTrack("d", "Rain", 50);
    MusicTrack three = libraryTrack("e", "Rain", 3);
    MusicTrack generating = libraryTrack("f", "Rain");
    generating.status = QStringLiteral("generating");
    MusicTrack lateLyrics = libraryTrack("g", "Quiet");
    lateLyrics.lyricsPlain = QString(330, QLatin1Char('x')) + QStringLiteral(" harbour");
    MusicTrack earlyLyrics = libraryTrack("h", "Quiet");
    earlyLyrics.lyricsPlain = QStringLiteral("down by the harbour");
    MusicTrack energetic = libraryTrack("i", "Pulse");
    energetic.energy = QStringLiteral("high");
    MusicTrack byArtist = libraryTrack("j", "Untold");
    byArtist.storedArtist = QStringLiteral("Nova Lane");

    struct Case {
        const char *what;
        MusicTrack track;
        QString query;
        int score;
    };
    const QList<Case> cases = {
        {"exact title after hyphens fold, two token bonuses", loveSong, "love song", 700 + 95 + 60},
        {"a single tag", chill, "chill", 200 + 18},
        {"20 plays", twenty, "rain", 700 + 95 + 120},
        {"50 plays count as 20", fifty, "rain", 700 + 95 + 120},
        {"3 plays", three, "rain", 700 + 95 + 18},
        {"generating earns 10", generating, "rain", 700 + 95 + 10},
        {"title prefix", loveSong, "love", 480 + 95},
        {"title contains", loveSong, "song", 360 + 60},
        {"lyrics past 320 characters are not searched", lateLyrics, "harbour", -1},
        {"lyrics inside the first 320", earlyLyrics, "harbour", 50 + 12},
        {"energy has only its token bonus", energetic, "high", 18},
        {"artist exact", byArtist, "nova lane", 560 + 72 + 44},
        {"a token found nowhere excludes", loveSong, "love rain", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(scoreFor(c.track, c.query), c.score) << c.what;
}

TEST(MusicSearchRulesTest, NormalisingFoldsCaseDashesAndSpaces) {
    const QList<std::pair<QString, QString>> cases = {
        {"  Love--Song__Two  ", "love song two"}, {"a \t b", "a b"}, {"---", ""}, {"   ", ""}, {"", ""},
    };
    for (const auto &[text, normalized] : cases)
        EXPECT_EQ(MusicLibraryController::normalizeForSearch(text), normalized) << text.toStdString();
}

TEST(MusicSearchRulesTest, ListsPutGeneratingFirstThenNewest) {
    MusicTrack old = libraryTrack("old", "Old");
    old.createdAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
    MusicTrack fresh = libraryTrack("new", "New");
    fresh.createdAt = QDateTime(QDate(2026, 4, 1), QTime(9, 0), Qt::UTC);
    MusicTrack undated = libraryTrack("undated", "Undated");
    MusicTrack making = libraryTrack("making", "Making");
    making.status = QStringLiteral("generating");
    making.createdAt = QDateTime(QDate(2025, 1, 1), QTime(9, 0), Qt::UTC);
    QList<MusicTrack> list = {undated, old, making, fresh};
    MusicLibraryController::sortForList(list);
    EXPECT_EQ(idsOf(list), (QStringList{"making", "new", "old", "undated"}));
}

TEST(MusicSearchRulesTest, AnUndatedTrackSortsAsMadeAtTheEpochsLocalMidnight) {
    // In Auckland 1 January 1970 began at noon on 31 December, UTC: a song made at 18:00
    // UTC that day is newer than the undated one there.
    test::ScopedTimeZone zone("Pacific/Auckland");
    MusicTrack evening = libraryTrack("evening", "Evening");
    evening.createdAt = QDateTime(QDate(1969, 12, 31), QTime(18, 0), Qt::UTC);
    MusicTrack undated = libraryTrack("undated", "Undated");
    QList<MusicTrack> list = {undated, evening};
    MusicLibraryController::sortForList(list);
    EXPECT_EQ(idsOf(list), (QStringList{"evening", "undated"}));
}

TEST(MusicSearchRulesTest, TheSignatureIgnoresTitlesButNotStateOrAddresses) {
    const QList<MusicTrack> base = {libraryTrack("a", "A"), libraryTrack("b", "B")};
    const QString signature = MusicLibraryController::tracksSignature(base);
    QList<MusicTrack> renamed = base;
    renamed[0].title = QStringLiteral("Another title");
    renamed[0].playCount = 9;
    EXPECT_EQ(MusicLibraryController::tracksSignature(renamed), signature);
    QList<MusicTrack> withArt = base;
    withArt[1].artworkUrl = QStringLiteral("https://img.example/b.jpg");
    EXPECT_NE(MusicLibraryController::tracksSignature(withArt), signature);
    QList<MusicTrack> reordered = {base.at(1), base.at(0)};
    EXPECT_NE(MusicLibraryController::tracksSignature(reordered), signature);
    QList<MusicTrack> finished = base;
    finished[0].url.clear();
    EXPECT_NE(MusicLibraryController::tracksSignature(finished), signature);
    EXPECT_EQ(MusicLibraryController::tracksSignature({}), "0:");
}

TEST(MusicSearchRulesTest, TheDigestIsThatOfTheWholeSignature) {
    const auto whole = [](const QList<MusicTrack> &tracks) {
        const QString signature = MusicLibraryController::tracksSignature(tracks);
        return QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char *>(signature.constData()),
                                                       signature.size() * qsizetype(sizeof(QChar))),
                                        QCryptographicHash::Sha1);
    };
    MusicTrack bare;
    bare.path = QStringLiteral("music/u/bare.mp3");
    MusicTrack full = libraryTrack("full", "Full");
    full.status = QStringLiteral("generating");
    full.stageLabel = QStringLiteral("Mixing \u00e9");
    full.errorMessage = QStringLiteral("");
    full.artworkUrl = QStringLiteral("https://img.example/f.jpg");
    full.videoUrl = QStringLiteral("https://v.example/f.mp4");
    full.isPublished = true;
    MusicTrack failed = libraryTrack("failed", "Failed");
    failed.status = QStringLiteral("failed");
    failed.errorMessage = QStringLiteral("no|pipe;here");
    failed.url.clear();
    QList<MusicTrack> many;
    for (int i = 0; i < 500; ++i)
        many << libraryTrack(QStringLiteral("m%1").arg(i), QStringLiteral("M"));
    const QList<QList<MusicTrack>> cases = {{}, {bare}, {full}, {failed, bare, full}, many};
    for (const QList<MusicTrack> &tracks : cases)
        EXPECT_EQ(MusicLibraryController::signatureDigest(tracks), whole(tracks)) << tracks.size();
    EXPECT_NE(MusicLibraryController::signatureDigest({full}), MusicLibraryController::signatureDigest({failed}));
}

TEST(MusicSearchRulesTest, LinksOpenOnlyWebAddresses) {
    EXPECT_TRUE(MusicLibraryController::isPlayableLinkAddress("https://cdn.example/a.mp3"));
    EXPECT_TRUE(MusicLibraryController::isPlayableLinkAddress("http://cdn.example/a.mp3"));
    EXPECT_FALSE(MusicLibraryController::isPlayableLinkAddress("file:///etc/passwd"));
    EXPECT_FALSE(MusicLibraryController::isPlayableLinkAddress("/home/someone/.ssh/id_ed25519"));
    EXPECT_FALSE(MusicLibraryController::isPlayableLinkAddress("javascript:alert(1)"));
    EXPECT_FALSE(MusicLibraryController::isPlayableLinkAddress("https://"));
}

TEST(MusicSearchRulesTest, DayIdsArePadded) {
    EXPECT_EQ(MusicLibraryController::dateDocId(QDate(2026, 3, 4)), "2026-03-04");
    EXPECT_EQ(MusicLibraryController::dateDocId(QDate(987, 11, 21)), "0987-11-21");
}

namespace {

class MusicLibraryControllerTest : public test::MusicLibraryFixture {
protected:
    MusicLibraryControllerTest() : MusicLibraryFixture(QStringLiteral("music")) {}
    static QVariantMap song(const QString &id, const QString &created, const QVariantMap &extra = {}) {
        QVariantMap row{{"music_url", "music/u/" + id + ".mp3"},
                        {"title", "Song " + id},
                        {"music_id", id},
                        {"status", "completed"},
                        {"avatarId", "av1"},
                        {"created_at", created}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            row.insert(it.key(), it.value());
        return row;
    }
    void storeDay(const QString &day, const QVariantList &songs) {
        put("users/" + uid + "/music/" + day, {{"songs", songs}});
    }
    std::shared_ptr<MusicLibraryController> start() {
        auto controller = MusicLibraryController::getOrCreate();
        EXPECT_TRUE(until([&] { return controller->currentAvatarId() == QString("av1"); }));
        return controller;
    }
};

} // namespace

TEST_F(MusicLibraryControllerTest, TheLiveLibraryKeepsTheAvatarsTracksAndDropsUnchangedLists) {
    storeDay("2026-04-30", {song("a1", "2026-04-30T10:00:00Z"), song("a2", "2026-04-30T11:00:00Z"),
                            song("b1", "2026-04-30T12:00:00Z", {{"avatarId", "av2"}})});
    auto controller = start();
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 2; }));
    EXPECT_FALSE(controller->isLoading());
    EXPECT_EQ(controller->tracks().size(), 3);
    EXPECT_EQ(controller->currentAvatarDisplayName(), "Nova");
    EXPECT_EQ(idsOf(controller->getFilteredTracks()), (QStringList{"a2", "a1"}));
    const int taken = controller->acceptedUpdates();

    // Only a title changed: the list is the same library state.
    storeDay("2026-04-30",
             {song("a1", "2026-04-30T10:00:00Z", {{"title", "Renamed"}}), song("a2", "2026-04-30T11:00:00Z"),
              song("b1", "2026-04-30T12:00:00Z", {{"avatarId", "av2"}})});
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(controller->acceptedUpdates(), taken);

    // A cover arrived: taken.
    storeDay("2026-04-30",
             {song("a1", "2026-04-30T10:00:00Z", {{"title", "Renamed"}, {"image_url", "https://img.example/a1.jpg"}}),
              song("a2", "2026-04-30T11:00:00Z"), song("b1", "2026-04-30T12:00:00Z", {{"avatarId", "av2"}})});
    ASSERT_TRUE(until([&] { return controller->acceptedUpdates() > taken; }));
    EXPECT_TRUE(controller->isOwnTrack(controller->avatarTracks().first()));
    MusicTrack stranger = libraryTrack("zz", "Not mine");
    EXPECT_FALSE(controller->isOwnTrack(stranger));
    // The person's track of another of their avatars is in the library but not the current avatar's.
    const auto otherAvatars = std::find_if(controller->tracks().cbegin(), controller->tracks().cend(),
                                           [](const MusicTrack &t) { return t.musicId == QStringLiteral("b1"); });
    ASSERT_NE(otherAvatars, controller->tracks().cend());
    EXPECT_FALSE(controller->isOwnTrack(*otherAvatars));
}

TEST_F(MusicLibraryControllerTest, TheLikedMarksRedrawTheLibraryOnlyWhenTheyChange) {
    storeDay("2026-04-30", {song("a1", "2026-04-30T10:00:00Z"), song("a2", "2026-04-30T11:00:00Z")});
    auto controller = start();
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 2; }));
    ASSERT_TRUE(test::settle());
    EXPECT_TRUE(controller->likedPublishedMusicIds().isEmpty());
    QSignalSpy changes(controller.get(), &MusicLibraryController::libraryChanged);
    run(controller->refreshUserLikedPublishedMusicIds());
    EXPECT_EQ(changes.size(), 0);

    // The older song goes first on the speed dial once it is liked.
    EXPECT_EQ(idsOf(controller->getSpeedDialTracks()).first(), "a2");
    put("music/a1/likes/" + uid, {{"userId", uid}});
    run(controller->refreshUserLikedPublishedMusicIds());
    EXPECT_EQ(controller->likedPublishedMusicIds(), QStringList{"a1"});
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(idsOf(controller->getSpeedDialTracks()).first(), "a1");
    run(controller->refreshUserLikedPublishedMusicIds());
    EXPECT_EQ(changes.size(), 1);

    run(platform::Platform::instance().documents().remove(platform::DocumentStore::doc("music/a1/likes/" + uid)));
    run(controller->refreshUserLikedPublishedMusicIds());
    EXPECT_TRUE(controller->likedPublishedMusicIds().isEmpty());
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(MusicLibraryControllerTest, PagesAreTwentyThenFifteenOlderTracks) {
    // 40 songs on 40 days, newest last.
    for (int day = 0; day < 40; ++day) {
        const QDate date = QDate(2026, 3, 1).addDays(day);
        storeDay(MusicLibraryController::dateDocId(date),
                 {song(QStringLiteral("s%1").arg(day, 2, 10, QLatin1Char('0')),
                       date.toString(Qt::ISODate) + QStringLiteral("T09:00:00Z"))});
    }
    auto controller = start();
    ASSERT_TRUE(until([&] { return controller->tracks().size() == 40; }));
    run(controller->loadTracks());
    EXPECT_EQ(controller->tracks().size(), MusicLibraryController::kFirstPage);
    ASSERT_TRUE(controller->lastLoadedDate());
    const QString firstCursor = *controller->lastLoadedDate();
    run(controller->loadMoreTracks());
    EXPECT_EQ(controller->tracks().size(), MusicLibraryController::kFirstPage + MusicLibraryController::kNextPage);
    EXPECT_LT(*controller->lastLoadedDate(), firstCursor);
    run(controller->loadMoreTracks());
    EXPECT_EQ(controller->tracks().size(), 40);
    EXPECT_TRUE(controller->hasMoreTracks());
    run(controller->loadMoreTracks());
    EXPECT_FALSE(controller->hasMoreTracks());
    EXPECT_EQ(controller->tracks().size(), 40);
    QSet<QString> distinct;
    for (const MusicTrack &t : controller->tracks())
        distinct.insert(*t.musicId);
    EXPECT_EQ(distinct.size(), 40);
}

TEST_F(MusicLibraryControllerTest, TypingOnGivesWhatAFreshSearchGivesAlsoAfterTheLibraryChanged) {
    const QVariantList songs{
        song("a1", "2026-04-30T10:00:00Z", {{"title", "Love Song"}}),
        song("a2", "2026-04-30T11:00:00Z", {{"title", "Lovely Day"}, {"mood", "Calm"}}),
        song("a3", "2026-04-30T12:00:00Z", {{"title", "Low Tide"}, {"tags", QVariantList{"love"}}}),
        song("a4", "2026-04-30T13:00:00Z", {{"title", "Glow"}, {"play_count", 9}}),
        song("a5", "2026-04-30T14:00:00Z", {{"title", "Song for Rain"}})};
    storeDay("2026-04-30", songs);
    auto controller = start();
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 5; }));
    // The same tracks in a list of their own are ranked from scratch every time.
    auto fresh = [&] {
        QList<MusicTrack> copy = controller->avatarTracks();
        copy.detach();
        return idsOf(controller->getSearchResults(copy));
    };
    const QStringList typed{"l", "lo", "lov", "love", "love s", "love so", "love s", "lo", "l", "g", "gl", ""};
    for (const QString &query : typed) {
        controller->setSearchQuery(query);
        EXPECT_EQ(idsOf(controller->getFilteredTracks()), fresh()) << query.toStdString();
    }
    controller->setSearchQuery("lo");
    EXPECT_EQ(idsOf(controller->getFilteredTracks()), (QStringList{"a3", "a2", "a1", "a4"}));

    // Renamed between two keystrokes: the next one sees the new title.
    QVariantList renamed = songs;
    QVariantMap glow = renamed[3].toMap();
    glow["title"] = "Lovesick";
    glow["image_url"] = "https://img.example/a4.jpg";
    renamed[3] = glow;
    const int taken = controller->acceptedUpdates();
    storeDay("2026-04-30", renamed);
    ASSERT_TRUE(until([&] { return controller->acceptedUpdates() > taken; }));
    controller->setSearchQuery("lov");
    EXPECT_EQ(idsOf(controller->getFilteredTracks()), fresh());
    EXPECT_TRUE(idsOf(controller->getFilteredTracks()).contains("a4"));
}

TEST_F(MusicLibraryControllerTest, PlaylistsLabelsAndSearchWithinTheSelection) {
    storeDay("2026-04-30", {song("a1", "2026-04-30T10:00:00Z", {{"title", "Rain Dance"}, {"mood", "Calm"}}),
                            song("a2", "2026-04-30T11:00:00Z", {{"title", "Sunrise"}, {"mood", "Calm"}}),
                            song("a3", "2026-04-30T12:00:00Z",
                                 {{"title", "Rainfall"}, {"status", "generating"}, {"music_url", ""}})});
    auto controller = start();
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 3; }));
    QStringList notices;
    QList<int> durations;
    QObject::connect(controller.get(), &MusicLibraryController::notice,
                     [&](const QString &title, const QString &message, const QString &, int durationMs) {
                         notices << title + ": " + message;
                         durations << durationMs;
                     });
    const std::optional<MusicPlaylist> made = run(controller->createPlaylist("Road Trip"));
    ASSERT_TRUE(made);
    EXPECT_FALSE(run(controller->createPlaylist("Road Trip")));
    run(controller->addTrackToPlaylist(made->id, controller->avatarTracks().last()));
    MusicTrack noId = libraryTrack("x", "No id");
    noId.musicId.reset();
    run(controller->addTrackToPlaylist(made->id, noId));
    EXPECT_EQ(notices, (QStringList{"Playlist Created: Road Trip created successfully",
                                    "Error: A playlist with this name already exists",
                                    "Added to Playlist: Rain Dance added successfully",
                                    "Error: Failed to add track: Track has no music ID"}));
    // Successes stay 2 s, refusals 3 s.
    EXPECT_EQ(durations, (QList<int>{2000, 3000, 2000, 3000}));
    ASSERT_TRUE(until([&] { return controller->playlists().size() == 1; }));

    EXPECT_EQ(controller->selectedPlaylistLabel(), "Library");
    controller->selectPlaylist(made->id);
    EXPECT_EQ(controller->selectedPlaylistLabel(), "Road Trip");
    EXPECT_EQ(idsOf(controller->getFilteredTracks()), (QStringList{"a1"}));
    controller->selectPlaylist(MusicLibraryController::kAllTracks);
    EXPECT_EQ(controller->selectedPlaylistLabel(), "All tracks");
    EXPECT_EQ(idsOf(controller->getFilteredTracks()), (QStringList{"a3", "a2", "a1"}));
    controller->setSearchQuery("rain");
    EXPECT_TRUE(controller->hasSearchQuery());
    // The generating track matches by prefix and earns its 10 points.
    EXPECT_EQ(idsOf(controller->getFilteredTracks()), (QStringList{"a3", "a1"}));
    controller->setSearchQuery("-_-");
    EXPECT_TRUE(controller->hasSearchQuery());
    EXPECT_EQ(idsOf(controller->getFilteredTracks()), (QStringList{"a3", "a2", "a1"}));
    controller->setSearchQuery("   ");
    EXPECT_FALSE(controller->hasSearchQuery());
    // Without a query any list comes back in list order.
    const QList<MusicTrack> given = {controller->avatarTracks().at(1), controller->avatarTracks().at(2),
                                     controller->avatarTracks().at(0)};
    EXPECT_EQ(idsOf(controller->getSearchResults(given)), (QStringList{"a3", "a2", "a1"}));
    controller->setSearchQuery("-_-");
    EXPECT_EQ(idsOf(controller->getSearchResults(given)), (QStringList{"a3", "a2", "a1"}));
    controller->setSearchQuery("");
    controller->selectPlaylist(QStringLiteral("gone"));
    EXPECT_EQ(controller->selectedPlaylistLabel(), "Playlist");
    EXPECT_TRUE(controller->getFilteredTracks().isEmpty());
    controller->selectPlaylist(MusicLibraryController::kRecentlyPlayed);
    EXPECT_EQ(controller->selectedPlaylistLabel(), "Recently played");

    // The shelves' queries: only ready tracks; the moods group the two calm songs.
    EXPECT_EQ(controller->getTotalRecentlyAddedCount(), 2);
    EXPECT_EQ(controller->topMoodLabel(), "Calm");
    EXPECT_EQ(idsOf(controller->getGeneratingTracks()), (QStringList{"a3"}));
    ASSERT_TRUE(controller->getTopTrack());
    EXPECT_EQ(controller->getTopTrack()->musicId, "a2");

    controller->openSearch();
    EXPECT_TRUE(controller->isSearchOpen());
    controller->closeSearch();
    EXPECT_FALSE(controller->isSearchOpen());
    EXPECT_EQ(controller->searchQuery(), "");
    controller->searchMood("  Calm ");
    EXPECT_EQ(controller->searchQuery(), "Calm");
    EXPECT_TRUE(controller->isSearchOpen());
}

TEST_F(MusicLibraryControllerTest, RecentlyPlayedListsTheAvatarsPlaylistUntilTheHistoryIsLoaded) {
    storeDay("2026-04-30",
             {song("a1", "2026-04-30T10:00:00Z"), song("b1", "2026-04-30T11:00:00Z", {{"avatarId", "av2"}})});
    put("users/" + uid + "/playlists/recently_played",
        {{"name", "Recently played"}, {"is_system", true}, {"track_ids", QVariantList{"b1", "a1"}}});
    auto controller = start();
    ASSERT_TRUE(until([&] { return controller->tracks().size() == 2 && controller->recentlyPlayedPlaylist(); }));
    controller->selectPlaylist(MusicLibraryController::kRecentlyPlayed);
    // Before the history was read: the recently played ids over the avatar's tracks.
    EXPECT_EQ(idsOf(controller->getFilteredTracks()), (QStringList{"a1"}));
    // Once read (here empty, so complete): the history rows, over every avatar's tracks.
    run(MusicHistory::instance().loadFirst());
    ASSERT_EQ(MusicHistory::instance().loadedFor(), uid);
    EXPECT_EQ(idsOf(controller->getFilteredTracks()), (QStringList{"b1", "a1"}));
}

TEST_F(MusicLibraryControllerTest, SignOutEmptiesThePlaylists) {
    auto controller = start();
    run(controller->createPlaylist("Focus"));
    ASSERT_TRUE(until([&] { return controller->playlists().size() == 1; }));
    signOutIfSignedIn();
    EXPECT_TRUE(until([&] { return controller->playlists().isEmpty(); }));
    EXPECT_FALSE(controller->recentlyPlayedPlaylist());
}

TEST_F(MusicLibraryControllerTest, PlayingQueuesTheShownListAndRecordsThePlay) {
    QTemporaryDir dir;
    ASSERT_TRUE(test::writeAudioFile(dir.filePath("one.mp3"), test::silentMp3(3)));
    ASSERT_TRUE(test::writeAudioFile(dir.filePath("two.mp3"), test::silentMp3(3)));
    storeDay("2026-04-30", {song("p1", "2026-04-30T10:00:00Z", {{"music_url", dir.filePath("one.mp3")}}),
                            song("p2", "2026-04-30T11:00:00Z", {{"music_url", dir.filePath("two.mp3")}}),
                            song("p3", "2026-04-30T12:00:00Z", {{"status", "generating"}, {"music_url", ""}})});
    auto controller = start();
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 3; }));
    ASSERT_TRUE(until([&] { return controller->servicesReady(); }));
    BackgroundMusicService &player = BackgroundMusicService::instance();
    QSignalSpy currentChanges(controller.get(), &MusicLibraryController::currentTrackChanged);

    // A generating track never plays.
    const MusicTrack generating = controller->getFilteredTracks().first();
    ASSERT_TRUE(generating.isGenerating());
    run(controller->play(generating));
    EXPECT_FALSE(player.currentTrack());
    EXPECT_FALSE(controller->currentTrack());
    EXPECT_EQ(currentChanges.count(), 0);
    EXPECT_FALSE(controller->hasAutoExpandedPlayer());
    EXPECT_FALSE(controller->isPlayerVisible());

    controller->selectPlaylist(MusicLibraryController::kAllTracks);
    const QList<MusicTrack> ready = MusicShelves::ready(controller->avatarTracks());
    ASSERT_EQ(ready.size(), 2);
    const MusicTrack first = ready.at(0);
    run(controller->play(first, false));
    // The player starts a choice after its short debounce, on virtual time.
    auto playingTrack = [&](const MusicTrack &t) {
        return test::waitUntil(
            [&] {
                clock.advance(20);
                return player.isPlaying() && player.currentTrack() && player.currentTrack()->musicId == t.musicId;
            },
            10'000);
    };
    ASSERT_TRUE(playingTrack(first));
    EXPECT_EQ(player.currentTrack()->musicId, first.musicId);
    // The controller reads the player's current track through and says when it changed.
    ASSERT_TRUE(controller->currentTrack());
    EXPECT_EQ(*controller->currentTrack(), *player.currentTrack());
    EXPECT_GE(currentChanges.count(), 1);
    const int changesForFirst = currentChanges.count();
    // It reads the player's playing flag through too, and says when it turns.
    EXPECT_TRUE(controller->isPlaying());
    QSignalSpy playingChanges(controller.get(), &MusicLibraryController::playingChanged);
    run(controller->togglePlayPause());
    EXPECT_TRUE(until([&] { return !player.isPlaying(); }));
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(playingChanges.count(), 1);
    EXPECT_EQ(currentChanges.count(), changesForFirst) << "a pause is no change of track";
    run(controller->togglePlayPause());
    EXPECT_TRUE(until([&] { return player.isPlaying(); }));
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_EQ(playingChanges.count(), 2);
    clock.advance(500);
    EXPECT_EQ(currentChanges.count(), changesForFirst) << "the position moving on is no change of track";
    EXPECT_EQ(idsOf(player.playlist()), idsOf(controller->getFilteredTracks()));
    // The automatic opening was used up although this play asked for none.
    EXPECT_TRUE(controller->hasAutoExpandedPlayer());
    EXPECT_FALSE(controller->isPlayerExpanded());
    EXPECT_TRUE(controller->isPlayerVisible());
    EXPECT_EQ(MusicShelves::ready(controller->avatarTracks()).at(0).playCount, 1);

    // Within a shelf: the shelf is the queue.
    const MusicTrack second = ready.at(1);
    run(controller->playInContext(second, {second}));
    ASSERT_TRUE(playingTrack(second));
    EXPECT_EQ(idsOf(player.playlist()), (QStringList{*second.musicId}));
    EXPECT_EQ(controller->currentTrack()->musicId, second.musicId);
    EXPECT_GT(currentChanges.count(), changesForFirst);
    EXPECT_FALSE(controller->isPlayerExpanded());

    // A link to a file outside our storage is not played.
    run(controller->handleNavigationArguments(QVariantMap{{"trackUrl", dir.filePath("one.mp3")}}));
    clock.advance(1'000);
    EXPECT_EQ(player.currentTrack()->musicId, second.musicId);
    // A link to the playing track only opens the player.
    run(controller->handleNavigationArguments(*second.musicId));
    EXPECT_TRUE(controller->isPlayerExpanded());
    run(controller->playAll({}));
    EXPECT_EQ(player.currentTrack()->musicId, second.musicId);
}

// ---- deleting and renaming, against the real store and storage

namespace {

// The embedded store, with song-bucket writes (transactions) failing while asked.
class BucketWritesFail final : public test::ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    bool failing = false;
    QString why = QStringLiteral("the store is offline");
    QCoro::Task<void> runTransaction(platform::TransactionFunction fn, platform::TransactionOptions o) override {
        if (failing)
            throw platform::DocumentStoreError(QStringLiteral("unavailable"), why);
        co_await ForwardingDocumentStore::runTransaction(std::move(fn), o);
    }
};

class MusicTrackActionsTest : public MusicLibraryControllerTest {
protected:
    void SetUp() override {
        store = std::make_shared<BucketWritesFail>(
            std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("action-docs"))));
        platform::Platform::instance().setDocuments(store);
        MusicLibraryControllerTest::SetUp();
        backend.routePrefix("DELETE", "/api/music/embedding/").json(200, QVariantMap{{"deleted", true}});
    }
    QVariantMap doc(const QString &path) {
        const auto snapshot = run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path)));
        return snapshot.exists ? snapshot.data : QVariantMap();
    }
    bool exists(const QString &path) {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path))).exists;
    }
    void storeObject(const QString &path) {
        auto upload = platform::Platform::instance().storage().putData(path, QByteArray("ID3 audio"));
        run(upload->result());
    }
    bool objectExists(const QString &path) {
        try {
            run(platform::Platform::instance().storage().getData(path));
            return true;
        } catch (const std::exception &) {
            return false;
        }
    }
    QStringList songIds(const QString &day) {
        QStringList ids;
        for (const QVariant &row : doc("users/" + uid + "/music/" + day).value("songs").toList())
            ids << row.toMap().value("music_id").toString();
        return ids;
    }
    MusicTrack shown(const std::shared_ptr<MusicLibraryController> &controller, const QString &id) {
        for (const MusicTrack &t : controller->avatarTracks()) {
            if (t.musicId == id)
                return t;
        }
        ADD_FAILURE() << "no track " << id.toStdString();
        return {};
    }
    std::shared_ptr<BucketWritesFail> store;
    QList<std::pair<QString, QString>> notices;
    void listen(const std::shared_ptr<MusicLibraryController> &controller) {
        QObject::connect(controller.get(), &MusicLibraryController::notice, controller.get(),
                         [this](const QString &title, const QString &message, const QString &) {
                             notices.append({title, message});
                         });
    }
};

} // namespace

TEST_F(MusicTrackActionsTest, DeleteRemovesTheEntryThenTheFilesAndThePublishedCopy) {
    const QString audio = "music/" + uid + "/a1.mp3";
    const QString art = "music_art/" + uid + "/a1.png";
    const QString bareArt = "music_art/" + uid + "/c1.png";
    storeObject(audio);
    storeObject(art);
    storeObject(bareArt);
    // Artwork is stored as the address storage hands out for the picture.
    const QString artAddress = run(platform::Platform::instance().storage().downloadUrl(art)).toString();
    storeDay("2026-04-30",
             {song("a1", "2026-04-30T10:00:00Z",
                   {{"music_url", audio}, {"isPublished", true}, {"globalMusicId", "g1"}, {"image_url", artAddress}}),
              song("a2", "2026-04-30T11:00:00Z")});
    storeDay("2026-04-29", {song("b1", "2026-04-29T10:00:00Z",
                                 {{"image_url", "https://img.example.com/b1.png"}, {"music_url", "music/u/b1.mp3"}})});
    storeDay("2026-04-28", {song("c1", "2026-04-28T10:00:00Z", {{"image_url", bareArt}})});
    put("users/" + uid + "/music_tracks/a1", {{"title", "Song a1"}});
    put("music/g1", {{"title", "Song a1"}, {"isPublished", true}, {"creatorId", uid}});
    auto controller = start();
    listen(controller);
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 4; }));

    run(controller->deleteTrack(shown(controller, "a1")));
    EXPECT_EQ(songIds("2026-04-30"), QStringList{"a2"});
    EXPECT_FALSE(exists("users/" + uid + "/music_tracks/a1"));
    EXPECT_FALSE(objectExists(audio));
    EXPECT_FALSE(objectExists(art));
    EXPECT_FALSE(exists("music/g1"));
    ASSERT_EQ(backend.requestsTo("/api/music/embedding/g1").size(), 1);
    EXPECT_EQ(backend.requestsTo("/api/music/embedding/g1").first().method, "DELETE");
    EXPECT_FALSE(idsOf(controller->avatarTracks()).contains("a1"));
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last(), std::make_pair(QString("Success"), QString("Track deleted successfully")));

    // The only song of its day: the day goes; not published: no published copy and no
    // backend call; another host's artwork is not ours to delete.
    const int calls = backend.requests().size();
    run(controller->deleteTrack(shown(controller, "b1")));
    EXPECT_FALSE(exists("users/" + uid + "/music/2026-04-29"));
    EXPECT_EQ(backend.requests().size(), calls);

    // An artwork given as a bare storage path is no download address: it stays.
    run(controller->deleteTrack(shown(controller, "c1")));
    EXPECT_FALSE(exists("users/" + uid + "/music/2026-04-28"));
    EXPECT_TRUE(objectExists(bareArt));
    ASSERT_TRUE(until([&] { return idsOf(controller->tracks()) == QStringList{"a2"}; }));
}

TEST_F(MusicTrackActionsTest, ADeletedTrackLeavesItsPlaylists) {
    storeDay("2026-04-30", {song("a1", "2026-04-30T10:00:00Z"), song("a2", "2026-04-30T11:00:00Z")});
    auto controller = start();
    listen(controller);
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 2; }));
    PlaylistService playlists;
    run(playlists.createPlaylist("Walks"));
    run(playlists.createPlaylist("Mix"));
    run(playlists.addTrackToPlaylist("walks", "a1"));
    run(playlists.addTrackToPlaylist("mix", "a1"));
    run(playlists.addTrackToPlaylist("mix", "a2"));

    run(controller->deleteTrack(shown(controller, "a1")));
    EXPECT_EQ(doc("users/" + uid + "/playlists/walks").value("track_ids").toStringList(), QStringList());
    EXPECT_EQ(doc("users/" + uid + "/playlists/walks").value("track_count").toLongLong(), 0);
    EXPECT_EQ(doc("users/" + uid + "/playlists/mix").value("track_ids").toStringList(), QStringList{"a2"});
    ASSERT_TRUE(until([&] {
        for (const MusicPlaylist &p : controller->playlists())
            if (p.id == "walks")
                return p.trackCount == 0;
        return false;
    }));
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last(), std::make_pair(QString("Success"), QString("Track deleted successfully")));
}

TEST_F(MusicTrackActionsTest, AFailedAddToAPlaylistSaysWhyInWordsWithoutTheAddressOrStatus) {
    storeDay("2026-04-30", {song("a1", "2026-04-30T10:00:00Z", {{"title", "Rain Dance"}})});
    auto controller = start();
    listen(controller);
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 1; }));
    const std::optional<MusicPlaylist> made = run(controller->createPlaylist("Walks"));
    ASSERT_TRUE(made);
    BucketWritesFail *failing = store.get();
    failing->failing = true;
    const QList<std::pair<QString, QString>> cases{
        {"POST http://127.0.0.1:4123/v1/documents:commit answered 503",
         "Failed to add track: The server had a problem. Try again in a moment."},
        {"the store is offline", "Failed to add track: the store is offline"},
    };
    for (const auto &[why, shown] : cases) {
        failing->why = why;
        run(controller->addTrackToPlaylist(made->id, controller->avatarTracks().last()));
        ASSERT_FALSE(notices.isEmpty());
        EXPECT_EQ(notices.last(), std::make_pair(QString("Error"), shown)) << why.toStdString();
    }
}

TEST_F(MusicTrackActionsTest, AFailedEntryWriteKeepsTheFilesThePublishedCopyAndTheTrack) {
    const QString audio = "music/" + uid + "/a1.mp3";
    storeObject(audio);
    storeDay("2026-04-30", {song("a1", "2026-04-30T10:00:00Z",
                                 {{"music_url", audio}, {"isPublished", true}, {"globalMusicId", "g1"}})});
    put("music/g1", {{"title", "Song a1"}, {"isPublished", true}});
    auto controller = start();
    listen(controller);
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 1; }));

    store->failing = true;
    run(controller->deleteTrack(shown(controller, "a1")));
    store->failing = false;
    EXPECT_EQ(songIds("2026-04-30"), QStringList{"a1"});
    EXPECT_TRUE(objectExists(audio)) << "a listed track keeps its audio";
    EXPECT_TRUE(exists("music/g1"));
    EXPECT_TRUE(backend.requestsTo("/api/music/embedding/g1").isEmpty());
    EXPECT_EQ(idsOf(controller->avatarTracks()), QStringList{"a1"}) << "the track is back on the list";
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last(), std::make_pair(QString("Error"), QString("Failed to delete track")));
}

TEST_F(MusicTrackActionsTest, RenameRefusesInOrderThenWritesTheEntryAndTheMirror) {
    storeDay("2026-04-30", {song("a1", "2026-04-30T10:00:00Z"), song("a2", "2026-04-30T11:00:00Z")});
    storeDay("2026-04-28", {song("c1", "2026-04-28T10:00:00Z")});
    put("users/" + uid + "/music_tracks/a1", {{"title", "Song a1"}, {"style", "lofi"}});
    auto controller = start();
    listen(controller);
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 3; }));
    const MusicTrack a1 = shown(controller, "a1");

    MusicTrack published = a1;
    published.isPublished = true;
    published.status = QStringLiteral("generating");
    MusicTrack generating = a1;
    generating.status = QStringLiteral("generating");
    generating.musicId.reset();
    MusicTrack failed = a1;
    failed.status = QStringLiteral("failed");
    MusicTrack local = a1;
    local.musicId.reset();
    const QList<std::pair<MusicTrack, QString>> refusals{
        {published, "This track is published. Unpublish it first \u2014 publishing it again starts its likes, views "
                    "and comments from zero."},
        {generating, "This track is still generating."},
        {failed, "This track did not finish generating."},
        {local, "This track has no library id \u2014 it may be a local file."},
    };
    QFile::remove(MusicLibraryController::musicDebugLogPath());
    for (const auto &[track, text] : refusals)
        EXPECT_EQ(run(controller->updateTrackTitle(track, "New name")), text);
    // Each refusal leaves one line in the rename log: local time, two spaces, the reason.
    {
        QFile debugLog(MusicLibraryController::musicDebugLogPath());
        EXPECT_TRUE(MusicLibraryController::musicDebugLogPath().endsWith("/quillmere/music-debug.log"));
        ASSERT_TRUE(debugLog.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(debugLog.readAll()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 4);
        EXPECT_TRUE(lines.at(0).endsWith("  rename refused: published (a1)")) << lines.at(0).toStdString();
        EXPECT_TRUE(lines.at(3).endsWith("  rename refused: musicId is null (name=" + a1.name + ")"))
            << lines.at(3).toStdString();
    }
    EXPECT_EQ(doc("users/" + uid + "/music/2026-04-30").value("songs").toList().at(0).toMap().value("title"), "Song a1")
        << "a refusal writes nothing";

    EXPECT_EQ(run(controller->updateTrackTitle(a1, "Harbour Lights")), std::nullopt);
    const QVariantList songs = doc("users/" + uid + "/music/2026-04-30").value("songs").toList();
    EXPECT_EQ(songs.at(0).toMap().value("title"), "Harbour Lights");
    EXPECT_EQ(songs.at(1).toMap().value("title"), "Song a2");
    EXPECT_EQ(doc("users/" + uid + "/music_tracks/a1").value("title"), "Harbour Lights");
    EXPECT_EQ(doc("users/" + uid + "/music_tracks/a1").value("style"), "lofi") << "the mirror is merged";
    EXPECT_EQ(shown(controller, "a1").name, "Harbour Lights");
    // The search knows the new title at once, and an untouched track keeps its entry.
    controller->setSearchQuery("harbour");
    EXPECT_EQ(idsOf(controller->getFilteredTracks()), QStringList{"a1"});
    controller->setSearchQuery("song a2");
    EXPECT_EQ(idsOf(controller->getFilteredTracks()), QStringList{"a2"});
    controller->setSearchQuery("song a1");
    EXPECT_TRUE(controller->getFilteredTracks().isEmpty());
    controller->clearSearch();
    EXPECT_EQ(notices.last(), std::make_pair(QString("Renamed"), QString("Harbour Lights")));

    // Only in its day document (no mirror): renamed there.
    EXPECT_EQ(run(controller->updateTrackTitle(shown(controller, "c1"), "Low Tide")), std::nullopt);
    EXPECT_EQ(doc("users/" + uid + "/music/2026-04-28").value("songs").toList().at(0).toMap().value("title"),
              "Low Tide");
    EXPECT_FALSE(exists("users/" + uid + "/music_tracks/c1"));

    // Gone from both: the person is told.
    MusicTrack gone = a1;
    gone.musicId = QStringLiteral("zz");
    EXPECT_EQ(run(controller->updateTrackTitle(gone, "Nothing")),
              QString("That track is not in your library any more \u2014 it may have been deleted on another device."));

    // A store that cannot write: the error, with nothing changed.
    store->failing = true;
    const auto failedWrite = run(controller->updateTrackTitle(shown(controller, "a2"), "Other"));
    store->failing = false;
    ASSERT_TRUE(failedWrite.has_value());
    EXPECT_TRUE(failedWrite->startsWith("Could not rename this track: ")) << failedWrite->toStdString();
    EXPECT_EQ(songs.at(1).toMap().value("title"), "Song a2");
    EXPECT_EQ(doc("users/" + uid + "/music/2026-04-30").value("songs").toList().at(1).toMap().value("title"),
              "Song a2");
}

// ---- sharing, the video studio, unfinished tracks and music videos

TEST(MusicTrackActionRulesTest, RetryTitlesDropOneTrailingNumberGroup) {
    const QList<std::pair<std::optional<QString>, std::optional<QString>>> cases{
        {"Night Drive (Ver. 2)", "Night Drive"},
        {"Night Drive (Track 2)", "Night Drive"},
        {"Song (3)", "Song"},
        {"  Song ( track  12 )  ", "Song"},
        {"Song (VER.4)", "Song"},
        {"Song (Live) (2)", "Song (Live)"},
        {"(2) Song", "(2) Song"},
        {"Song (Remix)", "Song (Remix)"},
        {"Song (Ver 2)", "Song (Ver 2)"},
        {"(Track 1)", std::nullopt},
        {"   ", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &[title, expected] : cases) {
        MusicTrack t;
        t.title = title;
        EXPECT_EQ(MusicLibraryController::retryTitleFor(t), expected) << title.value_or("<none>").toStdString();
    }
}

TEST(MusicTrackActionRulesTest, ShareTextsTheStudioHandOverAndTheChatLines) {
    MusicTrack t = libraryTrack("m1", "Harbour Lights");
    t.storedArtist = QStringLiteral("Mara");
    EXPECT_EQ(MusicLibraryController::shareText(t, "https://q.example/music/g1"),
              "Check out \"Harbour Lights\" by Mara on Quillmere!\n\nhttps://q.example/music/g1");
    EXPECT_EQ(MusicLibraryController::shareSubject(t), "Listen to Harbour Lights on Quillmere");

    MusicTrack bare;
    bare.name = QStringLiteral("tone.mp3");
    bare.url = QStringLiteral("https://cdn.example/tone.mp3");
    EXPECT_EQ(MusicLibraryController::shareText(bare, "L"),
              "Check out \"tone.mp3\" by Unknown Artist on Quillmere!\n\nL");
    const QVariantMap handOver = MusicLibraryController::videoStudioHandOver(bare);
    const QVariantMap expected{{"id", ""},           {"title", "tone.mp3"},
                               {"name", "tone.mp3"}, {"artist", "Unknown Artist"},
                               {"lyrics", ""},       {"lyricsLrc", ""},
                               {"mood", ""},         {"style", ""},
                               {"albumArt", ""},     {"audioUrl", "https://cdn.example/tone.mp3"},
                               {"duration", 60000},  {"durationMs", 60000}};
    EXPECT_EQ(handOver, expected);
    t.durationMs = 185'000;
    t.artworkUrl = QStringLiteral("https://img.example/a.png");
    t.lyricsPlain = QStringLiteral("la la");
    EXPECT_EQ(MusicLibraryController::videoStudioHandOver(t).value("durationMs"), 185000);
    EXPECT_EQ(MusicLibraryController::videoStudioHandOver(t).value("albumArt"), "https://img.example/a.png");
    EXPECT_EQ(MusicLibraryController::videoStudioHandOver(t).value("lyrics"), "la la");
    EXPECT_EQ(MusicLibraryController::videoStudioHandOver(t).value("id"), "m1");

    const auto [person, agent] = MusicLibraryController::musicVideoChatLines(bare);
    EXPECT_EQ(person, "Generate a music video for \"tone.mp3\" by Unknown Artist.");
    EXPECT_TRUE(agent.startsWith("\U0001F3AC Music video request received for \"tone.mp3\". Processing has started"));
}

namespace {

class RecordingNavigator final : public LinkNavigator {
public:
    bool isReady() const override { return true; }
    bool navigate(const NavigationRequest &request) override {
        requests << request;
        return accept;
    }
    bool showAssistantDrawer() override {
        ++drawers;
        return true;
    }
    bool openExternal(const QUrl &) override { return false; }
    bool openInAppBrowser(const QUrl &) override { return false; }
    QList<NavigationRequest> requests;
    int drawers = 0;
    bool accept = true;
};

class MusicTrackFlowsTest : public MusicTrackActionsTest {
protected:
    void TearDown() override {
        MusicLibraryController::setShareHandler({});
        MusicLibraryController::setTrimDialogOpener({});
        AppLinkService::instance().setNavigator(nullptr);
        Services::instance().remove<SearchAgentController>({}, true);
        MusicTrackActionsTest::TearDown();
    }
    QStringList storedStatuses(const QString &day) {
        QStringList out;
        for (const QVariant &row : doc("users/" + uid + "/music/" + day).value("songs").toList())
            out << row.toMap().value("music_id").toString() + ":" + row.toMap().value("status").toString();
        return out;
    }
};

} // namespace

TEST_F(MusicTrackFlowsTest, SharingNeedsAPublishedTrackAndCopiesTheTextAndLink) {
    storeDay("2026-04-30", {song("a1", "2026-04-30T10:00:00Z"),
                            song("a2", "2026-04-30T11:00:00Z", {{"isPublished", true}, {"globalMusicId", "g2"}})});
    auto controller = start();
    listen(controller);
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 2; }));
    QList<std::pair<QString, QString>> shared;
    MusicLibraryController::setShareHandler([&](const QString &text, const QString &subject) {
        shared.append({text, subject});
    });

    run(controller->shareMusic(shown(controller, "a1")));
    EXPECT_TRUE(shared.isEmpty());
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last(),
              std::make_pair(QString("Cannot Share"), QString("This track must be published before sharing")));
    MusicTrack noGlobalId = shown(controller, "a2");
    noGlobalId.globalMusicId.reset();
    run(controller->shareMusic(noGlobalId));
    EXPECT_TRUE(shared.isEmpty()) << "published without its public id is not shareable either";

    run(controller->shareMusic(shown(controller, "a2")));
    ASSERT_EQ(shared.size(), 1);
    EXPECT_TRUE(shared.first().first.startsWith("Check out \"Song a2\" by "));
    EXPECT_TRUE(shared.first().first.endsWith("\n\n" + AppLinkService::createMusicLink("g2")));
    EXPECT_EQ(shared.first().second, "Listen to Song a2 on Quillmere");
    EXPECT_EQ(notices.last().first, "Link Copied");
}

TEST_F(MusicTrackFlowsTest, TheVideoStudioOpensWithTheTrackOrTheFailureIsShown) {
    storeDay("2026-04-30", {song("a1", "2026-04-30T10:00:00Z", {{"mood", "Calm"}, {"duration", 90}})});
    auto controller = start();
    listen(controller);
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 1; }));

    controller->addMusicTrackToQueue(shown(controller, "a1"));
    EXPECT_EQ(notices.last().first, "Error");
    EXPECT_TRUE(notices.last().second.startsWith("Failed to open video studio: "));

    RecordingNavigator navigator;
    AppLinkService::instance().setNavigator(&navigator);
    controller->addMusicTrackToQueue(shown(controller, "a1"));
    ASSERT_EQ(navigator.requests.size(), 1);
    EXPECT_EQ(navigator.requests.first().target, "/video-studio");
    EXPECT_EQ(navigator.requests.first().arguments.value("autoGenerateScenes"), true);
    const QVariantMap handOver = navigator.requests.first().arguments.value("musicTrack").toMap();
    EXPECT_EQ(handOver.value("id"), "a1");
    EXPECT_EQ(handOver.value("mood"), "Calm");
    EXPECT_EQ(handOver.value("durationMs"), 90000);
    EXPECT_EQ(notices.last(),
              std::make_pair(QString("Video Studio"), QString("Create scenes, then add to automation queue")));
}

TEST_F(MusicTrackFlowsTest, ClearingOneFailedTrackTakesItsTwinAndKeepsTheRest) {
    storeDay("2026-04-30",
             {song("f1", "2026-04-30T10:00:00Z", {{"status", "failed"}, {"execution_id", "ex1"}, {"music_url", ""}}),
              song("f2", "2026-04-30T10:00:01Z", {{"status", "failed"}, {"execution_id", "ex1"}, {"music_url", ""}}),
              song("f3", "2026-04-30T11:00:00Z", {{"status", "failed"}, {"execution_id", "ex2"}, {"music_url", ""}}),
              song("ok", "2026-04-30T12:00:00Z")});
    auto controller = start();
    listen(controller);
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 4; }));

    run(controller->clearUnfinishedTrack(shown(controller, "f1")));
    EXPECT_EQ(idsOf(controller->avatarTracks()).size(), 2);
    EXPECT_FALSE(idsOf(controller->avatarTracks()).contains("f2"));
    EXPECT_EQ(storedStatuses("2026-04-30"), (QStringList{"f3:failed", "ok:completed"}));
    EXPECT_EQ(notices.last(), std::make_pair(QString("Cleared"), QString("Unfinished track removed.")));

    // Every failed entry at once: the menu's clean-up.
    storeDay("2026-04-29", {song("f4", "2026-04-29T10:00:00Z", {{"status", "failed"}, {"music_url", ""}})});
    notices.clear();
    run(controller->cleanupAllFailedTracks());
    EXPECT_EQ(storedStatuses("2026-04-30"), (QStringList{"ok:completed"}));
    EXPECT_FALSE(exists("users/" + uid + "/music/2026-04-29") && !storedStatuses("2026-04-29").isEmpty());
    ASSERT_GE(notices.size(), 2);
    EXPECT_EQ(notices.first(),
              std::make_pair(QString("Cleaning Up"), QString("Removing failed tracks from Firestore...")));
    EXPECT_EQ(notices.last(), std::make_pair(QString("Cleanup Complete"), QString("Removed 2 failed tracks")));
    ASSERT_TRUE(until([&] { return idsOf(controller->avatarTracks()) == QStringList{"ok"}; }));
}

TEST_F(MusicTrackFlowsTest, RetryStartsAgainUnderPlaceholdersAndDropsTheOldTrackOnlyOnceStarted) {
    storeDay("2026-04-30", {song("f1", "2026-04-30T10:00:00Z",
                                 {{"status", "failed"},
                                  {"music_url", ""},
                                  {"title", "Night Drive (Track 2)"},
                                  {"prompt", "a drive at night"}})});
    auto controller = start();
    listen(controller);
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 1; }));

    // The workflow is not there: the placeholders go, the old track stays.
    backend.route("POST", "/n8n/execute/journal-music")
        .json(404, QVariantMap{{"detail", "Music generation is not available on this computer."}})
        .json(200, QVariantMap{{"success", true}, {"execution_id", "ex9"}});
    run(controller->retryUnfinishedTrack(shown(controller, "f1")));
    ASSERT_EQ(backend.requestsTo("/n8n/execute/journal-music").size(), 1);
    const QVariantMap body = backend.requestsTo("/n8n/execute/journal-music").first().jsonMap();
    EXPECT_EQ(body.value("user_id"), uid);
    const QVariantMap journal = body.value("journal_data").toMap();
    EXPECT_EQ(journal.value("title"), "Night Drive");
    EXPECT_EQ(journal.value("music_style"), "Classical");
    EXPECT_EQ(journal.value("mood"), "Neutral");
    EXPECT_EQ(journal.value("custom_context"), "a drive at night");
    EXPECT_EQ(notices.last(),
              std::make_pair(QString("Couldn't start generation"), QString("Something went wrong. Please try again.")));
    EXPECT_EQ(idsOf(controller->avatarTracks()), QStringList{"f1"}) << "no placeholder left, the old track kept";
    EXPECT_EQ(storedStatuses("2026-04-30"), QStringList{"f1:failed"});

    // Refused for the rate limit: the backend's words instead of "Couldn't start".
    backend.route("POST", "/n8n/execute/journal-music")
        .json(429, QVariantMap{{"detail", "Rate limit exceeded. Try again in ten minutes."}})
        .json(200, QVariantMap{{"success", true}, {"execution_id", "ex9"}});
    notices.clear();
    run(controller->retryUnfinishedTrack(shown(controller, "f1")));
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices.last(),
              std::make_pair(QString("Rate limit reached"), QString("Rate limit exceeded. Try again in ten minutes.")));
    EXPECT_EQ(idsOf(controller->avatarTracks()), QStringList{"f1"});

    // Started: two placeholders show and the old track goes.
    notices.clear();
    run(controller->retryUnfinishedTrack(shown(controller, "f1")));
    ASSERT_GE(notices.size(), 2);
    EXPECT_EQ(notices.first(), std::make_pair(QString("Trying again"), QString("Generating 2 tracks...")));
    EXPECT_EQ(notices.last(), std::make_pair(QString("Music Generation Started"),
                                             QString("Tracks will appear in your library shortly!")));
    EXPECT_FALSE(idsOf(controller->avatarTracks()).contains("f1"));
    EXPECT_EQ(controller->getGeneratingTracks().size(), 2);
    EXPECT_TRUE(storedStatuses("2026-04-30").isEmpty());
}

TEST_F(MusicTrackFlowsTest, AMusicVideoIsAskedForTheTrimmedClipAndReportsTheBackendsReason) {
    storeDay(
        "2026-04-30",
        {song("a1", "2026-04-30T10:00:00Z",
              {{"music_url", backend.baseUrl() + "/a1.mp3"}, {"lyrics_plain", "stored words"}, {"duration", 200}})});
    auto controller = start();
    listen(controller);
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 1; }));
    backend.route("GET", "/a1.mp3").respond(404);

    // Nothing to trim with: said so.
    run(controller->createMusicVideo(shown(controller, "a1")));
    EXPECT_EQ(notices.last().second, "Failed to create music video: the trim dialog is not available");

    // Cancelled: no request, nothing shown.
    std::optional<QVariantMap> answer;
    QList<QString> trimmed;
    MusicLibraryController::setTrimDialogOpener([&](MusicTrack t) -> QCoro::Task<std::optional<QVariantMap>> {
        trimmed << t.name;
        co_return answer;
    });
    notices.clear();
    run(controller->createMusicVideo(shown(controller, "a1")));
    EXPECT_EQ(trimmed.size(), 1);
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(backend.requestsTo("/video/generate-music-video").isEmpty());

    // Refused by the backend: its reason.
    answer =
        QVariantMap{{"start_ms", 30000}, {"end_ms", 60000}, {"duration_ms", 30000}, {"creative_brief", QVariant()}};
    backend.route("POST", "/video/generate-music-video")
        .json(404, QVariantMap{{"detail", QVariantMap{{"message", "Music video generation is not available here."}}}})
        .json(200, QVariantMap{{"success", true}, {"execution_id", "ex7"}});
    run(controller->createMusicVideo(shown(controller, "a1")));
    ASSERT_EQ(backend.requestsTo("/video/generate-music-video").size(), 1);
    const QVariantMap body = backend.requestsTo("/video/generate-music-video").first().jsonMap();
    EXPECT_EQ(body.value("trim_start_ms"), 30000);
    EXPECT_EQ(body.value("trim_end_ms"), 60000);
    EXPECT_EQ(body.value("custom_context"), "Create a cinematic music video that tells a visual story");
    EXPECT_EQ(body.value("lyrics_plain"), "stored words") << "the file has no lyrics of its own";
    EXPECT_EQ(body.value("duration_ms"), 200000);
    EXPECT_EQ(body.value("scene_duration_seconds"), 10);
    EXPECT_EQ(notices.last(),
              std::make_pair(QString("Error"), QString("Music video generation is not available here.")));

    // Accepted: the chat opens on the request.
    RecordingNavigator navigator;
    AppLinkService::instance().setNavigator(&navigator);
    answer->insert("creative_brief", "neon rain");
    run(controller->createMusicVideo(shown(controller, "a1")));
    EXPECT_EQ(backend.requestsTo("/video/generate-music-video").last().jsonMap().value("custom_context"), "neon rain");
    EXPECT_EQ(notices.last(),
              std::make_pair(QString("Processing"), QString("Music video request received. Processing has started!")));
    EXPECT_EQ(navigator.drawers, 1);
    ASSERT_TRUE(Services::instance().tryFind<SearchAgentController>());
}

// ---- publishing from the library

TEST(MusicPublishRulesTest, ThePublishedMessageNamesOnlyTheInAppFeed) {
    const QList<std::pair<QStringList, QString>> cases{
        {{"quillmere"}, "Publishing Tide to Quillmere"},
        {{}, "Publishing Tide to "},
        {{"quillmere", "instagram"},
         "Publishing Tide to Quillmere. Caption and link copied for Instagram: paste them there to post."},
        {{"tiktok", "youtube"},
         "Publishing Tide. Caption and link copied for TikTok, YouTube: paste them there to post."},
    };
    for (const auto &[platforms, message] : cases)
        EXPECT_EQ(MusicLibraryController::publishedMessage("Tide", platforms), message)
            << platforms.join(",").toStdString();
    MusicTrack t;
    t.createdAt = QDateTime(QDate(2026, 3, 4), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(MusicLibraryController::publishDateKey(t), "2026-03-04");
}

namespace {

class MusicPublishFlowTest : public MusicTrackFlowsTest {
protected:
    void TearDown() override {
        MusicLibraryController::setPublishChooser({});
        MusicLibraryController::setUnpublishConfirmer({});
        MusicLibraryController::setProgressShower({});
        MusicTrackFlowsTest::TearDown();
    }
};

} // namespace

TEST_F(MusicPublishFlowTest, PublishingWritesThePublicCopyAndUnpublishingTakesItBackAfterAYes) {
    storeDay("2026-04-30", {song("a1", "2026-04-30T10:00:00Z", {{"mood", "Calm"}})});
    put("avatar_automation_subscriptions/" + uid,
        {{"automationAvatars",
          QVariantList{QVariantMap{{"avatarId", "other"}, {"socialAccountsConnected", QVariantList{"tiktok"}}},
                       QVariantMap{{"avatarId", "av1"}, {"socialAccountsConnected", QVariantList{"instagram"}}}}}});
    auto controller = start();
    listen(controller);
    ASSERT_TRUE(until([&] { return controller->avatarTracks().size() == 1; }));

    std::optional<QVariantMap> choice;
    QList<QVariantMap> asked;
    MusicLibraryController::setPublishChooser([&](QVariantMap input) -> QCoro::Task<std::optional<QVariantMap>> {
        asked << input;
        co_return choice;
    });
    // The blocking indicator: shown while the public copy is written or removed, and
    // what stood in the store when it went away.
    int progressShown = 0;
    QList<bool> publicCopyWhenHidden;
    MusicLibraryController::setProgressShower([&]() -> std::function<void()> {
        ++progressShown;
        return [&] { publicCopyWhenHidden << exists("music/a1"); };
    });
    // Dismissed: nothing stored, nothing said.
    run(controller->publishMusic(shown(controller, "a1")));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().value("connectedPlatforms").toStringList(), QStringList{"instagram"});
    EXPECT_EQ(asked.first().value("description"), "Song a1 by Unknown Artist");
    EXPECT_EQ(asked.first().value("avatarName"), "Nova");
    EXPECT_FALSE(exists("music/a1"));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(progressShown, 0);

    choice = QVariantMap{{"platforms", QStringList{"quillmere"}}, {"title", "  Harbour  "}, {"description", "x"}};
    run(controller->publishMusic(shown(controller, "a1")));
    ASSERT_TRUE(exists("music/a1"));
    EXPECT_EQ(doc("music/a1").value("title").toString(), "Harbour");
    EXPECT_EQ(notices.last(), std::make_pair(QString("Music Published"), QString("Publishing Song a1 to Quillmere")));
    ASSERT_TRUE(until([&] { return shown(controller, "a1").isPublished; }));
    EXPECT_EQ(shown(controller, "a1").globalMusicId, QString("a1"));
    EXPECT_EQ(progressShown, 1);
    EXPECT_EQ(publicCopyWhenHidden, QList<bool>{true}) << "hidden once the copy was written";

    // Unpublishing asks first; a no changes nothing.
    bool yes = false;
    int askedToConfirm = 0;
    MusicLibraryController::setUnpublishConfirmer([&](MusicTrack) -> QCoro::Task<bool> {
        ++askedToConfirm;
        co_return yes;
    });
    notices.clear();
    run(controller->unpublishMusic(shown(controller, "a1")));
    EXPECT_EQ(askedToConfirm, 1);
    EXPECT_TRUE(exists("music/a1"));
    EXPECT_TRUE(notices.isEmpty());
    yes = true;
    run(controller->unpublishMusic(shown(controller, "a1")));
    EXPECT_FALSE(exists("music/a1"));
    EXPECT_EQ(notices.last(), std::make_pair(QString("Music Unpublished"), QString("Song a1 is now private")));
    EXPECT_FALSE(shown(controller, "a1").isPublished);
    EXPECT_FALSE(shown(controller, "a1").globalMusicId.has_value());
    EXPECT_EQ(progressShown, 2) << "not shown for the no";
    EXPECT_EQ(publicCopyWhenHidden, (QList<bool>{true, false}));

    // Neither a public id nor a public copy: said so, nothing asked.
    run(controller->unpublishMusic(shown(controller, "a1")));
    EXPECT_EQ(askedToConfirm, 2);
    EXPECT_EQ(notices.last(), std::make_pair(QString("Error"), QString("This track is not published")));
}
