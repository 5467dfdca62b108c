#pragma once
// The program's one top-level window and the window chrome channel.
//
// HostWindow owns the UI engine (a QQmlEngine) and the main QQuickWindow that the
// application code draws into. The window is created hidden and shown once the
// application's first frame is ready (see showAfterFirstFrame). Its background
// is the frame colour: dark #08111D or light #F4F6FA, following the system
// setting until the application sets the dark mode itself, and not painted at all
// while the frameless floating chrome is on.
//
// The channel "quillmere/window_chrome" on the host's Messenger takes
// "setFloatingChrome" and "setDarkMode", each with a bool.

#include "foundation/method_channel.h"
#include "platform/desktop/system_theme.h"

#include <QColor>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QQuickWindow>
#include <QSize>
#include <QString>

class QQmlEngine;

namespace qm {

class HostWindow : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kChromeChannel = "quillmere/window_chrome";
    static constexpr QRgb kDarkFrame = 0xFF08111D;
    static constexpr QRgb kLightFrame = 0xFFF4F6FA;

    // messenger: where the window chrome channel is registered (not owned, may be
    // null). systemTheme: the system's light or dark setting (not owned, may be
    // null, which counts as dark).
    HostWindow(Messenger *messenger, platform::SystemThemeSource *systemTheme, QObject *parent = nullptr);
    ~HostWindow() override;

    // Creates the engine and the hidden window with title, origin and size in
    // logical pixels (Qt applies the screen's scale). Returns false when the
    // window cannot be created.
    bool create(const QString &title, QPoint origin, QSize size);
    // Closes the window and shuts the engine down (the window's items go first).
    void destroy();

    QQmlEngine *engine() const { return m_engine; }
    QQuickWindow *window() const { return m_window; }

    // Shows the window once the application's first frame is ready: the
    // application's root view sits in the window's content item, and one more
    // turn of the event loop has passed since it arrived (so the work its
    // creation queued has run). A hidden QQuickWindow renders nothing, so this is
    // the last moment that can be observed before drawing; on show, Qt's render
    // loop polishes, synchronises and renders the scene before it presents the
    // first frame, and the clear colour is the frame colour, so the first frame
    // the person sees is the application's view, never an empty white window.
    void showAfterFirstFrame();
    bool isFirstFrameShown() const { return m_firstFrameShown; }

    // Shows the window normally; true at once when it is already visible.
    bool show();
    // Brings the window to the front for a later start of the program: restores
    // it when minimised, shows, raises and activates it. False while the window
    // has not shown its first frame yet (nothing to raise).
    bool raise();

    void setDarkMode(bool dark);
    void setFloatingChrome(bool on);

    bool isFloating() const { return m_floating; }
    bool isDark() const { return m_dark; }
    bool isDarkSetByApplication() const { return m_darkSetByApp; }
    // Whether the frame is light now (the application's choice, else the system's).
    bool isLight() const;
    QColor frameColor() const;

    // The window chrome channel's handler.
    MethodResult handleChromeCall(const MethodCall &call);

Q_SIGNALS:
    void firstFrameShown();
    // The window was closed (and not kept open by the application) or destroyed.
    void windowGone();

private:
    void checkFirstFrame();
    void applyBackground();
    void onWindowClosed();

    Messenger *m_messenger = nullptr;
    QPointer<platform::SystemThemeSource> m_systemTheme;
    QQmlEngine *m_engine = nullptr;
    QPointer<QQuickWindow> m_window;
    bool m_destroying = false;

    bool m_floating = false;
    bool m_dark = true;
    bool m_darkSetByApp = false;
    Qt::WindowFlags m_savedFlags;
    bool m_savedFlagsCaptured = false;

    bool m_waitingForFirstFrame = false;
    QMetaObject::Connection m_rootWatch;
    bool m_firstFrameShown = false;
    bool m_gone = false;
};

} // namespace qm
