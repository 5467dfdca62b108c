// Generations in flight: placeholder tracks that show at once in the library and give
// way to the stored tracks once those arrive.

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/music/music_service.h"

#include <QSet>

namespace qm {

namespace {

const QString kOptimistic = QStringLiteral("optimistic_");

QString trimmedOr(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

void stampFresh() {
    MusicService::cacheTime = Clock::instance().now();
    MusicService::cacheLoaded = true;
}

// A still-generating placeholder that waited too long: a failed row.
MusicTrack timedOut(const MusicTrack &track, const QDateTime &now) {
    MusicTrack copy =
        track.copyWith({.name = QString(track.name).replace(QStringLiteral("Generating"), QStringLiteral("Failed")),
                        .status = QStringLiteral("failed"),
                        .title = QStringLiteral("Generation timed out"),
                        .updatedAt = now});
    return copy;
}

bool isUnfinishedRow(const QVariantMap &row) {
    const QVariant status = row.value(QStringLiteral("status"));
    return status == QStringLiteral("generating") || status == QStringLiteral("failed");
}

} // namespace

QString MusicService::addOptimisticPlaceholders(std::optional<QString> avatarId, std::optional<QString> avatarName,
                                                bool instrumental, std::optional<QString> mood,
                                                std::optional<QString> style, std::optional<QString> title) {
    const QDateTime now = Clock::instance().now();
    const QString key = kOptimistic + QString::number(now.toMSecsSinceEpoch());
    const bool titled = title && !title->isEmpty();
    QList<MusicTrack> batch;
    for (int position = 0; position < 2; ++position) {
        const int n = position + 1;
        MusicTrack track;
        if (titled)
            track.name = *title + QStringLiteral(" (Generating...)");
        else if (instrumental)
            track.name = QStringLiteral("Generating Instrumental...");
        else
            track.name = QStringLiteral("Generating Track ") + QString::number(n) + QStringLiteral("...");
        track.createdAt = now;
        track.updatedAt = now;
        if (titled)
            track.title = n == 1 ? *title : *title + QStringLiteral(" (Ver. 2)");
        else if (instrumental)
            track.title = QStringLiteral("Creating Instrumental...");
        else
            track.title = QStringLiteral("Creating Track ") + QString::number(n) + QStringLiteral("...");
        track.avatarId = avatarId;
        track.storedAvatarName = avatarName;
        track.storedArtist = QStringLiteral("Quillmere");
        track.mood = mood;
        track.style = style;
        track.executionId = key;
        track.trackIndex = position;
        track.musicId = key + QLatin1Char('_') + QString::number(position);
        track.status = QStringLiteral("generating");
        batch << track;
    }
    executionScopedTracks.insert(key, batch);
    s_batchIds.remove(key);
    stampFresh();
    broadcastMergedTracks();
    // Just past the limit, so the batch is strictly older than it when the check runs.
    Timer::singleShot(kPlaceholderTimeoutMs + 1, &MusicLibraryUpdates::instance(),
                      [] { cleanupStaleOptimisticPlaceholders(); });
    return key;
}

void MusicService::attachGenerationIds(const QString &batchKey, const QString &executionId,
                                       const QStringList &musicIds) {
    if (!executionScopedTracks.contains(batchKey))
        return;
    QStringList ids;
    if (!executionId.trimmed().isEmpty())
        ids << executionId.trimmed();
    for (const QString &id : musicIds) {
        if (!id.trimmed().isEmpty())
            ids << id.trimmed();
    }
    if (!ids.isEmpty())
        s_batchIds.insert(batchKey, ids);
}

void MusicService::discardOptimisticPlaceholders(const QString &batchKey) {
    if (!batchKey.startsWith(kOptimistic))
        return;
    s_batchIds.remove(batchKey);
    if (executionScopedTracks.remove(batchKey) > 0)
        broadcastMergedTracks();
}

void MusicService::cleanupStaleOptimisticPlaceholders() {
    const QDateTime now = Clock::instance().now();
    const QDateTime cutOff = now.addMSecs(-kPlaceholderTimeoutMs);
    int changed = 0;
    for (auto it = executionScopedTracks.begin(); it != executionScopedTracks.end(); ++it) {
        if (!it.key().startsWith(kOptimistic) || it.value().isEmpty())
            continue;
        const bool stale = std::all_of(it.value().begin(), it.value().end(), [&cutOff](const MusicTrack &track) {
            return track.isGenerating() && track.createdAt && *track.createdAt < cutOff;
        });
        if (!stale)
            continue;
        for (MusicTrack &track : it.value()) {
            track = timedOut(track, now);
            ++changed;
        }
    }
    if (cachedTracks) {
        for (MusicTrack &track : *cachedTracks) {
            if (track.musicId && track.musicId->startsWith(kOptimistic) && track.isGenerating() && track.createdAt &&
                *track.createdAt < cutOff) {
                track = timedOut(track, now);
                ++changed;
            }
        }
    }
    if (changed > 0)
        broadcastMergedTracks();
}

QString MusicService::deriveExecutionTrackLabel(int index, bool instrumental, const std::optional<QString> &title) {
    const QString trimmed = trimmedOr(title);
    if (!trimmed.isEmpty())
        return index == 0 ? trimmed
                          : trimmed + QStringLiteral(" (Ver. ") + QString::number(index + 1) + QLatin1Char(')');
    if (instrumental)
        return index == 0 ? QStringLiteral("Instrumental")
                          : QStringLiteral("Instrumental ") + QString::number(index + 1);
    return QStringLiteral("Track ") + QString::number(index + 1);
}

void MusicService::upsertExecutionPlaceholders(const QString &executionId, bool instrumental,
                                               std::optional<QString> style, ExecutionDetails details) {
    const QString id = executionId.trimmed();
    if (id.isEmpty())
        return;
    const QList<MusicTrack> previous = executionScopedTracks.value(id);
    const QDateTime now = Clock::instance().now();
    QList<MusicTrack> batch;
    for (int position = 0; position < 2; ++position) {
        const MusicTrack *before = position < previous.size() ? &previous.at(position) : nullptr;
        const bool failed = before && before->isFailed();
        std::optional<QString> title = details.title;
        if (!title && before)
            title = before->title;
        const QString label = deriveExecutionTrackLabel(position, instrumental, title);
        MusicTrack track;
        track.name = label + (failed ? QStringLiteral(" (Failed)") : QStringLiteral(" (Generating...)"));
        track.createdAt = before && before->createdAt ? before->createdAt : std::optional<QDateTime>(now);
        track.updatedAt = now;
        track.title = failed ? QStringLiteral("Generation failed") : label;
        track.avatarId =
            details.avatarId ? MusicTrack::Text(details.avatarId) : (before ? before->avatarId : std::nullopt);
        track.storedAvatarName =
            details.avatarName ? MusicTrack::Text(details.avatarName) : (before ? before->avatarName() : std::nullopt);
        const std::optional<QString> previousArtist = before ? before->artist() : std::nullopt;
        track.storedArtist = previousArtist.value_or(QStringLiteral("Quillmere"));
        track.mood = before && before->mood ? before->mood : MusicTrack::Text(QStringLiteral("AI Generated"));
        track.style = style;
        track.executionId = id;
        track.trackIndex = before && before->trackIndex ? before->trackIndex : std::optional<qint64>(position);
        track.musicId = before && before->musicId
                            ? before->musicId
                            : MusicTrack::Text(kOptimistic + id + QLatin1Char('_') + QString::number(position));
        track.status = failed ? QStringLiteral("failed") : QStringLiteral("generating");
        batch << track;
    }
    executionScopedTracks.insert(id, batch);
    stampFresh();
    broadcastMergedTracks();
}

void MusicService::completeExecutionTracks(const QString &executionId, const QList<MusicTrack> &tracks) {
    const QString id = executionId.trimmed();
    if (id.isEmpty())
        return;
    if (tracks.isEmpty()) {
        executionScopedTracks.remove(id);
    } else {
        const QList<MusicTrack> previous = executionScopedTracks.value(id);
        const QDateTime now = Clock::instance().now();
        QList<MusicTrack> batch;
        for (int i = 0; i < tracks.size(); ++i) {
            const MusicTrack &given = tracks.at(i);
            const MusicTrack *before = i < previous.size() ? &previous.at(i) : nullptr;
            MusicTrack copy = given;
            copy.storedArtist = given.artist() ? given.artist() : (before ? before->artist() : std::nullopt);
            copy.avatarId = given.avatarId ? given.avatarId : (before ? before->avatarId : std::nullopt);
            copy.storedAvatarName =
                given.avatarName() ? given.avatarName() : (before ? before->avatarName() : std::nullopt);
            copy.mood = given.mood ? given.mood : (before ? before->mood : std::nullopt);
            copy.style = given.style ? given.style : (before ? before->style : std::nullopt);
            copy.executionId = id;
            copy.trackIndex = given.trackIndex ? given.trackIndex : std::optional<qint64>(i);
            copy.status = given.status ? given.status : MusicTrack::Text(QStringLiteral("completed"));
            copy.createdAt = given.createdAt
                                 ? given.createdAt
                                 : (before && before->createdAt ? before->createdAt : std::optional<QDateTime>(now));
            copy.updatedAt = given.updatedAt ? given.updatedAt : std::optional<QDateTime>(now);
            batch << copy;
        }
        executionScopedTracks.insert(id, batch);
        stampFresh();
    }
    broadcastMergedTracks();
}

void MusicService::markExecutionPlaceholdersFailed(const QString &error, const QString &executionId) {
    const QString id = executionId.trimmed();
    if (!executionScopedTracks.contains(id) || executionScopedTracks.value(id).isEmpty())
        return;
    const QString message = error.trimmed().isEmpty() ? QStringLiteral("Music generation failed") : error.trimmed();
    const QDateTime now = Clock::instance().now();
    QList<MusicTrack> &batch = executionScopedTracks[id];
    for (int i = 0; i < batch.size(); ++i) {
        MusicTrack &track = batch[i];
        const bool instrumental = trimmedOr(track.title).contains(QStringLiteral("instrumental"), Qt::CaseInsensitive);
        track.name = deriveExecutionTrackLabel(i, instrumental, track.title) + QStringLiteral(" (Failed)");
        track.url.clear();
        track.path.clear();
        track.status = QStringLiteral("failed");
        track.title = message;
        track.updatedAt = now;
    }
    stampFresh();
    broadcastMergedTracks();
}

bool MusicService::hasExecutionScopedTracks() {
    return std::any_of(executionScopedTracks.begin(), executionScopedTracks.end(),
                       [](const QList<MusicTrack> &batch) { return !batch.isEmpty(); });
}

QList<MusicTrack> MusicService::mergeExecutionScopedTracks(const QList<MusicTrack> &persisted) {
    qint64 readyCount = 0;
    if (executionScopedTracks.isEmpty()) {
        // Nothing is being made: only the count is remembered, no id of a large library
        // is gathered.
        for (const MusicTrack &track : persisted)
            readyCount += track.isReady() ? 1 : 0;
        s_rememberedReadyCount = readyCount;
        QList<MusicTrack> sorted = persisted;
        sortTracks(sorted);
        return sorted;
    }
    QSet<QString> readyExecutions;
    QSet<QString> readyMusicIds;
    for (const MusicTrack &track : persisted) {
        if (!track.isReady())
            continue;
        ++readyCount;
        if (!trimmedOr(track.executionId).isEmpty())
            readyExecutions.insert(trimmedOr(track.executionId));
        if (!trimmedOr(track.musicId).isEmpty())
            readyMusicIds.insert(trimmedOr(track.musicId));
    }
    qint64 budget = std::max<qint64>(0, readyCount - s_rememberedReadyCount);
    s_rememberedReadyCount = readyCount;
    QStringList finished;
    for (auto it = executionScopedTracks.cbegin(); it != executionScopedTracks.cend(); ++it) {
        const QString &key = it.key();
        bool done = readyExecutions.contains(key);
        for (const MusicTrack &track : it.value())
            done = done || readyMusicIds.contains(trimmedOr(track.musicId));
        // A generation whose ids are known gives way to exactly those tracks.
        for (const QString &id : s_batchIds.value(key))
            done = done || readyExecutions.contains(id) || readyMusicIds.contains(id);
        if (done) {
            finished << key;
            continue;
        }
        if (!key.startsWith(kOptimistic) || s_batchIds.contains(key))
            continue;
        const qint64 size = it.value().size();
        if (budget >= size) {
            finished << key;
            budget -= size;
        }
    }
    for (const QString &key : std::as_const(finished)) {
        executionScopedTracks.remove(key);
        s_batchIds.remove(key);
    }
    QList<MusicTrack> result;
    QSet<QString> keptExecutions;
    QSet<QString> keptMusicIds;
    for (const QList<MusicTrack> &batch : std::as_const(executionScopedTracks)) {
        for (const MusicTrack &track : batch) {
            result << track;
            if (!trimmedOr(track.executionId).isEmpty())
                keptExecutions.insert(trimmedOr(track.executionId));
            if (!trimmedOr(track.musicId).isEmpty())
                keptMusicIds.insert(trimmedOr(track.musicId));
        }
    }
    for (const MusicTrack &track : persisted) {
        const QString execution = trimmedOr(track.executionId);
        const QString musicId = trimmedOr(track.musicId);
        if ((!execution.isEmpty() && keptExecutions.contains(execution)) ||
            (!musicId.isEmpty() && keptMusicIds.contains(musicId)))
            continue;
        result << track;
    }
    sortTracks(result);
    return result;
}

void MusicService::broadcastMergedTracks() {
    Q_EMIT MusicLibraryUpdates::instance().optimisticUpdates(
        mergeExecutionScopedTracks(cachedTracks.value_or(QList<MusicTrack>())));
}

QCoro::Task<int> MusicService::removeUnfinishedRows(MusicTrack track) {
    const QString executionId = trimmedOr(track.executionId);
    const QString musicId = trimmedOr(track.musicId);
    const bool byExecution = !executionId.isEmpty();
    if (executionId.startsWith(kOptimistic)) {
        executionScopedTracks.remove(executionId);
        s_batchIds.remove(executionId);
        broadcastMergedTracks();
        co_return 1;
    }
    const QString uid = signedInUid();
    if (uid.isEmpty())
        co_return 0;
    const auto matches = [&](const QVariantMap &row) {
        if (!isUnfinishedRow(row))
            return false;
        if (byExecution)
            return row.value(QStringLiteral("execution_id")).toString() == executionId;
        return !musicId.isEmpty() && row.value(QStringLiteral("music_id")).toString() == musicId;
    };
    auto removed = std::make_shared<QStringList>();
    const QString documentId = trimmedOr(track.documentId);
    if (!documentId.isEmpty()) {
        const platform::DocumentReference ref(QStringLiteral("users/") + uid + QStringLiteral("/music/") + documentId);
        platform::TransactionFunction body = [ref, removed, matches](platform::Transaction &tx) -> QCoro::Task<void> {
            const platform::DocumentSnapshot snapshot = co_await tx.get(ref);
            removed->clear();
            QVariantList kept;
            for (const QVariant &row : snapshot.data.value(QStringLiteral("songs")).toList()) {
                const QVariantMap map = row.toMap();
                if (row.typeId() == QMetaType::QVariantMap && matches(map)) {
                    const QString id = map.value(QStringLiteral("music_id")).toString();
                    if (!id.isEmpty())
                        removed->append(id);
                    continue;
                }
                kept << row;
            }
            if (kept.size() != snapshot.data.value(QStringLiteral("songs")).toList().size())
                tx.update(ref, {{QStringLiteral("songs"), kept}});
        };
        auto running = platform::Platform::instance().documents().runTransaction(body);
        co_await std::move(running);
    }
    for (const QString &id : std::as_const(*removed)) {
        try {
            auto deleting = platform::Platform::instance().documents().remove(
                platform::DocumentReference(QStringLiteral("users/") + uid + QStringLiteral("/music_tracks/") + id));
            co_await std::move(deleting);
        } catch (const std::exception &) {
            // The mirror is a convenience of the library screens; a leftover is harmless.
        }
    }
    if (cachedTracks) {
        cachedTracks->removeIf([&](const MusicTrack &cached) {
            if (!cached.isGenerating() && !cached.isFailed())
                return false;
            if (byExecution)
                return trimmedOr(cached.executionId) == executionId;
            return !musicId.isEmpty() && trimmedOr(cached.musicId) == musicId;
        });
    }
    if (byExecution)
        executionScopedTracks.remove(executionId);
    broadcastMergedTracks();
    co_return static_cast<int>(removed->size());
}

QCoro::Task<int> MusicService::cleanupFailedPlaceholdersFromFirestore() {
    const QString uid = signedInUid();
    if (uid.isEmpty())
        co_return 0;
    int total = 0;
    try {
        const platform::CollectionReference music(QStringLiteral("users/") + uid + QStringLiteral("/music"));
        auto reading = platform::Platform::instance().documents().query(music);
        const platform::QuerySnapshot snapshot = co_await std::move(reading);
        for (const platform::DocumentSnapshot &document : snapshot.documents) {
            int failed = 0;
            for (const QVariant &row : document.data.value(QStringLiteral("songs")).toList()) {
                if (row.typeId() == QMetaType::QVariantMap &&
                    row.toMap().value(QStringLiteral("status")) == QStringLiteral("failed"))
                    ++failed;
            }
            if (failed == 0)
                continue;
            const platform::DocumentReference ref = document.reference();
            platform::TransactionFunction body = [ref](platform::Transaction &tx) -> QCoro::Task<void> {
                const platform::DocumentSnapshot fresh = co_await tx.get(ref);
                const QVariantList rows = fresh.data.value(QStringLiteral("songs")).toList();
                QVariantList kept;
                for (const QVariant &row : rows) {
                    if (row.typeId() == QMetaType::QVariantMap &&
                        row.toMap().value(QStringLiteral("status")) == QStringLiteral("failed"))
                        continue;
                    kept << row;
                }
                if (kept.size() != rows.size())
                    tx.update(ref, {{QStringLiteral("songs"), kept}});
            };
            auto running = platform::Platform::instance().documents().runTransaction(body);
            co_await std::move(running);
            total += failed;
        }
    } catch (const std::exception &error) {
        log::debug(QStringLiteral("[music]"),
                   QStringLiteral("failed rows not cleared: ") + QString::fromUtf8(error.what()));
        co_return 0;
    }
    cachedTracks.reset();
    cacheTime.reset();
    co_return total;
}

} // namespace qm
