#pragma once
// The agent settings views as the person sees them: the harness's window shot in the
// light and in the dark brightness mode, as "<name>-light.png" and "<name>-dark.png"
// in QM_SCREENSHOT_DIR (the temporary folder when it is not set). The light mode is
// put back afterwards.

#include "services/theme/app_theme_service.h"
#include "support/await.h"
#include "support/qml_harness.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

namespace qm::test {

inline void shootLightAndDark(QmlHarness &harness, const QString &name, VirtualClock *clock = nullptr) {
    auto &theme = AppThemeService::instance();
    const QString folder = qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath());
    for (bool light : {true, false}) {
        await(theme.setBrightnessMode(light ? AppBrightnessMode::light : AppBrightnessMode::dark), clock);
        EXPECT_TRUE(harness.waitForRendering());
        harness.screenshot(QString("%1/%2-%3.png").arg(folder, name, light ? "light" : "dark"));
    }
    await(theme.setBrightnessMode(AppBrightnessMode::light), clock);
}

} // namespace qm::test
