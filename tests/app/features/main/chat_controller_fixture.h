#pragma once
// The agent chat controller over a scripted agent loop that answers each question at
// once ("Answer to " and the question), the embedded document store, sign-in and the
// virtual clock, with the store helpers the conversation tests share.

#include "features/main/controller/search_agent_controller.h"

#include "app/services/agent/turn/scripted_turn_loop.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_list_service.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/turn/desktop_agent_service.h"
#include "support/forwarding_document_store.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

namespace qm::test {

// Answers at once with the text it was asked, so each reply names its question.
inline QCoro::Task<void> echoScript(TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) {
    const QString answer = QStringLiteral("Answer to ") + run.personMessage;
    run.sinks.text->add(answer);
    co_await qm::delay(10);
    onEvent(AgentEvent::done(answer));
}

// The platform's store, answering reads 300 ms late: a conversation takes a while to
// open, a page a while to come.
class SlowReads final : public ForwardingDocumentStore {
public:
    SlowReads()
        : ForwardingDocumentStore(std::shared_ptr<platform::DocumentStore>(
              std::shared_ptr<void>(), &platform::Platform::instance().documents())) {}
    QCoro::Task<platform::DocumentSnapshot> get(platform::DocumentReference d) override {
        co_await qm::delay(300);
        co_return co_await ForwardingDocumentStore::get(d);
    }
    QCoro::Task<platform::QuerySnapshot> query(platform::Query q) override {
        co_await qm::delay(300);
        co_return co_await ForwardingDocumentStore::query(q);
    }
};

// Moving virtual time until something holds, and reading and writing documents of
// the embedded store, for the chat controller's tests.
class ChatStoreHelpers : public StoreTest {
protected:
    // Gives whether it came to hold before the waiting gave up.
    bool until(std::function<bool()> pred, qint64 stepMs = 10) {
        auto waiting = [](std::function<bool()> p, qint64 step) -> QCoro::Task<bool> {
            for (int i = 0; i < 100000; ++i) {
                if (p())
                    co_return true;
                co_await qm::delay(step);
            }
            co_return p();
        };
        return run(waiting(std::move(pred), stepMs));
    }
    void pass(qint64 ms) {
        auto waiting = [](qint64 m) -> QCoro::Task<void> { co_await qm::delay(m); };
        run(waiting(ms));
    }
    QVariantMap doc(const QString &path) {
        const auto snapshot = run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path)));
        return snapshot.exists ? snapshot.data : QVariantMap();
    }
    void put(const QString &path, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
    }
};

class ChatControllerFixture : public ChatStoreHelpers {
protected:
    void SetUp() override {
        ConversationBlocksAdapter::useSite(nullptr);
        AgentChatListService::resetForTests();
        uid = signIn(QStringLiteral("hist_%1@example.com").arg(test::currentTestName().toLower()));
        loop->script = echoScript;
        service = std::make_shared<DesktopAgentService>(loop, std::make_shared<NoTypedAnswers>());
        controller = std::make_unique<SearchAgentController>();
        controller->setDesktopAgent(service);
    }
    void TearDown() override {
        controller.reset();
        SearchAgentController::setOpenersScopeReader({});
        AgentRunsWatcher::resetInstanceForTests();
        AgentChatListService::resetForTests();
        ConversationBlocksAdapter::useSite(nullptr);
        ChatStoreHelpers::TearDown();
    }

    // Stores a conversation of that many alternating messages, one second apart.
    QString storeConversation(const QString &title, int messages = 2) {
        AgentChatConversation c;
        c.id = SearchAgentController::newConversationId();
        c.title = title;
        c.createdAt = Clock::instance().now();
        c.updatedAt = c.createdAt;
        c.userId = uid;
        for (int i = 0; i < messages; ++i) {
            AgentChatMessage m =
                AgentChatConversation::createMessage(QStringLiteral("%1 #%2").arg(title).arg(i), c.id,
                                                     i % 2 == 0 ? QStringLiteral("user") : QStringLiteral("assistant"));
            m.id = QStringLiteral("%1_msg_%2").arg(c.id).arg(i);
            c.messages.append(m);
        }
        EXPECT_TRUE(run(AgentChatStorageService::saveConversation(c)));
        pass(1000);
        return c.id;
    }
    QStringList historyTitles() {
        QStringList titles;
        for (const AgentChatConversation &c : controller->history())
            titles << c.title;
        return titles;
    }
    QString conversationsPath(const QString &id) {
        return QStringLiteral("users/%1/conversations/%2").arg(uid, ConversationBlocksAdapter::conversationIdFor(id));
    }

    QString uid;
    std::shared_ptr<ScriptedLoop> loop = std::make_shared<ScriptedLoop>();
    std::shared_ptr<DesktopAgentService> service;
    std::unique_ptr<SearchAgentController> controller;
};

} // namespace qm::test
