// The history sheet when the conversation list cannot be read: a list already shown
// stays, an empty one says it could not be read (not that there is nothing), and
// "Try again" reads it once the store answers.
#include "app/features/main/search_agent_view/search_agent_drawer_fixture.h"
#include "services/agent/conversations/agent_chat_list_service.h"
#include "support/forwarding_document_store.h"

namespace qm::test {
namespace {

// The embedded store, with its list of conversations unreadable while `unreadable` is set.
class UnreadableListStore final : public ForwardingDocumentStore {
public:
    using ForwardingDocumentStore::ForwardingDocumentStore;
    bool unreadable = false;
    QCoro::Task<platform::QuerySnapshot> query(platform::Query q) override {
        if (unreadable && q.collectionId() == QLatin1String("conversations"))
            throw platform::DocumentStoreError(QStringLiteral("unavailable"), QStringLiteral("the store is offline"));
        co_return co_await m_inner->query(std::move(q));
    }
};

class ChatHistoryFailureTest : public SearchAgentDrawerTest {
protected:
    void SetUp() override {
        SearchAgentDrawerTest::SetUp();
        // The embedded store is the platform's own; this one only stands in front of it.
        store = std::make_shared<UnreadableListStore>(std::shared_ptr<platform::DocumentStore>(
            &platform::Platform::instance().documents(), [](platform::DocumentStore *) {}));
        auto site = std::make_shared<ConversationSite>();
        site->documents = store;
        ConversationBlocksAdapter::useSite(site);
    }
    void stored(const QString &id, const QString &title) {
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc(QStringLiteral("users/%1/conversations/%2").arg(uid, id)),
            QVariantMap{{"title", title},
                        {"createdAt", Clock::instance().now().addDays(-1)},
                        {"updatedAt", Clock::instance().now().addSecs(-60)}}));
    }
    std::shared_ptr<UnreadableListStore> store;
};

TEST_F(ChatHistoryFailureTest, AnUnreadableListSaysSoAndTryAgainReadsIt) {
    stored("chat_from_phone", "From the phone");
    store->unreadable = true;
    load();
    harness->click("chat_history_button");
    until([&] { return !controller->isLoadingHistory(); });
    EXPECT_TRUE(AgentChatListService::lastLoadFailed());
    EXPECT_TRUE(controller->historyFailed());
    EXPECT_FALSE(shows("chat_history_empty")) << "a list that could not be read is not an empty one";
    EXPECT_TRUE(shows("chat_history_failed"));
    EXPECT_EQ(texts("chat_history_failed_text"),
              QStringList{"Your conversations could not be loaded right now. Check your connection and try again."});
    QQuickItem *retry = harness->find("chat_history_retry");
    ASSERT_NE(retry, nullptr);
    shoot("history_sheet_unreadable");

    store->unreadable = false;
    harness->click(retry);
    until([&] { return !controller->isLoadingHistory() && controller->chatHistoryModel()->count() == 1; });
    EXPECT_FALSE(controller->historyFailed());
    EXPECT_FALSE(shows("chat_history_failed"));
    EXPECT_TRUE(harness->waitUntil([&] { return texts("chat_history_title") == QStringList{"From the phone"}; }));
    EXPECT_TRUE(shows("chat_history_dialog")) << "the press on the button went through to what is under the sheet";
}

TEST_F(ChatHistoryFailureTest, AListAlreadyShownStaysWhenItsRefreshCannotBeRead) {
    stored("chat_from_phone", "From the phone");
    load();
    harness->click("chat_history_button");
    until([&] { return !controller->isLoadingHistory() && controller->chatHistoryModel()->count() == 1; });

    // Offline, the refresh button and F5 leave the list as it was.
    store->unreadable = true;
    stored("chat_from_tablet", "From the tablet");
    harness->click("chat_history_refresh");
    until([&] { return !controller->isLoadingHistory(); });
    harness->pressKey("chat_history_list", Qt::Key_F5);
    until([&] { return !controller->isLoadingHistory(); });
    EXPECT_EQ(controller->chatHistoryModel()->count(), 1);
    EXPECT_FALSE(controller->historyFailed());
    EXPECT_FALSE(shows("chat_history_failed"));
    EXPECT_FALSE(shows("chat_history_empty"));
    EXPECT_EQ(texts("chat_history_title"), QStringList{"From the phone"});

    // The sheet opened again reads past the kept copy once the store answers.
    store->unreadable = false;
    harness->pressKey("chat_history_list", Qt::Key_F5);
    until([&] { return !controller->isLoadingHistory() && controller->chatHistoryModel()->count() == 2; });
}

} // namespace
} // namespace qm::test
