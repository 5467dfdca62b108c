#include "models/avatar_card.h"

#include "foundation/values.h"

namespace qm {

namespace {

QVariant present(const QVariantMap &data, const char *key) {
    const QVariant v = data.value(QString::fromLatin1(key));
    return isNull(v) ? QVariant() : v;
}

std::optional<QString> optText(const QVariantMap &data, const char *key) {
    const QVariant v = present(data, key);
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() != QMetaType::QString)
        throw AvatarCardFormatError(QStringLiteral("\"%1\" must be text").arg(QString::fromLatin1(key)));
    return v.toString();
}

std::optional<QStringList> optTextList(const QVariantMap &data, const char *key) {
    const QVariant v = present(data, key);
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (!isList(v))
        throw AvatarCardFormatError(QStringLiteral("\"%1\" must be a list").arg(QString::fromLatin1(key)));
    QStringList out;
    for (const QVariant &item : v.toList()) {
        if (item.typeId() != QMetaType::QString)
            throw AvatarCardFormatError(QStringLiteral("\"%1\" must hold only texts").arg(QString::fromLatin1(key)));
        out << item.toString();
    }
    return out;
}

// A store timestamp gives its time; ISO-8601 text is parsed (none when it does
// not parse); any other value gives none.
std::optional<QDateTime> parseTimestamp(const QVariantMap &data, const char *key) {
    const QVariant v = present(data, key);
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime t = v.toDateTime();
        return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
    }
    if (v.typeId() == QMetaType::QString) {
        QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        if (!t.isValid())
            t = QDateTime::fromString(v.toString(), Qt::ISODate);
        return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
    }
    return std::nullopt;
}

template <typename T>
QVariant orNull(const std::optional<T> &v) {
    return v ? QVariant::fromValue(*v) : QVariant::fromValue(nullptr);
}

} // namespace

AvatarCard AvatarCard::fromJson(const QVariantMap &data, const QString &id) {
    AvatarCard card;
    card.id = id;
    card.name = optText(data, "name").value_or(QStringLiteral("Anonymous"));
    card.imageUrl = optText(data, "imageUrl");
    card.description = optText(data, "description");
    card.userId = optText(data, "userId").value_or(QString());
    card.createdAt = parseTimestamp(data, "createdAt");
    card.updatedAt = parseTimestamp(data, "updatedAt");
    card.traits = optTextList(data, "traits");
    card.goals = optTextList(data, "goals");
    const QVariant scores = present(data, "chakraScores");
    if (scores.isValid()) {
        if (!isMap(scores))
            throw AvatarCardFormatError(QStringLiteral("\"chakraScores\" must be a map"));
        card.chakraScores = scores.toMap();
    }
    const QVariant online = present(data, "isOnline");
    if (online.isValid()) {
        if (online.typeId() != QMetaType::Bool)
            throw AvatarCardFormatError(QStringLiteral("\"isOnline\" must be true or false"));
        card.isOnline = online.toBool();
    }
    card.lastSeen = parseTimestamp(data, "lastSeen");
    card.creativeBrief = optText(data, "creative_brief");
    card.inspirationProfiles = optTextList(data, "inspirationProfiles");
    return card;
}

AvatarCard AvatarCard::fromFirestore(const platform::DocumentSnapshot &document) {
    return fromJson(document.data, document.id);
}

QVariantMap AvatarCard::toJson() const {
    // The store keeps times to the millisecond; the instant is the same.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("imageUrl"), orNull(imageUrl)},
            {QStringLiteral("description"), orNull(description)},
            {QStringLiteral("userId"), userId},
            {QStringLiteral("createdAt"), orNull(createdAt)},
            {QStringLiteral("updatedAt"), orNull(updatedAt)},
            {QStringLiteral("traits"), orNull(traits)},
            {QStringLiteral("goals"), orNull(goals)},
            {QStringLiteral("chakraScores"), orNull(chakraScores)},
            {QStringLiteral("isOnline"), orNull(isOnline)},
            {QStringLiteral("lastSeen"), orNull(lastSeen)},
            {QStringLiteral("creative_brief"), orNull(creativeBrief)},
            {QStringLiteral("inspirationProfiles"), orNull(inspirationProfiles)}};
}

AvatarCard AvatarCard::copyWith(const QString &newName) const {
    AvatarCard copy = *this;
    copy.name = newName;
    return copy;
}

QString AvatarCard::toString() const {
    return QStringLiteral("AvatarCard(id: %1, name: %2, userId: %3)").arg(id, name, userId);
}

size_t qHash(const AvatarCard &card, size_t seed) { return qHash(card.id, seed) ^ qHash(card.userId, seed); }

} // namespace qm
