#include "core/qml_module.h"
#include "platform/auth/auth_service.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/agent/profiles/agent_registry.h"
#include "services/theme/app_theme_service.h"
#include "support/await.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "widgets/assistant_button/agent_button_placement.h"
#include "widgets/avatar_switcher/avatar_switcher_controller.h"
#include "widgets/menu/common_top_menu.h"
#include "widgets/menu/navigation_requests.h"

#include <QDir>
#include <QQuickItem>

#include <gtest/gtest.h>

namespace {

using qm::CommonTopMenu;
using qm::platform::Platform;

struct Harness : qm::test::QmlHarness {
    Harness() {
        addImportPath(qm::kQmlImportPath);
        qm::AgentButtonPlacement::resetInstanceForTests();
        qm::AgentRegistry::instance().reset();
    }
};

// A home screen with the menu button, the drawer and the assistant button.
QByteArray homeScreen(int width, const QByteArray &drawerExtra = {}) {
    return "import QtQuick\nimport Quillmere\nItem { id: page; width: " + QByteArray::number(width) +
           "; height: 900\n"
           "  property var chosen: []\n"
           "  property bool openWhenChosen: true\n"
           "  Rectangle { id: backdrop; anchors.fill: parent; color: AppTheme.scaffoldBackground\n"
           "    Text { x: 80; y: 30; text: 'Journal'; font.pixelSize: 28; color: AppTheme.textPrimary } }\n"
           "  CommonTopMenuButton { objectName: 'menuButton'; x: 16; y: 16; onTapped: drawer.open() }\n"
           "  CommonTopMenuDrawer { id: drawer; backdrop: backdrop\n"
           "    onSelected: function(item) { page.openWhenChosen = drawer.opened;\n"
           "                                 page.chosen = page.chosen.concat([item]) }\n" +
           drawerExtra +
           "}\n"
           "  FloatingAIAssistantButton {} }";
}

QObject *drawer(const qm::test::QmlHarness &h) { return h.findObject("commonTopMenuDrawer"); }
bool drawerOpen(const qm::test::QmlHarness &h) { return drawer(h)->property("opened").toBool(); }

void openDrawer(qm::test::QmlHarness &h) {
    h.click("menuButton");
    ASSERT_TRUE(h.waitUntil([&] { return drawerOpen(h); }));
}

QStringList visibleTexts(const qm::test::QmlHarness &h, const QString &name) {
    QStringList out;
    for (QQuickItem *item : h.findAll(name))
        if (qm::test::QmlHarness::isEffectivelyVisible(item))
            out << item->property("text").toString();
    return out;
}

QString drawerShotDir() { return qEnvironmentVariable("QM_SCREENSHOT_DIR", QDir::tempPath()); }

} // namespace

// Each case on stores and a sign-in of its own: the people the avatar cases sign up stay
// signed in on their sign-in, which must not be the next case's.
class CommonTopMenuDrawerTest : public qm::test::PlatformResetTest {
protected:
    qm::test::FreshPlatform fresh;
};

TEST(CommonTopMenuTest, ItemsKeepTheirOrderAndNames) {
    const QStringList names{"feed",        "messages",      "videoReviews", "meditations",
                            "recordings",  "places",        "reminders",    "notificationHistory",
                            "connections", "postCreator",   "musicStudio",  "characterScenarioLibrary",
                            "scheduler",   "postAnalytics", "lifeModel",    "settings"};
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(CommonTopMenu::itemName(i), names[i]);
        EXPECT_EQ(CommonTopMenu::itemFromName(names[i]), std::optional<CommonTopMenu::Item>(CommonTopMenu::Item(i)));
    }
    EXPECT_EQ(CommonTopMenu::itemName(16), "");
    EXPECT_FALSE(CommonTopMenu::itemFromName("Feed").has_value());
    EXPECT_FALSE(CommonTopMenu::itemFromName("").has_value());
}

TEST(CommonTopMenuTest, DrawerCardsListTheEntriesAndWhatTheyReport) {
    struct Row {
        QString caption;
        QString text;
        int item;
    };
    const QList<Row> expected{
        {"Navigation", "Activity", CommonTopMenu::Reminders},
        {"Navigation", "", CommonTopMenu::kNoItem},
        {"Navigation", "Meditations", CommonTopMenu::Meditations},
        {"Navigation", "Recordings", CommonTopMenu::Recordings},
        {"Navigation", "Places", CommonTopMenu::Places},
        {"Navigation", "Messages", CommonTopMenu::Messages},
        {"Navigation", "Notifications", CommonTopMenu::NotificationHistory},
        {"Create", "Post", CommonTopMenu::PostCreator},
        {"Create", "Music", CommonTopMenu::MusicStudio},
        {"Reviews & Settings", "Post Analytics", CommonTopMenu::PostAnalytics},
        {"Reviews & Settings", "Video Reviews", CommonTopMenu::VideoReviews},
        {"Reviews & Settings", "Settings", CommonTopMenu::Settings},
    };
    QList<Row> actual;
    for (const auto &card : CommonTopMenu::drawerCards())
        for (const auto &e : card.entries)
            actual.append({card.caption, e.text, e.item});
    ASSERT_EQ(actual.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].caption, expected[i].caption) << i;
        EXPECT_EQ(actual[i].text, expected[i].text) << i;
        EXPECT_EQ(actual[i].item, expected[i].item) << i;
    }
}

TEST_F(CommonTopMenuDrawerTest, WidthIsThreeQuartersOfTheWindowAtMost320) {
    for (auto [window, width] : {std::pair{400, 300.0}, std::pair{1280, 320.0}}) {
        Harness h;
        h.loadInline(homeScreen(window));
        openDrawer(h);
        EXPECT_DOUBLE_EQ(drawer(h)->property("width").toDouble(), width) << window;
    }
}

TEST_F(CommonTopMenuDrawerTest, ShowsTheCardsAndStartsWithNavigationForOneAvatar) {
    Harness h;
    h.loadInline(homeScreen(420));
    openDrawer(h);
    EXPECT_EQ(visibleTexts(h, "menuCardCaption"), QStringList({"Navigation", "Create", "Reviews & Settings"}));
    EXPECT_EQ(visibleTexts(h, "menuEntryLabel"),
              QStringList({"Activity", "Companion", "Meditations", "Recordings", "Places", "Messages", "Notifications",
                           "Post", "Music", "Post Analytics", "Video Reviews", "Settings"}));
    // No avatar switcher: the first card sits at the top.
    EXPECT_FALSE(h.isVisible("drawerAvatarSwitcher"));
    EXPECT_DOUBLE_EQ(h.find("drawerAvatarSwitcher")->height(), 0.0);
    h.screenshot(drawerShotDir() + "/menu_drawer_dark.png");
}

TEST_F(CommonTopMenuDrawerTest, AgentEntryShowsThePrimaryAgentAndOpensTheAgentChat) {
    Harness h;
    qm::AgentRegistry::instance().setProfiles(qm::AgentProfile{"ag1", "Juniper", ""}, std::nullopt);
    h.loadInline(homeScreen(420));
    openDrawer(h);
    QQuickItem *agent = h.find("menuEntryAgent");
    EXPECT_EQ(agent->property("label").toString(), "Juniper");
    EXPECT_FALSE(agent->property("selected").toBool());
    QStringList routes;
    // Disconnected when the test ends: the list it writes to is gone then.
    QObject listening;
    QObject::connect(&qm::NavigationRequests::instance(), &qm::NavigationRequests::requested, &listening,
                     [&](const QString &r) { routes << r; });
    h.click(agent);
    EXPECT_EQ(routes, QStringList({"agent_chat"}));
    EXPECT_TRUE(h.rootObject()->property("chosen").toList().isEmpty());
    ASSERT_TRUE(h.waitUntil([&] { return !drawerOpen(h); }));
}

TEST_F(CommonTopMenuDrawerTest, ChoosingSettingsClosesTheDrawerThenReportsIt) {
    Harness h;
    h.loadInline(homeScreen(420));
    openDrawer(h);
    h.click("menuEntry_Settings");
    const QVariantList chosen = h.rootObject()->property("chosen").toList();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen[0].toInt(), int(CommonTopMenu::Settings));
    EXPECT_FALSE(h.rootObject()->property("openWhenChosen").toBool());
    ASSERT_TRUE(h.waitUntil([&] { return !drawer(h)->property("visible").toBool(); }));
}

TEST_F(CommonTopMenuDrawerTest, CurrentItemIsTintedAndFeedTintsNothing) {
    struct Case {
        int current;
        QString tinted;
    };
    for (const Case &c : {Case{CommonTopMenu::Settings, "menuEntry_Settings"},
                          Case{CommonTopMenu::Reminders, "menuEntry_Activity"}, Case{CommonTopMenu::Feed, ""}}) {
        SCOPED_TRACE(c.current);
        Harness h;
        h.loadInline(homeScreen(420, "currentItem: " + QByteArray::number(c.current) + "\n"));
        openDrawer(h);
        QStringList tinted;
        for (QQuickItem *tint : h.findAll("menuEntryTint"))
            if (qm::test::QmlHarness::isEffectivelyVisible(tint))
                tinted << tint->parentItem()->objectName();
        EXPECT_EQ(tinted, c.tinted.isEmpty() ? QStringList() : QStringList({c.tinted}));
    }
}

TEST_F(CommonTopMenuDrawerTest, BackClosesTheDrawerKeepsThePageAndBringsTheButtonBack) {
    Harness h;
    h.loadInline(homeScreen(420));
    ASSERT_TRUE(h.waitUntil([&] { return h.isVisible("assistantButton"); }));
    openDrawer(h);
    ASSERT_TRUE(h.waitUntil([&] { return qm::AgentButtonPlacement::instance().agentButtonCovers() == 1; }));
    ASSERT_TRUE(h.waitUntil([&] { return !h.find("assistantButton")->isEnabled(); }));
    h.pressKey(Qt::Key_Escape);
    ASSERT_TRUE(h.waitUntil([&] { return !drawer(h)->property("visible").toBool(); }));
    EXPECT_TRUE(h.isVisible("menuButton"));
    ASSERT_TRUE(h.waitUntil([&] { return qm::AgentButtonPlacement::instance().agentButtonCovers() == 0; }));
    ASSERT_TRUE(h.waitUntil([&] { return h.find("assistantButton")->opacity() == 1.0; }));
    EXPECT_TRUE(h.find("assistantButton")->isEnabled());
}

namespace {

// A person with two avatars, Nova (the current one) and Atlas.
void seedNovaAndAtlas(const QString &email) {
    const QString uid =
        qm::test::await(Platform::instance().auth().createUserWithEmailAndPassword(email, "secret-pass")).user.uid;
    auto put = [](const QString &path, const QVariantMap &data) {
        qm::test::await(Platform::instance().documents().set(qm::platform::DocumentReference(path), data));
    };
    put("users/" + uid + "/avatars/a0", {{"name", "Nova"}});
    put("users/" + uid + "/avatars/a1", {{"name", "Atlas"}});
    put("avatars/a0", {{"name", "Nova"}, {"userId", uid}});
    put("avatars/a1", {{"name", "Atlas"}, {"userId", uid}});
    put("users/" + uid, {{"currentAvatar", QVariantMap{{"id", "a0"}, {"name", "Nova"}}}});
}

} // namespace

TEST_F(CommonTopMenuDrawerTest, TwoAvatarsPutTheSwitcherAtTheHeadAndASwitchClosesTheDrawer) {
    seedNovaAndAtlas("pat@example.com");
    Harness h;
    h.loadInline(homeScreen(420));
    openDrawer(h);
    ASSERT_TRUE(
        h.waitUntil([&] { return h.isVisible("drawerAvatarSwitcher") && h.text("currentAvatarName") == "Nova"; }));
    h.screenshot(drawerShotDir() + "/menu_drawer_switcher.png");
    h.click("currentAvatarRowTap");
    ASSERT_TRUE(h.waitUntil([&] { return h.findAll("avatarPickerRow").size() == 2; }));
    h.click(h.findAll("avatarPickerRow")[0]); // Atlas
    ASSERT_TRUE(h.waitUntil([&] { return !drawer(h)->property("visible").toBool(); }));
}

TEST_F(CommonTopMenuDrawerTest, TheSwitcherFollowsTheAvatarsOnlyWhileTheDrawerShows) {
    seedNovaAndAtlas("kim@example.com");
    Harness h;
    h.loadInline(homeScreen(420));
    auto *switcher = h.find("drawerAvatarSwitcher")->property("controller").value<qm::AvatarSwitcherController *>();
    ASSERT_NE(switcher, nullptr);
    EXPECT_FALSE(switcher->active()) << "nothing is followed behind a closed drawer";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        openDrawer(h);
        EXPECT_TRUE(switcher->active());
        ASSERT_TRUE(h.waitUntil([&] { return h.text("currentAvatarName") == "Nova"; }));
        h.pressKey(Qt::Key_Escape);
        ASSERT_TRUE(h.waitUntil([&] { return !drawer(h)->property("visible").toBool(); }));
        EXPECT_FALSE(switcher->active());
    }
}

TEST_F(CommonTopMenuDrawerTest, LightBrightnessScreenshot) {
    qm::test::await(Platform::instance().settings().open());
    qm::test::await(qm::AppThemeService::instance().setBrightnessMode(qm::AppBrightnessMode::light));
    Harness h;
    h.loadInline(homeScreen(420, "currentItem: " + QByteArray::number(int(CommonTopMenu::Meditations)) + "\n"));
    openDrawer(h);
    EXPECT_EQ(h.find("commonTopMenuPanelFill")->property("color").value<QColor>(),
              qm::AppThemeService::instance().scaffoldBackground());
    h.screenshot(drawerShotDir() + "/menu_drawer_light.png");
}
