// Sponsoring the person's own LinkedIn post: the post links the tool takes, its
// argument checks, the approval card it needs before a step that changes something,
// its answers with the takeover of a stuck step, and the spend refusals that hold the
// agent's own browser steps in Campaign Manager, as tables; and the tool itself
// against the embedded backend (which holds no approval cards) and a scripted one.

#include "services/browser/browser_tools.h"
#include "services/browser/linkedin_sponsor_browser.h"
#include "services/browser/social_post_browser.h"

#include "core/api_client.h"
#include "platform/backend/server/embedded_backend.h"
#include "support/fake_http_server.h"
#include "support/store_test.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace qm;

namespace {

using Sponsor = LinkedInSponsorBrowser;

QVariantMap goodArgs(const QString &step) {
    return {{"step", step},
            {"avatar_id", "av1"},
            {"account_id", "urn:li:sponsoredAccount:5001"},
            {"campaign_id", "7002"},
            {"post_url", "https://www.linkedin.com/posts/ada_harbour-activity-123?utm_source=share#top"}};
}

} // namespace

TEST(LinkedInSponsorLinks, PostLinksTakeTheirNormalFormOrNone) {
    const struct {
        const char *link;
        const char *normal; // empty: refused
    } cases[] = {
        {"https://www.linkedin.com/posts/ada_harbour-activity-123",
         "https://www.linkedin.com/posts/ada_harbour-activity-123"},
        {"  https://www.linkedin.com/posts/ada_harbour/  ", "https://www.linkedin.com/posts/ada_harbour"},
        {"https://www.linkedin.com/posts/ada_harbour?utm_source=share&x=1#c",
         "https://www.linkedin.com/posts/ada_harbour"},
        {"https://de.linkedin.com/posts/ada_harbour", "https://www.linkedin.com/posts/ada_harbour"},
        {"https://LinkedIn.com/posts/Ada_Harbour", "https://www.linkedin.com/posts/Ada_Harbour"},
        {"www.linkedin.com/posts/ada_harbour", "https://www.linkedin.com/posts/ada_harbour"},
        {"linkedin.com/posts/ada_harbour", "https://www.linkedin.com/posts/ada_harbour"},
        {"https://lnkd.in/p/eQk2-x_9", "https://lnkd.in/p/eQk2-x_9"},
        {"lnkd.in/p/eQk2", "https://lnkd.in/p/eQk2"},
        {"http://www.linkedin.com/posts/ada_harbour", ""},
        {"https://www.linkedin.com/feed/update/urn:li:activity:123/", ""},
        {"https://www.linkedin.com/posts/urn%3Ali%3Aactivity%3A123", ""},
        {"https://www.linkedin.com/in/ada-lovelace/", ""},
        {"https://lnkd.in/eQk2", ""},
        {"https://www.linkedin.com/posts/ada/harbour", ""},
        {"https://www.linkedin.com.evil.test/posts/ada_harbour", ""},
        {"https://evil.test/?u=https://www.linkedin.com/posts/ada", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        const std::optional<QString> normal = Sponsor::normalizePostUrl(QString::fromUtf8(c.link));
        EXPECT_EQ(normal.value_or(QString()), QString::fromUtf8(c.normal)) << c.link;
    }
    const struct {
        const char *link;
        bool consent;
    } consents[] = {
        {"https://www.linkedin.com/sponsorship-permissions?consentId=123456", true},
        {"  https://www.linkedin.com/sponsorship-permissions?consentId=1  ", true},
        {"https://www.linkedin.com/sponsorship-permissions?consentId=123&x=1", false},
        {"https://linkedin.com/sponsorship-permissions?consentId=123", false},
        {"https://www.linkedin.com/sponsorship-permissions?consentId=", false},
        {"https://www.LinkedIn.com/sponsorship-permissions?consentId=1", false},
    };
    for (const auto &c : consents)
        EXPECT_EQ(Sponsor::isConsentUrl(QString::fromUtf8(c.link)), c.consent) << c.link;
    EXPECT_EQ(Sponsor::digits(QStringLiteral(" urn:li:sponsoredCampaign:7002 ")), "7002");
    EXPECT_EQ(Sponsor::digits(QStringLiteral("7002")), "7002");
    EXPECT_EQ(Sponsor::digits(7002), "7002");
    EXPECT_EQ(Sponsor::digits(QStringLiteral("urn:li:x:70a2")), "");
    EXPECT_EQ(Sponsor::digits(QStringLiteral("7002:")), "");
    EXPECT_EQ(Sponsor::snake(QStringLiteral("needsUser")), "needs_user");
    EXPECT_EQ(Sponsor::snake(QStringLiteral("signIn")), "sign_in");
}

TEST(LinkedInSponsorLinks, ArgumentChecksNameWhatIsMissing) {
    const QString idsText =
        "account_id and campaign_id are needed: use browser_steps.args from ads_management promote_media.";
    const QString postText = "post_url must be the post's own link from \"Copy link to post\" "
                             "(https://www.linkedin.com/posts/... or https://lnkd.in/...). A feed/update link does not "
                             "work.";
    const QString avatarText =
        "avatar_id is needed for this step: use browser_steps.args from ads_management promote_media.";
    const QString consentText = "approve needs consent_url: the link the \"request\" step returned "
                                "(https://www.linkedin.com/sponsorship-permissions?consentId=...).";
    const auto with = [](const QString &step, const QVariantMap &changes, const QStringList &drop = {}) {
        QVariantMap args = goodArgs(step);
        for (const QString &key : drop)
            args.remove(key);
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            args.insert(it.key(), it.value());
        return args;
    };
    const struct {
        const char *name;
        QString step;
        QVariantMap args;
        QString error; // empty: may go on
    } cases[] = {
        {"an unknown step", "launch", with("launch", {}), "step must be one of: find, request, approve, attach."},
        {"find as it is", "find", with("find", {}), ""},
        {"find without an avatar", "find", with("find", {}, {"avatar_id"}), ""},
        {"a prefixed campaign id", "request", with("request", {{"campaign_id", "urn:li:sponsoredCampaign:7002"}}), ""},
        {"a campaign id that is not digits", "request", with("request", {{"campaign_id", "urn:li:x:70a2"}}), idsText},
        {"no account id", "find", with("find", {}, {"account_id"}), idsText},
        {"a feed link", "find", with("find", {{"post_url", "https://www.linkedin.com/feed/update/urn:li:activity:1"}}),
         postText},
        {"a plain http link", "find", with("find", {{"post_url", "http://www.linkedin.com/posts/ada"}}), postText},
        {"request without an avatar", "request", with("request", {{"avatar_id", "  "}}), avatarText},
        {"attach without an avatar", "attach", with("attach", {}, {"avatar_id"}), avatarText},
        {"approve without a consent link", "approve", with("approve", {}), consentText},
        {"approve with more after the digits", "approve",
         with("approve", {{"consent_url", "https://www.linkedin.com/sponsorship-permissions?consentId=12&a=b"}}),
         consentText},
        {"approve without www", "approve",
         with("approve", {{"consent_url", "https://linkedin.com/sponsorship-permissions?consentId=12"}}), consentText},
        {"approve with its link", "approve",
         with("approve", {{"consent_url", "https://www.linkedin.com/sponsorship-permissions?consentId=12"}}), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Sponsor::checkArgs(c.step, c.args).value_or(QString()), c.error) << c.name;

    const QVariantMap routine = Sponsor::routineArgs(
        with("approve", {{"consent_url", " https://www.linkedin.com/sponsorship-permissions?consentId=12 "},
                         {"author_name", "  Ada  "}}));
    EXPECT_EQ(routine, (QVariantMap{{"account", "5001"},
                                    {"campaign", "7002"},
                                    {"postUrl", "https://www.linkedin.com/posts/ada_harbour-activity-123"},
                                    {"consentUrl", "https://www.linkedin.com/sponsorship-permissions?consentId=12"},
                                    {"authorName", "Ada"}}));
    EXPECT_FALSE(Sponsor::routineArgs(goodArgs("find")).contains("consentUrl"));
    EXPECT_EQ(Sponsor::routineFor("attach").value_or(QString()), "linkedin_sponsor_attach");
    EXPECT_FALSE(Sponsor::changesSomething("find"));
    EXPECT_TRUE(Sponsor::changesSomething("request"));
}

TEST(LinkedInSponsorLinks, OnlyTheApprovedCardOfThisCampaignAndPostLetsAStepGoOn) {
    const QVariantMap args = goodArgs("attach");
    const QString noCard = "Nothing was done on LinkedIn: no approved card names this campaign for your own post";
    const QString makeIt = ". Make the ad with ads_management promote_media first; its card is the yes.";
    const struct {
        const char *name;
        QVariantMap card;
        QString refusal; // empty: may go on
    } cases[] = {
        {"the same card",
         {{"approved", true},
          {"account_id", "5001"},
          {"campaign_id", "urn:li:sponsoredCampaign:7002"},
          {"post_url", "https://de.linkedin.com/posts/ada_harbour-activity-123/"}},
         ""},
        {"another post",
         {{"approved", true},
          {"account_id", "5001"},
          {"campaign_id", "7002"},
          {"post_url", "https://www.linkedin.com/posts/ada_other?x=1"}},
         "Nothing was done on LinkedIn: the approved card is for the post https://www.linkedin.com/posts/ada_other, "
         "not this one."},
        {"another campaign",
         {{"approved", true},
          {"account_id", "urn:li:sponsoredAccount:5001"},
          {"campaign_id", "urn:li:sponsoredCampaign:9"},
          {"post_url", "https://www.linkedin.com/posts/ada_harbour-activity-123"}},
         "Nothing was done on LinkedIn: the approved card is for ad account urn:li:sponsoredAccount:5001, campaign "
         "urn:li:sponsoredCampaign:9, not this one."},
        {"not approved, with a message",
         {{"approved", false}, {"message", "  The card is still waiting  "}},
         noCard + " (The card is still waiting)" + makeIt},
        {"an unreadable backend",
         {{"ok", false}, {"error", "server returned 404"}},
         noCard + " (server returned 404)" + makeIt},
        {"approved as a text is not approved", {{"approved", "true"}}, noCard + makeIt},
        {"nothing at all", {}, noCard + makeIt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Sponsor::grantRefusal(c.card, args).value_or(QString()), c.refusal) << c.name;
}

TEST(LinkedInSponsorLinks, AnswersSayWhatToDoNextAndAStuckStepCarriesItsTakeover) {
    const QVariantMap args = goodArgs("attach");
    // Success, step by step.
    const QVariantMap found =
        Sponsor::answer("find", {{"ok", true}, {"found", true}, {"approved", true}, {"rows", 2}}, args);
    EXPECT_EQ(found.value("next"), "It is approved: run step \"attach\".");
    EXPECT_EQ(found.value("rows"), 2);
    EXPECT_EQ(Sponsor::answer("find", {{"ok", true}}, args).value("next"),
              "It is not approved yet: run step \"request\".");
    const QVariantMap requested = Sponsor::answer(
        "request", {{"ok", true}, {"consentUrl", "https://www.linkedin.com/sponsorship-permissions?consentId=4"}},
        args);
    EXPECT_EQ(requested.value("requested"), true);
    EXPECT_EQ(requested.value("already_requested"), false);
    EXPECT_EQ(
        requested.value("next"),
        "Run step \"approve\" with consent_url \"https://www.linkedin.com/sponsorship-permissions?consentId=4\".");
    EXPECT_EQ(Sponsor::answer("request", {{"ok", true}, {"approved", true}}, args).value("next"),
              "It is already approved: run step \"attach\".");
    const QVariantMap other =
        Sponsor::answer("approve", {{"ok", true}, {"notAuthor", true}, {"signedInAs", "Bo"}}, args);
    EXPECT_EQ(other.value("approved"), false);
    EXPECT_EQ(other.value("signed_in_as"), "Bo");
    EXPECT_EQ(Sponsor::answer("approve", {{"ok", true}, {"autoApprove", true}}, args).value("auto_approve_future"),
              true);
    const QVariantMap attached = Sponsor::answer("attach", {{"ok", true}, {"attached", true}, {"adsInSet", 1}}, args);
    EXPECT_EQ(attached.value("ads_in_set"), 1);
    EXPECT_TRUE(attached.value("next").toString().startsWith(
        "Now call ads_management confirm_personal_post {\"campaign_id\": \"7002\"}"));

    // The person has to act first: no give-up line.
    const QVariantMap signedOut = Sponsor::answer(
        "attach", {{"ok", false}, {"needsUser", true}, {"signIn", "linkedin"}, {"error", "Signed out"}}, args);
    EXPECT_EQ(signedOut.value("needs_user"), true);
    EXPECT_EQ(signedOut.value("sign_in"), "linkedin");
    EXPECT_FALSE(signedOut.contains("if_it_cannot_be_finished"));
    // Any other failure gives up in plain words.
    const QVariantMap failed = Sponsor::answer("attach", {{"ok", false}, {"error", "No rows"}}, args);
    EXPECT_TRUE(failed.value("if_it_cannot_be_finished")
                    .toString()
                    .startsWith("If it cannot be finished: call ads_management confirm_personal_post {\"campaign_id\": "
                                "\"7002\", \"give_up\": true}"));
    EXPECT_TRUE(failed.value("if_it_cannot_be_finished").toString().contains("\"No rows. So I couldn't"));

    // Stuck on an open page.
    const QVariantMap stuck = Sponsor::answer("attach",
                                              {{"ok", false},
                                               {"stuck", true},
                                               {"step", "add"},
                                               {"error", "The Add button never showed"},
                                               {"url", "https://www.linkedin.com/campaignmanager/accounts/5001"},
                                               {"saw", "an empty list"},
                                               {"pageId", 12}},
                                              args);
    EXPECT_EQ(stuck.value("stopped_at"), "add");
    EXPECT_EQ(stuck.value("page_id"), 12);
    const QStringList lines = stuck.value("takeover").toString().split('\n');
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines.at(0), "The \"attach\" step stopped at \"add\": The Add button never showed");
    EXPECT_EQ(lines.at(1), "Its page is still open: https://www.linkedin.com/campaignmanager/accounts/5001 (BrowserOS "
                           "page 12).");
    EXPECT_EQ(lines.at(2), "It saw: an empty list.");
    EXPECT_TRUE(lines.at(3).endsWith("Then call ads_management confirm_personal_post {\"campaign_id\": \"7002\"} to "
                                     "check it."));
    EXPECT_TRUE(lines.at(4).startsWith("Your browseros-neo calls reach that page as they are: start with snapshot on "
                                       "page 12."));
    EXPECT_TRUE(lines.at(8).startsWith("Limits: only campaign 7002 in ad account 5001, only the post "
                                       "https://www.linkedin.com/posts/ada_harbour-activity-123. Never press Launch"));
    // Without a page: neither the open page line nor the browseros-neo line.
    const QVariantMap bare =
        Sponsor::answer("request", {{"ok", false}, {"stuck", true}, {"error", "Nothing to press"}}, args);
    const QString rules = bare.value("takeover").toString();
    EXPECT_EQ(rules.split('\n').size(), 6);
    EXPECT_TRUE(rules.startsWith("The \"request\" step stopped at \"request\": Nothing to press"));
    EXPECT_FALSE(rules.contains("Its page is still open"));
    EXPECT_FALSE(rules.contains("browseros-neo"));
    EXPECT_TRUE(rules.contains("Then call linkedin_sponsor_browser step \"request\" again with the same arguments"));
    EXPECT_TRUE(bare.value("page_id").isNull());
}

TEST(LinkedInSponsorSpend, LaunchBudgetAndBidAreRefusedOnlyInCampaignManager) {
    const QString cm = "https://www.linkedin.com/campaignmanager/accounts/5001/campaigns/7002";
    const struct {
        const char *name;
        const char *tool;
        QVariantMap args;
        QString page;
        const char *target;
        bool refused;
    } cases[] = {
        {"Launch", "act", {}, cm, "button \"Launch\"", true},
        {"launch in any case", "click", {}, cm, "LAUNCH campaign", true},
        {"Review & Launch", "act", {}, cm, "button \"Review  &  Launch\"", true},
        {"Launched is a word of its own", "act", {}, cm, "button \"Launched campaigns\"", false},
        {"edit daily budget", "act", {}, cm, "Edit daily budget", true},
        {"lifetime budget", "act", {}, cm, "link \"Lifetime budget\"", true},
        {"budget only further on", "act", {}, cm, "Show budget", false},
        {"bid", "act", {}, cm, "Bid", true},
        {"bids", "act", {}, cm, "tab \"Bids\"", true},
        {"bidding", "act", {}, cm, "Bidding", true},
        {"bid strategy", "act", {}, cm, "Bid strategy", true},
        {"one of several targets", "act", {}, cm, "Next | button \"Launch\"", true},
        {"elsewhere on LinkedIn", "act", {}, "https://www.linkedin.com/feed/", "button \"Launch\"", false},
        {"another site", "act", {}, "https://ads.example.com/campaignmanager", "Launch", false},
        {"snapshot is never refused", "snapshot", {}, cm, "Launch", false},
        {"navigate is never refused", "navigate", {{"url", cm}}, cm, "Budget", false},
        {"an address in the arguments is Campaign Manager", "act", {{"url", cm}}, "", "button \"Launch\"", true},
        {"a script naming a budget",
         "evaluate_script",
         {{"code", "document.querySelector('#budget').value=9"}},
         cm,
         "",
         true},
        {"a run naming a bid", "run", {{"script", "setBidding(3)"}}, cm, "", false},
        {"a run naming the word bid", "run", {{"script", "set bid to 3"}}, cm, "", true},
        {"a quoted launch in a script", "run", {{"code", "click(\"Launch campaign\")"}}, cm, "", true},
        {"budget only inside a link",
         "run",
         {{"code", "go('https://www.linkedin.com/campaignmanager/budget/1')"}},
         cm,
         "",
         false},
        {"a script without spend words", "run", {{"code", "return document.title"}}, cm, "", false},
    };
    for (const auto &c : cases) {
        const std::optional<QString> refusal =
            Sponsor::spendControlRefusal(QString::fromUtf8(c.tool), c.args, c.page, QString::fromUtf8(c.target));
        EXPECT_EQ(refusal.has_value(), c.refused) << c.name;
        if (refusal) {
            EXPECT_TRUE(refusal->startsWith("Refused: in LinkedIn Campaign Manager the agent never presses Launch"))
                << c.name;
        }
    }
    const struct {
        const char *app;
        const char *tool;
        bool takeover;
        bool refused;
    } scripts[] = {
        {"BrowserOS", "evaluate", true, true},
        {"browseros-neo", " Run ", true, true},
        {"BrowserOS", "evaluate_script", false, false},
        {"Chrome", "evaluate", true, false},
        {"BrowserOS", "act", true, false},
    };
    for (const auto &c : scripts)
        EXPECT_EQ(Sponsor::takeoverScriptRefusal(c.app, c.tool, c.takeover).has_value(), c.refused)
            << c.app << " " << c.tool;
}

namespace {

class LinkedInSponsorToolTest : public test::StoreTest {
protected:
    // The backend answers on its own thread, in real time: the clock moves only after 300 ms of quiet.
    LinkedInSponsorToolTest() { awaitOptions = test::AwaitOptions{10000, 24LL * 3600 * 1000, 300}; }
    void SetUp() override {
        // An agent browser that is installed but never comes up: the tool is offered, and
        // a routine finds no browser to post from.
        qputenv("QUILLMERE_AGENT_CHROME", "/bin/true");
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        SocialPostBrowser::instance().resetForTests();
        signIn(QStringLiteral("sponsor_") + test::currentTestName().toLower() + QStringLiteral("@example.com"));
    }
    void TearDown() override {
        SocialPostBrowser::instance().resetForTests();
        ApiClient::setEmbeddedBaseUrl(QString());
        backend.reset();
        qunsetenv(ApiClient::kBaseUrlEnvVar);
        qunsetenv("QUILLMERE_AGENT_CHROME");
        signOutIfSignedIn();
        StoreTest::TearDown();
    }
    QVariantMap callTool(const QVariantMap &args) {
        progress.clear();
        const DeviceToolResult result = run(
            BrowserTools::linkedinSponsorBrowser(args, [this](const QVariantMap &report) { progress.append(report); }));
        EXPECT_TRUE(result.ok) << result.error.toStdString();
        return result.result;
    }

    std::unique_ptr<platform::EmbeddedBackend> backend;
    QList<QVariantMap> progress;
};

} // namespace

TEST_F(LinkedInSponsorToolTest, TheEmbeddedBackendHoldsNoApprovalCardSoNothingIsDoneInTheBrowser) {
    backend = std::make_unique<platform::EmbeddedBackend>();
    ApiClient::setEmbeddedBaseUrl(backend->baseUrl());
    for (const char *step : {"request", "attach"}) {
        const QVariantMap answer = callTool(goodArgs(step));
        EXPECT_EQ(answer.value("ok"), false) << step;
        EXPECT_EQ(answer.value("step"), step);
        EXPECT_EQ(answer.value("refused"), "not_approved") << step;
        EXPECT_EQ(answer.value("error"),
                  "Nothing was done on LinkedIn: no approved card names this campaign for your own post (server "
                  "returned 404). Make the ad with ads_management promote_media first; its card is the yes.")
            << step;
        EXPECT_TRUE(progress.isEmpty()) << step;
    }
    // Bad arguments go nowhere, not even to the backend.
    QVariantMap feed = goodArgs("find");
    feed.insert("post_url", "https://www.linkedin.com/feed/update/urn:li:activity:1");
    const QVariantMap refused = callTool(feed);
    EXPECT_EQ(refused.value("ok"), false);
    EXPECT_TRUE(refused.value("error").toString().startsWith("post_url must be the post's own link"));
}

TEST_F(LinkedInSponsorToolTest, TheCardIsAskedForTheCampaignAndAvatarAndFindAsksNothing) {
    test::FakeHttpServer server;
    qputenv(ApiClient::kBaseUrlEnvVar, server.baseUrl().toUtf8());
    server.route("GET", "/api/ads/linkedin/member-post/7002")
        .json(200, QVariantMap{{"approved", true},
                               {"account_id", "5001"},
                               {"campaign_id", "7002"},
                               {"post_url", "https://www.linkedin.com/posts/ada_other"}});
    QVariantMap args = goodArgs(" Request ");
    args.insert("avatar_id", " av 1&x ");
    const QVariantMap answer = callTool(args);
    EXPECT_EQ(answer.value("step"), "request");
    EXPECT_EQ(answer.value("refused"), "not_approved");
    EXPECT_EQ(answer.value("error"), "Nothing was done on LinkedIn: the approved card is for the post "
                                     "https://www.linkedin.com/posts/ada_other, not this one.");
    const QList<test::RecordedRequest> asked = server.requestsTo("/api/ads/linkedin/member-post/7002");
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(QUrlQuery(asked.first().query).queryItemValue("avatar_id", QUrl::FullyDecoded), "av 1&x");

    // "find" changes nothing: no card is asked, and the routine runs, here without a
    // posting browser, which the person has to mend first.
    const QVariantMap find = callTool(goodArgs("find"));
    EXPECT_EQ(server.requestsTo("/api/ads/linkedin/member-post/7002").size(), 1);
    EXPECT_EQ(find.value("ok"), false);
    EXPECT_EQ(find.value("step"), "find");
    EXPECT_EQ(find.value("needs_user"), true);
    EXPECT_EQ(find.value("error"), SocialPostBrowser::noBrowserReason());
    EXPECT_FALSE(find.contains("if_it_cannot_be_finished"));
}
