#pragma once
// The embedded backend's stand-ins for the life log and transcription. This computer
// samples no location and transcribes nothing, so the reads answer empty and the work
// that would need those fails at once with its reason (meditations: MeditationRoutes):
//
//   GET  /api/v1/life-track/map/day?date=YYYY-MM-DD   200 an untracked day: no segments or
//                                                     journals, tracked false, zero totals
//                                                     (400 for a missing or malformed date)
//   GET  /api/v1/life-track/map/place/{id}, POST /api/v1/life-track/places/{id}/name,
//   POST /api/v1/life-track/activity/correct          404 "<path> is not served by Quillmere
//                                                     on this computer"
//   POST /api/v1/recordings/{r}/segments/{s}/transcribe
//   POST /api/v1/recordings/{r}/segments/{s}/transcripts/{t}/tag-turn
//                                                     503 {"message": "Transcription is not
//                                                     available on this computer."}
//
// Another method on these paths is 405.

#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>

namespace qm::platform {

class LifeRoutes {
public:
    static constexpr const char *kTranscriptionUnavailable = "Transcription is not available on this computer.";

    static bool handles(const QString &path);
    static void serve(const HttpRequest &request, const std::shared_ptr<HttpExchange> &exchange);
};

} // namespace qm::platform
