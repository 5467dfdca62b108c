#pragma once
// The embedded backend's avatar creation: the first run's avatar made on this
// computer from the person's own name, description and picture, without generating
// a picture.
//
//   POST /avatars/start                the job: avatars/{avatar} and
//                                      generation_processes/{job} ("pending"), then
//                                      "completed" with the picture on the next turn
//   GET  /avatars/job-status/{job}     "in_progress", "ready_to_finalize", "finalized",
//                                      "failed" or "not_found" (someone else's job too)
//   POST /avatars/finalize             the avatar becomes ready and the person's own
//                                      (users/{uid}/avatars/{avatar})
//   GET  /avatars/check-availability/{name}  taken when another person's avatar has
//                                      the name (letter case aside)
//   POST /avatars/seed-life-context    501 {"success": false, "error"}: nothing is
//                                      seeded on this computer
//
// The picture is the person's own ("reference_image_url"); without one no picture is
// generated: the job completes with a drawn stand-in, the name's first letter, stored
// in the object storage (the job's "picture" says "letter"). Every call
// acts for the signed-in person of the request's ID token: a "user_id" of another
// person is refused (403).

#include "platform/backend/server/http_server.h"

#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::platform {

class AvatarCreation {
public:
    static constexpr const char *kPrefix = "/avatars/";

    // Whether the path is one of the avatar endpoints.
    static bool handles(const QString &path);
    // Answers one request of the signed-in person uid.
    static QCoro::Task<void> serve(HttpRequest request, std::shared_ptr<HttpExchange> exchange, QString uid);

    // The drawn picture of an avatar without one: the first letter of its name.
    static QByteArray letterPicture(const QString &name);
};

} // namespace qm::platform
