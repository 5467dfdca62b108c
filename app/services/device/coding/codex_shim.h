#pragma once
// The coding agent's model server: a small HTTP server on 127.0.0.1 (a port the system
// picks, new at every start) that the agent's configuration names as its model
// provider. It admits only requests that carry its token ("Authorization: Bearer …",
// compared in constant time), lists the one model "quillmere" and serves each
// Responses request from the backend's model, streamed as server-sent events or as one
// JSON answer. The token is 24 random bytes, new at every start, never written to disk:
// the agent gets it through its environment.

#include "services/device/coding/responses_bridge.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace qm::platform {
class LoopbackHttpServer;
class HttpExchange;
struct HttpRequest;
} // namespace qm::platform

namespace qm {

class CodexShim : public QObject {
    Q_OBJECT
public:
    using Inference = std::function<QCoro::Task<ShimTurn>(ShimChatRequest)>;

    // The default inference asks the backend's model (quillmereInference).
    explicit CodexShim(Inference inference = {}, QObject *parent = nullptr);
    ~CodexShim() override;

    // The port; the same port and token while it serves already. Throws when no port
    // can be had.
    int start();
    // Forgets the token and closes the server, dropping open connections.
    void stop();

    std::optional<QString> token() const { return m_token; }
    std::optional<int> port() const;

    // Whether an "authorization" header value carries the token.
    static bool admits(const QByteArray &authorization, const QString &token);
    // 32 characters of URL-safe Base64 from 24 random bytes.
    static QString newToken();

private:
    QCoro::Task<void> serve(platform::HttpRequest request, std::shared_ptr<platform::HttpExchange> exchange);
    QCoro::Task<void> serveResponses(platform::HttpRequest request, std::shared_ptr<platform::HttpExchange> exchange);

    Inference m_inference;
    std::unique_ptr<platform::LoopbackHttpServer> m_server;
    std::optional<QString> m_token;
};

} // namespace qm
