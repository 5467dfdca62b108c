#pragma once
// The root of the interface. Creating it starts the long-lived desktop services
// (each once per process), builds the frame (design-size scaling, theme, the
// navigator with its first screen, the desktop frame) into the main window, follows
// the application's lifecycle and, after the first drawn frame, runs the work that
// waits for it, including the background check of the signed-in person's user
// document when the splash was skipped. With a window, the app-opened activity is
// noted at creation and written after that first frame (or at the end, if no frame
// came), so its store write does not hold the window's thread before the page shows.
//
// Lifecycle on this desktop: Qt reports the application active (a window of it has
// the focus), inactive (no window of it has the focus) and, on some platforms,
// hidden or suspended. Active is "resumed"; inactive, hidden and suspended are
// "paused" (the person left the application); the end of the event loop is
// "detached". Each change is handled once: a repeated state does nothing, and a
// state that is not active before the first resume does nothing. Qt has no memory
// pressure signal on the Linux desktop, so there is no memory-pressure handling.

#include "services/app_links/link_navigator.h"
#include "services/usage/user_activity_service.h"

#include <QObject>
#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace qm {

class Messenger;

enum class LifecycleEvent { Resumed, Paused, Detached };

class RootApp : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kSignInScreen = "WelcomeLoginScreen";
    static constexpr const char *kFirstTimeFlowScreen = "FirstTimeUserFlow";
    static constexpr const char *kSplashRoute = "/splash";

    // Creation: starts the services and observes the lifecycle. window and engine
    // may be null (tests): then no view is built.
    RootApp(QQmlEngine *engine, QQuickWindow *window, Messenger *messenger, QObject *parent = nullptr);
    ~RootApp() override;

    // Builds the frame into the window (the root view of shell/AppRoot.qml); false
    // when the view could not be created.
    bool buildFrame();
    QQuickItem *rootItem() const;

    // The application's lifecycle.
    void onApplicationStateChanged(Qt::ApplicationState state);
    void onDetached();
    void handle(LifecycleEvent event);

    // The first frame was drawn: runs the post-first-frame work once.
    void onFirstFrame();
    bool postFirstFrameDone() const { return m_postFirstFrameDone; }
    QCoro::Task<void> initializePostFirstFrame();
    QCoro::Task<void> verifyUserStateInBackground();
    // Merges the recoverable user document into users/{uid}.
    static QCoro::Task<void> ensureRecoverableUserDoc(QString uid, QString email, bool emailVerified);
    QCoro::Task<void> restartBluetoothConnectionInBackground();
    // Asks the video scripts this program drives to stop and waits for them, at most
    // kQuitWaitMs.
    void stopVideoScripts();
    static constexpr int kQuitWaitMs = 3000;

    // The media session starts at most once per process.
    static QCoro::Task<void> initMediaSession();

private:
    void startDesktopServices();
    // Writes the app-opened activity noted at creation, once.
    void writeAppOpened();

    QQmlEngine *m_engine = nullptr;
    QPointer<QQuickWindow> m_window;
    Messenger *m_messenger = nullptr;
    QPointer<QQuickItem> m_rootItem;
    std::unique_ptr<LinkNavigator> m_linkNavigator;
    std::optional<LifecycleEvent> m_lastEvent;
    bool m_firstFrameSeen = false;
    bool m_postFirstFrameDone = false;
    QMetaObject::Connection m_frameWatch;
    std::optional<UserActivityService::HeldActivity> m_appOpened;
};

} // namespace qm
