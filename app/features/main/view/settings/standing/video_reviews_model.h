#pragma once
// The queue of videos waiting for the person's review: the three live lists (pending,
// approved, every review) and, while the queue is open, a check every 30 s of the
// videos being published, so that a publication that got stuck is recovered. The
// check is skipped while the window is hidden and never asks about one video twice at
// once.

#include "services/publishing/reviews/video_review_service.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm {

class Timer;

class VideoReviewsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // Each: reviewId, title, description, thumbnailUrl (as stored, for the player),
    // thumbnailSource (a signed storage address without its signature, for the card),
    // videoUrl, badge, badgeColor, age, pending, processing.
    Q_PROPERTY(QVariantList pending READ pending NOTIFY listsChanged)
    Q_PROPERTY(QVariantList approved READ approved NOTIFY listsChanged)
    Q_PROPERTY(QVariantList all READ all NOTIFY listsChanged)
    // Per tab (pending, approved, all): whether its live list has answered once (or
    // failed); until then an empty tab shows a spinner.
    Q_PROPERTY(QVariantList loaded READ loaded NOTIFY listsChanged)

public:
    explicit VideoReviewsModel(QObject *parent = nullptr);
    ~VideoReviewsModel() override;

    static constexpr qint64 kCheckIntervalMs = 30'000;

    // "59 min ago", "1 hours ago", "6 days ago", else "5/3/2025".
    static QString formatAge(const QDateTime &createdAt, const QDateTime &now);
    // The badge's label and colour name for a status.
    static QPair<QString, QString> badge(const QString &status);

    QVariantList pending() const { return rows(m_pending); }
    QVariantList approved() const { return rows(m_approved); }
    QVariantList all() const { return rows(m_all); }
    QVariantList loaded() const { return {m_loaded[0], m_loaded[1], m_loaded[2]}; }

    // Starts the pending list (the first tab's, which the processing check reads) and
    // the processing check.
    Q_INVOKABLE void start();
    // Starts a tab's live list the first time the tab is drawn; later calls keep it.
    Q_INVOKABLE void follow(int tab);
    Q_INVOKABLE void stop();
    Q_INVOKABLE void manualCheckStatus(const QString &reviewId);
    Q_INVOKABLE void handleReject(const QString &reviewId);
    Q_INVOKABLE void handleApprove(const QString &reviewId, QQuickItem *place = nullptr);
    Q_INVOKABLE void handleEdit(const QString &reviewId);

    // The check every 30 s of the videos being published (an earlier timer goes first).
    void startProcessingCheck();
    // One tick of the processing check.
    QCoro::Task<void> checkProcessingReviews();
    QCoro::Task<void> manualCheckStatusTask(QString reviewId);
    QCoro::Task<void> handleRejectTask(QString reviewId);
    QCoro::Task<void> handleApproveTask(QString reviewId, QPointer<QQuickItem> place);
    QCoro::Task<void> handleEditTask(QString reviewId);
    int checksRunning() const { return static_cast<int>(m_checking.size()); }

Q_SIGNALS:
    void listsChanged();

private:
    std::optional<VideoReview> find(const QString &reviewId) const;
    QVariantList rows(const QList<VideoReview> &list) const;

    std::unique_ptr<VideoReviewWatch> m_pendingStream;
    std::unique_ptr<VideoReviewWatch> m_approvedStream;
    std::unique_ptr<VideoReviewWatch> m_allStream;
    QList<VideoReview> m_pending;
    QList<VideoReview> m_approved;
    QList<VideoReview> m_all;
    std::unique_ptr<Timer> m_timer;
    QSet<QString> m_checking;
    bool m_loaded[3] = {false, false, false};
};

} // namespace qm
