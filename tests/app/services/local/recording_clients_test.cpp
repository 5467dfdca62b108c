#include "services/local/media/recording_clients.h"

#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class RecordingClientsTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 150;
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
        signIn("transcripts@example.com");
    }
    static constexpr const char *kTranscribe = "/api/v1/recordings/r1/segments/s1/transcribe";
    static constexpr const char *kTag = "/api/v1/recordings/r1/segments/s1/transcripts/t1/tag-turn";
    test::FakeHttpServer backend;
};

TEST_F(RecordingClientsTest, TranscriptionAnswersBecomeOutcomes) {
    struct Case {
        int status;
        QByteArray body;
        TranscribeOutcome outcome;
        std::optional<QString> message;
    };
    const QList<Case> cases{
        {202, "{\"job\": 1}", TranscribeOutcome::accepted, std::nullopt},
        {200, "", TranscribeOutcome::alreadyDone, std::nullopt},
        {404, "", TranscribeOutcome::notReady,
         QString::fromUtf8("Audio is not ready yet \u2014 try again in a moment.")},
        {409, "", TranscribeOutcome::alreadyProcessing, QString("This segment is already being transcribed.")},
        {422, "{\"detail\": \"Klingon is not offered\"}", TranscribeOutcome::unsupportedLanguage,
         QString("Klingon is not offered")},
        {422, "", TranscribeOutcome::unsupportedLanguage, QString("That language is not supported.")},
        {201, "{\"message\": null, \"error\": \"odd\"}", TranscribeOutcome::failed, QString("odd")},
        {201, "", TranscribeOutcome::failed, QString("Transcription failed (201).")},
        {500, "<html>oops</html>", TranscribeOutcome::failed, QString("Transcription failed (500).")},
    };
    for (const Case &c : cases) {
        backend.clearRoutes();
        backend.route("POST", kTranscribe).respond(c.status, c.body);
        const TranscribeResponse r =
            run(RecordingTranscriptionClient::requestSegmentTranscription("r1", "s1", QString(), 5000, "auto", 0));
        EXPECT_EQ(r.outcome, c.outcome) << c.status;
        EXPECT_EQ(r.message, c.message) << c.status;
    }
    EXPECT_EQ(backend.requestsTo(kTranscribe).last().jsonMap(),
              (QVariantMap{{"language", "auto"}, {"startMs", 0}, {"endMs", 5000}}));
    run(RecordingTranscriptionClient::requestSegmentTranscription("r1", "s1", QString("https://a"), 9, "de", 1, true));
    EXPECT_EQ(
        backend.requestsTo(kTranscribe).last().jsonMap(),
        (QVariantMap{{"language", "de"}, {"startMs", 1}, {"endMs", 9}, {"audioUrl", "https://a"}, {"force", true}}));
    EXPECT_TRUE(backend.requestsTo(kTranscribe).last().header("authorization").startsWith("Bearer "));

    qputenv("QUILLMERE_API_BASE_URL", "http://127.0.0.1:1");
    const TranscribeResponse unreachable =
        run(RecordingTranscriptionClient::requestSegmentTranscription("r1", "s1", std::nullopt, 1, "auto", 0));
    EXPECT_EQ(unreachable.outcome, TranscribeOutcome::failed);
    EXPECT_EQ(unreachable.message, "Could not reach the transcription service.");
}

TEST_F(RecordingClientsTest, SpeakerTagsGiveTheAnswerAnErrorCodeOrNothing) {
    struct Case {
        int status;
        QByteArray body;
        std::optional<QVariantMap> result;
    };
    const QList<Case> cases{
        {200, "{\"turns\": []}", QVariantMap{{"turns", QVariantList{}}}},
        {200, "[1]", std::nullopt},
        {400, "{\"detail\": {\"error\": \"voice_not_ready\"}}", QVariantMap{{"error", "voice_not_ready"}}},
        {403, "", std::nullopt},
        {403, "{\"other\": 1}", QVariantMap{{"error", "tag_failed"}}},
        {403, "{\"detail\": \"no\"}", std::nullopt},
    };
    for (const Case &c : cases) {
        backend.clearRoutes();
        backend.route("POST", kTag).respond(c.status, c.body);
        EXPECT_EQ(run(RecordingSpeakerClient::tagTurn(true, std::nullopt, "r1", "s1", "t1", 3)), c.result) << c.status;
    }
    const QVariantMap sent = backend.requestsTo(kTag).last().jsonMap();
    EXPECT_EQ(sent.value("turnIndex"), 3);
    EXPECT_TRUE(sent.contains("label") && sent.value("label").isNull());
    EXPECT_TRUE(sent.contains("speakerId") && sent.value("speakerId").isNull());
    EXPECT_EQ(sent.value("isSelf"), true);
}

} // namespace
