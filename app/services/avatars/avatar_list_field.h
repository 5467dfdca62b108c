#pragma once
// AvatarListField: the one way to read, compare and change an avatar's list-valued
// fields "contextImages" (maps of "name", "description", "url"; stored items may also
// be a bare address or carry it under "imageUrl", "image_url" or "src") and
// "inspirationProfiles" (profile links).
//
// A change is a function from the stored list to the new list. save() runs it in one
// store transaction over both copies: it reads the private copy, then the public one,
// applies the change to the private list (else the public list) and writes the whole
// new list into every copy that exists, so changes made close together are each
// applied to the latest list and the copies never part.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

#include <qcoro/qcorotask.h>

namespace qm {

class AvatarListField {
public:
    static constexpr const char *kContextImages = "contextImages";
    static constexpr const char *kInspirationProfiles = "inspirationProfiles";
    static constexpr const char *kGone = "This avatar no longer exists.";

    using Change = std::function<QVariantList(const QVariantList &stored)>;

    // A text item itself, else the first non-blank text of "url", "imageUrl",
    // "image_url", "src"; trimmed; "" otherwise.
    static QString imageUrl(const QVariant &item);
    // The items with an address as maps with text keys and "url" set; a text item
    // gets empty "name" and "description".
    static QVariantList imageMaps(const QVariantList &stored);
    // The non-blank text items, trimmed.
    static QStringList profileLinks(const QVariantList &stored);
    // A copy of the private list under key, else of the public one, else empty.
    static QVariantList savedList(const QVariantMap &privateData, const QVariantMap &publicData, const QString &key);
    // Deep equality; key order of maps does not count, list order does.
    static bool sameContent(const QVariant &a, const QVariant &b);

    static Change addImage(const QVariantMap &image);
    static Change removeImage(const QString &url);
    static Change editImage(const QString &url, const QString &name, const QString &description);
    static Change addProfile(const QString &link);
    static Change removeProfile(const QString &link);

    // The new list as stored. Throws AvatarFailure kGone when neither copy exists;
    // store failures pass through.
    static QCoro::Task<QVariantList> save(QString uid, QString avatarId, QString key, Change change);
};

} // namespace qm
