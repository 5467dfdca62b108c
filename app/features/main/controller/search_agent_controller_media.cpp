// The agent chat controller: following the media a turn started until it is ready,
// delivering it once into the turn that started it (also when that conversation is
// closed). Three sources can settle an execution: the backend's generation process
// document, the account's generated media ledger and, for videos, the post draft the
// backend files for approval. A watchdog re-checks what is pending once a minute and
// times it out (a day for videos, 15 minutes for the rest) unless the ledger knows it.

#include "features/main/controller/search_agent_controller.h"

#include "features/main/controller/home_controller.h"

#include "foundation/clock.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "models/music_track.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/app_links/app_link_service.h"
#include "services/app_links/link_navigator.h"
#include "services/music/music_service.h"

#include <cmath>

namespace qm {

namespace {

bool isFailedStatus(const QString &status) {
    static const QSet<QString> failed{"failed", "error", "cancelled", "canceled", "timeout", "timed_out"};
    return failed.contains(status.trimmed().toLower());
}

QString firstText(const QVariantMap &map, std::initializer_list<const char *> keys) {
    for (const char *k : keys) {
        const QString v = scalarText(map.value(QString::fromLatin1(k))).trimmed();
        if (!v.isEmpty())
            return v;
    }
    return {};
}

// The first of keys with text in map, as an optional.
std::optional<QString> presentText(const QVariantMap &map, std::initializer_list<const char *> keys) {
    const QString text = firstText(map, keys);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

bool isVideoTool(const QString &toolName) { return toolName.toLower().contains(QLatin1String("video")); }
bool isImageTool(const QString &toolName) { return toolName.toLower().contains(QLatin1String("image")); }
bool isMusicTool(const QString &toolName) {
    const QString t = toolName.toLower();
    return t.contains(QLatin1String("music")) || t.contains(QLatin1String("audio"));
}

// "tasks" as a map: the map itself, or its JSON text.
QVariantMap tasksOf(const QVariant &value) {
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    const QString text = scalarText(value).trimmed();
    if (text.isEmpty())
        return {};
    return json::decodeMap(text.toUtf8()).value_or(QVariantMap());
}

QVariantList outputsOf(const QVariantMap &tasks, const char *part) {
    return readList(readMap(tasks, {part}), {"outputs"});
}

std::optional<double> numberOf(const QVariant &value) {
    if (isNumber(value))
        return value.toDouble();
    return std::nullopt;
}

QString executionOf(const QVariantMap &event) { return readString(event, {"execution_id", "executionId"}).trimmed(); }

QVariantMap completed(const char *type, std::initializer_list<std::pair<const char *, QVariant>> values) {
    QVariantMap out{{QStringLiteral("status"), QStringLiteral("completed")},
                    {QStringLiteral("type"), QString::fromLatin1(type)}};
    for (const auto &[k, v] : values)
        out.insert(QString::fromLatin1(k), v);
    return out;
}

// One finished take as the music library keeps it.
MusicTrack finishedTrack(const QString &executionId, const QString &title, const QString &url,
                         const std::optional<QString> &image, std::optional<double> duration, qint64 index,
                         const std::optional<QString> &musicId, const std::optional<QString> &style) {
    const QDateTime now = Clock::instance().now();
    MusicTrack track;
    track.name = title;
    track.url = url;
    track.path = url;
    track.createdAt = now;
    track.updatedAt = now;
    track.artworkUrl = image;
    track.title = title;
    track.storedArtist = QStringLiteral("Quillmere");
    track.style = style.value_or(QStringLiteral("ambient"));
    if (duration)
        track.durationMs = std::llround(*duration * 1000);
    track.executionId = executionId;
    track.trackIndex = index;
    track.musicId = musicId;
    track.status = QStringLiteral("completed");
    return track;
}

platform::DocumentReference ledgerRef(const QString &uid, const QString &executionId) {
    return platform::DocumentStore::doc(QStringLiteral("users/%1/generated_media/%2").arg(uid, executionId));
}

} // namespace

// ---- small rules ------------------------------------------------------------------------------

std::optional<QString> SearchAgentController::optionalString(const QVariant &value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const QString text = scalarText(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<QVariantMap> SearchAgentController::parseMetadata(const QVariant &value) {
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.typeId() == QMetaType::QVariantHash) {
        QVariantMap out;
        const QVariantHash hash = value.toHash();
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            out.insert(it.key(), it.value());
        return out;
    }
    if (value.typeId() == QMetaType::QString)
        return json::decodeMap(value.toString().toUtf8());
    return std::nullopt;
}

QStringList SearchAgentController::songGenerationIds(const std::optional<QVariantMap> &context) {
    if (!context)
        return {};
    QStringList candidates;
    for (const QVariant &v : context->value(QStringLiteral("executionIds")).toList()) {
        if (v.typeId() == QMetaType::QString)
            candidates.append(v.toString());
    }
    const QVariant single = context->value(QStringLiteral("executionId"));
    if (single.typeId() == QMetaType::QString)
        candidates.append(single.toString());
    QStringList out;
    for (const QString &id : candidates) {
        if (id.startsWith(QLatin1String("agent_music_")))
            out.append(id);
    }
    return out;
}

QVariantMap SearchAgentController::musicCardContext(const QString &executionId, const QStringList &urls,
                                                    const QList<std::optional<double>> &durations,
                                                    const std::optional<QString> &firstMusicId,
                                                    const std::optional<QString> &style,
                                                    const std::optional<QString> &lyrics,
                                                    const std::optional<QString> &brief) {
    QVariantMap context{{QStringLiteral("cardKind"), QStringLiteral("music")},
                        {QStringLiteral("takeIndex"), 0},
                        {QStringLiteral("takeCount"), int(urls.size())},
                        {QStringLiteral("takes"), urls}};
    bool anyDuration = false;
    QVariantList rounded;
    for (const auto &d : durations) {
        anyDuration = anyDuration || d.has_value();
        rounded.append(d ? QVariant(qint64(std::llround(*d))) : QVariant());
    }
    if (anyDuration)
        context.insert(QStringLiteral("durations"), rounded);
    if (firstMusicId && !firstMusicId->isEmpty())
        context.insert(QStringLiteral("musicId"), *firstMusicId);
    context.insert(QStringLiteral("executionId"), executionId);
    QVariantList executionIds;
    QVariantList musicIds;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        executionIds.append(executionId);
        musicIds.append(executionId + QStringLiteral("_track_") + QString::number(i + 1));
    }
    context.insert(QStringLiteral("executionIds"), executionIds);
    context.insert(QStringLiteral("musicIds"), musicIds);
    if (style)
        context.insert(QStringLiteral("style"), *style);
    if (lyrics) {
        context.insert(QStringLiteral("prompt"), *lyrics);
        QVariantList prompts;
        for (qsizetype i = 0; i < urls.size(); ++i)
            prompts.append(*lyrics);
        context.insert(QStringLiteral("prompts"), prompts);
    }
    if (style) {
        QVariantList styles;
        for (qsizetype i = 0; i < urls.size(); ++i)
            styles.append(*style);
        context.insert(QStringLiteral("styles"), styles);
    }
    if (brief && !brief->trimmed().isEmpty())
        context.insert(QStringLiteral("brief"), brief->trimmed());
    return context;
}

QDateTime SearchAgentController::resolveInitialMediaStartTime(const QString &executionId) const {
    const QString owner = m_executionConversationIds.value(executionId);
    if (m_conversation && !owner.isEmpty() && isSameThread(owner, m_conversation->id) &&
        m_conversation->updatedAt.isValid())
        return m_conversation->updatedAt;
    return Clock::instance().now();
}

// ---- following a generation -----------------------------------------------------------------

void SearchAgentController::startListeningToReviewsCollection(const QString &executionId, const QString &toolName) {
    const QString id = executionId.trimmed();
    if (id.isEmpty() || m_mediaSubscriptions.contains(QStringLiteral("gp_") + id) || !userId() ||
        m_deliveredMediaExecutions.contains(id))
        return;
    upsertMediaToolPlaceholder(id, QStringLiteral("Generating media\u2026"), QStringLiteral("running"), toolName);
    if (isMusicTool(toolName))
        spawn(syncMusicLibraryPlaceholder(id, toolName, std::nullopt));
    m_pendingMediaGenerations.insert(id, toolName);
    // A generation picked up again counts from its conversation's last update.
    if (!m_mediaStartTimes.contains(id))
        m_mediaStartTimes.insert(id, resolveInitialMediaStartTime(id));
    if (m_conversation && !m_executionConversationIds.contains(id))
        m_executionConversationIds.insert(id, m_conversation->id);
    ensureMediaTimeoutWatchdogRunning();
    const QString lower = toolName.toLower();
    if (lower.contains(QLatin1String("video"))) {
        startListeningToGenerationProcesses(id, toolName);
        startListeningToApprovalDrafts(id, toolName);
    } else if (lower.contains(QLatin1String("image")) || isMusicTool(toolName)) {
        startListeningToGenerationProcesses(id, toolName);
    }
    Q_EMIT mediaChanged();
}

void SearchAgentController::startListeningToGenerationProcesses(const QString &executionId, const QString &toolName) {
    const QString key = QStringLiteral("gp_") + executionId;
    if (m_mediaSubscriptions.contains(key))
        return;
    auto flags = std::make_shared<GenerationListenerFlags>();
    QPointer<SearchAgentController> self(this);
    auto &store = platform::Platform::instance().documents();
    auto registration = std::make_shared<platform::ListenerRegistration>(store.listen(
        platform::DocumentStore::doc(QStringLiteral("generation_processes/") + executionId),
        [self, executionId, toolName, flags](const platform::DocumentSnapshot &snapshot) {
            if (self)
                spawn(self->onGenerationSnapshot(executionId, toolName, snapshot, flags));
        },
        [self, executionId, toolName](const platform::DocumentStoreError &) {
            if (self)
                spawn(self->onGenerationListenerError(executionId, toolName));
        }));
    m_mediaSubscriptions.insert(key, registration);
}

QCoro::Task<void> SearchAgentController::onGenerationSnapshot(QString executionId, QString toolName,
                                                              platform::DocumentSnapshot snapshot,
                                                              std::shared_ptr<GenerationListenerFlags> flags) {
    if (!m_pendingMediaGenerations.contains(executionId))
        co_return;
    if (!snapshot.exists) {
        auto missing = onGenerationMissing(executionId, toolName, flags);
        co_await std::move(missing);
        co_return;
    }
    flags->wasAlive = true;
    const QVariantMap data = snapshot.data;
    if (data.isEmpty())
        co_return;
    if (isMusicTool(toolName))
        spawn(syncMusicLibraryPlaceholder(executionId, toolName, data));
    const QString status = scalarText(data.value(QStringLiteral("status")));
    if (isFailedStatus(status)) {
        const QString words = firstText(data, {"error", "error_message", "message"});
        handleMediaGenerationFailed(executionId, toolName,
                                    words.isEmpty() ? QString::fromUtf8(kMediaFailedText) : words);
        co_return;
    }
    // Ready statuses are compared as stored; any other value is still running.
    if (status != QLatin1String("completed") && status != QLatin1String("ready_for_processing"))
        co_return;

    // A music video goes on in the video studio's editor.
    const QString sceneList = firstText(data, {"scene_list_id"});
    if (scalarText(data.value(QStringLiteral("type"))) == QLatin1String("music_video") &&
        status == QLatin1String("completed") && !sceneList.isEmpty()) {
        QString title = firstText(data, {"scene_list_title"});
        if (title.isEmpty())
            title = QStringLiteral("Music Video");
        QList<AnswerEventPtr> events = m_liveEvents;
        for (AnswerEventPtr &e : events) {
            const auto *tool = eventAs<ToolCallEvent>(e);
            if (!tool || tool->executionId.value_or(QString()).trimmed() != executionId)
                continue;
            auto done = std::make_shared<ToolCallEvent>(*tool);
            done->status = QStringLiteral("completed");
            done->resultPreview = title + QStringLiteral(" is ready!");
            e = done;
        }
        setLiveEvents(events);
        if (LinkNavigator *navigator = AppLinkService::instance().navigator()) {
            NavigationRequest request;
            request.target = QStringLiteral("/video-studio-editor");
            request.arguments = {{QStringLiteral("sceneListId"), sceneList},
                                 {QStringLiteral("scene_list_title"), title},
                                 {QStringLiteral("is_music_video"), true}};
            navigator->navigate(request);
        }
        cancelMediaGenerationTracking(executionId);
        if (m_conversation && !turnStreaming()) {
            auto saving = saveConversationAfterResponse();
            co_await std::move(saving);
        }
        co_return;
    }

    QString image = firstText(data, {"image_url"});
    const QVariantMap finalOutput = readMap(data, {"final_output"});
    QString music = firstText(finalOutput, {"music_url"});
    QString cover = music.isEmpty() ? QString() : firstText(finalOutput, {"image_url"});
    QString title = music.isEmpty() ? QString() : firstText(finalOutput, {"title"});
    if (image.isEmpty())
        image = firstText(finalOutput, {"image_url"});
    const QString tasksText = scalarText(data.value(QStringLiteral("tasks")));
    const QVariantMap tasks = tasksOf(tasksText);
    QVariantList takes;
    std::optional<double> duration;
    QString musicId;
    const QVariantList imageOutputs = outputsOf(tasks, "image");
    if (!imageOutputs.isEmpty()) {
        qint64 selected = readInt(readMap(tasks, {"image"}), {"selected_output"}, 0);
        if (selected < 0 || selected >= imageOutputs.size())
            selected = 0;
        const QString selectedUrl = firstText(imageOutputs.at(selected).toMap(), {"url"});
        if (!selectedUrl.isEmpty())
            cover = selectedUrl;
    }
    const QVariantList musicOutputs = outputsOf(tasks, "music");
    const bool isMusic = !musicOutputs.isEmpty();
    if (isMusic) {
        takes = musicOutputs;
        const QVariantMap first = musicOutputs.first().toMap();
        if (music.isEmpty())
            music = firstText(first, {"url", "audio_url"});
        if (cover.isEmpty())
            cover = firstText(first, {"image_url"});
        if (title.isEmpty())
            title = firstText(first, {"title"});
        duration = numberOf(first.value(QStringLiteral("duration")));
        musicId = firstText(first, {"id"});
    } else if (!imageOutputs.isEmpty()) {
        const QString firstImage = firstText(imageOutputs.first().toMap(), {"url"});
        if (!firstImage.isEmpty() && image.isEmpty()) {
            spawn(deliverMediaGeneration(executionId, toolName, completed("image", {{"image_url", firstImage}})));
            cancelMediaGenerationTracking(executionId);
            co_return;
        }
    }
    if (isMusic && status != QLatin1String("completed"))
        co_return;
    if (isMusic && !takes.isEmpty()) {
        std::optional<QString> coverImage = optionalString(cover);
        if (!coverImage)
            coverImage = optionalString(finalOutput.value(QStringLiteral("image_url")));
        auto settling = settleMusicTakes(executionId, takes, coverImage);
        co_await std::move(settling);
        co_return;
    }
    if (music.isEmpty() && !image.isEmpty()) {
        spawn(deliverMediaGeneration(executionId, toolName, completed("image", {{"image_url", image}})));
        cancelMediaGenerationTracking(executionId);
        co_return;
    }
    if (music.isEmpty()) {
        const QVariantMap videoPart = readMap(tasks, {"video"});
        const QVariantMap firstVideo = readList(videoPart, {"outputs"}).value(0).toMap();
        QString video = firstText(data, {"video_url"});
        if (video.isEmpty())
            video = firstText(videoPart, {"video_url"});
        if (video.isEmpty())
            video = firstText(firstVideo, {"url", "video_url"});
        QString thumbnail = firstText(data, {"thumbnail_url"});
        if (thumbnail.isEmpty())
            thumbnail = firstText(videoPart, {"thumbnail_url"});
        if (thumbnail.isEmpty())
            thumbnail = firstText(firstVideo, {"thumbnail_url"});
        if (video.isEmpty()) {
            // Done without an address: the post draft may still bring the video.
            if (status == QLatin1String("completed"))
                openResolvedDraftListener(executionId);
            co_return;
        }
        spawn(deliverMediaGeneration(
            executionId, toolName,
            completed("video", {{"video_url", video}, {"thumbnail_url", thumbnail}, {"tasks", tasksText}})));
        cancelMediaGenerationTracking(executionId);
        co_return;
    }
    QVariantMap payload = completed("music", {{"audio_url", music}, {"cover_url", cover}, {"title", title}});
    if (duration)
        payload.insert(QStringLiteral("duration"), *duration);
    if (!musicId.isEmpty())
        payload.insert(QStringLiteral("music_id"), musicId);
    payload.insert(QStringLiteral("tasks"), tasksText);
    spawn(deliverMediaGeneration(executionId, toolName, payload));
    cancelMediaGenerationTracking(executionId);
}

QCoro::Task<void> SearchAgentController::onGenerationMissing(QString executionId, QString toolName,
                                                             std::shared_ptr<GenerationListenerFlags> flags) {
    const std::shared_ptr<bool> alive = m_alive;
    auto ledger = tryResolveFromGeneratedMediaLedger(executionId, toolName);
    const bool ledgerDone = co_await std::move(ledger);
    if (ledgerDone)
        co_return;
    if (!*alive || !isVideoTool(toolName))
        co_return;
    openResolvedDraftListener(executionId);
    if (flags->draftFallbackRunning)
        co_return;
    flags->draftFallbackRunning = true;
    const auto uid = userId();
    if (uid) {
        // A process document that existed and went away: the draft may take a while.
        const QList<qint64> waits = flags->wasAlive ? QList<qint64>{0, 2000, 5000, 10000, 20000} : QList<qint64>{0};
        for (const qint64 wait : waits) {
            if (wait > 0)
                co_await qm::delay(wait);
            if (!*alive || !m_pendingMediaGenerations.contains(executionId))
                break;
            auto looking = checkApprovalDraftForCompletedVideo(*uid, executionId);
            const std::optional<QVariantMap> draft = co_await std::move(looking);
            if (!*alive)
                co_return;
            if (draft) {
                spawn(deliverMediaGeneration(executionId, toolName,
                                             completed("video", {{"video_url", draft->value("video_url")},
                                                                 {"thumbnail_url", draft->value("thumbnail_url")},
                                                                 {"title", draft->value("title")}})));
                cancelMediaGenerationTracking(executionId);
                break;
            }
        }
    }
    if (*alive)
        flags->draftFallbackRunning = false;
}

QCoro::Task<void> SearchAgentController::onGenerationListenerError(QString executionId, QString toolName) {
    auto ledger = tryResolveFromGeneratedMediaLedger(executionId, toolName);
    const bool ledgerDone = co_await std::move(ledger);
    if (!ledgerDone)
        spawn(settleFromLedgerWhenReachable(executionId, toolName));
}

QCoro::Task<void> SearchAgentController::settleFromLedgerWhenReachable(QString executionId, QString toolName) {
    const std::shared_ptr<bool> alive = m_alive;
    for (const qint64 wait : {2000, 4000, 8000, 15000, 30000, 60000}) {
        co_await qm::delay(wait);
        if (!*alive || !m_pendingMediaGenerations.contains(executionId))
            co_return;
        auto ledger = tryResolveFromGeneratedMediaLedger(executionId, toolName);
        const bool ledgerDone = co_await std::move(ledger);
        if (ledgerDone)
            co_return;
    }
}

// ---- the ledger and the post drafts ---------------------------------------------------------

QCoro::Task<bool> SearchAgentController::tryResolveFromGeneratedMediaLedger(QString executionId, QString toolName) {
    const std::shared_ptr<bool> alive = m_alive;
    const auto uid = userId();
    if (!uid || executionId.trimmed().isEmpty())
        co_return false;
    platform::DocumentSnapshot snapshot;
    try {
        auto reading = platform::Platform::instance().documents().get(ledgerRef(*uid, executionId));
        snapshot = co_await std::move(reading);
    } catch (...) {
        co_return false;
    }
    if (!*alive || !snapshot.exists)
        co_return false;
    const QVariantMap data = snapshot.data;
    if (scalarText(data.value(QStringLiteral("status"))).toLower() == QLatin1String("failed")) {
        const QString words = firstText(data, {"error_message"});
        handleMediaGenerationFailed(executionId, toolName,
                                    words.isEmpty() ? QString::fromUtf8(kMediaFailedText) : words);
        co_return true;
    }
    const QString url = firstText(data, {"url"});
    if (url.isEmpty())
        co_return false;
    const QString type = scalarText(data.value(QStringLiteral("type")));
    if (type == QLatin1String("music")) {
        QStringList urls{url};
        for (const QVariant &v : data.value(QStringLiteral("variant_urls")).toList()) {
            const QString variant = scalarText(v).trimmed();
            if (!variant.isEmpty() && variant != url && !urls.contains(variant))
                urls.append(variant);
        }
        QVariantList takes;
        for (qsizetype i = 0; i < urls.size(); ++i) {
            QVariantMap take{{QStringLiteral("url"), urls.at(i)}};
            if (const auto title = optionalString(data.value(QStringLiteral("title"))))
                take.insert(QStringLiteral("title"), *title);
            if (i == 0) {
                if (data.contains(QStringLiteral("duration_seconds")))
                    take.insert(QStringLiteral("duration"), data.value(QStringLiteral("duration_seconds")));
                if (const auto id = optionalString(data.value(QStringLiteral("music_id"))))
                    take.insert(QStringLiteral("id"), *id);
            }
            takes.append(take);
        }
        std::optional<QString> style = optionalString(data.value(QStringLiteral("style_tags")));
        if (!style)
            style = optionalString(data.value(QStringLiteral("style")));
        auto settling = settleMusicTakes(executionId, takes, optionalString(data.value(QStringLiteral("cover_url"))),
                                         optionalString(data.value(QStringLiteral("prompt"))),
                                         optionalString(data.value(QStringLiteral("suno_prompt"))), style);
        co_await std::move(settling);
        if (*alive)
            cancelMediaGenerationTracking(executionId);
        co_return true;
    }
    QVariantMap payload{{QStringLiteral("status"), QStringLiteral("completed")}, {QStringLiteral("type"), type}};
    if (const auto prompt = optionalString(data.value(QStringLiteral("prompt"))))
        payload.insert(QStringLiteral("prompt"), *prompt);
    if (const auto title = optionalString(data.value(QStringLiteral("title"))))
        payload.insert(QStringLiteral("title"), *title);
    payload.insert(type == QLatin1String("video") ? QStringLiteral("video_url") : QStringLiteral("image_url"), url);
    spawn(deliverMediaGeneration(executionId, toolName, payload));
    cancelMediaGenerationTracking(executionId);
    co_return true;
}

QCoro::Task<std::optional<QVariantMap>>
SearchAgentController::checkApprovalDraftForCompletedVideo(QString uid, QString executionId) {
    auto &store = platform::Platform::instance().documents();
    const platform::CollectionReference drafts =
        platform::DocumentStore::collection(QStringLiteral("users/%1/social_post_drafts").arg(uid));
    const QList<QPair<QString, QString>> lookups{
        {QStringLiteral("executionId"), QStringLiteral("==")},
        {QStringLiteral("execution_id"), QStringLiteral("==")},
        {QStringLiteral("pending_execution_ids"), QStringLiteral("array-contains")},
        {QStringLiteral("resolved_execution_ids"), QStringLiteral("array-contains")}};
    std::optional<QVariantMap> found;
    try {
        for (const auto &[field, op] : lookups) {
            platform::QuerySnapshot snapshot;
            try {
                auto querying = store.query(drafts.where(field, op, executionId).limit(1));
                snapshot = co_await std::move(querying);
            } catch (...) {
                // The last look failing counts as nothing found; the others are errors.
                if (field == QLatin1String("resolved_execution_ids"))
                    break;
                throw;
            }
            if (!snapshot.empty()) {
                found = snapshot.documents.first().data;
                break;
            }
        }
    } catch (...) {
        co_return std::nullopt;
    }
    if (!found)
        co_return std::nullopt;
    const QString video = firstText(*found, {"video_url", "media_url", "generated_video_url"});
    if (video.isEmpty())
        co_return std::nullopt;
    QString title = firstText(*found, {"title", "content"});
    if (title.isEmpty())
        title = QStringLiteral("Generated Video");
    co_return QVariantMap{{QStringLiteral("video_url"), video},
                          {QStringLiteral("thumbnail_url"), firstText(*found, {"thumbnail_url", "thumbnailUrl"})},
                          {QStringLiteral("title"), title}};
}

void SearchAgentController::startListeningToApprovalDrafts(const QString &executionId, const QString &toolName) {
    const auto uid = userId();
    if (!uid)
        return;
    QPointer<SearchAgentController> self(this);
    m_draftSnapshotHandlers.insert(
        executionId, [self, executionId, toolName](const platform::QuerySnapshot &snapshot, const QString &) {
            if (self)
                self->onDraftSnapshot(executionId, toolName, snapshot);
        });
    auto &store = platform::Platform::instance().documents();
    const platform::CollectionReference drafts =
        platform::DocumentStore::collection(QStringLiteral("users/%1/social_post_drafts").arg(*uid));
    auto byId = std::make_shared<platform::ListenerRegistration>(store.listen(
        drafts.where(QStringLiteral("executionId"), QStringLiteral("=="), executionId).limit(1),
        [self, executionId](const platform::QuerySnapshot &snapshot) {
            if (self && self->m_draftSnapshotHandlers.contains(executionId))
                self->m_draftSnapshotHandlers.value(executionId)(snapshot, QStringLiteral("executionId"));
        },
        [](const platform::DocumentStoreError &) {}));
    m_mediaSubscriptions.insert(QStringLiteral("draft_") + executionId, byId);
    // Seen pending, then gone from the pending list: the resolved list is watched.
    auto seenPending = std::make_shared<bool>(false);
    auto pending = std::make_shared<platform::ListenerRegistration>(store.listen(
        drafts.where(QStringLiteral("pending_execution_ids"), QStringLiteral("array-contains"), executionId).limit(1),
        [self, executionId, seenPending](const platform::QuerySnapshot &snapshot) {
            if (!self)
                return;
            if (!snapshot.empty())
                *seenPending = true;
            else if (*seenPending)
                self->openResolvedDraftListener(executionId);
            if (self->m_draftSnapshotHandlers.contains(executionId))
                self->m_draftSnapshotHandlers.value(executionId)(snapshot, QStringLiteral("pending_execution_ids"));
        },
        [](const platform::DocumentStoreError &) {}));
    m_mediaSubscriptions.insert(QStringLiteral("draft_pending_") + executionId, pending);
}

void SearchAgentController::openResolvedDraftListener(const QString &executionId) {
    const QString key = QStringLiteral("draft_resolved_") + executionId;
    const auto uid = userId();
    if (m_mediaSubscriptions.contains(key) || !m_pendingMediaGenerations.contains(executionId) ||
        !m_draftSnapshotHandlers.contains(executionId) || !uid)
        return;
    QPointer<SearchAgentController> self(this);
    auto &store = platform::Platform::instance().documents();
    auto resolved = std::make_shared<platform::ListenerRegistration>(store.listen(
        platform::DocumentStore::collection(QStringLiteral("users/%1/social_post_drafts").arg(*uid))
            .where(QStringLiteral("resolved_execution_ids"), QStringLiteral("array-contains"), executionId)
            .limit(1),
        [self, executionId](const platform::QuerySnapshot &snapshot) {
            if (self && self->m_draftSnapshotHandlers.contains(executionId))
                self->m_draftSnapshotHandlers.value(executionId)(snapshot, QStringLiteral("resolved_execution_ids"));
        },
        [](const platform::DocumentStoreError &) {}));
    m_mediaSubscriptions.insert(key, resolved);
}

void SearchAgentController::onDraftSnapshot(const QString &executionId, const QString &toolName,
                                            const platform::QuerySnapshot &snapshot) {
    if (snapshot.empty() || !m_pendingMediaGenerations.contains(executionId))
        return;
    const QVariantMap draft = snapshot.documents.first().data;
    const QString status = scalarText(draft.value(QStringLiteral("status"))).trimmed().toLower();
    if (status == QLatin1String("failed") || status == QLatin1String("error")) {
        QString words = firstText(draft, {"error", "error_message"});
        if (words.isEmpty())
            words = QStringLiteral("Video generation failed. Tap retry to try again.");
        handleMediaGenerationFailed(executionId, toolName, words);
        cancelMediaGenerationTracking(executionId);
        return;
    }
    const QString video = firstText(draft, {"video_url", "media_url", "generated_video_url"});
    if (video.isEmpty())
        return; // the address is filled in later
    QString title = firstText(draft, {"title", "content"});
    if (title.isEmpty())
        title = QStringLiteral("Generated Video");
    spawn(deliverMediaGeneration(
        executionId, toolName,
        completed("video", {{"video_url", video},
                            {"thumbnail_url", firstText(draft, {"thumbnail_url", "thumbnailUrl"})},
                            {"title", title}})));
    cancelMediaGenerationTracking(executionId);
}

// ---- the watchdog ---------------------------------------------------------------------------

void SearchAgentController::ensureMediaTimeoutWatchdogRunning() {
    if (!m_mediaWatchdog->isActive())
        m_mediaWatchdog->startPeriodic(kMediaWatchdogMs);
}

void SearchAgentController::maybeStopMediaTimeoutWatchdog() {
    if (m_pendingMediaGenerations.isEmpty() && m_mediaSubscriptions.isEmpty())
        m_mediaWatchdog->stop();
}

void SearchAgentController::checkForStaleMediaGenerations() {
    if (m_pendingMediaGenerations.isEmpty()) {
        maybeStopMediaTimeoutWatchdog();
        return;
    }
    const QDateTime now = Clock::instance().now();
    const auto pending = m_pendingMediaGenerations;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        const QString id = it.key();
        if (!m_mediaStartTimes.contains(id))
            m_mediaStartTimes.insert(id, now);
        const QDateTime started = m_mediaStartTimes.value(id);
        const qint64 limit = isVideoTool(it.value()) ? kVideoMediaTimeoutMs : kMediaTimeoutMs;
        if (started.msecsTo(now) < limit) {
            const auto checked = m_mediaReviewCheckedAt.constFind(id);
            if (checked == m_mediaReviewCheckedAt.cend() || checked->msecsTo(now) >= kMediaRecheckMs) {
                m_mediaReviewCheckedAt.insert(id, now);
                spawn([](QPointer<SearchAgentController> self, QString e, QString t) -> QCoro::Task<void> {
                    if (!self)
                        co_return;
                    auto checking = self->checkReviewsForCompletedVideo(e, t);
                    co_await std::move(checking);
                }(QPointer<SearchAgentController>(this), id, it.value()));
            }
        } else if (!m_mediaTimeoutsInFlight.contains(id)) {
            m_mediaTimeoutsInFlight.insert(id);
            spawn(timeOutUnlessLedgerKnows(id, it.value()));
        }
    }
}

QCoro::Task<bool> SearchAgentController::checkReviewsForCompletedVideo(QString executionId, QString toolName) {
    const std::shared_ptr<bool> alive = m_alive;
    const auto uid = userId();
    if (!uid)
        co_return false;
    QString image;
    QString video;
    QString thumbnail;
    QString music;
    QString cover;
    QString tasksText;
    if (isVideoTool(toolName) || isImageTool(toolName) || isMusicTool(toolName)) {
        try {
            auto reading = platform::Platform::instance().documents().get(
                platform::DocumentStore::doc(QStringLiteral("generation_processes/") + executionId));
            const platform::DocumentSnapshot snapshot = co_await std::move(reading);
            const QString status = scalarText(snapshot.data.value(QStringLiteral("status")));
            if (*alive && snapshot.exists &&
                (status == QLatin1String("completed") || status == QLatin1String("ready_for_processing"))) {
                const QVariantMap data = snapshot.data;
                image = firstText(data, {"image_url"});
                video = firstText(data, {"video_url"});
                thumbnail = firstText(data, {"thumbnail_url"});
                tasksText = scalarText(data.value(QStringLiteral("tasks")));
                const QVariantMap tasks = tasksOf(tasksText);
                const QVariantMap firstMusic = outputsOf(tasks, "music").value(0).toMap();
                music = firstText(firstMusic, {"url", "audio_url"});
                cover = firstText(firstMusic, {"image_url"});
                const QVariantMap videoPart = readMap(tasks, {"video"});
                const QVariantMap firstVideo = readList(videoPart, {"outputs"}).value(0).toMap();
                if (video.isEmpty())
                    video = firstText(videoPart, {"video_url"});
                if (video.isEmpty())
                    video = firstText(firstVideo, {"url", "video_url"});
                if (thumbnail.isEmpty())
                    thumbnail = firstText(videoPart, {"thumbnail_url"});
                if (thumbnail.isEmpty())
                    thumbnail = firstText(firstVideo, {"thumbnail_url"});
                const QString firstImage = firstText(outputsOf(tasks, "image").value(0).toMap(), {"url"});
                if (image.isEmpty() && !firstImage.isEmpty()) {
                    auto delivering =
                        deliverMediaGeneration(executionId, toolName, completed("image", {{"image_url", firstImage}}));
                    co_await std::move(delivering);
                    co_return true;
                }
            }
        } catch (...) {
            // Read and decoding errors leave the other sources to try.
        }
    }
    if (!*alive)
        co_return false;
    if (!image.isEmpty()) {
        auto delivering = deliverMediaGeneration(executionId, toolName, completed("image", {{"image_url", image}}));
        co_await std::move(delivering);
        co_return true;
    }
    if (isVideoTool(toolName) && !video.isEmpty()) {
        auto delivering = deliverMediaGeneration(
            executionId, toolName,
            completed("video", {{"video_url", video}, {"thumbnail_url", thumbnail}, {"tasks", tasksText}}));
        co_await std::move(delivering);
        co_return true;
    }
    if (!music.isEmpty()) {
        auto delivering = deliverMediaGeneration(
            executionId, toolName,
            completed("music", {{"audio_url", music}, {"cover_url", cover}, {"tasks", tasksText}}));
        co_await std::move(delivering);
        co_return true;
    }
    auto ledger = tryResolveFromGeneratedMediaLedger(executionId, toolName);
    const bool ledgerDone = co_await std::move(ledger);
    if (ledgerDone)
        co_return true;
    if (!*alive || !isVideoTool(toolName))
        co_return false;
    auto looking = checkApprovalDraftForCompletedVideo(*uid, executionId);
    const std::optional<QVariantMap> draft = co_await std::move(looking);
    if (!*alive || !draft)
        co_return false;
    auto delivering = deliverMediaGeneration(executionId, toolName,
                                             completed("video", {{"video_url", draft->value("video_url")},
                                                                 {"thumbnail_url", draft->value("thumbnail_url")},
                                                                 {"title", draft->value("title")}}));
    co_await std::move(delivering);
    co_return true;
}

QCoro::Task<void> SearchAgentController::timeOutUnlessLedgerKnows(QString executionId, QString toolName) {
    const std::shared_ptr<bool> alive = m_alive;
    const auto uid = userId();
    bool reachable = false;
    if (uid) {
        try {
            // The backend must be reachable to say the media is not there.
            auto reading = platform::Platform::instance().documents().get(ledgerRef(*uid, executionId));
            co_await std::move(reading);
            reachable = true;
        } catch (...) {
            reachable = false;
        }
    }
    if (*alive && reachable) {
        auto ledger = tryResolveFromGeneratedMediaLedger(executionId, toolName);
        const bool settled = co_await std::move(ledger);
        if (*alive && !settled && m_pendingMediaGenerations.contains(executionId))
            handleMediaGenerationFailed(executionId, toolName, QString::fromUtf8(kMediaTimedOutText));
    }
    if (*alive)
        m_mediaTimeoutsInFlight.remove(executionId);
}

// ---- music library placeholders -------------------------------------------------------------------

QCoro::Task<void> SearchAgentController::syncMusicLibraryPlaceholder(QString executionId, QString toolName,
                                                                     std::optional<QVariantMap> processState) {
    const QString id = executionId.trimmed();
    if (!isMusicTool(toolName) || id.isEmpty())
        co_return;
    try {
        QVariantMap process = processState.value_or(QVariantMap());
        if (!processState) {
            auto reading = platform::Platform::instance().documents().get(
                platform::DocumentStore::doc(QStringLiteral("generation_processes/") + id));
            process = (co_await std::move(reading)).data;
        }
        const QVariantMap metadata = parseMetadata(process.value(QStringLiteral("metadata"))).value_or(QVariantMap());
        std::optional<QString> style = optionalString(metadata.value(QStringLiteral("genre")));
        if (!style)
            style = optionalString(metadata.value(QStringLiteral("music_style")));
        MusicService::ExecutionDetails details;
        details.title = optionalString(metadata.value(QStringLiteral("title")));
        if (!details.title)
            details.title = optionalString(metadata.value(QStringLiteral("music_title")));
        // The song belongs to the current avatar, named by the metadata when it says so.
        auto askingAvatar = currentAvatarForMusicPlaceholder();
        const std::optional<QVariantMap> avatar = co_await std::move(askingAvatar);
        details.avatarId = avatar ? optionalString(avatar->value(QStringLiteral("id"))) : std::nullopt;
        details.avatarName = optionalString(metadata.value(QStringLiteral("avatar_name")));
        if (!details.avatarName && avatar)
            details.avatarName = optionalString(avatar->value(QStringLiteral("name")));
        MusicService::upsertExecutionPlaceholders(id, coerceBool(metadata.value(QStringLiteral("instrumental"))),
                                                  style.value_or(QStringLiteral("ambient")), details);
    } catch (...) {
        MusicService::upsertExecutionPlaceholders(id, false, QStringLiteral("ambient"));
    }
}

QCoro::Task<std::optional<QVariantMap>> SearchAgentController::currentAvatarForMusicPlaceholder() {
    try {
        const auto home = Services::instance().tryFind<HomeController>();
        if (!home)
            co_return std::nullopt;
        auto asking = home->getCurrentAvatar();
        co_return co_await std::move(asking);
    } catch (...) {
        co_return std::nullopt;
    }
}

// ---- delivery --------------------------------------------------------------------------------------

void SearchAgentController::handleMediaGenerationComplete(const QString &executionId, const QString &toolName,
                                                          const QVariantMap &data) {
    spawn(deliverMediaGeneration(executionId, toolName, data));
}

QCoro::Task<QVariantMap> SearchAgentController::imageCardFromLedger(QString executionId) {
    const auto uid = userId();
    if (!uid || executionId.trimmed().isEmpty())
        co_return QVariantMap();
    QVariantMap data;
    try {
        auto reading = platform::Platform::instance().documents().get(ledgerRef(*uid, executionId));
        data = (co_await std::move(reading)).data;
    } catch (...) {
        co_return QVariantMap();
    }
    QVariantMap card;
    if (const auto prompt = optionalString(data.value(QStringLiteral("prompt"))))
        card.insert(QStringLiteral("prompt"), *prompt);
    QStringList references;
    for (const QVariant &v : data.value(QStringLiteral("reference_urls")).toList()) {
        if (v.typeId() == QMetaType::QString)
            references.append(v.toString());
    }
    if (!references.isEmpty())
        card.insert(QStringLiteral("references"), references);
    if (const auto aspect = optionalString(data.value(QStringLiteral("aspect_ratio"))))
        card.insert(QStringLiteral("aspectRatio"), *aspect);
    const QVariant edit = data.value(QStringLiteral("is_edit"));
    if ((edit.typeId() == QMetaType::Bool && edit.toBool()) ||
        (edit.typeId() == QMetaType::QString && edit.toString() == QLatin1String("true")))
        card.insert(QStringLiteral("isEdit"), true);
    co_return card;
}

QCoro::Task<void> SearchAgentController::deliverMediaGeneration(QString executionId, QString toolName,
                                                                QVariantMap payload) {
    const std::shared_ptr<bool> alive = m_alive;
    // Delivered once, whichever source settles it first: the mark is set before
    // anything else, and the owner is read before the first wait.
    if (!executionId.isEmpty()) {
        if (m_deliveredMediaExecutions.contains(executionId))
            co_return;
        m_deliveredMediaExecutions.insert(executionId);
    }
    const QString owner = m_executionConversationIds.value(executionId);
    QString kind = payload.contains(QStringLiteral("type")) ? scalarText(payload.value(QStringLiteral("type")))
                                                            : QStringLiteral("unknown");
    if (kind == QLatin1String("unknown")) {
        const QString lower = toolName.toLower();
        if (lower.contains(QLatin1String("image")))
            kind = QStringLiteral("image");
        else if (isMusicTool(toolName))
            kind = QStringLiteral("music");
        else if (lower.contains(QLatin1String("video")))
            kind = QStringLiteral("video");
    }
    const QVariantMap tasks = tasksOf(payload.value(QStringLiteral("tasks")));
    QString url;
    std::optional<QString> title;
    std::optional<QString> cover;
    std::optional<double> duration;
    std::optional<QString> musicId;
    QStringList imageTakes;
    if (kind == QLatin1String("image")) {
        url = scalarText(payload.value(QStringLiteral("image_url"))).trimmed();
        title = optionalString(payload.value(QStringLiteral("title")));
        for (const QVariant &o : outputsOf(tasks, "image")) {
            if (o.typeId() != QMetaType::QVariantMap)
                continue;
            const QString take = scalarText(o.toMap().value(QStringLiteral("url"))).trimmed();
            if (!take.isEmpty())
                imageTakes.append(take);
        }
        if (url.isEmpty() && !imageTakes.isEmpty())
            url = imageTakes.first();
        if (imageTakes.isEmpty() && !url.isEmpty())
            imageTakes.append(url);
    } else if (kind == QLatin1String("video")) {
        url = scalarText(payload.value(QStringLiteral("video_url"))).trimmed();
        title = optionalString(payload.value(QStringLiteral("title"))).value_or(QStringLiteral("Generated Video"));
        if (url.isEmpty()) {
            const QVariantMap videoPart = readMap(tasks, {"video"});
            url = firstText(videoPart, {"video_url"});
            if (url.isEmpty())
                url = firstText(readList(videoPart, {"outputs"}).value(0).toMap(), {"url", "video_url"});
        }
    } else if (kind == QLatin1String("music")) {
        url = firstText(payload, {"audio_url", "music_url"});
        title = optionalString(payload.value(QStringLiteral("title")));
        cover = optionalString(payload.value(QStringLiteral("image_url")));
        if (!cover)
            cover = optionalString(payload.value(QStringLiteral("cover_url")));
        duration = numberOf(payload.value(QStringLiteral("duration")));
        musicId = optionalString(payload.value(QStringLiteral("music_id")));
        if (!musicId)
            musicId = optionalString(payload.value(QStringLiteral("id")));
        const QVariantList imageOutputs = outputsOf(tasks, "image");
        if (!imageOutputs.isEmpty()) {
            qint64 selected = readInt(readMap(tasks, {"image"}), {"selected_output"}, 0);
            if (selected < 0 || selected >= imageOutputs.size())
                selected = 0;
            if (const auto picked = optionalString(imageOutputs.at(selected).toMap().value(QStringLiteral("url"))))
                cover = picked;
        }
        const QVariantList musicOutputs = outputsOf(tasks, "music");
        if (!musicOutputs.isEmpty()) {
            const QVariantMap first = musicOutputs.first().toMap();
            const QVariantMap meta = parseMetadata(first.value(QStringLiteral("metadata"))).value_or(QVariantMap());
            if (url.isEmpty())
                url = firstText(first, {"url"});
            if (url.isEmpty())
                url = firstText(meta, {"audio_url"});
            if (!title)
                title = optionalString(first.value(QStringLiteral("title")));
            if (!cover)
                cover = optionalString(first.value(QStringLiteral("image_url")));
            if (!cover)
                cover = optionalString(meta.value(QStringLiteral("image_url")));
            if (!duration)
                duration = numberOf(first.value(QStringLiteral("duration")));
            if (!musicId)
                musicId = optionalString(first.value(QStringLiteral("id")));
            const std::optional<QString> style = presentText(payload, {"genre", "style"});
            // The takes settle the rest; the duplicate mark is already set, so the
            // settling passes it.
            m_deliveredMediaExecutions.remove(executionId);
            auto settling =
                settleMusicTakes(executionId, musicOutputs, cover,
                                 optionalString(payload.value(QStringLiteral("description"))), std::nullopt, style);
            co_await std::move(settling);
            co_return;
        }
    }
    const QVariantMap metadata = parseMetadata(payload.value(QStringLiteral("metadata"))).value_or(QVariantMap());
    if (url.isEmpty())
        url = firstText(metadata, {"image_url", "video_url", "audio_url", "url"});
    if (url.isEmpty())
        url = firstText(payload, {"url"});
    if (url.isEmpty()) {
        handleMediaGenerationFailed(executionId, toolName, QString::fromUtf8(kMediaNoUrlText));
        co_return;
    }
    if (kind == QLatin1String("music")) {
        if (!cover)
            cover = optionalString(metadata.value(QStringLiteral("image_url")));
    } else if (kind == QLatin1String("video")) {
        cover = presentText(payload, {"thumbnail_url", "thumbnailUrl", "image_url"});
        if (!cover)
            cover = optionalString(metadata.value(QStringLiteral("thumbnail_url")));
        if (!cover)
            cover = optionalString(readMap(tasks, {"video"}).value(QStringLiteral("thumbnail_url")));
        duration = numberOf(payload.value(QStringLiteral("duration")));
        if (!duration)
            duration = numberOf(metadata.value(QStringLiteral("duration")));
    }
    std::optional<QString> reviewId = optionalString(payload.value(QStringLiteral("review_id")));
    if (!reviewId)
        reviewId = optionalString(metadata.value(QStringLiteral("review_id")));
    std::optional<QVariantMap> context;
    if (kind == QLatin1String("image")) {
        auto reading = imageCardFromLedger(executionId);
        QVariantMap card = co_await std::move(reading);
        if (!*alive)
            co_return;
        std::optional<QString> prompt = optionalString(card.value(QStringLiteral("prompt")));
        if (!prompt)
            prompt = optionalString(payload.value(QStringLiteral("prompt")));
        card.insert(QStringLiteral("cardKind"), QStringLiteral("image-gen"));
        card.insert(QStringLiteral("takeIndex"), 0);
        card.insert(QStringLiteral("takeCount"), int(std::max<qsizetype>(1, imageTakes.size())));
        card.insert(QStringLiteral("takes"), imageTakes);
        card.insert(QStringLiteral("executionId"), executionId);
        if (prompt)
            card.insert(QStringLiteral("prompt"), *prompt);
        context = card;
    }
    if (!title)
        title = kind == QLatin1String("music")   ? QStringLiteral("Generated Music")
                : kind == QLatin1String("video") ? QStringLiteral("Generated Video")
                                                 : QStringLiteral("Generated Image");
    MediaEventOptions options;
    options.context = context;
    options.description = optionalString(payload.value(QStringLiteral("description")));
    options.coverUrl = cover;
    options.duration = duration;
    options.musicId = musicId;
    if (!executionId.isEmpty())
        options.executionId = executionId;
    options.reviewId = reviewId;
    const MediaGeneratedEvent event(title, kind, url, options);
    if (kind == QLatin1String("music")) {
        const std::optional<QString> style = presentText(payload, {"genre", "style"});
        const MusicTrack track = finishedTrack(executionId, *title, url, cover, duration, 0, musicId, style);
        MusicService::completeExecutionTracks(executionId, {track});
    }
    auto placing = placeDeliveredMedia(executionId, owner, event);
    co_await std::move(placing);
    if (*alive)
        cleanupMediaGenerationListener(executionId);
}

QCoro::Task<void> SearchAgentController::settleMusicTakes(QString executionId, QVariantList takes,
                                                          std::optional<QString> coverImage,
                                                          std::optional<QString> description,
                                                          std::optional<QString> lyrics, std::optional<QString> style) {
    // Takes settled by two sources (the process document and the ledger) are
    // delivered once.
    if (!executionId.isEmpty()) {
        if (m_deliveredMediaExecutions.contains(executionId))
            co_return;
        m_deliveredMediaExecutions.insert(executionId);
    }
    const QString owner = m_executionConversationIds.value(executionId);
    struct Take {
        QString url;
        QString title;
        std::optional<QString> image;
        std::optional<double> duration;
        std::optional<QString> musicId;
    };
    QList<Take> read;
    for (qsizetype i = 0; i < takes.size(); ++i) {
        const QVariantMap map = takes.at(i).toMap();
        const QVariantMap meta = parseMetadata(map.value(QStringLiteral("metadata"))).value_or(QVariantMap());
        QString url = firstText(map, {"url", "audio_url"});
        if (url.isEmpty())
            url = firstText(meta, {"audio_url"});
        if (url.isEmpty())
            continue;
        Take take;
        take.url = url;
        take.title = optionalString(map.value(QStringLiteral("title")))
                         .value_or(QStringLiteral("Track ") + QString::number(i + 1));
        take.image =
            coverImage && !coverImage->isEmpty() ? coverImage : optionalString(map.value(QStringLiteral("image_url")));
        if (!take.image)
            take.image = optionalString(meta.value(QStringLiteral("image_url")));
        take.duration = numberOf(map.value(QStringLiteral("duration")));
        take.musicId = optionalString(map.value(QStringLiteral("id")));
        read.append(take);
    }
    if (read.isEmpty()) {
        cleanupMediaGenerationListener(executionId);
        co_return;
    }
    QList<MusicTrack> tracks;
    QStringList urls;
    QList<std::optional<double>> durations;
    for (qsizetype i = 0; i < read.size(); ++i) {
        const Take &t = read.at(i);
        tracks.append(finishedTrack(executionId, t.title, t.url, t.image, t.duration, i, t.musicId, style));
        urls.append(t.url);
        durations.append(t.duration);
    }
    MusicService::completeExecutionTracks(executionId, tracks);
    const Take &first = read.first();
    MediaEventOptions options;
    options.context = musicCardContext(executionId, urls, durations, first.musicId, style, lyrics, description);
    options.description = description;
    options.coverUrl = first.image;
    options.duration = first.duration;
    options.musicId = first.musicId;
    options.executionId = executionId;
    const MediaGeneratedEvent event(first.title, QStringLiteral("music"), first.url, options);
    // Without an owner the open turn takes them, as with an owner that is open.
    auto placing = placeDeliveredMedia(executionId, owner, event);
    co_await std::move(placing);
    cleanupMediaGenerationListener(executionId);
}

QList<AnswerEventPtr> SearchAgentController::eventsWithDeliveredMedia(const QString &executionId,
                                                                      const AnswerEventPtr &media) const {
    QList<AnswerEventPtr> events = m_liveEvents;
    for (AnswerEventPtr &e : events) {
        const auto *tool = eventAs<ToolCallEvent>(e);
        if (!tool || tool->executionId.value_or(QString()).trimmed() != executionId ||
            tool->status == QLatin1String("completed"))
            continue;
        auto done = std::make_shared<ToolCallEvent>(*tool);
        done->status = QStringLiteral("completed");
        e = done;
    }
    events.append(media);
    return events;
}

QCoro::Task<void> SearchAgentController::placeDeliveredMedia(QString executionId, QString owner,
                                                             MediaGeneratedEvent event) {
    QVariantMap stored = event.toJson();
    stored.insert(QStringLiteral("timestamp"), Clock::instance().now().toLocalTime().toString(Qt::ISODateWithMs));
    m_placedMediaExecutions.insert(executionId);
    const bool ownerOpen = !owner.isEmpty() && m_conversation && isSameThread(owner, m_conversation->id);
    if (ownerOpen || (owner.isEmpty() && m_conversation)) {
        setLiveEvents(eventsWithDeliveredMedia(executionId, std::make_shared<const MediaGeneratedEvent>(event)));
        if (m_currentResponse && event.mediaType == QLatin1String("image"))
            m_currentResponse->images.push_back(
                ImageResult{event.url, QStringLiteral("generated"), event.title.value_or("Generated Image")});
        Q_EMIT turnChanged();
        try {
            auto persisting = persistMediaToOwningTurn(executionId, stored);
            co_await std::move(persisting);
        } catch (...) {
            // Logged by the task runner; the media still shows in the live turn.
        }
        co_return;
    }
    if (owner.isEmpty())
        co_return; // no conversation to show or store it in
    spawn(storeMediaSerialised(owner, executionId, stored));
}

void SearchAgentController::handleMediaGenerationFailed(const QString &executionId, const QString &toolName,
                                                        const QString &message) {
    const QString words = message.trimmed().isEmpty() ? QString::fromUtf8(kMediaFailedText) : message.trimmed();
    if (isMusicTool(toolName))
        MusicService::markExecutionPlaceholdersFailed(words, executionId);
    upsertMediaToolPlaceholder(executionId, words, QStringLiteral("failed"), toolName);
    QList<AnswerEventPtr> events = m_liveEvents;
    bool changedAny = false;
    for (AnswerEventPtr &e : events) {
        const auto *tool = eventAs<ToolCallEvent>(e);
        if (!tool || tool->executionId.value_or(QString()).trimmed() != executionId)
            continue;
        if (tool->status == QLatin1String("failed") && tool->resultPreview == words)
            continue;
        auto failed = std::make_shared<ToolCallEvent>(*tool);
        failed->status = QStringLiteral("failed");
        failed->resultPreview = words;
        e = failed;
        changedAny = true;
    }
    if (changedAny)
        setLiveEvents(events);
    cleanupMediaGenerationListener(executionId);
    if (m_conversation && !turnStreaming())
        spawn([](QPointer<SearchAgentController> self, QString id, QString w) -> QCoro::Task<void> {
            if (!self)
                co_return;
            auto saving = self->saveConversationAfterResponse();
            co_await std::move(saving);
            if (!self)
                co_return;
            auto patching = self->patchExecutionEventInConversation(id, QStringLiteral("failed"), std::nullopt, w);
            co_await std::move(patching);
        }(QPointer<SearchAgentController>(this), executionId, words));
}

void SearchAgentController::upsertMediaToolPlaceholder(const QString &executionId, const QString &preview,
                                                       const QString &status, const QString &toolName) {
    const QString id = executionId.trimmed();
    if (id.isEmpty())
        return;
    QString normal = normalizeMediaToolStatus(status);
    QList<AnswerEventPtr> events = m_liveEvents;
    for (AnswerEventPtr &e : events) {
        const auto *tool = eventAs<ToolCallEvent>(e);
        if (!tool || tool->executionId.value_or(QString()).trimmed() != id)
            continue;
        // A completed call never goes back.
        if (tool->status.trimmed().toLower() == QLatin1String("completed"))
            normal = QStringLiteral("completed");
        if (tool->toolName == toolName && tool->status == normal && tool->resultPreview.value_or(QString()) == preview)
            return;
        auto row = std::make_shared<ToolCallEvent>(toolName, normal);
        row->resultPreview = preview;
        row->executionId = id;
        row->arguments = tool->arguments;
        e = row;
        setLiveEvents(events);
        return;
    }
    auto row = std::make_shared<ToolCallEvent>(toolName, normal);
    row->resultPreview = preview;
    row->executionId = id;
    events.append(row);
    setLiveEvents(events);
}

void SearchAgentController::startMediaListenerFromTextIfNeeded(const QString &text, bool complete, qsizetype from) {
    const QString part = from > 0 ? text.mid(std::min(from, text.size())) : text;
    m_mediaNamesSearched += part.size();
    if (QStringView(part).trimmed().isEmpty())
        return;
    const QStringList ids = mediaExecutionIdsInText(part, complete);
    if (ids.isEmpty())
        return;
    const QString toolName = inferMediaToolNameFromText(text);
    for (const QString &id : ids) {
        // Following (or having delivered) a generation once is enough, whatever named it.
        if (m_mediaSubscriptions.contains(id) || m_pendingMediaGenerations.contains(id) ||
            m_deliveredMediaExecutions.contains(id))
            continue;
        startListeningToReviewsCollection(id, toolName);
    }
}

// ---- ending the tracking ----------------------------------------------------------------------

void SearchAgentController::cleanupMediaGenerationListener(const QString &executionId) {
    // The post-draft listeners stay; their handler ignores what is no longer pending.
    m_mediaSubscriptions.remove(executionId);
    m_mediaSubscriptions.remove(QStringLiteral("gp_") + executionId);
    m_pendingMediaGenerations.remove(executionId);
    m_mediaStartTimes.remove(executionId);
    m_mediaReviewCheckedAt.remove(executionId);
    m_executionConversationIds.remove(executionId);
    maybeStopMediaTimeoutWatchdog();
    Q_EMIT mediaChanged();
}

void SearchAgentController::cancelMediaGenerationTracking(const QString &executionId) {
    for (const char *prefix : {"", "gp_", "draft_", "draft_pending_", "draft_resolved_"})
        m_mediaSubscriptions.remove(QString::fromLatin1(prefix) + executionId);
    m_draftSnapshotHandlers.remove(executionId);
    m_pendingMediaGenerations.remove(executionId);
    m_mediaStartTimes.remove(executionId);
    m_mediaReviewCheckedAt.remove(executionId);
    m_executionConversationIds.remove(executionId);
    maybeStopMediaTimeoutWatchdog();
    Q_EMIT mediaChanged();
}

// ---- picking tracking up again ------------------------------------------------------------------

QCoro::Task<void> SearchAgentController::resubscribePendingMediaFromAllMessages(AgentChatConversation conversation) {
    const std::shared_ptr<bool> alive = m_alive;
    QSet<QString> known;
    for (auto it = m_executionConversationIds.cbegin(); it != m_executionConversationIds.cend(); ++it)
        known.insert(it.key());
    for (auto it = m_pendingMediaGenerations.cbegin(); it != m_pendingMediaGenerations.cend(); ++it)
        known.insert(it.key());
    for (const AgentChatMessage &message : conversation.messages) {
        const QVariantList events = message.streamingEvents.value_or(QVariantList());
        if (message.role != QLatin1String("assistant") || events.isEmpty())
            continue;
        QSet<QString> delivered;
        for (const QVariant &v : events) {
            const QVariantMap e = v.toMap();
            if (e.value(QStringLiteral("type")).toString() == QLatin1String("media_generated") &&
                !scalarText(e.value(QStringLiteral("url"))).trimmed().isEmpty())
                delivered.insert(executionOf(e));
        }
        for (const QVariant &v : events) {
            const QVariantMap e = v.toMap();
            if (e.value(QStringLiteral("type")).toString() != QLatin1String("tool_call"))
                continue;
            const QString id = executionOf(e);
            const QString status = scalarText(e.value(QStringLiteral("status"))).trimmed().toLower();
            const QString toolName = readString(e, {"tool_name", "toolName"});
            // The store reads a call that was still running back as one that will
            // never finish ("orphaned"). A media call with an execution id is still
            // known to the backend: it is looked up once and followed, and the
            // watchdog ends it by the conversation's age.
            ToolCallEvent call(toolName, status);
            call.resultPreview = readString(e, {"result_preview", "resultPreview"});
            const bool running = status == QLatin1String("running") || status == QLatin1String("pending") ||
                                 status == QLatin1String("processing") ||
                                 (status == QLatin1String("orphaned") && isLikelyMediaToolCall(call)) ||
                                 (awaitingAsyncMedia(call) && isLikelyMediaToolCall(call));
            if (id.isEmpty() || known.contains(id) || delivered.contains(id) || !running)
                continue;
            known.insert(id);
            m_executionConversationIds.insert(id, conversation.id);
            auto checking = checkReviewsForCompletedVideo(id, toolName);
            const bool found = co_await std::move(checking);
            if (!*alive)
                co_return;
            if (!found)
                startListeningToReviewsCollection(id, toolName);
        }
    }
}

// ---- storing delivered media in the turn that started it ---------------------------------------------------

std::optional<QList<AgentChatMessage>>
SearchAgentController::patchExecutionInMessages(const QList<AgentChatMessage> &messages, const QString &executionId,
                                                const std::optional<QVariantMap> &mediaEvent, const QString &status,
                                                const std::optional<QString> &resultPreview) {
    QList<AgentChatMessage> out = messages;
    bool any = false;
    for (AgentChatMessage &message : out) {
        const QVariantList events = message.streamingEvents.value_or(QVariantList());
        if (events.isEmpty())
            continue;
        QVariantList patched;
        bool matched = false;
        for (const QVariant &v : events) {
            QVariantMap e = v.toMap();
            const bool call = e.value(QStringLiteral("type")).toString() == QLatin1String("tool_call") &&
                              (scalarText(e.value(QStringLiteral("execution_id"))) == executionId ||
                               scalarText(e.value(QStringLiteral("executionId"))) == executionId);
            if (!call) {
                patched.append(v);
                continue;
            }
            matched = true;
            if (mediaEvent) {
                e.insert(QStringLiteral("status"), QStringLiteral("completed"));
                patched.append(e);
                patched.append(*mediaEvent);
            } else {
                e.insert(QStringLiteral("status"), status);
                if (resultPreview)
                    e.insert(QStringLiteral("result_preview"), *resultPreview);
                patched.append(e);
            }
        }
        if (matched) {
            message = message.copyWith(std::nullopt, std::optional<QVariantList>(patched));
            any = true;
        }
    }
    if (!any)
        return std::nullopt;
    return out;
}

QCoro::Task<void> SearchAgentController::persistMediaToOwningTurn(QString executionId, QVariantMap mediaEvent) {
    auto patching =
        patchExecutionEventInConversation(executionId, QStringLiteral("completed"), mediaEvent, std::nullopt);
    const bool patchingDone = co_await std::move(patching);
    if (patchingDone)
        co_return;
    auto persisting = persistStreamingEventsToConversation();
    co_await std::move(persisting);
}

QCoro::Task<bool> SearchAgentController::patchExecutionEventInConversation(QString executionId, QString status,
                                                                           std::optional<QVariantMap> mediaEvent,
                                                                           std::optional<QString> resultPreview) {
    if (!m_conversation || m_conversation->messages.isEmpty())
        co_return false;
    const auto patched =
        patchExecutionInMessages(m_conversation->messages, executionId, mediaEvent, status, resultPreview);
    if (!patched)
        co_return false;
    AgentChatConversation copy = *m_conversation;
    // Stored messages are written again from the first one that changed.
    for (qsizetype i = 0; i < patched->size(); ++i) {
        if (patched->at(i) != copy.messages.at(i)) {
            ConversationBlocksAdapter::rewindBefore(copy.id, copy.messages.at(i));
            break;
        }
    }
    copy.messages = *patched;
    copy.updatedAt = Clock::instance().now();
    setConversation(copy);
    // A live turn stores the change with its own save at its end.
    if (turnStreaming())
        co_return true;
    try {
        auto saving = AgentChatStorageService::saveConversation(copy);
        co_await std::move(saving);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<void> SearchAgentController::persistStreamingEventsToConversation() {
    if (!m_conversation || m_conversation->messages.isEmpty() || turnStreaming())
        co_return;
    // The turn has no reply yet to own the events.
    if (m_conversation->messages.last().role != QLatin1String("assistant"))
        co_return;
    auto saving = saveConversationAfterResponse();
    const bool savingDone = co_await std::move(saving);
    if (savingDone) {
        auto history = loadChatHistory(true);
        co_await std::move(history);
    }
}

QCoro::Task<void> SearchAgentController::storeMediaSerialised(QString conversationId, QString executionId,
                                                              QVariantMap mediaEvent) {
    Q_UNUSED(executionId);
    // One delivery at a time per conversation: each reads what the one before it
    // stored, so two deliveries into one closed conversation both land.
    const QString key = ConversationBlocksAdapter::conversationIdFor(conversationId.trimmed());
    const auto previous = m_mediaStoreChains.value(key);
    auto mine = std::make_shared<Completer<void>>();
    m_mediaStoreChains.insert(key, mine);
    if (previous)
        co_await *previous;
    try {
        auto storing = updateConversationWithMediaDirectly(conversationId, mediaEvent);
        co_await std::move(storing);
    } catch (...) {
        // Not stored: the conversation keeps what it had.
    }
    if (m_mediaStoreChains.value(key) == mine)
        m_mediaStoreChains.remove(key);
    mine->complete();
}

QCoro::Task<void> SearchAgentController::updateConversationWithMediaDirectly(QString conversationId,
                                                                             QVariantMap mediaEvent) {
    const std::shared_ptr<bool> alive = m_alive;
    auto loading = AgentChatStorageService::loadConversation(conversationId);
    std::optional<AgentChatConversation> stored = co_await std::move(loading);
    if (!*alive || !stored || stored->messages.isEmpty())
        co_return;
    const QString executionId = executionOf(mediaEvent);
    // A second copy of the same media is not stored twice.
    for (const AgentChatMessage &m : stored->messages) {
        for (const QVariant &v : m.streamingEvents.value_or(QVariantList())) {
            const QVariantMap e = v.toMap();
            if (!executionId.isEmpty() &&
                e.value(QStringLiteral("type")).toString() == QLatin1String("media_generated") &&
                executionOf(e) == executionId)
                co_return;
        }
    }
    QList<AgentChatMessage> messages;
    if (const auto patched = patchExecutionInMessages(stored->messages, executionId, mediaEvent,
                                                      QStringLiteral("completed"), std::nullopt)) {
        messages = *patched;
    } else {
        // No tool call of the execution: the last reply takes the media.
        messages = stored->messages;
        qsizetype last = -1;
        for (qsizetype i = messages.size() - 1; i >= 0 && last < 0; --i) {
            if (messages.at(i).role == QLatin1String("assistant"))
                last = i;
        }
        if (last < 0)
            co_return;
        QVariantList events = messages.at(last).streamingEvents.value_or(QVariantList());
        events.append(mediaEvent);
        messages[last] = messages.at(last).copyWith(std::nullopt, std::optional<QVariantList>(events));
    }
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (messages.at(i) != stored->messages.at(i)) {
            ConversationBlocksAdapter::rewindBefore(stored->id, stored->messages.at(i));
            break;
        }
    }
    AgentChatConversation copy = *stored;
    copy.messages = messages;
    copy.updatedAt = Clock::instance().now();
    auto saving = AgentChatStorageService::saveConversation(copy);
    co_await std::move(saving);
    if (!*alive)
        co_return;
    if (m_conversation && isSameThread(m_conversation->id, copy.id))
        setConversation(copy);
    auto history = loadChatHistory(true);
    co_await std::move(history);
    if (!*alive)
        co_return;
    const QString type = scalarText(mediaEvent.value(QStringLiteral("media_type")));
    const QString label = type == QLatin1String("video")   ? QStringLiteral("🎬 Video")
                          : type == QLatin1String("music") ? QStringLiteral("🎵 Music")
                                                           : QStringLiteral("🖼️ Image");
    Q_EMIT notice(QStringLiteral("Media Ready"),
                  label + QStringLiteral(" generated in \"") + copy.title + QStringLiteral("\""));
}

} // namespace qm
