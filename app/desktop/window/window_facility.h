#pragma once
// What the desktop window service drives: the one window (WindowFacility) and the
// displays with their work areas (ScreenFacility). QWindowFacility and
// QScreenFacility are the real ones over a QWindow and QGuiApplication's screens;
// tests use the same real ones under Xvfb, or their own.
//
// Every call may throw std::runtime_error; the service logs the failure and goes
// on. Rectangles and sizes are logical pixels.

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <QWindow>

namespace qm {

class WindowFacility : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WindowFacility() override = default;

    virtual QRectF bounds() const = 0;
    virtual void setBounds(const QRectF &rect) = 0;
    QSizeF size() const { return bounds().size(); }
    virtual void setMinimumSize(const QSizeF &size) = 0;
    virtual void setMaximumSize(const QSizeF &size) = 0;
    virtual void setResizable(bool on) = 0;
    virtual bool isMaximized() const = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual bool isMinimized() const = 0;
    virtual void minimize() = 0;
    virtual void restore() = 0;
    virtual bool isFullScreen() const = 0;
    virtual void setFullScreen(bool on) = 0;
    virtual bool isVisible() const = 0;
    // Whether the window has the keyboard focus of the desktop.
    virtual bool isActive() const { return isVisible(); }
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual void setAlwaysOnTop(bool on) = 0;
    virtual void setSkipTaskbar(bool on) = 0;
    virtual void setBackgroundColor(const QColor &color) = 0;
    virtual void setHasShadow(bool on) = 0;
    // Centres the window on the primary display.
    virtual void center() = 0;
    // Asks the window system to move the window with the pointer.
    virtual void startDragging() = 0;
    virtual void close() = 0;
    // Whether the window system lets the program place its windows (not on Wayland,
    // where the compositor does).
    virtual bool canPlace() const { return true; }

Q_SIGNALS:
    void moved();
    void resized();
    void maximizedChanged(bool maximized);
    void minimized();
    void restored();
    void focused();
    void fullScreenChanged(bool fullScreen);
    // Shown or hidden, minimised or restored, focused or not.
    void presenceChanged();
};

// One display: its full and its visible rectangle (work area).
struct DisplayArea {
    QRectF geometry;
    QRectF available;
};

class ScreenFacility {
public:
    virtual ~ScreenFacility() = default;
    // Every display, in the order the window system lists them (may throw).
    virtual QList<DisplayArea> displays() const = 0;
    virtual DisplayArea primary() const = 0;
};

class QWindowFacility : public WindowFacility {
    Q_OBJECT
public:
    explicit QWindowFacility(QWindow *window, QObject *parent = nullptr);

    QWindow *window() const { return m_window; }

    QRectF bounds() const override;
    void setBounds(const QRectF &rect) override;
    void setMinimumSize(const QSizeF &size) override;
    void setMaximumSize(const QSizeF &size) override;
    void setResizable(bool on) override;
    bool isMaximized() const override;
    void maximize() override;
    void unmaximize() override;
    bool isMinimized() const override;
    void minimize() override;
    void restore() override;
    bool isFullScreen() const override;
    void setFullScreen(bool on) override;
    bool isVisible() const override;
    bool isActive() const override;
    void show() override;
    void hide() override;
    void focus() override;
    void setAlwaysOnTop(bool on) override;
    void setSkipTaskbar(bool on) override;
    void setBackgroundColor(const QColor &color) override;
    void setHasShadow(bool on) override;
    void center() override;
    void startDragging() override;
    void close() override;
    bool canPlace() const override;

private:
    QWindow &win() const;
    void setFlag(Qt::WindowType flag, bool on);

    QPointer<QWindow> m_window;
    Qt::WindowStates m_lastState;
};

class QScreenFacility final : public ScreenFacility {
public:
    QList<DisplayArea> displays() const override;
    DisplayArea primary() const override;
};

} // namespace qm
