#pragma once
// The profile's Posts tab: the avatar's published plain posts of the public feed
// ("quill_feed_posts"), newest first, seven a page, each handed to the feed
// controller as its post map so the feed's own card draws it (likes and comments
// behave as in the feed). A refresh starts over; a quiet one keeps the posts on screen
// until the new first page replaces them; showing the tab again refreshes at most
// once every 120 s.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class FeedEntriesModel;
class FeedEntry;
class JournalFeedController;

namespace profile {
// Not removed or deleted, and published by status, flag or date.
bool isPublishedPost(const QVariantMap &data);
// Neither a video nor music, by its kinds or its media.
bool isPostContentType(const QVariantMap &data);
// The feed controller's post map of a feed document.
QVariantMap feedEntryOf(const QString &id, const QVariantMap &data, const QString &avatarId,
                        const QString &avatarImageUrl, const QDateTime &now);
// The time a post is ordered by: the first of "createdAt", "publishedAt" and "updatedAt" it holds.
std::optional<QDateTime> postTimeOf(const QVariantMap &data);
// Later first; undated posts last.
bool postNewerThan(const QVariantMap &a, const QVariantMap &b);
} // namespace profile

class ProfilePostsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY argumentsChanged)
    Q_PROPERTY(QString avatarName READ avatarName WRITE setAvatarName NOTIFY argumentsChanged)
    Q_PROPERTY(QString avatarImageUrl READ avatarImageUrl WRITE setAvatarImageUrl NOTIFY argumentsChanged)
    Q_PROPERTY(qm::FeedEntriesModel *entries READ entries CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)

public:
    explicit ProfilePostsModel(QObject *parent = nullptr);
    ~ProfilePostsModel() override;

    QString avatarId() const { return m_avatarId; }
    void setAvatarId(const QString &id);
    QString avatarName() const { return m_avatarName; }
    void setAvatarName(const QString &name);
    QString avatarImageUrl() const { return m_avatarImageUrl; }
    void setAvatarImageUrl(const QString &url);

    FeedEntriesModel *entries() const { return m_entries.get(); }
    int count() const;
    bool isLoading() const { return m_isLoading; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool hasMore() const { return m_hasMore; }
    bool signedIn() const;
    QStringList shownIds() const;

    // Starts over (visible) now, and whenever an argument changes.
    Q_INVOKABLE void start();
    Q_INVOKABLE void loadMore();
    // Pull to refresh: quiet when posts are shown.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void refreshOnReveal();

    QCoro::Task<void> loadJournals(bool refresh = false, bool silent = false);

Q_SIGNALS:
    void argumentsChanged();
    void changed();

private:
    void argumentChanged();
    QCoro::Task<void> readLikeStates(QList<QPointer<FeedEntry>> page);

    QString m_avatarId;
    QString m_avatarName;
    QString m_avatarImageUrl;
    bool m_started = false;
    std::shared_ptr<JournalFeedController> m_controller;
    std::unique_ptr<FeedEntriesModel> m_entries;
    QList<std::pair<QString, QVariantMap>> m_allPosts;
    bool m_isLoading = false;
    bool m_isLoadingMore = false;
    bool m_hasMore = true;
    bool m_isRefreshing = false;
    bool m_reloadQueued = false;
    std::optional<qint64> m_lastRefreshAtMs;
};

} // namespace qm
