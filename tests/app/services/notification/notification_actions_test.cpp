// What a click on a desktop toast's button does: quick actions and typed replies
// reported to a scripted main backend on 127.0.0.1 with the toast's kept data, the
// notice when the backend does not take an answer, link buttons, a due card's "Done"
// and "In 1 hour" on the embedded document store, and which addresses may be opened.
#include "services/notification/notification_service.h"

#include "core/api_client.h"
#include "features/loops/model/time/loop_time.h"
#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/documents/document_store.h"
#include "platform/platform.h"
#include "services/loops/loops_repository.h"
#include "services/notification/local_notifications.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include "app/services/notification/opened_links.h"

#include <QDesktopServices>
#include <QUrl>

#include <gtest/gtest.h>

using namespace qm;

namespace {

class NotificationActionsTest : public test::StoreTest {
protected:
    void SetUp() override {
        awaitOptions.idleRealMs = 200;
        qputenv(ApiClient::kBaseUrlEnvVar, backend.baseUrl().toUtf8());
        NotificationService::resetForTests();
        LocalNotifications::instance().resetForTests();
        QDesktopServices::setUrlHandler("https", &links, "open");
        NotificationService::ToastSide side;
        side.dataForToast = [this](const QString &key) -> std::optional<QVariantMap> {
            if (!kept.contains(key))
                return std::nullopt;
            return kept.value(key);
        };
        side.linkActionFor = [](const QString &argument, const std::optional<QVariantMap> &data) {
            std::optional<QVariantMap> found;
            if (!data)
                return found;
            const QString action = argument.section(':', 0, 0);
            for (const QVariant &entry : data->value("links").toList())
                if (entry.toMap().value("id") == action)
                    found = entry.toMap();
            return found;
        };
        side.surfaceApp = [this]() -> QCoro::Task<void> {
            ++surfaced;
            co_return;
        };
        side.openActivityCard = [this](const QString &card) { openedCards << card; };
        NotificationService::setToastSide(side);
    }
    void TearDown() override {
        QDesktopServices::unsetUrlHandler("https");
        NotificationService::resetForTests();
        LocalNotifications::instance().resetForTests();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        StoreTest::TearDown();
    }
    void activate(const QString &argument, const QVariantMap &inputs = {},
                  const std::optional<QString> &payload = std::nullopt) {
        run(NotificationService::handleToastActivation(argument, payload, inputs));
    }
    QList<test::RecordedRequest> reports() const { return backend.requestsTo(NotificationService::kActionPath); }
    void waitForReports(int n) {
        ASSERT_TRUE(test::waitUntil([&] { return reports().size() >= n; }));
    }
    QString card(const QVariantMap &data) {
        const QString path = "users/" + uid + "/loops/lp_card01";
        run(platform::Platform::instance().documents().set(platform::DocumentStore::doc(path), data));
        return path;
    }
    QVariantMap doc(const QString &path) {
        return run(platform::Platform::instance().documents().get(platform::DocumentStore::doc(path))).data;
    }

    test::FakeHttpServer backend;
    test::OpenedLinks links;
    QHash<QString, QVariantMap> kept;
    int surfaced = 0;
    QStringList openedCards;
    QString uid;
};

} // namespace

TEST_F(NotificationActionsTest, ATypedReplyIsReportedWithTheToastsKeptData) {
    uid = signIn("replies@example.com");
    backend.route("POST", NotificationService::kActionPath).json(200, QVariantMap{{"ok", true}});
    kept.insert("f1", {{"loop_id", "lp_card01"},
                       {"question_id", "q7"},
                       {"conversationId", "c_1"},
                       {"action_labels", QString(R"({"reply_input":"Answer"})")}});

    activate("reply_input:f1", {{"reply_input", "   "}}); // nothing typed: nothing sent
    activate("reply_input:f1", {{"reply_input", "  on my way "}});
    waitForReports(1);
    ASSERT_EQ(reports().size(), 1);
    const test::RecordedRequest sent = reports().first();
    EXPECT_EQ(sent.jsonMap(), (QVariantMap{{"notification_id", "f1"},
                                           {"action_id", "reply_input"},
                                           {"user_id", uid},
                                           {"input_text", "on my way"},
                                           {"loop_id", "lp_card01"},
                                           {"question_id", "q7"},
                                           {"action_label", "Answer"}}));
    EXPECT_TRUE(sent.header("authorization").startsWith("Bearer ")) << sent.header("authorization").toStdString();
    EXPECT_EQ(surfaced, 0); // quick actions leave the window as it is
    EXPECT_TRUE(LocalNotifications::instance().active().isEmpty());
}

TEST_F(NotificationActionsTest, QuickActionsTakeTheirLabelFromTheEnvelopeAndOmitEmptyKeys) {
    uid = signIn("quick@example.com");
    backend.route("POST", NotificationService::kActionPath).json(200, QVariantMap{}).json(200, QVariantMap{});
    kept.insert("f2", {{"interactive", QString(R"({"actions":[{"id":"qr_yes","label":"Yes please"}]})")}});
    activate("qr_yes:f2");
    activate("react_love:unknown"); // nothing kept for this toast
    waitForReports(2);
    EXPECT_EQ(
        reports()[0].jsonMap(),
        (QVariantMap{
            {"notification_id", "f2"}, {"action_id", "qr_yes"}, {"user_id", uid}, {"action_label", "Yes please"}}));
    EXPECT_EQ(reports()[1].jsonMap(),
              (QVariantMap{{"notification_id", "unknown"}, {"action_id", "react_love"}, {"user_id", uid}}));
}

TEST_F(NotificationActionsTest, AnAnswerTheBackendDoesNotTakeIsAnnouncedSoItCanBeGivenAgain) {
    uid = signIn("refused@example.com");
    backend.route("POST", NotificationService::kActionPath)
        .json(404, QVariantMap{{"detail", " Not Found "}})
        .json(500, QVariantMap{})
        .json(404, QVariantMap{});
    struct Case {
        NotificationActionReport report;
        bool announced;
        QString body;
        QString route;
    };
    NotificationActionReport approval{"approve", "approval_9", {}, {}, {}, {}, "c_2"};
    NotificationActionReport typed{"reply_input", "f3", QString("hi"), {}, {}, {}, {}};
    NotificationActionReport reaction{"react_miss", "f4", {}, {}, {}, {}, {}};
    const QList<Case> cases{{approval, true, "Not Found", "approvals"},
                            {typed, true, "Tap to open it and answer again.", ""},
                            {reaction, false, "", ""}};
    for (const Case &c : cases) {
        LocalNotifications::instance().resetForTests();
        EXPECT_FALSE(run(NotificationService::reportActionToServer(c.report)));
        const auto &shown = LocalNotifications::instance().active();
        ASSERT_EQ(shown.size(), c.announced ? 1 : 0) << c.report.actionId.toStdString();
        if (!c.announced)
            continue;
        EXPECT_EQ(shown.first().title, "Couldn't send your answer");
        EXPECT_EQ(shown.first().text, c.body);
        if (!c.route.isEmpty()) {
            const QVariantMap payload = json::decodeMap(shown.first().payload.toUtf8()).value_or(QVariantMap());
            EXPECT_EQ(payload.value("route"), c.route);
            EXPECT_EQ(payload.value("conversationId"), "c_2");
        }
    }
}

TEST_F(NotificationActionsTest, WithoutASignedInAccountNothingIsSentAndAnAnswerIsAnnounced) {
    signOutIfSignedIn(); // an earlier test's session is kept in the product folder
    NotificationActionReport report{"ans_a", "f5", {}, {}, {}, {}, {}};
    EXPECT_FALSE(run(NotificationService::reportActionToServer(report))); // waits five virtual seconds
    EXPECT_TRUE(backend.requests().isEmpty());
    ASSERT_EQ(LocalNotifications::instance().active().size(), 1);
    EXPECT_EQ(LocalNotifications::instance().active().first().title, "Couldn't send your answer");
}

// The sign-in service the report waits on goes while it waits (the platform's services
// were made anew): the report ends unsent and told, and reads nothing of the service
// that went.
TEST_F(NotificationActionsTest, ASignInServiceThatGoesWhileAReportWaitsLeavesItUnsent) {
    signOutIfSignedIn();
    NotificationActionReport report{"ans_b", "f6", {}, {}, {}, {}, {}};
    auto reporting = NotificationService::reportActionToServer(report);
    platform::EmbeddedAuthOptions options;
    options.folder = dir.filePath("auth-after");
    options.deliversSms = false;
    options.passwordIterations = test::kTestPasswordIterations;
    platform::Platform::instance().setAuth(std::make_shared<platform::EmbeddedAuth>(options));
    EXPECT_FALSE(run(std::move(reporting)));
    EXPECT_TRUE(backend.requests().isEmpty());
    ASSERT_EQ(LocalNotifications::instance().active().size(), 1);
    EXPECT_EQ(LocalNotifications::instance().active().first().title, "Couldn't send your answer");
}

// A sign-in that comes while a report waits sends it, and the wait's time limit goes
// with the wait: nothing of it is left on the clock.
TEST_F(NotificationActionsTest, ASignInWhileAReportWaitsSendsItAndLeavesNoTimer) {
    signOutIfSignedIn();
    backend.route("POST", NotificationService::kActionPath).json(200, QVariantMap{});
    const int idle = clock.pendingTimers();
    NotificationActionReport report{"qr_late", "f7", {}, {}, {}, {}, {}};
    auto reporting = NotificationService::reportActionToServer(report);
    uid = signIn("late@example.com");
    EXPECT_TRUE(run(std::move(reporting)));
    ASSERT_EQ(reports().size(), 1);
    EXPECT_EQ(reports().first().jsonMap().value("user_id"), uid);
    EXPECT_EQ(clock.pendingTimers(), idle) << "next timer in " << clock.msUntilNextTimer() << " ms";
}

TEST_F(NotificationActionsTest, LinkButtonsAreReportedThenOpenTheirCardOrAnAllowedAddress) {
    uid = signIn("links@example.com");
    backend.route("POST", NotificationService::kActionPath)
        .json(200, QVariantMap{})
        .json(200, QVariantMap{})
        .json(200, QVariantMap{});
    const QVariantList linksOfToast{
        QVariantMap{{"id", "see"}, {"label", "See it"}, {"route", "open_card"}, {"card_id", "lp_abcdef12"}},
        QVariantMap{{"id", "web"}, {"label", "Read"}, {"type", "deeplink"}, {"url", "https://docs.example.com/a"}},
        QVariantMap{{"id", "bad"}, {"label", "Bad"}, {"type", "deeplink"}, {"url", "http://plain.example.com"}}};
    kept.insert("f6", {{"links", linksOfToast}});
    activate("see:f6");
    EXPECT_EQ(openedCards, QStringList{"lp_abcdef12"});
    activate("web:f6");
    activate("bad:f6");
    waitForReports(3);
    EXPECT_EQ(links.urls, QStringList{"https://docs.example.com/a"}); // the plain address is refused
    EXPECT_EQ(reports()[1].jsonMap().value("action_label"), "Read");
    EXPECT_TRUE(test::waitUntil([&] { return surfaced == 1; }));
}

TEST_F(NotificationActionsTest, ABodyClickBringsTheWindowForwardAndReportsItWasOpened) {
    uid = signIn("body@example.com");
    backend.route("POST", NotificationService::kActionPath).json(200, QVariantMap{});
    activate("", {}, QString(R"({"notification_id":"n_1","route":"chat"})"));
    waitForReports(1);
    EXPECT_EQ(reports().first().jsonMap().value("action_id"), "opened");
    EXPECT_EQ(surfaced, 1);
    activate("", {}, QString("not json")); // surfaced, nothing reported
    activate("", {}, std::nullopt);
    EXPECT_EQ(surfaced, 3);
    EXPECT_EQ(reports().size(), 1);
}

TEST_F(NotificationActionsTest, ADueCardIsMarkedDoneOrMovedOnAnHour) {
    uid = signIn("cards@example.com");
    const QDateTime now = Clock::instance().now();
    const QString due = LoopTime::textOf(now.addSecs(600));
    const QString path = card({{"text", "Water the plants"},
                               {"state", "fired"},
                               {"due_at", due},
                               {"next_fire_at", due},
                               {"last_fired_at", LoopTime::textOf(now)},
                               {"run", QVariantMap{{"status", "needs_input"}}}});
    activate("loop_snooze:lp_card01");
    QVariantMap stored = doc(path);
    EXPECT_EQ(stored.value("next_fire_at"), LoopTime::textOf(now.addSecs(600 + 3600)));
    EXPECT_EQ(stored.value("due_at"), stored.value("next_fire_at"));
    EXPECT_EQ(stored.value("state"), "scheduled");
    EXPECT_EQ(stored.value("has_time"), true);
    EXPECT_EQ(stored.value("snoozed_from"), due);
    EXPECT_TRUE(isNull(stored.value("last_fired_at")));

    activate("loop_done:lp_card01");
    stored = doc(path);
    EXPECT_EQ(stored.value("state"), "done");
    EXPECT_EQ(stored.value("closed_at"), LoopTime::textOf(now));
    EXPECT_TRUE(isNull(stored.value("next_fire_at")));
    EXPECT_EQ(stored.value("run").toMap().value("status"), "done");

    // An overdue card moves an hour from now; a missing card and an empty id do nothing.
    card({{"state", "fired"}, {"due_at", LoopTime::textOf(now.addSecs(-7200))}});
    activate("loop_snooze:lp_card01");
    EXPECT_EQ(doc(path).value("due_at"), LoopTime::textOf(now.addSecs(3600)));
    activate("loop_done:lp_missing1");
    activate("loop_done:");
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST(NotificationLinks, OnlyWebMailAndPhoneAddressesMayBeOpened) {
    struct Case {
        QString link;
        bool allowed;
    };
    const QList<Case> cases{{"https://example.com/a?b=1", true},
                            {"  https://example.com  ", true},
                            {"HTTPS://example.com", false},
                            {"http://example.com", false},
                            {"https://localhost/x", false},
                            {"https://user@example.com/", false},
                            {"https://example.com/a b", false},
                            {"https://example.com/<x>", false},
                            {"file:///etc/passwd", false},
                            {"javascript:alert(1)", false},
                            {"mailto:someone@example.com", true},
                            {"tel:+4912345678", true},
                            {"tel:12345", false},
                            {"tel:+49-123456", false},
                            {"", false},
                            {"https://example.com/" + QString(981, 'a'), false},
                            {"https://example.com/" + QString(980, 'a'), true}};
    for (const Case &c : cases)
        EXPECT_EQ(NotificationService::isAllowedLink(c.link), c.allowed) << c.link.left(60).toStdString();

    // An action without its own address opens the data's only for the route "open_url".
    const QVariantMap data{{"url", "https://example.com/page"}};
    EXPECT_EQ(NotificationService::linkFor({{"route", "open_url"}}, data), "https://example.com/page");
    EXPECT_EQ(NotificationService::linkFor({{"route", "journal"}}, data), std::nullopt);
    EXPECT_EQ(NotificationService::linkFor({{"url", " https://b.example.org "}}, std::nullopt),
              "https://b.example.org");
}
