#pragma once
// The name of the avatar an editor or a browser lane works for, and the names of the
// signed-in person's own avatars (the BrowserOS profile matching and the posting profile
// choice use them too).

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace qm {

inline constexpr qint64 kOwnAvatarNamesCacheMs = 60'000;

// From {"avatar_name", "avatar_id"}: the trimmed avatar_name when given; else the name
// of the avatar (avatar_id, else the current avatar) from the person's avatar document,
// else the public one, else the own avatar name that the id spells (an avatar's name
// given where its id was expected); empty when none is known. Never throws.
QCoro::Task<QString> editorAvatarName(QVariantMap arguments);

// The listed name whose trimmed, lower-cased form is name's, trimmed; empty when none
// (or when name is blank).
QString ownAvatarNamed(const QString &name, const QStringList &names);

// The names of the signed-in person's avatars (users/{uid}/avatars "name", trimmed,
// non-empty, in query order); read at most once per 60 s per account; empty when signed
// out or on a failed read (the cache then stays). Never throws.
QCoro::Task<QStringList> ownAvatarNames();

// Tests: forget the cached names.
void forgetOwnAvatarNames();

} // namespace qm
