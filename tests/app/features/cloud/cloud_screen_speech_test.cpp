// Speaking to the remote computer: the speech button and the pill's Insert, Send and
// Cancel over a scripted recogniser, with the words reaching the host's "control"
// channel as the typing rules send them; and the pill as the person sees it.

#include "features/cloud/screen/cloud_screen_page.h"

#include "app/features/cloud/scripted_screen_host.h"
#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/local/scripted_stt_bridge.h"
#include "app/services/theme/themed_view_test.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

class CloudScreenSpeechTest : public ::testing::Test {
protected:
    void SetUp() override { SttBridge::install(&bridge); }
    void TearDown() override {
        page.reset();
        qm::test::settle();
        SttBridge::install(nullptr);
    }
    void openLive() {
        script.toasts.clear();
        page = std::make_unique<CloudScreenPageModel>(studio(), script.hooks());
        page->start();
        settle();
        control = script.peer()->openChannel("control");
        script.peer()->setState("connected");
        control->hostSays(R"({"t":"hello","v":2,"caps":["clip"]})");
        settle();
        control->sent.clear();
    }
    void settle() {
        clock.runDue();
        qm::test::settle();
        clock.runDue();
    }
    // What went out after the viewer's hello, each message without its number.
    QStringList typed() const {
        QStringList out;
        for (QVariantMap m : control->messages()) {
            m.remove("n");
            out << QString::fromUtf8(json::encode(m));
        }
        return out;
    }

    VirtualClock clock;
    ScopedClock useClock{&clock};
    Script script;
    ScriptedBridge bridge;
    std::unique_ptr<CloudScreenPageModel> page;
    ScriptedChannel *control = nullptr;
};

} // namespace

TEST_F(CloudScreenSpeechTest, TheButtonTwiceInsertsWhatWasSaidWithoutEnter) {
    openLive();
    EXPECT_EQ(page->speakLabel(), "Speak to the computer");
    page->toggleSpeak();
    settle();
    ASSERT_TRUE(page->speaking());
    EXPECT_TRUE(page->micListening());
    EXPECT_EQ(page->speakLabel(), "Insert what you said");
    EXPECT_EQ(page->speechLine(), "Listening… speak now");
    EXPECT_FALSE(page->speechHasWords());

    bridge.hear("  open the   report  ");
    settle();
    EXPECT_EQ(page->speechLine(), "open the   report");
    EXPECT_TRUE(page->speechHasWords());
    bridge.transcriptOnStop = "  open the report  ";
    page->toggleSpeak();
    settle();
    EXPECT_FALSE(page->speaking());
    EXPECT_FALSE(page->micListening());
    EXPECT_EQ(typed(), QStringList{R"({"s":"open the report","t":"text"})"}) << "trimmed, and no Enter";
    EXPECT_EQ(page->speechText().text(), "");
}

TEST_F(CloudScreenSpeechTest, SendTypesBothSentencesInOneTextThenPressesEnter) {
    openLive();
    page->toggleSpeak();
    settle();
    bridge.hear("First sentence.");
    bridge.hear("First sentence. Second one");
    settle();
    bridge.transcriptOnStop = "First sentence. Second one.";
    page->finishSpeech(true);
    settle();
    EXPECT_EQ(typed(), (QStringList{R"({"s":"First sentence. Second one.","t":"text"})", R"({"a":0,"k":66,"t":"key"})",
                                    R"({"a":1,"k":66,"t":"key"})"}));
}

TEST_F(CloudScreenSpeechTest, NothingRecognisedSendsNothingNotEvenEnter) {
    openLive();
    page->toggleSpeak();
    settle();
    page->finishSpeech(true);
    settle();
    clock.advance(DictationSession::kStopWaitMs);
    settle();
    EXPECT_FALSE(page->speaking());
    EXPECT_TRUE(typed().isEmpty());
}

TEST_F(CloudScreenSpeechTest, ASecondInsertWhileTheWordsAreTakenDoesNothing) {
    openLive();
    page->toggleSpeak();
    settle();
    bridge.hear("hello there");
    settle();
    // The recogniser gives no final words: they are taken for up to 2.5 s.
    page->finishSpeech(false);
    settle();
    page->finishSpeech(true);
    settle();
    EXPECT_TRUE(page->speechFinishing());
    EXPECT_TRUE(page->speaking());
    EXPECT_TRUE(typed().isEmpty());
    clock.advance(DictationSession::kStopWaitMs);
    settle();
    EXPECT_FALSE(page->speechFinishing());
    EXPECT_FALSE(page->speaking());
    EXPECT_EQ(typed(), QStringList{R"({"s":"hello there","t":"text"})"}) << "the second press added no Enter";
}

TEST_F(CloudScreenSpeechTest, CancelWhileTheWordsAreTakenSendsNothing) {
    openLive();
    page->toggleSpeak();
    settle();
    bridge.hear("scrap this");
    settle();
    page->finishSpeech(true);
    settle();
    ASSERT_TRUE(page->speechFinishing());
    page->cancelSpeech();
    clock.advance(DictationSession::kStopWaitMs);
    settle();
    EXPECT_FALSE(page->speaking());
    EXPECT_TRUE(typed().isEmpty());
}

TEST_F(CloudScreenSpeechTest, CancellingWhileListeningSendsNothingAndEmptiesTheText) {
    openLive();
    page->toggleSpeak();
    settle();
    bridge.hear("never mind");
    settle();
    page->cancelSpeech();
    settle();
    EXPECT_FALSE(page->speaking());
    EXPECT_FALSE(page->micListening());
    EXPECT_EQ(page->speechText().text(), "");
    bridge.finish("late words");
    settle();
    EXPECT_EQ(page->speechText().text(), "") << "a cancelled dictation writes nothing more";
    EXPECT_TRUE(typed().isEmpty());
}

TEST_F(CloudScreenSpeechTest, ADictationThatCannotStartSaysSoAndClosesThePill) {
    openLive();
    bridge.startable = false;
    page->toggleSpeak();
    settle();
    EXPECT_FALSE(page->speaking());
    // The dictation's own sentence reaches the page's toast.
    ASSERT_FALSE(script.toasts.isEmpty());
    EXPECT_TRUE(script.toasts.first().startsWith("Speech recognition")) << script.toasts.first().toStdString();
}

TEST_F(CloudScreenSpeechTest, ClosingThePageWhileTheWordsAreTakenSendsNothing) {
    openLive();
    page->toggleSpeak();
    settle();
    bridge.hear("half a thought");
    settle();
    page->finishSpeech(true);
    settle();
    ASSERT_TRUE(page->speechFinishing()) << "the words are being taken";
    EXPECT_TRUE(typed().isEmpty());
    page->dispose();
    clock.advance(DictationSession::kStopWaitMs);
    settle();
    // The channel went with the page: anything typed now would count as dropped.
    EXPECT_EQ(page->droppedInputs(), 0);
    EXPECT_FALSE(page->speaking());
}

namespace {

class CloudScreenSpeechViewTest : public ThemedViewTest {
protected:
    void SetUp() override {
        ThemedViewTest::SetUp();
        SttBridge::install(&bridge);
        qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/cloud_screen");
    }
    void TearDown() override {
        view.reset();
        model.reset();
        qm::test::settle();
        SttBridge::install(nullptr);
        ThemedViewTest::TearDown();
    }
    void step(qint64 ms = 0) {
        clock.advance(ms);
        qm::test::settle();
        clock.runDue();
        ASSERT_TRUE(view->waitForRendering());
    }

    VirtualClock clock;
    ScopedClock useClock{&clock};
    Script script;
    ScriptedBridge bridge;
    std::unique_ptr<CloudScreenPageModel> model;
    std::unique_ptr<QmlHarness> view;
};

} // namespace

TEST_F(CloudScreenSpeechViewTest, ThePillShowsTheWordsAndTheButtonInsertsThem) {
    model = std::make_unique<CloudScreenPageModel>(studio(), script.hooks());
    view = std::make_unique<QmlHarness>();
    view->addImportPath(kQmlImportPath);
    view->setWindowSize({1100, 700});
    view->setContextProperty("pageModel", model.get());
    view->loadInline("import QtQuick\nimport Quillmere\nItem { width: 1100; height: 700\n"
                     " CloudScreenPage { objectName: 'page'; anchors.fill: parent; model: pageModel } }");
    ASSERT_TRUE(view->waitForRendering());
    step();
    ScriptedChannel *control = script.peer()->openChannel("control");
    script.peer()->setState("connected");
    control->hostSays(R"({"t":"hello","v":2,"caps":["clip"]})");
    step();
    control->sent.clear();

    EXPECT_FALSE(view->isVisible("cloudScreenSpeechPill"));
    view->click("cloudScreenSpeak");
    step();
    ASSERT_TRUE(view->isVisible("cloudScreenSpeechPill"));
    QQuickItem *page = view->find("page");
    QQuickItem *slot = view->find("cloudScreenSpeechPill");
    EXPECT_EQ(slot->y() + slot->height(), page->height() - 4) << "the slot sits 4 above the bottom";
    EXPECT_EQ(slot->width(), std::min(720.0, page->width())) << "the slot is at most 720 wide";
    EXPECT_EQ(slot->x(), (page->width() - slot->width()) / 2) << "centred";
    QQuickItem *box = view->find("remoteSpeechPill");
    const QRectF boxInSlot = box->mapRectToItem(slot, QRectF(0, 0, box->width(), box->height()));
    EXPECT_EQ(boxInSlot, QRectF(10, 0, slot->width() - 20, 64)) << "10 from the slot's sides";
    EXPECT_EQ(slot->height() - boxInSlot.bottom(), 8) << "8 from the slot's bottom";
    EXPECT_EQ(view->text("remoteSpeechText"), "Listening… speak now");
    bridge.hear("Schedule the backup for tonight");
    step();
    EXPECT_EQ(view->text("remoteSpeechText"), "Schedule the backup for tonight");
    EXPECT_TRUE(view->find("remoteSpeechInsert")->isEnabled());
    shootLightAndDark(*view, "speech-pill", &clock);

    view->click("remoteSpeechInsert");
    step();
    EXPECT_FALSE(view->find("remoteSpeechInsert")->isEnabled()) << "disabled while the words are taken";
    EXPECT_FALSE(view->find("remoteSpeechSend")->isEnabled());
    EXPECT_TRUE(view->find("remoteSpeechCancel")->isEnabled());
    step(DictationSession::kStopWaitMs);
    EXPECT_FALSE(view->isVisible("cloudScreenSpeechPill"));
    ASSERT_EQ(control->messages().size(), 1);
    EXPECT_EQ(control->messages()[0].value("s").toString(), "Schedule the backup for tonight");
    for (const QString &warning : view->warnings())
        ADD_FAILURE() << warning.toStdString();
}
