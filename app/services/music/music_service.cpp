#include "services/music/music_service.h"

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/file_write.h"
#include "platform/kv/settings_box.h"
#include "platform/paths.h"
#include "platform/platform.h"
#include "services/avatar/live_avatar_names.h"
#include "services/music/stored_songs.h"
#include "services/storage/disk_space_watch.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <mutex>
#include <vector>

namespace qm {

namespace {

// The track record shows the avatars' live names from the table this service keeps
// current.
const bool kAvatarNamesInstalled = [] {
    MusicTrack::liveAvatarName = [](const QString &avatarId) { return LiveAvatarNames::name(avatarId); };
    return true;
}();

QList<MusicTrack> firstOf(const QList<MusicTrack> &tracks, int limit) { return tracks.mid(0, std::max(0, limit)); }

QList<MusicTrack> filteredBefore(const QList<MusicTrack> &tracks, const std::optional<QString> &startAfterDate) {
    if (tracks.isEmpty() || !startAfterDate)
        return tracks;
    const std::optional<QDateTime> cut = music::parseIso(*startAfterDate);
    if (!cut)
        return tracks;
    QList<MusicTrack> kept;
    for (const MusicTrack &track : tracks) {
        if (track.createdAt && *track.createdAt < *cut)
            kept << track;
    }
    return kept;
}

QStringList avatarIdsOf(const QList<MusicTrack> &tracks) {
    // A library is mostly one avatar's songs in runs: a repeat of the last id is left
    // out, as the readers of the list keep each id once anyway.
    QStringList ids;
    for (const MusicTrack &track : tracks) {
        if (track.avatarId && (ids.isEmpty() || ids.constLast() != *track.avatarId))
            ids << *track.avatarId;
    }
    return ids;
}

platform::SettingsBox *openSettings() {
    platform::SettingsBox &box = platform::Platform::instance().settings();
    return box.isOpen() ? &box : nullptr;
}

// Follows sign-in changes so that an account change empties the caches at once.
struct AccountWatch {
    QPointer<platform::AuthService> followed;
    platform::AuthStateFollower follower;
};

AccountWatch &accountWatch() {
    static AccountWatch watch;
    return watch;
}

// One live library stream: open until its listener cancels.
struct LibraryWatch {
    bool open = true;
    std::shared_ptr<platform::ListenerRegistration> listener;
    // The tracks of the listener's last result as parsed (before the generations in
    // flight are merged): a new result takes the unchanged documents' tracks from here.
    QList<MusicTrack> last;
};

// The disk copy of the library, given to a live stream when it arrives before the
// first cloud list.
QCoro::Task<void> giveDiskCopy(QString uid, std::shared_ptr<LibraryWatch> watch,
                               StreamHandlers<QList<MusicTrack>> handlers) {
    auto loading = MusicService::loadCachedTracksFromDisk();
    co_await std::move(loading);
    if (watch->open && MusicService::signedInUid() == uid && MusicService::cachedTracks &&
        !MusicService::cachedTracks->isEmpty() && handlers.onValue)
        handlers.onValue(MusicService::mergeExecutionScopedTracks(*MusicService::cachedTracks));
}

} // namespace

MusicLibraryUpdates &MusicLibraryUpdates::instance() { return StaticService<MusicLibraryUpdates>::instance(); }

QString MusicService::signedInUid() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

QString MusicService::documentsDir() { return platform::productLocalDir(); }

QString MusicService::tracksCacheDir(const QString &uid) {
    const QString folder =
        documentsDir() + QStringLiteral("/music_tracks_cache/") + QString::fromUtf8(QUrl::toPercentEncoding(uid));
    platform::makePrivateFolder(folder);
    return folder;
}

QString MusicService::diskTrackCountKey(const std::optional<QString> &uid) {
    return QStringLiteral("music_disk_cache_track_count:") + uid.value_or(QStringLiteral("signed-out"));
}

void MusicService::ensureCacheUser() {
    const QString uid = signedInUid();
    const std::optional<QString> current = uid.isEmpty() ? std::nullopt : std::optional<QString>(uid);
    if (cacheUserId != current) {
        clearCache();
        cacheUserId = current;
    }
    AccountWatch &watch = accountWatch();
    platform::AuthService *auth = &platform::Platform::instance().auth();
    if (watch.followed != auth) {
        watch.followed = auth;
        watch.follower.follow(
            *auth, &MusicLibraryUpdates::instance(), [](const std::optional<platform::AuthUser> &user) {
                const std::optional<QString> next = user ? std::optional<QString>(user->uid) : std::nullopt;
                if (cacheUserId != next) {
                    clearCache();
                    cacheUserId = next;
                }
            });
    }
}

void MusicService::clearCache() {
    cachedTracks.reset();
    cacheTime.reset();
    cacheLoaded = false;
    executionScopedTracks.clear();
    s_batchIds.clear();
    try {
        if (platform::SettingsBox *box = openSettings())
            box->remove(diskTrackCountKey(cacheUserId));
    } catch (const std::exception &) {
        // The count only speeds up the first screen; losing it is harmless.
    }
}

void MusicService::resetForTests() {
    clearCache();
    cacheUserId.reset();
    s_rememberedReadyCount = 0;
    clearPlayableUrls();
    accountWatch().follower.stop();
    accountWatch().followed = nullptr;
}

void MusicService::sortTracks(QList<MusicTrack> &tracks) {
    // The order is worked out on small keys and the tracks are moved once: a track is a
    // large record, and a library of ten thousand took a merge sort's many moves of them.
    struct Key {
        bool generating;
        qint64 created; // a missing creation counts as 1970; an unreadable one before all
        qsizetype at;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(tracks.size()));
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const MusicTrack &track = std::as_const(tracks).at(i);
        qint64 created = 0;
        if (track.createdAt)
            created =
                track.createdAt->isValid() ? track.createdAt->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        keys.push_back({track.isGenerating(), created, i});
    }
    const auto before = [](const Key &a, const Key &b) {
        if (a.generating != b.generating)
            return a.generating;
        return a.created > b.created;
    };
    // A list already in order stays shared with its other holders: sorting it would
    // copy every track.
    if (std::is_sorted(keys.begin(), keys.end(), before))
        return;
    // The store gives the days oldest first and each day's songs as they were made, so
    // the list mostly comes as stretches in exactly the reverse order. Each such stretch
    // is turned round with its equal keys kept in their order, which is what a stable
    // sort does to it; a list that is one stretch (the usual library) is then in order,
    // and any other is sorted from there, its equal keys still in their first order.
    const auto equal = [&before](const Key &a, const Key &b) { return !before(a, b) && !before(b, a); };
    for (auto run = keys.begin(); run != keys.end();) {
        auto end = run + 1;
        while (end != keys.end() && !before(*(end - 1), *end))
            ++end;
        if (end - run > 1) {
            std::reverse(run, end);
            for (auto same = run; same != end;) {
                auto next = same + 1;
                while (next != end && equal(*same, *next))
                    ++next;
                std::reverse(same, next);
                same = next;
            }
        }
        run = end;
    }
    if (!std::is_sorted(keys.begin(), keys.end(), before))
        std::stable_sort(keys.begin(), keys.end(), before);
    QList<MusicTrack> sorted;
    sorted.reserve(tracks.size());
    for (const Key &key : keys)
        sorted.append(std::move(tracks[key.at]));
    tracks = std::move(sorted);
}

QList<MusicTrack> MusicService::mergedLibrarySnapshot() {
    ensureCacheUser();
    return mergeExecutionScopedTracks(cachedTracks.value_or(QList<MusicTrack>()));
}

bool MusicService::hasCachedTracks() {
    ensureCacheUser();
    if (cachedTracks && !cachedTracks->isEmpty())
        return true;
    if (hasExecutionScopedTracks())
        return true;
    return hasPersistedTracks();
}

bool MusicService::hasPersistedTracks() {
    ensureCacheUser();
    try {
        platform::SettingsBox *box = openSettings();
        if (!box)
            return false;
        const QVariant count = box->get(diskTrackCountKey(cacheUserId));
        return isWholeNumber(count) && count.toLongLong() > 0;
    } catch (const std::exception &) {
        return false;
    }
}

QCoro::Task<QList<MusicTrack>> MusicService::listUserMusic(int limit, bool forceRefresh,
                                                           std::optional<QString> startAfterDate) {
    const QString uid = signedInUid();
    ensureCacheUser();
    if (uid.isEmpty())
        co_return QList<MusicTrack>();
    const QList<MusicTrack> inFlight = mergeExecutionScopedTracks({});
    const bool valid = cachedTracks && cacheTime && cacheTime->msecsTo(Clock::instance().now()) < kCacheValidMs;
    QList<MusicTrack> result;
    bool served = false;
    if (!forceRefresh && valid) {
        result = firstOf(filteredBefore(mergeExecutionScopedTracks(*cachedTracks), startAfterDate), limit);
        served = true;
    } else if (!forceRefresh && !inFlight.isEmpty()) {
        result = firstOf(inFlight, limit);
        served = true;
    }
    if (!served) {
        try {
            const platform::Query query =
                platform::CollectionReference(QStringLiteral("users/") + uid + QStringLiteral("/music"))
                    .orderBy(platform::kDocumentIdField, true)
                    .limit(2LL * std::max(1, limit));
            auto reading = platform::Platform::instance().documents().query(query);
            const platform::QuerySnapshot snapshot = co_await std::move(reading);
            if (signedInUid() != uid)
                co_return QList<MusicTrack>();
            ensureCacheUser();
            QList<MusicTrack> tracks = parseLibraryDocuments(snapshot.documents);
            sortTracks(tracks);
            cachedTracks = tracks;
            cacheTime = Clock::instance().now();
            cacheLoaded = true;
            result = tracks.isEmpty()
                         ? QList<MusicTrack>()
                         : firstOf(filteredBefore(mergeExecutionScopedTracks(tracks), startAfterDate), limit);
        } catch (const std::exception &error) {
            log::debug(QStringLiteral("[music]"),
                       QStringLiteral("library read failed: ") + QString::fromUtf8(error.what()));
            result = cachedTracks ? firstOf(mergeExecutionScopedTracks(*cachedTracks), limit)
                                  : firstOf(mergeExecutionScopedTracks({}), limit);
        }
    }
    auto naming = LiveAvatarNames::load(avatarIdsOf(result));
    co_await std::move(naming);
    if (signedInUid() != uid)
        co_return QList<MusicTrack>();
    co_return result;
}

QCoro::Task<void> MusicService::loadCachedTracksFromDisk() {
    try {
        ensureCacheUser();
        if (!cacheUserId || cacheLoaded)
            co_return;
        const QString uid = *cacheUserId;
        const QString file = tracksCacheDir(uid) + QStringLiteral("/tracks_cache.json");
        if (!QFile::exists(file))
            co_return;
        struct DiskCopy {
            std::optional<QDateTime> stamp;
            QList<MusicTrack> tracks;
        };
        // A large library's copy is many megabytes of JSON: it is read, decoded and
        // turned into tracks on a worker, so the first screen is not held up by it.
        auto reading = runOnWorker([file]() -> DiskCopy {
            QFile in(file);
            if (in.size() > kDiskCopyLimitBytes || !in.open(QIODevice::ReadOnly))
                return {};
            const std::optional<QVariantMap> decoded = json::decodeMap(in.read(kDiskCopyLimitBytes));
            if (!decoded)
                return {};
            DiskCopy copy;
            const QVariant list = decoded->value(QStringLiteral("tracks"));
            if (list.typeId() != QMetaType::QVariantList)
                return {};
            try {
                for (const QVariant &entry : list.toList())
                    copy.tracks << MusicTrack::fromJson(mapOf(entry));
                music::shareRepeatedTexts(copy.tracks);
            } catch (const std::exception &error) {
                log::debug(QStringLiteral("[music]"),
                           QStringLiteral("cached library unreadable: ") + QString::fromUtf8(error.what()));
                return {};
            }
            copy.stamp = music::parseIso(decoded->value(QStringLiteral("timestamp")).toString());
            return copy;
        });
        DiskCopy copy = co_await std::move(reading);
        // The account may have changed meanwhile, and the store's list, which is newer
        // than any copy, may have come first.
        if (!copy.stamp || signedInUid() != uid || cacheUserId != uid || cacheLoaded)
            co_return;
        cachedTracks = std::move(copy.tracks);
        cacheTime = *copy.stamp;
        cacheLoaded = true;
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[music]"),
                   QStringLiteral("cached library unreadable: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<void> MusicService::saveCachedTracksToDisk() {
    if (!cacheUserId || signedInUid() != *cacheUserId || !cachedTracks)
        co_return;
    const QString uid = *cacheUserId;
    const QList<MusicTrack> tracks = *cachedTracks;
    const QDateTime stamp = cacheTime.value_or(Clock::instance().now());
    const QString file = tracksCacheDir(uid) + QStringLiteral("/tracks_cache.json");
    // A large library takes a while to write out: the copy is encoded and written on a
    // worker, so the library's page is not held up by its own cache. It is written track
    // by track, so that what the write holds at any time is one track's text, not the
    // whole library as maps and JSON values (many times the library's own size).
    static std::atomic<quint64> latestSave{0};
    const quint64 save = ++latestSave;
    // Written through a durable writer: a full disk leaves the last list as it was and
    // says so (the list is a copy of the store's: it is read again at the next start).
    auto writing = runOnWorker([tracks, stamp, file, save]() -> platform::FileOutcome {
        try {
            platform::DurableFileWriter out(file);
            if (platform::FileOutcome opened = out.begin(); !opened.ok())
                return opened;
            // A newer list's write, started meanwhile, is the one that stays.
            const auto superseded = [&] {
                if (save == latestSave.load())
                    return false;
                out.cancel();
                return true;
            };
            out.write(QByteArrayLiteral("{\"timestamp\":") + json::encode(stamp.toString(Qt::ISODateWithMs)) +
                      QByteArrayLiteral(",\"tracks\":["));
            for (qsizetype i = 0; i < tracks.size() && out.outcome().ok(); ++i) {
                if (i % 256 == 0 && superseded())
                    return platform::FileOutcome::fromErrno(ECANCELED);
                if (i > 0)
                    out.write(",", 1);
                out.write(json::encode(tracks.at(i).toJson()));
            }
            out.write("]}", 2);
            // The last check and the commit go together: an older write that passed its
            // check cannot replace a newer one's file after it.
            static std::mutex committing;
            const std::lock_guard<std::mutex> lock(committing);
            if (superseded())
                return platform::FileOutcome::fromErrno(ECANCELED);
            return out.commit();
        } catch (const std::exception &error) {
            platform::FileOutcome failed;
            failed.problem = platform::FileOutcome::Problem::other;
            failed.reason = QString::fromUtf8(error.what());
            return failed;
        }
    });
    const platform::FileOutcome outcome = co_await std::move(writing);
    if (!outcome.ok() && outcome.errorNumber != ECANCELED) {
        log::debug(QStringLiteral("[music]"), QStringLiteral("library cache not written: ") + outcome.reason);
        if (outcome.diskFull())
            DiskSpaceWatch::instance().noteRefusedWrite();
    }
    const bool written = outcome.ok();
    if (written && signedInUid() == uid) {
        if (platform::SettingsBox *box = openSettings())
            box->put(diskTrackCountKey(uid), static_cast<qint64>(tracks.size()));
    }
}

MusicStream<QList<MusicTrack>> MusicService::watchUserMusic() {
    MusicStream<QList<MusicTrack>> source = [](StreamHandlers<QList<MusicTrack>> handlers) {
        ensureCacheUser();
        const QString uid = signedInUid();
        if (uid.isEmpty()) {
            if (handlers.onValue)
                handlers.onValue({});
            if (handlers.onDone)
                handlers.onDone();
            return StreamSubscription();
        }
        auto state = std::make_shared<LibraryWatch>();
        const QList<MusicTrack> inFlight = mergeExecutionScopedTracks({});
        if (!inFlight.isEmpty() && handlers.onValue)
            handlers.onValue(inFlight);
        spawn(giveDiskCopy(uid, state, handlers));
        const platform::Query query =
            platform::CollectionReference(QStringLiteral("users/") + uid + QStringLiteral("/music"))
                .orderBy(platform::kDocumentIdField, true)
                .limit(kListenerLimit);
        try {
            state->listener = std::make_shared<platform::ListenerRegistration>(platform::listenStoredForms(
                platform::Platform::instance().documents(), query,
                [state, handlers, uid](const platform::StoredFormsSnapshot &snapshot) {
                    if (!state->open || signedInUid() != uid) {
                        // Another account's library is not held for a later result.
                        state->last = {};
                        return;
                    }
                    // The day documents come as their stored forms, read straight
                    // into tracks.
                    QList<MusicTrack> tracks = music::updateLibraryTracks(state->last, snapshot);
                    state->last = tracks;
                    ensureCacheUser();
                    cachedTracks = tracks;
                    cacheTime = Clock::instance().now();
                    cacheLoaded = true;
                    spawn(saveCachedTracksToDisk());
                    if (handlers.onValue)
                        handlers.onValue(mergeExecutionScopedTracks(tracks));
                },
                [state, handlers](const platform::DocumentStoreError &error) {
                    if (cachedTracks && !cachedTracks->isEmpty())
                        return;
                    if (state->open && handlers.onError)
                        handlers.onError(std::make_exception_ptr(error));
                }));
        } catch (const std::exception &) {
            // Without a live listener the stream still gives the cached lists.
        }
        return StreamSubscription([state] {
            state->open = false;
            if (state->listener)
                state->listener->remove();
        });
    };
    return LiveAvatarNames::watch<QList<MusicTrack>>(source, avatarIdsOf);
}

} // namespace qm
