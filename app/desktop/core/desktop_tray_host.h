#pragma once
// The tray's view of the desktop frame: the window's modes through
// DesktopWindowService (show from anywhere, the strip, the resting mode, hidden,
// floating on top), the app-wide player's track and buttons, and the close button,
// which the now-playing controller answers (the strip while audio is active, else
// the bubble; without a controller the bubble). When that fails the window is hidden.
// The close itself is intercepted on the main window as the plain host does.

#include "services/desktop/desktop_tray_service.h"

namespace qm {

class DesktopWindowService;

class DesktopFrameTrayHost : public WindowTrayHost {
    Q_OBJECT
public:
    // service: the window service to drive (nullptr: the process instance).
    explicit DesktopFrameTrayHost(DesktopWindowService *service = nullptr, QWindow *window = nullptr,
                                  QObject *parent = nullptr);

    std::optional<TrayTrack> currentTrack() const override;
    bool isPlaying() const override;
    bool isWindowHidden() const override;
    bool keepOnTop() const override;

    void showWindow() override;
    void openAgentDock() override;
    void togglePlayPause() override;
    void nextTrack() override;
    void previousTrack() override;
    void showFloatingPlayer() override;
    void showCompanion() override;
    void hideToTray() override;
    void setFloatingOnTop(bool on) override;
    void closeToRestingMode() override;
    // The quit waits for the run reports still being written to the outbox.
    QCoro::Task<void> settleOutbox() override;

    // The close button's road, awaited (closeToRestingMode starts it).
    QCoro::Task<void> goToRestingMode();

private:
    DesktopWindowService &service() const;
    void onPlayerChanged();

    DesktopWindowService *m_service = nullptr;
    std::optional<QString> m_lastTrackPath;
    bool m_lastPlaying = false;
};

} // namespace qm
