#pragma once
// What a person is told when a call to a server did not give what it asked for: one
// sentence in their words, never the address, the status code or the raw body (those
// belong in the log). Every screen and service that turns a failed answer into a toast
// or a line on screen asks here, so the same failure reads the same everywhere.
//
//   no answer at all            "Quillmere could not be reached. Check your connection and try again."
//   took too long               "The server took too long to answer. Try again in a moment."
//   the embedded backend's 404  "Quillmere on this computer does not offer this: it needs the online service."
//   401, 403                    "Sign in again, then try once more."
//   another 404                 "The server does not offer this."
//   410                         "It is no longer there."
//   429                         "Too many requests just now. Try again in a minute."
//   other 4xx                   "The server did not accept the request."
//   5xx                         "The server had a problem. Try again in a moment."
//   an answer that is no use    "The server's answer could not be read."
//
// A 4xx or 5xx answer whose JSON "detail", "error" or "message" (or whose plain text)
// is one short sentence without an address, a path or a code (as the embedded backend
// writes them) is told in those words.

#include "core/api_client.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace qm {

class FailureWords {
public:
    static constexpr int kMaxShownDetail = 240;

    // The reason of a failed answer (status 0: no answer).
    static QString of(int status, const QByteArray &body = {});
    static QString of(const ApiResponse &response) { return of(response.statusCode, response.body); }
    // The reason of a call that got no answer.
    static QString of(const ApiError &error);
    // The reason of whatever a call threw: an ApiError by its kind, anything else as
    // no answer.
    static QString ofException(std::exception_ptr error);
    // The reason of whatever a step threw, for a line the person reads: an ApiError by
    // its kind; another error's own text when it is the system's own words (no address,
    // path or code), a status named in its text by that status, anything else as
    // "Something went wrong. Try again." The thrown text itself belongs in the log.
    static QString reasonOf(std::exception_ptr error);
    static QString reasonOf(const std::exception &error);
    // Whether the answer is the embedded backend's "not served on this computer".
    static bool notServedHere(int status, const QByteArray &body);
    // A fixed text followed by the reason: "Could not save. " + reason.
    static QString after(const QString &fixed, const QString &reason);
    // What an image service's refusal (a status outside 2xx) means: none answers here
    // (404, 501: "Pictures cannot be made with AI on this computer: …"), or it had a
    // problem. The status itself belongs in the log.
    static QString ofImageService(int status);
    // The answer's own short sentence, when it has one fit to show; empty otherwise.
    static QString shownDetail(const QByteArray &body);
};

} // namespace qm
