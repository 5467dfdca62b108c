// The main window and the window chrome channel, in-process on the offscreen
// platform.
#include "host_window.h"

#include "foundation/method_channel.h"
#include "platform/desktop/system_theme.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

using qm::HostWindow;
using qm::MethodCall;
using qm::MethodResult;

const QString kChannel = QStringLiteral("quillmere/window_chrome");
const QColor kDark = QColor(0x08, 0x11, 0x1D);
const QColor kLight = QColor(0xF4, 0xF6, 0xFA);

class FakeSystemTheme : public qm::platform::SystemThemeSource {
public:
    bool isLight() const override { return m_light; }
    void set(bool light) {
        m_light = light;
        Q_EMIT lightChanged(light);
    }

private:
    bool m_light = false;
};

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class HostWindowTest : public ::testing::Test {
protected:
    void makeHost() { host = std::make_unique<HostWindow>(&messenger, &theme); }
    void create() {
        if (!host)
            makeHost();
        ASSERT_TRUE(host->create(QStringLiteral("Quillmere"), QPoint(10, 10), QSize(1280, 720)));
    }
    QQuickWindow *window() const { return host->window(); }
    MethodResult call(const QString &method, const QVariant &argument = {}) {
        return messenger.invoke(kChannel, MethodCall{method, argument});
    }
    // The root view the application would attach.
    QQuickItem *attachRoot() {
        auto *root = new QQuickItem;
        root->setParent(window());
        root->setParentItem(window()->contentItem());
        return root;
    }

    qm::Messenger messenger;
    FakeSystemTheme theme;
    std::unique_ptr<HostWindow> host;
};

TEST_F(HostWindowTest, CreatesTheHiddenWindowWithTitleGeometryAndFrameColour) {
    create();
    ASSERT_NE(window(), nullptr);
    EXPECT_NE(host->engine(), nullptr);
    EXPECT_FALSE(window()->isVisible());
    EXPECT_EQ(window()->title(), QStringLiteral("Quillmere"));
    EXPECT_EQ(window()->geometry(), QRect(10, 10, 1280, 720));
    EXPECT_EQ(window()->color(), kDark);
    EXPECT_GE(window()->requestedFormat().alphaBufferSize(), 8) << "room for the unpainted floating background";
}

TEST_F(HostWindowTest, StaysHiddenUntilTheApplicationsRootViewArrivesThenShowsItsFirstFrame) {
    create();
    QSignalSpy shown(host.get(), &HostWindow::firstFrameShown);
    host->showAfterFirstFrame();
    settle();
    EXPECT_FALSE(window()->isVisible()) << "no root view yet: nothing to draw";
    EXPECT_FALSE(host->raise()) << "a later start finds no window to raise yet";

    attachRoot();
    EXPECT_FALSE(window()->isVisible()) << "shown on a later turn of the loop, not inside the entry";
    ASSERT_TRUE(qm::test::waitUntil([&] { return window()->isVisible(); }));
    EXPECT_EQ(shown.count(), 1);
    EXPECT_TRUE(host->isFirstFrameShown());
    EXPECT_EQ(window()->geometry(), QRect(10, 10, 1280, 720));

    // The first frame is the frame colour behind the (here empty) root view, not white.
    const QImage frame = window()->grabWindow();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(QColor(frame.pixel(5, 5)), kDark);
    EXPECT_EQ(QColor(frame.pixel(frame.width() - 5, frame.height() - 5)), kDark);
}

TEST_F(HostWindowTest, ShowsWhenTheRootViewWasAttachedBeforeTheWaitBegan) {
    create();
    attachRoot();
    host->showAfterFirstFrame();
    EXPECT_FALSE(window()->isVisible());
    EXPECT_TRUE(qm::test::waitUntil([&] { return window()->isVisible(); }));
}

TEST_F(HostWindowTest, ShowReturnsAtOnceForAVisibleWindowAndShowsAHiddenOne) {
    create();
    EXPECT_TRUE(host->show());
    EXPECT_TRUE(window()->isVisible());
    window()->showMaximized();
    EXPECT_TRUE(host->show());
    EXPECT_TRUE(window()->windowStates() & Qt::WindowMaximized) << "an already visible window is left as it is";
}

struct ChannelRow {
    const char *name;
    QString method;
    QVariant argument;
    MethodResult::Kind kind;
    QString errorMessage; // for errors: the code is "bad_args"
    bool floatingAfter;
    bool darkSetAfter;
    QColor colourAfter;
};

void PrintTo(const ChannelRow &row, std::ostream *os) { *os << row.name; }

class ChromeChannelTable : public HostWindowTest, public ::testing::WithParamInterface<ChannelRow> {};

TEST_P(ChromeChannelTable, AnswersAndChangesTheWindowExactlyAsTheRowSays) {
    const ChannelRow &row = GetParam();
    theme.set(true); // a light system, so that a dark mode call is visible
    create();
    host->show();
    const Qt::WindowFlags flagsBefore = window()->flags();

    const MethodResult result = call(row.method, row.argument);

    EXPECT_EQ(result.kind(), row.kind);
    EXPECT_FALSE(result.value().isValid()) << "success carries no value";
    if (row.kind == MethodResult::Kind::Error) {
        EXPECT_EQ(result.errorCode(), QStringLiteral("bad_args"));
        EXPECT_EQ(result.errorMessage(), row.errorMessage);
        EXPECT_FALSE(result.errorDetails().isValid()) << "no details";
    }
    EXPECT_EQ(host->isFloating(), row.floatingAfter);
    EXPECT_EQ(host->isDarkSetByApplication(), row.darkSetAfter);
    EXPECT_EQ(window()->color(), row.colourAfter);
    if (row.floatingAfter) {
        EXPECT_TRUE(window()->flags() & Qt::FramelessWindowHint);
        EXPECT_EQ(window()->flags() & Qt::WindowType_Mask, Qt::Tool);
    } else {
        EXPECT_EQ(window()->flags(), flagsBefore);
    }
}

const QColor kTransparent = QColor(Qt::transparent);
const QString kFloatingMessage = QStringLiteral("setFloatingChrome expects a bool");
const QString kDarkMessage = QStringLiteral("setDarkMode expects a bool");
using K = MethodResult::Kind;

INSTANTIATE_TEST_SUITE_P(
    Rows, ChromeChannelTable,
    ::testing::Values(
        ChannelRow{"FloatingOn", "setFloatingChrome", true, K::Success, {}, true, false, kTransparent},
        ChannelRow{"FloatingOffWhileFramed", "setFloatingChrome", false, K::Success, {}, false, false, kLight},
        ChannelRow{"DarkOn", "setDarkMode", true, K::Success, {}, false, true, kDark},
        ChannelRow{"DarkOff", "setDarkMode", false, K::Success, {}, false, true, kLight},
        ChannelRow{"FloatingMissing", "setFloatingChrome", QVariant(), K::Error, kFloatingMessage, false, false,
                   kLight},
        ChannelRow{"FloatingNull", "setFloatingChrome", QVariant::fromValue(nullptr), K::Error, kFloatingMessage, false,
                   false, kLight},
        ChannelRow{"FloatingNumber", "setFloatingChrome", 1, K::Error, kFloatingMessage, false, false, kLight},
        ChannelRow{"FloatingDouble", "setFloatingChrome", 1.0, K::Error, kFloatingMessage, false, false, kLight},
        ChannelRow{"FloatingText", "setFloatingChrome", QStringLiteral("true"), K::Error, kFloatingMessage, false,
                   false, kLight},
        ChannelRow{"FloatingList", "setFloatingChrome", QVariantList{true}, K::Error, kFloatingMessage, false, false,
                   kLight},
        ChannelRow{"DarkMissing", "setDarkMode", QVariant(), K::Error, kDarkMessage, false, false, kLight},
        ChannelRow{"DarkNull", "setDarkMode", QVariant::fromValue(nullptr), K::Error, kDarkMessage, false, false,
                   kLight},
        ChannelRow{"DarkNumberOne", "setDarkMode", 1, K::Error, kDarkMessage, false, false, kLight},
        ChannelRow{"DarkNumberZero", "setDarkMode", qint64(0), K::Error, kDarkMessage, false, false, kLight},
        ChannelRow{"DarkText", "setDarkMode", QStringLiteral("dark"), K::Error, kDarkMessage, false, false, kLight},
        ChannelRow{"DarkMap", "setDarkMode", QVariantMap{{QStringLiteral("dark"), true}}, K::Error, kDarkMessage, false,
                   false, kLight},
        ChannelRow{"UnknownMethod", "setAlwaysOnTop", true, K::NotImplemented, {}, false, false, kLight},
        ChannelRow{"MethodNameIsCaseSensitive", "SetDarkMode", true, K::NotImplemented, {}, false, false, kLight},
        ChannelRow{"EmptyMethod", "", true, K::NotImplemented, {}, false, false, kLight}),
    [](const ::testing::TestParamInfo<ChannelRow> &info) { return std::string(info.param.name); });

TEST_F(HostWindowTest, CallsBeforeTheWindowExistsOnlyStoreTheDarkMode) {
    theme.set(true);
    makeHost();
    EXPECT_EQ(call(QStringLiteral("setFloatingChrome"), true).kind(), K::Success);
    EXPECT_EQ(call(QStringLiteral("setDarkMode"), true).kind(), K::Success);
    EXPECT_EQ(call(QStringLiteral("setDarkMode"), 3).errorMessage(), kDarkMessage);
    EXPECT_EQ(call(QStringLiteral("other")).kind(), K::NotImplemented);
    EXPECT_FALSE(host->isFloating()) << "floating chrome needs a window";
    EXPECT_TRUE(host->isDarkSetByApplication());

    create();
    EXPECT_FALSE(host->isFloating());
    EXPECT_FALSE(window()->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window()->color(), kDark) << "the stored dark mode wins over the light system";
    theme.set(false);
    theme.set(true);
    EXPECT_EQ(window()->color(), kDark);
}

TEST_F(HostWindowTest, TheChannelIsGoneWithTheHost) {
    makeHost();
    EXPECT_TRUE(messenger.hasHandler(kChannel));
    host.reset();
    EXPECT_FALSE(messenger.hasHandler(kChannel));
    EXPECT_EQ(call(QStringLiteral("setDarkMode"), true).kind(), K::MissingHandler);
}

TEST_F(HostWindowTest, FloatingChromeDropsTheFrameAndTaskbarEntryAndRestoresTheSavedFlags) {
    create();
    window()->setFlags(window()->flags() | Qt::WindowStaysOnTopHint);
    const Qt::WindowFlags framed = window()->flags();
    host->show();

    host->setFloatingChrome(true);
    EXPECT_TRUE(host->isFloating());
    EXPECT_TRUE(window()->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window()->flags() & Qt::WindowType_Mask, Qt::Tool) << "a tool window has no taskbar entry";
    EXPECT_TRUE(window()->flags() & Qt::WindowStaysOnTopHint) << "other hints are kept";
    EXPECT_EQ(window()->color(), kTransparent) << "no painted background";
    EXPECT_TRUE(window()->isVisible());

    // The same value again changes nothing, even when the flags were touched meanwhile.
    window()->setFlags(window()->flags() | Qt::WindowDoesNotAcceptFocus);
    const Qt::WindowFlags touched = window()->flags();
    host->setFloatingChrome(true);
    EXPECT_EQ(window()->flags(), touched);

    host->setFloatingChrome(false);
    EXPECT_FALSE(host->isFloating());
    EXPECT_EQ(window()->flags(), framed) << "the flags saved at the first switch come back";
    EXPECT_EQ(window()->color(), kDark);
    EXPECT_TRUE(window()->isVisible());

    // The saved flags are those of the first switch, not of later ones.
    window()->setFlags(framed | Qt::WindowDoesNotAcceptFocus);
    host->setFloatingChrome(true);
    host->setFloatingChrome(false);
    EXPECT_EQ(window()->flags(), framed);
}

TEST_F(HostWindowTest, FloatingChromeKeepsAMaximisedOrMinimisedWindowSo) {
    for (const Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowMinimized}) {
        SCOPED_TRACE(int(state));
        host.reset();
        create();
        window()->setWindowState(state);
        host->show();
        settle();
        ASSERT_TRUE(window()->windowStates() & state);

        host->setFloatingChrome(true);
        settle();
        EXPECT_TRUE(window()->windowStates() & state);
        EXPECT_TRUE(window()->isVisible());
        EXPECT_TRUE(window()->flags() & Qt::FramelessWindowHint);

        host->setFloatingChrome(false);
        settle();
        EXPECT_TRUE(window()->windowStates() & state);
        EXPECT_TRUE(window()->isVisible());
        EXPECT_FALSE(window()->flags() & Qt::FramelessWindowHint);
    }
}

TEST_F(HostWindowTest, DarkModeWhileFloatingLeavesTheBackgroundUnpaintedUntilFramedAgain) {
    create();
    host->setFloatingChrome(true);
    host->setDarkMode(false);
    EXPECT_EQ(window()->color(), kTransparent);
    host->setFloatingChrome(false);
    EXPECT_EQ(window()->color(), kLight);
}

TEST_F(HostWindowTest, TheFrameFollowsTheSystemUntilTheApplicationSetsTheDarkModeThenIgnoresIt) {
    create();
    EXPECT_FALSE(host->isLight());
    EXPECT_EQ(window()->color(), kDark) << "the system starts dark";

    theme.set(true);
    EXPECT_EQ(window()->color(), kLight);
    theme.set(false);
    EXPECT_EQ(window()->color(), kDark);
    theme.set(true);
    EXPECT_EQ(window()->color(), kLight);

    host->setDarkMode(true);
    EXPECT_TRUE(host->isDark());
    EXPECT_TRUE(host->isDarkSetByApplication());
    EXPECT_EQ(window()->color(), kDark);
    theme.set(false);
    theme.set(true);
    EXPECT_EQ(window()->color(), kDark) << "the system no longer counts";

    host->setDarkMode(false);
    EXPECT_EQ(window()->color(), kLight);
    theme.set(false);
    EXPECT_EQ(window()->color(), kLight);
}

TEST_F(HostWindowTest, NoSystemThemeSourceCountsAsDark) {
    HostWindow bare(&messenger, nullptr);
    ASSERT_TRUE(bare.create(QStringLiteral("Quillmere"), QPoint(10, 10), QSize(1280, 720)));
    EXPECT_EQ(bare.window()->color(), kDark);
    bare.setDarkMode(false);
    EXPECT_EQ(bare.window()->color(), kLight);
}

TEST_F(HostWindowTest, ClosingTheWindowEndsItUnlessTheApplicationKeepsItOpen) {
    create();
    host->show();
    QSignalSpy gone(host.get(), &HostWindow::windowGone);

    // The application intercepts the close button, as its QML would.
    QQmlComponent component(host->engine());
    component.setData("import QtQml\nConnections { function onClosing(close) { close.accepted = false } }",
                      QUrl(QStringLiteral("qrc:/keep_open.qml")));
    std::unique_ptr<QObject> keepOpen(component.create());
    ASSERT_NE(keepOpen, nullptr) << component.errorString().toStdString();
    keepOpen->setProperty("target", QVariant::fromValue<QObject *>(window()));
    window()->close();
    settle();
    EXPECT_EQ(gone.count(), 0);
    EXPECT_TRUE(window()->isVisible());

    keepOpen.reset();
    window()->close();
    settle();
    EXPECT_EQ(gone.count(), 1);
}

TEST_F(HostWindowTest, DeletingTheWindowEndsItButTheHostsOwnDestroyDoesNotReport) {
    create();
    QSignalSpy gone(host.get(), &HostWindow::windowGone);
    delete window();
    EXPECT_EQ(gone.count(), 1);
    EXPECT_EQ(host->window(), nullptr);

    create();
    QSignalSpy goneAgain(host.get(), &HostWindow::windowGone);
    host->destroy();
    EXPECT_EQ(goneAgain.count(), 0);
    EXPECT_EQ(host->window(), nullptr);
    EXPECT_EQ(host->engine(), nullptr);
}

TEST_F(HostWindowTest, RaiseRestoresAMinimisedWindowAndShowsAHiddenOne) {
    create();
    attachRoot();
    host->showAfterFirstFrame();
    ASSERT_TRUE(qm::test::waitUntil([&] { return host->isFirstFrameShown(); }));

    window()->showMinimized();
    settle();
    ASSERT_TRUE(window()->windowStates() & Qt::WindowMinimized);
    EXPECT_TRUE(host->raise());
    EXPECT_FALSE(window()->windowStates() & Qt::WindowMinimized);
    EXPECT_TRUE(window()->isVisible());

    window()->setWindowStates(Qt::WindowMaximized | Qt::WindowMinimized);
    EXPECT_TRUE(host->raise());
    EXPECT_EQ(window()->windowStates(), Qt::WindowMaximized) << "a maximised window comes back maximised";

    window()->hide();
    EXPECT_TRUE(host->raise());
    EXPECT_TRUE(window()->isVisible());
}

} // namespace
