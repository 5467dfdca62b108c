// The life map screen in the QML harness against its controller on a scripted
// backend: today with nothing recorded and the no-tiles line, stepping back a day
// (the workspace day follows), a day with places drawn as pins, and tiles served by a
// python3 tile server on loopback once a template is set. Plus the map's geometry.

#include "features/map/controller/map_controller.h"
#include "features/map/model/map_geo.h"
#include "features/map/view/map_canvas.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "features/loops/planner/workspace_day.h"
#include "foundation/services.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "routes/app_navigator.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/key_walk.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QQmlContext>
#include <QQmlProperty>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace qm;

namespace {

TEST(MapGeoTest, ProjectionRoundTripsAndZoomIsLimited) {
    for (const MapPosition p :
         {MapPosition{17.385, 78.4867}, MapPosition{-33.9, 151.2}, MapPosition{0, 0}, MapPosition{60.1, -0.5}}) {
        for (double zoom : {2.0, 13.0, 17.5}) {
            const MapPosition back = mapgeo::unproject(mapgeo::project(p, zoom), zoom);
            EXPECT_NEAR(back.lat, p.lat, 1e-9);
            EXPECT_NEAR(back.lng, p.lng, 1e-9);
        }
    }
    EXPECT_EQ(mapgeo::project({0, 0}, 0), QPointF(128, 128));
    EXPECT_EQ(mapgeo::clampZoom(1), 2);
    EXPECT_EQ(mapgeo::clampZoom(19.5), 18);
    EXPECT_EQ(mapgeo::clampZoom(13.25), 13.25);
    const mapgeo::Camera start;
    EXPECT_EQ(start.lat, 17.385);
    EXPECT_EQ(start.lng, 78.4867);
    EXPECT_EQ(start.zoom, 13);
}

TEST(MapGeoTest, FramingKeepsEveryPositionInsideTheMargins) {
    const QSizeF view(800, 900);
    struct Case {
        QList<MapPosition> positions;
        bool widened; // narrower than 0.003 degrees each way
    };
    const QList<Case> cases = {
        {{{17.4, 78.5}}, true},
        {{{17.4, 78.5}, {17.4001, 78.5001}}, true},
        {{{17.38, 78.48}, {17.45, 78.55}, {17.40, 78.50}}, false},
        {{{51.5, -0.12}, {48.85, 2.35}}, false},
    };
    for (const Case &c : cases) {
        const auto camera = mapgeo::fit(c.positions, view);
        ASSERT_TRUE(camera);
        EXPECT_GE(camera->zoom, mapgeo::kMinZoom);
        EXPECT_LE(camera->zoom, mapgeo::kMaxZoom);
        const QRectF room(40, 96, 800 - 80, 900 - 96 - 236);
        for (const auto &p : c.positions) {
            const QPointF at = mapgeo::toScreen(*camera, view, p);
            EXPECT_TRUE(room.adjusted(-0.5, -0.5, 0.5, 0.5).contains(at)) << at.x() << "," << at.y();
        }
        if (c.widened) {
            // A 0.003-degree box exactly fills the room one way.
            const MapPosition mid = c.positions.first();
            const QPointF a = mapgeo::toScreen(*camera, view, {mid.lat, mid.lng - 0.0015});
            const QPointF b = mapgeo::toScreen(*camera, view, {mid.lat, mid.lng + 0.0015});
            EXPECT_LE(b.x() - a.x(), room.width() + 1);
            EXPECT_NE(camera->zoom, std::floor(camera->zoom)) << "the zoom is not rounded to a step";
        }
    }
    EXPECT_EQ(mapgeo::fit({}, view), std::nullopt);
    EXPECT_EQ(mapgeo::fit({{1, 2}}, QSizeF(60, 300)), std::nullopt) << "no room inside the margins";
}

TEST(MapGeoTest, TemplatesAndRecolouring) {
    struct Case {
        const char *text;
        bool usable;
    };
    for (const Case &c :
         {Case{"https://tiles.example.org/{z}/{x}/{y}.png", true}, Case{"http://127.0.0.1:8000/{z}/{x}/{y}.png", true},
          Case{"file:///home/ada/tiles/{z}/{x}/{y}.png", true}, Case{"https://tiles.example.org/{z}/{x}.png", false},
          Case{"ftp://x/{z}/{x}/{y}", false}, Case{"/home/ada/tiles/{z}/{x}/{y}.png", false}, Case{"", false},
          Case{"javascript:{z}{x}{y}", false}})
        EXPECT_EQ(mapgeo::isUsableTemplate(c.text), c.usable) << c.text;
    EXPECT_EQ(mapgeo::tileUrl("http://h/{z}/{x}/{y}.png", 13, 5, 7), "http://h/13/5/7.png");
    EXPECT_EQ(mapgeo::recolour(qRgba(0, 0, 0, 200), false), qRgba(26, 26, 26, 200));
    EXPECT_EQ(mapgeo::recolour(qRgba(0, 0, 0, 255), true), qRgba(220, 220, 220, 255));
    EXPECT_EQ(mapgeo::recolour(qRgba(255, 255, 255, 255), true), qRgba(33, 33, 33, 255));
    EXPECT_EQ(mapgeo::recolour(qRgba(255, 255, 255, 255), false), qRgba(250, 250, 250, 255));
}

QVariantMap placeAt(const QString &id, double lat, double lng, const QString &label = {}) {
    return {{"id", id}, {"lat", lat}, {"lng", lng}, {"label", label}};
}

class MapScreenTest : public test::StoreTest {
protected:
    MapScreenTest() : StoreTest(QDateTime(QDate(2026, 12, 28), QTime(12, 0))) {}
    void SetUp() override {
        // The map stands as a page of its own: pages another case left on the process's
        // navigator would give it a way back.
        StaticService<AppNavigator>::resetInstanceForTests();
        qunsetenv("QUILLMERE_MAP_TILES");
        qunsetenv(ApiClient::kBaseUrlEnvVar); // a test before may have named another backend
        ApiClient::setEmbeddedBaseUrl(server.baseUrl());
        Services::instance().remove<WorkspaceDay>({}, true);
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        server.route("GET", "/api/v1/life-track/map/day")
            .json(200, QVariantMap{{"tracked", false}, {"segments", QVariantList{}}});
        const auto at = [](int h, int m) { return QDateTime(QDate(2026, 12, 27), QTime(h, m)).toString(Qt::ISODate); };
        const QVariantList stays = {
            QVariantMap{{"kind", "stay"},
                        {"start", at(8, 0)},
                        {"end", at(9, 0)},
                        {"minutes", 60},
                        {"place", placeAt("home", 17.385, 78.4867, "Home")}},
            QVariantMap{{"kind", "move"},
                        {"start", at(9, 0)},
                        {"end", at(9, 18)},
                        {"distance_m", 2400},
                        {"minutes", 18},
                        {"activity", "walking"}},
            QVariantMap{{"kind", "stay"},
                        {"start", at(9, 30)},
                        {"end", at(10, 30)},
                        {"minutes", 60},
                        {"place", placeAt("cafe", 17.392, 78.476)}},
            QVariantMap{{"kind", "stay"},
                        {"start", at(10, 30)},
                        {"end", at(12, 0)},
                        {"minutes", 90},
                        {"place", placeAt("home", 17.385, 78.4867, "Home")}},
        };
        server.route("GET", "/api/v1/life-track/map/day")
            .withQuery("date", "2026-12-27")
            .json(200, QVariantMap{{"headline", "Home, a café, home again"},
                                   {"tracked", true},
                                   {"totals", QVariantMap{{"distance_m", 4800}, {"active_min", 36}}},
                                   {"segments", stays},
                                   {"journals", QVariantList{QVariantMap{{"id", "j1"},
                                                                         {"title", "Coffee and a plan"},
                                                                         {"excerpt", "Wrote down the week."},
                                                                         {"pin", placeAt("cafe", 17.392, 78.476)}}}}});
    }
    void TearDown() override {
        harness.reset();
        Services::instance().remove<WorkspaceDay>({}, true);
        ApiClient::setEmbeddedBaseUrl(QString());
        qunsetenv("QUILLMERE_MAP_TILES");
        StoreTest::TearDown();
    }
    void show(const QByteArray &inline_ = {}) {
        harness = std::make_unique<test::QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        harness->setWindowSize(QSize(900, 820));
        if (inline_.isEmpty())
            harness->load(QUrl("qrc:/qt/qml/Quillmere/" + AppNavigator::screenView("MapScreen")));
        else
            harness->loadInline(inline_);
        ASSERT_TRUE(harness->waitForRendering());
        settle();
    }
    MapViewController *controller() const {
        return harness->rootObject()->property("controller").value<MapViewController *>();
    }
    void settle() {
        for (int i = 0; i < 50 && (controller()->loading() || controller()->placeLoading()); ++i)
            run(delay(20));
        harness->waitForRendering(500);
    }
    test::FakeHttpServer server;
    std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(MapScreenTest, TodayShowsNothingRecordedAndAsksForNoTiles) {
    show();
    EXPECT_EQ(harness->text("mapDateLabel"), "Today");
    EXPECT_EQ(harness->text("mapSheetTitle"), "Nothing recorded here");
    EXPECT_TRUE(harness->isVisible("mapNoTiles"));
    EXPECT_EQ(harness->text("mapNoTilesText"), "Map tiles are not set up on this computer.");
    EXPECT_FALSE(harness->property("mapNextDay", "active").toBool());
    auto *canvas = qobject_cast<MapCanvasItem *>(harness->find("mapCanvas"));
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->tilesRequested(), 0);
    EXPECT_EQ(canvas->zoom(), 13);
    EXPECT_EQ(canvas->centerLat(), 17.385);
    EXPECT_DOUBLE_EQ(harness->rootObject()->property("sheetFraction").toDouble(), 0.3);
    // Nothing to mark on the map: the canvas keeps the picture it paints into, no layer
    // for a path and pins.
    ASSERT_TRUE(harness->waitForRendering());
    const QSize painted = (canvas->size() * harness->window()->effectiveDevicePixelRatio()).toSize();
    EXPECT_EQ(canvas->heldPictureBytes(), qint64(painted.width()) * painted.height() * 4);
    test::shootLightAndDark(*harness, "life-map-today", &clock);

    // Back a day: the planner's day follows, and that day's places are pinned.
    harness->click("mapPrevDay");
    settle();
    EXPECT_EQ(WorkspaceDay::to().day(), QDate(2026, 12, 27));
    EXPECT_EQ(harness->text("mapDateLabel"), QLocale().toString(QDate(2026, 12, 27), "ddd d MMM"));
    EXPECT_TRUE(harness->property("mapNextDay", "active").toBool());
    EXPECT_EQ(harness->text("mapHeadlineText"), "Home, a café, home again");
    QStringList stats;
    for (const QVariant &stat : controller()->stats())
        stats << stat.toMap().value("value").toString();
    EXPECT_EQ(stats, (QStringList{"2", "4.8", "36", "1"}));
    EXPECT_EQ(harness->text("mapUntracked"), "12m not recorded");
    EXPECT_EQ(harness->text("mapMoveText"), "2.4 km, probably walked");
    EXPECT_EQ(harness->text("mapGapText"), "Not recorded · 12m");
    const QVariantList pins = canvas->pins();
    ASSERT_EQ(pins.size(), 2);
    EXPECT_EQ(pins[0].toMap().value("revisits"), 2);
    EXPECT_EQ(pins[1].toMap().value("journal"), true);
    EXPECT_EQ(canvas->path().size(), 3);
    harness->waitForRendering(500);
    EXPECT_GT(canvas->zoom(), 13) << "the day's places are framed";
    test::shootLightAndDark(*harness, "life-map-day", &clock);

    // A pin opens its place, raises the sheet and zooms in to at least 15.
    server.route("GET", "/api/v1/life-track/map/place/cafe").json(404, QVariantMap{{"error", "not served"}});
    QMetaObject::invokeMethod(harness->rootObject(), "openPlace", Q_ARG(QVariant, QVariant("cafe")));
    EXPECT_TRUE(harness->property("mapPlaceSpinner", "running").toBool()) << "the place's spinner turns while it loads";
    settle();
    EXPECT_FALSE(harness->property("mapPlaceSpinner", "running").toBool());
    EXPECT_GE(canvas->zoom(), 15);
    EXPECT_EQ(controller()->openPlaceId(), "cafe");
    EXPECT_EQ(harness->text("mapPlaceTitle"), "Unnamed place");
    EXPECT_TRUE(harness->waitUntil(
        [&] { return std::abs(harness->rootObject()->property("sheetFraction").toDouble() - 0.58) < 1e-6; }));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

// The map and its day by the keys alone: Tab reaches the map with a ring round the
// part above the sheet, the arrows move it, plus and minus zoom and Home frames the
// day again; the day buttons, a stay (which opens its place) and a trip (which asks
// how it was made, Escape dismissing the question) each take Tab with a ring and act
// on Enter or Space.
TEST_F(MapScreenTest, TheMapAndItsDayAreWorkedByTheKeys) {
    show();
    QQuickWindow *window = harness->window();
    auto *canvas = qobject_cast<MapCanvasItem *>(harness->find("mapCanvas"));
    ASSERT_NE(canvas, nullptr);
    const auto ringShown = [](QQuickItem *item) {
        for (QQuickItem *ring : item->findChildren<QQuickItem *>("focusRing", Qt::FindDirectChildrenOnly))
            if (ring->isVisible())
                return true;
        return false;
    };
    const auto tabTo = [&](const QString &name) {
        for (int i = 0; i < 30 && window->activeFocusItem() != harness->find(name); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        return window->activeFocusItem() == harness->find(name);
    };
    ASSERT_TRUE(tabTo("mapKeys"));
    QQuickItem *mapKeys = harness->find("mapKeys");
    EXPECT_TRUE(ringShown(mapKeys));
    EXPECT_EQ(QQmlProperty::read(mapKeys, "Accessible.name", qmlContext(mapKeys)).toString(), "Map of the day");
    const double lat = canvas->centerLat();
    const double lng = canvas->centerLng();
    QTest::keyClick(window, Qt::Key_Right);
    EXPECT_GT(canvas->centerLng(), lng) << "Right shows what lies east";
    QTest::keyClick(window, Qt::Key_Left);
    EXPECT_NEAR(canvas->centerLng(), lng, 1e-9);
    QTest::keyClick(window, Qt::Key_Up);
    EXPECT_GT(canvas->centerLat(), lat) << "Up shows what lies north";
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_NEAR(canvas->centerLat(), lat, 1e-9);
    QTest::keyClick(window, Qt::Key_Plus);
    EXPECT_EQ(canvas->zoom(), 14);
    QTest::keyClick(window, Qt::Key_Minus);
    QTest::keyClick(window, Qt::Key_Minus);
    EXPECT_EQ(canvas->zoom(), 12);
    harness->waitForRendering(100);
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/life-map-keys.png");

    ASSERT_TRUE(tabTo("mapPrevDay"));
    EXPECT_TRUE(ringShown(harness->find("mapPrevDay")));
    QTest::keyClick(window, Qt::Key_Space);
    settle();
    EXPECT_EQ(WorkspaceDay::to().day(), QDate(2026, 12, 27));
    ASSERT_TRUE(tabTo("mapKeys"));
    QTest::keyClick(window, Qt::Key_Minus);
    const double zoomedOut = canvas->zoom();
    QTest::keyClick(window, Qt::Key_Home);
    EXPECT_GT(canvas->zoom(), zoomedOut) << "Home frames the day's places again";

    ASSERT_TRUE(tabTo("mapMoveTap")) << "Tab reaches the day's trip";
    QQuickItem *trip = harness->find("mapMoveTap");
    EXPECT_TRUE(ringShown(trip));
    EXPECT_EQ(QQmlProperty::read(trip, "Accessible.name", qmlContext(trip)).toString(),
              "How was this trip made: 2.4 km, probably walked");
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(harness->waitUntil([&] { return controller()->pickerIndex() >= 0; }));
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("activityPicker"); }));
    ASSERT_TRUE(window->activeFocusItem());
    EXPECT_EQ(window->activeFocusItem(), harness->find("activityPickerLayer")) << "the sheet takes the keys";
    QTest::keyClick(window, Qt::Key_Tab);
    QQuickItem *choice = window->activeFocusItem();
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->objectName(), "activityChoiceTap") << "Tab goes to the sheet's choices";
    EXPECT_TRUE(ringShown(choice));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(harness->waitUntil([&] { return controller()->pickerIndex() < 0; }));

    server.route("GET", "/api/v1/life-track/map/place/home").json(404, QVariantMap{{"error", "not served"}});
    ASSERT_TRUE(tabTo("mapStayTap")) << "Tab reaches the day's first stay";
    QQuickItem *stay = harness->find("mapStayTap");
    EXPECT_TRUE(ringShown(stay));
    EXPECT_FALSE(QQmlProperty::read(stay, "Accessible.name", qmlContext(stay)).toString().isEmpty());
    QTest::keyClick(window, Qt::Key_Enter);
    settle();
    EXPECT_FALSE(controller()->openPlaceId().isEmpty()) << "Enter opens the stay's place";
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

// The day's pins by the keys: after the map, Tab goes to each pin in turn, named by
// its place and the times of its stays, a button with a ring round the pin; Shift+Tab
// goes back; a pin moved out of sight is brought into view when reached; Enter opens
// the pin's place as a click on it does.
TEST_F(MapScreenTest, ThePinsAreStopsOfTheMapNamedRingedAndOpenedByTheKeys) {
    show();
    harness->click("mapPrevDay");
    settle();
    QQuickWindow *window = harness->window();
    auto *canvas = qobject_cast<MapCanvasItem *>(harness->find("mapCanvas"));
    ASSERT_NE(canvas, nullptr);
    ASSERT_EQ(canvas->pins().size(), 2);
    QQuickItem *mapKeys = harness->find("mapKeys");
    mapKeys->forceActiveFocus(Qt::TabFocusReason);
    const auto sink = test::keySink(*harness);
    const QList<test::WalkedStop> stops = test::walkStops(*harness, harness->find("mapScreen"), sink.get());
    ASSERT_GE(stops.size(), 2);
    struct Want {
        const char *object;
        const char *name;
    };
    const QList<Want> wants{{"mapPin_home", "Home, 08:00 – 09:00 and 10:30 – 12:00"},
                            {"mapPin_cafe", "Unnamed place, 09:30 – 10:30"}};
    for (int i = 0; i < wants.size(); ++i) {
        SCOPED_TRACE(stops[i].describe().toStdString());
        EXPECT_EQ(stops[i].item->objectName(), wants[i].object) << "the pins follow the map in their order";
        EXPECT_EQ(stops[i].name, QString::fromUtf8(wants[i].name));
        EXPECT_EQ(stops[i].role, QAccessible::Button);
        EXPECT_TRUE(stops[i].ringSeen()) << "a ring shows round the pin";
        // The stop lies over the pin as drawn: a click at its middle meets that pin.
        const QPointF middle = canvas->mapFromScene(test::sceneRectOf(stops[i].item).center());
        EXPECT_EQ(canvas->placeAt(middle.x(), middle.y()), QString::fromLatin1(wants[i].object).mid(7));
    }
    QQuickItem *cafe = harness->find("mapPin_cafe");
    cafe->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(harness->waitForRendering());
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/life-map-pin-focus.png");
    QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(window->activeFocusItem(), harness->find("mapPin_home")) << "Shift+Tab goes back a pin";
    QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(window->activeFocusItem(), mapKeys) << "and then to the map";

    // The map moved far off: the pin reached next comes into the part above the sheet.
    for (int i = 0; i < 12; ++i)
        QTest::keyClick(window, Qt::Key_Right);
    ASSERT_TRUE(harness->waitForRendering());
    QQuickItem *home = harness->find("mapPin_home");
    EXPECT_FALSE(QRectF(0, 0, window->width(), window->height()).intersects(test::sceneRectOf(home)));
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(window->activeFocusItem(), home);
    const double seen = window->height() * (1 - harness->rootObject()->property("sheetFraction").toDouble());
    const QRectF homeAt = test::sceneRectOf(home);
    EXPECT_TRUE(QRectF(0, 0, window->width(), seen).contains(homeAt)) << homeAt.x() << "," << homeAt.y();

    server.route("GET", "/api/v1/life-track/map/place/cafe").json(404, QVariantMap{{"error", "not served"}});
    QTest::keyClick(window, Qt::Key_Tab);
    ASSERT_EQ(window->activeFocusItem(), cafe);
    QTest::keyClick(window, Qt::Key_Return);
    settle();
    EXPECT_EQ(controller()->openPlaceId(), "cafe") << "Enter opens the pin's place";
    EXPECT_GE(canvas->zoom(), 15);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(MapScreenTest, TwoFingersSpreadingZoomInAndPinchingZoomOut) {
    show();
    auto *canvas = qobject_cast<MapCanvasItem *>(harness->find("mapCanvas"));
    ASSERT_NE(canvas, nullptr);
    ASSERT_EQ(canvas->zoom(), 13);
    static QPointingDevice *touch = QTest::createTouchDevice();
    const QPoint middle = canvas->mapToScene(QPointF(canvas->width() / 2, canvas->height() * 0.3)).toPoint();
    // The two fingers go from `from` to `to` apart, in steps, either side of the middle.
    // Each step is drawn before the next: the window hands moves on at its frames and
    // joins those that come between two, so without a frame in between how many steps
    // the pinch saw (and where it was taken) would hang on the machine's speed.
    const auto pinch = [&](int from, int to) {
        QTest::touchEvent(harness->window(), touch)
            .press(0, middle - QPoint(from / 2, 0))
            .press(1, middle + QPoint(from / 2, 0));
        QCoreApplication::processEvents();
        for (int step = 1; step <= 20; ++step) {
            const int apart = from + (to - from) * step / 20;
            QTest::touchEvent(harness->window(), touch)
                .move(0, middle - QPoint(apart / 2, 0))
                .move(1, middle + QPoint(apart / 2, 0));
            ASSERT_TRUE(harness->waitForRendering());
        }
        QTest::touchEvent(harness->window(), touch)
            .release(0, middle - QPoint(to / 2, 0))
            .release(1, middle + QPoint(to / 2, 0));
        QCoreApplication::processEvents();
    };
    // Four times the spread is at most two steps in (less the bit before the pinch is taken).
    pinch(80, 320);
    const double spread = canvas->zoom();
    EXPECT_GT(spread, 14);
    EXPECT_LE(spread, 15.01);
    pinch(320, 80);
    EXPECT_LT(canvas->zoom(), spread - 1);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(MapScreenTest, AHiddenMapKeepsNoPicturesAndDrawsItsDayAgainWhenShown) {
    show();
    harness->click("mapPrevDay");
    settle();
    auto *canvas = qobject_cast<MapCanvasItem *>(harness->find("mapCanvas"));
    ASSERT_NE(canvas, nullptr);
    ASSERT_EQ(canvas->pins().size(), 2);
    harness->waitForRendering(500);
    // Shown: the path and pin layer reaches beyond the view, and the picture covers it.
    const qint64 viewBytes = qint64(canvas->width()) * qint64(canvas->height()) * 4;
    const qint64 shown = canvas->heldPictureBytes();
    EXPECT_GT(shown, 2 * viewBytes);
    const QImage before = harness->grab();

    // Its page is left (an item around it is hidden): nothing of its size is kept.
    harness->rootObject()->setProperty("visible", false);
    harness->waitForRendering(500);
    EXPECT_LT(canvas->heldPictureBytes(), 64);
    EXPECT_FALSE(canvas->textureSize().isEmpty());

    // Shown again: the same day is drawn as before.
    harness->rootObject()->setProperty("visible", true);
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_GT(canvas->heldPictureBytes(), 2 * viewBytes);
    EXPECT_TRUE(canvas->textureSize().isEmpty());
    const QImage after = harness->grab();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after, before) << "the map draws its day again in full";
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(MapScreenTest, TilesComeFromTheTemplateTheyAreGiven) {
    // A python3 tile server on loopback, over a folder of one-colour tiles.
    QTemporaryDir tiles;
    const QPointF centre = mapgeo::project({mapgeo::kDefaultLat, mapgeo::kDefaultLng}, 13) / mapgeo::kTileSize;
    for (int x = int(centre.x()) - 3; x <= int(centre.x()) + 3; ++x) {
        QDir().mkpath(tiles.filePath(QString("13/%1").arg(x)));
        for (int y = int(centre.y()) - 3; y <= int(centre.y()) + 3; ++y) {
            QImage tile(256, 256, QImage::Format_RGB32);
            tile.fill(QColor(((x + y) % 2) ? "#a6d4a0" : "#f2efe9"));
            tile.save(tiles.filePath(QString("13/%1/%2.png").arg(x).arg(y)));
        }
    }
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess python;
    python.setWorkingDirectory(tiles.path());
    python.start("python3", {"-m", "http.server", QString::number(port), "--bind", "127.0.0.1"});
    ASSERT_TRUE(python.waitForStarted());
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(100);
        },
        5000));
    qputenv("QUILLMERE_MAP_TILES", QString("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port).toUtf8());
    show();
    auto *canvas = qobject_cast<MapCanvasItem *>(harness->find("mapCanvas"));
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(canvas->hasTiles());
    EXPECT_FALSE(harness->isVisible("mapNoTiles"));
    EXPECT_TRUE(harness->waitUntil([&] { return canvas->tilesShown() > 0; }, 8000));
    EXPECT_GT(canvas->tilesRequested(), 0);
    test::shootLightAndDark(*harness, "life-map-tiles", &clock);
    python.terminate();
    python.waitForFinished(3000);
}

TEST_F(MapScreenTest, ATripIsCorrectedFromItsRow) {
    server.route("POST", "/api/v1/life-track/activity/correct").json(200, QVariantMap{{"ok", true}});
    show();
    run(controller()->stepDayAndWait(-1));
    settle();
    harness->click("mapMoveRow");
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("activityPicker"); }));
    EXPECT_EQ(harness->text("activityPickerLine"), "2.4 km in 18m · 8.0 km/h");
    harness->click("activityChoice_custom");
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("activityCustomField"); }));
    harness->waitForRendering(300);
    test::shootLightAndDark(*harness, "life-map-trip-picker", &clock);
    harness->click("activityCustomSave");
    EXPECT_TRUE(harness->isVisible("activityPicker")) << "a blank text keeps the sheet open";
    // Escape and a drag down dismiss the sheet without an answer.
    harness->pressKey(Qt::Key_Escape);
    ASSERT_TRUE(harness->waitUntil([&] { return !harness->isVisible("activityPicker"); }));
    harness->click("mapMoveRow");
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("activityPicker"); }));
    QQuickItem *sheet = harness->find("activityPicker");
    const QPoint from = sheet->mapToScene(QPointF(sheet->width() / 2, 30)).toPoint();
    QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 6; ++step)
        QTest::mouseMove(harness->window(), from + QPoint(0, step * 25), 16);
    QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, 150));
    ASSERT_TRUE(harness->waitUntil([&] { return !harness->isVisible("activityPicker"); }));
    EXPECT_TRUE(server.requestsTo("/api/v1/life-track/activity/correct").isEmpty());
    harness->click("mapMoveRow");
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("activityPicker"); }));
    harness->waitForRendering(300); // the chips are laid out in their row
    harness->click("activityChoice_cycling");
    ASSERT_TRUE(harness->waitUntil([&] { return !harness->isVisible("activityPicker"); }));
    ASSERT_TRUE(
        harness->waitUntil([&] { return server.requestsTo("/api/v1/life-track/activity/correct").size() == 1; }));
    const QVariantMap body = server.requestsTo("/api/v1/life-track/activity/correct")[0].jsonMap();
    EXPECT_EQ(body.value("activity"), "cycling");
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(MapScreenTest, APlaceShowsItsVisitsAndIsNamedOnce) {
    QVariantList visits;
    for (int i = 0; i < 25; ++i)
        visits << QVariantMap{{"start", QDateTime(QDate(2026, 12, 27 - i), QTime(9, 0)).toString(Qt::ISODate)},
                              {"minutes", i == 0 ? 59 : (i == 1 ? 60 : 90)}};
    visits[2] = QVariantMap{{"minutes", 90}};
    QVariantMap place = placeAt("cafe", 17.392, 78.476, "The Cafe");
    place.insert("visits", 25);
    place.insert("total_min", 59);
    place.insert("source", "user");
    server.route("GET", "/api/v1/life-track/map/place/cafe")
        .json(200, QVariantMap{
                       {"place", place},
                       {"visits", visits},
                       {"needs_name", true},
                       {"journals", QVariantList{QVariantMap{{"id", "j1"}, {"day", "someday"}, {"title", "Coffee"}}}}});
    server.route("POST", "/api/v1/life-track/places/cafe/name").json(200, QVariantMap{{"ok", true}});
    show();
    run(controller()->stepDayAndWait(-1));
    settle();
    QMetaObject::invokeMethod(harness->rootObject(), "openPlace", Q_ARG(QVariant, QVariant("cafe")));
    EXPECT_EQ(harness->text("mapPlaceTitle"), "Unnamed place") << "no detail is loaded yet";
    settle();
    EXPECT_EQ(harness->text("mapPlaceTitle"), "The Cafe");
    EXPECT_EQ(harness->text("mapPlaceVisits"), "25 visits");
    EXPECT_TRUE(harness->isVisible("mapNameBox")) << "the backend asks for a name, whoever named it before";
    EXPECT_FALSE(harness->isVisible("mapRenameRow"));
    const QVariantList shown = controller()->placeVisits();
    ASSERT_EQ(shown.size(), 20);
    EXPECT_EQ(shown[0].toMap().value("duration"), "59m");
    EXPECT_EQ(shown[1].toMap().value("duration"), "1.0h");
    EXPECT_EQ(shown[2].toMap().value("dateText"), "—");
    EXPECT_EQ(shown[2].toMap().value("duration"), "1.5h");
    EXPECT_EQ(controller()->placeJournals()[0].toMap().value("dateText"),
              QLocale().toString(QDate(2026, 12, 28), "d MMM"))
        << "an entry without a readable day shows today";
    harness->waitForRendering(300);
    test::shootLightAndDark(*harness, "life-map-place", &clock);

    controller()->saveOpenPlaceName("   ");
    EXPECT_TRUE(server.requestsTo("/api/v1/life-track/places/cafe/name").isEmpty());
    controller()->saveOpenPlaceName("  Corner café ");
    EXPECT_TRUE(controller()->namingBusy());
    controller()->saveOpenPlaceName("Twice");
    ASSERT_TRUE(harness->waitUntil([&] { return !controller()->namingBusy(); }));
    settle();
    const auto sent = server.requestsTo("/api/v1/life-track/places/cafe/name");
    ASSERT_EQ(sent.size(), 1) << "one save at a time";
    EXPECT_EQ(sent[0].jsonMap().value("label"), "Corner café");
    EXPECT_GE(server.requestsTo("/api/v1/life-track/map/place/cafe").size(), 2) << "the place is opened again";
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(MapScreenTest, TheTopBarShowsThePanelsButtonsOnlyWhenGiven) {
    // A page of its own that cannot go back: only the date pill.
    show();
    EXPECT_FALSE(harness->isVisible("mapBackButton"));
    EXPECT_FALSE(harness->isVisible("mapExpandButton"));
    EXPECT_EQ(harness->property("mapPrevDay", "iconSize").toInt(), 20);
    // On today the next-day button is disabled: its tap does nothing, not even reach the
    // map under it (which would close the open place).
    QMetaObject::invokeMethod(harness->rootObject(), "openPlace", Q_ARG(QVariant, QVariant("somewhere")));
    harness->click("mapNextDay");
    settle();
    EXPECT_EQ(controller()->openPlaceId(), "somewhere");
    EXPECT_TRUE(controller()->isToday());

    // In a panel with a close action and an expanded panel.
    show("import QtQuick\nimport Quillmere\n"
         "MapScreen { property int closes: 0; property int toggles: 0\n"
         "  closeAction: function() { closes += 1 }\n"
         "  expanded: true\n"
         "  toggleExpandAction: function() { toggles += 1 } }");
    ASSERT_TRUE(harness->isVisible("mapCloseButton"));
    ASSERT_TRUE(harness->isVisible("mapExpandButton"));
    EXPECT_EQ(harness->property("mapCloseButton", "glyph").toString(), QString(QChar(0xf00d)));
    EXPECT_EQ(harness->property("mapExpandButton", "glyph").toString(), QString(QChar(0xf066)))
        << "an expanded panel offers to collapse";
    EXPECT_FALSE(harness->property("mapCloseButton", "flat").toBool());
    harness->click("mapCloseButton");
    harness->click("mapExpandButton");
    EXPECT_EQ(harness->rootObject()->property("closes").toInt(), 1);
    EXPECT_EQ(harness->rootObject()->property("toggles").toInt(), 1);
    // The pill sits between the two buttons, clear of both.
    const QQuickItem *pill = harness->find("mapDatePill");
    const QQuickItem *close = harness->find("mapCloseButton");
    const QQuickItem *expand = harness->find("mapExpandButton");
    EXPECT_GE(pill->x(), close->x() + close->width() + 16 - 0.5);
    EXPECT_LE(pill->x() + pill->width(), expand->x() - 8 + 0.5);
    harness->rootObject()->setProperty("expanded", QVariant());
    EXPECT_EQ(harness->property("mapExpandButton", "glyph").toString(), QString(QChar(0xf065)));
    harness->rootObject()->setProperty("expanded", true);
    harness->waitForRendering(300);
    test::shootLightAndDark(*harness, "life-map-panel", &clock);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(MapScreenTest, TheDateLabelOpensAPickerOverTheLastYear) {
    show();
    harness->click("mapDateLabel");
    QObject *picker = harness->findObject("mapDatePicker");
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(harness->waitUntil([&] { return picker->property("opened").toBool(); }));
    EXPECT_EQ(picker->property("first").toString(), "2025-12-28");
    EXPECT_EQ(picker->property("last").toString(), "2026-12-28");
    EXPECT_EQ(picker->property("start").toString(), "2026-12-28");
    harness->waitForRendering(300);
    test::shootLightAndDark(*harness, "life-map-date-picker", &clock);
    harness->click("schedulerPickerDay_27");
    ASSERT_TRUE(harness->waitUntil([&] { return !picker->property("opened").toBool(); }));
    settle();
    EXPECT_EQ(controller()->dayKey(), "2026-12-27");
    EXPECT_EQ(harness->text("mapHeadlineText"), "Home, a café, home again");
    for (const char *outside : {"2025-12-27", "2026-12-29", "someday", ""})
        EXPECT_FALSE(controller()->pickDay(QString::fromLatin1(outside))) << outside;
    EXPECT_EQ(controller()->dayKey(), "2026-12-27");
}

TEST_F(MapScreenTest, APinGrowsWhenOpenedAndTheSheetFollowsItsContent) {
    show();
    run(controller()->stepDayAndWait(-1));
    settle();
    auto *canvas = qobject_cast<MapCanvasItem *>(harness->find("mapCanvas"));
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->pinDiameter("cafe"), 48);
    server.route("GET", "/api/v1/life-track/map/place/cafe").json(404, QVariantMap{{"error", "not served"}});
    QMetaObject::invokeMethod(harness->rootObject(), "openPlace", Q_ARG(QVariant, QVariant("cafe")));
    EXPECT_LT(canvas->pinDiameter("cafe"), 60) << "the size change is animated";
    ASSERT_TRUE(harness->waitUntil([&] { return canvas->pinDiameter("cafe") == 60; }));
    EXPECT_EQ(canvas->pinDiameter("home"), 48);
    controller()->closePlace();
    EXPECT_GT(canvas->pinDiameter("cafe"), 48);
    ASSERT_TRUE(harness->waitUntil([&] { return canvas->pinDiameter("cafe") == 48; }));
    settle();
    ASSERT_TRUE(harness->waitUntil(
        [&] { return std::abs(harness->rootObject()->property("sheetFraction").toDouble() - 0.58) < 1e-6; }));

    // Dragging the content (not the handle) moves the sheet, and stops at its limits.
    const auto dragBodyBy = [&](int dy) {
        const QQuickItem *body = harness->find("mapSheetBody");
        QPoint at = body->mapToScene(QPointF(body->width() / 2, 40)).toPoint();
        QTest::mousePress(harness->window(), Qt::LeftButton, {}, at);
        for (int i = 0; i < 10; ++i) {
            at.ry() += dy / 10;
            QTest::mouseMove(harness->window(), at);
        }
        QTest::mouseRelease(harness->window(), Qt::LeftButton, {}, at);
    };
    const double before = harness->rootObject()->property("sheetFraction").toDouble();
    dragBodyBy(-160);
    const double raised = harness->rootObject()->property("sheetFraction").toDouble();
    EXPECT_GT(raised, before + 0.1) << "the content's drag raised the sheet";
    EXPECT_LE(raised, 0.86);
    dragBodyBy(-400);
    EXPECT_DOUBLE_EQ(harness->rootObject()->property("sheetFraction").toDouble(), 0.86);
    dragBodyBy(400);
    dragBodyBy(400);
    EXPECT_DOUBLE_EQ(harness->rootObject()->property("sheetFraction").toDouble(), 0.14);
    EXPECT_EQ(harness->property("mapSheetBody", "contentY").toDouble(), 0);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

// Channels within a step or two: drawing is antialiased and layers are composed.
bool near(QRgb a, QColor b, int slack = 3) {
    return std::abs(qRed(a) - b.red()) <= slack && std::abs(qGreen(a) - b.green()) <= slack &&
           std::abs(qBlue(a) - b.blue()) <= slack;
}

TEST_F(MapScreenTest, PinsTakeTheThemesColoursInTheDark) {
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::dark));
    show();
    run(controller()->stepDayAndWait(-1));
    settle();
    auto *canvas = qobject_cast<MapCanvasItem *>(harness->find("mapCanvas"));
    ASSERT_NE(canvas, nullptr);
    harness->waitForRendering(500);
    const QImage shot = harness->grab();
    const AppThemeService &theme = AppThemeService::instance();
    // The unnamed café: its circle (8 above its point, 24 across the radius) on the
    // raised card colour, its "Name this" chip (from 18 below the point) on the card.
    const QPointF cafe = canvas->mapToScene(canvas->screenPoint(17.392, 78.476));
    const QRgb circle = shot.pixel(QPoint(int(cafe.x()) + 14, int(cafe.y()) - 8));
    EXPECT_TRUE(near(circle, theme.cardColorElevated()))
        << QColor(circle).name().toStdString() << " vs " << theme.cardColorElevated().name().toStdString();
    const QRgb chip = shot.pixel(QPoint(int(cafe.x()) - 24, int(cafe.y()) + 27));
    EXPECT_TRUE(near(chip, theme.cardColor()))
        << QColor(chip).name().toStdString() << " vs " << theme.cardColor().name().toStdString();
    // Named "Home" is filled with the accent.
    const QPointF home = canvas->mapToScene(canvas->screenPoint(17.385, 78.4867));
    EXPECT_TRUE(near(shot.pixel(QPoint(int(home.x()) + 14, int(home.y()) - 8)), theme.accentColor()));
    test::shootLightAndDark(*harness, "life-map-pins", &clock);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(MapScreenTest, TheDottedPathEndsWithADotOnItsLastPoint) {
    harness = std::make_unique<test::QmlHarness>();
    harness->addImportPath(kQmlImportPath);
    harness->setWindowSize(QSize(400, 300));
    harness->loadInline("import QtQuick\nimport Quillmere\nItem { width: 400; height: 300\n"
                        "Rectangle { anchors.fill: parent; color: \"white\" }\n"
                        "MapCanvasItem { objectName: \"mapCanvas\"; anchors.fill: parent; accent: \"#ff0000\"; "
                        "background: \"white\"; gridColor: \"transparent\" } }\n");
    ASSERT_TRUE(harness->waitForRendering());
    auto *canvas = qobject_cast<MapCanvasItem *>(harness->find("mapCanvas"));
    ASSERT_NE(canvas, nullptr);
    const mapgeo::Camera camera;
    const QSizeF viewport = canvas->size();
    // A level line whose length (20 spacings and a half) puts no dash of the pattern on
    // its end.
    const QPointF from = mapgeo::toScreen(camera, viewport, {camera.lat, camera.lng});
    const QPointF to = from + QPointF(4.5 * 20 + 2.25, 0);
    const MapPosition end = mapgeo::fromScreen(camera, viewport, to);
    canvas->setPath(
        {QVariantMap{{"lat", camera.lat}, {"lng", camera.lng}}, QVariantMap{{"lat", end.lat}, {"lng", end.lng}}});
    harness->waitForRendering(300);
    const QImage shot = harness->grab();
    const QPointF at = canvas->mapToScene(to);
    const QRgb last = shot.pixel(at.toPoint());
    EXPECT_GT(qRed(last) - qGreen(last), 100) << "a red dot on the last point: " << QColor(last).name().toStdString();
    // Between dots the line leaves the background: 2.25 after a dot centre.
    const QRgb between = shot.pixel((canvas->mapToScene(from + QPointF(4.5 * 10 + 2.25, 0))).toPoint());
    EXPECT_LT(qRed(between) - qGreen(between), 40) << "dotted, not solid";
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

} // namespace
