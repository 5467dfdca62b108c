#pragma once
// The client of the local helper service: a separate program on this computer that
// keeps the media library and answers a small JSON request protocol over HTTP on the
// loopback address. The client finds it through the endpoint file the service writes,
// checks that the program answering is really that service, starts the program when it
// is not running, sends each call with the service's access token and turns every
// failure into a LocalServiceException with a sentence for the person.
//
// The endpoint file and the token are trusted only when they are regular files of this
// user that nobody else can read or change (QuillmerePaths::isOwnerOnly): otherwise
// another account could name a port of its own and collect the token and the ID tokens
// that cloud calls carry. Even a good file can name a port that someone else holds now
// (the service ended and another program took its port), so before anything is sent the
// peer is proved: every socket listening on the port belongs to this user and is open in
// the process the file names ("pid"). A file without a pid, or a port held otherwise,
// counts as no service; nothing is sent to it. The token is re-read while it is empty and
// after a refusal for authorisation (the service may have written a new one since).
//
// Holding the port is not enough either: the service proves it holds the key only the
// program and it share (QuillmerePaths::localServiceKey, "service.key" beside the endpoint
// file in the private folder) before the token or an ID token is sent. Each health probe
// sends a fresh challenge, 64 hexadecimal digits, in the header "x-quillmere-challenge";
// the answer's "proof" is the lower-case hexadecimal HMAC-SHA256, under the key file's
// text, of "quillmere-local-service/health\n" followed by the challenge (proofFor). An
// answer without the right proof is no service. The program writes the key before it
// starts the service and names it in the service's environment (QUILLMERE_LOCAL_KEY_FILE,
// with QUILLMERE_LOCAL_ENDPOINT for the endpoint file).

#include "core/shared_stream.h"
#include "foundation/ordered_map.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

class CancellationToken;

enum class LocalServiceError {
    unauthorized,
    badRequest,
    noLibrary,
    notIndexed,
    modelMissing,
    spaceMismatch,
    busy,
    // The service on this computer does not do what was asked ("NOT_SUPPORTED"): the
    // same program answers the same way until it is replaced.
    notSupported,
    internal,
    unavailable
};

QString localServiceErrorName(LocalServiceError kind);

class LocalServiceException : public std::runtime_error {
public:
    LocalServiceException(LocalServiceError kind, const QString &message);
    LocalServiceError kind() const { return m_kind; }
    QString message() const { return m_message; }
    // "LocalServiceException(<kind>): <message>"
    QString toString() const;

private:
    LocalServiceError m_kind;
    QString m_message;
};

struct LocalServiceEndpoint {
    QString host = QStringLiteral("127.0.0.1");
    int port = 0;
    qint64 pid = 0; // the service's process, as its endpoint file names it
    QString baseUrl() const { return QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(port); }
};

class LocalService {
public:
    static constexpr qint64 kDefaultTimeoutMs = 30'000;
    static constexpr qint64 kStartWaitMs = 90'000;

    static LocalService &instance();

    // Whether the program can be located (QUILLMERE_LOCAL_SERVICE, else beside this
    // program; "off" for none); worked out once.
    bool isInstalled();
    // True when the service answers its health probe, after starting it if needed.
    QCoro::Task<bool> ensureRunning();
    // One method of the service; its result object. The params are sent in the order
    // they are given. Throws LocalServiceException.
    QCoro::Task<QVariantMap> invoke(QString method, OrderedMap params = {}, qint64 timeoutMs = kDefaultTimeoutMs);

    std::optional<LocalServiceEndpoint> endpoint() const { return m_endpoint; }
    // The access token; read again while it is empty.
    QString token();

    // The successive states of one job of the service, from its event stream, else by
    // asking "jobs.get" every 2 s; ends (onDone) after the first state that is not
    // "running". When the service does not run the stream ends at once; a failed poll
    // ends it with the LocalServiceException (onError, then onDone). Cancelling the
    // subscription ends it without a report.
    StreamSubscription watchJob(QString jobId, StreamHandlers<QVariantMap> handlers);
    static constexpr qint64 kPollMs = 2'000;
    // The longest line or event of a job's event stream.
    static constexpr qsizetype kEventLimit = 16 * 1024 * 1024;

    // Tests: forget the endpoint, the token and the installed flag.
    void reset();
    // Starting the helper forks this process, milliseconds of a large program's page
    // tables: it is done on a worker. How many starts were made on the application's own
    // thread (the window's), for the checks that keep it at none.
    static int startsOnAppThread();

    // The proof of the key for one challenge (see above): 64 lower-case hexadecimal
    // digits; empty without a key. provesKey compares in constant time.
    static QByteArray proofFor(const QByteArray &key, const QByteArray &challenge);
    static bool provesKey(const QByteArray &key, const QByteArray &challenge, const QByteArray &proof);

private:
    static std::optional<LocalServiceEndpoint> readEndpoint();
    // Whether the port is held by the service's own process of this user (see above).
    static bool isProven(const LocalServiceEndpoint &endpoint);
    // isProven on a worker.
    static QCoro::Task<bool> provenSoon(LocalServiceEndpoint endpoint);
    static QString locate();
    QCoro::Task<bool> probe();
    QCoro::Task<bool> startAndWait();
    QCoro::Task<QVariantMap> call(QString method, OrderedMap params, qint64 timeoutMs, QString token);
    QCoro::Task<void> followJob(QString jobId, StreamHandlers<QVariantMap> handlers,
                                std::shared_ptr<CancellationToken> cancel);
    // Reads the event stream; true when it delivered the job's last state or the
    // service closed it, false when the caller should poll instead.
    QCoro::Task<bool> readJobEvents(QString jobId, StreamHandlers<QVariantMap> handlers,
                                    std::shared_ptr<CancellationToken> cancel);

    std::optional<LocalServiceEndpoint> m_endpoint;
    std::optional<QString> m_token;
    std::optional<bool> m_installed;
    struct Attempt;
    std::shared_ptr<Attempt> m_attempt;
};

} // namespace qm
