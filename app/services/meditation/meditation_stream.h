#pragma once
// One streamed answer of the meditation endpoints: the request is sent, open() gives
// the exchange as soon as the status line and headers are in, and the body is read
// later by whoever owns it (the audio source while it plays, or the replay writing
// the file). Nothing of the body is read until start() or one of the readers asks.

#include <QByteArray>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

class QNetworkReply;

namespace qm {

// A streamed request that ended before its headers: the time limit (with the text
// the caller chose) or the network.
class MeditationStreamError : public std::runtime_error {
public:
    explicit MeditationStreamError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

class MeditationStream : public QObject {
    Q_OBJECT
public:
    using DataHandler = std::function<void(const QByteArray &)>;
    using EndHandler = std::function<void()>;
    using ErrorHandler = std::function<void(const QString &)>;

    ~MeditationStream() override;

    // Sends verb to request with body and waits at most headTimeoutMs (process clock)
    // for the headers; throws MeditationStreamError(timeoutText) at the limit, and
    // MeditationStreamError with the network's text when no answer came.
    static QCoro::Task<std::shared_ptr<MeditationStream>>
    open(QNetworkRequest request, QByteArray verb, QByteArray body, qint64 headTimeoutMs, QString timeoutText);

    int status() const { return m_status; }
    // The first header called name, without regard to case ("" when absent).
    QByteArray header(const QByteArray &name) const;
    // The announced body length, -1 when none was given.
    qint64 contentLength() const;

    // Delivers the body: what has arrived so far first, then each chunk as it comes,
    // then onEnd at a clean end or onError at a broken one (the connection's error, or
    // a body short of its announced length). Handlers are called on the UI thread and
    // never after cancel().
    void start(DataHandler onData, EndHandler onEnd, ErrorHandler onError);
    // Stops the request; no handler is called afterwards.
    void cancel();
    bool isActive() const;

    // The whole body as bytes, ending with an error when the body breaks or when
    // nothing arrives for silenceLimitMs (when given).
    QCoro::Task<QByteArray> readAll(std::optional<qint64> silenceLimitMs = std::nullopt);

private:
    explicit MeditationStream(QNetworkReply *reply);
    void deliverPending();
    void onFinished();
    // Why a body that ended without an error is not whole: fewer (or more) bytes than
    // its announced length; none when it had no length to check.
    std::optional<QString> shortOfItsLength() const;

    QPointer<QNetworkReply> m_reply;
    int m_status = 0;
    bool m_started = false;
    bool m_done = false;
    qint64 m_delivered = 0; // body bytes handed on so far
    DataHandler m_onData;
    EndHandler m_onEnd;
    ErrorHandler m_onError;
};

} // namespace qm
