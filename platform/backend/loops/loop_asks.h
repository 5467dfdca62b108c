#pragma once
// The embedded backend's verdicts on cards caught for the person from what they said
// or received (cards whose origin is "ask"):
//
//   POST /api/v1/asks/{card id}/{verb}?m=card   an empty JSON object
//
// The verb is "done" (the card is done), "not-useful" (the card is dropped) or "later"
// (the card stays open). The verdict is written into the card's "ask" as "verdict":
// {"value": "done", "not_useful" or "later", "at": now}, with "updated_at", and for a
// closing verb "state" and "closed_at". Answers 200 {"ok": true, "state"}; 404 for an
// unknown verb, a card that does not exist or is not stored; 409 for a card that was
// not caught from what the person said.

#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class LoopAsks {
public:
    static constexpr const char *kPrefix = "/api/v1/asks/";

    static bool handles(const QString &path) { return path.startsWith(QLatin1String(kPrefix)); }
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid);
};

} // namespace qm::platform
