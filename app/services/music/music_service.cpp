#include "services/music/music_service.h"

#include "foundation/clock.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"

#include <algorithm>

namespace qm {

namespace {

QString signedInUid() {
    const std::optional<platform::AuthUser> user = platform::Platform::instance().auth().currentUser();
    return user ? user->uid : QString();
}

void sortTracks(QList<MusicTrack> &tracks) {
    std::stable_sort(tracks.begin(), tracks.end(), [](const MusicTrack &a, const MusicTrack &b) {
        if (a.isGenerating() != b.isGenerating())
            return a.isGenerating();
        const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0);
        return a.createdAt.value_or(epoch) > b.createdAt.value_or(epoch);
    });
}

} // namespace

void MusicService::clearCache() {
    s_library.clear();
    s_libraryTime.reset();
    s_libraryUser.clear();
}

QList<MusicTrack> MusicService::mergedLibrarySnapshot() {
    if (s_libraryUser.isEmpty() || s_libraryUser != signedInUid())
        return {};
    return s_library;
}

QCoro::Task<QList<MusicTrack>> MusicService::listUserMusic(int limit, bool forceRefresh) {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        co_return QList<MusicTrack>();
    if (s_libraryUser != uid)
        clearCache();
    const bool valid = s_libraryTime && s_libraryTime->msecsTo(Clock::instance().now()) < kCacheValidMs;
    if (!forceRefresh && valid)
        co_return s_library.mid(0, limit);
    try {
        const platform::Query query =
            platform::CollectionReference(QStringLiteral("users/") + uid + QStringLiteral("/music"))
                .orderBy(platform::kDocumentIdField, true)
                .limit(2LL * limit);
        auto reading = platform::Platform::instance().documents().query(query);
        const platform::QuerySnapshot snapshot = co_await std::move(reading);
        if (signedInUid() != uid)
            co_return QList<MusicTrack>();
        QList<MusicTrack> tracks;
        for (const platform::DocumentSnapshot &document : snapshot.documents) {
            const QVariantList songs = document.data.value(QStringLiteral("songs")).toList();
            for (int i = 0; i < songs.size(); ++i) {
                if (songs.at(i).typeId() != QMetaType::QVariantMap)
                    continue;
                if (const std::optional<MusicTrack> track =
                        MusicTrack::fromSong(songs.at(i).toMap(), i, document.reference().id()))
                    tracks << *track;
            }
        }
        sortTracks(tracks);
        s_library = tracks;
        s_libraryTime = Clock::instance().now();
        s_libraryUser = uid;
        co_return tracks.mid(0, limit);
    } catch (const std::exception &) {
        co_return s_library.mid(0, limit);
    }
}

} // namespace qm
