#include "services/device/video/routine_script.h"

#include "core/network_reply.h"
#include "utils/ed25519.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>

namespace qm {

namespace {

constexpr qint64 kResponseTimeoutMs = 30'000;
constexpr int kConnectTimeoutMs = 15'000;

// Where the signature line starts, or -1.
qsizetype signatureLineStart(const QByteArray &body) {
    QByteArray trimmedEnd = body;
    while (trimmedEnd.endsWith('\n') || trimmedEnd.endsWith('\r'))
        trimmedEnd.chop(1);
    const qsizetype lineStart = trimmedEnd.lastIndexOf('\n') + 1;
    if (lineStart <= 0)
        return -1; // no content before the signature
    if (!trimmedEnd.mid(lineStart).startsWith(kRoutineSignaturePrefix))
        return -1;
    return lineStart;
}

std::optional<QByteArray> readFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool scriptUsable(const RoutineScript &routine) {
    if (!QFileInfo::exists(routine.scriptPath))
        return false;
    const std::optional<QByteArray> body = readFile(routine.scriptPath);
    return body && body->contains(routine.marker.toUtf8()) &&
           routineSignatureValid(*body, routine.name, routine.publicKeyBase64);
}

void store(const RoutineScript &routine, const QByteArray &body, const QByteArray &tag) {
    QDir().mkpath(QFileInfo(routine.scriptPath).absolutePath());
    const QString part = routine.scriptPath + QStringLiteral(".part");
    {
        QFile out(part);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw RoutineScriptError(out.errorString());
        if (out.write(body) != body.size() || !out.flush())
            throw RoutineScriptError(out.errorString());
    }
    QFile::remove(routine.scriptPath);
    if (!QFile::rename(part, routine.scriptPath))
        throw RoutineScriptError(QStringLiteral("the script could not be kept"));
    QFile::remove(routine.tagPath);
    if (!tag.isEmpty()) {
        QFile tagFile(routine.tagPath);
        if (tagFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
            tagFile.write(tag);
    }
}

bool isTransportFailure(QNetworkReply::NetworkError error, bool tlsToo) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    case QNetworkReply::SslHandshakeFailedError:
        return tlsToo;
    default:
        return false;
    }
}

} // namespace

std::optional<QByteArray> routineSignedMessage(const QByteArray &body, const QString &name) {
    const qsizetype start = signatureLineStart(body);
    if (start < 0)
        return std::nullopt;
    return QByteArrayLiteral("quillmere-routine-v1\n") + name.toUtf8() + '\n' + body.left(start);
}

bool routineSignatureValid(const QByteArray &body, const QString &name, const QString &publicKeyBase64) {
    const std::optional<QByteArray> message = routineSignedMessage(body, name);
    if (!message)
        return false;
    const qsizetype start = signatureLineStart(body);
    QByteArray line = body.mid(start);
    const qsizetype end = line.indexOf('\n');
    if (end >= 0)
        line.truncate(end);
    const QByteArray signatureText = line.mid(qstrlen(kRoutineSignaturePrefix)).trimmed();
    const auto signature = QByteArray::fromBase64Encoding(signatureText, QByteArray::AbortOnBase64DecodingErrors);
    const auto key =
        QByteArray::fromBase64Encoding(publicKeyBase64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!signature || signature.decoded.size() != 64 || !key || key.decoded.size() != 32)
        return false;
    return ed25519Verifies(key.decoded, *message, signature.decoded);
}

QCoro::Task<QString> fetchRoutineScript(RoutineScript routine) {
    const bool cached = scriptUsable(routine);
    QNetworkRequest request{QUrl(routine.address)};
    request.setTransferTimeout(kConnectTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (cached && QFileInfo::exists(routine.tagPath)) {
        const std::optional<QByteArray> tag = readFile(routine.tagPath);
        if (tag && !tag->trimmed().isEmpty())
            request.setRawHeader("if-none-match", tag->trimmed());
    }
    net::ReplyWait wait(net::manager().get(request));
    auto waiting = wait.wait(kResponseTimeoutMs);
    const net::WaitEnd end = co_await std::move(waiting);
    QNetworkReply *reply = wait.reply();
    if (end == net::WaitEnd::TimedOut || !reply) {
        if (cached)
            co_return routine.scriptPath;
        throw RoutineScriptError(QStringLiteral("the site did not answer in time"));
    }
    if (!net::answeredWithStatus(*reply)) {
        if (isTransportFailure(reply->error(), routine.tlsFailureUsesCache) && cached)
            co_return routine.scriptPath;
        throw RoutineScriptError(reply->errorString());
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    if (status == 304) {
        if (cached)
            co_return routine.scriptPath;
        throw RoutineScriptError(routine.badStatus(status));
    }
    if (status != 200) {
        if (cached)
            co_return routine.scriptPath;
        throw RoutineScriptError(routine.badStatus(status));
    }
    if (!body.contains(routine.marker.toUtf8())) {
        if (cached)
            co_return routine.scriptPath;
        throw RoutineScriptError(routine.notTheScript);
    }
    if (!routineSignatureValid(body, routine.name, routine.publicKeyBase64)) {
        // The last signed copy stays in charge; an unsigned body never runs.
        if (cached)
            co_return routine.scriptPath;
        throw RoutineScriptError(routine.notSigned);
    }
    store(routine, body, reply->rawHeader("etag"));
    co_return routine.scriptPath;
}

} // namespace qm
