#include "desktop/core/device_presence_bar.h"

#include "app/services/theme/fake_system_theme.h"
#include "core/qml_module.h"
#include "services/device/presence/device_presence.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_theme.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

QVariantMap device(const QString &id, const QString &name, const QVariantMap &more = {}) {
    QVariantMap d{{"id", id}, {"name", name}};
    for (auto it = more.begin(); it != more.end(); ++it)
        d.insert(it.key(), it.value());
    return d;
}

const char *kView = R"(
import QtQuick
import QtQuick.Controls
import Quillmere

ApplicationWindow {
    width: 520; height: 420
    visible: true
    color: QmDt.windowBg
    Row {
        x: 16; y: 16; spacing: 24
        QmDevicePresenceBar { objectName: "full" }
        QmDevicePresenceBar { objectName: "compact"; compact: true }
    }
}
)";

class DevicePresenceBarTest : public test::StoreTest {
protected:
    void SetUp() override {
        DevicePresence::resetForTests();
        run(test::startTheme(system));
    }
    void TearDown() override {
        harness.reset();
        DevicePresence::resetForTests();
        test::stopTheme();
        StoreTest::TearDown();
    }
    DevicePresence &presence() { return DevicePresence::instance(); }
    void threeDevices() {
        presence().setOnline(true);
        presence().applyRoster(
            {device("p1", "Pixel", {{"form", "mobile"}, {"platform", "android"}}),
             device("d1", "Studio PC", {{"target", true}, {"apps", QVariantList{"a", "b"}}, {"skills", 3}}),
             device("w1", "Browser", {{"form", "web"}, {"platform", "unknown"}})});
    }
    test::FakeSystemTheme system{false};
    std::unique_ptr<test::QmlHarness> harness;
};

} // namespace

TEST_F(DevicePresenceBarTest, ThePillTellsTheChannelStateAndTheDevices) {
    DevicePresenceBar full;
    DevicePresenceBar compact;
    compact.setCompact(true);
    EXPECT_EQ(full.label(), "Offline");
    EXPECT_EQ(full.summary(), "Not connected to Quillmere");
    EXPECT_TRUE(full.dotIsTertiary());
    EXPECT_FALSE(full.clickable());

    presence().setOnline(true);
    EXPECT_EQ(full.label(), "Connecting…");
    EXPECT_EQ(full.summary(), "Registering this device");
    EXPECT_EQ(full.dotColor(), QColor::fromRgba(DevicePresenceBar::kConnecting));
    full.toggleRoster();
    EXPECT_FALSE(full.rosterOpen()); // nothing to list

    threeDevices();
    EXPECT_EQ(full.label(), "Studio PC  +2");
    EXPECT_TRUE(full.showChevron());
    EXPECT_EQ(compact.label(), "3");
    EXPECT_FALSE(compact.showChevron());
    EXPECT_EQ(full.dotColor(), QColor::fromRgba(DevicePresenceBar::kOnline));
    EXPECT_EQ(full.footer(), "3 devices online · click one to run tasks there");

    // Rows run from the last device; the target's row cannot be chosen again.
    const QVariantList rows = full.deviceRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).toMap().value("name"), "Browser");
    EXPECT_EQ(rows.at(0).toMap().value("glyph"), "web");
    EXPECT_EQ(rows.at(0).toMap().value("detail"), "web");
    EXPECT_EQ(rows.at(1).toMap().value("detail"), "Runs tasks · 2 apps · 3 skills");
    EXPECT_FALSE(rows.at(1).toMap().value("clickable").toBool());
    EXPECT_EQ(rows.at(2).toMap().value("detail"), "android mobile");
    EXPECT_TRUE(rows.at(2).toMap().value("clickable").toBool());

    // Without a target the pill names the last device; one device: no "+", no chevron.
    presence().applyRoster({device("a", "Alpha"), device("b", "Beta")});
    EXPECT_EQ(full.label(), "Beta  +1");
    presence().applyRoster({device("a", "Alpha")});
    EXPECT_EQ(full.label(), "Alpha");
    EXPECT_FALSE(full.showChevron());
    EXPECT_EQ(full.footer(), "Only this device is online");
    EXPECT_FALSE(full.deviceRows().first().toMap().value("clickable").toBool());
}

TEST_F(DevicePresenceBarTest, OneRosterAtATimeAndItsPlacement) {
    threeDevices();
    DevicePresenceBar title;
    DevicePresenceBar dock;
    title.toggleRoster();
    EXPECT_TRUE(title.rosterOpen());
    dock.toggleRoster(); // a click on any pill while one is open only closes it
    EXPECT_FALSE(title.rosterOpen());
    EXPECT_FALSE(dock.rosterOpen());

    struct Case {
        double overlayWidth, overlayHeight, pillLeft, pillWidth, top;
        double left, maxHeight, width;
    };
    const Case cases[] = {
        {1000, 800, 900, 60, 40, 660, 752, 300},
        {200, 800, 20, 60, 40, 8, 752, 184},
        {1000, 150, 100, 60, 100, 100, 120, 300},
    };
    for (const Case &c : cases) {
        const QVariantMap place =
            DevicePresenceBar::placement(c.overlayWidth, c.overlayHeight, c.pillLeft, c.pillWidth, c.top);
        EXPECT_DOUBLE_EQ(place.value("left").toDouble(), c.left);
        EXPECT_DOUBLE_EQ(place.value("maxHeight").toDouble(), c.maxHeight);
        EXPECT_DOUBLE_EQ(place.value("width").toDouble(), c.width);
    }
    QmEditorSession video{"s", "video", "  Launch cut ", "", 0};
    EXPECT_EQ(DevicePresenceBar::editorDisplay(video), "Studio · Launch cut");
    video.title = "   ";
    EXPECT_EQ(DevicePresenceBar::editorDisplay(video), "Studio");
}

TEST_F(DevicePresenceBarTest, TheRosterOpensUnderThePill) {
    threeDevices();
    harness = std::make_unique<test::QmlHarness>();
    harness->addImportPath(kQmlImportPath);
    harness->loadInline(kView);
    ASSERT_TRUE(harness->waitForRendering());
    const auto labels = harness->findAll("presenceLabel");
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels.at(0)->property("text"), "Studio PC  +2");
    EXPECT_EQ(labels.at(1)->property("text"), "3");
    // The roster's rows are made only when a roster first opens.
    EXPECT_FALSE(harness->exists("presenceFooter"));
    EXPECT_TRUE(harness->findAll("presenceDevice").isEmpty());
    harness->click(harness->findAll("presencePill").first());
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("presenceFooter"); }));
    int shownRows = 0;
    for (QQuickItem *row : harness->findAll("presenceDevice"))
        shownRows += test::QmlHarness::isEffectivelyVisible(row) ? 1 : 0;
    EXPECT_EQ(shownRows, 3);
    EXPECT_EQ(harness->text("presenceFooter"), "3 devices online · click one to run tasks there");
    QDir().mkpath("/tmp/quillmere-shots/now_playing");
    system.setLight(true);
    ASSERT_TRUE(harness->waitForRendering());
    harness->screenshot("/tmp/quillmere-shots/now_playing/presence_light.png");
    system.setLight(false);
    ASSERT_TRUE(harness->waitForRendering());
    harness->screenshot("/tmp/quillmere-shots/now_playing/presence_dark.png");

    // Closed and opened again, the rows made the first time still show the roster.
    harness->click(harness->findAll("presencePill").first());
    ASSERT_TRUE(harness->waitUntil([&] { return !harness->isVisible("presenceFooter"); }));
    presence().applyRoster({device("a", "Alpha"), device("b", "Beta")});
    harness->click(harness->findAll("presencePill").first());
    ASSERT_TRUE(harness->waitUntil([&] { return harness->isVisible("presenceFooter"); }));
    EXPECT_EQ(harness->text("presenceFooter"), "2 devices online · click one to run tasks there");
}
