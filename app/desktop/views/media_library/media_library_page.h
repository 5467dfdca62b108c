#pragma once
// The desktop media library page: the person's own media in a folder on this computer,
// catalogued, searched, indexed and thumbnailed by the local service (LocalMediaLibrary,
// found through LibraryLocationService). It boots (location, service, thumbnail
// prefix), shows the totals, searches by text or description 280 ms after the last
// keystroke, 80 assets a page, filtered by kind and sorted, pages on as the grid nears
// its end, runs and follows an indexing job, and plays sounds. Overlapping searches are
// ordered by a generation: only the newest search's answers are shown, and a further
// page asked before a newer search is dropped.

#include "core/shared_stream.h"
#include "desktop/views/media_library/media_asset_preview.h"
#include "foundation/async.h"
#include "services/local/media/library_location_service.h"
#include "services/local/media/media_library.h"

#include <QAbstractTableModel>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QMediaPlayer;
class QAudioOutput;

namespace qm {

class Timer;
class MediaLibraryPage;

// The loaded assets as the grid draws them: rows of `columns` tiles, the last row
// filled up with empty cells (present false). A table lets the view hand a tile that
// scrolled out the asset that scrolls in instead of making a new one. A tile's texts
// (meta line, icon, picture address) are made once when its asset arrives, not each
// time a tile asks.
class MediaLibraryAssets : public QAbstractTableModel {
    Q_OBJECT
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        MetaRole,
        KindRole,
        IconRole,
        AudioRole,
        ThumbRole,
        MatchRole,
        SelectedRole,
        PlayingRole,
        PresentRole
    };
    explicit MediaLibraryAssets(const MediaLibraryPage &page, QObject *parent = nullptr)
        : QAbstractTableModel(parent), m_page(page) {}
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int columns() const { return m_columns; }
    void setColumns(int columns);
    void reset(int count);
    void appended(int from, int count);
    void refresh();

Q_SIGNALS:
    void columnsChanged();

private:
    struct Row {
        QString meta;
        QString icon;
        QString thumb;
        bool audio = false;
    };
    Row rowFor(const LocalAsset &asset) const;
    int rowsFor(int count) const { return (count + m_columns - 1) / m_columns; }

    const MediaLibraryPage &m_page;
    int m_count = 0;
    int m_columns = 1;
    QList<Row> m_rows;
};

class MediaLibraryPage : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // "booting", "serviceDown", "noLibrary" or "ready".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    // The service-down state's text: whether the program is missing or did not start.
    Q_PROPERTY(QString serviceDownText READ serviceDownText NOTIFY changed)
    Q_PROPERTY(QString libraryPath READ libraryPath NOTIFY changed)
    Q_PROPERTY(bool statsKnown READ statsKnown NOTIFY changed)
    Q_PROPERTY(QString totalsLine READ totalsLine NOTIFY changed)
    Q_PROPERTY(QString searchableLine READ searchableLine NOTIFY changed)
    Q_PROPERTY(bool searchablePending READ searchablePending NOTIFY changed)
    Q_PROPERTY(QString unreadableLine READ unreadableLine NOTIFY changed)
    Q_PROPERTY(QString unreadableTip READ unreadableTip NOTIFY changed)
    Q_PROPERTY(QString indexButton READ indexButton NOTIFY changed)
    Q_PROPERTY(QVariantList modalities READ modalities NOTIFY changed)
    Q_PROPERTY(bool indexing READ indexing NOTIFY changed)
    Q_PROPERTY(double indexProgress READ indexProgress NOTIFY changed)
    Q_PROPERTY(QString indexLine READ indexLine NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(QString sort READ sort NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QVariantList chips READ chips CONSTANT)
    Q_PROPERTY(QVariantList sorts READ sorts CONSTANT)
    Q_PROPERTY(QString modePill READ modePill NOTIFY changed)
    Q_PROPERTY(bool modeByDescription READ modeByDescription NOTIFY changed)
    Q_PROPERTY(QString foundLine READ foundLine NOTIFY changed)
    Q_PROPERTY(QString note READ note NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    Q_PROPERTY(bool answered READ answered NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString footerLine READ footerLine NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY changed)
    Q_PROPERTY(QObject *assets READ assetsModel CONSTANT)
    Q_PROPERTY(QString hint READ hint CONSTANT)
    // The detail pane of the selected asset.
    Q_PROPERTY(QVariantMap detail READ detail NOTIFY changed)
    Q_PROPERTY(bool tagEditing READ tagEditing NOTIFY changed)
    Q_PROPERTY(bool savingTags READ savingTags NOTIFY changed)
    Q_PROPERTY(QString tagField READ tagField WRITE setTagField NOTIFY changed)

public:
    static constexpr int kPage = 80;
    static constexpr qint64 kSearchDelayMs = 280;
    static constexpr double kMoreWithinPx = 600;
    static constexpr int kStepAhead = 4;
    static constexpr const char *kHint = "Describe what you need — \"rain on a window\", \"deep whoosh\"";

    // What the page reaches besides the local service: its own audio player, given
    // an address to play and told when playback completed; tests give their own.
    struct Player {
        std::function<void(const QString &url)> play;
        std::function<void()> stop;
    };

    explicit MediaLibraryPage(QObject *parent = nullptr);
    ~MediaLibraryPage() override;

    // The player of the pages made after this (empty: the page's own media player).
    static void setPlayerForTests(std::optional<Player> player);
    // The page's player reports that playback completed.
    void playbackCompleted();
    // The page's player could not play the file it was given (unreadable or no sound):
    // the mark goes and the error bar says why.
    void playbackFailed(const QString &reason);

    // Boot: location, the service (started when needed), the thumbnail prefix, then
    // stats and a first page. "Try again" runs it again.
    Q_INVOKABLE void boot();
    Q_INVOKABLE void tryAgain();
    QCoro::Task<void> bootNow();
    // Enter: a search at once. The clear button empties the query and searches.
    Q_INVOKABLE void searchNow();
    Q_INVOKABLE void clearQuery();
    Q_INVOKABLE void setSort(const QString &sort);
    Q_INVOKABLE void setKind(const QString &kind);
    // The grid scrolled: a further page when within 600 px of the end.
    Q_INVOKABLE void scrolled(double contentY, double viewHeight, double contentHeight);
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void select(const QString &id);
    // The full preview of an asset over the page: a preview model for the view
    // (previewOpened), going when it is closed.
    Q_INVOKABLE void openPreview(const QString &id);
    Q_INVOKABLE void closeDetail();
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void togglePlay(const QString &id);
    Q_INVOKABLE void startIndexing(const QString &modality);
    Q_INVOKABLE void stopIndexing();
    // The asset after (+1) or before (-1) the one named in the loaded list, as a map
    // (empty for none); nearing the end starts a further page.
    Q_INVOKABLE QVariantMap neighbour(const QString &id, int step);
    std::optional<LocalAsset> neighbourAsset(const QString &id, int step);
    // After an import was started: stats, then a search (from the no-library state, a
    // new boot).
    Q_INVOKABLE void imported();

    // The detail pane's actions.
    Q_INVOKABLE void toggleTagEditing();
    Q_INVOKABLE void addTag();
    Q_INVOKABLE void removeTag(const QString &tag);
    Q_INVOKABLE void addToCloud();
    Q_INVOKABLE void toggleShare();
    Q_INVOKABLE void remove();
    Q_INVOKABLE void copyPath();
    Q_INVOKABLE void reveal();
    // The view's answers to confirmRequested (true for the confirming button) and to
    // removeRequested ("library", "disk", or "" for none).
    Q_INVOKABLE void answerConfirm(bool confirmed);
    Q_INVOKABLE void answerRemove(const QString &choice);

    // What the pane reaches besides the local service; the defaults are the signed-in
    // person's ID token, the snack bars and the clipboard.
    struct PaneHooks {
        std::function<QCoro::Task<QString>()> idToken;
        // A notice: 4 s, or 8 s in the error colour.
        std::function<void(const QString &text, bool error)> say;
        std::function<void(const QString &text)> toast;
        std::function<void(const QString &text)> copy;
    };
    static void setPaneHooksForTests(std::optional<PaneHooks> hooks);
    // The pane's hooks outside tests: the signed-in person's token, snack bars, the clipboard.
    static PaneHooks defaultPaneHooks();

    QCoro::Task<void> applyTagChange(QStringList add, QStringList removeTags);
    QCoro::Task<void> addToCloudNow(QString id);
    QCoro::Task<void> shareNow(QString id);
    QCoro::Task<void> unshareNow(QString id);
    QCoro::Task<void> removeNow(QString id);
    QCoro::Task<void> copyPathNow(QString id);
    // The readable text of a failure's message.
    static QString humanError(const QString &text);
    // humanError of a failed call's reason (a local service error's own message).
    static QString failureText(const std::exception &error);
    // Asks the local service to stop an indexing or import job; reports nothing (the
    // job's own events tell how it ended).
    static void cancelJob(const QString &job);

    QCoro::Task<void> runSearch();
    QCoro::Task<void> loadMoreNow();
    QCoro::Task<void> refreshStats();
    QCoro::Task<void> startIndexingNow(QString modality);
    QCoro::Task<void> togglePlayNow(QString id);

    // Formats.
    static QString fmtBytes(qint64 bytes);
    static QString fmtDuration(double seconds);
    static QString fmtCount(qint64 count);
    // The icon glyph of a kind, and the tile's meta line.
    static QString iconFor(const QString &kind);
    static QString metaLine(const LocalAsset &asset);
    QVariantMap assetMap(const LocalAsset &asset) const;

    // State, as the view and the tests read it.
    QString state() const;
    QString serviceDownText() const { return serviceDownTextFor(m_serviceInstalled); }
    static QString serviceDownTextFor(bool installed);
    static constexpr const char *kServiceNeeded =
        "Searching and indexing your own media happens on this computer, so it needs the local service.";
    static constexpr const char *kStartsOnDemand = "It ships with the app and starts on demand.";
    static constexpr const char *kNotInstalled =
        "It is not installed: set QUILLMERE_LOCAL_SERVICE to the quillmere-local-service program, then try again.";
    QString libraryPath() const { return m_location && m_location->path ? *m_location->path : QString(); }
    bool statsKnown() const { return m_stats.has_value(); }
    QString totalsLine() const;
    QString searchableLine() const;
    bool searchablePending() const { return m_stats && m_stats->pending > 0; }
    QString unreadableLine() const;
    QString unreadableTip() const;
    QString indexButton() const;
    QVariantList modalities() const;
    bool indexing() const { return m_indexJob.has_value(); }
    double indexProgress() const;
    QString indexLine() const;
    QString errorText() const { return m_error.value_or(QString()); }
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    QString sort() const { return m_sort; }
    QString kind() const { return m_kind; }
    static QVariantList chips();
    static QVariantList sorts();
    QString modePill() const;
    bool modeByDescription() const { return m_last && m_last->vectorSearchActive; }
    QString foundLine() const;
    QString note() const { return m_last && m_last->note ? *m_last->note : QString(); }
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    bool answered() const { return m_last.has_value(); }
    bool allShown() const { return m_allShown; }
    int count() const { return int(m_items.size()); }
    QString footerLine() const;
    QString emptyTitle() const;
    QString emptyText() const;
    QString selectedId() const { return m_selected ? m_selected->id : QString(); }
    std::optional<LocalAsset> selected() const { return m_selected; }
    const QList<LocalAsset> &items() const { return m_items; }
    QString playingId() const { return m_playing.value_or(QString()); }
    QString thumbFor(const QString &id) const;
    QObject *assetsModel() { return &m_assets; }
    QString hint() const { return QString::fromUtf8(kHint); }
    QVariantMap detail() const;
    bool tagEditing() const { return m_tagEditing; }
    bool savingTags() const { return m_savingTags; }
    QString tagField() const { return m_tagField; }
    void setTagField(const QString &text);
    QString cloudBusy(const QString &id) const { return m_cloudBusy.value(id); }
    bool inCloud(const QString &id) const { return m_inCloud.contains(id); }
    bool shared(const QString &id) const { return m_shared.value(id); }
    quint64 generation() const { return m_generation; }

Q_SIGNALS:
    void changed();
    void queryChanged();
    void previewOpened(qm::MediaAssetPreviewModel *preview);
    void confirmRequested(const QString &title, const QString &body, const QString &confirmLabel);
    void removeRequested(const QString &title);

protected:
    void setError(const QString &text);
    void replaceAsset(const LocalAsset &asset);

    std::optional<LocalAsset> m_selected;
    QList<LocalAsset> m_items;

private:
    // The asset of that id: the selected one, else the one in the list; none when neither has it.
    std::optional<LocalAsset> assetOf(const QString &id) const;
    QCoro::Task<bool> confirm(QString title, QString body, QString confirmLabel);
    QCoro::Task<std::optional<QString>> token();
    void say(const QString &text, bool error = false);
    void onIndexEvent(const QVariantMap &event);
    void stopPlayer();

    std::optional<LibraryLocation> m_location;
    std::optional<bool> m_available;
    std::optional<QString> m_prefix;
    std::optional<LibraryStats> m_stats;
    QString m_kind = QStringLiteral("all");
    QString m_sort = QStringLiteral("relevance");
    QString m_query;
    quint64 m_generation = 0;
    bool m_loading = false;
    std::optional<LocalSearchResult> m_last;
    // The ids of m_items, so that a further page is checked against them at once.
    QSet<QString> m_held;
    bool m_loadingMore = false;
    bool m_allShown = false;
    std::optional<QString> m_error;
    bool m_serviceInstalled = true;
    std::optional<QString> m_indexJob;
    QString m_indexPhase;
    qint64 m_indexDone = 0;
    std::optional<qint64> m_indexTotal;
    StreamSubscription m_indexWatch;
    std::optional<QString> m_playing;
    Timer *m_debounce;
    MediaLibraryAssets m_assets{*this};
    Player m_player;
    QMediaPlayer *m_media = nullptr;
    QAudioOutput *m_audio = nullptr;
    PaneHooks m_pane;
    bool m_tagEditing = false;
    bool m_savingTags = false;
    QString m_tagField;
    QHash<QString, QString> m_cloudBusy;
    QSet<QString> m_inCloud;
    QHash<QString, bool> m_shared;
    std::optional<Completer<bool>> m_confirm;
    std::optional<Completer<QString>> m_removeChoice;
};

} // namespace qm
