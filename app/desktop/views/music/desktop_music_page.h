#pragma once
// What the desktop Music page shows and does: the sidebar of lists, the header (title,
// counts, search, play actions), and a body that is the home of shelves, the track
// table of the chosen list or search, a loading state or an empty state. Everything is
// read from the music library controller and the app-wide player at each change; the
// page keeps only its search text, which it hands to the controller as typed.
//
// The table's columns come and go with its width (columnsFor): the artist, mood and
// plays columns all show from 870 px, artist and plays from 740 px, the artist alone
// from 670 px, none below.

#include "features/main/view/music/music_track_order.h"
#include "foundation/async.h"
#include "foundation/pending_answer.h"
#include "models/music_track.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace qm {

class MusicLibraryController;

struct MusicTableColumns {
    bool showArtist = false;
    bool showMood = false;
    bool showPlays = false;
    bool operator==(const MusicTableColumns &) const = default;
};

class DesktopMusicPage;

// The table's rows for the view: one "entry" (the row's values) per shown track,
// worked out only for the rows the list draws.
class MusicTrackRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit MusicTrackRowsModel(const DesktopMusicPage &page, QObject *parent = nullptr)
        : QAbstractListModel(parent), m_page(page) {}
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void reset();
    // The rows' values again (the player's track or playing flag changed).
    void refresh();

private:
    const DesktopMusicPage &m_page;
    int m_count = 0;
};

class DesktopMusicPage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The table row the keys were last on (-1: none): rows made again after a change
    // give the keys back to it.
    Q_PROPERTY(int keyedRow MEMBER m_keyedRow NOTIFY keyedRowChanged)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString countsLine READ countsLine NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(bool searchActive READ searchActive NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    Q_PROPERTY(QVariantList sidebar READ sidebar NOTIFY changed)
    Q_PROPERTY(QVariantList shelves READ shelves NOTIFY shelvesChanged)
    Q_PROPERTY(QObject *rowsModel READ rowsModel CONSTANT)

public:
    static constexpr int kNumberWidth = 44;
    static constexpr int kArtistWidth = 170;
    static constexpr int kMoodWidth = 130;
    static constexpr int kPlaysWidth = 70;
    static constexpr int kTimeWidth = 64;
    static constexpr int kActionsWidth = 88;
    static constexpr int kRowInsets = 64;
    static constexpr int kMinTitleRoom = 240;
    static constexpr int kRecentShelfLimit = 24;

    explicit DesktopMusicPage(QObject *parent = nullptr);
    ~DesktopMusicPage() override;

    QString title() const;
    QString countsLine() const;
    // "loading", "home", "empty" or "table".
    QString body() const;
    bool searchActive() const;
    QString searchText() const;
    void setSearchText(const QString &text);
    QVariantList sidebar() const;
    // The home's shelves as the view shows them; worked out again with each change of
    // the library, and told only when they came out different, so that an update that
    // leaves them as they were rebuilds none of their cards.
    QVariantList shelves() const;
    // Every row of the table at once (the view reads rowsModel, row by row).
    QVariantList rows() const;
    QObject *rowsModel() const { return m_rows; }
    int rowCount() const;
    QVariantMap rowAt(int index) const;

    static MusicTableColumns resolveColumns(double width);
    static double titleRoom(const MusicTableColumns &columns, double width);
    Q_INVOKABLE static QVariantMap columnsFor(double width);

    // "" selects the home; "__all__", "recently_played" or a playlist id a list.
    Q_INVOKABLE void select(const QString &key);
    Q_INVOKABLE void playAll();
    Q_INVOKABLE void shuffle();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void clearSearch();
    // The search field took focus: the library's search fields are made ready.
    Q_INVOKABLE void prepareSearch();
    // The table's row: plays it within the table's list (a track that is not ready: nothing).
    Q_INVOKABLE void playRow(int index);
    // The hover button: pauses or resumes the current row, plays another.
    Q_INVOKABLE void toggleRow(int index);
    // The row's menu: renaming and deleting are offered for the person's own tracks.
    Q_INVOKABLE bool canEditRow(int index) const;
    Q_INVOKABLE QString rowTitle(int index) const;
    // A blank title, or the track's name as it is, does nothing; the outcome comes back
    // as renamed.
    Q_INVOKABLE void renameRow(int index, const QString &title);
    Q_INVOKABLE void deleteRow(int index);
    // The row's menu entries, in order: maps of "value", "label", "icon" and "danger".
    // An unfinished track offers only "retry" and "clear".
    Q_INVOKABLE QVariantList rowMenu(int index) const;
    // Runs a menu value on the row's track ("rename" and "delete" open their dialogs
    // in the view, not here).
    Q_INVOKABLE void runRowAction(int index, const QString &value);
    // The music video choice's two ways.
    Q_INVOKABLE void queueRow(int index);
    Q_INVOKABLE void createVideoRow(int index);
    Q_INVOKABLE QString rowName(int index) const;
    Q_INVOKABLE bool rowPublished(int index) const;
    // The tone of a notice as the colour of its snack bar.
    Q_INVOKABLE static QString noticeColor(const QString &tone);
    // The trim dialog's answer: its result map, or null when it closed without one.
    Q_INVOKABLE void trimFinished(const QVariant &result);
    // The unpublish question's answer: true only for "Unpublish".
    Q_INVOKABLE void unpublishAnswered(bool yes);
    static QVariantList menuFor(const MusicTrack &track, bool owned);
    Q_INVOKABLE void playShelf(int shelf);
    Q_INVOKABLE void playShelfTrack(int shelf, int index);

    MusicLibraryController &controller() const { return *m_controller; }

Q_SIGNALS:
    void changed();
    void shelvesChanged();
    void keyedRowChanged();
    // The rename's outcome: reason empty when the track now has the title.
    void renamed(const QString &title, const QString &reason);
    // The controller's messages, passed on for the view's snack bar.
    void notice(const QString &title, const QString &message, const QString &tone, int durationMs);
    // The music video choice for a row (the view opens its dialog).
    void videoOptionsRequested(int index, const QString &name);
    // The view opens the trim dialog (answering with trimFinished) or the cover dialogs.
    void trimRequested(const QString &musicId);
    void coverRequested(const QString &musicId);
    void unpublishRequested(const QString &title);

private:
    struct Shelf {
        QString title;
        QString subtitle;
        QList<MusicTrack> tracks;
    };
    QList<Shelf> computeShelves() const;
    // Works the shelves out again when the home shows (else on the next read).
    void updateShelves();
    QList<MusicTrack> readyShown() const;
    // The controller's list for the table, worked out once per change.
    const MusicTrackOrder &shown() const;
    std::optional<MusicTrack> trackAt(int index) const;
    static QCoro::Task<std::optional<QVariantMap>> askTrim(QPointer<DesktopMusicPage> page, MusicTrack track);
    static QCoro::Task<bool> askUnpublish(QPointer<DesktopMusicPage> page, MusicTrack track);

    std::shared_ptr<MusicLibraryController> m_controller;
    QString m_searchText;
    mutable std::optional<MusicTrackOrder> m_shown;
    // Of the shelves' whole lists, built for playing; cards, as the view reads them.
    mutable std::optional<QList<Shelf>> m_shelfTracks;
    mutable std::optional<QVariantList> m_shelves;
    MusicTrackRowsModel *m_rows = nullptr;
    QString m_playerPath;
    bool m_playerPlaying = false;
    int m_keyedRow = -1;
    std::shared_ptr<Completer<std::optional<QVariantMap>>> m_trimWait;
    PendingAnswer m_unpublish;
};

} // namespace qm
