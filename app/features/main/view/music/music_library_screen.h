#pragma once
// What the phone-layout music library shows and does: the playlist chips, the home's
// sections (hero, tracks being made, the audio series row, the shelves), and the track cards of a list with
// their menus and dialogs. Everything is read from the music library controller and
// the app-wide player at each change; the screen keeps nothing of its own but the
// lists it last handed to the view, so a tap plays what the person saw.

#include "foundation/async.h"
#include "foundation/pending_answer.h"
#include "models/music_track.h"
#include "services/music/library/playlist_service.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace qm {

class MusicLibraryController;

// The user and avatar whose profile a track's artwork opens; none when either is unknown.
struct CreatorProfileIds {
    QString userId;
    QString avatarId;
    bool operator==(const CreatorProfileIds &) const = default;
};

class MusicLibraryScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool searchOpen READ searchOpen NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    // A page of older tracks is being loaded: the track list ends with a small ring.
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    // "loading", "search", "home", "history" or "tracks".
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    Q_PROPERTY(int cardCount READ cardCount NOTIFY changed)
    // The cards' track keys in order, so a list keeps the cards it shows when others
    // join, go or move.
    Q_PROPERTY(QStringList cardKeys READ cardKeys NOTIFY changed)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY changed)
    // The search results' header: "3 tracks found in Library" and
    // "Best matches for "<text>"" (empty outside the search).
    Q_PROPERTY(QString searchCountLine READ searchCountLine NOTIFY changed)
    Q_PROPERTY(QString searchMatchLine READ searchMatchLine NOTIFY changed)
    // The add-to-playlist dialog: its rows come from its own live list of the person's
    // playlists, which it reads while it is open; "playlistsLoading" until that list
    // first arrives. "hasPlaylists" is the controller's list, which decides between the
    // rows and the offer to make a first playlist.
    Q_PROPERTY(QVariantList playlists READ playlists NOTIFY playlistsChanged)
    Q_PROPERTY(bool playlistsLoading READ playlistsLoading NOTIFY playlistsChanged)
    Q_PROPERTY(bool hasPlaylists READ hasPlaylists NOTIFY changed)
    // The play history by day: maps of "key" and "kind" ("header" with its "label",
    // "track" with its "tile" and "index", "loading" while a page loads), newest first.
    Q_PROPERTY(QVariantList historyItems READ historyItems NOTIFY changed)
    Q_PROPERTY(bool historyLoading READ historyLoading NOTIFY changed)
    // The player's track (its storage path, "" for none) and whether it plays. The
    // tiles mark themselves from these, so a change of track or of playing redraws the
    // tiles and leaves the shelves as they are.
    Q_PROPERTY(QString playerPath READ playerPath NOTIFY playerChanged)
    Q_PROPERTY(bool playerPlaying READ playerPlaying NOTIFY playerChanged)
    // A pull-to-refresh of the library is running.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    // A pull-to-refresh of the play history is running.
    Q_PROPERTY(bool historyRefreshing READ historyRefreshing NOTIFY historyRefreshingChanged)

public:
    static constexpr int kShelfLimit = 12;
    static constexpr int kGeneratingCards = 4;
    static constexpr int kRecentlyPlayedLimit = 12;

    explicit MusicLibraryScreen(QObject *parent = nullptr);
    ~MusicLibraryScreen() override;

    QString title() const;
    bool searchOpen() const;
    bool loadingMore() const;
    QString searchText() const;
    void setSearchText(const QString &text);
    QString mode() const;
    QVariantList chips() const;
    QVariantList sections() const;
    int cardCount() const;
    QStringList cardKeys() const;
    QString emptyMessage() const;
    QString searchCountLine() const;
    QString searchMatchLine() const;
    // The person's playlists for the add-to-playlist dialog of a card: "id", "name",
    // "count" ("3 tracks") and "holds" (whether the dialog's track is in it); empty until
    // the dialog's own list arrives.
    QVariantList playlists() const;
    bool playlistsLoading() const { return m_playlistDialogOpen && !m_dialogPlaylists; }
    bool hasPlaylists() const;
    QVariantList historyItems() const;
    bool historyLoading() const;
    bool refreshing() const { return m_refreshing; }
    bool historyRefreshing() const { return m_historyRefreshing; }

    // ---- the frame ----
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void closeSearch();
    Q_INVOKABLE void cleanupFailed();
    // The pull-to-refresh: the library's refresh, once at a time; refreshing until it ends.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void loadMore();
    // The screen is shown: it is remembered as the last screen, and the route's
    // arguments may name a track to start (see the controller's navigation handling).
    Q_INVOKABLE void handleArguments(const QVariant &arguments);
    // The top menu's entry was chosen: where it leads (see menuDestinationFor); the feed
    // switches the tab shell to the journal's feed when one is on screen.
    Q_INVOKABLE static QVariantMap menuDestination(int item);

    // ---- playlists ----
    // "" selects the home; otherwise "__all__", "recently_played" or a playlist id.
    Q_INVOKABLE void selectChip(const QString &key);
    // A blank name does nothing and answers false (the dialog stays open); otherwise
    // the playlist is created and, once it exists, selected.
    Q_INVOKABLE bool createPlaylistAndSelect(const QString &name);

    // ---- the home ----
    Q_INVOKABLE void playSectionTrack(int section, int index);
    Q_INVOKABLE void playSection(int section);
    Q_INVOKABLE void heroPlay();
    Q_INVOKABLE void heroShuffle();
    Q_INVOKABLE void heroMood();
    Q_INVOKABLE void retrySection(int section, int index);
    Q_INVOKABLE void clearSection(int section, int index);
    Q_INVOKABLE void loadMoreRecentlyAdded();

    // ---- the play history ----
    // The track of a history row plays with the whole history as its queue.
    Q_INVOKABLE void playHistoryTrack(int index);
    Q_INVOKABLE void loadMoreHistory();
    // The history's pull-to-refresh: the first page again, in place of what is shown.
    // A pull while the history loads (a page or an earlier pull) ends with that load;
    // historyRefreshing holds until the load the pull waits on has ended, however it ended.
    Q_INVOKABLE void refreshHistory();

    // ---- the track cards ----
    // The card's values: "title", "subtitle", "state" ("working", "unfinished",
    // "ready"), "current", "playing", "artworkUrl", "url", "published".
    Q_INVOKABLE QVariantMap cardAt(int index) const;
    Q_INVOKABLE void tapCard(int index);
    Q_INVOKABLE void pressCardPlay(int index);
    Q_INVOKABLE void retryCard(int index);
    Q_INVOKABLE void clearCard(int index);
    // The card's menu entries in order: maps of "value", "label" and "danger".
    Q_INVOKABLE QVariantList cardMenu(int index) const;
    // "publish_track", "unpublish_track", "regenerate_cover" and "share"; the dialogs'
    // entries are opened by the view.
    Q_INVOKABLE void runCardAction(int index, const QString &value);
    Q_INVOKABLE void deleteCard(int index);
    // A blank or unchanged title does nothing; a refusal comes back as renameRefused.
    Q_INVOKABLE void renameCard(int index, const QString &title);
    // Chooses the card whose playlists the dialog shows and starts the dialog's own
    // live list of the playlists; closePlaylistDialog ends it.
    Q_INVOKABLE void choosePlaylistTrack(int index);
    Q_INVOKABLE void closePlaylistDialog();
    // A marked row takes the track out, another puts it in.
    Q_INVOKABLE void togglePlaylist(const QString &playlistId);
    // Creates a playlist from the add-to-playlist dialog; the track is not added.
    Q_INVOKABLE bool createPlaylistOnly(const QString &name);
    // The artwork's tap: the creator's profile ids, or an empty map.
    Q_INVOKABLE QVariantMap creatorProfileFor(int index) const;
    // Collapses an expanded player, then asks for the creator's profile; nothing
    // happens when the ids cannot be told.
    Q_INVOKABLE void openCreatorProfile(int index);
    // The answer of the "Unpublish Music?" dialog the screen asked for.
    Q_INVOKABLE void unpublishAnswered(bool yes);

    // ---- the rules, as plain functions ----
    Q_INVOKABLE static QColor moodColor(const QString &mood);
    Q_INVOKABLE static QString etaLabel(qint64 seconds);
    static QString formatCompactPlayCount(std::optional<qint64> count);
    static QString trackContextLine(const MusicTrack &track, bool includePlays = false);
    static QString subtitleFor(const MusicTrack &track);
    static QString shownTitle(const MusicTrack &track);
    static QList<QList<MusicTrack>> columnsOfThree(const QList<MusicTrack> &tracks);
    static std::optional<CreatorProfileIds> creatorProfile(const MusicTrack &track);
    static QVariantList cardMenuFor(const MusicTrack &track);
    // "No tracks match "<text>" in <label>." for a search, else the empty library line.
    static QString emptyListMessage(const QString &search, const QString &playlistLabel);
    // The empty search results: "No tracks matched "<text>". Try a title, …".
    static QString noResultsMessage(const QString &search);
    // "<n> track(s) found in <label>".
    static QString resultCountLine(int count, const QString &label);
    // The day header of a history row played at playedAt (local time), seen at now:
    // "Today", "Yesterday", a weekday within the week, else "d MMM" ("d MMM yyyy" in
    // another year); "Earlier" without a time.
    static QString dayLabel(const std::optional<QDateTime> &playedAt, const QDateTime &now);

    MusicLibraryController &controller() const { return *m_controller; }
    QString playerPath() const { return m_playerPath; }
    bool playerPlaying() const { return m_playerPlaying; }

Q_SIGNALS:
    void changed();
    void playerChanged();
    void playlistsChanged();
    void refreshingChanged();
    void historyRefreshingChanged();
    // A rename the library refused, with its sentence for the person.
    void renameRefused(const QString &reason);
    // The controller's messages, passed on for the view's snack bar.
    void notice(const QString &title, const QString &message, const QString &tone, int durationMs);
    // The artwork asked for the creator's profile.
    void profileRequested(const QString &userId, const QString &avatarId);
    // The menus' cover regeneration and unpublish confirmation, for the view's dialogs.
    void coverRequested(const QString &musicId);
    void unpublishRequested(const QString &title);
    // The search field takes the focus (caret at the end) or lets it go.
    void searchFocusWanted(bool focused);

private:
    struct Section {
        QString kind;
        QList<MusicTrack> tracks;
    };
    void rebuild() const;
    QVariantMap tileOf(const MusicTrack &track, int rank, bool includePlays) const;
    std::optional<MusicTrack> cardTrack(int index) const;
    std::optional<MusicTrack> sectionTrack(int section, int index) const;
    bool isCurrent(const MusicTrack &track) const;
    void followHistory();
    static QCoro::Task<bool> askUnpublish(QPointer<MusicLibraryScreen> screen, MusicTrack track);

    std::shared_ptr<MusicLibraryController> m_controller;
    mutable bool m_stale = true;
    mutable QList<Section> m_sections;
    mutable QVariantList m_sectionMaps;
    mutable QList<MusicTrack> m_cards;
    mutable QVariantList m_historyItems;
    mutable std::optional<MusicTrack> m_topTrack;
    mutable QList<MusicTrack> m_speedDial;
    std::optional<MusicTrack> m_playlistTrack;
    bool m_playlistDialogOpen = false;
    std::optional<QList<MusicPlaylist>> m_dialogPlaylists;
    StreamSubscription m_dialogPlaylistsSub;
    QString m_playerPath;
    bool m_playerPlaying = false;
    bool m_historyShown = false;
    bool m_refreshing = false;
    bool m_historyRefreshing = false;
    PendingAnswer m_unpublish;
    // What another page had installed before this screen; given back when it goes.
    std::function<QCoro::Task<bool>(MusicTrack)> m_previousConfirmer;
    std::function<void(const MusicTrack &)> m_previousCoverOpener;
};

} // namespace qm
