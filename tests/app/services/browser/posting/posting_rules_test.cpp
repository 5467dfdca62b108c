#include "services/browser/linkedin_sponsor_browser.h"
#include "services/browser/posting/account_sessions.h"
#include "services/browser/posting/posting_flow_steps.h"
#include "services/browser/social_post/posting_flow.h"
#include "services/browser/social_post_browser.h"

#include "foundation/clock.h"
#include "foundation/values.h"
#include "platform/platform.h"
#include "support/await.h"
#include "support/memory_secure_store.h"
#include "support/store_test.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace qm;
using namespace qm::test;

TEST(PosterFrame, AvatarOfAndAvatarIdOfReadWhosePostItIs) {
    struct Case {
        QVariantMap args;
        QString avatar;
        QString id;
    };
    const QList<Case> cases{
        {{{"avatar", "  Nova "}, {"avatar_id", " a1 "}}, QStringLiteral("Nova"), QStringLiteral("a1")},
        {{{"avatar", "Nova"}, {"avatar_id", "a1"}, {"isolated", true}}, QString(), QString()},
        {{{"avatar", "Nova"}, {"avatar_id", "a1"}, {"isolated", "true"}}, QStringLiteral("Nova"), QStringLiteral("a1")},
        {{{"avatar", "Nova"}, {"avatar_id", "a1"}, {"isolated", 1}}, QStringLiteral("Nova"), QStringLiteral("a1")},
        {{{"avatar", "Nova"}, {"avatar_id", "a1"}, {"isolated", false}}, QStringLiteral("Nova"), QStringLiteral("a1")},
        {{{"avatar_id", "a1"}}, QString(), QString()},
        {{}, QString(), QString()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SocialPostBrowser::avatarOf(c.args), c.avatar);
        EXPECT_EQ(SocialPostBrowser::avatarIdOf(c.args), c.id);
    }
}

TEST(PosterFrame, ChainedJobsRunOneAfterAnotherAndAFailureDoesNotBreakTheChain) {
    VirtualClock clock;
    ScopedClock useClock(&clock);
    SocialPostBrowser &poster = SocialPostBrowser::instance(); // the one poster of the process
    poster.resetForTests();
    QStringList order;
    const auto job = [&](QString name, qint64 ms, bool fail) {
        return poster.chained<QVariantMap>(
            [&order, name, ms, fail]() -> QCoro::Task<QVariantMap> {
                order << name + QStringLiteral(" start");
                auto waiting = delay(ms);
                co_await std::move(waiting);
                order << name + QStringLiteral(" end");
                if (fail)
                    throw std::runtime_error("the page went away");
                co_return QVariantMap{{QStringLiteral("ok"), true}};
            },
            [](const QString &text) {
                return QVariantMap{{QStringLiteral("ok"), false},
                                   {QStringLiteral("error"), QStringLiteral("Posting failed: ") + text}};
            });
    };
    auto first = job(QStringLiteral("first"), 5000, true);
    auto second = job(QStringLiteral("second"), 10, false);
    auto both = [](QCoro::Task<QVariantMap> a, QCoro::Task<QVariantMap> b) -> QCoro::Task<QVariantList> {
        auto bWaiting = std::move(b);
        const QVariantMap ra = co_await std::move(a);
        const QVariantMap rb = co_await std::move(bWaiting);
        co_return QVariantList{ra, rb};
    };
    const QVariantList results = await(both(std::move(first), std::move(second)), &clock);
    EXPECT_EQ(order, (QStringList{"first start", "first end", "second start", "second end"}));
    EXPECT_EQ(results.at(0).toMap().value("error").toString(), QStringLiteral("Posting failed: the page went away"));
    EXPECT_TRUE(results.at(1).toMap().value("ok").toBool());
}

TEST(PostingTabs, TheSocialTabPatternAndSites) {
    struct Case {
        const char *address;
        bool social;
        const char *site;
    };
    const QList<Case> cases{
        {"about:blank", true, ""},
        {"https://x.com/home", true, "x.com"},
        {"https://twitter.com", true, "twitter.com"},
        {"https://www.linkedin.com/feed/", true, "linkedin.com"},
        {"https://m.facebook.com:443/x", true, "facebook.com"},
        {"https://studio.youtube.com?x=1", true, "youtube.com"},
        {"https://old.reddit.com#top", true, "reddit.com"},
        {"https://x.com.evil.example/", false, "evil.example"},
        {"http://x.com/home", false, "x.com"},
        {"https://www.instagram.community/", false, "instagram.community"},
        {"https://example.org/x.com", false, "example.org"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SocialPostBrowser::socialTab(QString::fromLatin1(c.address)), c.social) << c.address;
        EXPECT_EQ(SocialPostBrowser::site(QString::fromLatin1(c.address)), QString::fromLatin1(c.site)) << c.address;
    }
    EXPECT_EQ(SocialPostBrowser::laneOf(QString()), QStringLiteral("post"));
    EXPECT_EQ(SocialPostBrowser::laneOf(QStringLiteral("Nova")), QStringLiteral("post:Nova"));
}

TEST(PostingSignIn, SignInWallsAreKnownByTheTabsAddress) {
    struct Case {
        const char *address;
        const char *platform;
    };
    const QList<Case> cases{
        {"https://x.com/i/flow/login?redirect=1", "x"},
        {"https://twitter.com/logout", "x"},
        {"https://x.com/i/jf/onboarding", "x"},
        {"https://x.com/home", ""},
        {"https://www.instagram.com/accounts/login/", "instagram"},
        {"https://www.instagram.com/accounts/emailsignup/", "instagram"},
        {"https://business.facebook.com/business/loginpage/", "facebook"},
        {"https://www.facebook.com/checkpoint/1", "facebook"},
        {"https://www.linkedin.com/authwall?x", "linkedin"},
        {"https://www.linkedin.com/feed/", ""},
        {"https://accounts.google.com/v3/signin", "youtube"},
        {"https://www.reddit.com/account/login/", "reddit"},
        {"http://www.reddit.com/login/", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SocialPostBrowser::signInPlatformOf(QString::fromLatin1(c.address)), QString::fromLatin1(c.platform))
            << c.address;
    // Every sign-in page is a wall of its own platform.
    for (const QString &platform : SocialPostBrowser::platforms())
        EXPECT_EQ(SocialPostBrowser::signInPlatformOf(SocialPostBrowser::signInPage(platform)), platform);
    EXPECT_TRUE(SocialPostBrowser::signedOutText(QStringLiteral("Please Sign In Again")));
    EXPECT_TRUE(SocialPostBrowser::signedOutText(QStringLiteral("your session has expired")));
    EXPECT_FALSE(SocialPostBrowser::signedOutText(QStringLiteral("the composer did not show")));
    EXPECT_EQ(SocialPostBrowser::label(QStringLiteral("linkedin")), QStringLiteral("LinkedIn"));
    EXPECT_EQ(SocialPostBrowser::label(QStringLiteral("mastodon")), QStringLiteral("mastodon"));
}

TEST(PostingSteps, TheStepScriptCarriesTheRoutinesArgumentsStateAndIndex) {
    const QString script =
        SocialPostBrowser::stepScript(QStringLiteral("R"), {{"caption", "hi \"you\""}}, {}, QStringLiteral("x"), 2);
    EXPECT_EQ(script, QStringLiteral("R\nconst A = {\"caption\":\"hi \\\"you\\\"\"}; const S = {};\nreturn await "
                                     "ROUTINES[\"x\"].steps[2][1](browser, A, S);"));
    EXPECT_EQ(SocialPostBrowser::listingScript(QStringLiteral("R"), QStringLiteral("x_check")),
              QStringLiteral("R\nreturn ROUTINES[\"x_check\"].steps.map(s => s[0]);"));
}

TEST(PostingSteps, TheStepValueOfARunResult) {
    const auto run = [](const QVariant &structured) {
        return QVariantMap{{"ok", true}, {"result", QVariantMap{{"structuredContent", structured}}}};
    };
    struct Case {
        QVariantMap result;
        QVariantMap value;
    };
    const QList<Case> cases{
        {run(QVariantMap{{"ok", true}, {"value", QVariantMap{{"ok", true}, {"done", true}}}}),
         {{"ok", true}, {"done", true}}},
        {QVariantMap{{"ok", true}, {"result", QVariantMap{}}},
         {{"ok", false}, {"error", "BrowserOS returned no result."}}},
        {run(QVariantMap{{"ok", false}, {"error", "boom"}}), {{"ok", false}, {"error", "boom"}}},
        {run(QVariantMap{{"ok", false}}), {{"ok", false}, {"error", "The step threw an error."}}},
        {run(QVariantMap{{"ok", true}, {"value", 3}}), {{"ok", false}, {"error", "The step returned nothing."}}},
        {QVariantMap{{"ok", false}, {"error", "gone"}, {"needsUser", true}},
         {{"ok", false}, {"error", "gone"}, {"needsUser", true}}},
        {QVariantMap{{"ok", false}}, {{"ok", false}, {"error", "BrowserOS call failed."}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SocialPostBrowser::stepValue(c.result), c.value) << json::encode(c.result).constData();
}

TEST(PostingSteps, BrowserOsFailureAndLostPagePatterns) {
    EXPECT_TRUE(SocialPostBrowser::browserOsDown(QStringLiteral("Connection Refused")));
    EXPECT_TRUE(SocialPostBrowser::browserOsDown(QStringLiteral("HTTP 503 from the server")));
    EXPECT_FALSE(SocialPostBrowser::browserOsDown(QStringLiteral("code 5031")));
    EXPECT_TRUE(SocialPostBrowser::browserOsLinkLost(QStringLiteral("CDP not connected")));
    EXPECT_TRUE(SocialPostBrowser::browserOsNoWindow(QStringLiteral("No browser window available")));
    EXPECT_TRUE(SocialPostBrowser::pageGone(QStringLiteral("Page 12 is closed")));
    EXPECT_TRUE(SocialPostBrowser::pageGone(QStringLiteral("No page with id 3")));
    EXPECT_FALSE(SocialPostBrowser::pageGone(QStringLiteral("the composer did not show")));
}

class AccountVaultTest : public PlatformResetTest {
protected:
    void SetUp() override {
        store = std::make_shared<MemorySecureStore>();
        platform::Platform::instance().setSecureStore(store);
        QDir(AccountSessions::folder()).removeRecursively();
    }
    void TearDown() override {
        QDir(AccountSessions::folder()).removeRecursively();
        PlatformResetTest::TearDown();
    }
    std::shared_ptr<MemorySecureStore> store;
    AccountSessions sessions;
    const QVariantList cookies{QVariantMap{{"name", "sessionid"}, {"value", "s3cret"}, {"domain", ".instagram.com"}}};
};

TEST(AccountSessionKeys, OneAccountWhateverItsLeadingMarksAndCase) {
    EXPECT_EQ(AccountSessions::keyOf(QStringLiteral("X"), QStringLiteral("@Someone")), QStringLiteral("x:someone"));
    EXPECT_EQ(AccountSessions::keyOf(QStringLiteral("x"), QStringLiteral("SOMEONE")), QStringLiteral("x:someone"));
    EXPECT_EQ(AccountSessions::keyOf(QStringLiteral("reddit"), QStringLiteral("/u/Poster")),
              QStringLiteral("reddit:poster"));
    EXPECT_EQ(AccountSessions::keyOf(QStringLiteral("reddit"), QStringLiteral("u/poster")),
              QStringLiteral("reddit:poster"));
    EXPECT_EQ(AccountSessions::fileOf(QStringLiteral("x:someone")),
              AccountSessions::fileOf(AccountSessions::keyOf("x", "@someone")));
    EXPECT_FALSE(
        QFileInfo(AccountSessions::fileOf(QStringLiteral("reddit:poster"))).fileName().contains(QLatin1Char('=')));
}

TEST_F(AccountVaultTest, ASessionIsSealedOwnerOnlyAndReadsBack) {
    await(sessions.store(QStringLiteral("instagram:nova"), cookies));
    const QString file = AccountSessions::fileOf(QStringLiteral("instagram:nova"));
    QFile sealed(file);
    ASSERT_TRUE(sealed.open(QIODevice::ReadOnly));
    const QByteArray bytes = sealed.readAll();
    EXPECT_FALSE(bytes.contains("s3cret"));
    EXPECT_EQ(bytes.size(), 12 + json::encode(cookies).size() + 16);
    EXPECT_EQ(QFileInfo(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    EXPECT_EQ(QFileInfo(AccountSessions::folder()).permissions() & (QFileDevice::ExeGroup | QFileDevice::ExeOther), 0);
    EXPECT_EQ(QByteArray::fromBase64(store->values.value(AccountSessions::kVaultKeyName).toLatin1()).size(), 32);
    EXPECT_EQ(await(sessions.load(QStringLiteral("instagram:nova"))), std::optional<QVariantList>(cookies));
    // A fresh nonce every write.
    await(sessions.store(QStringLiteral("instagram:nova"), cookies));
    QFile again(file);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_NE(again.readAll().left(12), bytes.left(12));
}

TEST_F(AccountVaultTest, AShortFileAWrongKeyOrAlteredBytesReadAsNoSession) {
    await(sessions.store(QStringLiteral("x:nova"), cookies));
    const QString file = AccountSessions::fileOf(QStringLiteral("x:nova"));
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray good = in.readAll();
    in.close();
    const auto write = [&](const QByteArray &bytes) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    };
    write(good.left(27));
    EXPECT_FALSE(await(sessions.load(QStringLiteral("x:nova"))));
    QByteArray altered = good;
    altered[14] = char(altered[14] ^ 0x01);
    write(altered);
    EXPECT_FALSE(await(sessions.load(QStringLiteral("x:nova"))));
    write(good);
    EXPECT_TRUE(await(sessions.load(QStringLiteral("x:nova"))));
    // Another vault key (the secure store wiped at sign-out, a key made anew).
    store->values.clear();
    EXPECT_FALSE(await(sessions.load(QStringLiteral("x:nova"))));
    EXPECT_FALSE(await(sessions.load(QStringLiteral("x:nobody"))));
    // A list is the only content a session holds.
    await(sessions.store(QStringLiteral("x:nova"), cookies));
    EXPECT_TRUE(await(sessions.load(QStringLiteral("x:nova"))));
}

TEST_F(AccountVaultTest, ASavedBrowserSignInCountsOnlyWhenItReadsBack) {
    const PostingSteps steps = postingBrowserSteps();
    ASSERT_TRUE(steps.hasSavedSignIn);
    EXPECT_FALSE(await(steps.hasSavedSignIn(QStringLiteral("instagram"))));
    await(AccountSessions::instance().store(QStringLiteral("instagram:#browser"), cookies));
    EXPECT_TRUE(await(steps.hasSavedSignIn(QStringLiteral("instagram"))));
    const QString file = AccountSessions::fileOf(QStringLiteral("instagram:#browser"));
    QFile in(file);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray damaged = in.readAll();
    in.close();
    damaged[damaged.size() - 1] = char(damaged[damaged.size() - 1] ^ 0x01);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(damaged);
    out.close();
    // The file is still there, but it no longer opens: no sign-in to post with.
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_FALSE(await(steps.hasSavedSignIn(QStringLiteral("instagram"))));
    // A vault key made anew (the old one gone) cannot read the old session either.
    await(AccountSessions::instance().store(QStringLiteral("instagram:#browser"), cookies));
    store->values.clear();
    EXPECT_FALSE(await(steps.hasSavedSignIn(QStringLiteral("instagram"))));
}

TEST_F(AccountVaultTest, OpeningAPageWithoutBrowserOsAsksThePersonToConnectIt) {
    const QVariantMap page = await(sessions.openPage(QStringLiteral("x"), QStringLiteral("nova")));
    EXPECT_FALSE(page.value("ok").toBool());
    EXPECT_TRUE(page.value("needsUser").toBool());
    EXPECT_EQ(page.value("error").toString(), QStringLiteral("BrowserOS is not connected on this computer."));
}

TEST(LinkedInSponsorWords, StepWordsAndGiveUpWords) {
    const QList<QPair<const char *, const char *>> words{
        {"link", "Opening your post"},
        {"open", "Opening LinkedIn Campaign Manager"},
        {"report", "Finding your post"},
        {"send", "Asking LinkedIn to sponsor your post"},
        {"copy", "Getting the approval link"},
        {"auto", "Approving it as you"},
        {"add", "Adding your post to the campaign"},
        {"Add", "Working in LinkedIn"},
    };
    for (const auto &[step, text] : words)
        EXPECT_EQ(LinkedInSponsorBrowser::stepWords(QString::fromLatin1(step)), QString::fromLatin1(text)) << step;
    EXPECT_EQ(LinkedInSponsorBrowser::giveUpWords(QStringLiteral("123"), QStringLiteral("The Add button never showed")),
              QStringLiteral("call ads_management confirm_personal_post {\"campaign_id\": \"123\", \"give_up\": true} "
                             "(the empty paused campaign is removed, nothing was spent). Then tell the person in at "
                             "most two short sentences, in plain words, close to: \"The Add button never showed. So I "
                             "couldn't add your post to the ad; I removed the empty campaign, and nothing was spent.\" "
                             "Nothing else: no ids, no links, no code, no guesses about why."));
    EXPECT_TRUE(LinkedInSponsorBrowser::giveUpWords(QString(), QStringLiteral("Stopped!"))
                    .contains(QStringLiteral("{\"give_up\": true}")));
    EXPECT_TRUE(LinkedInSponsorBrowser::giveUpWords(QString(), QStringLiteral("Stopped!"))
                    .contains(QStringLiteral("\"Stopped! So I")));
    EXPECT_TRUE(LinkedInSponsorBrowser::giveUpWords(QString(), QStringLiteral("  "))
                    .contains(QStringLiteral("\"LinkedIn's page didn't show what was needed")));
}
