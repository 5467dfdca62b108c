// The meditation client against a scripted backend on loopback: the header readers,
// generation with its one-at-a-time rule and its failures, history and details,
// the word-timing poll on the virtual clock, the caches and replay.

#include "services/meditation/meditation_service.h"

#include "core/api_client.h"
#include "foundation/values.h"
#include "platform/paths.h"
#include "services/meditation/meditation_stream.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace qm;
using test::HeaderList;
using test::ScriptedStream;

namespace {

QByteArray wordsJson(const QList<std::tuple<QString, double, double>> &words) {
    QVariantList list;
    for (const auto &[word, start, end] : words)
        list << QVariantMap{{"word", word}, {"start", start}, {"end", end}};
    return json::encode(list);
}

class MeditationServiceTest : public test::StoreTest {
protected:
    void SetUp() override {
        qunsetenv(ApiClient::kBaseUrlEnvVar); // a test before may have named another backend
        ApiClient::setEmbeddedBaseUrl(server.baseUrl());
        service.setLogger([this](const QString &line) { lines << line; });
    }
    void TearDown() override {
        ApiClient::setEmbeddedBaseUrl(QString());
        StoreTest::TearDown();
    }
    QString folder() const { return platform::productLocalDir(); }
    QString audioFile(const QString &id) const { return folder() + "/meditation_" + id + ".mp3"; }
    QString stampsFile(const QString &id) const { return folder() + "/meditation_" + id + "_timestamps.json"; }
    void writeFile(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray readFile(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    std::optional<MeditationGenerationResult> generate(int minutes = 10, std::optional<QString> prompt = std::nullopt) {
        return run(service.generateMeditationStream("uid-1", {{"entries", QVariantList{}}}, minutes, prompt));
    }
    // A session of the meditation with id made current.
    void makeCurrent(const QString &id, QList<WordTimestamp> words = {}) {
        MeditationSession session;
        session.docId = id;
        session.title = "T";
        session.wordTimestamps = words;
        service.setCurrentSession(session);
    }

    test::FakeHttpServer server;
    MeditationService service;
    QStringList lines;
};

// ---- records and header readers -------------------------------------------------------

TEST(MeditationRecordsTest, TheCurrentWordFollowsThePosition) {
    MeditationSession session;
    EXPECT_EQ(session.getCurrentWordIndex(500), std::nullopt);
    session.wordTimestamps = {{"a", 0, 1}, {"b", 1.5, 2}};
    struct Case {
        qint64 ms;
        int index;
    };
    for (const Case &c :
         {Case{0, 0}, Case{999, 0}, Case{1000, 0}, Case{1200, 0}, Case{1500, 1}, Case{1999, 1}, Case{3000, 1}})
        EXPECT_EQ(session.getCurrentWordIndex(c.ms), std::optional<int>(c.index)) << c.ms;
    session.wordTimestamps = {{"late", 2, 3}, {"later", 4, 5}};
    EXPECT_EQ(session.getCurrentWordIndex(100), std::optional<int>(0));
    EXPECT_EQ(session.getCurrentWordIndex(3500), std::optional<int>(0));
}

TEST(MeditationRecordsTest, WordTimingTextIsReadLeniently) {
    struct Case {
        QString text;
        QList<WordTimestamp> words;
    };
    const QList<Case> cases = {
        {"", {}},
        {"[]", {}},
        {"null", {}},
        {"{not json", {}},
        {R"({"word":"a"})", {}},
        {R"([{"word":"a","start":0,"end":1}, 3])", {}},
        {R"([{"word":"Breathe,","start":0.5,"end":1.25},{"start":2}])", {{"Breathe,", 0.5, 1.25}, {"", 2, 0}}},
        {R"([{"word":7,"start":1,"end":2}])", {{"7", 1, 2}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(meditation::parseTimestamps(c.text), c.words) << c.text.toStdString();
}

TEST(MeditationRecordsTest, HeaderValuesAreReadAsTheirRulesSay) {
    EXPECT_EQ(meditation::readDuration("312.5", true), 312.5);
    EXPECT_EQ(meditation::readDuration("-4", true), 0);
    EXPECT_EQ(meditation::readDuration("-4", false), -4);
    EXPECT_EQ(meditation::readDuration("soon", false), 0);
    EXPECT_EQ(meditation::readDuration("", true), 0);
    EXPECT_EQ(meditation::readChakras(""), QStringList());
    EXPECT_EQ(meditation::readChakras("heart, throat"), (QStringList{"heart", " throat"}));
    EXPECT_EQ(meditation::readChakras("root"), QStringList{"root"});

    EXPECT_EQ(meditation::decodeUriComponent("Evening%20Calm"), "Evening Calm");
    EXPECT_EQ(meditation::decodeUriComponent("Ca%C3%B1on"), QString::fromUtf8("Cañon"));
    for (const QByteArray &bad : {QByteArray("50%"), QByteArray("%2"), QByteArray("%zz"), QByteArray("%C3")})
        EXPECT_THROW(meditation::decodeUriComponent(bad), MeditationFormatError) << bad.constData();
}

TEST(MeditationRecordsTest, OnlyPlainIdsNameFiles) {
    for (const QString &good : {QString("abc"), QString("A-b_9"), QString(128, 'x')})
        EXPECT_TRUE(meditation::isSafeId(good)) << good.toStdString();
    for (const QString &bad : {QString(""), QString("../x"), QString("a/b"), QString("a b"), QString("a.mp3"),
                               QString(129, 'x'), QString("id%2F"), QString::fromUtf8("é")})
        EXPECT_FALSE(meditation::isSafeId(bad)) << bad.toStdString();
}

TEST(MeditationRecordsTest, RecordsAreWrittenInTheirKeyOrder) {
    MeditationSession session;
    session.docId = "m1";
    EXPECT_EQ(session.toJson().keys(),
              (QStringList{"doc_id", "title", "script", "goal", "duration_seconds", "chakras_targeted", "chakra_colors",
                           "audio_path", "word_timestamps", "created_at", "voice", "speed"}));
    EXPECT_EQ(MeditationHistoryItem().toJson().keys(),
              (QStringList{"doc_id", "title", "goal", "chakras_targeted", "chakra_colors", "created_at",
                           "duration_seconds", "voice", "speed"}));
    const MeditationHistoryItem item = MeditationHistoryItem::fromJson({{"duration_seconds", 90}});
    EXPECT_EQ(item.voice, "nathaniel");
    EXPECT_EQ(item.speed, 0.8);
    EXPECT_EQ(item.durationSeconds, std::optional<double>(90));
    EXPECT_EQ(MeditationHistoryItem::fromJson({{"created_at", "yesterday"}}).createdAt, std::nullopt);
    const MeditationSession copy = session.copyWith({.durationSeconds = 12});
    EXPECT_EQ(copy.durationSeconds, 12);
    EXPECT_EQ(copy.docId, "m1");
    EXPECT_EQ(copy.audioPath, std::nullopt);
}

// ---- voices and status ------------------------------------------------------------------

TEST_F(MeditationServiceTest, VoicesFallBackToTheDefaults) {
    struct Case {
        int status;
        QByteArray body;
        QStringList ids;
    };
    const QList<Case> cases = {
        {500, "{}", {"nathaniel", "allison", "clara", "emily", "theodore"}},
        {200, R"({"voices": "many"})", {"nathaniel", "allison", "clara", "emily", "theodore"}},
        {200,
         R"({"voices": [{"id": "af_heart", "name": "Heart", "recommended": true}, {"id": "b"}]})",
         {"af_heart", "b"}},
    };
    for (const Case &c : cases) {
        server.route("GET", "/meditation/voices").respond(c.status, c.body);
        const QList<VoiceOption> voices = run(service.fetchAvailableVoices());
        QStringList ids;
        for (const VoiceOption &v : voices)
            ids << v.id;
        EXPECT_EQ(ids, c.ids) << c.body.constData();
        EXPECT_EQ(service.availableVoices(), voices);
    }
    EXPECT_TRUE(service.availableVoices()[0].recommended);
    EXPECT_FALSE(service.availableVoices()[1].recommended);
}

TEST_F(MeditationServiceTest, InitReadsVoicesAndStatusOnceForConcurrentCallers) {
    server.route("GET", "/meditation/voices").json(200, QVariantMap{{"voices", QVariantList{}}});
    server.route("GET", "/meditation/tts_status").json(200, QVariantMap{{"ready", true}, {"max_concurrent", 2}});
    auto first = service.init();
    auto second = service.init();
    run(std::move(first));
    run(std::move(second));
    EXPECT_TRUE(service.isInitialised());
    EXPECT_EQ(server.requestsTo("/meditation/voices").size(), 1);
    ASSERT_TRUE(service.ttsStatus());
    EXPECT_TRUE(service.ttsStatus()->ready);
    EXPECT_EQ(service.ttsStatus()->maxConcurrent, 2);
    EXPECT_EQ(service.ttsStatus()->currentQueueSize, 0);

    server.route("GET", "/meditation/tts_status").json(200, QVariantMap{{"ready", "yes"}});
    EXPECT_EQ(run(service.fetchTTSStatus()), std::nullopt);
    EXPECT_TRUE(service.ttsStatus()->ready); // the last good status stays
    service.onClose();
    EXPECT_FALSE(service.isInitialised());
}

// ---- generation -------------------------------------------------------------------------

TEST_F(MeditationServiceTest, AGenerationPublishesTheSessionFromItsHeaders) {
    const HeaderList headers = {
        {"Content-Type", "audio/mpeg"},
        {"X-Meditation-Id", "med_42"},
        {"X-Meditation-Title", "Evening%20Calm"},
        {"X-Meditation-Script", "Breathe%20in."},
        {"X-Meditation-Duration", "240.5"},
        {"X-Meditation-Chakras", "heart,throat"},
        {"X-Meditation-Timestamps", wordsJson({{"Breathe", 0, 0.6}, {"in.", 0.7, 1.4}})},
    };
    server.route("POST", "/meditation/generate_stream").respond(200, QByteArray(4000, 'A'), headers);
    const auto result = generate(4, QString("sleep"));
    ASSERT_TRUE(result);
    const MeditationSession &s = result->session;
    EXPECT_EQ(s.docId, "med_42");
    EXPECT_EQ(s.title, "Evening Calm");
    EXPECT_EQ(s.script, std::optional<QString>("Breathe in."));
    EXPECT_EQ(s.durationSeconds, 240.5);
    EXPECT_EQ(s.chakrasTargeted, (QStringList{"heart", "throat"}));
    EXPECT_EQ(s.wordTimestamps, (QList<WordTimestamp>{{"Breathe", 0, 0.6}, {"in.", 0.7, 1.4}}));
    EXPECT_EQ(s.voice, "nathaniel");
    EXPECT_EQ(s.speed, 0.8);
    EXPECT_EQ(service.currentSession(), std::optional<MeditationSession>(s));
    EXPECT_FALSE(service.isGenerating());
    EXPECT_EQ(service.statusMessage(), "Ready!");
    EXPECT_EQ(result->response->status(), 200);
    EXPECT_TRUE(lines.contains("First word \"Breathe\" at 0 s, last word \"in.\" at 0.7 s"))
        << lines.join('\n').toStdString();

    const auto requests = server.requestsTo("/meditation/generate_stream");
    ASSERT_EQ(requests.size(), 1);
    const auto body = json::decodeOrdered(requests[0].body);
    ASSERT_TRUE(body);
    EXPECT_EQ(body->keys(), (QStringList{"uid", "journal_data", "voice", "speed", "duration", "custom_prompt"}));
    EXPECT_EQ(body->value("duration").toInt(), 4);
    EXPECT_EQ(body->value("custom_prompt").toString(), "sleep");
    EXPECT_TRUE(body->value("journal_data").toMap().contains("entries"));

    // The body is the caller's to read.
    EXPECT_EQ(run(result->response->readAll()).size(), 4000);
}

TEST_F(MeditationServiceTest, MissingHeadersGiveTheirDefaultsAndAnEmptyPromptIsLeftOut) {
    server.route("POST", "/meditation/generate_stream")
        .respond(200, "x", {{"x-meditation-duration", "-3"}, {"x-meditation-timestamps", "{broken"}});
    const auto result = generate(10, QString(""));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->session.title, "Meditation");
    EXPECT_EQ(result->session.script, std::nullopt);
    EXPECT_EQ(result->session.durationSeconds, 0);
    EXPECT_TRUE(result->session.wordTimestamps.isEmpty());
    EXPECT_TRUE(result->session.chakrasTargeted.isEmpty());
    EXPECT_FALSE(server.requestsTo("/meditation/generate_stream")[0].jsonMap().contains("custom_prompt"));
}

TEST_F(MeditationServiceTest, GenerationFailuresGiveNoneWithTheirOwnText) {
    struct Case {
        test::Response response;
        QString status;
    };
    const QList<Case> cases = {
        {test::Response::text(503, "Meditation is not available on this computer."),
         "Error: Generation failed: Meditation is not available on this computer."},
        {test::Response::text(200, "x", {{"x-meditation-title", "50%"}}), "Error: URI malformed"},
        {test::Response::silence(), "Error: Meditation generation timed out"},
    };
    for (const Case &c : cases) {
        server.route("POST", "/meditation/generate_stream").reply(c.response);
        const qint64 before = clock.elapsedMs();
        EXPECT_EQ(generate(), std::nullopt);
        EXPECT_EQ(service.statusMessage(), c.status);
        EXPECT_FALSE(service.isGenerating());
        if (c.response.silent) {
            EXPECT_EQ(clock.elapsedMs() - before, MeditationService::kGenerationHeadTimeoutMs);
        }
    }
    EXPECT_EQ(service.currentSession(), std::nullopt);
}

TEST_F(MeditationServiceTest, OneGenerationAtATime) {
    server.route("POST", "/meditation/generate_stream").respond(200, "x", {{"x-meditation-id", "first"}}).delayed(200);
    auto first = service.generateMeditationStream("u", {}, 5, std::nullopt);
    EXPECT_TRUE(service.isGenerating());
    EXPECT_EQ(run(service.generateMeditationStream("u", {}, 6, std::nullopt)), std::nullopt);
    EXPECT_EQ(run(service.replayMeditation("first", "u")), std::nullopt);
    const auto result = run(std::move(first));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->session.docId, "first");
    EXPECT_EQ(server.requestsTo("/meditation/generate_stream").size(), 1);
    EXPECT_TRUE(lines.contains("Already generating, please wait"));
}

// ---- history and details -------------------------------------------------------------------

TEST_F(MeditationServiceTest, HistoryIsNewestFirstWithUndatedLast) {
    const QVariantList items = {
        QVariantMap{{"doc_id", "old"}, {"created_at", "2026-12-01T08:00:00Z"}},
        QVariantMap{{"doc_id", "undated"}},
        QVariantMap{{"doc_id", "new"}, {"created_at", "2026-12-20T08:00:00Z"}},
    };
    server.route("GET", "/meditation/history").json(200, QVariantMap{{"meditations", items}});
    const auto history = run(service.fetchHistory("u 1"));
    QStringList ids;
    for (const auto &item : history)
        ids << item.docId;
    EXPECT_EQ(ids, (QStringList{"new", "old", "undated"}));
    EXPECT_EQ(service.history().size(), 3);
    const auto request = server.requestsTo("/meditation/history").last();
    EXPECT_EQ(request.queryValue("uid"), "u 1");
    EXPECT_EQ(request.queryValue("limit"), "20");

    server.route("GET", "/meditation/history").respond(500, "{}");
    EXPECT_TRUE(run(service.fetchHistory("u")).isEmpty());
    EXPECT_EQ(service.history().size(), 3);
    EXPECT_FALSE(service.isLoadingHistory());
}

TEST_F(MeditationServiceTest, SessionDetailsTakeTheirDefaults) {
    server.route("GET", "/meditation/session/m7")
        .json(200, QVariantMap{{"meditation",
                                QVariantMap{{"doc_id", "m7"},
                                            {"title", "Morning"},
                                            {"duration_seconds", 60},
                                            {"word_timestamps",
                                             QVariantList{QVariantMap{{"word", "Hi"}, {"start", 0}, {"end", 1}}}}}}});
    const auto session = run(service.getSessionDetails("u", "m7"));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->voice, "af_sarah");
    EXPECT_EQ(session->speed, 0.9);
    EXPECT_EQ(session->durationSeconds, 60);
    EXPECT_EQ(session->audioPath, std::nullopt);
    EXPECT_EQ(session->wordTimestamps, (QList<WordTimestamp>{{"Hi", 0, 1}}));

    server.route("GET", "/meditation/session/m8").json(200, QVariantMap{{"meditation", QVariantMap{{"doc_id", "m8"}}}});
    EXPECT_EQ(run(service.getSessionDetails("u", "m8")), std::nullopt);
    const int before = server.requests().size();
    EXPECT_EQ(run(service.getSessionDetails("u", "../../etc")), std::nullopt);
    EXPECT_EQ(server.requests().size(), before);
}

// ---- word-timing poll --------------------------------------------------------------------

TEST_F(MeditationServiceTest, ThePollPausesGrowAndOnlyABooleanTrueCompletes) {
    makeCurrent("m1");
    int hit = 0;
    server.route("GET", "/meditation/timestamps/m1").handle([&](const test::RecordedRequest &) {
        ++hit;
        if (hit < 3)
            return test::Response::text(404, "{}");
        if (hit < 6)
            return test::Response::text(500, "oops");
        const QVariant words = json::decode(wordsJson({{"One", 0, 0.5}, {"two", 0.5, 1.5}})).value();
        if (hit < 22)
            return test::Response::json(200, QVariantMap{{"word_timestamps", words}, {"complete", "true"}});
        return test::Response::json(200, QVariantMap{{"word_timestamps", words}, {"complete", true}});
    });
    run(service.fetchTimestampsAfterStreaming("u", "m1", true));
    const auto requests = server.requestsTo("/meditation/timestamps/m1");
    ASSERT_EQ(requests.size(), 22);
    EXPECT_EQ(requests[0].queryValue("uid"), "u");
    // Pauses before attempts 2..22: 1 s up to attempt 5, 2 s to attempt 20, then 5 s.
    const QList<qint64> expected = {1000, 1000, 1000, 1000, 2000, 2000, 2000, 2000, 2000, 2000, 2000,
                                    2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000, 5000, 5000};
    for (int i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].clockMs - requests[i - 1].clockMs, expected[i - 1]) << "attempt " << i + 1;
    EXPECT_TRUE(service.generationComplete());
    EXPECT_EQ(service.currentSession()->wordTimestamps.size(), 2);
    EXPECT_EQ(service.currentSession()->durationSeconds, 1.5);
    EXPECT_EQ(json::decode(readFile(stampsFile("m1"))).value().toList().size(), 2);
    EXPECT_FALSE(service.isPolling("m1"));
}

TEST_F(MeditationServiceTest, ASecondPollForTheSameMeditationReturnsAtOnce) {
    makeCurrent("m2");
    server.route("GET", "/meditation/timestamps/m2").respond(404, "{}").delayed(100).respond(404, "{}");
    auto first = service.fetchTimestampsAfterStreaming("u", "m2", true);
    EXPECT_TRUE(service.isPolling("m2"));
    run(service.fetchTimestampsAfterStreaming("u", "m2", true));
    EXPECT_TRUE(lines.contains("Polling already in flight for m2, skipping duplicate"));
    EXPECT_LE(server.requestsTo("/meditation/timestamps/m2").size(), 1);
    // A meditation nobody completes ends at the window with nothing cached.
    const qint64 start = clock.elapsedMs();
    run(std::move(first));
    EXPECT_GE(clock.elapsedMs() - start, MeditationService::kPollWindowMs);
    EXPECT_LT(clock.elapsedMs() - start, MeditationService::kPollWindowMs + 10'000);
    EXPECT_FALSE(QFileInfo::exists(stampsFile("m2")));
    EXPECT_FALSE(service.generationComplete());
}

TEST_F(MeditationServiceTest, AtTheWindowTheBestTimingsSeenAreCached) {
    makeCurrent("m3");
    server.route("GET", "/meditation/timestamps/m3")
        .json(200,
              QVariantMap{{"word_timestamps", json::decode(wordsJson({{"Rest", 0, 2}})).value()}, {"complete", false}});
    run(service.fetchTimestampsAfterStreaming("u", "m3", true));
    EXPECT_EQ(json::decode(readFile(stampsFile("m3"))), json::decode(wordsJson({{"Rest", 0, 2}})));
    EXPECT_FALSE(service.generationComplete());
}

TEST_F(MeditationServiceTest, TimingsOfAnotherMeditationAreCachedButNotApplied) {
    makeCurrent("current", {{"old", 0, 1}});
    writeFile(stampsFile("other"), "not json");
    server.route("GET", "/meditation/timestamps/other")
        .json(200,
              QVariantMap{{"word_timestamps", json::decode(wordsJson({{"New", 0, 3}})).value()}, {"complete", true}});
    run(service.fetchTimestampsAfterStreaming("u", "other"));
    EXPECT_EQ(service.currentSession()->wordTimestamps, (QList<WordTimestamp>{{"old", 0, 1}}));
    EXPECT_EQ(run(service.getCachedTimestamps("other")), (QList<WordTimestamp>{{"New", 0, 3}}));
    EXPECT_TRUE(service.generationComplete());
}

TEST_F(MeditationServiceTest, CachedTimingsApplyFirstWithoutAForcedFetch) {
    makeCurrent("m4");
    writeFile(stampsFile("m4"), wordsJson({{"Cached", 0, 4}}));
    server.route("GET", "/meditation/timestamps/m4")
        .json(200,
              QVariantMap{{"word_timestamps", json::decode(wordsJson({{"Final", 0, 5}})).value()}, {"complete", true}});
    QList<QList<WordTimestamp>> seen;
    QObject::connect(&service, &MeditationService::currentSessionChanged,
                     [&] { seen << service.currentSession()->wordTimestamps; });
    run(service.fetchTimestampsAfterStreaming("u", "m4"));
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], (QList<WordTimestamp>{{"Cached", 0, 4}}));
    EXPECT_EQ(seen[1], (QList<WordTimestamp>{{"Final", 0, 5}}));
}

TEST_F(MeditationServiceTest, AnIdThatCannotNameAFileIsNeverPolledOrCached) {
    for (const QString &id : {QString("../escape"), QString("a/b"), QString("x%2e")}) {
        run(service.fetchTimestampsAfterStreaming("u", id, true));
        EXPECT_EQ(run(service.getCachedAudioPath(id)), std::nullopt);
        EXPECT_EQ(service.audioCacheFile(id), std::nullopt);
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

// ---- replay -----------------------------------------------------------------------------------

TEST_F(MeditationServiceTest, ACachedMeditationReplaysWithoutAskingForAudio) {
    writeFile(audioFile("m5"), QByteArray());
    server.route("GET", "/meditation/session/m5")
        .json(200, QVariantMap{{"meditation", QVariantMap{{"doc_id", "m5"}, {"title", "Cached"}}}});
    const auto session = run(service.replayMeditation("m5", "u"));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->audioPath, std::optional<QString>(audioFile("m5")));
    EXPECT_EQ(session->title, "Cached");
    EXPECT_TRUE(server.requestsTo("/meditation/replay/m5").isEmpty());
    EXPECT_EQ(service.currentSession(), session);
    EXPECT_FALSE(service.isGenerating());
}

TEST_F(MeditationServiceTest, AReplayWritesTheWholeBodyBeforeItCounts) {
    server.route("GET", "/meditation/session/m6").respond(404, "{}");
    server.route("GET", "/meditation/replay/m6")
        .sse(ScriptedStream().raw(QByteArray(3000, 'a')).pause(20).raw(QByteArray(2000, 'b')), 200,
             {{"x-meditation-title", "Night%20Rest"},
              {"x-meditation-duration", "-2"},
              {"x-meditation-chakras", "crown"}});
    const auto session = run(service.replayMeditation("m6", "u"));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->title, "Night%20Rest");
    EXPECT_EQ(session->voice, "af_heart");
    EXPECT_EQ(session->speed, 0.8);
    EXPECT_EQ(session->durationSeconds, -2);
    EXPECT_EQ(session->chakrasTargeted, QStringList{"crown"});
    EXPECT_EQ(session->audioPath, std::optional<QString>(audioFile("m6")));
    EXPECT_EQ(readFile(audioFile("m6")), QByteArray(3000, 'a') + QByteArray(2000, 'b'));
    EXPECT_FALSE(QFileInfo::exists(audioFile("m6") + ".part"));
    EXPECT_EQ(server.requestsTo("/meditation/replay/m6")[0].queryValue("uid"), "u");
}

TEST_F(MeditationServiceTest, ABrokenOrStalledReplayLeavesNoCachedAudio) {
    struct Case {
        ScriptedStream stream;
        HeaderList headers;
        QString status;
        qint64 virtualMs;
    };
    // The drop comes right after the first bytes: the network stack then at times takes
    // it for the end of the body and reports no error, and only the announced length
    // shows the audio is not whole.
    const QList<Case> cases = {
        {ScriptedStream().framing(ScriptedStream::Framing::CloseAtEnd).raw(QByteArray(5000, 'a')).abort(),
         {{"Content-Length", "10000"}},
         "Error: ",
         0},
        {ScriptedStream().raw(QByteArray(5000, 'a')).silence(),
         {},
         "Error: Replay stalled: no audio for 60 seconds",
         MeditationService::kReplaySilenceMs},
    };
    for (const Case &c : cases) {
        server.route("GET", "/meditation/replay/m9").sse(c.stream, 200, c.headers);
        const qint64 before = clock.elapsedMs();
        // Virtual time moves only after real quiet, so the head is read before any limit.
        EXPECT_EQ(run(service.replayMeditation("m9", "u"), 100), std::nullopt);
        EXPECT_TRUE(service.statusMessage().startsWith(c.status)) << service.statusMessage().toStdString();
        EXPECT_FALSE(service.isGenerating());
        EXPECT_FALSE(QFileInfo::exists(audioFile("m9")));
        EXPECT_FALSE(QFileInfo::exists(audioFile("m9") + ".part"));
        EXPECT_EQ(run(service.getCachedAudioPath("m9")), std::nullopt);
        if (c.virtualMs > 0) {
            EXPECT_EQ(clock.elapsedMs() - before, c.virtualMs);
        }
    }
}

TEST_F(MeditationServiceTest, ReplayFailuresSayWhy) {
    server.route("GET", "/meditation/replay/m10").respond(503, "Meditation is not available on this computer.");
    EXPECT_EQ(run(service.replayMeditation("m10", "u")), std::nullopt);
    EXPECT_EQ(service.statusMessage(), "Error: Replay failed: Meditation is not available on this computer.");
    server.route("GET", "/meditation/replay/m10").silent();
    EXPECT_EQ(run(service.replayMeditation("m10", "u")), std::nullopt);
    EXPECT_EQ(service.statusMessage(), "Error: Replay timed out");
    EXPECT_EQ(run(service.replayMeditation("../m10", "u")), std::nullopt);
    EXPECT_EQ(service.statusMessage(), "Error: Invalid meditation id");
}

} // namespace
