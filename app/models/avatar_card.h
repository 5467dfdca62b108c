#pragma once
// An avatar's public card, as read from its avatars/<id> document.

#include "platform/documents/document_store.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

namespace qm {

struct AvatarCard {
    QString id;
    QString name = QStringLiteral("Anonymous");
    QString imageUrl;
    QString description;
    QString userId;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    QVariant traits;
    QVariant goals;
    QVariant chakraScores;
    bool isOnline = false;
    std::optional<QDateTime> lastSeen;
    QVariant creative_brief;
    QVariant inspirationProfiles;

    // The id is the document id; the other fields come from the data ("name"
    // defaults to "Anonymous", "userId" to empty text).
    static AvatarCard fromFirestore(const platform::DocumentSnapshot &document);
};

} // namespace qm
