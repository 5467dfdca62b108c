#pragma once
// The client of the local helper service: a separate program on this computer that
// keeps the media library and answers a small JSON request protocol over HTTP on the
// loopback address. The client finds it through the endpoint file the service writes,
// checks that the program answering is really that service, starts the program when it
// is not running, sends each call with the service's access token and turns every
// failure into a LocalServiceException with a sentence for the person.

#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace qm {

enum class LocalServiceError {
    unauthorized,
    badRequest,
    noLibrary,
    notIndexed,
    modelMissing,
    spaceMismatch,
    busy,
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
    QString baseUrl() const { return QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(port); }
};

class LocalService {
public:
    static constexpr qint64 kDefaultTimeoutMs = 30'000;
    static constexpr qint64 kStartWaitMs = 90'000;

    static LocalService &instance();

    // Whether the program can be located (QUILLMERE_LOCAL_SERVICE, else beside this
    // program); worked out once.
    bool isInstalled();
    // True when the service answers its health probe, after starting it if needed.
    QCoro::Task<bool> ensureRunning();
    // One method of the service; its result object. Throws LocalServiceException.
    QCoro::Task<QVariantMap> invoke(QString method, QVariantMap params = {}, qint64 timeoutMs = kDefaultTimeoutMs);

    std::optional<LocalServiceEndpoint> endpoint() const { return m_endpoint; }
    QString token();

    // Tests: forget the endpoint, the token and the installed flag.
    void reset();

private:
    static std::optional<LocalServiceEndpoint> readEndpoint();
    static QString locate();
    QCoro::Task<bool> probe();
    QCoro::Task<bool> startAndWait();

    std::optional<LocalServiceEndpoint> m_endpoint;
    std::optional<QString> m_token;
    std::optional<bool> m_installed;
    struct Attempt;
    std::shared_ptr<Attempt> m_attempt;
};

} // namespace qm
