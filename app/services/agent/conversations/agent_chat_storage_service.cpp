#include "services/agent/conversations/agent_chat_storage_service.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_list_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"

namespace qm {

namespace {

const QString kLog = QString::fromUtf8("AgentChatStorage");

AgentChatStorageService::SavedListener &savedListener() {
    static AgentChatStorageService::SavedListener listener;
    return listener;
}

QVariant opt(const std::optional<QString> &value) { return value ? QVariant(*value) : QVariant(); }

QVariantList linksJson(const std::vector<Link> &links) {
    QVariantList out;
    for (const Link &l : links) {
        out.append(QVariantMap{{QString::fromUtf8("title"), l.title},
                               {QString::fromUtf8("url"), l.url},
                               {QString::fromUtf8("snippet"), opt(l.snippet)}});
    }
    return out;
}

QVariantList stringsJson(const QStringList &list) {
    QVariantList out;
    for (const QString &s : list)
        out.append(s);
    return out;
}

QString isoLocal(const QDateTime &time) { return time.toLocalTime().toString(Qt::ISODateWithMs); }

// The saved form of one event; none for kinds that are not kept.
std::optional<QVariantMap> entryOf(const AnswerEventPtr &event) {
    if (!event)
        return std::nullopt;
    if (const auto *e = eventAs<FlowGateEvent>(event))
        return e->toJson();
    if (const auto *e = eventAs<RecordVideoEvent>(event))
        return e->toJson();
    if (const auto *e = eventAs<PostDraftEvent>(event))
        return e->toJson();
    if (const auto *e = eventAs<MediaGeneratedEvent>(event)) {
        if (!e->hasMedia() || e->url.contains(AgentChatStorageService::temporaryImageHost()))
            return std::nullopt;
        return e->toJson();
    }
    if (const auto *e = eventAs<ToolCallEvent>(event)) {
        return QVariantMap{{QString::fromUtf8("type"), QString::fromUtf8("tool_call")},
                           {QString::fromUtf8("tool_name"), e->toolName},
                           {QString::fromUtf8("status"), e->status},
                           {QString::fromUtf8("result_preview"), opt(e->resultPreview)},
                           {QString::fromUtf8("execution_id"), opt(e->executionId)}};
    }
    if (const auto *e = eventAs<ThinkingStepEvent>(event)) {
        return QVariantMap{{QString::fromUtf8("type"), QString::fromUtf8("thinking_step")},
                           {QString::fromUtf8("step"), e->step.toJson()},
                           {QString::fromUtf8("index"), e->index},
                           {QString::fromUtf8("total_steps"), e->total}};
    }
    if (const auto *e = eventAs<ThinkingStepsEvent>(event)) {
        QVariantList steps;
        for (const ThinkingStep &s : e->steps)
            steps.append(s.toJson());
        return QVariantMap{{QString::fromUtf8("type"), QString::fromUtf8("thinking_steps")},
                           {QString::fromUtf8("steps"), steps}};
    }
    if (const auto *e = eventAs<StatusEvent>(event))
        return QVariantMap{{QString::fromUtf8("type"), QString::fromUtf8("status")},
                           {QString::fromUtf8("status"), e->status}};
    if (const auto *e = eventAs<ErrorEvent>(event)) {
        return QVariantMap{{QString::fromUtf8("type"), QString::fromUtf8("error")},
                           {QString::fromUtf8("message"), e->message},
                           {QString::fromUtf8("isFatal"), e->isFatal}};
    }
    if (eventAs<DoneEvent>(event))
        return QVariantMap{{QString::fromUtf8("type"), QString::fromUtf8("done")}};
    if (const auto *e = eventAs<UnknownEvent>(event))
        return QVariantMap{{QString::fromUtf8("type"), QString::fromUtf8("unknown")},
                           {QString::fromUtf8("raw"), e->raw}};
    if (const auto *e = eventAs<OuterEvent>(event)) {
        return QVariantMap{{QString::fromUtf8("type"), QString::fromUtf8("outer")},
                           {QString::fromUtf8("practicalSteps"), stringsJson(e->practicalSteps)},
                           {QString::fromUtf8("links"), linksJson(e->links)}};
    }
    if (const auto *e = eventAs<InnerEvent>(event)) {
        QVariantMap patterns;
        for (auto it = e->automaticPatterns.constBegin(); it != e->automaticPatterns.constEnd(); ++it)
            patterns.insert(it.key(), stringsJson(it.value()));
        return QVariantMap{{QString::fromUtf8("type"), QString::fromUtf8("inner")},
                           {QString::fromUtf8("analysis"), e->analysis},
                           {QString::fromUtf8("dominantCenters"), stringsJson(e->dominantCenters)},
                           {QString::fromUtf8("automaticPatterns"), patterns},
                           {QString::fromUtf8("consciousAction"), e->consciousAction},
                           {QString::fromUtf8("links"), linksJson(e->links)}};
    }
    if (const auto *e = eventAs<GuidancePlanEvent>(event)) {
        QVariantMap practices;
        for (auto it = e->detachmentPractices.constBegin(); it != e->detachmentPractices.constEnd(); ++it)
            practices.insert(it.key(), it.value());
        return QVariantMap{{QString::fromUtf8("type"), QString::fromUtf8("guidance_plan")},
                           {QString::fromUtf8("detachmentPractices"), practices},
                           {QString::fromUtf8("integrationPlan"), e->integrationPlan}};
    }
    if (const auto *e = eventAs<AvatarResultsEvent>(event)) {
        QVariantList avatars;
        for (const AvatarResult &a : e->avatars)
            avatars.append(a.toJson());
        return QVariantMap{{QString::fromUtf8("type"), QString::fromUtf8("avatar_results")},
                           {QString::fromUtf8("avatars"), avatars}};
    }
    if (const auto *e = eventAs<FollowupEvent>(event))
        return QVariantMap{{QString::fromUtf8("type"), QString::fromUtf8("followup")},
                           {QString::fromUtf8("questions"), stringsJson(e->questions)}};
    if (const auto *e = eventAs<LinkImagesEvent>(event)) {
        QVariantList images;
        for (const ImageResult &i : e->images)
            images.append(i.toJson());
        return QVariantMap{{QString::fromUtf8("type"), QString::fromUtf8("linkImages")},
                           {QString::fromUtf8("images"), images}};
    }
    if (const auto *e = eventAs<SourcesEvent>(event)) {
        QVariantList sources;
        for (const auto &group : e->sources) {
            for (const Source &s : group)
                sources.append(s.toJson());
        }
        return QVariantMap{{QString::fromUtf8("type"), QString::fromUtf8("sources")},
                           {QString::fromUtf8("sources"), sources},
                           {QString::fromUtf8("source_group_count"), qint64(e->sources.size())}};
    }
    if (eventAs<FullResponseEvent>(event) || eventAs<ChunkEvent>(event))
        return std::nullopt;
    // Any other kind is kept as a description of what it was.
    const QVariantMap map = event->toMap();
    return QVariantMap{{QString::fromUtf8("type"), QString::fromUtf8("unknown")},
                       {QString::fromUtf8("raw"), QString::fromUtf8(json::encode(map))}};
}

} // namespace

std::optional<QString> AgentChatStorageService::userId() {
    const auto user = platform::Platform::instance().auth().currentUser();
    if (!user || user->uid.isEmpty())
        return std::nullopt;
    return user->uid;
}

QString AgentChatStorageService::temporaryImageHost() {
    return QString::fromUtf8("oaidalleapiprodscus.blob.core.windows.net");
}

QString AgentChatStorageService::generateTimestampUID() {
    const qint64 value = 9999999999999LL - Clock::instance().nowMs();
    return QString::fromUtf8("chat_%1").arg(value, 13, 10, QLatin1Char('0'));
}

QVariantList AgentChatStorageService::convertEventsToJson(const QList<AnswerEventPtr> &events, const QString &content) {
    const QDateTime base = Clock::instance().now();
    QVariantList out;
    for (int i = 0; i < events.size(); ++i) {
        auto entry = entryOf(events.at(i));
        if (!entry)
            continue;
        entry->insert(QString::fromUtf8("timestamp"), isoLocal(base.addMSecs(i + 1)));
        out.append(*entry);
    }
    if (!content.isEmpty()) {
        const QVariantMap answer{{QString::fromUtf8("type"), QString::fromUtf8("final_response")},
                                 {QString::fromUtf8("content"), content},
                                 {QString::fromUtf8("timestamp"), isoLocal(base)}};
        int at = int(out.size());
        for (int i = 0; i < out.size(); ++i) {
            if (out.at(i).toMap().value(QString::fromUtf8("type")) == QLatin1String("media_generated")) {
                at = i;
                break;
            }
        }
        out.insert(at, answer);
    }
    return out;
}

void AgentChatStorageService::setSavedListener(SavedListener listener) { savedListener() = std::move(listener); }

void AgentChatStorageService::clearCache() { AgentChatListService::clearCache(); }

namespace {
QString &lastSaveErrorText() {
    static QString text;
    return text;
}
} // namespace

QString AgentChatStorageService::lastSaveError() { return lastSaveErrorText(); }

QCoro::Task<bool>
AgentChatStorageService::saveConversation(AgentChatConversation conversation,
                                          std::optional<QList<AnswerEventPtr>> streamingEventsForLastMessage) {
    const auto uid = userId();
    if (!uid) {
        log::debug(kLog, QString::fromUtf8("No authenticated user found"));
        co_return false;
    }
    if (ConversationBlocksAdapter::isEditorThread(conversation.id))
        co_return true;
    const QString id =
        conversation.id.startsWith(QLatin1String("chat_")) || conversation.id.startsWith(QLatin1String("c_"))
            ? conversation.id
            : generateTimestampUID();
    QList<AgentChatMessage> messages = conversation.messages;
    if (streamingEventsForLastMessage && !streamingEventsForLastMessage->isEmpty() && !messages.isEmpty() &&
        messages.last().role == QLatin1String("assistant")) {
        AgentChatMessage last = messages.last();
        last.streamingEvents = convertEventsToJson(*streamingEventsForLastMessage, last.content);
        messages.last() = last;
    }
    try {
        const bool saved = co_await ConversationBlocksAdapter::saveConversation(
            id, conversation.chatKind, conversation.createdAt, messages, conversation.source, conversation.title, *uid);
        if (!saved)
            co_return true;
    } catch (const std::exception &e) {
        log::debug(kLog, QString::fromUtf8("Failed to save conversation: %1").arg(QString::fromUtf8(e.what())));
        lastSaveErrorText() = QString::fromUtf8(e.what());
        co_return false;
    }
    lastSaveErrorText().clear();
    if (savedListener())
        savedListener()(conversation.copyWith(id, messages));
    log::debug(kLog, QString::fromUtf8("Successfully saved conversation with final text: %1").arg(id));
    co_return true;
}

QCoro::Task<std::optional<AgentChatConversation>> AgentChatStorageService::loadConversation(QString chatId) {
    const auto uid = userId();
    if (!uid)
        co_return std::nullopt;
    const QString stored = ConversationBlocksAdapter::conversationIdFor(chatId);
    co_return co_await ConversationBlocksAdapter::loadConversation(stored, *uid);
}

QCoro::Task<QList<AgentChatMessage>> AgentChatStorageService::loadOpeningMessages(QString chatId) {
    const auto uid = userId();
    if (!uid)
        co_return QList<AgentChatMessage>();
    co_return co_await ConversationBlocksAdapter::loadOpeningMessages(chatId, *uid);
}

QCoro::Task<QList<AgentChatMessage>> AgentChatStorageService::loadOlderMessages(QString oldestMessageId, QString chatId,
                                                                                int limit) {
    const auto uid = userId();
    if (!uid)
        co_return QList<AgentChatMessage>();
    const QString stored = ConversationBlocksAdapter::conversationIdFor(chatId);
    co_return co_await ConversationBlocksAdapter::loadOlderMessages(oldestMessageId, stored, limit, *uid);
}

QCoro::Task<std::optional<QPair<bool, QList<AgentChatMessage>>>>
AgentChatStorageService::loadMessagesSince(QString chatId, QDateTime since) {
    const auto uid = userId();
    if (!uid)
        co_return std::nullopt;
    co_return co_await ConversationBlocksAdapter::loadMessagesSince(chatId, since, *uid);
}

QCoro::Task<bool> AgentChatStorageService::threadChangedSinceRead(QString chatId) {
    const auto uid = userId();
    if (!uid)
        co_return true;
    co_return co_await ConversationBlocksAdapter::threadChangedSinceRead(chatId, *uid);
}

QCoro::Task<std::optional<bool>> AgentChatStorageService::conversationIsGone(QString chatId) {
    const auto uid = userId();
    if (!uid)
        co_return std::nullopt;
    co_return co_await ConversationBlocksAdapter::conversationIsGone(chatId, *uid);
}

} // namespace qm
