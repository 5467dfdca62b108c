#include "services/device/coding/codex_shim.h"

#include "foundation/clock.h"
#include "foundation/diagnostics.h"
#include "foundation/values.h"
#include "platform/backend/server/http_server.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>

#include <stdexcept>

namespace qm {

namespace {

const QString kModelName = QStringLiteral("quillmere");

QVariantMap invalidRequest(const QString &message) {
    return {{QStringLiteral("error"), QVariantMap{{QStringLiteral("message"), message},
                                                  {QStringLiteral("type"), QStringLiteral("invalid_request_error")}}}};
}

QVariantMap refusedBody() {
    return invalidRequest(QStringLiteral("This endpoint belongs to Quillmere and needs its token."));
}

// Equal texts, in a time that does not depend on where they differ.
bool sameSecret(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

const platform::HttpHeaders kStreamHeaders{
    {"Content-Type", "text/event-stream; charset=utf-8"}, {"Cache-Control", "no-cache"}, {"Connection", "keep-alive"}};

} // namespace

CodexShim::CodexShim(Inference inference, QObject *parent) : QObject(parent), m_inference(std::move(inference)) {
    if (!m_inference) {
        m_inference = [](ShimChatRequest request) {
            return quillmereInference(request.messages, request.tools, request.model, request.maxTokens);
        };
    }
}

CodexShim::~CodexShim() { stop(); }

QString CodexShim::newToken() {
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool CodexShim::admits(const QByteArray &authorization, const QString &token) {
    static const QRegularExpression bearer(QStringLiteral("^Bearer\\s+"), QRegularExpression::CaseInsensitiveOption);
    QString presented = QString::fromUtf8(authorization);
    presented.remove(bearer);
    return !token.isEmpty() && sameSecret(presented.trimmed().toUtf8(), token.toUtf8());
}

std::optional<int> CodexShim::port() const {
    if (!m_server)
        return std::nullopt;
    return int(m_server->port());
}

int CodexShim::start() {
    if (m_server && m_token)
        return int(m_server->port());
    auto server = std::make_unique<platform::LoopbackHttpServer>(
        [this](platform::HttpRequest request, std::shared_ptr<platform::HttpExchange> exchange) {
            return serve(std::move(request), std::move(exchange));
        });
    server->setAdmission(
        [this](const platform::HttpRequest &head) -> std::optional<platform::LoopbackHttpServer::Refusal> {
            if (m_token && admits(head.header("authorization"), *m_token))
                return std::nullopt;
            return platform::LoopbackHttpServer::Refusal{401, refusedBody()};
        });
    if (!server->listen())
        throw std::runtime_error("the coding agent's model bridge could not listen: " +
                                 server->errorString().toStdString());
    m_server = std::move(server);
    m_token = newToken();
    return int(m_server->port());
}

void CodexShim::stop() {
    m_token.reset();
    if (auto server = std::move(m_server)) {
        server->closeAll();
        // Handlers still running hold their exchanges; the server goes on the next turn.
        server.release()->deleteLater();
    }
}

QCoro::Task<void> CodexShim::serve(platform::HttpRequest request, std::shared_ptr<platform::HttpExchange> exchange) {
    if (!m_token || !admits(request.header("authorization"), *m_token)) {
        exchange->respondJson(401, refusedBody());
        co_return;
    }
    if (request.method == "GET" && request.path.endsWith(QLatin1String("/models"))) {
        exchange->respondJson(
            200, {{QStringLiteral("object"), QStringLiteral("list")},
                  {QStringLiteral("data"), QVariantList{QVariantMap{{QStringLiteral("id"), kModelName},
                                                                    {QStringLiteral("object"), QStringLiteral("model")},
                                                                    {QStringLiteral("owned_by"), kModelName}}}}});
        co_return;
    }
    if (request.method == "POST" && request.path.endsWith(QLatin1String("/responses"))) {
        auto serving = serveResponses(std::move(request), exchange);
        co_await std::move(serving);
        co_return;
    }
    exchange->respond(404, "text/plain", {});
}

QCoro::Task<void> CodexShim::serveResponses(platform::HttpRequest request,
                                            std::shared_ptr<platform::HttpExchange> exchange) {
    Inference inference = m_inference;
    bool streaming = false;
    std::optional<QString> failure;
    try {
        QStringDecoder decode(QStringDecoder::Utf8);
        const QString text = decode(request.body);
        if (decode.hasError())
            throw std::runtime_error("the request body is not UTF-8");
        const std::optional<QVariantMap> body = json::decodeMap(text.toUtf8());
        if (!body) {
            exchange->respondJson(400, invalidRequest(QStringLiteral("Body was not JSON.")));
            co_return;
        }
        const ShimChatRequest chat = responsesToChat(*body);
        ShimChatRequest asked = chat;
        if (asked.model && (asked.model->isEmpty() || *asked.model == QLatin1String("auto")))
            asked.model.reset();
        const QString modelName = asked.model.value_or(kModelName);
        const QString responseId = QStringLiteral("resp_") + QString::number(Clock::instance().nowUs());

        if (chat.stream) {
            exchange->beginStream(kStreamHeaders);
            streaming = true;
            // The agent sees its stream open before the model is asked.
            ResponsesStreamBuilder opening(responseId, modelName);
            exchange->sendRaw(opening.created());
            auto asking = inference(asked);
            const ShimTurn turn = co_await std::move(asking);
            const QList<QByteArray> frames = responsesSseFrames(turn, modelName, responseId);
            QByteArray rest;
            for (qsizetype i = 1; i < frames.size(); ++i)
                rest += frames[i];
            exchange->sendRaw(rest);
            exchange->endEventStream();
        } else {
            auto asking = inference(asked);
            const ShimTurn turn = co_await std::move(asking);
            exchange->respond(200, "application/json", responsesJson(turn, modelName, responseId));
        }
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure)
        co_return;
    log::devLog(QStringLiteral("codex"),
                log::tagged(QStringLiteral("codex"), QStringLiteral("bridge failed: ") + *failure));
    ResponsesStreamBuilder broken(QStringLiteral("resp_error"), kModelName);
    const QByteArray frame = broken.failed(QStringLiteral("The Quillmere bridge failed: ") + *failure);
    if (streaming) {
        exchange->sendRaw(frame);
        exchange->endEventStream();
    } else {
        exchange->respond(200, "text/event-stream; charset=utf-8", frame);
    }
}

} // namespace qm
