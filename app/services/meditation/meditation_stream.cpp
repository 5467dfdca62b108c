#include "services/meditation/meditation_stream.h"

#include "core/network_reply.h"
#include "foundation/async.h"
#include "foundation/clock.h"

#include <QCoreApplication>
#include <QNetworkReply>

namespace qm {

namespace {

// Wakes a waiting coroutine on the next turn of the loop, never from inside a network
// callback, so the resumed code may delete the reply's owner.
template <class T>
void completeLater(Completer<T> done, T value) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done, value]() mutable { done.complete(value); }, Qt::QueuedConnection);
}

enum class HeadEnd { Headers, Finished, TimedOut };

} // namespace

MeditationStream::MeditationStream(QNetworkReply *reply) : m_reply(reply) {
    reply->setParent(this);
    m_status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

MeditationStream::~MeditationStream() { cancel(); }

QCoro::Task<std::shared_ptr<MeditationStream>> MeditationStream::open(QNetworkRequest request, QByteArray verb,
                                                                      QByteArray body, qint64 headTimeoutMs,
                                                                      QString timeoutText) {
    QNetworkReply *reply = net::manager().sendCustomRequest(request, verb, body);
    QPointer<QNetworkReply> guard(reply);
    Completer<HeadEnd> head;
    const auto hasStatus = [reply] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); };
    const QMetaObject::Connection onMeta = QObject::connect(reply, &QNetworkReply::metaDataChanged, [=] {
        if (hasStatus())
            completeLater(head, HeadEnd::Headers);
    });
    const QMetaObject::Connection onDone =
        QObject::connect(reply, &QNetworkReply::finished, [=] { completeLater(head, HeadEnd::Finished); });
    Clock &clock = Clock::instance();
    const std::weak_ptr<void> clockAlive = clock.lifetime();
    const Clock::TimerId timer = clock.schedule(headTimeoutMs, [head]() mutable { head.complete(HeadEnd::TimedOut); });
    const HeadEnd end = co_await head;
    QObject::disconnect(onMeta);
    QObject::disconnect(onDone);
    if (!clockAlive.expired() && end != HeadEnd::TimedOut)
        clock.cancel(timer);
    if (!guard) {
        throw MeditationStreamError(QStringLiteral("request lost"));
    }
    if (end == HeadEnd::TimedOut) {
        reply->abort();
        reply->deleteLater();
        throw MeditationStreamError(timeoutText);
    }
    if (!hasStatus()) {
        const QString text = reply->errorString();
        reply->deleteLater();
        throw MeditationStreamError(text);
    }
    std::shared_ptr<MeditationStream> stream(new MeditationStream(reply));
    co_return stream;
}

QByteArray MeditationStream::header(const QByteArray &name) const {
    if (!m_reply)
        return {};
    const QByteArray lower = name.toLower();
    for (const auto &pair : m_reply->rawHeaderPairs()) {
        if (pair.first.toLower() == lower)
            return pair.second;
    }
    return {};
}

qint64 MeditationStream::contentLength() const {
    if (!m_reply)
        return -1;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

bool MeditationStream::isActive() const { return m_reply && !m_done; }

void MeditationStream::start(DataHandler onData, EndHandler onEnd, ErrorHandler onError) {
    if (m_started || !m_reply)
        return;
    m_started = true;
    m_onData = std::move(onData);
    m_onEnd = std::move(onEnd);
    m_onError = std::move(onError);
    connect(m_reply, &QNetworkReply::readyRead, this, [this] { deliverPending(); });
    connect(m_reply, &QNetworkReply::finished, this, [this] { onFinished(); });
    // What arrived before anyone listened goes out on the next turn, in order.
    QPointer<MeditationStream> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self || !self->m_reply)
                return;
            self->deliverPending();
            if (self && self->m_reply && self->m_reply->isFinished())
                self->onFinished();
        },
        Qt::QueuedConnection);
}

void MeditationStream::deliverPending() {
    if (!m_reply || m_done)
        return;
    const QByteArray chunk = m_reply->readAll();
    m_delivered += chunk.size();
    if (!chunk.isEmpty() && m_onData)
        m_onData(chunk);
}

std::optional<QString> MeditationStream::shortOfItsLength() const {
    // A body the network stack decoded no longer has the length the server announced.
    const QByteArray encoding = header("content-encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return std::nullopt;
    const qint64 announced = contentLength();
    if (announced < 0 || m_delivered == announced)
        return std::nullopt;
    return QStringLiteral("The answer ended after %1 of its %2 bytes").arg(m_delivered).arg(announced);
}

void MeditationStream::onFinished() {
    if (!m_reply || m_done)
        return;
    deliverPending();
    if (!m_reply || m_done)
        return;
    m_done = true;
    const bool broken = m_reply->error() != QNetworkReply::NoError && !net::answeredWithStatus(*m_reply);
    // A body that stopped short of its announced length is broken too.
    const bool cutShort = m_reply->error() == QNetworkReply::RemoteHostClosedError ||
                          m_reply->error() == QNetworkReply::NetworkSessionFailedError;
    // Qt also takes a connection dropped in the middle of a body for its end now and
    // then, and finishes the reply without an error: the announced length tells.
    const std::optional<QString> shortBody = shortOfItsLength();
    if (broken || cutShort || shortBody) {
        const QString text = broken || cutShort ? m_reply->errorString() : *shortBody;
        if (m_onError)
            m_onError(text);
    } else if (m_onEnd) {
        m_onEnd();
    }
}

void MeditationStream::cancel() {
    m_onData = nullptr;
    m_onEnd = nullptr;
    m_onError = nullptr;
    m_done = true;
    if (m_reply) {
        m_reply->disconnect(this);
        if (m_reply->isRunning())
            m_reply->abort();
    }
}

QCoro::Task<QByteArray> MeditationStream::readAll(std::optional<qint64> silenceLimitMs) {
    struct State {
        QByteArray body;
        Completer<bool> done;
        QString error;
        Clock::TimerId timer = 0;
    };
    auto state = std::make_shared<State>();
    Clock &clock = Clock::instance();
    const std::weak_ptr<void> clockAlive = clock.lifetime();
    const auto arm = [state, &clock, silenceLimitMs] {
        if (!silenceLimitMs)
            return;
        if (state->timer != 0)
            clock.cancel(state->timer);
        state->timer = clock.schedule(*silenceLimitMs, [state, limit = *silenceLimitMs] {
            state->timer = 0;
            state->error = QStringLiteral("No audio arrived for %1 seconds").arg(limit / 1000);
            state->done.complete(false);
        });
    };
    arm();
    start(
        [state, arm](const QByteArray &chunk) {
            state->body += chunk;
            arm();
        },
        [state] { state->done.complete(true); },
        [state](const QString &error) {
            state->error = error;
            state->done.complete(false);
        });
    const bool ok = co_await state->done;
    if (state->timer != 0 && !clockAlive.expired())
        clock.cancel(state->timer);
    state->timer = 0;
    if (!ok) {
        cancel();
        throw MeditationStreamError(state->error);
    }
    QByteArray body = state->body;
    co_return body;
}

} // namespace qm
