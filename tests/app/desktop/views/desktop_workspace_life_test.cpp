// The workspace's Places and Meditate pages show their own screens, not placeholders.
#include "core/api_client.h"
#include "core/qml_module.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "features/loops/planner/workspace_day.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/meditation/meditation_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/desktop_case.h"
#include "support/fake_http_server.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

using qm::DesktopShellController;
using qm::QmDest;

class WorkspaceLifePagesTest : public qm::test::PlatformResetTest {
protected:
    void SetUp() override {
        qunsetenv(qm::ApiClient::kBaseUrlEnvVar); // a test before may have named another backend
        qm::ApiClient::setEmbeddedBaseUrl(server.baseUrl());
        qm::test::startDesktopCase();
        harness.addImportPath(qm::kQmlImportPath);
        harness.setWindowSize(QSize(1280, 800));
    }
    void TearDown() override {
        DesktopShellController::resetForTests();
        qm::Services::instance().remove<qm::MeditationService>({}, true);
        qm::Services::instance().remove<qm::WorkspaceDay>({}, true);
        qm::ApiClient::setEmbeddedBaseUrl(QString());
        qm::test::PlatformResetTest::TearDown();
    }
    qm::test::FakeHttpServer server;
    qm::test::QmlHarness harness;
};

TEST_F(WorkspaceLifePagesTest, PlacesAndMeditateShowTheirScreens) {
    server.route("GET", "/api/v1/life-track/map/day").json(200, QVariantMap{{"tracked", false}});
    DesktopShellController::ensureRegistered().go(QmDest::places);
    harness.loadInline("import QtQuick\nimport Quillmere\n"
                       "DesktopRoot { width: 1280; height: 800\n"
                       "  DesktopWorkspaceView { anchors.fill: parent } }");
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("mapScreen"); }))
        << harness.warnings().join('\n').toStdString();
    EXPECT_TRUE(harness.waitUntil([&] { return harness.text("mapSheetTitle") == "Nothing recorded here"; }));
    EXPECT_TRUE(harness.isVisible("mapNoTiles"));
    DesktopShellController::ensureRegistered().go(QmDest::meditation);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("meditationScreen"); }))
        << harness.warnings().join('\n').toStdString();
    EXPECT_TRUE(harness.isVisible("startMeditationCard"));
    for (QQuickItem *placeholder : harness.findAll("destinationPlaceholder"))
        EXPECT_FALSE(qm::test::QmlHarness::isEffectivelyVisible(placeholder));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join('\n').toStdString();
}

} // namespace
