// The "Share this computer" card: the generation role read from and set on a fake
// local service on loopback, library browsing through the device policy file (both
// capabilities together, asked first), the computer-use switch over a scripted
// driver, the detail lines as a table, and the card as the person sees it.

#include "features/cloud/sharing/machine_sharing_card.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/local/fake_local_service.h"
#include "app/services/theme/themed_view_test.h"
#include "desktop/tokens/desktop_tokens.h"
#include "services/device/approvals/device_policy.h"
#include "services/theme/app_theme_service.h"
#include "support/await.h"

#include <QQuickItem>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

class MachineSharingCardTest : public ThemedViewTest {
protected:
    void SetUp() override {
        ThemedViewTest::SetUp();
        // The desktop tokens follow the theme service this test made.
        QObject::connect(&AppThemeService::instance(), &AppThemeService::themeChanged, &DesktopTokens::instance(),
                         &DesktopTokens::changed);
        qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/cloud_screen");
        savedHome = qgetenv("HOME");
        QDir().mkpath(dir.filePath("home"));
        qputenv("HOME", dir.filePath("home").toUtf8());
        DevicePolicy::resetForTests();
        freshLocalServiceClient(dir.filePath("private"));
        MachineSharingCardModel::Driver driver;
        driver.isEnrolled = [this] { return enrolled; };
        driver.probe = [this]() -> QCoro::Task<QVariantMap> {
            const QVariantMap p{{"ok", true}, {"level", level}};
            co_return p;
        };
        driver.enrol = [this]() -> QCoro::Task<QVariantMap> {
            ++enrols;
            const QVariantMap answer = enrolAnswer;
            co_return answer;
        };
        driver.unenrol = [this]() -> QCoro::Task<void> {
            enrolled = false;
            co_return;
        };
        driver.reloadApps = [this]() -> QCoro::Task<void> {
            ++reloads;
            co_return;
        };
        MachineSharingCardModel::setDriverForTests(driver);
    }
    void TearDown() override {
        MachineSharingCardModel::setDriverForTests(std::nullopt);
        DevicePolicy::resetForTests();
        LocalService::instance().reset();
        qputenv("HOME", savedHome);
        ThemedViewTest::TearDown();
    }
    void serve(QVariantMap status, QVariantMap catalog) {
        publishLocalService(service);
        service.route("POST", "/rpc").handle([this, status, catalog](const RecordedRequest &request) {
            const QVariantMap call = request.jsonMap();
            const QString method = call.value("method").toString();
            calls << method + " " + QString::fromUtf8(json::encode(call.value("params")));
            QVariantMap result = method == "node.status" ? status : method == "gen.catalog" ? catalog : roles;
            if (method == "node.setRoles" && rolesFail)
                return Response::json(
                    200, QVariantMap{{"ok", false},
                                     {"error", QVariantMap{{"code", "internal"}, {"message", "roles are locked"}}}});
            if (method == "gen.catalog" && catalogFails)
                return Response::json(
                    200, QVariantMap{{"ok", false},
                                     {"error", QVariantMap{{"code", "internal"}, {"message", "catalog unreadable"}}}});
            return Response::json(200, QVariantMap{{"ok", true}, {"result", result}});
        });
    }

    QByteArray savedHome;
    FakeHttpServer service;
    QStringList calls;
    QVariantMap roles{{"roles", QVariantMap{{"compute", true}}}};
    bool catalogFails = false;
    bool rolesFail = false;
    bool enrolled = false;
    QString level = "x11";
    QVariantMap enrolAnswer{{"ok", true}, {"level", "x11"}};
    int enrols = 0;
    int reloads = 0;
};

} // namespace

TEST_F(MachineSharingCardTest, TheDetailLinesFollowTheState) {
    MachineSharingCardModel card;
    await(card.load());
    using State = MachineSharingCardModel::State;
    struct Case {
        State state;
        QString line;
    };
    const QList<Case> cases = {
        {{.compute = true, .serviceError = QStringLiteral("boom")}, "boom"},
        {{.compute = true, .managed = true},
         "Set by this machine's service configuration (QUILLMERE_NODE_ROLES), so it cannot be changed here."},
        {{.compute = true},
         "On. ComfyUI is not running yet — it starts when a generation needs it, or you can start it yourself."},
        {{.compute = true, .workflows = 3, .readyWorkflows = 2, .generatorRunning = true},
         "On. ComfyUI is running · 2 of 3 workflows ready to use."},
        {{.compute = false},
         "Needs ComfyUI installed on this computer. Nothing is started or downloaded while this is off."},
        {{.compute = false, .workflows = 1},
         "1 workflow found here. Turn this on to use them from the board and the image editor, free."}};
    for (const Case &c : cases) {
        card.setStateForTests(c.state, false, std::nullopt, std::nullopt);
        EXPECT_EQ(card.modelsLine(), c.line);
    }
    const QList<std::pair<QString, QString>> levels = {
        {"win-uia", "On. Full control of apps on this computer."},
        {"x11", "On. Most apps can be driven; a few toolkits only accept input while they are in front."},
        {"other", "On."}};
    for (const auto &[lv, line] : levels) {
        card.setStateForTests({}, true, lv, std::nullopt);
        EXPECT_EQ(card.computerLine(), line);
    }
    card.setStateForTests({.compute = true, .managed = true}, false, std::nullopt, std::nullopt);
    EXPECT_FALSE(card.modelsEnabled()) << "a managed role cannot be changed here";
    EXPECT_TRUE(card.compute());
}

TEST_F(MachineSharingCardTest, TheStatusIsReadAndTheRoleSetOnTheService) {
    serve({{"roles", QVariantMap{{"compute", false}}}, {"device", QVariantMap{{"name", "studio"}}}},
          {{"recipes", QVariantList{QVariantMap{{"ready", true}}, QVariantMap{{"ready", false}}, "x"}},
           {"comfy", QVariantMap{{"running", true}}}});
    MachineSharingCardModel card;
    await(card.load());
    EXPECT_EQ(card.title(), "Share this computer · studio");
    EXPECT_FALSE(card.compute());
    EXPECT_TRUE(card.modelsEnabled());
    EXPECT_EQ(card.modelsLine(),
              "3 workflows found here. Turn this on to use them from the board and the image editor, free.");
    QStringList snacks;
    QObject::connect(&card, &MachineSharingCardModel::snack, [&](const QString &t) { snacks << t; });
    await(card.setComputeNow(true));
    EXPECT_TRUE(calls.contains(R"(node.setRoles {"compute":true})"));
    EXPECT_TRUE(card.compute());
    EXPECT_EQ(snacks, QStringList{"This computer will now run generations for your account"});
}

TEST_F(MachineSharingCardTest, AFailedCatalogueKeepsTheNameButDisablesTheRole) {
    catalogFails = true;
    serve({{"roles", QVariantMap{{"compute", true}}}, {"device", QVariantMap{{"name", "studio"}}}}, {});
    MachineSharingCardModel card;
    await(card.load());
    EXPECT_EQ(card.title(), "Share this computer · studio");
    EXPECT_TRUE(card.compute());
    EXPECT_EQ(card.modelsLine(), "catalog unreadable");
    EXPECT_FALSE(card.modelsEnabled());
    EXPECT_TRUE(card.libraryEnabled()) << "the library switch does not need the service";
}

TEST_F(MachineSharingCardTest, LibrarySharingAsksFirstAndSetsBothCapabilities) {
    await(DevicePolicy::instance().load());
    await(DevicePolicy::instance().setMode("library_search", CapabilityMode::off));
    await(DevicePolicy::instance().setMode("library_thumb", CapabilityMode::off));
    MachineSharingCardModel card;
    await(card.load());
    EXPECT_FALSE(card.libraryShared());
    QStringList asked;
    bool allow = false;
    QObject::connect(&card, &MachineSharingCardModel::confirmRequested, &card,
                     [&](const QString &title, const QString &) {
                         asked << title;
                         card.answerConfirm(allow);
                     });
    await(card.setLibrarySharedNow(true));
    EXPECT_EQ(asked, QStringList{"Let your other devices browse this library?"});
    EXPECT_EQ(DevicePolicy::instance().effectiveMode("library_search"), CapabilityMode::off)
        << "Cancel changes nothing";
    // One of the two allowed elsewhere: the switch reads off; turning it on sets both.
    await(DevicePolicy::instance().setMode("library_search", CapabilityMode::allow));
    await(card.load());
    EXPECT_FALSE(card.libraryShared());
    allow = true;
    await(card.setLibrarySharedNow(true));
    EXPECT_TRUE(card.libraryShared());
    EXPECT_EQ(DevicePolicy::instance().effectiveMode("library_search"), CapabilityMode::allow);
    EXPECT_EQ(DevicePolicy::instance().effectiveMode("library_thumb"), CapabilityMode::allow);
    await(card.setLibrarySharedNow(false));
    EXPECT_EQ(asked.size(), 2) << "turning it off asks nothing";
    EXPECT_EQ(DevicePolicy::instance().effectiveMode("library_thumb"), CapabilityMode::off);
}

TEST_F(MachineSharingCardTest, ARefusedEnrolmentShowsTheDriversTextAndTheSwitchStaysOff) {
    MachineSharingCardModel card;
    await(card.load());
    EXPECT_EQ(card.modelsLine(), "The Quillmere service is not running on this computer.");
    enrolAnswer = {{"ok", false}, {"error", "No desktop session to drive."}};
    await(card.setComputerNow(true));
    EXPECT_FALSE(card.computerOn());
    EXPECT_EQ(card.computerLine(), "No desktop session to drive.");
    EXPECT_EQ(reloads, 0);
    enrolAnswer = {{"ok", true}, {"level", "wayland-limited"}};
    await(card.setComputerNow(true));
    EXPECT_TRUE(card.computerOn());
    EXPECT_TRUE(card.computerLine().startsWith("On, with limits."));
    EXPECT_EQ(reloads, 1);
    await(card.setComputerNow(false));
    EXPECT_FALSE(card.computerOn());
    EXPECT_EQ(reloads, 2);
}

TEST_F(MachineSharingCardTest, TheCardAsThePersonSeesIt) {
    serve({{"roles", QVariantMap{{"compute", true}}}, {"device", QVariantMap{{"name", "studio"}}}},
          {{"recipes", QVariantList{QVariantMap{{"ready", true}}}}, {"comfy", QVariantMap{{"running", true}}}});
    harness.setWindowSize({600, 420});
    harness.loadInline("import QtQuick\nimport Quillmere\nItem { width: 600; height: 420\n"
                       " Rectangle { anchors.fill: parent; color: QmDt.contentBg }\n MachineSharingCard { x: 20; y: "
                       "20; width: 560 } }");
    ASSERT_TRUE(
        harness.waitUntil([&] { return harness.text("machineSharingTitle") == "Share this computer · studio"; }));
    EXPECT_EQ(harness.text("machineSharingModelsLine"), "On. ComfyUI is running · 1 of 1 workflow ready to use.");
    EXPECT_DOUBLE_EQ(harness.property("machineSharingModelsLine", "font").value<QFont>().pointSizeF(), 11.5 * 0.75);
    // The theme's card colour, a little see-through (92 % in the light theme).
    QColor card = AppThemeService::instance().cardColor();
    card.setAlphaF(AppThemeService::instance().isLightMode() ? 0.92 : 0.6);
    EXPECT_EQ(harness.property("machineSharingCard", "color").value<QColor>().rgba(), card.rgba());
    shootLightAndDark(harness, "machine-sharing-card");
    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();
}

TEST_F(MachineSharingCardTest, ARefusedRoleChangeIsToldInTheMessageDialogOnTheCardColour) {
    serve({{"roles", QVariantMap{{"compute", false}}}, {"device", QVariantMap{{"name", "studio"}}}},
          {{"recipes", QVariantList{}}, {"comfy", QVariantMap{{"running", false}}}});
    rolesFail = true;
    harness.setWindowSize({600, 520});
    harness.loadInline("import QtQuick\nimport Quillmere\nItem { width: 600; height: 520\n"
                       " Rectangle { anchors.fill: parent; color: QmDt.contentBg }\n MachineSharingCard { x: 20; y: "
                       "20; width: 560 } }");
    ASSERT_TRUE(
        harness.waitUntil([&] { return harness.text("machineSharingTitle") == "Share this computer · studio"; }));
    auto *card =
        qobject_cast<MachineSharingCardModel *>(harness.property("machineSharingCard", "sharing").value<QObject *>());
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(harness.waitUntil([&] { return card->modelsEnabled(); }));
    card->setCompute(true);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("machineSharingMessageText"); }));
    EXPECT_EQ(harness.text("machineSharingMessageTitle"), "Could not change that");
    EXPECT_EQ(harness.text("machineSharingMessageText"), "roles are locked");
    // The message in grey at a line height of 1.45, on the theme's card colour.
    EXPECT_EQ(harness.property("machineSharingMessageText", "color").value<QColor>(),
              DesktopTokens::instance().textSecondary());
    EXPECT_DOUBLE_EQ(harness.property("machineSharingMessageText", "lineHeight").toDouble(), 1.45);
    QQuickItem *text = harness.find("machineSharingMessageText");
    QQuickItem *popupItem = text;
    while (popupItem && !popupItem->inherits("QQuickPopupItem"))
        popupItem = popupItem->parentItem();
    ASSERT_NE(popupItem, nullptr);
    auto *background = popupItem->property("background").value<QQuickItem *>();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->property("color").value<QColor>(), AppThemeService::instance().cardColor());
    EXPECT_FALSE(card->modelsBusy());

    // Sharing the library asks first, its words in a scrolling box.
    card->setLibraryShared(true);
    ASSERT_TRUE(harness.waitUntil([&] { return harness.isVisible("machineSharingQuestionText"); }));
    EXPECT_TRUE(
        harness.text("machineSharingQuestionText").startsWith("Your phone, the web app and your other computers"));
    EXPECT_TRUE(harness.text("machineSharingQuestionText").endsWith("You can turn it off at any time."));
    EXPECT_GT(harness.find("machineSharingQuestionScroll")->height(), 40);
    card->answerConfirm(false);
    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();
}

namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedSessionVariable {
public:
    ScopedSessionVariable(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedSessionVariable() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

TEST_F(MachineSharingCardTest, UnderWaylandTheCardSaysPlainlyWhatWorksThroughX11Only) {
    serve({{"roles", QVariantMap{{"compute", true}}}, {"device", QVariantMap{{"name", "studio"}}}},
          {{"recipes", QVariantList{QVariantMap{{"ready", true}}}}, {"comfy", QVariantMap{{"running", true}}}});
    const char *qml = "import QtQuick\nimport Quillmere\nItem { width: 600; height: 520\n"
                      " Rectangle { anchors.fill: parent; color: QmDt.contentBg }\n MachineSharingCard { x: 20; y: "
                      "20; width: 560 } }";
    {
        ScopedSessionVariable session("XDG_SESSION_TYPE", "x11");
        ScopedSessionVariable display("WAYLAND_DISPLAY", QByteArray());
        EXPECT_EQ(MachineSharingCardModel().sessionNotice(), QString()) << "nothing to say on X11";
    }
    ScopedSessionVariable session("XDG_SESSION_TYPE", "wayland");
    harness.setWindowSize({600, 520});
    harness.loadInline(qml);
    ASSERT_TRUE(
        harness.waitUntil([&] { return harness.text("machineSharingTitle") == "Share this computer · studio"; }));
    EXPECT_TRUE(harness.find("machineSharingSessionNotice")->isVisible());
    EXPECT_EQ(harness.text("machineSharingSessionNoticeText"),
              "This desktop runs Wayland. Sharing this screen, input from your other devices and the shortcuts "
              "Ctrl+Shift+M and Ctrl+Shift+A work through X11 only, so here they reach only apps that run under "
              "XWayland. Sign in to an X11 session (for example \u201cGNOME on Xorg\u201d) to use them fully.");
    EXPECT_FALSE(harness.find("machineSharingSessionNoticeText")->property("truncated").toBool());
    // The switches stay below the notice, whole.
    QQuickItem *notice = harness.find("machineSharingSessionNotice");
    QQuickItem *models = harness.find("machineSharingModels");
    EXPECT_GE(models->mapToScene({0, 0}).y(), notice->mapToScene({0, notice->height()}).y());
    shootLightAndDark(harness, "machine-sharing-card-wayland");
    for (const QString &warning : harness.warnings())
        ADD_FAILURE() << warning.toStdString();
}
