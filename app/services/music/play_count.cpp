// Play counts: a qualified play raises the "play_count" of the song's row in its
// stored library document and sets its "last_played".

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/music/music_service.h"

namespace qm {

namespace {

bool rowHolds(const QVariant &row, const QString &musicId) {
    if (row.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = row.toMap();
    if (map.value(QStringLiteral("music_id")).toString() == musicId)
        return true;
    const QVariant global = map.contains(QStringLiteral("globalMusicId"))
                                ? map.value(QStringLiteral("globalMusicId"))
                                : map.value(QStringLiteral("global_music_id"));
    return global.toString() == musicId;
}

QCoro::Task<bool> incrementIn(platform::DocumentReference ref, QString musicId) {
    auto counting = MusicService::updateSongRow(
        ref.path(), [musicId](const QVariantMap &row) { return rowHolds(row, musicId); },
        [](QVariantMap &map) {
            qint64 old = 0;
            if (const std::optional<qint64> count = music::toInt(map.value(QStringLiteral("play_count"))))
                old = *count;
            else if (const std::optional<qint64> other = music::toInt(map.value(QStringLiteral("playCount"))))
                old = *other;
            map.insert(QStringLiteral("play_count"), old + 1);
            map.insert(QStringLiteral("last_played"), Clock::instance().now());
        });
    co_return co_await std::move(counting);
}

} // namespace

QCoro::Task<bool> MusicService::updateSongRow(QString documentPath, std::function<bool(const QVariantMap &row)> matches,
                                              std::function<void(QVariantMap &row)> change) {
    const platform::DocumentReference ref(documentPath);
    auto changed = std::make_shared<bool>(false);
    platform::TransactionFunction body = [ref, matches, change,
                                          changed](platform::Transaction &tx) -> QCoro::Task<void> {
        *changed = false;
        const platform::DocumentSnapshot snapshot = co_await tx.get(ref);
        if (!snapshot.exists)
            co_return;
        QVariantList songs = snapshot.data.value(QStringLiteral("songs")).toList();
        for (QVariant &row : songs) {
            if (row.typeId() != QMetaType::QVariantMap || !matches(row.toMap()))
                continue;
            QVariantMap map = row.toMap();
            change(map);
            row = map;
            tx.update(ref, {{QStringLiteral("songs"), songs},
                            {QStringLiteral("updated_at"), platform::FieldValue::serverTimestamp()}});
            *changed = true;
            co_return;
        }
    };
    auto running = platform::Platform::instance().documents().runTransaction(body);
    co_await std::move(running);
    co_return *changed;
}

bool MusicService::documentHoldsSong(const QVariantMap &data, const QString &musicId) {
    const QVariant songs = data.value(QStringLiteral("songs"));
    if (songs.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList rows = songs.toList();
    return std::any_of(rows.begin(), rows.end(), [&musicId](const QVariant &row) { return rowHolds(row, musicId); });
}

std::optional<QString> MusicService::cachedDocumentIdFor(const QString &musicId) {
    ensureCacheUser();
    if (musicId.isEmpty() || !cachedTracks)
        return std::nullopt;
    for (const MusicTrack &track : std::as_const(*cachedTracks)) {
        if ((track.musicId == musicId || track.globalMusicId == musicId) && track.documentId &&
            !track.documentId->isEmpty())
            return track.documentId;
    }
    return std::nullopt;
}

QCoro::Task<void> MusicService::trackPlay(QString documentId, QString musicId) {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        co_return;
    try {
        const QString base = QStringLiteral("users/") + uid + QStringLiteral("/music");
        if (!documentId.isEmpty()) {
            auto direct = incrementIn(platform::DocumentReference(base + QLatin1Char('/') + documentId), musicId);
            const bool counted = co_await std::move(direct);
            if (counted)
                co_return;
        }
        std::optional<platform::DocumentSnapshot> after;
        while (true) {
            platform::Query page =
                platform::CollectionReference(base).orderBy(platform::kDocumentIdField, true).limit(kPlayCountPage);
            if (after)
                page = page.startAfter(*after);
            auto reading = platform::Platform::instance().documents().query(page);
            const platform::QuerySnapshot snapshot = co_await std::move(reading);
            if (snapshot.empty())
                break;
            for (const platform::DocumentSnapshot &document : snapshot.documents) {
                if (!documentHoldsSong(document.data, musicId))
                    continue;
                auto counting = incrementIn(document.reference(), musicId);
                const bool counted = co_await std::move(counting);
                if (counted)
                    co_return;
            }
            if (snapshot.size() < kPlayCountPage)
                break;
            after = snapshot.documents.last();
        }
        log::debug(QStringLiteral("[music]"), QStringLiteral("no stored song to count the play of ") + musicId);
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[music]"), QStringLiteral("play not counted: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace qm
