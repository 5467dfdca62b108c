#include "desktop/views/music/desktop_music_page.h"

#include "desktop/player/qm_media.h"
#include "features/main/view/music/music_library_controller.h"
#include "features/main/view/music/music_library_screen.h"
#include "foundation/async.h"
#include "services/music/music_shelves.h"
#include "services/music/player/background_music_service.h"

#include <QJSValue>
#include <QPointer>
#include <QSet>

#include <cmath>

namespace qm {

namespace {

QString trackTitleOf(const MusicTrack &track) {
    if (track.title && !track.title->isEmpty())
        return *track.title;
    return track.name;
}

// The player's current track, as far as the rows need it.
struct PlayerIdentity {
    bool has = false;
    std::optional<QString> musicId;
    QString path;
};

PlayerIdentity playerIdentity() {
    const std::optional<MusicTrack> current = BackgroundMusicService::instance().currentTrack();
    if (!current)
        return {};
    return {true, current->musicId, current->path};
}

bool isCurrentTrack(const MusicTrack &track, const PlayerIdentity &current) {
    if (!current.has)
        return false;
    if (track.musicId && !track.musicId->isEmpty() && track.musicId == current.musicId)
        return true;
    return track.path == current.path;
}

bool isCurrentTrack(const MusicTrack &track) { return isCurrentTrack(track, playerIdentity()); }

QString stageText(const std::optional<QString> &stage) {
    const QString s = stage.value_or(QString());
    if (s == QStringLiteral("writing_lyrics"))
        return QStringLiteral("Lyrics");
    if (s == QStringLiteral("composing"))
        return QStringLiteral("Composing");
    if (s == QStringLiteral("finishing"))
        return QStringLiteral("Mastering");
    return QStringLiteral("Generating");
}

// The mood chip's text: the first of mood, genre and style that is present; an empty
// one present stops the search.
QString moodChipText(const MusicTrack &track) {
    for (const MusicTrack::Text *value : {&track.mood, &track.genre, &track.style}) {
        if (value->has_value())
            return (*value)->trimmed();
    }
    return QString();
}

QVariantMap cardOf(const MusicTrack &track) {
    const QString title = track.title.value_or(QString()).trimmed();
    return {{QStringLiteral("title"), title.isEmpty() ? QStringLiteral("Untitled") : title},
            {QStringLiteral("artist"), track.artist().value_or(QString()).trimmed()},
            {QStringLiteral("artwork"), track.artworkUrl.value_or(QString())},
            {QStringLiteral("fileUrl"), track.url},
            {QStringLiteral("key"), MusicShelves::keyOf(track)}};
}

// The page whose dialogs the library uses: the one made last (a page going away later
// leaves a newer page's in place).
const DesktopMusicPage *s_dialogPage = nullptr;

} // namespace

DesktopMusicPage::DesktopMusicPage(QObject *parent)
    : QObject(parent), m_controller(MusicLibraryController::getOrCreate()) {
    m_searchText = m_controller->searchQuery();
    m_rows = new MusicTrackRowsModel(*this, this);
    auto invalidate = [this] {
        m_shown.reset();
        m_rows->reset();
        updateShelves();
        Q_EMIT changed();
    };
    connect(m_controller.get(), &MusicLibraryController::libraryChanged, this, invalidate);
    connect(m_controller.get(), &MusicLibraryController::viewStateChanged, this, invalidate);
    connect(m_controller.get(), &MusicLibraryController::notice, this, &DesktopMusicPage::notice);
    // The library's music videos and covers go through this page's dialogs.
    QPointer<DesktopMusicPage> self(this);
    s_dialogPage = this;
    MusicLibraryController::setTrimDialogOpener([self](MusicTrack track) { return askTrim(self, std::move(track)); });
    MusicLibraryController::setUnpublishConfirmer(
        [self](MusicTrack track) { return askUnpublish(self, std::move(track)); });
    MusicLibraryController::setCoverRegenOpener([self](const MusicTrack &track) {
        if (self)
            Q_EMIT self->coverRequested(track.musicId.value_or(QString()));
    });
    // The player reports every position; the rows change only with its track or its
    // playing flag.
    connect(&BackgroundMusicService::instance(), &BackgroundMusicService::changed, this, [this] {
        const BackgroundMusicService &player = BackgroundMusicService::instance();
        const QString path = player.currentTrack() ? player.currentTrack()->path : QString();
        if (path == m_playerPath && player.isPlaying() == m_playerPlaying)
            return;
        m_playerPath = path;
        m_playerPlaying = player.isPlaying();
        m_rows->refresh();
        Q_EMIT changed();
    });
}

DesktopMusicPage::~DesktopMusicPage() {
    if (s_dialogPage == this) {
        s_dialogPage = nullptr;
        MusicLibraryController::setTrimDialogOpener({});
        MusicLibraryController::setCoverRegenOpener({});
        MusicLibraryController::setUnpublishConfirmer({});
    }
    trimFinished(QVariant());
    unpublishAnswered(false);
}

QCoro::Task<bool> DesktopMusicPage::askUnpublish(QPointer<DesktopMusicPage> page, MusicTrack track) {
    if (!page)
        co_return false;
    const std::shared_ptr<Completer<bool>> wait = page->m_unpublish.ask();
    const QString title = track.title && !track.title->isEmpty() ? *track.title : track.name;
    Q_EMIT page->unpublishRequested(title);
    const bool yes = co_await *wait;
    co_return yes;
}

void DesktopMusicPage::unpublishAnswered(bool yes) { m_unpublish.answer(yes); }

QCoro::Task<std::optional<QVariantMap>> DesktopMusicPage::askTrim(QPointer<DesktopMusicPage> page, MusicTrack track) {
    if (!page)
        co_return std::nullopt;
    page->trimFinished(QVariant());
    auto wait = std::make_shared<Completer<std::optional<QVariantMap>>>();
    page->m_trimWait = wait;
    Q_EMIT page->trimRequested(track.musicId.value_or(QString()));
    const std::optional<QVariantMap> result = co_await *wait;
    co_return result;
}

void DesktopMusicPage::trimFinished(const QVariant &result) {
    if (!m_trimWait || m_trimWait->isCompleted())
        return;
    const std::shared_ptr<Completer<std::optional<QVariantMap>>> wait = std::move(m_trimWait);
    m_trimWait.reset();
    if (result.typeId() == QMetaType::QVariantMap)
        wait->complete(std::optional<QVariantMap>(result.toMap()));
    else if (result.canConvert<QJSValue>() && !result.value<QJSValue>().isNull() &&
             !result.value<QJSValue>().isUndefined())
        wait->complete(std::optional<QVariantMap>(result.value<QJSValue>().toVariant().toMap()));
    else
        wait->complete(std::optional<QVariantMap>());
}

const MusicTrackOrder &DesktopMusicPage::shown() const {
    if (!m_shown)
        m_shown = m_controller->filteredOrder();
    return *m_shown;
}

QString DesktopMusicPage::title() const {
    if (!m_controller->selectedPlaylistId())
        return QStringLiteral("Home");
    return m_controller->selectedPlaylistLabel();
}

QString DesktopMusicPage::countsLine() const {
    const qsizetype n = shown().size();
    QString line = QString::number(n) + (n == 1 ? QStringLiteral(" track") : QStringLiteral(" tracks"));
    qint64 plays = 0;
    for (const MusicTrack &track : m_controller->tracks()) {
        if (track.isReady())
            plays += track.playCount.value_or(0);
    }
    if (plays >= 1)
        line += QStringLiteral("  ·  ") + QString::number(plays) + QStringLiteral(" plays");
    return line;
}

QString DesktopMusicPage::body() const {
    if (m_controller->isLoading() && m_controller->tracks().isEmpty())
        return QStringLiteral("loading");
    if (!m_controller->selectedPlaylistId() && !m_controller->hasSearchQuery())
        return QStringLiteral("home");
    return shown().isEmpty() ? QStringLiteral("empty") : QStringLiteral("table");
}

void DesktopMusicPage::prepareSearch() { m_controller->prepareSearch(); }

bool DesktopMusicPage::searchActive() const { return m_controller->hasSearchQuery(); }

QString DesktopMusicPage::searchText() const { return m_searchText; }

void DesktopMusicPage::setSearchText(const QString &text) {
    if (m_searchText == text)
        return;
    m_searchText = text;
    m_controller->setSearchQuery(text);
    Q_EMIT changed();
}

QVariantList DesktopMusicPage::sidebar() const {
    const std::optional<QString> selected = m_controller->selectedPlaylistId();
    auto item = [&](const QString &key, const QString &icon, const QString &label, int count, bool isSelected,
                    const QString &section) {
        return QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("icon"), icon},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("count"), count},
                           {QStringLiteral("selected"), isSelected},
                           {QStringLiteral("section"), section}};
    };
    QVariantList items;
    items << item(QString(), QStringLiteral("\uf015"), QStringLiteral("Home"), 0, !selected, QStringLiteral("Library"));
    items << item(MusicLibraryController::kAllTracks, QStringLiteral("\uf001"), QStringLiteral("All tracks"),
                  static_cast<int>(m_controller->tracks().size()), selected == MusicLibraryController::kAllTracks,
                  QStringLiteral("Library"));
    const std::optional<MusicPlaylist> &recent = m_controller->recentlyPlayedPlaylist();
    items << item(MusicLibraryController::kRecentlyPlayed, QStringLiteral("\uf1da"), QStringLiteral("Recently played"),
                  recent ? recent->trackCount : 0, selected == MusicLibraryController::kRecentlyPlayed,
                  QStringLiteral("Library"));
    for (const MusicPlaylist &playlist : m_controller->playlists()) {
        items << item(playlist.id, QStringLiteral("\uf0cb"), playlist.name, static_cast<int>(playlist.trackIds.size()),
                      selected == playlist.id, QStringLiteral("Playlists"));
    }
    return items;
}

QList<DesktopMusicPage::Shelf> DesktopMusicPage::computeShelves() const {
    const MusicLibraryController &c = *m_controller;
    const QList<MusicTrack> recent = MusicShelves::shelf(c.getRecentlyPlayed(kRecentShelfLimit));
    QList<MusicTrack> trendingTracks;
    for (const RecommendedMusic &r : c.trendingMusic())
        trendingTracks << MusicLibraryController::toMusicTrack(r);
    const QList<MusicTrack> trending = MusicShelves::shelf(trendingTracks);
    QSet<QString> exclude;
    for (const MusicTrack &t : recent) {
        if (t.musicId && !t.musicId->isEmpty())
            exclude.insert(*t.musicId);
    }
    const QList<MusicTrack> forYou = MusicShelves::shelf(c.getQuickPicks(exclude));
    const QList<MusicTrack> fresh = MusicShelves::shelf(c.getRecentlyAdded(exclude));
    QList<Shelf> shelves;
    if (!recent.isEmpty())
        shelves.append(
            {QStringLiteral("Pick up where you left off"), QStringLiteral("Continues from any device."), recent});
    if (!trending.isEmpty())
        shelves.append(
            {QStringLiteral("Trending on Quillmere"), QStringLiteral("What everyone is playing right now."), trending});
    if (!forYou.isEmpty())
        shelves.append({QStringLiteral("Made for ") + c.currentAvatarDisplayName(),
                        QStringLiteral("Your best songs by mood, style, and replay."), forYou});
    if (!fresh.isEmpty())
        shelves.append({QStringLiteral("Recently added"), QStringLiteral("Your latest creations."), fresh});
    return shelves;
}

void DesktopMusicPage::updateShelves() {
    m_shelfTracks.reset();
    if (body() != QStringLiteral("home")) {
        // Read again when the home shows; nothing draws them meanwhile.
        if (m_shelves) {
            m_shelves.reset();
            Q_EMIT shelvesChanged();
        }
        return;
    }
    const std::optional<QVariantList> before = std::move(m_shelves);
    m_shelves.reset();
    if (!before || shelves() != *before)
        Q_EMIT shelvesChanged();
}

QVariantList DesktopMusicPage::shelves() const {
    if (m_shelves)
        return *m_shelves;
    if (!m_shelfTracks)
        m_shelfTracks = computeShelves();
    QVariantList out;
    for (const Shelf &shelf : *m_shelfTracks) {
        QVariantList cards;
        for (const MusicTrack &t : shelf.tracks)
            cards << cardOf(t);
        out << QVariantMap{{QStringLiteral("title"), shelf.title},
                           {QStringLiteral("subtitle"), shelf.subtitle},
                           {QStringLiteral("tracks"), cards}};
    }
    m_shelves = out;
    return out;
}

int DesktopMusicPage::rowCount() const {
    if (body() != QStringLiteral("table"))
        return 0;
    return static_cast<int>(shown().size());
}

QVariantList DesktopMusicPage::rows() const {
    QVariantList out;
    const int count = rowCount();
    for (int i = 0; i < count; ++i)
        out << rowAt(i);
    return out;
}

QVariantMap DesktopMusicPage::rowAt(int position) const {
    const MusicTrackOrder &tracks = shown();
    if (position < 0 || position >= tracks.size())
        return {};
    const MusicTrack &t = tracks.at(position);
    const bool playing = BackgroundMusicService::instance().isPlaying();
    QString artist = t.artist().value_or(QString());
    if (artist.isEmpty())
        artist = t.avatarName().value_or(QStringLiteral("—"));
    QString marker;
    QString pill;
    QString tooltip;
    if (t.isGenerating() && !t.isStalled()) {
        marker = QStringLiteral("generating");
        pill = stageText(t.stage);
        QStringList parts;
        if (!t.stageLabel.value_or(QString()).trimmed().isEmpty())
            parts << t.stageLabel->trimmed();
        if (t.etaSeconds.value_or(0) > 0)
            parts << MusicLibraryScreen::etaLabel(*t.etaSeconds);
        tooltip = parts.join(QStringLiteral(" · "));
    } else if (t.isUnfinished()) {
        marker = QStringLiteral("failed");
        pill = QStringLiteral("Failed");
        const QString error = t.errorMessage.value_or(QString()).trimmed();
        tooltip = error.isEmpty() ? QStringLiteral("This track did not finish. Right-click to retry or clear.") : error;
    } else if (t.isPublished) {
        marker = QStringLiteral("published");
    }
    const bool current = isCurrentTrack(t);
    return QVariantMap{
        {QStringLiteral("number"), position + 1},
        {QStringLiteral("title"), trackTitleOf(t)},
        {QStringLiteral("artist"), artist},
        {QStringLiteral("mood"), moodChipText(t)},
        {QStringLiteral("plays"), t.playCount.value_or(0) != 0 ? QString::number(*t.playCount) : QStringLiteral("—")},
        {QStringLiteral("time"), t.durationMs ? qmFormatDuration(*t.durationMs) : QStringLiteral("—:—")},
        {QStringLiteral("artwork"), t.artworkUrl.value_or(QString())},
        {QStringLiteral("marker"), marker},
        {QStringLiteral("pill"), pill},
        {QStringLiteral("tooltip"), tooltip},
        {QStringLiteral("ready"), t.isReady()},
        {QStringLiteral("current"), current},
        {QStringLiteral("playingHere"), current && playing},
        {QStringLiteral("editable"), m_controller->isOwnTrack(t)},
    };
}

int MusicTrackRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

QVariant MusicTrackRowsModel::data(const QModelIndex &index, int role) const {
    if (role != Qt::UserRole || !index.isValid() || index.row() >= m_count)
        return {};
    return m_page.rowAt(index.row());
}

QHash<int, QByteArray> MusicTrackRowsModel::roleNames() const { return {{Qt::UserRole, "entry"}}; }

void MusicTrackRowsModel::refresh() {
    if (m_count > 0)
        Q_EMIT dataChanged(index(0), index(m_count - 1), {Qt::UserRole});
}

void MusicTrackRowsModel::reset() {
    beginResetModel();
    m_count = m_page.rowCount();
    endResetModel();
}

MusicTableColumns DesktopMusicPage::resolveColumns(double width) {
    const QList<MusicTableColumns> candidates = {{true, true, true}, {true, false, true}, {true, false, false}};
    for (const MusicTableColumns &c : candidates) {
        if (titleRoom(c, width) >= kMinTitleRoom)
            return c;
    }
    return {};
}

double DesktopMusicPage::titleRoom(const MusicTableColumns &c, double width) {
    double room = width - kRowInsets - kNumberWidth - kTimeWidth - kActionsWidth;
    if (c.showArtist)
        room -= kArtistWidth;
    if (c.showMood)
        room -= kMoodWidth;
    if (c.showPlays)
        room -= kPlaysWidth;
    return room;
}

QVariantMap DesktopMusicPage::columnsFor(double width) {
    const MusicTableColumns c = resolveColumns(width);
    return {{QStringLiteral("artist"), c.showArtist},
            {QStringLiteral("mood"), c.showMood},
            {QStringLiteral("plays"), c.showPlays},
            {QStringLiteral("titleRoom"), titleRoom(c, width)}};
}

void DesktopMusicPage::select(const QString &key) {
    m_controller->selectPlaylist(key.isEmpty() ? std::nullopt : std::optional<QString>(key));
}

QList<MusicTrack> DesktopMusicPage::readyShown() const {
    QList<MusicTrack> ready;
    const MusicTrackOrder &tracks = shown();
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        if (tracks.at(i).isReady())
            ready << tracks.at(i);
    }
    return ready;
}

void DesktopMusicPage::playAll() {
    const QList<MusicTrack> ready = readyShown();
    if (ready.isEmpty())
        return;
    spawn(m_controller->playInContext(ready.first(), ready));
}

void DesktopMusicPage::shuffle() {
    const QList<MusicTrack> ready = readyShown();
    if (ready.isEmpty())
        return;
    if (!BackgroundMusicService::instance().shuffleEnabled())
        BackgroundMusicService::instance().toggleShuffle();
    spawn(m_controller->playInContext(ready.first(), ready));
}

void DesktopMusicPage::refresh() { spawn(m_controller->refreshTracks()); }

void DesktopMusicPage::clearSearch() {
    m_searchText.clear();
    m_controller->clearSearch();
    Q_EMIT changed();
}

void DesktopMusicPage::playRow(int index) {
    const MusicTrackOrder tracks = shown();
    if (index < 0 || index >= tracks.size())
        return;
    const MusicTrack &track = tracks.at(index);
    if (!track.isReady())
        return;
    spawn(m_controller->playInContext(track, tracks.toList()));
}

bool DesktopMusicPage::canEditRow(int index) const {
    const MusicTrackOrder &tracks = shown();
    return index >= 0 && index < tracks.size() && m_controller->isOwnTrack(tracks.at(index));
}

QString DesktopMusicPage::rowTitle(int index) const {
    const MusicTrackOrder &tracks = shown();
    if (index < 0 || index >= tracks.size())
        return QString();
    const MusicTrack &track = tracks.at(index);
    return track.title && !track.title->isEmpty() ? *track.title : track.name;
}

void DesktopMusicPage::renameRow(int index, const QString &title) {
    const QString wanted = title.trimmed();
    if (!canEditRow(index) || wanted.isEmpty() || wanted == rowName(index))
        return;
    const MusicTrack track = shown().at(index);
    QPointer<DesktopMusicPage> self(this);
    spawn([](QPointer<DesktopMusicPage> page, std::shared_ptr<MusicLibraryController> controller, MusicTrack track,
             QString wanted) -> QCoro::Task<void> {
        auto renaming = controller->updateTrackTitle(std::move(track), wanted);
        const std::optional<QString> refusal = co_await std::move(renaming);
        if (page)
            Q_EMIT page->renamed(wanted, refusal.value_or(QString()));
    }(self, m_controller, track, wanted));
}

void DesktopMusicPage::deleteRow(int index) {
    if (!canEditRow(index))
        return;
    spawn(m_controller->deleteTrack(shown().at(index)));
}

void DesktopMusicPage::toggleRow(int index) {
    const MusicTrackOrder tracks = shown();
    if (index < 0 || index >= tracks.size())
        return;
    if (isCurrentTrack(tracks.at(index))) {
        spawn(m_controller->togglePlayPause());
        return;
    }
    playRow(index);
}

std::optional<MusicTrack> DesktopMusicPage::trackAt(int index) const {
    const MusicTrackOrder &tracks = shown();
    if (index < 0 || index >= tracks.size())
        return std::nullopt;
    return tracks.at(index);
}

QVariantList DesktopMusicPage::menuFor(const MusicTrack &track, bool owned) {
    auto entry = [](const QString &value, const QString &label, const QString &icon, bool danger = false) {
        return QVariantMap{{QStringLiteral("value"), value},
                           {QStringLiteral("label"), label},
                           {QStringLiteral("icon"), icon},
                           {QStringLiteral("danger"), danger}};
    };
    QVariantList entries;
    if (track.isUnfinished()) {
        entries << entry(QStringLiteral("retry"), QStringLiteral("Retry"), QStringLiteral("\uf2f9"));
        entries << entry(QStringLiteral("clear"), QStringLiteral("Clear"), QStringLiteral("\uf00d"));
        return entries;
    }
    entries << entry(QStringLiteral("play"), QStringLiteral("Play"), QStringLiteral("\uf04b"));
    entries << entry(QStringLiteral("queue"), QStringLiteral("Add to queue"), QStringLiteral("\uf03a"));
    if (owned && !track.isPublished) {
        entries << entry(QStringLiteral("rename"), QStringLiteral("Edit title"), QStringLiteral("\uf304"));
        if (MusicLibraryController::canRegenerateCovers())
            entries << entry(QStringLiteral("cover"), QStringLiteral("Regenerate cover"), QStringLiteral("\uf03e"));
    }
    entries << entry(QStringLiteral("share"), QStringLiteral("Share"), QStringLiteral("\uf1e0"));
    if (track.isPublished)
        entries << entry(QStringLiteral("unpublish"), QStringLiteral("Unpublish"), QStringLiteral("\uf070"));
    else
        entries << entry(QStringLiteral("publish"), QStringLiteral("Publish"), QStringLiteral("\uf0ac"));
    entries << entry(QStringLiteral("video"), QStringLiteral("Create music video"), QStringLiteral("\uf03d"));
    if (owned)
        entries << entry(QStringLiteral("delete"), QStringLiteral("Delete"), QStringLiteral("\uf2ed"), true);
    return entries;
}

QVariantList DesktopMusicPage::rowMenu(int index) const {
    const std::optional<MusicTrack> track = trackAt(index);
    if (!track)
        return {};
    return menuFor(*track, m_controller->isOwnTrack(*track));
}

void DesktopMusicPage::runRowAction(int index, const QString &value) {
    const std::optional<MusicTrack> track = trackAt(index);
    if (!track)
        return;
    MusicLibraryController &c = *m_controller;
    if (value == QStringLiteral("retry"))
        spawn(c.retryUnfinishedTrack(*track));
    else if (value == QStringLiteral("clear"))
        spawn(c.clearUnfinishedTrack(*track));
    else if (value == QStringLiteral("play"))
        playRow(index);
    else if (value == QStringLiteral("queue"))
        queueRow(index);
    else if (value == QStringLiteral("share"))
        spawn(c.shareMusic(*track));
    else if (value == QStringLiteral("publish"))
        spawn(c.publishMusic(*track));
    else if (value == QStringLiteral("unpublish"))
        spawn(c.unpublishMusic(*track));
    else if (value == QStringLiteral("cover"))
        c.showMusicCoverRegen(*track);
    else if (value == QStringLiteral("video"))
        Q_EMIT videoOptionsRequested(index, track->name);
}

void DesktopMusicPage::queueRow(int index) {
    const std::optional<MusicTrack> track = trackAt(index);
    if (track && track->isReady())
        m_controller->addMusicTrackToQueue(*track);
}

void DesktopMusicPage::createVideoRow(int index) {
    if (const std::optional<MusicTrack> track = trackAt(index))
        spawn(m_controller->createMusicVideo(*track));
}

QString DesktopMusicPage::rowName(int index) const {
    const std::optional<MusicTrack> track = trackAt(index);
    return track ? track->name : QString();
}

bool DesktopMusicPage::rowPublished(int index) const {
    const std::optional<MusicTrack> track = trackAt(index);
    return track && track->isPublished;
}

QString DesktopMusicPage::noticeColor(const QString &tone) {
    if (tone == QStringLiteral("success"))
        return QStringLiteral("#E6166534");
    if (tone == QStringLiteral("error"))
        return QStringLiteral("#E6B42318");
    if (tone == QStringLiteral("warning"))
        return QStringLiteral("#E6C2410C");
    if (tone == QStringLiteral("progress"))
        return QStringLiteral("#E66D28D9");
    return QStringLiteral("#E61D4ED8");
}

void DesktopMusicPage::playShelf(int shelf) {
    if (!m_shelfTracks)
        m_shelfTracks = computeShelves();
    const QList<Shelf> shelves = *m_shelfTracks;
    if (shelf < 0 || shelf >= shelves.size())
        return;
    spawn(m_controller->playAll(shelves.at(shelf).tracks));
}

void DesktopMusicPage::playShelfTrack(int shelf, int index) {
    if (!m_shelfTracks)
        m_shelfTracks = computeShelves();
    const QList<Shelf> shelves = *m_shelfTracks;
    if (shelf < 0 || shelf >= shelves.size() || index < 0 || index >= shelves.at(shelf).tracks.size())
        return;
    spawn(m_controller->playInContext(shelves.at(shelf).tracks.at(index), shelves.at(shelf).tracks));
}

} // namespace qm
