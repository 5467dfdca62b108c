#include "core/qml_picture_cache.h"

#include "foundation/clock.h"
#include "platform/paths.h"

#include <QAbstractNetworkCache>
#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QThread>

namespace qm {

namespace {

// Keeps the pictures the network answered; one that came without a time to keep it
// (no max-age, no Expires) is kept for kKeptDays.
class PictureDiskCache : public QNetworkDiskCache {
public:
    using QNetworkDiskCache::QNetworkDiskCache;

    QIODevice *prepare(const QNetworkCacheMetaData &metaData) override {
        if (metaData.expirationDate().isValid())
            return QNetworkDiskCache::prepare(metaData);
        QNetworkCacheMetaData kept(metaData);
        kept.setExpirationDate(Clock::instance().now().addDays(QmlPictureCache::kKeptDays));
        return QNetworkDiskCache::prepare(kept);
    }
};

// Reads a picture from the disk cache while it is kept there, without asking the web
// server again; the network is asked for pictures the cache does not hold or holds no
// longer, and what it answers is kept by its rules (no "no-store" answers, no failures).
class CachedPictureAccess : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &original, QIODevice *data) override {
        QAbstractNetworkCache *pictures = cache();
        if (op != GetOperation || !pictures || original.attribute(QNetworkRequest::CacheLoadControlAttribute).isValid())
            return QNetworkAccessManager::createRequest(op, original, data);
        const QNetworkCacheMetaData held = pictures->metaData(original.url());
        if (!held.isValid() || !held.saveToDisk() || !held.expirationDate().isValid() ||
            held.expirationDate() <= Clock::instance().now())
            return QNetworkAccessManager::createRequest(op, original, data);
        QNetworkRequest request(original);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysCache);
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

} // namespace

QmlPictureCache::QmlPictureCache(QString folder) : m_folder(std::move(folder)) {}

QString QmlPictureCache::defaultFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        base = platform::productLocalDir() + QStringLiteral("/cache");
    return QDir(base).filePath(QStringLiteral("Quillmere/pictures"));
}

QNetworkAccessManager *QmlPictureCache::create(QObject *parent) {
    const bool mainThread = QCoreApplication::instance() && QThread::currentThread() == qApp->thread();
    if (mainThread || m_folder.isEmpty() || m_cacheGiven.exchange(true))
        return new QNetworkAccessManager(parent);
    auto *manager = new CachedPictureAccess(parent);
    if (platform::makePrivateFolder(m_folder)) {
        auto *cache = new PictureDiskCache(manager);
        cache->setCacheDirectory(m_folder);
        cache->setMaximumCacheSize(kMaxBytes);
        manager->setCache(cache);
    }
    return manager;
}

} // namespace qm
