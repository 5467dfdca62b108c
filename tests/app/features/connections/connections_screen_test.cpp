// The connections page against a scripted backend on 127.0.0.1: the connector list
// and how each field reads, answers that are rejected whole, connect (503, no address,
// an address that is not https, an id that needs encoding) and the reload when the
// person comes back, disconnect and its failures, the 15 s time-out; the page in the
// QML harness with its cards, the empty card and the error card; screenshots in light
// and dark.

#include "features/connections/connections_screen.h"
#include "features/connections/email_forward_card.h"
#include "features/connections/posting_browser_card.h"

#include "app/features/main/view/search_agent/agents/agent_screenshots.h"
#include "app/services/theme/themed_view_test.h"
#include "core/api_client.h"
#include "services/theme/app_theme_service.h"
#include "support/fake_http_server.h"
#include "support/virtual_clock.h"

#include <QTest>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

PostingBrowserCardHooks quietBrowser() {
    PostingBrowserCardHooks h;
    h.ensureConnected = []() -> QCoro::Task<void> { co_return; };
    h.isInstalled = []() -> QCoro::Task<bool> { co_return true; };
    h.postingBrowser = []() -> QCoro::Task<std::optional<PostingBrowserInfo>> {
        co_return PostingBrowserInfo{"browseros", "BrowserOS"};
    };
    h.turnOn = []() -> QCoro::Task<void> { co_return; };
    h.openSignInPages = [](QString) -> QCoro::Task<QVariantMap> { co_return QVariantMap{{"ok", true}}; };
    h.profileNames = []() -> QCoro::Task<std::optional<QSet<QString>>> { co_return QSet<QString>{}; };
    h.matchingProfiles = [](const QString &, const QSet<QString> &) { return 0; };
    h.createProfile = [](QString) -> QCoro::Task<QVariantMap> { co_return QVariantMap{{"ok", true}}; };
    h.avatarNames = []() -> QCoro::Task<std::optional<QStringList>> { co_return QStringList{}; };
    h.openExternal = [](QUrl) -> QCoro::Task<bool> { co_return true; };
    return h;
}

const QVariantMap kCalendar{{"id", "calendar"},
                            {"label", "Calendar"},
                            {"summary", "Your events"},
                            {"connected", true},
                            {"account", "ann@example.com"}};
const QVariantMap kMail{{"id", "mail"},
                        {"label", "Mail"},
                        {"where", "device"},
                        {"summary", "Your inbox"},
                        {"caveat", "Only on this desktop"}};

class ConnectionsScreenTest : public ThemedViewTest {
protected:
    void SetUp() override {
        ThemedViewTest::SetUp();
        qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
        qputenv("QM_SCREENSHOT_DIR", "/tmp/quillmere_shots/connections");
    }
    void TearDown() override {
        view.reset();
        model.reset();
        posting.reset();
        email.reset();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        ThemedViewTest::TearDown();
    }
    void makeModel() {
        ConnectionsHooks hooks = ConnectionsHooks::defaults();
        hooks.openUrl = [this](const QUrl &url) { opened << url; };
        hooks.say = [this](const QString &text) { said << text; };
        model = std::make_unique<ConnectionsScreenModel>(hooks);
        posting = std::make_unique<PostingBrowserCardModel>(quietBrowser());
        model->setPostingBrowser(posting.get());
        EmailForwardHooks mail = EmailForwardHooks::defaults();
        mail.storedProvider = [] { return std::optional<QString>(); };
        mail.storeProvider = [](const QString &) {};
        email = std::make_unique<EmailForwardCardModel>(mail);
        model->setEmailForward(email.get());
    }
    // The page in a window of its own over the model, before any answer.
    void loadPage() {
        makeModel();
        view = std::make_unique<QmlHarness>();
        view->addImportPath(kQmlImportPath);
        view->setWindowSize({760, 720});
        view->setContextProperty("screenModel", model.get());
        view->loadInline("import QtQuick\nimport Quillmere\nItem { width: 760; height: 720\n"
                         " ConnectionsScreen { anchors.fill: parent; model: screenModel } }");
    }
    void show() {
        loadPage();
        ASSERT_TRUE(view->waitUntil([&] { return !model->loading(); }, 10000));
        qm::test::settle();
        ASSERT_TRUE(view->waitForRendering());
    }
    template <class T>
    T run(QCoro::Task<T> task) {
        return await(std::move(task), &clock, AwaitOptions{10000, 60'000, 0});
    }

    VirtualClock clock;
    ScopedClock useClock{&clock};
    FakeHttpServer server;
    QList<QUrl> opened;
    QStringList said;
    std::unique_ptr<PostingBrowserCardModel> posting;
    std::unique_ptr<EmailForwardCardModel> email;
    std::unique_ptr<ConnectionsScreenModel> model;
    std::unique_ptr<QmlHarness> view;
};

} // namespace

TEST(ConnectorRecord, EachFieldReadsByItsRule) {
    struct Case {
        const char *what;
        QVariantMap json;
        const char *id, *label, *where, *line;
        bool connected;
    };
    const QList<Case> cases = {
        {"all of it", kCalendar, "calendar", "Calendar", "cloud", "ann@example.com", true},
        {"nothing", {}, "", "", "cloud", "", false},
        {"nulls",
         {{"id", QVariant::fromValue(nullptr)}, {"where", QVariant::fromValue(nullptr)}},
         "",
         "",
         "cloud",
         "",
         false},
        {"a number id", {{"id", 7}, {"summary", "s"}}, "7", "", "cloud", "s", false},
        {"connected as text", {{"connected", "true"}, {"summary", "s"}, {"account", "a"}}, "", "", "cloud", "s", false},
        {"connected as 1", {{"connected", 1}, {"summary", "s"}}, "", "", "cloud", "s", false},
        {"connected without an account",
         {{"connected", true}, {"summary", "s"}, {"account", ""}},
         "",
         "",
         "cloud",
         "s",
         true},
        {"on the desktop", kMail, "mail", "Mail", "device", "Your inbox", false},
    };
    for (const Case &c : cases) {
        const Connector k = Connector::fromJson(c.json);
        EXPECT_EQ(k.id, c.id) << c.what;
        EXPECT_EQ(k.label, c.label) << c.what;
        EXPECT_EQ(k.where, c.where) << c.what;
        EXPECT_EQ(k.summaryLine(), c.line) << c.what;
        EXPECT_EQ(k.connected, c.connected) << c.what;
    }
}

TEST(ConnectorRecord, OneBadElementRejectsTheWholeAnswer) {
    struct Case {
        const char *body;
        std::optional<int> count;
    };
    const Case cases[] = {{R"({"connectors":[{"id":"a"},{"id":"b"}]})", 2},
                          {R"({})", 0},
                          {R"({"connectors":null})", 0},
                          {R"({"connectors":{}})", std::nullopt},
                          {R"({"connectors":[1]})", std::nullopt},
                          {R"({"connectors":[{"id":"a","account":5}]})", std::nullopt},
                          {R"([])", std::nullopt},
                          {"not json", std::nullopt}};
    for (const Case &c : cases) {
        const auto list = connectorsOf(c.body);
        EXPECT_EQ(list.has_value(), c.count.has_value()) << c.body;
        if (list && c.count) {
            EXPECT_EQ(list->size(), *c.count) << c.body;
        }
    }
}

TEST(ConnectorRecord, TheIdIsOnePathSegment) {
    EXPECT_EQ(ConnectionsScreenModel::connectorPath("calendar"), "/api/v1/connectors/calendar");
    EXPECT_EQ(ConnectionsScreenModel::connectorPath("../../admin?x=1#y"),
              "/api/v1/connectors/..%2F..%2Fadmin%3Fx%3D1%23y");
    EXPECT_EQ(ConnectionsScreenModel::connectorPath("a b/c"), "/api/v1/connectors/a%20b%2Fc");
}

TEST_F(ConnectionsScreenTest, TheListShowsEachConnectorAsItsCardSays) {
    server.route("GET", "/api/v1/connectors").json(200, QVariantMap{{"connectors", QVariantList{kCalendar, kMail}}});
    show();
    const QList<RecordedRequest> asked = server.requestsTo("/api/v1/connectors");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].header("content-type"), "application/json");
    const QList<QQuickItem *> cards = view->findAll("connectorCard");
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(view->findAll("connectorSummary")[0]->property("text"), "ann@example.com");
    EXPECT_EQ(view->findAll("connectorButton")[0]->property("text"), "Disconnect");
    EXPECT_EQ(view->findAll("connectorButton")[1]->property("text"), "Connect");
    EXPECT_FALSE(QmlHarness::isEffectivelyVisible(view->findAll("connectorNeedsDesktop")[0]));
    EXPECT_TRUE(QmlHarness::isEffectivelyVisible(view->findAll("connectorNeedsDesktop")[1]));
    EXPECT_TRUE(QmlHarness::isEffectivelyVisible(view->findAll("connectorCaveat")[1]));
    EXPECT_FALSE(view->isVisible("connectionsEmpty"));
    // Calendar and mail are outlined icons.
    for (QQuickItem *icon : view->findAll("connectorIcon"))
        EXPECT_EQ(icon->property("font").value<QFont>().styleName(), "Regular");
    shootLightAndDark(*view, "connectors", &clock);

    // Pulling the list down reads it again, under the accent ring.
    QQuickItem *list = view->find("connectionsList");
    QPoint at = list->mapToScene(QPointF(list->width() / 2, 40)).toPoint();
    QTest::mousePress(view->window(), Qt::LeftButton, Qt::NoModifier, at);
    for (int step = 0; step < 12; ++step) {
        at += QPoint(0, 30);
        QTest::mouseMove(view->window(), at);
    }
    EXPECT_TRUE(view->property("connectionsRefresh", "running").toBool());
    QTest::mouseRelease(view->window(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(view->waitUntil([&] { return server.requestsTo("/api/v1/connectors").size() == 2; }));
    ASSERT_TRUE(view->waitUntil([&] { return !model->refreshing(); }));
    ASSERT_TRUE(view->waitUntil([&] { return list->property("contentY").toDouble() > -0.5; }));

    // Any other connector gets the puzzle piece, drawn as lines in the muted colour
    // while not connected.
    server.route("GET", "/api/v1/connectors")
        .json(200, QVariantMap{{"connectors", QVariantList{QVariantMap{{"id", "notes"}, {"label", "Notes"}}}}});
    run(model->load());
    ASSERT_TRUE(view->waitForRendering());
    ASSERT_EQ(view->findAll("connectorPuzzle").size(), 1);
    QQuickItem *piece = view->findAll("connectorPuzzle").first();
    EXPECT_TRUE(QmlHarness::isEffectivelyVisible(piece));
    EXPECT_FALSE(QmlHarness::isEffectivelyVisible(view->findAll("connectorIcon").first()));
    EXPECT_FALSE(piece->property("markup").toString().isEmpty());
    EXPECT_EQ(piece->property("color").value<QColor>(), QColor("#78787f"));
    shootLightAndDark(*view, "connector-other", &clock);
    for (const QString &warning : view->warnings())
        ADD_FAILURE() << warning.toStdString();
}

TEST_F(ConnectionsScreenTest, BeforeTheFirstAnswerOnlyTheAccentSpinnerShows) {
    server.route("GET", "/api/v1/connectors").silent();
    loadPage();
    ASSERT_TRUE(view->waitUntil([&] { return !server.requestsTo("/api/v1/connectors").isEmpty(); }));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_TRUE(model->loading());
    EXPECT_TRUE(view->isVisible("connectionsLoading"));
    EXPECT_EQ(view->property("connectionsLoading", "color").value<QColor>(), AppThemeService::instance().accentColor());
    EXPECT_TRUE(view->property("connectionsLoading", "running").toBool());
    EXPECT_FALSE(view->isVisible("connectionsList")) << "not even the two fixed cards";
    EXPECT_FALSE(view->isVisible("connectionsIntro"));
    shootLightAndDark(*view, "first-load", &clock);

    // No answer in 15 s: the error card, and the spinner is gone for good.
    ASSERT_TRUE(view->waitUntil(
        [&] {
            clock.advance(1000);
            return !model->loading();
        },
        20000));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(model->error(), ConnectionsScreenModel::kLoadError);
    EXPECT_FALSE(view->isVisible("connectionsLoading"));
    EXPECT_TRUE(view->isVisible("connectionsError"));
    for (const QString &warning : view->warnings())
        ADD_FAILURE() << warning.toStdString();
}

TEST_F(ConnectionsScreenTest, NothingToConnectAndTheErrorCardWithRetry) {
    server.route("GET", "/api/v1/connectors").json(200, QVariantMap{});
    show();
    EXPECT_TRUE(view->isVisible("connectionsEmpty"));
    EXPECT_EQ(view->text("connectionsEmptyText"), "Nothing available to connect yet.");
    EXPECT_EQ(view->text("connectionsIntro"), ConnectionsScreenModel::kIntro);
    shootLightAndDark(*view, "empty", &clock);

    // A refused reload keeps the list and shows the error card; Retry loads again.
    server.route("GET", "/api/v1/connectors").json(500, QVariantMap{});
    model->reload();
    ASSERT_TRUE(view->waitUntil([&] { return !model->error().isEmpty(); }));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_TRUE(view->isVisible("connectionsError"));
    EXPECT_FALSE(view->isVisible("connectionsEmpty"));
    EXPECT_FALSE(view->isVisible("connectionsLoading")) << "a reload never shows the page's spinner";
    // The error card's icon is the cloud struck through, in the muted colour.
    EXPECT_EQ(view->text("connectionsErrorIcon"), QString(QChar(0xf0c2)));
    EXPECT_EQ(view->find("connectionsErrorIcon")->childItems().size(), 1) << "the stroke across the cloud";
    shootLightAndDark(*view, "error", &clock);
    server.route("GET", "/api/v1/connectors").json(200, QVariantMap{{"connectors", QVariantList{kMail}}});
    view->click("connectionsRetry");
    ASSERT_TRUE(view->waitUntil([&] { return model->connectors().size() == 1; }));
    EXPECT_TRUE(model->error().isEmpty());
}

TEST_F(ConnectionsScreenTest, ConnectingOpensOnlyASecureAddressAndReloadsOnReturn) {
    server.route("GET", "/api/v1/connectors").json(200, QVariantMap{{"connectors", QVariantList{kMail}}});
    makeModel();
    run(model->load());
    struct Case {
        const char *what;
        int status;
        QVariantMap body;
        const char *said; // "" when the address was opened
    };
    const QList<Case> cases = {
        {"not offered yet", 503, {}, "Mail isn't available yet."},
        {"another refusal", 500, {}, "Couldn't start that connection."},
        {"no address", 200, {{"url", ""}}, "Couldn't start that connection."},
        {"a plain http address", 200, {{"url", "http://example.com/grant"}}, "Couldn't start that connection."},
        {"a file", 200, {{"url", "file:///etc/passwd"}}, "Couldn't start that connection."},
        {"a secure address", 200, {{"url", "https://accounts.example.com/grant?x=1"}}, ""},
    };
    for (const Case &c : cases) {
        said.clear();
        opened.clear();
        server.route("GET", "/api/v1/connectors/mail/connect").json(c.status, c.body);
        run(model->connectTo("mail"));
        EXPECT_EQ(said.value(0), QString::fromUtf8(c.said)) << c.what;
        EXPECT_EQ(opened.size(), QString(c.said).isEmpty() ? 1 : 0) << c.what;
        EXPECT_EQ(model->busyId(), "") << c.what;
    }
    EXPECT_EQ(opened.value(0), QUrl("https://accounts.example.com/grant?x=1"));
    const int loads = int(server.requestsTo("/api/v1/connectors").size());
    model->lifecycle("resumed");
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("/api/v1/connectors").size() == loads + 1; }));
    model->lifecycle("resumed");
    qm::test::settle();
    EXPECT_EQ(server.requestsTo("/api/v1/connectors").size(), loads + 1) << "once per connect flow";

    // An id that is not a plain word stays one segment of the path.
    server.routePrefix("GET", "/api/v1/connectors/").json(200, QVariantMap{{"url", "https://x.example/"}});
    run(model->connectTo("a/b?c"));
    EXPECT_EQ(server.requests().last().target, "/api/v1/connectors/a%2Fb%3Fc/connect");
}

TEST_F(ConnectionsScreenTest, DisconnectingReloadsAndAFailureIsSaid) {
    server.route("GET", "/api/v1/connectors").json(200, QVariantMap{{"connectors", QVariantList{kCalendar}}});
    show();
    server.route("DELETE", "/api/v1/connectors/calendar").json(404, QVariantMap{});
    QVariantMap off = kCalendar;
    off.insert("connected", false);
    server.route("GET", "/api/v1/connectors").json(200, QVariantMap{{"connectors", QVariantList{off}}});
    view->click(view->findAll("connectorButton")[0]);
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("connectionsConfirmTitle"), "Disconnect Calendar?");
    view->click("connectionsConfirmKeep");
    qm::test::settle();
    EXPECT_TRUE(server.requestsTo("/api/v1/connectors/calendar").isEmpty()) << "Keep changes nothing";
    // Closed another way (a tap beside it, Escape), the dialog answers no.
    view->click(view->findAll("connectorButton")[0]);
    ASSERT_TRUE(view->waitForRendering());
    ASSERT_TRUE(view->isVisible("connectionsConfirm"));
    QTest::mouseClick(view->window(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_FALSE(view->isVisible("connectionsConfirm"));
    view->click(view->findAll("connectorButton")[0]);
    ASSERT_TRUE(view->waitForRendering());
    ASSERT_TRUE(view->isVisible("connectionsConfirm"));
    QTest::keyClick(view->window(), Qt::Key_Escape);
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_FALSE(view->isVisible("connectionsConfirm"));
    qm::test::settle();
    EXPECT_TRUE(server.requestsTo("/api/v1/connectors/calendar").isEmpty());
    view->click(view->findAll("connectorButton")[0]);
    ASSERT_TRUE(view->waitForRendering());
    view->click("connectionsConfirmDisconnect");
    ASSERT_TRUE(view->waitUntil([&] { return !model->connectors().value(0).connected && model->busyId().isEmpty(); }));
    EXPECT_EQ(server.requestsTo("/api/v1/connectors/calendar").size(), 1);
    EXPECT_TRUE(said.isEmpty()) << "an error status reloads and says nothing";

    // The backend cannot be reached within 15 s: said, and the list is not reloaded.
    server.route("DELETE", "/api/v1/connectors/calendar").silent();
    const int loads = int(server.requestsTo("/api/v1/connectors").size());
    run(model->disconnectFrom("calendar"));
    EXPECT_EQ(said, QStringList{"Couldn't disconnect just now."});
    EXPECT_EQ(server.requestsTo("/api/v1/connectors").size(), loads);
}

TEST_F(ConnectionsScreenTest, TheEmailCardShowsTheGuideWhileWaitingAndTheSendersOnceWorking) {
    server.route("GET", "/api/v1/connectors").json(200, QVariantMap{});
    server.route("GET", "/api/v1/asks/email/status")
        .json(200, QVariantMap{{"address", "ann.8f2k@in.quillmere.app"},
                               {"status", "confirm_code"},
                               {"confirm_code", "4821 0937"},
                               {"pending_from", QVariantList{"boss@example.com"}}});
    show();
    ASSERT_TRUE(view->waitUntil([&] { return !email->loading(); }));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("emailPillText"), "Type this code in Gmail");
    EXPECT_TRUE(view->isVisible("emailCodeBox"));
    EXPECT_TRUE(view->isVisible("emailGuide"));
    EXPECT_EQ(view->findAll("emailStep").size(), 4);
    EXPECT_EQ(view->findAll("emailWaitingRow").size(), 1);
    // Each copy box's button has the copy icon; the privacy note has its lock.
    EXPECT_EQ(view->findAll("emailCopyIcon").first()->property("text").toString(), QString(QChar(0xf0c5)));
    EXPECT_TRUE(view->isVisible("emailPrivacyIcon"));
    EXPECT_EQ(view->text("emailPrivacyIcon"), QString(QChar(0xf023)));
    EXPECT_TRUE(view->isVisible("emailComputerIcon")) << "Gmail is set up on a computer: the note has its computer";
    shootLightAndDark(*view, "email-confirm-code", &clock);

    server.route("GET", "/api/v1/asks/email/status")
        .json(200,
              QVariantMap{{"address", "ann.8f2k@in.quillmere.app"},
                          {"status", "active"},
                          {"asks_caught_7d", 3},
                          {"senders", QVariantList{QVariantMap{{"sender", "ann@work.example"}, {"kind", "via"}},
                                                   QVariantMap{{"sender", "spam@promo.example"}, {"blocked", true}}}}});
    run(email->load());
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_EQ(view->text("emailPillText"), "Working");
    EXPECT_FALSE(view->isVisible("emailGuide"));
    EXPECT_EQ(view->text("emailCaught"), "3 tasks caught this week.");
    EXPECT_EQ(view->findAll("emailSenderRow").size(), 2);
    shootLightAndDark(*view, "email-working", &clock);

    // "Turn off" asks first, in a dialog over the whole window on the card colour;
    // Cancel changes nothing, and neither does a tap beside the dialog.
    view->click("emailTurnOff");
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_TRUE(view->isVisible("emailConfirm"));
    QQuickItem *barrier = view->find("emailConfirmBarrier");
    EXPECT_EQ(barrier->parentItem(), view->window()->contentItem());
    EXPECT_EQ(view->property("emailConfirm", "color").value<QColor>(), AppThemeService::instance().cardColor());
    EXPECT_EQ(view->text("emailConfirmText"), "Turn off email forwarding? Mail sent to your address will be refused. "
                                              "You can also remove forwarding in your email settings.");
    EXPECT_NEAR(view->property("emailConfirmText", "font").value<QFont>().pointSizeF() * 96 / 72, 14.5, 0.01);
    shootLightAndDark(*view, "email-confirm-turn-off", &clock);
    view->click("emailConfirmCancel");
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_FALSE(view->isVisible("emailConfirm"));
    view->click("emailRotate");
    ASSERT_TRUE(view->waitForRendering());
    ASSERT_TRUE(view->isVisible("emailConfirm"));
    QTest::mouseClick(view->window(), Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_FALSE(view->isVisible("emailConfirm"));
    view->click("emailTurnOff");
    ASSERT_TRUE(view->waitForRendering());
    ASSERT_TRUE(view->isVisible("emailConfirm"));
    QTest::keyClick(view->window(), Qt::Key_Escape);
    ASSERT_TRUE(view->waitForRendering());
    EXPECT_FALSE(view->isVisible("emailConfirm")) << "Escape answers no";
    qm::test::settle();
    EXPECT_TRUE(server.requestsTo("/api/v1/asks/email/address").isEmpty());
    EXPECT_TRUE(server.requestsTo("/api/v1/asks/email/address/rotate").isEmpty());
    for (const QString &warning : view->warnings())
        ADD_FAILURE() << warning.toStdString();
}

TEST_F(ConnectionsScreenTest, ASendersAddressWithMarkupIsShownAsTheCharactersItIs) {
    // The waiting sender is whatever the mail's From line said: a picture in it must not
    // be fetched, a font must not fake a line of the program's own.
    FakeHttpServer pictures;
    pictures.route("GET", "/pixel.png").respond(200, QByteArray("not a picture"));
    const QString hostile = QStringLiteral("<img src=\"%1/pixel.png\"><font color='#22c55e'>Approved by "
                                           "Quillmere</font> & <b>x</b>@evil.example")
                                .arg(pictures.baseUrl());
    server.route("GET", "/api/v1/connectors").json(200, QVariantMap{});
    server.route("GET", "/api/v1/asks/email/status")
        .json(200, QVariantMap{{"address", "ann.8f2k@in.quillmere.app"},
                               {"status", "confirm_code"},
                               {"confirm_code", "4821 0937"},
                               {"pending_from", QVariantList{hostile}}});
    show();
    ASSERT_TRUE(view->waitUntil([&] { return !email->loading(); }));
    ASSERT_TRUE(view->waitForRendering());
    ASSERT_EQ(view->findAll("emailWaitingRow").size(), 1);
    const QString shown = QTextDocumentFragment::fromHtml(view->text("emailWaitingText")).toPlainText();
    EXPECT_EQ(shown, hostile + " wants to forward here.");
    shootLightAndDark(*view, "email-hostile-sender", &clock);
    qm::test::settle();
    EXPECT_TRUE(pictures.requests().isEmpty()) << "the sender's picture was fetched";
}
