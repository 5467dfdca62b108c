// The saved form of a reply's live events, and saving and reading through the
// storage service for the signed-in person.

#include "services/agent/conversations/agent_chat_storage_service.h"

#include "app/common/storage_prefs/journal_test_support.h"
#include "app/services/agent/conversations/conversation_blocks_adapter_test_support.h"

using qm::AgentChatStorageService;
using qm::AnswerEventPtr;

namespace qm::test {
namespace {

QStringList savedTypes(const QVariantList &list) {
    QStringList out;
    for (const QVariant &v : list)
        out.append(v.toMap().value("type").toString());
    return out;
}

QDateTime stampOf(const QVariant &entry) {
    return QDateTime::fromString(entry.toMap().value("timestamp").toString(), Qt::ISODateWithMs);
}

class SavedEventsTest : public ::testing::Test {
protected:
    VirtualClock clock{QDateTime(QDate(2026, 3, 7), QTime(12, 0), Qt::UTC)};
    ScopedClock useClock{&clock};
};

TEST_F(SavedEventsTest, OrderAndTimes) {
    auto tool = std::make_shared<ToolCallEvent>("search", "completed");
    tool->executionId = "x1";
    tool->arguments = QVariantMap{{"q", "secret"}};
    const QList<AnswerEventPtr> events{makeEvent<ChunkEvent>("Hel"), tool, makeEvent<ChunkEvent>("lo"),
                                       makeEvent<DoneEvent>()};
    const QVariantList saved = AgentChatStorageService::convertEventsToJson(events, "Hello");
    ASSERT_EQ(savedTypes(saved), QStringList({"tool_call", "done", "final_response"}));
    const QDateTime base = clock.now();
    EXPECT_EQ(stampOf(saved.at(0)).toMSecsSinceEpoch(), base.toMSecsSinceEpoch() + 2);
    EXPECT_EQ(stampOf(saved.at(1)).toMSecsSinceEpoch(), base.toMSecsSinceEpoch() + 4);
    EXPECT_EQ(stampOf(saved.at(2)).toMSecsSinceEpoch(), base.toMSecsSinceEpoch());
    EXPECT_EQ(saved.at(0).toMap().value("execution_id"), "x1");
    EXPECT_FALSE(saved.at(0).toMap().contains("arguments"));
    EXPECT_EQ(saved.at(2).toMap().value("content"), "Hello");
}

TEST_F(SavedEventsTest, MediaAndTheFinalAnswer) {
    ThinkingStep step;
    step.details = "d";
    const QList<AnswerEventPtr> events{makeEvent<ThinkingStepEvent>(step, 1, 3),
                                       makeEvent<MediaGeneratedEvent>(std::nullopt, "image", "https://m/p.png")};
    QVariantList saved = AgentChatStorageService::convertEventsToJson(events, "Look");
    EXPECT_EQ(savedTypes(saved), QStringList({"thinking_step", "final_response", "media_generated"}));
    EXPECT_EQ(saved.at(0).toMap().value("total_steps"), 3);

    const QString temp = "https://" + AgentChatStorageService::temporaryImageHost() + "/p.png";
    saved = AgentChatStorageService::convertEventsToJson({makeEvent<MediaGeneratedEvent>(std::nullopt, "image", ""),
                                                          makeEvent<MediaGeneratedEvent>(std::nullopt, "image", temp),
                                                          makeEvent<StatusEvent>("ok")},
                                                         "Look");
    EXPECT_EQ(savedTypes(saved), QStringList({"status", "final_response"}));

    EXPECT_TRUE(AgentChatStorageService::convertEventsToJson({makeEvent<DoneEvent>()}, "").size() == 1);
    EXPECT_EQ(savedTypes(AgentChatStorageService::convertEventsToJson({}, "Hi")), QStringList({"final_response"}));

    const QVariantList sources = AgentChatStorageService::convertEventsToJson(
        {makeEvent<SourcesEvent>(
            std::vector<std::vector<Source>>{{{"a", "1"}, {"b", "2"}}, {{"c", "3"}, {"d", "4"}, {"e", "5"}}})},
        "");
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources.at(0).toMap().value("sources").toList().size(), 5);
    EXPECT_EQ(sources.at(0).toMap().value("source_group_count"), 2);

    const QVariantList other = AgentChatStorageService::convertEventsToJson({makeEvent<RunStartedEvent>("run_7")}, "");
    ASSERT_EQ(other.size(), 1);
    EXPECT_EQ(other.at(0).toMap().value("type"), "unknown");
    EXPECT_TRUE(other.at(0).toMap().value("raw").toString().contains("run_7"));
}

class StorageServiceTest : public ConversationStoreTest {
protected:
    void SetUp() override {
        ConversationStoreTest::SetUp();
        auth = std::make_shared<JournalTestAuth>();
        platform::Platform::instance().setAuth(auth);
        auth->signIn(uid);
    }
    void TearDown() override {
        AgentChatStorageService::setSavedListener({});
        ConversationStoreTest::TearDown();
    }
    AgentChatConversation conversation(const QString &id, QList<AgentChatMessage> messages) {
        AgentChatConversation c;
        c.id = id;
        c.title = "Plans";
        c.createdAt = created;
        c.updatedAt = created;
        c.userId = uid;
        c.messages = messages;
        return c;
    }
    std::shared_ptr<JournalTestAuth> auth;
};

TEST_F(StorageServiceTest, SavesWithTheReplysEventsAndReadsBack) {
    std::optional<AgentChatConversation> saved;
    AgentChatStorageService::setSavedListener([&](const AgentChatConversation &c) { saved = c; });
    auto tool = std::make_shared<ToolCallEvent>("search", "completed");
    tool->executionId = "x1";
    const QList<AnswerEventPtr> events{tool, makeEvent<ChunkEvent>("Sure"), makeEvent<DoneEvent>()};
    const auto c = conversation("chat_0001", {user("q", "Find cats"), reply("r", "Sure, here.")});
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(c, events)));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->id, "chat_0001");
    ASSERT_TRUE(saved->messages.last().streamingEvents);

    const QVariantList blocks = data(slotPath("c_legacy_chat_0001", 1)).value("blocks").toList();
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks.at(0).toMap().value("type"), "tool");
    EXPECT_EQ(blocks.at(1).toMap().value("text"), "Sure, here.");

    const auto loaded = run(AgentChatStorageService::loadConversation("chat_0001"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->messages.size(), 2);
    EXPECT_EQ(loaded->messages.at(1).streamingEvents->size(), 2);
    EXPECT_FALSE(run(AgentChatStorageService::threadChangedSinceRead("chat_0001")));
    EXPECT_EQ(run(AgentChatStorageService::conversationIsGone("chat_0001")), std::optional<bool>(false));
    EXPECT_EQ(run(AgentChatStorageService::loadOpeningMessages("chat_0001")).size(), 2);
}

TEST_F(StorageServiceTest, IdsEditorThreadsAndSignedOut) {
    // An id of neither form gets a new chat id.
    clock.advance(1000);
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(conversation("draft-7", {user("q", "hi")}))));
    const QString minted = AgentChatStorageService::generateTimestampUID();
    EXPECT_EQ(minted, QStringLiteral("chat_%1").arg(9999999999999LL - clock.nowMs(), 13, 10, QChar('0')));
    EXPECT_TRUE(read(convPath("c_legacy_" + minted)).exists);

    EXPECT_TRUE(run(AgentChatStorageService::saveConversation(conversation("c_video_9", {user("q", "hi")}))));
    EXPECT_FALSE(read(convPath("c_video_9")).exists);

    // Events leave a conversation alone when the last message is the person's.
    const auto c = conversation("c_plain", {user("q", "hi")});
    ASSERT_TRUE(run(AgentChatStorageService::saveConversation(c, QList<AnswerEventPtr>{makeEvent<DoneEvent>()})));
    EXPECT_EQ(data(slotPath("c_plain", 0)).value("blocks").toList().size(), 1);

    auth->signOutNow();
    EXPECT_FALSE(run(AgentChatStorageService::saveConversation(conversation("chat_1", {user("q", "hi")}))));
    EXPECT_FALSE(run(AgentChatStorageService::loadConversation("c_plain")));
    EXPECT_TRUE(run(AgentChatStorageService::threadChangedSinceRead("c_plain")));
}

TEST_F(StorageServiceTest, AFailedSaveAnswersFalse) {
    a.store->failTransactions = true;
    a.store->failCommits = true;
    EXPECT_FALSE(run(AgentChatStorageService::saveConversation(conversation("c_x", {user("q", "hi")}))));
}

} // namespace
} // namespace qm::test
