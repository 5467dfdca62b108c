// The remote screen page watching this computer's own screen-share host over loopback:
// a private X server of 1920 x 1080 whose picture changes every frame (bars moving
// across a full-screen window) is captured at 30 frames a second, sent as VP8, decoded
// by the page's viewer peer and drawn by RemoteVideoItem in an offscreen window of
// 1280 x 720 with the software scene graph.
//
// BM_RemoteScreenFrames: 20 s of the live stream after the first frames. For each
// decoded frame handed to the interface thread, the time until the frame that holds it
// is drawn (frame_p50_ms, frame_p99_ms; aim under 33 ms), the time between drawn
// frames (interval_p50_ms, interval_p99_ms), and the frames drawn per second.

#include "bench_home.h"

#include "features/cloud/screen/cloud_screen_page.h"
#include "features/cloud/screen/remote_video_item.h"
#include "foundation/diagnostics.h"
#include "platform/remote/webrtc_peer.h"
#include "services/device/input/remote_input.h"
#include "services/device/screen_share/screen_share_service.h"
#include "support/await.h"
#include "support/private_x_server.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

// Xlib's macros (None, Bool …) come last.
#include <X11/Xlib.h>
#include <dlfcn.h>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRunMs = 20'000;

// A full-screen window on the X server whose bars move a step each time it is drawn,
// so every captured frame differs. Xlib is reached through dlopen.
class MovingPicture {
public:
    explicit MovingPicture(const QString &display) {
        m_lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!m_lib)
            return;
        open = reinterpret_cast<decltype(open)>(dlsym(m_lib, "XOpenDisplay"));
        create = reinterpret_cast<decltype(create)>(dlsym(m_lib, "XCreateSimpleWindow"));
        map = reinterpret_cast<decltype(map)>(dlsym(m_lib, "XMapRaised"));
        makeGc = reinterpret_cast<decltype(makeGc)>(dlsym(m_lib, "XCreateGC"));
        foreground = reinterpret_cast<decltype(foreground)>(dlsym(m_lib, "XSetForeground"));
        fill = reinterpret_cast<decltype(fill)>(dlsym(m_lib, "XFillRectangle"));
        flush = reinterpret_cast<decltype(flush)>(dlsym(m_lib, "XFlush"));
        freeGc = reinterpret_cast<decltype(freeGc)>(dlsym(m_lib, "XFreeGC"));
        closeDisplay = reinterpret_cast<decltype(closeDisplay)>(dlsym(m_lib, "XCloseDisplay"));
        pending = reinterpret_cast<decltype(pending)>(dlsym(m_lib, "XPending"));
        next = reinterpret_cast<decltype(next)>(dlsym(m_lib, "XNextEvent"));
        sync = reinterpret_cast<decltype(sync)>(dlsym(m_lib, "XSync"));
        if (!open || !create || !map || !makeGc || !foreground || !fill || !flush || !freeGc || !closeDisplay ||
            !pending || !next || !sync)
            return;
        const QByteArray name = display.toUtf8();
        m_dpy = open(name.constData());
        if (!m_dpy)
            return;
        const int screen = DefaultScreen(m_dpy);
        m_window = create(m_dpy, RootWindow(m_dpy, screen), 0, 0, kWidth, kHeight, 0, BlackPixel(m_dpy, screen),
                          BlackPixel(m_dpy, screen));
        map(m_dpy, m_window);
        m_gc = makeGc(m_dpy, m_window, 0, nullptr);
        flush(m_dpy);
    }
    ~MovingPicture() {
        if (m_dpy) {
            freeGc(m_dpy, m_gc);
            closeDisplay(m_dpy);
        }
        if (m_lib)
            dlclose(m_lib);
    }
    bool ok() const { return m_dpy != nullptr; }
    void step() {
        ++m_step;
        for (int bar = 0; bar < 12; ++bar) {
            const unsigned long colour = (unsigned long)(((bar * 40 + m_step * 3) % 256) << 16 |
                                                         ((bar * 90 + m_step) % 256) << 8 | ((bar * 20) % 256));
            foreground(m_dpy, m_gc, colour);
            const int x = (bar * 160 + m_step * 12) % kWidth;
            fill(m_dpy, m_window, m_gc, x, 0, 160, kHeight);
        }
        // Waits for the server to have drawn them and reads what it sent, so neither side's
        // queue grows.
        sync(m_dpy, False);
        while (pending(m_dpy) > 0) {
            XEvent event;
            next(m_dpy, &event);
        }
    }

private:
    void *m_lib = nullptr;
    Display *m_dpy = nullptr;
    Window m_window = 0;
    GC m_gc = nullptr;
    int m_step = 0;
    decltype(&XOpenDisplay) open = nullptr;
    decltype(&XCreateSimpleWindow) create = nullptr;
    decltype(&XMapRaised) map = nullptr;
    decltype(&XCreateGC) makeGc = nullptr;
    decltype(&XSetForeground) foreground = nullptr;
    decltype(&XFillRectangle) fill = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XFreeGC) freeGc = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XPending) pending = nullptr;
    decltype(&XNextEvent) next = nullptr;
    decltype(&XSync) sync = nullptr;
};

// The signalling of this computer's own host, called in this process.
qm::CloudScreenHooks ownHost() {
    qm::CloudScreenHooks h = qm::CloudScreenHooks::defaults();
    h.open = [](qm::CloudComputer, int maxSize, std::optional<QString> source) -> QCoro::Task<qm::ScreenOffer> {
        auto opening = qm::ScreenShareService::open(30, source, maxSize);
        const QVariantMap opened = co_await std::move(opening);
        qm::ScreenOffer offer;
        offer.sessionId = opened.value("sessionId").toString();
        offer.offer = opened.value("offer").toString();
        offer.width = opened.value("width").toLongLong();
        offer.height = opened.value("height").toLongLong();
        offer.iceServers = opened.value("iceServers").toList();
        offer.iceTransportPolicy = opened.value("iceTransportPolicy", "all").toString();
        co_return offer;
    };
    h.answer = [](qm::CloudComputer, QString id, QString sdp) { return qm::ScreenShareService::answer(id, sdp); };
    h.close = [](qm::CloudComputer, QString id) { return qm::ScreenShareService::close(id); };
    h.sources = [](qm::CloudComputer) -> QCoro::Task<QList<qm::ScreenSource>> { co_return {}; };
    h.displayName = [](const QString &, const QString &name) { return name; };
    h.toast = [](const QString &, int) {};
    return h;
}

qm::CloudComputer thisComputer() {
    qm::CloudComputer c;
    c.deviceName = "this-pc";
    c.id = "self";
    c.kind = "desktop.screen";
    c.name = "desktop";
    c.state = "running";
    return c;
}

void BM_RemoteScreenFrames(benchmark::State &state) {
    if (!qm::WebRtcPeer::available()) {
        state.SkipWithError("the GStreamer WebRTC elements are not installed");
        return;
    }
    qm::test::PrivateXServer x(kWidth, kHeight);
    if (!x.ok()) {
        state.SkipWithError("no private X server (Xvfb)");
        return;
    }
    qm::DesktopDisplays::setDisplayName(x.display());
    qm::ScreenShareService::instance().seedIceServers({});
    for (auto _ : state) {
        MovingPicture picture(x.display());
        if (!picture.ok() && !qEnvironmentVariableIsSet("QM_BENCH_STILL")) {
            state.SkipWithError("the X server's picture could not be drawn");
            return;
        }
        QTimer mover;
        QObject::connect(&mover, &QTimer::timeout, [&] { picture.step(); });
        // QM_BENCH_STILL: the screen as it is, without the moving picture.
        if (!qEnvironmentVariableIsSet("QM_BENCH_STILL"))
            mover.start(33);

        auto page = std::make_unique<qm::CloudScreenPageModel>(thisComputer(), ownHost());
        page->start();
        if (!qm::test::waitUntil([&] { return page->live() && page->frameSerial() > 10; }, 30'000)) {
            state.SkipWithError("the stream never came up");
            return;
        }

        QQmlEngine engine;
        engine.addImportPath(QString::fromLatin1(qm::kQmlImportPath));
        engine.rootContext()->setContextProperty("page", page.get());
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick\nimport Quillmere\nRemoteVideoItem { width: 1280; height: 720; model: page }\n",
            QUrl::fromLocalFile(QDir::current().filePath(QStringLiteral("RemoteBench.qml"))));
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem *>(component.create()));
        if (!item) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            state.SkipWithError("the video item could not be made");
            return;
        }
        qm::bench::TimedWindow window(QSize(1280, 720));
        window.start();
        if (!window.show(item.get())) {
            state.SkipWithError("the window was never drawn");
            return;
        }

        QElapsedTimer clock;
        clock.start();
        // Frames handed over and not drawn yet, by the time they arrived.
        std::vector<qint64> waiting;
        std::vector<double> frameMs;
        std::vector<double> intervalMs;
        qint64 lastDrawnNs = -1;
        int drawnAtSwap = item->property("framesDrawn").toInt();
        const auto arrived = QObject::connect(page.get(), &qm::CloudScreenPageModel::frameArrived,
                                              [&] { waiting.push_back(clock.nsecsElapsed()); });
        const auto drawnChanged = QObject::connect(qobject_cast<qm::RemoteVideoItem *>(item.get()),
                                                   &qm::RemoteVideoItem::framesDrawnChanged, [&] {
                                                       const qint64 now = clock.nsecsElapsed();
                                                       const int drawn = item->property("framesDrawn").toInt();
                                                       if (drawn == drawnAtSwap)
                                                           return;
                                                       drawnAtSwap = drawn;
                                                       for (qint64 at : waiting)
                                                           frameMs.push_back(double(now - at) / 1e6);
                                                       waiting.clear();
                                                       if (lastDrawnNs >= 0)
                                                           intervalMs.push_back(double(now - lastDrawnNs) / 1e6);
                                                       lastDrawnNs = now;
                                                   });
        const quint64 serialStart = page->frameSerial();
        // processEventsFor returns after one round of events: the loop turns for the whole run.
        while (clock.elapsed() < kRunMs)
            qm::test::processEventsFor(5);
        const quint64 decoded = page->frameSerial() - serialStart;
        QObject::disconnect(arrived);
        QObject::disconnect(drawnChanged);
        mover.stop();
        if (frameMs.empty() || intervalMs.empty()) {
            std::fprintf(stderr, "drawn %d frames of %llu decoded (video item %s)\n",
                         item->property("framesDrawn").toInt(), static_cast<unsigned long long>(decoded),
                         qobject_cast<qm::RemoteVideoItem *>(item.get()) ? "found" : "not found");
            state.SkipWithError("no frame was drawn");
            return;
        }
        state.counters["frame_w"] = page->frameWidth();
        state.counters["frame_h"] = page->frameHeight();
        state.counters["decoded_fps"] = double(decoded) / (kRunMs / 1000.0);
        state.counters["drawn_fps"] = double(intervalMs.size() + 1) / (kRunMs / 1000.0);
        state.counters["frame_p50_ms"] = qm::bench::percentile(frameMs, 0.50);
        state.counters["frame_p99_ms"] = qm::bench::percentile(frameMs, 0.99);
        state.counters["interval_p50_ms"] = qm::bench::percentile(intervalMs, 0.50);
        state.counters["interval_p99_ms"] = qm::bench::percentile(intervalMs, 0.99);
        item.reset();
        page->dispose();
        qm::test::await(qm::ScreenShareService::instance().closeAll(), nullptr, 10'000);
        qm::test::settle();
        page.reset();
    }
    qm::DesktopDisplays::setDisplayName({});
}
BENCHMARK(BM_RemoteScreenFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QTemporaryDir home;
    qm::bench::useFreshHome(home);
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    qm::bench::prepareSignedInChat();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
