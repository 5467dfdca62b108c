// The desktop voice: its hot keys on the fake key grabs, push-to-talk driving the agent
// chat's dictation (a scripted recogniser) in the desktop frame's dock, the answer to a
// dictated message read aloud by the fake speech engine, and the text as it is spoken.
#include "desktop/voice/desktop_voice_service.h"

#include "app/desktop/core/desktop_frame_fixture.h"
#include "app/services/agent/turn/scripted_turn_loop.h"
#include "app/services/local/scripted_stt_bridge.h"
#include "desktop/dock/agent_dock_controller.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/diagnostics.h"
#include "services/agent/conversations/agent_chat_list_service.h"
#include "services/agent/conversations/conversation_blocks_adapter.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/agent/turn/desktop_agent_service.h"
#include "services/local/dictation/mic_permission.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QCoro::Task<void> echo(TurnLoopDriver::Run run, std::function<void(const AgentEvent &)> onEvent) {
    const QString answer = QStringLiteral("Sure. See [the docs](https://example.com/docs) for ") + run.personMessage;
    run.sinks.text->add(answer);
    co_await qm::delay(10);
    onEvent(AgentEvent::done(answer));
}

class DesktopVoiceTest : public test::DesktopFrameTest {
protected:
    void SetUp() override {
        DesktopFrameTest::SetUp();
        log::setPrintSink([this](const QString &line) { lines << line; });
        voice().resetForTests();
        auto madeKeys = std::make_unique<platform::FakeHotKeys>();
        keys = madeKeys.get();
        voice().useHotKeys(std::move(madeKeys));
        auto madeSpeech = std::make_unique<platform::FakeSpeechEngine>();
        speech = madeSpeech.get();
        voice().useSpeechEngine(std::move(madeSpeech));
        dock = std::make_shared<AgentDockController>(service.get(), shell.get());
        Services::instance().put<AgentDockController>(dock, {}, true);
        run(service->morphTo(QmWindowMode::bubble));
    }
    void TearDown() override {
        voice().resetForTests();
        Services::instance().remove<SearchAgentController>({}, true);
        Services::instance().remove<AgentDockController>({}, true);
        chat.reset();
        dock.reset();
        SttBridge::install(nullptr);
        AgentRunsWatcher::resetInstanceForTests();
        AgentChatListService::resetForTests();
        ConversationBlocksAdapter::useSite(nullptr);
        log::setPrintSink({});
        DesktopFrameTest::TearDown();
    }
    static DesktopVoiceService &voice() { return DesktopVoiceService::instance(); }

    // The agent chat over a scripted turn loop and recogniser, registered as the app does.
    void registerChat() {
        ConversationBlocksAdapter::useSite(nullptr);
        AgentChatListService::resetForTests();
        MicPermission::install(nullptr);
        SttBridge::install(&bridge);
        signIn(QStringLiteral("voice_%1@example.com").arg(test::currentTestName().toLower()));
        loop->script = echo;
        chat = std::make_shared<SearchAgentController>();
        chat->setDesktopAgent(std::make_shared<DesktopAgentService>(loop, std::make_shared<test::NoTypedAnswers>()));
        Services::instance().put<SearchAgentController>(chat, {}, true);
    }
    void press() {
        ASSERT_TRUE(keys->press(QKeySequence("Ctrl+Shift+M")));
        settle();
    }
    void settle() {
        auto waiting = []() -> QCoro::Task<void> { co_await qm::delay(50); };
        run(waiting());
    }
    bool logged(const QString &start) const {
        return std::any_of(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.startsWith(start); });
    }

    platform::FakeHotKeys *keys = nullptr;
    platform::FakeSpeechEngine *speech = nullptr;
    std::shared_ptr<AgentDockController> dock;
    std::shared_ptr<SearchAgentController> chat;
    std::shared_ptr<test::ScriptedLoop> loop = std::make_shared<test::ScriptedLoop>();
    test::ScriptedBridge bridge;
    QStringList lines;
};

} // namespace

TEST_F(DesktopVoiceTest, StartRegistersBothChordsAndTheNormalVoiceIsSetUpOnFirstUse) {
    run(voice().start());
    ASSERT_EQ(keys->registered.size(), 2);
    EXPECT_EQ(keys->registered.value(voice().pushToTalkId()), QKeySequence("Ctrl+Shift+M"));
    EXPECT_EQ(keys->registered.value(voice().summonAgentId()), QKeySequence("Ctrl+Shift+A"));
    EXPECT_NE(voice().pushToTalkId(), voice().summonAgentId());
    // Nothing has been read aloud yet: the engine and its voices are not loaded.
    EXPECT_FALSE(voice().isSpeechReady());
    EXPECT_EQ(speech->rate, 0);

    // The first text to read sets the voice up, once.
    spawn(voice().speak("Hello."));
    settle();
    EXPECT_TRUE(voice().isSpeechReady());
    EXPECT_EQ(speech->rate, 1.0);
    EXPECT_EQ(speech->volume, 1.0);
    EXPECT_EQ(speech->pitch, 1.0);
    EXPECT_EQ(speech->spoken, QStringList{"Hello."});
    speech->finishUtterance();
    settle();
    EXPECT_TRUE(lines.isEmpty());
    speech->rate = 0;
    spawn(voice().speak("Again."));
    settle();
    EXPECT_EQ(speech->rate, 0);
    speech->finishUtterance();
    settle();

    // A second start changes nothing.
    speech->rate = 0;
    run(voice().start());
    EXPECT_EQ(speech->rate, 0);

    // Ctrl+Shift+A opens the dock from the resting bubble.
    ASSERT_TRUE(keys->press(QKeySequence("Ctrl+Shift+A")));
    settle();
    EXPECT_EQ(mode(), QmWindowMode::dock);
    EXPECT_EQ(shell->destination(), QmDest::agent);
}

TEST_F(DesktopVoiceTest, MissingHotKeysAndSpeechEngineCostOneLineEachAndNothingIsSpoken) {
    keys->refuse = true;
    speech->refuseSetUp = QStringLiteral("no speech-dispatcher");
    run(voice().start());
    EXPECT_TRUE(logged("[voice] push-to-talk unavailable: refused by the test"));
    EXPECT_TRUE(logged("[voice] agent hotkey unavailable: refused by the test"));
    run(voice().speak("Hello there."));
    EXPECT_TRUE(logged("[voice] text-to-speech unavailable: no speech-dispatcher"));
    EXPECT_FALSE(voice().isSpeechReady());
    const qsizetype before = lines.size();
    run(voice().speak("Hello again."));
    voice().stopSpeaking();
    EXPECT_TRUE(speech->spoken.isEmpty());
    EXPECT_EQ(speech->stops, 0);
    EXPECT_EQ(lines.size(), before); // no line for each answer
}

TEST_F(DesktopVoiceTest, WithoutAChatThePushToTalkKeyOnlyOpensTheDock) {
    run(voice().start());
    press();
    EXPECT_EQ(mode(), QmWindowMode::dock);
    EXPECT_FALSE(voice().isListening());
}

TEST_F(DesktopVoiceTest, TwoPressesLeaveTheDictationReadyToSendAndItsAnswerIsSpokenOnce) {
    registerChat();
    run(voice().start());
    QSignalSpy focus(chat.get(), &SearchAgentController::composerFocusRequested);

    press();
    EXPECT_EQ(mode(), QmWindowMode::dock);
    EXPECT_TRUE(voice().isListening());
    EXPECT_TRUE(chat->isRecording());
    bridge.transcriptOnStop = QStringLiteral("what is on my calendar");
    press();
    EXPECT_FALSE(voice().isListening());
    EXPECT_FALSE(chat->isRecording());
    EXPECT_TRUE(voice().isAwaitingReply());
    EXPECT_EQ(chat->composerText(), "what is on my calendar");
    EXPECT_EQ(chat->composerField()->cursor(), chat->composerText().size());
    EXPECT_EQ(chat->composerField()->value().base, chat->composerText().size());
    EXPECT_EQ(focus.size(), 1);
    EXPECT_TRUE(chat->composerFocused());
    EXPECT_TRUE(chat->currentQuery().isEmpty()); // nothing was sent

    // The person sends it; the finished answer is read aloud, cleaned.
    run(chat->submitQuery(chat->composerText()));
    settle();
    ASSERT_EQ(speech->spoken.size(), 1);
    EXPECT_EQ(speech->spoken.first(), "Sure. See the docs for what is on my calendar");
    EXPECT_TRUE(voice().isSpeaking());
    speech->finishUtterance();
    settle();
    EXPECT_FALSE(voice().isSpeaking());
    EXPECT_FALSE(voice().isAwaitingReply());

    // A typed message afterwards is not spoken.
    run(chat->submitQuery("and tomorrow"));
    settle();
    EXPECT_EQ(speech->spoken.size(), 1);
}

TEST_F(DesktopVoiceTest, ASecondPressWithAnEmptyComposerArmsNothing) {
    registerChat();
    run(voice().start());
    press();
    press(); // nothing was heard
    EXPECT_FALSE(voice().isListening());
    EXPECT_FALSE(voice().isAwaitingReply());
    run(chat->submitQuery("typed instead"));
    settle();
    EXPECT_TRUE(speech->spoken.isEmpty());
}

TEST_F(DesktopVoiceTest, ADictationThatFailsToStartDoesNotCountAsListening) {
    registerChat();
    run(voice().start());
    bridge.startable = false;
    press();
    EXPECT_FALSE(chat->isRecording());
    EXPECT_FALSE(voice().isListening());
    EXPECT_TRUE(logged("[voice] dictation did not start"));
    // The next press tries again rather than stopping a dictation that never ran.
    bridge.startable = true;
    press();
    EXPECT_EQ(bridge.starts, 2);
    EXPECT_TRUE(chat->isRecording());
    EXPECT_TRUE(voice().isListening());
}

TEST_F(DesktopVoiceTest, APressWhileSpeakingStopsTheSpeechFirst) {
    registerChat();
    run(voice().start());
    spawn(voice().speak("A long answer."));
    settle();
    ASSERT_TRUE(voice().isSpeaking());
    press();
    EXPECT_EQ(speech->stops, 1);
    EXPECT_FALSE(voice().isSpeaking());
    EXPECT_TRUE(voice().isListening());
}

TEST_F(DesktopVoiceTest, ASpeechEngineThatRefusesAnUtteranceIsLoggedAndForgotten) {
    run(voice().start());
    speech->refuseSpeech = QStringLiteral("the voice went away");
    run(voice().speak("Hello."));
    EXPECT_TRUE(logged("[voice] speak failed: the voice went away"));
    EXPECT_FALSE(voice().isSpeaking());
}

TEST(DesktopVoiceSpeechText, AnswersAreCleanedOfMarkupAndCutShort) {
    struct Case {
        QString given;
        QString spoken;
    };
    const QList<Case> cases{
        // Single line breaks stay: only spaces and tabs are collapsed.
        {"Run this:\n```\nls -la\n```\nDone.", "Run this:\n (code omitted) \nDone."},
        {"Run this: ```ls -la``` now.", "Run this: (code omitted) now."},
        {"Read [the guide](https://a.example/g) ![chart](https://a.example/c.png).", "Read the guide ."},
        {"Open https://a.example/x?y=1 now", "Open a link now"},
        {"**Bold** _and_ `code` # heading > quote", "Bold and code heading quote"},
        {"Steps:\n1. first\n2) second\n- third\n• fourth", "Steps:\nfirst\nsecond\nthird\nfourth"},
        {"One paragraph.\n\nAnother one.\n\n\nThird.", "One paragraph.. Another one.. Third."},
        {"  spaced \t out  ", "spaced out"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopVoiceService::forSpeech(c.given), c.spoken) << c.given.toStdString();

    // 1,000 characters whose last sentence end before 700 is at 650.
    QString long1 = QString(650, QLatin1Char('a')) + QLatin1Char('.') + QString(349, QLatin1Char('b'));
    EXPECT_EQ(DesktopVoiceService::forSpeech(long1), long1.left(651) + " The rest is on screen.");
    // The only sentence end is at 150: the first 700 characters.
    QString long2 = QString(150, QLatin1Char('a')) + QLatin1Char('!') + QString(849, QLatin1Char('b'));
    EXPECT_EQ(DesktopVoiceService::forSpeech(long2), long2.left(700) + " The rest is on screen.");
    // A sentence end exactly at 700 is kept with it.
    QString long3 = QString(700, QLatin1Char('a')) + QLatin1Char('?') + QString(100, QLatin1Char('b'));
    EXPECT_EQ(DesktopVoiceService::forSpeech(long3), long3.left(701) + " The rest is on screen.");
    // At most 700 characters stay whole.
    const QString exact(700, QLatin1Char('c'));
    EXPECT_EQ(DesktopVoiceService::forSpeech(exact), exact);
}
