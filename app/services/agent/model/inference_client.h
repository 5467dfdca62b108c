#pragma once
// One model call: posts the transcript, the offered tools and the call's settings
// to the main backend's "/api/agent/inference", reads the answer as server-sent
// events line by line as they arrive, hands text and reasoning pieces to the
// caller, collects the tool calls and returns one InferenceResult. A failure of
// the backend or the network never throws: it is a result with a message and a
// Failure. Busy answers and unreachable sends are retried (five attempts in all,
// back-offs of 1, 2, 4 and 8 s, a "retry-after" of up to 15 s honoured); a stream
// that sends nothing for 60 s is ended; a stop aborts the request at once. A stream
// that closes without a "done" or "error" event is a broken stream, never an answer.

#include "foundation/async.h"
#include "foundation/run_context.h"
#include "services/agent/contract/failure.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

struct InferenceToolCall {
    QString id;
    QString name;
    QVariantMap arguments;
    bool operator==(const InferenceToolCall &) const = default;
};

struct InferenceResult {
    QString text;
    QString reasoning;
    QList<InferenceToolCall> toolCalls;
    std::optional<QVariantMap> usage;
    std::optional<QString> message; // set exactly when the call failed
    std::optional<Failure> failure; // only with a message
    std::optional<QString> modelNotice;
    std::optional<QVariantMap> needsApproval;
    // With a message: the sentence the person reads, when the backend wrote one (its
    // error event's message, a failed answer's own sentence) or the stream itself says
    // what happened (it broke off, it went silent). None leaves the wording to the
    // screen (by the message's status and kind).
    std::optional<QString> shown;

    bool wantsTools() const { return !toolCalls.isEmpty(); }
    bool failed() const { return message.has_value(); }
};

// The settings of one call.
struct InferenceRequest {
    QVariantList messages;
    double temperature = 0.7;
    QString activityId;
    std::shared_ptr<CancellationToken> cancel;
    std::optional<qint64> maxTokens;
    QString model;
    std::function<void(const QString &)> onReasoning;
    std::function<void(const QString &)> onText;
    bool reasoning = true;
    QString reasoningEffort;
    bool requireTool = false;
    QVariantList tools;
    QString turnRun;
};

// Thrown by complete() only when no ID token can be had or a connection breaks
// while the body of a busy or failed answer is read.
class InferenceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class InferenceClient {
public:
    static constexpr const char *kPath = "/api/agent/inference";
    static constexpr int kMaxAttempts = 5;
    static constexpr qint64 kIdleLimitMs = 60'000;
    static constexpr qint64 kRetryAfterCapSec = 15;
    // What the person reads when the stream closed without its "done" or "error" event,
    // and when it went silent past the idle limit.
    static constexpr const char *kBrokeOffText = "The answer broke off. Try again.";
    static constexpr const char *kSilentText = "The model stopped answering for 60 seconds. Try again.";
    // One event of the answer's stream: a tool call's arguments come whole in one
    // (the backend takes 16 MiB of answer from the model; escaped as JSON they may
    // grow); a longer line or event breaks the stream.
    static constexpr qsizetype kStreamLineLimit = 48 * 1024 * 1024;
    // How much of a failed answer's body is kept (the rest is read and dropped).
    static constexpr qsizetype kErrorBodyLimit = 64 * 1024;

    // The main backend's address (ApiClient's base unless given).
    explicit InferenceClient(QString baseUrl = {});
    virtual ~InferenceClient() = default;

    virtual QCoro::Task<InferenceResult> complete(InferenceRequest request);

    // After this, calls fail as unreachable sends.
    virtual void dispose() { m_disposed = true; }

    QString baseUrl() const { return m_baseUrl; }

    // The fixed results.
    static InferenceResult stoppedResult();
    static InferenceResult signedOutResult();

private:
    QString m_baseUrl;
    bool m_disposed = false;
};

// The request body as JSON text, keys in their fixed order.
QByteArray inferenceRequestBody(const InferenceRequest &request);

// Whether a status is a busy answer worth retrying (429, 502, 503, 504, 520-524).
bool isBusyStatus(int status);

// The back-off before attempt + 1: 2^attempt seconds, clamped to 1..8, in ms.
qint64 backoffMs(int attempt);

// The trimmed id; none when absent, empty, "auto" or "quillmere/auto".
std::optional<QString> routableAgentModel(const std::optional<QString> &model);

// The failure of a failed status.
Failure statusFailure(int status, const QString &body, std::optional<qint64> retryAfterSec);

// Failure::fromJson of a decoded body, else of its "detail" entry.
std::optional<Failure> failureIn(const QVariant &decoded);

// Races future against token: completes with the future's value, or with none
// as soon as the token is cancelled. A value that arrives after the stop won goes
// to onLate; an error after the stop is dropped.
template <class T>
QCoro::Task<std::optional<T>> raceCancel(QCoro::Task<T> future, std::shared_ptr<CancellationToken> token,
                                         std::function<void(T)> onLate = {});

namespace detail {
template <class T>
QCoro::Task<void> driveRace(QCoro::Task<T> future, std::shared_ptr<CancellationToken> token,
                            CancellationToken::ListenerId listener, Completer<std::optional<T>> result,
                            std::function<void(T)> onLate) {
    std::optional<T> value;
    std::exception_ptr error;
    try {
        value.emplace(co_await std::move(future));
    } catch (...) {
        error = std::current_exception();
    }
    token->removeListener(listener);
    if (error) {
        if (!result.isCompleted())
            result.completeError(error);
        co_return;
    }
    if (!result.isCompleted()) {
        result.complete(std::optional<T>(std::move(*value)));
    } else if (onLate) {
        onLate(std::move(*value));
    }
}
} // namespace detail

template <class T>
QCoro::Task<std::optional<T>> raceCancel(QCoro::Task<T> future, std::shared_ptr<CancellationToken> token,
                                         std::function<void(T)> onLate) {
    if (!token) {
        T value = co_await std::move(future);
        co_return std::optional<T>(std::move(value));
    }
    Completer<std::optional<T>> result;
    auto stop = [result]() mutable { result.complete(std::optional<T>()); };
    const auto listener = token->onCancel(std::move(stop));
    spawn(detail::driveRace<T>(std::move(future), token, listener, result, std::move(onLate)));
    std::optional<T> outcome = co_await result;
    co_return outcome;
}

} // namespace qm
