#include "platform/remote/x11_desktop.h"

#include "platform/remote/input_records.h"

#include "foundation/diagnostics.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>

#include <QHash>
#include <QMutex>
#include <QSet>

#include <cmath>
#include <memory>

namespace qm {

namespace {

// Losing the X server (it ends, or the session it belongs to does) is a fatal I/O
// error to Xlib, whose default handlers end the whole process. For the connections
// opened here it is a log line instead: Xlib marks such a display dead, every later
// call on it fails at once, and the next use opens a fresh one. Connections opened by
// others (Qt, GStreamer) keep the handler that was there before.
struct OwnDisplays {
    QMutex lock;
    QSet<Display *> open;
    QSet<Display *> lost;
    // Protocol errors seen on each of the connections opened here.
    QHash<Display *, int> errors;
    // Protocol errors on other connections that were logged.
    int othersLogged = 0;
    XIOErrorHandler previous = nullptr;
};

OwnDisplays &ownDisplays() {
    static OwnDisplays *displays = new OwnDisplays();
    return *displays;
}

int onIoError(Display *dpy) {
    OwnDisplays &own = ownDisplays();
    XIOErrorHandler previous = nullptr;
    {
        QMutexLocker locker(&own.lock);
        if (own.open.contains(dpy)) {
            if (!own.lost.contains(dpy)) {
                own.lost.insert(dpy);
                log::print(QStringLiteral("[x11] the connection to the X display ") +
                           QString::fromLocal8Bit(DisplayString(dpy)) +
                           QStringLiteral(" was lost; remote control stops using it"));
            }
            return 0;
        }
        previous = own.previous;
    }
    return previous ? previous(dpy) : 0;
}

// Returning from the exit handler is what keeps the process alive.
void onIoErrorExit(Display *, void *) {}

// A protocol error (a window that closed while it was asked about, a request the server
// refused) reaches one handler for the whole process, whichever thread and connection
// it came from. Xlib's default one ends the process, for an error on the screen
// capture's own connection (GStreamer's, on its streaming thread) as much as on ours;
// and a handler swapped in around one call here would race that thread, which could
// then meet the default one, or leave a swallowing one behind for good. So one handler
// stays: an error on a connection of ours is counted against it for the call that made
// it, one elsewhere is logged (the first few); neither ends the process.
int onXError(Display *dpy, XErrorEvent *event) {
    OwnDisplays &own = ownDisplays();
    QMutexLocker locker(&own.lock);
    if (own.open.contains(dpy)) {
        ++own.errors[dpy];
        return 0;
    }
    constexpr int kLogAtMost = 10;
    if (own.othersLogged < kLogAtMost) {
        ++own.othersLogged;
        log::print(QStringLiteral("[x11] X error %1 (request %2.%3) on the display %4; the program goes on")
                       .arg(int(event->error_code))
                       .arg(int(event->request_code))
                       .arg(int(event->minor_code))
                       .arg(QString::fromLocal8Bit(DisplayString(dpy))));
    }
    return 0;
}

void installIoErrorHandler() {
    static const bool installed = [] {
        OwnDisplays &own = ownDisplays();
        XIOErrorHandler previous = XSetIOErrorHandler(onIoError);
        XSetErrorHandler(onXError);
        QMutexLocker locker(&own.lock);
        own.previous = previous;
        return true;
    }();
    Q_UNUSED(installed);
}

// The protocol errors seen so far on a connection opened here.
int errorCount(Display *dpy) {
    OwnDisplays &own = ownDisplays();
    QMutexLocker locker(&own.lock);
    return own.errors.value(dpy);
}

struct DisplayCloser {
    void operator()(Display *d) const {
        if (!d)
            return;
        XCloseDisplay(d);
        OwnDisplays &own = ownDisplays();
        QMutexLocker locker(&own.lock);
        own.open.remove(d);
        own.lost.remove(d);
        own.errors.remove(d);
    }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

DisplayPtr openDisplay(const QString &name) {
    installIoErrorHandler();
    const QByteArray n = name.toLocal8Bit();
    Display *dpy = XOpenDisplay(name.isEmpty() ? nullptr : n.constData());
    if (!dpy)
        return {};
    XSetIOErrorExitHandler(dpy, onIoErrorExit, nullptr);
    OwnDisplays &own = ownDisplays();
    QMutexLocker locker(&own.lock);
    own.open.insert(dpy);
    return DisplayPtr(dpy);
}

// Whether Xlib has given up on the connection.
bool isLost(Display *dpy) {
    OwnDisplays &own = ownDisplays();
    QMutexLocker locker(&own.lock);
    return own.lost.contains(dpy);
}

QString windowName(Display *dpy, Window w) {
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    QString out;
    if (XGetWindowProperty(dpy, w, netName, 0, 4096, False, utf8, &type, &format, &items, &after, &data) == Success &&
        data) {
        out = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(items));
        XFree(data);
    }
    if (out.isEmpty()) {
        char *plain = nullptr;
        if (XFetchName(dpy, w, &plain) && plain) {
            out = QString::fromLocal8Bit(plain);
            XFree(plain);
        }
    }
    return out;
}

} // namespace

std::optional<QRect> X11Desktop::virtualDesktop(const QString &display) {
    DisplayPtr dpy = openDisplay(display);
    if (!dpy)
        return std::nullopt;
    Screen *screen = DefaultScreenOfDisplay(dpy.get());
    return QRect(0, 0, WidthOfScreen(screen), HeightOfScreen(screen));
}

QList<X11Monitor> X11Desktop::monitors(const QString &display) {
    QList<X11Monitor> out;
    DisplayPtr dpy = openDisplay(display);
    if (!dpy)
        return out;
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(dpy.get(), &eventBase, &errorBase)) {
        int count = 0;
        XRRMonitorInfo *info = XRRGetMonitors(dpy.get(), DefaultRootWindow(dpy.get()), True, &count);
        for (int i = 0; info && i < count; ++i) {
            char *name = info[i].name ? XGetAtomName(dpy.get(), info[i].name) : nullptr;
            out.append({i, name ? QString::fromLocal8Bit(name) : QStringLiteral("screen-%1").arg(i),
                        QRect(info[i].x, info[i].y, info[i].width, info[i].height), info[i].primary != 0});
            if (name)
                XFree(name);
        }
        if (info)
            XRRFreeMonitors(info);
    }
    if (out.isEmpty()) {
        Screen *screen = DefaultScreenOfDisplay(dpy.get());
        out.append({0, QStringLiteral("screen-0"), QRect(0, 0, WidthOfScreen(screen), HeightOfScreen(screen)), true});
    }
    // One monitor and none marked primary: that one is the primary display.
    bool anyPrimary = false;
    for (const X11Monitor &m : std::as_const(out))
        anyPrimary = anyPrimary || m.primary;
    if (!anyPrimary)
        out.first().primary = true;
    return out;
}

QList<X11Window> X11Desktop::windows(const QString &display) {
    QList<X11Window> out;
    DisplayPtr dpy = openDisplay(display);
    if (!dpy)
        return out;
    const Atom list = XInternAtom(dpy.get(), "_NET_CLIENT_LIST", True);
    if (list == None)
        return out;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy.get(), DefaultRootWindow(dpy.get()), list, 0, 4096, False, XA_WINDOW, &type, &format,
                           &items, &after, &data) != Success ||
        !data)
        return out;
    const auto *ids = reinterpret_cast<const unsigned long *>(data);
    for (unsigned long i = 0; i < items; ++i) {
        const QString name = windowName(dpy.get(), ids[i]);
        if (!name.trimmed().isEmpty())
            out.append({static_cast<quint64>(ids[i]), name});
    }
    XFree(data);
    return out;
}

std::optional<QRect> X11Desktop::windowRect(quint64 window, const QString &display) {
    if (window == 0)
        return std::nullopt;
    DisplayPtr dpy = openDisplay(display);
    if (!dpy)
        return std::nullopt;
    // A window id that names nothing (or a window closing meanwhile) raises an X error:
    // the process's handler counts it against this connection.
    const int errorsBefore = errorCount(dpy.get());
    XWindowAttributes attrs{};
    const Status ok = XGetWindowAttributes(dpy.get(), static_cast<Window>(window), &attrs);
    int x = 0, y = 0;
    Window child = 0;
    const bool translated = ok && XTranslateCoordinates(dpy.get(), static_cast<Window>(window),
                                                        DefaultRootWindow(dpy.get()), 0, 0, &x, &y, &child);
    XSync(dpy.get(), False);
    const bool failed = errorCount(dpy.get()) != errorsBefore;
    if (failed || !ok || !translated || attrs.width < 1 || attrs.height < 1)
        return std::nullopt;
    return QRect(x, y, attrs.width, attrs.height);
}

std::optional<QPoint> X11Desktop::cursorPos(const QString &display) {
    DisplayPtr dpy = openDisplay(display);
    if (!dpy)
        return std::nullopt;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(dpy.get(), DefaultRootWindow(dpy.get()), &root, &child, &rx, &ry, &wx, &wy, &mask))
        return std::nullopt;
    return QPoint(rx, ry);
}

void X11Desktop::installErrorHandlers() { installIoErrorHandler(); }

bool X11Desktop::canInject(const QString &display) {
    DisplayPtr dpy = openDisplay(display);
    if (!dpy)
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension(dpy.get(), &eventBase, &errorBase, &major, &minor);
}

struct X11Injector::Impl {
    QString name;
    DisplayPtr dpy;
    int spare = 0; // a key code with no key symbols, borrowed for typed characters

    Display *display() {
        // A connection whose X server went away is dropped; the next one is opened afresh.
        if (dpy && isLost(dpy.get())) {
            dpy.reset();
            spare = 0;
        }
        if (!dpy) {
            dpy = openDisplay(name);
            if (dpy) {
                int eventBase = 0, errorBase = 0, major = 0, minor = 0;
                if (!XTestQueryExtension(dpy.get(), &eventBase, &errorBase, &major, &minor))
                    dpy.reset();
            }
        }
        return dpy.get();
    }

    int spareKeycode(Display *d) {
        if (spare)
            return spare;
        int minCode = 0, maxCode = 0;
        XDisplayKeycodes(d, &minCode, &maxCode);
        int perCode = 0;
        KeySym *map = XGetKeyboardMapping(d, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
        for (int code = maxCode; map && code >= minCode && !spare; --code) {
            bool empty = true;
            for (int j = 0; j < perCode; ++j)
                empty = empty && map[(code - minCode) * perCode + j] == NoSymbol;
            if (empty)
                spare = code;
        }
        if (map)
            XFree(map);
        if (!spare)
            spare = maxCode; // every code is taken: borrow the last one
        return spare;
    }

    // Sink steps for input::replayRecords.
    bool key(std::uint16_t code, bool down) {
        Display *d = display();
        if (!d || code == 0)
            return false;
        XTestFakeKeyEvent(d, code + 8u, down ? True : False, CurrentTime);
        return true;
    }

    bool character(std::uint32_t codePoint, bool down) {
        Display *d = display();
        if (!d)
            return false;
        const KeySym sym = (codePoint >= 0x20 && codePoint <= 0x7e) || (codePoint >= 0xa0 && codePoint <= 0xff)
                               ? KeySym(codePoint)
                               : KeySym(0x01000000 | codePoint);
        const int code = spareKeycode(d);
        if (down) {
            KeySym both[2] = {sym, sym};
            XChangeKeyboardMapping(d, code, 2, both, 1);
            XSync(d, False);
        }
        XTestFakeKeyEvent(d, static_cast<unsigned>(code), down ? True : False, CurrentTime);
        if (!down) {
            XSync(d, False);
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(d, code, 2, none, 1);
        }
        return true;
    }

    bool mouse(const input::MouseEvent &e) {
        Display *d = display();
        if (!d)
            return false;
        if (e.flags & input::kMouseAbsolute) {
            Screen *screen = DefaultScreenOfDisplay(d);
            const double w = WidthOfScreen(screen) - 1;
            const double h = HeightOfScreen(screen) - 1;
            const int x = static_cast<int>(std::lround(w * e.dx / 65535.0));
            const int y = static_cast<int>(std::lround(h * e.dy / 65535.0));
            XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
        }
        const auto button = [d](unsigned int b, bool down) { XTestFakeButtonEvent(d, b, down, CurrentTime); };
        if (e.flags & input::kMouseLeftDown)
            button(1, true);
        if (e.flags & input::kMouseLeftUp)
            button(1, false);
        if (e.flags & input::kMouseRightDown)
            button(3, true);
        if (e.flags & input::kMouseRightUp)
            button(3, false);
        if (e.flags & input::kMouseMiddleDown)
            button(2, true);
        if (e.flags & input::kMouseMiddleUp)
            button(2, false);
        const auto notches = [](std::int32_t amount) {
            if (amount == 0)
                return 0;
            const int whole = amount / input::kWheelDelta;
            return whole != 0 ? whole : (amount > 0 ? 1 : -1);
        };
        if (e.flags & (input::kMouseWheel | input::kMouseHWheel)) {
            const int n = notches(static_cast<std::int32_t>(e.data));
            const bool vertical = e.flags & input::kMouseWheel;
            // X buttons 4/5 turn the wheel away from/toward the user, 6/7 tilt left/right.
            const unsigned int b = vertical ? (n > 0 ? 4 : 5) : (n > 0 ? 7 : 6);
            for (int i = 0; i < std::abs(n); ++i) {
                button(b, true);
                button(b, false);
            }
        }
        return true;
    }
};

X11Injector::X11Injector(QString display) : d(new Impl{std::move(display), {}, 0}) {}

X11Injector::~X11Injector() { delete d; }

std::uint32_t X11Injector::inject(const unsigned char *records, std::uint32_t count) {
    QMutexLocker locker(&m_lock);
    if (!d->display())
        return 0;
    const std::uint32_t done = input::replayRecords(records, count, *d);
    XFlush(d->dpy.get());
    // A connection lost on the way delivered nothing for certain.
    return isLost(d->dpy.get()) ? 0 : done;
}

} // namespace qm
