#pragma once
// The embedded backend's characters, scenes and story turns, written from the
// configured model (text only). Every route acts for the signed-in person of the
// request's ID token.
//
//   POST /character|scenario/generate_topics       {"topics": [{"name", "description"}]}, at most 10
//   POST /character|scenario/generate_description  {"description"}
//   POST /character|scenario/create                the description made into the record's
//                                  fields in characters|scenarios/{id} ("creator_id" the
//                                  combined id, which must be the person's; "isPublic"
//                                  false), plus the person's list entry; {"success", "id",
//                                  "character_id"|"scenario_id"}
//   POST /story/turn               (a turn whose client went away is still written) server-sent events: "start", "text"
//   (pieces of the
//                                  beat as the model writes it), "move" (the chosen energy
//                                  scored), "choices" (2-4 moves), "done" {"reply"} or
//                                  "error" {"message"}; 409 while a turn of the same thread
//                                  is being written. The person's message is stored under
//                                  "message_id" with "reply_id", the reply beside it in
//                                  users/{uid}/Conversations/{id}/Messages, settings in
//                                  story/state
//   PUT  /story/{id}/settings      {"settings"}
//   PUT  /character|scenario/{id}/visibility  {"is_public"}: own items only (no check for
//                                  real people's names here)
//   PATCH /story/{kind}/{id}       {"fields", "picture_url"?}: own items only; "isPublic",
//                                  "creator_id" and "id" are never changed this way
//   POST /story/upload-image       multipart, one "file" part: {"url"} of the stored copy
//
// Another method on these paths is 405.

#include "platform/backend/relay/model_provider.h"
#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace qm::platform {

class StoryRoutes {
public:
    static bool handles(const QString &path);
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                   std::shared_ptr<ModelProviderSettings> settings, QNetworkAccessManager *network);
    // The moves of a model's JSON answer: 2 to 4 {"energy", "text"} with a known
    // energy; none when fewer than 2 can be read.
    static QVariantList movesOf(const QString &modelText);
};

} // namespace qm::platform
