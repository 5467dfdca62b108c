#pragma once
// Whether an address points into the application's own cloud file storage: one
// bucket, reached over three address forms (the store's path-style host, the
// bucket's own virtual host and the file-download host). Media outside that storage
// are never shown for review or delivered as the person's own.
//
// The bucket is named by the application's settings; until it is set no address
// counts as own storage.

#include <QString>

namespace qm {

// The object path of an address in own storage, or the empty text.
QString ourStoragePath(const QString &address);
bool isOurStorageUrl(const QString &address);

// The bucket of own storage (empty: none configured).
QString ownStorageBucket();
void setOwnStorageBucket(const QString &bucket);

} // namespace qm
