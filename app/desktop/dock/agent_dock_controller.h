#pragma once
// Where the agent lives beside what the person is doing (QML singleton AgentDock):
// the narrow dock window with only the agent chat, the agent page of the full
// window, or the resting window (the now-playing strip while audio is active, else
// the agent bubble). It opens the agent, expands the dock to the full window,
// collapses to the resting mode, and marks the agent unread when an answer finishes
// while the agent is out of sight.
//
// One permanent instance per process: ensureRegistered() makes it, to() finds it.
// The window changes go through DesktopWindowService and are not caught here.

#include "desktop/window/desktop_window_service.h"

#include <QMetaObject>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class QQmlEngine;
class QJSEngine;

namespace qm {

class DesktopShellController;

class AgentDockController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AgentDock)
    QML_SINGLETON
    Q_PROPERTY(bool unread READ unread NOTIFY unreadChanged)

public:
    // window and shell: the services to drive (nullptr: the process instances; the
    // shell only while one is registered).
    explicit AgentDockController(DesktopWindowService *window, DesktopShellController *shell,
                                 QObject *parent = nullptr);

    static void ensureRegistered();
    static AgentDockController &to(); // throws ServiceNotFound when none is registered
    static bool isRegistered();
    static AgentDockController *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // The resting window: the strip while the now-playing controller has active
    // audio, else (also without a controller) the bubble.
    static QmWindowMode restingMode();
    Q_INVOKABLE int restingModeIndex() const { return int(restingMode()); }

    bool unread() const { return m_unread; }
    // Sets unread unless the agent is visible.
    void markUnread();
    bool agentIsVisible() const;

    // The agent page in the full window when it is shown, else the dock (the
    // conversation sidebar hidden).
    QCoro::Task<void> open();
    // The agent page of the full window with the conversation sidebar shown.
    QCoro::Task<void> expand();
    // The resting window.
    QCoro::Task<void> collapse();
    // Ctrl+Shift+A: opens the dock, or collapses it when it is the window.
    QCoro::Task<void> toggle();
    // Starts "open", "expand", "collapse" or "toggle" without waiting.
    Q_INVOKABLE void run(const QString &operation);
    // The tray's menu at the pointer (a right click on the bubble).
    Q_INVOKABLE void popUpTrayMenu();

    // Tests: whether the chat controller's answers are watched.
    bool isBound() const { return m_bound; }

Q_SIGNALS:
    void unreadChanged();

private:
    DesktopWindowService &window() const;
    DesktopShellController *shell() const;
    void bindAgentSignals();
    void setUnread(bool on);

    DesktopWindowService *m_window = nullptr;
    DesktopShellController *m_shell = nullptr;
    bool m_unread = false;
    bool m_bound = false;
    bool m_wasStreaming = false;
    QMetaObject::Connection m_streamWatch;
};

} // namespace qm
