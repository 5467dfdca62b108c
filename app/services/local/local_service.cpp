#include "services/local/local_service.h"

#include "core/network_reply.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "services/local/quillmere_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QProcess>
#include <QUrl>

namespace qm {

namespace {

const QString kNotRunning = QStringLiteral("The Quillmere local service is not running on this computer.");

LocalServiceError errorOfCode(const QString &code) {
    static const QHash<QString, LocalServiceError> codes{
        {QStringLiteral("UNAUTHORIZED"), LocalServiceError::unauthorized},
        {QStringLiteral("BAD_REQUEST"), LocalServiceError::badRequest},
        {QStringLiteral("NO_LIBRARY"), LocalServiceError::noLibrary},
        {QStringLiteral("NOT_INDEXED"), LocalServiceError::notIndexed},
        {QStringLiteral("MODEL_MISSING"), LocalServiceError::modelMissing},
        {QStringLiteral("SPACE_MISMATCH"), LocalServiceError::spaceMismatch},
        {QStringLiteral("BUSY"), LocalServiceError::busy}};
    return codes.value(code, LocalServiceError::internal);
}

} // namespace

struct LocalService::Attempt {
    Completer<bool> done;
};

QString localServiceErrorName(LocalServiceError kind) {
    switch (kind) {
    case LocalServiceError::unauthorized:
        return QStringLiteral("unauthorized");
    case LocalServiceError::badRequest:
        return QStringLiteral("badRequest");
    case LocalServiceError::noLibrary:
        return QStringLiteral("noLibrary");
    case LocalServiceError::notIndexed:
        return QStringLiteral("notIndexed");
    case LocalServiceError::modelMissing:
        return QStringLiteral("modelMissing");
    case LocalServiceError::spaceMismatch:
        return QStringLiteral("spaceMismatch");
    case LocalServiceError::busy:
        return QStringLiteral("busy");
    case LocalServiceError::internal:
        return QStringLiteral("internal");
    case LocalServiceError::unavailable:
        break;
    }
    return QStringLiteral("unavailable");
}

LocalServiceException::LocalServiceException(LocalServiceError kind, const QString &message)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message) {}

QString LocalServiceException::toString() const {
    return QStringLiteral("LocalServiceException(") + localServiceErrorName(m_kind) + QStringLiteral("): ") + m_message;
}

LocalService &LocalService::instance() { return StaticService<LocalService>::instance(); }

void LocalService::reset() {
    m_endpoint.reset();
    m_token.reset();
    m_installed.reset();
    m_attempt.reset();
}

QString LocalService::token() {
    if (!m_token)
        m_token = QuillmerePaths::localServiceToken();
    return *m_token;
}

QString LocalService::locate() {
    const QString given = qEnvironmentVariable("QUILLMERE_LOCAL_SERVICE");
    if (!given.isEmpty() && QFileInfo(given).isFile())
        return given;
    const QDir here(QCoreApplication::applicationDirPath());
    for (const QString &candidate : {here.filePath(QStringLiteral("local_service/quillmere-local-service")),
                                     here.filePath(QStringLiteral("data/local_service/quillmere-local-service"))}) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return {};
}

bool LocalService::isInstalled() {
    if (!m_installed)
        m_installed = !locate().isEmpty();
    return *m_installed;
}

std::optional<LocalServiceEndpoint> LocalService::readEndpoint() {
    QFile file(QuillmerePaths::localServiceEndpoint());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<QVariantMap> map = json::decodeMap(file.readAll());
    if (!map || !isWholeNumber(map->value(QStringLiteral("port"))))
        return std::nullopt;
    const QVariant host = map->value(QStringLiteral("host"));
    if (!host.isNull() && host.typeId() != QMetaType::QString)
        return std::nullopt;
    LocalServiceEndpoint endpoint;
    endpoint.port = static_cast<int>(map->value(QStringLiteral("port")).toLongLong());
    if (host.typeId() == QMetaType::QString)
        endpoint.host = host.toString();
    return endpoint;
}

QCoro::Task<bool> LocalService::probe() {
    const std::optional<LocalServiceEndpoint> endpoint = readEndpoint();
    if (!endpoint)
        co_return false;
    QNetworkRequest request(QUrl(endpoint->baseUrl() + QStringLiteral("/health")));
    net::ReplyWait wait(net::manager().get(request));
    auto waiting = wait.wait(2'000);
    const net::WaitEnd end = co_await std::move(waiting);
    QNetworkReply *reply = wait.reply();
    if (end != net::WaitEnd::Finished || !reply ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return false;
    const std::optional<QVariantMap> body = json::decodeMap(reply->readAll());
    if (!body || body->value(QStringLiteral("service")).toString() != QLatin1String("quillmere-local-service"))
        co_return false;
    m_endpoint = endpoint;
    co_return true;
}

QCoro::Task<bool> LocalService::startAndWait() {
    auto probing = probe();
    const bool answering = co_await std::move(probing);
    if (answering)
        co_return true;
    const QString program = locate();
    if (program.isEmpty())
        co_return false;
    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMERE_PARENT_PID"), QString::number(QCoreApplication::applicationPid()));
    env.insert(QStringLiteral("QUILLMERE_LOCAL_LOG"), QuillmerePaths::localServiceLog());
    process.setProcessEnvironment(env);
    if (!process.startDetached())
        co_return false;
    const qint64 deadline = Clock::instance().elapsedMs() + kStartWaitMs;
    while (Clock::instance().elapsedMs() < deadline) {
        auto pause = delay(500);
        co_await std::move(pause);
        auto again = probe();
        const bool up = co_await std::move(again);
        if (up)
            co_return true;
    }
    co_return false;
}

QCoro::Task<bool> LocalService::ensureRunning() {
    if (m_attempt) {
        Completer<bool> shared = m_attempt->done;
        co_return co_await shared;
    }
    auto attempt = std::make_shared<Attempt>();
    m_attempt = attempt;
    bool running = false;
    try {
        auto starting = startAndWait();
        running = co_await std::move(starting);
    } catch (...) {
        if (m_attempt == attempt)
            m_attempt.reset();
        attempt->done.completeError(std::current_exception());
        throw;
    }
    if (m_attempt == attempt)
        m_attempt.reset();
    attempt->done.complete(running);
    co_return running;
}

QCoro::Task<QVariantMap> LocalService::invoke(QString method, QVariantMap params, qint64 timeoutMs) {
    auto ensuring = ensureRunning();
    const bool running = co_await std::move(ensuring);
    if (!running || !m_endpoint)
        throw LocalServiceException(LocalServiceError::unavailable, kNotRunning);
    const LocalServiceEndpoint endpoint = *m_endpoint;

    QNetworkRequest request(QUrl(endpoint.baseUrl() + QStringLiteral("/rpc")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("x-quillmere-auth", token().toUtf8());
    const QVariantMap body{{QStringLiteral("v"), 1},
                           {QStringLiteral("id"), QString::number(Clock::instance().nowUs(), 36)},
                           {QStringLiteral("method"), method},
                           {QStringLiteral("params"), params}};
    net::ReplyWait wait(net::manager().post(request, json::encode(body)));
    auto waiting = wait.wait(timeoutMs);
    const net::WaitEnd end = co_await std::move(waiting);
    QNetworkReply *reply = wait.reply();
    if (end == net::WaitEnd::TimedOut)
        throw LocalServiceException(LocalServiceError::internal,
                                    QStringLiteral("The local service did not respond in time."));
    if (end != net::WaitEnd::Finished || !reply || !net::answeredWithStatus(*reply)) {
        const QString why = reply ? reply->errorString() : QStringLiteral("the request was stopped");
        m_endpoint.reset();
        throw LocalServiceException(LocalServiceError::unavailable,
                                    QStringLiteral("Lost contact with the local service: ") + why);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const std::optional<QVariantMap> answer = json::decodeMap(reply->readAll());
    if (!answer) {
        throw LocalServiceException(LocalServiceError::internal,
                                    QStringLiteral("The local service returned a malformed response (HTTP ") +
                                        QString::number(status) + QStringLiteral(")."));
    }
    const QVariant ok = answer->value(QStringLiteral("ok"));
    if (ok.typeId() == QMetaType::Bool && ok.toBool()) {
        const QVariant result = answer->value(QStringLiteral("result"));
        if (isMap(result))
            co_return result.toMap();
        co_return QVariantMap{{QStringLiteral("value"), result}};
    }
    const QVariantMap error = readMap(*answer, {QStringLiteral("error")});
    throw LocalServiceException(
        errorOfCode(readString(error, {QStringLiteral("code")})),
        readString(error, {QStringLiteral("message")}, QStringLiteral("The local service reported an error.")));
}

} // namespace qm
