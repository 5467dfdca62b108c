// Playable addresses: a stored path or storage address turned into one the player and
// the downloads can fetch directly, once per address, within 5 s, never failing.

#include "foundation/diagnostics.h"
#include "platform/platform.h"
#include "platform/storage/object_storage.h"
#include "services/music/music_service.h"
#include "services/music/music_wait.h"
#include "services/music/storage_key.h"

#include <QHash>
#include <QUrl>

#include <deque>

namespace qm {

// The resolved addresses of one account, the oldest dropped past the limit; and the
// resolutions running now, which later callers for the same address join.
class PlayableUrlCache {
public:
    static PlayableUrlCache &instance() {
        static PlayableUrlCache cache;
        return cache;
    }

    std::optional<QString> find(const QString &address) {
        sync();
        const auto it = m_entries.constFind(address);
        return it == m_entries.cend() ? std::nullopt : std::optional<QString>(*it);
    }
    void store(const QString &address, const QString &playable) {
        sync();
        if (!m_entries.contains(address))
            m_order.push_back(address);
        m_entries.insert(address, playable);
        while (m_order.size() > static_cast<size_t>(MusicService::kPlayableCacheLimit)) {
            m_entries.remove(m_order.front());
            m_order.pop_front();
        }
    }
    void clear() {
        m_entries.clear();
        m_order.clear();
        m_pending.clear();
    }
    QHash<QString, Completer<QString>> &pending() { return m_pending; }

private:
    // Signed addresses of one account are no business of the next.
    void sync() {
        const QString uid = MusicService::signedInUid();
        if (uid != m_owner) {
            clear();
            m_owner = uid;
        }
    }

    QString m_owner;
    QHash<QString, QString> m_entries;
    std::deque<QString> m_order;
    QHash<QString, Completer<QString>> m_pending;
};

namespace {

// The outcome of one resolution: the address, and whether it is a real resolution
// (cached) or the given address handed back after a failure (not cached).
struct Resolution {
    QString address;
    bool resolved = false;
};

QCoro::Task<QString> downloadUrlOf(QString objectPath) {
    auto asking = platform::Platform::instance().storage().downloadUrl(objectPath);
    const QUrl url = co_await std::move(asking);
    co_return url.toString();
}

QCoro::Task<Resolution> resolveMusicUrl(QString address) {
    try {
        if (MusicService::isSignedDownloadUrl(address))
            co_return Resolution{address, true};
        if (address.startsWith(QLatin1String("gs://"))) {
            const QString object = music::storageKey(address);
            auto asking = downloadUrlOf(object);
            const QString url = co_await std::move(asking);
            co_return Resolution{url, true};
        }
        // A path-style address of the default bucket: the storage API host, the bucket, the object.
        const QUrl parsedAddress(address);
        const QString firstSegment = parsedAddress.path(QUrl::FullyEncoded).section(QLatin1Char('/'), 1, 1);
        if (parsedAddress.host() == QLatin1String(music::kStorageApiHost) &&
            firstSegment.contains(QLatin1String(music::kBucketSuffix))) {
            const QString object = parsedAddress.path(QUrl::FullyEncoded).section(QLatin1Char('/'), 2);
            auto asking = downloadUrlOf(object);
            const QString url = co_await std::move(asking);
            co_return Resolution{url, true};
        }
        if (address.contains(QLatin1String(music::kDownloadHost))) {
            const QUrl parsed(address);
            const QString path = parsed.path(QUrl::FullyEncoded);
            if (!path.contains(QLatin1String("/o/")))
                co_return Resolution{address, false};
            QString object = music::storageKey(address);
            if (!object.startsWith(QLatin1String("music/"))) {
                QStringList parts = object.split(QLatin1Char('/'));
                while (!parts.isEmpty() && parts.first().contains(QLatin1String(music::kBucketSuffix)))
                    parts.removeFirst();
                object = parts.join(QLatin1Char('/'));
            }
            auto asking = downloadUrlOf(object);
            const QString url = co_await std::move(asking);
            co_return Resolution{url, true};
        }
        // Any other web address plays as it is.
        co_return Resolution{address, true};
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[music]"),
                   QStringLiteral("address not resolved: ") + QString::fromUtf8(error.what()));
        co_return Resolution{address, false};
    }
}

QCoro::Task<Resolution> resolveWithTimeout(QString address) {
    // A file on this computer plays as it is.
    if (address.startsWith(QLatin1String("file:")) || address.startsWith(QLatin1Char('/')))
        co_return Resolution{address, true};
    if (!address.startsWith(QLatin1String("http")) && !address.startsWith(QLatin1String("gs://"))) {
        // An object path in the default bucket.
        auto limited = music::withLimit<QString>(downloadUrlOf(address), MusicService::kResolveTimeoutMs,
                                                 QStringLiteral("URL resolution timeout"));
        const QString url = co_await std::move(limited);
        co_return Resolution{url, true};
    }
    if (address.contains(QLatin1String("token=")))
        co_return Resolution{address, true};
    try {
        auto limited = music::withLimit<Resolution>(resolveMusicUrl(address), MusicService::kResolveTimeoutMs,
                                                    QStringLiteral("URL resolution timeout"));
        const Resolution resolution = co_await std::move(limited);
        co_return resolution;
    } catch (const music::WaitTimedOut &) {
        // The unchanged address plays, but is asked for again next time.
        co_return Resolution{address, false};
    }
}

} // namespace

void MusicService::clearPlayableUrls() { PlayableUrlCache::instance().clear(); }

bool MusicService::isSignedDownloadUrl(const QString &address) {
    return address.contains(QLatin1String("token=")) && address.contains(QLatin1String(music::kDownloadHost));
}

std::optional<QString> MusicService::getCachedPlayableUrl(const QString &address) {
    if (isSignedDownloadUrl(address))
        return address;
    return PlayableUrlCache::instance().find(address);
}

QCoro::Task<QString> MusicService::ensurePlayableUrl(QString address) {
    if (isSignedDownloadUrl(address))
        co_return address;
    PlayableUrlCache &cache = PlayableUrlCache::instance();
    if (const std::optional<QString> cached = cache.find(address))
        co_return *cached;
    if (cache.pending().contains(address)) {
        const Completer<QString> running = cache.pending().value(address);
        try {
            const QString joined = co_await running;
            co_return joined;
        } catch (const std::exception &) {
            co_return address;
        }
    }
    Completer<QString> mine;
    cache.pending().insert(address, mine);
    try {
        auto resolving = resolveWithTimeout(address);
        const Resolution resolution = co_await std::move(resolving);
        if (resolution.resolved)
            cache.store(address, resolution.address);
        cache.pending().remove(address);
        mine.complete(resolution.address);
        co_return resolution.address;
    } catch (const std::exception &error) {
        cache.pending().remove(address);
        mine.completeError(std::current_exception());
        log::debug(QStringLiteral("[music]"),
                   QStringLiteral("address not resolved: ") + QString::fromUtf8(error.what()));
        co_return address;
    }
}

} // namespace qm
