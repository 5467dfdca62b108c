#pragma once
// The media library on disk: where its folder is, what kinds of files it takes, what a
// folder holds (the scan) and bringing a folder's files in (the import), with what each
// file says of itself read through ffprobe (length, size, date) and TagLib (title,
// artist, album, genre of sound files).

#include "catalogue.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace lsvc {

class Job;

// The library folder as the program finds it: QUILLMERE_MEDIA_LIBRARY, else the folder
// the pointer file "library.json" in ~/Quillmere names, else ~/Quillmere/library; the
// first that holds "_index" wins. With none, the first of those places when create is
// true (its "_index" made), else none.
std::optional<QString> libraryFolder(bool create);

// The kind of file by its extension, as the scan counts them: "audio", "image",
// "video", "hdri", "font", "lut", or empty for a file the library does not take.
QString scanKind(const QString &path);
// The import groups ("library.types").
QJsonArray importTypes();
// Places to import from ("library.sources"): the home folder's media folders and
// mounted drives.
QJsonArray importSources();
// How the program shows a file of this kind: "image", "video", "audio" or "file".
QString previewOf(const QString &kind);
// Whether the program's player plays the file as it is (else a proxy is made).
bool directlyPlayable(const QString &path);
QByteArray mimeTypeOf(const QString &path);

struct ImportRequest {
    QString path;
    QStringList only; // groups; empty for all
    QString collection;
    QStringList extraTags;
    bool move = false;
    bool includeSequences = false;
};

// The jobs' work, on their threads.
void runScan(Job &job, const QString &path, bool includeSequences);
void runImport(Job &job, const QString &library, const ImportRequest &request);

// A child program run to its end or its time limit (then killed), on the calling
// thread; the child is killed with the service. Its standard output, or none.
std::optional<QByteArray> runChild(const QString &program, const QStringList &arguments, int timeoutMs,
                                   qint64 outputLimit = 4 * 1024 * 1024);

// What ffprobe and TagLib say of one file, into the asset.
void describe(const QString &path, Asset &asset);

} // namespace lsvc
