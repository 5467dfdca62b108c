// The agent chat controller: the model choice, opening and listing conversations,
// the history handed to the model, and rebuilding a stored turn from its events.

#include "features/main/controller/search_agent_controller.h"

#include "common/storage_prefs/model_choice.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "models/agent/model_context.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/memory/agent_memory.h"
#include "services/agent/model/reasoning_effort.h"
#include "services/ai/search_agent_service.h"

#include <cmath>

namespace qm {

// ---- the model choice ---------------------------------------------------------------------

QString SearchAgentController::effectiveModelId() const {
    return m_selectedModelId.isEmpty() ? QStringLiteral("auto") : m_selectedModelId;
}

std::optional<QVariantMap> SearchAgentController::modelEntry(const QString &modelId) const {
    for (const QVariant &v : m_availableModels) {
        const QVariantMap entry = v.toMap();
        if (entry.value(QStringLiteral("id")).toString() == modelId)
            return entry;
    }
    return std::nullopt;
}

QVariantMap SearchAgentController::reasoningEffortsMap() const {
    QVariantMap out;
    for (auto it = m_reasoningEfforts.cbegin(); it != m_reasoningEfforts.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

QStringList SearchAgentController::reasoningEffortOptions() const {
    return reasoningEffortsOf(modelEntry(effectiveModelId()));
}

QString SearchAgentController::reasoningEffortDefault() const {
    return defaultReasoningEffortOf(modelEntry(effectiveModelId())).value_or(QString());
}

std::optional<QString> SearchAgentController::selectedReasoningEffort() const {
    const auto entry = modelEntry(effectiveModelId());
    const QVariant chosen = m_reasoningEfforts.contains(effectiveModelId())
                                ? QVariant(m_reasoningEfforts.value(effectiveModelId()))
                                : QVariant();
    const auto fallback = defaultReasoningEffortOf(entry);
    return reasoningEffortToSend(chosen, fallback ? QVariant(*fallback) : QVariant(), reasoningEffortsOf(entry));
}

QString SearchAgentController::takeModel(const QString &fallback) {
    const auto next = std::exchange(m_modelForNextTurn, std::nullopt);
    if (next && !next->isEmpty())
        return *next;
    return fallback;
}

void SearchAgentController::selectModel(const QString &modelId) {
    m_selectedModelId = modelId.trimmed();
    StoragePrefs::saveSelectedAiModel(m_selectedModelId);
    Q_EMIT modelChanged();
}

void SearchAgentController::selectReasoningEffort(const QString &level) {
    const QString model = effectiveModelId();
    const auto chosen = reasoningEffortLevel(QVariant(level));
    if (chosen)
        m_reasoningEfforts.insert(model, *chosen);
    else
        m_reasoningEfforts.remove(model);
    StoragePrefs::saveReasoningEffort(model, chosen);
    Q_EMIT modelChanged();
}

void SearchAgentController::readModelChoiceForAccount() {
    // Each account has its own choice; another account starts from its own.
    m_selectedModelId = StoragePrefs::getSelectedAiModel().value_or(QString());
    m_reasoningEfforts = StoragePrefs::getReasoningEfforts();
    if (m_selectedModelId.isEmpty() && !m_defaultModelId.isEmpty())
        m_selectedModelId = m_defaultModelId;
    Q_EMIT modelChanged();
}

void SearchAgentController::applyModelCatalogue(const QVariantMap &catalogue) {
    QVariantList models;
    for (const QVariant &v : readList(catalogue, {"models"})) {
        if (isMap(v))
            models.append(v);
    }
    if (!models.isEmpty())
        m_availableModels = models;
    for (const QVariant &v : models) {
        const QVariantMap entry = v.toMap();
        const QString id = scalarText(entry.value(QStringLiteral("id"))).trimmed();
        if (id.isEmpty())
            continue;
        for (const char *key : {"context_length", "contextLength", "context_window"}) {
            const QVariant value = entry.value(QString::fromLatin1(key));
            if (!value.isValid() || value.isNull())
                continue;
            bool ok = false;
            const qint64 tokens =
                isNumber(value) ? qint64(value.toDouble()) : value.toString().trimmed().toLongLong(&ok);
            if ((isNumber(value) || ok) && tokens > 0)
                ModelContext::learnContextTokens(id, tokens);
            break;
        }
        QVariant scale = entry.value(QStringLiteral("window_scale"));
        if (!scale.isValid() || scale.isNull())
            scale = entry.value(QStringLiteral("windowScale"));
        if (scale.isValid() && !scale.isNull()) {
            bool ok = isNumber(scale);
            const double x = ok ? scale.toDouble() : scale.toString().trimmed().toDouble(&ok);
            if (ok && std::isfinite(x) && x > 0)
                ModelContext::learnScale(id, x);
        }
    }
    const QString fallback = readString(catalogue, {"default"}).trimmed();
    if (!fallback.isEmpty())
        m_defaultModelId = fallback;
    if (m_selectedModelId.isEmpty() && !m_defaultModelId.isEmpty())
        m_selectedModelId = m_defaultModelId;
    Q_EMIT modelChanged();
}

QCoro::Task<void> SearchAgentController::loadModelChoice() {
    const std::shared_ptr<bool> alive = m_alive;
    readModelChoiceForAccount();
    if (!m_searchAgentService)
        co_return;
    auto fetching = m_searchAgentService->fetchModels();
    const auto catalogue = co_await std::move(fetching);
    if (*alive && catalogue)
        applyModelCatalogue(*catalogue);
}

// ---- the history handed to the model ---------------------------------------------------------

QVariantList SearchAgentController::providerHistory() const {
    QVariantList entries;
    if (!m_conversation)
        return entries;
    for (const AgentChatMessage &m : m_conversation->messages) {
        const bool person = m.isUser();
        QVariantList attachments;
        for (const ChatMediaAttachment &a : m.mediaAttachments.value_or(QList<ChatMediaAttachment>())) {
            QVariantMap map = a.toJson();
            map.insert(QStringLiteral("expired"), a.expired);
            attachments.append(map);
        }
        const QString content = historyContentWithMedia(m.content, person, attachments);
        if (content.isEmpty())
            continue;
        QVariantMap entry{{QStringLiteral("role"), person ? QStringLiteral("user") : QStringLiteral("assistant")},
                          {QStringLiteral("content"), content}};
        if (person && ConversationBlocksAdapter::isSystemAuthor(m.meta(QStringLiteral("author"))))
            entry.insert(QStringLiteral("author"), m.meta(QStringLiteral("author")).toString().trimmed());
        entries.append(entry);
    }
    // The turn's own text travels separately as the query.
    if (!entries.isEmpty() && entries.last().toMap().value(QStringLiteral("role")) == QLatin1String("user"))
        entries.removeLast();
    const ContextBudget budget = ModelContext::budgetFor(effectiveModelId());
    return replayedHistory(entries, budget.historyKeep, budget.historyStep);
}

QStringList SearchAgentController::postDraftIdsInConversation() const {
    QStringList ids;
    if (!m_conversation)
        return ids;
    const auto &messages = m_conversation->messages;
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const QVariantList events = messages.at(i).streamingEvents.value_or(QVariantList());
        for (qsizetype j = events.size() - 1; j >= 0; --j) {
            const QVariantMap e = events.at(j).toMap();
            if (e.value(QStringLiteral("type")) != QLatin1String("post_draft"))
                continue;
            QString id;
            for (const QVariantMap &where : {e, readMap(e, {"block"}), readMap(e, {"data"})}) {
                id = scalarText(where.contains(QStringLiteral("draft_id")) ? where.value(QStringLiteral("draft_id"))
                                                                           : where.value(QStringLiteral("draftId")))
                         .trimmed();
                if (!id.isEmpty())
                    break;
            }
            if (!id.isEmpty() && !ids.contains(id))
                ids.append(id);
        }
    }
    return ids;
}

// ---- conversations ---------------------------------------------------------------------------------

QCoro::Task<void> SearchAgentController::showConversation(AgentChatConversation conversation) {
    setConversation(conversation);
    resetStreamingState();
    m_currentResponse.reset();
    setLiveEvents({});
    m_currentQuery.clear();
    for (qsizetype i = conversation.messages.size() - 1; i >= 0; --i) {
        if (conversation.messages.at(i).isUser()) {
            m_currentQuery = conversation.messages.at(i).content;
            break;
        }
    }
    for (qsizetype i = conversation.messages.size() - 1; i >= 0; --i) {
        const AgentChatMessage &m = conversation.messages.at(i);
        if (m.isUser())
            continue;
        const QVariantList events = m.streamingEvents.value_or(QVariantList());
        if (!events.isEmpty()) {
            reconstructResponseFromStoredEvents(events, m.content);
        } else {
            m_liveText = m.content;
            m_responseText = m.content;
            SearchAgentResponse response;
            response.query = m_currentQuery;
            response.answer = m.content;
            m_currentResponse = response;
        }
        break;
    }
    setTurnFlags(std::nullopt, false, false);
    ensureCurrentInHistory();
    updateUIFromConversation();
    Q_EMIT liveTextChanged();
    Q_EMIT turnChanged();
    Q_EMIT changed();
    spawn(resubscribePendingMediaFromAllMessages(conversation)); // media still on its way
    co_return;
}

QCoro::Task<bool> SearchAgentController::loadConversation(QString conversationId, QString title) {
    const std::shared_ptr<bool> alive = m_alive;
    const QString id = conversationId.trimmed();
    if (id.isEmpty())
        co_return false;
    const qint64 generation = ++m_loadGeneration;
    m_openingConversationId = ConversationBlocksAdapter::conversationIdFor(id);
    m_openingTitle = title.trimmed();
    Q_EMIT openingChanged();
    if (m_conversation && !isSameThread(m_conversation->id, id) && localTurnLive()) {
        // The person leaves a live turn: it stops, and its listener goes.
        const QString previous = m_conversation->id;
        auto stopping = stopActiveAgentTask(false, true);
        co_await std::move(stopping);
        if (!*alive)
            co_return false;
        detachInFlightConversationListener(previous);
    }
    std::optional<AgentChatConversation> stored;
    try {
        auto loading = AgentChatStorageService::loadConversation(id);
        stored = co_await std::move(loading);
    } catch (...) {
        stored.reset();
    }
    if (!*alive || generation != m_loadGeneration)
        co_return false;
    m_openingConversationId.clear();
    m_openingTitle.clear();
    Q_EMIT openingChanged();
    if (!stored) {
        Q_EMIT notice(QStringLiteral("Could not open chat"),
                      QStringLiteral("This conversation could not be loaded right now. Check your connection and try "
                                     "again."));
        co_return false;
    }
    auto showing = showConversation(*stored);
    co_await std::move(showing);
    if (!*alive)
        co_return false;
    attachInFlightConversationListener(stored->id);
    co_return true;
}

QCoro::Task<void> SearchAgentController::startNewConversation() {
    const std::shared_ptr<bool> alive = m_alive;
    if (localTurnLive()) {
        auto stopping = stopActiveAgentTask(false, true);
        co_await std::move(stopping);
        if (!*alive)
            co_return;
    }
    if (m_conversation)
        detachInFlightConversationListener(m_conversation->id);
    setConversation(std::nullopt);
    clearAllResponses();
    m_currentQuery.clear();
    m_activeRequestId.reset();
    setQueues({}, {});
    updateUIFromConversation();
    Q_EMIT changed();
}

QCoro::Task<void> SearchAgentController::loadChatHistory(bool forceRefresh) {
    Q_UNUSED(forceRefresh);
    const std::shared_ptr<bool> alive = m_alive;
    if (m_isLoadingHistory)
        co_return;
    const auto uid = userId();
    if (!uid)
        co_return;
    const qint64 generation = ++m_historyGeneration;
    m_isLoadingHistory = true;
    Q_EMIT historyChanged();
    QList<AgentChatConversation> page;
    try {
        auto loading = ConversationBlocksAdapter::loadConversationPage(11, *uid);
        page = co_await std::move(loading);
    } catch (...) {
        page.clear();
    }
    if (!*alive)
        co_return;
    m_isLoadingHistory = false;
    if (generation == m_historyGeneration) {
        m_hasMoreHistory = page.size() > 10;
        setHistory(page.mid(0, 10));
    }
    Q_EMIT historyChanged();
}

// ---- rebuilding a stored turn ---------------------------------------------------------------------------

QList<AnswerEventPtr> SearchAgentController::eventsFromStored(const QVariantList &stored) {
    QList<AnswerEventPtr> events;
    for (const QVariant &item : stored) {
        if (!isMap(item))
            continue;
        const QVariantMap map = item.toMap();
        const QString type = readString(map, {"type"}).trimmed();
        try {
            if (type == QLatin1String("final_response") || type.isEmpty() || type == QLatin1String("unknown"))
                continue;
            if (type == QLatin1String("chunk")) {
                const QString delta = readString(map, {"delta", "content", "text"});
                if (!delta.isEmpty())
                    events.append(makeEvent<ChunkEvent>(delta));
                continue;
            }
            // Both spellings of the kinds whose saved and progress forms once differed.
            QVariantMap normal = map;
            if (type == QLatin1String("followups"))
                normal.insert(QStringLiteral("type"), QStringLiteral("followup"));
            else if (type == QLatin1String("images"))
                normal.insert(QStringLiteral("type"), QStringLiteral("linkImages"));
            const AnswerEventPtr event = AnswerEngineEvent::fromSse(normal);
            if (event && !eventAs<UnknownEvent>(event))
                events.append(event);
        } catch (...) {
            // One map that cannot be read is dropped; the rest of the turn stays.
        }
    }
    return events;
}

void SearchAgentController::reconstructResponseFromStoredEvents(const QVariantList &stored, const QString &text) {
    const QList<AnswerEventPtr> events = eventsFromStored(stored);
    // Text pieces are drawn from the transcript; the stored ones keep their order.
    setLiveEvents(events);
    m_liveText = text;
    m_responseText = text;
    m_streamedLength = 0;
    for (const AnswerEventPtr &e : events) {
        if (const auto *c = eventAs<ChunkEvent>(e))
            m_streamedLength += c->text.size();
    }
    const SearchAgentResponse response = SearchAgentResponse::of(m_currentQuery, text, events);
    m_currentResponse = response;
    Q_EMIT liveTextChanged();
    Q_EMIT turnChanged();
}

} // namespace qm
