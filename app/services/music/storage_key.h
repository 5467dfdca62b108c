#pragma once
// The addresses of the cloud storage service as the music caches see them, and the one
// key rule that gives a storage path and every download address of the same object one
// key (the cover-art and lyrics caches are filed under it).

#include <QString>

namespace qm::music {

// Deployment settings: the storage service's download host, its API host and the
// suffix that default bucket names end in.
inline constexpr const char *kDownloadHost = "firebasestorage.googleapis.com";
inline constexpr const char *kStorageApiHost = "storage.googleapis.com";
inline constexpr const char *kBucketSuffix = "appspot.com";

// "music/…" paths are their own key; "gs://bucket/path" gives the path; a download
// address gives the decoded object path after its last "/o/"; a path-style storage
// address gives the segments after the bucket. Anything else is its own key.
QString storageKey(const QString &urlOrPath);

// Every character other than A-Z, a-z, 0-9, ".", "_" and "-" replaced by "_".
QString safeFileName(const QString &key);

} // namespace qm::music
