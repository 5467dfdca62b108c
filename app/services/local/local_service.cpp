#include "services/local/local_service.h"

#include "core/network_reply.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/event_stream_reader.h"
#include "foundation/run_context.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/host/local_peers.h"
#include "platform/secret_environment.h"
#include "services/local/quillmere_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <limits>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace qm {

namespace {

const QString kNotRunning = QStringLiteral("The Quillmere local service is not running on this computer.");

std::atomic<int> appThreadStarts{0};

// Starts the helper detached from this process, on the calling thread.
bool startDetached(const QString &program, const QProcessEnvironment &env) {
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        ++appThreadStarts;
    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    process.setProcessEnvironment(env);
    return process.startDetached();
}

LocalServiceError errorOfCode(const QString &code) {
    static const QHash<QString, LocalServiceError> codes{
        {QStringLiteral("UNAUTHORIZED"), LocalServiceError::unauthorized},
        {QStringLiteral("BAD_REQUEST"), LocalServiceError::badRequest},
        {QStringLiteral("NO_LIBRARY"), LocalServiceError::noLibrary},
        {QStringLiteral("NOT_INDEXED"), LocalServiceError::notIndexed},
        {QStringLiteral("MODEL_MISSING"), LocalServiceError::modelMissing},
        {QStringLiteral("SPACE_MISMATCH"), LocalServiceError::spaceMismatch},
        {QStringLiteral("BUSY"), LocalServiceError::busy},
        {QStringLiteral("NOT_SUPPORTED"), LocalServiceError::notSupported}};
    return codes.value(code, LocalServiceError::internal);
}

// The challenge of one health probe: 32 random bytes as 64 hexadecimal digits.
QByteArray newChallenge() {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

} // namespace

QByteArray LocalService::proofFor(const QByteArray &key, const QByteArray &challenge) {
    const QByteArray message = QByteArrayLiteral("quillmere-local-service/health\n") + challenge;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (key.isEmpty() || !HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
                               reinterpret_cast<const unsigned char *>(message.constData()),
                               static_cast<size_t>(message.size()), digest, &length))
        return {};
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(length)).toHex();
}

bool LocalService::provesKey(const QByteArray &key, const QByteArray &challenge, const QByteArray &proof) {
    const QByteArray expected = proofFor(key, challenge);
    return !expected.isEmpty() && proof.size() == expected.size() &&
           CRYPTO_memcmp(proof.constData(), expected.constData(), static_cast<size_t>(expected.size())) == 0;
}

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
    case LocalServiceError::notSupported:
        return QStringLiteral("notSupported");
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
    if (!m_token || m_token->isEmpty())
        m_token = QuillmerePaths::localServiceToken();
    return *m_token;
}

QString LocalService::locate() {
    const QString given = qEnvironmentVariable("QUILLMERE_LOCAL_SERVICE");
    // "off": the program runs without the helper, as on a computer without it (the tests
    // run so unless they name the program).
    if (given == QLatin1String("off"))
        return {};
    if (!given.isEmpty() && QFileInfo(given).isFile())
        return given;
    // The build and the installed program keep it beside the program's own file.
    const QDir here(QCoreApplication::applicationDirPath());
    for (const QString &candidate : {here.filePath(QStringLiteral("local_service/quillmere-local-service")),
                                     here.filePath(QStringLiteral("quillmere-local-service")),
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
    const QString path = QuillmerePaths::localServiceEndpoint();
    if (!QFileInfo::exists(path))
        return std::nullopt;
    if (!QuillmerePaths::isOwnerOnly(path)) {
        log::debug(QStringLiteral("[local-service] endpoint file ignored: it is not private to this user"));
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<QVariantMap> map = json::decodeMap(file.readAll());
    if (!map || !isWholeNumber(map->value(QStringLiteral("port"))))
        return std::nullopt;
    const QVariant host = map->value(QStringLiteral("host"));
    if (!host.isNull() && host.typeId() != QMetaType::QString)
        return std::nullopt;
    const QVariant pid = map->value(QStringLiteral("pid"));
    if (!isWholeNumber(pid) || pid.toLongLong() <= 0) {
        log::debug(QStringLiteral("[local-service] endpoint file ignored: it names no process"));
        return std::nullopt;
    }
    LocalServiceEndpoint endpoint;
    endpoint.port = static_cast<int>(map->value(QStringLiteral("port")).toLongLong());
    endpoint.pid = pid.toLongLong();
    if (host.typeId() == QMetaType::QString)
        endpoint.host = host.toString();
    // The token and the ID tokens of cloud calls go to this address: only this computer's
    // loopback address is taken, whatever the file names.
    if (endpoint.host != QLatin1String("localhost") && !QHostAddress(endpoint.host).isLoopback()) {
        log::debug(QStringLiteral("[local-service] endpoint file ignored: it names a host other than this computer"));
        return std::nullopt;
    }
    return endpoint;
}

bool LocalService::isProven(const LocalServiceEndpoint &endpoint) {
    if (endpoint.port <= 0 || endpoint.port > 65535 ||
        !platform::portHeldByOwnProcess(static_cast<quint16>(endpoint.port), endpoint.pid)) {
        log::debug(QStringLiteral("[local-service] port %1 is not held by the service's process %2: not used")
                       .arg(endpoint.port)
                       .arg(endpoint.pid));
        return false;
    }
    return true;
}

QCoro::Task<bool> LocalService::provenSoon(LocalServiceEndpoint endpoint) {
    // The check reads the system's socket tables, which can be large on a shared machine.
    auto job = [endpoint] { return isProven(endpoint); };
    const bool proven = co_await runOnWorker(std::move(job));
    co_return proven;
}

QCoro::Task<bool> LocalService::probe() {
    const std::optional<LocalServiceEndpoint> endpoint = readEndpoint();
    if (!endpoint)
        co_return false;
    auto proving = provenSoon(*endpoint);
    const bool proven = co_await std::move(proving);
    if (!proven)
        co_return false;
    // The service proves it holds the key only the program and it share before anything
    // else is believed or sent: a program that wrote an endpoint file of its own and holds
    // its port cannot answer the challenge.
    const QByteArray key = QuillmerePaths::localServiceKey();
    if (key.isEmpty())
        co_return false;
    const QByteArray challenge = newChallenge();
    QNetworkRequest request(QUrl(endpoint->baseUrl() + QStringLiteral("/health")));
    request.setRawHeader("x-quillmere-challenge", challenge);
    net::ReplyWait wait(net::manager().get(request));
    auto waiting = wait.wait(2'000);
    const net::WaitEnd end = co_await std::move(waiting);
    QNetworkReply *reply = wait.reply();
    if (end != net::WaitEnd::Finished || !reply ||
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return false;
    const std::optional<QVariantMap> body = json::decodeMap(reply->read(64 * 1024));
    if (!body || body->value(QStringLiteral("service")).toString() != QLatin1String("quillmere-local-service"))
        co_return false;
    const QVariant proof = body->value(QStringLiteral("proof"));
    if (proof.typeId() != QMetaType::QString || !provesKey(key, challenge, proof.toString().toLatin1())) {
        log::debug(QStringLiteral("[local-service] the program at port %1 did not prove the service's key: not used")
                       .arg(endpoint->port));
        co_return false;
    }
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
    QProcessEnvironment env = platform::childEnvironment();
    env.insert(QStringLiteral("QUILLMERE_PARENT_PID"), QString::number(QCoreApplication::applicationPid()));
    env.insert(QStringLiteral("QUILLMERE_LOCAL_LOG"), QuillmerePaths::localServiceLog());
    // Where the service writes its endpoint and token and reads the key it proves itself
    // with: the service's private folder, out of the agent's workspace.
    env.insert(QStringLiteral("QUILLMERE_LOCAL_ENDPOINT"), QuillmerePaths::localServiceEndpoint());
    env.insert(QStringLiteral("QUILLMERE_LOCAL_KEY_FILE"), QuillmerePaths::localServiceKeyFile());
    // The fork and the program's start run on a worker, the environment made here.
    auto job = [program, env] { return startDetached(program, env); };
    const bool started = co_await runOnWorker(std::move(job));
    if (!started)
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

int LocalService::startsOnAppThread() { return appThreadStarts.load(); }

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

QCoro::Task<QVariantMap> LocalService::invoke(QString method, OrderedMap params, qint64 timeoutMs) {
    const QString used = token();
    std::exception_ptr refusal;
    try {
        auto calling = call(method, params, timeoutMs, used);
        co_return co_await std::move(calling);
    } catch (const LocalServiceException &e) {
        if (e.kind() != LocalServiceError::unauthorized)
            throw;
        refusal = std::current_exception();
    }
    // Refused for authorisation: the service may have written a new token since it was
    // read. Read it again and try once more when it changed.
    m_token.reset();
    const QString fresh = token();
    if (fresh == used)
        std::rethrow_exception(refusal);
    auto retry = call(method, params, timeoutMs, fresh);
    co_return co_await std::move(retry);
}

QCoro::Task<QVariantMap> LocalService::call(QString method, OrderedMap params, qint64 timeoutMs, QString token) {
    auto ensuring = ensureRunning();
    const bool running = co_await std::move(ensuring);
    if (!running || !m_endpoint)
        throw LocalServiceException(LocalServiceError::unavailable, kNotRunning);
    const LocalServiceEndpoint endpoint = *m_endpoint;
    // Proved again right before the token leaves: the service may have ended since.
    auto proving = provenSoon(endpoint);
    const bool proven = co_await std::move(proving);
    if (!proven) {
        m_endpoint.reset();
        throw LocalServiceException(LocalServiceError::unavailable, kNotRunning);
    }

    QNetworkRequest request(QUrl(endpoint.baseUrl() + QStringLiteral("/rpc")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("x-quillmere-auth", token.toUtf8());
    const QVariantMap body{{QStringLiteral("v"), 1},
                           {QStringLiteral("id"), QString::number(Clock::instance().nowUs(), 36)},
                           {QStringLiteral("method"), method},
                           {QStringLiteral("params"), QVariant::fromValue(params)}};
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

StreamSubscription LocalService::watchJob(QString jobId, StreamHandlers<QVariantMap> handlers) {
    auto cancel = CancellationToken::create();
    spawn(followJob(jobId, handlers, cancel));
    return StreamSubscription([cancel] { cancel->cancel(); });
}

QCoro::Task<void> LocalService::followJob(QString jobId, StreamHandlers<QVariantMap> handlers,
                                          std::shared_ptr<CancellationToken> cancel) {
    const auto finish = [&handlers, &cancel] {
        if (!cancel->isCancelled() && handlers.onDone)
            handlers.onDone();
    };
    try {
        auto ensuring = ensureRunning();
        const bool running = co_await std::move(ensuring);
        if (!running || !m_endpoint) {
            finish();
            co_return;
        }
        auto reading = readJobEvents(jobId, handlers, cancel);
        const bool ended = co_await std::move(reading);
        if (ended || cancel->isCancelled()) {
            finish();
            co_return;
        }
        while (!cancel->isCancelled()) {
            auto asking = invoke(QStringLiteral("jobs.get"), {{QStringLiteral("id"), jobId}});
            const QVariantMap state = co_await std::move(asking);
            if (cancel->isCancelled())
                break;
            if (handlers.onValue)
                handlers.onValue(state);
            if (state.value(QStringLiteral("state")).toString() != QLatin1String("running"))
                break;
            auto pause = delay(kPollMs, cancel);
            co_await std::move(pause);
        }
    } catch (const CancelledError &) {
    } catch (...) {
        if (!cancel->isCancelled() && handlers.onError)
            handlers.onError(std::current_exception());
    }
    finish();
}

QCoro::Task<bool> LocalService::readJobEvents(QString jobId, StreamHandlers<QVariantMap> handlers,
                                              std::shared_ptr<CancellationToken> cancel) {
    const LocalServiceEndpoint endpoint = *m_endpoint;
    auto proving = provenSoon(endpoint);
    const bool proven = co_await std::move(proving);
    if (!proven)
        co_return false;
    // The job id goes into the address as the service gave it.
    QNetworkRequest request(QUrl(endpoint.baseUrl() + QStringLiteral("/events?job=") + jobId));
    request.setRawHeader("x-quillmere-auth", token().toUtf8());
    request.setRawHeader("accept", "text/event-stream");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // The stream stays open as long as the job runs; only a closed stream, a terminal
    // state or a cancel ends the wait.
    request.setTransferTimeout(0);
    QNetworkReply *reply = net::manager().get(request);
    net::ReplyWait wait(reply);
    // Each line that begins "data:" is one job record; no blank line is needed after it.
    auto events = std::make_shared<EventStreamReader>(kEventLimit, EventStreamRules::dataLines("data:"));
    auto sawLast = std::make_shared<bool>(false);
    const auto readLines = [reply, events, sawLast, handlers, cancel, &wait] {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200 || *sawLast || events->tooLong())
            return;
        const auto take = [&](const StreamEvent &event) {
            const std::optional<QVariantMap> state = json::decodeMap(event.data.trimmed());
            if (!state || cancel->isCancelled())
                return true;
            if (handlers.onValue)
                handlers.onValue(*state);
            if (state->value(QStringLiteral("state")).toString() != QLatin1String("running")) {
                *sawLast = true;
                wait.interrupt();
            }
            return !*sawLast;
        };
        // An event past the limit ends the watch; the job is polled from then on.
        if (events->feed(reply->readAll(), take) == EventStreamReader::Result::TooLong)
            wait.interrupt();
    };
    wait.track(QObject::connect(reply, &QNetworkReply::readyRead, reply, readLines));
    auto waiting = wait.wait(std::numeric_limits<int>::max(), cancel);
    const net::WaitEnd end = co_await std::move(waiting);
    if (*sawLast || end == net::WaitEnd::Cancelled)
        co_return true;
    if (events->tooLong())
        co_return false;
    QNetworkReply *done = wait.reply();
    if (end != net::WaitEnd::Finished || !done)
        co_return false;
    const int status = done->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        co_return false;
    readLines();
    if (*sawLast)
        co_return true;
    // A stream the service closed cleanly ends the watch; one broken mid-way is polled.
    co_return done->error() == QNetworkReply::NoError;
}

} // namespace qm
