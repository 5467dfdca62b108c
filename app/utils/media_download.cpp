#include "utils/media_download.h"

#include "foundation/async.h"
#include "foundation/services.h"
#include "utils/http_fetch.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

namespace qm {

namespace {

const QHash<QString, QString> &extensionByContentType() {
    static const QHash<QString, QString> table = {
        {QStringLiteral("image/png"), QStringLiteral("png")},
        {QStringLiteral("image/jpeg"), QStringLiteral("jpg")},
        {QStringLiteral("image/jpg"), QStringLiteral("jpg")},
        {QStringLiteral("image/webp"), QStringLiteral("webp")},
        {QStringLiteral("image/gif"), QStringLiteral("gif")},
        {QStringLiteral("audio/mpeg"), QStringLiteral("mp3")},
        {QStringLiteral("audio/mp3"), QStringLiteral("mp3")},
        {QStringLiteral("audio/mp4"), QStringLiteral("m4a")},
        {QStringLiteral("audio/x-m4a"), QStringLiteral("m4a")},
        {QStringLiteral("audio/aac"), QStringLiteral("aac")},
        {QStringLiteral("audio/wav"), QStringLiteral("wav")},
        {QStringLiteral("audio/x-wav"), QStringLiteral("wav")},
        {QStringLiteral("audio/ogg"), QStringLiteral("ogg")},
        {QStringLiteral("audio/flac"), QStringLiteral("flac")},
        {QStringLiteral("video/mp4"), QStringLiteral("mp4")},
        {QStringLiteral("video/webm"), QStringLiteral("webm")},
        {QStringLiteral("video/quicktime"), QStringLiteral("mov")},
    };
    return table;
}

bool isSongKind(const QString &kind) { return kind == QLatin1String("audio") || kind == QLatin1String("music"); }

QString stemFromTitle(const QString &title) {
    QString lowered = title.toLower();
    lowered.remove(QLatin1Char('\'')).remove(QChar(0x2019)).remove(QChar(0x2018));
    static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
    lowered.replace(other, QStringLiteral(" "));
    const QStringList words = lowered.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString stem;
    for (const QString &word : words) {
        const QString next = stem.isEmpty() ? word : stem + QLatin1Char('-') + word;
        if (next.size() > 40)
            break;
        stem = next;
    }
    return stem;
}

// The last path segment of url, percent-decoded; throws on a malformed escape.
QString lastSegment(const QString &url) {
    const QUrl parsed(url);
    const QString encodedPath = parsed.isValid() ? parsed.path(QUrl::FullyEncoded) : QString();
    const QString raw = encodedPath.section(QLatin1Char('/'), -1);
    // QUrl mends a stray "%" into "%25"; the original text tells whether the
    // address itself held a malformed escape in its file name.
    QString original = url.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('#'), 0, 0);
    original = original.section(QLatin1Char('/'), -1);
    static const QRegularExpression badEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (badEscape.match(original).hasMatch())
        throw std::invalid_argument("Illegal percent encoding in URI");
    return QUrl::fromPercentEncoding(raw.toUtf8());
}

QString extensionFor(const QString &contentType, const QString &kind, const QString &url) {
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    const auto byType = extensionByContentType().constFind(type);
    if (byType != extensionByContentType().constEnd())
        return byType.value();

    static const QStringList accepted = {QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                         QStringLiteral("webp"), QStringLiteral("gif"),  QStringLiteral("mp3"),
                                         QStringLiteral("m4a"),  QStringLiteral("aac"),  QStringLiteral("wav"),
                                         QStringLiteral("ogg"),  QStringLiteral("flac"), QStringLiteral("mp4"),
                                         QStringLiteral("webm"), QStringLiteral("mov")};
    const QString segment = lastSegment(url);
    const int dot = segment.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        const QString ext = segment.mid(dot + 1).toLower();
        if (accepted.contains(ext))
            return ext == QLatin1String("jpeg") ? QStringLiteral("jpg") : ext;
    }
    if (isSongKind(kind))
        return QStringLiteral("mp3");
    if (kind == QLatin1String("video"))
        return QStringLiteral("mp4");
    return QStringLiteral("png");
}

// Creates a new file for name in folder, adding " (2)", " (3)" ... to the base
// while the name is taken, and fills it with fill(file). The file is created
// exclusively, so two downloads of the same name can never pick the same path, nor
// overwrite an existing file; a file whose filling fails is removed.
QString writeUnique(const QDir &folder, const QString &name, const std::function<bool(QFile &)> &fill) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (int n = 1; n < 100000; ++n) {
        const QString candidate =
            n == 1 ? name : base + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + ext;
        QFile file(folder.filePath(candidate));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const bool ok = fill(file) && file.flush();
            file.close();
            if (!ok) {
                file.remove();
                throw std::runtime_error("write failed");
            }
            return file.fileName();
        }
        if (!QFileInfo::exists(file.fileName()))
            throw std::runtime_error("cannot create file");
    }
    throw std::runtime_error("no free name");
}

QString writeUnique(const QDir &folder, const QString &name, const QByteArray &bytes) {
    return writeUnique(folder, name, [&bytes](QFile &file) { return file.write(bytes) == bytes.size(); });
}

void ensureFolder(const QDir &folder) {
    if (!folder.exists() && !folder.mkpath(QString::fromUtf8(".")))
        throw std::runtime_error("cannot create the Downloads folder");
}

// What copying a file of own storage into the Downloads folder came to.
struct LocalCopy {
    QString path;    // the written file; empty on a failure
    QString failure; // the text for the person
};

// Copies source into folder under name (a worker job: it only touches the disk).
LocalCopy copyIntoFolder(const QString &source, const QString &folderPath, const QString &name) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {{}, QString::fromUtf8("Couldn't read the file. Please try again.")};
    if (in.size() == 0)
        return {{}, QString::fromUtf8("The file is empty.")};
    try {
        const QDir folder(folderPath);
        ensureFolder(folder);
        const QString written = writeUnique(folder, name, [&in](QFile &out) {
            QByteArray chunk;
            while (!(chunk = in.read(1 << 20)).isEmpty()) {
                if (out.write(chunk) != chunk.size())
                    return false;
            }
            return in.error() == QFileDevice::NoError && in.atEnd();
        });
        return {written, {}};
    } catch (...) {
    }
    return {{}, QString::fromUtf8("Couldn't save the file to your Downloads folder.")};
}

} // namespace

QString mediaFileName(const QString &title, const QString &contentType, const QString &kind, const QString &url) {
    QString stem = stemFromTitle(title);
    if (stem.isEmpty()) {
        if (isSongKind(kind))
            stem = QStringLiteral("quillmere-song");
        else if (kind == QLatin1String("video"))
            stem = QStringLiteral("quillmere-video");
        else
            stem = QStringLiteral("quillmere-picture");
    }
    return stem + QLatin1Char('.') + extensionFor(contentType, kind, url);
}

MediaDownloadService::MediaDownloadService() { resetDownloadsFolderFinder(); }

MediaDownloadService &MediaDownloadService::instance() {
    return StaticService<MediaDownloadService>::instance([] { return new MediaDownloadService(); });
}

void MediaDownloadService::setDownloadsFolderFinder(DownloadsFolderFinder finder) {
    m_findDownloads = std::move(finder);
}

void MediaDownloadService::resetDownloadsFolderFinder() {
    m_findDownloads = [] { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); };
}

void MediaDownloadService::setOwnFileFinder(OwnFileFinder finder) { m_findOwnFile = std::move(finder); }

QString MediaDownloadService::downloadsFolder() const {
    try {
        return m_findDownloads ? m_findDownloads() : QString();
    } catch (...) {
        return {};
    }
}

QCoro::Task<QString> MediaDownloadService::saveToDownloads(QString kind, QString title, QString url) {
    const QString ownFile = m_findOwnFile ? m_findOwnFile(url) : QString();
    if (!ownFile.isEmpty()) {
        const QString folderPath = downloadsFolder();
        if (folderPath.isEmpty())
            throw MediaDownloadException(QString::fromUtf8("Couldn't find your Downloads folder."));
        // Named after the stored file, whose name the address carries.
        const QString name = mediaFileName(title, QString(), kind, QUrl::fromLocalFile(ownFile).toString());
        auto job = [ownFile, folderPath, name] { return copyIntoFolder(ownFile, folderPath, name); };
        const LocalCopy copied = co_await runOnWorker(std::move(job));
        if (!copied.failure.isEmpty())
            throw MediaDownloadException(copied.failure);
        const QString written = copied.path;
        co_return written;
    }

    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw MediaDownloadException(
            QString::fromUtf8("This file has no download link yet. Try again once it has finished."));

    const QString folderPath = downloadsFolder();
    if (folderPath.isEmpty())
        throw MediaDownloadException(QString::fromUtf8("Couldn't find your Downloads folder."));

    HttpFetchResult response;
    bool timedOut = false;
    bool failed = false;
    try {
        auto fetching = httpGet(address, kTimeoutMs);
        response = co_await std::move(fetching);
    } catch (const HttpFetchError &e) {
        failed = true;
        timedOut = e.timedOut();
    } catch (...) {
        failed = true;
    }
    if (timedOut)
        throw MediaDownloadException(
            QString::fromUtf8("The download took too long. Check your connection and try again."));
    if (failed)
        throw MediaDownloadException(
            QString::fromUtf8("Couldn't download the file. Check your connection and try again."));
    if (response.statusCode < 200 || response.statusCode > 299)
        throw MediaDownloadException(QString::fromUtf8("Couldn't download the file (the server answered ") +
                                     QString::number(response.statusCode) + QString::fromUtf8(")."));
    if (response.body.isEmpty())
        throw MediaDownloadException(QString::fromUtf8("The download came back empty."));

    const QString name = mediaFileName(title, response.contentType, kind, url);
    try {
        const QDir folder(folderPath);
        ensureFolder(folder);
        co_return writeUnique(folder, name, response.body);
    } catch (...) {
    }
    throw MediaDownloadException(QString::fromUtf8("Couldn't save the file to your Downloads folder."));
}

} // namespace qm
