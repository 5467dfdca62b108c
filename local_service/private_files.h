#pragma once
// The service's own files in its private folder: written owner-only (0600 in a 0700
// folder) and whole (a temporary file, flushed and synced, then renamed over the old),
// read only when they are regular files of this user that nobody else can read or change.

#include <QByteArray>
#include <QString>

#include <optional>

namespace lsvc {

// Makes the folder (and its parents) and narrows it to its owner; false when it cannot
// be made or is not this user's own folder.
bool makePrivateFolder(const QString &folder);
// The bytes, written whole and owner-only; false unless the disk took them.
bool writePrivateFile(const QString &path, const QByteArray &bytes);
// The file's bytes when it is a regular owner-only file of this user of at most limit bytes.
std::optional<QByteArray> readPrivateFile(const QString &path, qint64 limit);
// n random bytes from the system's generator as 2n lower-case hexadecimal digits.
QByteArray randomHex(int bytes);
// Whether a equals b, in a time that does not depend on where they differ.
bool sameSecret(const QByteArray &a, const QByteArray &b);
// The lower-case hexadecimal HMAC-SHA256 of message under key.
QByteArray hmacHex(const QByteArray &key, const QByteArray &message);

// The service's log (QUILLMERE_LOCAL_LOG): one line per event with its time, owner-only,
// cut to its newer half when it grows past a megabyte. Never given a secret.
void setLogFile(const QString &path);
void logLine(const QString &line);

} // namespace lsvc
