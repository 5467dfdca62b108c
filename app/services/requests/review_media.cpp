#include "services/requests/review_media.h"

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

} // namespace

QString ownStorageBucket() { return bucketSlot(); }

void setOwnStorageBucket(const QString &bucket) { bucketSlot() = bucket.trimmed(); }

QString ourStoragePath(const QString &address) {
    const QString bucket = ownStorageBucket();
    if (bucket.isEmpty())
        return {};
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty())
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
    QString result = *object;
    while (result.startsWith(QLatin1Char('/')))
        result.remove(0, 1);
    if (result.isEmpty() || result.contains(QLatin1Char('\\')))
        return {};
    for (const QString &part : result.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return {};
    }
    return result;
}

bool isOurStorageUrl(const QString &address) { return !ourStoragePath(address).isEmpty(); }

} // namespace qm
