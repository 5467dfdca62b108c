#pragma once
// The notification-area icon: closing the main window keeps the application
// running, the icon brings the window back, and its menu controls the companion
// window, the music player and quitting.
//
// The tray reaches the rest of the desktop through two seams:
//  - DesktopTrayHost: what other parts of the program provide (the app-wide
//    player's track and playing flag, the desktop window's modes, the agent dock,
//    the run-report outbox and the video-driver jobs). WindowTrayHost is the plain
//    host over the main QWindow; richer hosts override what they own.
//  - TrayIconBackend: the icon itself. On Linux SystemTrayBackend publishes a
//    StatusNotifierItem of our own on the session bus, which shows as soon as the
//    desktop's watcher appears, also after the program started (Qt's tray icon looks
//    for one only at start); with no watcher at start but an XEmbed tray, Qt's icon
//    stands in until a watcher takes the item. Elsewhere it wraps QSystemTrayIcon
//    and a QMenu (needs a QApplication). Tests use their own backend.
// The menu is described by TrayMenuItem values (buildTrayMenu) and rebuilt whole
// each time, 400 ms after the last change of the state it shows.

#include "foundation/clock.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QWindow;
class QDBusConnection;

namespace qm {

// The current track as the tray shows it.
struct TrayTrack {
    QString title;
    QString fileName;
    QString artist;
    QString avatarLiveName;   // the live display name of the track's avatar
    QString avatarStoredName; // the avatar name stored with the track
};

struct TrayMenuState {
    std::optional<TrayTrack> track;
    bool playing = false;
    bool windowHidden = false;
    bool keepOnTop = false;
};

struct TrayMenuItem {
    enum class Kind { Normal, Separator, CheckBox };
    QString key; // empty for separators
    QString label;
    Kind kind = Kind::Normal;
    bool enabled = true;
    bool checked = false;

    bool operator==(const TrayMenuItem &) const = default;
};

// "<title or file name> — <artist, else avatar live name, else stored name, else
// Quillmere>", cut to 47 characters and "…" when longer than 48.
QString trayNowPlayingLabel(const TrayTrack &track);
// The tray menu for a state, in display order.
QList<TrayMenuItem> buildTrayMenu(const TrayMenuState &state);

// What the tray needs from the rest of the desktop. Every action may throw; the
// tray logs the failure.
class DesktopTrayHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DesktopTrayHost() override = default;

    // State shown in the menu.
    virtual std::optional<TrayTrack> currentTrack() const { return std::nullopt; }
    virtual bool isPlaying() const { return false; }
    virtual bool isWindowHidden() const = 0;
    virtual bool keepOnTop() const { return false; }

    // Menu actions.
    virtual void showWindow() = 0;  // normal mode, from anywhere
    virtual void openAgentDock() {} // registers the dock when missing, then opens it
    virtual void togglePlayPause() {}
    virtual void nextTrack() {}
    virtual void previousTrack() {}
    virtual void showFloatingPlayer() {} // strip mode
    virtual void showCompanion() = 0;    // the resting mode: strip with audio, else bubble
    virtual void hideToTray() = 0;       // hidden mode
    virtual void setFloatingOnTop(bool on) { Q_UNUSED(on); }

    // The person closed the main window: go to the resting mode (the now-playing
    // controller decides when there is one, else bubble).
    virtual void closeToRestingMode() = 0;
    virtual void hideWindow() = 0;

    // Quit support.
    virtual void setCloseInterception(bool on) = 0;
    virtual QCoro::Task<void> settleOutbox();                // pending run-report writes
    virtual QCoro::Task<void> stopVideoJobs(qint64 graceMs); // all running video-driver jobs
    virtual void closeWindow() = 0;
    virtual void destroyWindow() = 0;
    // Ends the program the way its quit does: leaves the message loop with code, so
    // main returns and the quit's work (aboutToQuit: the stores' last writes, the
    // tool servers' ends, ...) and the destructors run. Should the loop not end
    // within kHardExitAfterMs on the project's clock, hardExit ends the process.
    void exitProcess(int code);
    static constexpr qint64 kHardExitAfterMs = 5000;

protected:
    // The last resort: ends the process at once, without the quit's work.
    virtual void hardExit(int code);

Q_SIGNALS:
    void trackChanged();
    void playingChanged();
    void windowModeChanged();
    // The person asked to close the main window while the close is intercepted.
    void closeRequested();
};

// The plain host over the main window: showing, hiding, closing and intercepting
// its close. Without a player or a companion window, "resting mode" hides the
// window to the tray.
class WindowTrayHost : public DesktopTrayHost {
    Q_OBJECT
public:
    // window == nullptr: the first top-level window of the application, looked up on use.
    explicit WindowTrayHost(QWindow *window = nullptr, QObject *parent = nullptr);

    bool isWindowHidden() const override;
    void showWindow() override;
    void showCompanion() override;
    void hideToTray() override;
    void closeToRestingMode() override;
    void hideWindow() override;
    void setCloseInterception(bool on) override;
    void closeWindow() override;
    void destroyWindow() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWindow *window() const;
    mutable QPointer<QWindow> m_window;
    bool m_intercepting = false;
};

// The icon in the notification area.
class TrayIconBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TrayIconBackend() override = default;

    virtual void setIcon(const QString &path) = 0; // throws when the icon cannot be used
    virtual void setToolTip(const QString &text) = 0;
    virtual void setMenu(const QList<TrayMenuItem> &items) = 0;
    virtual void show() = 0;
    virtual void remove() = 0;
    virtual void popUpMenuAtCursor() = 0;
    // Whether the desktop shows the icon now: closing the main window keeps the program
    // running only while it does, since the icon is the way back and to Quit.
    virtual bool shownOnDesktop() const { return true; }

Q_SIGNALS:
    void shownOnDesktopChanged(bool shown);
    void primaryPressed();
    void secondaryPressed();
    void menuItemClicked(const QString &key);
};

// QSystemTrayIcon with a QMenu built from the items. Needs a QApplication; create()
// throws std::runtime_error otherwise.
class SystemTrayBackend {
public:
    static std::unique_ptr<TrayIconBackend> create();
    // The StatusNotifierItem backend on bus (no stand-in icon); throws where the
    // platform has none.
    static std::unique_ptr<TrayIconBackend> createStatusNotifier(const QDBusConnection &bus);
};

class DesktopTrayService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMenuRefreshDelayMs = 400;
    static constexpr qint64 kOutboxSettleMs = 2000;
    static constexpr qint64 kVideoStopGraceMs = 1500;
    static constexpr qint64 kCloseGraceMs = 5000;
    static constexpr int kNowPlayingMaxChars = 48;

    explicit DesktopTrayService(QObject *parent = nullptr);
    ~DesktopTrayService() override;

    // The process-wide instance.
    static DesktopTrayService &instance();

    // Seams, set before init (defaults: WindowTrayHost, SystemTrayBackend).
    void setHost(std::shared_ptr<DesktopTrayHost> host);
    void setBackendFactory(std::function<std::unique_ptr<TrayIconBackend>()> factory);

    // Starts the tray once; never fails.
    QCoro::Task<void> init();
    // The action of a menu item; unknown keys do nothing.
    QCoro::Task<void> onTrayMenuItemClick(QString key);
    void popUpMenuAtCursor();
    // The person closed the main window.
    void onWindowClose();
    // The quit sequence; runs at most once.
    QCoro::Task<void> quit();

    // The tray icon file: data/assets/images/tray_icon.ico beside the executable, else
    // the program's icon inside the application's module.
    static QString trayIconPath();

    bool isStarted() const { return m_started; }
    bool isQuitting() const { return m_quitting; }
    bool refreshPending() const { return m_refreshTimer && m_refreshTimer->isActive(); }
    // The menu as last handed to the icon.
    const QList<TrayMenuItem> &currentMenu() const { return m_menu; }
    TrayMenuState currentState() const;
    TrayIconBackend *backend() const { return m_backend.get(); }

private:
    void scheduleMenuRefresh();
    void refreshMenu();
    void disposeWatchers();
    void showFromTray();
    QCoro::Task<void> settleOutboxWithin(qint64 limitMs);

    bool m_started = false;
    bool m_quitting = false;
    std::shared_ptr<DesktopTrayHost> m_host;
    std::function<std::unique_ptr<TrayIconBackend>()> m_backendFactory;
    std::unique_ptr<TrayIconBackend> m_backend;
    std::unique_ptr<Timer> m_refreshTimer;
    QList<QMetaObject::Connection> m_watchers;
    QList<TrayMenuItem> m_menu;
};

} // namespace qm
