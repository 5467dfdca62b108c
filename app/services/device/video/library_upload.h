#pragma once
// A file of this computer in the account's cloud Library: stored once under its
// SHA-256 digest ("users/<uid>/library/<digest>.<extension>"), with the content type
// of its extension. Shared by the library tools and the export tool.

#include <QString>

#include <qcoro/qcorotask.h>

namespace qm {

struct Uploaded {
    QString digest; // lower-case hexadecimal
    QString url;    // the download address
};

// The MIME type of a lower-case extension; empty when unknown.
QString uploadContentType(const QString &extension);

// Uploads file unless its digest is stored already. Throws the storage's error.
QCoro::Task<Uploaded> uploadOwnFile(QString file, QString account);

} // namespace qm
