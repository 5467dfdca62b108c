#pragma once
// The now-playing controller's view of the desktop frame: the window's mode, morphs
// and full screen through DesktopWindowService, the queue and lyrics panels in the
// shell controller's context rail. Installed by the desktop entry in place of the
// plain main-window host.

#include "desktop/player/now_playing_host.h"

namespace qm {

class DesktopShellController;
class DesktopWindowService;

class DesktopNowPlayingHost : public NowPlayingHost {
    Q_OBJECT
public:
    // window and shell: the services to drive (nullptr: the process instances).
    explicit DesktopNowPlayingHost(DesktopWindowService *window = nullptr, DesktopShellController *shell = nullptr,
                                   QObject *parent = nullptr);

    Mode windowMode() const override;
    QCoro::Task<void> morphTo(Mode mode) override;
    bool isFullScreen() const override;
    void setFullScreenFlag(bool on) override;
    QCoro::Task<void> setWindowFullScreen(bool on) override;
    // The panel is a view of the player's folder ("DesktopQueuePanel" loads
    // desktop/player/DesktopQueuePanel.qml); a name with anything but letters and
    // digits shows nothing.
    void showContextRail(const QString &title, const QString &panel) override;
    void hideContextRail() override;

private:
    DesktopWindowService &window() const;
    DesktopShellController &shell() const;

    DesktopWindowService *m_window = nullptr;
    DesktopShellController *m_shell = nullptr;
};

} // namespace qm
