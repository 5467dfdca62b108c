#include "services/device/tools/library_tools.h"

#include "core/network_reply.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/device/video/library_upload.h"
#include "services/local/local_service.h"
#include "services/local/media/media_library.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <cmath>

namespace qm {

namespace {

using platform::Platform;

QSet<QString> &trustedHosts() {
    static QSet<QString> hosts;
    return hosts;
}

QString argText(const QVariantMap &args, const char *key) {
    return args.value(QString::fromLatin1(key)).toString().trimmed();
}

int clampedNumber(const QVariant &value, int fallback, int low, int high) {
    const std::optional<qint64> number = isNumber(value) ? truncatedNumber(value) : std::nullopt;
    return static_cast<int>(std::clamp<qint64>(number.value_or(fallback), low, high));
}

std::optional<QString> optionalArgument(const QVariantMap &args, const char *key) {
    const QVariant value = args.value(QString::fromLatin1(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString kindOfExtension(const QString &extension) {
    static const QHash<QString, QString> kinds{
        {"mp4", "video"}, {"mov", "video"},  {"webm", "video"}, {"m4v", "video"},  {"mkv", "video"},
        {"avi", "video"}, {"png", "image"},  {"jpg", "image"},  {"jpeg", "image"}, {"webp", "image"},
        {"gif", "image"}, {"heic", "image"}, {"tif", "image"},  {"tiff", "image"}, {"mp3", "music"},
        {"m4a", "music"}, {"flac", "music"}, {"aac", "music"},  {"ogg", "music"},  {"wav", "sfx"}};
    return kinds.value(extension);
}

QString extensionOfMime(const QString &mime) {
    static const QHash<QString, QString> extensions{
        {"video/mp4", "mp4"},   {"video/quicktime", "mov"}, {"video/webm", "webm"}, {"video/x-matroska", "mkv"},
        {"image/png", "png"},   {"image/jpeg", "jpg"},      {"image/webp", "webp"}, {"image/gif", "gif"},
        {"image/heic", "heic"}, {"audio/mpeg", "mp3"},      {"audio/mp4", "m4a"},   {"audio/aac", "aac"},
        {"audio/flac", "flac"}, {"audio/ogg", "ogg"},       {"audio/wav", "wav"},   {"audio/x-wav", "wav"},
        {"audio/wave", "wav"}};
    return extensions.value(mime);
}

bool fitsAskedKind(const QString &asked, const QString &fetched) {
    if (asked == QLatin1String("image"))
        return fetched == QLatin1String("image");
    if (asked == QLatin1String("video") || asked == QLatin1String("render") || asked == QLatin1String("recording"))
        return fetched == QLatin1String("video");
    if (asked == QLatin1String("music") || asked == QLatin1String("sfx") || asked == QLatin1String("narration"))
        return fetched == QLatin1String("music") || fetched == QLatin1String("sfx");
    return false;
}

// The last part of an address's path: percent-decoded, after any "/" or "\".
QString lastPart(const QString &url) {
    const QUrl parsed(url);
    QString segment = parsed.path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1);
    const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
    if (!decoded.contains(QChar(0xFFFD)))
        segment = decoded;
    return segment.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1);
}

QString accountId() {
    const std::optional<platform::AuthUser> user = Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

// ---- a download that only reaches public addresses ----------------------------------

class FetchError : public std::runtime_error {
public:
    FetchError(const QString &sentence, bool timedOut = false)
        : std::runtime_error(sentence.toStdString()), m_timedOut(timedOut) {}
    bool timedOut() const { return m_timedOut; }

private:
    bool m_timedOut;
};

QString refusedAddress(const QString &host) {
    return QStringLiteral("fetch_to_library only fetches from public addresses, and ") + host +
           QStringLiteral(" is on this computer or a private network. Do not retry it; ask the user for a public "
                          "link to the file.");
}

struct Route {
    QUrl connectTo;   // the address the connection goes to (the checked IP)
    QByteArray host;  // the Host header (the original authority)
    QString verifyAs; // the name the certificate must carry
};

QCoro::Task<QList<QHostAddress>> lookUp(QString host) {
    Completer<QList<QHostAddress>> found;
    QHostInfo::lookupHost(host, QCoreApplication::instance(), [found](const QHostInfo &info) mutable {
        found.complete(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
    });
    co_return co_await found;
}

// Where to connect for url: the address checked to be public, resolved once, so that the
// connection cannot be pointed elsewhere by a second name lookup.
QCoro::Task<Route> routeFor(QUrl url) {
    const QString host = url.host();
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    Route route;
    route.connectTo = url;
    route.host = url.authority(QUrl::FullyEncoded).section(QLatin1Char('@'), -1).toUtf8();
    route.verifyAs = host;
    if (trustedHosts().contains(host + QLatin1Char(':') + QString::number(port)))
        co_return route;
    QHostAddress literal;
    QList<QHostAddress> addresses;
    if (literal.setAddress(host)) {
        addresses << literal;
    } else {
        auto looking = lookUp(host);
        addresses = co_await std::move(looking);
        if (addresses.isEmpty())
            throw FetchError(QStringLiteral("The download failed: ") + host + QStringLiteral(" could not be found."));
    }
    for (const QHostAddress &address : std::as_const(addresses)) {
        if (!LibraryTools::isPublicAddress(address))
            throw FetchError(refusedAddress(host));
    }
    route.connectTo.setHost(addresses.first().toString());
    co_return route;
}

struct Download {
    QString tempFile;
    QString mime;
    qint64 bytes = 0;
    QString extension;
};

// Waits for one signal of a reply, a deadline on the process clock, or the end.
enum class Waited { signal, finished, timedOut };

QCoro::Task<Waited> waitFor(QNetworkReply *reply, const char *what, qint64 timeoutMs) {
    Completer<Waited> done;
    QList<QMetaObject::Connection> connections;
    if (QByteArray(what) == "sent")
        connections << QObject::connect(reply, &QNetworkReply::requestSent, reply,
                                        [done]() mutable { done.complete(Waited::signal); });
    else
        connections << QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                                        [done]() mutable { done.complete(Waited::signal); });
    connections << QObject::connect(reply, &QNetworkReply::finished, reply,
                                    [done]() mutable { done.complete(Waited::finished); });
    const Clock::TimerId timer =
        Clock::instance().schedule(timeoutMs, [done]() mutable { done.complete(Waited::timedOut); });
    const Waited waited = co_await done;
    Clock::instance().cancel(timer);
    for (const auto &connection : std::as_const(connections))
        QObject::disconnect(connection);
    co_return waited;
}

// Aborts and lets go of a reply that nobody took charge of.
struct ReplyOwner {
    QPointer<QNetworkReply> reply;
    bool owned = true;
    ~ReplyOwner() {
        if (!owned || !reply)
            return;
        reply->disconnect();
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
};

QCoro::Task<Download> download(QString address, DeviceToolProgress onProgress) {
    QUrl url(address);
    for (int hop = 0;; ++hop) {
        auto routing = routeFor(url);
        const Route route = co_await std::move(routing);
        QNetworkRequest request(route.connectTo);
        request.setRawHeader("Host", route.host);
        request.setPeerVerifyName(route.verifyAs);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        QPointer<QNetworkReply> reply = net::manager().get(request);
        ReplyOwner owner{reply};

        if (!reply->isFinished()) {
            auto connecting = waitFor(reply, "sent", LibraryTools::kConnectTimeoutMs);
            const Waited sent = co_await std::move(connecting);
            if (sent == Waited::timedOut)
                throw FetchError(QString(), true);
        }
        if (!reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            auto heading = waitFor(reply, "headers", LibraryTools::kHeadersTimeoutMs);
            const Waited headers = co_await std::move(heading);
            if (headers == Waited::timedOut)
                throw FetchError(QString(), true);
        }
        const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusValue.isValid())
            throw FetchError(QStringLiteral("The download failed: ") + reply->errorString());
        const int status = statusValue.toInt();

        if (status >= 300 && status < 400 && reply->hasRawHeader("Location")) {
            if (hop >= LibraryTools::kMaxRedirects)
                throw FetchError(QStringLiteral("The download failed: too many redirects."));
            const QUrl next = url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
            const QString scheme = next.scheme().toLower();
            if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
                (url.scheme() == QLatin1String("https") && scheme == QLatin1String("http")))
                throw FetchError(QStringLiteral("The download failed: the link redirects somewhere that cannot be "
                                                "fetched safely. Ask the user for a direct link to the file."));
            url = next;
            continue;
        }
        if (status < 200 || status > 299) {
            throw FetchError(QStringLiteral("The download failed: HTTP ") + QString::number(status) +
                             QStringLiteral(". The link may have expired \u2014 ask the user to send the file again."));
        }

        Download result;
        result.mime = QString::fromUtf8(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray())
                          .section(QLatin1Char(';'), 0, 0)
                          .trimmed()
                          .toLower();
        result.extension = LibraryTools::extensionFromUrl(url.toString());
        if (kindOfExtension(result.extension).isEmpty())
            result.extension = extensionOfMime(result.mime);
        const QString kind = kindOfExtension(result.extension);
        if (kind.isEmpty()) {
            throw FetchError(
                QStringLiteral("Quillmere does not file that kind of file into the library") +
                (result.extension.isEmpty() ? QString() : QStringLiteral(" (.") + result.extension + QLatin1Char(')')) +
                QStringLiteral(". It handles video, images and audio."));
        }
        const QVariant lengthValue = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 length = lengthValue.isValid() ? lengthValue.toLongLong() : -1;
        if (length > LibraryTools::kMaxFetchBytes) {
            throw FetchError(QStringLiteral("That file is ") +
                             QString::number(static_cast<double>(length) / (1024.0 * 1024.0 * 1024.0), 'f', 1) +
                             QStringLiteral("GB, which is larger than the library accepts."));
        }

        result.tempFile = QDir(QDir::tempPath())
                              .filePath(QStringLiteral("qm-fetch-") + QString::number(Clock::instance().nowUs()) +
                                        QLatin1Char('.') + result.extension);
        auto file = std::make_shared<QFile>(result.tempFile);
        if (!file->open(QIODevice::WriteOnly))
            throw FetchError(QStringLiteral("The download failed: ") + file->errorString());

        // The body streams to the file chunk by chunk; the count stops an endless body.
        qint64 received = 0;
        int lastReported = -1;
        QString failure;
        net::ReplyWait wait(reply.data());
        owner.owned = false; // the wait takes charge of the reply now
        auto drain = [&]() {
            const QByteArray chunk = reply->readAll();
            if (chunk.isEmpty())
                return;
            received += chunk.size();
            if (received > LibraryTools::kMaxFetchBytes) {
                failure = QStringLiteral("That file is larger than the library accepts (8GB).");
                wait.interrupt();
                return;
            }
            if (file->write(chunk) != chunk.size()) {
                failure = QStringLiteral("The download failed: ") + file->errorString();
                wait.interrupt();
                return;
            }
            if (length > 0) {
                const int percent =
                    static_cast<int>(std::floor(100.0 * static_cast<double>(received) / static_cast<double>(length)));
                if (percent >= lastReported + 10) {
                    lastReported = percent / 10 * 10;
                    onProgress({{QStringLiteral("summary"), QStringLiteral("Downloading to this computer")},
                                {QStringLiteral("detail"), QString::number(lastReported) + QLatin1Char('%')},
                                {QStringLiteral("status"), QStringLiteral("running")}});
                }
            }
        };
        wait.track(QObject::connect(reply, &QNetworkReply::readyRead, reply, drain));
        drain();
        auto waiting = wait.wait(LibraryTools::kBodyTimeoutMs);
        const net::WaitEnd end = co_await std::move(waiting);
        if (end == net::WaitEnd::Finished && reply)
            drain();
        file->close();
        const bool broken = end != net::WaitEnd::Finished || !reply || reply->error() != QNetworkReply::NoError;
        if (!failure.isEmpty() || broken)
            QFile::remove(result.tempFile);
        if (!failure.isEmpty())
            throw FetchError(failure);
        if (end == net::WaitEnd::TimedOut)
            throw FetchError(QString(), true);
        if (broken)
            throw FetchError(QStringLiteral("The download failed: ") +
                             (reply ? reply->errorString() : QStringLiteral("the connection ended")));
        result.bytes = received;
        co_return result;
    }
}

QCoro::Task<std::optional<QVariantMap>> thumbFromService(QString address) {
    net::ReplyWait wait(net::manager().get(QNetworkRequest(QUrl(address))));
    auto waiting = wait.wait(30'000);
    const net::WaitEnd end = co_await std::move(waiting);
    QNetworkReply *reply = wait.reply();
    if (end != net::WaitEnd::Finished || !reply ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return std::nullopt;
    const QByteArray bytes = reply->read(LibraryTools::kMaxThumbBytes + 1);
    if (bytes.size() > LibraryTools::kMaxThumbBytes)
        co_return QVariantMap{{QStringLiteral("thumb"), QVariant()},
                              {QStringLiteral("note"), QStringLiteral("thumbnail too large")}};
    co_return QVariantMap{
        {QStringLiteral("thumb"), QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64())}};
}

} // namespace

void LibraryTools::setTrustedHostsForTests(QStringList hosts) {
    trustedHosts() = QSet<QString>(hosts.begin(), hosts.end());
}

bool LibraryTools::isPublicAddress(const QHostAddress &address) {
    QHostAddress candidate = address;
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4); // also unwraps ::ffff:a.b.c.d
    if (isV4)
        candidate = QHostAddress(v4);
    if (candidate.isNull() || candidate.isLoopback() || candidate.isLinkLocal() || candidate.isMulticast() ||
        candidate.isBroadcast() || candidate.isSiteLocal() || candidate.isUniqueLocalUnicast() ||
        candidate == QHostAddress::AnyIPv4 || candidate == QHostAddress::AnyIPv6)
        return false;
    static const QList<QPair<QHostAddress, int>> internal = {
        QHostAddress::parseSubnet(QStringLiteral("0.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("10.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("100.64.0.0/10")),
        QHostAddress::parseSubnet(QStringLiteral("127.0.0.0/8")),
        QHostAddress::parseSubnet(QStringLiteral("169.254.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("172.16.0.0/12")),
        QHostAddress::parseSubnet(QStringLiteral("192.0.0.0/24")),
        QHostAddress::parseSubnet(QStringLiteral("192.168.0.0/16")),
        QHostAddress::parseSubnet(QStringLiteral("198.18.0.0/15")),
        QHostAddress::parseSubnet(QStringLiteral("240.0.0.0/4")),
        QHostAddress::parseSubnet(QStringLiteral("64:ff9b::/96")),
        QHostAddress::parseSubnet(QStringLiteral("2002::/16"))};
    for (const auto &subnet : internal) {
        if (candidate.isInSubnet(subnet))
            return false;
    }
    return true;
}

QString LibraryTools::sizeBand(qint64 bytes) {
    if (bytes <= 0)
        return QStringLiteral("unknown");
    if (bytes < 1'048'576)
        return QStringLiteral("<1MB");
    if (bytes < 52'428'800)
        return QStringLiteral("1-50MB");
    if (bytes < 524'288'000)
        return QStringLiteral("50-500MB");
    if (bytes < 5'368'709'120LL)
        return QStringLiteral("0.5-5GB");
    return QStringLiteral(">5GB");
}

QString LibraryTools::cloudType(const QString &kind) {
    const QString k = kind.trimmed().toLower();
    if (k.startsWith(QLatin1String("vid")))
        return QStringLiteral("video");
    if (k.startsWith(QLatin1String("aud")) || k == QLatin1String("music") || k == QLatin1String("sfx"))
        return QStringLiteral("audio");
    if (k.startsWith(QLatin1String("img")) || k == QLatin1String("image") || k == QLatin1String("render") ||
        k.isEmpty())
        return QStringLiteral("image");
    return k;
}

QString LibraryTools::nameFromUrl(const QString &url) {
    QString part = lastPart(url);
    const qsizetype dot = part.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        part = part.left(dot);
    static const QRegularExpression separators(QStringLiteral("[_-]+"));
    return part.replace(separators, QStringLiteral(" ")).trimmed();
}

QString LibraryTools::extensionFromUrl(const QString &url) {
    const QString part = lastPart(url);
    const qsizetype dot = part.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == part.size() - 1)
        return {};
    static const QRegularExpression notWord(QStringLiteral("[^a-z0-9]"));
    return part.mid(dot + 1).toLower().remove(notWord);
}

QCoro::Task<QVariantMap> LibraryTools::search(QVariantMap args) {
    LocalSearch request;
    request.query = argText(args, "query");
    request.kind = args.contains(QStringLiteral("kind")) ? argText(args, "kind") : QStringLiteral("all");
    for (const QVariant &tag : readList(args, {QStringLiteral("tags")})) {
        const QString t = textForm(tag).trimmed();
        if (!t.isEmpty())
            request.tags << t;
    }
    request.orientation = optionalArgument(args, "orientation");
    request.durationBand = optionalArgument(args, "duration_band");
    request.limit = clampedNumber(args.value(QStringLiteral("limit")), 24, 1, 60);
    request.offset = clampedNumber(args.value(QStringLiteral("offset")), 0, 0, 100'000);
    request.sort = args.contains(QStringLiteral("sort")) ? argText(args, "sort") : QStringLiteral("relevance");

    auto searching = LocalMediaLibrary::search(request);
    const LocalSearchResult found = co_await std::move(searching);
    QVariantList items;
    for (const LocalAsset &asset : found.items) {
        QVariantMap item{{QStringLiteral("id"), asset.id},
                         {QStringLiteral("name"), asset.name},
                         {QStringLiteral("kind"), asset.kind}};
        if (!asset.tags.isEmpty())
            item.insert(QStringLiteral("tags"), asset.tags.mid(0, 6));
        if (asset.durationSec)
            item.insert(QStringLiteral("duration_sec"), *asset.durationSec);
        if (asset.width && asset.height)
            item.insert(QStringLiteral("dimensions"),
                        QString::number(*asset.width) + QLatin1Char('x') + QString::number(*asset.height));
        if (asset.orientation)
            item.insert(QStringLiteral("orientation"), *asset.orientation);
        item.insert(QStringLiteral("size"), sizeBand(asset.bytes));
        if (asset.capturedAt)
            item.insert(QStringLiteral("captured_at"), *asset.capturedAt);
        item.insert(QStringLiteral("score"),
                    asset.vectorScore ? *asset.vectorScore : static_cast<double>(asset.keywordScore));
        item.insert(QStringLiteral("origin"), QStringLiteral("device"));
        items << item;
    }
    QVariantMap answer{{QStringLiteral("total"), found.total},
                       {QStringLiteral("vector_active"), found.vectorSearchActive},
                       {QStringLiteral("fused"), found.fused},
                       {QStringLiteral("items"), items}};
    if (found.note)
        answer.insert(QStringLiteral("note"), *found.note);
    co_return answer;
}

QCoro::Task<QVariantMap> LibraryTools::thumb(QVariantMap args) {
    const QString id = argText(args, "id");
    if (id.isEmpty())
        co_return QVariantMap{{QStringLiteral("error"), QStringLiteral("id is required")}};
    auto previewing = LocalMediaLibrary::preview(id);
    const std::optional<PreviewInfo> preview = co_await std::move(previewing);
    QVariantMap answer{{QStringLiteral("id"), id},
                       {QStringLiteral("thumb"), QVariant()},
                       {QStringLiteral("kind"), preview ? QVariant(preview->kind) : QVariant()}};
    if (!preview || !preview->thumbUrl || preview->thumbUrl->isEmpty())
        co_return answer;
    const QString address = *preview->thumbUrl;
    // The service serves its thumbnails itself, on its own loopback address.
    const std::optional<LocalServiceEndpoint> endpoint = LocalService::instance().endpoint();
    if (endpoint && address.startsWith(endpoint->baseUrl() + QLatin1Char('/'))) {
        auto fetching = thumbFromService(address);
        const std::optional<QVariantMap> fetched = co_await std::move(fetching);
        if (fetched) {
            for (auto it = fetched->cbegin(); it != fetched->cend(); ++it)
                answer.insert(it.key(), it.value());
        }
        co_return answer;
    }
    const QString path = address.startsWith(QLatin1String("file://")) ? QUrl(address).toLocalFile() : address;
    const QFileInfo info(path);
    if (!info.isFile())
        co_return answer;
    if (info.size() > kMaxThumbBytes) {
        answer.insert(QStringLiteral("note"), QStringLiteral("thumbnail too large"));
        co_return answer;
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        answer.insert(QStringLiteral("thumb"),
                      QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(file.readAll().toBase64()));
    co_return answer;
}

QCoro::Task<QVariantMap> LibraryTools::promote(QVariantMap args) {
    QStringList ids;
    for (const QVariant &value : readList(args, {QStringLiteral("ids")})) {
        const QString id = textForm(value).trimmed();
        if (!id.isEmpty())
            ids << id;
    }
    if (ids.isEmpty())
        co_return QVariantMap{{QStringLiteral("error"), QStringLiteral("ids is required")}};
    const QString account = accountId();
    if (account.isEmpty())
        co_return QVariantMap{{QStringLiteral("error"), QStringLiteral("Not signed in.")}};
    if (ids.size() > kMaxPromote) {
        co_return QVariantMap{{QStringLiteral("error"), QStringLiteral("Too many at once (") +
                                                            QString::number(ids.size()) +
                                                            QStringLiteral("). Promote up to 10 per call.")}};
    }
    QVariantList promoted;
    QVariantList failed;
    for (const QString &id : std::as_const(ids)) {
        try {
            auto previewing = LocalMediaLibrary::preview(id);
            const std::optional<PreviewInfo> preview = co_await std::move(previewing);
            if (!preview || preview->path.isEmpty()) {
                failed << QVariantMap{{QStringLiteral("id"), id},
                                      {QStringLiteral("error"), QStringLiteral("not found in the local library")}};
                continue;
            }
            if (!QFileInfo(preview->path).isFile()) {
                failed << QVariantMap{{QStringLiteral("id"), id},
                                      {QStringLiteral("error"), QStringLiteral("the file has moved or been deleted")}};
                continue;
            }
            auto uploading = uploadOwnFile(preview->path, account);
            const Uploaded uploaded = co_await std::move(uploading);
            const QString type = cloudType(preview->kind);
            const platform::DocumentReference document(QStringLiteral("users/") + account +
                                                       QStringLiteral("/generated_media/") + uploaded.digest);
            auto writing = Platform::instance().documents().set(
                document,
                {{QStringLiteral("status"), QStringLiteral("completed")},
                 {QStringLiteral("url"), uploaded.url},
                 {QStringLiteral("type"), type},
                 {QStringLiteral("title"), preview->name},
                 {QStringLiteral("created_at"), platform::FieldValue::serverTimestamp()},
                 {QStringLiteral("workflow_type"), QStringLiteral("library_promote")},
                 {QStringLiteral("source_device_asset_id"), id},
                 {QStringLiteral("sha256"), uploaded.digest}},
                platform::SetOptions::mergeAll());
            co_await std::move(writing);
            promoted << QVariantMap{{QStringLiteral("id"), id},
                                    {QStringLiteral("cloud_id"), QStringLiteral("gm:") + uploaded.digest},
                                    {QStringLiteral("url"), uploaded.url},
                                    {QStringLiteral("name"), preview->name},
                                    {QStringLiteral("kind"), type},
                                    {QStringLiteral("origin"), QStringLiteral("cloud")}};
        } catch (const std::exception &error) {
            failed << QVariantMap{{QStringLiteral("id"), id},
                                  {QStringLiteral("error"), QString::fromUtf8(error.what())}};
        }
    }
    QVariantMap answer{{QStringLiteral("promoted"), promoted}};
    if (!failed.isEmpty())
        answer.insert(QStringLiteral("failed"), failed);
    answer.insert(QStringLiteral("note"),
                  promoted.isEmpty()
                      ? QStringLiteral("Nothing was promoted.")
                      : QString::number(promoted.size()) + QStringLiteral(" asset") +
                            (promoted.size() == 1 ? QString() : QStringLiteral("s")) +
                            QStringLiteral(" now in the cloud library \u2014 searchable and usable in any editor."));
    co_return answer;
}

QCoro::Task<DeviceToolResult> LibraryTools::fetchToLibrary(QVariantMap args, DeviceToolProgress onProgress) {
    const QString address = argText(args, "url");
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        co_return DeviceToolResult::failed(
            QStringLiteral("fetch_to_library needs an http(s) URL. To work with a file already on this computer, use "
                           "local_files \u2014 it is the tool scoped for that."));
    const QString account = accountId();
    if (account.isEmpty())
        co_return DeviceToolResult::failed(
            QStringLiteral("not signed in \u2014 there is no library to file this into"));
    QString title = argText(args, "title");
    if (title.isEmpty())
        title = nameFromUrl(address);
    const QString askedKind = argText(args, "kind").toLower();
    onProgress({{QStringLiteral("summary"), QStringLiteral("Downloading to this computer")},
                {QStringLiteral("detail"), title.isEmpty() ? address : title},
                {QStringLiteral("status"), QStringLiteral("running")}});

    Download fetched;
    try {
        auto downloading = download(address, onProgress);
        fetched = co_await std::move(downloading);
    } catch (const FetchError &error) {
        if (error.timedOut())
            co_return DeviceToolResult::failed(
                QStringLiteral("The download did not finish in time. The connection may be slow or the link may have "
                               "stalled \u2014 it is worth trying once more."));
        co_return DeviceToolResult::failed(QString::fromUtf8(error.what()));
    } catch (const std::exception &error) {
        co_return DeviceToolResult::failed(QStringLiteral("The download failed: ") + QString::fromUtf8(error.what()));
    }
    // Whatever happens from here, the temporary file does not stay behind.
    const QString temp = fetched.tempFile;
    const auto cleanUp = [temp] {
        if (QFileInfo::exists(temp))
            QFile::remove(temp);
    };
    if (fetched.bytes == 0) {
        cleanUp();
        co_return DeviceToolResult::failed(QStringLiteral("The download produced an empty file."));
    }
    QString kind = kindOfExtension(fetched.extension);
    if (!askedKind.isEmpty() && fitsAskedKind(askedKind, kind))
        kind = askedKind;
    if (title.isEmpty())
        title = QStringLiteral("Fetched ") + kind;

    SaveRender options;
    options.kind = kind;
    options.extension = fetched.extension;
    auto saving = MediaLibrary::saveRender(Clock::instance().now().toLocalTime(), temp,
                                           QStringLiteral("fetch_to_library"), title, account, options);
    const std::optional<MediaItem> item = co_await std::move(saving);
    cleanUp();
    if (!item)
        co_return DeviceToolResult::failed(
            QStringLiteral("The file downloaded but could not be filed into the library."));
    onProgress({{QStringLiteral("summary"), QStringLiteral("Saved to your library")},
                {QStringLiteral("detail"), item->title},
                {QStringLiteral("status"), QStringLiteral("completed")}});
    co_return DeviceToolResult::answer(
        {{QStringLiteral("ok"), true},
         {QStringLiteral("title"), item->title},
         {QStringLiteral("kind"), item->kind},
         {QStringLiteral("path"), item->localPath},
         {QStringLiteral("library_path"), item->libraryPath},
         {QStringLiteral("bytes"), item->bytes},
         {QStringLiteral("note"),
          QStringLiteral("Filed into the local library on this computer. It is NOT in the cloud \u2014 use "
                         "library_promote if the user wants it there. To put it on a timeline, use "
                         "start_project_from_media with the original URL.")}});
}

} // namespace qm
