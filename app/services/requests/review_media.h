#pragma once
// Whether an address points into the application's own file storage. Two kinds of
// address lead there:
//  - the cloud bucket, over three https forms (the store's path-style host, the
//    bucket's own virtual host and the file-download host); the bucket is named by
//    the application's settings, and until it is set none of these counts;
//  - a file:// address of the object storage on this computer (the one the platform
//    serves, whose download addresses are file:// URLs of its stored files): only a
//    regular file inside its "objects" folder, with no "." or ".." part, whose real
//    path (links resolved) is still inside that folder.
// Media outside own storage are never shown for review or delivered as the person's
// own.

#include <QString>

namespace qm {

// The object path of an address in own storage (the path inside the bucket, or inside
// the objects folder), or the empty text. A file:// address is judged on the disk.
QString ourStoragePath(const QString &address);
bool isOurStorageUrl(const QString &address);

// The bucket of own storage (empty: none configured).
QString ownStorageBucket();
void setOwnStorageBucket(const QString &bucket);

} // namespace qm
