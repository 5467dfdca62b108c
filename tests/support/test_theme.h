#pragma once
// The theme of a view test: the program's own fonts and the theme service started afresh
// on a system brightness the test switches (the FakeSystemTheme its fixture holds), let go
// again before that brightness goes.

#include "platform/desktop/system_theme.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>

#include <memory>

#include <qcoro/qcorotask.h>

namespace qm::test {

// Loads the program's fonts (the build copies them beside the test program), keeps the
// settings in `settingsFolder` when one is named, and points the theme service at
// `system`: the one service of the test program as it is, which the desktop's tokens
// follow for the whole run. The task is the service's read of the settings: the test
// awaits it as it awaits its other tasks (run() on its virtual clock, or await()).
inline QCoro::Task<AppThemeService *> rejoinTheme(platform::SystemThemeSource &system,
                                                  const QString &settingsFolder = QString()) {
    loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
    if (!settingsFolder.isEmpty())
        platform::Platform::instance().setSettings(std::make_shared<platform::FileSettingsBox>(settingsFolder));
    AppThemeService::instance().setSystemThemeSource(&system);
    return AppThemeService::instance().init();
}

// The same on a theme service started afresh (the one before it dropped, with what it
// read), as a test of the views that read it wants it.
inline QCoro::Task<AppThemeService *> startTheme(platform::SystemThemeSource &system,
                                                 const QString &settingsFolder = QString()) {
    AppThemeService::resetInstanceForTests();
    return rejoinTheme(system, settingsFolder);
}

// The theme service stops reading the test's system brightness (before it goes).
inline void stopTheme() { AppThemeService::instance().setSystemThemeSource(nullptr); }

} // namespace qm::test
