#pragma once
// The embedded backend's stand-ins for the life log and meditations. This computer
// samples no location, transcribes nothing and has no voice to speak a meditation, so
// the reads answer empty and the work that would need those fails at once with its
// reason:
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
//   POST /meditation/generate_stream                  503 text: "Meditation is not available
//   GET  /meditation/replay/{id}                      on this computer."
//   GET  /meditation/history                          200 {"meditations": []}
//
// The meditation voices, status, sessions and word times are left to the backend's own
// 404 for what it does not serve. Another method on these paths is 405.

#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>

namespace qm::platform {

class LifeRoutes {
public:
    static constexpr const char *kTranscriptionUnavailable = "Transcription is not available on this computer.";
    static constexpr const char *kMeditationUnavailable = "Meditation is not available on this computer.";

    static bool handles(const QString &path);
    static void serve(const HttpRequest &request, const std::shared_ptr<HttpExchange> &exchange);
};

} // namespace qm::platform
