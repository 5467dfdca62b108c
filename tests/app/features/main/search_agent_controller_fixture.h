#pragma once
// The agent chat controller over a scripted agent loop, the embedded document store
// and sign-in, and the virtual clock: the fixture and the turn scripts that the
// controller's test files share.

#include "features/main/controller/search_agent_controller.h"

#include "app/features/main/chat_controller_fixture.h"
#include "app/services/agent/turn/scripted_turn_loop.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/kv/preferences_store.h"
#include "platform/platform.h"
#include "services/agent/conversations/agent_chat_storage_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/turn/desktop_agent_service.h"
#include "support/store_test.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

using test::longScript;
using test::ScriptedLoop;

// Answers with two text pieces 10 ms apart, one tool step, and the done text.
QCoro::Task<void> answerScript(TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) {
    run.sinks.text->add(QStringLiteral("Let me "));
    co_await qm::delay(10);
    run.sinks.text->add(QStringLiteral("look. "));
    co_await qm::delay(200);
    onEvent(AgentEvent::toolStart(QStringLiteral("read"), {{QStringLiteral("path"), QStringLiteral("a.md")}}));
    onEvent(AgentEvent::toolResult(QStringLiteral("read"), {{QStringLiteral("success"), true}}));
    run.sinks.text->add(QStringLiteral("It says A."));
    onEvent(AgentEvent::done(QStringLiteral("Let me look. It says A.")));
}

class SearchAgentControllerTest : public test::ChatStoreHelpers {
protected:
    void SetUp() override {
        ConversationBlocksAdapter::useSite(nullptr);
        uid = signIn(QStringLiteral("chat_%1@example.com").arg(test::currentTestName().toLower()));
        loop->script = answerScript;
        service = std::make_shared<DesktopAgentService>(loop, std::make_shared<test::NoTypedAnswers>());
        controller = std::make_unique<SearchAgentController>();
        controller->setDesktopAgent(service);
    }
    void TearDown() override {
        controller.reset();
        AgentRunsWatcher::resetInstanceForTests();
        ConversationBlocksAdapter::useSite(nullptr);
        StoreTest::TearDown();
    }

    int runRecords() {
        const auto snapshot = run(platform::Platform::instance().documents().query(AgentRunStatus::collection(uid)));
        return snapshot.size();
    }
    std::optional<AgentChatConversation> stored(const QString &id) {
        return run(AgentChatStorageService::loadConversation(id));
    }

    QString uid;
    std::shared_ptr<ScriptedLoop> loop = std::make_shared<ScriptedLoop>();
    std::shared_ptr<DesktopAgentService> service;
    std::unique_ptr<SearchAgentController> controller;
};

} // namespace
