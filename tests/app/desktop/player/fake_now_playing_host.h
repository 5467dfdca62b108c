#pragma once
// The window and shell as a test sees them: the mode and full-screen flag it is told,
// and every request the now-playing controller makes.

#include "desktop/player/now_playing_host.h"

#include <QStringList>

#include <stdexcept>

namespace qm::test {

class FakeNowPlayingHost : public NowPlayingHost {
    Q_OBJECT

public:
    Mode mode = Mode::normal;
    bool fullScreen = false;
    bool failFullScreen = false;
    QStringList calls;

    Mode windowMode() const override { return mode; }
    QCoro::Task<void> morphTo(Mode target) override {
        calls << QStringLiteral("morph ") + nowPlayingModeName(target);
        mode = target;
        Q_EMIT windowModeChanged();
        co_return;
    }
    bool isFullScreen() const override { return fullScreen; }
    void setFullScreenFlag(bool on) override {
        fullScreen = on;
        Q_EMIT fullScreenChanged();
    }
    QCoro::Task<void> setWindowFullScreen(bool on) override {
        calls << (on ? QStringLiteral("window full screen") : QStringLiteral("window normal"));
        if (failFullScreen)
            throw std::runtime_error("refused");
        co_return;
    }
    void showContextRail(const QString &title, const QString &panel) override {
        calls << QStringLiteral("rail ") + title + QStringLiteral(" ") + panel;
    }
    void hideContextRail() override { calls << QStringLiteral("rail hidden"); }
};

} // namespace qm::test
