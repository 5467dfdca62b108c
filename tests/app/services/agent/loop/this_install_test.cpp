// This computer's capabilities from its device policy, the Node runtime and the roster,
// and following a video here through a fake website.

#include "services/agent/loop/this_install.h"

#include "app/services/agent/loop/website_tools_fake.h"
#include "services/device/approvals/device_policy.h"
#include "services/device/device_tools.h"
#include "services/device/presence/device_presence.h"
#include "services/shell/user_path.h"
#include "support/store_test.h"

using namespace qm;

namespace {

class ThisInstallTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 200;
        DevicePolicy::resetForTests();
        DevicePresence::resetForTests();
        ThisInstall::resetHooks();
        ThisInstall::hooks().nodeIsHere = [this]() -> QCoro::Task<bool> { co_return node; };
        ThisInstall::hooks().driverWorksHere = [] { return true; };
        // As if the editors, the renderer and the browser routines were built here.
        ThisInstall::hooks().toolWorksHere = [](const QString &) { return true; };
        ThisInstall::hooks().driveVideo = [this](ThisInstall::Progress, QString projectId,
                                                 bool render) -> QCoro::Task<QVariantMap> {
            driven << QVariantMap{{"project", projectId}, {"render", render}};
            co_return QVariantMap{{"ok", true}, {"driven", projectId}};
        };
        run(DevicePolicy::instance().load());
    }
    void TearDown() override {
        ThisInstall::resetHooks();
        DevicePolicy::resetForTests();
        DevicePresence::resetForTests();
        StoreTest::TearDown();
    }
    void set(const char *capability, CapabilityMode mode) {
        run(DevicePolicy::instance().setMode(QString::fromLatin1(capability), mode));
    }
    QStringList can() { return run(ThisInstall::thisInstallCan()); }

    bool node = true;
    QList<QVariantMap> driven;
    test::FakeWebsiteTools website;
};

} // namespace

TEST_F(ThisInstallTest, CapabilityWordsFollowThePolicyAndTheRuntime) {
    set("open_editor", CapabilityMode::allow);
    set("render_composition", CapabilityMode::ask);
    set("export_project", CapabilityMode::off);
    EXPECT_EQ(can(), (QStringList{"editors", "render", "video_driver", "linkedin_sponsor"}));
    EXPECT_FALSE(run(ThisInstall::hooks().editorHostDevice()).isEmpty());

    node = false;
    EXPECT_EQ(can(), (QStringList{"editors", "render", "linkedin_sponsor"}));

    set("open_editor", CapabilityMode::off);
    set("render_composition", CapabilityMode::off);
    EXPECT_EQ(can(), QStringList{"linkedin_sponsor"});
    EXPECT_FALSE(run(ThisInstall::thisInstallHostsEditors()));
    EXPECT_TRUE(run(ThisInstall::hooks().editorHostDevice()).isEmpty());
}

TEST_F(ThisInstallTest, NothingIsClaimedWhoseToolsDoNotWorkHere) {
    set("open_editor", CapabilityMode::allow);
    set("render_composition", CapabilityMode::allow);
    set("linkedin_sponsor_browser", CapabilityMode::allow);
    ThisInstall::hooks().toolWorksHere = [](const QString &name) { return DeviceTools::worksHere(name); };
    // No Node here: the renderer cannot run.
    UserPath::overrideForTests(dir.filePath("no-node"));
    qputenv("QUILLMERE_NODE_BIN", dir.filePath("no-node").toUtf8());
    for (const char *tool : {"open_editor", "render_composition", "export_project", "linkedin_sponsor_browser"})
        ASSERT_FALSE(DeviceTools::worksHere(tool)) << tool << " works here now: this test has to say what it can";
    EXPECT_EQ(can(), QStringList());
    EXPECT_FALSE(run(ThisInstall::thisInstallHostsEditors()));
    EXPECT_FALSE(run(ThisInstall::thisInstallDrivesVideos()));
    const QVariantMap answer = run(ThisInstall::capabilitiesTool());
    EXPECT_EQ(answer.value("can").toStringList(), QStringList());
    EXPECT_EQ(answer.value("hosts_editors"), false);
    UserPath::overrideForTests(std::nullopt);
    qunsetenv("QUILLMERE_NODE_BIN");

    // Only the renderer built: rendering is claimed, the rest not.
    ThisInstall::hooks().toolWorksHere = [](const QString &name) { return name == "render_composition"; };
    EXPECT_EQ(can(), (QStringList{"render", "video_driver"}));
}

TEST_F(ThisInstallTest, AVideoIsFollowedHereOnlyWhenThisComputerDrivesVideos) {
    set("render_composition", CapabilityMode::allow);
    website.answer("video_produce",
                   QVariantMap{{"success", true},
                               {"drive_here", QVariantMap{{"args", QVariantList{"--render", "--project"}},
                                                          {"project_id", " p_7 "}}}});
    QStringList progress;
    const QVariantMap out = run(ThisInstall::driveVideoHere("video_produce", {{"project_id", "p_arg"}}, "chat_1",
                                                            [&](const QString &line) { progress << line; }));
    EXPECT_EQ(out.value("driven"), "p_7");
    EXPECT_EQ(driven.last(), (QVariantMap{{"project", "p_7"}, {"render", true}}));
    EXPECT_EQ(progress, QStringList{"Putting it together"});
    const QVariantMap executor = website.calls("video_produce").last().value("executor").toMap();
    EXPECT_EQ(executor.value("can").toStringList(), (QStringList{"video_driver", "render"}));
    EXPECT_FALSE(executor.value("id").toString().isEmpty());

    // Nothing renders here: no executor is named and drive_here is passed on as it is.
    set("render_composition", CapabilityMode::off);
    set("export_project", CapabilityMode::off);
    const QVariantMap passed = run(ThisInstall::driveVideoHere("video_produce", {}, "chat_1", {}));
    EXPECT_TRUE(passed.contains("drive_here"));
    EXPECT_FALSE(website.calls("video_produce").last().contains("executor"));
    EXPECT_EQ(driven.size(), 1);
}

TEST_F(ThisInstallTest, AnotherComputerPickedForTurnsIsReported) {
    EXPECT_FALSE(run(ThisInstall::capabilitiesTool()).contains("runs_elsewhere"));
    const QString self = DevicePresence::id();
    DevicePresence::instance().applyRoster(QVariantList{QVariantMap{{"id", self}, {"name", "This one"}}});
    EXPECT_FALSE(run(ThisInstall::capabilitiesTool()).contains("runs_elsewhere"));
    DevicePresence::instance().applyRoster(
        QVariantList{QVariantMap{{"id", "other"},
                                 {"name", "Studio PC"},
                                 {"best_for", QVariantList{"turn"}},
                                 {"platform", "linux"},
                                 {"services", QVariantList{"open_editor", "notify_user"}},
                                 {"capabilities", QVariantList{"open_editor", "notify_user"}}},
                     QVariantMap{{"id", self}, {"name", "This one"}}});
    const QVariantMap out = run(ThisInstall::capabilitiesTool());
    EXPECT_EQ(out.value("runs_elsewhere").toMap().value("where"), "Studio PC");
    EXPECT_TRUE(out.value("runs_elsewhere")
                    .toMap()
                    .value("why")
                    .toString()
                    .startsWith("Studio PC is the computer picked for this kind of work"));
}
