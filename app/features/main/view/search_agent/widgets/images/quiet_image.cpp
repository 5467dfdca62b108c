#include "features/main/view/search_agent/widgets/images/quiet_image.h"

#include "core/network_reply.h"
#include "features/main/view/search_agent/widgets/media/media_address.h"
#include "foundation/async.h"

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <list>

namespace qm {

namespace {

struct QuietEntry {
    QImage image;
    QSize original;
    int pins = 0;
};

// The decoded pictures by "<width>|<address>", least recently used first in the order
// list; a picture a loader shows is pinned and never let go while shown. The provider
// reads it from the scene graph's loader thread, hence the lock.
class QuietCache {
public:
    static QuietCache &instance() {
        static QuietCache cache;
        return cache;
    }
    std::optional<QuietEntry> find(const QString &key) {
        QMutexLocker lock(&m_mutex);
        auto it = m_entries.find(key);
        if (it == m_entries.end())
            return std::nullopt;
        touch(key);
        return *it;
    }
    void put(const QString &key, const QImage &image, QSize original) {
        QMutexLocker lock(&m_mutex);
        if (m_entries.contains(key))
            return;
        m_entries.insert(key, QuietEntry{image, original, 0});
        m_order.push_back(key);
        m_bytes += image.sizeInBytes();
        trim();
    }
    void pin(const QString &key, int by) {
        QMutexLocker lock(&m_mutex);
        auto it = m_entries.find(key);
        if (it != m_entries.end())
            it->pins += by;
        if (by < 0)
            trim();
    }
    QImage image(const QString &key) {
        QMutexLocker lock(&m_mutex);
        return m_entries.value(key).image;
    }
    void clear() {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->pins == 0) {
                m_bytes -= it->image.sizeInBytes();
                m_order.remove(it.key());
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    void touch(const QString &key) {
        m_order.remove(key);
        m_order.push_back(key);
    }
    void trim() {
        for (auto it = m_order.begin(); it != m_order.end() && m_bytes > QuietImageLoader::kCacheBytes;) {
            auto entry = m_entries.find(*it);
            if (entry != m_entries.end() && entry->pins > 0) {
                ++it;
                continue;
            }
            if (entry != m_entries.end()) {
                m_bytes -= entry->image.sizeInBytes();
                m_entries.erase(entry);
            }
            it = m_order.erase(it);
        }
    }
    QMutex m_mutex;
    QHash<QString, QuietEntry> m_entries;
    std::list<QString> m_order;
    qint64 m_bytes = 0;
};

// Keys travel in the image address as numbers, so no address needs escaping.
class QuietKeyNumbers {
public:
    static QuietKeyNumbers &instance() {
        static QuietKeyNumbers numbers;
        return numbers;
    }
    QString idOf(const QString &key) {
        QMutexLocker lock(&m_mutex);
        auto it = m_ids.find(key);
        if (it == m_ids.end()) {
            it = m_ids.insert(key, QString::number(++m_next));
            m_keys.insert(*it, key);
        }
        return *it;
    }
    QString keyOf(const QString &id) {
        QMutexLocker lock(&m_mutex);
        return m_keys.value(id);
    }

private:
    QMutex m_mutex;
    QHash<QString, QString> m_ids;
    QHash<QString, QString> m_keys;
    quint64 m_next = 0;
};

class QuietProvider : public QQuickImageProvider {
public:
    QuietProvider() : QQuickImageProvider(QQmlImageProviderBase::Image) {}
    QImage requestImage(const QString &id, QSize *size, const QSize &) override {
        const QImage image = QuietCache::instance().image(QuietKeyNumbers::instance().keyOf(id));
        if (size)
            *size = image.size();
        return image;
    }
};

QString quietKeyFor(const QString &address, int width, int coverHeight = 0) {
    const QString size =
        coverHeight > 0 && width > 0 ? QStringLiteral("%1x%2").arg(width).arg(coverHeight) : QString::number(width);
    return size + QLatin1Char('|') + address;
}

} // namespace

QuietImageLoader::QuietImageLoader(QObject *parent) : QObject(parent) {}

QuietImageLoader::~QuietImageLoader() {
    *m_alive = false;
    if (!m_pinned.isEmpty())
        QuietCache::instance().pin(m_pinned, -1);
}

void QuietImageLoader::setAddress(const QString &address) {
    if (address == m_address)
        return;
    m_address = address;
    Q_EMIT addressChanged();
    restart();
}

void QuietImageLoader::setDecodeWidth(int width) {
    if (width == m_decodeWidth)
        return;
    m_decodeWidth = width;
    Q_EMIT addressChanged();
    restart();
}

void QuietImageLoader::setCoverHeight(int height) {
    if (height == m_coverHeight)
        return;
    m_coverHeight = height;
    Q_EMIT addressChanged();
    restart();
}

void QuietImageLoader::componentComplete() {
    m_complete = true;
    if (QQmlEngine *engine = qmlEngine(this); engine && !engine->imageProvider(QStringLiteral("quiet")))
        engine->addImageProvider(QStringLiteral("quiet"), new QuietProvider);
    restart();
}

bool QuietImageLoader::cached(const QString &address, int decodeWidth, int coverHeight) {
    return QuietCache::instance().find(quietKeyFor(address, decodeWidth, coverHeight)).has_value();
}

void QuietImageLoader::clearCache() { QuietCache::instance().clear(); }

namespace {

// Decodes bytes at the size scaledFor gives for the file's own size (an invalid size
// when it is unknown); scaledFor answers the file's size to keep it.
QImage decodeScaled(const QByteArray &bytes, QSize *original, const std::function<QSize(QSize)> &scaledFor) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (original)
        *original = size;
    if (size.isValid() && !size.isEmpty()) {
        const QSize scaled = scaledFor(size);
        if (scaled != size)
            reader.setScaledSize(scaled);
    }
    QImage image = reader.read();
    if (original && !size.isValid())
        *original = image.size();
    return image;
}

} // namespace

QImage QuietImageLoader::decode(const QByteArray &bytes, int maxWidth, QSize *original) {
    return decodeScaled(bytes, original, [maxWidth](QSize size) {
        if (maxWidth <= 0 || size.width() <= maxWidth)
            return size;
        return QSize(maxWidth, qMax(1, int(qint64(size.height()) * maxWidth / size.width())));
    });
}

QImage QuietImageLoader::decodeCovering(const QByteArray &bytes, QSize box, QSize *original) {
    const QImage image = decodeScaled(bytes, original, [box](QSize size) {
        if (box.isEmpty())
            return size;
        // The smallest scale that covers the box, never above the file's own size.
        const double scale =
            std::min(1.0, std::max(double(box.width()) / size.width(), double(box.height()) / size.height()));
        return QSize(qMax(1, qRound(size.width() * scale)), qMax(1, qRound(size.height() * scale)));
    });
    if (image.isNull() || box.isEmpty())
        return image;
    const QSize cut = image.size().boundedTo(box);
    if (cut == image.size())
        return image;
    return image.copy(QRect(QPoint((image.width() - cut.width()) / 2, (image.height() - cut.height()) / 2), cut));
}

void QuietImageLoader::setResult(int status, const QString &key) {
    if (!m_pinned.isEmpty())
        QuietCache::instance().pin(m_pinned, -1);
    m_pinned.clear();
    m_source.clear();
    m_size = {};
    m_originalSize = {};
    if (status == Ready) {
        if (const auto entry = QuietCache::instance().find(key)) {
            QuietCache::instance().pin(key, 1);
            m_pinned = key;
            m_source = QStringLiteral("image://quiet/") + QuietKeyNumbers::instance().idOf(key);
            m_size = entry->image.size();
            m_originalSize = entry->original;
        } else {
            status = Error;
        }
    }
    m_status = status;
    Q_EMIT statusChanged();
}

void QuietImageLoader::restart() {
    // Once per turn of the event loop, after the bindings that changed the address or
    // the width have settled.
    if (!m_complete || m_restartQueued)
        return;
    m_restartQueued = true;
    QMetaObject::invokeMethod(this, &QuietImageLoader::restartNow, Qt::QueuedConnection);
}

void QuietImageLoader::restartNow() {
    m_restartQueued = false;
    ++m_generation;
    const QString address = m_address.trimmed();
    if (address.isEmpty()) {
        setResult(Null, {});
        return;
    }
    const QString key = quietKeyFor(address, m_decodeWidth, m_coverHeight);
    if (QuietCache::instance().find(key)) {
        setResult(Ready, key);
        return;
    }
    if (!resolveMediaUrl(address)) {
        setResult(Error, {});
        return;
    }
    setResult(Loading, {});
    spawn(load(address, m_decodeWidth, m_coverHeight, m_generation));
}

QCoro::Task<void> QuietImageLoader::load(QString address, int width, int coverHeight, quint64 generation) {
    const std::shared_ptr<bool> alive = m_alive;
    QByteArray bytes;
    bool fetched = false;
    const QString file = ownStorageFile(address);
    if (!file.isEmpty()) {
        auto reading = runOnWorker([file] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        });
        bytes = co_await std::move(reading);
        fetched = !bytes.isEmpty();
    } else {
        net::ReplyWait wait(net::manager().get(QNetworkRequest(QUrl(address))));
        const net::WaitEnd end = co_await wait.wait(kFetchTimeoutMs);
        if (end == net::WaitEnd::Finished && wait.reply() && wait.reply()->error() == QNetworkReply::NoError) {
            bytes = wait.reply()->readAll();
            fetched = true;
        }
    }
    if (!*alive || generation != m_generation)
        co_return;
    const QString key = quietKeyFor(address, width, coverHeight);
    if (fetched) {
        auto decoding = runOnWorker([bytes, width, coverHeight] {
            QSize original;
            QImage image = coverHeight > 0 && width > 0 ? decodeCovering(bytes, QSize(width, coverHeight), &original)
                                                        : decode(bytes, width, &original);
            return std::make_pair(image, original);
        });
        const auto [image, original] = co_await std::move(decoding);
        if (!*alive || generation != m_generation)
            co_return;
        if (!image.isNull()) {
            QuietCache::instance().put(key, image, original);
            setResult(Ready, key);
            co_return;
        }
    }
    setResult(Error, {});
}

} // namespace qm
