#pragma once
// The profile's Videos tab: the avatar's published, playable short videos of "videos",
// newest first, read 30 documents a page and at most 10 pages a call until about 30
// playable ones are in; without the ordered index, one unordered read of 300 sorted
// here, and no further pages until a refresh. A new avatar or a refresh starts over,
// and a page that was asked for before that is dropped when it arrives.

#include "platform/documents/document_store.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

namespace profile {
// Not private series media, and "videoUrl" or "video_url" is text with something
// besides spaces.
bool isPlayableVideo(const QVariantMap &data);
// The map the short-video feed gets for a listed video.
QVariantMap videoFeedMapOf(const platform::DocumentSnapshot &doc, const QString &avatarId, const QString &avatarName,
                           const QString &avatarImageUrl);
} // namespace profile

class ProfileVideosModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY argumentsChanged)
    Q_PROPERTY(QString avatarName READ avatarName WRITE setAvatarName NOTIFY argumentsChanged)
    Q_PROPERTY(QString avatarImageUrl READ avatarImageUrl WRITE setAvatarImageUrl NOTIFY argumentsChanged)
    Q_PROPERTY(bool isGuest READ isGuest WRITE setIsGuest NOTIFY argumentsChanged)
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool usingFallback READ usingFallback NOTIFY changed)
    // A pull-to-refresh is reading the list again (the old tiles stay meanwhile).
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY changed)
    // The video being deleted, empty when none.
    Q_PROPERTY(QString deletingId READ deletingId NOTIFY changed)

public:
    explicit ProfileVideosModel(QObject *parent = nullptr);
    ~ProfileVideosModel() override;

    QString avatarId() const { return m_avatarId; }
    void setAvatarId(const QString &id);
    QString avatarName() const { return m_avatarName; }
    void setAvatarName(const QString &name) {
        if (name != m_avatarName) {
            m_avatarName = name;
            Q_EMIT argumentsChanged();
        }
    }
    QString avatarImageUrl() const { return m_avatarImageUrl; }
    void setAvatarImageUrl(const QString &url) {
        if (url != m_avatarImageUrl) {
            m_avatarImageUrl = url;
            Q_EMIT argumentsChanged();
        }
    }
    bool isGuest() const { return m_isGuest; }
    void setIsGuest(bool guest) {
        if (guest != m_isGuest) {
            m_isGuest = guest;
            Q_EMIT argumentsChanged();
        }
    }
    QVariantList items() const;
    int count() const { return int(m_loops.size()); }
    bool isLoading() const { return m_isLoading; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    bool hasMore() const { return m_hasMore; }
    bool usingFallback() const { return m_usingFallback; }
    bool isRefreshing() const { return m_refreshes > 0; }
    QString deletingId() const { return m_deletingId; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void refresh();
    // The reset load of a pull-to-refresh; isRefreshing holds until it has ended.
    QCoro::Task<void> handleRefresh();
    // The feed's maps of every listed video, in list order.
    Q_INVOKABLE QVariantList feedMaps() const;
    // Gives the short-video feed the listed videos, starting at the one at index; false
    // when there is none there.
    Q_INVOKABLE bool openVideo(int index);
    // Copies the video's link and says so.
    Q_INVOKABLE QString share(int index);
    // Deletes a listed video of the owner's (one at a time): its document, its files and
    // its index entry. The tile leaves only when the document is gone; on a failure it
    // stays where it was and the person is told why.
    Q_INVOKABLE void deleteVideo(const QString &id);
    QCoro::Task<bool> deleteLoop(QString id, QString videoUrl, QString thumbnailUrl);

    QCoro::Task<void> loadPage(bool reset = false);

Q_SIGNALS:
    void argumentsChanged();
    void changed();

private:
    QCoro::Task<void> loadUnorderedFallback(int generation);

    QString m_avatarId;
    QString m_avatarName;
    QString m_avatarImageUrl;
    bool m_isGuest = false;
    bool m_started = false;
    int m_generation = 0;
    QList<platform::DocumentSnapshot> m_loops;
    bool m_isLoading = true;
    bool m_isLoadingMore = false;
    bool m_hasMore = false;
    std::optional<platform::DocumentSnapshot> m_lastDoc;
    bool m_usingFallback = false;
    int m_refreshes = 0;
    QString m_deletingId;
    // Deleted here: a page read before the delete does not bring them back.
    QSet<QString> m_deleted;
};

} // namespace qm
