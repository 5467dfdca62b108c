// The person's words for a failed call: never an address, a status code or a raw
// body; the embedded backend's "not served here" said as what it is; a short sentence
// of the server's own kept, a technical one left out.

#include "core/failure_words.h"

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
