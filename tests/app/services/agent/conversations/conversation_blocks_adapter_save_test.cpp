// Saving conversations into slots, against the embedded document store, with two
// devices writing the same conversation.

#include "app/services/agent/conversations/conversation_blocks_adapter_test_support.h"

#include "foundation/async.h"
#include "services/agent/conversations/message_pieces.h"

using qm::AgentChatMessage;
using qm::ConversationBlocksAdapter;
using qm::SlotWrite;
using Adapter = qm::ConversationBlocksAdapter;

namespace qm::test {
namespace {

class ConversationSaveTest : public ConversationStoreTest {
protected:
    // A conversation that another run stored with messages in slots 0..count-1.
    QList<AgentChatMessage> seed(const QString &id, int count) {
        QList<AgentChatMessage> loaded;
        for (int i = 0; i < count; ++i) {
            const bool isUser = i % 2 == 0;
            const QString text = QStringLiteral("%1 %2").arg(QString::fromLatin1(isUser ? "ask" : "answer")).arg(i);
            put(slotPath(id, i), {{"id", Adapter::msgId(i)},
                                  {"role", isUser ? "user" : "assistant"},
                                  {"text", text},
                                  {"blocks", QVariantList{QVariantMap{{"type", "text"}, {"text", text}}}},
                                  {"clientId", QStringLiteral("seed-%1").arg(i)},
                                  {"createdAt", created.addSecs(i)}});
            loaded.append(isUser ? user(Adapter::msgId(i), text, i) : reply(Adapter::msgId(i), text, i));
        }
        put(convPath(id), {{"id", id},
                           {"title", "Trip plan"},
                           {"messageCount", qint64(count)},
                           {"updatedAt", created},
                           {"createdAt", created}});
        return loaded;
    }

    QString clientAt(const QString &id, int slot) { return data(slotPath(id, slot)).value("clientId").toString(); }
    qint64 countOf(const QString &id) { return data(convPath(id)).value("messageCount").toLongLong(); }

    QCoro::Task<bool> saveTask(const Device &d, const QString &id, QList<AgentChatMessage> messages) {
        use(d);
        return ConversationBlocksAdapter::saveConversation(id, std::nullopt, created, std::move(messages), std::nullopt,
                                                           QString(), uid);
    }
};

TEST_F(ConversationSaveTest, FirstSaveCreatesTheConversation) {
    ASSERT_TRUE(save(a, "chat_100", {user("local-1", QString(60, 'x'))}, "New chat"));
    const QString id = "c_legacy_chat_100";
    const QVariantMap conv = data(convPath(id));
    EXPECT_EQ(conv.value("id"), id);
    EXPECT_EQ(conv.value("messageCount").toLongLong(), 1);
    EXPECT_EQ(conv.value("visible"), true);
    EXPECT_EQ(conv.value("origin"), "app");
    EXPECT_EQ(conv.value("agentId"), "primary");
    EXPECT_EQ(conv.value("createdAt").toDateTime(), created);
    EXPECT_EQ(conv.value("resume").toMap(), (QVariantMap{{"surface", "chat"}, {"projectId", ""}}));
    EXPECT_EQ(conv.value("title"), QString(47, 'x') + "...");
    EXPECT_EQ(conv.value("lastMessageId"), "m000000");
    EXPECT_EQ(conv.value("lastMessageRole"), "user");

    const QVariantMap slot = data(slotPath(id, 0));
    EXPECT_EQ(slot.value("id"), "m000000");
    EXPECT_EQ(slot.value("clientId"), "local-1");
    EXPECT_EQ(slot.value("senderKind"), "user");
    EXPECT_EQ(slot.value("blocks").toList().size(), 1);
    EXPECT_EQ(Adapter::slotOf(id, user("local-1", "")), 0);
}

TEST_F(ConversationSaveTest, EditorThreadsAndEmptySavesWriteNothing) {
    EXPECT_FALSE(save(a, "c_video_1", {user("u", "hi")}));
    EXPECT_TRUE(save(a, "chat_5", {}));
    EXPECT_FALSE(read(convPath("c_video_1")).exists);
    EXPECT_FALSE(read(convPath("c_legacy_chat_5")).exists);
}

TEST_F(ConversationSaveTest, StreamingReplyStaysInItsSlotAndTitlesStay) {
    QList<AgentChatMessage> conv = seed("c1", 2);
    conv.append(user("q", "What next?", 10));
    AgentChatMessage r = reply("r", "Let me", 11);
    conv.append(r);
    ASSERT_TRUE(save(a, "c1", conv, "New chat"));
    EXPECT_EQ(clientAt("c1", 2), "q");
    EXPECT_EQ(clientAt("c1", 3), "r");

    conv.last().content = "Let me check. Done.";
    ASSERT_TRUE(save(a, "c1", conv, "Something else"));
    EXPECT_EQ(data(slotPath("c1", 3)).value("text"), "Let me check. Done.");
    EXPECT_EQ(storedSlots("c1").size(), 4);
    EXPECT_EQ(countOf("c1"), 4);
    EXPECT_EQ(data(convPath("c1")).value("title"), "Trip plan");

    // A reply whose new content is empty never replaces the stored one.
    conv.last().content = "";
    ASSERT_TRUE(save(a, "c1", conv));
    EXPECT_EQ(data(slotPath("c1", 3)).value("text"), "Let me check. Done.");
}

TEST_F(ConversationSaveTest, AfterARestartOnlyTheLastSlotIsRewritten) {
    QList<AgentChatMessage> loaded = seed("c1", 4);
    const int commitsBefore = a.store->commits;
    const int transactionsBefore = a.store->transactions;
    loaded[3].content = "answer 3, revised";
    ASSERT_TRUE(save(a, "c1", loaded));
    EXPECT_EQ(data(slotPath("c1", 3)).value("text"), "answer 3, revised");
    EXPECT_EQ(data(slotPath("c1", 1)).value("text"), "answer 1");
    EXPECT_EQ(a.store->transactions - transactionsBefore, 1);
    EXPECT_EQ(a.store->commits, commitsBefore);
}

TEST_F(ConversationSaveTest, ClientIdsFindSlotsThatAnEarlierRunStored) {
    seed("c1", 4);
    // The local copy knows the messages by client id only (the app restarted mid-turn).
    QList<AgentChatMessage> local{user("seed-0", "ask 0"), reply("seed-1", "answer 1"), user("seed-2", "ask 2"),
                                  reply("seed-3", "answer 3, longer now")};
    ASSERT_TRUE(save(a, "c1", local));
    EXPECT_EQ(storedSlots("c1").size(), 4);
    EXPECT_EQ(countOf("c1"), 4);
    EXPECT_EQ(data(slotPath("c1", 3)).value("text"), "answer 3, longer now");
    EXPECT_EQ(data(slotPath("c1", 1)).value("text"), "answer 1");
}

TEST_F(ConversationSaveTest, RepliesStoredByOthersAreNotWrittenAgain) {
    QList<AgentChatMessage> conv = seed("c1", 2);
    put(slotPath("c1", 2), {{"role", "assistant"},
                            {"text", "backend answer"},
                            {"clientId", "run1:reply"},
                            {"createdAt", created.addSecs(5)}});
    put(convPath("c1"), {{"messageCount", qint64(3)}, {"title", "T"}, {"updatedAt", created}});
    AgentChatMessage r = reply("local-r", "backend answer", 5);
    r.metadata = QVariantMap{{"replyClientId", "run1:reply"}};
    conv.append(r);
    ASSERT_TRUE(save(a, "c1", conv));
    EXPECT_EQ(storedSlots("c1").size(), 3);
    EXPECT_TRUE(Adapter::isStoredElsewhere("c1", "local-r"));
    EXPECT_FALSE(Adapter::isStoredRecord("c1", "local-r"));

    // A stored reply slot whose client id ends with ":reply" is not overwritten by a loaded copy.
    QList<AgentChatMessage> loaded = seed("c2", 2);
    put(slotPath("c2", 1), {{"role", "assistant"}, {"text", "full"}, {"clientId", "run2:reply"}});
    loaded[1].content = "full, edited here";
    ASSERT_TRUE(save(a, "c2", loaded));
    EXPECT_EQ(data(slotPath("c2", 1)).value("text"), "full");
}

TEST_F(ConversationSaveTest, SteeringTypedAsSeveralMessagesIsNotWrittenAgain) {
    seed("c1", 2);
    for (int i = 0; i < 3; ++i)
        put(slotPath("c1", 2 + i), {{"role", "user"},
                                    {"text", QStringLiteral("part %1").arg(i)},
                                    {"clientId", QStringLiteral("other-%1").arg(i)}});
    put(convPath("c1"), {{"messageCount", qint64(5)}, {"title", "T"}, {"updatedAt", created}});
    AgentChatMessage steer = user("steer-1", "part 0\npart 1\npart 2", 9);
    steer.metadata = QVariantMap{{"steer", true}};
    QList<AgentChatMessage> conv{user("m000000", "ask 0"), reply("m000001", "answer 1"), steer};
    ASSERT_TRUE(save(a, "c1", conv));
    EXPECT_EQ(storedSlots("c1").size(), 5);
    EXPECT_TRUE(Adapter::isStoredElsewhere("c1", "steer-1"));
}

TEST_F(ConversationSaveTest, StoredMediaAndCardContextAreKept) {
    QList<AgentChatMessage> conv = seed("c1", 2);
    put(slotPath("c1", 1),
        {{"role", "assistant"},
         {"text", "pics"},
         {"clientId", "seed-1"},
         {"blocks", QVariantList{QVariantMap{{"type", "media"},
                                             {"url", "https://p/1"},
                                             {"context", QVariantMap{{"takes", QVariantList{1, 2, 3}},
                                                                     {"publishedIds", QVariantList{"a"}}}}},
                                 QVariantMap{{"type", "media"}, {"url", "https://p/old"}}}}});
    AgentChatMessage &r = conv[1];
    r.content = "pics, again";
    r.streamingEvents = QVariantList{
        QVariantMap{{"type", "media_generated"},
                    {"url", "https://p/1"},
                    {"context", QVariantMap{{"takes", QVariantList{1}}, {"publishedIds", QVariantList{"b"}}}}}};
    ASSERT_TRUE(save(a, "c1", conv));
    const QVariantList blocks = data(slotPath("c1", 1)).value("blocks").toList();
    ASSERT_EQ(blocks.size(), 3); // text, the new media block, the stored one the new blocks lack
    const QVariantMap context = blocks.at(1).toMap().value("context").toMap();
    EXPECT_EQ(context.value("takes").toList().size(), 3);
    EXPECT_EQ(context.value("publishedIds").toList(), (QVariantList{"a", "b"}));
    EXPECT_EQ(blocks.at(2).toMap().value("url"), "https://p/old");
}

TEST_F(ConversationSaveTest, RewindRewritesFromTheSlotAndDeletesTheRest) {
    QList<AgentChatMessage> loaded = seed("c1", 7);
    Adapter::takeBack("c1", {loaded[3], loaded[4], loaded[5], loaded[6]});
    QList<AgentChatMessage> conv = loaded.mid(0, 3);
    conv.append(reply("new-r", "a better answer", 20));
    conv.append(user("new-q", "thanks", 21));
    ASSERT_TRUE(save(a, "c1", conv));
    EXPECT_EQ(countOf("c1"), 5);
    EXPECT_EQ(clientAt("c1", 3), "new-r");
    EXPECT_EQ(clientAt("c1", 4), "new-q");
    EXPECT_FALSE(read(slotPath("c1", 5)).exists);
    EXPECT_FALSE(read(slotPath("c1", 6)).exists);
    EXPECT_EQ(data(slotPath("c1", 2)).value("text"), "ask 2");
    // The rewind was used up: the next save writes after the new end.
    conv.append(reply("new-r2", "you're welcome", 22));
    ASSERT_TRUE(save(a, "c1", conv));
    EXPECT_EQ(clientAt("c1", 5), "new-r2");
    EXPECT_EQ(countOf("c1"), 6);
}

TEST_F(ConversationSaveTest, TakeBackAndRewindPoints) {
    use(a);
    const QString id = "c9";
    Adapter::takeBack(id, {user("m000006", ""), reply("m000007", "")});
    EXPECT_EQ(a.site->memory.rewindTo.value(id), 6);
    Adapter::takeBack(id, {user("never-stored", ""), reply("m000007", "")});
    EXPECT_EQ(a.site->memory.rewindTo.value(id), 7);
    a.site->memory.rewindTo.remove(id);
    Adapter::takeBack(id, {user("x1", ""), reply("x2", "")});
    EXPECT_FALSE(a.site->memory.rewindTo.contains(id));
    Adapter::rewindBefore(id, user("x3", ""));
    EXPECT_FALSE(a.site->memory.rewindTo.contains(id));

    // Taken-back messages stay out of every later save.
    ASSERT_TRUE(save(a, id, {user("q", "hello"), user("x1", "taken back"), reply("x2", "also")}));
    EXPECT_EQ(storedSlots(id).size(), 1);
}

// Two devices each add one message at once to a conversation of four.
TEST_F(ConversationSaveTest, TwoDevicesSavingAtOnceTakeDifferentSlots) {
    const QList<AgentChatMessage> loaded = seed("c1", 4);
    a.store->delayMs = 10;
    b.store->delayMs = 15;
    auto onA = saveTask(a, "c1", loaded + QList<AgentChatMessage>{user("from-a", "A says hi", 30)});
    auto onB = saveTask(b, "c1", loaded + QList<AgentChatMessage>{user("from-b", "B says hi", 31)});
    EXPECT_TRUE(run(std::move(onA)));
    EXPECT_TRUE(run(std::move(onB)));
    EXPECT_EQ(countOf("c1"), 6);
    const QSet<QString> written{clientAt("c1", 4), clientAt("c1", 5)};
    EXPECT_EQ(written, (QSet<QString>{"from-a", "from-b"}));
}

// Interleaved turns on two devices: every message of both devices ends in its own slot.
TEST_F(ConversationSaveTest, InterleavedSavesKeepBothDevicesMessages) {
    const QList<AgentChatMessage> loaded = seed("c1", 2);
    a.store->delayMs = 10;
    b.store->delayMs = 7;
    QList<AgentChatMessage> onA = loaded;
    QList<AgentChatMessage> onB = loaded;
    onA.append(user("a-q", "A asks", 10));
    onB.append(user("b-q", "B asks", 11));
    auto first = saveTask(a, "c1", onA);
    auto second = saveTask(b, "c1", onB);
    ASSERT_TRUE(run(std::move(first)));
    ASSERT_TRUE(run(std::move(second)));

    onA.append(reply("a-r", "A's answer", 12));
    onB.append(reply("b-r", "B's answer", 13));
    auto third = saveTask(b, "c1", onB);
    auto fourth = saveTask(a, "c1", onA);
    ASSERT_TRUE(run(std::move(third)));
    ASSERT_TRUE(run(std::move(fourth)));

    // A streams more of its answer; it stays in its own slot.
    onA.last().content = "A's answer, complete";
    ASSERT_TRUE(run(saveTask(a, "c1", onA)));

    QMap<QString, QString> byClient;
    for (const auto &doc : storedSlots("c1"))
        byClient.insert(doc.data.value("clientId").toString(), doc.data.value("text").toString());
    EXPECT_EQ(byClient.size(), 6);
    EXPECT_EQ(byClient.value("a-q"), "A asks");
    EXPECT_EQ(byClient.value("b-q"), "B asks");
    EXPECT_EQ(byClient.value("a-r"), "A's answer, complete");
    EXPECT_EQ(byClient.value("b-r"), "B's answer");
    EXPECT_EQ(countOf("c1"), 6);
}

// When the transaction cannot run, the batch that replaces it looks at each slot
// first: another device's message that took the planned slot stays, and the new
// message moves on.
TEST_F(ConversationSaveTest, BatchAfterAFailedTransactionLeavesOtherDevicesSlots) {
    const QList<AgentChatMessage> loaded = seed("c1", 4);
    a.store->delayMs = 50;
    a.store->failTransactions = true;
    auto onA = saveTask(a, "c1", loaded + QList<AgentChatMessage>{user("from-a", "A says hi", 30)});
    clock.advance(60); // A has read the conversation (count 4) and plans slot 4
    ASSERT_TRUE(run(saveTask(b, "c1", loaded + QList<AgentChatMessage>{user("from-b", "B says hi", 31)})));
    ASSERT_EQ(clientAt("c1", 4), "from-b");

    EXPECT_TRUE(run(std::move(onA)));
    EXPECT_EQ(a.store->transactions, 1);
    EXPECT_EQ(clientAt("c1", 4), "from-b");
    EXPECT_EQ(data(slotPath("c1", 4)).value("text"), "B says hi");
    EXPECT_EQ(clientAt("c1", 5), "from-a");
    EXPECT_EQ(countOf("c1"), 6);
    use(a);
    EXPECT_EQ(Adapter::slotOf("c1", user("from-a", "")), 5);
}

TEST_F(ConversationSaveTest, FailedBatchForgetsTheNewSlots) {
    seed("c1", 2);
    a.store->failTransactions = true;
    a.store->failCommits = true;
    use(a);
    EXPECT_THROW(run(ConversationBlocksAdapter::saveConversation("c1", std::nullopt, created, {user("n", "new")},
                                                                 std::nullopt, QString(), uid)),
                 platform::DocumentStoreError);
    EXPECT_FALSE(Adapter::slotOf("c1", user("n", "")));
}

// ---- planning and placing -----------------------------------------------------------------------

TEST(SlotPlanningTest, PlanSlotsKeepsKnownAndNumbersTheRest) {
    EXPECT_EQ(Adapter::planSlots({std::nullopt, 2, std::nullopt}, 0), (QList<int>{3, 2, 4}));
    EXPECT_EQ(Adapter::planSlots({std::nullopt, std::nullopt}, 5), (QList<int>{5, 6}));
    EXPECT_EQ(Adapter::planSlots({1, std::nullopt}, 5), (QList<int>{1, 5}));
}

TEST(SlotPlanningTest, PlaceNewWritesSkipsTakenSlotsAndFindsOwnCopies) {
    const auto write = [](const QString &id, const QString &role, int slot, bool isNew) {
        AgentChatMessage msg;
        msg.id = id;
        msg.role = role;
        return SlotWrite{msg, slot, isNew, QVariantMap{{"clientId", id}}};
    };
    const QMap<int, QVariantMap> window{{4, {{"clientId", "other"}}}, {6, {{"clientId", "mine-r"}}}};
    const auto placement = Adapter::placeNewWrites(
        4, 4, window, 9, {write("mine-q", "user", 4, true), write("mine-r", "assistant", 5, true)});
    ASSERT_EQ(placement.writes.size(), 1);
    EXPECT_EQ(placement.writes.at(0).slot, 5);
    EXPECT_EQ(placement.elsewhere, QStringList({"mine-r"}));

    EXPECT_THROW(Adapter::placeNewWrites(4, 4, window, 5, {write("x", "user", 4, true)}), qm::NoFreeSlotError);
}

TEST(SlotPlanningTest, CardContextMergeAndOpeningTitle) {
    const QVariantMap merged =
        Adapter::mergeCardContext({{"takes", QVariantList{1, 2}}, {"publishedIds", QVariantList{"a"}}},
                                  {{"takes", QVariantList{1, 2}}, {"prompt", "new"}});
    EXPECT_EQ(merged.value("prompt"), "new");
    EXPECT_EQ(merged.value("publishedIds").toList(), QVariantList{"a"});
    EXPECT_FALSE(Adapter::mergeCardContext({}, {}).contains("publishedIds"));

    AgentChatMessage r;
    r.role = "assistant";
    r.content = "reply";
    AgentChatMessage u;
    u.role = "user";
    u.content = "  Plans for Friday ";
    EXPECT_EQ(Adapter::openingTitle({r, u}), "Plans for Friday");
    EXPECT_EQ(Adapter::openingTitle({r}), "");
}

} // namespace
} // namespace qm::test

namespace qm::test {
namespace {

// ---- a message longer than one document holds ----------------------------------------------

// A long markdown answer of about `mib` MiB, with words outside ASCII on the way.
QString longAnswer(int mib) {
    QString text;
    for (int n = 0; text.size() * 2 < qsizetype(mib) * 1024 * 1024; ++n)
        text += QStringLiteral("## Part %1\n\nThe service writes **one line per request** to `access.log` — "
                               "señal, 日志, 🙂.\n\n- Open the newest file first.\n\n")
                    .arg(n);
    return text;
}

TEST_F(ConversationSaveTest, AnAnswerLongerThanOneDocumentIsKeptInPiecesAndReadBackWhole) {
    const QString id = "c_legacy_chat_300";
    const QString answer = longAnswer(5);
    ASSERT_GT(answer.size() * 2, 5 * 1024 * 1024);
    ASSERT_TRUE(save(a, "chat_300", {user("local-1", "Tell me everything", 0), reply("local-2", answer, 1)}));

    // Two message slots, as for any short talk: the pieces are no messages of their own.
    ASSERT_EQ(storedSlots(id).size(), 2);
    const QVariantMap slot = data(slotPath(id, 1));
    const qint64 pieces = slot.value("pieces").toLongLong();
    // Pieces of at most 900 KiB in the larger of the two stores' measures.
    EXPECT_GE(pieces, 6);
    // What a reader that knows no pieces reads: the start of the answer, as words.
    const QString head = slot.value("text").toString();
    EXPECT_FALSE(head.isEmpty());
    EXPECT_TRUE(answer.startsWith(head));
    EXPECT_LT(head.size(), answer.size());
    EXPECT_EQ(slot.value("blocks").toList().value(0).toMap().value("text"), head);

    // Saved again as it is (the next turn's save): the copy in pieces stays, not
    // written again.
    ASSERT_TRUE(save(a, "chat_300", {user("local-1", "Tell me everything", 0), reply("local-2", answer, 1)}));
    EXPECT_EQ(data(slotPath(id, 1)).value("piecesOf"), slot.value("piecesOf"));

    // Read back after a restart (another connection to the file, no memory of the save).
    const Device later = makeDevice();
    use(later);
    const auto loaded = run(ConversationBlocksAdapter::loadConversation(id, uid));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->messages.size(), 2);
    EXPECT_EQ(loaded->messages.at(1).content.size(), answer.size());
    EXPECT_TRUE(loaded->messages.at(1).content == answer);
    EXPECT_EQ(loaded->messages.at(0).content, "Tell me everything");
    // The page read from the start holds it whole too.
    const QList<AgentChatMessage> opening = run(ConversationBlocksAdapter::loadOpeningMessages(id, uid));
    ASSERT_EQ(opening.size(), 2);
    EXPECT_TRUE(opening.at(1).content == answer);

    // Saved again shorter: one document again, and the pieces of the longer copy are
    // not read into it.
    use(a);
    ASSERT_TRUE(save(a, "chat_300", {user("local-1", "Tell me everything", 0), reply("local-2", "Short now.", 1)}));
    EXPECT_FALSE(data(slotPath(id, 1)).contains("pieces"));
    use(later);
    const auto again = run(ConversationBlocksAdapter::loadConversation(id, uid));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->messages.at(1).content, "Short now.");
}

TEST_F(ConversationSaveTest, ALongAnswerMissingAPieceKeepsItsStartAndSaysTheRestCouldNotBeRead) {
    const QString id = "c_legacy_chat_301";
    const QString answer = longAnswer(2);
    ASSERT_TRUE(save(a, "chat_301", {user("local-1", "Tell me", 0), reply("local-2", answer, 1)}));
    const QVariantMap slot = data(slotPath(id, 1));
    ASSERT_GT(slot.value("pieces").toLongLong(), 2);
    const QString piecePath = slotPath(id, 1) + "/pieces/" + qm::message_pieces::pieceIds(slot).at(1);
    ASSERT_TRUE(read(piecePath).exists);
    run(a.sqlite->remove(platform::DocumentReference(piecePath)));

    const auto loaded = run(ConversationBlocksAdapter::loadConversation(id, uid));
    ASSERT_TRUE(loaded);
    const QString shown = loaded->messages.at(1).content;
    EXPECT_TRUE(shown.startsWith(slot.value("text").toString()));
    EXPECT_TRUE(shown.endsWith("_The rest of this answer could not be read: part of it is missing from this "
                               "computer's store._"))
        << shown.right(200).toStdString();
    EXPECT_LT(shown.size(), answer.size());
}

} // namespace
} // namespace qm::test
