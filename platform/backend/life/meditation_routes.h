#pragma once
// The embedded backend's meditations: the configured model writes the script from the
// person's journal, eSpeak NG speaks it on this computer (MeditationVoice) and the
// answer is one MP3 file with the meditation's headers. Every route acts for the
// signed-in person of the request's ID token ("uid" in the body or query must be
// theirs, else 403) and touches only their meditations, kept under
// users/{uid}/meditations/{id} (the script, its word times, the voice, the length).
//
//   POST /meditation/generate_stream   {"uid", "journal_data": {"entries": [{"text"}]},
//                                      "voice", "speed", "duration" (1-30 minutes),
//                                      "custom_prompt"?}: 200 audio/mpeg with
//                                      x-meditation-id, -title, -script (both
//                                      percent-encoded), -duration (seconds), -chakras,
//                                      -timestamps (the word times as JSON, "[]" when
//                                      they would make the head too long) and
//                                      -timestamps-url; 400 for a bad body or a voice
//                                      there is not, 502 {"detail"} when the model gave
//                                      no usable script, 503 {"detail"} when eSpeak NG
//                                      could not speak it
//   GET  /meditation/replay/{id}?uid=  the kept script spoken again: the same audio and
//                                      headers; 404 for a meditation there is not
//   GET  /meditation/timestamps/{id}?uid=  {"word_timestamps", "stt_source": "espeak-ng",
//                                      "complete": true}; 404 while there is none
//   GET  /meditation/session/{id}?uid= {"meditation": {doc_id, title, script, goal,
//                                      duration_seconds, chakras_targeted,
//                                      chakra_colors, created_at, voice, speed,
//                                      word_timestamps}}; 404 for none
//   GET  /meditation/history?uid=&limit=  {"meditations": [...]} newest first (at most
//                                      50, 20 unless asked)
//   GET  /meditation/voices            {"voices": the five voices}
//   GET  /meditation/tts_status        {"ready": true, ...}
//
// Another method on these paths is 405.

#include "platform/backend/relay/model_provider.h"
#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

namespace qm::platform {

class MeditationRoutes {
public:
    // Past this the word times go only to /meditation/timestamps, not into the head.
    static constexpr qsizetype kLongestTimestampsHeader = 24 * 1024;

    static bool handles(const QString &path);
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid,
                                   std::shared_ptr<ModelProviderSettings> settings, QNetworkAccessManager *network);
};

} // namespace qm::platform
