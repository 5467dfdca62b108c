#include "models/chat_message.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"

#include <QSet>

#include <cmath>

namespace qm {

namespace {

bool isText(const QVariant &value) { return value.typeId() == QMetaType::QString; }

// Chat records read a whole decimal with ".0" ("3.0") and other decimals in their
// shortest form, the text these fields have always had.
constexpr DecimalForm kChatDecimals = DecimalForm::PointOnWhole;

// The first key that holds a value (null counts as absent), in its text form.
std::optional<QString> optionalText(const QVariantMap &map, KeyNames keys) {
    const auto value = readAny(map, keys);
    if (!value)
        return std::nullopt;
    return textForm(*value, kChatDecimals);
}

QString messageTime(const QVariantMap &map) {
    const QVariant value = map.value(QStringLiteral("time"));
    if (isText(value))
        return value.toString();
    if (value.typeId() == QMetaType::QDateTime && value.toDateTime().isValid())
        return chatTimeText(value.toDateTime());
    return chatTimeNow();
}

} // namespace

QString chatTimeText(const QDateTime &time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString chatTimeNow() {
    const qint64 us = Clock::instance().nowUs();
    const qint64 seconds = us >= 0 ? us / 1'000'000 : (us - 999'999) / 1'000'000;
    const qint64 fraction = us - seconds * 1'000'000;
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")) +
           QStringLiteral("%1").arg(fraction, 6, 10, QLatin1Char('0'));
}

// ---- MessageAttachment -------------------------------------------------------

MessageAttachment MessageAttachment::fromMap(const QVariantMap &map) {
    MessageAttachment attachment;
    attachment.url = optionalText(map, {"url"}).value_or(QString());
    attachment.name = optionalText(map, {"name"}).value_or(QString());
    static const QSet<QString> kinds = {QStringLiteral("image"), QStringLiteral("video"), QStringLiteral("audio"),
                                        QStringLiteral("document")};
    const QString kind = optionalText(map, {"kind"}).value_or(QString()).toLower();
    attachment.kind = kinds.contains(kind) ? kind : QStringLiteral("document");
    if (const auto bytes = readAny(map, {"bytes"})) {
        const int type = bytes->typeId();
        if (type == QMetaType::LongLong || type == QMetaType::Int || type == QMetaType::UInt ||
            type == QMetaType::ULongLong) {
            attachment.bytes = bytes->toLongLong();
        } else {
            bool ok = false;
            const qint64 parsed = textForm(*bytes, kChatDecimals).trimmed().toLongLong(&ok, 10);
            if (ok)
                attachment.bytes = parsed;
        }
    }
    return attachment;
}

QVariantMap MessageAttachment::toMap() const {
    QVariantMap map{{QStringLiteral("url"), url}, {QStringLiteral("name"), name}, {QStringLiteral("kind"), kind}};
    if (bytes)
        map.insert(QStringLiteral("bytes"), *bytes);
    return map;
}

QList<MessageAttachment> MessageAttachment::listFrom(const QVariant &value) {
    QList<MessageAttachment> out;
    if (!isList(value))
        return out;
    for (const QVariant &element : value.toList()) {
        if (!isMap(element))
            continue;
        MessageAttachment attachment = fromMap(element.toMap());
        if (!attachment.url.isEmpty())
            out.append(attachment);
    }
    return out;
}

// ---- ChatOption --------------------------------------------------------------

ChatOption ChatOption::fromMap(const QVariantMap &map) {
    for (const char *key : {"chakra", "energy"}) {
        const QVariant value = map.value(QString::fromLatin1(key));
        if (!isNull(value) && !isText(value))
            throw RecordFormatError(QStringLiteral("option field \"%1\" must be text").arg(QString::fromLatin1(key)));
    }
    ChatOption option;
    const QVariant text = map.value(QStringLiteral("text"));
    if (isText(text))
        option.text = text.toString();
    else if (!isNull(text))
        option.text = textForm(text, kChatDecimals);
    else
        option.text = QStringLiteral("Option");
    return option;
}

ChatOption ChatOption::fromString(const QString &text) {
    if (text.contains(QLatin1Char('{')) && text.contains(QLatin1Char('}'))) {
        try {
            QString candidate = text;
            if (candidate.size() >= 2 && candidate.startsWith(QLatin1Char('"')) && candidate.endsWith(QLatin1Char('"')))
                candidate = candidate.mid(1, candidate.size() - 2);
            candidate.replace(QStringLiteral("\\\""), QStringLiteral("\""));
            candidate.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
            candidate.replace(QStringLiteral("{{"), QStringLiteral("{"));
            candidate.replace(QStringLiteral("}}"), QStringLiteral("}"));
            json::DecodeError error;
            const auto decoded = json::decodeMap(candidate.toUtf8(), &error);
            if (!decoded)
                throw RecordFormatError(QStringLiteral("not a JSON object: ") + error.message);
            return fromMap(*decoded);
        } catch (const std::exception &e) {
            log::print(QStringLiteral("Error parsing option as JSON: ") + QString::fromUtf8(e.what()));
        }
    }
    return ChatOption{text};
}

// ---- Message -----------------------------------------------------------------

Message Message::fromMap(const QVariantMap &map) {
    const QVariant content = map.value(QStringLiteral("content"));
    const QVariant role = map.value(QStringLiteral("role"));
    if (!isText(content))
        throw RecordFormatError(QStringLiteral("a chat message needs \"content\" text"));
    if (!isText(role))
        throw RecordFormatError(QStringLiteral("a chat message needs \"role\" text"));

    Message message;
    message.content = content.toString();
    message.role = role.toString();
    message.senderId = optionalText(map, {"senderId", "sender_id"});
    message.senderDisplayName = optionalText(map, {"senderDisplayName", "senderAvatarName", "sender_display_name"});
    message.id = optionalText(map, {"id"});
    message.time = messageTime(map);
    const QVariant options = map.value(QStringLiteral("options"));
    if (isList(options)) {
        QList<ChatOption> list;
        for (const QVariant &element : options.toList()) {
            if (isMap(element))
                list.append(ChatOption::fromMap(element.toMap()));
            else
                list.append(ChatOption::fromString(textForm(element, kChatDecimals)));
        }
        message.options = list;
    }
    message.messageType = optionalText(map, {"message_type"});
    message.attachments = MessageAttachment::listFrom(map.value(QStringLiteral("attachments")));
    message.replyToMessageId = optionalText(map, {"replyToMessageId"});
    message.replyPreview = optionalText(map, {"replyPreview"});
    message.replySenderName = optionalText(map, {"replySenderName"});
    return message;
}

QVariantMap Message::toMap() const {
    QVariantMap map;
    map.insert(QStringLiteral("content"), content);
    map.insert(QStringLiteral("role"), role);
    map.insert(QStringLiteral("time"), time);
    map.insert(QStringLiteral("senderId"), senderId ? QVariant(*senderId) : QVariant());
    map.insert(QStringLiteral("senderAvatarName"), senderDisplayName ? QVariant(*senderDisplayName) : QVariant());
    map.insert(QStringLiteral("id"), id ? QVariant(*id) : QVariant());
    if (!attachments.isEmpty()) {
        QVariantList list;
        for (const MessageAttachment &attachment : attachments)
            list.append(attachment.toMap());
        map.insert(QStringLiteral("attachments"), list);
    }
    if (replyToMessageId)
        map.insert(QStringLiteral("replyToMessageId"), *replyToMessageId);
    if (replyPreview)
        map.insert(QStringLiteral("replyPreview"), *replyPreview);
    if (replySenderName)
        map.insert(QStringLiteral("replySenderName"), *replySenderName);
    return map;
}

QString Message::previewText() const {
    const QString trimmed = content.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    if (attachments.isEmpty())
        return {};
    const qsizetype count = attachments.size();
    const QString n = QString::number(count);
    QString kind = attachments.first().kind;
    for (const MessageAttachment &attachment : attachments) {
        if (attachment.kind != kind) {
            kind.clear();
            break;
        }
    }
    if (kind == QLatin1String("image"))
        return count == 1 ? QStringLiteral("Photo") : n + QStringLiteral(" photos");
    if (kind == QLatin1String("video"))
        return count == 1 ? QStringLiteral("Video") : n + QStringLiteral(" videos");
    if (kind == QLatin1String("audio"))
        return count == 1 ? QStringLiteral("Audio") : n + QStringLiteral(" audio files");
    return count == 1 ? QStringLiteral("Attachment") : n + QStringLiteral(" attachments");
}

} // namespace qm
