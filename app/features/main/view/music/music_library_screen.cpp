#include "features/main/view/music/music_library_screen.h"

#include "features/main/view/music/music_library_controller.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "services/music/library/music_history.h"
#include "services/music/player/background_music_service.h"
#include "services/session/app_state_service.h"
#include "widgets/menu/menu_destinations.h"

#include <QLocale>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <cmath>

namespace qm {

namespace {

QString libTrimmed(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

QString libFixed(double value, int decimals) {
    // Halves go up, as the person reads a count.
    const double scale = std::pow(10.0, decimals);
    return QString::number(std::floor(value * scale + 0.5) / scale, 'f', decimals);
}

// A home section; its kind is its key, as the home shows each kind at most once.
QVariantMap libSection(const QString &kind) { return {{QStringLiteral("key"), kind}, {QStringLiteral("kind"), kind}}; }

// The phone library whose dialogs the library's covers and unpublish questions go to:
// the newest one.
const MusicLibraryScreen *s_dialogScreen = nullptr;

} // namespace

MusicLibraryScreen::MusicLibraryScreen(QObject *parent)
    : QObject(parent), m_controller(MusicLibraryController::getOrCreate()) {
    auto invalidate = [this] {
        m_stale = true;
        Q_EMIT changed();
    };
    connect(m_controller.get(), &MusicLibraryController::libraryChanged, this, invalidate);
    connect(m_controller.get(), &MusicLibraryController::viewStateChanged, this, invalidate);
    connect(m_controller.get(), &MusicLibraryController::notice, this, &MusicLibraryScreen::notice);
    connect(m_controller.get(), &MusicLibraryController::searchFocusWanted, this,
            &MusicLibraryScreen::searchFocusWanted);
    connect(m_controller.get(), &MusicLibraryController::viewStateChanged, this, &MusicLibraryScreen::followHistory);
    connect(m_controller.get(), &MusicLibraryController::libraryChanged, this, &MusicLibraryScreen::followHistory);
    connect(&MusicHistory::instance(), &MusicHistory::changed, this, [this, invalidate] {
        if (mode() == QStringLiteral("history"))
            invalidate();
    });
    QPointer<MusicLibraryScreen> self(this);
    s_dialogScreen = this;
    m_previousConfirmer = MusicLibraryController::installedUnpublishConfirmer();
    m_previousCoverOpener = MusicLibraryController::installedCoverRegenOpener();
    MusicLibraryController::setUnpublishConfirmer(
        [self](MusicTrack track) { return askUnpublish(self, std::move(track)); });
    MusicLibraryController::setCoverRegenOpener([self](const MusicTrack &track) {
        if (self)
            Q_EMIT self->coverRequested(track.musicId.value_or(QString()));
    });
    // The player reports every position; the tiles change only with its track or its
    // playing flag, and the shelves not at all.
    connect(&BackgroundMusicService::instance(), &BackgroundMusicService::changed, this, [this] {
        const BackgroundMusicService &player = BackgroundMusicService::instance();
        const QString path = player.currentTrack() ? player.currentTrack()->path : QString();
        if (path == m_playerPath && player.isPlaying() == m_playerPlaying)
            return;
        m_playerPath = path;
        m_playerPlaying = player.isPlaying();
        Q_EMIT playerChanged();
    });
    const BackgroundMusicService &player = BackgroundMusicService::instance();
    m_playerPath = player.currentTrack() ? player.currentTrack()->path : QString();
    m_playerPlaying = player.isPlaying();
    followHistory();
}

MusicLibraryScreen::~MusicLibraryScreen() {
    if (s_dialogScreen == this) {
        s_dialogScreen = nullptr;
        MusicLibraryController::setUnpublishConfirmer(std::move(m_previousConfirmer));
        MusicLibraryController::setCoverRegenOpener(std::move(m_previousCoverOpener));
    }
    unpublishAnswered(false);
}

QCoro::Task<bool> MusicLibraryScreen::askUnpublish(QPointer<MusicLibraryScreen> screen, MusicTrack track) {
    if (!screen)
        co_return false;
    const std::shared_ptr<Completer<bool>> wait = screen->m_unpublish.ask();
    Q_EMIT screen->unpublishRequested(shownTitle(track));
    const bool yes = co_await *wait;
    co_return yes;
}

void MusicLibraryScreen::unpublishAnswered(bool yes) { m_unpublish.answer(yes); }

// ---- the rules ----

QColor MusicLibraryScreen::moodColor(const QString &mood) {
    struct Row {
        QStringList fragments;
        QColor colour;
    };
    static const QList<Row> rows = {
        {{"chill", "calm", "peaceful", "relax"}, QColor(0x00, 0x96, 0x88)}, // teal
        {{"energ", "upbeat", "happy", "joy"}, QColor(0xff, 0xc1, 0x07)},    // amber
        {{"sad", "melan"}, QColor(0x21, 0x96, 0xf3)},                       // blue
        {{"focus", "study"}, QColor(0x9c, 0x27, 0xb0)},                     // purple
        {{"romantic", "love"}, QColor(0xe9, 0x1e, 0x63)},                   // pink
        {{"dark", "intense"}, QColor(0xf4, 0x43, 0x36)},                    // red
        {{"epic", "cinematic"}, QColor(0xff, 0x98, 0x00)},                  // orange
        {{"motivat", "inspir"}, QColor(0x00, 0xbc, 0xd4)},                  // cyan
    };
    const QString lower = mood.toLower();
    for (const Row &row : rows) {
        for (const QString &fragment : row.fragments) {
            if (lower.contains(fragment))
                return row.colour;
        }
    }
    return QColor(0xff, 0x57, 0x22); // deep orange
}

QString MusicLibraryScreen::etaLabel(qint64 seconds) {
    if (seconds <= 60)
        return QStringLiteral("about a minute");
    return QStringLiteral("about %1 min").arg((seconds + 59) / 60);
}

QString MusicLibraryScreen::formatCompactPlayCount(std::optional<qint64> count) {
    const qint64 n = count.value_or(0);
    if (n < 1)
        return QStringLiteral("Fresh pick");
    if (n < 1'000)
        return QStringLiteral("%1 plays").arg(n);
    if (n < 10'000)
        return libFixed(n / 1'000.0, 1) + QStringLiteral("K plays");
    if (n < 1'000'000)
        return libFixed(n / 1'000.0, 0) + QStringLiteral("K plays");
    if (n < 10'000'000)
        return libFixed(n / 1'000'000.0, 1) + QStringLiteral("M plays");
    return libFixed(n / 1'000'000.0, 0) + QStringLiteral("M plays");
}

QString MusicLibraryScreen::trackContextLine(const MusicTrack &track, bool includePlays) {
    QStringList parts;
    for (const QString &part : {libTrimmed(track.artist()), libTrimmed(track.style), libTrimmed(track.mood)}) {
        if (!part.isEmpty())
            parts << part;
    }
    if (includePlays && track.playCount)
        parts << formatCompactPlayCount(track.playCount);
    if (parts.isEmpty())
        return track.contentType.value_or(QStringLiteral("Music"));
    return parts.join(QStringLiteral(" \u2022 "));
}

QString MusicLibraryScreen::subtitleFor(const MusicTrack &track) {
    QStringList parts;
    if (track.style && !track.style->isEmpty())
        parts << *track.style;
    if (track.mood && !track.mood->isEmpty())
        parts << *track.mood;
    if (track.durationMs && *track.durationMs > 0) {
        const qint64 seconds = *track.durationMs / 1000;
        parts << QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    if (parts.isEmpty())
        return track.contentType.value_or(QString());
    return parts.join(QStringLiteral(" \u2022 "));
}

QString MusicLibraryScreen::shownTitle(const MusicTrack &track) { return track.title.value_or(track.name); }

QList<QList<MusicTrack>> MusicLibraryScreen::columnsOfThree(const QList<MusicTrack> &tracks) {
    QList<QList<MusicTrack>> columns;
    for (qsizetype offset = 0; offset < tracks.size(); offset += 3)
        columns << tracks.mid(offset, 3);
    return columns;
}

std::optional<CreatorProfileIds> MusicLibraryScreen::creatorProfile(const MusicTrack &track) {
    QString avatarId = track.avatarId.value_or(QString());
    QString userId;
    const QString creator = track.creatorId.value_or(QString());
    if (const qsizetype cut = creator.indexOf(QLatin1Char('_')); cut >= 0) {
        userId = creator.left(cut);
        if (avatarId.isEmpty())
            avatarId = creator.mid(cut + 1);
    }
    if (userId.isEmpty()) {
        const QString path = QUrl::fromPercentEncoding(track.path.toUtf8());
        if (const qsizetype at = path.indexOf(QStringLiteral("music/")); at >= 0)
            userId = path.mid(at + 6).section(QLatin1Char('/'), 0, 0);
    }
    if (userId.isEmpty() || avatarId.isEmpty())
        return std::nullopt;
    return CreatorProfileIds{userId, avatarId};
}

QVariantList MusicLibraryScreen::cardMenuFor(const MusicTrack &track) {
    auto entry = [](const char *value, const char *label, bool danger = false) {
        return QVariantMap{{QStringLiteral("value"), QString::fromLatin1(value)},
                           {QStringLiteral("label"), QString::fromLatin1(label)},
                           {QStringLiteral("danger"), danger}};
    };
    QVariantList menu;
    if (!track.isPublished) {
        menu << entry("edit_title", "Edit Title") << entry("regenerate_cover", "Regenerate Cover")
             << entry("publish_track", "Publish Track");
    } else {
        menu << entry("unpublish_track", "Unpublish Track");
    }
    menu << entry("add_to_playlist", "Add to Playlist") << entry("share", "Share") << entry("delete", "Delete", true);
    return menu;
}

QString MusicLibraryScreen::emptyListMessage(const QString &search, const QString &playlistLabel) {
    const QString text = search.trimmed();
    if (text.isEmpty())
        return QStringLiteral("No music yet. Generate from your story to see it here.");
    return QStringLiteral("No tracks match \"%1\" in %2.").arg(text, playlistLabel.toLower());
}

QString MusicLibraryScreen::dayLabel(const std::optional<QDateTime> &playedAt, const QDateTime &now) {
    if (!playedAt || !playedAt->isValid())
        return QStringLiteral("Earlier");
    const QDate played = playedAt->toLocalTime().date();
    const QDate today = now.toLocalTime().date();
    // Calendar days, so that a day with a clock change still counts as one.
    const qint64 days = played.daysTo(today);
    if (days < 1)
        return QStringLiteral("Today");
    if (days == 1)
        return QStringLiteral("Yesterday");
    const QLocale locale;
    if (days < 7)
        return locale.toString(played, QStringLiteral("dddd"));
    return locale.toString(played,
                           played.year() == today.year() ? QStringLiteral("d MMM") : QStringLiteral("d MMM yyyy"));
}

// ---- the frame ----

QString MusicLibraryScreen::title() const {
    return m_controller->isSearchOpen() ? QStringLiteral("Search library") : QStringLiteral("Library");
}
bool MusicLibraryScreen::searchOpen() const { return m_controller->isSearchOpen(); }
bool MusicLibraryScreen::loadingMore() const { return m_controller->isLoadingMore(); }
QString MusicLibraryScreen::searchText() const { return m_controller->searchQuery(); }
void MusicLibraryScreen::setSearchText(const QString &text) {
    if (text != m_controller->searchQuery())
        m_controller->setSearchQuery(text);
}
void MusicLibraryScreen::openSearch() { m_controller->openSearch(); }
void MusicLibraryScreen::closeSearch() { m_controller->closeSearch(); }
void MusicLibraryScreen::cleanupFailed() { spawn(m_controller->cleanupAllFailedTracks()); }
void MusicLibraryScreen::refresh() {
    if (m_refreshing)
        return;
    m_refreshing = true;
    Q_EMIT refreshingChanged();
    spawn(
        [](QPointer<MusicLibraryScreen> self, std::shared_ptr<MusicLibraryController> controller) -> QCoro::Task<void> {
            try {
                auto refreshing = controller->refreshTracks();
                co_await std::move(refreshing);
            } catch (const std::exception &error) {
                // The library keeps what it shows; the indicator still goes.
                log::debug(QStringLiteral("[MusicLibrary]"),
                           QStringLiteral("Refresh failed: ") + QString::fromUtf8(error.what()));
            }
            if (!self)
                co_return;
            self->m_refreshing = false;
            Q_EMIT self->refreshingChanged();
        }(QPointer(this), m_controller));
}
void MusicLibraryScreen::loadMore() { spawn(m_controller->loadMoreTracks()); }
void MusicLibraryScreen::handleArguments(const QVariant &arguments) {
    AppStateService::saveLastScreen(QStringLiteral("music"));
    if (arguments.isValid() && !arguments.isNull())
        spawn(m_controller->handleNavigationArguments(arguments));
}

QVariantMap MusicLibraryScreen::menuDestination(int item) { return menuDestinationFor(item); }

QString MusicLibraryScreen::mode() const {
    const MusicLibraryController &c = *m_controller;
    if (c.isLoading())
        return QStringLiteral("loading");
    const bool searching = c.hasSearchQuery();
    if (!c.selectedPlaylistId())
        return searching ? QStringLiteral("search") : QStringLiteral("home");
    if (*c.selectedPlaylistId() == MusicLibraryController::kRecentlyPlayed && !searching)
        return QStringLiteral("history");
    return QStringLiteral("tracks");
}

QString MusicLibraryScreen::emptyMessage() const {
    if (mode() == QStringLiteral("search"))
        return noResultsMessage(m_controller->searchQuery());
    return emptyListMessage(m_controller->searchQuery(), m_controller->selectedPlaylistLabel());
}

QString MusicLibraryScreen::noResultsMessage(const QString &search) {
    return QStringLiteral("No tracks matched \"%1\". Try a title, artist, mood, genre, or lyric phrase.")
        .arg(search.trimmed());
}

QString MusicLibraryScreen::resultCountLine(int count, const QString &label) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" track") : QStringLiteral(" tracks")) +
           QStringLiteral(" found in ") + label;
}

QString MusicLibraryScreen::searchCountLine() const {
    if (mode() != QStringLiteral("search"))
        return QString();
    return resultCountLine(cardCount(), m_controller->selectedPlaylistLabel());
}

QString MusicLibraryScreen::searchMatchLine() const {
    if (mode() != QStringLiteral("search"))
        return QString();
    return QStringLiteral("Best matches for \"%1\"").arg(m_controller->searchQuery().trimmed());
}

// ---- playlists ----

QVariantList MusicLibraryScreen::chips() const {
    const std::optional<QString> selected = m_controller->selectedPlaylistId();
    auto chip = [&](const QString &label, const QString &key) {
        const bool on = key.isEmpty() ? !selected : selected == key;
        return QVariantMap{
            {QStringLiteral("label"), label}, {QStringLiteral("key"), key}, {QStringLiteral("selected"), on}};
    };
    QVariantList list{chip(QStringLiteral("Home"), QString()),
                      chip(QStringLiteral("All"), MusicLibraryController::kAllTracks),
                      chip(QStringLiteral("Recently played"), MusicLibraryController::kRecentlyPlayed)};
    for (const MusicPlaylist &playlist : m_controller->playlists())
        list << chip(playlist.name, playlist.id);
    return list;
}

void MusicLibraryScreen::selectChip(const QString &key) {
    m_controller->selectPlaylist(key.isEmpty() ? std::nullopt : std::optional<QString>(key));
}

bool MusicLibraryScreen::createPlaylistAndSelect(const QString &name) {
    const QString text = name.trimmed();
    if (text.isEmpty())
        return false;
    spawn([](std::shared_ptr<MusicLibraryController> controller, QString text) -> QCoro::Task<void> {
        const std::optional<MusicPlaylist> created = co_await controller->createPlaylist(text);
        if (created)
            controller->selectPlaylist(created->id);
    }(m_controller, text));
    return true;
}

bool MusicLibraryScreen::createPlaylistOnly(const QString &name) {
    const QString text = name.trimmed();
    if (text.isEmpty())
        return false;
    spawn(m_controller->createPlaylist(text));
    return true;
}

QVariantList MusicLibraryScreen::playlists() const {
    QVariantList rows;
    if (!m_dialogPlaylists)
        return rows;
    const QString musicId = m_playlistTrack ? m_playlistTrack->musicId.value_or(QString()) : QString();
    for (const MusicPlaylist &playlist : *m_dialogPlaylists) {
        rows << QVariantMap{{QStringLiteral("id"), playlist.id},
                            {QStringLiteral("name"), playlist.name},
                            {QStringLiteral("count"), QStringLiteral("%1 tracks").arg(playlist.trackCount)},
                            {QStringLiteral("holds"), !musicId.isEmpty() && playlist.trackIds.contains(musicId)}};
    }
    return rows;
}

bool MusicLibraryScreen::hasPlaylists() const { return !m_controller->playlists().isEmpty(); }

void MusicLibraryScreen::choosePlaylistTrack(int index) {
    m_playlistTrack = cardTrack(index);
    m_playlistDialogOpen = true;
    m_dialogPlaylists.reset();
    // The dialog follows the playlists as they change while it is open. When the list
    // never comes (the query fails), the dialog keeps its spinner until it is closed.
    StreamHandlers<QList<MusicPlaylist>> handlers;
    handlers.onValue = [this](const QList<MusicPlaylist> &lists) {
        m_dialogPlaylists = lists;
        Q_EMIT playlistsChanged();
    };
    handlers.onError = [](std::exception_ptr error) {
        log::debug(QStringLiteral("[MusicLibrary]"),
                   QStringLiteral("the playlist dialog's list failed: ") + log::describe(error));
    };
    m_dialogPlaylistsSub = PlaylistService().watchPlaylists()(std::move(handlers));
    Q_EMIT playlistsChanged();
}

void MusicLibraryScreen::closePlaylistDialog() {
    m_dialogPlaylistsSub.cancel();
    m_playlistDialogOpen = false;
    m_dialogPlaylists.reset();
    Q_EMIT playlistsChanged();
}

void MusicLibraryScreen::togglePlaylist(const QString &playlistId) {
    if (!m_playlistTrack)
        return;
    const MusicTrack track = *m_playlistTrack;
    // The row's mark decides: a marked row takes the track out, another puts it in.
    bool holds = false;
    for (const MusicPlaylist &playlist : m_dialogPlaylists.value_or(m_controller->playlists())) {
        if (playlist.id == playlistId)
            holds = track.musicId && playlist.trackIds.contains(*track.musicId);
    }
    if (holds)
        spawn(m_controller->removeTrackFromPlaylist(playlistId, track));
    else
        spawn(m_controller->addTrackToPlaylist(playlistId, track));
}

// ---- the home ----

bool MusicLibraryScreen::isCurrent(const MusicTrack &track) const {
    return !m_playerPath.isEmpty() && track.path == m_playerPath;
}

QVariantMap MusicLibraryScreen::tileOf(const MusicTrack &track, int rank, bool includePlays) const {
    return {{QStringLiteral("title"), shownTitle(track)},
            {QStringLiteral("line"), trackContextLine(track, includePlays)},
            {QStringLiteral("artworkUrl"), track.artworkUrl.value_or(QString())},
            {QStringLiteral("embeddedArt"), track.embeddedArt.value_or(QByteArray())},
            {QStringLiteral("url"), track.url},
            {QStringLiteral("rank"), rank},
            {QStringLiteral("path"), track.path}};
}

void MusicLibraryScreen::rebuild() const {
    if (!m_stale)
        return;
    m_stale = false;
    m_sections.clear();
    m_sectionMaps.clear();
    m_historyItems.clear();
    m_topTrack.reset();
    m_speedDial.clear();
    const MusicLibraryController &c = *m_controller;
    const QString name = c.currentAvatarDisplayName();

    auto addShelf = [&](const QString &kind, const QString &title, const QString &tint, const QList<MusicTrack> &tracks,
                        bool ranked) {
        QVariantList columns;
        int rank = 1;
        for (const QList<MusicTrack> &column : columnsOfThree(tracks)) {
            QVariantList tiles;
            for (const MusicTrack &track : column)
                tiles << tileOf(track, rank++, ranked);
            columns << QVariant(tiles);
        }
        QVariantMap map = libSection(kind);
        map.insert(QStringLiteral("title"), title);
        map.insert(QStringLiteral("tint"), tint);
        map.insert(QStringLiteral("columns"), columns);
        m_sectionMaps << map;
        m_sections << Section{kind, tracks};
    };

    // The audio series the website lists; the row itself hides while it has none.
    auto addSeriesRow = [&] {
        QVariantMap map = libSection(QStringLiteral("series"));
        map.insert(QStringLiteral("title"), QStringLiteral("Audiobooks & podcasts"));
        m_sectionMaps << map;
        m_sections << Section{QStringLiteral("series"), {}};
    };

    QList<MusicTrack> trending;
    for (const RecommendedMusic &r : c.trendingMusic().mid(0, kShelfLimit))
        trending << MusicLibraryController::toMusicTrack(r);

    if (c.avatarTracks().isEmpty()) {
        QVariantMap empty = libSection(QStringLiteral("empty"));
        empty.insert(QStringLiteral("loading"), c.isLoadingTrending());
        empty.insert(
            QStringLiteral("message"),
            c.isLoadingTrending() ? QStringLiteral("Loading global trending tracks while your library gets started.")
            : !c.trendingMusic().isEmpty()
                ? QStringLiteral("Start with what is trending across Quillmere while you build your own catalog.")
                : QStringLiteral("Global trending recommendations will appear here as soon as they are ready."));
        m_sectionMaps << empty;
        m_sections << Section{QStringLiteral("empty"), {}};
        addSeriesRow();
        if (!trending.isEmpty())
            addShelf(QStringLiteral("trending"), QStringLiteral("Trending now"), QStringLiteral("purple"), trending,
                     true);
    } else {
        const QList<MusicTrack> generating = c.getGeneratingTracks();
        m_topTrack = c.getTopTrack();
        m_speedDial = c.getSpeedDialTracks();
        const QList<MusicTrack> recentlyAdded = c.getRecentlyAdded();
        const QList<MusicTrack> recentlyPlayed = c.getRecentlyPlayed(kRecentlyPlayedLimit);
        QSet<QString> exclude;
        const QList<MusicTrack> *shown[] = {&recentlyPlayed, &m_speedDial};
        for (const QList<MusicTrack> *list : shown) {
            for (const MusicTrack &track : *list) {
                if (track.musicId)
                    exclude.insert(*track.musicId);
            }
        }
        const QList<MusicTrack> quickPicks = c.getQuickPicks(exclude);

        if (m_topTrack) {
            const MusicTrack &top = *m_topTrack;
            const QString mood = top.mood && !top.mood->isEmpty() ? *top.mood : c.topMoodLabel();
            const QStringList moods = c.getTopMoodLabels(2);
            QVariantMap hero = libSection(QStringLiteral("hero"));
            hero.insert(QStringLiteral("madeFor"), QStringLiteral("Made for ") + name);
            hero.insert(QStringLiteral("heading"), QStringLiteral("Best of ") + name);
            hero.insert(QStringLiteral("trackTitle"), shownTitle(top));
            hero.insert(QStringLiteral("line"), trackContextLine(top, true));
            hero.insert(QStringLiteral("hits"), QStringLiteral("%1 hits").arg(m_speedDial.size()));
            hero.insert(QStringLiteral("plays"), formatCompactPlayCount(c.totalPlayCount()));
            hero.insert(QStringLiteral("mood"), moods.isEmpty() ? QString() : moods.first());
            hero.insert(QStringLiteral("baseColor"), moodColor(mood));
            hero.insert(QStringLiteral("artworkUrl"), top.artworkUrl.value_or(QString()));
            hero.insert(QStringLiteral("embeddedArt"), top.embeddedArt.value_or(QByteArray()));
            hero.insert(QStringLiteral("url"), top.url);
            m_sectionMaps << hero;
            m_sections << Section{QStringLiteral("hero"), {top}};
        }
        if (!generating.isEmpty()) {
            QVariantList cards;
            const QList<MusicTrack> shown = generating.mid(0, kGeneratingCards);
            for (const MusicTrack &track : shown) {
                const bool unfinished = track.isUnfinished();
                QString line;
                if (unfinished)
                    line = libTrimmed(track.errorMessage).isEmpty() ? QStringLiteral("Didn't finish.")
                                                                    : libTrimmed(track.errorMessage);
                else
                    line =
                        libTrimmed(track.stageLabel).isEmpty() ? trackContextLine(track) : libTrimmed(track.stageLabel);
                const bool eta = !unfinished && track.etaSeconds && *track.etaSeconds > 0;
                cards << QVariantMap{{QStringLiteral("title"), shownTitle(track)},
                                     {QStringLiteral("line"), line},
                                     {QStringLiteral("eta"), eta ? etaLabel(*track.etaSeconds) : QString()},
                                     {QStringLiteral("unfinished"), unfinished}};
            }
            QVariantMap section = libSection(QStringLiteral("generating"));
            section.insert(QStringLiteral("title"), QStringLiteral("Creating now"));
            section.insert(QStringLiteral("cards"), cards);
            m_sectionMaps << section;
            m_sections << Section{QStringLiteral("generating"), shown};
        }
        if (!recentlyPlayed.isEmpty())
            addShelf(QStringLiteral("pickUp"), QStringLiteral("Pick up where you left off"),
                     QStringLiteral("lightBlue"), recentlyPlayed, true);
        addSeriesRow();
        if (!m_speedDial.isEmpty())
            addShelf(QStringLiteral("speedDial"), QStringLiteral("Speed dial"), QStringLiteral("accent"), m_speedDial,
                     true);
        if (!trending.isEmpty())
            addShelf(QStringLiteral("trending"), QStringLiteral("Trending now"), QStringLiteral("purple"), trending,
                     true);
        if (!quickPicks.isEmpty())
            addShelf(QStringLiteral("madeFor"), QStringLiteral("Made for ") + name, QStringLiteral("accent"),
                     quickPicks, false);
        if (!recentlyAdded.isEmpty()) {
            QVariantList tiles;
            int rank = 1;
            for (const MusicTrack &track : recentlyAdded)
                tiles << tileOf(track, rank++, false);
            QVariantMap section = libSection(QStringLiteral("recent"));
            section.insert(QStringLiteral("title"), QStringLiteral("Recently added"));
            section.insert(QStringLiteral("tint"), QStringLiteral("green"));
            section.insert(QStringLiteral("tiles"), tiles);
            section.insert(QStringLiteral("loadMore"), c.recentlyAddedLimit() < c.getTotalRecentlyAddedCount());
            m_sectionMaps << section;
            m_sections << Section{QStringLiteral("recent"), recentlyAdded};
        }
        if (c.isLoadingMore()) {
            m_sectionMaps << libSection(QStringLiteral("loadingMore"));
            m_sections << Section{QStringLiteral("loadingMore"), {}};
        }
    }

    const QString m = mode();
    if (m == QStringLiteral("search"))
        m_cards = c.getSearchResultsForCurrentContext();
    else if (m == QStringLiteral("history")) {
        m_cards.clear();
        m_historyItems.clear();
        const QDateTime now = Clock::instance().now();
        QString previous;
        for (const MusicHistoryRow &row : c.historyRows()) {
            const QString label = dayLabel(row.playedAt, now);
            // Every item has a key, so the list keeps the rows it already shows when a
            // page joins or the loading row comes and goes.
            if (m_cards.isEmpty() || label != previous)
                m_historyItems << QVariantMap{{QStringLiteral("key"), QStringLiteral("day:") + label},
                                              {QStringLiteral("kind"), QStringLiteral("header")},
                                              {QStringLiteral("label"), label}};
            previous = label;
            const int index = int(m_cards.size());
            m_cards << row.track;
            m_historyItems << QVariantMap{
                {QStringLiteral("key"), QStringLiteral("track:") + row.track.musicId.value_or(row.track.path)},
                {QStringLiteral("kind"), QStringLiteral("track")},
                {QStringLiteral("index"), index},
                {QStringLiteral("tile"), tileOf(row.track, index + 1, false)}};
        }
        if (MusicHistory::instance().loading() && !m_cards.isEmpty())
            m_historyItems << QVariantMap{{QStringLiteral("key"), QStringLiteral("loading")},
                                          {QStringLiteral("kind"), QStringLiteral("loading")}};
    } else if (m == QStringLiteral("tracks"))
        m_cards = c.getFilteredTracks();
    else
        m_cards.clear();
}

QVariantList MusicLibraryScreen::sections() const {
    rebuild();
    return m_sectionMaps;
}

std::optional<MusicTrack> MusicLibraryScreen::sectionTrack(int section, int index) const {
    rebuild();
    if (section < 0 || section >= m_sections.size())
        return std::nullopt;
    const QList<MusicTrack> &tracks = m_sections.at(section).tracks;
    if (index < 0 || index >= tracks.size())
        return std::nullopt;
    return tracks.at(index);
}

void MusicLibraryScreen::playSectionTrack(int section, int index) {
    const std::optional<MusicTrack> track = sectionTrack(section, index);
    if (!track)
        return;
    const QList<MusicTrack> context = m_sections.at(section).tracks;
    if (context.isEmpty())
        spawn(m_controller->play(*track));
    else
        spawn(m_controller->playInContext(*track, context));
}

void MusicLibraryScreen::playSection(int section) {
    rebuild();
    if (section >= 0 && section < m_sections.size() && !m_sections.at(section).tracks.isEmpty())
        spawn(m_controller->playAll(m_sections.at(section).tracks));
}

void MusicLibraryScreen::heroPlay() {
    rebuild();
    if (!m_topTrack)
        return;
    if (m_speedDial.isEmpty())
        spawn(m_controller->play(*m_topTrack));
    else
        spawn(m_controller->playInContext(*m_topTrack, m_speedDial));
}

void MusicLibraryScreen::heroShuffle() {
    rebuild();
    if (!m_topTrack)
        return;
    spawn(m_controller->playAll(m_speedDial.isEmpty() ? QList<MusicTrack>{*m_topTrack} : m_speedDial));
}

void MusicLibraryScreen::heroMood() {
    const QStringList moods = m_controller->getTopMoodLabels(2);
    if (!moods.isEmpty())
        m_controller->searchMood(moods.first());
}

void MusicLibraryScreen::retrySection(int section, int index) {
    if (const std::optional<MusicTrack> track = sectionTrack(section, index))
        spawn(m_controller->retryUnfinishedTrack(*track));
}

void MusicLibraryScreen::clearSection(int section, int index) {
    if (const std::optional<MusicTrack> track = sectionTrack(section, index))
        spawn(m_controller->clearUnfinishedTrack(*track));
}

void MusicLibraryScreen::loadMoreRecentlyAdded() { m_controller->loadMoreRecentlyAdded(); }

// ---- the play history ----

void MusicLibraryScreen::followHistory() {
    const bool shown = mode() == QStringLiteral("history");
    if (shown && !m_historyShown)
        spawn(MusicHistory::instance().loadFirst());
    m_historyShown = shown;
}

QVariantList MusicLibraryScreen::historyItems() const {
    rebuild();
    return m_historyItems;
}

bool MusicLibraryScreen::historyLoading() const { return MusicHistory::instance().loading(); }

void MusicLibraryScreen::playHistoryTrack(int index) {
    if (mode() != QStringLiteral("history"))
        return;
    const std::optional<MusicTrack> track = cardTrack(index);
    if (track)
        spawn(m_controller->playInContext(*track, m_cards));
}

void MusicLibraryScreen::loadMoreHistory() { spawn(MusicHistory::instance().loadMore()); }

void MusicLibraryScreen::refreshHistory() {
    if (m_historyRefreshing)
        return;
    m_historyRefreshing = true;
    Q_EMIT historyRefreshingChanged();
    spawn([](QPointer<MusicLibraryScreen> self) -> QCoro::Task<void> {
        try {
            auto loading = MusicHistory::instance().loadFirst(true);
            co_await std::move(loading);
        } catch (const std::exception &error) {
            // The history keeps the rows it shows; the indicator still goes.
            log::debug(QStringLiteral("[MusicLibrary]"),
                       QStringLiteral("History refresh failed: ") + QString::fromUtf8(error.what()));
        }
        if (!self)
            co_return;
        self->m_historyRefreshing = false;
        Q_EMIT self->historyRefreshingChanged();
    }(QPointer(this)));
}

// ---- the track cards ----

int MusicLibraryScreen::cardCount() const {
    rebuild();
    return int(m_cards.size());
}

QStringList MusicLibraryScreen::cardKeys() const {
    rebuild();
    QStringList keys;
    keys.reserve(m_cards.size());
    for (const MusicTrack &track : std::as_const(m_cards))
        keys << track.musicId.value_or(track.path);
    return keys;
}

std::optional<MusicTrack> MusicLibraryScreen::cardTrack(int index) const {
    rebuild();
    if (index < 0 || index >= m_cards.size())
        return std::nullopt;
    return m_cards.at(index);
}

QVariantMap MusicLibraryScreen::cardAt(int index) const {
    const std::optional<MusicTrack> track = cardTrack(index);
    if (!track)
        return {};
    const bool working = track->isGenerating() && !track->isStalled();
    const bool unfinished = track->isUnfinished();
    QString subtitle;
    if (working)
        subtitle = libTrimmed(track->stageLabel).isEmpty() ? QStringLiteral("Working on your track\u2026")
                                                           : libTrimmed(track->stageLabel);
    else if (unfinished)
        subtitle = libTrimmed(track->errorMessage).isEmpty() ? QStringLiteral("This track didn\u2019t finish.")
                                                             : libTrimmed(track->errorMessage);
    else
        subtitle = subtitleFor(*track);
    const bool current = isCurrent(*track);
    return {{QStringLiteral("title"), shownTitle(*track)},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("state"), working      ? QStringLiteral("working")
                                      : unfinished ? QStringLiteral("unfinished")
                                                   : QStringLiteral("ready")},
            {QStringLiteral("current"), current},
            {QStringLiteral("playing"), current && m_playerPlaying},
            {QStringLiteral("artworkUrl"), track->artworkUrl.value_or(QString())},
            {QStringLiteral("url"), track->url},
            {QStringLiteral("published"), track->isPublished}};
}

void MusicLibraryScreen::tapCard(int index) {
    const std::optional<MusicTrack> track = cardTrack(index);
    if (track && !track->isGenerating() && !track->isFailed())
        spawn(m_controller->play(*track));
}

void MusicLibraryScreen::pressCardPlay(int index) {
    const std::optional<MusicTrack> track = cardTrack(index);
    if (!track || (track->isGenerating() && !track->isStalled()))
        return;
    // A paused current track starts again through play, as any other.
    if (isCurrent(*track) && BackgroundMusicService::instance().isPlaying())
        spawn(m_controller->togglePlayPause());
    else
        spawn(m_controller->play(*track));
}

void MusicLibraryScreen::retryCard(int index) {
    if (const std::optional<MusicTrack> track = cardTrack(index))
        spawn(m_controller->retryUnfinishedTrack(*track));
}

void MusicLibraryScreen::clearCard(int index) {
    if (const std::optional<MusicTrack> track = cardTrack(index))
        spawn(m_controller->clearUnfinishedTrack(*track));
}

QVariantList MusicLibraryScreen::cardMenu(int index) const {
    const std::optional<MusicTrack> track = cardTrack(index);
    return track ? cardMenuFor(*track) : QVariantList();
}

void MusicLibraryScreen::runCardAction(int index, const QString &value) {
    const std::optional<MusicTrack> track = cardTrack(index);
    if (!track)
        return;
    MusicLibraryController &c = *m_controller;
    if (value == QStringLiteral("regenerate_cover") && !track->isPublished)
        c.showMusicCoverRegen(*track);
    else if (value == QStringLiteral("publish_track") && !track->isPublished)
        spawn(c.publishMusic(*track));
    else if (value == QStringLiteral("unpublish_track") && track->isPublished)
        spawn(c.unpublishMusic(*track));
    else if (value == QStringLiteral("share"))
        spawn(c.shareMusic(*track));
}

void MusicLibraryScreen::deleteCard(int index) {
    if (const std::optional<MusicTrack> track = cardTrack(index))
        spawn(m_controller->deleteTrack(*track));
}

void MusicLibraryScreen::renameCard(int index, const QString &title) {
    const std::optional<MusicTrack> track = cardTrack(index);
    const QString text = title.trimmed();
    if (!track || text.isEmpty() || text == shownTitle(*track))
        return;
    spawn([](QPointer<MusicLibraryScreen> self, std::shared_ptr<MusicLibraryController> controller, MusicTrack track,
             QString text) -> QCoro::Task<void> {
        const std::optional<QString> reason = co_await controller->updateTrackTitle(std::move(track), text);
        if (reason && self)
            Q_EMIT self->renameRefused(*reason);
    }(this, m_controller, *track, text));
}

QVariantMap MusicLibraryScreen::creatorProfileFor(int index) const {
    const std::optional<MusicTrack> track = cardTrack(index);
    if (!track)
        return {};
    const std::optional<CreatorProfileIds> ids = creatorProfile(*track);
    if (!ids)
        return {};
    return {{QStringLiteral("userId"), ids->userId}, {QStringLiteral("avatarId"), ids->avatarId}};
}

} // namespace qm

namespace qm {

void MusicLibraryScreen::openCreatorProfile(int index) {
    const QVariantMap ids = creatorProfileFor(index);
    if (ids.isEmpty())
        return;
    if (m_controller->isPlayerExpanded())
        m_controller->collapsePlayer();
    Q_EMIT profileRequested(ids.value(QStringLiteral("userId")).toString(),
                            ids.value(QStringLiteral("avatarId")).toString());
}

} // namespace qm
