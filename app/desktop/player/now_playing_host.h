#pragma once
// What the now-playing controller needs of the desktop window and of the shell around
// the pages: the window's mode and its changes (normal, dock, strip, bubble, hidden),
// the window's full-screen flag and the full-screen switch itself, and the context
// rail beside the pages. The desktop frame installs a host over its window service and
// shell controller; until it does, WindowNowPlayingHost drives the plain main window
// (full screen, show and hide; it has no strip or bubble, and no context rail).

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

class QWindow;

namespace qm {

class NowPlayingHost : public QObject {
    Q_OBJECT
public:
    // In the order of the desktop window's modes.
    enum class Mode { normal, dock, strip, bubble, hidden };

    using QObject::QObject;
    ~NowPlayingHost() override = default;

    virtual Mode windowMode() const = 0;
    // Changes the window's mode; completes when the change has run (or was queued).
    virtual QCoro::Task<void> morphTo(Mode mode) = 0;

    // The window service's full-screen flag, and setting it after a switch.
    virtual bool isFullScreen() const = 0;
    virtual void setFullScreenFlag(bool on) = 0;
    // Switches the window itself into or out of full screen; throws when the window
    // cannot do it.
    virtual QCoro::Task<void> setWindowFullScreen(bool on) = 0;

    // The shell's context rail: shows the named panel ("DesktopQueuePanel",
    // "DesktopLyricsPanel") under the title, or hides whatever the rail shows.
    virtual void showContextRail(const QString &title, const QString &panel) = 0;
    virtual void hideContextRail() = 0;

Q_SIGNALS:
    void windowModeChanged();
    void fullScreenChanged();
};

QString nowPlayingModeName(NowPlayingHost::Mode mode);

// The plain main window (the first top-level window when none is given).
class WindowNowPlayingHost : public NowPlayingHost {
    Q_OBJECT
public:
    explicit WindowNowPlayingHost(QWindow *window = nullptr, QObject *parent = nullptr);

    Mode windowMode() const override;
    QCoro::Task<void> morphTo(Mode mode) override;
    bool isFullScreen() const override { return m_fullScreen; }
    void setFullScreenFlag(bool on) override;
    QCoro::Task<void> setWindowFullScreen(bool on) override;
    void showContextRail(const QString &title, const QString &panel) override;
    void hideContextRail() override;

private:
    QWindow *window() const;
    void watch(QWindow *window) const;
    mutable QPointer<QWindow> m_window;
    mutable bool m_watching = false;
    bool m_fullScreen = false;
};

} // namespace qm
