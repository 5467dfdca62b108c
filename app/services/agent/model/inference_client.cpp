#include "services/agent/model/inference_client.h"

#include "core/api_client.h"
#include "core/failure_words.h"
#include "core/network_reply.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/event_stream_reader.h"
#include "foundation/json_size.h"
#include "foundation/retry.h"
#include "foundation/values.h"
#include "platform/auth/auth_service.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <deque>

namespace qm {

namespace {

const QString kStopped = QStringLiteral("Stopped.");

QString statusText(int status) { return QString::number(status); }

// An error event's message when it reads as words for the person: one line that starts
// as a sentence, not too long, without an address, markup, a code name or an HTTP status
// (those are a server's own and go to the log); none otherwise.
std::optional<QString> personSentence(const QString &message) {
    static const QRegularExpression technical(
        QStringLiteral(R"((://|[{}<>\[\]]|Traceback|Exception|\w+_\w+|\b[45]\d\d\b))"));
    const QString text = message.trimmed();
    if (text.isEmpty() || text.size() > 300 || text.contains(QLatin1Char('\n')) || !text.at(0).isUpper() ||
        technical.match(text).hasMatch())
        return std::nullopt;
    return text;
}

std::optional<qint64> readRetryAfter(const QByteArray &raw) {
    bool ok = false;
    const qint64 value = QString::fromLatin1(raw).trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// An event's data at least this long is decoded on a worker: an answer shown at once
// comes in events of megabytes, and their reading and JSON decoding held the window's
// thread for a second and more. Shorter ones are decoded as they come, unless a longer
// one before them is still on its way (the events are handled in the order they came).
constexpr qsizetype kWorkerDecodeFrom = 256 * 1024;

// The most of the stream read and handed on in one turn of the event loop: what piles
// up in the reply while the window's thread is busy (megabytes, when an answer comes at
// once) is read slice by slice, and the window answers input between the slices.
constexpr qsizetype kReadSlice = 256 * 1024;

// The most of the stream held unread: in the reply, while the window's thread is busy,
// and in the events waiting for a long one to be decoded. Past it the reply stops
// taking bytes from the connection (the server waits) until some are read.
constexpr qsizetype kHeldLimit = 4 * kReadSlice;

// Adds a streamed piece to the answer held so far. The answer grows by an eighth of its
// size at a time rather than by Qt's doubling, which held up to twice the words (a
// 100 MB answer in a 134 MB string); a large block grows in place (glibc remaps it), so
// the smaller steps cost little. A first piece is shared, not copied.
void appendPiece(QString &held, const QString &piece) {
    if (piece.isEmpty())
        return;
    if (held.isEmpty()) {
        held = piece;
        return;
    }
    const qsizetype need = held.size() + piece.size();
    if (!held.isDetached() || need > held.capacity())
        held.reserve(need + std::max<qsizetype>(need / 8, 4096));
    held.append(piece);
}

// The answer as it ends: no room kept past its words (only when this is its one holder,
// or squeezing would copy it).
void dropRoom(QString &held) {
    if (held.isDetached() && held.capacity() > held.size())
        held.squeeze();
}

// Completes on the next turn of the event loop.
QCoro::Task<void> nextTurn() {
    Completer<void> turn;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [turn]() mutable { turn.complete(); }, Qt::QueuedConnection);
    co_await turn;
}

// An event's data (or a line without one) as read: whether it was valid UTF-8, and the
// event it holds (none for an empty or unreadable one, or a line without an event).
struct DecodedData {
    bool valid = true;
    std::optional<QVariantMap> event;
};

DecodedData decodeData(const QByteArray &bytes, bool isEvent) {
    DecodedData out;
    if (isEvent) {
        // Read straight from the bytes: the JSON reader takes UTF-8 and refuses it broken
        // inside a text, and outside one only ASCII is JSON. (Made a text and then UTF-8
        // again first, an event of an answer shown at once was held three times over.)
        // An event it cannot read is looked at again as text, to tell broken UTF-8 from
        // words that are no event.
        if (std::optional<QVariantMap> event = json::decodeMap(bytes)) {
            out.event = std::move(event);
            return out;
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        out.valid = false;
        return out;
    }
    if (!isEvent)
        return out;
    const QString payload = text.trimmed();
    if (!payload.isEmpty())
        out.event = json::decodeMap(payload.toUtf8());
    return out;
}

// One HTTP exchange of a call: the request in flight, what it has answered so
// far, and the stream reader for a 200 answer. Every change wakes the awaiting
// coroutine through a queued call, never from inside a network or cancel
// callback, so that the coroutine may destroy the exchange when it resumes.
class Exchange : public QObject {
public:
    Exchange(QNetworkReply *reply, std::shared_ptr<CancellationToken> cancel)
        : m_reply(reply), m_cancel(std::move(cancel)) {
        m_reply->setParent(this);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { onMetaData(); });
        connect(m_reply, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
        connect(m_reply, &QNetworkReply::finished, this, [this] { onFinished(); });
        if (m_cancel) {
            m_cancelId = m_cancel->onCancel([this] { onCancel(); });
        }
    }

    ~Exchange() override {
        stopWatchdog();
        if (m_cancel)
            m_cancel->removeListener(m_cancelId);
        if (m_reply) {
            m_reply->disconnect(this);
            if (m_reply->isRunning())
                m_reply->abort();
        }
    }

    bool cancelled() const { return m_cancel && m_cancel->isCancelled(); }
    bool finished() const { return m_finished; }
    int status() const { return m_status; }
    QByteArray retryAfterHeader() const { return m_reply ? m_reply->rawHeader("retry-after") : QByteArray(); }
    QString errorText() const { return m_reply ? m_reply->errorString() : QStringLiteral("request lost"); }
    bool answered() const { return m_reply && net::answeredWithStatus(*m_reply); }

    // Waits until pred() holds.
    template <class Pred>
    QCoro::Task<void> waitFor(Pred pred) {
        while (!pred()) {
            m_wake = Completer<void>();
            Completer<void> wake = m_wake;
            co_await wake;
        }
    }

    QByteArray takeBody() {
        QByteArray body = m_body;
        if (m_reply)
            body += m_reply->read(std::max<qsizetype>(0, InferenceClient::kErrorBodyLimit - body.size()));
        m_body.clear();
        return body;
    }

    // Drop what arrives instead of keeping it (a busy answer's body).
    void discardBody() {
        m_discard = true;
        m_body.clear();
        if (m_reply)
            m_reply->readAll();
    }

    // Stops the request at once.
    void abortRequest() {
        if (m_reply) {
            m_reply->disconnect(this);
            if (m_reply->isRunning())
                m_reply->abort();
        }
    }

    // --- stream reading ---
    void startStream(InferenceResult *result, std::function<void(const QString &)> onText,
                     std::function<void(const QString &)> onReasoning) {
        m_result = result;
        m_onText = std::move(onText);
        m_onReasoning = std::move(onReasoning);
        m_streaming = true;
        restartWatchdog();
        if (cancelled()) {
            endReading();
            return;
        }
        if (m_reply && m_reply->bytesAvailable() > 0) {
            // The stream's end, when it came already, waits for the last slice.
            readSlice();
            return;
        }
        if (m_finished && !m_ended)
            finishStream();
    }
    bool readingEnded() const { return m_ended; }
    void endReadingCleanly() {
        stopWatchdog();
        if (!m_ended)
            endReading();
    }

private:
    void wake() {
        Completer<void> wake = m_wake;
        // Not this object as the context: the resumed coroutine may destroy it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [wake]() mutable { wake.complete(); }, Qt::QueuedConnection);
    }

    void onMetaData() {
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && status.toInt() > 0 && m_status == 0) {
            m_status = status.toInt();
            // Bounded once the answer has begun: Qt's HTTP thread passes the limit on
            // only to a request it has already sent (set sooner, it was lost, and the
            // reply took in a whole answer while the window's thread was busy).
            m_reply->setReadBufferSize(kHeldLimit);
            wake();
        }
    }

    void onReadyRead() {
        if (m_streaming) {
            // A turn already queued takes these bytes too, after the ones before them.
            if (!m_sliceQueued)
                readSlice();
        } else if (m_discard) {
            m_reply->readAll();
        } else if (m_status != 0 && m_status != 200) {
            // A failed answer is read as it comes, and only its beginning is kept.
            const QByteArray bytes = m_reply->readAll();
            m_body += bytes.left(std::max<qsizetype>(0, InferenceClient::kErrorBodyLimit - m_body.size()));
        }
    }

    // Reads and hands on the next slice of the stream, and comes back on the next turn
    // of the loop while more is there; the stream's end waits for the last slice.
    void readSlice() {
        m_sliceQueued = false;
        if (!m_reply || m_ended || m_broken)
            return;
        // Enough waits to be decoded: the rest stays in the reply (which stops taking
        // more) until the waiting events are handed on, and the decoding reads on.
        if (m_draining && m_pendingBytes >= kHeldLimit)
            return;
        const QByteArray bytes = m_reply->read(kReadSlice);
        if (!bytes.isEmpty())
            feed(bytes);
        if (m_ended || m_broken || !m_reply)
            return;
        if (m_reply->bytesAvailable() > 0) {
            m_sliceQueued = true;
            QMetaObject::invokeMethod(
                this, [this] { readSlice(); }, Qt::QueuedConnection);
            return;
        }
        if (m_finished)
            finishStream();
    }

    void onFinished() {
        if (m_status == 0 && answered())
            m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_finished = true;
        if (m_streaming && !m_ended)
            finishStream();
        wake();
    }

    void onCancel() {
        if (m_streaming && !m_ended)
            endReading();
        wake();
    }

    void finishStream() {
        if (m_ended || m_broken)
            return;
        // What is still in the reply is read first, a slice per turn; the last slice
        // comes back here.
        if (m_reply && m_reply->bytesAvailable() > 0) {
            if (!m_sliceQueued)
                readSlice();
            return;
        }
        // The events still being decoded come first.
        if (m_draining) {
            m_afterDrain = [this] { finishStream(); };
            return;
        }
        if (!answered() || m_reply->error() != QNetworkReply::NoError) {
            streamError(errorText());
            return;
        }
        // A last event may come without its closing blank line.
        if (!m_lastTaken) {
            m_lastTaken = true;
            if (const std::optional<StreamEvent> last = m_events.finish())
                read(last->data, true);
            if (m_ended)
                return;
            if (m_draining) {
                m_afterDrain = [this] { finishStream(); };
                return;
            }
        }
        // The backend ends every answer with a "done" or an "error" event. A body that
        // closes without either was cut off on the way (Qt's HTTP client sometimes takes
        // a dropped chunked body for its end), so it is a broken stream, not an answer.
        if (!m_sawEnding) {
            if (!m_result->message)
                m_result->shown = QString::fromUtf8(InferenceClient::kBrokeOffText);
            streamError(QStringLiteral("the stream closed before its \"done\" or \"error\" event"));
            return;
        }
        endReading();
    }

    void feed(const QByteArray &chunk) {
        const EventStreamReader::Result read = m_events.feed(
            chunk,
            [this](const StreamEvent &event) {
                this->read(event.data, true);
                return !m_ended;
            },
            [this](QByteArrayView other) {
                // A line without an event (a keep-alive, a blank line, an "event:" or a
                // "data:" line without its blank): a sign of life only.
                this->read(other.toByteArray(), false);
                return !m_ended;
            });
        if (read == EventStreamReader::Result::TooLong) {
            const QString error = QStringLiteral("Quillmere sent ") +
                                  (m_events.lineTooLong() ? QStringLiteral("a line ") : QStringLiteral("an event ")) +
                                  m_events.limitText();
            if (!m_draining) {
                streamError(error);
                return;
            }
            // Nothing more is read; the events before the line still being decoded are
            // handled first.
            m_broken = true;
            abortRequest();
            m_afterDrain = [this, error] { streamError(error); };
        }
    }

    // An event's data or a comment: either keeps the stream alive.
    // (The bytes are shared, not copied: an answer shown at once comes in events of
    // megabytes.)
    void read(const QByteArray &bytes, bool isEvent) {
        if (m_ended || m_broken)
            return;
        if (cancelled()) {
            endReading();
            return;
        }
        if (m_draining || (isEvent && bytes.size() >= kWorkerDecodeFrom)) {
            // A sign of life already, though not read yet.
            restartWatchdog();
            m_pending.push_back({bytes, isEvent});
            m_pendingBytes += bytes.size();
            if (!m_draining) {
                m_draining = true;
                spawn(drain(QPointer<Exchange>(this)));
            }
            return;
        }
        take(decodeData(bytes, isEvent));
    }

    void take(const DecodedData &data) {
        if (!data.valid) {
            streamError(QStringLiteral("the stream is not valid UTF-8"));
            return;
        }
        restartWatchdog();
        if (data.event)
            handle(*data.event);
    }

    // Decodes the waiting events in order, a long one on a worker, and hands each on.
    static QCoro::Task<void> drain(QPointer<Exchange> self) {
        // What was handed on this turn of the loop: the events that waited for a long
        // one go on a slice's worth per turn, like the reads they came from.
        qsizetype thisTurn = 0;
        while (self && !self->m_ended && !self->m_pending.empty()) {
            if (thisTurn >= kReadSlice) {
                co_await nextTurn();
                thisTurn = 0;
                if (self && self->cancelled()) {
                    self->endReading();
                    break;
                }
                continue;
            }
            Pending next = std::move(self->m_pending.front());
            self->m_pending.pop_front();
            self->m_pendingBytes -= next.bytes.size();
            self->readOnIfWaiting();
            DecodedData data;
            if (next.isEvent && next.bytes.size() >= kWorkerDecodeFrom) {
                auto decoding = [bytes = std::move(next.bytes)] { return decodeData(bytes, true); };
                data = co_await runOnWorker(std::move(decoding));
                if (!self || self->m_ended)
                    break;
                if (self->cancelled()) {
                    self->endReading();
                    break;
                }
                thisTurn = 0;
            } else {
                data = decodeData(next.bytes, next.isEvent);
            }
            thisTurn += next.bytes.size();
            self->take(data);
        }
        if (!self)
            co_return;
        self->m_draining = false;
        self->m_pending.clear();
        self->m_pendingBytes = 0;
        std::function<void()> then = std::exchange(self->m_afterDrain, {});
        if (then && !self->m_ended)
            then();
        if (self)
            self->readOnIfWaiting();
    }

    // Reading stopped while enough waited to be decoded: once there is room again, the
    // reply is read on (on the next turn, after what is handed on in this one).
    void readOnIfWaiting() {
        if (m_sliceQueued || m_ended || m_broken || !m_reply || m_reply->bytesAvailable() == 0)
            return;
        if (m_draining && m_pendingBytes >= kHeldLimit)
            return;
        m_sliceQueued = true;
        QMetaObject::invokeMethod(
            this, [this] { readSlice(); }, Qt::QueuedConnection);
    }

    void handle(const QVariantMap &event) {
        const QString type = event.value(QStringLiteral("type")).toString();
        InferenceResult &r = *m_result;
        if (type == QLatin1String("text")) {
            const QString piece = event.value(QStringLiteral("content")).toString();
            appendPiece(r.text, piece);
            if (m_onText)
                m_onText(piece);
        } else if (type == QLatin1String("reasoning")) {
            const QString piece = event.value(QStringLiteral("content")).toString();
            appendPiece(r.reasoning, piece);
            if (m_onReasoning)
                m_onReasoning(piece);
        } else if (type == QLatin1String("tool_call")) {
            InferenceToolCall call;
            const QVariant id = event.value(QStringLiteral("id"));
            call.id = id.typeId() == QMetaType::QString
                          ? id.toString()
                          : QStringLiteral("call_%1_%2").arg(r.toolCalls.size()).arg(r.text.size());
            call.name = event.value(QStringLiteral("name")).toString();
            const QVariant args = event.value(QStringLiteral("arguments"));
            if (args.typeId() == QMetaType::QVariantMap) {
                call.arguments = args.toMap();
            } else if (args.typeId() == QMetaType::QString && !args.toString().trimmed().isEmpty()) {
                if (auto map = json::decodeMap(args.toString().toUtf8()))
                    call.arguments = *map;
            }
            r.toolCalls.append(call);
        } else if (type == QLatin1String("done")) {
            m_sawEnding = true;
            const QVariant usage = event.value(QStringLiteral("usage"));
            if (usage.typeId() == QMetaType::QVariantMap)
                r.usage = usage.toMap();
            const QVariant notice = event.value(QStringLiteral("model_notice"));
            const QString noticeText = notice.isNull() ? QString() : notice.toString().trimmed();
            if (!noticeText.isEmpty())
                r.modelNotice = noticeText;
            const QVariant approval = event.value(QStringLiteral("needs_approval"));
            if (approval.typeId() == QMetaType::QVariantMap)
                r.needsApproval = approval.toMap();
        } else if (type == QLatin1String("error")) {
            m_sawEnding = true;
            const QVariant message = event.value(QStringLiteral("message"));
            const bool given = message.typeId() == QMetaType::QString && !message.toString().isEmpty();
            r.message = given ? message.toString() : QStringLiteral("The model call failed.");
            // The backend writes its error events for the person (the embedded relay's
            // "The AI model could not be reached..."): one line of words is shown as it is.
            r.shown = given ? personSentence(*r.message) : std::nullopt;
            if (!r.failure)
                r.failure = Failure::fromJson(event);
        }
    }

    void streamError(const QString &error) {
        InferenceResult &r = *m_result;
        if (!r.message)
            r.message = QStringLiteral("The model stream broke: ") + error;
        if (!r.failure)
            r.failure = Failure::of(QStringLiteral("transient"), QStringLiteral("The model stream broke."));
        endReading();
    }

    void onIdle() {
        m_watchdog = 0;
        if (m_ended)
            return;
        InferenceResult &r = *m_result;
        if (!r.message) {
            r.message =
                QStringLiteral("The model stopped responding for 60 seconds. This task was not started; please retry.");
            r.shown = QString::fromUtf8(InferenceClient::kSilentText);
        }
        if (!r.failure)
            r.failure = Failure::of(QStringLiteral("timeout"), QStringLiteral("The model stopped responding."));
        endReading();
    }

    // The one way the reading ends (stop, watchdog, stream error, end of stream).
    void endReading() {
        if (m_ended)
            return;
        m_ended = true;
        stopWatchdog();
        if (!m_finished)
            abortRequest();
        wake();
    }

    void restartWatchdog() {
        stopWatchdog();
        Clock &clock = Clock::instance();
        m_clock = &clock;
        m_clockAlive = clock.lifetime();
        QPointer<Exchange> self(this);
        m_watchdog = clock.schedule(InferenceClient::kIdleLimitMs, [self] {
            if (self)
                self->onIdle();
        });
    }

    void stopWatchdog() {
        if (m_watchdog != 0 && m_clock && !m_clockAlive.expired())
            m_clock->cancel(m_watchdog);
        m_watchdog = 0;
    }

    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<CancellationToken> m_cancel;
    CancellationToken::ListenerId m_cancelId = 0;
    Completer<void> m_wake;
    int m_status = 0;
    bool m_finished = false;
    bool m_discard = false;
    QByteArray m_body;

    bool m_streaming = false;
    bool m_ended = false;
    // Events waiting to be decoded and handed on, in the order they came, while one of
    // them is decoded on a worker; what the end of the stream does once they are.
    struct Pending {
        QByteArray bytes;
        bool isEvent = false;
    };
    std::deque<Pending> m_pending;
    qsizetype m_pendingBytes = 0;
    bool m_draining = false;
    bool m_sliceQueued = false;
    std::function<void()> m_afterDrain;
    // A line past the limit came while events were still decoded: nothing more is read.
    bool m_broken = false;
    bool m_lastTaken = false; // the last event without its blank line was read
    bool m_sawEnding = false; // a "done" or "error" event arrived
    // Lines end at LF, CRLF or a lone CR; each line that begins "data: " (with the
    // blank) is one whole event, and no blank line is needed between them.
    EventStreamReader m_events{InferenceClient::kStreamLineLimit, EventStreamRules::dataLines("data: ")};
    InferenceResult *m_result = nullptr;
    std::function<void(const QString &)> m_onText;
    std::function<void(const QString &)> m_onReasoning;
    Clock *m_clock = nullptr;
    std::weak_ptr<void> m_clockAlive;
    Clock::TimerId m_watchdog = 0;
};

InferenceResult failedResult(const QString &message, const Failure &failure) {
    InferenceResult r;
    r.message = message;
    r.failure = failure;
    return r;
}

// Waits ms on the process clock; false when the token stopped the wait.
QCoro::Task<bool> waitUnlessStopped(qint64 ms, std::shared_ptr<CancellationToken> cancel) {
    bool stopped = false;
    try {
        co_await delay(ms, cancel);
    } catch (const CancelledError &) {
        stopped = true;
    }
    co_return !stopped && !(cancel && cancel->isCancelled());
}

} // namespace

InferenceClient::InferenceClient(QString baseUrl) : m_baseUrl(std::move(baseUrl)) {
    if (m_baseUrl.isEmpty())
        m_baseUrl = ApiClient::baseUrl();
    while (m_baseUrl.endsWith(QLatin1Char('/')))
        m_baseUrl.chop(1);
}

InferenceResult InferenceClient::stoppedResult() {
    return failedResult(kStopped, Failure::of(QStringLiteral("cancelled"), kStopped));
}

InferenceResult InferenceClient::signedOutResult() {
    return failedResult(
        QStringLiteral("You are signed out. Sign in to use the agent."),
        Failure::of(QStringLiteral("auth"), QStringLiteral("Signed out of Quillmere on this computer.")));
}

bool isBusyStatus(int status) {
    return status == 429 || status == 502 || status == 503 || status == 504 || (status >= 520 && status <= 524);
}

qint64 backoffMs(int attempt) {
    static const RetryPolicy kBackoff{
        .attempts = InferenceClient::kMaxAttempts, .baseDelayMs = 1'000, .factor = 2, .maxDelayMs = 8'000};
    return kBackoff.delayAfter(attempt);
}

std::optional<QString> routableAgentModel(const std::optional<QString> &model) {
    if (!model)
        return std::nullopt;
    const QString id = model->trimmed();
    if (id.isEmpty() || id == QLatin1String("auto") || id == QLatin1String("quillmere/auto"))
        return std::nullopt;
    return id;
}

Failure statusFailure(int status, const QString &body, std::optional<qint64> retryAfterSec) {
    const QString s = statusText(status);
    if (status == 401 || status == 403)
        return Failure::of(QStringLiteral("auth"), QStringLiteral("Quillmere refused this session (%1).").arg(s));
    if (status == 408 || status == 504 || status == 524)
        return Failure::of(QStringLiteral("timeout"), QStringLiteral("The model call timed out (%1).").arg(s));
    if (status == 429)
        return Failure::of(QStringLiteral("rate_limited"), QStringLiteral("Quillmere is rate limiting model calls."),
                           retryAfterSec);
    if (status == 400 && body.contains(QLatin1String("Unknown model")))
        return Failure::of(QStringLiteral("model_unavailable"), QStringLiteral("That model is not available."));
    if (status == 400 || status == 413 || status == 422)
        return Failure::of(QStringLiteral("invalid_input"),
                           QStringLiteral("Quillmere rejected this request (%1).").arg(s));
    if (status >= 500)
        return Failure::of(QStringLiteral("transient"),
                           QStringLiteral("Quillmere could not run the model (%1).").arg(s));
    return Failure::of(QStringLiteral("unknown"), QStringLiteral("The model call failed (%1).").arg(s));
}

std::optional<Failure> failureIn(const QVariant &decoded) {
    if (auto f = Failure::fromJson(decoded))
        return f;
    if (decoded.typeId() == QMetaType::QVariantMap)
        return Failure::fromJson(decoded.toMap().value(QStringLiteral("detail")));
    return std::nullopt;
}

QByteArray inferenceRequestBody(const InferenceRequest &request) {
    // The members in their fixed order, then written one by one into one buffer.
    QList<std::pair<const char *, QVariant>> members;
    if (!request.turnRun.isEmpty())
        members.append({"turn_run", request.turnRun});
    members.append({"messages", request.messages});
    if (!request.tools.isEmpty())
        members.append({"tools", request.tools});
    if (!request.model.isEmpty())
        members.append({"model", request.model});
    if (!request.activityId.isEmpty())
        members.append({"activity_id", request.activityId});
    members.append({"temperature", request.temperature});
    if (request.maxTokens)
        members.append({"max_tokens", *request.maxTokens});
    members.append({"reasoning", request.reasoning});
    if (!request.reasoningEffort.isEmpty())
        members.append({"reasoning_effort", request.reasoningEffort});
    if (request.requireTool)
        members.append({"tool_choice", QStringLiteral("required")});
    // The buffer is sized once, from the members measured first: written into as it
    // grew, it doubled its way past the body (25 MB held for a 16 MB one).
    qsizetype size = 2;
    for (const auto &[key, value] : members)
        size += 1 + qsizetype(qstrlen(key)) + 3 + json::encodedSizeAtMost(value);
    QByteArray out;
    out.reserve(size);
    out += '{';
    bool first = true;
    for (const auto &[key, value] : members) {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += key;
        out += "\":";
        // Straight into the body: a long answer in the messages is not encoded apart first.
        json::encodeInto(out, value);
    }
    out += '}';
    return out;
}

QCoro::Task<InferenceResult> InferenceClient::complete(InferenceRequest request) {
    auto &auth = platform::Platform::instance().auth();
    if (!auth.currentUser())
        co_return signedOutResult();
    QString idToken;
    try {
        idToken = co_await auth.idToken(false);
    } catch (const std::exception &e) {
        throw InferenceError(std::string("no ID token: ") + e.what());
    }
    // The body is encoded on a worker: it carries the whole conversation, a long answer
    // in it megabytes of JSON.
    // (Its words only: the callbacks and the stop token stay on this thread.)
    InferenceRequest words = request;
    words.cancel.reset();
    words.onReasoning = nullptr;
    words.onText = nullptr;
    auto encoding = [words = std::move(words)] { return inferenceRequestBody(words); };
    const QByteArray body = co_await runOnWorker(std::move(encoding));
    const std::shared_ptr<CancellationToken> cancel = request.cancel;
    auto isStopped = [&cancel] { return cancel && cancel->isCancelled(); };
    if (isStopped())
        co_return stoppedResult();

    const QUrl url(m_baseUrl + QString::fromLatin1(kPath));
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const bool lastAttempt = attempt == kMaxAttempts - 1;
        std::unique_ptr<Exchange> exchange;
        QString sendError;
        if (m_disposed) {
            sendError = QString::fromUtf8("the client was closed");
        } else {
            QNetworkRequest req(url);
            req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
            req.setRawHeader("Accept", "text/event-stream");
            req.setRawHeader("Authorization", "Bearer " + idToken.toUtf8());
            req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            QNetworkReply *reply = net::manager().post(req, body);
            exchange = std::make_unique<Exchange>(reply, cancel);
            Exchange *ex = exchange.get();
            auto headersOrEnd = [ex] { return ex->status() != 0 || ex->finished() || ex->cancelled(); };
            co_await ex->waitFor(headersOrEnd);
            if (ex->cancelled())
                co_return stoppedResult(); // the exchange aborts the request as it goes
            if (ex->status() == 0)
                sendError = ex->errorText();
        }

        if (!sendError.isEmpty()) {
            exchange.reset();
            if (isStopped())
                co_return stoppedResult();
            if (lastAttempt)
                co_return failedResult(
                    QString::fromUtf8("Could not reach Quillmere to run the model: ") + sendError,
                    Failure::of(QString::fromUtf8("transient"), QString::fromUtf8("Quillmere could not be reached.")));
            const bool waited = co_await waitUnlessStopped(backoffMs(attempt), cancel);
            if (!waited)
                co_return stoppedResult();
            continue;
        }

        Exchange *ex = exchange.get();
        const int status = ex->status();
        if (isBusyStatus(status) && !lastAttempt && !isStopped()) {
            ex->discardBody();
            auto drained = [ex] { return ex->finished() || ex->cancelled(); };
            co_await ex->waitFor(drained);
            if (ex->cancelled())
                co_return stoppedResult();
            if (!ex->answered())
                throw InferenceError(
                    ("The connection broke while a busy answer was read: " + ex->errorText()).toStdString());
            const auto retryAfter = readRetryAfter(ex->retryAfterHeader());
            exchange.reset();
            const qint64 waitMs =
                retryAfter && *retryAfter >= 1 ? std::min(*retryAfter, kRetryAfterCapSec) * 1000 : backoffMs(attempt);
            const bool waited = co_await waitUnlessStopped(waitMs, cancel);
            if (!waited)
                co_return stoppedResult();
            continue;
        }

        if (status == 200) {
            InferenceResult result;
            ex->startStream(&result, request.onText, request.onReasoning);
            auto ended = [ex] { return ex->readingEnded(); };
            co_await ex->waitFor(ended);
            exchange.reset();
            dropRoom(result.text);
            dropRoom(result.reasoning);
            if (!result.message)
                result.failure.reset();
            co_return result;
        }

        // Any other status: the whole body is the answer.
        auto whole = [ex] { return ex->finished() || ex->cancelled(); };
        co_await ex->waitFor(whole);
        if (ex->cancelled() && !ex->finished())
            co_return stoppedResult();
        if (!ex->answered())
            throw InferenceError(
                ("The connection broke while a failed answer was read: " + ex->errorText()).toStdString());
        const QString text = QString::fromUtf8(ex->takeBody());
        const auto retryAfter = readRetryAfter(ex->retryAfterHeader());
        exchange.reset();
        std::optional<Failure> failure;
        if (auto decoded = json::decode(text.toUtf8()))
            failure = failureIn(*decoded);
        if (!failure)
            failure = statusFailure(status, text, retryAfter);
        const QString cut = text.size() > 400 ? text.left(400) : text;
        InferenceResult failed =
            failedResult(QString::fromUtf8("The model call failed (%1): %2").arg(status).arg(cut), *failure);
        // A sentence the answer gives for the person (the embedded backend's, a server's
        // "detail") is theirs to read; a bare status is worded by the screen.
        if (const QString sentence = FailureWords::shownDetail(text.toUtf8()); !sentence.isEmpty())
            failed.shown = sentence;
        co_return failed;
    }
    co_return stoppedResult(); // not reached: the last attempt always returns
}

} // namespace qm
