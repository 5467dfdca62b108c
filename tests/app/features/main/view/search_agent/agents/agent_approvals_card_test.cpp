// The approvals card of the agent chat settings against a scripted website on
// 127.0.0.1: the feed switch read from and saved to the account's approval policy,
// the approval mode choice with a refused save that leaves this computer's device
// file as it was, and the card as the person sees it in light and dark.
#include "features/main/view/search_agent/agents/settings/agent_approvals.h"

#include "agent_screenshots.h"
#include "app/services/agent/agent_test_support.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "foundation/async.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/agent/tools/web_client.h"
#include "services/device/approvals/account_approval_mode.h"
#include "services/device/approvals/device_policy.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class ApprovalsCardTest : public test::AgentBackendTest {
protected:
    void SetUp() override {
        test::AgentBackendTest::SetUp();
        qputenv(EnvConfig::kWebsiteUrlEnvVar, server.baseUrl().toUtf8());
        QDir(QDir::home().filePath(".quillmere")).removeRecursively();
        DevicePolicy::resetForTests();
        AccountApprovalMode::resetForTests();
        platform::SettingsBox &box = platform::Platform::instance().settings();
        run(box.open());
        box.remove(AccountApprovalMode::kStoredModeKey);
        box.remove(AccountApprovalMode::kMigratedKey);
        // The account's policy on the website: read with "get", replaced with "save".
        server.route("POST", WebClient::kApprovalPolicyPath).handle([this](const test::RecordedRequest &request) {
            const QVariantMap body = request.jsonMap();
            if (body.value("action") == "save") {
                saves << body.value("policy").toMap();
                if (refuseSaves)
                    return test::Response::json(503, QVariantMap{{"detail", "busy"}});
                policy = body.value("policy").toMap();
                if (keepCareful)
                    policy.insert("mode", "careful");
            } else if (refuseReads) {
                return test::Response::json(500, QVariantMap());
            }
            return test::Response::json(200, QVariantMap{{"policy", policy}});
        });
    }
    void TearDown() override {
        AccountApprovalMode::resetForTests();
        DevicePolicy::resetForTests();
        qunsetenv(EnvConfig::kWebsiteUrlEnvVar);
        test::AgentBackendTest::TearDown();
    }
    void until(std::function<bool()> pred) {
        auto waiting = [](std::function<bool()> p) -> QCoro::Task<void> {
            for (int i = 0; i < 3000 && !p(); ++i)
                co_await qm::delay(20);
        };
        run(waiting(std::move(pred)));
    }
    static QByteArray deviceFileBytes() {
        QFile f(DevicePolicy::filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeDeviceFile(const QByteArray &text) {
        QDir().mkpath(QFileInfo(DevicePolicy::filePath()).absolutePath());
        QFile f(DevicePolicy::filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    QVariantMap policy{{"mode", "careful"}, {"source", "account"}};
    QList<QVariantMap> saves;
    bool refuseSaves = false;
    bool refuseReads = false;
    bool keepCareful = false;
};

TEST(ApprovalsCardRules, TheFeedIsOnOnlyWhenPreauthorisedWithQuillmereListed) {
    struct Case {
        const char *name;
        QVariantMap policy;
        bool on;
    };
    const Case cases[] = {
        {"listed with spaces and capitals",
         {{"publish", "preauthorized"}, {"destinations", QVariantList{" Quillmere "}}},
         true},
        {"destinations as plain text", {{"publish", "preauthorized"}, {"destinations", "quillmere"}}, false},
        {"publish ask", {{"publish", "ask"}, {"destinations", QVariantList{"quillmere"}}}, false},
        {"another destination", {{"publish", "preauthorized"}, {"destinations", QVariantList{"x"}}}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AgentApprovalsCardModel::publishOnFor(c.policy), c.on) << c.name;
    EXPECT_FALSE(AgentApprovalsCardModel::publishOnFor(std::nullopt));
}

TEST_F(ApprovalsCardTest, TheFeedSwitchSavesTheMergedPolicyAndShowsWhatWasStored) {
    policy.insert("publish", "ask");
    AgentApprovalsCardModel card;
    EXPECT_TRUE(card.loading());
    until([&] { return !card.loading(); });
    EXPECT_FALSE(card.publishOn());
    EXPECT_TRUE(card.publishEnabled());

    card.setPublish(true);
    EXPECT_FALSE(card.publishEnabled()); // one save at a time
    until([&] { return !card.saving(); });
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves[0], (QVariantMap{{"publish", "preauthorized"}, {"destinations", QVariantList{"quillmere"}}}));
    EXPECT_TRUE(card.publishOn());

    // A refused save keeps the switch where it was and says so; the next one clears it.
    refuseSaves = true;
    card.setPublish(false);
    until([&] { return !card.saving(); });
    EXPECT_TRUE(card.publishOn());
    EXPECT_EQ(card.error(), AgentApprovalsCardModel::kSaveFailed);
    refuseSaves = false;
    card.setPublish(false);
    until([&] { return !card.saving(); });
    EXPECT_EQ(saves.last(), (QVariantMap{{"publish", "ask"}})); // no "destinations"
    EXPECT_FALSE(card.publishOn());
    EXPECT_TRUE(card.error().isEmpty());
}

TEST_F(ApprovalsCardTest, APolicyThatCannotBeReadLeavesTheSwitchOffAndDisabled) {
    refuseReads = true;
    AgentApprovalsCardModel card;
    until([&] { return !card.loading(); });
    EXPECT_EQ(card.error(), AgentApprovalsCardModel::kLoadFailed);
    EXPECT_FALSE(card.publishOn());
    EXPECT_FALSE(card.publishEnabled());
    card.setPublish(true);
    EXPECT_TRUE(saves.isEmpty());
}

TEST_F(ApprovalsCardTest, ARefusedModeSaveGoesBackAndLeavesTheDeviceFileAsItWas) {
    writeDeviceFile(R"({"approvalMode": "ask"})");
    const QByteArray before = deviceFileBytes();
    ApprovalModeChoiceModel choice;
    until([&] { return !choice.selected().isEmpty(); });
    EXPECT_EQ(choice.selected(), "careful");

    // The selected mode again: nothing is sent.
    run(choice.pickAsync("careful"));
    EXPECT_TRUE(saves.isEmpty());

    refuseSaves = true;
    spawn(choice.pickAsync("auto"));
    EXPECT_EQ(choice.selected(), "auto"); // selected at once
    EXPECT_TRUE(choice.saving());
    until([&] { return !choice.saving(); });
    EXPECT_EQ(choice.selected(), "careful");
    EXPECT_EQ(choice.error(), ApprovalModeChoiceModel::kSaveFailed);
    EXPECT_EQ(saves.size(), 1);
    // "Nothing changed" holds on this computer too.
    EXPECT_EQ(deviceFileBytes(), before);

    refuseSaves = false;
    run(choice.pickAsync("auto"));
    EXPECT_EQ(choice.selected(), "auto");
    EXPECT_TRUE(choice.error().isEmpty());
    EXPECT_TRUE(deviceFileBytes().contains("\"approvalMode\": \"auto\""));
}

TEST_F(ApprovalsCardTest, WithoutAnAccountModeTheDeviceFileAnswers) {
    refuseReads = true;
    writeDeviceFile(R"({"approvalMode": "auto"})");
    ApprovalModeChoiceModel choice;
    until([&] { return !choice.selected().isEmpty(); });
    EXPECT_EQ(choice.selected(), "auto");
}

class ApprovalsCardViewTest : public ApprovalsCardTest {
protected:
    void SetUp() override {
        ApprovalsCardTest::SetUp();
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        harness.addImportPath(kQmlImportPath);
        harness.setWindowSize(QSize(520, 560));
    }
    void TearDown() override {
        test::await(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        ApprovalsCardTest::TearDown();
    }
    test::QmlHarness harness;
};

TEST_F(ApprovalsCardViewTest, TheCardShowsTheModeChoiceAndTheFeedSwitch) {
    policy.insert("publish", "preauthorized");
    policy.insert("destinations", QVariantList{"quillmere"});
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "Rectangle { width: 520; height: 560; color: AppTheme.solidBackgroundColor\n"
                       "  AgentApprovalsCard { x: 12; y: 12; width: 496 } }");
    EXPECT_EQ(harness.text("agentSettingsCardTitle"), "When should it ask you?");
    until([&] { return harness.isVisible("publishRow"); });
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("publishRow"); }));
    EXPECT_FALSE(harness.isVisible("agent_card_loading"));
    EXPECT_TRUE(harness.find("publishSwitch")->property("checked").toBool());
    QStringList labels;
    for (QQuickItem *label : harness.findAll("approval_mode_label"))
        labels << label->property("text").toString();
    EXPECT_EQ(labels.size(), 2);
    test::shootLightAndDark(harness, "agent-approvals-card");
    // Turning the switch off sends "ask" and no destinations.
    harness.click("publishSwitch");
    until([&] { return !saves.isEmpty(); });
    EXPECT_EQ(saves.last(), (QVariantMap{{"publish", "ask"}}));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace
