#pragma once
// The reference pictures of one generation: where pictures picked on this computer
// are stored, and which pictures an avatar's profile offers. The reference strip
// shows and edits such a list for its owner (the image card's tray, the idea sheet,
// the music cover dialog); these functions never keep the list themselves.
//
// Pictures from this computer go to users/{uid}/{folder}/{scope}/{ms}_{i}.jpg as
// "image/jpeg": {scope} with every character outside A-Z, a-z, 0-9, "_" and "-"
// made "_" ("default" when empty), {ms} the pick's time on the program's clock (one
// value per pick), {i} the picture's place in the pick from 0. Each picture is
// decoded (its recorded orientation applied) and stored re-encoded as JPEG at
// quality 82, on a worker thread; a file that is no picture is left out.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

struct ProfileImage {
    QString url;   // begins with "http"
    QString label; // shown under the picture
    bool operator==(const ProfileImage &) const = default;
};

class ContextImagePicker {
public:
    static constexpr const char *kPortraitLabel = "Avatar portrait";
    static constexpr const char *kReferenceLabel = "Reference";
    static constexpr int kPickQuality = 82;

    // The scope as a folder name (see above).
    static QString scopeFolder(const QString &scope);
    static QString uploadPath(const QString &uid, const QString &folder, const QString &scope, qint64 pickMs,
                              int index);

    // Stores the picked files one after another and gives the download addresses of
    // those stored, in the order picked. A file whose upload or address fails is left
    // out. Empty when nobody is signed in or nothing was picked.
    static QCoro::Task<QStringList> addFromDevice(QString folder, QString scope, QStringList pickedFiles);
    // The file's picture as JPEG at kPickQuality; empty when it is no picture (blocking:
    // run on a worker).
    static QByteArray reencodedPick(const QString &path);

    // The pictures an avatar document offers: its portrait ("imageUrl", else
    // "photoUrl") first, then "contextImages" (else "context_images"), each once;
    // only addresses that begin with "http".
    static QList<ProfileImage> profileImagesOf(const QVariantMap &avatar);
    // The pictures of avatars/{id}: the id trimmed, else the current avatar's (when
    // the home controller is registered). Empty when there is no avatar and on any
    // failure; never throws.
    static QCoro::Task<QList<ProfileImage>> loadProfileImages(std::optional<QString> avatarId);
};

} // namespace qm
