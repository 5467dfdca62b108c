#pragma once
// One of the person's avatars (profiles) offered as a choice.

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace qm {

struct AvatarOption {
    QString id;
    QString name;
    QString imageUrl;
    QString description;

    // "id", "name", "imageUrl", "description" (each empty when missing or not text).
    static AvatarOption fromMap(const QVariantMap &map);
    // An avatar document: the document id; "name", else "username", else the id;
    // "imageUrl", else "photoUrl"; "description"; each as text and trimmed.
    static AvatarOption fromDoc(const QString &id, const QVariantMap &data);
    // The map written as the current avatar: "id", "name", "imageUrl", "description".
    QVariantMap toCurrentAvatarMap() const;
    static QVariantList toList(const QList<AvatarOption> &options);

    bool operator==(const AvatarOption &other) const = default;
};

} // namespace qm

Q_DECLARE_METATYPE(qm::AvatarOption)
