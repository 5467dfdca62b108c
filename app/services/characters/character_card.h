#pragma once
// The records of role-play characters and scenes that many screens pass around.
//
// CharacterCard: one character, read from a characters/{id} document, the person's
// own list, recommendation items or a snapshot cache (fromJson), written back only in
// the snapshot-cache form (toCacheJson, twenty keys, nulls written as null).
// ScenarioCard: one scene (the person reads "scene"), read by fromMap from a
// scenarios/{id} document or a cache entry; toMap writes 23 keys ("id" left out).
//
// Both readers throw CardTypeError when a text field (or "isPublic", or one of a
// scene's four beats) holds a value of the wrong kind; callers skip such an item.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace qm {

class CardTypeError : public std::runtime_error {
public:
    explicit CardTypeError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The storage folder of character pictures given by file name, and where it lives.
inline constexpr const char *kCharacterPictureFolder = "character_display_images";
inline constexpr const char *kPictureDownloadHost = "https://firebasestorage.googleapis.com";
inline constexpr const char *kPictureBucket = "quillmere.appspot.com";

struct CharacterCard {
    std::optional<QString> creatorId;
    QString id;
    QString name = QStringLiteral("Unknown Character");
    std::optional<QString> tagline;
    QString category = QStringLiteral("Uncategorized");
    std::optional<QString> picture;
    std::optional<QString> persona;
    std::optional<QString> backstory;
    std::optional<QString> personality;
    std::optional<QString> about;
    qint64 messageCount = 0;
    std::optional<QString> greeting;
    std::optional<QString> aiMessage;
    std::optional<QString> description;
    std::optional<QString> voiceId;
    std::optional<QVariantMap> metadata;
    qint64 likes = 0;
    qint64 interactionCount = 0;
    bool isPublic = false;
    std::optional<QString> creationTimestamp;

    static CharacterCard fromJson(const QVariantMap &map);
    QVariantMap toCacheJson() const;
    // The picture's full address; "" without a picture.
    QString imageUrl() const;
    QString toString() const;
};

struct ScenarioCard {
    QString id;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> picture;
    QStringList tags;
    std::optional<QString> creatorId;
    std::optional<QString> scenarioId;
    std::optional<QString> creationTimestamp;
    qint64 likes = 0;
    qint64 interactionCount = 0;
    bool isPublic = false;
    QStringList characters;
    QStringList challenges;
    QStringList goals;
    std::optional<QVariantMap> intro;
    std::optional<QVariantMap> climax;
    std::optional<QVariantMap> tension;
    std::optional<QVariantMap> resolution;
    std::optional<QString> setting;
    std::optional<QString> summary;
    QStringList playerRoles;
    std::optional<QString> narrativeContext;
    std::optional<QString> aiMessage;
    std::optional<QString> nextUserTag;

    static ScenarioCard fromMap(const QVariantMap &map, const QString &id);
    QVariantMap toMap() const;
    QString toString() const;
};

namespace cards {
// A counter as the records read it: whole numbers and their decimal text, else 0.
qint64 counter(const QVariant &value);
// True when creatorId names this account: it begins with the uid (with or without an
// avatar part). Never true for an empty uid.
bool isOwnItem(const QString &creatorId, const QString &uid);
} // namespace cards

} // namespace qm
