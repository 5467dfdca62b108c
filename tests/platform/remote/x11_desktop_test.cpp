// The X11 desktop against an X server of the test's own, including the server going
// away under a connection that is kept open.
#include "platform/remote/x11_desktop.h"

#include "foundation/diagnostics.h"
#include "platform/remote/input_records.h"
#include "support/private_x_server.h"

#include <QMutex>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

// Xlib is reached through dlopen, as the screen capture reaches it: a connection this
// program's X11 code did not open. Its types stay opaque here (its header's macros
// would spill into the files built with this one).
#include <dlfcn.h>

using namespace qm;

namespace {

std::vector<unsigned char> moveTo(int x, int y) {
    return input::joinRecords({input::mouseRecord({x, y, 0, input::kMousePositioned})});
}

// A connection of its own to the X server, as GStreamer's screen capture holds one.
struct OtherConnection {
    using Display = void;
    using Window = unsigned long;
    explicit OtherConnection(const QString &display) {
        lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        load(open, "XOpenDisplay");
        load(root, "XDefaultRootWindow");
        load(create, "XCreateSimpleWindow");
        load(destroy, "XDestroyWindow");
        load(attributes, "XGetWindowAttributes");
        load(sync, "XSync");
        load(closeDisplay, "XCloseDisplay");
        if (!open || !root || !create || !destroy || !attributes || !sync || !closeDisplay)
            return;
        const QByteArray name = display.toLocal8Bit();
        dpy = open(name.constData());
    }
    ~OtherConnection() {
        if (dpy)
            closeDisplay(dpy);
        if (lib)
            dlclose(lib);
    }
    template <class F>
    void load(F &fn, const char *name) {
        fn = reinterpret_cast<F>(dlsym(lib, name));
    }
    // XGetWindowAttributes on a window: whether the server answered.
    bool ask(Window w) {
        alignas(16) unsigned char attrs[512] = {}; // room for an XWindowAttributes
        return attributes(dpy, w, attrs) != 0;
    }
    void *lib = nullptr;
    Display *dpy = nullptr;
    Display *(*open)(const char *) = nullptr;
    Window (*root)(Display *) = nullptr;
    Window (*create)(Display *, Window, int, int, unsigned, unsigned, unsigned, unsigned long, unsigned long) = nullptr;
    int (*destroy)(Display *, Window) = nullptr;
    int (*attributes)(Display *, Window, void *) = nullptr;
    int (*sync)(Display *, int) = nullptr;
    int (*closeDisplay)(Display *) = nullptr;
};

} // namespace

// The capture asks about the window it shows on its own thread and connection; when the
// window closes, the X error that answers must not end the program (Xlib's default
// handler would), nor may it meet a handler swapped in for a question asked here.
TEST(X11DesktopTest, AWindowThatClosesIsNoneAndAnXErrorElsewhereIsALogLineNotTheEnd) {
    qm::test::PrivateXServer x(640, 480);
    ASSERT_TRUE(x.ok());
    QStringList lines;
    QMutex linesLock;
    log::setPrintSink([&](const QString &line) {
        QMutexLocker locker(&linesLock);
        lines << line;
    });
    X11Desktop::installErrorHandlers();
    OtherConnection capture(x.display());
    ASSERT_NE(capture.dpy, nullptr);
    const unsigned long window = capture.create(capture.dpy, capture.root(capture.dpy), 10, 20, 200, 100, 0, 0, 0);
    capture.sync(capture.dpy, 0);
    EXPECT_EQ(X11Desktop::windowRect(window, x.display()), QRect(10, 20, 200, 100));

    capture.destroy(capture.dpy, window);
    capture.sync(capture.dpy, 0);
    // The capture thread keeps asking about the closed window while questions are asked
    // here about it and about a window that never was.
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::thread captureThread([&] {
        while (!stop) {
            EXPECT_FALSE(capture.ask(window));
            capture.sync(capture.dpy, 0);
            ++asked;
        }
    });
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(X11Desktop::windowRect(window, x.display()), std::nullopt);
        EXPECT_EQ(X11Desktop::windowRect(0x7ffffff0, x.display()), std::nullopt);
    }
    while (asked < 20)
        std::this_thread::yield();
    stop = true;
    captureThread.join();
    log::setPrintSink({});
    // The other connection's errors are logged, the first few of them; ours are not.
    ASSERT_EQ(lines.size(), 10) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.first(), "[x11] X error 3 (request 3.0) on the display " + x.display() + "; the program goes on");
}

TEST(X11DesktopTest, LosingTheServerUnderAnOpenConnectionIsALogLineNotTheEnd) {
    auto x = std::make_unique<qm::test::PrivateXServer>(640, 480);
    ASSERT_TRUE(x->ok());
    const QString name = x->display();
    QStringList lines;
    log::setPrintSink([&lines](const QString &line) { lines << line; });

    X11Injector injector(name);
    std::vector<unsigned char> records = moveTo(65535, 0);
    ASSERT_EQ(injector.inject(records.data(), 1), 1u);
    EXPECT_EQ(X11Desktop::cursorPos(name), QPoint(639, 0));

    // The server ends while the injector holds its connection: the next use finds it
    // gone, says so once, and injects nothing; the program goes on.
    x.reset();
    records = moveTo(0, 65535);
    EXPECT_EQ(injector.inject(records.data(), 1), 0u);
    EXPECT_EQ(injector.inject(records.data(), 1), 0u);
    EXPECT_EQ(X11Desktop::cursorPos(name), std::nullopt);
    log::setPrintSink({});
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.first(),
              "[x11] the connection to the X display " + name + " was lost; remote control stops using it");
}
