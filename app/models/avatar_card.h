#pragma once
// An avatar's public card, as other people see it: read from its avatars/<id>
// document (fromFirestore / fromJson) or built from known values by the chat
// screens. Two cards are the same avatar when their id and owner match.

#include "platform/documents/document_store.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace qm {

// A key of the avatar document holds a value of the wrong kind.
class AvatarCardFormatError : public std::runtime_error {
public:
    explicit AvatarCardFormatError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

struct AvatarCard {
    QString id;
    QString name = QStringLiteral("Anonymous");
    std::optional<QString> imageUrl;
    std::optional<QString> description;
    QString userId;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;
    std::optional<QStringList> traits;
    std::optional<QStringList> goals;
    std::optional<QVariantMap> chakraScores;
    std::optional<bool> isOnline;
    std::optional<QDateTime> lastSeen;
    std::optional<QString> creativeBrief;
    std::optional<QStringList> inspirationProfiles;

    // "name" falls back to "Anonymous" and "userId" to empty text; a list that is
    // not a list of texts, beats of the wrong kind or a non-boolean "isOnline"
    // throw AvatarCardFormatError. Times read from store timestamps or ISO-8601
    // text (text that does not parse, and anything else, gives none).
    static AvatarCard fromJson(const QVariantMap &data, const QString &id);
    static AvatarCard fromFirestore(const platform::DocumentSnapshot &document);

    // The 14 keys, "id" first; the times as store timestamps, absent values null.
    QVariantMap toJson() const;
    AvatarCard copyWith(const QString &newName) const;
    QString toString() const;

    friend bool operator==(const AvatarCard &a, const AvatarCard &b) { return a.id == b.id && a.userId == b.userId; }
};

size_t qHash(const AvatarCard &card, size_t seed = 0);

} // namespace qm
