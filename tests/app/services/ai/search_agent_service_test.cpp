#include "services/ai/search_agent_service.h"

#include "../agent/agent_test_support.h"
#include "core/api_client.h"
#include "foundation/values.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

using namespace qm;
using qm::test::Response;

namespace {

QCoro::Task<QVariantList> giveEntries(std::shared_ptr<QVariantList> entries, std::shared_ptr<int> calls) {
    ++*calls;
    co_return QVariantList(*entries);
}

class SearchAgentServiceTest : public qm::test::AgentBackendTest {
protected:
    void SetUp() override {
        AgentBackendTest::SetUp();
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        SearchAgentService::resetFullJournalMarkForTests();
    }
    void TearDown() override {
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        AgentBackendTest::TearDown();
    }

    std::shared_ptr<QVariantList> cached = std::make_shared<QVariantList>();
    std::shared_ptr<QVariantList> full = std::make_shared<QVariantList>();
    std::shared_ptr<int> cachedReads = std::make_shared<int>(0);
    std::shared_ptr<int> fullReads = std::make_shared<int>(0);
    SearchAgentService service{[c = cached, n = cachedReads]() { return giveEntries(c, n); },
                               [f = full, n = fullReads]() { return giveEntries(f, n); }};

    QVariantMap lastBody(const QString &path) const {
        const auto reqs = server.requestsTo(path);
        return reqs.isEmpty() ? QVariantMap{} : reqs.last().jsonMap();
    }
};

} // namespace

TEST_F(SearchAgentServiceTest, SteerSendsTheTrimmedMessageWithTheToken) {
    server.route("POST", "/api/agent/steer").json(200, QVariantMap{{"steered", true}});
    EXPECT_TRUE(run(service.steerRunningTurn("c_1", "  shorter please ")));
    const auto reqs = server.requestsTo("/api/agent/steer");
    ASSERT_EQ(reqs.size(), 1);
    EXPECT_EQ(reqs[0].jsonMap(), (QVariantMap{{"message", "shorter please"}, {"conversation_id", "c_1"}}));
    EXPECT_TRUE(reqs[0].header("authorization").startsWith("Bearer "));
    EXPECT_EQ(reqs[0].header("content-type"), "application/json");

    EXPECT_TRUE(run(service.steerRunningTurn("", "more")));
    EXPECT_EQ(lastBody("/api/agent/steer"), (QVariantMap{{"message", "more"}}));

    EXPECT_FALSE(run(service.steerRunningTurn("c_1", "   ")));
    EXPECT_EQ(server.requestsTo("/api/agent/steer").size(), 2);
}

TEST_F(SearchAgentServiceTest, SteerIsFalseUnlessTheBackendSaysSteered) {
    server.route("POST", "/api/agent/steer")
        .json(200, QVariantMap{{"steered", "true"}})
        .json(200, QVariantList{true})
        .json(500, QVariantMap{{"steered", true}});
    EXPECT_FALSE(run(service.steerRunningTurn("c", "a")));
    EXPECT_FALSE(run(service.steerRunningTurn("c", "b")));
    EXPECT_FALSE(run(service.steerRunningTurn("c", "c")));
}

TEST_F(SearchAgentServiceTest, TurnControlGivesUpAfterSixSeconds) {
    server.route("POST", "/api/agent/steer").reply(Response::silence());
    server.route("POST", "/api/agent/cancel").reply(Response::silence());
    server.route("POST", "/api/ai-agent/tasks/stop").reply(Response::silence());
    const qint64 start = clock.elapsedMs();
    EXPECT_FALSE(run(service.steerRunningTurn("c", "a")));
    EXPECT_EQ(clock.elapsedMs() - start, 6000);
    EXPECT_EQ(run(service.requestTurnStop(QString("c"), std::nullopt)), TurnStopResult::unreached());
    EXPECT_EQ(run(service.stopDelegatedTasks("c")), 0);
    EXPECT_EQ(clock.elapsedMs() - start, 18000);
}

TEST_F(SearchAgentServiceTest, WithoutASignedInPersonNothingIsSent) {
    run(platform::Platform::instance().auth().signOut());
    EXPECT_FALSE(run(service.steerRunningTurn("c", "a")));
    EXPECT_EQ(run(service.requestTurnStop(QString("c"), QString("r"))), TurnStopResult::unreached());
    EXPECT_EQ(run(service.stopDelegatedTasks("c")), 0);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(SearchAgentServiceTest, StopAnswersAreRead) {
    struct Case {
        const char *name;
        Response answer;
        TurnStopResult expected;
    };
    const Case cases[] = {
        {"only cancelled", Response::json(200, QVariantMap{{"cancelled", true}}), {true, true, "stopped", ""}},
        {"not cancelled, no state",
         Response::json(200, QVariantMap{{"cancelled", false}}),
         {true, false, "not_running", ""}},
        {"state and device trimmed",
         Response::json(200, QVariantMap{{"cancelled", true}, {"state", "  stopping "}, {"device", " Studio PC "}}),
         {true, true, "stopping", "Studio PC"}},
        {"a list body", Response::json(200, QVariantList{1, 2}), {true, false, "", ""}},
        {"not JSON", Response::text(200, "ok"), {false, false, "", ""}},
        {"another status", Response::json(409, QVariantMap{{"cancelled", true}}), {false, false, "", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", "/api/agent/cancel").reply(c.answer);
        EXPECT_EQ(run(service.requestTurnStop(QString("c_9"), QString(" run_1 "))), c.expected);
    }
    EXPECT_EQ(
        lastBody("/api/agent/cancel"),
        (QVariantMap{{"conversation_id", "c_9"}, {"scope", "turn"}, {"stop_delegated", true}, {"run_id", "run_1"}}));
}

TEST_F(SearchAgentServiceTest, CancelRunningTurnAsksWithoutARunId) {
    server.route("POST", "/api/agent/cancel").json(200, QVariantMap{{"cancelled", true}});
    EXPECT_TRUE(run(service.cancelRunningTurn("c_2")));
    EXPECT_EQ(lastBody("/api/agent/cancel"),
              (QVariantMap{{"conversation_id", "c_2"}, {"scope", "turn"}, {"stop_delegated", true}}));
}

TEST(SearchAgentServiceRules, CancelBody) {
    EXPECT_EQ(SearchAgentService::cancelBody(QString("  "), QString("  ")),
              (QVariantMap{{"scope", "turn"}, {"stop_delegated", true}}));
    EXPECT_EQ(SearchAgentService::cancelBody(std::nullopt, QString(" r ")),
              (QVariantMap{{"scope", "turn"}, {"stop_delegated", true}, {"run_id", "r"}}));
}

TEST_F(SearchAgentServiceTest, StoppedTasksCountOnlyAWholeNumber) {
    server.route("POST", "/api/ai-agent/tasks/stop")
        .json(200, QVariantMap{{"stopped", 3}})
        .json(200, QVariantMap{{"stopped", 2.5}})
        .json(200, QVariantMap{{"stopped", "4"}});
    EXPECT_EQ(run(service.stopDelegatedTasks("c_3")), 3);
    EXPECT_EQ(lastBody("/api/ai-agent/tasks/stop"), (QVariantMap{{"conversation_id", "c_3"}}));
    EXPECT_EQ(run(service.stopDelegatedTasks("")), 0);
    EXPECT_EQ(lastBody("/api/ai-agent/tasks/stop"), QVariantMap{});
    EXPECT_EQ(run(service.stopDelegatedTasks("c_3")), 0);
}

TEST_F(SearchAgentServiceTest, ModelsCatalogue) {
    const QVariantMap catalogue{{"models", QVariantList{QVariantMap{{"id", "m1"}}}}, {"default", "m1"}};
    server.route("GET", "/api/ai-agent/models").json(200, catalogue).json(503, QVariantMap{});
    EXPECT_EQ(run(service.fetchModels()), catalogue);
    EXPECT_EQ(server.requestsTo("/api/ai-agent/models")[0].header("accept"), "application/json");
    EXPECT_FALSE(run(service.fetchModels()).has_value());
}

TEST_F(SearchAgentServiceTest, JournalOpenersFromTheNewestEntries) {
    *cached = {QVariantMap{{"id", "undated1"}, {"entry", "no date"}},
               QVariantMap{{"id", "d1"}, {"entry", "  A calm walk "}, {"date", "2026-01-02T10:00:00.000Z"}},
               QVariantMap{{"id", "undated2"}, {"entry", "   "}},
               QVariantMap{{"id", "secret"}, {"entry", "x"}, {"encrypted", true}, {"date", "2026-02-01T00:00:00Z"}}};
    server.route("POST", "/api/journal-questions/generate-questions")
        .json(200, QVariantMap{{"questions", QVariantList{"Q1", "Q2", "Q3", "Q4"}}});
    const auto openers = run(service.generateJournalQuestions(QString("Be kind"), "Nova", std::nullopt, "u1_a1"));
    ASSERT_TRUE(openers.has_value());
    EXPECT_EQ(openers->questions, (QStringList{"Q1", "Q2", "Q3"}));
    EXPECT_TRUE(openers->personalized);
    EXPECT_EQ(openers->fingerprint, "3:d1");

    const auto req = server.requestsTo("/api/journal-questions/generate-questions").last();
    EXPECT_EQ(req.header("user-id"), "u1_a1");
    const QVariantMap body = req.jsonMap();
    EXPECT_EQ(body["count"], 3);
    EXPECT_EQ(body["agentName"], "Nova");
    EXPECT_EQ(body["agentBrief"], "Be kind");
    const QVariantList context = json::decode(body["journalContext"].toString().toUtf8())->toList();
    ASSERT_EQ(context.size(), 2);
    EXPECT_EQ(context[0].toMap()["content"], "A calm walk");
    EXPECT_EQ(context[0].toMap()["date"], "2026-01-02T10:00:00.000Z");
    EXPECT_EQ(context[1].toMap()["content"], "no date");
    EXPECT_EQ(context[1].toMap()["date"], isoString(clock.now()));

    // The same journal again: the cached openers stand, nothing is sent.
    EXPECT_FALSE(run(service.generateJournalQuestions(std::nullopt, "Nova", QString("3:d1"), "u1_a1")).has_value());
    EXPECT_EQ(server.requestsTo("/api/journal-questions/generate-questions").size(), 1);
}

TEST_F(SearchAgentServiceTest, TheFullJournalIsReadOncePerProcess) {
    *full = {QVariantMap{{"id", "f1"}, {"entry", "from the cloud"}}};
    EXPECT_EQ(run(service.recentJournalForOpeners()).size(), 1);
    EXPECT_EQ(run(service.recentJournalForOpeners()).size(), 0);
    EXPECT_EQ(*fullReads, 1);
    EXPECT_EQ(*cachedReads, 2);
}

TEST_F(SearchAgentServiceTest, OpenersFallBackAndAreNotPersonalized) {
    *cached = {QVariantMap{{"id", "e1"}, {"entry", "x"}, {"encrypted", true}}};
    server.route("POST", "/api/journal-questions/generate-questions")
        .json(200, QVariantMap{{"questions", QVariantList{"Q1"}}})
        .json(200, QVariantMap{{"questions", QVariantList{" " + SearchAgentService::genericOpeners()[0] + " ",
                                                          SearchAgentService::genericOpeners()[1],
                                                          SearchAgentService::genericOpeners()[2]}}})
        .json(429, QVariantMap{})
        .json(200, QVariantMap{{"questions", "nope"}});
    // All entries encrypted: empty journal, so not personalized.
    auto openers = run(service.generateJournalQuestions(std::nullopt, "", std::nullopt, "s"));
    EXPECT_EQ(openers->fingerprint, "empty");
    EXPECT_FALSE(openers->personalized);
    EXPECT_EQ(openers->questions, QStringList{"Q1"});
    EXPECT_FALSE(server.requestsTo("/api/journal-questions/generate-questions").last().jsonMap().contains("agentName"));

    *cached = {QVariantMap{{"id", "e2"}, {"entry", "a real entry"}}};
    openers = run(service.generateJournalQuestions(std::nullopt, "", std::nullopt, "s"));
    EXPECT_FALSE(openers->personalized); // the generic set, even with a journal

    for (const char *what : {"rate limited", "not a list"}) {
        SCOPED_TRACE(what);
        openers = run(service.generateJournalQuestions(std::nullopt, "", std::nullopt, "s"));
        EXPECT_EQ(*openers, (AgentOpeners{SearchAgentService::genericOpeners(), false, "1:e2"}));
    }
}

TEST_F(SearchAgentServiceTest, OpenersCacheKeepsOnlyPersonalizedAndClearsOnlyItsKeys) {
    auto &prefs = platform::Platform::instance().preferences();
    prefs.setString("unrelated_key", "keep me");
    SearchAgentService::writeCachedOpeners("u1_a1", "ag", AgentOpeners{{"Q1", "  "}, true, "2:x"});
    SearchAgentService::writeCachedOpeners("u1_a1", "other", AgentOpeners{{"Q1"}, false, "2:x"});
    EXPECT_TRUE(prefs.containsKey("agent_openers_u1_a1_ag"));
    EXPECT_FALSE(prefs.containsKey("agent_openers_u1_a1_other"));
    const QVariantMap stored = json::decode(prefs.getString("agent_openers_u1_a1_ag")->toUtf8())->toMap();
    EXPECT_EQ(stored["generatedAt"], isoString(clock.now()));
    EXPECT_EQ(SearchAgentService::readCachedOpeners("u1_a1", "ag"), (AgentOpeners{{"Q1"}, true, "2:x"}));

    prefs.setString("agent_openers_blank_ag", R"({"questions":["  ",""],"fingerprint":"1:a"})");
    prefs.setString("agent_openers_list_ag", "[1]");
    EXPECT_FALSE(SearchAgentService::readCachedOpeners("blank", "ag").has_value());
    EXPECT_FALSE(SearchAgentService::readCachedOpeners("list", "ag").has_value());
    EXPECT_FALSE(SearchAgentService::readCachedOpeners("missing", "ag").has_value());

    SearchAgentService::clearCachedOpeners();
    for (const QString &key : prefs.keys())
        EXPECT_FALSE(key.startsWith("agent_openers_")) << key.toStdString();
    EXPECT_EQ(prefs.getString("unrelated_key"), QString("keep me"));
}

TEST_F(SearchAgentServiceTest, AnalysisQuestionsOverTheWireAndTheirFallback) {
    server.route("POST", "/api/journal-questions/generate-analysis-questions")
        .json(200, QVariantMap{{"questions", QVariantList{"A1", "A2", "A3", "A4"}}})
        .json(500, QVariantMap{});
    const QVariantList energies{QVariantMap{{"name", "Heart"}}};
    EXPECT_EQ(run(service.generateAnalysisQuestions("deep", energies, QStringList{"Joy"}, "entry text",
                                                    QStringList{"t"}, std::nullopt, QString("u1"))),
              (QStringList{"A1", "A2", "A3"}));
    const auto req = server.requestsTo("/api/journal-questions/generate-analysis-questions").last();
    EXPECT_EQ(req.header("user-id"), "u1");
    QVariantMap body = req.jsonMap();
    ASSERT_TRUE(body.contains("title"));
    EXPECT_TRUE(body.take("title").isNull());
    EXPECT_EQ(body, (QVariantMap{{"journal_entry", "entry text"},
                                 {"analysis", "deep"},
                                 {"count", 3},
                                 {"emotions", QVariantList{"Joy"}},
                                 {"tags", QVariantList{"t"}},
                                 {"chakras", energies}}));
    EXPECT_EQ(run(service.generateAnalysisQuestions("deep", std::nullopt, QStringList{"Anger"}, "e", std::nullopt,
                                                    QString("T"), std::nullopt))
                  .first(),
              "What is this anger pattern trying to tell me right now?");
}

TEST(SearchAgentServiceRules, AnalysisFallbackQuestions) {
    struct Case {
        std::optional<QVariantList> energies;
        std::optional<QStringList> emotions;
        const char *first;
    };
    const Case cases[] = {
        {std::nullopt, QStringList{"Grief", "Joy"}, "What is this grief pattern trying to tell me right now?"},
        {QVariantList{QVariantMap{{"name", "Throat  CHAKRA"}}}, QStringList{},
         "How is my Throat energy affecting decisions in my daily life?"},
        {QVariantList{QVariantMap{{"name", " chakras "}}}, std::nullopt,
         "How is my energy affecting decisions in my daily life?"},
        {QVariantList{QVariantMap{{"name", "   "}}}, std::nullopt,
         "How is my energy pattern affecting decisions in my daily life?"},
        {QVariantList{QVariantMap{{"color", "red"}}}, std::nullopt,
         "What real-life pattern is this analysis showing me right now?"},
        {std::nullopt, std::nullopt, "What real-life pattern is this analysis showing me right now?"},
    };
    for (const Case &c : cases) {
        const QStringList q = SearchAgentService::analysisFallbackQuestions(c.energies, c.emotions);
        EXPECT_EQ(q, (QStringList{c.first, "How can I turn this insight into my next viral post angle?",
                                  "What should I learn next to grow faster from this stage?"}));
    }
}

TEST(SearchAgentServiceRules, FingerprintAndGenericSet) {
    EXPECT_EQ(SearchAgentService::journalFingerprint({}), "empty");
    EXPECT_EQ(SearchAgentService::journalFingerprint({QVariantMap{}, QVariantMap{}}), "2:");
    EXPECT_FALSE(SearchAgentService::isGenericSet(SearchAgentService::genericOpeners().mid(0, 2)));
    EXPECT_EQ(RateLimitException("Slow down", 429).toString(), "RateLimitException: Slow down");
}
