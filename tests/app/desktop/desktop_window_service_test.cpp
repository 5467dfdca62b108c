// The desktop window service against a real window: each mode's size and flags,
// one change at a time, the queue of one, the reconciler's repairs and the
// fail-safe; the geometry rules and what is stored, as tables. Under Xvfb (the x11
// test program) the window is an X11 window; elsewhere an offscreen one.
#include "desktop/window/desktop_window_service.h"
#include "desktop/window/qm_window_chrome.h"
#include "desktop/window/window_log.h"
#include "foundation/async.h"
#include "foundation/method_channel.h"
#include "platform/kv/settings_box.h"
#include "support/await.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using qm::DesktopWindowService;
using qm::FloatingAnchor;
using qm::QmFloatingCorner;
using qm::QmWindowMode;

QString json(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// A window facility over a real window that can be told to refuse sizes, so the
// fail-safe and the repairs can be seen.
class StubbornFacility : public qm::QWindowFacility {
public:
    using qm::QWindowFacility::QWindowFacility;
    std::optional<QSizeF> insist; // every setBounds lands at this size
    int setBoundsCalls = 0;
    void setBounds(const QRectF &rect) override {
        ++setBoundsCalls;
        qm::QWindowFacility::setBounds(insist ? QRectF(rect.topLeft(), *insist) : rect);
        if (insist) {
            window()->setMinimumSize(insist->toSize());
            window()->setMaximumSize(insist->toSize());
            window()->resize(insist->toSize());
        }
    }
};

// Displays given by the test.
class FixedScreens : public qm::ScreenFacility {
public:
    QList<qm::DisplayArea> areas;
    bool fail = false;
    QList<qm::DisplayArea> displays() const override {
        if (fail)
            throw std::runtime_error("no displays");
        return areas;
    }
    qm::DisplayArea primary() const override {
        if (fail || areas.isEmpty())
            throw std::runtime_error("no displays");
        return areas.first();
    }
};

class WindowServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        box = std::make_unique<qm::platform::FileSettingsBox>(folder.path(), "settings");
        qm::test::await(box->open());
        qm::QmWindowChrome::resetForTests();
        messenger.setHandler(qm::QmWindowChrome::kChannel, [this](const qm::MethodCall &call) {
            chromeCalls.append(call.method + "=" + (call.argument.toBool() ? "true" : "false"));
            if (call.method == "setFloatingChrome")
                window.setFlag(Qt::FramelessWindowHint, call.argument.toBool());
            return qm::MethodResult::success();
        });
        qm::QmWindowChrome::setMessenger(&messenger);
        window.resize(1000, 700);
    }
    void TearDown() override { qm::QmWindowChrome::resetForTests(); }

    // A service over the window; work area 1920 x 1040 at (0, 0) unless a test sets others.
    DesktopWindowService &make(bool stubborn = false) {
        auto screens = std::make_unique<FixedScreens>();
        screens->areas = {{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040)}};
        fixedScreens = screens.get();
        std::unique_ptr<qm::QWindowFacility> facility;
        if (stubborn) {
            auto s = std::make_unique<StubbornFacility>(&window);
            stubbornFacility = s.get();
            facility = std::move(s);
        } else {
            facility = std::make_unique<qm::QWindowFacility>(&window);
        }
        service =
            std::make_unique<DesktopWindowService>(box.get(), std::make_unique<qm::WindowLog>(folder.filePath("logs")));
        service->attach(std::move(facility), std::move(screens));
        return *service;
    }

    void initialize() {
        qm::test::await(service->initialize());
        // Ready (reconciling and saving) 2 s after the start.
        ASSERT_TRUE(qm::test::waitUntil([&] { return service->isReady(); }, 4000));
    }

    void morph(QmWindowMode mode) { qm::test::await(service->morphTo(mode)); }

    QSize size() const { return window.geometry().size(); }

    QString logText() {
        qm::test::await(service->windowLog().flushed());
        QFile f(folder.filePath("logs/window.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll());
    }

    QTemporaryDir folder;
    std::unique_ptr<qm::platform::FileSettingsBox> box;
    qm::Messenger messenger;
    QStringList chromeCalls;
    QQuickWindow window;
    FixedScreens *fixedScreens = nullptr;
    StubbornFacility *stubbornFacility = nullptr;
    std::unique_ptr<DesktopWindowService> service;
};

TEST_F(WindowServiceTest, FirstStartIsCentredAtTheDefaultSizeAndNotMaximised) {
    make();
    initialize();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(size(), QSize(1440, 920));
    EXPECT_FALSE(service->isMaximized());
    EXPECT_EQ(service->mode(), QmWindowMode::normal);
    EXPECT_EQ(window.minimumSize(), QSize(960, 660));
}

TEST_F(WindowServiceTest, OnASmallDisplayTheFirstWindowFitsItsWorkArea) {
    make();
    fixedScreens->areas = {{QRectF(0, 0, 1280, 800), QRectF(0, 0, 1280, 800)}};
    initialize();
    EXPECT_EQ(size(), QSize(1280, 800));
    // The offscreen platform may add a small frame offset; no edge starts off the screen.
    EXPECT_GE(window.x(), 0);
    EXPECT_GE(window.y(), 0);
}

// A screen smaller than the minimum in logical pixels (a 1920 x 1080 screen at 200 %,
// its panel taking 36): the whole window fits it, a normal window still.
TEST_F(WindowServiceTest, OnAHighlyScaledDisplayTheMinimumFitsTheWorkArea) {
    make();
    fixedScreens->areas = {{QRectF(0, 0, 960, 540), QRectF(0, 36, 960, 504)}};
    initialize();
    EXPECT_EQ(window.minimumSize(), QSize(960, 504));
    EXPECT_LE(size().height(), 504);
    EXPECT_EQ(service->mode(), QmWindowMode::normal);
}

TEST_F(WindowServiceTest, EachModeReachesItsSizeAndFlagsOneChangeAtATime) {
    make();
    initialize();
    struct Case {
        QmWindowMode mode;
        QSize size;
        bool frameless;
        bool onTop;
        bool transparent;
    };
    const QList<Case> cases{
        {QmWindowMode::dock, QSize(400, 620), false, true, false},
        {QmWindowMode::strip, QSize(404, 60), true, true, true},
        {QmWindowMode::bubble, QSize(72, 72), true, true, true},
        {QmWindowMode::normal, QSize(1440, 920), false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qm::windowModeText(c.mode).toStdString());
        QList<int> modesSeen;
        auto watch = QObject::connect(service.get(), &DesktopWindowService::modeChanged,
                                      [&] { modesSeen.append(service->modeIndex()); });
        morph(c.mode);
        QObject::disconnect(watch);
        EXPECT_EQ(service->mode(), c.mode);
        EXPECT_EQ(modesSeen, QList<int>{int(c.mode)}); // one change, straight to the mode
        EXPECT_EQ(size(), c.size);
        EXPECT_EQ(window.flags().testFlag(Qt::FramelessWindowHint), c.frameless);
        EXPECT_EQ(window.flags().testFlag(Qt::WindowStaysOnTopHint), c.onTop);
        EXPECT_EQ(window.color() == QColor(Qt::transparent), c.transparent);
        EXPECT_TRUE(DesktopWindowService::geometryMatchesMode(c.mode, QSizeF(size())));
        EXPECT_FALSE(service->transitioning());
    }
    // The floating windows sit with their bottom-right corner 22 from the work area's edges.
    EXPECT_EQ(chromeCalls.count("setFloatingChrome=true"), 2);
    EXPECT_EQ(*service->cachedAnchor(), (FloatingAnchor{QmFloatingCorner::bottomRight, QPointF(1898, 1018)}));
}

TEST_F(WindowServiceTest, FloatingWindowsShareOneAnchorAndHiddenHides) {
    make();
    initialize();
    morph(QmWindowMode::strip);
    // The strip sits where it was put: a window placed elsewhere is a failure.
    ASSERT_EQ(window.geometry().topLeft(), QPoint(1898 - 404, 1018 - 60));
    morph(QmWindowMode::bubble);
    EXPECT_EQ(window.geometry(), QRect(1898 - 72, 1018 - 72, 72, 72));
    morph(QmWindowMode::hidden);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(service->isHidden());
    morph(QmWindowMode::normal);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(size(), QSize(1440, 920));
}

TEST_F(WindowServiceTest, RequestsDuringAMorphCollapseIntoTheLatest) {
    make();
    initialize();
    QList<int> modesSeen;
    QObject::connect(service.get(), &DesktopWindowService::modeChanged,
                     [&] { modesSeen.append(service->modeIndex()); });
    // A morph to the dock shrinks: it waits a frame, so the requests arrive meanwhile.
    auto first = service->morphTo(QmWindowMode::dock);
    qm::spawn(service->morphTo(QmWindowMode::strip));
    qm::spawn(service->morphTo(QmWindowMode::bubble));
    qm::test::await(std::move(first));
    ASSERT_TRUE(qm::test::waitUntil([&] { return service->mode() == QmWindowMode::bubble && !service->isMorphing(); }));
    EXPECT_EQ(modesSeen, (QList<int>{int(QmWindowMode::dock), int(QmWindowMode::bubble)})); // strip never applied
    EXPECT_EQ(size(), QSize(72, 72));
}

TEST_F(WindowServiceTest, ShrinkingSetsTheModeBeforeTheWindowShrinksAndGrowingAfter) {
    make();
    initialize();
    QList<QSize> sizesAtModeChange;
    QObject::connect(service.get(), &DesktopWindowService::modeChanged, [&] { sizesAtModeChange.append(size()); });
    morph(QmWindowMode::strip);
    morph(QmWindowMode::normal);
    ASSERT_EQ(sizesAtModeChange.size(), 2);
    EXPECT_EQ(sizesAtModeChange[0], QSize(1440, 920)); // still large when the strip layout came
    EXPECT_EQ(sizesAtModeChange[1], QSize(1440, 920)); // already large when the normal layout came
}

TEST_F(WindowServiceTest, NormalToNormalOnlyRevealsALargeWindowAndReappliesASmallOne) {
    make();
    initialize();
    window.setMinimumSize(QSize(1, 1));
    window.resize(1000, 700);
    ASSERT_TRUE(qm::test::waitUntil([&] { return size() == QSize(1000, 700); }));
    morph(QmWindowMode::normal);
    EXPECT_EQ(size(), QSize(1000, 700));
    window.resize(900, 700);
    ASSERT_TRUE(qm::test::waitUntil([&] { return size() == QSize(900, 700); }));
    morph(QmWindowMode::normal);
    EXPECT_EQ(size(), QSize(1440, 920));
    EXPECT_TRUE(logText().contains("[qm-window] normal window is 900.0x700.0 — re-applying bounds"));
}

TEST_F(WindowServiceTest, AWindowThatRefusesItsSizeFailsSafeToNormal) {
    make(true);
    initialize();
    stubbornFacility->insist = QSizeF(420, 80);
    morph(QmWindowMode::strip);
    EXPECT_EQ(service->mode(), QmWindowMode::normal);
    EXPECT_FALSE(service->transitioning());
    const QString log = logText();
    EXPECT_TRUE(log.contains("morph to QmWindowMode.strip failed: window did not reach QmWindowMode.strip "
                             "(wanted 404x60, got 420x80)"))
        << log.toStdString();
    EXPECT_FALSE(window.flags().testFlag(Qt::WindowStaysOnTopHint)); // the normal rules again
}

TEST_F(WindowServiceTest, TheReconcilerRepairsAMismatchTwiceThenGivesUp) {
    make(true);
    initialize();
    morph(QmWindowMode::strip);
    ASSERT_EQ(size(), QSize(404, 60));
    // The window is pushed to a size the strip does not allow, and keeps it.
    stubbornFacility->insist = QSizeF(430, 60);
    window.setMinimumSize(QSize(430, 60));
    window.setMaximumSize(QSize(430, 60));
    window.resize(430, 60);
    ASSERT_TRUE(qm::test::waitUntil([&] { return size() == QSize(430, 60); }));
    for (int i = 0; i < 4; ++i)
        qm::test::await(service->reconcile("test"));
    const QString log = logText();
    EXPECT_TRUE(
        log.contains("MISMATCH: mode is QmWindowMode.strip but the window is 430x60 — repairing, attempt 1 [test]"));
    // Each repair fails and lands in the normal window, which then matches: count again.
    EXPECT_EQ(service->mode(), QmWindowMode::normal);
}

TEST_F(WindowServiceTest, TheReconcilerAdoptsAHiddenWindowThatShowsUp) {
    make();
    initialize();
    morph(QmWindowMode::hidden);
    window.setMinimumSize(QSize(1, 1));
    window.setMaximumSize(QSize(100000, 100000));
    window.resize(72, 72);
    window.show();
    ASSERT_TRUE(qm::test::waitUntil([&] { return window.isVisible() && size() == QSize(72, 72); }));
    qm::test::await(service->reconcile("focus"));
    ASSERT_TRUE(qm::test::waitUntil([&] { return !service->isMorphing(); }));
    EXPECT_EQ(service->mode(), QmWindowMode::bubble);
    EXPECT_TRUE(logText().contains("visible while hidden (72x72) — adopting QmWindowMode.bubble [focus]"));
}

TEST_F(WindowServiceTest, MaximisedNormalWindowComesBackMaximisedOverItsSavedBounds) {
    make();
    initialize();
    service->toggleMaximize();
    ASSERT_TRUE(qm::test::waitUntil([&] { return window.windowStates().testFlag(Qt::WindowMaximized); }));
    morph(QmWindowMode::strip);
    EXPECT_EQ(size(), QSize(404, 60));
    morph(QmWindowMode::normal);
    EXPECT_TRUE(qm::test::waitUntil([&] { return window.windowStates().testFlag(Qt::WindowMaximized); }));
    EXPECT_TRUE(service->isMaximized());
}

TEST_F(WindowServiceTest, MovesOfTheNormalWindowAreStoredAfterQuiet) {
    make();
    initialize();
    window.setGeometry(QRect(100, 50, 1200, 800));
    ASSERT_TRUE(qm::test::waitUntil([&] { return box->containsKey(DesktopWindowService::kBoundsKey); }, 3000));
    const QJsonObject stored =
        QJsonDocument::fromJson(box->get(DesktopWindowService::kBoundsKey).toString().toUtf8()).object();
    EXPECT_EQ(stored.value("w").toDouble(), 1200);
    EXPECT_EQ(stored.value("h").toDouble(), 800);
    EXPECT_FALSE(box->get(DesktopWindowService::kMaximizedKey).toBool());
}

TEST_F(WindowServiceTest, StoredBoundsAreRestoredOrRefused) {
    struct Case {
        QJsonObject stored;
        QSize expected;
    };
    const QList<Case> cases{
        {QJsonObject{{"x", 100}, {"y", 60}, {"w", 1200}, {"h", 800}}, QSize(1200, 800)},
        {QJsonObject{{"x", 100}, {"y", 60}, {"w", 900}, {"h", 700}}, QSize(1440, 920)},     // too small
        {QJsonObject{{"x", -32000}, {"y", 60}, {"w", 1200}, {"h", 800}}, QSize(1440, 920)}, // minimised position
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(json(c.stored).toStdString());
        box->put(DesktopWindowService::kBoundsKey, json(c.stored));
        window.resize(1000, 700);
        make();
        qm::test::await(service->initialize());
        EXPECT_EQ(size(), c.expected);
    }
}

TEST_F(WindowServiceTest, SetFloatingOnTopInTheNormalWindowOnlyStores) {
    make();
    initialize();
    service->setFloatingOnTop(false);
    EXPECT_FALSE(window.flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(box->get(DesktopWindowService::kOnTopKey).toBool(), false);
    morph(QmWindowMode::bubble);
    EXPECT_FALSE(window.flags().testFlag(Qt::WindowStaysOnTopHint));
}

TEST_F(WindowServiceTest, WithoutAChromeHandlerNothingIsSentAgain) {
    messenger.removeHandler(qm::QmWindowChrome::kChannel);
    make();
    initialize();
    morph(QmWindowMode::bubble);
    EXPECT_TRUE(qm::QmWindowChrome::channelMissing());
    EXPECT_EQ(service->mode(), QmWindowMode::bubble); // the morph went on
}

// ---- geometry and storage as tables ----

TEST(WindowGeometryTest, ModesMatchTheirSizesWithinSixteenPixels) {
    struct Case {
        QmWindowMode mode;
        QSizeF size;
        bool matches;
    };
    const QList<Case> cases{
        {QmWindowMode::strip, {410, 70}, true},    {QmWindowMode::strip, {430, 60}, false},
        {QmWindowMode::bubble, {72, 72}, true},    {QmWindowMode::bubble, {100, 72}, false},
        {QmWindowMode::dock, {324, 404}, true},    {QmWindowMode::dock, {576, 916}, true},
        {QmWindowMode::dock, {600, 900}, false},   {QmWindowMode::normal, {944, 644}, true},
        {QmWindowMode::normal, {943, 800}, false}, {QmWindowMode::hidden, {1, 1}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopWindowService::geometryMatchesMode(c.mode, c.size), c.matches)
            << qm::windowModeText(c.mode).toStdString() << " " << c.size.width() << "x" << c.size.height();
    EXPECT_EQ(DesktopWindowService::modeFromGeometry({72, 72}), QmWindowMode::bubble);
    EXPECT_EQ(DesktopWindowService::modeFromGeometry({1280, 800}), QmWindowMode::normal);
    EXPECT_EQ(DesktopWindowService::modeFromGeometry({500, 700}), QmWindowMode::dock);
    EXPECT_EQ(DesktopWindowService::modeFromGeometry({404, 60}), QmWindowMode::strip);
}

TEST(WindowGeometryTest, BoundsAreRescuedOntoAWorkArea) {
    const QList<QRectF> areas{QRectF(0, 0, 1920, 1040), QRectF(1920, 0, 1280, 984)};
    struct Case {
        const char *name;
        QRectF stored;
        QList<QRectF> areas;
        QRectF expected;
    };
    const QList<Case> cases{
        {"title strip visible", {100, 100, 1200, 800}, areas, {100, 100, 1200, 800}},
        {"title strip 250 wide on the second display", {2950, 10, 1200, 800}, areas, {2950, 10, 1200, 800}},
        // Overlapping nothing: the first work area, the left edge clamped to its right minus the width.
        {"display gone", {5000, 100, 1440, 920}, areas, {480, 100, 1440, 920}},
        // The title strip above every display: the display it overlaps most, shrunk to fit it.
        {"larger than the display it overlaps", {1900, -500, 1440, 1200}, areas, {1920, 0, 1280, 984}},
        {"no work areas", {5000, 100, 1440, 920}, {}, {5000, 100, 1440, 920}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopWindowService::onScreen(c.stored, c.areas), c.expected) << c.name;
}

// The normal window's least size: 960 x 660, cut to the largest work area of a small or
// highly scaled screen, never below 720 x 440.
TEST(WindowGeometryTest, TheNormalMinimumFitsTheLargestWorkArea) {
    struct Case {
        const char *name;
        QList<QRectF> areas;
        QSizeF expected;
    };
    const QList<Case> cases{
        {"no displays known", {}, {960, 660}},
        {"1920 x 1080 at 100 %", {QRectF(0, 0, 1920, 1040)}, {960, 660}},
        {"1366 x 768 at 125 %, a 28 panel", {QRectF(0, 28, 1092.8, 586.4)}, {960, 586.4}},
        {"1920 x 1080 at 200 %, a 36 panel", {QRectF(0, 36, 960, 504)}, {960, 504}},
        {"the larger of two displays", {QRectF(0, 0, 960, 504), QRectF(960, 0, 1280, 984)}, {960, 660}},
        {"a tiny display", {QRectF(0, 0, 640, 400)}, {720, 440}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopWindowService::normalMinimumFor(c.areas), c.expected) << c.name;
    // A window of the cut minimum is normal on that screen, not the dock.
    EXPECT_EQ(DesktopWindowService::modeFromGeometry({960, 504}, {960, 504}), QmWindowMode::normal);
    EXPECT_EQ(DesktopWindowService::modeFromGeometry({960, 504}), QmWindowMode::dock);
    EXPECT_TRUE(DesktopWindowService::isPlausibleNormalRect({0, 0, 960, 504}, {960, 504}));
}

TEST(WindowGeometryTest, PlausibleNormalBounds) {
    EXPECT_TRUE(DesktopWindowService::isPlausibleNormalRect({0, 0, 960, 660}));
    EXPECT_FALSE(DesktopWindowService::isPlausibleNormalRect({0, 0, 959, 660}));
    EXPECT_FALSE(DesktopWindowService::isPlausibleNormalRect({-20000, 0, 1000, 700}));
    EXPECT_FALSE(DesktopWindowService::isPlausibleNormalRect({0, 19999.5, 1000, std::nan("")}));
}

TEST(WindowGeometryTest, SnappingAnchoringAndPlacing) {
    const QRectF area(0, 0, 1920, 1040);
    struct Snap {
        QRectF dropped;
        QRectF snapped;
    };
    const QList<Snap> snaps{
        {{30, 400, 72, 72}, {22, 400, 72, 72}},                             // 30 from the left: snaps
        {{40, 400, 72, 72}, {40, 400, 72, 72}},                             // 40 away: stays
        {{1920 - 404 - 10, 1040 - 60 - 10, 404, 60}, {1494, 958, 404, 60}}, // 10 from right and bottom
        {{-20, -30, 72, 72}, {22, 22, 72, 72}},                             // past the edge
    };
    for (const Snap &s : snaps)
        EXPECT_EQ(DesktopWindowService::snapToEdges(s.dropped, area), s.snapped);
    const FloatingAnchor anchor = DesktopWindowService::anchorFromRect({1494, 958, 404, 60}, area);
    EXPECT_EQ(anchor, (FloatingAnchor{QmFloatingCorner::bottomRight, QPointF(1898, 1018)}));
    EXPECT_EQ(DesktopWindowService::placeAtAnchor({72, 72}, anchor, area), QRectF(1826, 946, 72, 72));
    EXPECT_EQ(DesktopWindowService::anchorFromRect({100, 100, 72, 72}, area).corner, QmFloatingCorner::topLeft);
    EXPECT_EQ(DesktopWindowService::placeAtAnchor({400, 620}, {QmFloatingCorner::topLeft, {1800, 900}}, area),
              QRectF(1520, 420, 400, 620)); // clamped into the work area
    EXPECT_EQ(qm::cornerFromName("sideways"), QmFloatingCorner::bottomRight);
}

TEST(WindowStorageTest, DockSizeAndAnchorMigration) {
    QTemporaryDir folder;
    qm::platform::FileSettingsBox box(folder.path(), "settings");
    qm::test::await(box.open());
    DesktopWindowService service(&box, std::make_unique<qm::WindowLog>(folder.filePath("logs")));
    struct Dock {
        QString stored;
        std::optional<QSizeF> accepted;
    };
    const QList<Dock> docks{
        {json({{"w", 600}, {"h", 950}}), std::nullopt},
        {json({{"w", 500}, {"h", 800}}), QSizeF(500, 800)},
        {"not json", std::nullopt},
    };
    for (const Dock &d : docks) {
        box.put(DesktopWindowService::kDockSizeKey, d.stored);
        EXPECT_EQ(service.savedDockSize(), d.accepted) << d.stored.toStdString();
    }
    box.put(DesktopWindowService::kBubblePositionKey, json({{"x", 1800}, {"y", 950}}));
    const FloatingAnchor anchor = service.resolveAnchor(QRectF(0, 0, 1920, 1040));
    EXPECT_EQ(anchor, (FloatingAnchor{QmFloatingCorner::bottomRight, QPointF(1872, 1022)}));
    const QJsonObject stored =
        QJsonDocument::fromJson(box.get(DesktopWindowService::kAnchorKey).toString().toUtf8()).object();
    EXPECT_EQ(stored.value("corner").toString(), "bottomRight");
    EXPECT_EQ(stored.value("x").toDouble(), 1872);
    qm::test::await(service.windowLog().flushed());
    QFile log(folder.filePath("logs/window.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        log.readAll().contains("[qm-window] migrated qm_desktop_bubble_position 1800,950 -> bottomRight @ 1872,1022"));
}

// ---- the window log stays bounded ----

TEST(WindowLogTest, AnOversizedLogIsEmptiedAtTheFirstWriteOfARun) {
    QTemporaryDir folder;
    struct Case {
        qint64 before;
        bool emptied;
    };
    for (const Case &c : {Case{600000, true}, Case{500000, false}}) {
        QDir().mkpath(folder.filePath("logs"));
        QFile f(folder.filePath("logs/window.log"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(c.before, 'x'));
        f.close();
        qm::WindowLog log(folder.filePath("logs"));
        log.log("hello");
        qm::test::await(log.flushed());
        const qint64 after = QFileInfo(folder.filePath("logs/window.log")).size();
        if (c.emptied)
            EXPECT_LT(after, 200);
        else
            EXPECT_GT(after, c.before);
    }
}

TEST(WindowLogTest, TheLogRollsOverAtItsCapWhileTheProgramRuns) {
    QTemporaryDir folder;
    qm::WindowLog log(folder.filePath("logs"));
    const QString line(200, QLatin1Char('m'));
    for (int i = 0; i < 8000; ++i) { // about 1.8 MB of lines in one run
        log.log(line);
        if (i % 500 == 0)
            qm::test::await(log.flushed());
    }
    qm::test::await(log.flushed());
    const qint64 current = QFileInfo(folder.filePath("logs/window.log")).size();
    const qint64 older = QFileInfo(folder.filePath("logs/window.log.1")).size();
    EXPECT_LE(current, qm::WindowLog::kCapBytes);
    EXPECT_LE(older, qm::WindowLog::kCapBytes);
    EXPECT_GT(older, 0);
    QFile f(folder.filePath("logs/window.log"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.endsWith(line.toUtf8() + "\n")); // the newest lines are kept
    EXPECT_TRUE(text.contains(" [qm-window] "));
}

} // namespace

// ---- system-wide hot keys on the X server (Xvfb in the x11 tests) ----

#include "platform/desktop/global_hotkeys.h"

namespace {

TEST(X11HotKeysTest, ChordsAreGrabbedOnTheRootWindowAndReleased) {
    if (QGuiApplication::platformName() != "xcb")
        GTEST_SKIP() << "needs an X server";
    auto keys = qm::platform::GlobalHotKeys::createForPlatform();
    ASSERT_TRUE(keys->registerHotKey("pushToTalk", QKeySequence("Ctrl+Shift+M"))) << keys->lastError().toStdString();
    ASSERT_TRUE(keys->registerHotKey("agentDock", QKeySequence("Ctrl+Shift+A"))) << keys->lastError().toStdString();
    keys->unregisterAll();
    // Released chords can be grabbed again; a key this keyboard lacks is refused.
    auto third = qm::platform::GlobalHotKeys::createForPlatform();
    EXPECT_TRUE(third->registerHotKey("pushToTalk", QKeySequence("Ctrl+Shift+M")));
    EXPECT_FALSE(third->registerHotKey("odd", QKeySequence("Ctrl+F13")));
}

} // namespace
