#pragma once
// Waiting for one HTTP reply on the UI thread: the shared network manager, and a
// wait that ends when the reply finishes, a deadline on the process clock passes,
// a cancel token fires or the owner interrupts it. Whatever ends the wait (or the
// waiting coroutine going away), callbacks are detached first and a request still
// running is aborted, so a stopped call never keeps draining an answer. A reply holds
// at most maxBodyBytes() unread: past that it is aborted and the wait ends
// Interrupted with bodyTooLarge() set (a caller that reads as the bytes come keeps
// what is held small).

#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/run_context.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <memory>

namespace qm::net {

// The one network manager of the UI thread, kept for the process so that
// connections are pooled between calls. Requests carry their own headers.
QNetworkAccessManager &manager();

// True when the server answered with a status (2xx to 5xx): Qt reports 4xx and 5xx
// as reply errors, but they are answers, not transport failures.
bool answeredWithStatus(const QNetworkReply &reply);

enum class WaitEnd { Finished, TimedOut, Cancelled, Interrupted };

class ReplyWait {
public:
    // Takes charge of reply (deleted later, aborted while still running).
    explicit ReplyWait(QNetworkReply *reply);
    ~ReplyWait();
    ReplyWait(const ReplyWait &) = delete;
    ReplyWait &operator=(const ReplyWait &) = delete;

    // nullptr once the reply was destroyed elsewhere.
    QNetworkReply *reply() const { return m_reply.data(); }

    // Keeps a connection of the caller's (readyRead ...) to be detached with the rest.
    void track(QMetaObject::Connection connection) { m_connections.append(connection); }

    // Ends the wait with Interrupted (for example when writing the body failed).
    void interrupt() { m_done.complete(WaitEnd::Interrupted); }

    static constexpr qsizetype kDefaultMaxBodyBytes = 64LL * 1024 * 1024;
    void setMaxBodyBytes(qsizetype bytes) { m_maxBodyBytes = bytes; }
    qsizetype maxBodyBytes() const { return m_maxBodyBytes; }
    // Whether the wait ended because the answer outgrew maxBodyBytes().
    bool bodyTooLarge() const { return m_bodyTooLarge; }
    // "The answer is larger than 64 MiB.", for the callers' messages.
    QString tooLargeText() const;

    // How the wait ended. Call once.
    QCoro::Task<WaitEnd> wait(qint64 timeoutMs, std::shared_ptr<CancellationToken> cancel = {});

private:
    QPointer<QNetworkReply> m_reply;
    QList<QMetaObject::Connection> m_connections;
    Completer<WaitEnd> m_done;
    qsizetype m_maxBodyBytes = kDefaultMaxBodyBytes;
    bool m_bodyTooLarge = false;
    Clock *m_clock = nullptr;
    std::weak_ptr<void> m_clockAlive;
    Clock::TimerId m_timer = 0;
    std::shared_ptr<CancellationToken> m_cancel;
    CancellationToken::ListenerId m_cancelListener = 0;
};

} // namespace qm::net
