#pragma once
// The post list history sheet's state: the person's saved post lists, newest first,
// ten stored lists a page (only the current avatar's, and lists of no avatar, when
// an avatar is given), read through PostListService on opening, when the list is scrolled to 80 % of its
// extent, and again from the newest on Refresh; and the deletion of a list.
//
// Each row is {"id", "title", "line", "current"}: the line is the number of posts
// (" post", "s" unless 1), the status and the age ("Just now", "5m ago", "3h ago",
// "2d ago", else month/day/year).

#include "platform/documents/document_store.h"
#include "services/publishing/post_list_service.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class PostListHistoryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool firstLoad READ firstLoad NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString currentListId MEMBER m_currentListId NOTIFY changed)
    Q_PROPERTY(QString avatarId MEMBER m_avatarId NOTIFY changed)

public:
    static constexpr int kPageSize = 10;

    explicit PostListHistoryModel(QObject *parent = nullptr);
    ~PostListHistoryModel() override;

    QVariantList items() const;
    QList<PostListMetadata> summaries() const { return m_items; }
    bool loading() const { return m_loading; }
    bool hasMore() const { return m_hasMore; }
    bool firstLoad() const { return m_firstLoad; }
    QString error() const { return m_error; }

    Q_INVOKABLE void loadMore();
    QCoro::Task<void> loadMoreAsync();
    Q_INVOKABLE void refresh();
    // Deletes the list (its posts with their pictures and videos, then the list);
    // deleted(title) or deleteFailed(reason) says how it went.
    Q_INVOKABLE void deleteList(const QString &id, const QString &title);
    QCoro::Task<void> deleteListAsync(QString id, QString title);
    // Whether a scroll position loads the next page (at 80 % of the extent or more).
    Q_INVOKABLE static bool reachesNextPage(double position, double maxExtent);

    static QString formatDate(const QDateTime &time, const QDateTime &now);
    static QString summaryLine(int posts, const QString &status, const QDateTime &time, const QDateTime &now);

Q_SIGNALS:
    void changed();
    void deleted(const QString &title);
    void deleteFailed(const QString &reason);

private:
    QList<PostListMetadata> m_items;
    std::optional<platform::DocumentSnapshot> m_cursor;
    bool m_loading = false;
    bool m_hasMore = true;
    bool m_firstLoad = true;
    QString m_error;
    QString m_currentListId;
    QString m_avatarId;
    int m_generation = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace qm
