#include "services/reels/video_cache_service.h"

#include "core/account_scope.h"
#include "core/network_reply.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimeZone>

#include <algorithm>
#include <vector>

namespace qm {

namespace {

const QString cacheKTag = QStringLiteral("[VideoCache]");

// A regular file of ours: links are never followed, whoever planted them.
bool cacheIsPlainFile(const QFileInfo &info) { return info.exists() && info.isFile() && !info.isSymLink(); }

void cacheRemoveQuietly(const QString &path) {
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        QFile::remove(path);
}

bool cacheTouch(const QString &path, const QDateTime &when) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.setFileTime(when, QFileDevice::FileModificationTime);
}

struct cacheCached {
    QString path;
    qint64 size = 0;
    qint64 modifiedMs = 0;
};

// The eviction itself, on a worker: only finished ".mp4" files directly in folder.
void cacheTrimFolder(const QString &folder, qint64 nowMs) {
    std::vector<cacheCached> kept;
    QDirIterator it(folder, {QStringLiteral("*.mp4")}, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        if (!cacheIsPlainFile(info))
            continue;
        const qint64 modified = info.lastModified().toMSecsSinceEpoch();
        if (nowMs - modified > VideoCacheService::kMaxAgeSeconds * 1000) {
            QFile::remove(path);
            continue;
        }
        kept.push_back({path, info.size(), modified});
    }
    qint64 total = 0;
    for (const cacheCached &c : kept)
        total += c.size;
    if (total <= VideoCacheService::kMaxTotalBytes)
        return;
    std::sort(kept.begin(), kept.end(),
              [](const cacheCached &a, const cacheCached &b) { return a.modifiedMs < b.modifiedMs; });
    for (const cacheCached &c : kept) {
        if (total <= VideoCacheService::kMaxTotalBytes)
            break;
        if (QFile::remove(c.path))
            total -= c.size;
    }
}

} // namespace

VideoCacheService &VideoCacheService::instance() {
    static VideoCacheService *service = new VideoCacheService();
    return *service;
}

void VideoCacheService::followSignOut() {
    // Bound again before each download: the sign-in service the files were fetched
    // under is the one whose sign-out must empty them.
    clearAtSignOut(QStringLiteral("video-cache"), [] { instance().clear(); });
}

QString VideoCacheService::cacheDir() {
    if (!m_folder) {
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (base.isEmpty())
            base = platform::productLocalDir() + QStringLiteral("/cache");
        const QString folder = QDir(base).filePath(QStringLiteral("Quillmere/video_cache"));
        platform::makePrivateFolder(folder);
        platform::narrowToOwner(folder);
        m_folder = folder;
    }
    QString folder = *m_folder;
    return folder;
}

QString VideoCacheService::key(const QString &url) {
    return QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString VideoCacheService::fileFor(const QString &url) {
    return QDir(cacheDir()).filePath(key(url) + QStringLiteral(".mp4"));
}

std::optional<QString> VideoCacheService::pathIfFresh(const QString &url) {
    if (url.isEmpty())
        return std::nullopt;
    const QString path = fileFor(url);
    const QFileInfo info(path);
    if (!cacheIsPlainFile(info) || info.size() == 0)
        return std::nullopt;
    const QDateTime now = Clock::instance().now();
    if (info.lastModified().msecsTo(now) > kMaxAgeSeconds * 1000) {
        QFile::remove(path);
        return std::nullopt;
    }
    cacheTouch(path, now);
    return path;
}

QCoro::Task<std::optional<QString>> VideoCacheService::download(QString url) {
    if (url.isEmpty())
        co_return std::nullopt;
    if (std::optional<QString> fresh = pathIfFresh(url))
        co_return fresh;
    if (m_running.contains(url)) {
        const Completer<std::optional<QString>> running = m_running.value(url);
        std::optional<QString> shared = co_await running;
        co_return shared;
    }
    followSignOut();
    Completer<std::optional<QString>> done;
    m_running.insert(url, done);
    const quint64 generation = m_generation;
    std::optional<QString> result;
    try {
        auto fetching = fetch(url);
        result = co_await std::move(fetching);
    } catch (const std::exception &error) {
        log::debug(cacheKTag, QStringLiteral("download failed: ") + QString::fromUtf8(error.what()));
    }
    // A sign-out meanwhile forgot this download (and may have seen a newer one start).
    if (generation == m_generation)
        m_running.remove(url);
    done.complete(result);
    co_return result;
}

void VideoCacheService::prefetch(const QString &url) {
    if (url.isEmpty())
        return;
    spawn(download(url));
}

QCoro::Task<std::optional<QString>> VideoCacheService::fetch(QString url) {
    const quint64 generation = m_generation;
    const QString target = fileFor(url);
    const QString partial = target + QStringLiteral(".part");
    cacheRemoveQuietly(partial);

    const QUrl address(url);
    if (!address.isValid() || address.isRelative())
        co_return std::nullopt;
    auto file = std::make_shared<QFile>(partial);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate) || !file->setPermissions(platform::kOwnerOnlyFile))
        co_return std::nullopt;

    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = net::manager().get(request);
    net::ReplyWait wait(reply);
    bool failed = false;
    auto answered = std::make_shared<bool>(false);
    auto drain = [&]() {
        QNetworkReply *r = wait.reply();
        if (!r || failed)
            return;
        const QByteArray chunk = r->readAll();
        if (!chunk.isEmpty() && file->write(chunk) != chunk.size()) {
            failed = true;
            wait.interrupt();
        }
    };
    wait.track(QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [answered] { *answered = true; }));
    wait.track(QObject::connect(reply, &QNetworkReply::readyRead, reply, drain));
    // No answer at all within the connect time-out ends the download early.
    // The clock may be gone by the time the answer ends (a test's virtual clock): it is
    // only touched again while it lives.
    Clock *clock = &Clock::instance();
    const std::weak_ptr<void> clockAlive = clock->lifetime();
    const Clock::TimerId connectTimer = clock->schedule(kConnectTimeoutMs, [answered, w = &wait]() {
        if (!*answered)
            w->interrupt();
    });
    auto waiting = wait.wait(kReceiveTimeoutMs);
    const net::WaitEnd end = co_await std::move(waiting);
    if (!clockAlive.expired())
        clock->cancel(connectTimer);
    QNetworkReply *r = wait.reply();
    if (end == net::WaitEnd::Finished && r)
        drain();
    file->close();

    bool whole = !failed && end == net::WaitEnd::Finished && r && r->error() == QNetworkReply::NoError &&
                 r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    if (whole && r) {
        const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() != QFileInfo(partial).size())
            whole = false;
    }
    if (!whole || QFileInfo(partial).size() == 0 || generation != m_generation) {
        cacheRemoveQuietly(partial);
        co_return std::nullopt;
    }
    cacheRemoveQuietly(target);
    if (!QFile::rename(partial, target)) {
        cacheRemoveQuietly(partial);
        co_return std::nullopt;
    }
    spawn(evict());
    co_return target;
}

QCoro::Task<void> VideoCacheService::evict() {
    const QString folder = cacheDir();
    const qint64 nowMs = Clock::instance().nowMs();
    auto job = [folder, nowMs] { cacheTrimFolder(folder, nowMs); };
    try {
        co_await runOnWorker(std::move(job));
    } catch (const std::exception &error) {
        log::debug(cacheKTag, QStringLiteral("eviction stopped: ") + QString::fromUtf8(error.what()));
    }
}

void VideoCacheService::clear() {
    ++m_generation;
    m_running.clear();
    const QString folder = cacheDir();
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext())
        QFile::remove(it.next());
    log::debug(cacheKTag, QStringLiteral("emptied at sign-out"));
}

} // namespace qm
