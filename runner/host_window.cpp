#include "host_window.h"

#include "platform/desktop/system_theme.h"

#include <QCloseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSurfaceFormat>

#include <cstdio>
#include <functional>

namespace qm {

namespace {

// The main window: reports a close that the application let through.
class MainQuickWindow final : public QQuickWindow {
public:
    std::function<void()> onClosed;

protected:
    bool event(QEvent *e) override {
        if (e->type() != QEvent::Close)
            return QQuickWindow::event(e);
        // QQuickWindow emits closing() here, where the application may refuse it.
        const bool handled = QQuickWindow::event(e);
        if (e->isAccepted() && onClosed)
            onClosed();
        return handled;
    }
};

const QString kSetFloatingChrome = QStringLiteral("setFloatingChrome");
const QString kSetDarkMode = QStringLiteral("setDarkMode");

bool isBool(const QVariant &value) { return value.typeId() == QMetaType::Bool; }

// Floating chrome: no frame, caption or buttons, and a tool window, which keeps it
// out of the taskbar.
Qt::WindowFlags floatingFlags(Qt::WindowFlags saved) {
    return (saved & ~Qt::WindowType_Mask) | Qt::Tool | Qt::FramelessWindowHint;
}

} // namespace

HostWindow::HostWindow(Messenger *messenger, platform::SystemThemeSource *systemTheme, QObject *parent)
    : QObject(parent), m_messenger(messenger), m_systemTheme(systemTheme) {
    if (m_systemTheme) {
        connect(m_systemTheme, &platform::SystemThemeSource::lightChanged, this, [this] {
            if (!m_darkSetByApp)
                applyBackground();
        });
    }
    // The channel answers from the start; calls before the window exists only
    // store the dark mode.
    if (m_messenger) {
        m_messenger->setHandler(QString::fromLatin1(kChromeChannel),
                                [this](const MethodCall &call) { return handleChromeCall(call); });
    }
}

HostWindow::~HostWindow() {
    if (m_messenger)
        m_messenger->removeHandler(QString::fromLatin1(kChromeChannel));
    destroy();
}

namespace {

// Qt Quick (6.4) looks up the attached type behind `Accessible.role` and `Accessible.name`
// once, the first time the accessibility bridge asks about an item, and keeps the answer
// for the life of the program. The window's root item exists before the application's
// QML imports QtQuick: a question that comes in between (the bridge is already connected
// when a screen reader runs) finds nothing, and every control of every page then shows as
// a nameless filler. Importing QtQuick here, before the window exists, registers its types
// before anything can ask.
void registerQuickTypes(QQmlEngine *engine) {
    QQmlComponent component(engine);
    component.setData(QByteArrayLiteral("import QtQuick\nItem {}\n"), QUrl());
    if (component.isError())
        std::fprintf(stderr, "[runner] QtQuick could not be imported: %s\n", qPrintable(component.errorString()));
}

} // namespace

bool HostWindow::create(const QString &title, QPoint origin, QSize size) {
    destroy();
    m_gone = false;
    m_firstFrameShown = false;
    m_waitingForFirstFrame = false;
    m_engine = new QQmlEngine;
    registerQuickTypes(m_engine);

    auto *window = new MainQuickWindow;
    m_window = window;
    window->onClosed = [this] { onWindowClosed(); };
    connect(window, &QObject::destroyed, this, [this] {
        if (!m_destroying)
            onWindowClosed();
    });
    // An alpha channel lets the floating chrome leave the background unpainted.
    QSurfaceFormat format = window->format();
    format.setAlphaBufferSize(8);
    window->setFormat(format);
    window->setTitle(title);
    window->setGeometry(QRect(origin, size));
    window->create();
    if (!window->handle()) {
        destroy();
        return false;
    }
    applyBackground();
    return true;
}

void HostWindow::destroy() {
    m_destroying = true;
    m_waitingForFirstFrame = false;
    disconnect(m_rootWatch);
    // The window and the items in it go before the engine that created them.
    delete m_window.data();
    m_window = nullptr;
    delete m_engine;
    m_engine = nullptr;
    m_destroying = false;
}

void HostWindow::onWindowClosed() {
    if (m_gone)
        return;
    m_gone = true;
    Q_EMIT windowGone();
}

void HostWindow::showAfterFirstFrame() {
    if (!m_window || m_firstFrameShown)
        return;
    m_waitingForFirstFrame = true;
    if (!m_rootWatch) {
        m_rootWatch = connect(m_window->contentItem(), &QQuickItem::childrenChanged, this, [this] {
            QMetaObject::invokeMethod(this, &HostWindow::checkFirstFrame, Qt::QueuedConnection);
        });
    }
    QMetaObject::invokeMethod(this, &HostWindow::checkFirstFrame, Qt::QueuedConnection);
}

void HostWindow::checkFirstFrame() {
    if (!m_waitingForFirstFrame || !m_window)
        return;
    if (m_window->contentItem()->childItems().isEmpty())
        return; // the application's root view has not arrived yet
    m_waitingForFirstFrame = false;
    disconnect(m_rootWatch);
    show();
    m_firstFrameShown = true;
    Q_EMIT firstFrameShown();
}

bool HostWindow::show() {
    if (!m_window)
        return false;
    if (m_window->isVisible())
        return true;
    m_window->setVisible(true);
    return true;
}

bool HostWindow::raise() {
    if (!m_window || !m_firstFrameShown)
        return false;
    const Qt::WindowStates states = m_window->windowStates();
    if (states & Qt::WindowMinimized)
        m_window->setWindowStates(states & ~Qt::WindowMinimized);
    if (!m_window->isVisible())
        m_window->setVisible(true);
    m_window->raise();
    m_window->requestActivate();
    return true;
}

bool HostWindow::isLight() const {
    if (m_darkSetByApp)
        return !m_dark;
    return m_systemTheme && m_systemTheme->isLight();
}

QColor HostWindow::frameColor() const { return QColor::fromRgb(isLight() ? kLightFrame : kDarkFrame); }

void HostWindow::applyBackground() {
    if (!m_window)
        return;
    m_window->setColor(m_floating ? QColor(Qt::transparent) : frameColor());
}

void HostWindow::setDarkMode(bool dark) {
    m_dark = dark;
    m_darkSetByApp = true;
    applyBackground();
}

void HostWindow::setFloatingChrome(bool on) {
    if (!m_window || on == m_floating)
        return;
    if (!m_savedFlagsCaptured) {
        m_savedFlags = m_window->flags();
        m_savedFlagsCaptured = true;
    }
    m_floating = on;
    const Qt::WindowStates states = m_window->windowStates();
    const bool visible = m_window->isVisible();
    m_window->setFlags(on ? floatingFlags(m_savedFlags) : m_savedFlags);
    // A maximised or minimised window stays so across the switch.
    if (visible) {
        m_window->setWindowStates(states);
        m_window->setVisible(true);
    }
    applyBackground();
}

MethodResult HostWindow::handleChromeCall(const MethodCall &call) {
    if (call.method == kSetFloatingChrome) {
        if (!isBool(call.argument))
            return MethodResult::error(QStringLiteral("bad_args"), QStringLiteral("setFloatingChrome expects a bool"));
        setFloatingChrome(call.argument.toBool());
        return MethodResult::success();
    }
    if (call.method == kSetDarkMode) {
        if (!isBool(call.argument))
            return MethodResult::error(QStringLiteral("bad_args"), QStringLiteral("setDarkMode expects a bool"));
        setDarkMode(call.argument.toBool());
        return MethodResult::success();
    }
    return MethodResult::notImplemented();
}

} // namespace qm
