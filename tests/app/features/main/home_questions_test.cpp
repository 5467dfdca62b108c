// The first-run answers that go with an analysis, the daily reflection questions from
// the hosted chat model (earlier days' lists kept), the chat mode switch, and the typed
// board questions of the agent chat.

#include "features/main/controller/basic_question_controller.h"
#include "features/main/controller/home_controller.h"

#include "app/features/main/chat_controller_fixture.h"
#include "common/storage_prefs/storage_prefs.h"
#include "foundation/services.h"
#include "foundation/values.h"
#include "platform/kv/preferences_store.h"
#include "support/fake_http_server.h"

using namespace qm;

namespace home_questions_test {

const QVariantList kPrefs{
    QVariantMap{{"question", "How old are you?"}, {"selectedAnswer", "34"}},
    QVariantMap{{"question", "What do you identify as?"}, {"selectedAnswer", "woman"}},
    QVariantMap{{"question", "Tell AI a little bit about yourself. Who are you?"}, {"selectedAnswer", ""}},
};

class HomeQuestionsTest : public test::ChatStoreHelpers {
protected:
    void SetUp() override {
        uid = signIn(QStringLiteral("q_%1@example.com").arg(test::currentTestName().toLower()));
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
        put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Ada"}}}, {"prefs", kPrefs}});
        // The preference store outlives a test: no list of an earlier test stands for today's.
        platform::Platform::instance().preferences().remove(BasicQuestionController::todayKey());
    }
    void TearDown() override {
        Services::instance().remove<HomeController>(QString(), true);
        ChatModeController::resetInstanceForTests();
        qunsetenv("QUILLMERE_API_BASE_URL");
        ChatStoreHelpers::TearDown();
    }
    // Saves n entries of the current avatar one by one, as the journal saves them:
    // each in its day document of the cloud store and in the local copy.
    void storeEntries(int n) {
        for (int i = 0; i < n; ++i)
            run(StoragePrefs::addJournal(
                {QVariantMap{{"id", QString("E%1").arg(i)},
                             {"date", StoragePrefs::isoDateText(Clock::instance().now().addDays(-i))},
                             {"title", "t"},
                             {"entry", QString("entry %1").arg(i)},
                             {"avatar_id", "av1"}}}));
    }
    QVariantMap completion(const QString &content) {
        return {{"choices", QVariantList{QVariantMap{{"message", QVariantMap{{"content", content}}}}}}};
    }
    QString uid;
    test::FakeHttpServer backend;
};

} // namespace home_questions_test

using namespace home_questions_test;

TEST_F(HomeQuestionsTest, AnswersBecomeQuestionToAnswerPairsOrEmptyMaps) {
    const QVariantList prefs{
        QVariantMap{{"question", "Q1"}, {"selectedAnswer", "a"}, {"selectedExtra", "b"}},
        QVariantMap{{"question", "Q2"}, {"selectedAnswer", ""}},
        QVariantMap{{"description", "no question"}, {"selectedAnswer", "x"}},
        QVariantMap{{"questionText", "Q4"}, {"selected", QVariantList{"p", "q"}}},
    };
    const QVariantList answers = HomeController::formatQuestions(prefs);
    ASSERT_EQ(answers.size(), 4);
    EXPECT_EQ(answers.at(0).toMap(), (QVariantMap{{"Q1", "a, b"}}));
    EXPECT_TRUE(answers.at(1).toMap().isEmpty());
    EXPECT_TRUE(answers.at(2).toMap().isEmpty());
    EXPECT_EQ(answers.at(3).toMap(), (QVariantMap{{"Q4", "[\"p\",\"q\"]"}}));
    EXPECT_EQ(HomeController::preferencesMap(answers), (QVariantMap{{"Q1", "a, b"}, {"Q4", "[\"p\",\"q\"]"}}));

    HomeController home;
    const QVariantList stored = run(home.filterAndFormatQuestions());
    EXPECT_EQ(stored.at(0).toMap(), (QVariantMap{{"How old are you?", "34"}}));
    EXPECT_TRUE(stored.at(2).toMap().isEmpty());
}

TEST_F(HomeQuestionsTest, AnAnswerItsMapDoesNotHoldReadsAsNullInThePrompt) {
    // The third answer is empty (an empty map) and the fourth map holds another
    // question; there are no fifth to seventh maps.
    QVariantList prefs = kPrefs;
    prefs << QVariantMap{{"question", "Something else?"}, {"selectedAnswer", "yes"}};
    const QVariantList answers = HomeController::formatQuestions(prefs);
    Analysis a;
    a.entry = QStringLiteral("newest");
    Analysis b;
    b.entry = QStringLiteral("older");
    const QString prompt = BasicQuestionController::buildPrompt(answers, {a, b});
    EXPECT_TRUE(prompt.contains("The user is around 34 years old and identifies as a woman. "));
    EXPECT_TRUE(prompt.contains("This is the users backstory:\n    null\n\n    The user wants to achieve"));
    EXPECT_TRUE(prompt.contains("goals in life:\n    null\n\n    Ensure your tone is  but also"));
    EXPECT_EQ(prompt.count("null"), 2);
    EXPECT_TRUE(prompt.contains("cite knowledge from this field:\n    \n\n    The user wants to fix"));
    EXPECT_TRUE(prompt.contains("past journal entries:newest,older,\n\n    YOUR TASK:"));
}

TEST_F(HomeQuestionsTest, QuestionsAreTheObjectsValuesInTheirOrder) {
    EXPECT_EQ(BasicQuestionController::questionsOf("Sure! ```json\n{\"b\": \"Why?\", \"a\": \"How?\", \"c\": 3, "
                                                   "\"d\": \"When?\"}\n```"),
              (QStringList{"Why?", "How?", "3", "When?"}));
    EXPECT_FALSE(BasicQuestionController::questionsOf("no object here"));
    EXPECT_FALSE(BasicQuestionController::questionsOf("{ not json }"));
    EXPECT_EQ(BasicQuestionController::questionsOf("Here: {}"), QStringList());
}

TEST_F(HomeQuestionsTest, FourEntriesAskNothingFiveAskOnceAndEarlierDaysListsStay) {
    auto &prefs = platform::Platform::instance().preferences();
    prefs.setStringList("2020-01-01", {"old question"});
    storeEntries(4);
    {
        BasicQuestionController questions;
        run(questions.generalQuestionPrompt());
        EXPECT_TRUE(questions.hasTooFewEntries());
        EXPECT_FALSE(questions.isLoading());
        EXPECT_TRUE(backend.requests().isEmpty());
    }
    backend.route("POST", "/inference/v1/chat/completions")
        .json(200, completion("{\"Question 1\": \"Why Monday?\", \"Question 2\": \"What calms you?\", "
                              "\"Question 3\": \"Who helps?\"}"));
    storeEntries(12);
    {
        BasicQuestionController questions;
        run(questions.generalQuestionPrompt());
        EXPECT_FALSE(questions.hasError());
        EXPECT_EQ(questions.questions(), (QStringList{"Why Monday?", "What calms you?", "Who helps?"}));
        ASSERT_EQ(backend.requests().size(), 1);
        const QVariantMap body = backend.requests().first().jsonMap();
        EXPECT_EQ(body.value("model"), BasicQuestionController::kModel);
        const QString prompt = body.value("messages").toList().first().toMap().value("content").toString();
        EXPECT_TRUE(prompt.contains("entry 0,entry 1,"));
        EXPECT_TRUE(prompt.contains("entry 9,"));
        EXPECT_FALSE(prompt.contains("entry 10,"));
    }
    EXPECT_EQ(prefs.get("2020-01-01").toStringList(), QStringList{"old question"});
    EXPECT_EQ(prefs.get(BasicQuestionController::todayKey()).toStringList().size(), 3);
    // A second start the same day asks nothing.
    BasicQuestionController again;
    run(again.generalQuestionPrompt());
    EXPECT_EQ(again.questions().size(), 3);
    EXPECT_EQ(backend.requests().size(), 1);
}

TEST_F(HomeQuestionsTest, AReplyWithoutAnObjectOrARefusalIsAnError) {
    storeEntries(5);
    backend.route("POST", "/inference/v1/chat/completions")
        .json(200, completion("I cannot help with that."))
        .json(502, QVariantMap{{"detail", "no model"}});
    for (int i = 0; i < 2; ++i) {
        BasicQuestionController questions;
        run(questions.generalQuestionPrompt());
        EXPECT_TRUE(questions.hasError());
        EXPECT_FALSE(questions.isLoading());
        EXPECT_TRUE(questions.questions().isEmpty());
    }
    EXPECT_FALSE(platform::Platform::instance().preferences().containsKey(BasicQuestionController::todayKey()));
}

TEST_F(HomeQuestionsTest, AnEmptyObjectIsTheDaysEmptyListAndClearsTheError) {
    storeEntries(5);
    backend.route("POST", "/inference/v1/chat/completions")
        .json(200, completion("I cannot help with that."))
        .json(200, completion("Sure: {}"));
    BasicQuestionController questions;
    run(questions.generalQuestionPrompt());
    ASSERT_TRUE(questions.hasError());
    run(questions.generalQuestionPrompt());
    EXPECT_FALSE(questions.hasError());
    EXPECT_FALSE(questions.isLoading());
    EXPECT_TRUE(questions.questions().isEmpty());
    auto &prefs = platform::Platform::instance().preferences();
    ASSERT_TRUE(prefs.containsKey(BasicQuestionController::todayKey()));
    EXPECT_EQ(prefs.get(BasicQuestionController::todayKey()).typeId(), QMetaType::QStringList);
    // The stored empty list is the day's: a later start asks nothing.
    BasicQuestionController again;
    run(again.generalQuestionPrompt());
    EXPECT_FALSE(again.hasError());
    EXPECT_EQ(backend.requests().size(), 2);
}

TEST_F(HomeQuestionsTest, ChatModeStartsPublicAndEachToggleIsStored) {
    ChatModeController &mode = ChatModeController::instance();
    EXPECT_TRUE(mode.isPublicMode());
    mode.toggleMode();
    EXPECT_FALSE(mode.isPublicMode());
    EXPECT_EQ(platform::Platform::instance().preferences().get(ChatModeController::kKey), QVariant(false));
    ChatModeController::resetInstanceForTests();
    EXPECT_FALSE(ChatModeController::instance().isPublicMode());
    ChatModeController::instance().toggleMode();
    EXPECT_EQ(platform::Platform::instance().preferences().get(ChatModeController::kKey), QVariant(true));
}

namespace home_questions_test {

AgentChatMessage typedGateMessage(const QString &role, const QVariantList &events) {
    AgentChatMessage m;
    m.role = role;
    m.streamingEvents = events;
    return m;
}

QVariantMap gateEvent(const QVariantMap &fields, bool nested) {
    if (nested)
        return {{"type", "flow_gate"}, {"gate", fields}};
    QVariantMap top = fields;
    top.insert("type", "flow_gate");
    return top;
}

} // namespace home_questions_test

TEST_F(HomeQuestionsTest, OnlyTheLatestEditorReviewGateOfTheLastReplyWaitsForATypedAnswer) {
    const QVariantMap typed{{"flow", "editor-review"}, {"activity_id", "lp_1"}, {"status", "pending"}};
    struct Case {
        const char *name;
        QList<AgentChatMessage> messages;
        bool pending;
    };
    QVariantMap error = typed;
    error["status"] = "error";
    QVariantMap noStatus = typed;
    noStatus.remove("status");
    QVariantMap approval = typed;
    approval["approvalId"] = "ap1";
    QVariantMap noActivity = typed;
    noActivity.remove("activity_id");
    QVariantMap otherFlow = typed;
    otherFlow["flow"] = "post-review";
    QVariantMap answered = typed;
    answered["status"] = "approved";
    const QList<Case> cases{
        {"pending, nested", {typedGateMessage("assistant", {gateEvent(typed, true)})}, true},
        {"error, top level", {typedGateMessage("assistant", {gateEvent(error, false)})}, true},
        {"the person spoke last",
         {typedGateMessage("assistant", {gateEvent(typed, true)}), typedGateMessage("user", {})},
         false},
        {"the latest gate is answered",
         {typedGateMessage("assistant", {gateEvent(typed, true), gateEvent(answered, true)})},
         false},
        {"no status reads as cancelled", {typedGateMessage("assistant", {gateEvent(noStatus, true)})}, false},
        {"an approval id", {typedGateMessage("assistant", {gateEvent(approval, true)})}, false},
        {"no activity", {typedGateMessage("assistant", {gateEvent(noActivity, true)})}, false},
        {"another flow", {typedGateMessage("assistant", {gateEvent(otherFlow, true)})}, false},
        {"no messages", {}, false},
        {"a last message of another role", {typedGateMessage("system", {gateEvent(typed, true)})}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = HomeController::pendingTypedGate(c.messages);
        EXPECT_EQ(found.has_value(), c.pending);
        if (found) {
            EXPECT_EQ(found->second, c.messages.size() - 1);
        }
    }
}

TEST_F(HomeQuestionsTest, SettlingGatesChangesEveryGateOfACopyOnly) {
    const QVariantMap nested =
        gateEvent({{"flow", "editor-review"}, {"status", "pending"}, {"selected_option", "old"}}, true);
    const QVariantMap top = gateEvent({{"flow", "editor-review"}, {"status", "pending"}}, false);
    const AgentChatMessage original = typedGateMessage("assistant", {QVariantMap{{"type", "text"}}, nested, top});
    const AgentChatMessage settled = HomeController::withGateStatus(original, "approved", QStringLiteral("Ship it"));
    const QVariantList events = *settled.streamingEvents;
    EXPECT_EQ(events.at(0).toMap(), (QVariantMap{{"type", "text"}}));
    EXPECT_EQ(events.at(1).toMap().value("gate").toMap().value("status"), "approved");
    EXPECT_EQ(events.at(1).toMap().value("gate").toMap().value("selected_option"), "Ship it");
    EXPECT_EQ(events.at(2).toMap().value("status"), "approved");
    EXPECT_EQ(original.streamingEvents->at(1).toMap(), nested);

    const AgentChatMessage resolved = HomeController::withGateStatus(original, "resolved");
    EXPECT_EQ(resolved.streamingEvents->at(1).toMap().value("gate").toMap().value("selected_option"), "old");
    AgentChatMessage bare;
    bare.role = "assistant";
    EXPECT_EQ(HomeController::withGateStatus(bare, "approved").streamingEvents,
              std::optional<QVariantList>(QVariantList{}));
}
