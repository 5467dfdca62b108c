// The turn stream against a scripted backend: the body, the "data: " lines, the 409
// retries, the refusals and the silences, on the virtual clock.

#include "features/story/story_turn.h"

#include "foundation/run_context.h"
#include "foundation/values.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

using namespace qm;
using namespace qm::story;
using test::ScriptedStream;

namespace {

class StoryTurnTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 200;
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
    }
    void TearDown() override {
        qunsetenv("QUILLMERE_API_BASE_URL");
        StoreTest::TearDown();
    }
    TurnRequest request() {
        TurnRequest r;
        r.avatarId = "av1";
        r.conversationId = "t1";
        r.entityId = "c1";
        return r;
    }
    // The events handed over, and the failure as its type name and text ("" when none).
    std::pair<QList<QVariantMap>, QString> play(TurnRequest r) {
        auto events = std::make_shared<QList<QVariantMap>>();
        auto failure = std::make_shared<QString>();
        auto task = [](TurnRequest req, std::shared_ptr<QList<QVariantMap>> out,
                       std::shared_ptr<QString> why) -> QCoro::Task<void> {
            try {
                auto running = StoryTurn::run(req, [out](const QVariantMap &e) { out->append(e); }, {});
                co_await std::move(running);
            } catch (const StoryTurnError &e) {
                *why = e.code() + QStringLiteral(": ") + e.detail();
            } catch (const StoryTurnTimeout &) {
                *why = QStringLiteral("timeout");
            } catch (const StoryTransportError &e) {
                *why = QStringLiteral("transport: ") + QString::fromUtf8(e.what());
            }
        };
        run(task(r, events, failure));
        return {*events, *failure};
    }
    test::FakeHttpServer backend;
};

// One event with its closing blank line.
QByteArray line(const QVariantMap &event) { return "data: " + json::encode(event) + "\n\n"; }

} // namespace

TEST(StoryTurnLines, OnlyTheDataOfAJsonObjectCarriesAnEvent) {
    EXPECT_TRUE(StoryTurn::eventOf(R"({"type":"text"})"));
    EXPECT_TRUE(StoryTurn::eventOf(R"(  {"type":"text"}   )"));
    EXPECT_FALSE(StoryTurn::eventOf("    "));
    EXPECT_FALSE(StoryTurn::eventOf("[1, 2]"));
    EXPECT_FALSE(StoryTurn::eventOf("not json"));
}

TEST(StoryTurnLines, OnlyALineBeginningWithDataAndOneBlankCarriesAnEvent) {
    const struct {
        const char *line;
        bool event;
    } cases[] = {
        {R"(data: {"type":"text"})", true},
        {R"(data:    {"type":"text"}  )", true},
        {R"(data:{"type":"text"})", false},
        {R"( data: {"type":"text"})", false},
        {R"(DATA: {"type":"text"})", false},
        {"data:    ", false},
        {"data: [1]", false},
        {"event: text", false},
        {": keep-alive", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StoryTurn::eventOfLine(QString::fromUtf8(c.line)).has_value(), c.event) << c.line;
}

TEST(StoryTurnLines, RefusalsReadTheirSentence) {
    EXPECT_EQ(StoryTurn::refusal(403, R"({"detail": "Private."})").detail(), "Private.");
    EXPECT_EQ(StoryTurn::refusal(403, "").detail(), "This story isn't available to you.");
    EXPECT_EQ(StoryTurn::refusal(503, "x").detail(), "The storyteller is busy. Try again in a moment.");
    EXPECT_EQ(StoryTurn::refusal(429, "").detail(), "The storyteller is busy. Try again in a moment.");
    const StoryTurnError e = StoryTurn::refusal(500, "");
    EXPECT_EQ(e.code(), "http_500");
    EXPECT_EQ(e.detail(), "The story couldn't continue just now. Try again.");
}

TEST_F(StoryTurnTest, EventsArriveInOrderAndNothingAfterDone) {
    backend.route("POST", "/story/turn")
        .sse(ScriptedStream()
                 .raw(line({{"type", "start"}}))
                 .raw(": thinking\n")
                 .raw(line({{"type", "text"}, {"content", "It "}}))
                 .raw("data:{\"type\":\"text\",\"content\":\"still \"}\r\n\r\n")
                 .raw("event: text\n")
                 .raw("data: {\"type\":\"text\",\"content\":\"softly \"}\n"
                      "data: {\"type\":\"text\",\"content\":\"on \"}\r")
                 .raw(line({{"type", "text"}, {"content", "rains."}}))
                 .raw(line({{"type", "done"}, {"reply", QVariantMap{{"id", "r1"}}}}))
                 .raw(line({{"type", "text"}, {"content", "late"}})));
    TurnRequest r = request();
    r.message = "Go";
    r.messageId = "m1";
    r.chosenEnergy = "heart";
    r.settings = StorySettings();
    const auto [events, failure] = play(r);
    EXPECT_EQ(failure, "");
    // A data line without the blank after its colon is ignored; two data lines of one
    // block are two events, each handed over as its line ends.
    ASSERT_EQ(events.size(), 6);
    EXPECT_EQ(events[1].value("content"), "It ");
    EXPECT_EQ(events[2].value("content"), "softly ");
    EXPECT_EQ(events[3].value("content"), "on ");
    EXPECT_EQ(events[4].value("content"), "rains.");
    EXPECT_EQ(events[5].value("type"), "done");
    const auto sent = backend.requestsTo("/story/turn");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].header("accept"), "text/event-stream");
    const QVariantMap body = sent[0].jsonMap();
    EXPECT_EQ(body.value("conversation_id"), "t1");
    EXPECT_EQ(body.value("kind"), "character");
    EXPECT_EQ(body.value("message_id"), "m1");
    EXPECT_EQ(body.value("chosen_energy"), "heart");
    EXPECT_EQ(body.value("settings").toMap().value("intensity"), "honest");
}

TEST_F(StoryTurnTest, ATurnWithoutAMessageSendsOnlyItsFourKeys) {
    backend.route("POST", "/story/turn").sse(ScriptedStream().raw(line({{"type", "error"}, {"message", "no"}})));
    const auto [events, failure] = play(request());
    EXPECT_EQ(events.size(), 1);
    EXPECT_EQ(QStringList(backend.requestsTo("/story/turn")[0].jsonMap().keys()),
              QStringList({"avatar_id", "conversation_id", "entity_id", "kind"}));
}

TEST_F(StoryTurnTest, ThreeBusyAnswersArePausedOverAndAFourthFails) {
    backend.route("POST", "/story/turn")
        .json(409, QVariantMap{{"detail", "busy"}})
        .json(409, QVariantMap{{"detail", "busy"}})
        .json(409, QVariantMap{{"detail", "busy"}})
        .sse(ScriptedStream().raw(line({{"type", "done"}, {"reply", QVariantMap()}})));
    auto [events, failure] = play(request());
    EXPECT_EQ(failure, "");
    EXPECT_EQ(events.size(), 1);
    auto sent = backend.requestsTo("/story/turn");
    ASSERT_EQ(sent.size(), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_GE(sent[i].clockMs - sent[i - 1].clockMs, StoryTurn::kBusyPauseMs);

    test::FakeHttpServer busy;
    qputenv("QUILLMERE_API_BASE_URL", busy.baseUrl().toUtf8());
    busy.route("POST", "/story/turn").json(409, QVariantMap());
    std::tie(events, failure) = play(request());
    EXPECT_EQ(failure, "http_409: The last beat is still being written. Try again in a moment.");
    EXPECT_EQ(busy.requestsTo("/story/turn").size(), 4);
}

TEST_F(StoryTurnTest, KeepAlivesHoldASlowTurnButSilenceFailsIt) {
    backend.route("POST", "/story/turn")
        .sse(ScriptedStream()
                 .raw(line({{"type", "start"}}))
                 .clockPause(60'000)
                 .comment("still here")
                 .clockPause(60'000)
                 // Any line keeps the turn going, also one that carries no event.
                 .raw("event: ping\n")
                 .clockPause(60'000)
                 .raw(line({{"type", "done"}, {"reply", QVariantMap()}})))
        .sse(ScriptedStream().raw(line({{"type", "start"}})).silence());
    auto [events, failure] = play(request());
    EXPECT_EQ(failure, "");
    EXPECT_EQ(events.size(), 2);
    std::tie(events, failure) = play(request());
    EXPECT_EQ(failure, "timeout");
    EXPECT_EQ(events.size(), 1);
}

TEST_F(StoryTurnTest, NoHeadInThirtySecondsIsATimeOutAndABodyCutShortEndsQuietly) {
    backend.route("POST", "/story/turn").silent();
    auto [events, failure] = play(request());
    EXPECT_EQ(failure, "timeout");
    EXPECT_EQ(backend.requestsTo("/story/turn").size(), 1);

    test::FakeHttpServer other;
    qputenv("QUILLMERE_API_BASE_URL", other.baseUrl().toUtf8());
    other.route("POST", "/story/turn")
        .sse(ScriptedStream().raw(line({{"type", "start"}})).raw(line({{"type", "text"}, {"content", "Half"}})))
        .json(403, QVariantMap{{"detail", "Not yours."}});
    std::tie(events, failure) = play(request());
    EXPECT_EQ(failure, "");
    EXPECT_EQ(events.size(), 2);
    std::tie(events, failure) = play(request());
    EXPECT_EQ(failure, "http_403: Not yours.");
}
