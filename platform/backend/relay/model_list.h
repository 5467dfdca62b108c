#pragma once
// The model catalogue of the embedded backend (GET /api/ai-agent/models): the models the
// configured model server offers, read from its own list (GET <base>/models, OpenAI's
// list form {"object": "list", "data": [{"id": ...}, ...]}), so the agent chat's model
// picker lists what the server has. The answer is the catalogue the chat controller
// reads: {"models": [{"id", "label"[, "context_length"]}, ...], "default": <the model
// set for this computer, when one is set>}.
//
// Each failure is told in words the person can act on, as the answer's "detail" (502;
// 503 when no model server is set), never as a status: nothing answers, the list took
// too long, the key is refused or wanted, the address has no model list, or what
// answered is no model server. The address, the status and the transport's error go to
// the backend's log only. The key goes to the server's own origin only (no redirect is
// followed), the wait is bounded on the project clock and the answer read is at most
// kMaxListBytes.

#include "platform/backend/relay/model_provider.h"
#include "platform/backend/server/http_server.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace qm::platform {

struct ModelList {
    // The server's models in its order, when it answered with a list.
    std::optional<QVariantList> models;
    // Why there is no list, in the person's words.
    QString problem;
};

class ModelListRoutes {
public:
    static constexpr const char *kPath = "/api/ai-agent/models";
    static constexpr qint64 kTimeoutMs = 10'000;
    static constexpr qint64 kMaxListBytes = 4 * 1024 * 1024;

    static bool handles(const QString &path);
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange,
                                   std::shared_ptr<ModelProviderSettings> settings, QNetworkAccessManager *network);

    // Asks the provider's list; timeoutMs bounds the whole wait.
    static QCoro::Task<ModelList> ask(QNetworkAccessManager *network, ModelProvider provider,
                                      qint64 timeoutMs = kTimeoutMs);
    // The ids the server at baseUrl named the last time its list was served (the ones
    // the model picker offered); empty before that. The relay takes a call's model
    // from them over the model set here.
    static QSet<QString> offeredAt(const QString &baseUrl);

    // The catalogue entries of a list answer ({"data": [{"id": ...}]}), without empty or
    // repeated ids; nullopt when the bytes are no such list.
    static std::optional<QVariantList> entriesOf(const QByteArray &body);
};

} // namespace qm::platform
