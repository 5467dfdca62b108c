// The full-control row of the device capabilities panel over a stand-in input helper
// program (a shell script beside the program that installs and removes its copy in
// the data folder): shown only while remote access is on and the helper can be
// installed, "Allow" installs, an installed helper whose socket does not answer offers
// "Update", "Turn off" removes it, and failures come back in the helper client's words.
#include "features/main/view/search_agent/agents/capabilities/device_capabilities_panel.h"

#include "agent_screenshots.h"
#include "core/qml_module.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/device/approvals/device_policy.h"
#include "services/device/input/remote_input_helper.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

constexpr const char *kStandIn = R"(#!/bin/sh
target="$XDG_DATA_HOME/quillmere/input-helper"
case "$1" in
--install) mkdir -p "$target" && cp "$0" "$target/quillmere_input_helper"; exit 0 ;;
--uninstall) rm -f "$target/quillmere_input_helper"; exit 0 ;;
esac
exit 3
)";

class DeviceFullControlTest : public test::StoreTest {
protected:
    void SetUp() override {
        run(platform::Platform::instance().settings().open());
        QDir(QDir::home().filePath(".quillmere")).removeRecursively();
        QFile::remove(RemoteInputHelper::installedPath());
        DevicePolicy::resetForTests();
        RemoteInputHelper::setProgramFolderForTests(programs.path());
    }
    void TearDown() override {
        QFile::remove(RemoteInputHelper::installedPath());
        RemoteInputHelper::setProgramFolderForTests({});
        DevicePolicy::resetForTests();
        test::StoreTest::TearDown();
    }
    void writeHelper(const QByteArray &script) {
        QFile out(RemoteInputHelper::bundledPath());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(script);
        out.close();
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QTemporaryDir programs;
};

TEST(DeviceFullControlRules, WordsAndControlFollowTheHelper) {
    struct Case {
        bool installed, needsUpdate, busy;
        const char *subtitleStart;
        const char *action;
    };
    const Case cases[] = {
        {false, false, false, "Lets your phone also control apps", "allow"},
        {true, false, false, "On. Your phone can also control apps", "turnOff"},
        {true, true, false, "Needs an update to work fully. Windows asks once.", "update"},
        {true, true, true, "Needs an update", "busy"},
        {false, false, true, "Lets your phone", "busy"},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(DeviceCapabilitiesPanelModel::fullControlSubtitleFor(c.installed, c.needsUpdate)
                        .startsWith(QString::fromUtf8(c.subtitleStart)))
            << c.action;
        EXPECT_EQ(DeviceCapabilitiesPanelModel::fullControlActionFor(c.installed, c.needsUpdate, c.busy), c.action);
    }
}

TEST_F(DeviceFullControlTest, AllowUpdateAndTurnOffGoThroughTheHelperProgram) {
    DeviceCapabilitiesPanelModel panel;
    QStringList notices;
    QObject::connect(&panel, &DeviceCapabilitiesPanelModel::notice, &panel, [&](const QString &t) { notices << t; });
    run(panel.loadAsync());
    run(panel.apply(DevicePolicy::instance().setRemoteEnabled(true)));
    // No helper program beside this one: no row.
    EXPECT_FALSE(panel.showFullControl());

    writeHelper(kStandIn);
    run(panel.apply(DevicePolicy::instance().setRemoteEnabled(true)));
    EXPECT_TRUE(panel.showFullControl());
    EXPECT_EQ(panel.fullControlAction(), "allow");

    // Remote access off hides the row.
    run(panel.apply(DevicePolicy::instance().setRemoteEnabled(false)));
    EXPECT_FALSE(panel.showFullControl());
    run(panel.apply(DevicePolicy::instance().setRemoteEnabled(true)));

    // "Allow": busy while the helper installs; the stand-in never answers on its socket,
    // so the client says it will start at the next sign-in, and the row offers "Update".
    bool sawBusy = false;
    auto busy = QObject::connect(&panel, &DeviceCapabilitiesPanelModel::changed, &panel,
                                 [&] { sawBusy = sawBusy || panel.fullControlAction() == "busy"; });
    run(panel.setFullControlAsync(true));
    QObject::disconnect(busy);
    EXPECT_TRUE(sawBusy);
    EXPECT_TRUE(QFileInfo(RemoteInputHelper::installedPath()).isFile());
    EXPECT_EQ(notices, QStringList{"Set up, but it has not started yet. It will at the next sign-in."});
    EXPECT_EQ(panel.fullControlAction(), "update");
    EXPECT_EQ(panel.fullControlSubtitle(), "Needs an update to work fully. Windows asks once.");

    // Turning it off removes the helper and shows nothing more than the row.
    notices.clear();
    run(panel.setFullControlAsync(false));
    EXPECT_FALSE(QFileInfo(RemoteInputHelper::installedPath()).isFile());
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(panel.fullControlAction(), "allow");

    // A helper program that fails: its exit code in the words the person reads.
    writeHelper("#!/bin/sh\nexit 3\n");
    run(panel.setFullControlAsync(true));
    EXPECT_EQ(notices, QStringList{"Could not finish setting it up (code 3)."});
    EXPECT_EQ(panel.fullControlAction(), "allow");
}

TEST_F(DeviceFullControlTest, TheRowInLightAndDark) {
    writeHelper(kStandIn);
    run(DevicePolicy::instance().load());
    run(DevicePolicy::instance().setRemoteEnabled(true));
    loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    test::QmlHarness harness;
    harness.addImportPath(kQmlImportPath);
    harness.setWindowSize(QSize(560, 760));
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "Rectangle { width: 560; height: 760; color: AppTheme.solidBackgroundColor\n"
                       "  DeviceCapabilitiesPanel { x: 12; y: 12; width: 536 } }");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("fullControlRow"); }));
    EXPECT_EQ(harness.find("fullControlButton")->property("label").toString(), "Allow");
    EXPECT_TRUE(harness.text("fullControlSubtitle").startsWith("Lets your phone also control apps"));
    test::shootLightAndDark(harness, "agent-full-control", &clock);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join("\n").toStdString();
}

} // namespace
