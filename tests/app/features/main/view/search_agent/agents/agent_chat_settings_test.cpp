// The models section of the agent chat settings over a scripted website on 127.0.0.1
// serving the studio model catalogue and the embedded user document: the catalogue's
// reading rules, the choices taken from the document or the catalogue's defaults, the
// pickers' rows, each choice written at once to the user document, the chat model and
// its thinking effort from the agent chat controller, the failure line with its reason
// and "Retry", the gear against the backend on this computer (no catalogue, no approval
// policy, the mode in force still shown) and the section as the person sees it in light
// and dark.
#include "features/main/view/search_agent/agents/settings/agent_chat_settings.h"

#include "features/main/view/search_agent/agents/settings/agent_approvals.h"
#include "platform/backend/relay/model_provider.h"
#include "platform/backend/server/embedded_backend.h"
#include "services/ai/search_agent_service.h"
#include "services/device/approvals/account_approval_mode.h"
#include "services/device/approvals/device_policy.h"

#include "agent_screenshots.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "features/main/controller/search_agent_controller.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/agent/runs/agent_run_status.h"
#include "services/avatar/studio/agent_model_options.h"
#include "services/avatar/studio/studio_model_catalog.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QDir>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QVariantMap model(const QString &id, const QString &category, const QString &label, const QVariantMap &extra = {}) {
    QVariantMap m{{"id", id}, {"category", category}, {"label", label}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

QVariantMap catalogueReply() {
    return {{"models",
             QVariantList{
                 model("quillmere/auto", "planner", "Quillmere Auto"),
                 model("gpt-5-1", "agent", "GPT-5.1"),
                 model("google/gemini-3.7-flash", "agent", "Gemini Flash", {{"description", "Fast"}}),
                 model("img-a", "image", "Image A", {{"resolutions", QVariantList{"1K", "2K"}}}),
                 model("img-b", "image", "Image B", {{"resolutions", QVariantList{"4K"}}}),
                 model("vid-a", "video", "Video A", {{"resolutions", QVariantList{"720p", "1080p"}}}),
                 model("tts-a", "tts", "Voice A", {{"description", "Warm voice"}}),
                 model("tts-local", "tts", "Studio box voice",
                       {{"local", QVariantMap{{"nodeName", "Studio box"}, {"ready", false}}}}),
                 model("stt-a", "stt", "Captions A"),
                 model("sfx-a", "sfx", "Effects A"),
                 model("upscale-a", "upscale", "Dropped"),
                 "not a model",
             }},
            {"defaults", QVariantMap{{"image", "img-a"}, {"video", "vid-a"}, {"planner", "quillmere/auto"}}}};
}

TEST(StudioModelCatalogRules, KindsDefaultsAndTexts) {
    const StudioModelCatalog catalog = StudioModelCatalog::parse(catalogueReply());
    EXPECT_EQ(catalog.models("agent").size(), 3);
    EXPECT_EQ(catalog.models("agent").first().id, "quillmere/auto");
    EXPECT_EQ(catalog.defaultId("agent"), "quillmere/auto");
    EXPECT_TRUE(catalog.models("music").isEmpty());
    EXPECT_EQ(catalog.find("video", "img-a"), std::nullopt);
    EXPECT_EQ(catalog.find("image", "img-b")->resolutions, QStringList{"4K"});

    // A local model's text: what is missing, else "needs setup"; ready or not local: the label.
    StudioModel local = *catalog.find("tts", "tts-local");
    EXPECT_EQ(StudioModelCatalog::optionText(local), "Studio box voice — needs setup");
    local.local->missing = "Download the voice";
    EXPECT_EQ(StudioModelCatalog::optionText(local), "Studio box voice — Download the voice");
    local.local->ready = true;
    EXPECT_EQ(StudioModelCatalog::optionText(local), "Studio box voice");
    EXPECT_EQ(LocalModelInfo::from(QVariantMap{{"nodeName", ""}}), std::nullopt);
    EXPECT_EQ(LocalModelInfo::from(QVariantMap{{"ready", true}}), std::nullopt);
    EXPECT_EQ(StudioModelCatalog::n(4.0), "4");
    EXPECT_EQ(StudioModelCatalog::n(2.5), "2.5");

    // Without "models" or "defaults": seven empty kinds and no defaults; shapes that are
    // not lists or maps are errors.
    const StudioModelCatalog empty = StudioModelCatalog::parse({});
    for (const QString &kind : StudioModelCatalog::kinds())
        EXPECT_TRUE(empty.models(kind).isEmpty()) << kind.toStdString();
    EXPECT_THROW(StudioModelCatalog::parse({{"models", "x"}}), std::invalid_argument);
    EXPECT_THROW(StudioModelCatalog::parse({{"defaults", QVariantList{}}}), std::invalid_argument);
    EXPECT_THROW(
        StudioModelCatalog::parse({{"models", QVariantList{model("a", "image", "A", {{"resolutions", "1K"}})}}}),
        std::invalid_argument);
}

TEST(StudioModelCatalogRules, ExtraAgentModelsJoinTheirProvider) {
    const QList<StudioModel> studio = StudioModelCatalog::parse(catalogueReply()).models("agent");
    auto ids = [](const QVariantList &options) {
        QStringList out;
        for (const QVariant &o : options)
            out << o.toMap().value("id").toString();
        return out;
    };
    const QVariantList options{QVariantMap{{"id", "openai/gpt-5.1"}}, QVariantMap{{"id", "google/gemini-2"}},
                               QVariantMap{{"id", "anthropic/x"}}};
    EXPECT_EQ(ids(agentModelOptions(options, studio)),
              (QStringList{"openai/gpt-5.1", "google/gemini-2", "google/gemini-3.7-flash", "anthropic/x"}));
    EXPECT_EQ(ids(agentModelOptions({QVariantMap{{"id", "openai/a"}}}, studio)),
              (QStringList{"openai/a", "google/gemini-3.7-flash"}));
    const QVariantList already{QVariantMap{{"id", "google/gemini-3.7-flash"}}};
    EXPECT_EQ(ids(agentModelOptions(already, studio)), QStringList{"google/gemini-3.7-flash"});
    EXPECT_EQ(ids(agentModelOptions(options, std::nullopt)), ids(options));

    // The option ids stand for catalogue models: "auto", exact ids, and "openai/" ids
    // with dots turned into dashes.
    const std::optional<StudioModelCatalog> catalog = StudioModelCatalog::parse(catalogueReply());
    EXPECT_EQ(AgentChatSettingsModel::agentOptionText(catalog, {{"id", "auto"}, {"label", "Auto"}}), "Quillmere Auto");
    EXPECT_EQ(AgentChatSettingsModel::agentOptionText(catalog, {{"id", "openai/gpt-5.1"}, {"label", "x"}}), "GPT-5.1");
    EXPECT_EQ(AgentChatSettingsModel::agentOptionText(catalog, {{"id", "mistral/m"}, {"label", "Mistral"}}), "Mistral");
    EXPECT_EQ(AgentChatSettingsModel::agentOptionText(catalog, {{"id", "mistral/m"}}), "mistral/m");
    EXPECT_EQ(AgentChatSettingsModel::agentOptionText(std::nullopt, {{"id", "auto"}, {"label", "Auto"}}), "Auto");
}

class AgentChatSettingsTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 50;
        qputenv(EnvConfig::kWebsiteUrlEnvVar, website.baseUrl().toUtf8());
        Services::instance().remove<SearchAgentController>({}, true);
        uid = signIn(QStringLiteral("settings_%1@example.com").arg(test::currentTestName().toLower()));
    }
    void TearDown() override {
        Services::instance().remove<SearchAgentController>({}, true);
        AgentRunsWatcher::resetInstanceForTests();
        qunsetenv(EnvConfig::kWebsiteUrlEnvVar);
        test::StoreTest::TearDown();
    }
    QVariantMap userDoc() {
        const auto snapshot =
            run(platform::Platform::instance().documents().get(platform::DocumentStore::doc("users/" + uid)));
        return snapshot.data;
    }
    void setUserDoc(const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc("users/" + uid), data,
                                                           platform::SetOptions::mergeAll()));
    }
    void untilLoaded(AgentChatSettingsModel &settings) {
        auto waiting = [](AgentChatSettingsModel *s) -> QCoro::Task<void> {
            for (int i = 0; i < 2000 && s->modelsState() == "loading"; ++i)
                co_await qm::delay(10);
        };
        run(waiting(&settings));
    }
    static QVariantMap row(const AgentChatSettingsModel &settings, const QString &kind) {
        for (const QVariantMap &r : settings.modelRowsModel()->rows())
            if (r.value("kind") == kind)
                return r;
        return {};
    }
    test::FakeHttpServer website;
    QString uid;
};

TEST_F(AgentChatSettingsTest, TheCatalogueIsAskedWithTheTokenAndFailuresAreNone) {
    website.route("GET", "/api/studio/models").json(200, catalogueReply());
    const std::optional<StudioModelCatalog> catalog = run(StudioModelCatalog::fetch());
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->models("image").size(), 2);
    const test::RecordedRequest asked = website.requestsTo("/api/studio/models").last();
    EXPECT_EQ(asked.header("accept"), "application/json");
    EXPECT_TRUE(asked.header("authorization").startsWith("Bearer "));

    signOutIfSignedIn();
    run(StudioModelCatalog::fetch());
    EXPECT_FALSE(website.requestsTo("/api/studio/models").last().hasHeader("authorization"));

    for (const test::Response &answer :
         {test::Response::json(503, QVariantMap{}), test::Response::text(200, "not json"),
          test::Response::json(200, QVariantList{}), test::Response::json(200, QVariantMap{{"models", "x"}})}) {
        website.route("GET", "/api/studio/models").reply(answer);
        EXPECT_EQ(run(StudioModelCatalog::fetch()), std::nullopt);
    }
}

TEST_F(AgentChatSettingsTest, ChoicesStartFromTheDocumentAndAreWrittenAtOnce) {
    website.route("GET", "/api/studio/models").json(200, catalogueReply());
    // A stored image model the catalogue no longer lists, a stored video model and
    // resolution, and a voice that is not ready on its computer.
    setUserDoc({{"automationImageModel", "img-gone"},
                {"automationVideoModel", "vid-a"},
                {"automationVideoResolution", "1080p"},
                {"automationTtsModel", "tts-local"}});
    AgentChatSettingsModel settings;
    EXPECT_EQ(settings.modelsState(), "loading");
    untilLoaded(settings);
    ASSERT_EQ(settings.modelsState(), "loaded");
    EXPECT_EQ(settings.chosenModel("image"), "img-a");
    EXPECT_EQ(settings.chosenResolution("image"), "1K");
    EXPECT_EQ(settings.chosenResolution("video"), "1080p");
    EXPECT_EQ(row(settings, "image").value("text").toString(), "Image A");
    EXPECT_TRUE(row(settings, "image").value("showResolution").toBool());
    // The stored voice still shows, with what it lacks; a kind with no models shows "—".
    EXPECT_EQ(row(settings, "tts").value("text").toString(), "Studio box voice — needs setup");
    EXPECT_FALSE(row(settings, "tts").value("showResolution").toBool());
    EXPECT_EQ(row(settings, "music").value("text").toString(), "—");
    EXPECT_TRUE(settings.modelOptions("music").isEmpty());
    // Nothing was written while loading.
    EXPECT_EQ(userDoc().value("automationImageModel").toString(), "img-gone");

    // The voice picker: the local voice greyed with where it needs setting up.
    const QVariantList voices = settings.modelOptions("tts");
    ASSERT_EQ(voices.size(), 2);
    EXPECT_EQ(voices.at(0).toMap().value("subtitle").toString(), "Warm voice");
    EXPECT_FALSE(voices.at(1).toMap().value("enabled").toBool());
    EXPECT_EQ(voices.at(1).toMap().value("title").toString(), "Studio box voice");
    EXPECT_EQ(voices.at(1).toMap().value("subtitle").toString(), "Needs setup on Studio box");
    EXPECT_TRUE(voices.at(1).toMap().value("checked").toBool());

    // An image model without the current resolution takes its first one; only the model
    // field is written, with a spinner while it runs.
    bool sawSpinner = false;
    QObject::connect(&settings, &AgentChatSettingsModel::changed, &settings,
                     [&] { sawSpinner = sawSpinner || row(settings, "image").value("saving").toBool(); });
    settings.pickModel("image", "img-b");
    EXPECT_EQ(settings.chosenResolution("image"), "4K");
    EXPECT_TRUE(test::waitUntil([&] { return !row(settings, "image").value("saving").toBool(); }));
    EXPECT_TRUE(sawSpinner);
    EXPECT_EQ(userDoc().value("automationImageModel").toString(), "img-b");
    EXPECT_FALSE(userDoc().contains("automationImageResolution"));
    const QVariantList resolutions = settings.resolutionOptions("image");
    ASSERT_EQ(resolutions.size(), 1);
    EXPECT_TRUE(resolutions.first().toMap().value("checked").toBool());

    settings.pickResolution("video", "720p");
    EXPECT_TRUE(test::waitUntil([&] { return userDoc().value("automationVideoResolution") == "720p"; }));

    // Signed out: the choice still shows and the spinner ends; nothing is written.
    signOutIfSignedIn();
    settings.pickModel("stt", "stt-a");
    EXPECT_TRUE(test::waitUntil([&] { return !row(settings, "stt").value("saving").toBool(); }));
    EXPECT_EQ(row(settings, "stt").value("text").toString(), "Captions A");
}

TEST_F(AgentChatSettingsTest, TheChatModelAndItsEffortComeFromTheController) {
    website.route("GET", "/api/studio/models").json(200, catalogueReply());
    auto chat = Services::instance().put(std::make_shared<SearchAgentController>());
    AgentChatSettingsModel settings;
    untilLoaded(settings);
    chat->applyModelCatalogue(
        {{"models", QVariantList{QVariantMap{{"id", "auto"}, {"label", "Auto"}},
                                 QVariantMap{{"id", "openai/gpt-5.1"},
                                             {"label", "GPT 5.1"},
                                             {"reasoning_efforts", QVariantList{"high", "low"}},
                                             {"default_reasoning_effort", "xhigh"}},
                                 QVariantMap{{"id", "google/gemini-2"}, {"label", "Gemini 2"}}}}});
    chat->selectModel({});
    EXPECT_TRUE(settings.hasController());
    EXPECT_EQ(settings.agentSelectedText(), "Quillmere Auto");
    QStringList ids;
    for (const QVariant &o : settings.agentOptionRows())
        ids << o.toMap().value("id").toString();
    EXPECT_EQ(ids, (QStringList{"auto", "openai/gpt-5.1", "google/gemini-2", "google/gemini-3.7-flash"}));
    EXPECT_TRUE(settings.agentOptionRows().first().toMap().value("checked").toBool());
    EXPECT_FALSE(settings.showEffort());

    // Any other option writes its id; its levels show, with "Default" first since its
    // default is not one of them.
    settings.pickAgent("openai/gpt-5.1");
    EXPECT_TRUE(test::waitUntil([&] { return userDoc().value("automationChatModel") == "openai/gpt-5.1"; }));
    EXPECT_EQ(settings.agentSelectedText(), "GPT-5.1");
    ASSERT_TRUE(settings.showEffort());
    EXPECT_EQ(settings.effortText(), "Default");
    QStringList efforts;
    for (const QVariant &o : settings.effortOptions())
        efforts << o.toMap().value("title").toString();
    EXPECT_EQ(efforts, (QStringList{"Default", "Low", "High"}));
    EXPECT_TRUE(settings.effortOptions().first().toMap().value("checked").toBool());
    settings.pickEffort("high");
    EXPECT_EQ(settings.effortText(), "High");

    // "auto" removes the field.
    settings.pickAgent("auto");
    EXPECT_TRUE(test::waitUntil([&] { return !userDoc().contains("automationChatModel"); }));
    EXPECT_EQ(chat->selectedModelId(), "");
}

class AgentChatSettingsViewTest : public AgentChatSettingsTest {
protected:
    void SetUp() override {
        AgentChatSettingsTest::SetUp();
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
        harness.setWindowSize(QSize(600, 1900));
    }
    test::QmlHarness harness;
};

// By the keyboard alone: Enter on a model field opens its picker, Tab goes on to its rows,
// Space chooses one; Escape closes a picker and changes nothing.
TEST_F(AgentChatSettingsViewTest, TheKeyboardOpensAPickerAndChoosesARow) {
    website.route("GET", "/api/studio/models").json(200, catalogueReply());
    harness.loadInline("import QtQuick\nimport Quillmere\nAgentChatSettingsSheet { width: 600; height: 1900 }");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("modelRows"); }));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.find("modelField_image")->width() > 0; }));
    const auto fieldArea = [&](const char *field) {
        QQuickItem *area = nullptr;
        for (QQuickItem *child : harness.find(field)->childItems())
            if (child->property("name").isValid() && child->inherits("QQuickMouseArea"))
                area = child;
        return area;
    };
    QQuickItem *image = fieldArea("modelField_image");
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->activeFocusOnTab());
    image->forceActiveFocus();
    QTest::keyClick(harness.window(), Qt::Key_Return);
    ASSERT_TRUE(harness.isVisible("optionSheet"));
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    EXPECT_FALSE(harness.isVisible("optionSheet"));
    EXPECT_EQ(harness.find("modelField_image")->property("text").toString(), "Image A");

    image->forceActiveFocus();
    QTest::keyClick(harness.window(), Qt::Key_Return);
    ASSERT_TRUE(harness.isVisible("optionSheet"));
    QQuickItem *wanted = harness.find("optionTap_img-b");
    // The keys land on the current choice; Tab goes on to the next row.
    ASSERT_TRUE(harness.waitUntil([&] { return harness.find("optionTap_img-a")->hasActiveFocus(); }, 2000));
    QTest::keyClick(harness.window(), Qt::Key_Tab);
    ASSERT_TRUE(wanted->hasActiveFocus()) << "Tab goes on through the picker's rows";
    harness.waitForRendering(100);
    harness.screenshot(QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()))
                           .filePath("agent-settings-picker-keyboard.png"));
    QTest::keyClick(harness.window(), Qt::Key_Space);
    EXPECT_FALSE(harness.isVisible("optionSheet"));
    EXPECT_EQ(harness.find("modelField_image")->property("text").toString(), "Image B");
    EXPECT_TRUE(harness.waitUntil([&] { return userDoc().value("automationImageModel") == "img-b"; }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

TEST_F(AgentChatSettingsViewTest, RetryAfterAFailureShowsTheRowsAndAPickerChooses) {
    website.route("GET", "/api/studio/models").json(503, QVariantMap{});
    harness.loadInline("import QtQuick\nimport Quillmere\nAgentChatSettingsSheet { width: 600; height: 1900 }");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("modelsFailedRow"); }));
    EXPECT_FALSE(harness.isVisible("modelRows"));
    EXPECT_EQ(harness.text("modelsFailedText"),
              "Couldn't load the model catalog. The server had a problem. Try again in a moment.");
    EXPECT_TRUE(harness.isVisible("modelsRetryButton"));
    // Nothing else of the sheet depends on the catalogue.
    EXPECT_TRUE(harness.exists("deviceCapabilitiesPanel"));

    website.route("GET", "/api/studio/models").json(200, catalogueReply());
    harness.click("modelsRetryButton");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("modelRows"); }));
    EXPECT_FALSE(harness.isVisible("modelsFailedRow"));
    // Without a controller the chat model reads "Auto" and its picker does not open.
    EXPECT_EQ(harness.find("modelField_agent")->property("text").toString(), "Auto");
    EXPECT_FALSE(harness.isVisible("effortRow"));
    EXPECT_TRUE(harness.isVisible("resolutionField_image"));
    EXPECT_FALSE(harness.isVisible("resolutionField_tts"));

    // The rows are laid out before the field is tapped.
    ASSERT_TRUE(harness.waitUntil([&] { return harness.find("modelField_image")->width() > 0; }));
    ASSERT_TRUE(harness.waitForRendering());
    harness.click("modelField_image");
    ASSERT_TRUE(harness.isVisible("optionSheet"));
    EXPECT_EQ(harness.text("optionSheetTitle"), "Image");
    test::shootLightAndDark(harness, "agent-settings-models-picker", &clock);
    harness.click("option_img-b");
    EXPECT_FALSE(harness.isVisible("optionSheet"));
    EXPECT_EQ(harness.find("modelField_image")->property("text").toString(), "Image B");
    EXPECT_EQ(harness.find("resolutionField_image")->property("text").toString(), "4K");
    EXPECT_TRUE(harness.waitUntil([&] { return userDoc().value("automationImageModel") == "img-b"; }));
    test::shootLightAndDark(harness, "agent-settings-models", &clock);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace

namespace {

// The sheet as the chat opens it: a modal bottom sheet at 88 % whose handle pulls it
// to 50 %, closed by "Close" and by the scrim, and made afresh on every opening.
TEST_F(AgentChatSettingsViewTest, TheSheetOpensTallSnapsToHalfAndOpensAfreshEachTime) {
    website.route("GET", "/api/studio/models").json(503, QVariantMap{});
    harness.setWindowSize(QSize(600, 1000));
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "Item { width: 600; height: 1000\n  AgentChatSettingsOverlay {} }");
    QQuickItem *overlay = harness.find("agentChatSettingsOverlay");
    EXPECT_FALSE(harness.isVisible("agentChatSettingsOverlay"));
    QMetaObject::invokeMethod(overlay, "show");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("agentChatSettingsSheet"); }));
    QQuickItem *loader = harness.find("agentChatSettingsSheetLoader");
    EXPECT_TRUE(harness.waitUntil([&] { return qAbs(loader->height() - 880) < 0.5; }));

    // Pulled down by its handle: it stops at half the height and snaps there.
    ASSERT_TRUE(harness.waitForRendering());
    QQuickWindow *win = harness.window();
    const QPoint grip(300, 1000 - 880 + 10);
    QTest::mousePress(win, Qt::LeftButton, {}, grip);
    for (int i = 1; i <= 20; ++i)
        QTest::mouseMove(win, grip + QPoint(0, 25 * i));
    QTest::mouseRelease(win, Qt::LeftButton, {}, grip + QPoint(0, 500));
    EXPECT_TRUE(harness.waitUntil([&] { return qAbs(loader->height() - 500) < 0.5; }));
    test::shootLightAndDark(harness, "agent-settings-sheet-half", &clock);

    harness.click("settingsCloseButton");
    EXPECT_FALSE(harness.isVisible("agentChatSettingsOverlay"));
    EXPECT_FALSE(harness.exists("agentChatSettingsSheet"));

    // Opened again: tall, and a new sheet that loads again.
    QMetaObject::invokeMethod(overlay, "show");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("agentChatSettingsSheet"); }));
    EXPECT_TRUE(harness.waitUntil([&] { return qAbs(loader->height() - 880) < 0.5; }));
    EXPECT_TRUE(harness.waitUntil([&] { return website.requestsTo("/api/studio/models").size() == 2; }));
    // "What I know about you" closes the sheet and asks for the life model.
    QSignalSpy lifeModel(overlay, SIGNAL(lifeModelRequested()));
    ASSERT_TRUE(harness.waitForRendering());
    harness.click("lifeModelRow");
    EXPECT_TRUE(harness.waitUntil([&] { return !harness.isVisible("agentChatSettingsOverlay"); }));
    EXPECT_EQ(lifeModel.count(), 1);
    QMetaObject::invokeMethod(overlay, "show");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("agentChatSettingsSheet"); }));
    // A tap on the scrim above the sheet closes it.
    ASSERT_TRUE(harness.waitForRendering());
    QTest::mouseClick(win, Qt::LeftButton, {}, QPoint(300, 40));
    EXPECT_TRUE(harness.waitUntil([&] { return !harness.isVisible("agentChatSettingsOverlay"); }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace

namespace {

// The gear on a fresh computer: the backend is the one on this computer, which keeps
// neither a model catalogue nor the account's approval policy.
class AgentChatSettingsOnThisComputerTest : public AgentChatSettingsViewTest {
protected:
    void SetUp() override {
        AgentChatSettingsViewTest::SetUp();
        qunsetenv(EnvConfig::kWebsiteUrlEnvVar);
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        QDir(QDir::home().filePath(".quillmere")).removeRecursively();
        DevicePolicy::resetForTests();
        AccountApprovalMode::resetForTests();
        backend = std::make_unique<platform::EmbeddedBackend>();
        ApiClient::setEmbeddedBaseUrl(backend->baseUrl());
    }
    void TearDown() override {
        ApiClient::setEmbeddedBaseUrl(QString());
        backend.reset();
        AccountApprovalMode::resetForTests();
        DevicePolicy::resetForTests();
        AgentChatSettingsViewTest::TearDown();
    }
    std::unique_ptr<platform::EmbeddedBackend> backend;
};

} // namespace

TEST_F(AgentChatSettingsOnThisComputerTest, TheGearShowsTheModeInForceAndSaysWhatThisComputerDoesNotKeep) {
    harness.loadInline("import QtQuick\nimport Quillmere\nAgentChatSettingsSheet { width: 600; height: 1900 }");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("modelsFailedRow"); }, 15000));
    // The catalogue's absence is said as what it is, with no Retry that cannot help.
    EXPECT_EQ(harness.text("modelsFailedText"),
              QStringLiteral("Couldn't load the model catalog. ") + AgentChatSettingsModel::kNoCatalogHere);
    EXPECT_FALSE(harness.isVisible("modelsRetryButton"));
    // The approval mode in force is always selected: this computer's own, careful.
    ASSERT_TRUE(harness.waitUntil(
        [&] { return harness.find("approval_mode_careful")->property("isSelected").toBool(); }, 15000));
    EXPECT_FALSE(harness.find("approval_mode_auto")->property("isSelected").toBool());
    // The feed switch's policy: why it cannot be loaded here.
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("approvalsCardError"); }, 15000));
    EXPECT_EQ(harness.text("approvalsCardError"),
              QStringLiteral("Could not load your approval settings. ") + AgentApprovalsCardModel::kNotKeptHere);
    ASSERT_TRUE(harness.waitForRendering());
    qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/agent_settings");
    test::shootLightAndDark(harness, "gear-on-this-computer", &clock);
    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();
}

namespace {

// The chat model picker on this computer, over the embedded backend and an
// OpenAI-compatible model server scripted on 127.0.0.1.
class AgentModelPickerTest : public AgentChatSettingsOnThisComputerTest {
protected:
    void SetUp() override {
        AgentChatSettingsOnThisComputerTest::SetUp();
        qputenv(platform::ModelProviderSettings::kBaseUrlVar, (models.baseUrl() + "/v1").toUtf8());
        qputenv(platform::ModelProviderSettings::kModelVar, "qwen2.5-7b");
    }
    void TearDown() override {
        qunsetenv(platform::ModelProviderSettings::kModelVar);
        qunsetenv(platform::ModelProviderSettings::kBaseUrlVar);
        AgentChatSettingsOnThisComputerTest::TearDown();
    }
    void openPicker() {
        auto chat = Services::instance().put(std::make_shared<SearchAgentController>());
        chat->setSearchAgentService(std::make_shared<SearchAgentService>());
        harness.loadInline("import QtQuick\nimport Quillmere\nAgentChatSettingsSheet { width: 600; height: 1900 }");
        // There is no studio catalogue here, and still the chat model can be chosen.
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("modelsFailedRow"); }, 15000));
        ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("modelField_agent"); }));
        ASSERT_TRUE(harness.waitUntil([&] { return harness.find("modelField_agent")->width() > 0; }));
        ASSERT_TRUE(harness.waitForRendering());
        harness.click("modelField_agent");
        ASSERT_TRUE(harness.isVisible("optionSheet"));
        EXPECT_EQ(harness.text("optionSheetTitle"), "AI model");
    }
    test::FakeHttpServer models;
};

} // namespace

TEST_F(AgentModelPickerTest, TheAIModelPickerListsWhatTheModelServerHas) {
    models.route("GET", "/v1/models")
        .json(200, QVariantMap{{"object", "list"},
                               {"data", QVariantList{QVariantMap{{"id", "llama-3.1-8b"}, {"object", "model"}},
                                                     QVariantMap{{"id", "qwen2.5-7b"}, {"object", "model"}}}}});
    openPicker();
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("option_llama-3.1-8b"); }, 15000));
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("option_qwen2.5-7b"); }))
        << harness.find("optionSheet")->property("rows").toList().size();
    EXPECT_FALSE(harness.isVisible("optionSheetLoading"));
    // The model set for this computer is the one ticked.
    const auto ticked = [&](const QString &row) {
        for (QQuickItem *check : harness.findAll("optionCheck"))
            if (harness.find(row)->isAncestorOf(check))
                return test::QmlHarness::isEffectivelyVisible(check);
        return false;
    };
    EXPECT_TRUE(ticked("option_qwen2.5-7b"));
    EXPECT_FALSE(ticked("option_llama-3.1-8b"));
    ASSERT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "agent-model-picker-server-models", &clock);
    harness.click("option_llama-3.1-8b");
    EXPECT_FALSE(harness.isVisible("optionSheet"));
    EXPECT_EQ(harness.find("modelField_agent")->property("text").toString(), "llama-3.1-8b");
    EXPECT_GE(models.requestsTo("/v1/models").size(), 1);
    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();
}

TEST_F(AgentModelPickerTest, APickerWithNoModelsSaysWhyInWords) {
    // An address without the server's "/v1": nothing is listed there.
    qputenv(platform::ModelProviderSettings::kBaseUrlVar, models.baseUrl().toUtf8());
    models.route("GET", "/models").json(404, QVariantMap{{"error", "not found"}});
    openPicker();
    ASSERT_TRUE(harness.waitUntil(
        [&] { return harness.text("optionSheetLoading").contains("has no model list at its address"); }, 15000))
        << harness.text("optionSheetLoading").toStdString();
    EXPECT_TRUE(harness.isVisible("optionSheetLoading"));
    EXPECT_TRUE(harness.text("optionSheetLoading").contains("Settings \u203a Model server"));
    ASSERT_TRUE(harness.waitForRendering());
    test::shootLightAndDark(harness, "agent-model-picker-refused", &clock);
    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();
}
