#include "core/qml_module.h"
#include "services/theme/app_theme_service.h"
#include "support/qml_harness.h"
#include "support/virtual_clock.h"
#include "widgets/backgrounds/animation_gate.h"
#include "widgets/backgrounds/cosmic_field.h"
#include "widgets/backgrounds/diagonal_gradient.h"
#include "widgets/backgrounds/gated_loop.h"
#include "widgets/backgrounds/idle_rest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QTest>
#include <QtMath>

#include "support/printed_messages.h"

#include <gtest/gtest.h>

namespace {

QByteArray wrap(const QByteArray &body) {
    return "import QtQuick\nimport Quillmere\nItem { width: 320; height: 240\n" + body + "\n}";
}

struct Harness : qm::test::QmlHarness {
    Harness() { addImportPath(qm::kQmlImportPath); }
};

// The application counts as in the foreground for the test's duration.
struct Foreground {
    Foreground() { qm::AnimationPolicy::instance().overrideApplicationState(Qt::ApplicationActive); }
    ~Foreground() {
        qm::AnimationPolicy::instance().setAnimationsDisabled(false);
        qm::AnimationPolicy::instance().overrideApplicationState(std::nullopt);
    }
};

// The largest difference of any channel between two pictures of one size.
int largestDifference(const QImage &a, const QImage &b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max(
                {most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

} // namespace

TEST(CosmicParticlesTest, TheFieldIsDeterministicAndFollowsTheTables) {
    const auto a = qm::CosmicParticle::field(60);
    const auto b = qm::CosmicParticle::field(60);
    ASSERT_EQ(a.size(), 60u);
    int kinds[3] = {0, 0, 0};
    for (size_t i = 0; i < a.size(); ++i) {
        const auto &p = a[i];
        EXPECT_EQ(p.x, b[i].x);
        EXPECT_GE(p.x, 0.0);
        EXPECT_LE(p.x, 0.98);
        EXPECT_GE(p.period, 36.0);
        EXPECT_LE(p.period, 72.0);
        EXPECT_LE(p.phase, 0.0);
        EXPECT_GE(p.phase, -p.period);
        EXPECT_GE(p.drift, -14.0);
        EXPECT_LE(p.drift, 14.0);
        ++kinds[p.kind];
        if (p.kind == qm::CosmicParticle::Crescent) {
            const double deg = std::atan2(p.sin, p.cos) * 180 / M_PI;
            EXPECT_GE(deg, -120.0);
            EXPECT_LE(deg, -60.0);
            EXPECT_GE(p.size, 16.0);
        } else {
            EXPECT_DOUBLE_EQ(p.sin, 0.0);
        }
    }
    EXPECT_GT(kinds[0], kinds[1]); // about 60 % dots
    EXPECT_GT(kinds[2], 0);
    // Particle 0: h(0, k) = frac(sin(78.233 k) * 43758.5453).
    auto h0 = [](int k) {
        const double v = std::sin(78.233 * k) * 43758.5453;
        return v - std::floor(v);
    };
    EXPECT_NEAR(a[0].period, 36 + 36 * h0(4), 1e-9);
    EXPECT_NEAR(a[0].drift, 28 * h0(9) - 14, 1e-9);
}

TEST(CosmicFrameTest, FadeSkipAndColourRules) {
    qm::CosmicParticle p;
    p.kind = qm::CosmicParticle::Star;
    p.x = 0.5;
    p.y = 0.5;
    p.size = 12;
    p.red = 0x7E;
    p.green = 0xB6;
    p.blue = 0xFF;
    p.alpha = 0.4;
    p.period = 40;
    p.phase = 0;
    std::vector<qm::CosmicSprite> out;
    // Age 0: invisible.
    EXPECT_EQ(qm::layoutCosmicFrame({p}, 200, 100, 0, false, out), 0);
    // Age 0.5: full opacity, risen 0.55 heights, grown 7.5 %.
    ASSERT_EQ(qm::layoutCosmicFrame({p}, 200, 100, 20, false, out), 1);
    EXPECT_NEAR(out[0].opacity, 0.4, 1e-9);
    EXPECT_NEAR(out[0].y, 50 - 55, 1e-9);
    EXPECT_NEAR(out[0].scale, 12.0 / 64 * (0.85 + 0.075), 1e-9);
    EXPECT_EQ(qAlpha(out[0].color), 102);
    EXPECT_EQ(qRgb(qRed(out[0].color), qGreen(out[0].color), qBlue(out[0].color)), qRgb(0x7E, 0xB6, 0xFF));
    // Light mode draws navy.
    qm::layoutCosmicFrame({p}, 200, 100, 20, true, out);
    EXPECT_EQ(qRgb(qRed(out[0].color), qGreen(out[0].color), qBlue(out[0].color)), qRgb(0x1E, 0x2A, 0x4D));
    // Age 0.96: half faded.
    qm::layoutCosmicFrame({p}, 200, 100, 38.4, false, out);
    EXPECT_NEAR(out[0].opacity, 0.2, 1e-9);
    // A centre more than 64 px above the top is skipped.
    p.y = 0.0;
    EXPECT_EQ(qm::layoutCosmicFrame({p}, 200, 100, 30, false, out), 0);
    // Count 0 draws nothing.
    EXPECT_EQ(qm::layoutCosmicFrame({}, 200, 100, 30, false, out), 0);
}

TEST(CosmicFieldTest, TicksEvery33msOnlyWhileTheGateAllows) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    Foreground fg;
    Harness h;
    h.loadInline(wrap("CosmicField { objectName: 'field'; count: 30 }"));
    auto *field = qobject_cast<qm::CosmicField *>(h.find("field"));
    ASSERT_NE(field, nullptr);
    EXPECT_DOUBLE_EQ(field->width(), 320.0); // fills its parent
    ASSERT_TRUE(field->running());
    clock.advance(33 * 3);
    EXPECT_NEAR(field->clock(), 0.099, 1e-9);

    // Background: stops; the clock keeps its value.
    qm::AnimationPolicy::instance().overrideApplicationState(Qt::ApplicationInactive);
    EXPECT_FALSE(field->running());
    clock.advance(5000);
    EXPECT_NEAR(field->clock(), 0.099, 1e-9);
    // Back: the stopwatch restarts, so the first step is only the time since then.
    qm::AnimationPolicy::instance().overrideApplicationState(Qt::ApplicationActive);
    clock.advance(33);
    EXPECT_NEAR(field->clock(), 0.132, 1e-9);

    // Covered page, switch off, hidden, animations disabled: each stops it.
    field->setPageOnTop(false);
    EXPECT_FALSE(field->running());
    field->setPageOnTop(true);
    field->setAnimate(false);
    EXPECT_FALSE(field->running());
    field->setAnimate(true);
    field->setVisible(false);
    EXPECT_FALSE(field->running());
    field->setVisible(true);
    EXPECT_TRUE(field->running());
    qm::AnimationPolicy::instance().setAnimationsDisabled(true);
    EXPECT_FALSE(field->running());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(CosmicFieldTest, ItFillsEachParentItIsGivenAndPrintsNothing) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    test::PrintedMessages printed;
    Harness h;
    h.loadInline(wrap("Item { objectName: 'first'; width: 200; height: 100\n"
                      "  CosmicField { objectName: 'field'; count: 10 } }\n"
                      "Item { objectName: 'second'; width: 90; height: 60 }"));
    auto *field = qobject_cast<qm::CosmicField *>(h.find("field"));
    QQuickItem *first = h.find("first");
    QQuickItem *second = h.find("second");
    EXPECT_DOUBLE_EQ(field->width(), 200.0);
    field->setParentItem(second);
    EXPECT_DOUBLE_EQ(field->width(), 90.0);
    first->setWidth(300);
    EXPECT_DOUBLE_EQ(field->width(), 90.0); // the parent it left no longer moves it
    second->setSize(QSizeF(120, 70));
    EXPECT_EQ(field->size(), QSizeF(120, 70));
    field->setParentItem(first);
    EXPECT_EQ(field->size(), QSizeF(300, 100));
    EXPECT_EQ(test::PrintedMessages::lines(), QStringList());
    EXPECT_EQ(h.warnings(), QStringList());
}

TEST(CosmicFieldTest, DisabledAnimationsShowAStillFrame) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    Foreground fg;
    qm::AnimationPolicy::instance().setAnimationsDisabled(true);
    Harness h;
    h.loadInline(wrap("Rectangle { anchors.fill: parent; color: 'black' }\n"
                      "CosmicField { objectName: 'field'; count: 30 }"));
    auto *field = qobject_cast<qm::CosmicField *>(h.find("field"));
    EXPECT_FALSE(field->running());
    EXPECT_EQ(clock.pendingTimers(), 0);
    h.waitForRendering();
    std::vector<qm::CosmicSprite> sprites;
    const int expected = qm::layoutCosmicFrame(qm::CosmicParticle::field(30), 320, 240, 0, false, sprites);
    ASSERT_GT(expected, 0);
    ASSERT_TRUE(h.waitUntil([&] { return field->drawnSprites() == expected; }));
    const QImage shot = h.grab();
    int lit = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            lit += qGray(shot.pixel(x, y)) > 20;
    EXPECT_GT(lit, 20);
}

TEST(CosmicFieldTest, EachSpriteIsItsCellScaledTurnedAndFadedAtItsPlace) {
    // A still frame in light mode (normal blending) against the sheet's cells drawn by
    // QPainter at the laid-out places, over the same white.
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    Foreground fg;
    qm::AnimationPolicy::instance().setAnimationsDisabled(true);
    Harness h;
    h.setWindowSize(QSize(320, 240));
    h.loadInline(wrap("Rectangle { anchors.fill: parent; color: 'white' }\n"
                      "CosmicField { objectName: 'field'; count: 30; lightMode: true }"));
    auto *field = qobject_cast<qm::CosmicField *>(h.find("field"));
    const auto particles = qm::CosmicParticle::field(30);
    std::vector<qm::CosmicSprite> sprites;
    const int k = qm::layoutCosmicFrame(particles, 320, 240, 0, true, sprites);
    ASSERT_GT(k, 5);
    ASSERT_TRUE(h.waitUntil([&] { return field->drawnSprites() == k; }));
    const QImage shot = h.grab().convertToFormat(QImage::Format_RGB32);

    QImage expected(shot.size(), QImage::Format_RGB32);
    expected.fill(Qt::white);
    QPainter p(&expected);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (int i = 0; i < k; ++i) {
        const qm::CosmicSprite &s = sprites[size_t(i)];
        const qm::CosmicParticle &particle = particles[size_t(s.particle)];
        p.save();
        p.translate(s.x, s.y);
        p.rotate(qRadiansToDegrees(std::atan2(particle.sin, particle.cos)));
        p.scale(s.scale, s.scale);
        p.setOpacity(s.opacity);
        p.drawImage(QRectF(-32, -32, 64, 64), qm::cosmicTintedAtlas(),
                    QRectF(64.0 * int(particle.kind), 64 * 3, 64, 64));
        p.restore();
    }
    p.end();
    // Navy sprites show on the white; each is where and as large as its layout says.
    int marked = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            marked += qGray(expected.pixel(x, y)) < 235;
    ASSERT_GT(marked, 40);
    EXPECT_LE(largestDifference(shot, expected), 24);
    int apart = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            apart += std::abs(qGray(shot.pixel(x, y)) - qGray(expected.pixel(x, y))) > 6;
    EXPECT_LT(apart, marked / 10);
}

TEST(DiagonalGradientTest, PaintsWhatALinearGradientCornerToCornerPaints) {
    // Wide, tall and square boxes, with two and three colours: the scene graph's
    // drawing matches QPainter's QLinearGradient(topLeft, bottomRight).
    struct Case {
        QSize size;
        QStringList colors;
    };
    const Case cases[] = {{{320, 120}, {"#0b1020", "#3a6ea5"}},
                          {{90, 260}, {"#ff0000", "#00ff00", "#0000ff"}},
                          {{200, 200}, {"#101826", "#1c2a44", "#0a0f1a"}},
                          {{400, 90}, {"#eef4fb", "#ddeaf7", "#eef4fb"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.colors.join(' ').toStdString());
        Harness h;
        h.setWindowSize(c.size);
        h.loadInline(QStringLiteral("import QtQuick\nimport Quillmere\nItem { width: %1; height: %2\n"
                                    "DiagonalGradient { objectName: 'fill'; anchors.fill: parent; colors: ['%3'] } }")
                         .arg(c.size.width())
                         .arg(c.size.height())
                         .arg(c.colors.join("', '"))
                         .toUtf8());
        h.waitForRendering();
        const QImage shot = h.grab().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), c.size);
        QImage expected(c.size, QImage::Format_RGB32);
        QLinearGradient gradient(QPointF(0, 0), QPointF(c.size.width(), c.size.height()));
        for (int i = 0; i < c.colors.size(); ++i)
            gradient.setColorAt(qreal(i) / (c.colors.size() - 1), QColor(c.colors.at(i)));
        QPainter p(&expected);
        p.fillRect(expected.rect(), gradient);
        p.end();
        EXPECT_LE(largestDifference(shot, expected), 4);
        EXPECT_EQ(h.warnings(), QStringList());
    }
    // The ramp starts and ends on the first and last colours; no colours, no ramp.
    const QImage ramp = qm::DiagonalGradient::ramp({QColor("#ff0000"), QColor("#00ff00"), QColor("#0000ff")});
    ASSERT_EQ(ramp.size(), QSize(qm::DiagonalGradient::kRampLength, 1));
    EXPECT_EQ(ramp.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(ramp.pixel(ramp.width() - 1, 0), qRgb(0, 0, 255));
    EXPECT_GT(qGreen(ramp.pixel(ramp.width() / 2, 0)), 240);
    EXPECT_TRUE(qm::DiagonalGradient::ramp({}).isNull());
    // Opaque colours give a ramp without an alpha channel (drawn as an opaque surface);
    // one translucent colour keeps the channel, premultiplied.
    EXPECT_FALSE(ramp.hasAlphaChannel());
    const QImage translucent = qm::DiagonalGradient::ramp({QColor("#ff0000"), QColor(0, 0, 255, 128)});
    ASSERT_TRUE(translucent.hasAlphaChannel());
    EXPECT_EQ(qAlpha(translucent.pixel(translucent.width() - 1, 0)), 128);
    EXPECT_EQ(qAlpha(translucent.pixel(0, 0)), 255);
}

TEST(ThemedBackgroundTest, RendersTheGradientAndFieldInLightAndDark) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    Foreground fg;
    auto &theme = qm::AppThemeService::instance();
    for (int mode : {1, 0}) {
        theme.setBrightnessMode(mode);
        ASSERT_TRUE(qm::test::waitUntil([&] { return theme.isLightMode() == (mode == 1); }));
        Harness h;
        h.setWindowSize(QSize(480, 320));
        h.loadInline("import QtQuick\nimport Quillmere\nItem { width: 480; height: 320\n ThemedBackground {} }");
        auto *field = qobject_cast<qm::CosmicField *>(h.find("themedBackgroundField"));
        EXPECT_EQ(field->count(), 30);
        EXPECT_EQ(field->lightMode(), theme.isLightMode());
        clock.advance(33 * 30 * 20);
        const QString path = QStringLiteral("%1/themed-background-%2.png")
                                 .arg(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()))
                                 .arg(theme.isLightMode() ? "light" : "dark");
        const QImage shot = h.screenshot(path);
        const QVariantList stops = theme.property("backgroundGradient").toList();
        ASSERT_FALSE(stops.isEmpty());
        // The top-left corner shows the gradient's first colour.
        const QColor corner = shot.pixelColor(0, 0);
        const QColor first = stops.first().value<QColor>();
        EXPECT_NEAR(corner.red(), first.red(), 12);
        EXPECT_NEAR(corner.blue(), first.blue(), 12);
    }
}

TEST(GatedLoopTest, ReversingLoopRisesAndFallsAndStopsAtItsBudget) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    Foreground fg;
    Harness h;
    h.loadInline(wrap("GatedLoop { objectName: 'loop'; width: 20; height: 20; period: 900; reverse: true;"
                      " budget: 2970; restValue: 0.25\n"
                      "  Rectangle { objectName: 'dot'; width: 10; height: 10; opacity: parent.value } }"));
    auto *loop = qobject_cast<qm::GatedLoop *>(h.find("loop"));
    ASSERT_TRUE(loop->running());
    EXPECT_EQ(loop->tickLength(), 33);
    clock.advance(33 * 15); // 495 ms
    EXPECT_NEAR(loop->value(), 0.55, 1e-9);
    clock.advance(33 * 15); // 990 ms: falling again
    EXPECT_NEAR(loop->value(), 1 - 0.1, 1e-9);
    EXPECT_NEAR(h.property("dot", "opacity").toDouble(), 0.9, 1e-6);
    clock.advance(33 * 60); // 2970 ms: budget spent
    EXPECT_TRUE(loop->expired());
    EXPECT_FALSE(loop->running());
    EXPECT_DOUBLE_EQ(loop->value(), 0.25);
    qm::AnimationPolicy::instance().overrideApplicationState(Qt::ApplicationInactive);
    qm::AnimationPolicy::instance().overrideApplicationState(Qt::ApplicationActive);
    EXPECT_FALSE(loop->running());
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(GatedLoopTest, ScrolledOutStopsWithinTenTicksAndResumesWhereItStopped) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    Foreground fg;
    Harness h;
    h.loadInline(wrap("Flickable { objectName: 'list'; width: 320; height: 100; contentHeight: 2000\n"
                      "  GatedLoop { objectName: 'loop'; y: 10; width: 20; height: 20; period: 1000 } }"));
    auto *loop = qobject_cast<qm::GatedLoop *>(h.find("loop"));
    clock.advance(33 * 5);
    const qint64 before = loop->elapsedUs();
    EXPECT_EQ(before, 5 * 33000);
    // Moving the content without a scroll signal: caught by the tenth-tick check.
    loop->setY(500);
    clock.advance(33 * 10);
    EXPECT_FALSE(loop->running());
    EXPECT_FALSE(loop->onScreen());
    EXPECT_DOUBLE_EQ(loop->value(), 0.0);
    const qint64 stoppedAt = loop->elapsedUs();
    clock.advance(1000);
    EXPECT_EQ(loop->elapsedUs(), stoppedAt);
    // Scrolling it back into view starts it again from where it stopped.
    h.find("list")->setProperty("contentY", 480);
    EXPECT_TRUE(loop->onScreen());
    EXPECT_TRUE(loop->running());
    clock.advance(33);
    EXPECT_EQ(loop->elapsedUs(), stoppedAt + 33000);
}

TEST(GatedLoopTest, ALoopOutOfViewOrClippedAwayMovesNothingAtAll) {
    // Out of view from the start (below a list's viewport, inside a folded panel that
    // clips, in a clipping box scrolled past): the first tick finds it off screen before it
    // moves anything, so it never asks for a frame. In view it runs.
    struct Case {
        const char *name;
        const char *qml;
        bool runs;
    };
    const Case cases[] = {
        {"in view",
         "Flickable { width: 320; height: 100; contentHeight: 2000\n"
         "  GatedLoop { objectName: 'loop'; y: 10; width: 20; height: 20 } }",
         true},
        {"below the viewport",
         "Flickable { width: 320; height: 100; contentHeight: 2000\n"
         "  GatedLoop { objectName: 'loop'; y: 500; width: 20; height: 20 } }",
         false},
        {"in a folded panel",
         "Item { width: 0; height: 100; clip: true\n"
         "  Item { width: 268; height: 100\n"
         "    GatedLoop { objectName: 'loop'; x: 40; y: 10; width: 20; height: 20 } } }",
         false},
        {"beside a clipped box",
         "Item { width: 100; height: 100; clip: true\n"
         "  GatedLoop { objectName: 'loop'; x: 150; y: 10; width: 20; height: 20 } }",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qm::test::VirtualClock clock;
        qm::ScopedClock use(&clock);
        Foreground fg;
        Harness h;
        h.loadInline(wrap(c.qml));
        auto *loop = qobject_cast<qm::GatedLoop *>(h.find("loop"));
        ASSERT_NE(loop, nullptr);
        int moves = 0;
        QObject::connect(loop, &qm::GatedLoop::valueChanged, loop, [&moves] { ++moves; });
        clock.advance(33 * 12);
        EXPECT_EQ(loop->running(), c.runs);
        EXPECT_EQ(moves > 0, c.runs);
        EXPECT_EQ(clock.pendingTimers() > 0, c.runs);
    }
}

TEST(GatedShimmerTest, AtRestTheBandLiesOutsideTheChild) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    Foreground fg;
    Harness h;
    h.loadInline(wrap("GatedShimmer { objectName: 'shimmer'; width: 100; height: 20;"
                      " baseColor: '#FF404040'; highlightColor: '#FFFFFFFF'\n"
                      "  Rectangle { width: 100; height: 20; color: 'red' } }"));
    auto *loop = qobject_cast<qm::GatedLoop *>(h.find("shimmer"));
    EXPECT_EQ(loop->period(), 1600);
    EXPECT_EQ(loop->budget(), 120000);
    EXPECT_DOUBLE_EQ(h.property("shimmer", "shift").toDouble(), -150.0);
    clock.advance(33 * 24); // 792 ms, about half a sweep
    EXPECT_NEAR(h.property("shimmer", "shift").toDouble(), (3 * 0.495 - 1.5) * 100, 1e-6);
    clock.advance(120000);
    EXPECT_TRUE(loop->expired());
    EXPECT_DOUBLE_EQ(h.property("shimmer", "shift").toDouble(), -150.0);
}

namespace {

// The frames the window draws in ms of real time (the cursor blinks on Qt's own timer).
int framesWithin(QQuickWindow *window, int ms) {
    int frames = 0;
    const QMetaObject::Connection counting =
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
    QElapsedTimer real;
    real.start();
    while (real.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QObject::disconnect(counting);
    return frames;
}

// The program's rest for the test's duration, with a quick blink to see in little time.
struct Resting {
    Resting() {
        qm::IdleRest::instance().install();
        qm::IdleRest::instance().setFlashTime(100);
    }
    ~Resting() {
        qm::IdleRest::instance().setFlashTime(1000);
        qm::IdleRest::instance().uninstall();
    }
};

} // namespace

TEST(IdleRestTest, AFocusedFieldsCursorBlinksUntilTheRestThenStandsStillUntilTheNextKey) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    Foreground fg;
    Harness h;
    h.loadInline(wrap("TextInput { objectName: 'field'; width: 200; height: 30; text: 'hello' }"));
    Resting resting;
    h.typeText("field", "a"); // focused, and a key: the cursor blinks
    ASSERT_TRUE(h.find("field")->hasActiveFocus());
    EXPECT_TRUE(qm::IdleRest::instance().awake());
    EXPECT_GE(framesWithin(h.window(), 400), 3) << "a blinking cursor draws a frame each half period";

    clock.advance(qm::IdleRest::kRestAfterMs);
    EXPECT_FALSE(qm::IdleRest::instance().awake());
    EXPECT_TRUE(h.property("field", "cursorVisible").toBool()) << "the cursor stays shown";
    framesWithin(h.window(), 100); // the frame that shows it on
    EXPECT_EQ(framesWithin(h.window(), 400), 0) << "a still cursor draws nothing";
    EXPECT_EQ(clock.pendingTimers(), 0) << "nothing waits at rest";

    h.pressKey(Qt::Key_B);
    EXPECT_TRUE(qm::IdleRest::instance().awake());
    EXPECT_TRUE(h.text("field").contains("b"));
    EXPECT_GE(framesWithin(h.window(), 400), 3) << "the next key makes it blink again";
}

TEST(IdleRestTest, TheBackgroundsParticlesRestWithThePersonAndMotionFollowsTheWindow) {
    qm::test::VirtualClock clock;
    qm::ScopedClock use(&clock);
    Foreground fg;
    Harness h;
    h.loadInline(wrap("CosmicField { objectName: 'field'; count: 30 }\n"
                      "GatedLoop { objectName: 'spinner'; width: 20; height: 20; period: 900 }"));
    auto *field = qobject_cast<qm::CosmicField *>(h.find("field"));
    auto *spinner = qobject_cast<qm::GatedLoop *>(h.find("spinner"));
    Resting resting;
    ASSERT_TRUE(field->running());
    ASSERT_TRUE(spinner->running());

    // Decorative motion rests with the person; a loop that shows work goes on.
    clock.advance(qm::IdleRest::kRestAfterMs);
    EXPECT_FALSE(field->running());
    EXPECT_TRUE(spinner->running());
    EXPECT_FALSE(qm::AnimationPolicy::instance().decorationAllowed());
    EXPECT_TRUE(qm::AnimationPolicy::instance().motionAllowed());
    QTest::mouseMove(h.window(), QPoint(50, 50));
    EXPECT_TRUE(field->running());

    // A hidden or minimised main window stops all motion; shown again, it comes back.
    auto &policy = qm::AnimationPolicy::instance();
    policy.watchWindow(h.window());
    EXPECT_TRUE(policy.motionAllowed());
    h.window()->showMinimized();
    EXPECT_FALSE(policy.motionAllowed());
    EXPECT_FALSE(field->running());
    EXPECT_FALSE(spinner->running());
    h.window()->showNormal();
    ASSERT_TRUE(h.waitUntil([&] { return policy.motionAllowed(); }));
    EXPECT_TRUE(spinner->running());
    h.window()->hide();
    EXPECT_FALSE(policy.motionAllowed());
    EXPECT_FALSE(spinner->running());
    h.window()->show();
    ASSERT_TRUE(h.waitUntil([&] { return policy.motionAllowed(); }));
    policy.watchWindow(nullptr);
}
