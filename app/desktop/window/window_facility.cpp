#include "desktop/window/window_facility.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>

#include <stdexcept>

namespace qm {

QWindowFacility::QWindowFacility(QWindow *window, QObject *parent) : WindowFacility(parent), m_window(window) {
    if (!window)
        return;
    m_lastState = window->windowStates();
    connect(window, &QWindow::xChanged, this, &WindowFacility::moved);
    connect(window, &QWindow::yChanged, this, &WindowFacility::moved);
    connect(window, &QWindow::widthChanged, this, &WindowFacility::resized);
    connect(window, &QWindow::heightChanged, this, &WindowFacility::resized);
    connect(window, &QWindow::activeChanged, this, [this] {
        if (m_window && m_window->isActive())
            Q_EMIT focused();
        Q_EMIT presenceChanged();
    });
    connect(window, &QWindow::visibleChanged, this, &WindowFacility::presenceChanged);
    connect(window, &QWindow::windowStateChanged, this, [this](Qt::WindowState) {
        const Qt::WindowStates now = m_window ? m_window->windowStates() : Qt::WindowStates();
        const Qt::WindowStates before = m_lastState;
        m_lastState = now;
        if (before.testFlag(Qt::WindowMaximized) != now.testFlag(Qt::WindowMaximized))
            Q_EMIT maximizedChanged(now.testFlag(Qt::WindowMaximized));
        if (before.testFlag(Qt::WindowFullScreen) != now.testFlag(Qt::WindowFullScreen))
            Q_EMIT fullScreenChanged(now.testFlag(Qt::WindowFullScreen));
        if (!before.testFlag(Qt::WindowMinimized) && now.testFlag(Qt::WindowMinimized))
            Q_EMIT minimized();
        if (before.testFlag(Qt::WindowMinimized) && !now.testFlag(Qt::WindowMinimized))
            Q_EMIT restored();
        if (before.testFlag(Qt::WindowMinimized) != now.testFlag(Qt::WindowMinimized))
            Q_EMIT presenceChanged();
    });
}

QWindow &QWindowFacility::win() const {
    if (!m_window)
        throw std::runtime_error("the window is gone");
    return *m_window;
}

QRectF QWindowFacility::bounds() const { return QRectF(win().geometry()); }

void QWindowFacility::setBounds(const QRectF &rect) {
    QWindow &w = win();
    const QRect r = rect.toAlignedRect();
    if (canPlace())
        w.setGeometry(r);
    else
        w.resize(r.size());
}

void QWindowFacility::setMinimumSize(const QSizeF &size) { win().setMinimumSize(size.toSize()); }
void QWindowFacility::setMaximumSize(const QSizeF &size) { win().setMaximumSize(size.toSize()); }
void QWindowFacility::setResizable(bool) {
    // Qt has no resizable switch: a window that may not be resized has equal size limits.
}

bool QWindowFacility::isMaximized() const { return win().windowStates().testFlag(Qt::WindowMaximized); }
void QWindowFacility::maximize() {
    win().setWindowStates((win().windowStates() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}
void QWindowFacility::unmaximize() { win().setWindowStates(win().windowStates() & ~Qt::WindowMaximized); }
bool QWindowFacility::isMinimized() const { return win().windowStates().testFlag(Qt::WindowMinimized); }
void QWindowFacility::minimize() { win().setWindowStates(win().windowStates() | Qt::WindowMinimized); }
void QWindowFacility::restore() { win().setWindowStates(win().windowStates() & ~Qt::WindowMinimized); }
bool QWindowFacility::isFullScreen() const { return win().windowStates().testFlag(Qt::WindowFullScreen); }
void QWindowFacility::setFullScreen(bool on) {
    QWindow &w = win();
    w.setWindowStates(on ? (w.windowStates() | Qt::WindowFullScreen) : (w.windowStates() & ~Qt::WindowFullScreen));
}
bool QWindowFacility::isVisible() const { return win().isVisible(); }
bool QWindowFacility::isActive() const { return win().isActive(); }
void QWindowFacility::show() { win().setVisible(true); }
void QWindowFacility::hide() { win().setVisible(false); }
void QWindowFacility::focus() {
    win().raise();
    win().requestActivate();
}

void QWindowFacility::setFlag(Qt::WindowType flag, bool on) {
    QWindow &w = win();
    if (w.flags().testFlag(flag) == on)
        return;
    w.setFlag(flag, on);
}

void QWindowFacility::setAlwaysOnTop(bool on) { setFlag(Qt::WindowStaysOnTopHint, on); }
void QWindowFacility::setSkipTaskbar(bool on) {
    // A tool window has no task-bar entry; the frameless floating chrome keeps its own.
    if (!on && win().flags().testFlag(Qt::FramelessWindowHint))
        return;
    setFlag(Qt::Tool, on);
}
void QWindowFacility::setBackgroundColor(const QColor &color) {
    if (auto *quick = qobject_cast<QQuickWindow *>(&win()))
        quick->setColor(color);
}
void QWindowFacility::setHasShadow(bool on) { setFlag(Qt::NoDropShadowWindowHint, !on); }

void QWindowFacility::center() {
    QWindow &w = win();
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    w.setPosition(area.x() + (area.width() - w.width()) / 2, area.y() + (area.height() - w.height()) / 2);
}

void QWindowFacility::startDragging() { win().startSystemMove(); }
void QWindowFacility::close() { win().close(); }

bool QWindowFacility::canPlace() const { return !QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

QList<DisplayArea> QScreenFacility::displays() const {
    QList<DisplayArea> out;
    for (QScreen *screen : QGuiApplication::screens())
        out.append(DisplayArea{QRectF(screen->geometry()), QRectF(screen->availableGeometry())});
    return out;
}

DisplayArea QScreenFacility::primary() const {
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        throw std::runtime_error("no display");
    return DisplayArea{QRectF(screen->geometry()), QRectF(screen->availableGeometry())};
}

} // namespace qm
