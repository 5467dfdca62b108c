#pragma once
// One scheduled social post of the person: an approved post draft that the backend
// publishes at its time, as the scheduler's calendar answer gives it.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qm {

struct ScheduledPost {
    QString draftId;
    QString avatarName;
    // "approved_scheduled", "publishing", "posted", "error", "failed_permanent",
    // "cancelled"; "unknown" when the row had none.
    QString status = QStringLiteral("unknown");
    QStringList platforms;
    QString contentType = QStringLiteral("text");
    QString content;
    QString description;
    std::optional<QString> imageUrl;
    QStringList imageUrls;
    std::optional<QString> videoUrl;
    std::optional<QString> thumbnailUrl;
    std::optional<QString> audioUrl;
    QStringList hashtags;
    std::optional<QString> mood;
    std::optional<QString> subreddit;
    std::optional<QString> facebookPageId;
    std::optional<QString> facebookPageName;
    std::optional<QDateTime> publishAtUtc;
    std::optional<QString> scheduleReason;
    std::optional<QString> schedulingStrategy;
    std::optional<QString> schedulingMode;
    qint64 attemptCount = 0;
    std::optional<QString> lastError;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> approvedAt;
    std::optional<QDateTime> postedAt;
    QStringList postUrls;

    // One element of the calendar answer. "platforms", "image_urls" or "hashtags" that
    // are not lists of texts, or an "attempt_count" that is not a number, throw
    // CalendarRowError: the reader of a calendar skips that element.
    static ScheduledPost fromJson(const QVariantMap &row);
    // A list of texts and of maps with "url", else "link", else "permalink": every
    // non-empty address in order; anything but a list gives none.
    static QStringList parsePostUrls(const QVariant &value);
    // The fields under their row keys (times in ISO-8601), for the views.
    QVariantMap toMap() const;

    bool isPending() const { return status == QLatin1String("approved_scheduled"); }
    bool isPublished() const { return status == QLatin1String("posted"); }
    bool hasFailed() const { return status == QLatin1String("error") || status == QLatin1String("failed_permanent"); }
    bool isCancelled() const { return status == QLatin1String("cancelled"); }

    bool operator==(const ScheduledPost &) const = default;
};

} // namespace qm
