#pragma once
// Downloaded short videos kept on disk, so a video played or warmed once plays again
// from its local file.
//
// The files live in the person's own cache folder (<user cache>/Quillmere/video_cache,
// made 0700, files 0600), never in the shared temporary folder, and the folder is
// emptied at every sign-out so the next person on this computer finds none of them.
// A file is named after the SHA-1 of its address (40 hex digits + ".mp4") and is
// written as "<name>.part" until the download is whole. Only a complete 200 answer
// becomes a cached video: an error page, a cut-off body or an empty one leave nothing.
//
// A cached file is fresh for 7 days from its last use (every hit renews its time);
// after each download the folder is trimmed, least recently used first, down to
// 600 MiB. Every "now" is the process clock's. Nothing here throws: a failure gives
// none and the caller streams the address instead.

#include "foundation/async.h"

#include <QHash>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace qm {

class VideoCacheService {
public:
    static constexpr qint64 kMaxAgeSeconds = 7LL * 24 * 3600;
    static constexpr qint64 kMaxTotalBytes = 600LL * 1024 * 1024;
    static constexpr qint64 kConnectTimeoutMs = 15'000;
    static constexpr qint64 kReceiveTimeoutMs = 180'000;

    // The process-wide cache; made on first use, when it also arranges to be emptied
    // at sign-out.
    static VideoCacheService &instance();

    // The cache folder (made 0700 on first use).
    QString cacheDir();
    // The file a video address is cached in (whether or not it exists).
    QString fileFor(const QString &url);
    static QString key(const QString &url);

    // The fresh cached file of url, its time renewed; none when there is none.
    std::optional<QString> pathIfFresh(const QString &url);
    // The cached file of url, downloaded first when needed; one download per address
    // at a time, shared by every caller. None when it cannot be had.
    QCoro::Task<std::optional<QString>> download(QString url);
    // Starts download without waiting (nothing for an empty address).
    void prefetch(const QString &url);
    // Deletes stale files, then the least recently used ones down to the size limit.
    QCoro::Task<void> evict();
    // Deletes every cached file and forgets downloads under way (their files are
    // dropped when they end). Run at sign-out.
    void clear();

    bool downloading(const QString &url) const { return m_running.contains(url); }
    // Empties the cache at the next sign-out of the current sign-in service.
    static void followSignOut();

private:
    QCoro::Task<std::optional<QString>> fetch(QString url);

    std::optional<QString> m_folder;
    QHash<QString, Completer<std::optional<QString>>> m_running;
    quint64 m_generation = 0;
};

} // namespace qm
