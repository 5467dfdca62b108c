// The agent chat controller's second sends, starter questions and shown model choice,
// over a scripted agent loop, the embedded document store and the virtual clock:
// editing and resending, retrying a failed turn and an unanswered message through the
// one guard, the retry of a failed media step, cleaning and showing openers, and the
// label and effort the model pickers show.

#include "features/main/controller/search_agent_controller.h"

#include "app/features/main/chat_controller_fixture.h"
#include "common/storage_prefs/model_choice.h"
#include "foundation/values.h"
#include "platform/kv/preferences_store.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/ai/search_agent_service.h"

using namespace qm;

namespace {

AgentChatMessage userOrAnswer(const QString &role, const QString &content,
                              QList<ChatMediaAttachment> attachments = {}) {
    AgentChatMessage m;
    m.id = role + QLatin1Char('_') + content;
    m.role = role;
    m.content = content;
    if (!attachments.isEmpty())
        m.mediaAttachments = attachments;
    return m;
}

ChatMediaAttachment picture(const QString &url) {
    ChatMediaAttachment a;
    a.type = QStringLiteral("image");
    a.url = url;
    return a;
}

QStringList urlsOf(const QList<ChatMediaAttachment> &attachments) {
    QStringList urls;
    for (const ChatMediaAttachment &a : attachments)
        urls << a.url;
    return urls;
}

class ResendTest : public test::ChatControllerFixture {};

} // namespace

TEST_F(ResendTest, EditingCutsTheThreadAtTheMessageAndSendsOnce) {
    run(controller->submitQuery(QStringLiteral("First")));
    run(controller->submitQuery(QStringLiteral("Second")));
    ASSERT_EQ(controller->currentConversation()->messages.size(), 4);
    // An index past the end does nothing.
    controller->editAndResendMessage(4, QStringLiteral("Nope"));
    pass(100);
    EXPECT_EQ(loop->runs.size(), 2u);

    controller->editAndResendMessage(0, QStringLiteral("  Brand new  "));
    EXPECT_TRUE(controller->resendInFlight());
    // A second edit while the first one runs does nothing.
    controller->editAndResendMessage(0, QStringLiteral("Again"));
    until([&] { return !controller->resendInFlight(); });
    EXPECT_EQ(loop->runs.size(), 3u);
    const auto &messages = controller->currentConversation()->messages;
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).content, QStringLiteral("Brand new"));
    EXPECT_EQ(messages.at(1).content, QStringLiteral("Answer to Brand new"));
    const auto saved = run(AgentChatStorageService::loadConversation(controller->conversationId()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->messages.size(), 2);
}

TEST_F(ResendTest, AFailedTurnIsRetriedOnceWithItsPictures) {
    // No agent on this computer: the turn cannot start and its text and picture come back.
    controller->setDesktopAgent(nullptr);
    run(controller->submitQuery(QStringLiteral("Look at this"), {picture("https://e.com/a.png")}));
    ASSERT_FALSE(controller->errorText().isEmpty());
    ASSERT_EQ(controller->failedQuery(), QStringLiteral("Look at this"));

    controller->setDesktopAgent(service);
    run(controller->retryLastTurn());
    EXPECT_TRUE(controller->errorText().isEmpty());
    EXPECT_TRUE(controller->failedQuery().isEmpty());
    EXPECT_EQ(loop->runs.size(), 1u);
    EXPECT_TRUE(controller->pendingAttachments().isEmpty());
    const auto &messages = controller->currentConversation()->messages;
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).content, QStringLiteral("Look at this"));
    EXPECT_EQ(urlsOf(messages.at(0).mediaAttachments.value_or(QList<ChatMediaAttachment>())),
              QStringList{"https://e.com/a.png"});
    EXPECT_EQ(messages.at(1).content, QStringLiteral("Answer to Look at this"));
    // Nothing failed any more: a second retry sends nothing.
    run(controller->retryLastTurn());
    EXPECT_EQ(loop->runs.size(), 1u);
}

TEST_F(ResendTest, AMessageWithoutAnAnswerIsOfferedAfterNinetySeconds) {
    AgentChatConversation c;
    c.id = SearchAgentController::newConversationId();
    c.title = QStringLiteral("Left");
    c.createdAt = Clock::instance().now();
    c.updatedAt = c.createdAt;
    c.userId = uid;
    AgentChatMessage asked =
        AgentChatConversation::createMessage(QStringLiteral("Still there?"), c.id, QStringLiteral("user"));
    c.messages.append(asked);
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(c)));
    ASSERT_TRUE(run(controller->loadConversation(c.id)));
    pass(89'000);
    EXPECT_FALSE(controller->unansweredMessage().has_value());
    pass(1'000);
    ASSERT_TRUE(controller->unansweredMessage().has_value());
    EXPECT_EQ(controller->unansweredMessageMap().value("text").toString(), QStringLiteral("Still there?"));

    run(controller->retryUnansweredMessage());
    EXPECT_EQ(loop->runs.size(), 1u);
    const auto &messages = controller->currentConversation()->messages;
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).content, QStringLiteral("Still there?"));
    EXPECT_EQ(messages.at(1).content, QStringLiteral("Answer to Still there?"));
    EXPECT_FALSE(controller->unansweredMessage().has_value());
}

TEST_F(ResendTest, AFailedMediaStepIsCheckedInTheLedgerBeforeItIsAskedAgain) {
    run(controller->submitQuery(QStringLiteral("Draw a fox")));
    // No ledger entry: the prompt is offered again.
    EXPECT_EQ(run(controller->resolveRetryOrGetPrompt(QStringLiteral("exec_1"), QString())),
              std::optional<QString>("Draw a fox"));
    // The ledger says it was made after all: nothing is asked again and it is delivered.
    put(QStringLiteral("users/%1/generated_media/exec_1").arg(uid),
        {{"status", "COMPLETED"}, {"url", "https://e.com/fox.png"}, {"type", "image"}});
    EXPECT_EQ(run(controller->resolveRetryOrGetPrompt(QStringLiteral("exec_1"), QString())), std::nullopt);
    EXPECT_TRUE(controller->isDelivered(QStringLiteral("exec_1")));
    // Still running: followed again, nothing asked.
    put(QStringLiteral("generation_processes/exec_2"), {{"status", "processing"}});
    EXPECT_EQ(run(controller->resolveRetryOrGetPrompt(QStringLiteral("exec_2"), QStringLiteral("music"))),
              std::nullopt);
    EXPECT_TRUE(controller->pendingMediaGenerations().contains(QStringLiteral("exec_2")));
    // A process that failed: the prompt again.
    put(QStringLiteral("generation_processes/exec_3"), {{"status", "Timed_Out"}});
    EXPECT_EQ(run(controller->resolveRetryOrGetPrompt(QStringLiteral("exec_3"), QString())),
              std::optional<QString>("Draw a fox"));
}

TEST(ResendRules, PlanningARetry) {
    const auto pic = picture("https://e.com/p.png");
    const auto uploading = picture(" ");
    struct Case {
        QList<AgentChatMessage> messages;
        QList<ChatMediaAttachment> fallback;
        QStringList sent;
        int kept;
    };
    const QList<Case> cases{
        // An empty answer and the person's message are dropped; the message's picture goes.
        {{userOrAnswer("user", "Hi"), userOrAnswer("user", "Q", {pic, uploading}), userOrAnswer("assistant", "")},
         {},
         {"https://e.com/p.png"},
         1},
        // No answer yet: the message itself is dropped and sent again.
        {{userOrAnswer("user", "Q", {pic})}, {}, {"https://e.com/p.png"}, 0},
        // An answer to another prompt stays; the fallback goes.
        {{userOrAnswer("user", "Other"), userOrAnswer("assistant", "Reply")},
         {pic, uploading},
         {"https://e.com/p.png"},
         2},
        // An answer to this prompt is dropped with it.
        {{userOrAnswer("user", "Q"), userOrAnswer("assistant", "Partial")}, {}, {}, 0}};
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const auto [sent, kept] = SearchAgentController::planRetry(cases[i].messages, " Q ", cases[i].fallback);
        EXPECT_EQ(urlsOf(sent), cases[i].sent) << "case " << i;
        EXPECT_EQ(kept.size(), cases[i].kept) << "case " << i;
        EXPECT_EQ(SearchAgentController::droppedByRetry(cases[i].messages, kept).size(),
                  cases[i].messages.size() - cases[i].kept);
    }
}

TEST(ResendRules, TheUnansweredTailAndTheAttachmentsThatGoAgain) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(10'000'000, Qt::UTC);
    AgentChatMessage asked = userOrAnswer("user", "Hello?");
    asked.timestamp = now.addSecs(-90);
    AgentChatMessage placeholder = userOrAnswer("assistant", " ");
    EXPECT_TRUE(SearchAgentController::unansweredTailOf({asked, placeholder}, false, false, now));
    EXPECT_FALSE(SearchAgentController::unansweredTailOf({asked}, true, false, now));
    EXPECT_FALSE(SearchAgentController::unansweredTailOf({asked}, false, true, now));
    EXPECT_FALSE(SearchAgentController::unansweredTailOf({asked, userOrAnswer("assistant", "Yes")}, false, false, now));
    AgentChatMessage system = asked;
    system.metadata = QVariantMap{{"author", "system:scheduler"}};
    EXPECT_FALSE(SearchAgentController::unansweredTailOf({system}, false, false, now));
    AgentChatMessage onlyUploading = asked;
    onlyUploading.content = " ";
    onlyUploading.mediaAttachments = QList<ChatMediaAttachment>{picture("")};
    EXPECT_FALSE(SearchAgentController::unansweredTailOf({onlyUploading}, false, false, now));
    EXPECT_FALSE(SearchAgentController::unansweredTailOf({asked}, false, false, now.addSecs(-1)));

    AgentChatConversation c;
    c.messages = {userOrAnswer("user", "Q", {picture("https://e.com/1.png"), picture("")}),
                  userOrAnswer("assistant", "A")};
    EXPECT_EQ(urlsOf(SearchAgentController::attachmentsForResend(c, 0)), QStringList{"https://e.com/1.png"});
    EXPECT_TRUE(SearchAgentController::attachmentsForResend(c, 1).isEmpty());
    EXPECT_TRUE(SearchAgentController::attachmentsForResend(c, 2).isEmpty());
    EXPECT_TRUE(SearchAgentController::attachmentsForResend(std::nullopt, 0).isEmpty());
    EXPECT_EQ(SearchAgentController::lastUserMessageIndex(c), 0);
    EXPECT_EQ(SearchAgentController::lastUserMessageIndex(std::nullopt), -1);
}

// ---- starter questions ------------------------------------------------------------------------

TEST(OpenerRules, QuestionsAreCleanedAndUnsafeOnesMadeUp) {
    struct Case {
        QString in;
        QString out;
    };
    const QList<Case> cases{{QStringLiteral("Q1: What\u2019s next\u2026"), QStringLiteral("What's next...")},
                            {QStringLiteral("2) \u201cWhy\u201d   now?"), QStringLiteral("\"Why\" now?")},
                            {QStringLiteral("- It\u00e2\u20ac\u2122s done \u00e2\u20ac\u201d really"),
                             QStringLiteral("It's done \u2014 really")},
                            {QStringLiteral("Question 3 - \u200bZero\u00a0width\ufeff"), QStringLiteral("Zero width")},
                            {QStringLiteral("Caf\u00c2e"), QStringLiteral("Cafe")}};
    for (const Case &c : cases)
        EXPECT_EQ(SearchAgentController::sanitizeQuestionText(c.in), c.out) << c.in.toStdString();

    const QStringList builtIn = SearchAgentService::genericOpeners();
    EXPECT_EQ(SearchAgentController::sanitizeQuestions({"Q1: What now?", "1. What now?", "How about porn?", "Why?"}),
              (QStringList{"What now?", "Why?", builtIn.at(0)}));
    EXPECT_EQ(SearchAgentController::sanitizeQuestions({builtIn.at(1), "nsfw stuff"}),
              (QStringList{builtIn.at(1), builtIn.at(0), builtIn.at(2)}));
    EXPECT_TRUE(SearchAgentController::sanitizeQuestions({"nude", "meth"}).isEmpty());
    EXPECT_EQ(SearchAgentController::sanitizeQuestions({"a", "b", "c", "d"}), (QStringList{"a", "b", "c"}));
}

TEST_F(ResendTest, WithoutAScopeTheBuiltInQuestionsShowAtOnce) {
    run(controller->loadOpenersForStartScreen());
    EXPECT_EQ(controller->suggestedQuestions(), SearchAgentService::genericOpeners());
    EXPECT_TRUE(controller->openersGeneric());
    EXPECT_FALSE(controller->isLoadingSuggestions());

    // Cached personalised openers of the avatar's scope and agent show on priming.
    SearchAgentController::setOpenersScopeReader([] { return std::optional<QString>("acct_avatar"); });
    AgentProfile helper;
    helper.id = QStringLiteral("agent_helper");
    helper.name = QStringLiteral("Helper");
    AgentRegistry::instance().talkTo(helper);
    SearchAgentService::writeCachedOpeners(QStringLiteral("acct_avatar"), helper.id,
                                           AgentOpeners{{"1. Mine?", "Yours?"}, true, "2:e1"});
    run(controller->primeSuggestedQuestionsFromCache());
    AgentRegistry::instance().talkTo(std::nullopt);
    EXPECT_EQ(controller->suggestedQuestions(), (QStringList{"Mine?", "Yours?"}));
    EXPECT_FALSE(controller->openersGeneric());
    EXPECT_FALSE(controller->isPrimingOpeners());
    // Signing out forgets every cached opener.
    auto &prefs = platform::Platform::instance().preferences();
    prefs.setString(QStringLiteral("agent_openers_x_y"), QStringLiteral("{}"));
    signOutIfSignedIn();
    until([&] { return !prefs.containsKey(QStringLiteral("agent_openers_x_y")); });
    EXPECT_TRUE(controller->suggestedQuestions().isEmpty());
}

TEST_F(ResendTest, ATappedQuestionIsSent) {
    controller->handleFollowUpQuestion(QStringLiteral("Why is the sky blue?"));
    until([&] { return loop->runs.size() == 1 && !controller->isLoading(); });
    EXPECT_EQ(controller->currentConversation()->messages.first().content, QStringLiteral("Why is the sky blue?"));
    controller->handleFollowUpQuestion(QString());
    pass(100);
    EXPECT_EQ(loop->runs.size(), 1u);
}

// ---- the shown model choice -----------------------------------------------------------------------

TEST_F(ResendTest, TheModelLabelAndTheShownEffort) {
    EXPECT_EQ(controller->selectedModelLabel(), QStringLiteral("Auto"));
    controller->applyModelCatalogue(
        {{"models", QVariantList{QVariantMap{{"id", "m-big"},
                                             {"label", "Big"},
                                             {"reasoning_efforts", QVariantList{"low", "high"}},
                                             {"default_reasoning_effort", "low"}},
                                 QVariantMap{{"id", "m-plain"}, {"label", "Plain"}}, QVariantMap{{"id", "m-nolabel"}}}},
         {"default", "m-plain"}});
    // The catalogue's default fills an empty choice and is not stored.
    EXPECT_EQ(controller->selectedModelLabel(), QStringLiteral("Plain"));
    EXPECT_FALSE(StoragePrefs::getSelectedAiModel().has_value());
    controller->selectModel(QStringLiteral("m-nolabel"));
    EXPECT_EQ(controller->selectedModelLabel(), QStringLiteral("Auto"));
    controller->selectModel(QStringLiteral("m-unknown"));
    EXPECT_EQ(controller->selectedModelLabel(), QStringLiteral("m-unknown"));

    controller->selectModel(QStringLiteral("m-big"));
    EXPECT_EQ(controller->shownReasoningEffort(), std::optional<QString>("low"));
    controller->selectReasoningEffort(QStringLiteral("HIGH"));
    EXPECT_EQ(controller->shownReasoningEffort(), std::optional<QString>("high"));
    EXPECT_TRUE(StoragePrefs::getReasoningEfforts().contains(QStringLiteral("m-big")));
    // Choosing the default is no choice: the entry, and with it the key, goes.
    controller->selectReasoningEffort(QStringLiteral("low"));
    EXPECT_FALSE(StoragePrefs::getReasoningEfforts().contains(QStringLiteral("m-big")));
    EXPECT_FALSE(
        platform::Platform::instance().preferences().containsKey(QStringLiteral("selectedAiReasoningEffort_") + uid));
    // A model without levels shows none, whatever was kept for it.
    controller->selectModel(QStringLiteral("m-plain"));
    EXPECT_EQ(controller->shownReasoningEffort(), std::nullopt);
}
