#pragma once
// The public feed as the signed-in person sees it through their current avatar: the
// timeline loaded in pages from the backend's home timeline, one shared observable
// entry per post id (every card, detail page and player of a post draws the same
// entry, so a like shows everywhere at once), the avatar pictures the timeline leaves
// out, the new-posts indicator, and the actions on one post (like, share, follow,
// delete, block, report) with their optimistic changes and roll-backs.
//
// One instance lives in the dependency container; sign-out deletes it.

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlPropertyMap>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QtQmlIntegration>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class HomeController;
class StreamSubscription;
struct LoopComment;

// One post as the screens draw it: a string-keyed map whose keys QML binds to.
class FeedEntry : public QQmlPropertyMap {
    Q_OBJECT
    QML_ANONYMOUS
public:
    explicit FeedEntry(const QVariantMap &values, QObject *parent = nullptr);
    // Copies every key whose value is not none.
    void merge(const QVariantMap &changes);
    QVariantMap toMap() const;
    QString postId() const { return value(QStringLiteral("id")).toString(); }
};

// The timeline in display order; each row is one shared entry.
class FeedEntriesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { EntryRole = Qt::UserRole + 1, PostIdRole };
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    Q_INVOKABLE QObject *entryAt(int row) const;
    const QList<QPointer<FeedEntry>> &rows() const { return m_rows; }
    QStringList ids() const;

    void setRows(QList<QPointer<FeedEntry>> rows);
    void append(const QList<QPointer<FeedEntry>> &rows);
    void prepend(const QList<QPointer<FeedEntry>> &rows);
    // Removes every row the predicate picks.
    void removeWhere(const std::function<bool(const FeedEntry &)> &pick);
    // Tells the views that the rows' entries changed (follow buttons, pictures).
    void refresh();
    // The same for the rows that hold one of these entries only: the other cards
    // are left alone (a page's avatar pictures must not redraw the whole list).
    void refresh(const QList<QPointer<FeedEntry>> &entries);

Q_SIGNALS:
    void countChanged();

private:
    QList<QPointer<FeedEntry>> m_rows;
};

class JournalFeedController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Found in the dependency container")
    Q_PROPERTY(qm::FeedEntriesModel *feedEntries READ feedEntries CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY loadingChanged)
    Q_PROPERTY(int offset READ offset NOTIFY loadingChanged)
    Q_PROPERTY(int newPostsCount READ newPostsCount NOTIFY newPostsChanged)
    Q_PROPERTY(double savedScrollOffset READ savedScrollOffset WRITE setSavedScrollOffset NOTIFY scrollOffsetChanged)
    Q_PROPERTY(QString currentAvatarImageUrl READ currentAvatarImageUrl NOTIFY avatarStateChanged)
    Q_PROPERTY(QString signedInUid READ signedInUid NOTIFY avatarStateChanged)
    Q_PROPERTY(QString threadPostId READ threadPostId NOTIFY threadChanged)
    Q_PROPERTY(QVariantList threadComments READ threadComments NOTIFY threadChanged)
    Q_PROPERTY(bool threadLoaded READ threadLoaded NOTIFY threadChanged)
    Q_PROPERTY(bool threadFailed READ threadFailed NOTIFY threadChanged)
    // False once the open post turned out not to be stored under its id, nor found by
    // its author and text: likes and comments on it are refused.
    Q_PROPERTY(bool threadSynced READ threadSynced NOTIFY threadChanged)
    // A comment is on its way: the input is disabled and the send control spins.
    Q_PROPERTY(bool threadSubmitting READ threadSubmitting NOTIFY threadChanged)
    // The picture of the person's current avatar, shown in the input: read when the
    // thread opens and taken again from the avatar each comment goes out as.
    Q_PROPERTY(QString threadAvatarUrl READ threadAvatarUrl NOTIFY threadChanged)
public:
    static constexpr int kPageSize = 20;
    static constexpr qint64 kReportTimeoutMs = 20'000;

    explicit JournalFeedController(QObject *parent = nullptr);
    ~JournalFeedController() override;

    // How a controller made on first use is registered: the feed screens register it
    // as permanent; the profile's posts tab and the app links as an ordinary entry
    // (one that a plain removal takes away). Sign-out deletes either.
    enum class Registration { permanent, ordinary };

    // The registered controller; when missing, one is made, registered as asked and
    // started (onInit), so every controller found here follows the current avatar.
    static std::shared_ptr<JournalFeedController> ensureRegistered(Registration registration = Registration::permanent);
    Q_INVOKABLE static qm::JournalFeedController *shared();

    // Starts following the current avatar (the home controller's change counter).
    void onInit();
    // Stops following it; fetches still under way drop their results.
    void onClose();

    FeedEntriesModel *feedEntries() { return &m_feedEntries; }
    bool isLoading() const { return m_isLoading; }
    bool hasMore() const { return m_hasMore; }
    int offset() const { return m_offset; }
    int newPostsCount() const { return m_newPostsCount; }
    double savedScrollOffset() const { return m_savedScrollOffset; }
    void setSavedScrollOffset(double value);
    QString currentAvatarImageUrl() const { return m_knownAvatarImageUrl.value_or(QString()); }
    QString signedInUid() const;

    // Loads the next page, or the first page again when refresh is set.
    QCoro::Task<void> fetchFeed(bool refresh = false);
    // Forgets the known avatar and its pictures, then reloads the first page.
    QCoro::Task<void> refreshForAvatarChange();
    Q_INVOKABLE void requestFeed(bool refresh = false);
    Q_INVOKABLE void requestResync();

    Q_INVOKABLE QObject *entryObject(const QString &postId) const;
    FeedEntry *getEntry(const QString &postId) const;
    FeedEntry *getOrRegisterEntry(const QVariantMap &post);
    Q_INVOKABLE void updateEntryCache(const QString &postId, const QVariantMap &changes);
    Q_INVOKABLE void updateCommentCount(const QString &postId, int delta);
    Q_INVOKABLE void showNewPosts();
    Q_INVOKABLE void clearNewPostsIndicator();
    // Posts that wait above the timeline (a newer-posts check may add them).
    void addPendingNewPosts(const QList<QVariantMap> &posts);

    // ---- actions on one post ----
    QCoro::Task<void> toggleLike(QString postId);
    QCoro::Task<bool> setLike(QString postId, bool liked);
    QCoro::Task<void> recordShare(QString postId);
    QCoro::Task<void> toggleFollow(QString avatarId);
    QCoro::Task<bool> deletePost(QString postId);
    QCoro::Task<void> blockAuthor(QString avatarId, QString displayName);
    QCoro::Task<void> reportPost(QString postId, QString reason);
    Q_INVOKABLE void requestToggleLike(const QString &postId);
    Q_INVOKABLE void requestShare(const QString &postId);
    Q_INVOKABLE void requestDelete(const QString &postId);
    Q_INVOKABLE void requestBlock(const QString &avatarId, const QString &displayName);
    Q_INVOKABLE void requestReport(const QString &postId, const QString &reason);
    bool isLikeInFlight(const QString &postId) const { return m_likesInFlight.contains(postId); }

    // ---- the open post's comment thread ----
    QString threadPostId() const { return m_threadPostId; }
    QVariantList threadComments() const { return m_threadComments; }
    bool threadLoaded() const { return m_threadLoaded; }
    // The live list of the open thread failed; the thread shows that in its place.
    bool threadFailed() const { return m_threadFailed; }
    bool threadSynced() const { return m_threadSynced; }
    bool threadSubmitting() const { return m_threadSubmitting; }
    QString threadAvatarUrl() const { return m_threadAvatarUrl; }
    // The collection and item whose comments the open post shows: a post made from
    // another item ("sourceCollection", "sourceId") talks about that item.
    QString threadCollection() const { return m_threadCollection; }
    QString threadItemId() const { return m_threadItemId; }
    // Makes sure likes and comments on the open post reach a stored post: when no post
    // is stored under its id, the post of the same author ("userId") and text
    // ("content") is looked for; when one is found the page moves to its id
    // (threadEntryMoved), else the post counts as not synced (threadUnsynced).
    // When one is found the thread's post id moves to it, while the comments stay on
    // the item the thread opened with, and the stored counts are read again.
    Q_INVOKABLE void verifyThreadEntry(const QVariantMap &entry);
    QCoro::Task<void> verifyEntry(QVariantMap entry);
    // Reads the current avatar's picture for the open thread's input (threadAvatarUrl);
    // nothing when nobody is signed in, a failure is logged.
    Q_INVOKABLE void requestThreadAvatar();
    QCoro::Task<void> loadThreadAvatar();
    // Reads the open post's stored document once: when no screen map is registered for
    // it yet, its "likes" and "commentCount" go to the entry through updateEntryCache
    // (which registers the timeline's row for it).
    Q_INVOKABLE void requestThreadEntryCounts();
    QCoro::Task<void> readThreadEntryCounts();
    // Follows the post's comments live (one thread at a time; "" closes it). The
    // rows are the top-level comments, oldest first, each with its direct replies
    // under "replies"; replies to replies and orphans are left out.
    Q_INVOKABLE void openThread(const QString &postId, const QString &sourceCollection = QString(),
                                const QString &sourceId = QString());
    // Comments on the open post (an answer to parentId when given) as the signed-in
    // person's current avatar; the post's comment count follows. A refusal shows its
    // sentence. commentSent or commentFailed tells the input what became of it.
    QCoro::Task<bool> sendComment(QString text, QString parentId = QString());
    Q_INVOKABLE void requestSendComment(const QString &text, const QString &parentId = QString());
    Q_INVOKABLE void requestDeleteComment(const QString &commentId);
    Q_INVOKABLE void requestToggleCommentLike(const QString &commentId);
    // The rows of a thread from the service's list (see openThread).
    static QVariantList threadRows(const QList<LoopComment> &list, const QString &uid, const QDateTime &now);

    // The published track behind a music post: its like is changed after the feed's
    // like went through (never when it was refused), and its counts are read for a
    // page (by default from the track's documents through MusicEngagementService). An
    // empty reader leaves music posts with what the timeline gave.
    using TrackLikeToggle = std::function<QCoro::Task<void>(QString sourceId)>;
    struct TrackCounts {
        int likes = 0;
        int comments = 0;
        bool liked = false;
    };
    using TrackCountsRead = std::function<QCoro::Task<TrackCounts>(QString sourceId)>;
    void setMusicEngagement(TrackLikeToggle toggle, TrackCountsRead read);

    // ---- the rules, for the screens and tests ----
    // One post of the timeline answer as a feed entry's values.
    static QVariantMap mapQuillFeedPost(const QVariantMap &post);
    // Spreads media posts among the text posts of one page.
    static QList<QVariantMap> interleaveContent(const QList<QVariantMap> &page);
    static bool isMediaPost(const QVariantMap &entry);
    static bool isMusicKind(const QVariantMap &entry);
    // A post id as one path segment.
    static QString encodedId(const QString &postId);

Q_SIGNALS:
    // The open post is stored under another id: the page shows that one.
    void threadEntryMoved(const QString &fromId, const QString &toId);
    // A post's shared entry was registered or dropped: screens that look it up by id
    // (entryObject) look again.
    void entryCacheChanged(const QString &postId);
    // The open post is not stored: the page says so once.
    void threadUnsynced();
    void loadingChanged();
    void newPostsChanged();
    void scrollOffsetChanged();
    void avatarStateChanged();
    void threadChanged();
    void commentSent();
    void commentFailed();
    // One's own comment of the open post was deleted (its count is already lowered).
    void commentDeleted(const QString &postId);

private:
    struct Fetch {
        int generation = 0;
        QString uid;
    };
    bool isCurrent(const Fetch &fetch) const;
    void setLoading(bool loading);
    void setHasMore(bool more);
    void listenToAvatarChanges();
    QCoro::Task<void> syncCurrentAvatarState(bool refreshFeed);
    QCoro::Task<void> resolveAvatarImages(QList<QPointer<FeedEntry>> page);
    QCoro::Task<void> syncMusicEngagement(QList<QPointer<FeedEntry>> page);
    QCoro::Task<void> toggleLikeInner(QString postId, QString uid);
    void revertLikeOptimistic(FeedEntry *entry, bool likedBefore);
    QCoro::Task<bool> sendLike(QString postId, QString uid, bool unlike);
    QCoro::Task<QString> currentAvatarId();
    FeedEntry *findEntry(const QString &postId);

    FeedEntriesModel m_feedEntries;
    QHash<QString, FeedEntry *> m_entryCache;
    bool m_isLoading = false;
    bool m_hasMore = true;
    int m_offset = 0;
    int m_newPostsCount = 0;
    double m_savedScrollOffset = 0;
    QList<QVariantMap> m_pendingNewPosts;
    int m_fetchGeneration = 0;
    bool m_closed = false;
    std::optional<QString> m_knownAvatarId;
    std::optional<QString> m_knownAvatarImageUrl;
    std::optional<QString> m_knownCacheVersion;
    QHash<QString, QString> m_avatarImageCache;
    QMetaObject::Connection m_avatarChangeSubscription;
    QPointer<HomeController> m_home;
    QSet<QString> m_likesInFlight;
    QSet<QString> m_sharesInFlight;
    TrackLikeToggle m_trackLike;
    TrackCountsRead m_trackCounts;
    QString m_threadPostId;
    // Counts the threads opened: answers for an earlier one are dropped.
    int m_threadGeneration = 0;
    QVariantList m_threadComments;
    bool m_threadLoaded = false;
    bool m_threadFailed = false;
    bool m_threadSynced = true;
    bool m_threadSubmitting = false;
    QString m_threadAvatarUrl;
    QString m_threadCollection;
    QString m_threadItemId;
    std::unique_ptr<StreamSubscription> m_thread;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
