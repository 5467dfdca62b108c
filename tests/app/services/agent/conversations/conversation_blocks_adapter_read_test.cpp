// Reading conversations back, paging, the list, and the live progress and media
// context writes, against the embedded document store.

#include "app/services/agent/conversations/conversation_blocks_adapter_test_support.h"

using qm::AgentChatMessage;
using qm::ConversationBlocksAdapter;
using Adapter = qm::ConversationBlocksAdapter;

namespace qm::test {
namespace {

class ConversationReadTest : public ConversationStoreTest {
protected:
    // n messages saved by this application, one per slot, a second apart.
    QList<AgentChatMessage> fill(const QString &chatId, int n) {
        QList<AgentChatMessage> conv;
        for (int i = 0; i < n; ++i) {
            conv.append(i % 2 == 0 ? user(QStringLiteral("q%1").arg(i), QStringLiteral("message %1").arg(i), i)
                                   : reply(QStringLiteral("r%1").arg(i), QStringLiteral("message %1").arg(i), i));
        }
        EXPECT_TRUE(save(a, chatId, conv, "Long talk"));
        return conv;
    }
    static QStringList texts(const QList<AgentChatMessage> &messages) {
        QStringList out;
        for (const auto &m : messages)
            out.append(m.content);
        return out;
    }
    static QStringList range(int from, int to) {
        QStringList out;
        for (int i = from; i < to; ++i)
            out.append(QStringLiteral("message %1").arg(i));
        return out;
    }
};

TEST_F(ConversationReadTest, MessageFromDocument) {
    const QVariantMap doc{
        {"id", "m000003"},
        {"role", "system"},
        {"text", " hi "},
        {"createdAt", qint64(1700000000)},
        {"senderId", "agent-1"},
        {"moment", "morning"},
        {"stopReason", " user "},
        {"blocks",
         QVariantList{
             QVariantMap{{"type", "text"}, {"text", "hi"}},
             QVariantMap{{"type", "media"}, {"url", "https://p"}, {"durationSec", 3.7}, {"localOnly", true}}}}};
    const AgentChatMessage m = Adapter::messageFromDoc(doc);
    EXPECT_EQ(m.id, "m000003");
    EXPECT_EQ(m.role, "assistant");
    EXPECT_EQ(m.content, " hi ");
    EXPECT_EQ(m.timestamp.toMSecsSinceEpoch(), 1700000000000LL);
    EXPECT_EQ(m.senderId.value_or(""), "agent-1");
    ASSERT_TRUE(m.streamingEvents);
    EXPECT_EQ(m.streamingEvents->size(), 2);
    ASSERT_TRUE(m.mediaAttachments);
    EXPECT_EQ(m.mediaAttachments->at(0).type, "image");
    EXPECT_EQ(m.mediaAttachments->at(0).duration, 3);
    EXPECT_TRUE(m.mediaAttachments->at(0).localOnly);
    EXPECT_EQ(m.metadata->value("moment"), "morning");
    EXPECT_EQ(m.metadata->value("stopReason"), "user");

    const AgentChatMessage u = Adapter::messageFromDoc({{"id", "x"},
                                                        {"role", "user"},
                                                        {"undelivered", true},
                                                        {"stopReason", "x"},
                                                        {"author", " system:nudge "},
                                                        {"createdAt", 1.5},
                                                        {"blocks", QVariantList{QVariantMap{{"type", "tool"}}}}});
    EXPECT_FALSE(u.streamingEvents);
    EXPECT_EQ(u.metadata->value("steerState"), "not_read");
    EXPECT_EQ(u.metadata->value("author"), "system:nudge");
    EXPECT_FALSE(u.metadata->contains("stopReason"));
    EXPECT_EQ(u.timestamp, clock.now());
    EXPECT_TRUE(Adapter::isSystemTurnStart(u));
}

TEST_F(ConversationReadTest, ToolOnlyTurnsFold) {
    const auto toolTurn = [](const QString &id, const QString &tool) {
        return QVariantMap{{"id", id},
                           {"role", "assistant"},
                           {"text", ""},
                           {"blocks", QVariantList{QVariantMap{{"type", "tool"}, {"name", tool}}}}};
    };
    const QList<QVariantMap> folded =
        Adapter::foldToolOnlyTurns({toolTurn("A1", "one"), toolTurn("A2", "two"), toolTurn("A3", "three"),
                                    toolTurn("m000004", "slot"), toolTurn("A5", "five")});
    ASSERT_EQ(folded.size(), 3);
    EXPECT_EQ(folded.at(0).value("blocks").toList().size(), 3);
    EXPECT_EQ(folded.at(0).value("id"), "A1");
    EXPECT_EQ(folded.at(1).value("id"), "m000004");
}

// Paging forward and back over a conversation of 40 messages.
TEST_F(ConversationReadTest, PagesForwardAndBack) {
    fill("chat_1", 40);
    ConversationBlocksAdapter::useSite(nullptr); // a fresh process reads it
    ConversationBlocksAdapter::site()->documents = a.store;

    const auto conv = run(Adapter::loadConversation(Adapter::conversationIdFor("chat_1"), uid));
    ASSERT_TRUE(conv);
    EXPECT_EQ(conv->title, "Long talk");
    EXPECT_EQ(conv->messageCount.value_or(-1), 40);
    EXPECT_EQ(conv->surface.value_or(""), "chat");
    EXPECT_EQ(texts(conv->messages), range(16, 40));
    EXPECT_EQ(conv->messages.first().id, "m000016");

    const auto older = run(Adapter::loadOlderMessages(conv->messages.first().id, "c_legacy_chat_1", 10, uid));
    EXPECT_EQ(texts(older), range(6, 16));
    const auto oldest = run(Adapter::loadOlderMessages(older.first().id, "c_legacy_chat_1", 24, uid));
    EXPECT_EQ(texts(oldest), range(0, 6));
    EXPECT_TRUE(run(Adapter::loadOlderMessages(oldest.first().id, "c_legacy_chat_1", 24, uid)).isEmpty());
    EXPECT_TRUE(run(Adapter::loadOlderMessages("m999999", "c_legacy_chat_1", 24, uid)).isEmpty());

    EXPECT_EQ(texts(run(Adapter::loadOpeningMessages("chat_1", uid))), range(0, 12));

    const auto since = run(Adapter::loadMessagesSince("chat_1", created.addSecs(30), uid));
    ASSERT_TRUE(since);
    EXPECT_FALSE(since->first);
    EXPECT_EQ(texts(since->second), range(30, 40));
    const auto sinceStart = run(Adapter::loadMessagesSince("chat_1", created, uid));
    ASSERT_TRUE(sinceStart);
    EXPECT_TRUE(sinceStart->first);
    EXPECT_EQ(sinceStart->second.size(), 24);

    EXPECT_FALSE(run(Adapter::loadConversation("missing", uid)));
}

TEST_F(ConversationReadTest, BackendTurnsAreFoldedAndRememberedOnLoad) {
    fill("c5", 2);
    for (int i = 0; i < 3; ++i) {
        put(convPath("c5") + QStringLiteral("/messages/0%1HZX3K4M5N6P7Q8R9S0T1V2W").arg(i),
            {{"role", "assistant"},
             {"text", ""},
             {"createdAt", created.addSecs(10 + i)},
             {"blocks", QVariantList{QVariantMap{{"type", "tool"}, {"name", QStringLiteral("step%1").arg(i)}}}}});
    }
    put(convPath("c5") + "/messages/later-7",
        {{"role", "assistant"}, {"text", "done"}, {"createdAt", created.addSecs(20)}});
    run(a.sqlite->update(platform::DocumentReference(convPath("c5")), {{"messageCount", qint64(6)}}));
    const auto conv = run(Adapter::loadConversation("c5", uid));
    ASSERT_TRUE(conv);
    ASSERT_EQ(conv->messages.size(), 4);
    EXPECT_EQ(conv->messages.at(2).streamingEvents->size(), 3);
    EXPECT_EQ(conv->messageCount.value_or(-1), 4);
    EXPECT_TRUE(Adapter::isStoredElsewhere("c5", "later-7"));
    EXPECT_TRUE(Adapter::isStoredMessageId("c5", "m000001"));
}

TEST_F(ConversationReadTest, ThreadMarksTellChanges) {
    fill("c1", 2);
    EXPECT_FALSE(Adapter::threadUnchanged("c1", data(convPath("c1"))));
    ASSERT_TRUE(run(Adapter::loadConversation("c1", uid)));
    EXPECT_FALSE(run(Adapter::threadChangedSinceRead("c1", uid)));
    // Another device adds a message.
    use(b);
    ASSERT_TRUE(save(b, "c1", {user("m000000", "message 0"), reply("m000001", "message 1"), user("b", "more", 5)}));
    use(a);
    EXPECT_TRUE(run(Adapter::threadChangedSinceRead("c1", uid)));
    EXPECT_TRUE(run(Adapter::threadChangedSinceRead("gone", uid)));
    EXPECT_EQ(Adapter::threadMarkOf(std::nullopt), "");
}

TEST_F(ConversationReadTest, ListPagesSkipHiddenAndStubs) {
    const auto conv = [&](const QString &owner, const QString &id, int minute, QVariantMap extra) {
        QVariantMap d{{"title", "T " + id},
                      {"updatedAt", created.addSecs(60 * minute)},
                      {"createdAt", created},
                      {"messageCount", qint64(2)},
                      {"source", ""}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            d.insert(it.key(), it.value());
        put(QStringLiteral("users/%1/conversations/%2").arg(owner, id), d);
    };
    for (int i = 0; i < 4; ++i)
        conv(uid, QStringLiteral("s%1").arg(i), 100 + i, {{"title", ""}, {"messageCount", QVariant()}}); // stubs
    conv(uid, "hidden", 200, {{"visible", false}});
    conv(uid, "odd-visible", 199, {{"visible", "no"}});
    conv(uid, "reserved", 198, {{"reserved", true}, {"messageCount", qint64(0)}});
    conv(uid, "zero", 197, {{"messageCount", qint64(0)}, {"createdAt", QVariant()}});
    for (int i = 0; i < 4; ++i)
        conv(uid, QStringLiteral("real%1").arg(i), 10 + i,
             {{"resume", QVariantMap{{"surface", "board"}}}, {"chatKind", "k"}});

    auto page = run(Adapter::loadConversationPage(3, uid));
    QStringList ids;
    for (const auto &row : page)
        ids.append(row.id);
    EXPECT_EQ(ids, QStringList({"odd-visible", "real3", "real2"}));
    EXPECT_EQ(page.at(1).surface.value_or(""), "board");
    EXPECT_EQ(page.at(1).chatKind.value_or(""), "k");
    EXPECT_FALSE(page.at(1).source);
    EXPECT_EQ(page.at(1).messageCount.value_or(-1), 2);

    page = run(Adapter::loadConversationPage(2, uid, page.last().updatedAt));
    ASSERT_EQ(page.size(), 2);
    EXPECT_EQ(page.at(0).id, "real1");
    EXPECT_EQ(page.at(1).id, "real0");

    // Many stubs: at most five queries, and fewer rows than asked.
    for (int i = 0; i < 12; ++i)
        conv("u2", QStringLiteral("s%1").arg(i), 100 + i, {{"title", ""}, {"messageCount", QVariant()}});
    conv("u2", "real", 1, {});
    const int before = a.store->queries;
    EXPECT_TRUE(run(Adapter::loadConversationPage(2, "u2")).isEmpty());
    EXPECT_EQ(a.store->queries - before, 5);

    EXPECT_TRUE(Adapter::isStubRow({{"title", "x"}, {"reserved", true}}));
    EXPECT_FALSE(Adapter::isStubRow({{"title", "x"}}));
}

TEST_F(ConversationReadTest, RenameHideAndProbe) {
    fill("c1", 2);
    run(Adapter::renameConversation("c1", "   ", uid));
    EXPECT_EQ(data(convPath("c1")).value("title"), "Long talk");
    run(Adapter::renameConversation("c1", QString(250, 'n'), uid));
    EXPECT_EQ(data(convPath("c1")).value("title").toString().size(), 200);
    EXPECT_THROW(run(Adapter::renameConversation("nope", "x", uid)), platform::DocumentStoreError);

    run(Adapter::hideConversation("c1", uid));
    EXPECT_EQ(data(convPath("c1")).value("visible"), false);
    EXPECT_NO_THROW(run(Adapter::hideConversation("nope", uid)));
    EXPECT_TRUE(run(Adapter::loadConversationPage(10, uid)).isEmpty());

    EXPECT_EQ(run(Adapter::conversationIsGone("c1", uid)), std::optional<bool>(false));
    EXPECT_EQ(run(Adapter::conversationIsGone("nope", uid)), std::optional<bool>(true));
}

// ---- live progress and media context -------------------------------------------------------------

TEST_F(ConversationReadTest, ProgressIsSetWholeAndCleared) {
    EXPECT_THROW(run(Adapter::setStreamingProgress("chat_7", {{"transcript", "x"}}, uid)),
                 platform::DocumentStoreError);
    fill("chat_7", 1);
    run(Adapter::setStreamingProgress("chat_7", {{"transcript", "Hel"}, {"events", QVariantList{}}}, uid));
    run(Adapter::setStreamingProgress("chat_7", {{"transcript", "Hello"}}, uid));
    EXPECT_EQ(data(convPath("c_legacy_chat_7")).value("streamingProgress").toMap(),
              (QVariantMap{{"transcript", "Hello"}}));
    run(Adapter::clearStreamingProgress("chat_7", uid));
    run(Adapter::clearStreamingProgress("chat_7", uid));
    EXPECT_FALSE(data(convPath("c_legacy_chat_7")).contains("streamingProgress"));
    EXPECT_NO_THROW(run(Adapter::clearStreamingProgress("missing", uid)));
}

TEST_F(ConversationReadTest, MediaContextReplacesOnlyThatBlock) {
    AgentChatMessage r = reply("r1", "Here", 1);
    r.streamingEvents = QVariantList{QVariantMap{{"type", "media_generated"}, {"url", "https://p/1"}},
                                     QVariantMap{{"type", "media_generated"}, {"url", "https://p/2"}}};
    ASSERT_TRUE(save(a, "c1", {user("q1", "draw", 0), r}));
    const QVariantMap ctx{{"takes", QVariantList{1, 2}}};
    EXPECT_TRUE(run(Adapter::updateStoredMediaContext("c1", ctx, "https://p/2", "r1", uid)));
    const QVariantList blocks = data(slotPath("c1", 1)).value("blocks").toList();
    EXPECT_FALSE(blocks.at(1).toMap().contains("context"));
    EXPECT_EQ(blocks.at(2).toMap().value("context").toMap(), ctx);
    EXPECT_FALSE(run(Adapter::updateStoredMediaContext("c1", ctx, "https://p/none", "r1", uid)));
    EXPECT_FALSE(run(Adapter::updateStoredMediaContext("c_image_1", ctx, "https://p/2", "r1", uid)));
    EXPECT_FALSE(run(Adapter::updateStoredMediaContext("c1", ctx, "https://p/2", "unknown-id", uid)));
}

TEST_F(ConversationReadTest, MediaContextFindsTheBackendsToolOnlyTurn) {
    ASSERT_TRUE(save(a, "c1", {user("q1", "draw", 0), reply("r1", "On it", 1)}));
    put(convPath("c1") + "/messages/01HZX3K4M5N6P7Q8R9S0T1V2W3",
        {{"role", "assistant"},
         {"text", ""},
         {"createdAt", created.addSecs(2)},
         {"blocks", QVariantList{QVariantMap{{"type", "tool"},
                                             {"name", "generate_image"},
                                             {"status", "ok"},
                                             {"output", QVariantMap{{"imageUrl", "https://p/made"}}}}}}});
    const QVariantMap ctx{{"publishedIds", QVariantList{"x"}}};
    use(b); // another process: it finds the reply by its client id
    EXPECT_TRUE(run(Adapter::updateStoredMediaContext("c1", ctx, "https://p/made", "r1", uid)));
    const QVariantList blocks = data(convPath("c1") + "/messages/01HZX3K4M5N6P7Q8R9S0T1V2W3").value("blocks").toList();
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks.at(1).toMap().value("type"), "media");
    EXPECT_EQ(blocks.at(1).toMap().value("context").toMap(), ctx);
}

} // namespace
} // namespace qm::test
