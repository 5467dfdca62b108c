#include "features/story/story_turn.h"

#include "core/api_client.h"
#include "core/network_reply.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/line_reader.h"
#include "foundation/retry.h"
#include "foundation/run_context.h"
#include "foundation/values.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>

namespace qm::story {

namespace {

QString checkedUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw StoryTransportError(QStringLiteral("the story's answer is not UTF-8"));
    return text;
}

// One HTTP exchange of a turn. Every change wakes the waiting coroutine on a later
// turn of the loop, never from inside a network callback.
class TurnExchange : public QObject {
public:
    TurnExchange(QNetworkReply *reply, std::shared_ptr<CancellationToken> cancel)
        : m_reply(reply), m_cancel(std::move(cancel)), m_clockAlive(Clock::instance().lifetime()) {
        m_reply->setParent(this);
        connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
            m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            poke();
        });
        connect(m_reply, &QNetworkReply::readyRead, this, [this] { poke(); });
        connect(m_reply, &QNetworkReply::finished, this, [this] {
            if (m_status == 0)
                m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            m_finished = true;
            poke();
        });
        if (m_cancel)
            m_cancelId = m_cancel->onCancel([this] { poke(); });
    }
    ~TurnExchange() override {
        stopTimer();
        if (m_cancel)
            m_cancel->removeListener(m_cancelId);
        if (m_reply) {
            m_reply->disconnect(this);
            if (m_reply->isRunning())
                m_reply->abort();
        }
    }

    int status() const { return m_status; }
    bool finished() const { return m_finished; }
    bool cancelled() const { return m_cancel && m_cancel->isCancelled(); }
    bool timedOut() const { return m_timedOut; }
    bool failed() const { return m_reply && m_reply->error() != QNetworkReply::NoError; }
    QString errorText() const { return m_reply ? m_reply->errorString() : QStringLiteral("request lost"); }
    QByteArray readAll() { return m_reply ? m_reply->readAll() : QByteArray(); }
    bool hasBytes() const { return m_reply && m_reply->bytesAvailable() > 0; }

    // The timer that ends the current wait with timedOut(); restarted by each call.
    void arm(qint64 ms) {
        stopTimer();
        m_timedOut = false;
        m_timer = Clock::instance().schedule(ms, [this] {
            m_timer = 0;
            m_timedOut = true;
            poke();
        });
    }
    void stopTimer() {
        if (m_timer && !m_clockAlive.expired())
            Clock::instance().cancel(m_timer);
        m_timer = 0;
    }

    template <class Pred>
    QCoro::Task<void> waitFor(Pred pred) {
        while (!pred()) {
            m_wake = Completer<void>();
            Completer<void> wake = m_wake;
            co_await wake;
        }
    }

private:
    void poke() {
        QPointer<TurnExchange> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self && !self->m_wake.isCompleted())
                    self->m_wake.complete();
            },
            Qt::QueuedConnection);
    }

    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<CancellationToken> m_cancel;
    std::weak_ptr<void> m_clockAlive;
    CancellationToken::ListenerId m_cancelId = 0;
    Clock::TimerId m_timer = 0;
    Completer<void> m_wake;
    int m_status = 0;
    bool m_finished = false;
    bool m_timedOut = false;
};

// One exchange of a turn. A 409 (the last beat is still being written) is thrown as
// its StoryTurnError, for the caller to ask again after a pause.
QCoro::Task<void> askOnce(QUrl url, HeaderMap headers, QByteArray payload,
                          std::function<void(const QVariantMap &)> onEvent, std::shared_ptr<CancellationToken> cancel) {
    QNetworkRequest req(url);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        req.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    req.setRawHeader("Accept", "text/event-stream");
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(0);
    auto exchange = std::make_unique<TurnExchange>(net::manager().post(req, payload), cancel);
    TurnExchange *ex = exchange.get();
    ex->arm(StoryTurn::kHeadTimeoutMs);
    auto headOrEnd = [ex] { return ex->status() != 0 || ex->finished() || ex->cancelled() || ex->timedOut(); };
    co_await ex->waitFor(headOrEnd);
    if (ex->cancelled())
        throw CancelledError();
    if (ex->status() == 0) {
        if (ex->timedOut())
            throw StoryTurnTimeout();
        throw StoryTransportError(ex->errorText());
    }
    ex->stopTimer();
    const int status = ex->status();
    if (status != 200) {
        auto ended = [ex] { return ex->finished() || ex->cancelled(); };
        co_await ex->waitFor(ended);
        if (ex->cancelled())
            throw CancelledError();
        const QByteArray answer = ex->readAll();
        if (status != 409)
            throw StoryTurn::refusal(status, answer);
        exchange.reset();
        throw StoryTurnError(QStringLiteral("http_409"),
                             QStringLiteral("The last beat is still being written. Try again in a moment."));
    }
    // The body is read line by line: each "data: " line is one whole event, handed over
    // as soon as its line ends. Every line restarts the silence clock, also one that is
    // then ignored (a keep-alive comment, an "event:" line, a blank line).
    LineReader lines(StoryTurn::kEventLimit);
    ex->arm(StoryTurn::kSilenceTimeoutMs);
    bool over = false;
    const auto takeLine = [&](QByteArrayView raw) {
        ex->arm(StoryTurn::kSilenceTimeoutMs);
        const auto event = StoryTurn::eventOfLine(checkedUtf8(raw.toByteArray()));
        if (!event)
            return true;
        onEvent(*event);
        const QString type = readString(*event, "type");
        over = type == QLatin1String("done") || type == QLatin1String("error") || ex->cancelled();
        return !over;
    };
    while (true) {
        auto moved = [ex] { return ex->hasBytes() || ex->finished() || ex->cancelled() || ex->timedOut(); };
        co_await ex->waitFor(moved);
        if (ex->cancelled())
            throw CancelledError();
        const QByteArray bytes = ex->readAll();
        if (lines.feed(bytes, takeLine) == LineReader::Result::TooLong)
            throw StoryTransportError(QStringLiteral("the story's answer holds a line ") + lines.limitText());
        if (ex->cancelled())
            throw CancelledError();
        if (over)
            co_return; // the exchange aborts the rest as it goes
        if (ex->finished()) {
            if (ex->failed())
                throw StoryTransportError(ex->errorText());
            // The last line may come without its end.
            const QByteArray rest = lines.takeRest();
            if (!rest.isEmpty())
                takeLine(rest);
            co_return;
        }
        if (ex->timedOut())
            throw StoryTurnTimeout();
    }
}

bool stillBusy(std::exception_ptr error, int) {
    try {
        std::rethrow_exception(error);
    } catch (const StoryTurnError &e) {
        return e.code() == QLatin1String("http_409");
    } catch (...) {
        return false;
    }
}

} // namespace

QVariantMap StoryTurn::body(const TurnRequest &r) {
    QVariantMap b{{QStringLiteral("conversation_id"), r.conversationId},
                  {QStringLiteral("kind"), kindText(r.kind)},
                  {QStringLiteral("entity_id"), r.entityId},
                  {QStringLiteral("avatar_id"), r.avatarId}};
    if (r.message)
        b.insert(QStringLiteral("message"), *r.message);
    if (r.messageId)
        b.insert(QStringLiteral("message_id"), *r.messageId);
    if (r.chosenEnergy)
        b.insert(QStringLiteral("chosen_energy"), *r.chosenEnergy);
    if (r.settings)
        b.insert(QStringLiteral("settings"), r.settings->toMap());
    return b;
}

std::optional<QVariantMap> StoryTurn::eventOfLine(const QString &line) {
    static const QString kData = QStringLiteral("data: ");
    if (!line.startsWith(kData))
        return std::nullopt;
    return eventOf(line.mid(kData.size()));
}

std::optional<QVariantMap> StoryTurn::eventOf(const QString &data) {
    const QString rest = data.trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    return json::decodeMap(rest.toUtf8());
}

StoryTurnError StoryTurn::refusal(int status, const QByteArray &body) {
    QString text = QString::fromUtf8(body);
    if (const auto map = json::decodeMap(body)) {
        const QVariant detail = map->value(QStringLiteral("detail"));
        if (detail.isValid() && !isNull(detail))
            text = textForm(detail);
    }
    const QString code = QStringLiteral("http_%1").arg(status);
    if (status == 403)
        return StoryTurnError(code, text.isEmpty() ? QStringLiteral("This story isn't available to you.") : text);
    if (status == 429 || status == 503)
        return StoryTurnError(code, QStringLiteral("The storyteller is busy. Try again in a moment."));
    return StoryTurnError(code, QStringLiteral("The story couldn't continue just now. Try again."));
}

QCoro::Task<void> StoryTurn::run(TurnRequest request, std::function<void(const QVariantMap &)> onEvent,
                                 std::shared_ptr<CancellationToken> cancel) {
    const QByteArray payload = json::encode(body(request));
    auto gettingHeaders = ApiClient::getAuthHeaders();
    const HeaderMap headers = co_await std::move(gettingHeaders);
    const QUrl url(ApiClient::baseUrl() + QStringLiteral("/story/turn"));
    const RetryPolicy busyPauses{.attempts = kAttempts, .baseDelayMs = kBusyPauseMs, .factor = 1};
    const std::function<QCoro::Task<void>(int)> attempt = [&](int) {
        return askOnce(url, headers, payload, onEvent, cancel);
    };
    co_await retryWithBackoff<void>(busyPauses, attempt, stillBusy, cancel);
}

} // namespace qm::story
