#include "platform/storage/embedded_object_storage.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/file_write.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace qm::platform {

namespace errors = storage_errors;

namespace {

constexpr qsizetype kMaxPathBytes = 1024;
constexpr qsizetype kMaxSegmentBytes = 255;
const QString kDefaultContentType = QStringLiteral("application/octet-stream");

[[noreturn]] void fail(const char *code, const QString &message, const QString &path = {}) {
    throw StorageError(QString::fromLatin1(code), message, path);
}

// Lets the event loop run once before going on (progress signals reach their
// receivers and a cancel() can arrive).
QCoro::Task<void> yieldToLoop() {
    qm::Completer<void> turn;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [turn]() mutable { turn.complete(); }, Qt::QueuedConnection);
    co_await turn;
}

bool renameOver(const QString &from, const QString &to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Removes now-empty folders from dir up to (not including) root.
void pruneEmptyFolders(QString dir, const QString &root) {
    while (dir.startsWith(root + QLatin1Char('/')) && QDir().rmdir(dir))
        dir = QFileInfo(dir).path();
}

// What one trip to a worker wrote: the sizes of the chunks, or what went wrong
// ("changed" when the source file ended early, else the reason in words: "the disk is
// full").
struct TripResult {
    QList<qint64> chunks;
    QString error;
};

// The person's words for a failed write of the upload's files (errno right after the
// failing call).
QString writeFailure() { return qm::platform::fileErrorReason(errno != 0 ? errno : EIO); }

// A trip to a worker writes this much (whole chunks, at least one).
constexpr qint64 kBytesPerTrip = 1024 * 1024;

// The files of an upload in progress; used by one thread at a time, in turn.
struct UploadFiles {
    QFile source;
    QFile out;
    QCryptographicHash md5{QCryptographicHash::Md5};
    QCryptographicHash sha256{QCryptographicHash::Sha256};

    TripResult writeChunks(const std::optional<QByteArray> &data, qint64 sent, qint64 total, qint64 chunkBytes,
                           int chunks) {
        TripResult result;
        for (int i = 0; i < chunks && sent < total; ++i) {
            const qint64 n = qMin(chunkBytes, total - sent);
            const QByteArray chunk = data ? data->mid(sent, n) : source.read(n);
            if (chunk.isEmpty()) {
                result.error = QStringLiteral("changed");
                break;
            }
            // The part file is unbuffered: a write the disk refuses fails here, with its reason.
            errno = 0;
            if (out.write(chunk) != chunk.size()) {
                result.error = writeFailure();
                break;
            }
            md5.addData(chunk);
            sha256.addData(chunk);
            sent += chunk.size();
            result.chunks.append(chunk.size());
        }
        return result;
    }

    // Synced and closed, each step checked: the part is whole on the disk or the upload fails.
    QString finishPart() {
        errno = 0;
        if (!out.flush() || ::fsync(out.handle()) != 0)
            return writeFailure();
        const int fd = ::dup(out.handle());
        out.close();
        source.close();
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
            return writeFailure();
        return {};
    }
};

void syncFolder(const QString &dir) {
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

struct UploadJob {
    std::shared_ptr<UploadTask> task;
    std::optional<StorageError> error; // found before the upload began
    QString path;
    QString target;
    QString metaFile;
    QString objectsRoot;
    QString tmpRoot;
    std::optional<QByteArray> data;
    QString localFile;
    QString contentType;
    QVariantMap custom;
    qint64 chunkBytes = 64 * 1024;
};

// Refuses a target that is a folder of objects, or that lies under an object.
void checkPlacement(const UploadJob &job) {
    if (QFileInfo(job.target).isDir())
        fail(errors::kInvalidArgument, QStringLiteral("Objects are already stored under this path."), job.path);
    for (QString dir = QFileInfo(job.target).path(); dir.startsWith(job.objectsRoot + QLatin1Char('/'));
         dir = QFileInfo(dir).path()) {
        if (QFileInfo(dir).isFile())
            fail(errors::kInvalidArgument, QStringLiteral("Part of this path is already an object."), job.path);
    }
}

// The upload to each object file that began last: a later upload to the same object
// writes after the earlier one has ended, so the object holds what was put last.
QHash<QString, std::shared_ptr<qm::Completer<void>>> &lastUploads() {
    static auto *uploads = new QHash<QString, std::shared_ptr<qm::Completer<void>>>();
    return *uploads;
}

class UploadTurn {
public:
    explicit UploadTurn(QString target) : m_target(std::move(target)), m_mine(std::make_shared<qm::Completer<void>>()) {
        m_before = lastUploads().value(m_target);
        lastUploads().insert(m_target, m_mine);
    }
    ~UploadTurn() {
        if (lastUploads().value(m_target) == m_mine)
            lastUploads().remove(m_target);
        m_mine->complete();
    }
    UploadTurn(const UploadTurn &) = delete;
    UploadTurn &operator=(const UploadTurn &) = delete;
    std::shared_ptr<qm::Completer<void>> before() const { return m_before; }

private:
    QString m_target;
    std::shared_ptr<qm::Completer<void>> m_mine;
    std::shared_ptr<qm::Completer<void>> m_before;
};

QCoro::Task<void> runUpload(UploadJob job) {
    const UploadTurn turn(job.target);
    // Start on the next turn, so that the caller can connect to the task first.
    co_await yieldToLoop();
    if (const auto before = turn.before(); before && !before->isCompleted()) {
        const qm::Completer<void> earlier = *before;
        co_await earlier;
    }
    const std::shared_ptr<UploadTask> task = job.task;
    QString partFile;
    QString partMeta;
    auto cleanUp = [&] {
        if (!partFile.isEmpty())
            QFile::remove(partFile);
        if (!partMeta.isEmpty())
            QFile::remove(partMeta);
    };
    try {
        if (job.error)
            throw *job.error;
        if (task->isCancelRequested())
            fail(errors::kCanceled, QStringLiteral("The upload was cancelled."), job.path);

        // The files are written on workers, one trip at a time and in order: the window
        // never waits on the disk. Progress and cancel stay chunk by chunk here.
        auto files = std::make_shared<UploadFiles>();
        qint64 total = 0;
        if (job.data) {
            total = job.data->size();
        } else {
            files->source.setFileName(job.localFile);
            if (!QFileInfo(job.localFile).isFile() || !files->source.open(QIODevice::ReadOnly))
                fail(errors::kInvalidArgument, QStringLiteral("The file %1 cannot be read.").arg(job.localFile),
                     job.path);
            total = files->source.size();
        }
        task->setTotalBytes(total);

        if (!makePrivateFolder(job.tmpRoot))
            fail(errors::kUnknown, QStringLiteral("The storage folder cannot be written."), job.path);
        const QString stem = job.tmpRoot + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
        partFile = stem + QStringLiteral(".part");
        files->out.setFileName(partFile);
        if (!files->out.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, kOwnerOnlyFile))
            fail(errors::kUnknown, QStringLiteral("The upload cannot be written: %1").arg(files->out.errorString()),
                 job.path);

        qint64 sent = 0;
        if (total == 0)
            task->reportProgress(0);
        const int chunksPerTrip = static_cast<int>(std::max<qint64>(1, kBytesPerTrip / job.chunkBytes));
        while (sent < total) {
            auto writing = [files, data = job.data, sent, total, chunk = job.chunkBytes, chunksPerTrip] {
                return files->writeChunks(data, sent, total, chunk, chunksPerTrip);
            };
            const TripResult trip = co_await runOnWorker(std::move(writing));
            if (!trip.error.isEmpty())
                fail(errors::kUnknown,
                     trip.error == QLatin1String("changed")
                         ? QStringLiteral("The file %1 changed while it was read.").arg(job.localFile)
                         : QStringLiteral("The upload cannot be written: %1").arg(trip.error),
                     job.path);
            for (const qint64 n : trip.chunks) {
                sent += n;
                task->reportProgress(sent);
                co_await yieldToLoop();
                if (task->isCancelRequested())
                    fail(errors::kCanceled, QStringLiteral("The upload was cancelled."), job.path);
            }
        }
        // On disk before it takes the object's name: a crash leaves the old object or
        // the whole new one.
        auto finishing = [files] { return files->finishPart(); };
        const QString finished = co_await runOnWorker(std::move(finishing));
        if (!finished.isEmpty())
            fail(errors::kUnknown, QStringLiteral("The upload cannot be written: %1").arg(finished), job.path);
        QCryptographicHash &md5 = files->md5;
        QCryptographicHash &sha256 = files->sha256;

        const QDateTime now = qm::Clock::instance().now().toUTC();
        ObjectMetadata meta;
        meta.path = job.path;
        meta.name = job.path.section(QLatin1Char('/'), -1);
        meta.size = sent;
        meta.contentType = job.contentType;
        meta.md5Hash = QString::fromLatin1(md5.result().toBase64());
        meta.sha256 = QString::fromLatin1(sha256.result().toHex());
        meta.timeCreated = now;
        meta.updated = now;
        for (auto it = job.custom.cbegin(); it != job.custom.cend(); ++it)
            meta.customMetadata.insert(it.key(), it.value().toString());

        partMeta = stem + QStringLiteral(".meta");
        {
            const QByteArray json = qm::json::encode(meta.toMap(), true);
            bool placed = false;
            auto writing = [partMeta, json, &placed] {
                return qm::platform::placeFileDurably(partMeta, json, &placed);
            };
            const qm::platform::FileOutcome written = co_await runOnWorker(std::move(writing));
            if (!written.ok() || !placed)
                fail(errors::kUnknown,
                     QStringLiteral("The object's metadata cannot be written: %1")
                         .arg(written.ok() ? QStringLiteral("its name is taken") : written.reason),
                     job.path);
        }

        checkPlacement(job);
        if (!makePrivateFolder(QFileInfo(job.target).path()) || !makePrivateFolder(QFileInfo(job.metaFile).path()))
            fail(errors::kUnknown, QStringLiteral("The storage folder cannot be written."), job.path);
        if (!renameOver(partFile, job.target))
            fail(errors::kUnknown, QStringLiteral("The object cannot be put in place."), job.path);
        partFile.clear();
        // The object is in place; metadata that cannot follow it fails the upload, so the
        // caller never takes an object whose size and digests are the old one's for done.
        if (!renameOver(partMeta, job.metaFile))
            fail(errors::kUnknown, QStringLiteral("The object's metadata cannot be written: %1").arg(writeFailure()),
                 job.path);
        cleanUp();
        // The new names are on disk too before the upload counts as done.
        auto syncing = [dirs = QStringList{QFileInfo(job.target).path(), QFileInfo(job.metaFile).path()}] {
            for (const QString &dir : dirs)
                syncFolder(dir);
        };
        co_await runOnWorker(std::move(syncing));
        task->finish(meta);
    } catch (const StorageError &e) {
        cleanUp();
        task->fail(e);
    } catch (const std::exception &e) {
        cleanUp();
        task->fail(StorageError(QString::fromLatin1(errors::kUnknown), QString::fromLocal8Bit(e.what()), job.path));
    }
}

} // namespace

std::optional<QString> validateObjectPath(const QString &path) {
    if (path.isEmpty())
        return QStringLiteral("The object path is empty.");
    if (path.toUtf8().size() > kMaxPathBytes)
        return QStringLiteral("The object path is longer than 1024 bytes.");
    if (path.startsWith(QLatin1Char('/')))
        return QStringLiteral("The object path must not start with \"/\".");
    for (const QChar c : path) {
        if (c == QLatin1Char('\\'))
            return QStringLiteral("The object path must not contain backslashes.");
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("The object path must not contain control characters.");
    }
    for (const QString &segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty())
            return QStringLiteral("The object path has an empty segment.");
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return QStringLiteral("The object path must not contain \".\" or \"..\" segments.");
        if (segment.toUtf8().size() > kMaxSegmentBytes)
            return QStringLiteral("A segment of the object path is longer than 255 bytes.");
    }
    return std::nullopt;
}

EmbeddedObjectStorage::EmbeddedObjectStorage(Options options) : m_options(std::move(options)) {
    m_folder =
        QDir::cleanPath(m_options.folder.isEmpty() ? productLocalDir() + QStringLiteral("/storage") : m_options.folder);
    if (m_options.chunkBytes < 1)
        m_options.chunkBytes = 64 * 1024;
}

QString EmbeddedObjectStorage::objectFile(const QString &path, StorageAccess access) const {
    if (const auto why = validateObjectPath(path))
        fail(errors::kInvalidArgument, *why, path);
    if (m_options.authorize && !m_options.authorize(path, access))
        fail(errors::kUnauthorized, QStringLiteral("This account may not do that with this object."), path);
    const QString root = m_folder + QStringLiteral("/objects");
    const QString file = QDir::cleanPath(root + QLatin1Char('/') + path);
    if (!file.startsWith(root + QLatin1Char('/')))
        fail(errors::kInvalidArgument, QStringLiteral("The object path leaves the storage folder."), path);
    return file;
}

QString EmbeddedObjectStorage::existingObjectFile(const QString &path, StorageAccess access) const {
    const QString file = objectFile(path, access);
    if (!QFileInfo(file).isFile())
        fail(errors::kObjectNotFound, QStringLiteral("No object exists at %1.").arg(path), path);
    return file;
}

std::shared_ptr<UploadTask> EmbeddedObjectStorage::putData(QString path, QByteArray data, QString contentType,
                                                           QVariantMap metadata) {
    if (contentType.isEmpty())
        contentType = kDefaultContentType;
    return startUpload(std::move(path), std::move(data), {}, std::move(contentType), std::move(metadata));
}

std::shared_ptr<UploadTask> EmbeddedObjectStorage::putFile(QString path, QString localFile, QString contentType,
                                                           QVariantMap metadata) {
    if (contentType.isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(localFile, QMimeDatabase::MatchExtension);
        contentType = type.isValid() && !type.isDefault() ? type.name() : kDefaultContentType;
    }
    return startUpload(std::move(path), std::nullopt, std::move(localFile), std::move(contentType),
                       std::move(metadata));
}

std::shared_ptr<UploadTask> EmbeddedObjectStorage::startUpload(QString path, std::optional<QByteArray> data,
                                                               QString localFile, QString contentType,
                                                               QVariantMap metadata) {
    UploadJob job;
    job.task = std::make_shared<UploadTask>(path, data ? data->size() : QFileInfo(localFile).size());
    job.path = path;
    job.objectsRoot = m_folder + QStringLiteral("/objects");
    job.tmpRoot = m_folder + QStringLiteral("/tmp");
    try {
        job.target = objectFile(path, StorageAccess::Write);
        job.metaFile = m_folder + QStringLiteral("/meta/") + path;
    } catch (const StorageError &e) {
        job.error = e;
    }
    job.data = std::move(data);
    job.localFile = std::move(localFile);
    job.contentType = std::move(contentType);
    job.custom = std::move(metadata);
    job.chunkBytes = m_options.chunkBytes;
    auto task = job.task;
    qm::spawn(runUpload(std::move(job)));
    return task;
}

ObjectMetadata EmbeddedObjectStorage::readMetadata(const QString &path, const QString &file) const {
    const QFileInfo info(file);
    QFile metaFile(m_folder + QStringLiteral("/meta/") + path);
    if (metaFile.open(QIODevice::ReadOnly)) {
        if (const auto map = qm::json::decodeMap(metaFile.readAll())) {
            if (auto meta = ObjectMetadata::fromMap(*map); meta && meta->path == path && meta->size == info.size())
                return *meta;
        }
    }
    // No (or stale) metadata: describe the bytes as they are.
    ObjectMetadata meta;
    meta.path = path;
    meta.name = path.section(QLatin1Char('/'), -1);
    meta.size = info.size();
    meta.contentType = kDefaultContentType;
    meta.timeCreated = info.lastModified().toUTC();
    meta.updated = meta.timeCreated;
    QFile data(file);
    if (data.open(QIODevice::ReadOnly)) {
        QCryptographicHash md5(QCryptographicHash::Md5);
        QCryptographicHash sha256(QCryptographicHash::Sha256);
        while (!data.atEnd()) {
            const QByteArray chunk = data.read(m_options.chunkBytes);
            md5.addData(chunk);
            sha256.addData(chunk);
        }
        meta.md5Hash = QString::fromLatin1(md5.result().toBase64());
        meta.sha256 = QString::fromLatin1(sha256.result().toHex());
    }
    return meta;
}

QCoro::Task<QUrl> EmbeddedObjectStorage::downloadUrl(QString path) {
    co_return QUrl::fromLocalFile(existingObjectFile(path, StorageAccess::Read));
}

QCoro::Task<QByteArray> EmbeddedObjectStorage::getData(QString path, qint64 maxBytes) {
    const QString file = existingObjectFile(path, StorageAccess::Read);
    QFile in(file);
    if (in.size() > maxBytes)
        fail(errors::kDownloadSizeExceeded,
             QStringLiteral("The object is %1 bytes, more than the %2 allowed.").arg(in.size()).arg(maxBytes), path);
    if (!in.open(QIODevice::ReadOnly))
        fail(errors::kUnknown, QStringLiteral("The object cannot be read: %1").arg(in.errorString()), path);
    co_return in.readAll();
}

QCoro::Task<ObjectMetadata> EmbeddedObjectStorage::metadata(QString path) {
    const QString file = existingObjectFile(path, StorageAccess::Read);
    co_return readMetadata(path, file);
}

QCoro::Task<void> EmbeddedObjectStorage::remove(QString path) {
    const QString file = existingObjectFile(path, StorageAccess::Delete);
    if (!QFile::remove(file))
        fail(errors::kUnknown, QStringLiteral("The object cannot be deleted."), path);
    const QString metaFile = m_folder + QStringLiteral("/meta/") + path;
    QFile::remove(metaFile);
    pruneEmptyFolders(QFileInfo(file).path(), m_folder + QStringLiteral("/objects"));
    pruneEmptyFolders(QFileInfo(metaFile).path(), m_folder + QStringLiteral("/meta"));
    co_return;
}

QCoro::Task<ListResult> EmbeddedObjectStorage::list(QString prefix) {
    if (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    QString dir = m_folder + QStringLiteral("/objects");
    if (!prefix.isEmpty())
        dir = objectFile(prefix, StorageAccess::Read);
    else if (m_options.authorize && !m_options.authorize(prefix, StorageAccess::Read))
        fail(errors::kUnauthorized, QStringLiteral("This account may not list these objects."), prefix);
    ListResult result;
    const QString base = prefix.isEmpty() ? QString() : prefix + QLatin1Char('/');
    const QDir folder(dir);
    if (QFileInfo(dir).isDir()) {
        for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name))
            result.items.append(base + name);
        for (const QString &name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
            result.prefixes.append(base + name);
    }
    co_return result;
}

} // namespace qm::platform
