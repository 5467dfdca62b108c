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
    // Each: reviewId, title, description, thumbnailUrl, videoUrl, badge, badgeColor,
    // age, pending, processing.
    Q_PROPERTY(QVariantList pending READ pending NOTIFY listsChanged)
    Q_PROPERTY(QVariantList approved READ approved NOTIFY listsChanged)
    Q_PROPERTY(QVariantList all READ all NOTIFY listsChanged)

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

    // Starts the live lists and the processing check.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void manualCheck(const QString &reviewId);
    Q_INVOKABLE void reject(const QString &reviewId);
    Q_INVOKABLE void publish(const QString &reviewId, QQuickItem *place = nullptr);
    Q_INVOKABLE void edit(const QString &reviewId);

    // One tick of the processing check.
    QCoro::Task<void> checkProcessing();
    QCoro::Task<void> manualCheckTask(QString reviewId);
    QCoro::Task<void> rejectTask(QString reviewId);
    QCoro::Task<void> publishTask(QString reviewId, QPointer<QQuickItem> place);
    QCoro::Task<void> editTask(QString reviewId);
    int checksRunning() const { return static_cast<int>(m_checking.size()); }

Q_SIGNALS:
    void listsChanged();

private:
    std::optional<VideoReview> find(const QString &reviewId) const;
    QVariantList rows(const QList<VideoReview> &list) const;

    std::unique_ptr<VideoReviewWatch> m_pendingWatch;
    std::unique_ptr<VideoReviewWatch> m_approvedWatch;
    std::unique_ptr<VideoReviewWatch> m_allWatch;
    QList<VideoReview> m_pending;
    QList<VideoReview> m_approved;
    QList<VideoReview> m_all;
    std::unique_ptr<Timer> m_timer;
    QSet<QString> m_checking;
};

} // namespace qm
