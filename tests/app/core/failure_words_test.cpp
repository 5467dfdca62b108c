// The person's words for a failed call: never an address, a status code or a raw
// body; the embedded backend's "not served here" said as what it is; a short sentence
// of the server's own kept, a technical one left out.

#include "core/failure_words.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QByteArray jsonError(const char *key, const QString &text) {
    return QJsonDocument(QJsonObject{{QLatin1String(key), text}}).toJson(QJsonDocument::Compact);
}

} // namespace

TEST(FailureWords, EachFailureReadsAsASentenceWithoutItsStatusOrAddress) {
    const struct {
        int status;
        QByteArray body;
        QString words;
    } cases[] = {
        {0, {}, "Quillmere could not be reached. Check your connection and try again."},
        {404, jsonError("error", "/api/studio/models is not served by Quillmere on this computer"),
         "Quillmere on this computer does not offer this: it needs the online service."},
        {404, "Not Found", "The server does not offer this."},
        {401, {}, "Sign in again, then try once more."},
        {403, jsonError("detail", "Forbidden"), "Sign in again, then try once more."},
        {429, {}, "Too many requests just now. Try again in a minute."},
        {504, {}, "The server took too long to answer. Try again in a moment."},
        {200, "[1, 2]", "The server's answer could not be read."},
        {500, "<html><body>Internal Server Error</body></html>", "The server had a problem. Try again in a moment."},
        {400, jsonError("detail", "value_error.missing at body.uid"), "The server did not accept the request."},
        // The server's own sentence, when it is one a person can read.
        {503, "Meditation is not available on this computer.", "Meditation is not available on this computer."},
        {502, jsonError("detail", "The AI model is busy right now. Try again in a minute."),
         "The AI model is busy right now. Try again in a minute."},
        // ... but not one that carries an address, a code or a path.
        {502, jsonError("detail", "The model at http://127.0.0.1:8080/v1 answered 400."),
         "The server had a problem. Try again in a moment."},
        {503, jsonError("error", "Upstream returned 503 from /v1/chat."),
         "The server had a problem. Try again in a moment."},
    };
    for (const auto &k : cases) {
        const QString words = FailureWords::of(k.status, k.body);
        EXPECT_EQ(words, k.words) << k.status << " " << k.body.toStdString();
        EXPECT_FALSE(words.contains("http")) << words.toStdString();
        if (k.status > 0) {
            EXPECT_FALSE(words.contains(QString::number(k.status))) << words.toStdString();
        }
    }
}

TEST(FailureWords, ACallWithoutAnAnswerAndAFixedTextWithItsReason) {
    EXPECT_EQ(FailureWords::of(ApiError(ApiError::Kind::Timeout, "No response from GET http://127.0.0.1:1/x")),
              "The server took too long to answer. Try again in a moment.");
    EXPECT_EQ(FailureWords::of(ApiError(ApiError::Kind::Network, "GET /x: Connection refused")), FailureWords::of(0));
    EXPECT_EQ(FailureWords::ofException(std::make_exception_ptr(std::runtime_error("boom"))), FailureWords::of(0));
    EXPECT_TRUE(FailureWords::notServedHere(404, jsonError("error", "/x is not served by Quillmere on this computer")));
    EXPECT_FALSE(
        FailureWords::notServedHere(502, jsonError("error", "/x is not served by Quillmere on this computer")));
    EXPECT_EQ(FailureWords::after("Couldn't load the model catalog.", FailureWords::of(404, "x")),
              "Couldn't load the model catalog. The server does not offer this.");
    EXPECT_EQ(FailureWords::after("Could not save.", " "), "Could not save.");
}

TEST(FailureWords, WhatAStepThrewReadsAsTheSystemsOwnWordsOrItsReason) {
    struct Case {
        std::exception_ptr error;
        QString words;
    };
    const QList<Case> cases{
        // An ApiError names the request and its address: only its kind is told.
        {std::make_exception_ptr(
             ApiError(ApiError::Kind::Network, "POST http://127.0.0.1:4123/api/x: Connection refused")),
         FailureWords::of(0)},
        {std::make_exception_ptr(ApiError(ApiError::Kind::Timeout, "No response from GET /api/x within 30 s")),
         FailureWords::of(408)},
        // A status in the text is told by that status.
        {std::make_exception_ptr(std::runtime_error("Generation failed: 503 - Service Unavailable")),
         FailureWords::of(503)},
        {std::make_exception_ptr(std::runtime_error("POST /api/music answered 404")), FailureWords::of(404)},
        {std::make_exception_ptr(std::runtime_error("the store at 127.0.0.1:8080 refused it (401).")),
         FailureWords::of(401)},
        // The system's own words stay as they are.
        {std::make_exception_ptr(std::runtime_error("Track has no music ID")), "Track has no music ID"},
        {std::make_exception_ptr(std::runtime_error("A playlist with this name already exists")),
         "A playlist with this name already exists"},
        {std::make_exception_ptr(std::runtime_error("A title holds at most 500 characters.")),
         "A title holds at most 500 characters."},
        {std::make_exception_ptr(platform::DocumentStoreError("unavailable", "The store is offline.")),
         "The store is offline."},
        // A sign-in error's code is not for the person; its message is.
        {std::make_exception_ptr(
             platform::AuthError("network-request-failed", "The sign-in service could not be reached.")),
         "The sign-in service could not be reached."},
        {std::make_exception_ptr(
             platform::AuthError("internal-error", "POST http://127.0.0.1:9/v1/token answered 500")),
         FailureWords::of(500)},
        {std::make_exception_ptr(std::runtime_error("Failed to download image: 404")), FailureWords::of(404)},
        // An address, a path or a trace is not for the person.
        {std::make_exception_ptr(std::runtime_error("could not open /home/a/.cache/x: denied")),
         "Something went wrong. Try again."},
        {std::make_exception_ptr(std::runtime_error("Invalid request address: http://x")),
         "Something went wrong. Try again."},
        {std::make_exception_ptr(42), "Something went wrong. Try again."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FailureWords::reasonOf(c.error), c.words);
    EXPECT_EQ(FailureWords::after("Failed to add track: ", FailureWords::reasonOf(std::make_exception_ptr(
                                                               std::runtime_error("PUT /api/docs/x answered 500")))),
              "Failed to add track: The server had a problem. Try again in a moment.");
}
