// The meditation screen in the QML harness against its controller: the dashboard and
// the duration dialog (labels, bounds, focus, cancel), a person who is not signed in,
// a person without journal entries, the avatar sent with the entries, and a
// generation the backend refuses, shown in the backend's own words.

#include "features/meditation/meditation_screen_controller.h"

#include "app/services/music/scripted_player.h"
#include "features/meditation/meditation_playback.h"
#include "support/scoped_time_zone.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "core/api_client.h"
#include "core/qml_module.h"
#include "features/main/controller/home_controller.h"
#include "foundation/services.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "routes/app_navigator.h"
#include "services/meditation/meditation_service.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_http_server.h"
#include "support/key_walk.h"
#include "support/qml_harness.h"
#include "support/store_test.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>
#include <QtMath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace qm;

namespace {

class MeditationScreenTest : public test::StoreTest {
protected:
    MeditationScreenTest() { awaitOptions = test::AwaitOptions{10000, 24LL * 3600 * 1000, 50}; }
    void SetUp() override {
        qunsetenv(ApiClient::kBaseUrlEnvVar); // a test before may have named another backend
        ApiClient::setEmbeddedBaseUrl(server.baseUrl());
        Services::instance().remove<MeditationService>({}, true);
        Services::instance().remove<HomeController>({}, true);
        run(platform::Platform::instance().settings().open());
        loadBundledFonts(QDir(QCoreApplication::applicationDirPath()).filePath("data"));
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        server.route("GET", "/meditation/history").json(200, QVariantMap{{"meditations", QVariantList{}}});
        server.route("POST", "/meditation/generate_stream")
            .respond(503, "Meditation is not available on this computer.");
        uid = signIn("ada@example.com");
    }
    // Tab from where the keys stand until they reach the past meditation's card (at most
    // four presses); null when they do not.
    QQuickItem *tabToPastMeditation() {
        QQuickWindow *window = harness->window();
        for (int tabs = 0; tabs < 4; ++tabs) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *held = window->activeFocusItem();
            if (held && held->parentItem() == harness->find("meditationHistoryItem"))
                return held;
        }
        return nullptr;
    }
    void TearDown() override {
        harness.reset();
        MeditationPlayback::setEngineFactory({});
        Services::instance().remove<HomeController>({}, true);
        Services::instance().remove<MeditationService>({}, true);
        signOutIfSignedIn();
        ApiClient::setEmbeddedBaseUrl(QString());
        StoreTest::TearDown();
    }
    void seedJournal() {
        auto &documents = platform::Platform::instance().documents();
        run(documents.set(platform::DocumentStore::doc("users/" + uid),
                          QVariantMap{{"currentAvatar", QVariantMap{{"id", "av1"}, {"name", "Ada"}}}}));
        const QVariantList entries = {QVariantMap{{"id", "e1"},
                                                  {"entry", "Walked by the river and felt calm."},
                                                  {"title", "River"},
                                                  {"source", "DEVICE"},
                                                  {"avatar_id", "av1"},
                                                  {"date", clock.now().addDays(-1).toString(Qt::ISODate)}}};
        run(documents.set(platform::DocumentStore::doc("users/" + uid + "/journal_entries/2026-12-27"),
                          QVariantMap{{"entries", entries}, {"last_updated", clock.now()}}));
    }
    void show() {
        harness = std::make_unique<test::QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        harness->setWindowSize(QSize(760, 820));
        harness->load(QUrl("qrc:/qt/qml/Quillmere/" + AppNavigator::screenView("MeditationScreen")));
        ASSERT_TRUE(harness->waitForRendering());
    }
    MeditationScreenController *controller() const {
        return harness->rootObject()->property("controller").value<MeditationScreenController *>();
    }
    void waitIdle() {
        ASSERT_TRUE(harness->waitUntil([&] { return !controller()->loading(); }, 8000));
        harness->waitForRendering(300);
    }
    // Stores of the case's own: the journal another case seeded for the same person is
    // not this one's.
    test::FreshPlatform fresh;
    test::FakeHttpServer server;
    std::unique_ptr<test::QmlHarness> harness;
    QString uid;
};

TEST_F(MeditationScreenTest, TheDialogChoosesALengthWithinItsBounds) {
    show();
    EXPECT_TRUE(harness->isVisible("startMeditationCard"));
    EXPECT_TRUE(harness->isVisible("meditationHistoryEmpty"));
    harness->click("startMeditationCard");
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("durationDialog"); }));
    EXPECT_EQ(harness->text("durationMinutes"), "10");
    EXPECT_EQ(harness->text("durationLabel"), "Deep Practice");
    QQuickItem *barrier = harness->find("durationBarrier");
    EXPECT_EQ(QQmlProperty::read(barrier, "Accessible.name", qmlContext(barrier)).toString(), "Duration Selector");
    test::shootLightAndDark(*harness, "meditation-duration", &clock);
    for (int i = 0; i < 8; ++i)
        harness->click("durationMinus");
    EXPECT_EQ(harness->text("durationMinutes"), "4");
    EXPECT_EQ(harness->text("durationLabel"), "Quick Reset");
    EXPECT_FALSE(harness->property("durationMinus", "active").toBool());
    for (int i = 0; i < 14; ++i)
        harness->click("durationPlus");
    EXPECT_EQ(harness->text("durationMinutes"), "15");
    EXPECT_EQ(harness->text("durationLabel"), "Immersive Journey");
    EXPECT_FALSE(harness->property("durationPlus", "active").toBool());
    harness->click("durationCancel");
    EXPECT_TRUE(harness->waitUntil([&] { return !harness->isVisible("durationDialog"); }));
    // Escape (going back) cancels too.
    controller()->openDialog();
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("durationDialog"); }));
    harness->pressKey(Qt::Key_Escape);
    EXPECT_TRUE(harness->waitUntil([&] { return !harness->isVisible("durationDialog"); }));
    EXPECT_TRUE(server.requestsTo("/meditation/generate_stream").isEmpty());
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

// In the dark the page glows with the accent from halfway between its middle and its
// bottom, through a very dark blue to black at 1.4 times its shorter side; the glow is
// painted into the one picture that holds the rings, so the page brings no gradient
// shape of its own (a new kind of fill that the first visit would wait for the graphics
// driver to build).
TEST_F(MeditationScreenTest, InTheDarkThePageGlowsFromBelowItsMiddleWithoutAShapeOfItsOwn) {
    run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::dark));
    show();
    ASSERT_TRUE(harness->waitForRendering());
    const QImage page = harness->grab();
    ASSERT_FALSE(page.isNull());
    const qreal scale = page.devicePixelRatio();
    auto *root = qobject_cast<QQuickItem *>(harness->rootObject());
    ASSERT_NE(root, nullptr);
    const QSizeF size(root->width(), root->height());
    ASSERT_FALSE(size.isEmpty());
    const QColor accent = AppThemeService::instance().accentColor();
    const qreal reach = 1.4 * std::min(size.width(), size.height());
    const QPointF middle(size.width() / 2, size.height() * 0.75);
    // The colour along the glow: the accent at a quarter over black, the dark blue at
    // 0.6 of the reach, black at its end.
    const auto glowAt = [&](QPointF at) {
        const qreal t = std::min(1.0, std::hypot(at.x() - middle.x(), at.y() - middle.y()) / reach);
        const QColor blue(0x0A, 0x0E, 0x27);
        if (t >= 0.6) {
            const qreal k = (t - 0.6) / 0.4;
            return QColor::fromRgbF(blue.redF() * (1 - k), blue.greenF() * (1 - k), blue.blueF() * (1 - k));
        }
        const qreal k = t / 0.6;
        return QColor::fromRgbF(accent.redF() * 0.25 * (1 - k) + blue.redF() * k,
                                accent.greenF() * 0.25 * (1 - k) + blue.greenF() * k,
                                accent.blueF() * 0.25 * (1 - k) + blue.blueF() * k);
    };
    // Points clear of the rings, the cards and the bottom band: the glow's middle, a
    // point near it and one up at the side, past the dark blue.
    for (const QPointF at : {middle, QPointF(size.width() / 2 + 40, size.height() * 0.75 - 10), QPointF(6, 70)}) {
        const QColor want = glowAt(at);
        const QColor got = page.pixelColor((at * scale).toPoint());
        EXPECT_NEAR(got.red(), want.red(), 4) << at.x() << "," << at.y();
        EXPECT_NEAR(got.green(), want.green(), 4) << at.x() << "," << at.y();
        EXPECT_NEAR(got.blue(), want.blue(), 4) << at.x() << "," << at.y();
    }
    // The accent's band along the bottom lies over the glow: a point in it is the glow
    // of the point as far above the glow's middle (the glow is round) under a tenth of
    // the accent at the band's foot, fading out 120 above the bottom.
    const QPointF inBand(size.width() / 2, size.height() - 10);
    const QPointF mirror(inBand.x(), 2 * middle.y() - inBand.y());
    const qreal bandAlpha = 0.1 * (inBand.y() - (size.height() - 120)) / 180;
    const QColor under = page.pixelColor((mirror * scale).toPoint());
    const QColor banded = page.pixelColor((inBand * scale).toPoint());
    EXPECT_NEAR(banded.red(), accent.red() * bandAlpha + under.red() * (1 - bandAlpha), 4);
    EXPECT_NEAR(banded.green(), accent.green() * bandAlpha + under.green() * (1 - bandAlpha), 4);
    EXPECT_NEAR(banded.blue(), accent.blue() * bandAlpha + under.blue() * (1 - bandAlpha), 4);
    // Nothing on the dashboard is a shape (whose first drawing costs the page's first
    // visit a triangulation and a gradient's shader): the start card's fill is not one.
    QStringList shapes;
    for (QQuickItem *item : harness->rootObject()->findChildren<QQuickItem *>()) {
        if (item->inherits("QQuickShape") && item->isVisible()) {
            QString owner;
            for (QQuickItem *up = item; up && owner.isEmpty(); up = up->parentItem())
                owner = up->objectName();
            shapes << owner;
        }
    }
    EXPECT_EQ(shapes, QStringList());
    EXPECT_NE(harness->find("startMeditationCardFill"), nullptr);
    test::shootLightAndDark(*harness, "meditation-dashboard", &clock);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

// The dial's numbers are drawn whole, not cut at the dial's edge, at every window size
// from the least window's page up: nothing but the card's ground lies on the edge of
// the dial's square (the numbers of 0 and 15 stand at its top, 4 and 5 near its right).
TEST_F(MeditationScreenTest, TheDialsNumbersAreDrawnWholeAtEveryWindowSize) {
    for (const QSize size : {QSize(480, 420), QSize(760, 820), QSize(1600, 1000)}) {
        harness = std::make_unique<test::QmlHarness>();
        harness->addImportPath(kQmlImportPath);
        harness->setWindowSize(size);
        harness->load(QUrl("qrc:/qt/qml/Quillmere/" + AppNavigator::screenView("MeditationScreen")));
        ASSERT_TRUE(harness->waitForRendering());
        controller()->openDialog();
        ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("durationDial"); }));
        test::waitUntil([] { return false; }, 500); // the card's entrance has settled
        ASSERT_TRUE(harness->waitForRendering());
        QQuickItem *dial = harness->find("durationDial");
        ASSERT_TRUE(dial);
        const QString name = QStringLiteral("meditation-dial-%1x%2").arg(size.width()).arg(size.height());
        const QImage shot = harness->screenshot(
            QDir(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath())).filePath(name + ".png"));
        ASSERT_FALSE(shot.isNull());
        const QRect box = dial->mapRectToScene(QRectF(0, 0, dial->width(), dial->height())).toAlignedRect();
        ASSERT_TRUE(shot.rect().contains(box)) << name.toStdString();
        const QColor ground = shot.pixelColor(box.topLeft() + QPoint(1, 1));
        int inked = 0;
        for (int x = box.left(); x <= box.right(); ++x)
            for (int y = box.top(); y <= box.bottom(); ++y) {
                const bool edge =
                    x - box.left() < 2 || box.right() - x < 2 || y - box.top() < 2 || box.bottom() - y < 2;
                if (!edge)
                    continue;
                const QColor c = shot.pixelColor(x, y);
                inked += std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) +
                                     std::abs(c.blue() - ground.blue()) >
                                 24
                             ? 1
                             : 0;
            }
        EXPECT_EQ(inked, 0) << name.toStdString();
        EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
    }
}

TEST_F(MeditationScreenTest, TouchesOnTheDialSelectByTheirAngle) {
    show();
    controller()->openDialog();
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("durationDial"); }));
    harness->waitForRendering(300); // the card's entrance has settled
    QQuickItem *dial = harness->find("durationDial");
    ASSERT_TRUE(dial);
    const double half = dial->width() / 2;
    // A point at the angle clockwise from 12 o'clock, at 0.8 of the dial's half side.
    const auto at = [&](double degrees) {
        const double a = qDegreesToRadians(degrees);
        return dial->mapToScene(QPointF(half + 0.8 * half * std::sin(a), half - 0.8 * half * std::cos(a))).toPoint();
    };
    struct Case {
        double degrees;
        int minutes;
    };
    const Case presses[] = {{90, 4}, {180, 8}, {270, 11}, {358, 15}, {2, 4}};
    for (const Case &c : presses) {
        QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, at(c.degrees));
        EXPECT_EQ(controller()->minutes(), c.minutes) << c.degrees;
        QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, at(c.degrees));
    }
    // A press on the central readout selects by its angle too.
    QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier,
                      dial->mapToScene(QPointF(half, half + 10)).toPoint());
    EXPECT_EQ(controller()->minutes(), 8);
    QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier,
                        dial->mapToScene(QPointF(half, half + 10)).toPoint());
    // A drag clockwise past 12 o'clock jumps from 15 to 4 and stays there through the
    // first four minutes.
    QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, at(305));
    EXPECT_EQ(controller()->minutes(), 13);
    for (const Case &c : {Case{340, 14}, Case{356, 15}, Case{10, 4}, Case{60, 4}, Case{120, 5}}) {
        QTest::mouseMove(harness->window(), at(c.degrees));
        EXPECT_EQ(controller()->minutes(), c.minutes) << c.degrees;
    }
    QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, at(120));
    ASSERT_TRUE(harness->waitForRendering());
    EXPECT_EQ(harness->text("durationMinutes"), "5");
    EXPECT_EQ(harness->text("durationLabel"), "Quick Reset");
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(MeditationScreenTest, TheFocusToggleOpensACappedFieldWithItsHint) {
    show();
    controller()->openDialog();
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("durationDialog"); }));
    EXPECT_EQ(harness->property("focusToggle", "text").toString(), "Set a focus (optional)");
    EXPECT_TRUE(harness->isVisible("focusToggleChevron"));
    EXPECT_FALSE(harness->isVisible("focusField"));
    EXPECT_TRUE(harness->isVisible("durationGenerateIcon"));
    harness->click("focusToggle");
    EXPECT_EQ(harness->property("focusToggle", "text").toString(), "Custom focus");
    EXPECT_FALSE(harness->isVisible("focusToggleChevron"));
    ASSERT_TRUE(harness->isVisible("focusField"));
    EXPECT_TRUE(harness->isVisible("focusFieldHint"));
    harness->typeText("focusField", QString(205, QLatin1Char('a')));
    EXPECT_EQ(harness->text("focusField").size(), 200);
    EXPECT_EQ(controller()->focusText().size(), 200);
    EXPECT_EQ(harness->text("focusCounter"), "200/200");
    EXPECT_FALSE(harness->isVisible("focusFieldHint"));
    test::shootLightAndDark(*harness, "meditation-duration-focus", &clock);
    // Closing the field keeps what was typed for Generate.
    harness->click("focusToggle");
    EXPECT_EQ(controller()->focusText().size(), 200);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(MeditationScreenTest, WithoutJournalEntriesNothingIsAsked) {
    show();
    controller()->openDialog();
    harness->click("durationGenerate");
    waitIdle();
    EXPECT_EQ(harness->text("meditationMessageTitle"), "No Journal Entries");
    EXPECT_EQ(harness->text("meditationMessageText"),
              "Make a few journal entries to get started on your meditation journey");
    EXPECT_TRUE(server.requestsTo("/meditation/generate_stream").isEmpty());
    // The snack bar goes by itself after 4 s.
    clock.advance(MeditationScreenController::kNoEntriesMessageMs - 1);
    EXPECT_TRUE(harness->isVisible("meditationMessage"));
    clock.advance(1);
    EXPECT_FALSE(harness->isVisible("meditationMessage"));
    EXPECT_TRUE(controller()->message().isEmpty());
}

TEST_F(MeditationScreenTest, AFourMinuteMeditationFailsAtOnceWithTheBackendsReason) {
    seedJournal();
    show();
    controller()->openDialog();
    controller()->setMinutes(4);
    controller()->setFocusText("  letting go  ");
    harness->click("durationGenerate");
    waitIdle();
    EXPECT_EQ(harness->text("meditationMessageText"),
              "Generation failed: Meditation is not available on this computer.");
    EXPECT_TRUE(harness->isVisible("startMeditationCard"));
    const auto requests = server.requestsTo("/meditation/generate_stream");
    ASSERT_EQ(requests.size(), 1);
    const QVariantMap body = requests[0].jsonMap();
    EXPECT_EQ(body.value("duration").toInt(), 4);
    EXPECT_EQ(body.value("custom_prompt"), "letting go");
    const QVariantList sent = body.value("journal_data").toMap().value("entries").toList();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].toMap().value("text"), "Walked by the river and felt calm.");
    // No home controller to ask: the user document's own "currentAvatar" goes as it is.
    EXPECT_EQ(body.value("journal_data").toMap().value("avatar").toMap(),
              (QVariantMap{{"id", "av1"}, {"name", "Ada"}}));
    test::shootLightAndDark(*harness, "meditation-failed", &clock);
}

TEST_F(MeditationScreenTest, SignedOutTheStartCardAsksToSignInAndOpensNoDialog) {
    signOutIfSignedIn();
    show();
    harness->click("startMeditationCard");
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("meditationMessage"); }));
    EXPECT_EQ(harness->text("meditationMessageTitle"), "Error");
    EXPECT_EQ(harness->text("meditationMessageText"), "Please login to generate meditation");
    EXPECT_FALSE(controller()->dialogOpen());
    EXPECT_FALSE(harness->isVisible("durationDialog"));
    EXPECT_FALSE(controller()->loading());
    EXPECT_TRUE(harness->isVisible("startMeditationCard"));
    test::shootLightAndDark(*harness, "meditation-signed-out", &clock);
    EXPECT_TRUE(server.requestsTo("/meditation/generate_stream").isEmpty());
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(MeditationScreenTest, AHomeThatKnowsNoAvatarSendsAnEmptyAvatar) {
    // A home controller opened for nobody answers every avatar question with none,
    // while the journal of the account signed in afterwards still has an entry.
    signOutIfSignedIn();
    Services::instance().put(std::make_shared<HomeController>());
    uid = signIn("ada@example.com");
    seedJournal();
    show();
    controller()->openDialog();
    ASSERT_TRUE(controller()->dialogOpen());
    harness->click("durationGenerate");
    waitIdle();
    const auto requests = server.requestsTo("/meditation/generate_stream");
    ASSERT_EQ(requests.size(), 1);
    const QVariantMap data = requests[0].jsonMap().value("journal_data").toMap();
    EXPECT_EQ(data.value("entries").toList().size(), 1);
    ASSERT_TRUE(data.contains("avatar"));
    EXPECT_EQ(data.value("avatar").toMap(), QVariantMap());
    EXPECT_EQ(data.value("preferences").toMap(), (QVariantMap{{"duration", "10-15 minutes"}, {"style", "calming"}}));
}

// A scripted engine in place of libmpv for the screen's player.
test::ScriptedEngine *scriptEngine() {
    auto made = std::make_shared<std::unique_ptr<test::ScriptedEngine>>(std::make_unique<test::ScriptedEngine>());
    test::ScriptedEngine *engine = made->get();
    MeditationPlayback::setEngineFactory([made]() -> std::unique_ptr<PlayerEngine> { return std::move(*made); });
    return engine;
}

TEST_F(MeditationScreenTest, APastMeditationPlaysFromItsCachedFile) {
    server.route("GET", "/meditation/history")
        .json(200, QVariantMap{
                       {"meditations", QVariantList{QVariantMap{{"doc_id", "m7"},
                                                                {"title", "Letting the day go"},
                                                                {"created_at", clock.now().toString(Qt::ISODate)}}}}});
    const QVariantList words = {QVariantMap{{"word", "Breathe"}, {"start", 0.0}, {"end", 0.6}},
                                QVariantMap{{"word", "in"}, {"start", 0.6}, {"end", 1.0}},
                                QVariantMap{{"word", "[pause:2]"}, {"start", 1.0}, {"end", 3.0}},
                                QVariantMap{{"word", "and"}, {"start", 3.0}, {"end", 3.4}},
                                QVariantMap{{"word", "slowly"}, {"start", 3.4}, {"end", 4.0}},
                                QVariantMap{{"word", "let"}, {"start", 4.0}, {"end", 4.3}},
                                QVariantMap{{"word", "go."}, {"start", 4.3}, {"end", 5.0}}};
    server.route("GET", "/meditation/session/m7")
        .json(200, QVariantMap{{"meditation", QVariantMap{{"doc_id", "m7"},
                                                          {"title", "Letting the day go"},
                                                          {"duration_seconds", 300},
                                                          {"word_timestamps", words}}}});
    test::ScriptedEngine *engine = scriptEngine();
    engine->nextDurationMs = 300'000;
    auto service = MeditationService::ensureRegistered();
    run(service->init());
    const QString file = *service->audioCacheFile("m7");
    QFile audio(file);
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    audio.write("ID3 stand-in");
    audio.close();
    show();
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("meditationHistoryItem"); }));
    EXPECT_TRUE(harness->isVisible("meditationTitle"));
    EXPECT_FALSE(harness->isVisible("meditationBackArrow"));
    // The start card's colours run corner to corner; the page has its bottom glow.
    EXPECT_NE(harness->find("startMeditationCardFill"), nullptr);
    EXPECT_TRUE(harness->isVisible("meditationBottomGlow"));

    // Pulling the dashboard down reads the history again, under a turning ring.
    const int reads = server.requestsTo("/meditation/history").size();
    QQuickItem *list = harness->find("meditationDashboard");
    QPoint at = list->mapToScene(QPointF(list->width() / 2, 40)).toPoint();
    QTest::mousePress(harness->window(), Qt::LeftButton, Qt::NoModifier, at);
    for (int step = 0; step < 12; ++step) {
        at += QPoint(0, 30);
        QTest::mouseMove(harness->window(), at);
    }
    EXPECT_TRUE(harness->property("meditationRefresh", "running").toBool());
    QTest::mouseRelease(harness->window(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(harness->waitUntil([&] { return server.requestsTo("/meditation/history").size() == reads + 1; }));
    ASSERT_TRUE(harness->waitUntil([&] { return !harness->property("meditationRefresh", "running").toBool(); }));

    harness->click("meditationHistoryItem");
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("meditationPlayer"); }));
    ASSERT_EQ(engine->opened, QStringList{QUrl::fromLocalFile(file).toString()});
    EXPECT_EQ(server.requestsTo("/meditation/session/m7").size(), 1);
    EXPECT_TRUE(harness->isVisible("meditationBackArrow"));
    EXPECT_FALSE(harness->isVisible("meditationTitle"));
    engine->report(3'600);
    EXPECT_EQ(controller()->player()->currentWordIndex(), 4);
    ASSERT_TRUE(harness->waitUntil([&] { return harness->property("meditationWords", "opacity").toDouble() == 1.0; }));
    harness->waitForRendering(300);
    EXPECT_FALSE(harness->isVisible("meditationPlaceholder")) << "the words replace the placeholder";
    EXPECT_TRUE(harness->property("meditationWordText", "text").toString().contains("slowly"));
    EXPECT_EQ(harness->text("meditationPosition"), "00:03");
    test::shootLightAndDark(*harness, "meditation-player", &clock);

    // The placeholder and the words cross-fade both ways: neither swaps at once.
    MeditationSession bare = *service->currentSession();
    const MeditationSession timed = bare;
    bare.wordTimestamps.clear();
    service->setCurrentSession(bare);
    EXPECT_TRUE(harness->isVisible("meditationWords")) << "the words fade out";
    EXPECT_LT(harness->property("meditationPlaceholder", "opacity").toDouble(), 1.0) << "the placeholder fades in";
    ASSERT_TRUE(harness->waitUntil([&] {
        return harness->property("meditationPlaceholder", "opacity").toDouble() == 1.0 &&
               !harness->isVisible("meditationWords");
    }));
    EXPECT_TRUE(harness->isVisible("meditationStatusLine"));
    test::shootLightAndDark(*harness, "meditation-placeholder", &clock);
    service->setCurrentSession(timed);
    EXPECT_TRUE(harness->isVisible("meditationPlaceholder")) << "the placeholder fades out";
    ASSERT_TRUE(harness->waitUntil([&] {
        return !harness->isVisible("meditationPlaceholder") &&
               harness->property("meditationWords", "opacity").toDouble() == 1.0;
    }));

    harness->click("meditationBackArrow");
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("endSessionDialog"); }));
    test::shootLightAndDark(*harness, "meditation-end", &clock);
    harness->click("endSessionYes");
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("startMeditationCard"); }));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST_F(MeditationScreenTest, APastMeditationWithoutAudioIsRegeneratedOnlyWhenAsked) {
    server.route("GET", "/meditation/history")
        .json(200,
              QVariantMap{{"meditations", QVariantList{QVariantMap{{"doc_id", "m8"}, {"title", "Morning light"}}}}});
    server.route("GET", "/meditation/replay/m8").respond(503, "Meditation is not available on this computer.");
    show();
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("meditationHistoryItem"); }));
    harness->waitForRendering(300);
    harness->click("meditationHistoryItem");
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("replayDialog"); }));
    EXPECT_FALSE(controller()->dialogOpen());
    EXPECT_EQ(harness->text("replayQuestion"), "Do you want to regenerate \u201cMorning light\u201d?");
    EXPECT_FALSE(harness->isVisible("meditationRefresh")) << "a tap on a card is no pull";
    test::shootLightAndDark(*harness, "meditation-replay", &clock);
    harness->click("replayNo");
    EXPECT_TRUE(harness->waitUntil([&] { return !harness->isVisible("replayDialog"); }));
    EXPECT_TRUE(server.requestsTo("/meditation/replay/m8").isEmpty());

    harness->click("meditationHistoryItem");
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("replayDialog"); }));
    harness->click("replayYes");
    waitIdle();
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("meditationMessage"); }));
    EXPECT_EQ(harness->text("meditationMessageTitle"), "Error");
    EXPECT_EQ(harness->text("meditationMessageText"),
              "Failed to replay meditation: Could not regenerate meditation audio");
    EXPECT_TRUE(harness->isVisible("startMeditationCard"));
    EXPECT_EQ(server.requestsTo("/meditation/replay/m8").size(), 1);
}

// The keys alone: Tab reaches the start card with its ring, Space opens the duration
// dialog on its dial, the arrows and Home and End turn it, Tab goes round the dialog's
// own controls only (minus, plus, the focus toggle and its field, Cancel, Generate),
// Escape closes it with the keys back on the start card; opened again, Enter on
// Generate asks for the length the keys chose.
TEST_F(MeditationScreenTest, TheKeysAloneChooseALengthAndGenerate) {
    seedJournal();
    show();
    QQuickWindow *window = harness->window();
    const auto focused = [&] { return window->activeFocusItem(); };
    const auto ringShown = [&](QQuickItem *item) {
        for (QQuickItem *ring : item->findChildren<QQuickItem *>("focusRing", Qt::FindDirectChildrenOnly))
            if (ring->isVisible())
                return true;
        return false;
    };
    const auto accessibleName = [&](QQuickItem *item) {
        return QQmlProperty::read(item, "Accessible.name", qmlContext(item)).toString();
    };
    QTest::keyClick(window, Qt::Key_Tab);
    QQuickItem *start = focused();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->parentItem(), harness->find("startMeditationCard"));
    EXPECT_EQ(accessibleName(start), "Start New Session");
    EXPECT_TRUE(ringShown(start));
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("durationDialog"); }));
    QQuickItem *dial = harness->find("durationDial");
    EXPECT_EQ(focused(), dial) << "the dialog opens on its dial";
    EXPECT_TRUE(ringShown(dial));
    EXPECT_EQ(accessibleName(dial), "Duration");
    const struct {
        Qt::Key key;
        const char *minutes;
    } turns[] = {{Qt::Key_Right, "11"}, {Qt::Key_Up, "12"},  {Qt::Key_End, "15"},   {Qt::Key_Right, "15"},
                 {Qt::Key_Home, "4"},   {Qt::Key_Down, "4"}, {Qt::Key_PageUp, "9"}, {Qt::Key_Left, "8"}};
    for (const auto &turn : turns) {
        QTest::keyClick(window, turn.key);
        EXPECT_EQ(harness->text("durationMinutes"), turn.minutes) << int(turn.key);
    }
    test::waitUntil([] { return false; }, 400); // the card's entrance has settled
    harness->waitForRendering(100);
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/meditation-keys-dial.png");
    // Tab goes round the dialog: never to the page under its barrier.
    const QStringList round{"durationMinus",     "durationPlus",        "focusToggleTap",
                            "durationCancelTap", "durationGenerateTap", "durationDial"};
    for (const QString &name : round) {
        QTest::keyClick(window, Qt::Key_Tab);
        EXPECT_EQ(focused(), harness->find(name)) << name.toStdString();
        EXPECT_TRUE(ringShown(focused())) << name.toStdString();
    }
    QTest::keyClick(window, Qt::Key_Backtab);
    EXPECT_EQ(focused(), harness->find("durationGenerateTap")) << "Shift+Tab goes round the other way";
    // Plus by the keys, then the focus field opened from its toggle.
    for (const char *name : {"durationPlus", "focusToggleTap"}) {
        while (focused() != harness->find(name))
            QTest::keyClick(window, Qt::Key_Tab);
        QTest::keyClick(window, Qt::Key_Return);
    }
    EXPECT_EQ(harness->text("durationMinutes"), "9");
    ASSERT_EQ(focused(), harness->find("focusField"));
    for (const char letter : std::string("calm"))
        QTest::keyClick(window, letter);
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(focused(), harness->find("durationCancelTap")) << "Tab leaves the field instead of typing a tab";
    EXPECT_EQ(controller()->focusText(), "calm");
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(harness->waitUntil([&] { return !harness->isVisible("durationDialog"); }));
    EXPECT_EQ(focused(), start) << "the keys go back where they were";
    EXPECT_TRUE(ringShown(start));

    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("durationDialog"); }));
    QTest::keyClick(window, Qt::Key_PageDown);
    QTest::keyClick(window, Qt::Key_Backtab);
    ASSERT_EQ(focused(), harness->find("durationGenerateTap"));
    QTest::keyClick(window, Qt::Key_Enter);
    waitIdle();
    const auto requests = server.requestsTo("/meditation/generate_stream");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].jsonMap().value("duration").toInt(), 5);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

// The replay question by the keys: it opens on its no, Tab goes between its answers
// only, Escape answers no with the keys back on the card, and Enter on the yes asks.
TEST_F(MeditationScreenTest, TheReplayQuestionIsAnsweredByTheKeys) {
    server.route("GET", "/meditation/history")
        .json(200,
              QVariantMap{{"meditations", QVariantList{QVariantMap{{"doc_id", "m8"}, {"title", "Morning light"}}}}});
    server.route("GET", "/meditation/replay/m8").respond(503, "Meditation is not available on this computer.");
    show();
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("meditationHistoryItem"); }));
    QQuickWindow *window = harness->window();
    QQuickItem *card = tabToPastMeditation();
    ASSERT_TRUE(card) << "Tab reaches the past meditation";
    EXPECT_EQ(QQmlProperty::read(card, "Accessible.name", qmlContext(card)).toString(), "Play Morning light");
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("replayDialog"); }));
    EXPECT_EQ(window->activeFocusItem(), harness->find("replayNoTap"));
    harness->waitForRendering(100);
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/meditation-keys-replay.png");
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(window->activeFocusItem(), harness->find("replayYesTap"));
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(window->activeFocusItem(), harness->find("replayNoTap")) << "round its two answers only";
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(harness->waitUntil([&] { return !harness->isVisible("replayDialog"); }));
    EXPECT_EQ(window->activeFocusItem(), card);
    EXPECT_TRUE(server.requestsTo("/meditation/replay/m8").isEmpty());
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("replayDialog"); }));
    QTest::keyClick(window, Qt::Key_Backtab);
    QTest::keyClick(window, Qt::Key_Enter);
    waitIdle();
    EXPECT_EQ(server.requestsTo("/meditation/replay/m8").size(), 1);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

// An open meditation by the keys: Tab goes round the player's controls (the way out of
// the session, back 10 seconds, play or pause, forward 10 seconds), each a button named
// in words with a ring seen round it, and Shift+Tab the other way; Space pauses and
// plays, Enter moves back and forward, and the way out asks first, answered by the keys.
TEST_F(MeditationScreenTest, ThePlayerIsWorkedByTheKeys) {
    server.route("GET", "/meditation/history")
        .json(200, QVariantMap{
                       {"meditations", QVariantList{QVariantMap{{"doc_id", "m7"},
                                                                {"title", "Letting the day go"},
                                                                {"created_at", clock.now().toString(Qt::ISODate)}}}}});
    server.route("GET", "/meditation/session/m7")
        .json(200, QVariantMap{
                       {"meditation",
                        QVariantMap{{"doc_id", "m7"},
                                    {"title", "Letting the day go"},
                                    {"duration_seconds", 300},
                                    {"word_timestamps",
                                     QVariantList{QVariantMap{{"word", "Breathe"}, {"start", 0.0}, {"end", 0.6}}}}}}});
    test::ScriptedEngine *engine = scriptEngine();
    engine->nextDurationMs = 300'000;
    auto service = MeditationService::ensureRegistered();
    run(service->init());
    QFile audio(*service->audioCacheFile("m7"));
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    audio.write("ID3 stand-in");
    audio.close();
    show();
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("meditationHistoryItem"); }));
    QQuickWindow *window = harness->window();
    QQuickItem *card = tabToPastMeditation();
    ASSERT_TRUE(card) << "Tab reaches the past meditation";
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("meditationPlayer"); }));
    MeditationPlayback *player = controller()->player();
    ASSERT_TRUE(harness->waitUntil([&] { return player->isPlaying(); }));
    engine->report(60'000);
    test::waitUntil([] { return false; }, 400); // the words have faded in
    ASSERT_TRUE(harness->waitForRendering());

    const auto sink = test::keySink(*harness);
    QQuickItem *screen = qobject_cast<QQuickItem *>(harness->rootObject());
    const QList<test::WalkedStop> forward = test::walkStops(*harness, screen, sink.get());
    QStringList names;
    for (const test::WalkedStop &stop : forward) {
        SCOPED_TRACE(stop.describe().toStdString());
        names << stop.name;
        EXPECT_EQ(stop.role, QAccessible::Button);
        EXPECT_TRUE(stop.ringSeen()) << "a ring shows round the control";
    }
    // The round may start anywhere: it is the same four controls in this order.
    const QStringList round{"End the session", "Back 10 seconds", "Pause", "Forward 10 seconds"};
    ASSERT_EQ(names.size(), round.size()) << names.join(", ").toStdString();
    const qsizetype first = names.indexOf("End the session");
    ASSERT_GE(first, 0) << names.join(", ").toStdString();
    EXPECT_EQ(names.mid(first) + names.mid(0, first), round);
    QList<test::WalkedStop> backward = test::walkStops(*harness, screen, sink.get(), Qt::ShiftModifier);
    QStringList back;
    for (const test::WalkedStop &stop : backward)
        back.prepend(stop.name);
    const qsizetype backFirst = back.indexOf("End the session");
    ASSERT_GE(backFirst, 0) << back.join(", ").toStdString();
    EXPECT_EQ(back.mid(backFirst) + back.mid(0, backFirst), round) << "Shift+Tab meets them the other way round";

    const auto focusOn = [&](const QString &name) {
        for (int i = 0; i < 8 && test::accessibleNameOf(window->activeFocusItem()) != name; ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        return test::accessibleNameOf(window->activeFocusItem()) == name;
    };
    ASSERT_TRUE(focusOn("Pause"));
    harness->waitForRendering(100);
    harness->screenshot(qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()) + "/meditation-keys-player.png");
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(harness->waitUntil([&] { return !player->isPlaying(); })) << "Space pauses";
    EXPECT_EQ(test::accessibleNameOf(window->activeFocusItem()), "Play") << "the keys stay on it, named anew";
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(harness->waitUntil([&] { return player->isPlaying(); })) << "and plays again";
    ASSERT_TRUE(focusOn("Forward 10 seconds"));
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(harness->waitUntil([&] { return engine->positionMs() == 70'000; })) << engine->positionMs();
    ASSERT_TRUE(focusOn("Back 10 seconds"));
    QTest::keyClick(window, Qt::Key_Enter);
    QTest::keyClick(window, Qt::Key_Enter);
    EXPECT_TRUE(harness->waitUntil([&] { return engine->positionMs() == 50'000; })) << engine->positionMs();

    ASSERT_TRUE(focusOn("End the session"));
    QQuickItem *leave = window->activeFocusItem();
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("endSessionDialog"); }));
    EXPECT_EQ(window->activeFocusItem(), harness->find("endSessionNoTap")) << "the question opens on Continue";
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(harness->waitUntil([&] { return !harness->isVisible("endSessionDialog"); }));
    EXPECT_TRUE(player->inSession()) << "Escape keeps the session";
    EXPECT_EQ(window->activeFocusItem(), leave) << "with the keys back where they were";
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("endSessionDialog"); }));
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(window->activeFocusItem(), harness->find("endSessionYesTap"));
    QTest::keyClick(window, Qt::Key_Return);
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("startMeditationCard"); }));
    EXPECT_FALSE(player->inSession());
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join('\n').toStdString();
}

TEST(MeditationDateText, ReadsTheCalendarDay) {
    test::ScopedTimeZone zone("Europe/Berlin");
    const QDateTime now(QDate(2026, 4, 10), QTime(0, 1));
    struct Case {
        QDateTime at;
        const char *text;
    };
    const Case cases[] = {
        {QDateTime(QDate(2026, 4, 10), QTime(0, 0, 30)), "12:00 AM"},
        {QDateTime(QDate(2026, 4, 9), QTime(23, 59)), "Yesterday"},
        {QDateTime(QDate(2026, 4, 4), QTime(12, 0)), "6 days ago"},
        {QDateTime(QDate(2026, 4, 3), QTime(12, 0)), "3/4/2026"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MeditationScreenController::formatDate(c.at, now), c.text) << c.text;
    const QDateTime noon(QDate(2026, 4, 10), QTime(23, 59));
    EXPECT_EQ(MeditationScreenController::formatDate(QDateTime(QDate(2026, 4, 10), QTime(12, 5)), noon), "12:05 PM");
    EXPECT_EQ(MeditationScreenController::formatDate(QDateTime(QDate(2026, 4, 10), QTime(23, 59)), noon), "11:59 PM");
    EXPECT_EQ(MeditationScreenController::formatDate(QDateTime(QDate(2026, 4, 10), QTime(0, 30)), noon), "12:30 AM");
    EXPECT_EQ(MeditationScreenController::formatDate(std::nullopt, now), "");
}

} // namespace
