// The remote screen page against this computer's own screen-share host, on an X server
// of the test's own: the page opens a share, answers it, decodes frames and draws
// them, greets the host, and its keys and clicks reach a window on that X server; the
// host's goodbyes end the page with their reasons. WebRTC runs in real time here, so
// these tests wait real (bounded) time.

#include "features/cloud/screen/cloud_screen_page.h"
#include "features/cloud/sharing/remote_session_banner.h"
#include "services/device/input/remote_input.h"
#include "services/device/screen_share/screen_share_service.h"

#include "foundation/diagnostics.h"
#include "platform/remote/webrtc_peer.h"
#include "support/await.h"
#include "support/private_x_server.h"

#include <gtest/gtest.h>

// Xlib's macros (None, Bool, KeyPress …) come last, and this file is compiled alone.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>

using namespace qm;
using qm::test::await;

namespace {

// A window over the whole X server that records the keys and buttons it gets. Xlib is
// reached through dlopen, so the test program needs no link to it.
class XInputWatch {
public:
    explicit XInputWatch(const QString &display) {
        m_lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!m_lib)
            return;
        open = reinterpret_cast<decltype(open)>(dlsym(m_lib, "XOpenDisplay"));
        create = reinterpret_cast<decltype(create)>(dlsym(m_lib, "XCreateSimpleWindow"));
        select = reinterpret_cast<decltype(select)>(dlsym(m_lib, "XSelectInput"));
        map = reinterpret_cast<decltype(map)>(dlsym(m_lib, "XMapRaised"));
        pending = reinterpret_cast<decltype(pending)>(dlsym(m_lib, "XPending"));
        next = reinterpret_cast<decltype(next)>(dlsym(m_lib, "XNextEvent"));
        lookup = reinterpret_cast<decltype(lookup)>(dlsym(m_lib, "XLookupString"));
        sync = reinterpret_cast<decltype(sync)>(dlsym(m_lib, "XSync"));
        focus = reinterpret_cast<decltype(focus)>(dlsym(m_lib, "XSetInputFocus"));
        closeDisplay = reinterpret_cast<decltype(closeDisplay)>(dlsym(m_lib, "XCloseDisplay"));
        refresh = reinterpret_cast<decltype(refresh)>(dlsym(m_lib, "XRefreshKeyboardMapping"));
        if (!refresh || !open || !create || !select || !map || !pending || !next || !lookup || !sync || !focus ||
            !closeDisplay)
            return;
        const QByteArray name = display.toUtf8();
        m_dpy = open(name.constData());
        if (!m_dpy)
            return;
        const int screen = DefaultScreen(m_dpy);
        m_window = create(m_dpy, RootWindow(m_dpy, screen), 0, 0, DisplayWidth(m_dpy, screen),
                          DisplayHeight(m_dpy, screen), 0, BlackPixel(m_dpy, screen), WhitePixel(m_dpy, screen));
        select(m_dpy, m_window, KeyPressMask | ButtonPressMask | ExposureMask);
        map(m_dpy, m_window);
        sync(m_dpy, False);
    }
    ~XInputWatch() {
        if (m_dpy)
            closeDisplay(m_dpy);
        if (m_lib)
            dlclose(m_lib);
    }
    bool ok() const { return m_dpy != nullptr; }
    void takeFocus() {
        focus(m_dpy, m_window, RevertToParent, CurrentTime);
        sync(m_dpy, False);
    }
    // Reads what arrived: "<char>" for each typed character, "<Return>" and "<Tab>" for
    // those keys, and "<button N at x,y>" for each press.
    void poll() {
        while (pending(m_dpy) > 0) {
            XEvent e;
            next(m_dpy, &e);
            if (e.type == MappingNotify) {
                refresh(&e.xmapping);
            } else if (e.type == KeyPress) {
                char buf[16] = {};
                KeySym sym = 0;
                const int n = lookup(&e.xkey, buf, sizeof buf - 1, &sym, nullptr);
                Q_UNUSED(n);
                if (sym == XK_Return)
                    got += QStringLiteral("<Return>");
                else if (sym == XK_Tab)
                    got += QStringLiteral("<Tab>");
                else
                    got += QStringLiteral("<char>"); // typed text comes on a spare key, remapped per tap
            } else if (e.type == ButtonPress) {
                got += QStringLiteral("<button %1 at %2,%3>").arg(e.xbutton.button).arg(e.xbutton.x).arg(e.xbutton.y);
            }
        }
    }
    QString got;

private:
    void *m_lib = nullptr;
    Display *m_dpy = nullptr;
    Window m_window = 0;
    decltype(&XOpenDisplay) open = nullptr;
    decltype(&XCreateSimpleWindow) create = nullptr;
    decltype(&XSelectInput) select = nullptr;
    decltype(&XMapRaised) map = nullptr;
    decltype(&XPending) pending = nullptr;
    decltype(&XNextEvent) next = nullptr;
    decltype(&XLookupString) lookup = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XSetInputFocus) focus = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XRefreshKeyboardMapping) refresh = nullptr;
};

// The signalling of this computer's own host, called in this process.
CloudScreenHooks ownHost(QStringList *toasts) {
    CloudScreenHooks h = CloudScreenHooks::defaults();
    h.open = [](CloudComputer, int maxSize, std::optional<QString> source) -> QCoro::Task<ScreenOffer> {
        auto opening = ScreenShareService::open(30, source, maxSize);
        const QVariantMap opened = co_await std::move(opening);
        ScreenOffer offer;
        offer.sessionId = opened.value("sessionId").toString();
        offer.offer = opened.value("offer").toString();
        offer.width = opened.value("width").toLongLong();
        offer.height = opened.value("height").toLongLong();
        offer.iceServers = opened.value("iceServers").toList();
        offer.iceTransportPolicy = opened.value("iceTransportPolicy", "all").toString();
        co_return offer;
    };
    h.answer = [](CloudComputer, QString id, QString sdp) { return ScreenShareService::answer(id, sdp); };
    h.close = [](CloudComputer, QString id) { return ScreenShareService::close(id); };
    h.sources = [](CloudComputer) -> QCoro::Task<QList<ScreenSource>> {
        auto listing = ScreenShareService::sources();
        const QVariantList list = co_await std::move(listing);
        QList<ScreenSource> out;
        for (const QVariant &v : list)
            out << ScreenSource::fromJson(v.toMap());
        co_return out;
    };
    h.displayName = [](const QString &, const QString &name) { return name; };
    h.toast = [toasts](const QString &t, int) { *toasts << t; };
    return h;
}

CloudComputer thisComputer() {
    CloudComputer c;
    c.deviceName = "this-pc";
    c.id = "self";
    c.kind = "desktop.screen";
    c.name = "desktop";
    c.state = "running";
    return c;
}

class CloudScreenHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!WebRtcPeer::available())
            GTEST_SKIP() << "the GStreamer WebRTC elements are not installed";
        ASSERT_TRUE(x.ok());
        DesktopDisplays::setDisplayName(x.display());
        ScreenShareService::instance().seedIceServers({});
        log::setPrintSink([this](const QString &line) { lines << line; });
    }
    void TearDown() override {
        page.reset();
        await(ScreenShareService::instance().closeAll(), nullptr, 10000);
        qm::test::settle();
        log::setPrintSink({});
        DesktopDisplays::setDisplayName({});
    }
    static qm::test::PrivateXServer &server() {
        static qm::test::PrivateXServer *x = new qm::test::PrivateXServer(1024, 640);
        return *x;
    }
    void openLive() {
        page = std::make_unique<CloudScreenPageModel>(thisComputer(), ownHost(&toasts));
        page->start();
        ASSERT_TRUE(qm::test::waitUntil([&] { return page->live(); }, 20000)) << page->status().toStdString();
        ASSERT_TRUE(qm::test::waitUntil([&] { return page->caps().contains("clip"); }, 10000)) << "no host hello";
    }

    qm::test::PrivateXServer &x = server();
    QStringList lines;
    QStringList toasts;
    std::unique_ptr<CloudScreenPageModel> page;
};

} // namespace

TEST_F(CloudScreenHostTest, ThePageShowsThisComputersScreenAndGreetsItsHost) {
    openLive();
    EXPECT_EQ(page->frameWidth(), 1024);
    EXPECT_EQ(page->frameHeight(), 640);
    EXPECT_TRUE(page->caps().contains("motion"));
    ASSERT_TRUE(qm::test::waitUntil([&] { return page->frameSerial() > 3; }, 15000)) << "no frames decoded";
    const QImage frame = page->frame();
    EXPECT_EQ(frame.size(), QSize(1024, 640));
    ASSERT_TRUE(qm::test::waitUntil([&] { return page->status().isEmpty(); }, 10000)) << page->status().toStdString();
    ASSERT_TRUE(qm::test::waitUntil([&] { return page->liveDetail().contains("1024×640"); }, 10000))
        << page->liveDetail().toStdString();
    EXPECT_TRUE(page->sessionId().has_value());
    EXPECT_EQ(ScreenShareService::instance().current()->id, *page->sessionId());
    EXPECT_TRUE(lines.contains(R"([cloud-screen] control channel "control" open)") ||
                lines.contains(R"([cloud-screen] control channel "control" connecting)"));

    // Closing the page closes the share on the host.
    page->dispose();
    EXPECT_TRUE(qm::test::waitUntil([] { return !ScreenShareService::hasCurrentShare(); }, 10000));
}

TEST_F(CloudScreenHostTest, KeysAndClicksReachTheXServer) {
    XInputWatch watch(x.display());
    ASSERT_TRUE(watch.ok());
    watch.takeFocus();
    openLive();
    // The viewer's hello asked the host for the motion channel; moves go there once open.
    page->key(Qt::Key_H, "h", 0, false);
    page->key(Qt::Key_I, "i", 0, false);
    page->key(Qt::Key_Return, "\r", 0, false);
    page->key(Qt::Key_Tab, "\t", 0, false);
    page->pointer("press", 512, 160, Qt::LeftButton, 1, 0, 1024, 640);
    page->pointer("release", 512, 160, 0, 1, 0, 1024, 640);
    page->pointer("press", 256, 480, Qt::RightButton, 1, 0, 1024, 640);
    page->pointer("release", 256, 480, 0, 1, 0, 1024, 640);
    ASSERT_TRUE(qm::test::waitUntil(
        [&] {
            watch.poll();
            return watch.got.contains("<button 3");
        },
        10000))
        << watch.got.toStdString();
    EXPECT_EQ(watch.got, "<char><char><Return><Tab><button 1 at 512,160><button 3 at 256,480>");
}

TEST_F(CloudScreenHostTest, TheHostsGoodbyesEndThePageWithTheirReasons) {
    openLive();
    const QString id = *page->sessionId();
    await(ScreenShareService::instance().closeSession(id, QStringLiteral("owner")), nullptr, 10000);
    ASSERT_TRUE(qm::test::waitUntil([&] { return page->ended(); }, 10000)) << page->status().toStdString();
    EXPECT_EQ(page->status(), "The session was ended on desktop");
    qm::test::processEventsFor(1500);
    EXPECT_TRUE(page->ended()) << "no automatic retry after a goodbye";

    // Reconnect, then another viewer opens the same screen: this one was replaced.
    page->reconnect();
    ASSERT_TRUE(qm::test::waitUntil([&] { return page->live() && !page->caps().isEmpty(); }, 20000))
        << page->status().toStdString();
    spawn([]() -> QCoro::Task<void> {
        auto opening = ScreenShareService::open(10, std::nullopt, 1280);
        co_await std::move(opening);
    }());
    ASSERT_TRUE(qm::test::waitUntil([&] { return page->ended(); }, 20000)) << page->status().toStdString();
    EXPECT_EQ(page->status(), "Opened on another device");
}

TEST_F(CloudScreenHostTest, StopSharingOnTheBannerEndsTheViewersSessionAsTheOwner) {
    ASSERT_TRUE(qm::test::waitUntil([] { return !ScreenShareService::hasCurrentShare(); }, 10000));
    RemoteSessionBannerModel banner;
    EXPECT_FALSE(banner.shown());
    openLive();
    ASSERT_TRUE(qm::test::waitUntil([&] { return banner.shown(); }, 10000)) << "the banner shows with the share";
    ASSERT_EQ(ScreenShareService::instance().current()->id, *page->sessionId());
    EXPECT_FALSE(banner.sourceName().isEmpty());
    EXPECT_EQ(banner.elapsed().left(3), "00:");

    banner.stopSharing();
    ASSERT_TRUE(qm::test::waitUntil([&] { return page->ended(); }, 10000)) << page->status().toStdString();
    EXPECT_EQ(page->status(), "The session was ended on desktop");
    EXPECT_TRUE(qm::test::waitUntil([&] { return !banner.shown(); }, 10000)) << "and goes with it";
}
