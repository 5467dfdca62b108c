#include "services/publishing/reviews/action_required_hydration.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "models/generation_process.h"
#include "models/nested_lookup.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"

#include <optional>
#include <vector>

namespace qm {

namespace {

const QStringList &executionKeys() {
    static const QStringList keys{QStringLiteral("pending_execution_ids"), QStringLiteral("pendingExecutionIds"),
                                  QStringLiteral("execution_ids"),         QStringLiteral("executionIds"),
                                  QStringLiteral("execution_id"),          QStringLiteral("executionId")};
    return keys;
}

// The value of key, else of fallback, when present (a null counts as absent).
QVariant eitherKey(const QVariantMap &map, const QString &key, const QString &fallback) {
    const QVariant first = map.value(key);
    return isNull(first) ? map.value(fallback) : first;
}

void hydrationLog(const QString &message) { log::debug(QStringLiteral("action-required"), message); }

// The event's configuration copied with the media written over it.
QVariantMap configWith(const QVariantMap &event, const QVariantMap &media) {
    QVariantMap config = mapOf(event.value(QStringLiteral("widgetConfig")));
    for (auto it = media.cbegin(); it != media.cend(); ++it)
        config.insert(it.key(), it.value());
    return config;
}

void addCandidate(QHash<QString, QVariantMap> &table, const QString &id, const QString &url, const QString &newType,
                  const QString &thumbnail, bool thumbnailOnUpgrade) {
    if (id.isEmpty() || url.isEmpty())
        return;
    auto found = table.find(id);
    if (found == table.end()) {
        QVariantMap entry{{QStringLiteral("media_url"), url}, {QStringLiteral("media_type"), newType}};
        if (!thumbnail.isEmpty())
            entry.insert(QStringLiteral("thumbnail_url"), thumbnail);
        table.insert(id, entry);
        return;
    }
    QVariantMap &entry = *found;
    const QString stored = stringText(entry.value(QStringLiteral("media_type"))).toLower();
    const QString t = newType.toLower();
    const bool upgrade =
        (stored == QLatin1String("image") && (t == QLatin1String("video") || t == QLatin1String("music"))) ||
        (stored.isEmpty() && !t.isEmpty());
    if (upgrade) {
        entry.insert(QStringLiteral("media_url"), url);
        entry.insert(QStringLiteral("media_type"), newType);
        if (thumbnailOnUpgrade) {
            if (!thumbnail.isEmpty())
                entry.insert(QStringLiteral("thumbnail_url"), thumbnail);
            return;
        }
    }
    if (stringText(entry.value(QStringLiteral("thumbnail_url"))).trimmed().isEmpty() && !thumbnail.isEmpty())
        entry.insert(QStringLiteral("thumbnail_url"), thumbnail);
}

// An ordered set of texts.
struct OrderedIds {
    QStringList order;
    void add(const QString &id) {
        if (!id.isEmpty() && !order.contains(id))
            order.append(id);
    }
};

void scanOne(const AgentChatConversation &conversation, ActionRequiredHydration::ChatMedia &media) {
    QHash<QString, QString> uploadLinks; // execution id -> draft id
    OrderedIds generations;
    const QStringList idKeys{QStringLiteral("execution_id"), QStringLiteral("executionId")};
    const QStringList reviewKeys{QStringLiteral("review_id"), QStringLiteral("reviewId"), QStringLiteral("draft_id"),
                                 QStringLiteral("draftId")};
    for (qsizetype m = conversation.messages.size() - 1; m >= 0; --m) {
        const AgentChatMessage &message = conversation.messages.at(m);
        OrderedIds uploads;
        QList<QVariantMap> generated;
        for (const ChatMediaAttachment &attachment : message.mediaAttachments.value_or(QList<ChatMediaAttachment>())) {
            const QVariantMap map = attachment.toJson();
            const QVariantMap meta = mapOf(map.value(QStringLiteral("metadata")));
            const QVariantList both{map, meta};
            const QString executionId = lookup::findFirstStringByKeys(both, idKeys);
            QString reviewId = lookup::findFirstStringByKeys(both, reviewKeys);
            const QString url = lookup::pickString(map, {QStringLiteral("url"), QStringLiteral("media_url")});
            if (url.isEmpty())
                continue;
            const QString type = lookup::pickString(map, {QStringLiteral("type"), QStringLiteral("media_type")});
            const QString thumbnail = lookup::pickString(
                map, {QStringLiteral("thumbnail_url"), QStringLiteral("cover_url"), QStringLiteral("image_url")});
            ActionRequiredHydration::addExecMediaCandidate(media.byExecId, executionId, url, type, thumbnail);
            if (reviewId.isEmpty() && !executionId.isEmpty())
                reviewId = uploadLinks.value(executionId);
            ActionRequiredHydration::addChatMediaCandidate(media.byReviewId, reviewId, url, type, thumbnail);
        }
        for (const QVariant &value : message.streamingEvents.value_or(QVariantList())) {
            if (!isMap(value))
                continue;
            const QVariantMap event = mapOf(value);
            const QString kind = textForm(event.value(QStringLiteral("type")));
            if (kind == QLatin1String("tool_call")) {
                const QString tool =
                    textForm(eitherKey(event, QStringLiteral("tool_name"), QStringLiteral("toolName"))).toLower();
                const QString executionId =
                    textForm(eitherKey(event, QStringLiteral("execution_id"), QStringLiteral("executionId"))).trimmed();
                if (!executionId.isEmpty() && ActionRequiredHydration::looksLikeGenerationTool(tool))
                    generations.add(executionId);
                if (tool != QLatin1String("social_media_upload"))
                    continue;
                const QString draftId =
                    lookup::findFirstStringByKeys(event, {QStringLiteral("draft_id"), QStringLiteral("draftId"),
                                                          QStringLiteral("review_id"), QStringLiteral("reviewId")});
                if (draftId.isEmpty())
                    continue;
                uploads.add(draftId);
                const QStringList named = lookup::findStringListByKeys(event, executionKeys());
                const QStringList linked = named.isEmpty() ? generations.order : named;
                for (const QString &id : linked)
                    uploadLinks.insert(id, draftId);
                if (named.isEmpty() && !generations.order.isEmpty())
                    generations.order.clear();
            } else if (kind == QLatin1String("media_generated")) {
                const QVariantMap item = mapOf(event.value(QStringLiteral("media")));
                const QVariantList both{event, item};
                const QString executionId = lookup::findFirstStringByKeys(both, idKeys);
                QString reviewId = lookup::findFirstStringByKeys(both, reviewKeys);
                const QString url = lookup::pickString(item, {QStringLiteral("url"), QStringLiteral("media_url"),
                                                              QStringLiteral("video_url"), QStringLiteral("audio_url"),
                                                              QStringLiteral("image_url")});
                if (url.isEmpty())
                    continue;
                const QString type = lookup::pickString(item, {QStringLiteral("type"), QStringLiteral("media_type")});
                const QString thumbnail =
                    lookup::pickString(item, {QStringLiteral("thumbnail_url"), QStringLiteral("cover_url"),
                                              QStringLiteral("image_url"), QStringLiteral("generated_image_url")});
                ActionRequiredHydration::addExecMediaCandidate(media.byExecId, executionId, url, type, thumbnail);
                if (reviewId.isEmpty() && !executionId.isEmpty())
                    reviewId = uploadLinks.value(executionId);
                generated.append({{QStringLiteral("media_url"), url},
                                  {QStringLiteral("media_type"), type},
                                  {QStringLiteral("thumbnail_url"), thumbnail}});
                ActionRequiredHydration::addChatMediaCandidate(media.byReviewId, reviewId, url, type, thumbnail);
            }
        }
        if (uploads.order.isEmpty() || generated.isEmpty())
            continue;
        QVariantMap chosen = generated.first();
        for (const QVariantMap &g : generated) {
            if (stringText(g.value(QStringLiteral("media_type"))).toLower() == QLatin1String("video")) {
                chosen = g;
                break;
            }
        }
        const QString url = stringText(chosen.value(QStringLiteral("media_url"))).trimmed();
        if (url.isEmpty())
            continue;
        for (const QString &draftId : uploads.order)
            ActionRequiredHydration::addChatMediaCandidate(
                media.byReviewId, draftId, url, stringText(chosen.value(QStringLiteral("media_type"))).trimmed(),
                stringText(chosen.value(QStringLiteral("thumbnail_url"))).trimmed());
    }
}

} // namespace

bool ActionRequiredHydration::looksLikeGenerationTool(const QString &name) {
    if (name.isEmpty())
        return false;
    const QString lower = name.toLower();
    for (const char *word : {"image", "video", "music", "audio", "generate"}) {
        if (lower.contains(QLatin1String(word)))
            return true;
    }
    return false;
}

bool ActionRequiredHydration::hasAnyMedia(const QVariantMap &event) {
    const QVariant config = event.value(QStringLiteral("widgetConfig"));
    if (!isMap(config))
        return false;
    const QVariantMap map = mapOf(config);
    const QVariant url = eitherKey(map, QStringLiteral("media_url"), QStringLiteral("mediaUrl"));
    if (!isNull(url) && !textForm(url).trimmed().isEmpty())
        return true;
    const QVariant urls = eitherKey(map, QStringLiteral("media_urls"), QStringLiteral("mediaUrls"));
    return isList(urls) && !listOf(urls).isEmpty();
}

bool ActionRequiredHydration::tooOldToShow(const QVariantMap &event, const QDateTime &now) {
    const QVariant value = event.value(QStringLiteral("createdAt"));
    QDateTime created;
    if (value.typeId() == QMetaType::QDateTime)
        created = value.toDateTime();
    else if (value.typeId() == QMetaType::QString)
        created = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
    if (!created.isValid())
        return false;
    return created.secsTo(now) > kTooOldSeconds;
}

bool ActionRequiredHydration::isUnresolved(const QVariantMap &event, const QDateTime &now) {
    return !textForm(event.value(QStringLiteral("reviewId"))).trimmed().isEmpty() && !hasAnyMedia(event) &&
           !tooOldToShow(event, now);
}

QStringList ActionRequiredHydration::extractPendingExecutionIdsFromEvent(const QVariantMap &event) {
    OrderedIds ids;
    auto collect = [&ids](const QVariantMap &map) {
        for (const QString &key : executionKeys()) {
            const QVariant value = map.value(key);
            if (isList(value)) {
                for (const QVariant &element : listOf(value))
                    ids.add(isNull(element) ? QString() : textForm(element).trimmed());
            } else if (value.typeId() == QMetaType::QString) {
                ids.add(value.toString().trimmed());
            }
        }
    };
    const QVariant config = event.value(QStringLiteral("widgetConfig"));
    if (isMap(config))
        collect(mapOf(config));
    collect(event);
    return ids.order;
}

void ActionRequiredHydration::addChatMediaCandidate(QHash<QString, QVariantMap> &table, const QString &reviewId,
                                                    const QString &url, const QString &type, const QString &thumbnail) {
    addCandidate(table, reviewId, url, type.trimmed().toLower(), thumbnail, true);
}

void ActionRequiredHydration::addExecMediaCandidate(QHash<QString, QVariantMap> &table, const QString &executionId,
                                                    const QString &url, const QString &type, const QString &thumbnail) {
    // A first entry keeps the type as given; an upgrade stores it in lower case.
    const bool first = !table.contains(executionId);
    addCandidate(table, executionId, url, first ? type : type.toLower(), thumbnail, false);
}

void ActionRequiredHydration::applyGenerationMedia(QList<QVariantMap> &events, const QStringList &idOrder,
                                                   const QHash<QString, QList<qsizetype>> &eventsById,
                                                   const QHash<QString, QVariantMap> &mediaById) {
    for (const QString &id : idOrder) {
        const QVariantMap media = mediaById.value(id);
        if (media.isEmpty())
            continue;
        for (const qsizetype index : eventsById.value(id)) {
            QVariantMap &event = events[index];
            if (hasAnyMedia(event))
                continue;
            QVariantMap config = configWith(event, media);
            QStringList remaining = extractPendingExecutionIdsFromEvent(event);
            remaining.removeAll(id);
            if (remaining.isEmpty()) {
                config.remove(QStringLiteral("pending_execution_ids"));
                config.remove(QStringLiteral("pendingExecutionIds"));
            } else {
                config.insert(QStringLiteral("pending_execution_ids"), remaining);
            }
            event.insert(QStringLiteral("widgetConfig"), config);
            event.insert(QStringLiteral("widgetType"), QStringLiteral("media_preview"));
        }
    }
}

QCoro::Task<void> ActionRequiredHydration::hydrateEventsFromGenerationProcesses(QList<QVariantMap> &events) {
    const QDateTime now = Clock::instance().now();
    QStringList order;
    QHash<QString, QList<qsizetype>> eventsById;
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (!isUnresolved(events.at(i), now))
            continue;
        for (const QString &id : extractPendingExecutionIdsFromEvent(events.at(i))) {
            if (!eventsById.contains(id))
                order.append(id);
            eventsById[id].append(i);
        }
    }
    if (order.isEmpty())
        co_return;
    auto &documents = platform::Platform::instance().documents();
    // Every read starts before the first is awaited.
    std::vector<std::optional<QCoro::Task<platform::DocumentSnapshot>>> reads;
    for (const QString &id : order) {
        try {
            reads.emplace_back(documents.get(platform::DocumentStore::doc(GenerationProcess::pathFor(id))));
        } catch (const std::exception &error) {
            hydrationLog(QStringLiteral("generation %1 not read: %2").arg(id, QString::fromUtf8(error.what())));
            reads.emplace_back(std::nullopt);
        }
    }
    QHash<QString, QVariantMap> mediaById;
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (!reads[static_cast<size_t>(i)])
            continue;
        try {
            const platform::DocumentSnapshot snapshot = co_await std::move(*reads[static_cast<size_t>(i)]);
            if (!snapshot.exists)
                continue;
            const QVariantMap media = GenerationProcess::extractMediaFromGenerationDoc(snapshot.data);
            if (!media.isEmpty())
                mediaById.insert(order.at(i), media);
        } catch (const std::exception &error) {
            hydrationLog(
                QStringLiteral("generation %1 not read: %2").arg(order.at(i), QString::fromUtf8(error.what())));
        }
    }
    applyGenerationMedia(events, order, eventsById, mediaById);
}

ActionRequiredHydration::ChatMedia
ActionRequiredHydration::scanConversations(const QList<AgentChatConversation> &conversations) {
    ChatMedia media;
    try {
        for (const AgentChatConversation &conversation : conversations)
            scanOne(conversation, media);
    } catch (const std::exception &error) {
        hydrationLog(QStringLiteral("chat scan stopped: %1").arg(QString::fromUtf8(error.what())));
    }
    return media;
}

void ActionRequiredHydration::applyChatMedia(QList<QVariantMap> &events, const ChatMedia &media, const QDateTime &now) {
    for (QVariantMap &event : events) {
        if (!isUnresolved(event, now))
            continue;
        QVariantMap candidate = media.byReviewId.value(textForm(event.value(QStringLiteral("reviewId"))).trimmed());
        if (candidate.isEmpty()) {
            for (const QString &id : extractPendingExecutionIdsFromEvent(event)) {
                candidate = media.byExecId.value(id);
                if (!candidate.isEmpty())
                    break;
            }
        }
        if (candidate.isEmpty())
            continue;
        event.insert(QStringLiteral("widgetConfig"), configWith(event, candidate));
        event.insert(QStringLiteral("widgetType"), QStringLiteral("media_preview"));
    }
}

QCoro::Task<ActionRequiredHydration::ChatMedia> ActionRequiredHydration::loadAgentChatMedia(QString uid) {
    QList<AgentChatConversation> loaded;
    try {
        auto paging = ConversationBlocksAdapter::loadConversationPage(kConversations, uid);
        const QList<AgentChatConversation> page = co_await std::move(paging);
        std::vector<QCoro::Task<std::optional<AgentChatConversation>>> reads;
        for (const AgentChatConversation &conversation : page)
            reads.push_back(ConversationBlocksAdapter::loadConversation(conversation.id, uid));
        for (auto &read : reads) {
            std::optional<AgentChatConversation> conversation = co_await std::move(read);
            if (conversation)
                loaded.append(std::move(*conversation));
        }
    } catch (const std::exception &error) {
        hydrationLog(QStringLiteral("chats not read: %1").arg(QString::fromUtf8(error.what())));
    }
    co_return scanConversations(loaded);
}

QCoro::Task<void> ActionRequiredHydration::hydrateEventsFromAgentChats(QString uid, QList<QVariantMap> &events) {
    const QDateTime now = Clock::instance().now();
    bool anyUnresolved = false;
    for (const QVariantMap &event : std::as_const(events))
        anyUnresolved = anyUnresolved || isUnresolved(event, now);
    if (!anyUnresolved || uid.isEmpty())
        co_return;
    auto loading = loadAgentChatMedia(uid);
    const ChatMedia media = co_await std::move(loading);
    if (media.byExecId.isEmpty() && media.byReviewId.isEmpty())
        co_return;
    applyChatMedia(events, media, Clock::instance().now());
}

} // namespace qm
