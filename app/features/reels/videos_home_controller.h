#pragma once
// VideosHomeController: what the videos home shows, a hero (the first video) over
// "Recommended For You" and "Trending Now". The grid is filled cache-first: the
// short-video feed's own list, then this account's last grid of this run, then its
// stored snapshot ("loops:home_grid", at most 30); only when all are empty does it
// load recommendations itself. An empty grid retries 650 + 400 x n ms later, five
// times, before it shows the failure; a hidden page holds its retry until it shows. The rows grow by 16 when scrolled
// near their end, at most once per 500 ms. A tap hands the chosen row, starting at the tapped video, to the feed as its
// playlist.

#include "foundation/clock.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {
class ReelsRepository;
}

namespace qm::reels {

class VideosHomeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList videos READ videos NOTIFY gridChanged)
    Q_PROPERTY(QVariantMap hero READ hero NOTIFY gridChanged)
    Q_PROPERTY(QVariantList firstRow READ firstRow NOTIFY gridChanged)
    Q_PROPERTY(QVariantList secondRow READ secondRow NOTIFY gridChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY stateChanged)
    // "loading", "error", "content", "empty" (nobody signed in) or "none" (the answers
    // came back, and there is simply nothing published yet).
    Q_PROPERTY(QString body READ body NOTIFY stateChanged)
    // Whether the page is on screen (the workspace keeps a hidden page with its state):
    // a hidden page holds its pending retry and takes it up when it shows again.
    Q_PROPERTY(bool pageVisible READ pageVisible WRITE setPageVisible NOTIFY pageVisibleChanged)
public:
    static constexpr const char *kSnapshotKey = "loops:home_grid";
    static constexpr int kSnapshotLimit = 30;
    static constexpr int kFirstPage = 30;
    static constexpr int kMorePage = 16;
    static constexpr int kMaxRetries = 5;
    static constexpr qint64 kRetryBaseMs = 650;
    static constexpr qint64 kRetryStepMs = 400;
    static constexpr qint64 kLoadMoreGapMs = 500;
    static constexpr double kLoadMoreBeforeEnd = 280;

    explicit VideosHomeController(QObject *parent = nullptr);
    ~VideosHomeController() override;

    QVariantList videos() const { return m_videos; }
    QVariantMap hero() const { return m_videos.isEmpty() ? QVariantMap() : m_videos.first().toMap(); }
    QVariantList firstRow() const { return m_firstRow; }
    QVariantList secondRow() const { return m_secondRow; }
    bool loading() const { return m_loading; }
    bool refreshing() const { return m_refreshing; }
    bool failed() const { return m_failed; }
    bool signedIn() const;
    QString body() const;
    int retryCount() const { return m_retryCount; }
    bool pageVisible() const { return m_pageVisible; }
    void setPageVisible(bool on);
    QStringList seenIds() const { return m_seenIds; }
    bool catalogHasMore() const { return m_catalogHasMore; }

    // Shows what the caches hold and, after the first frame, loads when they held nothing.
    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    Q_INVOKABLE void refreshTapped();
    Q_INVOKABLE void tryAgain();
    Q_INVOKABLE void pullToRefresh();
    // A row was scrolled: its position and how far it can scroll.
    Q_INVOKABLE void rowScrolled(double position, double maxExtent);
    // Installs the playlist that starts at video (rotated from its place in list) and
    // warms its first reels; the view then opens the feed.
    Q_INVOKABLE void playVideo(const QVariantMap &video, const QVariantList &list);
    // Plays the hero with every video of the grid.
    Q_INVOKABLE void playHero();

    // What the description sheet of a video shows: {"title": the creator's name or
    // "Details", "counts": "1.2K views · 3 likes" (only counts above 0; empty when
    // none), "description": its text (empty when it has none)}.
    Q_INVOKABLE static QVariantMap infoOf(const QVariantMap &video);
    // The top menu's entry was chosen (see menuDestinationFor).
    Q_INVOKABLE static QVariantMap menuDestination(int item);

    Q_INVOKABLE static QString formatCount(qint64 n);
    Q_INVOKABLE static QString descriptionText(const QVariantMap &video);
    Q_INVOKABLE static QString heroHeadline(const QVariantMap &video);
    Q_INVOKABLE static QString heroSynopsis(const QVariantMap &video);
    static QString firstLine(const QString &text);
    // The order the feed plays when video is tapped in list.
    static QVariantList playOrder(const QVariantMap &video, const QVariantList &list);

    QCoro::Task<void> loadContent(bool refresh);
    QCoro::Task<void> autoLoadIfEmpty();
    QCoro::Task<void> loadMoreCatalog();
    // Forgets every account's last grid of this run (tests).
    static void forgetLastGrids();

Q_SIGNALS:
    void gridChanged();
    void stateChanged();
    void pageVisibleChanged();
    // The feed has its playlist: open it.
    void openFeed();

private:
    void hydrate();
    void applyProcessed(const QVariantList &list);
    void applyFromRepository(const QVariantList &list);
    void scheduleRetryIfStillEmpty();
    void resetRetryCount();
    void persistGrid(const QVariantList &list);
    void registerSeen(const QVariantList &list);
    static QVariantList displayable(const QVariantList &list);
    QCoro::Task<std::optional<QString>> avatarId(QString failureLine);

    std::shared_ptr<ReelsRepository> m_repository;
    QVariantList m_videos;
    QVariantList m_firstRow;
    QVariantList m_secondRow;
    QStringList m_seenIds;
    bool m_catalogHasMore = true;
    bool m_loadingMore = false;
    std::optional<qint64> m_lastMoreAtMs;
    bool m_loading = false;
    bool m_refreshing = false;
    bool m_failed = false;
    // The last load was answered, with nothing to show (not a failure).
    bool m_lastAnswerEmpty = false;
    bool m_nothingYet = false;
    // A load of this showing came back with nothing to show (until videos come).
    bool m_answeredEmpty = false;
    bool m_autoLoading = false;
    bool m_shown = false;
    int m_retryCount = 0;
    Clock::TimerId m_retryTimer = 0;
    bool m_pageVisible = true;
    // A retry came due, or was pending, while the page was hidden.
    bool m_retryHeld = false;
    QMetaObject::Connection m_versionConnection;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace qm::reels
