#pragma once
// The device runtime and editor presence as start-up starts them. Each starts once
// per process; the device channel and the editor sessions arrive with the device
// channel.

#include "foundation/diagnostics.h"
#include "foundation/services.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtGlobal>

namespace qm {

class DeviceRuntime {
public:
    static DeviceRuntime &instance() { return StaticService<DeviceRuntime>::instance(); }
    void start() { m_started = true; }
    bool isStarted() const { return m_started; }

private:
    bool m_started = false;
};

class EditorPresence {
public:
    static EditorPresence &instance() { return StaticService<EditorPresence>::instance(); }
    void attach() { m_attached = true; }
    bool isAttached() const { return m_attached; }

private:
    bool m_attached = false;
};

// The screen-share self-test asked for by QUILLMERE_SCREENSHARE_SELFTEST "1":
// prints what it finds, each line beginning "[screenshare-selftest] ".
class ScreenShareService {
public:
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
