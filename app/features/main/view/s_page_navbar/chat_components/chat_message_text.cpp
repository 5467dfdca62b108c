#include "features/main/view/s_page_navbar/chat_components/chat_message_text.h"

#include "common/text/time_text.h"
#include "foundation/values.h"
#include "platform/platform.h"
#include "platform/storage/embedded_object_storage.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <cmath>
#include <limits>

namespace qm {

namespace {

std::optional<QDateTime> readTimeText(const QString &text) {
    const QString trimmed = text.trimmed();
    QDateTime time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(trimmed, Qt::ISODate);
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

bool inOwnStorage(const QString &file) {
    const auto *storage =
        dynamic_cast<const platform::EmbeddedObjectStorage *>(&platform::Platform::instance().storage());
    if (!storage)
        return false;
    const QString root = QFileInfo(storage->folder() + QStringLiteral("/objects")).canonicalFilePath();
    const QString real = QFileInfo(file).canonicalFilePath();
    return !root.isEmpty() && !real.isEmpty() && real.startsWith(root + QLatin1Char('/'));
}

std::optional<QString> firstText(const QVariantMap &map, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const QVariant value = map.value(QString::fromLatin1(key));
        if (!isNull(value))
            return scalarText(value);
    }
    return std::nullopt;
}

} // namespace

bool chatAttachmentOpens(const QString &url) {
    const QString text = url.trimmed();
    if (text.isEmpty())
        return false;
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid() || !parsed.userInfo().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !parsed.host().isEmpty();
    if (scheme == QLatin1String("file") && parsed.host().isEmpty())
        return inOwnStorage(parsed.toLocalFile());
    return false;
}

QString repairMisreadUtf8(const QString &text) {
    if (text.isEmpty())
        return text;
    bool lead = false;
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit > 0xFF)
            return text;
        if (unit >= 0xC0)
            lead = true;
        bytes.append(char(unit));
    }
    if (!lead)
        return text;
    // Only a text whose units are valid UTF-8 as bytes was misread; genuine Latin-1
    // ("café") fails to decode and is kept as it is.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return text;
    return decoded;
}

QVariantList emphasisSegments(const QString &content) {
    static const QRegularExpression pattern(QStringLiteral("\\*([^\\n]*?)\\*"));
    QVariantList out;
    auto add = [&out](const QString &text, bool italic) {
        out.append(QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("italic"), italic}});
    };
    QRegularExpressionMatchIterator it = pattern.globalMatch(content);
    if (!it.hasNext()) {
        add(content, false);
        return out;
    }
    qsizetype last = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString before = content.mid(last, match.capturedStart() - last);
        if (!before.trimmed().isEmpty())
            add(before, false);
        const QString inner = match.captured(1).trimmed();
        if (!inner.isEmpty())
            add(inner, true);
        last = match.capturedEnd();
    }
    const QString rest = content.mid(last);
    if (!rest.trimmed().isEmpty())
        add(rest, false);
    return out;
}

ChatAvatarResult ChatAvatarResult::fromMap(const QVariantMap &map) {
    ChatAvatarResult result;
    result.id = firstText(map, {"avatar_id", "id"}).value_or(QString());
    result.name = firstText(map, {"name"}).value_or(QStringLiteral("Anonymous"));
    result.imageUrl = firstText(map, {"image_url", "imageUrl"}).value_or(QString());
    result.description = firstText(map, {"description"}).value_or(QString());
    result.userId = firstText(map, {"user_id", "userId"}).value_or(QString());
    for (const char *key : {"match_score", "matchScore"}) {
        const QVariant value = map.value(QString::fromLatin1(key));
        if (isWholeNumber(value)) {
            result.matchScore = value.toLongLong();
            break;
        }
        if (isNumber(value) && std::isfinite(value.toDouble())) {
            // Rounding a value past the range of qint64 would be undefined; such a
            // score is held at the range's end.
            const double rounded = std::round(value.toDouble());
            constexpr double top = 9223372036854775808.0; // 2^63
            result.matchScore = rounded >= top    ? std::numeric_limits<qint64>::max()
                                : rounded <= -top ? std::numeric_limits<qint64>::min()
                                                  : qint64(rounded);
            break;
        }
    }
    return result;
}

QVariantMap ChatAvatarResult::toMap() const {
    QVariantMap map{{QStringLiteral("id"), id},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("imageUrl"), imageUrl},
                    {QStringLiteral("description"), repairMisreadUtf8(description)},
                    {QStringLiteral("userId"), userId},
                    {QStringLiteral("hasScore"), matchScore.has_value()},
                    {QStringLiteral("canOpenProfile"), !id.isEmpty() && !userId.isEmpty()}};
    if (matchScore) {
        map.insert(QStringLiteral("score"), *matchScore);
        map.insert(QStringLiteral("scoreColor"), getMatchScoreColor(*matchScore));
    }
    return map;
}

std::optional<QList<ChatAvatarResult>> avatarResultsOf(const QString &content) {
    const std::optional<QVariant> decoded = json::decode(content.toUtf8());
    if (!decoded || !isList(*decoded))
        return std::nullopt;
    QList<ChatAvatarResult> results;
    for (const QVariant &item : decoded->toList()) {
        if (!isMap(item))
            return std::nullopt;
        results.append(ChatAvatarResult::fromMap(mapOf(item)));
    }
    return results;
}

QString avatarResultsHeader(qsizetype count) {
    return QStringLiteral("Found ") + QString::number(count) + QStringLiteral(" avatar") +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" in sync");
}

QString getMatchScoreColor(qint64 score) {
    if (score >= 80)
        return QStringLiteral("#E64CAF50");
    if (score >= 60)
        return QStringLiteral("#E69C27B0");
    if (score >= 40)
        return QStringLiteral("#E6E91E63");
    return QStringLiteral("#E6607D8B");
}

QVariantMap chatTileRow(const ChatTileInput &input, const QDateTime &now) {
    Q_UNUSED(now);
    const Message &m = input.message;
    QVariantMap row{{QStringLiteral("kind"), QStringLiteral("message")},
                    {QStringLiteral("id"), m.id.value_or(QString())},
                    {QStringLiteral("content"), m.content},
                    {QStringLiteral("role"), m.role},
                    {QStringLiteral("time"), m.time},
                    {QStringLiteral("isFirstInRun"), input.isFirstInRun},
                    {QStringLiteral("isLastInRun"), input.isLastInRun},
                    {QStringLiteral("isHighlighted"), input.isHighlighted},
                    {QStringLiteral("isAvatarChat"), input.isAvatarChat},
                    {QStringLiteral("canReply"), input.isAvatarChat && m.id && !m.id->isEmpty()},
                    {QStringLiteral("dayLabel"), QString()}};
    const QString type = m.messageType.value_or(QString());
    if (type == QLatin1String("options")) {
        row.insert(QStringLiteral("tile"), QStringLiteral("none"));
        return row;
    }
    if (type == QLatin1String("avatar_results")) {
        if (const auto results = avatarResultsOf(m.content)) {
            QVariantList maps;
            for (const ChatAvatarResult &result : *results)
                maps.append(result.toMap());
            row.insert(QStringLiteral("tile"), QStringLiteral("avatarResults"));
            row.insert(QStringLiteral("results"), maps);
            row.insert(QStringLiteral("resultsHeader"), avatarResultsHeader(results->size()));
            return row;
        }
    }
    row.insert(QStringLiteral("tile"), QStringLiteral("bubble"));
    const QString sender = m.senderId.value_or(QString());
    const bool mine = input.isAvatarChat ? (sender == input.signedInUid || sender == QLatin1String("user"))
                                         : m.role == QLatin1String("user");
    row.insert(QStringLiteral("mine"), mine);
    const std::optional<QDateTime> time = readTimeText(m.time);
    const bool meta = input.isAvatarChat && time.has_value();
    row.insert(QStringLiteral("hasMeta"), meta);
    if (meta) {
        row.insert(QStringLiteral("metaTime"), chatClockTime(time->toLocalTime()));
        row.insert(QStringLiteral("read"), mine && input.peerReadAt && *input.peerReadAt >= *time);
    }
    const bool plainText = meta || m.role == QLatin1String("user");
    row.insert(QStringLiteral("segments"), plainText ? QVariantList{QVariantMap{{QStringLiteral("text"), m.content},
                                                                                {QStringLiteral("italic"), false}}}
                                                     : emphasisSegments(m.content));
    row.insert(QStringLiteral("hasText"), !m.content.trimmed().isEmpty());
    row.insert(QStringLiteral("senderColumn"), !input.isAvatarChat && !mine);
    row.insert(QStringLiteral("showLogo"), !input.isAvatarChat && !mine && input.isLastInRun);
    const QString quoteName = m.replySenderName.value_or(QString()).trimmed();
    const QString quotePreview = m.replyPreview.value_or(QString()).trimmed();
    const bool quote = m.replyToMessageId && (!quoteName.isEmpty() || !quotePreview.isEmpty());
    row.insert(QStringLiteral("hasQuote"), quote);
    if (quote) {
        row.insert(QStringLiteral("quoteName"), quoteName);
        row.insert(QStringLiteral("quotePreview"), quotePreview);
        row.insert(QStringLiteral("replyToMessageId"), *m.replyToMessageId);
    }
    QVariantList attachments;
    for (const MessageAttachment &attachment : m.attachments) {
        attachments.append(QVariantMap{
            {QStringLiteral("url"), attachment.url},
            {QStringLiteral("name"), attachment.name.isEmpty() ? QStringLiteral("Attachment") : attachment.name},
            {QStringLiteral("kind"), attachment.kind},
            {QStringLiteral("isImage"), attachment.isImage()},
            {QStringLiteral("opens"), chatAttachmentOpens(attachment.url)}});
    }
    row.insert(QStringLiteral("attachments"), attachments);
    return row;
}

} // namespace qm
