// The agent chat controller: following the media a turn started until it is ready,
// delivering it once into the turn that started it (also when that conversation is
// closed), and the approvals that wait in the chat.

#include "features/main/controller/search_agent_controller.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"

namespace qm {

namespace {

const char *const kFailedWords = "Media generation failed. Tap retry to try again.";
const char *const kTimedOutWords = "Generation timed out. Please retry.";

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

bool isVideoTool(const QString &toolName) { return toolName.toLower().contains(QLatin1String("video")); }

} // namespace

// ---- following a generation -----------------------------------------------------------------

void SearchAgentController::startListeningToReviewsCollection(const QString &executionId, const QString &toolName) {
    const QString id = executionId.trimmed();
    const auto uid = userId();
    if (id.isEmpty() || m_mediaSubscriptions.contains(QStringLiteral("gp_") + id) || !uid ||
        m_deliveredMediaExecutions.contains(id))
        return;
    upsertMediaToolPlaceholder(id, QStringLiteral("Generating media\u2026"), QStringLiteral("running"), toolName);
    m_pendingMediaGenerations.insert(id, toolName);
    if (!m_mediaStartTimes.contains(id))
        m_mediaStartTimes.insert(id, Clock::instance().now());
    if (m_conversation && !m_executionConversationIds.contains(id))
        m_executionConversationIds.insert(id, m_conversation->id);
    ensureMediaTimeoutWatchdogRunning();
    QPointer<SearchAgentController> self(this);
    auto &store = platform::Platform::instance().documents();
    auto registration = std::make_shared<platform::ListenerRegistration>(store.listen(
        platform::DocumentStore::doc(QStringLiteral("generation_processes/") + id),
        [self, id, toolName](const platform::DocumentSnapshot &snapshot) {
            if (self)
                self->onGenerationSnapshot(id, toolName, snapshot);
        },
        [](const platform::DocumentStoreError &) {}));
    m_mediaSubscriptions.insert(QStringLiteral("gp_") + id, registration);
    Q_EMIT mediaChanged();
}

void SearchAgentController::onGenerationSnapshot(const QString &executionId, const QString &toolName,
                                                 const platform::DocumentSnapshot &snapshot) {
    if (!snapshot.exists || !m_pendingMediaGenerations.contains(executionId))
        return;
    const QVariantMap data = snapshot.data;
    const QString status = scalarText(data.value(QStringLiteral("status")));
    if (isFailedStatus(status)) {
        QString words = firstText(data, {"error", "error_message", "message"});
        handleMediaGenerationFailed(executionId, toolName, words.isEmpty() ? QString::fromUtf8(kFailedWords) : words);
        return;
    }
    if (status != QLatin1String("completed") && status != QLatin1String("ready_for_processing"))
        return;
    QString image = firstText(data, {"image_url"});
    const QVariantMap finalOutput = readMap(data, {"final_output"});
    QString music = firstText(finalOutput, {"music_url"});
    QString cover = music.isEmpty() ? QString() : firstText(finalOutput, {"image_url"});
    QString title = music.isEmpty() ? QString() : firstText(finalOutput, {"title"});
    if (image.isEmpty())
        image = firstText(finalOutput, {"image_url"});
    QVariantList takes;
    const QString tasksText = scalarText(data.value(QStringLiteral("tasks")));
    QVariantMap tasks;
    if (!tasksText.trimmed().isEmpty())
        tasks = json::decodeMap(tasksText.toUtf8()).value_or(QVariantMap());
    const QVariantList musicOutputs = readList(readMap(tasks, {"music"}), {"outputs"});
    if (!musicOutputs.isEmpty()) {
        takes = musicOutputs;
        const QVariantMap first = musicOutputs.first().toMap();
        if (music.isEmpty())
            music = firstText(first, {"url", "audio_url"});
        if (cover.isEmpty())
            cover = firstText(first, {"image_url"});
        if (title.isEmpty())
            title = firstText(first, {"title"});
    }
    if (!takes.isEmpty() && status != QLatin1String("completed"))
        return;
    if (!music.isEmpty()) {
        handleMediaGenerationComplete(executionId, toolName,
                                      {{QStringLiteral("status"), QStringLiteral("completed")},
                                       {QStringLiteral("type"), QStringLiteral("music")},
                                       {QStringLiteral("audio_url"), music},
                                       {QStringLiteral("cover_url"), cover},
                                       {QStringLiteral("title"), title},
                                       {QStringLiteral("takes"), takes}});
        return;
    }
    if (!image.isEmpty()) {
        handleMediaGenerationComplete(executionId, toolName,
                                      {{QStringLiteral("status"), QStringLiteral("completed")},
                                       {QStringLiteral("type"), QStringLiteral("image")},
                                       {QStringLiteral("image_url"), image}});
        return;
    }
    const QVariantMap videoPart = readMap(tasks, {"video"});
    QString video = firstText(data, {"video_url"});
    if (video.isEmpty())
        video = firstText(videoPart, {"video_url"});
    QString thumbnail = firstText(data, {"thumbnail_url"});
    if (thumbnail.isEmpty())
        thumbnail = firstText(videoPart, {"thumbnail_url"});
    if (!video.isEmpty())
        handleMediaGenerationComplete(executionId, toolName,
                                      {{QStringLiteral("status"), QStringLiteral("completed")},
                                       {QStringLiteral("type"), QStringLiteral("video")},
                                       {QStringLiteral("video_url"), video},
                                       {QStringLiteral("thumbnail_url"), thumbnail}});
}

void SearchAgentController::handleMediaGenerationComplete(const QString &executionId, const QString &toolName,
                                                          const QVariantMap &data) {
    Q_UNUSED(toolName);
    // Delivered once, whichever source settles it first (the listener, the watchdog's
    // poll, a second source of music takes): the mark is set before anything else.
    if (m_deliveredMediaExecutions.contains(executionId))
        return;
    m_deliveredMediaExecutions.insert(executionId);
    const QString type = readString(data, {"type"});
    QString url = firstText(data, {"audio_url", "video_url", "image_url", "url"});
    QString title = firstText(data, {"title"});
    if (title.isEmpty())
        title = type == QLatin1String("video")   ? QStringLiteral("Generated Video")
                : type == QLatin1String("music") ? QStringLiteral("Generated Music")
                                                 : QStringLiteral("Generated Image");
    MediaEventOptions options;
    options.executionId = executionId;
    const QString cover = firstText(data, {"cover_url", "thumbnail_url"});
    if (!cover.isEmpty())
        options.coverUrl = cover;
    const QVariantList takes = readList(data, {"takes"});
    if (!takes.isEmpty())
        options.context = QVariantMap{{QStringLiteral("executionId"), executionId}, {QStringLiteral("takes"), takes}};
    const MediaGeneratedEvent event(title, type, url, options);
    const QString owner = m_executionConversationIds.value(executionId);

    // The execution's rows become completed, keeping their preview.
    QList<AnswerEventPtr> events = m_liveEvents;
    bool changedAny = false;
    for (AnswerEventPtr &e : events) {
        const auto *tool = eventAs<ToolCallEvent>(e);
        if (!tool || tool->executionId.value_or(QString()).trimmed() != executionId ||
            tool->status == QLatin1String("completed"))
            continue;
        auto done = std::make_shared<ToolCallEvent>(*tool);
        done->status = QStringLiteral("completed");
        e = done;
        changedAny = true;
    }
    const bool open = m_conversation && (owner.isEmpty() || isSameThread(owner, m_conversation->id));
    if (open) {
        events.append(std::make_shared<const MediaGeneratedEvent>(event));
        changedAny = true;
        if (m_currentResponse && type == QLatin1String("image") && !url.isEmpty())
            m_currentResponse->images.push_back(ImageResult{url, QStringLiteral("generated"), title});
    }
    if (changedAny)
        setLiveEvents(events);
    cleanupMediaGenerationListener(executionId);
    const QString target = owner.isEmpty() && m_conversation ? m_conversation->id : owner;
    if (!target.isEmpty())
        spawn(storeMediaSerialised(target, executionId, event.toJson()));
    Q_EMIT mediaChanged();
    Q_EMIT turnChanged();
}

void SearchAgentController::handleMediaGenerationFailed(const QString &executionId, const QString &toolName,
                                                        const QString &message) {
    const QString words = message.trimmed().isEmpty() ? QString::fromUtf8(kFailedWords) : message.trimmed();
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
    if (m_conversation && !localTurnLive())
        spawn([](QPointer<SearchAgentController> self) -> QCoro::Task<void> {
            if (!self)
                co_return;
            auto saving = self->saveConversationAfterResponse();
            co_await std::move(saving);
        }(QPointer<SearchAgentController>(this)));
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
        if (tool->status == QLatin1String("completed"))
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

void SearchAgentController::cleanupMediaGenerationListener(const QString &executionId) {
    m_mediaSubscriptions.remove(executionId);
    m_mediaSubscriptions.remove(QStringLiteral("gp_") + executionId);
    m_pendingMediaGenerations.remove(executionId);
    m_mediaStartTimes.remove(executionId);
    m_mediaReviewCheckedAt.remove(executionId);
    if (m_pendingMediaGenerations.isEmpty())
        m_mediaWatchdog->stop();
    Q_EMIT mediaChanged();
}

void SearchAgentController::ensureMediaTimeoutWatchdogRunning() {
    if (!m_mediaWatchdog->isActive())
        m_mediaWatchdog->startPeriodic(kMediaWatchdogMs);
}

void SearchAgentController::checkForStaleMediaGenerations() {
    if (m_pendingMediaGenerations.isEmpty()) {
        m_mediaWatchdog->stop();
        return;
    }
    const QDateTime now = Clock::instance().now();
    const auto pending = m_pendingMediaGenerations;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        const QDateTime started = m_mediaStartTimes.value(it.key(), now);
        const qint64 limit = isVideoTool(it.value()) ? kVideoMediaTimeoutMs : kMediaTimeoutMs;
        if (started.msecsTo(now) >= limit)
            handleMediaGenerationFailed(it.key(), it.value(), QString::fromUtf8(kTimedOutWords));
    }
}

// ---- storing delivered media in the turn that started it ---------------------------------------------------

QCoro::Task<void> SearchAgentController::storeMediaSerialised(QString conversationId, QString executionId,
                                                              QVariantMap mediaEvent) {
    // One delivery at a time per conversation: each reads what the one before it
    // stored, so two deliveries into one closed conversation both land.
    const QString key = ConversationBlocksAdapter::conversationIdFor(conversationId.trimmed());
    const auto previous = m_mediaStoreChains.value(key);
    auto mine = std::make_shared<Completer<void>>();
    m_mediaStoreChains.insert(key, mine);
    if (previous)
        co_await *previous;
    try {
        auto storing = storeMediaInOwningTurn(conversationId, executionId, mediaEvent);
        co_await std::move(storing);
    } catch (...) {
        // Not stored: the media still shows in the live turn.
    }
    if (m_mediaStoreChains.value(key) == mine)
        m_mediaStoreChains.remove(key);
    mine->complete();
}

QCoro::Task<void> SearchAgentController::storeMediaInOwningTurn(QString conversationId, QString executionId,
                                                                QVariantMap mediaEvent) {
    const std::shared_ptr<bool> alive = m_alive;
    const bool open = m_conversation && isSameThread(m_conversation->id, conversationId);
    if (open && !localTurnLive()) {
        // The open conversation: its last answer takes the live events and is saved.
        auto saving = saveConversationAfterResponse();
        co_await std::move(saving);
        co_return;
    }
    if (open)
        co_return; // The live turn's own save at its end stores the media.
    auto loading = AgentChatStorageService::loadConversation(conversationId);
    std::optional<AgentChatConversation> stored = co_await std::move(loading);
    if (!*alive || !stored)
        co_return;
    // The media goes right behind the tool call that started it.
    QList<AgentChatMessage> messages = stored->messages;
    bool placed = false;
    for (qsizetype i = messages.size() - 1; i >= 0 && !placed; --i) {
        QVariantList events = messages.at(i).streamingEvents.value_or(QVariantList());
        for (qsizetype j = 0; j < events.size(); ++j) {
            const QVariantMap e = events.at(j).toMap();
            if (e.value(QStringLiteral("type")) != QLatin1String("tool_call") ||
                readString(e, {"execution_id", "executionId"}).trimmed() != executionId)
                continue;
            bool already = false;
            for (const QVariant &other : events) {
                const QVariantMap o = other.toMap();
                already = already || (o.value(QStringLiteral("type")) == QLatin1String("media_generated") &&
                                      readString(o, {"execution_id", "executionId"}) == executionId);
            }
            if (already) {
                placed = true;
                break;
            }
            QVariantMap tool = e;
            tool.insert(QStringLiteral("status"), QStringLiteral("completed"));
            events[j] = tool;
            events.insert(j + 1, mediaEvent);
            messages[i].streamingEvents = events;
            // A stored message is written again only from a rewind point.
            ConversationBlocksAdapter::rewindBefore(conversationId, messages.at(i));
            placed = true;
            break;
        }
    }
    if (!placed)
        co_return;
    stored->messages = messages;
    auto saving = AgentChatStorageService::saveConversation(*stored);
    co_await std::move(saving);
}

// ---- approvals waiting in the chat -------------------------------------------------------------------

QList<QVariantMap> SearchAgentController::pendingActionRequired() const { return m_pendingActionRequired->rows(); }

QCoro::Task<void> SearchAgentController::loadPendingActionRequired() {
    const std::shared_ptr<bool> alive = m_alive;
    const auto uid = userId();
    if (!uid)
        co_return;
    const platform::Query query =
        platform::DocumentStore::collection(QStringLiteral("users/") + *uid + QStringLiteral("/action_required_events"))
            .where(QStringLiteral("status"), QStringLiteral("in"),
                   QVariantList{QStringLiteral("pending"), QStringLiteral("generating")})
            .orderBy(QStringLiteral("createdAt"), true)
            .limit(200);
    platform::QuerySnapshot snapshot;
    try {
        auto reading = platform::Platform::instance().documents().query(query);
        snapshot = co_await std::move(reading);
    } catch (...) {
        co_return;
    }
    if (!*alive || userId() != uid)
        co_return;
    const QDateTime now = Clock::instance().now();
    QList<QVariantMap> rows;
    for (const platform::DocumentSnapshot &doc : snapshot.documents) {
        const QVariantMap d = doc.data;
        const QDateTime created = ConversationBlocksAdapter::timeOf(d.value(QStringLiteral("createdAt")));
        // Approvals older than 30 days are stale and left out.
        if (d.contains(QStringLiteral("createdAt")) && created.secsTo(now) > 2592000)
            continue;
        rows.append({{QStringLiteral("id"), doc.id},
                     {QStringLiteral("title"), readString(d, {"title"})},
                     {QStringLiteral("body"), readString(d, {"body", "message"})},
                     {QStringLiteral("status"), readString(d, {"status"})},
                     {QStringLiteral("media_url"), readString(d, {"media_url", "mediaUrl"})},
                     {QStringLiteral("thumbnail_url"), readString(d, {"thumbnail_url", "thumbnailUrl"})},
                     {QStringLiteral("created_at"), created}});
    }
    if (rows != m_pendingActionRequired->rows())
        m_pendingActionRequired->setRows(rows);
}

} // namespace qm
