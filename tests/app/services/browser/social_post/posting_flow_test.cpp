// The posting flow over scripted browser steps: the checks before any step, a lost page
// started over, a failure at or after "submit", retries, a saved sign-in put back once,
// the posting ledger, and the media downloaded (https only, a plain extension, a size
// cap) into a folder removed when the post ends.

#include "foundation/values.h"
#include "services/browser/social_post/posting_flow.h"
#include "social_post_test_support.h"
#include "support/fake_http_server.h"

#include <QFileInfo>

using namespace qm;
using qm::test::SocialPostTest;

namespace {

class PostingFlowTest : public SocialPostTest {
protected:
    void SetUp() override {
        SocialPostTest::SetUp();
        saved = PostingFlow::instance().steps();
        PostingFlow::instance().setSteps(scriptedSteps());
        PostingFlow::instance().setDownloadRules(true, 1024);
    }
    void TearDown() override {
        PostingFlow::instance().setSteps(saved);
        PostingFlow::instance().setDownloadRules(false, PostingFlow::kMaxDownloadBytes);
        SocialPostTest::TearDown();
    }

    PostingSteps scriptedSteps() {
        PostingSteps steps;
        steps.browser = [this]() -> QCoro::Task<std::optional<PostingBrowser>> {
            const std::optional<PostingBrowser> current = browser; // a copy: co_return moves a named member
            co_return current;
        };
        steps.noBrowserReason = []() { return QStringLiteral("No posting browser here."); };
        steps.listSteps = [this](QString routine, QString) -> QCoro::Task<PostingSteps::Listing> {
            routines.append(routine);
            co_return PostingSteps::Listing{names, QString()};
        };
        steps.runStep = [this](PostingStepCall call) -> QCoro::Task<QVariantMap> {
            calls.append(call);
            for (const QVariant &path : listOf(call.args.value(QStringLiteral("media"))))
                mediaSeen.append(path.toString());
            QVariantMap value{{QStringLiteral("ok"), true}};
            if (!stepValues.empty()) {
                value = stepValues.front();
                stepValues.pop_front();
            }
            if (call.index == names.size() - 1 && value.value(QStringLiteral("ok")) == QVariant(true) &&
                !value.contains(QStringLiteral("done"))) {
                value.insert(QStringLiteral("done"), true);
                value.insert(QStringLiteral("result"),
                             QVariantMap{{QStringLiteral("url"), QStringLiteral("https://x.com/me/status/5")}});
            }
            co_return value;
        };
        steps.openTabIds = [](QString, QString) -> QCoro::Task<QStringList> {
            co_return QStringList{QStringLiteral("t1")};
        };
        steps.closeTabsOpenedSince = [this](QStringList, QString, QString) -> QCoro::Task<void> {
            ++closed;
            co_return;
        };
        steps.signInWall = [](QVariantMap value, QString platform, QStringList) -> QCoro::Task<std::optional<QString>> {
            if (value.value(QStringLiteral("error")).toString().contains(QStringLiteral("log in")))
                co_return platform;
            co_return std::nullopt;
        };
        steps.restoreSession = [this](QString, QString) -> QCoro::Task<bool> {
            ++restores;
            co_return true;
        };
        steps.saveSession = [this](QString platform, QString) -> QCoro::Task<void> {
            saves.append(platform);
            co_return;
        };
        steps.openAccountPage = [this](QString platform, QString account) -> QCoro::Task<QVariantMap> {
            pagesOpened.append(platform + QLatin1Char(':') + account);
            QVariantMap page = accountPage;
            if (page.value(QStringLiteral("ok")) == QVariant(true))
                page.insert(QStringLiteral("pageId"), QStringLiteral("page") + QString::number(pagesOpened.size()));
            co_return page;
        };
        steps.saveAccountSession = [this](QString platform, QString account) -> QCoro::Task<void> {
            accountsKept.append(platform + QLatin1Char(':') + account);
            co_return;
        };
        return steps;
    }

    QVariantMap post(QVariantMap args) {
        return run(PostingFlow::instance().post(args, [this](const QVariantMap &report) {
            reports.append(report.value(QStringLiteral("summary")).toString() + QLatin1Char('|') +
                           report.value(QStringLiteral("status")).toString());
        }));
    }

    static QVariantMap failing(const QString &error) {
        return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
    }

    static QVariantMap xArgs() {
        return {{QStringLiteral("platform"), QStringLiteral(" X ")},
                {QStringLiteral("draft_id"), QStringLiteral("d1")},
                {QStringLiteral("caption"), QStringLiteral("Hello")}};
    }

    QStringList stepNamesRun() const {
        QStringList out;
        for (const PostingStepCall &call : calls)
            out.append(call.name);
        return out;
    }

    PostingSteps saved;
    std::optional<PostingBrowser> browser = PostingBrowser{QStringLiteral("browseros"), QStringLiteral("BrowserOS")};
    QStringList names{QStringLiteral("open"), QStringLiteral("compose"), QStringLiteral("attach"),
                      QStringLiteral("submit"), QStringLiteral("confirm")};
    std::deque<QVariantMap> stepValues;
    QList<PostingStepCall> calls;
    QStringList routines;
    QStringList mediaSeen;
    QStringList saves;
    QStringList reports;
    QVariantMap accountPage{{QStringLiteral("ok"), true}};
    QStringList pagesOpened;
    QStringList accountsKept;
    int closed = 0;
    int restores = 0;
};

TEST_F(PostingFlowTest, ChecksBeforeAnyStep) {
    QVariantMap unknown = xArgs();
    unknown.insert(QStringLiteral("platform"), QStringLiteral("myspace"));
    EXPECT_EQ(
        post(unknown).value(QStringLiteral("error")),
        QStringLiteral("Unknown platform \"myspace\". Use one of: x, instagram, youtube, linkedin, reddit, facebook."));
    QVariantMap story = xArgs();
    story.insert(QStringLiteral("placement"), QStringLiteral("story"));
    EXPECT_TRUE(post(story).value(QStringLiteral("error")).toString().startsWith(QStringLiteral("Stories go to")));
    browser.reset();
    const QVariantMap none = post(xArgs());
    EXPECT_EQ(none.value(QStringLiteral("needsUser")), QVariant(true));
    EXPECT_EQ(none.value(QStringLiteral("error")), QStringLiteral("No posting browser here."));
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(PostingFlowTest, APostRecordsItsAddressAndADraftInTheLedgerIsNotPostedAgain) {
    const QVariantMap first = post(xArgs());
    EXPECT_EQ(first.value(QStringLiteral("ok")), QVariant(true));
    EXPECT_EQ(first.value(QStringLiteral("platform")), QStringLiteral("x"));
    EXPECT_EQ(first.value(QStringLiteral("url")), QStringLiteral("https://x.com/me/status/5"));
    EXPECT_EQ(stepNamesRun(), names);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(saves, QStringList{QStringLiteral("x")});
    EXPECT_EQ(PostingLedger::postedBefore(QStringLiteral("d1"), QStringLiteral("x")),
              QStringLiteral("https://x.com/me/status/5"));
    calls.clear();
    const QVariantMap second = post(xArgs());
    EXPECT_EQ(second.value(QStringLiteral("alreadyPosted")), QVariant(true));
    EXPECT_TRUE(calls.isEmpty());
    // A dry run neither reads nor writes the ledger.
    QVariantMap dry = xArgs();
    dry.insert(QStringLiteral("draft_id"), QStringLiteral("d2"));
    dry.insert(QStringLiteral("dry_run"), true);
    EXPECT_EQ(post(dry).value(QStringLiteral("dryRun")), QVariant(true));
    EXPECT_FALSE(PostingLedger::postedBefore(QStringLiteral("d2"), QStringLiteral("x")).has_value());
}

// A dry run to X that fails names the step it failed at, and records nothing: no
// ledger entry, no saved sign-in, its tabs left for the person to look at. Failing
// after "submit" (which a dry run does not press) it still posted nothing.
TEST_F(PostingFlowTest, AFailedDryRunNamesItsStepAndRecordsNothing) {
    const struct {
        const char *failingStep;
        std::deque<QVariantMap> values;
    } cases[] = {
        {"attach",
         {{{QStringLiteral("ok"), true}},
          {{QStringLiteral("ok"), true}},
          failing(QStringLiteral("The picture would not attach."))}},
        {"confirm",
         {{{QStringLiteral("ok"), true}},
          {{QStringLiteral("ok"), true}},
          {{QStringLiteral("ok"), true}},
          {{QStringLiteral("ok"), true}},
          failing(QStringLiteral("The post's address did not show."))}},
    };
    for (const auto &c : cases) {
        calls.clear();
        stepValues = c.values;
        QVariantMap dry = xArgs();
        dry.insert(QStringLiteral("dry_run"), true);
        const QVariantMap out = post(dry);
        EXPECT_EQ(out.value(QStringLiteral("ok")), QVariant(false)) << c.failingStep;
        EXPECT_EQ(out.value(QStringLiteral("platform")), QStringLiteral("x")) << c.failingStep;
        EXPECT_EQ(out.value(QStringLiteral("step")), QString::fromLatin1(c.failingStep));
        EXPECT_EQ(out.value(QStringLiteral("dryRun")), QVariant(true)) << c.failingStep;
        EXPECT_EQ(out.value(QStringLiteral("mayHavePosted")), QVariant(false)) << c.failingStep;
        EXPECT_EQ(stepNamesRun().last(), QString::fromLatin1(c.failingStep));
        EXPECT_EQ(calls.first().args.value(QStringLiteral("dryRun")), QVariant(true)) << c.failingStep;
    }
    EXPECT_FALSE(QFileInfo::exists(PostingLedger::path()));
    EXPECT_FALSE(PostingLedger::postedBefore(QStringLiteral("d1"), QStringLiteral("x")).has_value());
    EXPECT_TRUE(saves.isEmpty());
    EXPECT_EQ(closed, 0);
}

TEST_F(PostingFlowTest, ALostPageBeforeSubmitStartsOverAtMostTwiceAndAtSubmitMayHavePosted) {
    stepValues = {{{QStringLiteral("ok"), true}}, failing(QStringLiteral("Target closed")),
                  {{QStringLiteral("ok"), true}}, failing(QStringLiteral("No tab with id 4")),
                  {{QStringLiteral("ok"), true}}, failing(QStringLiteral("target closed"))};
    const QVariantMap gaveUp = post(xArgs());
    EXPECT_EQ(gaveUp.value(QStringLiteral("ok")), QVariant(false));
    EXPECT_EQ(gaveUp.value(QStringLiteral("step")), QStringLiteral("compose"));
    EXPECT_EQ(gaveUp.value(QStringLiteral("mayHavePosted")), QVariant(false));
    EXPECT_EQ(listOf(gaveUp.value(QStringLiteral("steps"))).size(), 8);
    EXPECT_EQ(closed, 0);

    calls.clear();
    stepValues = {{{QStringLiteral("ok"), true}},
                  {{QStringLiteral("ok"), true}},
                  {{QStringLiteral("ok"), true}},
                  failing(QStringLiteral("Target closed"))};
    QVariantMap other = xArgs();
    other.insert(QStringLiteral("draft_id"), QStringLiteral("d3"));
    const QVariantMap unclear = post(other);
    EXPECT_EQ(unclear.value(QStringLiteral("step")), QStringLiteral("submit"));
    EXPECT_EQ(unclear.value(QStringLiteral("mayHavePosted")), QVariant(true));
    EXPECT_EQ(calls.size(), 4);
}

TEST_F(PostingFlowTest, AStepThatAsksIsRetriedFourTimesThreeSecondsApart) {
    QVariantMap exceeded = failing(QStringLiteral("rate exceeded"));
    stepValues = {exceeded, exceeded, exceeded, exceeded, exceeded};
    const qint64 startMs = clock.elapsedMs();
    const QVariantMap result = post(xArgs());
    EXPECT_EQ(result.value(QStringLiteral("error")), QStringLiteral("rate exceeded"));
    EXPECT_EQ(calls.size(), 5);
    EXPECT_EQ(clock.elapsedMs() - startMs, 4 * PostingFlow::kRetryPauseMs);
}

TEST_F(PostingFlowTest, ASignInWallPutsBackTheSavedSignInOnceThenStops) {
    stepValues = {failing(QStringLiteral("please log in")), {{QStringLiteral("ok"), true}}};
    const QVariantMap back = post(xArgs());
    EXPECT_EQ(back.value(QStringLiteral("ok")), QVariant(true));
    EXPECT_EQ(restores, 1);
    EXPECT_EQ(listOf(back.value(QStringLiteral("steps"))).value(1),
              QStringLiteral("open: put back the saved x sign-in; trying again"));
    // The progress names the platform's key before each step run and at the end.
    EXPECT_EQ(reports, (QStringList{QStringLiteral("x: open|running"), QStringLiteral("x: open|running"),
                                    QStringLiteral("x: compose|running"), QStringLiteral("x: attach|running"),
                                    QStringLiteral("x: submit|running"), QStringLiteral("x: confirm|running"),
                                    QStringLiteral("x: posted|completed")}));

    calls.clear();
    stepValues = {failing(QStringLiteral("please log in")), failing(QStringLiteral("please log in again"))};
    QVariantMap other = xArgs();
    other.insert(QStringLiteral("draft_id"), QStringLiteral("d4"));
    const QVariantMap out = post(other);
    EXPECT_EQ(out.value(QStringLiteral("signIn")), QStringLiteral("x"));
    EXPECT_EQ(out.value(QStringLiteral("needsUser")), QVariant(true));
    EXPECT_EQ(out.value(QStringLiteral("error")),
              QStringLiteral("X is signed out in BrowserOS. Its sign-in page is open there: sign in once (it stays "
                             "signed in), then post again."));
    EXPECT_EQ(restores, 2);
}

// An account posting in a session of its own (asked for, or Reddit without an avatar)
// starts every try on its own page, whose id the steps get, and keeps its session
// after the post; elsewhere the avatar's profile posts as it is.
TEST_F(PostingFlowTest, AnIsolatedAccountPostsFromItsOwnPageAndKeepsItsSession) {
    const struct {
        const char *platform;
        const char *avatar;
        QVariant isolated;
        const char *browserKind;
        bool ownPage;
    } cases[] = {
        {"x", "Mira", true, "browseros", true},
        {"reddit", "", QVariant(), "browseros", true},
        {"reddit", "Mira", QVariant(), "browseros", false},
        {"x", "Mira", QStringLiteral("true"), "browseros", false},
        {"x", "Mira", true, "chrome", false},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string label = std::string(c.platform) + "/" + c.avatar + "/" + c.browserKind;
        calls.clear();
        pagesOpened.clear();
        accountsKept.clear();
        browser = PostingBrowser{QString::fromLatin1(c.browserKind), QStringLiteral("BrowserOS")};
        QVariantMap args = xArgs();
        args.insert(QStringLiteral("platform"), QString::fromLatin1(c.platform));
        args.insert(QStringLiteral("draft_id"), QStringLiteral("iso") + QString::number(++n));
        args.insert(QStringLiteral("avatar"), QString::fromLatin1(c.avatar));
        args.insert(QStringLiteral("account"), QStringLiteral("@me"));
        if (c.isolated.isValid())
            args.insert(QStringLiteral("isolated"), c.isolated);
        ASSERT_EQ(post(args).value(QStringLiteral("ok")), QVariant(true)) << label;
        const QString key = QString::fromLatin1(c.platform) + QStringLiteral(":@me");
        EXPECT_EQ(pagesOpened, c.ownPage ? QStringList{key} : QStringList()) << label;
        EXPECT_EQ(accountsKept, c.ownPage ? QStringList{key} : QStringList()) << label;
        EXPECT_EQ(calls.first().state.value(QStringLiteral("pageId")),
                  c.ownPage ? QVariant(QStringLiteral("page1")) : QVariant())
            << label;
    }

    // A lost page opens the account's page again for the new try.
    calls.clear();
    pagesOpened.clear();
    browser = PostingBrowser{QStringLiteral("browseros"), QStringLiteral("BrowserOS")};
    QVariantMap isolated = xArgs();
    isolated.insert(QStringLiteral("draft_id"), QStringLiteral("iso-again"));
    isolated.insert(QStringLiteral("isolated"), true);
    isolated.insert(QStringLiteral("account"), QStringLiteral("@me"));
    stepValues = {{{QStringLiteral("ok"), true}, {QStringLiteral("s"), QVariantMap{{QStringLiteral("n"), 1}}}},
                  failing(QStringLiteral("Target closed"))};
    EXPECT_EQ(post(isolated).value(QStringLiteral("ok")), QVariant(true));
    ASSERT_EQ(pagesOpened.size(), 2);
    ASSERT_GE(calls.size(), 3);
    EXPECT_EQ(calls[2].name, QStringLiteral("open"));
    EXPECT_EQ(calls[2].state, (QVariantMap{{QStringLiteral("pageId"), QStringLiteral("page2")}}));

    // A page that does not open ends the post before any step.
    calls.clear();
    accountsKept.clear();
    accountPage = {{QStringLiteral("ok"), false},
                   {QStringLiteral("needsUser"), true},
                   {QStringLiteral("error"), QStringLiteral("Not signed in yet.")}};
    isolated.insert(QStringLiteral("draft_id"), QStringLiteral("iso-refused"));
    const QVariantMap refused = post(isolated);
    EXPECT_EQ(refused.value(QStringLiteral("ok")), QVariant(false));
    EXPECT_EQ(refused.value(QStringLiteral("platform")), QStringLiteral("x"));
    EXPECT_EQ(refused.value(QStringLiteral("step")), QStringLiteral("account"));
    EXPECT_EQ(refused.value(QStringLiteral("needsUser")), QVariant(true));
    EXPECT_EQ(refused.value(QStringLiteral("error")), QStringLiteral("Not signed in yet."));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(accountsKept.isEmpty());
}

TEST_F(PostingFlowTest, MediaAreDownloadedSafelyAndTheirFolderRemovedAfterThePost) {
    test::FakeHttpServer server;
    server.route(QStringLiteral("GET"), QStringLiteral("/a/clip.mp4")).respond(200, QByteArray(100, 'v'));
    server.routePrefix(QStringLiteral("GET"), QStringLiteral("/a/evil")).respond(200, QByteArray("p"));
    server.route(QStringLiteral("GET"), QStringLiteral("/a/big.png")).respond(200, QByteArray(4096, 'b'));
    QVariantMap args = xArgs();
    args.insert(QStringLiteral("media_urls"),
                QVariantList{server.url(QStringLiteral("/a/clip.mp4")).toString(),
                             QStringLiteral("http://example.com/skipped.jpg"),
                             server.url(QStringLiteral("/a/evil.x%3Brm%20-rf%20~")).toString()});
    EXPECT_EQ(post(args).value(QStringLiteral("ok")), QVariant(true));
    ASSERT_EQ(mediaSeen.size() % 2, 0) << mediaSeen.join(QLatin1Char(' ')).toStdString();
    const QStringList media = mediaSeen.mid(0, 2);
    EXPECT_TRUE(media[0].endsWith(QStringLiteral("/media0.mp4"))) << media[0].toStdString();
    EXPECT_TRUE(media[1].endsWith(QStringLiteral("/media2"))) << media[1].toStdString();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(media[0]).absolutePath()));

    QVariantMap big = xArgs();
    big.insert(QStringLiteral("draft_id"), QStringLiteral("d5"));
    big.insert(QStringLiteral("media_urls"), QVariantList{server.url(QStringLiteral("/a/big.png")).toString()});
    calls.clear();
    const QVariantMap refused = post(big);
    EXPECT_TRUE(refused.value(QStringLiteral("error"))
                    .toString()
                    .startsWith(QStringLiteral("Posting failed: download failed (larger than")))
        << refused.value(QStringLiteral("error")).toString().toStdString();
    EXPECT_TRUE(calls.isEmpty());

    QVariantMap missing = xArgs();
    missing.insert(QStringLiteral("draft_id"), QStringLiteral("d6"));
    const QString gone = server.url(QStringLiteral("/a/gone.jpg")).toString();
    missing.insert(QStringLiteral("media_urls"), QVariantList{gone});
    EXPECT_EQ(post(missing).value(QStringLiteral("error")),
              QStringLiteral("Posting failed: download failed (404) for ") + gone);
    // Nothing is left of any post's downloads.
    EXPECT_TRUE(QDir(PostingLedger::folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(PostingFlowTest, DownloadExtensionsAreOnlyShortLettersAndDigits) {
    struct Case {
        const char *url;
        const char *extension;
    } cases[] = {{"https://a.b/x/clip.MP4", ".MP4"},     {"https://a.b/x/clip", ""},       {"https://a.b/", ""},
                 {"https://a.b/x.y/clip", ""},           {"https://a.b/c.toolongext", ""}, {"https://a.b/c.p%2Fng", ""},
                 {"https://a.b/c.jpeg?x=1.png", ".jpeg"}};
    for (const Case &c : cases)
        EXPECT_EQ(PostingFlow::downloadExtension(QUrl(QString::fromLatin1(c.url))), QString::fromLatin1(c.extension))
            << c.url;
}

TEST_F(PostingFlowTest, CanPostNeedsBrowserOsOrSavedSignInsForEveryPlatform) {
    EXPECT_TRUE(run(PostingFlow::instance().canPost({QStringLiteral("x")})));
    browser = PostingBrowser{QStringLiteral("chrome"), QStringLiteral("Chromium")};
    PostingSteps steps = PostingFlow::instance().steps();
    steps.hasSavedSignIn = [](QString platform) -> QCoro::Task<bool> { co_return platform == QLatin1String("x"); };
    PostingFlow::instance().setSteps(steps);
    EXPECT_TRUE(run(PostingFlow::instance().canPost({QStringLiteral(" X ")})));
    EXPECT_FALSE(run(PostingFlow::instance().canPost({QStringLiteral("x"), QStringLiteral("reddit")})));
    browser = PostingBrowser{QStringLiteral("browseros-off"), QString()};
    EXPECT_FALSE(run(PostingFlow::instance().canPost({QStringLiteral("x")})));
}

TEST_F(PostingFlowTest, AVideoGoesOutWithItsCoverWithoutOneWhenNoneCanBeMadeAndNotWithAnUnusableOne) {
    struct Case {
        PostingSteps::Cover made;
        bool posted;
        const char *lead; // the lead-in the cover gave, or none
    } cases[] = {
        {{QStringLiteral("/covers/cover-1.jpg"), 2048, QString()}, true, "/led/lead-1.mp4"},
        {{QString(), 0, QString()}, true, nullptr},
        {{QString(), 0, QStringLiteral("No usable cover frame in this video.")}, false, nullptr},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        calls.clear();
        QStringList leads;
        PostingSteps steps = scriptedSteps();
        steps.isVideo = [](QString path) -> QCoro::Task<bool> { co_return path.endsWith(QStringLiteral(".mp4")); };
        steps.ensureCover = [made = c.made](QString, QString, QString) -> QCoro::Task<PostingSteps::Cover> {
            co_return made;
        };
        steps.leadWithCover = [&leads](QString video, QString cover, QString) -> QCoro::Task<QString> {
            leads.append(cover);
            co_return video.replace(QStringLiteral("/clips/clip.mp4"), QStringLiteral("/led/lead-1.mp4"));
        };
        PostingFlow::instance().setSteps(steps);
        QVariantMap args = xArgs();
        args.insert(QStringLiteral("draft_id"), QStringLiteral("video-%1").arg(n++));
        args.insert(QStringLiteral("media_paths"), QVariantList{QStringLiteral("/clips/clip.mp4")});
        const QVariantMap result = post(args);
        if (!c.posted) {
            EXPECT_EQ(result.value(QStringLiteral("ok")), QVariant(false));
            EXPECT_EQ(result.value(QStringLiteral("refused")), QStringLiteral("no_cover"));
            EXPECT_EQ(result.value(QStringLiteral("error")), c.made.error);
            EXPECT_TRUE(calls.isEmpty());
            continue;
        }
        EXPECT_EQ(result.value(QStringLiteral("ok")), QVariant(true))
            << result.value(QStringLiteral("error")).toString().toStdString();
        EXPECT_FALSE(result.contains(QStringLiteral("refused")));
        ASSERT_FALSE(calls.isEmpty());
        const QVariantMap routine = calls.first().args;
        EXPECT_EQ(routine.value(QStringLiteral("cover")).toString(), c.made.path);
        EXPECT_EQ(routine.contains(QStringLiteral("coverLead")), c.lead != nullptr);
        EXPECT_EQ(listOf(routine.value(QStringLiteral("media"))).value(0).toString(),
                  c.lead ? QString::fromLatin1(c.lead) : QStringLiteral("/clips/clip.mp4"));
        EXPECT_EQ(leads, c.made.path.isEmpty() ? QStringList() : QStringList{c.made.path});
    }
}

TEST_F(PostingFlowTest, TwoPostsAtOnceRunOneAfterTheOther) {
    std::vector<QString> order;
    PostingSteps steps = PostingFlow::instance().steps();
    auto inner = steps.runStep;
    steps.runStep = [&order, inner](PostingStepCall call) -> QCoro::Task<QVariantMap> {
        order.push_back(textForm(call.args.value(QStringLiteral("caption"))));
        Completer<void> later;
        Clock::instance().schedule(1000, [later]() mutable { later.complete(); });
        co_await later;
        auto running = inner(call);
        QVariantMap value = co_await std::move(running);
        co_return value;
    };
    PostingFlow::instance().setSteps(steps);
    QVariantMap second = xArgs();
    second.insert(QStringLiteral("draft_id"), QStringLiteral("d9"));
    second.insert(QStringLiteral("caption"), QStringLiteral("Second"));
    auto both = [](QVariantMap a, QVariantMap b) -> QCoro::Task<int> {
        auto one = PostingFlow::instance().post(a);
        auto two = PostingFlow::instance().post(b);
        const QVariantMap r1 = co_await std::move(one);
        const QVariantMap r2 = co_await std::move(two);
        co_return int(r1.value(QStringLiteral("ok")).toBool()) + int(r2.value(QStringLiteral("ok")).toBool());
    };
    EXPECT_EQ(run(both(xArgs(), second)), 2);
    ASSERT_EQ(order.size(), 10u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(order[i], QStringLiteral("Hello"));
        EXPECT_EQ(order[5 + i], QStringLiteral("Second"));
    }
}

} // namespace
