// The agent chat controller: the model choice, the history handed to the model, and
// rebuilding a stored turn from its events.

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
    auto chosen = reasoningEffortLevel(QVariant(level));
    // The model's own default is no choice: it is never sent, so it is not kept.
    if (chosen && chosen == defaultReasoningEffortOf(modelEntry(model)))
        chosen.reset();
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
    readModelChoiceForAccount();
    auto refreshing = refreshAvailableModels();
    co_await std::move(refreshing);
}

QCoro::Task<void> SearchAgentController::refreshAvailableModels() {
    const std::shared_ptr<bool> alive = m_alive;
    if (!m_searchAgentService)
        co_return;
    try {
        auto fetching = m_searchAgentService->fetchModelCatalogue();
        const SearchAgentService::ModelCatalogue answer = co_await std::move(fetching);
        if (!*alive)
            co_return;
        // Without an answer the catalogue stays as it was, and the reason is kept for the
        // model picker.
        m_modelsProblem = answer.catalogue ? QString() : answer.problem;
        if (answer.catalogue)
            applyModelCatalogue(*answer.catalogue);
        else
            Q_EMIT modelChanged();
    } catch (...) {
        // The catalogue stays as it was.
    }
}

QString SearchAgentController::selectedModelLabel() const {
    if (const auto entry = modelEntry(m_selectedModelId)) {
        const QString label = scalarText(entry->value(QStringLiteral("label"))).trimmed();
        return label.isEmpty() ? QStringLiteral("Auto") : label;
    }
    if (!m_selectedModelId.isEmpty() && m_selectedModelId != QLatin1String("auto"))
        return m_selectedModelId;
    return QStringLiteral("Auto");
}

std::optional<QString> SearchAgentController::shownReasoningEffort() const {
    const auto entry = modelEntry(effectiveModelId());
    const QStringList offered = reasoningEffortsOf(entry);
    const QString chosen = m_reasoningEfforts.value(effectiveModelId());
    if (!chosen.isEmpty() && offered.contains(chosen))
        return chosen;
    const auto fallback = defaultReasoningEffortOf(entry);
    if (fallback && offered.contains(*fallback))
        return fallback;
    return std::nullopt;
}

// ---- the history handed to the model ---------------------------------------------------------

QVariantList SearchAgentController::providerHistory() const {
    QVariantList entries;
    for (const AgentChatMessage &m : historyWithEarlier()) {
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
    const QList<AgentChatMessage> messages = historyWithEarlier();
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
            if (type == QLatin1String("media_generated")) {
                // Dropped when it names no address.
                if (std::optional<MediaGeneratedEvent> media = MediaGeneratedEvent::fromStoredMap(map))
                    events.append(makeEvent<MediaGeneratedEvent>(std::move(*media)));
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
