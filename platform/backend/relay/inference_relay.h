#pragma once
// One model call relayed to the provider: posts the chat-completions request and
// turns the provider's answer into the inference stream of the exchange as it
// arrives. The events made from one read of the provider's stream are written and
// flushed together before the relay goes back to the event loop: nothing waits for
// more input, and a provider that sends many deltas at once costs the client one
// chunk per read rather than one per delta (Qt's HTTP client hands each chunk to the
// reading thread separately, which made a relay of one chunk per event run at about
// a third of the direct stream's rate).
//
// The provider's answer decides ours:
//   200                    our event stream (text, reasoning, tool calls, done);
//                          a whole JSON completion is streamed as one piece (read
//                          on a worker: it may be megabytes)
//   429, 5xx               before our stream began: the same busy status (a 5xx the
//                          client does not retry becomes 502) with "retry-after"
//                          kept; after it began: an error event saying so
//   400 naming an optional field we added ("reasoning_effort", "stream_options"):
//                          asked once more without it, and the field is left out of
//                          this provider's later calls
//   401, 403               an error event naming the provider setting (never a 401
//                          of ours, which would read as a refused Quillmere session)
//   other statuses         an error event with the provider's message
//   3xx to another origin  not followed (the key and the conversation stay here): 502
//                          before our stream began, else an error event; a redirect
//                          within the provider's own origin is followed
//   no answer at all       502 before our stream began, else an error event
//   a break mid-stream     an error event
// Once our stream has begun it always ends with a "done" or an "error" event (or the
// connection is dropped when the backend itself goes away).
//
// Time: our stream begins as soon as the provider answers 200. Until then nothing is
// sent for up to kKeepAliveMs, so that a provider's quick busy answer (llama.cpp's
// server answers 503 while it loads a model) still reaches the client as a status it
// retries. From then until the first event goes out (a local model may load or read a
// long prompt for minutes) a comment line is written every kKeepAliveMs, which keeps
// the client's idle watchdog from firing; after kFirstPieceLimitMs without an event the
// call ends with a "timeout" error event. Once events flow, a provider that sends
// nothing is left to the client's watchdog, and after kIdleLimitMs the relay ends the
// stream itself. A client that goes away aborts the provider's request.
//
// An event of the provider's stream at least kWorkerTranslateFrom long (an answer shown
// at once comes in events of megabytes, and a piece with its log-probabilities in
// megabytes of JSON) is read on a worker, its text found or its JSON parsed there and
// only what the translator reads handed back; the events after it wait
// for it, and each goes out in the order it came: the backend shares the window's
// thread, which would otherwise stand still for as long as the reading takes. The end
// of the provider's stream and a line past the limit are taken once the events before
// them are out.
//
// The provider's bytes are taken kReadSlice at a time, one slice per turn of the event
// loop: a read of megabytes (what piles up in the reply while the window's thread is
// busy) is read, made into events and sent on slice by slice, and the window answers
// input between the slices. The end of the provider's answer is taken after the last
// slice.

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/event_stream_reader.h"
#include "platform/backend/relay/chat_completions.h"
#include "platform/backend/relay/model_provider.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

namespace qm::platform {

class HttpExchange;

// A chat-completions request made ready away from the program's thread: the request
// (chatCompletionsRequest) and its JSON body, which grow with the conversation.
struct PreparedInference {
    QVariantMap request;
    // json::encode(request); empty to have the relay encode it.
    QByteArray encoded;
    qsizetype messageCount = 0;
};

class InferenceRelay : public QObject {
public:
    static constexpr qint64 kKeepAliveMs = 15'000;
    static constexpr qint64 kFirstPieceLimitMs = 300'000;
    static constexpr qint64 kIdleLimitMs = 120'000;
    static constexpr qint64 kAfterDoneLingerMs = 5'000;
    static constexpr qsizetype kErrorBodyLimit = 64 * 1024;
    static constexpr qsizetype kCompletionBodyLimit = 16 * 1024 * 1024;
    // One line or event of the provider's event stream holds one chunk, never more than
    // a whole answer may: a longer one ends the answer with an error.
    static constexpr qsizetype kStreamLineLimit = kCompletionBodyLimit;
    static constexpr qsizetype kWorkerTranslateFrom = 256 * 1024;
    // The most of the provider's answer read, made into events and sent on in one turn
    // of the event loop.
    static constexpr qsizetype kReadSlice = 256 * 1024;

    // request is the chat-completions body (chatCompletionsRequest), encoded already
    // when its bytes are given (they are made again only when a field is left out of
    // it here); settingFile names
    // the provider setting in messages about it. refusedFields collects the optional
    // fields this provider refused (shared with the later calls to it). The relay
    // deletes itself once the provider's request is over.
    InferenceRelay(QNetworkAccessManager &network, const ModelProvider &provider, const QString &settingFile,
                   PreparedInference request, std::shared_ptr<QStringList> refusedFields,
                   std::shared_ptr<HttpExchange> exchange, QObject *parent);
    ~InferenceRelay() override;

    // Completes (on a later turn of the loop) when our answer is over: the stream
    // ended, a status was sent, the client went away or the relay was destroyed.
    Completer<void> answered() const { return m_answered; }

    // The optional fields that a provider's 400 answer names, of those in request.
    static QStringList refusedOptionalFields(const QByteArray &errorBody, const QVariantMap &request);
    // Whether two addresses share scheme, host and port.
    static bool sameOrigin(const QUrl &a, const QUrl &b);

private:
    enum class Mode { Waiting, Stream, Whole, Failed };

    void post();
    void onMetaData();
    void onRedirected(const QUrl &target);
    void onReadyRead();
    // Takes the next slice of what the reply holds, and comes back on the next turn of
    // the loop while more is there; the reply's end waits for the last slice.
    void readSlice();
    void queueSlice();
    void onFinished();
    void finishReply();
    void onClientGone();
    void onTick();

    void feed(const QByteArray &bytes);
    // (The event's bytes are shared, not copied: an answer shown at once sends events of
    // megabytes.)
    void event(const QByteArray &data);
    // One event of the provider's stream made into ours; plain holds its events when a
    // worker read it already.
    void take(const QByteArray &payload, const std::optional<ChatStreamTranslator::ReadChunk> &read);
    // Takes the waiting events in order, a long one read on a worker, then runs what
    // waited for them.
    static QCoro::Task<void> takePending(QPointer<InferenceRelay> self);
    // A whole completion's JSON read on a worker (megabytes of it would hold the
    // window's thread), its events sent, and the answer ended.
    static QCoro::Task<void> takeCompletion(QPointer<InferenceRelay> self, QByteArray body);
    // Runs then now, or once the events still being read are out.
    void afterPending(std::function<void()> then);
    // The provider's stream is over (error tells whether it broke).
    void finishStream(bool broke, const QString &errorText);
    // Queues events for writeOut(), which writes what is queued as one chunk.
    void send(const QList<QByteArray> &events);
    void writeOut();
    void beginStream();
    // Ends our answer with an error event (starting the stream when needed).
    void failWithEvent(const QString &message, const QString &code, const QString &shortMessage,
                       std::optional<qint64> retryAfterSec = std::nullopt);
    void failedStatus();
    // Writes a model failure's address, status and transport error to the backend's log.
    static void logProblem(const QString &what);
    bool retryWithoutRefusedFields();
    void stopProvider();
    void endAnswer();
    void release();

    QNetworkAccessManager &m_network;
    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<HttpExchange> m_exchange;
    ModelProvider m_provider;
    QString m_settingFile;
    QVariantMap m_request;
    // m_request's body as sent; empty when it must be encoded again.
    QByteArray m_encoded;
    std::shared_ptr<QStringList> m_refusedFields;
    ChatStreamTranslator m_translator;
    Completer<void> m_answered;
    Mode m_mode = Mode::Waiting;
    int m_status = 0;
    QByteArray m_body;
    EventStreamReader m_events{kStreamLineLimit};
    QList<QByteArray> m_outbox;
    // Events that wait for a long one before them, in the order they came.
    std::deque<QByteArray> m_pending;
    bool m_taking = false;
    bool m_sliceQueued = false;
    bool m_replyFinished = false; // the reply ended; its last bytes may still wait
    bool m_providerStopped = false;
    std::function<void()> m_afterPending;
    bool m_lastTaken = false; // the last event without its blank line was read
    bool m_ended = false;
    bool m_released = false;
    bool m_answerQueued = false;
    bool m_retried = false;
    bool m_sentEvents = false;
    qint64 m_startedMs = 0;
    qint64 m_lastProviderMs = 0;
    Timer m_timer;
    Timer m_tick;
};

} // namespace qm::platform
