// The posting browser card as the person sees it, against scripted browser work on the
// virtual clock: each way through (no BrowserOS, installed but off, connected), the
// install watch, the avatars' rows by how their profiles match, the sign-in and
// add-profile answers, and a second press of a button whose work still runs;
// screenshots in light and dark.

#include "features/connections/posting_browser_card.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/theme/fake_system_theme.h"
#include "core/qml_module.h"
#include "core/screen_requests.h"
#include "foundation/clock.h"
#include "platform/documents/document_store.h"
#include "platform/kv/settings_box.h"
#include "platform/platform.h"
#include "services/browser/browseros/browseros_host.h"
#include "services/browser/social_post_browser.h"
#include "services/mcp/mcp_registry.h"
#include "services/theme/app_theme_service.h"
#include "services/theme/bundled_fonts.h"
#include "support/fake_browseros.h"
#include "support/qml_harness.h"
#include "support/store_test.h"
#include "support/test_accounts.h"
#include "support/test_theme.h"
#include "widgets/toast/qm_toast.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace qm;

namespace {

// The browser work as the card reaches it, scripted; every answer takes `workMs` of
// virtual time.
struct ScriptedBrowserWork {
    bool installed = false;
    std::optional<PostingBrowserInfo> browser;
    std::optional<QSet<QString>> profiles = QSet<QString>{};
    QVariantMap signInAnswer{{"ok", true}};
    QVariantMap createAnswer{{"ok", true}, {"renamed", false}};
    bool turnOnWorks = true;
    bool opensPages = true;
    qint64 workMs = 0;
    QStringList calls;
    QList<QUrl> opened;

    QCoro::Task<void> work() {
        if (workMs > 0)
            co_await delay(workMs);
    }
    PostingBrowserCardHooks hooks() {
        PostingBrowserCardHooks h;
        h.ensureConnected = [this]() -> QCoro::Task<void> {
            calls << "ensureConnected";
            co_return;
        };
        h.isInstalled = [this]() -> QCoro::Task<bool> {
            calls << "isInstalled";
            co_return installed;
        };
        h.postingBrowser = [this]() -> QCoro::Task<std::optional<PostingBrowserInfo>> { co_return browser; };
        h.turnOn = [this]() -> QCoro::Task<void> {
            calls << "turnOn";
            co_await work();
            if (turnOnWorks)
                browser = PostingBrowserInfo{"browseros", "BrowserOS"};
        };
        h.openSignInPages = [this](QString avatar) -> QCoro::Task<QVariantMap> {
            calls << "signIn:" + avatar;
            co_await work();
            co_return signInAnswer;
        };
        h.profileNames = [this]() -> QCoro::Task<std::optional<QSet<QString>>> { co_return profiles; };
        h.matchingProfiles = [](const QString &avatar, const QSet<QString> &names) {
            int count = 0;
            for (const QString &name : names)
                count += name == avatar.toLower() || name.startsWith(avatar.toLower() + " ");
            return count;
        };
        h.createProfile = [this](QString avatar) -> QCoro::Task<QVariantMap> {
            calls << "create:" + avatar;
            co_await work();
            co_return createAnswer;
        };
        h.openExternal = [this](QUrl url) -> QCoro::Task<bool> {
            opened << url;
            co_return opensPages;
        };
        return h;
    }
};

class PostingBrowserCardTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions = test::AwaitOptions{20000, 3600 * 1000, 0};
        ASSERT_TRUE(fonts.isValid());
        run(test::startTheme(system, fonts.path()));
        run(AppThemeService::instance().setBrightnessMode(AppBrightnessMode::light));
        uid = signIn(QStringLiteral("card_") + test::currentTestName().toLower() + QStringLiteral("@example.com"));
        screens::NoticeHandlers recording;
        recording.snackbar = [this](const QString &message, const QString &, const QColor &background) {
            said.append(message);
            saidOn.append(background);
        };
        screens::installNotices(std::move(recording));
        qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/posting_browser_card");
    }
    void TearDown() override {
        view.reset();
        model.reset();
        screens::NoticeHandlers toasts;
        toasts.error = [](const QString &message) { QmToast::instance().showErrorToast(message); };
        toasts.info = [](const QString &message) { QmToast::instance().showInfoToast(message); };
        toasts.snackbar = [](const QString &message, const QString &title, const QColor &background) {
            QmToast::instance().showBottomSnackbar(message, title, background);
        };
        screens::installNotices(std::move(toasts));
        signOutIfSignedIn();
        test::stopTheme();
        StoreTest::TearDown();
    }
    void putAvatar(const QString &id, const QVariantMap &data) {
        run(platform::Platform::instance().documents().set(
            platform::DocumentStore::doc(QStringLiteral("users/%1/avatars/%2").arg(uid, id)), data));
    }
    void show(bool useStore = true) {
        PostingBrowserCardHooks hooks = browser.hooks();
        if (!useStore)
            hooks.avatarNames = nullptr;
        model = std::make_unique<PostingBrowserCardModel>(std::move(hooks));
        view = std::make_unique<test::QmlHarness>();
        view->addImportPath(kQmlImportPath);
        view->setContextProperty("cardModel", model.get());
        view->loadInline("import QtQuick\nimport Quillmere\nItem { width: 460; height: 360\n"
                         " Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }\n"
                         " PostingBrowserCard { objectName: 'card'; x: 20; y: 20; width: 420;"
                         " controller: cardModel } }");
        ASSERT_TRUE(view->waitForRendering());
        ASSERT_TRUE(view->waitUntil([&] { return model->loaded(); }));
        test::settle();
        ASSERT_TRUE(view->waitForRendering());
    }
    void expectNoWarnings() {
        for (const QString &warning : view->warnings())
            ADD_FAILURE() << warning.toStdString();
    }

    QTemporaryDir fonts;
    test::FakeSystemTheme system;
    QString uid;
    QStringList said;
    // The snack bars' backgrounds: none given, so each is the ordinary one.
    QList<QColor> saidOn;
    ScriptedBrowserWork browser;
    std::unique_ptr<PostingBrowserCardModel> model;
    std::unique_ptr<test::QmlHarness> view;
};

} // namespace

TEST_F(PostingBrowserCardTest, WithoutBrowserOsItOffersTheDownloadAndWatchesForTheInstall) {
    browser.browser = PostingBrowserInfo{"chrome", "Google Chrome"};
    show();
    EXPECT_EQ(browser.calls.mid(0, 2), (QStringList{"ensureConnected", "isInstalled"}));
    EXPECT_EQ(view->text("posting_browser_title"), "Posting browser");
    EXPECT_EQ(view->text("posting_browser_status"),
              "Posting and the agent use BrowserOS. Get it and install it, and Quillmere connects it by itself. "
              "Until then, posting uses Quillmere's own Chrome window.");
    EXPECT_EQ(view->text("posting_browser_button_get_label"), "Get BrowserOS");
    EXPECT_EQ(view->text("posting_browser_button_signin_label"), "Sign in to your accounts");
    EXPECT_FALSE(view->isVisible("posting_browser_rows_intro"));
    EXPECT_TRUE(model->watchingForInstall());
    test::shootLightAndDark(*view, "no-browseros", &clock);

    // The download page fails to open: the person is told where it is; the watch goes on.
    browser.opensPages = false;
    view->click("posting_browser_button_get_area");
    ASSERT_TRUE(view->waitUntil([&] { return !said.isEmpty(); }));
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0], QUrl(PostingBrowserCardModel::kDownloadPage));
    EXPECT_EQ(said.last(),
              QString("Open %1 in your browser to get BrowserOS.").arg(PostingBrowserCardModel::kDownloadPage));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("posting_browser_status"),
              "Install BrowserOS, then come back here: Quillmere connects it by itself. "
              "Until then, posting uses Quillmere's own Chrome window.");

    // Every 4 s it asks again; the first yes loads the card anew.
    const int asked = browser.calls.count("isInstalled");
    clock.advance(4000);
    test::settle();
    EXPECT_EQ(browser.calls.count("isInstalled"), asked + 1);
    browser.installed = true;
    browser.browser = PostingBrowserInfo{"browseros-off", "BrowserOS"};
    clock.advance(4000);
    ASSERT_TRUE(view->waitUntil([&] { return model->kind() == "browseros-off"; }));
    EXPECT_FALSE(model->watchingForInstall());
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("posting_browser_status"), "BrowserOS is installed but turned off for Quillmere.");
    EXPECT_FALSE(view->exists("posting_browser_button_get"));
    EXPECT_EQ(view->text("posting_browser_button_on_label"), "Turn on BrowserOS");
    const int afterInstall = browser.calls.count("isInstalled");
    clock.advance(12000);
    test::settle();
    EXPECT_EQ(browser.calls.count("isInstalled"), afterInstall);
    expectNoWarnings();
}

TEST_F(PostingBrowserCardTest, NoBrowserAtAllOffersOnlyTheDownload) {
    show();
    EXPECT_EQ(model->statusLine(),
              "Posting and the agent use BrowserOS. Get it and install it, and Quillmere connects it by itself.");
    ASSERT_EQ(model->actions().size(), 1);
    EXPECT_EQ(model->actions()[0].toMap().value("key").toString(), "get");
    EXPECT_FALSE(view->exists("posting_browser_button_signin"));
}

TEST_F(PostingBrowserCardTest, TurningBrowserOsOnShowsOpeningThenTheAvatarsByTheirProfiles) {
    browser.installed = true;
    browser.browser = PostingBrowserInfo{"browseros-off", "BrowserOS"};
    browser.workMs = 3000;
    browser.profiles = QSet<QString>{"nell", "ola", "ola 2"};
    putAvatar("a1", {{"name", "  Nell "}});
    putAvatar("a2", {{"name", "ola"}});
    putAvatar("a3", {{"name", "Bram"}});
    putAvatar("a4", {{"name", "   "}});
    show();
    EXPECT_FALSE(model->watchingForInstall());
    view->click("posting_browser_button_on_area");
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("posting_browser_button_on_label"), "Opening...");
    view->click("posting_browser_button_on_area");
    test::settle();
    EXPECT_EQ(browser.calls.count("turnOn"), 1);
    clock.advance(3000);
    ASSERT_TRUE(view->waitUntil([&] { return model->showAvatarRows(); }));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("posting_browser_status"), "Posting and the agent use BrowserOS (stays signed in).");
    EXPECT_EQ(view->text("posting_browser_button_signin_label"), "Sign in to your accounts");
    EXPECT_TRUE(view->isVisible("posting_browser_rows_intro"));
    // Sorted by their lower-case names, the blank one left out.
    EXPECT_EQ(model->avatarNames(), (QStringList{"Bram", "Nell", "ola"}));
    EXPECT_EQ(view->text("posting_browser_row_name_0"), "Bram");
    EXPECT_EQ(view->text("posting_browser_row_status_0"), "Uses your default profile");
    EXPECT_EQ(view->text("posting_browser_row_button_0_label"), "Add profile");
    EXPECT_EQ(view->text("posting_browser_row_status_1"), "Its own profile");
    EXPECT_EQ(view->text("posting_browser_row_button_1_label"), "Sign in");
    EXPECT_EQ(view->text("posting_browser_row_status_2"), "Two profiles look like its own: rename one in BrowserOS");
    EXPECT_FALSE(view->isVisible("posting_browser_row_button_2"));
    test::shootLightAndDark(*view, "browseros-avatars", &clock);

    // An avatar's sign-in opens its own profile's pages; a refusal is shown as it is.
    browser.signInAnswer = {{"ok", false}, {"error", "BrowserOS is not answering."}};
    view->click("posting_browser_row_button_1_area");
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("posting_browser_row_button_1_label"), "Opening...");
    EXPECT_EQ(view->text("posting_browser_button_signin_label"), "Sign in to your accounts");
    clock.advance(3000);
    ASSERT_TRUE(view->waitUntil([&] { return !said.isEmpty(); }));
    EXPECT_TRUE(browser.calls.contains("signIn:Nell"));
    EXPECT_EQ(said, QStringList{"BrowserOS is not answering."});
    browser.signInAnswer = {{"ok", false}};
    view->click("posting_browser_button_signin_area");
    clock.advance(3000);
    ASSERT_TRUE(view->waitUntil([&] { return said.size() == 2; }));
    EXPECT_TRUE(browser.calls.contains("signIn:"));
    EXPECT_EQ(said.last(), "Could not open the browser.");
    for (const QColor &background : saidOn)
        EXPECT_FALSE(background.isValid()) << "an ordinary snack bar, as the page's own";
    expectNoWarnings();
}

TEST_F(PostingBrowserCardTest, ASecondAddProfileOfAnAvatarWhileTheFirstRunsMakesNoSecondProfile) {
    browser.installed = true;
    browser.browser = PostingBrowserInfo{"browseros", "BrowserOS"};
    browser.workMs = 5000;
    putAvatar("a1", {{"name", "Nell"}});
    putAvatar("a2", {{"name", "Ola"}});
    show();
    ASSERT_TRUE(view->waitUntil([&] { return model->showAvatarRows(); }));
    ASSERT_TRUE(view->waitForRendering());
    view->click("posting_browser_row_button_0_area"); // Nell
    clock.advance(1000);
    view->click("posting_browser_row_button_1_area"); // Ola: her own work, Nell stays busy
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("posting_browser_row_button_0_label"), "Opening...");
    EXPECT_EQ(view->text("posting_browser_row_button_1_label"), "Opening...");
    model->press("add:Nell");
    view->click("posting_browser_row_button_0_area");
    test::settle();
    EXPECT_EQ(browser.calls.count("create:Nell"), 1);
    EXPECT_EQ(browser.calls.count("create:Ola"), 1);

    // Nell's ends first: not renamed, so the person is asked to name it.
    clock.advance(4000);
    ASSERT_TRUE(view->waitUntil([&] { return !said.isEmpty(); }));
    EXPECT_EQ(said.first(), "BrowserOS opened a new profile. Name it \"Nell\" in BrowserOS.");
    EXPECT_FALSE(model->isBusy("add:Nell"));
    EXPECT_TRUE(model->isBusy("add:Ola"));
    // Ola's profile took her name: her sign-in pages open at once and her row follows.
    browser.createAnswer = {{"ok", true}, {"renamed", true}};
    browser.profiles = QSet<QString>{"nell", "ola"};
    clock.advance(1000);
    ASSERT_TRUE(view->waitUntil([&] { return browser.calls.contains("signIn:Ola"); }));
    clock.advance(5000);
    test::settle();
    ASSERT_TRUE(view->waitUntil([&] { return !model->isBusy("signin:Ola"); }));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("posting_browser_row_status_1"), "Its own profile");
    EXPECT_EQ(browser.calls.count("create:Nell"), 1);
    EXPECT_EQ(browser.calls.count("create:Ola"), 1);
    EXPECT_EQ(said.size(), 1);

    // A refused creation with no reason of its own.
    browser.createAnswer = {{"ok", false}};
    browser.profiles = QSet<QString>{};
    model->press("add:Nell");
    clock.advance(5000);
    ASSERT_TRUE(view->waitUntil([&] { return said.size() == 2; }));
    EXPECT_EQ(said.last(), "Could not add the profile.");
    expectNoWarnings();
}

TEST_F(PostingBrowserCardTest, RowsNeedAReadableProfileListAndReadableAvatars) {
    browser.installed = true;
    browser.browser = PostingBrowserInfo{"browseros", "BrowserOS"};
    browser.profiles = std::nullopt;
    putAvatar("a1", {{"name", "Nell"}});
    show();
    test::settle();
    EXPECT_FALSE(model->showAvatarRows());
    EXPECT_FALSE(view->isVisible("posting_browser_rows_intro"));
    view.reset();
    model.reset();

    // An avatar whose name is not a text spoils the whole read.
    browser.profiles = QSet<QString>{};
    putAvatar("a2", {{"name", 42}});
    show();
    test::settle();
    EXPECT_TRUE(model->avatarNames().isEmpty());
    EXPECT_FALSE(model->showAvatarRows());
}

TEST(PostingBrowserCardNames, AreTrimmedWithoutBlanksAndOrderedByTheirLowerCase) {
    EXPECT_EQ(PostingBrowserCardModel::sortedNames({" zoe", "Adam", "", "  ", "bea ", "ADA"}),
              (QStringList{"ADA", "Adam", "bea", "zoe"}));
    EXPECT_TRUE(PostingBrowserCardModel::sortedNames({}).isEmpty());
}

TEST_F(PostingBrowserCardTest, WithTheProgramsOwnBrowserWorkItFindsBrowserOsAndTheAvatarsProfiles) {
    // The program's own hooks against this computer: at first nothing to post from.
    test::FakeBrowserOs::clearHome();
    McpRegistry::instance().reset();
    BrowserOsHost::instance().resetForTests();
    SocialPostBrowser::instance().resetForTests();
    qputenv("QUILLMERE_AGENT_CHROME", "/nonexistent/agent-browser");
    const auto showProgram = [&] {
        view.reset();
        model = std::make_unique<PostingBrowserCardModel>();
        view = std::make_unique<test::QmlHarness>();
        view->addImportPath(kQmlImportPath);
        view->setContextProperty("cardModel", model.get());
        view->loadInline("import QtQuick\nimport Quillmere\nItem { width: 460; height: 360\n"
                         " Rectangle { anchors.fill: parent; color: AppTheme.scaffoldBackground }\n"
                         " PostingBrowserCard { objectName: 'card'; x: 20; y: 20; width: 420;"
                         " controller: cardModel } }");
        ASSERT_TRUE(view->waitForRendering());
        ASSERT_TRUE(view->waitUntil([&] { return model->loaded(); }, 60000));
        test::settle();
        ASSERT_TRUE(view->waitForRendering());
    };
    showProgram();
    EXPECT_EQ(model->kind(), "");
    EXPECT_EQ(view->text("posting_browser_status"),
              "Posting and the agent use BrowserOS. Get it and install it, and Quillmere connects it by itself.");
    EXPECT_EQ(view->text("posting_browser_button_get_label"), "Get BrowserOS");
    EXPECT_TRUE(model->watchingForInstall());

    // BrowserOS is installed and switched on for the program, with a profile named
    // after one avatar.
    test::FakeBrowserOs browseros;
    ASSERT_TRUE(browseros.startServer());
    browseros.writePorts();
    browseros.configureApp();
    run(McpRegistry::instance().load());
    browseros.updateState([](QVariantMap &state) {
        state.insert("profiles",
                     QVariantList{QVariantMap{{"name", "Person 1"}, {"directory", "Default"}, {"loaded", true}},
                                  QVariantMap{{"name", "Nell"}, {"directory", "Profile 1"}, {"loaded", false}}});
    });
    putAvatar("a1", {{"name", "Nell"}});
    putAvatar("a2", {{"name", " Bo "}});
    showProgram();
    EXPECT_EQ(model->kind(), "browseros");
    EXPECT_FALSE(model->watchingForInstall());
    EXPECT_EQ(view->text("posting_browser_status"), "Posting and the agent use BrowserOS (stays signed in).");
    ASSERT_TRUE(view->waitUntil([&] { return model->showAvatarRows(); }, 60000));
    test::settle();
    ASSERT_TRUE(view->waitForRendering());
    const QVariantList rows = model->avatarRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).toMap().value("name"), "Bo");
    EXPECT_EQ(rows.at(0).toMap().value("status"), "Uses your default profile");
    EXPECT_EQ(rows.at(0).toMap().value("buttonLabel"), "Add profile");
    EXPECT_EQ(rows.at(1).toMap().value("name"), "Nell");
    EXPECT_EQ(rows.at(1).toMap().value("status"), "Its own profile");
    EXPECT_EQ(rows.at(1).toMap().value("buttonLabel"), "Sign in");
    test::shootLightAndDark(*view, "program-browseros", &clock);
    expectNoWarnings();

    view.reset();
    model.reset();
    McpRegistry::instance().reset();
    BrowserOsHost::instance().resetForTests();
    SocialPostBrowser::instance().resetForTests();
    test::FakeBrowserOs::clearHome();
    qunsetenv("QUILLMERE_AGENT_CHROME");
}
