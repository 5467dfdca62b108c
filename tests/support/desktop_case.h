#pragma once
// The start of a case that shows the desktop frame or its pages: the settings open, the
// frame's controller and its slots as at the program's start, and the program's own
// fonts, so that what is measured and the screenshots are what the person sees.

#include "desktop/shell/desktop_shell_controller.h"
#include "desktop/shell/desktop_slots.h"
#include "platform/platform.h"
#include "services/theme/bundled_fonts.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QDir>

namespace qm::test {

inline void startDesktopCase() {
    await(platform::Platform::instance().settings().open());
    DesktopShellController::resetForTests();
    DesktopSlots::instance().resetForTests();
    loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
}

} // namespace qm::test
