#pragma once
// The two translations of the model relay: an inference call's body into an
// OpenAI-compatible chat-completions request, and the provider's streamed chunks back
// into the events of the inference stream:
//   content deltas            {"type":"text","content":...}
//   reasoning deltas          {"type":"reasoning","content":...}  ("reasoning_content"
//                             or "reasoning" in the delta)
//   tool-call deltas          one {"type":"tool_call","id","name","arguments"} per call,
//                             assembled per index and given when the next index starts
//                             or at the finish
//   the end of the stream     {"type":"done","usage":{...}} (usage from the last chunk
//                             that carried one)
//   an error object           {"type":"error","message":...}

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <map>
#include <optional>

namespace qm::platform {

// The chat-completions body for an inference body: the messages (keys starting with
// "_" are our own marks and left out; tool-call arguments always as JSON text), the
// tools, "tool_choice", "temperature", "max_tokens", "reasoning_effort" (as
// providerReasoningEffort gives it), the model (configuredModel, else the call's
// unless it is "auto", else none: the server's own), "stream": true and
// "stream_options": {"include_usage": true}. A call's model that the server itself
// offered (offered: the models its own list named, as the model picker showed them)
// wins over configuredModel: the person chose it from what the server has.
// The messages go out in the form that the strictest chat templates of local servers
// accept (strictConversation).
QVariantMap chatCompletionsRequest(const QVariantMap &inference, const QString &configuredModel,
                                   const QSet<QString> &offered = {});

// A conversation as strict chat templates take it, with its meaning kept: one system
// message first (the leading system texts joined); a system note that came later goes
// into the user turn where it stood, marked "<system-note>...</system-note>" (before
// the person's words when it came before them, after them when it came after; a note
// after an assistant's turn opens a user turn of its own, and one between a tool call
// and its results follows the results); messages of one role in a row joined into one
// (contents in order, text parts kept as parts); tool calls and tool results as they
// are.
QVariantList strictConversation(const QVariantList &messages);

// Our reasoning-effort level as the chat-completions protocol takes it: "low",
// "medium" and "high" as they are, "xhigh" and "max" as "high", anything else none ("").
QString providerReasoningEffort(const QString &level);

// A JSON string literal (quoted and escaped) of text, in UTF-8.
QByteArray jsonString(const QString &text);

// One event of the inference stream as JSON text.
QByteArray textEvent(const QString &type, const QString &content);
QByteArray errorEvent(const QString &message, const QVariantMap &failure = {});
QByteArray doneEvent(const std::optional<QVariantMap> &usage);

class ChatStreamTranslator {
public:
    // The events made by one chunk (the JSON text of one "data:" line), in order.
    // Text that is not a JSON object gives none. A chunk with an "error" object gives
    // an error event, and ended() becomes true.
    QList<QByteArray> feed(const QByteArray &chunk);
    // What of a chunk is read without the translator's state, the costly part of a
    // long one: the events of a chunk that holds nothing but content text (the most
    // common one: its JSON string goes into our event as written), else its parsed
    // JSON object. A long chunk may be read on a worker and what it gave fed here in
    // the chunk's place.
    struct ReadChunk {
        std::optional<QList<QByteArray>> plain;
        std::optional<QJsonObject> object;
    };
    static ReadChunk read(const QByteArray &chunk);
    QList<QByteArray> feed(const ReadChunk &chunk);
    // The tool calls still open, then done.
    QList<QByteArray> finish();
    // Events of a whole (not streamed) chat completion: its content, reasoning and
    // tool calls, then done.
    QList<QByteArray> completion(const QByteArray &body);

    bool ended() const { return m_ended; }
    // Whether a chunk gave the answer's finish reason ("stop", "length", "tool_calls"...):
    // a stream that closes without it and without "[DONE]" was cut off.
    bool sawFinishReason() const { return m_sawFinishReason; }

private:
    struct PendingCall {
        QString id;
        QString name;
        QString arguments;
    };
    void closeCallsBelow(qint64 index, QList<QByteArray> &out);
    QByteArray toolCallEvent(const PendingCall &call);
    void deltaEvents(const QJsonObject &delta, QList<QByteArray> &out);
    void toolCallDelta(const QJsonObject &call, QList<QByteArray> &out);

    std::map<qint64, PendingCall> m_calls;
    std::optional<QVariantMap> m_usage;
    qint64 m_highestIndex = -1;
    int m_generatedIds = 0;
    bool m_ended = false;
    bool m_sawFinishReason = false;
};

// The message of a provider's error body ({"error": {"message"}}, {"error": "..."},
// {"message"} or {"detail"}), else the body's first 300 characters.
QString providerErrorMessage(const QByteArray &body);

// What the provider itself said, when it is fit to show the person: one short line
// without an address, a code or markup; empty otherwise (the log has it either way).
QString shownProviderWords(const QString &said);
// A sentence and, when fit to show, the provider's words after it:
// "<sentence> It said: "<words>.""
QString withProviderWords(const QString &sentence, const QString &said);

} // namespace qm::platform
