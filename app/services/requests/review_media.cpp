#include "services/requests/review_media.h"

#include "platform/platform.h"
#include "platform/storage/embedded_object_storage.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <optional>

namespace qm {

namespace {

QString &bucketSlot() {
    static QString bucket;
    return bucket;
}

const QString kStoreHost = QStringLiteral("storage.googleapis.com");
const QString kDownloadHost = QStringLiteral("firebasestorage.googleapis.com");

// Percent-decodes text; none when an escape is malformed or the bytes are not UTF-8.
std::optional<QString> percentDecoded(const QString &text) {
    static const QRegularExpression badEscape(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (text.contains(badEscape))
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    const QString decoded = QString::fromUtf8(bytes);
    if (decoded.toUtf8() != bytes)
        return std::nullopt;
    return decoded;
}

// Empty when the path has an empty text, a backslash or a "." or ".." part between
// slashes; else the path without its leading slashes.
QString reviewMediaCleanObjectPath(QString path) {
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.isEmpty() || path.contains(QLatin1Char('\\')))
        return {};
    for (const QString &part : path.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return {};
    }
    return path;
}

// The object path of a file:// address of this computer's object storage, or empty.
QString reviewMediaLocalObjectPath(const QUrl &url) {
    if (!url.userInfo().isEmpty() || !url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        return {};
    const auto *storage =
        dynamic_cast<const platform::EmbeddedObjectStorage *>(&platform::Platform::instance().storage());
    if (!storage)
        return {};
    const std::optional<QString> file = percentDecoded(url.path(QUrl::FullyEncoded));
    if (!file || !file->startsWith(QLatin1Char('/')))
        return {};
    const QString root = storage->folder() + QStringLiteral("/objects/");
    if (!file->startsWith(root))
        return {};
    // The address must name the object plainly: no "." or ".." parts, no doubled
    // slashes, nothing the storage itself would refuse as an object path.
    const QString object = file->mid(root.size());
    if (reviewMediaCleanObjectPath(object) != object || platform::validateObjectPath(object))
        return {};
    // Judged where it really leads: a link out of the objects folder is not own storage.
    const QFileInfo info(*file);
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    const QString real = info.canonicalFilePath();
    if (!info.isFile() || realRoot.isEmpty() || real.isEmpty() || !real.startsWith(realRoot + QLatin1Char('/')))
        return {};
    return object;
}

} // namespace

QString ownStorageBucket() { return bucketSlot(); }

void setOwnStorageBucket(const QString &bucket) { bucketSlot() = bucket.trimmed(); }

QString ourStoragePath(const QString &address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return {};
    if (url.scheme() == QLatin1String("file"))
        return reviewMediaLocalObjectPath(url);
    const QString bucket = ownStorageBucket();
    if (bucket.isEmpty() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty())
        return {};
    const QString host = url.host().toLower();
    const QString path = url.path(QUrl::FullyEncoded);
    std::optional<QString> object;
    if (host == kStoreHost) {
        static const QRegularExpression pathStyle(QStringLiteral("^/([^/]+)/(.+)$"));
        const auto m = pathStyle.match(path);
        if (!m.hasMatch() || m.captured(1) != bucket)
            return {};
        object = percentDecoded(m.captured(2));
    } else if (host == bucket.toLower() + QLatin1Char('.') + kStoreHost) {
        QString rest = path;
        while (rest.startsWith(QLatin1Char('/')))
            rest.remove(0, 1);
        object = percentDecoded(rest);
    } else if (host == kDownloadHost) {
        static const QRegularExpression download(QStringLiteral("^/v0/b/([^/]+)/o/(.+)$"));
        const auto m = download.match(path);
        if (!m.hasMatch() || m.captured(1) != bucket)
            return {};
        object = percentDecoded(m.captured(2));
    } else {
        return {};
    }
    if (!object)
        return {};
    return reviewMediaCleanObjectPath(*object);
}

bool isOurStorageUrl(const QString &address) { return !ourStoragePath(address).isEmpty(); }

} // namespace qm
