// The phone-layout library's words and lists: the tile and card texts, the mood
// colours, the home's sections in their order, the playlist chips, and the cards'
// menus and dialogs against the real controller on the embedded store.
#include "desktop/tokens/desktop_tokens.h"
#include "features/main/view/music/music_library_screen.h"

#include "app/features/music/music_library_fixture.h"
#include "app/services/music/audio_fixtures.h"
#include "core/qml_module.h"
#include "desktop/player/now_playing_controller.h"
#include "features/main/view/music/music_library_controller.h"
#include "features/main/view/music/studio/music_cover_flow.h"
#include "foundation/async.h"
#include "platform/documents/sqlite_document_store.h"
#include "routes/app_navigator.h"
#include "services/app_links/main_tab_shell.h"
#include "services/music/player/background_music_service.h"
#include "services/session/app_state_service.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/forwarding_document_store.h"
#include "support/png_bytes.h"
#include "support/qml_harness.h"
#include "support/scoped_time_zone.h"
#include "widgets/menu/common_top_menu.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QImage>
#include <QLocale>
#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// The first item named name inside the item named within, or nullptr. Read anew at each
// use: a click may rebuild the list the items came from.
QQuickItem *itemIn(test::QmlHarness &harness, const QString &within, const QString &name) {
    QQuickItem *outer = harness.find(within);
    if (!outer)
        return nullptr;
    for (QQuickItem *item : harness.findAll(name))
        if (outer->isAncestorOf(item))
            return item;
    return nullptr;
}

// The first item named name in the dialog (a popup) named dialog, or nullptr.
QQuickItem *itemInDialog(test::QmlHarness &harness, const QString &dialog, const QString &name) {
    QObject *popup = harness.findObject(dialog);
    if (!popup)
        return nullptr;
    for (const char *part : {"background", "contentItem"}) {
        QQuickItem *root = popup->property(part).value<QQuickItem *>();
        if (!root)
            continue;
        for (QQuickItem *item : harness.findAll(name))
            if (item == root || root->isAncestorOf(item))
                return item;
    }
    return nullptr;
}

MusicTrack track(const QString &title) {
    MusicTrack t;
    t.name = title + ".mp3";
    t.title = title;
    t.url = "https://cdn.example/" + title + ".mp3";
    t.path = "music/u1/" + title + ".mp3";
    return t;
}

QStringList kindsOf(const QVariantList &sections) {
    QStringList kinds;
    for (const QVariant &s : sections)
        kinds << s.toMap().value("kind").toString();
    return kinds;
}

QStringList titlesOfColumn(const QVariant &column) {
    QStringList titles;
    for (const QVariant &tile : column.toList())
        titles << tile.toMap().value("title").toString() + "#" + tile.toMap().value("rank").toString();
    return titles;
}

} // namespace

TEST(MusicLibraryScreenRulesTest, CompactPlayCounts) {
    const std::vector<std::pair<std::optional<qint64>, QString>> cases = {
        {std::nullopt, "Fresh pick"}, {0, "Fresh pick"},         {1, "1 plays"},        {999, "999 plays"},
        {1'500, "1.5K plays"},        {9'999, "10.0K plays"},    {10'000, "10K plays"}, {999'999, "1000K plays"},
        {1'000'000, "1.0M plays"},    {12'345'678, "12M plays"}, {1'050, "1.1K plays"},
    };
    for (const auto &[count, text] : cases)
        EXPECT_EQ(MusicLibraryScreen::formatCompactPlayCount(count), text) << count.value_or(-1);
}

TEST(MusicLibraryScreenRulesTest, MoodColoursTakeTheFirstMatchingRow) {
    const std::vector<std::pair<QString, QColor>> cases = {
        {"Chill vibes", QColor(0x00, 0x96, 0x88)}, {"Sad but energetic", QColor(0xff, 0xc1, 0x07)},
        {"melancholy", QColor(0x21, 0x96, 0xf3)},  {"Deep focus", QColor(0x9c, 0x27, 0xb0)},
        {"LOVE", QColor(0xe9, 0x1e, 0x63)},        {"Dark Epic", QColor(0xf4, 0x43, 0x36)},
        {"cinematic", QColor(0xff, 0x98, 0x00)},   {"Inspiring", QColor(0x00, 0xbc, 0xd4)},
        {"All moods", QColor(0xff, 0x57, 0x22)},   {"", QColor(0xff, 0x57, 0x22)},
    };
    for (const auto &[mood, colour] : cases)
        EXPECT_EQ(MusicLibraryScreen::moodColor(mood), colour) << mood.toStdString();
}

TEST(MusicLibraryScreenRulesTest, RemainingTimeWords) {
    EXPECT_EQ(MusicLibraryScreen::etaLabel(1), "about a minute");
    EXPECT_EQ(MusicLibraryScreen::etaLabel(60), "about a minute");
    EXPECT_EQ(MusicLibraryScreen::etaLabel(61), "about 2 min");
    EXPECT_EQ(MusicLibraryScreen::etaLabel(125), "about 3 min");
}

TEST(MusicLibraryScreenRulesTest, ContextLinesAndCardSubtitles) {
    MusicTrack bare = track("Bare");
    EXPECT_EQ(MusicLibraryScreen::trackContextLine(bare), "Music");
    bare.contentType = "audio/mpeg";
    EXPECT_EQ(MusicLibraryScreen::trackContextLine(bare), "audio/mpeg");
    EXPECT_EQ(MusicLibraryScreen::subtitleFor(bare), "audio/mpeg");
    bare.contentType.reset();
    EXPECT_EQ(MusicLibraryScreen::subtitleFor(bare), "");
    bare.playCount = 0;
    EXPECT_EQ(MusicLibraryScreen::trackContextLine(bare, true), "Fresh pick");

    MusicTrack full = track("Full");
    full.storedArtist = "Mira";
    full.style = "Lo-fi";
    full.mood = "  ";
    full.playCount = 1'500;
    EXPECT_EQ(MusicLibraryScreen::trackContextLine(full), "Mira \u2022 Lo-fi");
    EXPECT_EQ(MusicLibraryScreen::trackContextLine(full, true), "Mira \u2022 Lo-fi \u2022 1.5K plays");

    const std::vector<std::pair<std::optional<qint64>, QString>> durations = {
        {245'000, "Lo-fi \u2022 4:05"},
        {60'000, "Lo-fi \u2022 1:00"},
        {59'999, "Lo-fi \u2022 0:59"},
        {3'723'000, "Lo-fi \u2022 62:03"},
        {0, "Lo-fi"},
        {std::nullopt, "Lo-fi"},
    };
    MusicTrack card = track("Card");
    card.style = "Lo-fi";
    for (const auto &[ms, text] : durations) {
        card.durationMs = ms;
        EXPECT_EQ(MusicLibraryScreen::subtitleFor(card), text) << ms.value_or(-1);
    }
    // The card keeps an empty-after-trim mood as it is: only empty texts are left out.
    card.mood = "";
    card.durationMs.reset();
    EXPECT_EQ(MusicLibraryScreen::subtitleFor(card), "Lo-fi");
}

TEST(MusicLibraryScreenRulesTest, ShelvesGroupTracksInColumnsOfThree) {
    QList<MusicTrack> seven;
    for (int i = 1; i <= 7; ++i)
        seven << track(QString::number(i));
    const QList<QList<MusicTrack>> columns = MusicLibraryScreen::columnsOfThree(seven);
    ASSERT_EQ(columns.size(), 3);
    EXPECT_EQ(columns.at(0).size(), 3);
    EXPECT_EQ(columns.at(2).size(), 1);
    EXPECT_EQ(columns.at(2).first().title, "7");
    EXPECT_TRUE(MusicLibraryScreen::columnsOfThree({}).isEmpty());
}

TEST(MusicLibraryScreenRulesTest, TheArtworkFindsTheCreatorsProfile) {
    struct Case {
        std::optional<QString> creatorId, avatarId;
        QString path;
        std::optional<CreatorProfileIds> ids;
    };
    const std::vector<Case> cases = {
        {"u1_a9", std::nullopt, "", CreatorProfileIds{"u1", "a9"}},
        {"u1_a9", "av7", "", CreatorProfileIds{"u1", "av7"}},
        {std::nullopt, "av7", "users/x/music/u123/song.mp3", CreatorProfileIds{"u123", "av7"}},
        {std::nullopt, "av7", "users%2Fx%2Fmusic%2Fu5%2Fsong.mp3", CreatorProfileIds{"u5", "av7"}},
        {"plain", "av7", "songs/song.mp3", std::nullopt},
        {std::nullopt, std::nullopt, "music/u1/song.mp3", std::nullopt},
        {std::nullopt, "av7", "music//song.mp3", std::nullopt},
    };
    for (const Case &c : cases) {
        MusicTrack t = track("P");
        t.creatorId = c.creatorId;
        t.avatarId = c.avatarId;
        t.path = c.path;
        EXPECT_EQ(MusicLibraryScreen::creatorProfile(t), c.ids)
            << c.creatorId.value_or("-").toStdString() << " " << c.path.toStdString();
    }
}

TEST(MusicLibraryScreenRulesTest, MenusAndEmptyMessages) {
    auto values = [](const QVariantList &menu) {
        QStringList labels;
        for (const QVariant &e : menu)
            labels << e.toMap().value("label").toString();
        return labels;
    };
    MusicTrack t = track("M");
    EXPECT_EQ(values(MusicLibraryScreen::cardMenuFor(t)),
              (QStringList{"Edit Title", "Regenerate Cover", "Publish Track", "Add to Playlist", "Share", "Delete"}));
    t.isPublished = true;
    EXPECT_EQ(values(MusicLibraryScreen::cardMenuFor(t)),
              (QStringList{"Unpublish Track", "Add to Playlist", "Share", "Delete"}));
    EXPECT_TRUE(MusicLibraryScreen::cardMenuFor(t).last().toMap().value("danger").toBool());
    EXPECT_EQ(MusicLibraryScreen::emptyListMessage(" rain ", "All tracks"), "No tracks match \"rain\" in all tracks.");
    EXPECT_EQ(MusicLibraryScreen::emptyListMessage("  ", "All tracks"),
              "No music yet. Generate from your story to see it here.");
}

TEST(MusicLibraryScreenRulesTest, HistoryDayHeaders) {
    test::ScopedTimeZone zone("UTC");
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const QDateTime now(QDate(2026, 5, 1), QTime(9, 30), Qt::UTC); // a Friday
    const std::vector<std::pair<std::optional<QDateTime>, QString>> cases = {
        {std::nullopt, "Earlier"},
        {QDateTime(), "Earlier"},
        {QDateTime(QDate(2026, 5, 1), QTime(0, 0), Qt::UTC), "Today"},
        {QDateTime(QDate(2026, 5, 1), QTime(23, 59), Qt::UTC), "Today"},
        {QDateTime(QDate(2026, 6, 3), QTime(8, 0), Qt::UTC), "Today"},
        {QDateTime(QDate(2026, 4, 30), QTime(23, 59), Qt::UTC), "Yesterday"},
        {QDateTime(QDate(2026, 4, 30), QTime(0, 1), Qt::UTC), "Yesterday"},
        {QDateTime(QDate(2026, 4, 29), QTime(12, 0), Qt::UTC), "Wednesday"},
        {QDateTime(QDate(2026, 4, 25), QTime(12, 0), Qt::UTC), "Saturday"},
        {QDateTime(QDate(2026, 4, 24), QTime(12, 0), Qt::UTC), "24 Apr"},
        {QDateTime(QDate(2026, 1, 2), QTime(12, 0), Qt::UTC), "2 Jan"},
        {QDateTime(QDate(2025, 5, 1), QTime(12, 0), Qt::UTC), "1 May 2025"},
    };
    for (const auto &[played, label] : cases)
        EXPECT_EQ(MusicLibraryScreen::dayLabel(played, now), label)
            << (played ? played->toString(Qt::ISODate).toStdString() : "none");
    // The day is the one on the person's clock.
    test::ScopedTimeZone tokyo("Asia/Tokyo");
    EXPECT_EQ(MusicLibraryScreen::dayLabel(QDateTime(QDate(2026, 4, 30), QTime(16, 0), Qt::UTC), now), "Today");
    QLocale::setDefault(before);
}

namespace {

class MusicLibraryScreenTest : public test::MusicLibraryFixture {
protected:
    MusicLibraryScreenTest() : MusicLibraryFixture(QStringLiteral("phone")) {}
    static QVariantMap song(const QString &id, const QString &created, const QVariantMap &extra = {}) {
        QVariantMap row{{"music_url", "https://cdn.example/" + id + ".mp3"},
                        {"title", "Song " + id},
                        {"music_id", id},
                        {"status", "completed"},
                        {"avatarId", "av1"},
                        {"created_at", created}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            row.insert(it.key(), it.value());
        return row;
    }
    void played(const QString &id, const QDateTime &at, const QString &title) {
        put("users/" + uid + "/music_history/" + id, {{"title", title},
                                                      {"artist", "Nova"},
                                                      {"music_url", "https://cdn.example/" + id + ".mp3"},
                                                      {"played_at", at}});
    }
    void storeDay(const QString &day, const QVariantList &songs) {
        put("users/" + uid + "/music/" + day, {{"songs", songs}});
    }
    QVariantMap doc(const QString &path) {
        const auto snapshot = run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path)));
        return snapshot.exists ? snapshot.data : QVariantMap();
    }
};

} // namespace

TEST_F(MusicLibraryScreenTest, AnEmptyLibraryOffersTrendingWhileItGetsStarted) {
    trending = {QVariantMap{
        {"music_id", "g1"}, {"music_title", "Harbour Nights"}, {"music_url", "https://cdn.example/g1.mp3"}}};
    backend.routePrefix("GET", "/api/music/recommendations/")
        .json(200, QVariantMap{{"recommendation_type", "trending"}, {"music", trending}});
    MusicLibraryScreen screen;
    ASSERT_TRUE(until([&] { return screen.mode() == "home" && kindsOf(screen.sections()).contains("trending"); }));
    const QVariantList sections = screen.sections();
    EXPECT_EQ(kindsOf(sections), (QStringList{"empty", "series", "trending"}));
    EXPECT_EQ(sections.at(0).toMap().value("message"),
              "Start with what is trending across Quillmere while you build your own catalog.");
    EXPECT_EQ(titlesOfColumn(sections.at(2).toMap().value("columns").toList().at(0)),
              (QStringList{"Harbour Nights#1"}));
}

TEST_F(MusicLibraryScreenTest, TheHomePutsTheHeroFirstAndKeepsPicksOffTheOtherShelves) {
    QVariantList songs;
    for (int i = 1; i <= 4; ++i)
        songs << song(QString("a%1").arg(i), QString("2026-04-30T1%1:00:00Z").arg(i),
                      {{"mood", i % 2 ? "Calm" : "Sad but energetic"}, {"play_count", i * 10}});
    for (int i = 1; i <= 6; ++i)
        songs << song(QString("g%1").arg(i), QString("2026-05-01T11:4%1:00Z").arg(i),
                      {{"status", "generating"},
                       {"music_url", ""},
                       {"stage_label", i == 1 ? "   " : "Mixing"},
                       {"eta_seconds", 61}});
    storeDay("2026-04-30", songs);
    MusicLibraryScreen screen;
    ASSERT_TRUE(until([&] { return screen.controller().avatarTracks().size() == 10 && screen.mode() == "home"; }));
    const QVariantList sections = screen.sections();
    const QStringList kinds = kindsOf(sections);
    ASSERT_FALSE(kinds.isEmpty());
    EXPECT_EQ(kinds.first(), "hero");
    EXPECT_EQ(kinds.mid(0, 4), (QStringList{"hero", "generating", "series", "speedDial"}));
    EXPECT_EQ(sections.at(2).toMap().value("title"), "Audiobooks & podcasts");
    EXPECT_EQ(kinds.last(), "recent");

    const QVariantMap hero = sections.at(0).toMap();
    EXPECT_EQ(hero.value("madeFor"), "Made for Nova");
    EXPECT_EQ(hero.value("heading"), "Best of Nova");
    EXPECT_EQ(hero.value("hits"), QString("%1 hits").arg(screen.controller().getSpeedDialTracks().size()));
    EXPECT_EQ(hero.value("plays"), "100 plays");

    // Six tracks being made show four cards; a blank stage shows the context line.
    const QVariantList cards = sections.at(1).toMap().value("cards").toList();
    ASSERT_EQ(cards.size(), 4);
    for (const QVariant &card : cards) {
        EXPECT_EQ(card.toMap().value("eta"), "about 2 min");
        EXPECT_FALSE(card.toMap().value("unfinished").toBool());
    }
    QStringList lines;
    for (const QVariant &card : cards)
        lines << card.toMap().value("line").toString();
    EXPECT_TRUE(lines.contains("Mixing"));

    // Nothing on "Made for" is on speed dial.
    QSet<QString> speedTitles;
    for (const MusicTrack &t : screen.controller().getSpeedDialTracks())
        speedTitles.insert(*t.title);
    for (const QVariant &s : sections) {
        if (s.toMap().value("kind") != "madeFor")
            continue;
        for (const QVariant &column : s.toMap().value("columns").toList())
            for (const QVariant &tile : column.toList())
                EXPECT_FALSE(speedTitles.contains(tile.toMap().value("title").toString()));
    }
    // Speed dial of four: ranks 1 to 3, then 4 alone.
    const QVariantList speed = sections.at(3).toMap().value("columns").toList();
    ASSERT_EQ(speed.size(), 2);
    EXPECT_EQ(titlesOfColumn(speed.at(1)).size(), 1);
    EXPECT_TRUE(titlesOfColumn(speed.at(1)).first().endsWith("#4"));
    EXPECT_FALSE(sections.last().toMap().value("loadMore").toBool()) << "four ready tracks fit";
}

TEST_F(MusicLibraryScreenTest, ChipsFollowTheSelectionAndANewPlaylistIsSelected) {
    storeDay("2026-04-30", {song("a1", "2026-04-30T10:00:00Z")});
    MusicLibraryScreen screen;
    ASSERT_TRUE(until([&] { return screen.mode() == "home"; }));
    auto labels = [&] {
        QStringList out;
        for (const QVariant &chip : screen.chips())
            out << chip.toMap().value("label").toString() + (chip.toMap().value("selected").toBool() ? "*" : "");
        return out;
    };
    EXPECT_EQ(labels(), (QStringList{"Home*", "All", "Recently played"}));
    screen.selectChip("__all__");
    EXPECT_EQ(labels(), (QStringList{"Home", "All*", "Recently played"}));
    EXPECT_EQ(screen.mode(), "tracks");
    EXPECT_EQ(screen.cardCount(), 1);

    EXPECT_FALSE(screen.createPlaylistAndSelect("   "));
    ASSERT_TRUE(screen.createPlaylistAndSelect(" Road Trip "));
    ASSERT_TRUE(until([&] { return labels().contains("Road Trip*"); }));
    EXPECT_EQ(screen.controller().selectedPlaylistId(), "road_trip");
    EXPECT_EQ(screen.cardCount(), 0);
    EXPECT_EQ(screen.emptyMessage(), "No music yet. Generate from your story to see it here.");

    // The same name again is refused and the selection stays.
    QStringList notices;
    QObject::connect(&screen, &MusicLibraryScreen::notice,
                     [&](const QString &title, const QString &message) { notices << title + ": " + message; });
    screen.selectChip("__all__");
    ASSERT_TRUE(screen.createPlaylistAndSelect("road   trip"));
    ASSERT_TRUE(until([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices.first(), "Error: A playlist with this name already exists");
    EXPECT_EQ(screen.controller().selectedPlaylistId(), "__all__");
    screen.setSearchText("rain");
    EXPECT_EQ(screen.emptyMessage(), "No tracks match \"rain\" in all tracks.");
    EXPECT_EQ(screen.searchCountLine(), QString());

    // Without a playlist the search has its results page: a header and its own empty text.
    screen.selectChip("");
    screen.setSearchText(" rain ");
    ASSERT_EQ(screen.mode(), "search");
    EXPECT_EQ(screen.searchCountLine(), "0 tracks found in Library");
    EXPECT_EQ(screen.searchMatchLine(), "Best matches for \"rain\"");
    EXPECT_EQ(screen.emptyMessage(), "No tracks matched \"rain\". Try a title, artist, mood, genre, or lyric phrase.");
    EXPECT_EQ(MusicLibraryScreen::resultCountLine(1, "Library"), "1 track found in Library");
    EXPECT_EQ(MusicLibraryScreen::resultCountLine(3, "Library"), "3 tracks found in Library");
}

TEST_F(MusicLibraryScreenTest, CardsShowTheirStateAndTheirDialogsReachTheLibrary) {
    storeDay("2026-04-30",
             {song("a1", "2026-04-30T10:00:00Z", {{"style", "Lo-fi"}, {"duration", 245}}),
              song("a2", "2026-04-30T11:00:00Z", {{"status", "failed"}, {"error_message", " Out of credits "}}),
              song("a3", "2026-05-01T11:55:00Z", {{"status", "generating"}, {"music_url", ""}})});
    MusicLibraryScreen screen;
    ASSERT_TRUE(until([&] { return screen.controller().avatarTracks().size() == 3 && screen.mode() == "home"; }));
    screen.selectChip("__all__");
    ASSERT_EQ(screen.cardCount(), 3);
    QStringList shown;
    for (int i = 0; i < screen.cardCount(); ++i) {
        const QVariantMap card = screen.cardAt(i);
        shown << card.value("title").toString() + "|" + card.value("state").toString() + "|" +
                     card.value("subtitle").toString();
    }
    EXPECT_EQ(shown, (QStringList{"Song a3|working|Working on your track\u2026", "Song a2|unfinished|Out of credits",
                                  "Song a1|ready|Lo-fi \u2022 4:05"}));

    // Add to a playlist, then the same row takes it out again.
    const std::optional<MusicPlaylist> made = run(screen.controller().createPlaylist("Focus"));
    ASSERT_TRUE(made);
    ASSERT_TRUE(until([&] { return screen.controller().playlists().size() == 1; }));
    EXPECT_TRUE(screen.hasPlaylists());
    screen.choosePlaylistTrack(2);
    // The dialog reads the playlists itself: a spinner until its own list comes.
    EXPECT_TRUE(screen.playlistsLoading());
    EXPECT_TRUE(screen.playlists().isEmpty());
    ASSERT_TRUE(until([&] { return !screen.playlistsLoading(); }));
    ASSERT_EQ(screen.playlists().size(), 1);
    EXPECT_EQ(screen.playlists().first().toMap().value("count"), "0 tracks");
    EXPECT_FALSE(screen.playlists().first().toMap().value("holds").toBool());
    screen.togglePlaylist(made->id);
    ASSERT_TRUE(until([&] { return screen.playlists().first().toMap().value("holds").toBool(); }));
    EXPECT_EQ(screen.playlists().first().toMap().value("count"), "1 tracks");
    screen.togglePlaylist(made->id);
    ASSERT_TRUE(until([&] { return !screen.playlists().first().toMap().value("holds").toBool(); }));
    // Closed, the dialog lets go of its list.
    screen.closePlaylistDialog();
    EXPECT_FALSE(screen.playlistsLoading());
    EXPECT_TRUE(screen.playlists().isEmpty());

    // A blank or unchanged title renames nothing; a new one is stored.
    screen.renameCard(2, "   ");
    screen.renameCard(2, " Song a1 ");
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(screen.cardAt(2).value("title"), "Song a1");
    screen.renameCard(2, "Harbour Lights");
    ASSERT_TRUE(until([&] { return screen.cardAt(2).value("title") == "Harbour Lights"; }));
    EXPECT_EQ(doc("users/" + uid + "/music/2026-04-30").value("songs").toList().at(0).toMap().value("title"),
              "Harbour Lights");

    // Deleting takes the track off the list and out of its day.
    screen.deleteCard(2);
    ASSERT_TRUE(until([&] { return screen.cardCount() == 2; }));
    // The unfinished card's "Clear" drops it; the working one stays and does not play on a tap.
    screen.clearCard(1);
    ASSERT_TRUE(until([&] { return screen.cardCount() == 1; }));
    EXPECT_EQ(screen.cardAt(0).value("state"), "working");
    screen.tapCard(0);
    screen.pressCardPlay(0);
    ASSERT_TRUE(test::settle());
    EXPECT_FALSE(BackgroundMusicService::instance().currentTrack());
}

namespace {

// The library screen as the person sees it in a phone-sized window.
class MusicLibraryViewTest : public MusicLibraryScreenTest {
protected:
    void SetUp() override {
        MusicLibraryScreenTest::SetUp();
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
    }
    void TearDown() override {
        test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        // A list drops the delegates of a replaced model with deleteLater, parented to the
        // application so that they still go at exit. The test turns the loop only through
        // processEvents, which never runs a deletion asked for outside any event, so left
        // alone they would be destroyed after the application, laying out their texts
        // with no font database. They go here, with the view.
        m_view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList left;
        for (QObject *child : QCoreApplication::instance()->children()) {
            if (qobject_cast<QQuickItem *>(child))
                left << QString::fromLatin1(child->metaObject()->className());
        }
        EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
        MusicLibraryScreenTest::TearDown();
    }
    void load() {
        harness.setWindowSize(QSize(420, 860));
        harness.loadInline("import QtQuick\nimport QtQuick.Controls\nimport Quillmere\n"
                           "ApplicationWindow { width: 420; height: 860; visible: true; color: QmDt.windowBg\n"
                           "  MusicLibraryView { objectName: \"view\"; anchors.fill: parent } }");
    }
    MusicLibraryScreen *screen() {
        return qobject_cast<MusicLibraryScreen *>(harness.find("view")->property("library").value<QObject *>());
    }
    // The home of a library of one song ("Rain Dance"), its shelves and recommendations
    // loaded and the loop settled; null (with the failure recorded) when it never gets there.
    MusicLibraryScreen *homeOfOneSong() {
        storeDay("2026-04-30", {song("a1", "2026-04-30T10:00:00Z", {{"title", "Rain Dance"}})});
        load();
        MusicLibraryScreen *lib = screen();
        const bool ready = lib &&
                           until([&] { return lib->mode() == "home" && harness.isVisible("musicHero"); }, 10000) &&
                           until([&] { return !lib->controller().isLoadingTrending(); }, 10000) && test::settle();
        EXPECT_TRUE(ready) << "the home of one song never settled";
        return ready ? lib : nullptr;
    }
    void shoot(const QString &name) {
        auto &theme = AppThemeService::instance();
        for (bool light : {true, false}) {
            test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
            test::waitUntil([] { return false; }, 350);
            ASSERT_TRUE(harness.waitForRendering());
            harness.screenshot(
                QString("%1/%2-%3.png")
                    .arg(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()), name, light ? "light" : "dark"));
        }
    }
    QStringList visibleTexts(const QString &objectName) {
        QStringList out;
        for (QQuickItem *item : harness.findAll(objectName))
            if (test::QmlHarness::isEffectivelyVisible(item))
                out << item->property("text").toString();
        return out;
    }
    std::unique_ptr<test::QmlHarness> m_view = std::make_unique<test::QmlHarness>();
    test::QmlHarness &harness = *m_view;
};

} // namespace

TEST_F(MusicLibraryViewTest, TheHomeShowsItsShelvesAndTheCardsTheirMenusAndDialogs) {
    EXPECT_EQ(AppNavigator::screenView("MusicLibraryView"), "features/main/view/music/library/MusicLibraryView.qml");
    AppStateService::saveLastScreen("journal");
    ASSERT_EQ(AppStateService::getLastScreen(), "journal");
    QVariantList songs;
    const QStringList titles{"Harbour Lights", "Rain Dance", "Night Drive", "Morning Tide"};
    for (int i = 0; i < titles.size(); ++i)
        songs << song(QString("a%1").arg(i + 1), QString("2026-04-30T1%1:00:00Z").arg(i),
                      {{"title", titles.at(i)},
                       {"mood", i % 2 ? "Calm" : "Epic"},
                       {"style", "Lo-fi"},
                       {"play_count", (i + 1) * 400},
                       {"duration", 245}});
    songs << song(
        "g1", "2026-05-01T11:50:00Z",
        {{"title", "Still Cooking"}, {"status", "generating"}, {"music_url", ""}, {"stage_label", "Mixing vocals"}});
    storeDay("2026-04-30", songs);
    load();
    MusicLibraryScreen *lib = screen();
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(until([&] { return lib->mode() == "home" && harness.isVisible("musicHero"); }, 10000))
        << harness.warnings().join('\n').toStdString();
    ASSERT_TRUE(until([&] { return visibleTexts("musicHeroHeading") == QStringList{"Best of Nova"}; }, 10000));
    // The hero: a corner-to-corner fill of three colours under the glass shadow, 16-unit
    // button icons, the artwork's corners at 14.
    EXPECT_TRUE(harness.isVisible("musicHeroShadow"));
    EXPECT_TRUE(harness.isVisible("musicHeroFill"));
    EXPECT_NE(harness.property("musicHeroFill", "from").value<QColor>(),
              harness.property("musicHeroFill", "to").value<QColor>());
    EXPECT_EQ(harness.find("musicHeroButtonIcon")->property("size").toReal(), 16);
    EXPECT_EQ(harness.find("musicHero")->findChild<QQuickItem *>("musicArtwork")->property("radius").toReal(), 14);
    EXPECT_EQ(AppStateService::getLastScreen(), "music") << "the library is remembered as the last screen";
    ASSERT_TRUE(until([&] { return harness.isVisible("assistantButton"); })) << "the assistant floats over it";
    EXPECT_EQ(harness.text("musicLibraryTitle"), "Library");
    EXPECT_EQ(visibleTexts("label"), (QStringList{"Home", "All", "Recently played"}));
    EXPECT_TRUE(harness.find("musicPlaylistChip_0")->property("selected").toBool());
    {
        // The chosen chip runs corner to corner from the accent; the plus does the same.
        QQuickItem *fill = itemIn(harness, "musicPlaylistChip_0", "chipFill");
        ASSERT_NE(fill, nullptr);
        EXPECT_EQ(fill->property("from").value<QColor>(), DesktopTokens::instance().property("accent").value<QColor>());
        EXPECT_TRUE(harness.isVisible("musicCreatePlaylistFill"));
    }
    EXPECT_TRUE(visibleTexts("musicSectionTitle").contains("Creating now"));
    EXPECT_EQ(visibleTexts("generatingLine"), (QStringList{"Mixing vocals"}));
    // A ranked tile ends in a circled play on corners of 14; the shelves' cards run
    // corner to corner in the dark theme.
    ASSERT_NE(itemIn(harness, "musicTile_speedDial_1", "tileMark"), nullptr);
    EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(itemIn(harness, "musicTile_speedDial_1", "tileMark")));
    EXPECT_EQ(harness.find("musicTile_speedDial_1")->property("radius").toReal(), 14);
    EXPECT_EQ(itemIn(harness, "musicTile_speedDial_1", "musicArtwork")->property("radius").toReal(), 10);
    {
        // A shelf's list starts at its card's edge, its first column 14 in from the list's end.
        QQuickItem *home = harness.find("musicLibraryHome");
        QQuickItem *list = harness.find("musicShelf_speedDial");
        QQuickItem *first = harness.find("musicTile_speedDial_0");
        ASSERT_TRUE(home && list && first);
        EXPECT_EQ(list->mapToItem(home, QPointF(0, 0)).x(), 12);
        EXPECT_EQ(first->mapToItem(list, QPointF(0, 0)).x(), 14);
        EXPECT_EQ(list->property("rightMargin").toReal(), 14);
    }
    if (QQuickItem *recent = harness.find("musicTile_recent_0")) {
        EXPECT_EQ(recent->property("radius").toReal(), 12);
        EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(itemIn(harness, "musicTile_recent_0", "tileMark")))
            << "a recent row has no play mark";
    }
    shoot("phone-music-home");

    // A tile plays within its shelf.
    harness.click("musicTile_speedDial_1");
    ASSERT_TRUE(until([&] { return BackgroundMusicService::instance().currentTrack().has_value(); }, 10000));

    // All tracks: the cards, the working one first.
    harness.click("musicPlaylistChip_1");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicTrackCard_0"); }));
    EXPECT_EQ(visibleTexts("cardTitle").mid(0, 2), (QStringList{"Still Cooking", "Morning Tide"}));
    EXPECT_EQ(visibleTexts("cardSubtitle").mid(0, 2), (QStringList{"Mixing vocals", "Lo-fi \u2022 Calm \u2022 4:05"}));
    shoot("phone-music-cards");
    {
        // The working card turns a 20-unit ring of stroke 1.5; a ready card's stays still.
        QQuickItem *working = itemIn(harness, "musicTrackCard_0", "cardWorkingSpinner");
        QQuickItem *ready = itemIn(harness, "musicTrackCard_1", "cardWorkingSpinner");
        ASSERT_NE(working, nullptr);
        ASSERT_NE(ready, nullptr);
        EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(working));
        EXPECT_EQ(working->width(), 20);
        EXPECT_EQ(working->property("strokeWidth").toReal(), 1.5);
        EXPECT_TRUE(working->property("loop").value<QObject *>()->property("running").toBool());
        EXPECT_FALSE(test::QmlHarness::isEffectivelyVisible(ready));
        EXPECT_FALSE(ready->property("loop").value<QObject *>()->property("running").toBool());
    }
    {
        // The play button's circle is 32 units, the menu's ellipsis 20.
        QQuickItem *play = itemIn(harness, "musicTrackCard_1", "cardPlay");
        QQuickItem *more = itemIn(harness, "musicTrackCard_1", "cardMenu");
        ASSERT_NE(play, nullptr);
        ASSERT_NE(more, nullptr);
        EXPECT_EQ(play->property("glyphSize").toReal(), 32);
        EXPECT_EQ(more->property("glyphSize").toReal(), 20);
    }

    // The menu of an unpublished ready card, then the rename dialog.
    QQuickItem *menuButton = itemIn(harness, "musicTrackCard_1", "cardMenu");
    ASSERT_NE(menuButton, nullptr);
    harness.click(menuButton);
    ASSERT_TRUE(until([&] { return harness.isVisible("cardMenu_edit_title"); }));
    EXPECT_EQ(visibleTexts("cardMenu_publish_track"), (QStringList{"Publish Track"}));
    {
        // Each entry leads with its tinted 32-unit icon tile.
        QQuickItem *tileOfEntry = itemIn(harness, "cardMenu_delete", "cardMenuIcon");
        ASSERT_NE(tileOfEntry, nullptr);
        EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(tileOfEntry));
        EXPECT_EQ(tileOfEntry->width(), 32);
    }
    shoot("phone-music-card-menu");
    harness.click("cardMenu_edit_title");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicRenameTrackDialogField"); }));
    EXPECT_EQ(harness.text("musicRenameTrackDialogField"), "Morning Tide");
    {
        // The dialog's ground runs corner to corner from the divider colour to the card colour.
        QQuickItem *ground = nullptr;
        for (QQuickItem *g : harness.findAll("musicDialogGround"))
            if (test::QmlHarness::isEffectivelyVisible(g))
                ground = g;
        ASSERT_NE(ground, nullptr);
        const auto &theme = AppThemeService::instance();
        EXPECT_EQ(ground->property("from").value<QColor>(), theme.dividerColor());
        EXPECT_EQ(ground->property("to").value<QColor>(), theme.cardColor());
        // Edged by one pixel of the divider colour.
        QQuickItem *edge = itemInDialog(harness, "musicRenameTrackDialog", "musicDialogBorder");
        ASSERT_NE(edge, nullptr);
        EXPECT_EQ(edge->property("border").value<QObject *>()->property("width").toReal(), 1);
        EXPECT_EQ(edge->property("border").value<QObject *>()->property("color").value<QColor>(), theme.dividerColor());
        // Nothing is blurred behind the dialog: an opaque ground keeps the list beneath from showing through.
        QQuickItem *under = itemInDialog(harness, "musicRenameTrackDialog", "musicDialogUnderlay");
        ASSERT_NE(under, nullptr);
        EXPECT_EQ(under->property("color").value<QColor>().alphaF(), 1.0);
    }
    shoot("phone-music-rename");
    harness.find("musicRenameTrackDialogField")->setProperty("text", "Evening Tide");
    harness.click("musicRenameTrackDialogConfirm");
    ASSERT_TRUE(until([&] { return visibleTexts("cardTitle").contains("Evening Tide"); }, 10000));

    // The plus makes a playlist and the library switches to it.
    harness.click("musicCreatePlaylist");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicCreatePlaylistDialogField"); }));
    {
        // "Create" is the wide one, in a blue gradient.
        QQuickItem *create = harness.find("musicCreatePlaylistDialogConfirm");
        ASSERT_NE(create, nullptr);
        EXPECT_NEAR(create->width(), 2 * harness.find("musicCreatePlaylistDialogCancel")->width(), 0.5);
        QQuickItem *fill = itemIn(harness, "musicCreatePlaylistDialogConfirm", "dialogButtonGradient");
        ASSERT_NE(fill, nullptr);
        EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(fill));
        EXPECT_NE(fill->property("from").value<QColor>(), fill->property("to").value<QColor>());
    }
    {
        // Its header shows the blue playlist-add icon, drawn, on a tinted tile.
        QQuickItem *icon = itemInDialog(harness, "musicCreatePlaylistDialog", "musicDialogIcon");
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(test::QmlHarness::isEffectivelyVisible(icon));
        EXPECT_TRUE(icon->property("hasGlyph").toBool());
        EXPECT_EQ(icon->property("color").value<QColor>(), QColor("#1e88e5"));
        const QColor tile = icon->parentItem()->property("color").value<QColor>();
        EXPECT_EQ(tile.rgb(), QColor("#1e88e5").rgb());
        EXPECT_LT(tile.alphaF(), 0.5);
    }
    shoot("phone-music-create-playlist");
    harness.click("musicCreatePlaylistDialogConfirm");
    EXPECT_TRUE(harness.isVisible("musicCreatePlaylistDialogField")) << "a blank name keeps the dialog open";
    harness.find("musicCreatePlaylistDialogField")->setProperty("text", "  Road Trip ");
    harness.click("musicCreatePlaylistDialogConfirm");
    ASSERT_TRUE(until([&] { return visibleTexts("label").contains("Road Trip"); }, 10000));
    ASSERT_TRUE(until([&] { return lib->controller().selectedPlaylistId() == QString("road_trip"); }));
    EXPECT_EQ(visibleTexts("musicTracksEmptyMessage"),
              (QStringList{"No music yet. Generate from your story to see it here."}));

    // Back to all tracks: the playlist dialog puts the card's track into it.
    harness.click("musicPlaylistChip_1");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicTrackCard_1"); }));
    ASSERT_NE(itemIn(harness, "musicTrackCard_1", "cardMenu"), nullptr);
    harness.click(itemIn(harness, "musicTrackCard_1", "cardMenu"));
    ASSERT_TRUE(until([&] { return harness.isVisible("cardMenu_add_to_playlist"); }));
    // The menu's entries are laid out by the next frame.
    ASSERT_TRUE(harness.waitForRendering());
    harness.click("cardMenu_add_to_playlist");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicPlaylistRow_0"); }));
    EXPECT_EQ(visibleTexts("playlistCount"), (QStringList{"0 tracks"}));
    shoot("phone-music-add-to-playlist");
    harness.click("musicPlaylistRow_0");
    ASSERT_TRUE(until(
        [&] {
            return !lib->controller().playlists().isEmpty() && lib->controller().playlists().first().trackCount == 1;
        },
        10000));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// The library's notices reach the snack bar in their tone's colour: the clean-up of
// failed tracks is news (blue), a retry is work under way (violet).
// A change of the player's track or of its playing flag marks the tiles and leaves
// the shelves alone: the home is not rebuilt, a shelf keeps its columns, and the
// player's tile turns to the accent with its pause mark.
TEST_F(MusicLibraryViewTest, ThePlayersTrackMarksItsTileAndLeavesTheShelvesAsTheyAre) {
    QTemporaryDir dir;
    QVariantList songs;
    for (int i = 0; i < 4; ++i) {
        const QString file = dir.filePath(QString("s%1.mp3").arg(i));
        ASSERT_TRUE(test::writeAudioFile(file, test::silentMp3(30)));
        songs << song(QString("s%1").arg(i), QString("2026-04-30T1%1:00:00Z").arg(i),
                      {{"title", QString("Song %1").arg(i)}, {"play_count", (i + 1) * 100}, {"music_url", file}});
    }
    storeDay("2026-04-30", songs);
    load();
    MusicLibraryScreen *lib = screen();
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(until([&] { return lib->mode() == "home" && harness.isVisible("musicTile_speedDial_1"); }, 10000));
    ASSERT_TRUE(until([&] { return !lib->controller().isLoadingTrending(); }, 10000));
    ASSERT_TRUE(test::settle());

    QPointer<QQuickItem> tile = harness.find("musicTile_speedDial_1");
    QPointer<QQuickItem> column = tile->parentItem();
    QPointer<QQuickItem> other = harness.find("musicTile_speedDial_0");
    ASSERT_TRUE(tile && column && other);
    EXPECT_FALSE(tile->property("current").toBool());
    EXPECT_EQ(itemIn(harness, "musicTile_speedDial_1", "tileMark")->property("text").toString(),
              QString::fromUtf8("\uf144"));
    const QList<MusicTrack> speedDial = lib->controller().getSpeedDialTracks();
    ASSERT_GE(speedDial.size(), 2);
    const MusicTrack shown = speedDial.at(1);

    QSignalSpy rebuilt(lib, &MusicLibraryScreen::changed);
    QSignalSpy marked(lib, &MusicLibraryScreen::playerChanged);
    BackgroundMusicService &player = BackgroundMusicService::instance();
    run(player.setPlaylist({shown}, 0));
    ASSERT_TRUE(until(
        [&] {
            clock.advance(20);
            return player.isPlaying() && lib->playerPlaying();
        },
        10000));
    EXPECT_EQ(lib->playerPath(), shown.path);
    EXPECT_GE(marked.count(), 1);
    EXPECT_EQ(rebuilt.count(), 0) << "the home is not rebuilt for the player";
    ASSERT_TRUE(harness.waitForRendering());
    // The same tile in the same column, now marked.
    ASSERT_TRUE(tile && column && other);
    EXPECT_EQ(tile->parentItem(), column.data());
    EXPECT_EQ(harness.find("musicTile_speedDial_1"), tile.data());
    EXPECT_TRUE(tile->property("current").toBool());
    EXPECT_TRUE(tile->property("playing").toBool());
    EXPECT_EQ(itemIn(harness, "musicTile_speedDial_1", "tileMark")->property("text").toString(),
              QString::fromUtf8("\uf28b"));
    EXPECT_FALSE(other->property("current").toBool());
    shoot("phone-music-home-playing");

    // Paused: the play mark comes back, still in the accent, and still no rebuild.
    run(player.setPlaying(false));
    ASSERT_TRUE(until([&] { return !lib->playerPlaying(); }, 10000));
    ASSERT_TRUE(tile);
    EXPECT_TRUE(tile->property("current").toBool());
    EXPECT_FALSE(tile->property("playing").toBool());
    EXPECT_EQ(itemIn(harness, "musicTile_speedDial_1", "tileMark")->property("text").toString(),
              QString::fromUtf8("\uf144"));
    EXPECT_EQ(rebuilt.count(), 0);
    run(player.stopAndClear());
    ASSERT_TRUE(until([&] { return lib->playerPath().isEmpty(); }, 10000));
    EXPECT_FALSE(tile->property("current").toBool());

    // A recently added row plays its track, and marks itself.
    const QList<MusicTrack> added = lib->controller().getRecentlyAdded();
    ASSERT_FALSE(added.isEmpty());
    harness.click("musicTile_recent_0");
    ASSERT_TRUE(until(
        [&] {
            clock.advance(20);
            return player.currentTrack() && player.currentTrack()->path == added.first().path;
        },
        10000));
    ASSERT_TRUE(until([&] { return harness.find("musicTile_recent_0")->property("current").toBool(); }, 10000));
}

TEST_F(MusicLibraryViewTest, NoticesShowInTheirTonesColour) {
    harness.setWindowSize(QSize(420, 860));
    harness.loadInline("import QtQuick\nimport QtQuick.Controls\nimport Quillmere\n"
                       "ApplicationWindow { width: 420; height: 860; visible: true; color: QmDt.windowBg\n"
                       "  ToastHost { anchors.fill: parent\n"
                       "    MusicLibraryView { objectName: \"view\"; anchors.fill: parent } } }");
    MusicLibraryScreen *lib = screen();
    ASSERT_TRUE(lib);
    // The search bar takes the full width and 74 units while the search is open.
    EXPECT_FALSE(harness.isVisible("musicLibrarySearchBar"));
    lib->openSearch();
    ASSERT_TRUE(until([&] { return harness.isVisible("musicLibrarySearchBar"); }));
    EXPECT_DOUBLE_EQ(harness.find("musicLibrarySearchBar")->height(), 74);
    EXPECT_DOUBLE_EQ(harness.find("musicLibrarySearchBar")->width(), 420);
    EXPECT_EQ(harness.property("musicLibrarySearchField", "placeholderText").toString(),
              "Search titles, artists, genres, moods, lyrics");
    struct Case {
        const char *tone;
        const char *title;
        bool blue;
    };
    for (const Case &c : {Case{"info", "Cleaning Up", true}, Case{"progress", "Trying again", false}}) {
        SCOPED_TRACE(c.tone);
        Q_EMIT lib->notice(c.title, "Removing failed tracks from Firestore...", c.tone, 2000);
        ASSERT_TRUE(until([&] { return harness.text("snackbarTitle") == c.title; }, 5000));
        const QColor shown = harness.property("snackbarBox", "color").value<QColor>();
        if (c.blue) {
            EXPECT_GT(shown.blueF(), 0.8);
            EXPECT_LT(shown.redF(), 0.2) << "blue, not violet";
            test::waitUntil([] { return false; }, 500); // the bar has slid in
            ASSERT_TRUE(harness.waitForRendering());
            harness.screenshot(QString("%1/phone-music-notice-info.png")
                                   .arg(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath())));
        } else {
            EXPECT_GT(shown.redF(), 0.4) << "violet";
        }
    }
}

TEST_F(MusicLibraryViewTest, TheHistoryHasDayHeadersAPublishedCardAsksBeforeUnpublishingAndTheArtworkOpensTheProfile) {
    test::ScopedTimeZone zone("UTC");
    storeDay("2026-04-30",
             {song("a1", "2026-04-30T10:00:00Z",
                   {{"title", "Rain Dance"}, {"isPublished", true}, {"globalMusicId", "g1"}, {"creatorId", "u7_av9"}}),
              song("a2", "2026-04-30T09:00:00Z", {{"title", "Night Drive"}})});
    put("music/g1", {{"title", "Rain Dance"}, {"music_id", "a1"}, {"user_id", uid}});
    played("a2", QDateTime(QDate(2026, 5, 1), QTime(11, 0), Qt::UTC), "Night Drive");
    played("h2", QDateTime(QDate(2026, 4, 30), QTime(8, 0), Qt::UTC), "Harbour Lights");
    AppNavigator::instance().setRoot("/music-library", "MusicLibraryView");
    load();
    MusicLibraryScreen *lib = screen();
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(until([&] { return lib->mode() == "home"; }, 10000));

    // The history, a header above each day.
    harness.click("musicPlaylistChip_2");
    ASSERT_TRUE(until(
        [&] {
            return visibleTexts("musicHistoryDay") == QStringList{"Today", "Yesterday"};
        },
        10000))
        << visibleTexts("musicHistoryDay").join(",").toStdString();
    EXPECT_TRUE(harness.isVisible("musicHistoryTile_0"));
    EXPECT_TRUE(harness.isVisible("musicHistoryTile_1"));
    EXPECT_FALSE(harness.isVisible("musicTrackCards"));
    shoot("phone-music-history");

    // A published card: the menu unpublishes, after a question; Cancel keeps it public.
    harness.click("musicPlaylistChip_1");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicTrackCard_1"); }));
    auto openMenuOf = [&](const QString &cardName) {
        QQuickItem *button = itemIn(harness, cardName, "cardMenu");
        ASSERT_NE(button, nullptr) << cardName.toStdString();
        harness.click(button);
    };
    // The unpublished card's "Regenerate Cover" opens the cover prompt for that track.
    openMenuOf("musicTrackCard_1");
    ASSERT_TRUE(until([&] { return harness.isVisible("cardMenu_regenerate_cover"); }));
    ASSERT_TRUE(harness.waitForRendering());
    harness.click("cardMenu_regenerate_cover");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicCoverPromptTitle"); }));
    auto *flow = qobject_cast<MusicCoverFlow *>(harness.find("musicCoverRegen")->property("flow").value<QObject *>());
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->property("trackTitle").toString(), "Night Drive");
    harness.click("musicCoverPromptCancel");
    ASSERT_TRUE(until([&] { return !harness.isVisible("musicCoverPromptTitle"); }));
    openMenuOf("musicTrackCard_0");
    ASSERT_TRUE(until([&] { return harness.isVisible("cardMenu_unpublish_track"); }));
    // The menu's entries are laid out by the next frame.
    ASSERT_TRUE(harness.waitForRendering());
    harness.click("cardMenu_unpublish_track");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicUnpublishQuestion"); }));
    EXPECT_EQ(harness.text("musicUnpublishQuestion"), "Remove \u201cRain Dance\u201d from public?");
    shoot("phone-music-unpublish");
    harness.click("musicUnpublishCancel");
    ASSERT_TRUE(until([&] { return !harness.isVisible("musicUnpublishQuestion"); }));
    ASSERT_TRUE(test::settle());
    EXPECT_FALSE(doc("music/g1").isEmpty()) << "a no keeps the public copy";
    openMenuOf("musicTrackCard_0");
    ASSERT_TRUE(until([&] { return harness.isVisible("cardMenu_unpublish_track"); }));
    // The menu's entries are laid out by the next frame.
    ASSERT_TRUE(harness.waitForRendering());
    harness.click("cardMenu_unpublish_track");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicUnpublishConfirm"); }));
    harness.click("musicUnpublishConfirm");
    ASSERT_TRUE(until([&] { return doc("music/g1").isEmpty(); }, 10000));
    ASSERT_TRUE(until([&] { return !lib->cardAt(0).value("published").toBool(); }, 10000));

    // The artwork of a ready card opens its creator's profile, and plays nothing.
    QQuickItem *art = itemIn(harness, "musicTrackCard_0", "cardArtwork");
    ASSERT_NE(art, nullptr);
    harness.click(art);
    ASSERT_TRUE(until(
        [&] { return AppNavigator::instance().currentPage().value("screen").toString() == QString("ProfileScreen"); }));
    const QVariantMap arguments = AppNavigator::instance().currentArguments();
    EXPECT_EQ(arguments.value("userId"), "u7");
    EXPECT_EQ(arguments.value("avatarId"), "av1") << "the track's own avatar comes first";
    ASSERT_TRUE(test::settle());
    EXPECT_FALSE(BackgroundMusicService::instance().currentTrack());
    AppNavigator::instance().setRoot("/music-library", "MusicLibraryView");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicLibraryViewTest, ATapOnAPlaylistOfTheAddToPlaylistDialogLeavesTheCardBeneathItAlone) {
    QVariantList songs;
    for (int i = 0; i < 10; ++i)
        songs << song(QString("s%1").arg(i), QString("2026-04-30T1%1:00:00Z").arg(i),
                      {{"title", QString("Song %1").arg(i)}, {"duration", 120}});
    storeDay("2026-04-30", songs);
    load();
    MusicLibraryScreen *lib = screen();
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(until([&] { return lib->mode() == "home"; }, 10000));
    ASSERT_TRUE(run(lib->controller().createPlaylist("Walks")).has_value());
    harness.click("musicPlaylistChip_1");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicTrackCard_0"); }));
    ASSERT_NE(itemIn(harness, "musicTrackCard_0", "cardMenu"), nullptr);
    harness.click(itemIn(harness, "musicTrackCard_0", "cardMenu"));
    ASSERT_TRUE(until([&] { return harness.isVisible("cardMenu_add_to_playlist"); }));
    ASSERT_TRUE(harness.waitForRendering());
    harness.click("cardMenu_add_to_playlist");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicPlaylistRow_0"); }));
    ASSERT_TRUE(harness.waitForRendering());

    // A ready card lies under the row, so a tap that went through the dialog would play it.
    QQuickItem *row = harness.find("musicPlaylistRow_0");
    const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
    QString beneath;
    for (int i = 0; i < 10; ++i) {
        QQuickItem *card = harness.find(QString("musicTrackCard_%1").arg(i));
        if (card && test::QmlHarness::isEffectivelyVisible(card) && card->contains(card->mapFromScene(centre)))
            beneath = card->objectName();
    }
    ASSERT_FALSE(beneath.isEmpty()) << "no card under the dialog's row";

    harness.click("musicPlaylistRow_0");
    ASSERT_TRUE(until(
        [&] {
            return !lib->controller().playlists().isEmpty() && lib->controller().playlists().first().trackCount == 1;
        },
        10000));
    ASSERT_TRUE(test::settle());
    EXPECT_FALSE(BackgroundMusicService::instance().currentTrack()) << beneath.toStdString() << " started playing";
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicLibraryViewTest, TheNameFieldOfThePlaylistDialogIsRoomyAndItsHintReadable) {
    MusicLibraryScreen *lib = homeOfOneSong();
    ASSERT_NE(lib, nullptr);
    auto &theme = AppThemeService::instance();
    for (bool light : {false, true}) {
        test::await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark));
        harness.click("musicCreatePlaylist");
        ASSERT_TRUE(until([&] { return harness.isVisible("musicCreatePlaylistDialogField"); }));
        ASSERT_TRUE(harness.waitForRendering());
        QQuickItem *field = harness.find("musicCreatePlaylistDialogField");
        EXPECT_EQ(field->property("placeholderText").toString(), "Playlist name");
        EXPECT_GE(field->height(), 40) << light;
        EXPECT_GE(field->property("leftPadding").toReal(), 10) << light;
        // The hint stands out from the field it sits on.
        const QColor hint = field->property("placeholderTextColor").value<QColor>();
        const QColor ground = field->property("background").value<QQuickItem *>()->property("color").value<QColor>();
        EXPECT_GE(std::abs(hint.lightness() - ground.lightness()), 80)
            << light << " hint " << hint.name().toStdString() << " on " << ground.name().toStdString();
        harness.click("musicCreatePlaylistDialogCancel");
        ASSERT_TRUE(until([&] { return !harness.isVisible("musicCreatePlaylistDialogField"); }));
    }
    harness.click("musicCreatePlaylist");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicCreatePlaylistDialogField"); }));
    shoot("phone-music-create-playlist");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicLibraryViewTest, AnEmptyHistorySaysWhereSongsComeFrom) {
    storeDay("2026-04-30", {song("a1", "2026-04-30T10:00:00Z", {{"title", "Rain Dance"}})});
    load();
    MusicLibraryScreen *lib = screen();
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(until([&] { return lib->mode() == "home"; }, 10000));
    harness.click("musicPlaylistChip_2");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicHistoryEmptyMessage"); }, 10000));
    EXPECT_EQ(harness.text("musicHistoryEmptyMessage"), "Songs you play on any device show up here.");
    EXPECT_FALSE(harness.isVisible("musicHistoryLoading"));
    EXPECT_TRUE(lib->historyItems().isEmpty());
    shoot("phone-music-history-empty");
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

namespace {

QByteArray posterPng(const QColor &colour) { return test::solidPng(colour, QSize(140, 140)); }

// The poster delegates of the series row, left to right.
QList<QQuickItem *> seriesPosters(test::QmlHarness &harness) {
    QQuickItem *list = itemIn(harness, "music-series-row", "seriesRowList");
    if (!list)
        return {};
    QList<QQuickItem *> posters;
    for (QQuickItem *child : list->property("contentItem").value<QQuickItem *>()->childItems())
        if (child->isVisible() && child->property("modelData").isValid())
            posters << child;
    std::sort(posters.begin(), posters.end(), [](QQuickItem *a, QQuickItem *b) { return a->x() < b->x(); });
    return posters;
}

} // namespace

TEST_F(MusicLibraryViewTest, TheHomesAudioSeriesRowSitsBetweenTheShelvesAndPlaysASeries) {
    QTemporaryDir dir;
    ASSERT_TRUE(test::writeAudioFile(dir.filePath("ep1.mp3"), test::silentMp3(3)));
    ASSERT_TRUE(test::writeAudioFile(dir.filePath("ep2.mp3"), test::silentMp3(3)));
    backend.route("GET", "/covers/s1.png").respond(200, posterPng(QColor("#3f7cac")), {{"Content-Type", "image/png"}});
    backend.route("GET", "/covers/s2.png").respond(200, posterPng(QColor("#c0606f")), {{"Content-Type", "image/png"}});
    backend.route("GET", "/api/series/browse")
        .json(200,
              QVariantMap{{"series", QVariantList{QVariantMap{{"id", "s1"},
                                                              {"title", "Night Tales"},
                                                              {"itemStore", "music"},
                                                              {"avatarName", "Pia"},
                                                              {"coverUrl", backend.baseUrl() + "/covers/s1.png"}},
                                                  QVariantMap{{"id", "s2"},
                                                              {"title", "Harbour Talk"},
                                                              {"itemStore", "music"},
                                                              {"avatarName", "Jon"},
                                                              {"coverUrl", backend.baseUrl() + "/covers/s2.png"}}}}});
    backend.route("GET", "/api/studio/collections/s1")
        .json(200,
              QVariantMap{
                  {"items",
                   QVariantList{
                       QVariantMap{{"id", "e1"}, {"title", "Chapter One"}, {"audioUrl", dir.filePath("ep1.mp3")}},
                       QVariantMap{{"id", "e2"}, {"title", "Chapter Two"}, {"audioUrl", dir.filePath("ep2.mp3")}}}}});
    QVariantList songs;
    const QStringList titles{"Harbour Lights", "Rain Dance", "Night Drive"};
    for (int i = 0; i < titles.size(); ++i)
        songs << song(QString("a%1").arg(i + 1), QString("2026-04-30T1%1:00:00Z").arg(i),
                      {{"title", titles.at(i)}, {"mood", "Calm"}, {"play_count", (i + 1) * 100}});
    storeDay("2026-04-30", songs);
    load();
    MusicLibraryScreen *lib = screen();
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(until([&] { return lib->mode() == "home" && harness.isVisible("musicHero"); }, 10000));
    ASSERT_TRUE(
        until([&] { return harness.isVisible("music-series-row") && seriesPosters(harness).size() == 2; }, 10000))
        << harness.warnings().join('\n').toStdString();
    const QList<test::RecordedRequest> asked = backend.requestsTo("/api/series/browse");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].queryValue("store"), "music");
    EXPECT_TRUE(asked[0].queryValue("avatarId").isEmpty()) << "every audio series, not only the avatar's";

    // Under the hero, above speed dial, its title in the theme's text colour.
    QQuickItem *row = harness.find("music-series-row");
    QQuickItem *content = row->parentItem()->parentItem();
    auto yIn = [&](QQuickItem *item) { return item->mapToItem(content, QPointF(0, 0)).y(); };
    QQuickItem *speedDial = harness.find("musicTile_speedDial_1");
    EXPECT_GT(yIn(row), yIn(harness.find("musicHero")));
    EXPECT_LT(yIn(row) + row->height(), yIn(speedDial));
    QStringList rowTexts;
    QList<QQuickItem *> parts = row->findChildren<QQuickItem *>();
    for (QQuickItem *poster : seriesPosters(harness))
        parts << poster->findChildren<QQuickItem *>();
    for (QQuickItem *item : parts)
        if (test::QmlHarness::isEffectivelyVisible(item) && item->metaObject()->indexOfProperty("text") >= 0)
            rowTexts << item->property("text").toString();
    EXPECT_TRUE(rowTexts.contains("Audiobooks & podcasts"));
    EXPECT_TRUE(rowTexts.contains("Night Tales"));
    EXPECT_TRUE(rowTexts.contains("Pia"));
    EXPECT_EQ(seriesPosters(harness).first()->height(), 140 + 46) << "square posters of 140";
    shoot("phone-music-series-row");

    // A tap plays the series' episodes through the app-wide player; the redrawn home
    // keeps the same row without asking the website again.
    harness.click(seriesPosters(harness).first());
    ASSERT_TRUE(until(
        [&] {
            const auto current = BackgroundMusicService::instance().currentTrack();
            return current && current->path == dir.filePath("ep1.mp3");
        },
        10000));
    EXPECT_EQ(BackgroundMusicService::instance().currentTrack()->title.value_or(""), "Chapter One");
    ASSERT_TRUE(until([&] { return seriesPosters(harness).size() == 2 && harness.isVisible("music-series-row"); }));
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(backend.requestsTo("/api/series/browse").size(), 1);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

// A pull on a list of the library, past the point where it refreshes, then let go.
void pullDown(test::QmlHarness &harness, QQuickItem *list) {
    const QPoint from = list->mapToScene(QPointF(list->width() / 2, 40)).toPoint();
    QTest::mousePress(harness.window(), Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(harness.window(), from + QPoint(0, step * 25), 16);
    QTest::mouseRelease(harness.window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 250));
}

TEST_F(MusicLibraryViewTest, PullingTheHomeOrTheTrackListRefreshesTheLibraryWithItsIndicator) {
    MusicLibraryScreen *lib = homeOfOneSong();
    ASSERT_NE(lib, nullptr);
    const QString recommendations = "/api/music/recommendations/av1";
    // The refresh's recommendations take a while to answer.
    backend.routePrefix("GET", "/api/music/recommendations/")
        .json(200, QVariantMap{{"recommendation_type", "trending"}, {"music", QVariantList{}}})
        .delayed(1500);
    const qsizetype before = backend.requestsTo(recommendations).size();
    QQuickItem *indicator = harness.find("musicHomeRefresh");
    EXPECT_FALSE(indicator->isVisible());

    pullDown(harness, harness.find("musicLibraryHome"));
    EXPECT_TRUE(lib->refreshing());
    EXPECT_TRUE(harness.isVisible("musicHomeRefresh"));
    ASSERT_TRUE(until([&] { return backend.requestsTo(recommendations).size() == before + 1; }, 10000))
        << "the refresh reloads the recommendations";
    EXPECT_TRUE(lib->refreshing()) << "still waiting for them";
    EXPECT_TRUE(harness.isVisible("musicHomeRefresh"));
    shoot("phone-music-refresh");
    ASSERT_TRUE(until([&] { return !lib->refreshing(); }, 10000));
    ASSERT_TRUE(until([&] { return !harness.find("musicHomeRefresh")->isVisible(); }, 5000)) << "gone once it ended";
    EXPECT_TRUE(harness.isVisible("musicHero")) << "the library still shows";

    // The track list refreshes the same way.
    harness.click("musicPlaylistChip_1");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicTrackCard_0"); }));
    pullDown(harness, harness.find("musicTrackCards"));
    EXPECT_TRUE(lib->refreshing());
    EXPECT_TRUE(harness.isVisible("musicTracksRefresh"));
    ASSERT_TRUE(until([&] { return backend.requestsTo(recommendations).size() == before + 2; }, 10000));
    ASSERT_TRUE(until([&] { return !lib->refreshing(); }, 10000));
    ASSERT_TRUE(until([&] { return !harness.find("musicTracksRefresh")->isVisible(); }, 5000));
    EXPECT_TRUE(harness.isVisible("musicTrackCard_0"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

namespace {

// A pull held down: pressed on the list and drawn down past the point where it
// refreshes, then let go when the test says.
class HeldPull {
public:
    HeldPull(test::QmlHarness &harness, QQuickItem *list) : m_window(harness.window()) {
        m_from = list->mapToScene(QPointF(list->width() / 2, 40)).toPoint();
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, m_from);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(m_window, m_from + QPoint(0, step * 25), 16);
    }
    HeldPull(const HeldPull &) = delete;
    HeldPull &operator=(const HeldPull &) = delete;
    ~HeldPull() { letGo(); }
    void letGo() {
        if (m_down)
            QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, m_from + QPoint(0, 250));
        m_down = false;
    }

private:
    QQuickWindow *m_window;
    QPoint m_from;
    bool m_down = true;
};

} // namespace

TEST_F(MusicLibraryViewTest, EveryPullOnTheHomeOrTheTrackListRefreshesOnceAtATime) {
    MusicLibraryScreen *lib = homeOfOneSong();
    ASSERT_NE(lib, nullptr);
    // Each refresh asks for the recommendations once; they take a while to answer.
    const QString recommendations = "/api/music/recommendations/av1";
    backend.routePrefix("GET", "/api/music/recommendations/")
        .json(200, QVariantMap{{"recommendation_type", "trending"}, {"music", QVariantList{}}})
        .delayed(1200);
    auto refreshes = [&] { return backend.requestsTo(recommendations).size(); };
    auto still = [&](const QString &list) {
        return !harness.find(list)->property("moving").toBool() && !harness.find(list)->property("dragging").toBool();
    };
    const qsizetype before = refreshes();

    // The refresh ends while the finger still holds the home down; letting go then
    // starts no other one.
    {
        HeldPull pull(harness, harness.find("musicLibraryHome"));
        ASSERT_TRUE(until([&] { return refreshes() == before + 1; }, 10000));
        ASSERT_TRUE(until([&] { return !lib->refreshing(); }, 10000));
        ASSERT_TRUE(test::settle());
    }
    ASSERT_TRUE(until([&] { return still("musicLibraryHome") && !harness.isVisible("musicHomeRefresh"); }, 5000));
    ASSERT_TRUE(test::settle());
    EXPECT_FALSE(lib->refreshing()) << "the let-go started a refresh nobody asked for";
    EXPECT_EQ(refreshes(), before + 1);

    // The track list's pull right after refreshes.
    harness.click("musicPlaylistChip_1");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicTrackCard_0"); }));
    pullDown(harness, harness.find("musicTrackCards"));
    EXPECT_TRUE(lib->refreshing());
    EXPECT_TRUE(harness.isVisible("musicTracksRefresh"));
    ASSERT_TRUE(until([&] { return refreshes() == before + 2; }, 10000));
    ASSERT_TRUE(until([&] { return !lib->refreshing() && !harness.isVisible("musicTracksRefresh"); }, 10000));

    // A pull at once after one ended refreshes again.
    ASSERT_TRUE(until([&] { return still("musicTrackCards"); }));
    pullDown(harness, harness.find("musicTrackCards"));
    EXPECT_TRUE(lib->refreshing());
    ASSERT_TRUE(until([&] { return refreshes() == before + 3; }, 10000));
    // Two in a row: the second, while the first runs, ends with it.
    ASSERT_TRUE(until([&] { return still("musicTrackCards"); }));
    ASSERT_TRUE(lib->refreshing());
    pullDown(harness, harness.find("musicTrackCards"));
    EXPECT_TRUE(harness.isVisible("musicTracksRefresh"));
    ASSERT_TRUE(until([&] { return !lib->refreshing(); }, 10000));
    ASSERT_TRUE(until([&] { return still("musicTrackCards") && !harness.isVisible("musicTracksRefresh"); }, 5000));
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(refreshes(), before + 3) << "one refresh at a time";
    EXPECT_FALSE(lib->refreshing());

    // A pull on the track list while the home's refresh still runs turns until that one ends.
    harness.click("musicPlaylistChip_0");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicHero"); }));
    pullDown(harness, harness.find("musicLibraryHome"));
    ASSERT_TRUE(lib->refreshing());
    harness.click("musicPlaylistChip_1");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicTrackCard_0"); }));
    pullDown(harness, harness.find("musicTrackCards"));
    EXPECT_TRUE(harness.isVisible("musicTracksRefresh"));
    ASSERT_TRUE(until([&] { return !lib->refreshing(); }, 10000));
    ASSERT_TRUE(until([&] { return still("musicTrackCards") && !harness.isVisible("musicTracksRefresh"); }, 5000));
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(refreshes(), before + 4);
    EXPECT_FALSE(lib->refreshing());
    EXPECT_TRUE(harness.isVisible("musicTrackCard_0"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

namespace {

// A store whose reads of one collection the test counts, can hold until it releases
// them, and can refuse.
class HeldQueryStore final : public test::ForwardingDocumentStore {
public:
    HeldQueryStore(QString collection, std::shared_ptr<platform::DocumentStore> inner)
        : ForwardingDocumentStore(std::move(inner)), m_collection(std::move(collection)) {}
    bool holding = false;
    bool failing = false;
    int reads = 0;
    qsizetype held() const { return m_held.size(); }
    void release() {
        const QList<Completer<void>> held = std::exchange(m_held, {});
        for (Completer<void> gate : held)
            gate.complete();
    }
    QCoro::Task<platform::QuerySnapshot> query(platform::Query q) override {
        if (q.collectionId() == m_collection) {
            ++reads;
            if (holding) {
                const Completer<void> gate;
                m_held << gate;
                co_await gate;
            }
            if (failing)
                throw platform::DocumentStoreError(QStringLiteral("unavailable"),
                                                   QStringLiteral("the store is offline"));
        }
        auto reading = m_inner->query(q);
        co_return co_await std::move(reading);
    }

private:
    QString m_collection;
    QList<Completer<void>> m_held;
};

class MusicHistoryPullTest : public MusicLibraryViewTest {
protected:
    void SetUp() override {
        store = std::make_shared<HeldQueryStore>(
            QStringLiteral("music_history"),
            std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("history-docs"))));
        platform::Platform::instance().setDocuments(store);
        MusicLibraryViewTest::SetUp();
        storeDay("2026-04-30", {song("a1", "2026-04-30T10:00:00Z", {{"title", "Rain Dance"}})});
    }
    void TearDown() override {
        store->holding = false;
        store->release();
        ASSERT_TRUE(test::settle());
        MusicLibraryViewTest::TearDown();
    }
    // The library open on its history.
    MusicLibraryScreen *openHistory() {
        load();
        MusicLibraryScreen *lib = screen();
        if (!lib || !until([&] { return lib->mode() == "home"; }, 10000))
            return nullptr;
        harness.click("musicPlaylistChip_2");
        return until([&] { return lib->mode() == "history"; }) ? lib : nullptr;
    }
    bool indicatorShown() { return harness.isVisible("musicHistoryRefresh"); }
    // The titles of the rows on screen, top to bottom.
    QStringList shownTitles() {
        QList<QQuickItem *> titles;
        for (QQuickItem *item : harness.findAll("tileTitle"))
            if (test::QmlHarness::isEffectivelyVisible(item))
                titles << item;
        std::sort(titles.begin(), titles.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF(0, 0)).y() < b->mapToScene(QPointF(0, 0)).y();
        });
        QStringList out;
        for (QQuickItem *item : titles)
            out << item->property("text").toString();
        return out;
    }
    // The small indicator in the row under the last track (every row has one, hidden).
    bool loadingRowShown() {
        const QList<QQuickItem *> rows = harness.findAll("musicHistoryLoadingMore");
        return std::any_of(rows.begin(), rows.end(),
                           [](QQuickItem *row) { return test::QmlHarness::isEffectivelyVisible(row); });
    }
    // The indicator has gone and the list is back at its top.
    bool settledAtTop() {
        QQuickItem *rows = harness.find("musicHistoryRows");
        return !indicatorShown() &&
               std::abs(rows->property("contentY").toReal() - rows->property("originY").toReal()) < 0.5 &&
               !rows->property("moving").toBool();
    }
    std::shared_ptr<HeldQueryStore> store;
};

} // namespace

TEST_F(MusicHistoryPullTest, APullReloadsTheFirstPageAndAFailedOneKeepsTheRows) {
    test::ScopedTimeZone zone("UTC");
    played("a2", QDateTime(QDate(2026, 5, 1), QTime(11, 0), Qt::UTC), "Night Drive");
    played("h2", QDateTime(QDate(2026, 4, 30), QTime(8, 0), Qt::UTC), "Harbour Lights");
    MusicLibraryScreen *lib = openHistory();
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(until([&] { return shownTitles() == QStringList{"Night Drive", "Harbour Lights"}; }));
    ASSERT_TRUE(test::settle());
    EXPECT_FALSE(indicatorShown());
    const int pagesBefore = store->reads;

    // A play on another device since: the pull shows it once the page has come.
    played("p3", QDateTime(QDate(2026, 5, 1), QTime(11, 45), Qt::UTC), "Paper Moon");
    store->holding = true;
    pullDown(harness, harness.find("musicHistoryRows"));
    ASSERT_TRUE(until([&] { return store->held() == 1; }));
    EXPECT_EQ(store->reads, pagesBefore + 1);
    EXPECT_TRUE(lib->historyRefreshing());
    EXPECT_TRUE(indicatorShown());
    EXPECT_TRUE(loadingRowShown()) << "the row under the last track turns too";
    EXPECT_EQ(shownTitles(), (QStringList{"Night Drive", "Harbour Lights"})) << "the rows stay meanwhile";
    shoot("phone-music-history-refresh");
    EXPECT_TRUE(indicatorShown()) << "still waiting for the page";
    store->release();
    ASSERT_TRUE(until([&] { return !lib->historyRefreshing(); }));
    ASSERT_TRUE(until([&] { return settledAtTop(); })) << "gone once the page came";
    EXPECT_EQ(shownTitles(), (QStringList{"Paper Moon", "Night Drive", "Harbour Lights"}));
    EXPECT_FALSE(loadingRowShown());

    // A failed page ends the pull as well, and the rows stay.
    store->failing = true;
    pullDown(harness, harness.find("musicHistoryRows"));
    ASSERT_TRUE(until([&] { return store->held() == 1; }));
    EXPECT_TRUE(indicatorShown());
    store->release();
    ASSERT_TRUE(until([&] { return !lib->historyRefreshing(); }));
    ASSERT_TRUE(until([&] { return settledAtTop(); })) << "a failure ends the indicator";
    EXPECT_EQ(shownTitles(), (QStringList{"Paper Moon", "Night Drive", "Harbour Lights"}));
    EXPECT_EQ(visibleTexts("musicHistoryDay"), (QStringList{"Today", "Yesterday"}));
    EXPECT_FALSE(loadingRowShown());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicHistoryPullTest, APullWhileTheHistoryLoadsEndsWithThatLoad) {
    played("a2", QDateTime(QDate(2026, 5, 1), QTime(11, 0), Qt::UTC), "Night Drive");
    MusicLibraryScreen *lib = openHistory();
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(until([&] { return shownTitles() == QStringList{"Night Drive"}; }));
    ASSERT_TRUE(test::settle());

    // Another load runs (one that another screen started): the pull waits for it and
    // asks for no page of its own.
    store->holding = true;
    bool otherDone = false;
    spawn([](bool *done) -> QCoro::Task<void> {
        auto loading = MusicHistory::instance().loadFirst(true);
        co_await std::move(loading);
        *done = true;
    }(&otherDone));
    ASSERT_TRUE(until([&] { return store->held() == 1; }));
    const int pages = store->reads;
    pullDown(harness, harness.find("musicHistoryRows"));
    ASSERT_TRUE(until([&] { return lib->historyRefreshing() && indicatorShown(); }));
    // A second pull while the first waits changes nothing.
    ASSERT_TRUE(until([&] { return !harness.find("musicHistoryRows")->property("moving").toBool(); }));
    pullDown(harness, harness.find("musicHistoryRows"));
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(store->reads, pages) << "the running load is the pull's";
    EXPECT_TRUE(indicatorShown());
    store->release();
    ASSERT_TRUE(until([&] { return otherDone && !lib->historyRefreshing(); }));
    ASSERT_TRUE(until([&] { return settledAtTop(); })) << "it ends with that load";
    EXPECT_EQ(store->reads, pages);

    // The answer comes while the finger still holds the list down: the indicator
    // goes once the list is let go, and letting go starts no second load.
    played("p3", QDateTime(QDate(2026, 5, 1), QTime(11, 45), Qt::UTC), "Paper Moon");
    {
        HeldPull pull(harness, harness.find("musicHistoryRows"));
        ASSERT_TRUE(until([&] { return store->held() == 1; }));
        store->holding = false;
        store->release();
        ASSERT_TRUE(until([&] { return !lib->historyRefreshing(); }));
        ASSERT_TRUE(until([&] { return shownTitles() == QStringList{"Paper Moon", "Night Drive"}; }));
        ASSERT_TRUE(test::settle());
    }
    ASSERT_TRUE(until([&] { return settledAtTop(); })) << "not left on screen";
    ASSERT_TRUE(test::settle());
    EXPECT_EQ(store->reads, pages + 1) << "one pull, one page";
    EXPECT_FALSE(lib->historyRefreshing());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicHistoryPullTest, AnEmptyHistoryTurnsWhileItsFirstPageLoadsAndStillTakesAPull) {
    store->holding = true;
    MusicLibraryScreen *lib = openHistory();
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(until([&] { return store->held() == 1; }));
    ASSERT_TRUE(until([&] { return harness.isVisible("musicHistoryLoading"); }));
    EXPECT_FALSE(harness.isVisible("musicHistoryEmptyMessage"));
    EXPECT_FALSE(indicatorShown()) << "no pull yet";
    store->release();
    ASSERT_TRUE(until([&] { return harness.isVisible("musicHistoryEmptyMessage"); }));
    EXPECT_FALSE(harness.isVisible("musicHistoryLoading"));
    ASSERT_TRUE(test::settle());

    // Empty, the list still takes the pull.
    const int pages = store->reads;
    pullDown(harness, harness.find("musicHistoryRows"));
    ASSERT_TRUE(until([&] { return store->held() == 1; }));
    EXPECT_EQ(store->reads, pages + 1);
    EXPECT_TRUE(indicatorShown());
    EXPECT_TRUE(harness.isVisible("musicHistoryLoading"));
    shoot("phone-music-history-empty-refresh");
    played("p3", QDateTime(QDate(2026, 5, 1), QTime(11, 45), Qt::UTC), "Paper Moon");
    store->release();
    ASSERT_TRUE(until([&] { return !lib->historyRefreshing() && settledAtTop(); }));
    EXPECT_EQ(shownTitles(), (QStringList{"Paper Moon"}));
    EXPECT_FALSE(harness.isVisible("musicHistoryEmpty"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

namespace {

// An empty library's home with the website answering the series list as told.
class MusicSeriesRowViewTest : public MusicLibraryViewTest {
protected:
    void emptyLibraryWith(int status, const QVariantList &series, bool shown) {
        backend.route("GET", "/api/series/browse").json(status, QVariantMap{{"series", series}});
        load();
        MusicLibraryScreen *lib = screen();
        ASSERT_NE(lib, nullptr);
        ASSERT_TRUE(until([&] { return lib->mode() == "home" && harness.isVisible("musicEmptyTitle"); }, 10000));
        ASSERT_TRUE(until([&] { return backend.requestsTo("/api/series/browse").size() == 1; }));
        ASSERT_TRUE(test::settle());
        ASSERT_TRUE(until([&] { return harness.isVisible("music-series-row") == shown; }));
        QQuickItem *slot = harness.find("music-series-row")->parentItem();
        ASSERT_NE(slot, nullptr) << "the home lends the row to its series section";
        if (shown) {
            EXPECT_GT(slot->height(), 140);
            EXPECT_GT(slot->mapToItem(nullptr, QPointF(0, 0)).y(),
                      harness.find("musicEmptyTitle")->mapToItem(nullptr, QPointF(0, 0)).y())
                << "beneath the empty-library card";
            shoot("phone-music-series-empty-library");
        } else {
            EXPECT_EQ(slot->height(), 0) << "no room taken";
        }
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
    }
};

} // namespace

TEST_F(MusicSeriesRowViewTest, NoSeriesListedDrawsNothing) { emptyLibraryWith(200, {}, false); }

TEST_F(MusicSeriesRowViewTest, AFailingWebsiteDrawsNothing) { emptyLibraryWith(503, {}, false); }

TEST_F(MusicSeriesRowViewTest, AnEmptyLibraryStillShowsTheSeriesBeneathItsCard) {
    emptyLibraryWith(200, {QVariantMap{{"id", "s9"}, {"title", "Quiet Hours"}, {"itemStore", "music"}}}, true);
}

TEST_F(MusicLibraryScreenTest, TheHeroPlaysItsTrackAndTheHomeActsOnUnfinishedTracks) {
    QTemporaryDir dir;
    ASSERT_TRUE(test::writeAudioFile(dir.filePath("one.mp3"), test::silentMp3(3)));
    storeDay("2026-04-30", {song("a1", "2026-04-30T10:00:00Z", {{"music_url", dir.filePath("one.mp3")}}),
                            song("f1", "2026-04-30T09:00:00Z", {{"status", "failed"}, {"music_url", ""}}),
                            song("s1", "2026-04-30T08:00:00Z", {{"status", "generating"}, {"music_url", ""}})});
    MusicLibraryScreen screen;
    ASSERT_TRUE(until([&] { return screen.controller().avatarTracks().size() == 3 && screen.mode() == "home"; }));
    ASSERT_TRUE(until([&] { return screen.controller().servicesReady(); }));
    const QVariantList sections = screen.sections();
    ASSERT_EQ(kindsOf(sections).mid(0, 2), (QStringList{"hero", "generating"}));
    // One ready track: one hit, and both buttons play it.
    EXPECT_EQ(sections.at(0).toMap().value("hits"), "1 hits");
    BackgroundMusicService &player = BackgroundMusicService::instance();
    auto playing = [&](const QString &id) {
        return test::waitUntil(
            [&] {
                clock.advance(20);
                return player.currentTrack() && player.currentTrack()->musicId == id;
            },
            10'000);
    };
    screen.heroShuffle();
    ASSERT_TRUE(playing("a1"));
    EXPECT_EQ(player.playlist().size(), 1);
    run(player.stopAndClear());
    screen.heroPlay();
    ASSERT_TRUE(playing("a1"));

    // The stalled and the failed track both say they did not finish and can be cleared.
    const QVariantList cards = sections.at(1).toMap().value("cards").toList();
    ASSERT_EQ(cards.size(), 2);
    for (const QVariant &card : cards) {
        EXPECT_TRUE(card.toMap().value("unfinished").toBool());
        EXPECT_EQ(card.toMap().value("line"), "Didn't finish.");
        EXPECT_EQ(card.toMap().value("eta"), "");
    }
    screen.clearSection(1, 0);
    ASSERT_TRUE(until([&] { return screen.controller().avatarTracks().size() == 2; }));
    EXPECT_EQ(screen.sections().at(1).toMap().value("cards").toList().size(), 1);
}

TEST_F(MusicLibraryScreenTest, RecentlyAddedGrowsByFourAndTheDialogsPlaylistStaysEmpty) {
    QVariantList songs;
    for (int i = 0; i < 6; ++i)
        songs << song(QString("r%1").arg(i), QString("2026-04-30T1%1:00:00Z").arg(i));
    storeDay("2026-04-30", songs);
    MusicLibraryScreen screen;
    ASSERT_TRUE(until([&] { return screen.controller().avatarTracks().size() == 6 && screen.mode() == "home"; }));
    auto recent = [&] { return screen.sections().last().toMap(); };
    ASSERT_EQ(recent().value("kind"), "recent");
    EXPECT_EQ(recent().value("tiles").toList().size(), 4);
    EXPECT_TRUE(recent().value("loadMore").toBool());
    screen.loadMoreRecentlyAdded();
    EXPECT_EQ(recent().value("tiles").toList().size(), 6);
    EXPECT_FALSE(recent().value("loadMore").toBool());

    // A playlist made from the add-to-playlist dialog neither takes the track nor is selected.
    screen.selectChip("__all__");
    screen.choosePlaylistTrack(0);
    EXPECT_FALSE(screen.createPlaylistOnly("  "));
    ASSERT_TRUE(screen.createPlaylistOnly("Focus"));
    ASSERT_TRUE(until([&] { return screen.playlists().size() == 1; }));
    EXPECT_EQ(screen.playlists().first().toMap().value("count"), "0 tracks");
    EXPECT_FALSE(screen.playlists().first().toMap().value("holds").toBool());
    EXPECT_EQ(screen.controller().selectedPlaylistId(), "__all__");
}

TEST_F(MusicLibraryScreenTest, TheHistoryGroupsPlaysByDayAndPlaysWithinItself) {
    test::ScopedTimeZone zone("UTC");
    storeDay("2026-04-30", {song("a1", "2026-04-30T10:00:00Z", {{"title", "Harbour Lights"}})});
    played("a1", QDateTime(QDate(2026, 5, 1), QTime(11, 0), Qt::UTC), "Old name");
    played("h2", QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC), "Rain Dance");
    played("h3", QDateTime(QDate(2026, 4, 30), QTime(20, 0), Qt::UTC), "Night Drive");
    played("h4", QDateTime(QDate(2026, 4, 12), QTime(20, 0), Qt::UTC), "Morning Tide");
    MusicLibraryScreen screen;
    ASSERT_TRUE(until([&] { return screen.mode() == "home"; }));
    EXPECT_TRUE(screen.historyItems().isEmpty());
    screen.selectChip("recently_played");
    EXPECT_EQ(screen.mode(), "history");
    auto shown = [&] {
        QStringList out;
        for (const QVariant &item : screen.historyItems()) {
            const QVariantMap map = item.toMap();
            if (map.value("kind") == "header")
                out << "# " + map.value("label").toString();
            else if (map.value("kind") == "track")
                out << map.value("tile").toMap().value("title").toString();
            else
                out << map.value("kind").toString();
        }
        return out;
    };
    const QStringList expected{"# Today",     "Harbour Lights", "Rain Dance",  "# Yesterday",
                               "Night Drive", "# 12 Apr",       "Morning Tide"};
    ASSERT_TRUE(until([&] { return shown() == expected; })) << shown().join(" | ").toStdString();
    EXPECT_FALSE(screen.historyLoading());

    // A row plays with the whole history as the queue.
    BackgroundMusicService &player = BackgroundMusicService::instance();
    screen.playHistoryTrack(2);
    ASSERT_TRUE(
        until([&] { return player.currentTrack() && player.currentTrack()->title == QString("Night Drive"); }, 10000));
    EXPECT_EQ(player.playlist().size(), 4);

    // A search while the history is chosen lists matching cards instead.
    screen.setSearchText("rain");
    EXPECT_EQ(screen.mode(), "tracks");
    EXPECT_TRUE(screen.historyItems().isEmpty());
}

TEST_F(MusicLibraryScreenTest, TheScreenGivesBackTheDialogsAnotherPageHadInstalled) {
    int asked = 0;
    int covers = 0;
    MusicLibraryController::setUnpublishConfirmer([&](MusicTrack) -> QCoro::Task<bool> {
        ++asked;
        co_return true;
    });
    MusicLibraryController::setCoverRegenOpener([&](const MusicTrack &) { ++covers; });
    {
        MusicLibraryScreen screen;
        QStringList requested;
        QObject::connect(&screen, &MusicLibraryScreen::coverRequested,
                         [&](const QString &musicId) { requested << musicId; });
        MusicTrack t = track("Tide");
        t.musicId = "m1";
        MusicLibraryController::installedCoverRegenOpener()(t);
        EXPECT_EQ(requested, QStringList{"m1"});
        EXPECT_EQ(covers, 0);
    }
    MusicLibraryController::installedCoverRegenOpener()(track("Tide"));
    EXPECT_EQ(covers, 1);
    EXPECT_TRUE(run(MusicLibraryController::installedUnpublishConfirmer()(track("Tide"))));
    EXPECT_EQ(asked, 1);
    MusicLibraryController::setUnpublishConfirmer({});
    MusicLibraryController::setCoverRegenOpener({});
}

TEST_F(MusicHistoryPullTest, TheNextPageJoinsTheListWhereThePersonScrolled) {
    test::ScopedTimeZone zone("UTC");
    for (int i = 0; i < 25; ++i)
        played(QString("p%1").arg(i), QDateTime(QDate(2026, 5, 1), QTime(11, 0), Qt::UTC).addSecs(-60 * i),
               QString("Play %1").arg(i));
    MusicLibraryScreen *lib = openHistory();
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(until([&] { return MusicHistory::instance().entries().size() == 20 && !lib->historyLoading(); }));
    ASSERT_TRUE(test::settle());
    QQuickItem *rows = harness.find("musicHistoryRows");
    ASSERT_TRUE(until([&] { return rows->property("contentHeight").toReal() > rows->height() + 700; }));
    const qreal end = rows->property("contentHeight").toReal() - rows->height() + rows->property("originY").toReal();
    ASSERT_GT(end, 600);
    rows->setProperty("contentY", end - 300);
    ASSERT_TRUE(until([&] { return MusicHistory::instance().entries().size() == 25 && !lib->historyLoading(); }));
    ASSERT_TRUE(test::settle());
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_GT(rows->property("contentY").toReal() - rows->property("originY").toReal(), end - 400)
        << "the list stays where it was scrolled";
}

TEST_F(MusicLibraryViewTest, ANewTrackLeavesTheTrackListWhereItWasScrolled) {
    QVariantList songs;
    for (int i = 0; i < 30; ++i)
        songs << song(QString("s%1").arg(i), QString("2026-04-30T10:%1:00Z").arg(i, 2, 10, QLatin1Char('0')));
    storeDay("2026-04-30", songs);
    load();
    MusicLibraryScreen *lib = screen();
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(until([&] { return lib->mode() == "home"; }, 10000));
    harness.click("musicPlaylistChip_1");
    ASSERT_TRUE(until([&] { return lib->cardCount() == 30 && harness.isVisible("musicTrackCard_0"); }));
    ASSERT_TRUE(test::settle());
    QQuickItem *cards = harness.find("musicTrackCards");
    cards->setProperty("contentY", cards->property("originY").toReal() + 900);
    ASSERT_TRUE(test::settle());
    const qreal at = cards->property("contentY").toReal() - cards->property("originY").toReal();
    ASSERT_GT(at, 800);
    songs.prepend(song("n1", "2026-04-30T11:59:00Z", {{"title", "Fresh One"}}));
    storeDay("2026-04-30", songs);
    ASSERT_TRUE(until([&] { return lib->cardCount() == 31; }));
    ASSERT_TRUE(test::settle());
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_GT(cards->property("contentY").toReal() - cards->property("originY").toReal(), 700)
        << "a new track does not send the list back to its top";
}

TEST_F(MusicLibraryViewTest, ANewTrackOrAPlayCountLeavesTheHomeWhereItWasScrolled) {
    QVariantList songs;
    for (int i = 0; i < 20; ++i)
        songs << song(QString("s%1").arg(i), QString("2026-04-30T10:%1:00Z").arg(i, 2, 10, QLatin1Char('0')),
                      {{"title", QString("Song %1").arg(i)}, {"play_count", 10 + i}, {"mood", "Calm"}});
    storeDay("2026-04-30", songs);
    load();
    MusicLibraryScreen *lib = screen();
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(until([&] { return lib->mode() == "home" && harness.isVisible("musicHero"); }, 10000));
    ASSERT_TRUE(until([&] { return !lib->controller().isLoadingTrending(); }, 10000));
    ASSERT_TRUE(test::settle());
    QQuickItem *home = harness.find("musicLibraryHome");
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(until([&] { return home->property("contentHeight").toReal() > home->height() + 500; }))
        << home->property("contentHeight").toReal();
    auto scrolled = [&] { return home->property("contentY").toReal() - home->property("originY").toReal(); };
    // Not as far as four fifths, where the next page would be asked for.
    home->setProperty("contentY", home->property("originY").toReal() + 400);
    ASSERT_TRUE(test::settle());
    ASSERT_GT(scrolled(), 350);

    // A new track joins the shelves.
    songs.prepend(song("n1", "2026-04-30T11:59:00Z", {{"title", "Fresh One"}, {"play_count", 0}}));
    storeDay("2026-04-30", songs);
    ASSERT_TRUE(until([&] { return lib->controller().avatarTracks().size() == 21; }, 10000));
    ASSERT_TRUE(test::settle());
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_GT(scrolled(), 300) << "a new track does not send the home back to its top";

    // A play counts at once: the hero's figures and the shelves' order change.
    const MusicTrack played = lib->controller().avatarTracks().at(5);
    const qint64 before = played.playCount.value_or(0);
    run(lib->controller().play(played));
    auto countOf = [&](const MusicTrack &t) {
        for (const MusicTrack &e : lib->controller().avatarTracks())
            if (e.musicId == t.musicId)
                return e.playCount.value_or(0);
        return qint64(-1);
    };
    ASSERT_TRUE(until([&] { return countOf(played) == before + 1; }, 10000)) << countOf(played);
    ASSERT_TRUE(test::settle());
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_GT(scrolled(), 300) << "a play count does not send the home back to its top";

    // Scrolled back up, the home shows its sections in order, drawn from the new values.
    home->setProperty("contentY", home->property("originY").toReal());
    ASSERT_TRUE(test::settle());
    ASSERT_TRUE(until([&] { return harness.isVisible("musicHero"); }));
    EXPECT_EQ(kindsOf(lib->sections()).first(), "hero");
    const std::optional<MusicTrack> top = lib->controller().getTopTrack();
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(visibleTexts("musicHeroTrack"), QStringList{MusicLibraryScreen::shownTitle(*top)});
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicLibraryViewTest, TheMenuPushesItsPagesAndItsFeedShowsTheJournalsFeed) {
    MusicLibraryScreen *lib = homeOfOneSong();
    ASSERT_NE(lib, nullptr);
    AppNavigator &nav = AppNavigator::instance();
    nav.setRoot("/music-library", "MusicLibraryView");
    MainTabShell::instance().setOnScreen(nullptr, nullptr);
    ASSERT_TRUE(harness.isVisible("musicLibraryMenuButton"));
    harness.click("musicLibraryMenuButton");
    QObject *drawer = harness.findObject("commonTopMenuDrawer");
    ASSERT_NE(drawer, nullptr);
    ASSERT_TRUE(until([&] { return drawer->property("position").toReal() > 0.99; }));
    EXPECT_EQ(drawer->property("currentItem").toInt(), -1) << "no entry is marked current";
    shoot("phone-music-menu");
    harness.click("menuEntry_Music");
    ASSERT_TRUE(until([&] { return nav.currentPage().value("screen").toString() == "MusicStudioScreen"; }));
    EXPECT_EQ(nav.depth(), 2) << "pushed over the library";
    EXPECT_EQ(nav.currentPage().value("transition").toString(), "fade");
    EXPECT_EQ(nav.currentArguments(), (QVariantMap{{"popup", false}})) << "the studio's full page";
    ASSERT_TRUE(until([&] { return !drawer->property("visible").toBool(); }));

    // The feed, with no tab shell on screen: the journal on its feed tab takes the library's place.
    nav.setRoot("/music-library", "MusicLibraryView");
    ASSERT_TRUE(QMetaObject::invokeMethod(drawer, "selected", Q_ARG(int, int(CommonTopMenu::Feed))));
    EXPECT_EQ(nav.depth(), 1) << "replaced, not pushed";
    EXPECT_EQ(nav.currentPage().value("screen").toString(), "JournalView");
    EXPECT_EQ(nav.currentPage().value("transition").toString(), "none") << "in place at once, without the fade";
    EXPECT_EQ(nav.currentArguments(), (QVariantMap{{"initialTab", 1}}));

    // With a tab shell on screen, the shell shows the journal's feed and the library stays.
    nav.setRoot("/music-library", "MusicLibraryView");
    QString shown;
    MainTabShell::instance().setOnScreen(
        [&](const QString &tab) {
            shown = tab;
            return true;
        },
        [&] { return shown; });
    MainTabShell::journalTabRequest().request(0);
    ASSERT_TRUE(QMetaObject::invokeMethod(drawer, "selected", Q_ARG(int, int(CommonTopMenu::Feed))));
    EXPECT_EQ(shown, "journal");
    EXPECT_EQ(MainTabShell::journalTabRequest().journalTab(), 1);
    EXPECT_EQ(nav.depth(), 1);
    EXPECT_EQ(nav.currentPage().value("screen").toString(), "MusicLibraryView");
    MainTabShell::instance().setOnScreen(nullptr, nullptr);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicLibraryViewTest, TheFrameHasTheMusicTabAndThePlayerInOnePlaceCollapsedOrExpanded) {
    MusicLibraryScreen *lib = homeOfOneSong();
    ASSERT_NE(lib, nullptr);
    QQuickItem *view = harness.find("view");
    QQuickItem *bar = itemIn(harness, "view", "commonBottomNavBar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->property("tab").toString(), "music");
    QQuickItem *appBar = harness.find("musicLibraryAppBar");
    QQuickItem *body = harness.find("musicLibraryBody");
    ASSERT_NE(appBar, nullptr);
    ASSERT_NE(body, nullptr);
    auto sceneRect = [](QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
    ASSERT_EQ(harness.findAll("musicPlayerOverlay").size(), 1);
    QQuickItem *overlay = harness.findAll("musicPlayerOverlay").first();
    EXPECT_FALSE(lib->controller().isPlayerExpanded());
    EXPECT_TRUE(body->isAncestorOf(overlay)) << "collapsed, the player lies in the body";
    EXPECT_GE(sceneRect(overlay).top(), sceneRect(appBar).bottom()) << "under the app bar";
    EXPECT_LE(sceneRect(overlay).bottom(), sceneRect(bar).top()) << "above the bottom bar";
    EXPECT_TRUE(harness.isVisible("musicLibraryMenuButton"));
    EXPECT_GE(harness.find("musicLibraryTitle")->mapToScene(QPointF(0, 0)).x(),
              sceneRect(harness.find("musicLibraryMenuButton")).right())
        << "the title follows the menu button";
    EXPECT_TRUE(harness.isVisible("themedBackground")) << "the frame stands on the theme's page background";
    shoot("phone-music-frame");

    // The first play expands the player: it moves over the whole frame, and the app's full
    // player shows it.
    QTemporaryDir dir;
    const QString file = dir.filePath("tone.mp3");
    ASSERT_TRUE(test::writeAudioFile(file, test::silentMp3(60)));
    const MusicTrack t = test::playableTone(file);
    run(lib->controller().play(t));
    ASSERT_TRUE(until([&] { return harness.find("musicPlayerExpandedPlace")->isAncestorOf(overlay); }));
    EXPECT_TRUE(lib->controller().isPlayerExpanded());
    ASSERT_EQ(harness.findAll("musicPlayerOverlay").size(), 1) << "one overlay, moved";
    EXPECT_FALSE(body->isAncestorOf(overlay));
    EXPECT_EQ(sceneRect(overlay), sceneRect(view)) << "over the app bar, the lists and the bottom bar";
    ASSERT_TRUE(until([&] { return NowPlayingController::to().isFullPlayerOpen(); }));

    // Closing the full player collapses the player: back in the body.
    NowPlayingController::to().collapseFullPlayer();
    ASSERT_TRUE(until([&] { return !lib->controller().isPlayerExpanded(); }));
    ASSERT_TRUE(until([&] { return body->isAncestorOf(overlay); }));
    EXPECT_EQ(harness.findAll("musicPlayerOverlay").size(), 1);

    // A collapse asked for elsewhere (the artwork's profile) closes the full player too.
    lib->controller().expandPlayer();
    ASSERT_TRUE(until([&] { return NowPlayingController::to().isFullPlayerOpen(); }));
    lib->controller().collapsePlayer();
    ASSERT_TRUE(until([&] { return !NowPlayingController::to().isFullPlayerOpen(); }));
    EXPECT_TRUE(body->isAncestorOf(overlay));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicLibraryViewTest, TheFullScreenPlayerExpandsThePlayerAtEachBuildAndShowsTheOverlayAlone) {
    auto controller = MusicLibraryController::getOrCreate();
    ASSERT_FALSE(controller->isPlayerExpanded());
    harness.setWindowSize(QSize(420, 860));
    harness.loadInline("import QtQuick\nimport QtQuick.Controls\nimport Quillmere\n"
                       "ApplicationWindow { width: 420; height: 860; visible: true; color: QmDt.windowBg\n"
                       "  FullScreenMusicPlayer { anchors.fill: parent } }");
    QQuickItem *player = harness.find("fullScreenMusicPlayer");
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(controller->isPlayerExpanded()) << "built, it expands the player";
    EXPECT_TRUE(player->property("expanded").toBool());
    QQuickItem *overlay = harness.find("fullScreenMusicPlayerOverlay");
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->parentItem(), player);
    EXPECT_EQ(overlay->size(), player->size()) << "the overlay alone fills it";
    for (QQuickItem *child : player->childItems())
        EXPECT_TRUE(child == overlay || !child->isVisible()) << child->objectName().toStdString();

    // Built again for another brightness, it expands the player again.
    controller->collapsePlayer();
    ASSERT_TRUE(until([&] { return !player->property("expanded").toBool(); }));
    test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::dark));
    ASSERT_TRUE(until([&] { return controller->isPlayerExpanded(); }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(MusicLibraryViewTest, OpeningTheSearchFocusesItsFieldWithTheCaretAfterTheTextAndClosingLetsGo) {
    MusicLibraryScreen *lib = homeOfOneSong();
    ASSERT_NE(lib, nullptr);
    auto fieldFocused = [&] { return harness.property("musicLibrarySearchField", "activeFocus").toBool(); };
    auto caretAtEnd = [&](int length) {
        return harness.property("musicLibrarySearchField", "cursorPosition").toInt() == length &&
               harness.property("musicLibrarySearchField", "selectedText").toString().isEmpty();
    };
    // A text already there is kept, and the caret goes after it.
    lib->setSearchText("Rain");
    harness.click("musicLibrarySearchOpen");
    ASSERT_TRUE(until([&] { return fieldFocused(); })) << "the open field has the focus";
    EXPECT_TRUE(caretAtEnd(4));
    // The results list starts with its header.
    ASSERT_TRUE(until([&] { return harness.isVisible("musicSearchHeader"); }));
    EXPECT_EQ(harness.text("musicSearchCount"), "1 track found in Library");
    QQuickItem *header = harness.find("musicSearchHeader");
    QQuickItem *first = harness.find("musicTrackCard_0");
    EXPECT_LT(header->mapToScene(QPointF(0, header->height())).y(), first->mapToScene(QPointF(0, 0)).y() + 1)
        << "the header sits above the first card";
    shoot("phone-music-search-results");
    ASSERT_TRUE(until([&] { return fieldFocused(); })) << "the focus stays in the field";

    // The focus elsewhere, a mood chip while the search is open brings it back.
    harness.find("view")->forceActiveFocus();
    ASSERT_TRUE(until([&] { return !fieldFocused(); }));
    lib->controller().searchMood("  Dreamy  ");
    ASSERT_TRUE(until([&] { return fieldFocused(); }));
    EXPECT_EQ(harness.property("musicLibrarySearchField", "text").toString(), "Dreamy");
    EXPECT_TRUE(caretAtEnd(6));

    harness.click("musicLibrarySearchClose");
    ASSERT_TRUE(until([&] { return !harness.isVisible("musicLibrarySearchBar"); }));
    EXPECT_FALSE(fieldFocused()) << "closing the search takes the focus from its field";
    EXPECT_EQ(lib->searchText(), "");

    // A mood chip with the search closed opens it with the caret after the mood.
    lib->controller().searchMood("Calm");
    ASSERT_TRUE(until([&] { return harness.isVisible("musicLibrarySearchBar") && fieldFocused(); }));
    EXPECT_TRUE(caretAtEnd(4));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

namespace {

// The embedded store, with reads of the person's library held back while asked.
class MusicTrackPagingViewTest : public MusicLibraryViewTest {
protected:
    void SetUp() override {
        store = std::make_shared<HeldQueryStore>(
            QStringLiteral("music"),
            std::make_shared<platform::SqliteDocumentStore>(dir.filePath(QStringLiteral("paging-docs"))));
        platform::Platform::instance().setDocuments(store);
        MusicLibraryViewTest::SetUp();
    }
    void TearDown() override {
        store->holding = false;
        store->release();
        ASSERT_TRUE(test::settle());
        MusicLibraryViewTest::TearDown();
    }
    std::shared_ptr<HeldQueryStore> store;
};

} // namespace

// The next page is asked for only past four fifths of a list that scrolls: a short list
// pulled or overscrolled asks for nothing. While the page loads a small ring ends the list.
TEST_F(MusicTrackPagingViewTest, OnlyALongListScrolledPastFourFifthsLoadsMoreWithARingAtItsEnd) {
    QVariantList songs{song("s0", "2026-04-30T10:00:00Z")};
    storeDay("2026-04-30", songs);
    load();
    MusicLibraryScreen *lib = screen();
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(until([&] { return lib->mode() == "home"; }, 10000));
    harness.click("musicPlaylistChip_1");
    ASSERT_TRUE(until([&] { return lib->cardCount() == 1 && harness.isVisible("musicTrackCard_0"); }));
    ASSERT_TRUE(test::settle());
    const MusicLibraryController &controller = lib->controller();
    ASSERT_TRUE(controller.lastLoadedDate()) << "the library has a page cursor";
    ASSERT_TRUE(controller.hasMoreTracks());
    QQuickItem *cards = harness.find("musicTrackCards");
    auto offset = [&](qreal y) {
        cards->setProperty("contentY", cards->property("originY").toReal() + y);
        ASSERT_TRUE(test::settle());
    };
    auto extent = [&] {
        return cards->property("contentHeight").toReal() + cards->property("bottomMargin").toReal() - cards->height();
    };
    ASSERT_LT(extent(), 0) << "one card does not fill the list";

    // Pulled a whole list's height down: no older page is read (one would find none and
    // end the paging).
    offset(-cards->height());
    EXPECT_TRUE(controller.hasMoreTracks()) << "a short list pulled down asked for the next page";
    offset(0);
    // Pulled for real it refreshes, and still reads no older page.
    pullDown(harness, cards);
    ASSERT_TRUE(until([&] { return !lib->refreshing(); }, 10000));
    ASSERT_TRUE(test::settle());
    EXPECT_TRUE(controller.hasMoreTracks());
    EXPECT_FALSE(harness.isVisible("musicTracksLoadingMore"));

    for (int i = 1; i < 30; ++i)
        songs << song(QString("s%1").arg(i), QString("2026-04-30T10:%1:00Z").arg(i, 2, 10, QLatin1Char('0')));
    storeDay("2026-04-30", songs);
    ASSERT_TRUE(until([&] { return lib->cardCount() == 30; }));
    ASSERT_TRUE(test::settle());
    ASSERT_GT(extent(), 0);
    // The next page is read from the store, held there for a while.
    MusicService::clearCache();
    store->holding = true;
    const int before = store->reads;
    offset(0.5 * extent());
    EXPECT_EQ(store->reads, before) << "half way down asks for nothing";
    EXPECT_FALSE(harness.isVisible("musicTracksLoadingMore"));
    offset(extent());
    ASSERT_TRUE(until([&] { return store->reads == before + 1; }));
    EXPECT_TRUE(controller.isLoadingMore());
    ASSERT_TRUE(until([&] { return harness.isVisible("musicTracksLoadingMore"); }));
    offset(extent());
    shoot("phone-music-tracks-loading-more");

    store->holding = false;
    store->release();
    ASSERT_TRUE(until([&] { return !controller.isLoadingMore(); }));
    ASSERT_TRUE(until([&] { return !harness.isVisible("musicTracksLoadingMore"); })) << "gone once the page came";
    EXPECT_FALSE(controller.hasMoreTracks()) << "no older tracks were there";
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}
