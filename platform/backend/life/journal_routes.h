#pragma once
// The embedded backend's journal endpoints and the stand-ins of the older account calls
// the home screens make. Every route acts for the signed-in person of the request's ID
// token and touches only their data.
//
//   POST /journal                  the entry's analysis from the configured model: a JSON
//                                  object (title, text, seven energy readings with a score
//                                  from -1 to 1, engaged and explanation, at most four next
//                                  moves, keywords, emotions, character and scene
//                                  suggestions), checked, then answered as
//                                  {"analysis": ...}; no model, a model that cannot be
//                                  reached or an answer that fails the check: 502
//                                  {"detail": why}
//   POST /inference/v1/chat/completions  a whole chat completion from the configured model,
//                                  its answer as the provider gave it (no stream); no model:
//                                  502 {"detail"}; the provider's key never leaves this side
//   POST /journal/move/{entry}     {"move_id", "status": open|done|dismissed, "source"}: the
//                                  status is recorded under users/{uid}/journal_moves/{entry};
//                                  200 {"move_newly_done", "newly_completed"} (newly
//                                  completed: the first move of the entry to be done)
//   POST /journal/move/{entry}/list {"move_id", "due_at", "has_time", "text"?}: a reminder
//                                  card users/{uid}/loops/{lp_...} due then; 200 {"card_id"}
//   GET  /api/v1/blocks            {"blocked": [{"avatarId", "blockedAt"}]}
//   POST /api/v1/blocks            {"avatarId"}: blocked (users/{uid}/blocks/{id});
//                                  {"blocked": id}
//   DELETE /api/v1/blocks/{id}     unblocked; {"success": true}
//   POST /api/v1/blocks/report     501: nobody reviews reports on this computer
//   POST /api/v1/reach/verified    {"verified": []}: nobody is verified here
//   POST /users/cache/avatar       200: this backend keeps no avatar cache
//   GET  /api/consciousness/soul/… 404: there is no soul state yet
//
// Another method on these paths is 405.

#include "platform/backend/relay/model_provider.h"
#include "platform/backend/server/http_server.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace qm::platform {

class JournalRoutes {
public:
    // The names of the seven energy readings, in the order the model is asked for them.
    static const QStringList &chakraNames();

    static bool handles(const QString &path);
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                   std::shared_ptr<ModelProviderSettings> settings, QNetworkAccessManager *network);

    // The model's answer checked and made the stored analysis map; why it fails when it
    // does (in `why`).
    static std::optional<QVariantMap> checkedAnalysis(const QString &modelText, QString *why);

    // One whole answer of the configured model to a chat call (not streamed): its text,
    // or why there is none in the person's words. The meditations ask through it too.
    struct ModelReply {
        std::optional<QString> text;
        QString problem;
    };
    static QCoro::Task<ModelReply> askModel(QNetworkAccessManager *network, ModelProvider provider, QVariantMap call);
};

} // namespace qm::platform
