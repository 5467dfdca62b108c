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
//                          a whole JSON completion is streamed as one piece
//   429, 5xx               before our stream began: the same busy status (a 5xx the
//                          client does not retry becomes 502) with "retry-after"
//                          kept; after it began: an error event saying so
//   401, 403               an error event naming the provider setting (never a 401
//                          of ours, which would read as a refused Quillmere session)
//   other statuses         an error event with the provider's message
//   no answer at all       502 before our stream began, else an error event
//   a break mid-stream     an error event
// Our stream begins as soon as the provider answers 200, or after
// kStreamStartGraceMs without an answer, so that the client's own watchdog guards a
// silent provider. A client that goes away aborts the provider's request.

#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/backend/chat_completions.h"
#include "platform/backend/model_provider.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace qm::platform {

class HttpExchange;

class InferenceRelay : public QObject {
public:
    static constexpr qint64 kStreamStartGraceMs = 2'000;
    static constexpr qint64 kAfterDoneLingerMs = 5'000;
    static constexpr qsizetype kErrorBodyLimit = 64 * 1024;
    static constexpr qsizetype kCompletionBodyLimit = 16 * 1024 * 1024;

    // settingFile names the provider setting in messages about it. The relay
    // deletes itself once the provider's request is over.
    InferenceRelay(QNetworkAccessManager &network, const ModelProvider &provider, const QString &settingFile,
                   const QByteArray &body, std::shared_ptr<HttpExchange> exchange, QObject *parent);
    ~InferenceRelay() override;

    // Completes (on a later turn of the loop) when our answer is over: the stream
    // ended, a status was sent, the client went away or the relay was destroyed.
    Completer<void> answered() const { return m_answered; }

private:
    enum class Mode { Waiting, Stream, Whole, Failed };

    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onClientGone();
    void onGrace();

    void feed(const QByteArray &bytes);
    void line(const QByteArray &bytes);
    // Queues events for writeOut(), which writes what is queued as one chunk.
    void send(const QList<QByteArray> &events);
    void writeOut();
    void beginStream();
    // Ends our answer with an error event (starting the stream when needed).
    void failWithEvent(const QString &message, const QString &code, const QString &shortMessage,
                       std::optional<qint64> retryAfterSec = std::nullopt);
    void failedStatus();
    void endAnswer();
    void release();
    void schedule(qint64 ms, void (InferenceRelay::*fn)());
    void stopTimer();

    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<HttpExchange> m_exchange;
    ModelProvider m_provider;
    QString m_settingFile;
    ChatStreamTranslator m_translator;
    Completer<void> m_answered;
    Mode m_mode = Mode::Waiting;
    int m_status = 0;
    QByteArray m_body;
    QByteArray m_pending;
    QList<QByteArray> m_outbox;
    bool m_skipLf = false;
    bool m_ended = false;
    bool m_released = false;
    bool m_answerQueued = false;
    Clock *m_clock = nullptr;
    std::weak_ptr<void> m_clockAlive;
    Clock::TimerId m_timer = 0;
};

} // namespace qm::platform
