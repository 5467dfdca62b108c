#pragma once
// ReelCommentsController: the comments sheet of one reel of the short-video feed.
// Opening it pauses the reel; closing it plays the reel again. The thread is the
// reel's "comment_collection"/"comment_parent_id" pair when it has both, else
// videos/{id}; its comments arrive live, top-level comments oldest first, each with
// its replies (one level deep, shown once expanded). A comment is posted as the
// person's current avatar, one at a time; posting or deleting keeps the reel's count,
// the feed's copy and, for a feed post whose thread lives elsewhere, the post's
// "commentCount" in step. The sheet's state is dropped when it closes; the controller serves the next opening.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/shared_stream.h"
#include "features/reels/reels_feed_controller.h"
#include "services/feed/comments_service.h"

namespace qm::reels {

class ReelCommentsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // "loading", "error" or "ready".
    Q_PROPERTY(QString state READ state NOTIFY listChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY listChanged)
    // [{comment, replies: [comment], expanded}], where a comment is {id, creatorId,
    // creatorName, avatarUrl, profileTarget, text, age, likesCount, liked, own, isReply}.
    Q_PROPERTY(QVariantList threads READ threads NOTIFY listChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
    Q_PROPERTY(QString replyTargetId READ replyTargetId NOTIFY replyChanged)
    Q_PROPERTY(QString replyTargetName READ replyTargetName NOTIFY replyChanged)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY openChanged)
public:
    explicit ReelCommentsController(QObject *parent = nullptr);
    ~ReelCommentsController() override;

    // The sheet for the reel at index: false (nothing opens) when the index or the
    // reel's id is missing, or nobody is signed in (then "You must be logged in to
    // comment" is reported through failure).
    Q_INVOKABLE bool open(ReelsFeedController *feed, int index);
    // The sheet went away: the live list stops and the reel plays again.
    Q_INVOKABLE void close();

    Q_INVOKABLE void submit(const QString &text);
    QCoro::Task<bool> submitNow(QString text);
    // After the person confirmed.
    Q_INVOKABLE void deleteComment(const QString &commentId);
    QCoro::Task<bool> deleteNow(QString commentId);
    Q_INVOKABLE void toggleLike(const QString &commentId);
    Q_INVOKABLE void setReplyTarget(const QString &commentId, const QString &creatorName);
    Q_INVOKABLE void clearReplyTarget();
    Q_INVOKABLE void toggleReplies(const QString &commentId);

    // "Just now", "5m", "3h", "6d", else month/day ("3/7").
    static QString formatTimestamp(const QDateTime &createdAt, const QDateTime &now);
    // The thread of a reel record: (collection, parent id).
    static std::pair<QString, QString> threadOf(const QVariantMap &reel);

    QString state() const { return m_state; }
    QString errorText() const { return m_errorText; }
    QVariantList threads() const;
    bool submitting() const { return m_submitting; }
    QString replyTargetId() const { return m_replyId; }
    QString replyTargetName() const { return m_replyName; }
    bool isOpen() const { return m_open; }
    QString collection() const { return m_collection; }
    QString parentId() const { return m_parentId; }

Q_SIGNALS:
    void listChanged();
    void submittingChanged();
    void replyChanged();
    void openChanged();
    // A comment went out: the composer empties and the list scrolls to its end.
    void posted();
    void failure(const QString &title, const QString &text);

public:
    // Starts the verified look-ups of every author of a thread together (each once,
    // blank ids never), so they are asked in one batch instead of row by row as the
    // rows draw. Run on each list the thread's stream gives.
    static void prefetchAuthors(const QList<LoopComment> &list);

private:
    void onList(const QList<LoopComment> &list);
    void changeCounts(int delta);
    QVariantMap rowOf(const LoopComment &comment) const;

    QPointer<ReelsFeedController> m_feed;
    int m_index = -1;
    QString m_reelId;
    QString m_feedPostId;
    QString m_collection;
    QString m_parentId;
    QString m_state = QStringLiteral("loading");
    QString m_errorText;
    QList<LoopComment> m_comments;
    QSet<QString> m_expanded;
    bool m_submitting = false;
    bool m_open = false;
    QString m_replyId;
    QString m_replyName;
    StreamSubscription m_subscription;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace qm::reels
