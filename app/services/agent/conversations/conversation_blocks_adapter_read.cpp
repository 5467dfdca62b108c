// Reading stored conversations back: messages, pages, thread marks and the list.

#include "services/agent/conversations/conversation_blocks_adapter.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "services/agent/conversations/conversation_blocks_adapter_detail.h"
#include "services/agent/conversations/message_pieces.h"
#include "services/agent/conversations/turn_recovery.h"

#include <QHashFunctions>

#include <algorithm>

namespace qm {

using namespace conversation_store;
using platform::DocumentSnapshot;
using platform::DocumentStore;
using platform::DocumentStoreError;

namespace {

const QString kCreatedAt = QString::fromUtf8("createdAt");

QVariantMap withId(const DocumentSnapshot &d) {
    QVariantMap data = d.data;
    data.insert(QString::fromUtf8("id"), d.id);
    return data;
}

std::optional<QVariantMap> metadataOf(const QVariantMap &doc, bool isUser) {
    QVariantMap out;
    if (!isUser) {
        const QString moment = textAt(doc, "moment");
        QVariantList actions;
        for (const QVariant &a : listOf(doc.value(QString::fromUtf8("actions")))) {
            if (isMap(a))
                actions.append(a.toMap());
        }
        const QString notification = textAt(doc, "notification_id");
        if (!moment.isEmpty() || !actions.isEmpty() || !notification.isEmpty()) {
            if (!moment.isEmpty()) {
                out.insert(QString::fromUtf8("moment"), moment);
                out.insert(QString::fromUtf8("ref"), textAt(doc, "ref"));
            }
            if (!moment.isEmpty() || !actions.isEmpty())
                out.insert(QString::fromUtf8("actions"), actions);
            if (!notification.isEmpty())
                out.insert(QString::fromUtf8("notification_id"), notification);
        }
        const QString stopReason = textAt(doc, "stopReason").trimmed();
        if (!stopReason.isEmpty())
            out.insert(QString::fromUtf8("stopReason"), stopReason);
    } else {
        if (ConversationBlocksAdapter::isSystemAuthor(doc.value(QString::fromUtf8("author"))))
            out.insert(QString::fromUtf8("author"), textAt(doc, "author").trimmed());
        if (textAt(doc, "steerState") == QLatin1String("not_read") ||
            doc.value(QString::fromUtf8("undelivered")) == QVariant(true))
            out.insert(QString::fromUtf8("steerState"), QString::fromUtf8("not_read"));
        const QString sender = textAt(doc, turn_recovery::kSenderField).trimmed();
        if (!sender.isEmpty())
            out.insert(QString::fromLatin1(turn_recovery::kSenderField), sender);
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<QString> nonEmpty(const QString &s) {
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

// The pipeline every page of messages passes: ids, memory of other writers'
// documents, folding, messages.
QList<AgentChatMessage> messagesOfPage(const QString &chatId, const QList<QVariantMap> &docs) {
    QVariantList asList;
    for (const QVariantMap &d : docs)
        asList.append(d);
    ConversationBlocksAdapter::rememberStoredElsewhere(chatId, asList);
    QList<AgentChatMessage> out;
    for (const QVariantMap &d : ConversationBlocksAdapter::foldToolOnlyTurns(docs))
        out.append(ConversationBlocksAdapter::messageFromDoc(d));
    return out;
}

std::optional<QString> surfaceOf(const QVariantMap &doc) {
    return nonEmpty(textAt(mapOf(doc.value(QString::fromUtf8("resume"))), "surface"));
}

} // namespace

AgentChatMessage ConversationBlocksAdapter::messageFromDoc(const QVariantMap &doc) {
    const QVariantList blocks = listOf(doc.value(QString::fromUtf8("blocks")));
    const QVariantList events = blocksToEvents(blocks);

    QList<ChatMediaAttachment> attachments;
    for (const QVariant &item : blocks) {
        if (!isMap(item))
            continue;
        const QVariantMap b = item.toMap();
        if (typeOf(b) != QLatin1String("media") || textAt(b, "url").isEmpty())
            continue;
        ChatMediaAttachment a;
        a.type = textAt(b, "mediaType");
        if (a.type.isEmpty())
            a.type = QString::fromUtf8("image");
        a.url = textAt(b, "url");
        a.title = nonEmpty(textAt(b, "title"));
        a.thumbnailUrl = nonEmpty(textAt(b, "thumbnailUrl"));
        a.localPath = nonEmpty(textAt(b, "localPath"));
        a.expiryReason = nonEmpty(textAt(b, "expiredReason"));
        a.duration = truncatedNumber(b.value(QString::fromUtf8("durationSec")));
        if (isMap(b.value(QString::fromUtf8("metadata"))))
            a.metadata = b.value(QString::fromUtf8("metadata")).toMap();
        if (isMap(b.value(QString::fromUtf8("context"))))
            a.context = b.value(QString::fromUtf8("context")).toMap();
        a.localOnly = b.value(QString::fromUtf8("localOnly")) == QVariant(true);
        a.expired = b.value(QString::fromUtf8("expired")) == QVariant(true);
        attachments.append(a);
    }

    AgentChatMessage m;
    m.id = textAt(doc, "id");
    const bool isUser = textAt(doc, "role") == QLatin1String("user");
    m.role = isUser ? QString::fromUtf8("user") : QString::fromUtf8("assistant");
    m.content = textAt(doc, "text");
    m.timestamp = timeOf(doc.value(kCreatedAt));
    if (!isUser && !events.isEmpty())
        m.streamingEvents = events;
    if (!attachments.isEmpty())
        m.mediaAttachments = attachments;
    m.senderId = nonEmpty(textAt(doc, "senderId"));
    m.metadata = metadataOf(doc, isUser);
    return m;
}

bool ConversationBlocksAdapter::isToolOnlyTurn(const QVariantMap &doc) {
    if (textAt(doc, "role") == QLatin1String("user"))
        return false;
    if (indexOfMessageId(textAt(doc, "id")))
        return false;
    if (!textAt(doc, "text").trimmed().isEmpty())
        return false;
    if (doc.contains(QString::fromUtf8("handoff")) && !isNull(doc.value(QString::fromUtf8("handoff"))))
        return false;
    if (!textAt(doc, "moment").isEmpty())
        return false;
    const QVariant blocksValue = doc.value(QString::fromUtf8("blocks"));
    if (!isList(blocksValue) || blocksValue.toList().isEmpty())
        return false;
    bool tool = false;
    for (const QVariant &b : blocksValue.toList()) {
        if (!isMap(b))
            return false;
        const QString type = typeOf(b.toMap());
        if (type == QLatin1String("tool"))
            tool = true;
        else if (type != QLatin1String("media"))
            return false;
    }
    return tool;
}

QList<QVariantMap> ConversationBlocksAdapter::foldToolOnlyTurns(const QList<QVariantMap> &docs) {
    QList<QVariantMap> out;
    std::optional<QVariantMap> pending;
    const auto emitPending = [&]() {
        if (pending)
            out.append(withToolMedia(*pending));
        pending.reset();
    };
    for (const QVariantMap &d : docs) {
        if (!isToolOnlyTurn(d)) {
            emitPending();
            out.append(d);
            continue;
        }
        if (pending && textAt(*pending, "author") == textAt(d, "author")) {
            QVariantList blocks = listOf(pending->value(QString::fromUtf8("blocks")));
            blocks += listOf(d.value(QString::fromUtf8("blocks")));
            pending->insert(QString::fromUtf8("blocks"), blocks);
            const QString stop = textAt(d, "stopReason");
            if (!stop.isEmpty())
                pending->insert(QString::fromUtf8("stopReason"), stop);
            continue;
        }
        emitPending();
        pending = d;
    }
    emitPending();
    return out;
}

QCoro::Task<std::optional<AgentChatConversation>> ConversationBlocksAdapter::loadConversation(QString storedId,
                                                                                              QString userId) {
    DocumentStore &store = site()->store();
    try {
        const auto collection = messagesOf(storedId, userId);
        const platform::Query newest = collection.orderBy(kCreatedAt, true).limit(kNewestPage);
        std::optional<platform::QuerySnapshot> page;
        std::exception_ptr pageFailure;
        try {
            page = co_await store.query(newest);
        } catch (...) {
            pageFailure = std::current_exception();
        }
        const DocumentSnapshot doc = co_await store.get(conversationRef(storedId, userId));
        if (!doc.exists)
            co_return std::nullopt;
        if (pageFailure)
            std::rethrow_exception(pageFailure);
        rememberThreadMark(storedId, doc.data);

        QList<QVariantMap> docs;
        for (const DocumentSnapshot &d : page->documents)
            docs.prepend(withId(d));
        co_await message_pieces::join(store, collection, &docs);
        const QList<AgentChatMessage> messages = messagesOfPage(storedId, docs);

        AgentChatConversation c;
        c.id = storedId;
        c.title = textAt(doc.data, "title");
        if (c.title.isEmpty())
            c.title = QString::fromUtf8("Untitled");
        c.createdAt = timeOf(doc.data.value(kCreatedAt));
        c.updatedAt = timeOf(doc.data.value(QString::fromUtf8("updatedAt")));
        c.messages = messages;
        c.userId = userId;
        c.surface = surfaceOf(doc.data);
        if (auto count = truncatedNumber(doc.data.value(QString::fromUtf8("messageCount"))))
            c.messageCount = *count - (docs.size() - messages.size());
        co_return c;
    } catch (const std::exception &e) {
        log::debug(QString::fromUtf8("conversations"),
                   QString::fromUtf8("load failed: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

QCoro::Task<QList<AgentChatMessage>> ConversationBlocksAdapter::loadOpeningMessages(QString chatId, QString userId) {
    DocumentStore &store = site()->store();
    try {
        const auto collection = messagesOf(chatId, userId);
        const platform::Query opening = collection.orderBy(kCreatedAt).limit(kOpeningPage);
        const auto page = co_await store.query(opening);
        QList<QVariantMap> docs;
        for (const DocumentSnapshot &d : page.documents)
            docs.append(withId(d));
        co_await message_pieces::join(store, collection, &docs);
        co_return messagesOfPage(chatId, docs);
    } catch (const std::exception &) {
    }
    co_return QList<AgentChatMessage>();
}

QCoro::Task<QList<AgentChatMessage>>
ConversationBlocksAdapter::loadOlderMessages(QString oldestMessageId, QString storedId, int limit, QString userId) {
    if (oldestMessageId.isEmpty())
        co_return QList<AgentChatMessage>();
    DocumentStore &store = site()->store();
    try {
        const auto collection = messagesOf(storedId, userId);
        const DocumentSnapshot oldest = co_await store.get(collection.doc(oldestMessageId));
        if (!oldest.exists)
            co_return QList<AgentChatMessage>();
        const platform::Query before = collection.orderBy(kCreatedAt, true).startAfter(oldest).limit(limit);
        const auto page = co_await store.query(before);
        QList<QVariantMap> docs;
        for (const DocumentSnapshot &d : page.documents)
            docs.prepend(withId(d));
        co_await message_pieces::join(store, collection, &docs);
        co_return messagesOfPage(storedId, docs);
    } catch (const std::exception &) {
    }
    co_return QList<AgentChatMessage>();
}

QCoro::Task<std::optional<QPair<bool, QList<AgentChatMessage>>>>
ConversationBlocksAdapter::loadMessagesSince(QString chatId, QDateTime since, QString userId) {
    DocumentStore &store = site()->store();
    try {
        const QDateTime from = QDateTime::fromMSecsSinceEpoch(since.toMSecsSinceEpoch(), Qt::UTC);
        const auto collection = messagesOf(chatId, userId);
        const platform::Query after = collection.where(kCreatedAt, platform::FilterOp::GreaterThanOrEqual, from)
                                          .orderBy(kCreatedAt)
                                          .limit(kSincePage);
        const auto page = co_await store.query(after);
        QList<QVariantMap> docs;
        for (const DocumentSnapshot &d : page.documents)
            docs.append(withId(d));
        co_await message_pieces::join(store, collection, &docs);
        const bool full = docs.size() >= kSincePage;
        co_return qMakePair(full, messagesOfPage(chatId, docs));
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

// ---- thread marks --------------------------------------------------------------------------

QString ConversationBlocksAdapter::threadMarkOf(const std::optional<QVariantMap> &doc) {
    if (!doc)
        return {};
    const QVariant count = doc->value(QString::fromUtf8("messageCount"));
    const QString preview = textAt(*doc, "lastMessagePreview");
    return QString::fromUtf8("%1|%2|%3|%4|%5:%6")
        .arg(millisOf(doc->value(QString::fromUtf8("updatedAt"))))
        .arg(!isNull(count) ? textOrNumber(count) : QString())
        .arg(textAt(*doc, "lastMessageId"), textAt(*doc, "lastMessageRole"))
        .arg(preview.size())
        .arg(qHash(preview, 0));
}

void ConversationBlocksAdapter::rememberThreadMark(const QString &chatId, const QVariantMap &conversationDoc) {
    const QString mark = threadMarkOf(conversationDoc);
    if (!mark.isEmpty())
        site()->memory.threadMarks.insert(conversationIdFor(chatId), mark);
}

bool ConversationBlocksAdapter::threadUnchanged(const QString &chatId, const QVariantMap &conversationDoc) {
    const QString recorded = site()->memory.threadMarks.value(conversationIdFor(chatId));
    return !recorded.isEmpty() && recorded == threadMarkOf(conversationDoc);
}

QCoro::Task<bool> ConversationBlocksAdapter::threadChangedSinceRead(QString chatId, QString userId) {
    DocumentStore &store = site()->store();
    try {
        const DocumentSnapshot doc = co_await store.get(conversationRef(chatId, userId));
        if (!doc.exists)
            co_return true;
        co_return !threadUnchanged(chatId, doc.data);
    } catch (const std::exception &) {
    }
    co_return true;
}

// ---- stored ids ------------------------------------------------------------------------------

bool ConversationBlocksAdapter::isStoredMessageId(const QString &chatId, const QString &messageId) {
    return indexOfMessageId(messageId).has_value() || isStoredElsewhere(chatId, messageId);
}

bool ConversationBlocksAdapter::isStoredRecord(const QString &chatId, const QString &messageId) {
    return isStoredMessageId(chatId, messageId) &&
           !site()->memory.copiesOfStored.value(conversationIdFor(chatId)).contains(messageId);
}

std::optional<int> ConversationBlocksAdapter::slotOf(const QString &chatId, const AgentChatMessage &message) {
    if (auto n = indexOfMessageId(message.id))
        return n;
    const auto &known = site()->memory.messageSlots.value(conversationIdFor(chatId));
    if (known.contains(message.id))
        return known.value(message.id);
    return std::nullopt;
}

bool ConversationBlocksAdapter::isSystemAuthor(const QVariant &author) {
    return textOrNumber(author).trimmed().startsWith(QLatin1String("system:"));
}

bool ConversationBlocksAdapter::isSystemTurnStart(const AgentChatMessage &message) {
    return message.isUser() && isSystemAuthor(message.meta(QString::fromUtf8("author")));
}

// ---- the list ----------------------------------------------------------------------------------

bool ConversationBlocksAdapter::isStubRow(const QVariantMap &doc) {
    const QString title = textAt(doc, "title").trimmed();
    const QVariant countValue = doc.value(QString::fromUtf8("messageCount"));
    const bool hasCount = isNumber(countValue);
    const double count = hasCount ? countValue.toDouble() : 0;
    const QString preview = textAt(doc, "lastMessagePreview").trimmed();
    if (title.isEmpty() && !hasCount)
        return true;
    if (doc.value(QString::fromUtf8("reserved")) == QVariant(true) && (!hasCount || count <= 0) && preview.isEmpty() &&
        textAt(doc, "lastMessageRole").isEmpty())
        return true;
    return hasCount && count == 0 && preview.isEmpty() && isNull(doc.value(kCreatedAt));
}

QCoro::Task<QList<AgentChatConversation>>
ConversationBlocksAdapter::loadConversationPage(int pageSize, QString userId,
                                                std::optional<QDateTime> startAfterUpdatedAt) {
    auto reading = readConversationPage(pageSize, std::move(userId), startAfterUpdatedAt);
    const std::optional<QList<AgentChatConversation>> rows = co_await std::move(reading);
    co_return rows.value_or(QList<AgentChatConversation>());
}

QCoro::Task<std::optional<QList<AgentChatConversation>>>
ConversationBlocksAdapter::readConversationPage(int pageSize, QString userId,
                                                std::optional<QDateTime> startAfterUpdatedAt) {
    DocumentStore &store = site()->store();
    QList<AgentChatConversation> rows;
    try {
        const platform::CollectionReference conversations(QString::fromUtf8("users/%1/conversations").arg(userId));
        std::optional<DocumentSnapshot> lastDoc;
        for (int round = 0; round < kListQueries && rows.size() < pageSize; ++round) {
            platform::Query q = conversations.orderBy(QString::fromUtf8("updatedAt"), true).limit(pageSize);
            if (lastDoc)
                q = q.startAfter(*lastDoc);
            else if (startAfterUpdatedAt)
                q = q.startAfter(QVariantList{startAfterUpdatedAt->toUTC()});
            const auto page = co_await store.query(q);
            for (const DocumentSnapshot &d : page.documents) {
                if (d.data.value(QString::fromUtf8("visible")) == QVariant(false) || isStubRow(d.data))
                    continue;
                AgentChatConversation row;
                row.id = d.id;
                row.title = textAt(d.data, "title");
                if (row.title.isEmpty())
                    row.title = QString::fromUtf8("Untitled");
                row.createdAt = timeOf(d.data.value(kCreatedAt));
                row.updatedAt = timeOf(d.data.value(QString::fromUtf8("updatedAt")));
                row.userId = userId;
                row.source = nonEmpty(textAt(d.data, "source"));
                row.chatKind = nonEmpty(textAt(d.data, "chatKind"));
                row.agentId = nonEmpty(textAt(d.data, "agentId"));
                row.surface = surfaceOf(d.data);
                row.messageCount = truncatedNumber(d.data.value(QString::fromUtf8("messageCount")));
                row.lastMessagePreview = textAt(d.data, "lastMessagePreview");
                rows.append(row);
            }
            if (page.size() < pageSize || page.empty())
                break;
            lastDoc = page.documents.last();
        }
    } catch (const std::exception &e) {
        log::debug(QString::fromUtf8("conversations"),
                   QString::fromUtf8("list page failed: %1").arg(QString::fromUtf8(e.what())));
        co_return std::nullopt;
    }
    co_return rows.mid(0, pageSize);
}

QCoro::Task<void> ConversationBlocksAdapter::renameConversation(QString chatId, QString title, QString userId) {
    DocumentStore &store = site()->store();
    const QString trimmed = title.trimmed();
    if (trimmed.isEmpty())
        co_return;
    QVariantMap fields{{QString::fromUtf8("title"), trimmed.left(200)},
                       {QString::fromUtf8("updatedAt"), platform::FieldValue::serverTimestamp()}};
    co_await store.update(conversationRef(chatId, userId), fields);
}

QCoro::Task<void> ConversationBlocksAdapter::hideConversation(QString chatId, QString userId) {
    DocumentStore &store = site()->store();
    QVariantMap fields{{QString::fromUtf8("visible"), false},
                       {QString::fromUtf8("updatedAt"), platform::FieldValue::serverTimestamp()}};
    try {
        co_await store.update(conversationRef(chatId, userId), fields);
    } catch (const DocumentStoreError &e) {
        if (e.code() != QLatin1String(platform::DocumentErrorCode::NotFound))
            throw;
    }
}

QCoro::Task<std::optional<bool>> ConversationBlocksAdapter::conversationIsGone(QString chatId, QString userId) {
    DocumentStore &store = site()->store();
    try {
        const DocumentSnapshot doc = co_await store.get(conversationRef(chatId, userId));
        co_return !doc.exists;
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

} // namespace qm
