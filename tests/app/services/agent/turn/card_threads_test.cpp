// Card threads: opening a card's thread against a fake main backend, the card of a
// conversation read from the embedded document store and cached per account, and the
// prompt section by kind.

#include "services/agent/turn/card_threads.h"

#include "platform/documents/document_store.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

using namespace qm;

namespace {

class CardThreadsTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 200;
        qputenv("QUILLMERE_API_BASE_URL", backend.baseUrl().toUtf8());
        CardThreads::resetForTests();
    }
    void TearDown() override {
        CardThreads::resetForTests();
        qunsetenv("QUILLMERE_API_BASE_URL");
        StoreTest::TearDown();
    }
    void writeConversation(const QString &uid, const QString &id, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(ConversationBlocksAdapter::conversationRef(id, uid), data));
    }
    std::optional<QVariantMap> cardOf(const QString &id) { return run(CardThreads::cardRefOf(id)); }

    test::FakeHttpServer backend;
};

const QVariantMap draftCard{{"kind", "post_draft"}, {"id", "d_1"}, {"title", "Spring sale"}};

} // namespace

TEST_F(CardThreadsTest, OpensOnlyCardKindsAndReadsTheConversationId) {
    EXPECT_FALSE(run(CardThreads::open("v1", "video")));
    EXPECT_FALSE(run(CardThreads::open("  ", "loop")));
    EXPECT_TRUE(backend.requests().isEmpty());

    backend.route("POST", CardThreads::kPath)
        .json(200, QVariantMap{{"other", 1}})
        .json(500, QVariantMap{{"conversation_id", "c_x"}})
        .json(200, QVariantMap{{"conversation_id", " c_card_1 "}});
    EXPECT_FALSE(run(CardThreads::open(" d_1 ", "post_draft")));
    EXPECT_FALSE(run(CardThreads::open("d_1", "post_draft")));
    EXPECT_EQ(run(CardThreads::open("d_1", "post_draft")), "c_card_1");
    EXPECT_EQ(backend.requestsTo(CardThreads::kPath).first().jsonMap(),
              (QVariantMap{{"kind", "post_draft"}, {"id", "d_1"}}));
}

TEST_F(CardThreadsTest, TheCardOfAConversationIsCachedPerAccountAndForgottenAtSignOut) {
    const QString first = signIn("first@example.com");
    writeConversation(first, "c_shared", {{"cardRef", draftCard}});
    writeConversation(first, "c_plain", {{"title", "no card"}});
    writeConversation(first, "c_empty_id", {{"cardRef", QVariantMap{{"kind", "loop"}, {"id", ""}}}});
    EXPECT_EQ(cardOf("c_shared"), draftCard);
    EXPECT_FALSE(cardOf("c_plain"));
    EXPECT_FALSE(cardOf("c_empty_id"));
    EXPECT_FALSE(cardOf("c_missing"));

    // Cached: a change of the document is not seen until the thread is opened again.
    writeConversation(first, "c_plain", {{"cardRef", QVariantMap{{"kind", "loop"}, {"id", "l_1"}}}});
    EXPECT_FALSE(cardOf("c_plain"));
    backend.route("POST", CardThreads::kPath).json(200, QVariantMap{{"conversation_id", "c_plain"}});
    EXPECT_EQ(run(CardThreads::open("l_1", "loop")), "c_plain");
    EXPECT_EQ(cardOf("c_plain")->value("id"), "l_1");
    // A document that did not exist is read again once it does.
    writeConversation(first, "c_missing", {{"cardRef", draftCard}});
    EXPECT_EQ(cardOf("c_missing"), draftCard);

    // The next person's conversation of the same id is their own.
    signOutIfSignedIn();
    EXPECT_FALSE(cardOf("c_shared"));
    const QString second = signIn("second@example.com");
    writeConversation(second, "c_shared", {{"title", "theirs"}});
    EXPECT_FALSE(cardOf("c_shared"));
}

TEST(CardThreadsSection, WordsByKind) {
    EXPECT_TRUE(CardThreads::thisCardSection(std::nullopt).isEmpty());
    const QString draft = CardThreads::thisCardSection(draftCard);
    EXPECT_TRUE(draft.startsWith("## THIS CARD\nThe person opened this chat from an Activity card (post_draft): "
                                 "\u201cSpring sale\u201d. What they say here is about it unless they clearly mean "
                                 "something else.\nIt is a post waiting for their review: draft_id \"d_1\""));
    const QString loop = CardThreads::thisCardSection(QVariantMap{{"kind", "loop"}, {"id", "l_9"}, {"title", " Gym "}});
    EXPECT_TRUE(loop.endsWith("\nIt is their card id \"l_9\". Change it with the loops tool on that id; never make a "
                              "second card for the same thing."));
    EXPECT_TRUE(loop.contains("(loop): \u201cGym\u201d."));
    const QString approval =
        CardThreads::thisCardSection(QVariantMap{{"kind", "approval"}, {"id", "a"}, {"title", "T"}});
    EXPECT_EQ(approval.count('\n'), 1);
}
