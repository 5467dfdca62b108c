// "Talk about this": one opening at a time in the whole program, the sheet closed only
// once the card's conversation is known, the failure words for 4 s, the composer's
// focus 450 ms after the chat opened; the card's thread opened on the real embedded
// backend; and the button and notice as the person sees them.

#include "features/main/view/search_agent/cards/talk_about.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "foundation/async.h"
#include "platform/backend/loops/card_threads.h"
#include "platform/backend/server/embedded_backend.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// The steps of one opening as the hooks saw them.
struct Steps {
    QStringList log;
    int opens = 0;
    Completer<std::optional<QString>> answer;
};

TalkAbout::Hooks hooksFor(std::shared_ptr<Steps> steps) {
    TalkAbout::Hooks hooks;
    hooks.openThread = [steps](QString id, QString kind) -> QCoro::Task<std::optional<QString>> {
        ++steps->opens;
        steps->log << "open " + kind + ":" + id;
        const std::optional<QString> answer = co_await steps->answer;
        co_return answer;
    };
    hooks.closeSheet = [steps]() -> QCoro::Task<void> {
        steps->log << "close";
        co_return;
    };
    hooks.selectConversation = [steps](QString id) {
        steps->log << "select " + id;
        return true;
    };
    hooks.openConversation = [steps](QString id) -> QCoro::Task<void> {
        steps->log << "show " + id;
        co_return;
    };
    hooks.focusComposer = [steps]() { steps->log << "focus"; };
    return hooks;
}

class TalkAboutTest : public test::StoreTest {
protected:
    void TearDown() override {
        TalkAbout::instance().resetHooks();
        clock.advance(TalkAbout::kFailureShownMs);
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    // Read at each use: the instance QML is given is the one served now.
    static TalkAbout &talk() { return TalkAbout::instance(); }
};

TEST_F(TalkAboutTest, ADoubleTapOpensOneConversationAndTheSheetClosesOnlyOnceItIsKnown) {
    auto steps = std::make_shared<Steps>();
    talk().setHooks(hooksFor(steps));
    int closeRequests = 0;
    QObject::connect(&talk(), &TalkAbout::closeSheetRequested, &talk(), [&] { ++closeRequests; });

    talk().talk("ev_1", "approval", true);
    talk().talk("ev_1", "approval", true);
    talk().talk("ev_2", "approval");
    EXPECT_TRUE(talk().opening());
    EXPECT_EQ(steps->opens, 1) << "a second tap while one opens does nothing";
    EXPECT_EQ(closeRequests, 0) << "the sheet stays open until the conversation is known";

    steps->answer.complete(QString(" conv_card_1 "));
    ASSERT_TRUE(test::waitUntil([&] { return !talk().opening(); }));
    EXPECT_EQ(closeRequests, 1);
    EXPECT_EQ(steps->log, (QStringList{"open approval:ev_1", "close", "select conv_card_1", "show conv_card_1"}));
    EXPECT_TRUE(talk().failure().isEmpty());

    // The composer gets the focus 450 ms after the chat opened, not before.
    clock.advance(449);
    test::settle();
    EXPECT_FALSE(steps->log.contains("focus"));
    clock.advance(1);
    test::settle();
    EXPECT_EQ(steps->log.mid(4), (QStringList{"select conv_card_1", "focus"}));

    // Once done, another tap opens again.
    steps->answer = Completer<std::optional<QString>>();
    steps->answer.complete(QString("conv_card_2"));
    talk().talk("lp_x", "loop");
    ASSERT_TRUE(test::waitUntil([&] { return !talk().opening(); }));
    EXPECT_EQ(steps->opens, 2);
}

TEST_F(TalkAboutTest, NoConversationShowsTheFailureForFourSecondsAndClosesNothing) {
    auto steps = std::make_shared<Steps>();
    talk().setHooks(hooksFor(steps));
    int closeRequests = 0;
    QObject::connect(&talk(), &TalkAbout::closeSheetRequested, &talk(), [&] { ++closeRequests; });
    steps->answer.complete(std::nullopt);
    talk().talk("ev_1", "approval", true, true);
    ASSERT_TRUE(test::waitUntil([&] { return !talk().opening(); }));
    EXPECT_EQ(talk().failure(), "Couldn't open the chat. Try again.");
    // The card it was about, for a list to show the words under that card.
    EXPECT_EQ(talk().failedKind(), "approval");
    EXPECT_EQ(talk().failedId(), "ev_1");
    EXPECT_EQ(closeRequests, 0);
    EXPECT_EQ(steps->log, QStringList{"open approval:ev_1"});
    clock.advance(3'999);
    test::settle();
    EXPECT_EQ(talk().failure(), "Couldn't open the chat. Try again.");
    clock.advance(1);
    test::settle();
    EXPECT_TRUE(talk().failure().isEmpty());
    EXPECT_TRUE(talk().failedId().isEmpty());
    EXPECT_TRUE(talk().failedKind().isEmpty());
}

TEST(TalkAboutTarget, AnItemTalksAboutItsEventElseItsPostDraft) {
    ActionRequiredItem item;
    item.eventId = " ev_9 ";
    item.reviewId = "draft-1";
    EXPECT_EQ(TalkAbout::talkTargetFor(item), (TalkTarget{"approval", "ev_9"}));
    item.eventId = "  ";
    item.reviewId = " draft-1 ";
    EXPECT_EQ(TalkAbout::talkTargetFor(item), (TalkTarget{"post_draft", "draft-1"}));
}

// ---- on the embedded backend -----------------------------------------------------------

class TalkAboutBackendTest : public TalkAboutTest {
protected:
    TalkAboutBackendTest() { awaitOptions = test::AwaitOptions{20000, 3600LL * 1000, 50}; }
    void SetUp() override {
        uid = signIn("talkabout." + test::currentTestName().toLower() + "@example.com");
        platform::EmbeddedBackendOptions options;
        options.modelFile = files.filePath("model.json");
        options.contextFile = files.filePath("context.md");
        options.readStoredKey = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        backend = std::make_unique<platform::EmbeddedBackend>(options);
        qputenv(ApiClient::kBaseUrlEnvVar, backend->baseUrl().toUtf8());
    }
    void TearDown() override {
        TalkAboutTest::TearDown();
        backend.reset();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
    }
    QString uid;
    QTemporaryDir files;
    std::unique_ptr<platform::EmbeddedBackend> backend;
};

TEST_F(TalkAboutBackendTest, TheCardsThreadIsOpenedOnTheBackendAndShownInTheChat) {
    run(platform::Platform::instance().documents().set(
        platform::DocumentStore::doc("users/" + uid + "/loops/lp_plants01"), {{"text", "Water the plants"}}));
    QStringList shown;
    TalkAbout::Hooks hooks;
    hooks.selectConversation = [](QString) { return false; };
    hooks.openConversation = [&shown](QString id) -> QCoro::Task<void> {
        shown << id;
        co_return;
    };
    talk().setHooks(hooks);
    run(talk().talkAboutCard("lp_plants01", "loop"));
    const QString expected = platform::CardThreadRoutes::threadIdFor("loop", "lp_plants01");
    EXPECT_EQ(shown, QStringList{expected});
    const auto conversation = run(platform::Platform::instance().documents().get(
        platform::DocumentStore::doc("users/" + uid + "/conversations/" + expected)));
    EXPECT_TRUE(conversation.exists);
    EXPECT_EQ(conversation.data.value("cardRef").toMap().value("id"), "lp_plants01");
    EXPECT_TRUE(talk().failure().isEmpty());

    // A card the person does not have: the backend refuses, the person reads why.
    run(talk().talkAboutCard("lp_missing", "loop"));
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(talk().failure(), "Couldn't open the chat. Try again.");
}

// ---- the button and the notice on screen -------------------------------------------------

class TalkAboutViewTest : public TalkAboutTest {
protected:
    void SetUp() override {
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
    }
    test::QmlHarness harness;
};

TEST_F(TalkAboutViewTest, TheButtonWaitsWhileItOpensAndTheFailureShowsForFourSeconds) {
    auto steps = std::make_shared<Steps>();
    talk().setHooks(hooksFor(steps));
    harness.loadInline(R"(
import QtQuick
import Quillmere

Rectangle {
    width: 360; height: 140
    color: AppTheme.scaffoldBackground
    TalkAboutButton { x: 16; y: 16; width: 328; kind: "approval"; cardId: "ev_1" }
}
)");
    ASSERT_TRUE(harness.waitForRendering());
    EXPECT_TRUE(harness.isVisible("talk_about_button"));
    EXPECT_FALSE(harness.isVisible("talk_about_notice"));

    EXPECT_TRUE(harness.property("talk_about_button", "usable").toBool());
    EXPECT_GT(harness.find("talk_about_button")->width(), 40);
    harness.click("talk_about_button");
    ASSERT_TRUE(harness.waitUntil([&] { return talk().opening(); }));
    EXPECT_EQ(steps->log, QStringList{"open approval:ev_1"});
    EXPECT_FALSE(harness.property("talk_about_button", "usable").toBool()) << "disabled while it opens";
    harness.click("talk_about_button");
    EXPECT_EQ(steps->opens, 1);

    steps->answer.complete(std::nullopt);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("talk_about_notice"); }));
    EXPECT_EQ(harness.text("talk_about_notice_text"), "Couldn't open the chat. Try again.");
    EXPECT_TRUE(harness.property("talk_about_button", "usable").toBool());
    test::shootLightAndDark(harness, "talk-about-failure");

    clock.advance(TalkAbout::kFailureShownMs);
    ASSERT_TRUE(harness.waitUntil([&] { return !harness.isVisible("talk_about_notice"); }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace
