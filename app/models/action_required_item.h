#pragma once
// One event that waits on the person in the action-required queue: an approval, a
// question, a review of generated media. The backend writes it; the chat, the
// activity board and the approval sheets read it. Its input-control configuration
// ("widgetConfig") says what the card shows: the media to review and its thumbnail,
// and the generations the event still waits for.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qm {

struct ActionRequiredItem {
    QString id; // "eventId"
    QString reviewId;
    QString title = QStringLiteral("Action Required");
    QString body;
    QString description;
    QStringList selectedPlatforms;
    std::optional<QDateTime> createdAt;
    QString status;
    QVariantMap widgetConfig;
    // The map the item was read from, kept for the cards that read more of it.
    QVariantMap raw;

    // The media to review: the first non-blank of the configuration's media keys.
    QString mediaUrl() const;
    // A thumbnail address found anywhere in the configuration.
    QString thumbnailUrl() const;
    // The generations the event waits for, found up to six levels deep.
    QStringList pendingExecutionIds() const;

    // None when the map has no event id.
    static std::optional<ActionRequiredItem> fromJson(const QVariantMap &map);
    QVariantMap toJson() const;
    // The row the chat's list model shows.
    QVariantMap toRow() const;
};

} // namespace qm
