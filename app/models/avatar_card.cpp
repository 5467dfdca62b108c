#include "models/avatar_card.h"

#include "foundation/values.h"

namespace qm {

AvatarCard AvatarCard::fromFirestore(const platform::DocumentSnapshot &document) {
    const QVariantMap &data = document.data;
    AvatarCard card;
    card.id = document.id;
    card.name = readString(data, "name", QStringLiteral("Anonymous"));
    card.imageUrl = readString(data, "imageUrl");
    card.description = readString(data, "description");
    card.userId = readString(data, "userId");
    card.createdAt = readDateTime(data, "createdAt");
    card.updatedAt = readDateTime(data, "updatedAt");
    card.traits = data.value(QStringLiteral("traits"));
    card.goals = data.value(QStringLiteral("goals"));
    card.chakraScores = data.value(QStringLiteral("chakraScores"));
    card.isOnline = readBool(data, "isOnline");
    card.lastSeen = readDateTime(data, "lastSeen");
    card.creative_brief = data.value(QStringLiteral("creative_brief"));
    card.inspirationProfiles = data.value(QStringLiteral("inspirationProfiles"));
    return card;
}

} // namespace qm
