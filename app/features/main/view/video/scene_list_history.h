#pragma once
// The saved scene lists of the video studio, a page at a time, newest change first
// (QML SceneListHistoryState, behind the history sheet of "/video-studio"): optionally
// only one avatar's lists and those without an avatar; the next page asked for before
// the end is reached; a list archived after the person confirmed, its row gone at once.
// A deleted list is only marked archived in the store; the pages leave such lists out.

#include "services/publishing/post_list_service.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class SceneListHistoryState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString avatarId READ avatarId WRITE setAvatarId NOTIFY changed)
    Q_PROPERTY(QString avatarName READ avatarName WRITE setAvatarName NOTIFY changed)
    // [{"id", "title", "line", "thumbnail"}], in the order shown.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool firstLoad READ firstLoad NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY changed)

public:
    using PageSource = std::function<QCoro::Task<ListPage<SceneListMetadata>>(
        std::optional<QString> avatarId, std::optional<platform::DocumentSnapshot> after)>;
    using Archiver = std::function<QCoro::Task<void>(QString listId)>;

    explicit SceneListHistoryState(QObject *parent = nullptr);

    // Tests: where pages come from and how a list is archived (nullptr: the scene list
    // service again).
    static void setPageSource(PageSource source);
    static void setArchiver(Archiver archiver);

    QString avatarId() const { return m_avatarId.value_or(QString()); }
    void setAvatarId(const QString &id);
    QString avatarName() const { return m_avatarName; }
    void setAvatarName(const QString &name);
    QVariantList rows() const;
    bool loading() const { return m_loading; }
    bool hasMore() const { return m_hasMore; }
    bool firstLoad() const { return m_firstLoad; }
    QString errorText() const { return m_errorText; }
    QString emptyLine() const;

    // "Just now", "5m ago", "3h ago", "2d ago", else "3/7/2025".
    static QString formatDate(const QDateTime &changed, const QDateTime &now);

    // The first page; called by the sheet when it opens.
    Q_INVOKABLE void start();
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void refresh();
    // The list scrolled (or came to rest): at 80 % of the range or beyond, the next page.
    Q_INVOKABLE void scrolled(double offset, double maximum);
    // Archives the list (the person already confirmed) and says how it went.
    Q_INVOKABLE void deleteList(const QString &listId, const QString &title);

    QCoro::Task<void> runLoadMore();
    QCoro::Task<void> runDelete(QString listId, QString title);

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> m_avatarId;
    QString m_avatarName = QStringLiteral("Current Avatar");
    QList<SceneListMetadata> m_lists;
    std::optional<platform::DocumentSnapshot> m_cursor;
    bool m_loading = false;
    bool m_hasMore = true;
    bool m_firstLoad = true;
    bool m_started = false;
    QString m_errorText;
};

} // namespace qm
