#pragma once
// Sharing this computer's screen with the person's other devices. What exists today:
// the self-test asked for by QUILLMERE_SCREENSHARE_SELFTEST "1", and whether a share
// is open (the device channel reports it in its service manifest). Shares arrive with
// the screen-share host; until then none is ever open.

#include "foundation/diagnostics.h"

#include <QGuiApplication>
#include <QScreen>

namespace qm {

class ScreenShareService {
public:
    // Whether a share of this computer is open now.
    static bool hasCurrentShare() { return false; }

    // Prints what the self-test finds, each line beginning "[screenshare-selftest] ".
    static void selfTest() {
        const QString tag = QStringLiteral("[screenshare-selftest] ");
        log::print(tag + QStringLiteral("platform: ") + QGuiApplication::platformName());
        const auto screens = QGuiApplication::screens();
        log::print(tag + QStringLiteral("displays: ") + QString::number(screens.size()));
        for (const QScreen *screen : screens) {
            const QRect g = screen->geometry();
            log::print(tag + QStringLiteral("display ") + screen->name() + QLatin1Char(' ') +
                       QString::number(g.width()) + QLatin1Char('x') + QString::number(g.height()));
        }
        log::print(tag + QStringLiteral("capture sources: none (screen capture is not built yet)"));
    }
};

} // namespace qm
