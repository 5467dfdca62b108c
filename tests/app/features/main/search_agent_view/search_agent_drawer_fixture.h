#pragma once
// The agent chat screen offscreen against the chat controller over a scripted agent
// loop, the embedded stores and the virtual clock, with the bundled fonts and both
// brightnesses for screenshots.

#include "features/loops/activity_light.h"
#include "features/main/controller/search_agent_controller.h"
#include "features/main/view/search_agent/agent_chat_screen.h"
#include "features/main/view/search_agent/thread/agent_chat_thread.h"

#include "app/services/agent/turn/scripted_turn_loop.h"
#include "app/services/theme/fake_system_theme.h"
#include "core/qml_module.h"
#include "foundation/async.h"
#include "foundation/clock.h"
#include "foundation/services.h"
#include "routes/app_navigator.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/turn/desktop_agent_service.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_theme.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>

#include <gtest/gtest.h>

namespace qm::test {

// A piece of text, a pause, a tool step with a pause inside it, more text and the end.
inline QCoro::Task<void> answerScript(TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) {
    run.sinks.text->add(QStringLiteral("Let me look."));
    co_await qm::delay(500);
    onEvent(AgentEvent::toolStart(QStringLiteral("read"), {{QStringLiteral("path"), QStringLiteral("a.md")}}));
    co_await qm::delay(500);
    onEvent(AgentEvent::toolResult(QStringLiteral("read"), {{QStringLiteral("success"), true}}));
    run.sinks.text->add(QStringLiteral("\n\nIt says A."));
    co_await qm::delay(100);
    onEvent(AgentEvent::done(QStringLiteral("Let me look.\n\nIt says A.")));
}

inline constexpr const char *kView = R"(
import QtQuick
import Quillmere

SearchAgentDrawer {
    width: 900; height: 760
    controller: chat
}
)";

class SearchAgentDrawerTest : public StoreTest {
protected:
    void SetUp() override {
        ConversationBlocksAdapter::useSite(nullptr);
        // The process's agents belong to the person of the case: none bound yet, as at
        // the program's start.
        AgentRegistry::instance().reset();
        uid = signIn(QStringLiteral("view_%1@example.com").arg(currentTestName().toLower()));
        loop->script = answerScript;
        service = std::make_shared<DesktopAgentService>(loop, std::make_shared<NoTypedAnswers>());
        controller = std::make_unique<SearchAgentController>();
        controller->setDesktopAgent(service);
        run(startTheme(system));
        QDir().mkpath(shots);
    }
    void TearDown() override {
        harness.reset();
        controller.reset();
        // The pages a case opened on the process's navigator go with it.
        StaticService<AppNavigator>::resetInstanceForTests();
        // The screen let go of the activity light; it stops now, on this case's clock,
        // not after an idle grace that would outlive the case.
        if (Services::instance().isRegistered<ActivityLight>())
            ActivityLight::instance().stop();
        AgentRunsWatcher::resetInstanceForTests();
        AgentRegistry::instance().reset();
        ConversationBlocksAdapter::useSite(nullptr);
        test::stopTheme();
        StoreTest::TearDown();
    }

    // The drawer over the controller; view replaces the QML (for drawers opened with
    // starting material).
    void load(const char *view = kView) {
        harness = std::make_unique<QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        harness->setContextProperty("chat", controller.get());
        harness->setWindowSize({900, 760});
        harness->loadInline(view);
        ASSERT_TRUE(harness->waitForRendering());
    }
    AgentChatScreen *screen() { return harness->rootObject()->property("screen").value<AgentChatScreen *>(); }

    // Waits (moving virtual time) until the condition holds, then lets the view catch up.
    void until(std::function<bool()> pred, qint64 stepMs = 10) {
        auto waiting = [](std::function<bool()> p, qint64 step) -> QCoro::Task<void> {
            for (int i = 0; i < 100000 && !p(); ++i)
                co_await qm::delay(step);
        };
        run(waiting(std::move(pred), stepMs));
        settle();
    }
    void pass(qint64 ms) {
        auto waiting = [](qint64 m) -> QCoro::Task<void> { co_await qm::delay(m); };
        run(waiting(ms));
        settle();
    }
    void settle() {
        QCoreApplication::processEvents();
        if (harness)
            harness->waitForRendering();
    }
    bool shows(const QString &name) const { return harness->isVisible(name); }
    // The texts of every visible item called name, in order.
    QStringList texts(const QString &name) const {
        QStringList out;
        for (QQuickItem *item : harness->findAll(name)) {
            if (QmlHarness::isEffectivelyVisible(item))
                out.append(item->property("text").toString());
        }
        return out;
    }
    void shoot(const QString &name) {
        system.setLight(true);
        settle();
        harness->screenshot(shots + "/" + name + "_light.png");
        system.setLight(false);
        settle();
        harness->screenshot(shots + "/" + name + "_dark.png");
        system.setLight(true);
        settle();
    }

    const QString shots = "/tmp/quillmere-shots/agent_chat";
    QString uid;
    FakeSystemTheme system{true};
    std::shared_ptr<ScriptedLoop> loop = std::make_shared<ScriptedLoop>();
    std::shared_ptr<DesktopAgentService> service;
    std::unique_ptr<SearchAgentController> controller;
    std::unique_ptr<QmlHarness> harness;
};

} // namespace qm::test
