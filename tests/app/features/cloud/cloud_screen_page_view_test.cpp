// The remote screen page as the person sees it, against a scripted host on the virtual
// clock: connecting, the live picture in the frame's shape with the live line, the
// connection panel after a drop with "Reconnect", immersive mode hiding its bar after
// 3 s, the source picker, and the pointer taken only over the picture, not in the bars
// beside it; screenshots in light and dark.

#include "features/cloud/screen/cloud_screen_page.h"

#include "app/features/cloud/scripted_screen_host.h"
#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/theme/themed_view_test.h"
#include "support/virtual_clock.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

QImage testPicture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor("#1d3557"));
    g.setColorAt(1, QColor("#457b9d"));
    p.fillRect(image.rect(), g);
    p.fillRect(QRect(w / 10, h / 8, w / 3, h / 2), QColor("#f1faee"));
    p.fillRect(QRect(w / 2, h / 3, w / 3, h / 3), QColor("#e63946"));
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(h / 12);
    p.setFont(f);
    p.drawText(QRect(0, h - h / 6, w, h / 8), Qt::AlignCenter, "studio desktop");
    return image;
}

class CloudScreenPageViewTest : public ThemedViewTest {
protected:
    void SetUp() override {
        ThemedViewTest::SetUp();
        qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/cloud_screen");
    }
    void TearDown() override {
        view.reset();
        model.reset();
        qm::test::settle();
        ThemedViewTest::TearDown();
    }
    void show() {
        view = std::make_unique<QmlHarness>();
        // The frame's window, played by the harness's own window.
        CloudScreenHooks hooks = script.hooks();
        hooks.pageFullScreen = [this](bool on) { pageFullScreen << on; };
        hooks.windowFullScreen = [this](bool on) -> QCoro::Task<void> {
            if (on)
                view->window()->showFullScreen();
            else
                view->window()->showNormal();
            co_return;
        };
        // The page starts watching while it is built, before the harness has its window.
        hooks.watchFullScreen = [this](QObject *, std::function<void(bool)> changed) { fullScreenChanged = changed; };
        model = std::make_unique<CloudScreenPageModel>(studio(), hooks);
        view->addImportPath(kQmlImportPath);
        view->setWindowSize({1100, 700});
        view->setContextProperty("pageModel", model.get());
        view->loadInline("import QtQuick\nimport Quillmere\nItem { width: 1100; height: 700\n"
                         " CloudScreenPage { objectName: 'page'; anchors.fill: parent; model: pageModel } }");
        ASSERT_TRUE(view->waitForRendering());
        QObject::connect(view->window(), &QWindow::visibilityChanged, model.get(), [this](QWindow::Visibility v) {
            if (fullScreenChanged)
                fullScreenChanged(v == QWindow::FullScreen);
        });
        step();
    }
    void step(qint64 ms = 0) {
        clock.advance(ms);
        qm::test::settle();
        clock.runDue();
        ASSERT_TRUE(view->waitForRendering());
    }
    ScriptedChannel *goLive() {
        ScriptedChannel *control = script.peer()->openChannel("control");
        script.peer()->setState("connected");
        control->hostSays(R"({"t":"hello","v":2,"caps":["clip","wheel","motion","mods"]})");
        return control;
    }
    void expectNoWarnings() {
        for (const QString &warning : view->warnings())
            ADD_FAILURE() << warning.toStdString();
    }

    VirtualClock clock;
    ScopedClock useClock{&clock};
    Script script;
    std::unique_ptr<CloudScreenPageModel> model;
    std::unique_ptr<QmlHarness> view;
    QList<bool> pageFullScreen;
    std::function<void(bool)> fullScreenChanged;
};

} // namespace

TEST_F(CloudScreenPageViewTest, ConnectingThenLiveThenLostAndReconnected) {
    script.gatherAtOnce = false; // held at "Connecting…" until the 6 s run out
    show();
    EXPECT_EQ(view->text("cloudScreenTitle"), "studio (mine)");
    EXPECT_EQ(view->property("cloudScreenTitle", "font").value<QFont>().family(), "Poppins")
        << "the remote screen's texts are set in Poppins";
    EXPECT_EQ(view->property("cloudScreenPanelTitle", "font").value<QFont>().family(), "Poppins");
    EXPECT_EQ(view->text("cloudScreenStatus"), "Connecting…");
    EXPECT_EQ(view->text("cloudScreenPanelTitle"), "Opening studio (mine)");
    EXPECT_EQ(view->text("cloudScreenPanelSubtitle"), "Setting up a private connection");
    EXPECT_TRUE(view->isVisible("cloudScreenSpinner"));
    EXPECT_FALSE(view->isVisible("cloudScreenReconnect"));
    EXPECT_FALSE(view->isVisible("cloudScreenChooseSource"));
    shootLightAndDark(*view, "connecting", &clock);

    step(6000);
    goLive();
    script.peer()->showFrame(testPicture(1280, 800));
    script.peer()->inbound(400'000, 48, 1280, 800, 24);
    step(2000);
    script.peer()->inbound(900'000, 96, 1280, 800, 24);
    step(2000);
    ASSERT_TRUE(view->waitUntil([&] { return view->property("cloudScreenVideo", "framesDrawn").toInt() > 0; }));
    EXPECT_FALSE(view->isVisible("cloudScreenScrim"));
    EXPECT_EQ(view->text("cloudScreenStatus"), "Live  ·  1280×800  ·  24 fps  ·  2.0 Mbps  ·  studio-pc");
    // The video box takes the picture's shape: 1280 × 800 in the area below the bar.
    QQuickItem *backdrop = view->find("cloudScreenBackdrop");
    EXPECT_NEAR(backdrop->width() / backdrop->height(), 1.6, 0.01);
    // The framed box glows in the accent only while the picture is live.
    EXPECT_TRUE(view->isVisible("cloudScreenGlow"));
    shootLightAndDark(*view, "live", &clock);

    script.peer()->setState("failed");
    step();
    EXPECT_TRUE(view->isVisible("cloudScreenScrim"));
    EXPECT_EQ(view->text("cloudScreenPanelTitle"), "Connection lost");
    EXPECT_EQ(view->text("cloudScreenPanelSubtitle"), "The session ended. You can pick it up where you left off.");
    EXPECT_EQ(view->text("cloudScreenReconnectLabel"), "Reconnect");
    EXPECT_FALSE(view->isVisible("cloudScreenSpinner"));
    EXPECT_TRUE(view->isVisible("cloudScreenOffIcon"));
    EXPECT_TRUE(view->isVisible("cloudScreenPanelShadow"));
    EXPECT_FALSE(view->isVisible("cloudScreenGlow"));
    shootLightAndDark(*view, "lost", &clock);

    view->click("cloudScreenReconnect");
    step();
    EXPECT_EQ(script.opened, 2);
    EXPECT_TRUE(view->isVisible("cloudScreenSpinner"));
    expectNoWarnings();
}

TEST_F(CloudScreenPageViewTest, ImmersiveModeHidesItsBarAfterThreeSeconds) {
    show();
    goLive();
    script.peer()->showFrame(testPicture(1920, 1080));
    step();
    view->click("cloudScreenFullScreen");
    step();
    EXPECT_FALSE(view->isVisible("cloudScreenTopBar"));
    EXPECT_TRUE(view->isVisible("cloudScreenImmersiveBar"));
    EXPECT_EQ(view->window()->visibility(), QWindow::FullScreen) << "the window goes full screen with it";
    EXPECT_EQ(pageFullScreen, QList<bool>{true}) << "and the frame hides its chrome";
    QQuickItem *area = view->find("cloudScreenArea");
    EXPECT_EQ(area->width(), view->find("page")->width()) << "edge to edge";
    // The bar's row: 6, the dot, 8, the status line, 10, the buttons.
    QQuickItem *status = view->find("cloudScreenBarStatus");
    QQuickItem *holder = status->parentItem();
    QList<QQuickItem *> row = holder->parentItem()->childItems();
    EXPECT_EQ(holder->parentItem()->x(), 6);
    EXPECT_EQ(holder->x() - (row.first()->x() + row.first()->width()), 8);
    QQuickItem *firstButton = nullptr;
    for (int i = row.indexOf(holder) + 1; i < row.size() && !firstButton; ++i)
        if (row[i]->isVisible())
            firstButton = row[i];
    ASSERT_NE(firstButton, nullptr);
    EXPECT_EQ(firstButton->x() - (holder->x() + status->width()), 10);
    shootLightAndDark(*view, "immersive", &clock);
    step(2999);
    EXPECT_TRUE(model->controlsVisible());
    step(1);
    EXPECT_FALSE(model->controlsVisible());
    EXPECT_TRUE(view->isVisible("cloudScreenHandle"));
    view->click("cloudScreenHandle");
    step();
    EXPECT_TRUE(model->controlsVisible());
    // F11 leaves immersive mode; the top bar comes back.
    view->pressKey("cloudScreenKeyboard", Qt::Key_F11);
    step();
    EXPECT_FALSE(model->immersive());
    EXPECT_TRUE(view->isVisible("cloudScreenTopBar"));
    EXPECT_NE(view->window()->visibility(), QWindow::FullScreen);
    EXPECT_EQ(pageFullScreen, (QList<bool>{true, false}));

    // Leaving full screen another way leaves immersive mode too.
    view->click("cloudScreenFullScreen");
    step();
    ASSERT_TRUE(model->immersive());
    view->window()->showNormal();
    step();
    EXPECT_FALSE(model->immersive());
    EXPECT_FALSE(model->windowFullScreen());
    EXPECT_TRUE(view->isVisible("cloudScreenTopBar"));
    EXPECT_EQ(pageFullScreen.last(), false) << "the frame shows its chrome again";

    // Closing the page while immersive takes the window out of full screen.
    view->click("cloudScreenFullScreen");
    step();
    ASSERT_EQ(view->window()->visibility(), QWindow::FullScreen);
    model->dispose();
    step();
    EXPECT_NE(view->window()->visibility(), QWindow::FullScreen);
    EXPECT_EQ(pageFullScreen.last(), false);
    expectNoWarnings();
}

TEST_F(CloudScreenPageViewTest, KeysOverTheVideoGoToTheRemoteComputer) {
    show();
    ScriptedChannel *control = goLive();
    step();
    view->pressKey("cloudScreenKeyboard", Qt::Key_Tab);
    view->pressKey("cloudScreenKeyboard", Qt::Key_C, Qt::ControlModifier);
    step();
    QStringList sent;
    for (const QVariantMap &m : control->messages().mid(1))
        sent << m.value("t").toString() + ":" + (m.contains("k") ? m.value("k").toString() : m.value("s").toString());
    EXPECT_EQ(sent, (QStringList{"key:61", "key:61", "combo:ctrl+c"}));
    EXPECT_TRUE(view->find("cloudScreenKeyboard")->hasActiveFocus()) << "Tab does not move the focus here";
}

// A click over the video goes out under its own device's id, as the windowing system
// numbers it, and a button let go while another is held is sent as its own release.
TEST_F(CloudScreenPageViewTest, PointerInputGoesOutUnderItsDevicesId) {
    show();
    ScriptedChannel *control = goLive();
    step();
    QPointingDevice mouse("test mouse", 7, QInputDevice::DeviceType::Mouse, QPointingDevice::PointerType::Generic,
                          QInputDevice::Capability::Position, 1, 5);
    QQuickItem *area = view->find("cloudScreenPointer");
    const QPointF at = area->mapToScene(QPointF(area->width() / 2, area->height() / 2));
    const QPointF global = view->window()->mapToGlobal(at.toPoint());
    auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, at, global, button, held, Qt::NoModifier, &mouse);
        QCoreApplication::sendEvent(view->window(), &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseButtonPress, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    send(QEvent::MouseButtonRelease, Qt::RightButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
    step();
    QStringList buttons;
    QSet<int> ids;
    for (const QVariantMap &m : control->messages().mid(1)) {
        if (m.value("t") != "touch")
            continue;
        ids << m.value("id").toInt();
        if (m.value("a").toInt() != 2)
            buttons << QStringLiteral("%1:%2").arg(m.value("a").toInt()).arg(m.value("b").toInt());
    }
    EXPECT_EQ(buttons, (QStringList{"0:1", "0:3", "1:3", "1:1"}));
    EXPECT_EQ(ids, QSet<int>({7}));
    expectNoWarnings();
}

// With a square picture in a wide area the box has black bars at its sides: a press,
// a wheel turn or a hover in a bar sends nothing, and a click on the picture sends the
// point it fell on, as a share of the picture.
TEST_F(CloudScreenPageViewTest, OnlyThePictureTakesThePointer) {
    show();
    ScriptedChannel *control = goLive();
    script.peer()->showFrame(testPicture(600, 600));
    script.peer()->inbound(400'000, 48, 600, 600, 24);
    step(2000);
    QQuickItem *backdrop = view->find("cloudScreenBackdrop");
    QQuickItem *area = view->find("cloudScreenArea");
    ASSERT_TRUE(view->waitUntil([&] { return std::abs(backdrop->width() - backdrop->height()) < 1; }));
    ASSERT_GT(backdrop->x(), 100) << "the square box leaves a bar at each side";
    auto inputs = [&] {
        QStringList out;
        for (const QVariantMap &m : control->messages())
            if (m.value("t") == "touch" || m.value("t") == "wheel")
                out << m.value("t").toString() + ":" + m.value("a").toString();
        return out;
    };
    auto wheelAt = [&](QPoint at) {
        QWheelEvent event(at, view->window()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->window(), &event);
    };

    // In the bar at the left, halfway down: nothing reaches the remote computer.
    const QPoint bar = area->mapToScene(QPointF(backdrop->x() / 2, backdrop->y() + backdrop->height() / 2)).toPoint();
    QTest::mouseMove(view->window(), bar);
    QTest::mouseClick(view->window(), Qt::LeftButton, Qt::NoModifier, bar);
    wheelAt(bar);
    step(500);
    EXPECT_EQ(inputs(), QStringList());

    // A quarter of the way across the picture and three quarters down.
    const QPoint on =
        area->mapToScene(QPointF(backdrop->x() + backdrop->width() / 4, backdrop->y() + backdrop->height() * 3 / 4))
            .toPoint();
    QTest::mouseClick(view->window(), Qt::LeftButton, Qt::NoModifier, on);
    wheelAt(on);
    step(500);
    QVariantMap press;
    for (const QVariantMap &m : control->messages())
        if (m.value("t") == "touch" && m.value("a").toInt() == 0)
            press = m;
    ASSERT_FALSE(press.isEmpty()) << inputs().join(' ').toStdString();
    EXPECT_NEAR(press.value("x").toDouble(), 0.25, 0.01);
    EXPECT_NEAR(press.value("y").toDouble(), 0.75, 0.01);
    EXPECT_TRUE(inputs().contains("touch:1"));
    EXPECT_TRUE(inputs().contains("wheel:"));
    expectNoWarnings();
}

// Touch reaches the touch layer with every finger: a quick tap of two fingers is a right
// click, one of three fingers is none (a touch area held to two fingers would let the
// third go and click), and a tap of one finger is a left click.
TEST_F(CloudScreenPageViewTest, EveryFingerOfATouchIsCounted) {
    show();
    ScriptedChannel *control = goLive();
    step();
    static QPointingDevice *touchscreen = QTest::createTouchDevice();
    QQuickItem *area = view->find("cloudScreenTouch");
    EXPECT_GT(area->property("maximumTouchPoints").toInt(), 2);
    const QPoint centre = area->mapToScene(QPointF(area->width() / 2, area->height() / 2)).toPoint();
    auto at = [&](int finger) { return centre + QPoint(60 * finger, 0); };
    auto tap = [&](int fingers) {
        control->sent = control->sent.mid(0, 1);
        {
            QTest::QTouchEventSequence down = QTest::touchEvent(view->window(), touchscreen);
            for (int i = 0; i < fingers; ++i)
                down.press(i, at(i), view->window());
        }
        step();
        {
            QTest::QTouchEventSequence up = QTest::touchEvent(view->window(), touchscreen);
            for (int i = 0; i < fingers; ++i)
                up.release(i, at(i), view->window());
        }
        step(300);
        QStringList buttons;
        for (const QVariantMap &m : control->messages().mid(1)) {
            if (m.value("t") == "touch" && m.value("a").toInt() != 2)
                buttons << QStringLiteral("%1:%2").arg(m.value("a").toInt()).arg(m.value("b").toInt());
        }
        return buttons;
    };
    EXPECT_EQ(tap(2), (QStringList{"0:3", "1:3"}));
    EXPECT_EQ(tap(3), QStringList());
    EXPECT_EQ(tap(1), (QStringList{"0:1", "1:1"}));
    expectNoWarnings();
}

TEST_F(CloudScreenPageViewTest, TheSourcePickerDrawsTheMonitorsAsArranged) {
    ScreenSource a, b, w;
    a.id = "0";
    a.label = "Screen 1 · DP-1";
    a.left = 0;
    a.top = 0;
    a.width = 1920;
    a.height = 1080;
    a.primary = true;
    b.id = "1";
    b.label = "Screen 2 · HDMI-1";
    b.left = 1920;
    b.top = 0;
    b.width = 1280;
    b.height = 1024;
    w.id = "w:42";
    w.label = "Terminal — ~/projects";
    w.type = "window";
    script.sources = {a, b, w};
    show();
    goLive();
    step();
    ASSERT_TRUE(view->isVisible("cloudScreenChooseSource"));
    view->click("cloudScreenChooseSource");
    step();
    EXPECT_TRUE(view->isVisible("cloudSourceDialog"));
    EXPECT_EQ(view->text("cloudSourceSubtitle"), "Monitors are shown the way they are arranged.");
    EXPECT_EQ(view->findAll("cloudSourceTile").size(), 2);
    EXPECT_EQ(view->findAll("cloudSourceRow").size(), 1);
    QQuickItem *rowIcon = view->findAll("cloudSourceRowIcon").first();
    EXPECT_EQ(rowIcon->property("font").value<QFont>().styleName(), "Regular")
        << "a window row has the outlined window";
    shootLightAndDark(*view, "source-picker", &clock);
    view->click(view->findAll("cloudSourceRow").first());
    step();
    EXPECT_FALSE(view->isVisible("cloudSourceDialog"));
    EXPECT_EQ(model->sourceId(), "w:42");
    EXPECT_EQ(script.opened, 2) << "another source reconnects";
    expectNoWarnings();
}

TEST_F(CloudScreenPageViewTest, TheAccentFollowsTheColourTheme) {
    show();
    QObject *page = view->findObject("page");
    const struct {
        AppColorTheme theme;
        const char *accent;
    } rows[] = {{AppColorTheme::rosePink, "#d4789c"},
                {AppColorTheme::warmAmber, "#d4944a"},
                {AppColorTheme::oceanBlue, "#4a9bd9"}};
    for (const auto &row : rows) {
        await(AppThemeService::instance().setColorTheme(row.theme));
        step();
        EXPECT_EQ(model->accent(), row.accent);
        EXPECT_EQ(page->property("accent").value<QColor>(), QColor(row.accent));
    }
    expectNoWarnings();
}

TEST_F(CloudScreenPageViewTest, TheSpeechPillLaysOutItsDotWordsAndButtons) {
    view = std::make_unique<QmlHarness>();
    view->addImportPath(kQmlImportPath);
    view->setWindowSize({760, 120});
    view->loadInline("import QtQuick\nimport Quillmere\nRectangle { width: 760; height: 120; color: '#2b2f3a'\n"
                     " RemoteSpeechPill { x: 10; y: 120 - height - 8; width: 740; text: 'Open the settings';"
                     " hasWords: true; listening: true; accent: '#4a9bd9' } }");
    ASSERT_TRUE(view->waitForRendering());
    QQuickItem *pill = view->find("remoteSpeechPill");
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->height(), 64);
    const auto xIn = [pill](QQuickItem *item) { return item->mapToItem(pill, QPointF(0, 0)).x(); };
    QQuickItem *dot = view->find("remoteSpeechDot");
    QQuickItem *words = view->find("remoteSpeechText");
    QQuickItem *cancel = view->find("remoteSpeechCancel");
    QQuickItem *insert = view->find("remoteSpeechInsert");
    QQuickItem *send = view->find("remoteSpeechSend");
    ASSERT_TRUE(dot && words && cancel && insert && send);
    EXPECT_EQ(xIn(dot), 14) << "14 inside on the left";
    EXPECT_EQ(xIn(words) - (xIn(dot) + dot->width()), 10) << "10 between the dot and the words";
    EXPECT_EQ(xIn(cancel) - (xIn(words) + words->width()), 6);
    EXPECT_EQ(xIn(insert) - (xIn(cancel) + cancel->width()), 6);
    EXPECT_EQ(xIn(send) - (xIn(insert) + insert->width()), 6);
    EXPECT_EQ(pill->width() - (xIn(send) + send->width()), 8) << "8 inside on the right";
    EXPECT_EQ(cancel->width(), 36);

    // The shadow: black at 40 %, 6 down.
    QObject *shadow = view->findObject("remoteSpeechShadow");
    ASSERT_TRUE(shadow);
    EXPECT_DOUBLE_EQ(shadow->property("offsetY").toDouble(), 6);
    EXPECT_DOUBLE_EQ(shadow->property("blur").toDouble(), 18);
    EXPECT_NEAR(shadow->property("color").value<QColor>().alphaF(), 0.4, 0.01);

    // Sizes of the buttons' words and glyphs.
    const auto fontOf = [](QQuickItem *in, const char *name) {
        QQuickItem *text = nullptr;
        for (QQuickItem *child : in->findChildren<QQuickItem *>())
            if (child->objectName() == QLatin1String(name))
                text = child;
        return text ? text->property("font").value<QFont>() : QFont();
    };
    QQuickItem *label = nullptr;
    for (QQuickItem *child : insert->findChildren<QQuickItem *>())
        if (child->objectName() == QLatin1String("cloudPillLabel"))
            label = child;
    ASSERT_TRUE(label);
    EXPECT_NEAR(label->property("font").value<QFont>().pointSizeF() * 96 / 72, 12.5, 0.01);
    EXPECT_EQ(label->property("font").value<QFont>().family(), QStringLiteral("Poppins"));
    EXPECT_EQ(fontOf(send, "cloudPillIcon").pixelSize(), 15);
    EXPECT_EQ(fontOf(cancel, "cloudRoundIconGlyph").pixelSize(), 18);
    EXPECT_EQ(label->property("color").value<QColor>(), QColor("white"));
    shootLightAndDark(*view, "speech_pill", &clock);
    expectNoWarnings();
}
