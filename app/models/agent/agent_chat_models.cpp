#include "models/agent/agent_chat_models.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "utils/text_utils.h"

#include <algorithm>

#include <QSet>

namespace qm {

namespace {

std::optional<QString> optText(const QVariantMap &map, const char *key) {
    const QVariant v = map.value(QString::fromLatin1(key));
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

std::optional<QVariantMap> optMap(const QVariantMap &map, const char *key) {
    const QVariant v = map.value(QString::fromLatin1(key));
    if (!isMap(v))
        return std::nullopt;
    return v.toMap();
}

std::optional<QVariantList> optList(const QVariantMap &map, const char *key) {
    const QVariant v = map.value(QString::fromLatin1(key));
    if (!isList(v))
        return std::nullopt;
    return v.toList();
}

// The id, or when a message of the list has it already (two made in the same
// millisecond), the same id with the next free millisecond count.
QString freshMessageId(const QList<AgentChatMessage> &messages, const QString &id) {
    QSet<QString> taken;
    for (const AgentChatMessage &m : messages)
        taken.insert(m.id);
    if (!taken.contains(id))
        return id;
    const qsizetype cut = id.lastIndexOf(QStringLiteral("_msg_"));
    bool numeric = false;
    qint64 n = cut < 0 ? 0 : id.mid(cut + 5).toLongLong(&numeric);
    const QString stem = numeric ? id.left(cut + 5) : id + QStringLiteral("_");
    QString next;
    do
        next = stem + QString::number(++n);
    while (taken.contains(next));
    return next;
}

} // namespace

// ---- ChatMediaAttachment ---------------------------------------------------------

QVariantMap ChatMediaAttachment::toJson() const {
    QVariantMap out{{QStringLiteral("type"), type}, {QStringLiteral("url"), url}};
    if (title)
        out.insert(QStringLiteral("title"), *title);
    if (description)
        out.insert(QStringLiteral("description"), *description);
    if (thumbnailUrl)
        out.insert(QStringLiteral("thumbnail_url"), *thumbnailUrl);
    if (duration)
        out.insert(QStringLiteral("duration"), *duration);
    if (metadata)
        out.insert(QStringLiteral("metadata"), *metadata);
    if (localPath)
        out.insert(QStringLiteral("local_path"), *localPath);
    if (localOnly)
        out.insert(QStringLiteral("local_only"), true);
    return out;
}

ChatMediaAttachment ChatMediaAttachment::copyWith(std::optional<QString> newDescription, bool clearDescription,
                                                  std::optional<QVariantMap> newContext) const {
    ChatMediaAttachment a = *this;
    if (clearDescription)
        a.description.reset();
    else if (newDescription)
        a.description = newDescription;
    if (newContext)
        a.context = newContext;
    return a;
}

ChatMediaAttachment ChatMediaAttachment::fromJson(const QVariantMap &map) {
    ChatMediaAttachment a;
    a.type = readString(map, {"type"}, QStringLiteral("unknown"));
    a.url = readString(map, {"url"});
    a.title = optText(map, "title");
    a.description = optText(map, "description");
    a.thumbnailUrl = readOptString(map, {"thumbnail_url", "thumbnailUrl"});
    a.duration = readOptInt(map, {"duration"});
    a.metadata = optMap(map, "metadata");
    a.localPath = readOptString(map, {"local_path", "localPath"});
    // Only the boolean true counts: a text "true" is not a flag.
    const QVariant localOnly = map.contains(QStringLiteral("local_only")) ? map.value(QStringLiteral("local_only"))
                                                                          : map.value(QStringLiteral("localOnly"));
    a.localOnly = localOnly.typeId() == QMetaType::Bool && localOnly.toBool();
    return a;
}

// ---- ChatToolCall and ChatWebSource --------------------------------------------------

QVariantMap ChatToolCall::toJson() const {
    QVariantMap out{{QStringLiteral("id"), id},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("arguments"), arguments},
                    {QStringLiteral("status"), status}};
    if (result)
        out.insert(QStringLiteral("result"), *result);
    return out;
}

ChatToolCall ChatToolCall::fromJson(const QVariantMap &map) {
    ChatToolCall c;
    c.id = readString(map, {"id"});
    c.name = readString(map, {"name", "tool"});
    c.arguments = readMap(map, {"arguments", "args"});
    c.result = optText(map, "result");
    c.status = readString(map, {"status"}, QStringLiteral("pending"));
    return c;
}

QVariantMap ChatWebSource::toJson() const {
    QVariantMap out{{QStringLiteral("title"), title}, {QStringLiteral("url"), url}};
    if (snippet)
        out.insert(QStringLiteral("snippet"), *snippet);
    if (faviconUrl)
        out.insert(QStringLiteral("favicon_url"), *faviconUrl);
    return out;
}

ChatWebSource ChatWebSource::fromJson(const QVariantMap &map) {
    ChatWebSource w;
    w.title = readString(map, {"title"});
    w.url = readString(map, {"url", "link"});
    w.snippet = optText(map, "snippet");
    w.faviconUrl = readOptString(map, {"favicon_url", "faviconUrl"});
    return w;
}

QVariantMap HeldMessage::toMap() const {
    QVariantList attachments;
    for (const ChatMediaAttachment &a : mediaAttachments)
        attachments.append(a.toJson());
    return {{QStringLiteral("text"), text},
            {QStringLiteral("mediaAttachments"), attachments},
            {QStringLiteral("conversationId"), conversationId},
            {QStringLiteral("nextTurn"), nextTurn}};
}

// ---- AgentChatMessage ----------------------------------------------------------------

QVariantMap AgentChatMessage::toJson() const {
    QVariantMap out{{QStringLiteral("id"), id},
                    {QStringLiteral("role"), role},
                    {QStringLiteral("content"), content},
                    {QStringLiteral("timestamp"), isoString(timestamp)}};
    const QVariant null = QVariant::fromValue(nullptr);
    out.insert(QStringLiteral("metadata"), metadata ? QVariant(*metadata) : null);
    out.insert(QStringLiteral("streamingEvents"), streamingEvents ? QVariant(*streamingEvents) : null);
    if (mediaAttachments) {
        QVariantList list;
        for (const ChatMediaAttachment &a : *mediaAttachments)
            list.append(a.toJson());
        out.insert(QStringLiteral("media_attachments"), list);
    } else {
        out.insert(QStringLiteral("media_attachments"), null);
    }
    out.insert(QStringLiteral("tool_calls"), toolCalls ? QVariant(*toolCalls) : null);
    out.insert(QStringLiteral("sources"), sources ? QVariant(*sources) : null);
    if (senderId)
        out.insert(QStringLiteral("sender_id"), *senderId);
    return out;
}

AgentChatMessage AgentChatMessage::fromJson(const QVariantMap &map) {
    AgentChatMessage m;
    m.id = readString(map, {"id"});
    m.role = readString(map, {"role"});
    m.content = readString(map, {"content"});
    m.timestamp = readDateTime(map, {"timestamp"}).value_or(QDateTime());
    m.metadata = optMap(map, "metadata");
    m.streamingEvents = optList(map, "streamingEvents");
    if (auto list = optList(map, "media_attachments")) {
        QList<ChatMediaAttachment> attachments;
        for (const QVariant &item : *list) {
            if (isMap(item))
                attachments.append(ChatMediaAttachment::fromJson(item.toMap()));
        }
        m.mediaAttachments = attachments;
    }
    m.toolCalls = optList(map, "tool_calls");
    m.sources = optList(map, "sources");
    m.senderId = readOptString(map, {"sender_id", "senderId"});
    return m;
}

AgentChatMessage
AgentChatMessage::copyWith(std::optional<std::optional<QVariantMap>> newMetadata,
                           std::optional<std::optional<QVariantList>> newEvents,
                           std::optional<std::optional<QList<ChatMediaAttachment>>> newAttachments) const {
    AgentChatMessage m = *this;
    if (newMetadata)
        m.metadata = *newMetadata;
    if (newEvents)
        m.streamingEvents = *newEvents;
    if (newAttachments)
        m.mediaAttachments = *newAttachments;
    return m;
}

// ---- AgentChatConversation -----------------------------------------------------------

AgentChatConversation AgentChatConversation::addMessage(const AgentChatMessage &message) const {
    AgentChatConversation c;
    c.id = id;
    c.title = title;
    c.createdAt = createdAt;
    c.userId = userId;
    c.messages = messages;
    AgentChatMessage added = message;
    added.id = freshMessageId(messages, message.id);
    c.messages.append(added);
    c.updatedAt = Clock::instance().now();
    return c;
}

AgentChatConversation AgentChatConversation::truncateAt(qsizetype count) const {
    AgentChatConversation c;
    c.id = id;
    c.title = title;
    c.createdAt = createdAt;
    c.userId = userId;
    c.messages = messages.mid(0, std::clamp<qsizetype>(count, 0, messages.size()));
    c.updatedAt = Clock::instance().now();
    return c;
}

AgentChatMessage AgentChatConversation::createMessage(const QString &content, const QString &conversationId,
                                                      const QString &role, std::optional<QVariantMap> metadata,
                                                      std::optional<QList<ChatMediaAttachment>> mediaAttachments,
                                                      std::optional<QString> senderId) {
    AgentChatMessage m;
    m.id = conversationId + QStringLiteral("_msg_") + QString::number(Clock::instance().nowUs() / 1000);
    m.role = role;
    m.content = content;
    m.timestamp = Clock::instance().now();
    m.metadata = std::move(metadata);
    m.mediaAttachments = std::move(mediaAttachments);
    m.senderId = std::move(senderId);
    return m;
}

QString AgentChatConversation::generateTitle(const QString &text) {
    const QString t = text.trimmed();
    return t.size() > 50 ? t.left(47) + QStringLiteral("...") : t;
}

QVariantMap AgentChatConversation::toJson() const {
    QVariantList list;
    for (const AgentChatMessage &m : messages)
        list.append(m.toJson());
    QVariantMap out{{QStringLiteral("id"), id},
                    {QStringLiteral("title"), title},
                    {QStringLiteral("created_at"), isoString(createdAt)},
                    {QStringLiteral("updated_at"), isoString(updatedAt)},
                    {QStringLiteral("messages"), list},
                    {QStringLiteral("user_id"), userId}};
    if (source)
        out.insert(QStringLiteral("source"), *source);
    if (chatKind)
        out.insert(QStringLiteral("chat_kind"), *chatKind);
    if (agentId)
        out.insert(QStringLiteral("agent_id"), *agentId);
    if (surface)
        out.insert(QStringLiteral("surface"), *surface);
    if (messageCount)
        out.insert(QStringLiteral("message_count"), *messageCount);
    if (lastMessagePreview)
        out.insert(QStringLiteral("last_message_preview"), *lastMessagePreview);
    return out;
}

std::optional<AgentChatConversation> AgentChatConversation::fromJson(const QVariantMap &map) {
    const auto created = map.value(QStringLiteral("created_at"));
    const auto updated = map.value(QStringLiteral("updated_at"));
    if (created.typeId() != QMetaType::QString || updated.typeId() != QMetaType::QString)
        return std::nullopt;
    const QDateTime createdAt = QDateTime::fromString(created.toString(), Qt::ISODateWithMs);
    const QDateTime updatedAt = QDateTime::fromString(updated.toString(), Qt::ISODateWithMs);
    if (!createdAt.isValid() || !updatedAt.isValid())
        return std::nullopt;
    AgentChatConversation c;
    c.id = readString(map, {"id"});
    c.title = readString(map, {"title"});
    c.createdAt = createdAt.toUTC();
    c.updatedAt = updatedAt.toUTC();
    for (const QVariant &item : readList(map, {"messages"})) {
        if (isMap(item))
            c.messages.append(AgentChatMessage::fromJson(item.toMap()));
    }
    c.userId = readString(map, {"user_id"});
    c.source = readOptString(map, {"source"});
    c.chatKind = readOptString(map, {"chat_kind"});
    c.agentId = readOptString(map, {"agent_id"});
    c.surface = readOptString(map, {"surface"});
    c.messageCount = readOptInt(map, {"message_count"});
    c.lastMessagePreview = readOptString(map, {"last_message_preview"});
    return c;
}

AgentChatConversation AgentChatConversation::copyWith(const QString &newId,
                                                      const QList<AgentChatMessage> &newMessages) const {
    AgentChatConversation c = *this;
    c.id = newId;
    c.messages = newMessages;
    return c;
}

QString AgentChatConversation::titleFor(const QString &text, const QList<ChatMediaAttachment> &attachments) {
    // The typed words, without the instruction that stands in for an empty message with files.
    const QString words = messageWords(text);
    if (!words.isEmpty())
        return generateTitle(words);
    // Otherwise the files' title: their kinds by type, else by the address's extension.
    // A file only on this computer has its path for an address.
    QList<TitleFile> files;
    files.reserve(attachments.size());
    for (const ChatMediaAttachment &a : attachments)
        files.append(
            TitleFile{a.type, a.url.isEmpty() ? a.localPath.value_or(QString()) : a.url, a.title.value_or(QString())});
    return filesTitle(files);
}

// ---- what the conversation list shows ----

std::optional<qint64> AgentChatConversation::displayMessageCount() const {
    if (messageCount)
        return messageCount;
    if (!messages.isEmpty())
        return messages.size();
    return std::nullopt;
}

bool AgentChatConversation::isEditorThread() const {
    return surface && !surface->isEmpty() && *surface != QLatin1String("chat");
}

QString AgentChatConversation::surfaceLabel() const {
    if (!isEditorThread())
        return {};
    return surface->left(1).toUpper() + surface->mid(1);
}

} // namespace qm
