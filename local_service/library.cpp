#include "library.h"

#include "jobs.h"
#include "private_files.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QThread>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace lsvc {

namespace {

// The most files one scan or import looks at.
constexpr int kMaxFiles = 100'000;
constexpr int kProbeMs = 20'000;

struct KindInfo {
    const char *kind;
    const char *folder; // where the library keeps it
};

const QHash<QString, QString> &extensions() {
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> m;
        for (const char *e : {"wav", "mp3", "flac", "aif", "aiff", "m4a", "aac", "ogg", "oga", "opus", "wma"})
            m.insert(QString::fromLatin1(e), QStringLiteral("audio"));
        for (const char *e : {"png", "jpg", "jpeg", "webp", "gif", "tif", "tiff", "bmp"})
            m.insert(QString::fromLatin1(e), QStringLiteral("image"));
        for (const char *e : {"mp4", "m4v", "mov", "webm", "mkv", "avi", "mpg", "mpeg", "wmv"})
            m.insert(QString::fromLatin1(e), QStringLiteral("video"));
        for (const char *e : {"exr", "hdr"})
            m.insert(QString::fromLatin1(e), QStringLiteral("hdri"));
        for (const char *e : {"ttf", "otf", "woff", "woff2"})
            m.insert(QString::fromLatin1(e), QStringLiteral("font"));
        m.insert(QStringLiteral("cube"), QStringLiteral("lut"));
        return m;
    }();
    return map;
}

QString libraryFolderFor(const QString &scanKind) {
    static const QHash<QString, QString> folders{
        {QStringLiteral("audio"), QStringLiteral("sound")}, {QStringLiteral("image"), QStringLiteral("pictures")},
        {QStringLiteral("video"), QStringLiteral("video")}, {QStringLiteral("hdri"), QStringLiteral("hdri")},
        {QStringLiteral("font"), QStringLiteral("fonts")},  {QStringLiteral("lut"), QStringLiteral("looks")}};
    return folders.value(scanKind, QStringLiteral("other"));
}

struct Group {
    const char *group;
    const char *label;
    const char *kind;
};

constexpr Group kGroups[] = {
    {"audio", "Sound and music", "audio"}, {"images", "Pictures", "image"}, {"video", "Video", "video"},
    {"hdri", "HDRI environments", "hdri"}, {"fonts", "Fonts", "font"},      {"luts", "Colour looks (LUTs)", "lut"}};

QString slugOf(const QString &text) {
    static const QRegularExpression unsafe(QStringLiteral("[^a-z0-9._-]+"));
    QString slug = text.toLower().replace(unsafe, QStringLiteral("-"));
    while (slug.startsWith(QLatin1Char('-')))
        slug.remove(0, 1);
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    return slug.left(64);
}

// A file of a numbered run ("shot_0001.png" and its siblings): its folder and stem.
QString sequenceKey(const QFileInfo &info) {
    static const QRegularExpression numbered(QStringLiteral("^(.*?)[._-]?(\\d{3,})$"));
    const QRegularExpressionMatch match = numbered.match(info.completeBaseName());
    if (!match.hasMatch())
        return {};
    return info.absolutePath() + QLatin1Char('/') + match.captured(1) + QLatin1Char('.') + info.suffix().toLower();
}

constexpr int kSequenceRun = 8;

struct Found {
    QFileInfo info;
    QString kind;
    bool sequence = false;
};

// The files under path (or path itself), no links followed, hidden entries and a
// library's own index left out.
struct Walk {
    QList<Found> files;
    qint64 unsupported = 0;
    QMap<QString, qint64> unsupportedExts;
    bool truncated = false;
};

Walk walk(Job &job, const QString &path) {
    Walk result;
    QList<QFileInfo> entries;
    const QFileInfo root(path);
    if (root.isFile()) {
        entries << root;
    } else {
        QDirIterator it(path, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString relative = QDir(path).relativeFilePath(file);
            if (relative.startsWith(QLatin1String("_index/")) || relative.contains(QLatin1String("/_index/")))
                continue;
            const QFileInfo info = it.fileInfo();
            if (info.isSymLink() || !info.isFile())
                continue;
            if (entries.size() >= kMaxFiles) {
                result.truncated = true;
                break;
            }
            entries << info;
            if (entries.size() % 500 == 0) {
                job.progress(entries.size(), 0, QStringLiteral("looking through ") + path);
                if (job.cancelled())
                    break;
            }
        }
    }
    QHash<QString, int> runs;
    for (const QFileInfo &info : entries) {
        if (extensions().value(info.suffix().toLower()) == QLatin1String("image")) {
            const QString key = sequenceKey(info);
            if (!key.isEmpty())
                ++runs[key];
        }
    }
    for (const QFileInfo &info : entries) {
        const QString kind = extensions().value(info.suffix().toLower());
        if (kind.isEmpty()) {
            ++result.unsupported;
            ++result.unsupportedExts[info.suffix().isEmpty() ? QStringLiteral("(none)") : info.suffix().toLower()];
            continue;
        }
        Found found{info, kind, false};
        if (kind == QLatin1String("image")) {
            const QString key = sequenceKey(info);
            found.sequence = !key.isEmpty() && runs.value(key) >= kSequenceRun;
        }
        result.files << found;
    }
    return result;
}

// Copies from to a new file to, synced; false (and nothing left at to) on any failure.
bool copyWhole(const QString &from, const QString &to, Job &job) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QString partial = to + QStringLiteral(".part");
    QFile out(partial);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    bool ok = true;
    while (ok && !in.atEnd()) {
        const QByteArray piece = in.read(1024 * 1024);
        ok = !piece.isEmpty() && out.write(piece) == piece.size();
        if (job.cancelled())
            ok = false;
    }
    ok = ok && out.flush() && ::fsync(out.handle()) == 0;
    out.close();
    if (!ok || out.size() != in.size() || !QFile::rename(partial, to)) {
        QFile::remove(partial);
        return false;
    }
    return true;
}

QString freeName(const QString &folder, const QString &name) {
    const QFileInfo info(name);
    QString candidate = QDir(folder).filePath(name);
    for (int n = 2; QFileInfo::exists(candidate); ++n) {
        const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
        candidate = QDir(folder).filePath(info.completeBaseName() + QStringLiteral(" (%1)").arg(n) + suffix);
    }
    return candidate;
}

QString assetKindOf(const QString &scanKind, const Asset &asset) {
    if (scanKind == QLatin1String("audio"))
        return asset.durationSec && *asset.durationSec >= 30 ? QStringLiteral("audio-music")
                                                             : QStringLiteral("audio-sfx");
    static const QHash<QString, QString> kinds{{QStringLiteral("image"), QStringLiteral("visual-image")},
                                               {QStringLiteral("video"), QStringLiteral("visual-video")},
                                               {QStringLiteral("hdri"), QStringLiteral("visual-hdri")},
                                               {QStringLiteral("font"), QStringLiteral("font")},
                                               {QStringLiteral("lut"), QStringLiteral("look-lut")}};
    return kinds.value(scanKind, QStringLiteral("file"));
}

} // namespace

std::optional<QString> libraryFolder(bool create) {
    QStringList candidates;
    const QString given = qEnvironmentVariable("QUILLMERE_MEDIA_LIBRARY").trimmed();
    if (!given.isEmpty())
        candidates << QDir::cleanPath(given);
    const QString homeText = qEnvironmentVariable("HOME");
    const QDir home(homeText.isEmpty() ? QDir::homePath() : homeText);
    const QDir product(home.filePath(QStringLiteral("Quillmere")));
    QFile pointer(product.filePath(QStringLiteral("library.json")));
    if (pointer.open(QIODevice::ReadOnly)) {
        const QByteArray text = pointer.read(64 * 1024);
        const QJsonDocument document = QJsonDocument::fromJson(text);
        QString named = document.isObject() ? document.object().value(QStringLiteral("path")).toString()
                                            : QString::fromUtf8(text).trimmed();
        if (!document.isObject() && named.startsWith(QLatin1Char('"')))
            named = QJsonDocument::fromJson("[" + text + "]").array().first().toString();
        if (!named.trimmed().isEmpty())
            candidates << QDir::cleanPath(product.absoluteFilePath(named.trimmed()));
    }
    candidates << QDir::cleanPath(product.filePath(QStringLiteral("library")));
    for (const QString &candidate : std::as_const(candidates)) {
        if (QFileInfo(QDir(candidate).filePath(QStringLiteral("_index"))).isDir())
            return candidate;
    }
    if (!create || !QDir().mkpath(QDir(candidates.first()).filePath(QStringLiteral("_index"))))
        return std::nullopt;
    return candidates.first();
}

QString scanKind(const QString &path) { return extensions().value(QFileInfo(path).suffix().toLower()); }

QJsonArray importTypes() {
    QJsonArray types;
    for (const Group &g : kGroups)
        types.append(QJsonObject{{QStringLiteral("group"), QString::fromLatin1(g.group)},
                                 {QStringLiteral("label"), QString::fromUtf8(g.label)},
                                 {QStringLiteral("status"), QStringLiteral("ready")},
                                 {QStringLiteral("searchable"), QStringLiteral("name")},
                                 {QStringLiteral("kinds"), QJsonArray{QString::fromLatin1(g.kind)}}});
    return types;
}

QJsonArray importSources() {
    QJsonArray sources;
    QSet<QString> seen;
    const auto add = [&](const QString &path, const QString &label, const char *kind) {
        const QString clean = QDir::cleanPath(path);
        if (clean.isEmpty() || seen.contains(clean) || !QFileInfo(clean).isDir())
            return;
        seen.insert(clean);
        sources.append(QJsonObject{{QStringLiteral("path"), clean},
                                   {QStringLiteral("label"), label},
                                   {QStringLiteral("kind"), QString::fromLatin1(kind)}});
    };
    for (const auto &[location, label] :
         {std::pair{QStandardPaths::MusicLocation, "Music"}, std::pair{QStandardPaths::PicturesLocation, "Pictures"},
          std::pair{QStandardPaths::MoviesLocation, "Videos"}, std::pair{QStandardPaths::DownloadLocation, "Downloads"},
          std::pair{QStandardPaths::DesktopLocation, "Desktop"}, std::pair{QStandardPaths::HomeLocation, "Home"}})
        add(QStandardPaths::writableLocation(location), QString::fromLatin1(label), "home");
    for (const QStorageInfo &volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        if (!volume.isValid() || !volume.isReady() ||
            !(root.startsWith(QLatin1String("/media/")) || root.startsWith(QLatin1String("/run/media/")) ||
              root.startsWith(QLatin1String("/mnt/"))))
            continue;
        add(root, volume.displayName().isEmpty() ? root : volume.displayName(), "drive");
    }
    return sources;
}

QString previewOf(const QString &kind) {
    if (kind.startsWith(QLatin1String("audio")))
        return QStringLiteral("audio");
    if (kind == QLatin1String("visual-video"))
        return QStringLiteral("video");
    if (kind.startsWith(QLatin1String("visual")))
        return QStringLiteral("image");
    return QStringLiteral("file");
}

bool directlyPlayable(const QString &path) {
    static const QSet<QString> plain{
        QStringLiteral("mp4"),  QStringLiteral("m4v"),  QStringLiteral("webm"), QStringLiteral("mp3"),
        QStringLiteral("m4a"),  QStringLiteral("aac"),  QStringLiteral("ogg"),  QStringLiteral("oga"),
        QStringLiteral("opus"), QStringLiteral("wav"),  QStringLiteral("flac"), QStringLiteral("png"),
        QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("webp"), QStringLiteral("gif")};
    return plain.contains(QFileInfo(path).suffix().toLower());
}

QByteArray mimeTypeOf(const QString &path) {
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("mp4"), "video/mp4"},       {QStringLiteral("m4v"), "video/mp4"},
        {QStringLiteral("webm"), "video/webm"},     {QStringLiteral("mkv"), "video/x-matroska"},
        {QStringLiteral("mov"), "video/quicktime"}, {QStringLiteral("avi"), "video/x-msvideo"},
        {QStringLiteral("mp3"), "audio/mpeg"},      {QStringLiteral("m4a"), "audio/mp4"},
        {QStringLiteral("aac"), "audio/aac"},       {QStringLiteral("ogg"), "audio/ogg"},
        {QStringLiteral("opus"), "audio/ogg"},      {QStringLiteral("wav"), "audio/wav"},
        {QStringLiteral("flac"), "audio/flac"},     {QStringLiteral("png"), "image/png"},
        {QStringLiteral("jpg"), "image/jpeg"},      {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("webp"), "image/webp"},     {QStringLiteral("gif"), "image/gif"}};
    return types.value(QFileInfo(path).suffix().toLower(), "application/octet-stream");
}

std::optional<QByteArray> runChild(const QString &program, const QStringList &arguments, int timeoutMs,
                                   qint64 outputLimit) {
    QProcess child;
    child.setProgram(program);
    child.setArguments(arguments);
    child.setStandardInputFile(QProcess::nullDevice());
    child.setStandardErrorFile(QProcess::nullDevice());
    const pid_t service = ::getpid();
    child.setChildProcessModifier([service] {
        // Ended with the thread that started it, and with the service however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != service)
            ::_exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
    });
    child.start();
    if (!child.waitForStarted(5'000))
        return std::nullopt;
    QByteArray output;
    QDeadlineTimer deadline(timeoutMs);
    while (child.state() != QProcess::NotRunning) {
        if (deadline.hasExpired() || output.size() > outputLimit) {
            child.kill();
            child.waitForFinished(2'000);
            return std::nullopt;
        }
        child.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 200)));
        output += child.readAllStandardOutput();
    }
    output += child.readAllStandardOutput();
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 || output.size() > outputLimit)
        return std::nullopt;
    return output;
}

namespace {

// What TagLib reads of a sound file: its words (title, artist, album, genre, year), its
// title as the name, its genre as a tag and its length. False when it cannot read it.
bool readTags(const QString &path, Asset &asset) {
    const TagLib::FileRef file(QFile::encodeName(path).constData());
    if (file.isNull())
        return false;
    QStringList words;
    if (const TagLib::Tag *tag = file.tag()) {
        const auto textOf = [](const TagLib::String &value) {
            return QString::fromStdWString(value.toWString()).trimmed();
        };
        for (const TagLib::String &value : {tag->title(), tag->artist(), tag->album(), tag->genre()}) {
            if (!textOf(value).isEmpty())
                words << textOf(value);
        }
        if (tag->year() > 0)
            words << QString::number(tag->year());
        if (!textOf(tag->title()).isEmpty())
            asset.name = textOf(tag->title());
        const QString genre = textOf(tag->genre());
        if (!genre.isEmpty() && !asset.tags.contains(genre, Qt::CaseInsensitive))
            asset.tags << genre;
    }
    asset.meta = words.join(QLatin1Char(' '));
    if (file.audioProperties() && file.audioProperties()->lengthInMilliseconds() > 0)
        asset.durationSec = file.audioProperties()->lengthInMilliseconds() / 1000.0;
    return true;
}

} // namespace

void describe(const QString &path, Asset &asset) {
    const QString kind = scanKind(path);
    // A sound file TagLib reads needs nothing more; everything else is asked of ffprobe.
    if (kind == QLatin1String("audio") && readTags(path, asset) && asset.durationSec)
        return;
    if (kind != QLatin1String("audio") && kind != QLatin1String("video") && kind != QLatin1String("image"))
        return;
    const std::optional<QByteArray> probed = runChild(
        QStringLiteral("ffprobe"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"), QStringLiteral("json"),
         QStringLiteral("-show_format"), QStringLiteral("-show_streams"), QStringLiteral("--"), path},
        kProbeMs);
    if (!probed) {
        asset.unreadable = QStringLiteral("its file could not be read as media");
        return;
    }
    const QJsonObject info = QJsonDocument::fromJson(*probed).object();
    const QJsonObject format = info.value(QStringLiteral("format")).toObject();
    bool ok = false;
    const double duration = format.value(QStringLiteral("duration")).toString().toDouble(&ok);
    if (ok && duration > 0 && kind != QLatin1String("image"))
        asset.durationSec = duration;
    for (const QJsonValue &s : info.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = s.toObject();
        const bool cover =
            stream.value(QStringLiteral("disposition")).toObject().value(QStringLiteral("attached_pic")).toInt() == 1;
        if (stream.value(QStringLiteral("codec_type")).toString() == QLatin1String("video") && !cover &&
            kind != QLatin1String("audio")) {
            asset.width = stream.value(QStringLiteral("width")).toInteger();
            asset.height = stream.value(QStringLiteral("height")).toInteger();
            break;
        }
    }
    const QString created =
        format.value(QStringLiteral("tags")).toObject().value(QStringLiteral("creation_time")).toString();
    const QDateTime when = QDateTime::fromString(created, Qt::ISODateWithMs);
    if (when.isValid()) {
        asset.capturedAt = when.toUTC().toString(Qt::ISODate);
        asset.dateForSort = *asset.capturedAt;
        asset.dateIsApprox = false;
    }
}

void runScan(Job &job, const QString &path, bool includeSequences) {
    job.progress(0, 0, QStringLiteral("looking through ") + path);
    const Walk found = walk(job, path);
    QMap<QString, std::pair<qint64, qint64>> kinds;
    qint64 files = 0;
    qint64 bytes = 0;
    qint64 sequenceFrames = 0;
    for (const Found &f : found.files) {
        if (f.sequence) {
            ++sequenceFrames;
            if (!includeSequences)
                continue;
        }
        auto &entry = kinds[f.kind];
        ++entry.first;
        entry.second += f.info.size();
        ++files;
        bytes += f.info.size();
    }
    QJsonArray kindList;
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        kindList.append(QJsonObject{{QStringLiteral("kind"), it.key()},
                                    {QStringLiteral("count"), it->first},
                                    {QStringLiteral("bytes"), it->second}});
    QJsonArray exts;
    for (auto it = found.unsupportedExts.cbegin(); it != found.unsupportedExts.cend(); ++it)
        exts.append(QJsonObject{{QStringLiteral("ext"), it.key()}, {QStringLiteral("count"), it.value()}});
    job.progress(files, files, QStringLiteral("looked through ") + path);
    if (found.truncated)
        job.log(QStringLiteral("Only the first %1 files were looked at.").arg(kMaxFiles));
    job.finish(QJsonObject{{QStringLiteral("source"), path},
                           {QStringLiteral("files"), files},
                           {QStringLiteral("bytes"), bytes},
                           {QStringLiteral("kinds"), kindList},
                           {QStringLiteral("skipped"), QJsonObject{{QStringLiteral("unsupported"), found.unsupported},
                                                                   {QStringLiteral("sequenceFrames"), sequenceFrames},
                                                                   {QStringLiteral("unsupportedExts"), exts}}}});
}

void runImport(Job &job, const QString &library, const ImportRequest &request) {
    Catalogue catalogue(library, QStringLiteral("import-") + job.id());
    if (!catalogue.open()) {
        job.fail(QStringLiteral("The library's catalogue cannot be read (it is kept as it is): ") + catalogue.error());
        return;
    }
    job.progress(0, 0, QStringLiteral("looking through ") + request.path);
    const Walk found = walk(job, request.path);
    QSet<QString> kindsWanted;
    for (const Group &g : kGroups) {
        if (request.only.isEmpty() || request.only.contains(QString::fromLatin1(g.group)))
            kindsWanted.insert(QString::fromLatin1(g.kind));
    }
    QList<Found> chosen;
    for (const Found &f : found.files) {
        if (kindsWanted.contains(f.kind) && (!f.sequence || request.includeSequences))
            chosen << f;
    }
    const QFileInfo source(request.path);
    const QString base = source.isDir() ? source.absoluteFilePath() : source.absolutePath();
    const QString collection =
        request.collection.trimmed().isEmpty() ? QDir(base).dirName() : request.collection.trimmed();
    qint64 imported = 0;
    qint64 skipped = 0;
    qint64 failed = 0;
    for (qsizetype i = 0; i < chosen.size(); ++i) {
        if (job.cancelled()) {
            job.log(QStringLiteral("Stopped; %1 files were brought in before.").arg(imported));
            break;
        }
        const Found &f = chosen[i];
        const QString from = f.info.absoluteFilePath();
        job.progress(i, chosen.size(), QStringLiteral("copying ") + f.info.fileName());
        const qint64 mtime = f.info.lastModified().toSecsSinceEpoch();
        if (catalogue.hasSource(from, f.info.size(), mtime)) {
            ++skipped;
            job.log(QStringLiteral("Already in the library: ") + f.info.fileName());
            continue;
        }
        const QString relativeFolder = QDir(base).relativeFilePath(f.info.absolutePath());
        const QString folder = QDir::cleanPath(QDir(library).filePath(
            libraryFolderFor(f.kind) + QLatin1Char('/') + slugOf(collection).replace(QLatin1Char('.'), '-') +
            (relativeFolder == QLatin1String(".") ? QString() : QLatin1Char('/') + relativeFolder)));
        if (!QDir().mkpath(folder)) {
            ++failed;
            job.log(QStringLiteral("Could not make the folder ") + folder);
            continue;
        }
        const QString to = freeName(folder, f.info.fileName());
        bool placed = false;
        if (request.move && QFile::rename(from, to))
            placed = true;
        else if (copyWhole(from, to, job))
            placed = true;
        if (!placed) {
            ++failed;
            job.log(QStringLiteral("Could not copy ") + f.info.fileName());
            continue;
        }
        Asset asset;
        asset.id = QString::fromLatin1(randomHex(12));
        asset.name = f.info.completeBaseName();
        asset.relPath = QDir(library).relativeFilePath(to);
        asset.bytes = QFileInfo(to).size();
        asset.tags = request.extraTags;
        if (!asset.tags.contains(collection, Qt::CaseInsensitive))
            asset.tags << collection;
        asset.dateForSort = f.info.lastModified().toUTC().toString(Qt::ISODate);
        asset.source = from;
        asset.sourceSize = f.info.size();
        asset.sourceMtime = mtime;
        describe(to, asset);
        asset.kind = assetKindOf(f.kind, asset);
        asset.slug = slugOf(asset.name);
        if (!catalogue.add(asset)) {
            ++failed;
            job.log(QStringLiteral("Could not record ") + f.info.fileName() + QStringLiteral(": ") + catalogue.error());
            if (!request.move)
                QFile::remove(to); // the copy is ours; the original is untouched
            continue;
        }
        if (request.move && QFileInfo::exists(from) && QFileInfo::exists(to))
            QFile::remove(from); // moved by copying across drives: the copy is synced and recorded
        ++imported;
        job.log(QStringLiteral("Added ") + asset.name);
    }
    job.progress(imported + skipped + failed, chosen.size(), QStringLiteral("finishing"));
    if (!catalogue.writeListing())
        job.log(QStringLiteral("The library's listing (catalog.jsonl) could not be written."));
    if (imported == 0 && skipped == 0 && failed > 0) {
        job.fail(QStringLiteral("None of the files could be brought in. ") +
                 job.state().value("logTail").toArray().first().toString());
        return;
    }
    logLine(QStringLiteral("import %1: %2 added, %3 already there, %4 failed")
                .arg(job.id())
                .arg(imported)
                .arg(skipped)
                .arg(failed));
    job.finish(QJsonObject{{QStringLiteral("imported"), imported},
                           {QStringLiteral("skipped"), skipped},
                           {QStringLiteral("failed"), failed},
                           {QStringLiteral("library"), library}});
}

} // namespace lsvc
