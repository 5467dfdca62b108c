#pragma once
// The two stored copies of an avatar: the person's own users/{uid}/avatars/{aid} and
// the public avatars/{aid}, both under one id.
//
// A new avatar's id is a version-4 UUID in 32 lowercase hex digits. Creation writes
// both copies whole, in one transaction, and only the keys it lists: "id", "name",
// "imageUrl", "description", "createdAt", "updatedAt", "userId", "nameLower", "slug",
// and in the public copy also "creator".
//
// The list entry of an avatar is one map made from both copies: the public copy
// wins for what others see, the private copy for "contextImages".

#include "services/avatar/avatar_option.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

// A failure of the avatar screens' own steps. A session failure reads "Bad state: "
// and the message, any other "Exception: " and the message.
class AvatarFailure : public std::runtime_error {
public:
    enum class Kind { state, exception };
    AvatarFailure(Kind kind, const QString &message);
    static AvatarFailure state(const QString &message) { return AvatarFailure(Kind::state, message); }
    static AvatarFailure exception(const QString &message) { return AvatarFailure(Kind::exception, message); }

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    // "Bad state: <message>" or "Exception: <message>".
    QString text() const;

private:
    Kind m_kind;
    QString m_message;
};

// The words of any failure as the screens show them after their prefix: an
// AvatarFailure's text(), otherwise the failure's own text.
QString failureText(const std::exception &error);

namespace avatar_documents {

inline constexpr const char *kSessionChanged = "Session changed. Please retry.";
inline constexpr const char *kIdTaken = "Unable to allocate an avatar ID. Please retry.";

// A new avatar id: a random version-4 UUID, 32 lowercase hex digits.
QString newAvatarId();
// The id trimmed, each "-" turned into a space, lowercased.
QString nameLowerOf(const QString &id);
// nameLowerOf with each space turned into "-".
QString slugOf(const QString &id);

QString privatePath(const QString &uid, const QString &aid);
QString publicPath(const QString &aid);

// An option from an avatar document of either copy: name from "name", else
// "username", else the id; picture from "imageUrl", else "photoUrl".
AvatarOption optionFromDoc(const QString &id, const QVariantMap &data);

// Writes both copies of a new avatar in one transaction: the public map and the
// private map, each with "id", "nameLower" and "slug". Throws the state failure
// kSessionChanged when uid is not the signed-in account (nothing written), and the
// failure kIdTaken when either document exists already (nothing written).
QCoro::Task<void> createAvatarDocuments(QString aid, QString uid, QVariantMap publicMap, QVariantMap privateMap);

// The list entry of one avatar from its private copy (with its id) and its public
// copy (empty when missing); "isAutomationEnabled" is left to mergeAutomation.
QVariantMap listEntry(const QString &id, const QVariantMap &privateData, const QVariantMap &publicData);
// "contextImages" of one copy as the list keeps it: the map elements with text
// keys; nullopt when that copy gives nothing (not a list, or no map in it).
std::optional<QVariantList> listContextImages(const QVariant &value);

// Sets "isAutomationEnabled" on every entry from the automation document's
// "automationAvatars" (nullopt: no document, everyone off). An unreadable document
// gives false to every entry that has no value yet.
void mergeAutomation(QList<QVariantMap> &entries, const std::optional<QVariantMap> &automationDoc);

// "users/{uid}/avatars/{avatarId}/context_images/"
QString contextImageFolder(const QString &uid, const QString &avatarId);

// A context image's name as it goes into its storage path: spaces become "_", and
// only letters, digits, "_" and "-" are kept ("image" when nothing is left).
QString contextImageFileName(const QString &name);

} // namespace avatar_documents
} // namespace qm
