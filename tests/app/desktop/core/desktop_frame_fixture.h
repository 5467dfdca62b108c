#pragma once
// The desktop frame for tests of what drives it: a real offscreen window under the
// window service (one 1920 x 1080 display), its settings box in a temporary folder,
// the shell controller, and the scripted player underneath.

#include "desktop/player/now_playing_controller.h"
#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/window/desktop_window_service.h"
#include "desktop/window/window_log.h"

#include "app/services/music/scripted_player.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"

#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace qm::test {

class OneDisplay : public ScreenFacility {
public:
    QList<DisplayArea> displays() const override { return {primary()}; }
    DisplayArea primary() const override { return {QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040)}; }
};

class DesktopFrameTest : public ScriptedPlayerTest {
protected:
    void SetUp() override {
        ScriptedPlayerTest::SetUp();
        ASSERT_TRUE(folder.isValid());
        box = std::make_unique<platform::FileSettingsBox>(folder.path(), "settings");
        run(box->open());
        window.resize(1200, 800);
        service =
            std::make_unique<DesktopWindowService>(box.get(), std::make_unique<WindowLog>(folder.filePath("logs")));
        service->attach(std::make_unique<QWindowFacility>(&window), std::make_unique<OneDisplay>());
        run(service->initialize());
        shell = std::make_unique<DesktopShellController>(box.get());
        shell->onInit();
    }
    void TearDown() override {
        Services::instance().remove<NowPlayingController>({}, true);
        shell.reset();
        service.reset();
        ScriptedPlayerTest::TearDown();
    }
    QmWindowMode mode() const { return service->mode(); }

    QTemporaryDir folder;
    std::unique_ptr<platform::FileSettingsBox> box;
    QQuickWindow window;
    std::unique_ptr<DesktopWindowService> service;
    std::unique_ptr<DesktopShellController> shell;
};

} // namespace qm::test
