#include "platform/backend/relay/inference_relay.h"

#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/backend/server/http_server.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <utility>

namespace qm::platform {

namespace {

bool isBusy(int status) { return status == 429 || status >= 500; }

// The busy status our client retries for a provider's busy answer.
int busyStatusFor(int status) {
    if (status == 429 || status == 502 || status == 503 || status == 504 || (status >= 520 && status <= 524))
        return status;
    return 502;
}

std::optional<qint64> retryAfterSeconds(const QByteArray &raw) {
    bool ok = false;
    const qint64 value = raw.trimmed().toLongLong(&ok);
    return ok && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

QVariantMap failureMap(const QString &code, bool retryable, const QString &message,
                       std::optional<qint64> retryAfterSec = std::nullopt) {
    QVariantMap failure{
        {QStringLiteral("code"), code}, {QStringLiteral("retryable"), retryable}, {QStringLiteral("message"), message}};
    if (retryAfterSec)
        failure.insert(QStringLiteral("retryAfterSec"), *retryAfterSec);
    return failure;
}

// Completes on the next turn of the event loop.
QCoro::Task<void> nextTurn() {
    Completer<void> turn;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [turn]() mutable { turn.complete(); }, Qt::QueuedConnection);
    co_await turn;
}

bool retryableCode(const QString &code) {
    return code == QLatin1String("transient") || code == QLatin1String("rate_limited") ||
           code == QLatin1String("timeout");
}

} // namespace

InferenceRelay::InferenceRelay(QNetworkAccessManager &network, const ModelProvider &provider,
                               const QString &settingFile, PreparedInference request,
                               std::shared_ptr<QStringList> refusedFields, std::shared_ptr<HttpExchange> exchange,
                               QObject *parent)
    : QObject(parent), m_network(network), m_exchange(std::move(exchange)), m_provider(provider),
      m_settingFile(settingFile), m_request(std::move(request.request)), m_encoded(std::move(request.encoded)),
      m_refusedFields(std::move(refusedFields)) {
    if (!m_refusedFields)
        m_refusedFields = std::make_shared<QStringList>();
    // A field this provider refused since the request was made ready is left out too.
    for (const QString &field : std::as_const(*m_refusedFields)) {
        if (m_request.remove(field) > 0)
            m_encoded.clear();
    }
    m_startedMs = Clock::instance().elapsedMs();
    m_lastProviderMs = m_startedMs;
    connect(m_exchange.get(), &HttpExchange::clientGone, this, [this] { onClientGone(); });
    connect(&m_tick, &Timer::timeout, this, [this] { onTick(); });
    m_tick.startPeriodic(kKeepAliveMs);
    post();
}

InferenceRelay::~InferenceRelay() {
    m_timer.stop();
    m_tick.stop();
    if (m_reply) {
        m_reply->disconnect(this);
        if (m_reply->isRunning())
            m_reply->abort();
    }
    if (!m_ended && m_exchange && !m_exchange->isGone())
        m_exchange->abortConnection();
    endAnswer();
}

void InferenceRelay::post() {
    QNetworkRequest request(QUrl(m_provider.baseUrl + QStringLiteral("/chat/completions")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setRawHeader("Accept", "text/event-stream");
    if (!m_provider.apiKey.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_provider.apiKey.toUtf8());
    // Each redirect is judged here (onRedirected): the key goes to the provider's own
    // origin only.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // The body is not kept once handed over: a second call (without a refused field)
    // encodes its own.
    QByteArray body = std::exchange(m_encoded, QByteArray());
    if (body.isEmpty())
        body = json::encode(m_request);
    m_reply = m_network.post(request, body);
    m_reply->setParent(this);
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl &target) { onRedirected(target); });
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { onMetaData(); });
    connect(m_reply, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
    connect(m_reply, &QNetworkReply::finished, this, [this] { onFinished(); });
}

bool InferenceRelay::sameOrigin(const QUrl &a, const QUrl &b) {
    const auto port = [](const QUrl &url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && port(a) == port(b);
}

void InferenceRelay::onRedirected(const QUrl &target) {
    if (!m_reply)
        return;
    const QUrl provider(m_provider.baseUrl);
    if (sameOrigin(provider, target)) {
        // The answer that counts is the one at the new address.
        m_status = 0;
        m_mode = Mode::Waiting;
        m_body.clear();
        emit m_reply->redirectAllowed();
        return;
    }
    // Another origin never gets the provider's key or the conversation.
    stopProvider();
    logProblem(
        QStringLiteral("the model at %1 redirected the call to %2; not followed")
            .arg(m_provider.shownBaseUrl(),
                 target.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
                     .toString()));
    const QString message =
        QStringLiteral("The AI model's server sent the call to another server, so Quillmere did not send your key "
                       "or conversation there. Set the model server's own address in %1 or %2.")
            .arg(ModelProviderSettings::settingsPlace(), QString::fromLatin1(ModelProviderSettings::kBaseUrlVar));
    if (!m_exchange->headersSent())
        m_exchange->respondError(502, message);
    else
        failWithEvent(message, QStringLiteral("model_unavailable"),
                      QStringLiteral("The model provider sent the call elsewhere."));
    endAnswer();
    release();
}

void InferenceRelay::onTick() {
    if (m_ended)
        return;
    const qint64 now = Clock::instance().elapsedMs();
    if (!m_sentEvents) {
        if (now - m_startedMs >= kFirstPieceLimitMs) {
            stopProvider();
            logProblem(QStringLiteral("the model at %1 did not start answering within %2 seconds")
                           .arg(m_provider.shownBaseUrl())
                           .arg(kFirstPieceLimitMs / 1000));
            failWithEvent(QStringLiteral("The AI model did not start answering within %1 seconds. Check that its "
                                         "server is running, then try again.")
                              .arg(kFirstPieceLimitMs / 1000),
                          QStringLiteral("timeout"), QStringLiteral("The model stopped responding."));
            release();
            return;
        }
        // Still waiting for the model's first words: a comment line keeps the
        // client's idle watchdog from taking a slow start for a dead stream.
        beginStream();
        m_exchange->sendComment("waiting for the model");
        return;
    }
    if (now - m_lastProviderMs >= kIdleLimitMs) {
        stopProvider();
        logProblem(QStringLiteral("the model at %1 sent nothing for %2 seconds")
                       .arg(m_provider.shownBaseUrl())
                       .arg(kIdleLimitMs / 1000));
        failWithEvent(QStringLiteral("The AI model stopped answering: nothing came for %1 seconds. Try again.")
                          .arg(kIdleLimitMs / 1000),
                      QStringLiteral("timeout"), QStringLiteral("The model stopped responding."));
        release();
    }
}

void InferenceRelay::stopProvider() {
    if (!m_reply)
        return;
    m_providerStopped = true;
    m_reply->disconnect(this);
    if (m_reply->isRunning())
        m_reply->abort();
}

void InferenceRelay::beginStream() {
    if (!m_exchange->headersSent())
        m_exchange->beginEventStream();
}

void InferenceRelay::onMetaData() {
    if (m_status != 0 || !m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() <= 0)
        return;
    m_status = status.toInt();
    if (m_status == 200) {
        const QByteArray type = m_reply->header(QNetworkRequest::ContentTypeHeader).toByteArray().toLower();
        m_mode = type.contains("application/json") ? Mode::Whole : Mode::Stream;
        if (!m_ended)
            beginStream();
    } else {
        m_mode = Mode::Failed;
    }
}

void InferenceRelay::onReadyRead() {
    if (!m_reply)
        return;
    if (m_status == 0)
        onMetaData();
    m_lastProviderMs = Clock::instance().elapsedMs();
    // A turn already queued takes these bytes too, after the ones before them.
    if (!m_sliceQueued)
        readSlice();
}

void InferenceRelay::readSlice() {
    m_sliceQueued = false;
    if (!m_reply || m_ended || m_providerStopped)
        return;
    if (m_status == 0)
        onMetaData();
    const QByteArray bytes = m_reply->read(kReadSlice);
    switch (m_mode) {
    case Mode::Stream:
        // Everything this slice made goes out now, in one piece: nothing waits for
        // more of the provider's stream.
        feed(bytes);
        writeOut();
        break;
    case Mode::Whole:
        if (m_body.size() + bytes.size() > kCompletionBodyLimit) {
            failWithEvent(m_provider.tooLargeProblem(kCompletionBodyLimit), QStringLiteral("transient"),
                          QStringLiteral("The model provider failed."));
            return;
        }
        m_body += bytes;
        break;
    case Mode::Failed:
    case Mode::Waiting:
        if (m_body.size() < kErrorBodyLimit)
            m_body += bytes.left(kErrorBodyLimit - m_body.size());
        break;
    }
    if (m_ended || !m_reply || m_providerStopped)
        return;
    if (m_reply->bytesAvailable() > 0) {
        queueSlice();
        return;
    }
    // The provider's end waited for the last slice.
    if (m_replyFinished)
        finishReply();
}

void InferenceRelay::queueSlice() {
    if (m_sliceQueued)
        return;
    m_sliceQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { readSlice(); }, Qt::QueuedConnection);
}

void InferenceRelay::feed(const QByteArray &bytes) {
    const EventStreamReader::Result read = m_events.feed(bytes, [this](const StreamEvent &e) {
        event(e.data);
        return !m_ended;
    });
    if (read == EventStreamReader::Result::TooLong) {
        // A provider that never ends its line or its event would otherwise be held in
        // memory without end.
        stopProvider();
        logProblem(QStringLiteral("the model at %1 sent a stream %2 %3")
                       .arg(m_provider.shownBaseUrl(),
                            m_events.lineTooLong() ? QStringLiteral("line") : QStringLiteral("event"),
                            m_events.limitText()));
        // The events before the line go out first.
        afterPending([this] {
            failWithEvent(QStringLiteral("The AI model's answer was too long to take."), QStringLiteral("transient"),
                          QStringLiteral("The model provider's answer is too large."));
            release();
        });
    }
}

void InferenceRelay::event(const QByteArray &data) {
    if (m_taking || data.size() >= kWorkerTranslateFrom) {
        m_pending.push_back(data);
        if (!m_taking) {
            m_taking = true;
            spawn(takePending(QPointer<InferenceRelay>(this)));
        }
        return;
    }
    take(data, std::nullopt);
}

QCoro::Task<void> InferenceRelay::takePending(QPointer<InferenceRelay> self) {
    // What was taken on this turn of the loop: the events that waited for a long one
    // go out a slice's worth per turn, like the reads they came from.
    qsizetype thisTurn = 0;
    while (self && !self->m_ended && !self->m_pending.empty()) {
        if (thisTurn >= kReadSlice) {
            self->writeOut();
            co_await nextTurn();
            thisTurn = 0;
            continue;
        }
        QByteArray next = std::move(self->m_pending.front());
        self->m_pending.pop_front();
        std::optional<ChatStreamTranslator::ReadChunk> read;
        if (next.size() >= kWorkerTranslateFrom) {
            auto reading = [next] { return ChatStreamTranslator::read(next); };
            read = co_await runOnWorker(std::move(reading));
            if (!self)
                co_return;
            thisTurn = 0;
        }
        thisTurn += next.size();
        self->take(next, read);
        self->writeOut();
    }
    if (!self)
        co_return;
    self->m_taking = false;
    self->m_pending.clear();
    if (std::function<void()> then = std::exchange(self->m_afterPending, {}))
        then();
}

QCoro::Task<void> InferenceRelay::takeCompletion(QPointer<InferenceRelay> self, QByteArray body) {
    // The translator has read nothing of a whole answer: a fresh one on the worker reads
    // it as this one would.
    auto reading = [body = std::move(body)] { return ChatStreamTranslator().completion(body); };
    const QList<QByteArray> events = co_await runOnWorker(std::move(reading));
    if (!self)
        co_return;
    if (!self->m_ended)
        self->send(events);
    self->endAnswer();
    self->release();
}

void InferenceRelay::afterPending(std::function<void()> then) {
    if (!m_taking) {
        then();
        return;
    }
    // A failure that came while events were read wins over the stream's end.
    if (!m_afterPending)
        m_afterPending = std::move(then);
}

void InferenceRelay::take(const QByteArray &payload, const std::optional<ChatStreamTranslator::ReadChunk> &read) {
    if (m_ended)
        return;
    if (QByteArrayView(payload).trimmed() == "[DONE]") {
        send(m_translator.finish());
        endAnswer();
        // The provider's end of body follows at once; wait for it a little so that
        // its connection can be used again, then let go.
        connect(&m_timer, &Timer::timeout, this, [this] { release(); });
        m_timer.start(kAfterDoneLingerMs);
        return;
    }
    send(read ? m_translator.feed(*read) : m_translator.feed(payload));
    if (m_translator.ended())
        endAnswer();
}

void InferenceRelay::send(const QList<QByteArray> &events) { m_outbox += events; }

void InferenceRelay::writeOut() {
    if (m_outbox.isEmpty())
        return;
    if (!m_exchange->headersSent())
        beginStream();
    m_exchange->sendEvents(m_outbox);
    m_outbox.clear();
    m_sentEvents = true;
}

void InferenceRelay::failWithEvent(const QString &message, const QString &code, const QString &shortMessage,
                                   std::optional<qint64> retryAfterSec) {
    if (m_ended)
        return;
    beginStream();
    send({errorEvent(message, failureMap(code, retryableCode(code), shortMessage, retryAfterSec))});
    endAnswer();
}

void InferenceRelay::onFinished() {
    if (!m_reply)
        return;
    if (m_status == 0)
        onMetaData();
    m_replyFinished = true;
    // The bytes still in the reply are taken slice by slice first; the last slice
    // finishes the reply.
    if (!m_ended && m_reply->bytesAvailable() > 0) {
        queueSlice();
        return;
    }
    finishReply();
}

void InferenceRelay::finishReply() {
    if (!m_reply)
        return;
    const QNetworkReply::NetworkError error = m_reply->error();
    const QString errorText = m_reply->errorString();
    if (m_ended) {
        release();
        return;
    }
    if (m_status == 0) {
        const QString message = m_provider.unreachableProblem(errorText);
        if (!m_exchange->headersSent())
            m_exchange->respondError(502, message);
        else
            failWithEvent(message, QStringLiteral("transient"),
                          QStringLiteral("The model provider could not be reached."));
        endAnswer();
        release();
        return;
    }
    if (m_status == 200 && m_mode == Mode::Stream) {
        const bool broke = error != QNetworkReply::NoError;
        afterPending([this, broke, errorText] { finishStream(broke, errorText); });
        return;
    }
    if (m_status == 200 && m_mode == Mode::Whole) {
        if (m_body.size() > kCompletionBodyLimit) {
            failWithEvent(m_provider.tooLargeProblem(kCompletionBodyLimit), QStringLiteral("transient"),
                          QStringLiteral("The model provider failed."));
        } else if (error != QNetworkReply::NoError) {
            logProblem(QStringLiteral("the answer of the model at %1 broke off: %2")
                           .arg(m_provider.shownBaseUrl(), errorText));
            failWithEvent(QStringLiteral("The AI model's answer broke off. Try again."), QStringLiteral("transient"),
                          QStringLiteral("The model stream broke."));
        } else {
            spawn(takeCompletion(QPointer<InferenceRelay>(this), std::exchange(m_body, QByteArray())));
            return;
        }
        endAnswer();
        release();
        return;
    }
    if (retryWithoutRefusedFields())
        return;
    failedStatus();
    release();
}

void InferenceRelay::finishStream(bool broke, const QString &errorText) {
    if (!m_ended && broke) {
        logProblem(QStringLiteral("the stream of the model at %1 broke: %2").arg(m_provider.shownBaseUrl(), errorText));
        failWithEvent(QStringLiteral("The AI model's answer broke off. Try again."), QStringLiteral("transient"),
                      QStringLiteral("The model stream broke."));
    } else if (!m_ended) {
        // A last event may come without its closing blank line.
        if (!m_lastTaken) {
            m_lastTaken = true;
            if (const std::optional<StreamEvent> last = m_events.finish())
                event(last->data);
            if (m_taking) {
                afterPending([this, broke, errorText] { finishStream(broke, errorText); });
                return;
            }
        }
        if (!m_ended && !m_translator.sawFinishReason()) {
            // A clean close without "[DONE]" and without a finish reason: the
            // provider stopped mid-answer (a crash, a restart). What came so far has
            // gone out; the answer itself says it broke off.
            logProblem(
                QStringLiteral("the stream of the model at %1 closed before its end").arg(m_provider.shownBaseUrl()));
            failWithEvent(QStringLiteral("The AI model's answer broke off. Try again."), QStringLiteral("transient"),
                          QStringLiteral("The model stream broke."));
        } else if (!m_ended) {
            send(m_translator.finish());
            endAnswer();
        }
    }
    release();
}

QStringList InferenceRelay::refusedOptionalFields(const QByteArray &errorBody, const QVariantMap &request) {
    QStringList out;
    const QByteArray text = errorBody.toLower();
    for (const char *field : {"reasoning_effort", "stream_options"}) {
        const QString name = QString::fromLatin1(field);
        if (request.contains(name) && text.contains(field))
            out << name;
    }
    return out;
}

bool InferenceRelay::retryWithoutRefusedFields() {
    if (m_status != 400 || m_retried)
        return false;
    const QStringList refused = refusedOptionalFields(m_body, m_request);
    if (refused.isEmpty())
        return false;
    // An optional field this provider does not take: ask once more without it, and
    // leave it out of its later calls.
    log::devLog(QStringLiteral("backend"),
                log::tagged(QStringLiteral("backend"), QStringLiteral("the model provider does not take %1; "
                                                                      "asking again without it")
                                                           .arg(refused.join(QStringLiteral(", ")))));
    m_retried = true;
    for (const QString &field : refused) {
        m_request.remove(field);
        if (!m_refusedFields->contains(field))
            m_refusedFields->append(field);
    }
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->deleteLater();
    }
    m_status = 0;
    m_mode = Mode::Waiting;
    m_body.clear();
    m_replyFinished = false;
    m_events = EventStreamReader(kStreamLineLimit);
    post();
    return true;
}

void InferenceRelay::failedStatus() {
    const int status = m_status;
    const QString said = providerErrorMessage(m_body);
    // The address, the status and the provider's own words go to the log; the person
    // reads what to check.
    logProblem(QStringLiteral("the model at %1 answered %2%3")
                   .arg(m_provider.shownBaseUrl())
                   .arg(status)
                   .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said));
    const std::optional<qint64> retryAfter =
        retryAfterSeconds(m_reply ? m_reply->rawHeader("retry-after") : QByteArray());
    if (isBusy(status)) {
        const QString message =
            withProviderWords(status == 429 ? QStringLiteral("The AI model is busy right now. Try again in a minute.")
                                            : QStringLiteral("The AI model had a problem answering. Try again in a "
                                                             "moment."),
                              said);
        if (!m_exchange->headersSent()) {
            HttpHeaders headers;
            if (m_reply && m_reply->hasRawHeader("retry-after"))
                headers.emplaceBack("Retry-After", m_reply->rawHeader("retry-after").trimmed());
            m_exchange->respondError(busyStatusFor(status), message, headers);
            endAnswer();
            return;
        }
        if (status == 429)
            failWithEvent(message, QStringLiteral("rate_limited"),
                          QStringLiteral("The model provider is rate limiting calls."), retryAfter);
        else
            failWithEvent(message, QStringLiteral("transient"), QStringLiteral("The model provider is busy."),
                          retryAfter);
        return;
    }
    if (status == 401 || status == 403) {
        failWithEvent(
            QStringLiteral("The AI model did not accept its key. Check the key in %1 (the variable %2 "
                           "wins over it when it is set).")
                .arg(ModelProviderSettings::settingsPlace(), QString::fromLatin1(ModelProviderSettings::kApiKeyVar)),
            QStringLiteral("model_unavailable"), QStringLiteral("The model provider refused the API key."));
        return;
    }
    if (status == 404) {
        failWithEvent(QStringLiteral("The AI model's server does not know this model or address. Check the address "
                                     "and the model in %1 (the variables %2 and %3 win over them when they are set).")
                          .arg(ModelProviderSettings::settingsPlace(),
                               QString::fromLatin1(ModelProviderSettings::kBaseUrlVar),
                               QString::fromLatin1(ModelProviderSettings::kModelVar)),
                      QStringLiteral("model_unavailable"), QStringLiteral("The model is not available."));
        return;
    }
    const bool invalid = status == 400 || status == 413 || status == 422;
    failWithEvent(withProviderWords(QStringLiteral("The AI model could not take this request."), said),
                  invalid ? QStringLiteral("invalid_input") : QStringLiteral("unknown"),
                  QStringLiteral("The model provider rejected the request."));
}

void InferenceRelay::logProblem(const QString &what) {
    log::devLog(QStringLiteral("backend"), log::tagged(QStringLiteral("backend"), what));
}

void InferenceRelay::onClientGone() {
    // Nobody reads the answer any more: stop the provider at once.
    stopProvider();
    endAnswer();
    release();
}

void InferenceRelay::endAnswer() {
    if (!m_ended) {
        m_ended = true;
        writeOut();
        if (m_exchange->headersSent())
            m_exchange->endEventStream();
    }
    if (m_answerQueued)
        return;
    m_answerQueued = true;
    Completer<void> answered = m_answered;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [answered]() mutable { answered.complete(); }, Qt::QueuedConnection);
}

void InferenceRelay::release() {
    if (m_released)
        return;
    m_released = true;
    m_timer.stop();
    m_tick.stop();
    deleteLater();
}

} // namespace qm::platform
