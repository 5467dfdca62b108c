#include "core/network_reply.h"

#include "foundation/services.h"

#include <QCoreApplication>
#include <QThread>

namespace qm::net {

namespace {

// The manager runs a thread of its own for its connections; it goes with the
// application object, so that thread never runs on while the process exits.
void dropManager() { StaticService<QNetworkAccessManager>::drop(); }

} // namespace

QNetworkAccessManager &manager() {
    QNetworkAccessManager &manager = StaticService<QNetworkAccessManager>::instance([] {
        auto *made = new QNetworkAccessManager();
        made->setTransferTimeout(0); // deadlines run on the process clock instead
        qAddPostRoutine(dropManager);
        return made;
    });
    Q_ASSERT(QThread::currentThread() == manager.thread());
    return manager;
}

bool answeredWithStatus(const QNetworkReply &reply) {
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() <= 0)
        return false;
    // Qt reports 4xx as content errors (201-299, and 400 as an invalid operation)
    // and 5xx as server errors (401-499); the lower codes are transport failures.
    const QNetworkReply::NetworkError error = reply.error();
    const int code = static_cast<int>(error);
    return error == QNetworkReply::NoError || (code >= 201 && code <= 299) ||
           error == QNetworkReply::ProtocolInvalidOperationError || (code >= 401 && code <= 499);
}

ReplyWait::ReplyWait(QNetworkReply *reply) : m_reply(reply) {
    if (reply) {
        Completer<WaitEnd> done = m_done;
        m_connections.append(
            QObject::connect(reply, &QNetworkReply::finished, [done]() mutable { done.complete(WaitEnd::Finished); }));
        m_connections.append(QObject::connect(reply, &QNetworkReply::readyRead, [this, done]() mutable {
            if (!m_reply || m_bodyTooLarge || m_reply->bytesAvailable() <= m_maxBodyBytes)
                return;
            // Holding the rest would hold memory without end.
            m_bodyTooLarge = true;
            done.complete(WaitEnd::Interrupted);
            m_reply->abort();
        }));
    }
}

QString ReplyWait::tooLargeText() const {
    return QStringLiteral("The answer is larger than %1 MiB.").arg(m_maxBodyBytes / (1024 * 1024));
}

ReplyWait::~ReplyWait() {
    for (const auto &c : m_connections)
        QObject::disconnect(c);
    if (m_timer != 0 && m_clock && !m_clockAlive.expired())
        m_clock->cancel(m_timer);
    if (m_cancel && m_cancelListener != 0)
        m_cancel->removeListener(m_cancelListener);
    if (m_reply) {
        if (m_reply->isRunning())
            m_reply->abort();
        m_reply->deleteLater();
    }
}

QCoro::Task<WaitEnd> ReplyWait::wait(qint64 timeoutMs, std::shared_ptr<CancellationToken> cancel) {
    if (!m_reply)
        co_return WaitEnd::Interrupted;
    Completer<WaitEnd> done = m_done;
    m_clock = &Clock::instance();
    m_clockAlive = m_clock->lifetime();
    m_timer = m_clock->schedule(timeoutMs, [done]() mutable { done.complete(WaitEnd::TimedOut); });
    if (cancel) {
        m_cancel = cancel;
        m_cancelListener = cancel->onCancel([done]() mutable { done.complete(WaitEnd::Cancelled); });
    }
    const WaitEnd end = co_await done;
    if (end == WaitEnd::TimedOut)
        m_timer = 0; // already fired
    co_return end;
}

} // namespace qm::net
