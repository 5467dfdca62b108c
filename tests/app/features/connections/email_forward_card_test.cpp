// The e-mail forwarding card's state against a scripted backend on 127.0.0.1 on the
// virtual clock: how the status reads (state, pill, code, caught count, senders), the
// confirmation-link check, the messages of failed calls, the poll's 5 s and 30 s, one
// action at a time, blocks and allows shown at once and rolled back on a refusal, the
// copied mark and the stored provider.

#include "features/connections/email_forward_card.h"

#include "core/api_client.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/virtual_clock.h"

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

namespace {

class EmailForwardCardTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8()); }
    void TearDown() override {
        card.reset();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
    }
    void make() {
        EmailForwardHooks hooks = EmailForwardHooks::defaults();
        hooks.storedProvider = [this] { return stored; };
        hooks.storeProvider = [this](const QString &key) { stored = key; };
        hooks.copy = [this](const QString &text) {
            copied << text;
            return true;
        };
        hooks.openUrl = [this](const QUrl &url) { opened << url; };
        card = std::make_unique<EmailForwardCardModel>(hooks);
    }
    // A card whose status object is the given answer.
    void withStatus(const QVariantMap &status) {
        server.route("GET", "/api/v1/asks/email/status").json(200, status);
        make();
        run(card->load());
    }
    template <class T>
    T run(QCoro::Task<T> task) {
        return await(std::move(task), &clock, AwaitOptions{10000, 120'000, 0});
    }
    void advance(qint64 ms) {
        clock.advance(ms);
        qm::test::settle();
        clock.runDue();
        qm::test::settle();
    }

    VirtualClock clock;
    ScopedClock useClock{&clock};
    FakeHttpServer server;
    std::optional<QString> stored;
    QStringList copied;
    QList<QUrl> opened;
    std::unique_ptr<EmailForwardCardModel> card;
};

} // namespace

TEST(EmailForwardRules, TheConfirmationLinkMustBeYahoosOwnAndSecure) {
    struct Case {
        const char *link;
        bool ok;
    };
    const Case cases[] = {{"https://mail.yahoo.com/confirm?x=1", true},
                          {"  https://login.yahoo.co.jp/c  ", true},
                          {"https://yahoo.com", true},
                          {"http://mail.yahoo.com/confirm", false},
                          {"https://yahoo.com.evil.example/c", false},
                          {"https://evilyahoo.com/c", false},
                          {"https://mail.yahoo.com@evil.example/c", false},
                          {"javascript:alert(1)", false},
                          {"", false}};
    for (const Case &c : cases)
        EXPECT_EQ(EmailForwardCardModel::isYahooLink(c.link), c.ok) << c.link;
}

TEST(EmailForwardRules, AFailedCallSaysWhatTheBackendSaid) {
    struct Case {
        int status;
        QByteArray body;
        const char *message;
    };
    const QString detail241(241, 'd');
    const Case cases[] = {
        {401, R"({"statusMessage":"no"})", "Sign in to set up email forwarding."},
        {500, R"({"statusMessage":"Down for a moment","detail":"x"})", "Down for a moment"},
        {500, R"({"detail":"Too many addresses","message":"m"})", "Too many addresses"},
        {500, R"({"message":"Try later"})", "Try later"},
        {500, R"({"statusMessage":"","detail":5,"message":"Third"})", "Third"},
        {500, "{\"detail\":\"" + detail241.toUtf8() + "\"}", "Something went wrong. Please try again."},
        {404, "not json", "Something went wrong. Please try again."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EmailForwardCardModel::failureMessage(c.status, c.body), QString::fromUtf8(c.message))
            << c.body.data();
}

TEST_F(EmailForwardCardTest, TheStatusReadsAsTheCardShowsIt) {
    struct Case {
        const char *what;
        QVariantMap status;
        const char *provider;
        const char *state;
        const char *pill;
        const char *colour;
        qint64 poll;
    };
    const QList<Case> cases = {
        {"nothing", {}, "gmail", "not_set", "Not set up", "muted", 30'000},
        {"an address, no status, Gmail",
         {{"address", " a@in.example "}},
         "gmail",
         "waiting_for_gmail",
         "Waiting for Gmail",
         "amber",
         5000},
        {"an address, no status, Outlook",
         {{"address", "a@in.example"}},
         "outlook",
         "waiting_for_gmail",
         "Waiting for your first email",
         "amber",
         5000},
        {"a code",
         {{"address", "a@x"}, {"status", "confirm_code"}, {"confirm_code", " 1234 "}},
         "gmail",
         "confirm_code",
         "Type this code in Gmail",
         "cyan",
         5000},
        {"a code without one",
         {{"address", "a@x"}, {"status", "confirm_code"}},
         "gmail",
         "confirm_code",
         "Waiting for Gmail",
         "amber",
         5000},
        {"a link",
         {{"address", "a@x"}, {"status", "confirm_link"}, {"confirm_link", "http://yahoo.com"}},
         "gmail",
         "confirm_link",
         "Finish in Yahoo",
         "cyan",
         5000},
        {"working", {{"address", "a@x"}, {"status", "active"}}, "gmail", "active", "Working", "green", 30'000},
        {"confirmed", {{"address", "a@x"}, {"status", "confirmed"}}, "gmail", "confirmed", "Working", "green", 30'000},
        {"paused", {{"address", "a@x"}, {"status", "paused"}}, "gmail", "paused", "Paused", "muted", 30'000},
        {"something new",
         {{"address", "a@x"}, {"status", "migrating"}},
         "gmail",
         "migrating",
         "Not set up",
         "muted",
         30'000},
    };
    for (const Case &c : cases) {
        withStatus(c.status);
        card->pickProvider(c.provider);
        EXPECT_EQ(card->state(), c.state) << c.what;
        EXPECT_EQ(card->pill().value("text"), c.pill) << c.what;
        EXPECT_EQ(card->pill().value("colour"), c.colour) << c.what;
        EXPECT_EQ(card->pollInterval(), c.poll) << c.what;
    }
    withStatus({{"address", "a@x"}, {"status", "confirm_link"}, {"confirm_link", "http://yahoo.com"}});
    EXPECT_FALSE(card->confirmLink()) << "not secure: no button";
    withStatus({{"address", "a@x"}, {"status", "confirm_link"}, {"confirm_link", "https://mail.yahoo.com/v"}});
    EXPECT_EQ(card->confirmLink(), QUrl("https://mail.yahoo.com/v"));
}

TEST_F(EmailForwardCardTest, CaughtCountsAndSendersAreReadStrictly) {
    struct Case {
        QVariant caught;
        qint64 count;
    };
    const Case cases[] = {{1, 1}, {2.7, 2}, {0, 0}, {0.5, 0}, {-3, 0}, {"4", 0}, {QVariant(), 0}};
    for (const Case &c : cases) {
        withStatus({{"address", "a@x"}, {"status", "active"}, {"asks_caught_7d", c.caught}});
        EXPECT_EQ(card->caught(), c.count) << c.caught.toString().toStdString();
    }
    withStatus({{"address", "a@x"},
                {"pending_from", QVariantList{"ann@x", QVariant::fromValue(nullptr), "  ", "bob@x"}},
                {"senders", QVariantList{QVariantMap{{"sender", "c@x"}, {"kind", "via"}}, QVariantMap{{"kind", "via"}},
                                         QVariantMap{{"sender", " "}}, "d@x"}}});
    EXPECT_EQ(card->pending(), (QStringList{"ann@x", "bob@x"}));
    ASSERT_EQ(card->senders().size(), 1);
    EXPECT_EQ(card->senders()[0].toMap().value("sender"), "c@x");
}

TEST_F(EmailForwardCardTest, ThePollAsksEveryFiveSecondsWhileConfirmingElseThirty) {
    server.route("GET", "/api/v1/asks/email/status")
        .json(200, QVariantMap{{"address", "a@x"}, {"status", "confirm_code"}});
    make();
    card->start();
    ASSERT_TRUE(waitUntil([&] { return !card->loading(); }));
    const auto asked = [&] { return server.requestsTo("/api/v1/asks/email/status").size(); };
    EXPECT_EQ(asked(), 1);
    advance(4999);
    EXPECT_EQ(asked(), 1);
    advance(1);
    ASSERT_TRUE(waitUntil([&] { return asked() == 2; }));
    server.route("GET", "/api/v1/asks/email/status").json(200, QVariantMap{{"address", "a@x"}, {"status", "active"}});
    advance(5000);
    ASSERT_TRUE(waitUntil([&] { return asked() == 3; }));
    advance(29'999);
    EXPECT_EQ(asked(), 3);
    advance(1);
    ASSERT_TRUE(waitUntil([&] { return asked() == 4; }));
    // A quiet load that fails changes nothing.
    server.route("GET", "/api/v1/asks/email/status").json(500, QVariantMap{{"detail", "down"}});
    advance(30'000);
    ASSERT_TRUE(waitUntil([&] { return asked() == 5; }));
    EXPECT_EQ(card->state(), "active");
    EXPECT_EQ(card->loadError(), "");
}

TEST_F(EmailForwardCardTest, WithoutAnAddressThePollLoadsNothing) {
    server.route("GET", "/api/v1/asks/email/status").json(200, QVariantMap{});
    make();
    card->start();
    ASSERT_TRUE(waitUntil([&] { return !card->loading(); }));
    advance(90'000);
    EXPECT_EQ(server.requestsTo("/api/v1/asks/email/status").size(), 1);
}

TEST_F(EmailForwardCardTest, TheFirstLoadsFailureIsShownWithItsMessage) {
    server.route("GET", "/api/v1/asks/email/status").json(401, QVariantMap{});
    make();
    run(card->load());
    EXPECT_EQ(card->loadError(), "Sign in to set up email forwarding.");
    server.route("GET", "/api/v1/asks/email/status")
        .json(404, QVariantMap{{"statusMessage", "E-mail forwarding is not served by Quillmere on this computer"}});
    run(card->load());
    EXPECT_EQ(card->loadError(), "E-mail forwarding is not served by Quillmere on this computer");
    server.route("GET", "/api/v1/asks/email/status").silent();
    run(card->load());
    EXPECT_EQ(card->loadError(), "Couldn't reach Quillmere. Check your connection and try again.")
        << "after 30 s without an answer";
}

TEST_F(EmailForwardCardTest, ABlockShowsAtOnceAndARefusalPutsItBack) {
    withStatus({{"address", "a@x"},
                {"status", "active"},
                {"senders",
                 QVariantList{QVariantMap{{"sender", "c@x"}, {"blocked", false}}, QVariantMap{{"sender", "d@x"}}}}});
    server.route("POST", "/api/v1/asks/email/block-sender").json(403, QVariantMap{{"detail", "Not yours"}}).delayed(50);
    auto blocking = card->block("c@x", true);
    EXPECT_TRUE(card->busy());
    EXPECT_EQ(card->senders()[0].toMap().value("blocked"), true) << "shown at once";
    auto second = card->decide("d@x", true);
    run(std::move(second));
    EXPECT_TRUE(server.requestsTo("/api/v1/asks/email/allow-sender").isEmpty()) << "one action at a time";
    run(std::move(blocking));
    EXPECT_EQ(card->senders()[0].toMap().value("blocked"), false) << "put back";
    EXPECT_EQ(card->actionError(), "Not yours");
    EXPECT_EQ(server.requestsTo("/api/v1/asks/email/block-sender")[0].jsonMap(),
              (QVariantMap{{"sender", "c@x"}, {"block", true}}));

    server.route("POST", "/api/v1/asks/email/block-sender")
        .json(200,
              QVariantMap{{"status",
                           QVariantMap{{"senders", QVariantList{QVariantMap{{"sender", "c@x"}, {"blocked", true}}}}}}});
    run(card->block("c@x", true));
    EXPECT_EQ(card->actionError(), "");
    EXPECT_EQ(card->senders().size(), 1) << "the backend's answer is absorbed";
    EXPECT_EQ(card->state(), "active") << "other keys are kept";
}

TEST_F(EmailForwardCardTest, AllowingASenderTakesItOffTheWaitingList) {
    withStatus({{"address", "a@x"}, {"pending_from", QVariantList{"ann@x", "bob@x", "ann@x"}}});
    server.route("POST", "/api/v1/asks/email/allow-sender").json(500, QVariantMap{});
    run(card->decide("ann@x", true));
    EXPECT_EQ(card->pending(), (QStringList{"ann@x", "bob@x", "ann@x"})) << "refused: back as it was";
    EXPECT_EQ(card->actionError(), "Something went wrong. Please try again.");
    server.route("POST", "/api/v1/asks/email/allow-sender").json(200, QVariantMap{});
    server.route("GET", "/api/v1/asks/email/status")
        .json(200, QVariantMap{{"address", "a@x"}, {"pending_from", QVariantList{"bob@x"}}});
    run(card->decide("ann@x", false));
    EXPECT_EQ(card->pending(), QStringList{"bob@x"});
    EXPECT_EQ(server.requestsTo("/api/v1/asks/email/allow-sender").last().jsonMap(),
              (QVariantMap{{"sender", "ann@x"}, {"allow", false}}));
}

TEST_F(EmailForwardCardTest, GettingRotatingAndTurningOffTheAddress) {
    withStatus({});
    server.route("POST", "/api/v1/asks/email/address").json(200, QVariantMap{{"address", "new@in.example"}});
    server.route("GET", "/api/v1/asks/email/status")
        .json(200, QVariantMap{{"address", "new@in.example"}, {"status", "waiting_for_gmail"}});
    run(card->getAddress());
    EXPECT_EQ(card->address(), "new@in.example");
    EXPECT_EQ(server.requestsTo("/api/v1/asks/email/address")[0].jsonMap(), QVariantMap());
    server.route("POST", "/api/v1/asks/email/address/rotate").json(200, QVariantMap{{"address", "next@in.example"}});
    server.route("GET", "/api/v1/asks/email/status").json(500, QVariantMap{});
    run(card->rotate());
    EXPECT_EQ(card->address(), "next@in.example");
    server.route("DELETE", "/api/v1/asks/email/address").json(200, QVariantMap{});
    run(card->turnOff());
    EXPECT_EQ(card->state(), "not_set") << "the status is emptied, so the card offers an address again";
}

TEST_F(EmailForwardCardTest, TheCopiedMarkMovesAndGoesAfterItsTime) {
    withStatus({{"address", "a@x"}, {"status", "confirm_code"}, {"confirm_code", "9876"}});
    card->copy("a@x", "addr");
    EXPECT_EQ(card->copiedKey(), "addr");
    advance(1000);
    card->copy("9876", "code");
    EXPECT_EQ(card->copiedKey(), "code");
    advance(1799);
    EXPECT_EQ(card->copiedKey(), "code");
    advance(1);
    EXPECT_EQ(card->copiedKey(), "");
    EXPECT_EQ(copied, (QStringList{"a@x", "9876"}));
}

TEST_F(EmailForwardCardTest, TheStoredProviderIsUsedOnlyWhenItIsOneOfTheFive) {
    server.route("GET", "/api/v1/asks/email/status").json(200, QVariantMap{});
    stored = "hotmail";
    make();
    card->start();
    EXPECT_EQ(card->provider(), "gmail");
    stored = "icloud";
    make();
    card->start();
    EXPECT_EQ(card->provider(), "icloud");
    card->pickProvider("yahoo");
    EXPECT_EQ(stored, "yahoo");
    card->pickProvider("nothing");
    EXPECT_EQ(card->provider(), "yahoo");
    qm::test::settle();
}
