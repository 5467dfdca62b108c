#include "platform/backend/relay/chat_completions.h"

#include "foundation/diagnostics.h"
#include "foundation/values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <limits>

namespace qm::platform {

namespace {

const QString kTools = QStringLiteral("tool_calls");

bool isAutoModel(const QString &model) {
    return model.isEmpty() || model == QLatin1String("auto") || model == QLatin1String("quillmere/auto");
}

// A message as the provider takes it: without our own marks, tool-call arguments as
// JSON text.
QVariantMap providerMessage(QVariantMap message) {
    for (auto it = message.begin(); it != message.end();) {
        if (it.key().startsWith(QLatin1Char('_')))
            it = message.erase(it);
        else
            ++it;
    }
    const auto calls = message.find(kTools);
    if (calls == message.end())
        return message;
    QVariantList list = calls->toList();
    if (list.isEmpty()) {
        message.erase(calls);
        return message;
    }
    for (QVariant &entry : list) {
        QVariantMap call = entry.toMap();
        QVariantMap function = call.value(QStringLiteral("function")).toMap();
        const QVariant arguments = function.value(QStringLiteral("arguments"));
        if (isMap(arguments) || arguments.typeId() == QMetaType::QVariantList)
            function.insert(QStringLiteral("arguments"), QString::fromUtf8(json::encode(arguments)));
        else if (isNull(arguments))
            function.insert(QStringLiteral("arguments"), QStringLiteral("{}"));
        call.insert(QStringLiteral("function"), function);
        if (!call.contains(QStringLiteral("type")))
            call.insert(QStringLiteral("type"), QStringLiteral("function"));
        entry = call;
    }
    *calls = list;
    return message;
}

QString roleOf(const QVariantMap &message) { return message.value(QStringLiteral("role")).toString(); }

bool callsTools(const QVariantMap &message) {
    return roleOf(message) == QLatin1String("assistant") && !message.value(kTools).toList().isEmpty();
}

// A message's content as a list of parts ({"type": "text", "text"} and the like).
QVariantList contentParts(const QVariant &content) {
    if (content.typeId() == QMetaType::QVariantList)
        return content.toList();
    const QString text = isNull(content) ? QString() : content.toString();
    if (text.isEmpty())
        return {};
    return {QVariantMap{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}};
}

// The text of a content (a string, or the text parts of a list).
QString contentText(const QVariant &content) {
    if (content.typeId() != QMetaType::QVariantList)
        return isNull(content) ? QString() : content.toString();
    QStringList texts;
    for (const QVariant &part : content.toList()) {
        const QVariantMap map = part.toMap();
        if (map.value(QStringLiteral("type")) == QLatin1String("text"))
            texts << map.value(QStringLiteral("text")).toString();
    }
    return texts.join(QStringLiteral("\n\n"));
}

// Two contents as one, first then second: text stays text, parts stay parts.
QVariant joinedContent(const QVariant &first, const QVariant &second) {
    const bool parts = first.typeId() == QMetaType::QVariantList || second.typeId() == QMetaType::QVariantList;
    if (!parts) {
        const QString a = contentText(first);
        const QString b = contentText(second);
        if (a.isEmpty() || b.isEmpty())
            return a.isEmpty() ? b : a;
        return a + QStringLiteral("\n\n") + b;
    }
    return contentParts(first) + contentParts(second);
}

// The later message joined into the earlier one of the same role: contents in order,
// tool calls together, the earlier one's other fields kept.
void joinInto(QVariantMap &earlier, const QVariantMap &later) {
    earlier.insert(QStringLiteral("content"),
                   joinedContent(earlier.value(QStringLiteral("content")), later.value(QStringLiteral("content"))));
    const QVariantList calls = earlier.value(kTools).toList() + later.value(kTools).toList();
    if (!calls.isEmpty())
        earlier.insert(kTools, calls);
    for (auto it = later.cbegin(); it != later.cend(); ++it) {
        if (!earlier.contains(it.key()))
            earlier.insert(it.key(), it.value());
    }
}

// A system note that came in the middle of the conversation, as context of a user turn.
QString noteText(const QVariantMap &system) {
    return QStringLiteral("<system-note>\n") + contentText(system.value(QStringLiteral("content"))).trimmed() +
           QStringLiteral("\n</system-note>");
}

QString errorMessageOf(const QJsonValue &error) {
    if (error.isString())
        return error.toString();
    if (error.isObject()) {
        const QJsonObject object = error.toObject();
        for (const char *key : {"message", "detail", "error"}) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (value.isString() && !value.toString().trimmed().isEmpty())
                return value.toString();
        }
    }
    return {};
}

QString generatedCallId(int n) {
    return QStringLiteral("call_%1_%2").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')).arg(n);
}

} // namespace

QString providerReasoningEffort(const QString &level) {
    const QString l = level.trimmed().toLower();
    if (l == QLatin1String("low") || l == QLatin1String("medium") || l == QLatin1String("high"))
        return l;
    // The levels above "high" are ours; the chat-completions protocol ends at "high".
    if (l == QLatin1String("xhigh") || l == QLatin1String("max"))
        return QStringLiteral("high");
    return {};
}

QVariantList strictConversation(const QVariantList &messages) {
    QVariantList out;
    QStringList leadingSystem;
    bool started = false;
    QStringList notes; // later system notes not yet placed
    const auto append = [&out](const QVariantMap &message) {
        if (!out.isEmpty()) {
            QVariantMap last = out.constLast().toMap();
            const QString role = roleOf(message);
            // Tool results each answer a call of their own; everything else of one role
            // in a row is one message.
            if (role == roleOf(last) && role != QLatin1String("tool") && role != QLatin1String("system")) {
                joinInto(last, message);
                out.last() = last;
                return;
            }
        }
        out.append(message);
    };
    const auto placeNotes = [&] {
        if (notes.isEmpty())
            return;
        append(QVariantMap{{QStringLiteral("role"), QStringLiteral("user")},
                           {QStringLiteral("content"), notes.join(QStringLiteral("\n\n"))}});
        notes.clear();
    };
    for (const QVariant &entry : messages) {
        const QVariantMap message = entry.toMap();
        const QString role = roleOf(message);
        if (role == QLatin1String("system")) {
            const QString text = contentText(message.value(QStringLiteral("content"))).trimmed();
            if (!started) {
                if (!text.isEmpty())
                    leadingSystem << text;
            } else if (!text.isEmpty()) {
                notes << noteText(message);
            }
            continue;
        }
        started = true;
        // A note that came between a call and its results waits until the results are in.
        const bool inToolRun =
            role == QLatin1String("tool") && !out.isEmpty() &&
            (callsTools(out.constLast().toMap()) || roleOf(out.constLast().toMap()) == QLatin1String("tool"));
        if (!inToolRun)
            placeNotes();
        append(message);
    }
    placeNotes();
    if (!leadingSystem.isEmpty())
        out.prepend(QVariantMap{{QStringLiteral("role"), QStringLiteral("system")},
                                {QStringLiteral("content"), leadingSystem.join(QStringLiteral("\n\n"))}});
    return out;
}

QVariantMap chatCompletionsRequest(const QVariantMap &inference, const QString &configuredModel,
                                   const QSet<QString> &offered) {
    QVariantMap out;
    QVariantList messages;
    for (const QVariant &message : readList(inference, "messages")) {
        if (isMap(message))
            messages.append(providerMessage(message.toMap()));
    }
    out.insert(QStringLiteral("messages"), strictConversation(messages));
    // The person's setting names the model their server serves; the call's own model
    // (a name from the remote backend's catalogue) is used only without one, or when it
    // is one the server itself listed (the person picked it from that list).
    const QString called = readString(inference, "model").trimmed();
    QString model = configuredModel.trimmed();
    if (model.isEmpty() || offered.contains(called))
        model = called;
    if (!isAutoModel(model))
        out.insert(QStringLiteral("model"), model);
    const QVariantList tools = readList(inference, "tools");
    if (!tools.isEmpty())
        out.insert(QStringLiteral("tools"), tools);
    const QString toolChoice = readString(inference, "tool_choice");
    if (!toolChoice.isEmpty())
        out.insert(QStringLiteral("tool_choice"), toolChoice);
    if (const auto temperature = toDouble(inference.value(QStringLiteral("temperature"))))
        out.insert(QStringLiteral("temperature"), *temperature);
    if (const auto maxTokens = toInt(inference.value(QStringLiteral("max_tokens"))))
        out.insert(QStringLiteral("max_tokens"), *maxTokens);
    if (const QString effort = providerReasoningEffort(readString(inference, "reasoning_effort")); !effort.isEmpty())
        out.insert(QStringLiteral("reasoning_effort"), effort);
    out.insert(QStringLiteral("stream"), true);
    out.insert(QStringLiteral("stream_options"), QVariantMap{{QStringLiteral("include_usage"), true}});
    return out;
}

QByteArray jsonString(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 8);
    out += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

QByteArray textEvent(const QString &type, const QString &content) {
    return "{\"type\":" + jsonString(type) + ",\"content\":" + jsonString(content) + '}';
}

QByteArray errorEvent(const QString &message, const QVariantMap &failure) {
    QVariantMap event{{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("message"), message}};
    if (!failure.isEmpty())
        event.insert(QStringLiteral("failure"), failure);
    return json::encode(event);
}

QByteArray doneEvent(const std::optional<QVariantMap> &usage) {
    QVariantMap event{{QStringLiteral("type"), QStringLiteral("done")}};
    if (usage)
        event.insert(QStringLiteral("usage"), *usage);
    return json::encode(event);
}

QString shownProviderWords(const QString &said) {
    const QString text = said.trimmed();
    if (text.isEmpty() || text.size() > 200 || text.contains(QLatin1Char('\n')))
        return {};
    static const QRegularExpression technical(QStringLiteral(R"((://|\b\d{3}\b|[{}<>\[\]]|Traceback|Exception))"));
    if (technical.match(text).hasMatch())
        return {};
    return text;
}

QString withProviderWords(const QString &sentence, const QString &said) {
    const QString shown = shownProviderWords(said);
    if (shown.isEmpty())
        return sentence;
    const bool stopped =
        shown.endsWith(QLatin1Char('.')) || shown.endsWith(QLatin1Char('!')) || shown.endsWith(QLatin1Char('?'));
    return sentence + QStringLiteral(" It said: \"%1%2\"").arg(shown, stopped ? QString() : QStringLiteral("."));
}

QString providerErrorMessage(const QByteArray &body) {
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (doc.isObject()) {
        const QJsonObject object = doc.object();
        for (const char *key : {"error", "message", "detail"}) {
            const QString message = errorMessageOf(object.value(QLatin1String(key))).trimmed();
            if (!message.isEmpty())
                return message.left(300);
        }
    }
    return QString::fromUtf8(body).trimmed().left(300);
}

// ---- ChatStreamTranslator -----------------------------------------------------------

namespace {

qsizetype skipSpace(const QByteArray &text, qsizetype at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
    return at;
}

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The end (one past the closing quote) of the well-formed JSON string literal that
// starts at text[at] (its opening quote), or -1.
qsizetype stringLiteralEnd(const QByteArray &text, qsizetype at) {
    if (at >= text.size() || text[at] != '"')
        return -1;
    for (qsizetype i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"')
            return i + 1;
        if (static_cast<unsigned char>(c) < 0x20)
            return -1;
        if (c != '\\')
            continue;
        if (++i >= text.size())
            return -1;
        const char e = text[i];
        if (e == 'u') {
            if (i + 4 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]) || !isHex(text[i + 3]) ||
                !isHex(text[i + 4]))
                return -1;
            i += 4;
        } else if (!QByteArrayView("\"\\/bfnrt").contains(e)) {
            return -1;
        }
    }
    return -1;
}

// The content literal of the most common chunk, a single choice whose delta holds only
// content text (and perhaps the role), taken as it is written: the provider's JSON
// string goes into our event unchanged. Anything else (tool calls, reasoning, a
// finish, usage, an error, several choices) gives nothing and takes the full parse.
std::optional<QByteArray> plainContentLiteral(const QByteArray &chunk) {
    static const QByteArray content = "\"content\":";
    static const QByteArray index = "\"index\":";
    for (const char *other : {"\"tool_calls\"", "\"reasoning", "\"error\"", "\"usage\"", "\"finish_reason\":\""})
        if (chunk.contains(other))
            return std::nullopt;
    const qsizetype at = chunk.indexOf(content);
    if (at < 0 || chunk.indexOf(content, at + 1) >= 0)
        return std::nullopt;
    const qsizetype indexAt = chunk.indexOf(index);
    if (indexAt < 0 || chunk.indexOf(index, indexAt + 1) >= 0 ||
        chunk.at(skipSpace(chunk, indexAt + index.size())) != '0' ||
        chunk.at(skipSpace(chunk, indexAt + index.size()) + 1) == '.')
        return std::nullopt;
    // What stands before "content": the delta's opening brace, or its role.
    const QByteArray before = chunk.left(at).trimmed();
    if (!before.endsWith("\"delta\":{") && !before.endsWith("\"delta\": {") &&
        !before.endsWith("\"role\":\"assistant\",") && !before.endsWith("\"role\": \"assistant\","))
        return std::nullopt;
    const qsizetype start = skipSpace(chunk, at + content.size());
    const qsizetype end = stringLiteralEnd(chunk, start);
    if (end < 0 || chunk.at(skipSpace(chunk, end)) != '}')
        return std::nullopt;
    return chunk.mid(start, end - start);
}

} // namespace

ChatStreamTranslator::ReadChunk ChatStreamTranslator::read(const QByteArray &chunk) {
    ReadChunk read;
    if (const std::optional<QByteArray> literal = plainContentLiteral(chunk)) {
        read.plain.emplace();
        if (literal->size() > 2)
            read.plain->append("{\"type\":\"text\",\"content\":" + *literal + '}');
        return read;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(chunk, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return read;
    // Only what feed() reads goes on: the chunk's other members (log-probabilities may
    // be megabytes) are let go of where it was read, not on the reader's caller.
    const QJsonObject whole = doc.object();
    QJsonObject kept;
    for (const QLatin1String key : {QLatin1String("error"), QLatin1String("usage")})
        if (whole.contains(key))
            kept.insert(key, whole.value(key));
    QJsonArray choices;
    for (const QJsonValue &entry : whole.value(QLatin1String("choices")).toArray()) {
        const QJsonObject choice = entry.toObject();
        QJsonObject keptChoice;
        for (const QLatin1String key : {QLatin1String("index"), QLatin1String("delta"), QLatin1String("finish_reason")})
            if (choice.contains(key))
                keptChoice.insert(key, choice.value(key));
        choices.append(keptChoice);
    }
    kept.insert(QLatin1String("choices"), choices);
    read.object = std::move(kept);
    return read;
}

QList<QByteArray> ChatStreamTranslator::feed(const QByteArray &chunk) {
    if (m_ended)
        return {};
    return feed(read(chunk));
}

QList<QByteArray> ChatStreamTranslator::feed(const ReadChunk &chunk) {
    QList<QByteArray> out;
    if (m_ended)
        return out;
    if (chunk.plain)
        return *chunk.plain;
    if (!chunk.object)
        return out;
    const QJsonObject &object = *chunk.object;
    const QJsonValue error = object.value(QLatin1String("error"));
    if (!error.isUndefined() && !error.isNull()) {
        const QString message = errorMessageOf(error).trimmed();
        log::devLog(QStringLiteral("backend"),
                    log::tagged(QStringLiteral("backend"),
                                QStringLiteral("the model reported an error: %1")
                                    .arg(message.isEmpty() ? QStringLiteral("(none given)") : message.left(300))));
        out.append(
            errorEvent(withProviderWords(QStringLiteral("The AI model answered with an error. Try again."), message),
                       QVariantMap{{QStringLiteral("code"), QStringLiteral("transient")},
                                   {QStringLiteral("retryable"), true},
                                   {QStringLiteral("message"), QStringLiteral("The model provider failed.")}}));
        m_ended = true;
        return out;
    }
    const QJsonValue usage = object.value(QLatin1String("usage"));
    if (usage.isObject())
        m_usage = json::fromJsonValue(usage).toMap();
    const QJsonArray choices = object.value(QLatin1String("choices")).toArray();
    for (const QJsonValue &entry : choices) {
        const QJsonObject choice = entry.toObject();
        if (choice.value(QLatin1String("index")).toInteger(0) != 0)
            continue;
        deltaEvents(choice.value(QLatin1String("delta")).toObject(), out);
        const QJsonValue finish = choice.value(QLatin1String("finish_reason"));
        if (finish.isString() && !finish.toString().isEmpty()) {
            m_sawFinishReason = true;
            closeCallsBelow(std::numeric_limits<qint64>::max(), out);
        }
    }
    return out;
}

void ChatStreamTranslator::deltaEvents(const QJsonObject &delta, QList<QByteArray> &out) {
    if (delta.isEmpty())
        return;
    QString reasoning = delta.value(QLatin1String("reasoning_content")).toString();
    if (reasoning.isEmpty())
        reasoning = delta.value(QLatin1String("reasoning")).toString();
    if (!reasoning.isEmpty())
        out.append(textEvent(QStringLiteral("reasoning"), reasoning));
    const QString content = delta.value(QLatin1String("content")).toString();
    if (!content.isEmpty())
        out.append(textEvent(QStringLiteral("text"), content));
    const QJsonValue calls = delta.value(QLatin1String("tool_calls"));
    if (calls.isArray()) {
        for (const QJsonValue &call : calls.toArray())
            toolCallDelta(call.toObject(), out);
    }
}

void ChatStreamTranslator::toolCallDelta(const QJsonObject &call, QList<QByteArray> &out) {
    const QString id = call.value(QLatin1String("id")).toString();
    qint64 index = 0;
    const QJsonValue indexValue = call.value(QLatin1String("index"));
    if (indexValue.isDouble()) {
        index = indexValue.toInteger(0);
    } else if (m_highestIndex >= 0) {
        // No index: a new id starts the next call, anything else continues the last.
        const auto open = m_calls.find(m_highestIndex);
        const bool sameCall = open != m_calls.end() && (id.isEmpty() || open->second.id == id);
        index = sameCall ? m_highestIndex : m_highestIndex + 1;
    }
    if (index > m_highestIndex) {
        closeCallsBelow(index, out);
        m_highestIndex = index;
    } else if (m_calls.find(index) == m_calls.end()) {
        return; // a piece of a call that was already given
    }
    PendingCall &pending = m_calls[index];
    if (pending.id.isEmpty() && !id.isEmpty())
        pending.id = id;
    const QJsonObject function = call.value(QLatin1String("function")).toObject();
    const QString name = function.value(QLatin1String("name")).toString();
    if (!name.isEmpty() && name != pending.name)
        pending.name = pending.name.isEmpty() ? name : pending.name + name;
    const QJsonValue arguments = function.value(QLatin1String("arguments"));
    if (arguments.isString())
        pending.arguments += arguments.toString();
    else if (arguments.isObject())
        pending.arguments = QString::fromUtf8(QJsonDocument(arguments.toObject()).toJson(QJsonDocument::Compact));
}

void ChatStreamTranslator::closeCallsBelow(qint64 index, QList<QByteArray> &out) {
    for (auto it = m_calls.begin(); it != m_calls.end() && it->first < index;) {
        out.append(toolCallEvent(it->second));
        it = m_calls.erase(it);
    }
}

QByteArray ChatStreamTranslator::toolCallEvent(const PendingCall &call) {
    const QString id = call.id.isEmpty() ? generatedCallId(++m_generatedIds) : call.id;
    const QString arguments = call.arguments.trimmed().isEmpty() ? QStringLiteral("{}") : call.arguments;
    return "{\"type\":\"tool_call\",\"id\":" + jsonString(id) + ",\"name\":" + jsonString(call.name) +
           ",\"arguments\":" + jsonString(arguments) + '}';
}

QList<QByteArray> ChatStreamTranslator::finish() {
    QList<QByteArray> out;
    if (m_ended)
        return out;
    closeCallsBelow(std::numeric_limits<qint64>::max(), out);
    out.append(doneEvent(m_usage));
    m_ended = true;
    return out;
}

QList<QByteArray> ChatStreamTranslator::completion(const QByteArray &body) {
    QList<QByteArray> out;
    if (m_ended)
        return out;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) {
        out.append(errorEvent(QStringLiteral("The AI model's answer could not be read."),
                              QVariantMap{{QStringLiteral("code"), QStringLiteral("transient")},
                                          {QStringLiteral("retryable"), true},
                                          {QStringLiteral("message"), QStringLiteral("The model provider failed.")}}));
        m_ended = true;
        return out;
    }
    const QJsonObject object = doc.object();
    if (object.contains(QLatin1String("error")) && !object.value(QLatin1String("error")).isNull())
        return feed(body);
    const QJsonValue usage = object.value(QLatin1String("usage"));
    if (usage.isObject())
        m_usage = json::fromJsonValue(usage).toMap();
    const QJsonArray choices = object.value(QLatin1String("choices")).toArray();
    if (!choices.isEmpty()) {
        // A whole message reads like one delta that carries everything.
        QJsonObject message = choices.first().toObject().value(QLatin1String("message")).toObject();
        QJsonArray calls = message.value(QLatin1String("tool_calls")).toArray();
        for (qsizetype i = 0; i < calls.size(); ++i) {
            QJsonObject call = calls.at(i).toObject();
            if (!call.contains(QLatin1String("index")))
                call.insert(QLatin1String("index"), i);
            calls.replace(i, call);
        }
        if (!calls.isEmpty())
            message.insert(QLatin1String("tool_calls"), calls);
        deltaEvents(message, out);
    }
    out.append(finish());
    return out;
}

} // namespace qm::platform
