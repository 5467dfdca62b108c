#pragma once
// This computer's X11 desktop as remote control sees it: the monitors and the whole
// desktop's rectangle, top-level windows and their rectangles, the pointer position,
// and input injected through the XTest extension from the 40-byte input records
// (input_records.h). Each object talks to one X display, named or the DISPLAY of the
// environment, so tests can aim it at an X server of their own.

#include <QList>
#include <QMutex>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>

namespace qm {

struct X11Monitor {
    int index = 0;
    QString name;
    QRect rect;
    bool primary = false;
};

struct X11Window {
    quint64 id = 0;
    QString name;
};

class X11Desktop {
public:
    // The desktop of the named display; an empty name means $DISPLAY.
    static std::optional<QRect> virtualDesktop(const QString &display = {});
    static QList<X11Monitor> monitors(const QString &display = {});
    // Top-level windows the window manager lists (_NET_CLIENT_LIST) that have a name.
    static QList<X11Window> windows(const QString &display = {});
    static std::optional<QRect> windowRect(quint64 window, const QString &display = {});
    static std::optional<QPoint> cursorPos(const QString &display = {});
    // Whether the display can be opened and has the XTest extension.
    static bool canInject(const QString &display = {});
    // The process's X error handlers, installed once before any X connection is used
    // (the screen capture's included): a protocol error or a lost connection is a log
    // line, never the end of the process.
    static void installErrorHandlers();
};

// Injects batches of input records into one X display through XTest. Mouse positions
// run 0..65535 across the root window; keys are Linux key codes (an X server with the
// evdev keyboard rules numbers its keys as these plus 8); characters are typed through
// a spare key code mapped to the character's key symbol for the moment of the tap.
class X11Injector {
public:
    explicit X11Injector(QString display = {});
    ~X11Injector();
    X11Injector(const X11Injector &) = delete;
    X11Injector &operator=(const X11Injector &) = delete;

    // How many of the records were injected; 0 when the display cannot be reached.
    std::uint32_t inject(const unsigned char *records, std::uint32_t count);

private:
    struct Impl;
    Impl *d;
    QMutex m_lock;
};

} // namespace qm
